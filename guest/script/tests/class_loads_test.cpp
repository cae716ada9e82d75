// The chunk loaders of the service-area classes, on archive images written
// by the core's writer; the member loads they hand on to are fakes.
#include <functional>
#include <string>
#include <vector>

#include "guest/core/archive.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script::testing {
namespace {

// Written behind the chunks. Reading it back as the next word shows that a load consumed its chunk
// exactly, whether it took the contents or skipped them.
constexpr u32 kMarker = 0x5E5E5E5E;

class ClassLoadsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // The answer is fetched when the fake runs, so a test can flip container_ok between two loads
    // without installing the fake again.
    Note(AddressOf(guest::core::routine::LoadVersion1Container), "container", [this] { return container_ok; });
    Note(AddressOf(guest::core::routine::LoadObjectList), "list");
    Note(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "record");
    Note(AddressOf(guest::core::routine::InstantiateOwnedRef), "owned");
    Note(AddressOf(guest::core::routine::LoadPolymorphicObject), "object");
    Note(AddressOf(guest::core::routine::LoadPolymorphicArray), "array");
    Note(AddressOf(guest::script::routine::LoadSizedPolymorphicMember), "member");
    Note(AddressOf(guest::script::routine::EmptyHook), "trace");
  }
  // A fake that notes its name and first two arguments (relative to the
  // object where they point into it).
  void Note(u32 at, std::string name, std::function<u32()> answer = [] { return 1u; }) {
    env.FakeAt(at, name).Does([this, name, answer](PPCContext& c, u8*) {
      // The arguments are noted before the answer is written, because r3 carries both the first
      // argument and the result.
      notes.push_back(name + " " + Relative(c.r3.u32) + " " + Relative(c.r4.u32));
      c.r3.u64 = answer();
    });
  }
  std::string Relative(u32 v) const {
    // Only addresses within the 256 bytes of the current object are exact, such as object + 100 as
    // "+100". Stream handles and other nonzero words become "*", so expectations do not depend on
    // where things were allocated.
    if (v >= object && v < object + 256) return "+" + std::to_string(v - object);
    return v == 0 ? "0" : "*";
  }
  u32 NewObject() {
    object = world.Alloc(world.ArenaOf(heap), 256);
    for (u32 b = 0; b < 256; b += 4) g.Write<u32>(object + b, 0);
    return object;
  }
  std::vector<std::string> notes;
  u32 object = 0;
  bool container_ok = true;
};

TEST_F(ClassLoadsTest, VersionedLoadsTakeTheirVersionsAndSkipTheRest) {
  Writer w;
  w.Header();
  // The first five chunks serve the five cases in turn, and the sixth, of version 2, is left for
  // the child loader. Versions 0 and 3 carry a word that no load reads, so a skip that failed to
  // step over it would misplace each later chunk.
  for (const u32 version : {1u, 2u, 3u, 0u, 1u, 2u}) {
    const size_t c = w.Begin(version);
    if (version == 0 || version == 3) w.Word(0xBAD);
    w.End(c);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  struct Case {
    bool container;
    u32 answer;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {true, 1, {"container +0 *", "record +100 *"}},
      {true, 1, {"container +0 *", "list +0 *", "record +100 *"}},
      {true, 0, {}},
      {true, 0, {}},
      {false, 0, {"container +0 *"}},  // a failed container skips the chunk
  };
  NewObject();
  for (const Case& c : cases) {
    notes.clear();
    container_ok = c.container;
    // Only the low byte is compared, since the answer is a truth value and the upper bits of the
    // register carry no meaning.
    EXPECT_EQ(env.Call<u32>(0x82177F20, object, handle, 0x77u) & 0xFF, c.answer);
    EXPECT_EQ(notes, c.notes);
  }
  // The child member: version 1 only.
  notes.clear();
  EXPECT_EQ(env.Call<u32>(0x82174160, object, handle) & 0xFF, 0u) << "a version-2 chunk";
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(NextWord(handle), kMarker);

  Writer v;
  v.Header();
  const size_t c = v.Begin(1);
  v.End(c);
  v.Word(kMarker);
  const u32 second = Open(v, "b.arc");
  EXPECT_EQ(env.Call<u32>(0x82174160, object, second) & 0xFF, 1u);
  EXPECT_EQ(notes, std::vector<std::string>{"owned +8 *"});
  EXPECT_EQ(NextWord(second), kMarker);
}

TEST_F(ClassLoadsTest, SizedLoadsHandEachMemberOn) {
  Writer w;
  w.Header();
  w.BeginSized();
  w.EndSized();
  w.Word(kMarker);
  struct Case {
    u32 routine;
    // The low bit separates ownership: 0x4000 is an owned object and gets loaded, while 0x4001 is
    // the same word marked as borrowed.
    u32 member;  // the word at +8, +12 or +24 that the load looks at
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {0x82174108, 0x4000, {"object * *"}},
      {0x82174108, 0x4001, {}},  // a borrowed member is not loaded
      {0x82177C98, 0, {"member +8 *"}},
      {0x82177FD0, 0, {"trace * 0", "member +12 *", "trace * 0"}},
      {0x82173F40, 0x4000, {"array +8 *", "array +16 *", "object * *"}},
      {0x82173F40, 0x4001, {"array +8 *", "array +16 *"}},
  };
  for (const Case& c : cases) {
    // The same image is opened anew for each row, so each load begins at the start of the chunk.
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    NewObject();
    // One of the routines looks at +24 and the rest get their word at +8. For the rows with member
    // 0 the write changes nothing, as the object is already zeroed.
    g.Write<u32>(object + (c.routine == 0x82173F40 ? 24 : 8), c.member);
    notes.clear();
    env.Call(c.routine, object, handle);
    EXPECT_EQ(notes, c.notes) << std::hex << c.routine << " " << c.member;
    // The member fakes read nothing from the stream, so reaching the marker means that the loader
    // itself opened and closed the sized chunk.
    EXPECT_EQ(NextWord(handle), kMarker) << std::hex << c.routine << " " << c.member;
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, u8{0});
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
