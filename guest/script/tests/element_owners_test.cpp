// Element owners: the managed-array owner's and Class534's members, Class132's
// destructor body over its child list, and the target reference record's
// loads from archive images, alone and under the loads of the classes that
// carry it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/element_owners.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

using guest::testing::FakeFunction;
using script::testing::ScriptLoadTest;
using script::testing::Writer;

// The GUEST_FUNCTION line below spells this same address out as a literal, so the two have to be
// changed together.
constexpr u32 kClass534CopyFrom = 0x823F4100;
constexpr u32 kClass534Destroy = 0x821D2630;
constexpr u32 kTargetLoadSized = AddressOf(routine::TargetRefRecordLoadSized);
constexpr u32 kTargetLoad = AddressOf(routine::TargetRefRecordLoad);
GUEST_FUNCTION(0x823F4100, Class534CopyFrom);

constexpr u32 kManagedArrayOwnerDestroy = 0x821D01D0;
constexpr u32 kClass534Construct = 0x821D2368;
constexpr u32 kClass132Destroy = 0x821D5948;
constexpr u32 kChildVtable = 0x82007D00;

class ElementOwnersTest : public ScriptLoadTest {
 protected:
  // Builds a counted array by hand: the count sits in the word just before the first element, and
  // the returned address is that of the element, not of the allocation. For one word the block is
  // 12 bytes: count at 0, element at 4, one spare word at 8.
  u32 Counted(const std::vector<u32>& words) {
    const u32 block = world.Alloc(world.ArenaOf(heap), 8 + 4 * static_cast<u32>(words.size())) + 4;
    g.Write<u32>(block - 4, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 * static_cast<u32>(i), words[i]);
    return block;
  }
  // Filled by the fakes that Note installs. A test that runs several passes has to clear it
  // between them.
  std::vector<std::string> order;
  // Replaces the routine at `address` with a fake that records the call and does none of the
  // routine's work. The first argument is noted as an offset from `base`, so a call with object +
  // 100 reads "free +100" wherever the object was allocated. `base` is captured by value, so a new
  // object needs a new Note.
  void Note(u32 address, const char* what, u32 base) {
    env.FakeAt(address).Does([this, what, base](PPCContext& c, u8*) {
      order.push_back(fmt::format("{} +{}", what, c.r3.u32 - base));
    });
  }
};

TEST_F(ElementOwnersTest, Class534BuildsCopiesAndDestroysItsArrays) {
  const u32 object = world.Alloc(world.ArenaOf(heap), 108), source = world.Alloc(world.ArenaOf(heap), 108);
  for (const u32 o : {object, source}) env.Call(kClass534Construct, o, 0x4444u);
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kClass534Vtable);
  // The five words from +88 to +104. The third, at +96, is expected to hold the object's own
  // address rather than zero.
  const std::vector<u32> defaults{0, 0, object, 0, 0};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(object + 88 + 4 * i), defaults[i]) << 88 + 4 * i;

  // The source is given two kinds of array: one at +92 filled through AppendOwnedPtr, and a plain
  // counted one at +100 that merely points at this leaf. The copy has to treat their elements
  // differently.
  const u32 shared = NewLeaf(5, heap, source);
  g.Write<u32>(source + 88, 0x88);
  g.Write<u32>(source + 104, 0x104);
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(source + 92), NewLeaf(4, heap, source));
  g.Write<u32>(source + 100, Counted({shared}));
  EXPECT_EQ(env.Call<u32>(kClass534CopyFrom, object, source), object);
  EXPECT_EQ(g.Read<u32>(object + 88), 0x88u);
  EXPECT_EQ(g.Read<u32>(object + 104), 0x104u);
  const u32 owned = g.Read<u32>(object + 92), pointers = g.Read<u32>(object + 100);
  ASSERT_EQ(CountedArrayCount(g, owned), 1u);
  // The inner read fetches the source's array block and the outer one its first element, so this
  // compares the leaves themselves and not just the blocks that hold them.
  EXPECT_NE(g.Read<u32>(owned), g.Read<u32>(g.Read<u32>(source + 92))) << "the owned array is cloned";
  ASSERT_EQ(CountedArrayCount(g, pointers), 1u);
  EXPECT_NE(pointers, g.Read<u32>(source + 100)) << "the array is copied";
  EXPECT_EQ(g.Read<u32>(pointers), shared) << "its element is shared";

  // The fakes go in after the copy, so construction and copying have run with the real array
  // routines. From here on the destructor's calls are recorded without releasing anything.
  Note(AddressOf(guest::core::routine::FreeCountedArray), "free", object);
  Note(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "delete", object);
  Note(AddressOf(guest::core::routine::ManagedObjectDestroy), "base", object);
  g.Write<u32>(object, 0x82001111);  // a subclass's table: the body puts Class534's back first
  env.Call(kClass534Destroy, object);
  // The array at +100 goes first, then the owned one at +92, and the base destructor comes last,
  // once the class's own members have been dealt with.
  EXPECT_EQ(order, (std::vector<std::string>{"free +100", "delete +92", "base +0"}));
  // The faked base destructor leaves the object alone, so this reads the table pointer just as
  // Class534's own body left it.
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kClass534Vtable);
}

