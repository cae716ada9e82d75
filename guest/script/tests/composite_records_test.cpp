// The composite record's copy (fields, owned objects, the id between owners
// and the two mode bytes, cloned and moved children, a record copied onto
// itself, a child ring that does not close), its load's child counts over
// archives written here, and the linked-pair update over a float-pair record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/composite_records.h"
#include "guest/script/model/walks.h"
#include "guest/script/tests/record_fixture.h"

namespace corvale::guest::script {
namespace {

using testing::Writer;
using testing::CompositeForm;

constexpr u32 kMarkerWord = 0x5E5E5E5E;

constexpr u32 kAssign = 0x82221230, kAttachChild = 0x8220C878, kApplyFloats = 0x82229A88;

class CompositeRecordTest : public testing::RecordTest {
 protected:
  // A counted array of leaves in the heap.
  u32 LeafArray(std::vector<u32> values) {
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 4 * static_cast<u32>(values.size()));
    g.Write<u32>(block, static_cast<u32>(values.size()));
    for (u32 i = 0; i < values.size(); ++i) g.Write<u32>(block + 4 + 4 * i, NewLeaf(values[i]));
    return block + 4;
  }
  void Attach(u32 parent, std::vector<u32> tags) {
    for (const u32 tag : tags) env.Call(kAttachChild, parent, NewRecord(0, tag));
  }
  std::vector<std::string> Events() { return log.events; }
};

TEST_F(CompositeRecordTest, CopyTakesTheFieldsClonesTheObjectsAndDropsTheOldChildren) {
  const u32 owner = NewOwner();
  const u32 source = NewRecord(owner, 1), destination = NewRecord(owner, 2);
  std::strcpy(reinterpret_cast<char*>(g.Host(source + 8)), "source");
  g.Write<u32>(source + 52, 0x5252);
  g.Write<u32>(source + 72, LeafArray({21, 22}));
  for (u32 at = 80; at < 104; at += 4) g.Write<u32>(source + at, at);
  g.Write<u32>(source + 104, 0x01020304);
  g.Write<u8>(source + 108, 0x6C);
  for (u32 b = 0; b < 64; b += 4) g.Write<u32>(source + 112 + b, 0xA0000000 | b);  // fourth words included
  g.Write<float>(source + 176, 2.5f);
  g.Write<u32>(source + 56, 0x00010003);
  // The destination's own words that a copy never takes.
  g.Write<u32>(destination + 4, 0xABCD);
  g.Write<u32>(destination + 56, 0x00010007);
  g.Write<u32>(destination + 64, 0x1111);
  g.Write<u32>(destination + 68, 0x2222);
  g.Write<u32>(destination + 72, LeafArray({9}));
  Attach(destination, {41, 42});
  log.events.clear();

  EXPECT_EQ(env.Call<u32>(kAssign, destination, source), destination);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(destination + 8))), "source");
  EXPECT_EQ(g.Read<u32>(destination + 52), 0x5252u);
  EXPECT_EQ(Leaves(g.Read<u32>(destination + 72)), (std::vector<u32>{21, 22}));
  EXPECT_NE(g.Read<u32>(g.Read<u32>(destination + 72)), g.Read<u32>(g.Read<u32>(source + 72))) << "the objects are clones";
  for (u32 at = 80; at < 112; at += 4) EXPECT_EQ(g.Read<u32>(destination + at), g.Read<u32>(source + at)) << at;
  for (u32 b = 0; b < 64; b += 4) EXPECT_EQ(g.Read<u32>(destination + 112 + b), 0xA0000000 | b) << "16 bytes a vector";
  EXPECT_EQ(g.Read<float>(destination + 176), 2.5f);
  // The same owner keeps the destination's id; +0, +4, +48, +64, +68 stay.
  EXPECT_EQ(g.Read<u32>(destination + 56), 0x00010007u);
  EXPECT_EQ(g.Read<u32>(destination), testing::kRecordVtable);
  EXPECT_EQ(g.Read<u32>(destination + 4), 0xABCDu);
  EXPECT_EQ(g.Read<u32>(destination + 48), owner);
  EXPECT_EQ(g.Read<u32>(destination + 64), 0x1111u);
  EXPECT_EQ(g.Read<u32>(destination + 68), 0x2222u);
  EXPECT_TRUE(Table(owner).empty()) << "nothing is entered for the same owner";
  EXPECT_TRUE(ChildTags(destination).empty());
  EXPECT_EQ(Events(), (std::vector<std::string>{"record 41 deleted", "record 42 deleted", "leaf 9 deleted", "clone 21",
                                                "clone 22"}));
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(CompositeRecordTest, TheIdMovesBetweenOwnersUnlessAModeByteSaysOtherwise) {
  struct Case {
    const char* what;
    bool same_owner;
    CompositeCopyModes modes;
    u32 source_id, want;
    bool entered;  // in the destination owner's table at the id's slot
  };
  const Case cases[] = {
      {"same owner", true, {}, 0x00010003, 0x00010007, false},
      {"other owner", false, {}, 0x00010003, 0x00010003, true},
      {"other owner, id kept", false, {.no_id_transfer = 1}, 0x00010003, 0x00010007, false},
      {"other owner, source without id", false, {}, 0, 0x00010007, false},
      {"moving, source without id", false, {.no_id_transfer = 1, .moves_children = 1}, 0, 0, false},
      {"moving, same owner", true, {.moves_children = 1}, 0x00010005, 0x00010005, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 destination_owner = NewOwner();
    const u32 source = NewRecord(c.same_owner ? destination_owner : NewOwner(), 1);
    const u32 destination = NewRecord(destination_owner, 2);
    g.Write<u32>(source + 56, c.source_id);
    g.Write<u32>(destination + 56, 0x00010007);
    CompositeRecordAssignWith(g, destination, source, c.modes);
    EXPECT_EQ(g.Read<u32>(destination + 56), c.want);
    const std::vector<u32> table = Table(destination_owner);
    if (c.entered) {
      ASSERT_EQ(table.size(), 4u);
      EXPECT_EQ(table[3], destination);
    } else {
      EXPECT_TRUE(table.empty());
    }
  }
}

TEST_F(CompositeRecordTest, ChildrenAreClonedInRingOrderIntoTheDestinationsHeapOrMoved) {
  const u32 other_heap = world.NewBinnedHeap(0x20000, 0, "destination");
  const u32 owner = NewOwner();
  const u32 source = NewRecord(owner, 1);
  Attach(source, {1, 2, 3});
  const u32 destination = NewRecord(owner, 2);
  // A destination in another heap: the clones are made there.
  const u32 far = env.Call<u32>(0x823F8018, other_heap, 0x4321u);
  env.Call<u32>(kAssign, destination, source);
  EXPECT_EQ(ChildTags(destination), (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(ChildTags(source), (std::vector<u32>{1, 2, 3})) << "cloning leaves the source's ring";
  env.Call<u32>(kAssign, far, source);
  ASSERT_EQ(ChildTags(far), (std::vector<u32>{1, 2, 3}));
  for (u32 c = g.Read<u32>(far + 60), i = 0; i < 3; ++i, c = g.Read<u32>(c + 68)) {
    EXPECT_EQ(g.Call(guest::core::routine::FindHeapForPointer, c), other_heap);
    EXPECT_EQ(g.Read<u32>(c + 48), 0x4321u) << "a clone belongs to the destination's owner";
  }
  EXPECT_EQ(clones, 6u);

  const u32 moved = NewRecord(owner, 3);
  CompositeRecordAssignWith(g, moved, source, {.moves_children = 1});
  EXPECT_EQ(ChildTags(moved), (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(g.Read<u32>(source + 60), 0u) << "the source's ring is empty";
  EXPECT_EQ(clones, 6u);
}

// A child that already names the destination as its parent is left where it
// is by the attach: the move ends there instead of going round for ever.
TEST_F(CompositeRecordTest, TheMoveEndsAtAChildThatStaysInTheSourcesRing) {
  const u32 owner = NewOwner();
  const u32 source = NewRecord(owner, 1), destination = NewRecord(owner, 2);
  Attach(source, {5, 6});
  const u32 first = g.Read<u32>(source + 60);
  g.Write<u32>(first + 4, destination);
  CompositeRecordAssignWith(g, destination, source, {.moves_children = 1});
  EXPECT_EQ(g.Read<u32>(source + 60), first);
  EXPECT_TRUE(ChildTags(destination).empty());
}

TEST_F(CompositeRecordTest, ARecordCopiedOntoItselfStaysAsItIs) {
  const u32 record = NewRecord(NewOwner(), 1);
  g.Write<u32>(record + 72, LeafArray({5, 6}));
  const u32 objects = g.Read<u32>(record + 72);
  Attach(record, {7, 8});
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kAssign, record, record), record);
  EXPECT_EQ(ChildTags(record), (std::vector<u32>{7, 8}));
  EXPECT_EQ(g.Read<u32>(record + 72), objects);
  EXPECT_EQ(Leaves(objects), (std::vector<u32>{5, 6}));
  EXPECT_TRUE(Events().empty());
}

TEST_F(CompositeRecordTest, AChildRingThatDoesNotCloseEndsTheCopy) {
  // a -> b -> 0; then a -> b -> c -> b ...: never back to a (the clones of
  // that walk fill the heap, so it comes last).
  const u32 owner = NewOwner();
  const u32 open = NewRecord(owner, 1), looping = NewRecord(owner, 2), destination = NewRecord(owner, 3);
  const u32 d = NewRecord(owner, 21), e = NewRecord(owner, 22);
  g.Write<u32>(open + 60, d);
  g.Write<u32>(d + 68, e);
  g.Write<u32>(e + 68, 0);
  env.Call<u32>(kAssign, destination, open);
  EXPECT_EQ(clones, 2u);
  EXPECT_EQ(ChildTags(destination), (std::vector<u32>{21, 22}));

  const u32 a = NewRecord(owner, 11), b = NewRecord(owner, 12), c = NewRecord(owner, 13);
  g.Write<u32>(looping + 60, a);
  g.Write<u32>(a + 68, b);
  g.Write<u32>(b + 68, c);
  g.Write<u32>(c + 68, b);
  clones = 0;
  env.Call<u32>(kAssign, NewRecord(owner, 4), looping);
  EXPECT_EQ(clones, kMaxWalkSteps) << "the walk is cut";
}

TEST_F(CompositeRecordTest, LoadCreatesTheChildrenItsCountNamesOrNoneForADamagedCount) {
  struct Case {
    s32 count;
    std::vector<u32> children;  // written after the count
    u32 result;
    std::vector<u32> want;
  };
  const Case cases[] = {
      {0, {}, 1, {}}, {-1, {}, 1, {}}, {2, {31, 32}, 1, {31, 32}}, {0x10000000, {31}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const u32 owner = NewOwner();
    const u32 record = NewRecord(owner, 1);
    for (u32 v = 0; v < 4; ++v) g.Write<u32>(record + 124 + 16 * v, 0xF00D0000 | v);
    Attach(record, {91});
    log.events.clear();
    CompositeForm form;
    form.children = c.children;
    form.count = c.count;
    Writer w;
    w.Header();
    Composite(w, form);
    w.Word(kMarkerWord);
    const u32 handle = Open(w);
    EXPECT_EQ(CompositeRecordLoad(g, record, handle, heap), c.result);
    EXPECT_EQ(NextWord(handle), kMarkerWord) << "the stream is at the chunk's end";
    Close(handle);
    EXPECT_EQ(ChildTags(record), c.want);
    std::vector<std::string> loaded;
    for (const u32 tag : c.want) loaded.push_back("record " + std::to_string(tag) + " loaded");
    std::vector<std::string> events = RecordEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "named");
    EXPECT_EQ(events[1], "record 91 deleted") << "the old children go first";
    events.erase(events.begin(), events.begin() + 2);
    EXPECT_EQ(events, loaded);
    // The fourth word of each vector is never read.
    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(g.Read<u32>(record + 124 + 16 * v), 0xF00D0000 | v);
    const std::vector<u32> table = Table(owner);
    if (c.result == 1) {
      ASSERT_EQ(table.size(), 4u);
      EXPECT_EQ(table[3], record) << "the record enters its owner's table at its id";
    } else {
      EXPECT_TRUE(table.empty());
    }
  }
}

// A child of a class whose objects can't be loaded (its Load slot names no
// routine the program has) is stepped over as one of an unknown class, and a
// child of a class that is no record is refused once loaded: the float-pair
// record reads its other children from where they are, nothing calls an
// address without a routine or writes past a child, and each such object
// goes back to its heap, through its deleting destructor or, without one, as
// a block.
TEST_F(CompositeRecordTest, AChildThatCantBeLoadedOrIsNoRecordIsSteppedOverAndReleased) {
  // Loads a float-pair record whose children are leaves of these values and
  // then a record; the blocks it leaves in use.
  const auto load = [&](std::vector<u32> leaves) {
    const u32 record = NewRecord(NewOwner(), 1);
    const auto in_use = [&] {
      const std::vector<core::testing::BlockInfo> blocks = world.Blocks(world.ArenaOf(heap));
      return std::count_if(blocks.begin(), blocks.end(), [](const core::testing::BlockInfo& b) { return !b.free; });
    };
    const auto before = in_use();
    Writer w;
    w.Header();
    const size_t pair = w.Begin(10);
    const size_t composite = w.Begin(7);
    const size_t name = w.Begin(1);
    w.Name("rec");
    w.End(name);
    for (int i = 0; i < 3; ++i) w.Word(0);  // +52, the id, no owned objects
    for (int i = 0; i < 6; ++i) w.Word(0);
    w.Half(0);
    w.Half(0);
    w.Byte(0);
    for (int i = 0; i < 13; ++i) w.Word(0);  // the vectors and the float
    w.Word(static_cast<u32>(leaves.size()) + 1);
    for (const u32 value : leaves) {
      w.Word(testing::kLeafClassId);
      LeafChunk(w, value);
    }
    RecordObject(w, 31);
    w.End(composite);
    w.Word(0);
    w.Word(0);
    w.End(pair);
    w.Word(kMarkerWord);
    const u32 handle = Open(w);
    EXPECT_EQ(FloatPairRecordLoad(g, record, handle, heap), 1u);
    EXPECT_EQ(NextWord(handle), kMarkerWord);
    Close(handle);
    EXPECT_EQ(ChildTags(record), (std::vector<u32>{31}));
    return in_use() - before;
  };
  const auto kept = load({});
  struct Case {
    const char* what;
    u32 load, destructor;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"no load", 0, testing::kLeafDelete, {"named", "leaf 0 deleted", "leaf 0 deleted", "record 31 loaded"}},
      {"a load where no routine is, and no destructor", 0x823F8200, 0, {"named", "record 31 loaded"}},
      {"no record",
       testing::kLeafLoad,
       testing::kLeafDelete,
       {"named", "leaf 41 loaded", "leaf 41 deleted", "leaf 42 loaded", "leaf 42 deleted", "record 31 loaded"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.PutTitleVtable(testing::kLeafVtable, {testing::kLeafGetType, testing::kLeafClone, 0, 0, testing::kLeafSized,
                                              c.load, testing::kLeafAfterLoad, 0, 0, c.destructor});
    log.events.clear();
    // Nothing is done to an object that isn't there (at address 0).
    const std::vector<u8> low(g.Host(0), g.Host(0) + 256);
    EXPECT_EQ(load({41, 42}), kept) << "the leaves' blocks are free again";
    EXPECT_EQ(std::vector<u8>(g.Host(0), g.Host(0) + 256), low);
    EXPECT_EQ(log.events, c.events);
    EXPECT_TRUE(env.traps().empty());
    EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
  }
}

TEST_F(CompositeRecordTest, LinkedPairUpdateCopiesFromItsLinkAfterTheBaseWhenAsked) {
  std::vector<u32> base_calls;
  env.FakeAt(kApplyFloats).Does([&](PPCContext& c, u8*) { base_calls.push_back(c.r5.u32); });
  const u32 link = env.Alloc(240), node = env.Alloc(340);
  g.Write<float>(link + 212, 1.5f);
  g.Write<float>(link + 216, -2.0f);
  g.Write<u32>(link + 236, 0xABCD0001);
  for (const u8 with_base : {u8{0}, u8{1}}) {
    SCOPED_TRACE(static_cast<int>(with_base));
    base_calls.clear();
    for (const u32 at : {320u, 324u, 328u}) g.Write<u32>(node + at, 0x77777777);
    g.Write<u32>(node + 12, 0);
    LinkedPairLevel3BUpdate(g, node, 0x10, with_base);
    for (const u32 at : {320u, 324u, 328u}) EXPECT_EQ(g.Read<u32>(node + at), 0x77777777u) << "no link, nothing copied";
    g.Write<u32>(node + 12, link);
    LinkedPairLevel3BUpdate(g, node, 0x10, with_base);
    EXPECT_EQ(g.Read<float>(node + 320), 1.5f);
    EXPECT_EQ(g.Read<float>(node + 324), -2.0f);
    EXPECT_EQ(g.Read<u32>(node + 328), 0xABCD0001u);
    EXPECT_EQ(base_calls, with_base != 0 ? (std::vector<u32>{1, 1}) : std::vector<u32>{});
  }
}

}  // namespace
}  // namespace corvale::guest::script
