// The named-record family's loads over archive images written by the core's
// writer, Class225's and Class306's creators, Class505's copy and the
// handle-element base level's loads. Object records and handle loads are
// fakes that note where they store.
#include <functional>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

constexpr u32 kMarker = 0x5E5E5E5E;
constexpr u32 kFill = 0xEEEEEEEE;
constexpr u32 kF11Load = 0x821B9C68;
constexpr u32 kF11LoadSized = 0x821B9BC8;
constexpr u32 kClass225Create = 0x821F48D8;
constexpr u32 kClass225Load = 0x821F4A60;
constexpr u32 kClass225LoadSized = 0x821F4A08;
constexpr u32 kClass505CopyFrom = 0x821F4AE0;
constexpr u32 kClass505Cast = 0x821C4B08;
constexpr u32 kVectorRecordCopy = 0x8218C940;
constexpr u32 kClass306Create = 0x821F5A68;
constexpr u32 kHandleElementLoad = 0x821F5448;
constexpr u32 kHandleElementLoadSized = 0x821F53F0;

class FamilyF11Test : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    Note(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "record");
    Note(AddressOf(guest::core::routine::SerializeHandleTarget), "target");
    Note(AddressOf(guest::world::routine::ObjectHandleLoad), "handle");
    Note(AddressOf(guest::core::routine::SkipObjectList), "refs");
    Note(AddressOf(guest::core::routine::ReadObjectFromHeap), "dropped");
    Note(AddressOf(guest::script::routine::EmptyHook), "hook");
  }
  void Note(u32 at, std::string name, std::function<u32()> answer = [] { return 1u; }) {
    env.FakeAt(at, name).Does([this, name, answer](PPCContext& c, u8*) {
      notes.push_back(name + " " + Relative(c.r3.u32));
      c.r3.u64 = answer();
    });
  }
  std::string Relative(u32 v) const {
    if (v >= object && v < object + 256) return "+" + std::to_string(v - object);
    return "*";
  }
  u32 NewObject() {
    object = world.Alloc(world.ArenaOf(heap), 256);
    for (u32 b = 0; b < 256; b += 4) g.Write<u32>(object + b, kFill);
    return object;
  }
  // The base record's chunk body: name "ab", +52, two vectors and (version
  // 3) the third, then the flag; the object record is the fake's.
  static void F11Chunk(Writer& w, u32 version) {
    const size_t at = w.Begin(version);
    w.Name("ab");
    w.Word(0x52);
    for (u32 i = 0; i < 6; ++i) w.Word(0x3F800000 + i);
    if (version == 3) {
      for (u32 i = 0; i < 3; ++i) w.Word(0x40000000 + i);
    }
    w.Byte(1);
    w.End(at);
  }
  std::vector<std::string> notes;
  u32 object = 0;
};