TEST_F(ElementOwnersTest, TheManagedArrayOwnerDeletesItsOwnedObjectOnlyWhenSet) {
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    order.clear();
    log.events.clear();
    const u32 object = env.Alloc(128);
    if (owned) g.Write<u32>(object + 112, NewLeaf(6, heap, object));
    // Each pass allocates a new object, so the three fakes are installed again to measure their
    // offsets from the new address.
    Note(AddressOf(guest::core::routine::FreeCountedArray), "free", object);
    Note(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "delete", object);
    Note(AddressOf(guest::core::routine::ManagedObjectDestroy), "base", object);
    env.Call(kManagedArrayOwnerDestroy, object);
    EXPECT_EQ(g.Read<u32>(object), guest::script::title::kManagedArrayOwnerVtable);
    // The slot must read zero in both passes: cleared after the leaf's deletion in the first, and
    // still null in the second.
    EXPECT_EQ(g.Read<u32>(object + 112), 0u);
    EXPECT_EQ(log.events, owned ? std::vector<std::string>{"leaf 6 deleted"} : std::vector<std::string>{});
    // Both passes expect the same calls, so a null object at +112 does not cut the rest of the
    // teardown short. The owned array at +120 goes before the counted one at +96, the reverse of
    // the kinds' order in Class534.
    EXPECT_EQ(order, (std::vector<std::string>{"delete +120", "free +96", "base +0"}));
  }
}

// The destructor body deletes whatever child is at the head and relies on that deletion to unlink
// it. If the same child is still at the head afterwards the loop ends, since going on would delete
// it again without end.
TEST_F(ElementOwnersTest, Class132DeletesItsChildrenAndStopsAtOneThatStaysAtTheHead) {
  // Children chained through +68; each one's deletion takes it off the
  // parent's list at +60, except the stubborn one.
  FakeFunction& remove = env.FakeAt(0x823F41F0, "delete child");
  std::vector<u32> deleted;
  u32 stubborn = 0;
  // Stands in for a child's deleting destructor: the child arrives in r3 and the delete flag,
  // expected to be 1, in r4. The captures are by reference, so `stubborn` can be changed for each
  // pass after the fake is installed.
  remove.Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 child = c.r3.u32;
    deleted.push_back(child);
    EXPECT_EQ(c.r4.u32, 1u);
    const u32 parent = guest.Read<u32>(child + 4);
    // Unlinking means moving the parent's head at +60 to the child's next pointer at +68. A
    // stubborn value of 0 matches no child, so in that pass each of them unlinks itself.
    if (child != stubborn) guest.Write<u32>(parent + 60, guest.Read<u32>(child + 68));
  });
  // The fake sits in slot 9, byte offset 36 of the table, which is where the destructor body looks
  // up the child's deletion.
  env.PutTitleVtable(kChildVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, remove.address()});
  for (const bool with_stubborn : {false, true}) {
    SCOPED_TRACE(with_stubborn);
    deleted.clear();
    const u32 parent = world.Alloc(world.ArenaOf(heap), 192);
    std::vector<u32> children;
    for (int i = 0; i < 3; ++i) {
      const u32 child = env.Alloc(192);
      g.Write<u32>(child, kChildVtable);
      g.Write<u32>(child + 4, parent);
      // Links the previous child to this one through +68, so the list runs in the order of
      // `children`.
      if (!children.empty()) g.Write<u32>(children.back() + 68, child);
      children.push_back(child);
    }
    g.Write<u32>(parent + 60, children[0]);
    stubborn = with_stubborn ? children[1] : 0;
    // An owned array beside the child list shows that stopping at a stubborn child does not skip
    // the rest of the destructor.
    g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(parent + 72), NewLeaf(8, heap, parent));
    // Cleared after the setup, so that the log holds just what the destructor causes.
    log.events.clear();
    env.Call(kClass132Destroy, parent);
    // With the second child stubborn, the first is deleted and unlinked, the second is deleted but
    // stays at the head, and the loop stops: two calls, and the third child is not reached.
    EXPECT_EQ(deleted, (with_stubborn ? std::vector<u32>{children[0], children[1]} : children));
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 8 deleted"})) << "the owned array goes after the children";
    EXPECT_EQ(g.Read<u32>(parent + 72), 0u);
    // The real base destructors run here, and the object ends up carrying the root class's table.
    EXPECT_EQ(g.Read<u32>(parent), guest::core::title::kRootVtable);
  }
  // An empty child list deletes nothing and still frees the array.
  deleted.clear();
  const u32 lonely = world.Alloc(world.ArenaOf(heap), 192);
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(lonely + 72), NewLeaf(9, heap, lonely));
  env.Call(kClass132Destroy, lonely);
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(g.Read<u32>(lonely + 72), 0u);
}

// Replaces the record's member readers with fakes that each take one word from the stream. Since
// the words are numbered in order, a log line such as "owned +28 4" shows which member was read,
// by which routine and at which place in the stream.
class TargetRefRecordTest : public ElementOwnersTest {
 protected:
  void SetUp() override {
    ElementOwnersTest::SetUp();
    // Each member reader takes one word of the stream and notes it.
    auto reads = [this](u32 address, const char* what, bool reader_first) {
      env.FakeAt(address).Does([this, what, reader_first](PPCContext& c, u8* b) {
        Guest guest(c, b);
        // The routines do not agree on argument order: ReadObjectRefAndU32 takes the reader first
        // and the others take the member first.
        const u32 member = reader_first ? c.r4.u32 : c.r3.u32, reader = reader_first ? c.r3.u32 : c.r4.u32;
        const u32 word = env.Alloc(4);
        guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
        log.events.push_back(fmt::format("{} +{} {:X}", what, member - record, guest.Read<u32>(word)));
      });
    };
    reads(AddressOf(guest::world::routine::ObjectHandleLoad), "handle", false);
    reads(AddressOf(guest::script::routine::ReadObjectRefAndU32), "object", true);
    reads(AddressOf(guest::core::routine::InstantiateOwnedRef), "owned", false);
    reads(AddressOf(guest::script::routine::LoadVersionedMemberChunk), "member", false);
    reads(AddressOf(guest::core::routine::SerializeHandleTarget), "target", false);
    reads(AddressOf(guest::script::routine::LoadSizedPolymorphicMember), "sized member", false);
    // An object is noted by its own address, not by an offset, because it lies outside the record.
    env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("object {:X} sized", c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("trace {:X}", c.r4.u32));
    });
    record = env.Alloc(48);
    // Each word from +8 on holds 0xC0 plus its offset, so a traced value names its member: 0xCC is
    // +12, 0xD0 is +16, 0xD8 is +24 and 0xE4 is +36.
    for (u32 b = 8; b < 48; b += 4) g.Write<u32>(record + b, 0xC0 + b);
  }
  u32 record = 0;
};