// Versions 2 and 3 load (the third vector from 3 only); 1 and 4 are passed
// over whole and leave the object as it was.
TEST_F(FamilyF11Test, BaseRecordLoadsVersions2And3) {
  const u32 versions[] = {2, 3, 1, 4};
  Writer w;
  w.Header();
  for (const u32 v : versions) F11Chunk(w, v);
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const u32 v : versions) {
    const std::string what = "version " + std::to_string(v);
    NewObject();
    notes.clear();
    const bool loads = v == 2 || v == 3;
    EXPECT_EQ(env.Call<u32>(kF11Load, object, handle, heap) & 0xFF, loads ? 1u : 0u) << what;
    EXPECT_EQ(notes, loads ? std::vector<std::string>{"record +8"} : std::vector<std::string>{}) << what;
    EXPECT_EQ(g.Read<u16>(object + 48), loads ? 2u : 0xEEEEu) << what;
    EXPECT_EQ(g.Read<u32>(object + 52), loads ? 0x52u : kFill) << what;
    EXPECT_EQ(g.Read<u32>(object + 64), loads ? 0x3F800000u : kFill) << what;
    EXPECT_EQ(g.Read<u32>(object + 88), loads ? 0x3F800005u : kFill) << what;
    EXPECT_EQ(g.Read<u32>(object + 76), kFill) << what << ": the fourth float is not stored";
    EXPECT_EQ(g.Read<u32>(object + 96), v == 3 ? 0x40000000u : kFill) << what;
    EXPECT_EQ(g.Read<u32>(object + 104), v == 3 ? 0x40000002u : kFill) << what;
    EXPECT_EQ(g.Read<u8>(object + 112), loads ? 1u : 0xEEu) << what;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// Class225's chunk is version 1 around the base record's: a version-2 outer
// chunk or a refused inner one leaves the object and ends at the outer end.
TEST_F(FamilyF11Test, Class225LoadsOnlyVersion1AroundTheBaseRecord) {
  struct Case {
    u32 outer, inner;
    bool loads;
  };
  const Case cases[] = {{1, 3, true}, {2, 3, false}, {1, 4, false}};
  Writer w;
  w.Header();
  for (const Case& c : cases) {
    const size_t at = w.Begin(c.outer);
    F11Chunk(w, c.inner);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.outer) + "/" + std::to_string(c.inner);
    NewObject();
    EXPECT_EQ(env.Call<u32>(kClass225Load, object, handle, heap) & 0xFF, c.loads ? 1u : 0u) << what;
    EXPECT_EQ(g.Read<u32>(object + 52), c.loads ? 0x52u : kFill) << what;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// The sized forms: only the handle at +8 is a target; every other member is
// passed to the trace hook, and Class225 adds nothing of its own.
TEST_F(FamilyF11Test, SizedFormsServeOnlyTheHandle) {
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w);
  NewObject();
  env.Call(kClass225LoadSized, object, handle);
  EXPECT_EQ(notes, (std::vector<std::string>{"target +8", "hook +12", "hook +52", "hook +64", "hook +80", "hook +96",
                                             "hook +112"}));
  notes.clear();
  env.Call(kF11LoadSized, object, handle);
  EXPECT_EQ(notes.front(), "target +8");
  EXPECT_EQ(NextWord(handle), kMarker) << "the sized form reads nothing";
}

// Version 7 loads the handle; version 6 consumes its legacy block without
// touching the handle; 5 and 8 are passed over. The sized form passes the
// word +12 to the trace hook only.
TEST_F(FamilyF11Test, HandleElementBaseTakesVersion7AndDropsVersion6) {
  Writer w;
  w.Header();
  for (const u32 v : {7u, 6u, 5u, 8u}) {
    const size_t at = w.Begin(v);
    if (v == 6) {
      for (u32 i = 0; i < 6; ++i) w.Word(0xD0D0D0D0);
    }
    if (v == 5 || v == 8) w.Word(0xBAD);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  const std::vector<std::vector<std::string>> want = {
      {"handle +8"}, {"refs *", "dropped *", "dropped *", "refs *"}, {}, {}};
  const u32 results[] = {1, 1, 0, 0};
  for (size_t i = 0; i < want.size(); ++i) {
    NewObject();
    notes.clear();
    EXPECT_EQ(env.Call<u32>(kHandleElementLoad, object, handle, heap) & 0xFF, results[i]) << i;
    EXPECT_EQ(notes, want[i]) << i;
    EXPECT_EQ(g.Read<u32>(object + 8), kFill) << i;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
  notes.clear();
  env.Call(kHandleElementLoadSized, object, handle);
  EXPECT_EQ(notes, (std::vector<std::string>{"target +8", "hook +12"}));
}

// Class225's creator: the base record's values under its own table, the
// fourth floats as allocated; Class306's: an empty element reference.
TEST_F(FamilyF11Test, CreatorsSetTheirCreationValues) {
  g.Write<float>(guest::core::title::kFloatZero, 0.25f);
  g.Write<float>(guest::core::title::kFloatOne, 1.5f);
  const u32 a = env.Call<u32>(kClass225Create, heap, 0x4444u);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(g.Read<u32>(a), placement::title::kClass225Vtable);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x4444u);
  EXPECT_EQ(g.Read<u32>(a + 8), 0u);
  EXPECT_EQ(g.Read<u8>(a + 12), 0u);
  for (const u32 at : {64u, 68u, 72u, 80u, 84u, 88u}) EXPECT_EQ(g.Read<float>(a + at), 0.25f) << at;
  for (const u32 at : {96u, 100u, 104u}) EXPECT_EQ(g.Read<float>(a + at), 1.5f) << at;
  EXPECT_EQ(g.Read<u8>(a + 112), 0u);

  const u32 b = env.Call<u32>(kClass306Create, heap, 0x5555u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(g.Read<u32>(b), placement::title::kClass306Vtable);
  EXPECT_EQ(g.Read<u32>(b + 8), guest::script::title::kElementRefVtable);
  EXPECT_EQ(g.Read<u32>(b + 12), b);
  EXPECT_EQ(g.Read<u32>(b + 28), b | 1);
  EXPECT_EQ(g.Read<u8>(b + 32), 1u);
  EXPECT_EQ(g.Read<u32>(b + 36), 0u);
}

// Class505's copy: the record copy, then the float +128; a source that is
// not a Class505 copies nothing.
TEST_F(FamilyF11Test, Class505CopyTakesTheRecordThenItsFloat) {
  const u32 source = world.Alloc(world.ArenaOf(heap), 144);
  g.Write<u32>(source + 128, 0x41200000);
  bool of_class = true;
  env.FakeAt(kClass505Cast, "cast").Does([&](PPCContext& c, u8*) { c.r3.u64 = of_class ? c.r3.u32 : 0; });
  Note(kVectorRecordCopy, "record");
  for (const bool of : {true, false}) {
    of_class = of;
    NewObject();
    notes.clear();
    EXPECT_EQ(env.Call<u32>(kClass505CopyFrom, object, source), object);
    EXPECT_EQ(notes, of ? std::vector<std::string>{"record +0"} : std::vector<std::string>{}) << of;
    EXPECT_EQ(g.Read<u32>(object + 128), of ? 0x41200000u : kFill) << of;
  }
}

// Class767's destructor body through its address, and through the deleting
// destructor: the owned pointer +152, the root table into the record at
// +132, the pointer array +124, the list holder +92, then the managed-object
// base, in this order; the object's own first word is left to the base.
TEST_F(FamilyF11Test, Class767sDestructorBodyReleasesItsMembersThenTheBase) {
  Note(AddressOf(guest::core::routine::OwnedPtrReset), "owned");
  Note(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "array");
  Note(AddressOf(guest::script::routine::ListHolderDestroy), "list");
  Note(AddressOf(guest::core::routine::ManagedObjectDestroy), "base");
  Note(AddressOf(guest::objects::routine::ObjectFree), "free");
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting);
    NewObject();
    notes.clear();
    if (deleting) {
      EXPECT_EQ(env.Call<u32>(0x821F5090, object, 1u), object);
    } else {
      env.Call(AddressOf(guest::script::routine::Class461DestroyBody), object);
    }
    std::vector<std::string> want{"owned +152", "array +124", "list +92", "base +0"};
    if (deleting) want.push_back("free +0");
    EXPECT_EQ(notes, want);
    EXPECT_EQ(g.Read<u32>(object + 132), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(object), kFill) << "the base resets the table";
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