TEST_F(TargetRefRecordTest, TheVersionedFormTakesVersionFiveOnly) {
  for (const u32 version : {5u, 4u, 6u}) {
    SCOPED_TRACE(version);
    log.events.clear();
    // The version 5 pass writes +16, so the pattern is restored before each pass. Without this the
    // check for 0xD0 in the refused versions would find the earlier 2.
    for (u32 b = 8; b < 48; b += 4) g.Write<u32>(record + b, 0xC0 + b);
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    // Five of the six words go to the faked readers. Word 2 is read straight into the record at
    // +16, which is why the log steps from 1 to 3.
    for (u32 word = 1; word <= 6; ++word) w.Word(word);
    w.End(c);
    // A marker after the chunk. Reading it next proves that the load left the stream exactly at
    // the chunk's end, also when a refused version left all six words unread.
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    // The result is a byte-sized flag, so the upper bits of the register are masked off before the
    // comparison.
    EXPECT_EQ(env.Call<u32>(kTargetLoad, record, stream) & 0xFF, version == 5 ? 1u : 0u);
    if (version == 5) {
      EXPECT_EQ(log.events, (std::vector<std::string>{"handle +8 1", "object +20 3", "owned +28 4", "object +32 5",
                                                      "member +40 6"}));
      EXPECT_EQ(g.Read<u32>(record + 16), 2u);
    } else {
      EXPECT_TRUE(log.events.empty());
      EXPECT_EQ(g.Read<u32>(record + 16), 0xD0u) << "unchanged";
    }
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

// The sized form has no chunk level of its own: its words follow the header directly. The object
// at +28 is asked for its sized data when three things hold: the pointer is set, its low bit is
// clear and the object's word at +8 is not zero.
TEST_F(TargetRefRecordTest, TheSizedFormTracesPlainWordsAndAsksOnlyAnOwnedObjectWithData) {
  const u32 object = env.Alloc(16);
  struct Case {
    const char* name;
    u32 owned;
    u32 word8;
    bool asked;
  } cases[] = {{"owned with data", object, 1, true},
               {"owned without data", object, 0, false},
               {"borrowed", object | 1, 1, false},
               {"none", 0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    // The low bit of this word marks a borrowed object, so object | 1 still names the same object
    // but must not be asked, even with its word at +8 set.
    g.Write<u32>(record + 28, c.owned);
    g.Write<u32>(object + 8, c.word8);
    Writer w;
    w.Header();
    for (u32 word = 1; word <= 4; ++word) w.Word(word);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    env.Call(kTargetLoadSized, record, stream);
    std::vector<std::string> expected{"target +8 1", "trace CC", "trace D0", "target +20 2", "trace D8"};
    // The object's step falls between the trace of +24 and the target at +32, which is the place
    // of +28 in the record's layout.
    if (c.asked) expected.push_back(fmt::format("object {:X} sized", object));
    for (const char* e : {"target +32 3", "trace E4", "sized member +40 4"}) expected.push_back(e);
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "only the targets' data is read";
  }
}

// The classes that carry the record load it inside their own chunk level:
// the version-1 wrapper row and Class218's version-2 load, whose target
// arrays follow the record's chunk.
TEST_F(TargetRefRecordTest, TheCarryingClassesLoadTheRecordInsideTheirOwnChunk) {
  env.FakeAt(AddressOf(guest::effects::routine::ReadRawArrayC)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 member = c.r3.u32, word = env.Alloc(4);
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
    log.events.push_back(fmt::format("targets +{} {:X}", member - record, guest.Read<u32>(word)));
  });
  // The same reads as in the record's own version 5 load; the carrying classes must add nothing
  // before or between them.
  const std::vector<std::string> record_reads{"handle +8 1", "object +20 3", "owned +28 4", "object +32 5", "member +40 6"};
  struct Case {
    const char* name;
    u32 load;
    u32 outer_version;
    std::vector<std::string> after;
  } cases[] = {{"version-5 wrapper", 0x821D0B10, 1, {}},
               {"Class218", 0x8221E608, 2, {"targets +48 7", "targets +52 8"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    Writer w;
    w.Header();
    const size_t outer = w.Begin(c.outer_version);
    const size_t inner = w.Begin(5);
    for (u32 word = 1; word <= 6; ++word) w.Word(word);
    w.End(inner);
    // These words lie after the record's chunk but still inside the outer one. Class218 has two of
    // them, 7 and 8, one for each target array; the wrapper has none and the loop does not run.
    for (u32 word = 7; word < 7 + c.after.size(); ++word) w.Word(word);
    w.End(outer);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    EXPECT_EQ(env.Call<u32>(c.load, record, stream, heap) & 0xFF, 1u);
    std::vector<std::string> expected = record_reads;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(g.Read<u32>(record + 16), 2u);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
  // A record chunk of another version fails the carrying class's load too.
  log.events.clear();
  Writer w;
  w.Header();
  // The outer version is the one the wrapper accepts, so the failure can come only from the
  // record's version 4 inside it.
  const size_t outer = w.Begin(1);
  const size_t inner = w.Begin(4);
  w.Word(1);
  w.End(inner);
  w.End(outer);
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  EXPECT_EQ(env.Call<u32>(0x821D0B10, record, stream, heap) & 0xFF, 0u);
  EXPECT_TRUE(log.events.empty());
  // Both chunk levels are closed on the failing path as well: the unread word is skipped and the
  // marker comes next.
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
}

// The sized wrapper and Class218's sized pass run the record's sized block.
TEST_F(TargetRefRecordTest, TheCarryingClassesSizedPassesRunTheRecordsBlock) {
  // This fake takes nothing from the stream, so four words are enough for both classes.
  env.FakeAt(AddressOf(guest::script::routine::HandleArrayVisit)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("handle array +{}", c.r3.u32 - record));
  });
  // With no owned object the record's block has a fixed list of steps, without the optional object
  // call.
  g.Write<u32>(record + 28, 0);
  const std::vector<std::string> record_steps{"target +8 1", "trace CC", "trace D0", "target +20 2", "trace D8",
                                              "target +32 3", "trace E4", "sized member +40 4"};
  struct Case {
    const char* name;
    u32 pass;
    std::vector<std::string> after;
  } cases[] = {{"sized wrapper", 0x821D0AB8, {}}, {"Class218", 0x82208440, {"handle array +48", "handle array +52"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    Writer w;
    w.Header();
    for (u32 word = 1; word <= 4; ++word) w.Word(word);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    env.Call(c.pass, record, stream);
    std::vector<std::string> expected = record_steps;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
