// The slot table of a Class45 node: attaching objects to slots (rings of
// slot records, newest first) and releasing a slot.
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/channel_items.h"
#include "guest/render/routines.h"
#include "guest/render/tests/node_class_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;

class AttachedSlotTableTest : public testing::NodeClassFixture {
 protected:
  void SetUp() override {
    NodeClassFixture::SetUp();
    // The record pool: slot 4 of the object heap hands out 36-byte blocks
    // filled with a pattern, or nothing once `pool_empty` is set.
    alloc = &env.AddFake("alloc");
    // The 0xEE fill makes a record field that attach leaves unwritten differ from zero and from
    // every expected value.
    alloc->Does([this](PPCContext& c, u8*) {
      NoteCall(c, "alloc", 4);
      c.r3.u64 = pool_empty ? 0 : Filled(48, 0xEE);
    });
    // Attach finds the allocator in three steps: the heap global points to the pool, the pool's
    // first word to its table, and the word at +16 (4 * 4, slot 4) to the routine.
    const u32 pool_table = env.Alloc(4 * 8), pool = env.Alloc(16);
    g.Write<u32>(pool_table + 16, alloc->address());
    g.Write<u32>(pool, pool_table);
    g.Write<u32>(guest::core::title::kObjectHeap, pool);
    // r5 is a guest pointer, and the float 8 bytes into what it points to must be zero.
    env.FakeAt(AddressOf(rr::Array12Resize)).Does([this](PPCContext& c, u8* b) {
      NoteCall(c, "resize", 2);
      Guest x(c, b);
      EXPECT_EQ(x.Read<float>(c.r5.u32 + 8), 0.0f);
      c.r3.u64 = resize_fails ? 0 : 1;
    });
    // The weight arrives in f1, and the two results go back through the pointers in r6 and r7. The
    // fixed 0xB0B0 is what the first test finds at +24 of the record.
    env.FakeAt(AddressOf(guest::world::routine::KeyPairTrackResolve)).Does([this](PPCContext& c, u8* b) {
      NoteCall(c, "evaluate", 2);
      evaluated_weight = static_cast<float>(c.f[1]);
      Guest x(c, b);
      x.Write<s32>(c.r6.u32, count_a);
      x.Write<u32>(c.r7.u32, 0xB0B0);
    });
    Note(AddressOf(guest::world::routine::FadeEntrySetSwitchLayer), "refresh", 4);
    // The run is journalled before the hook, so it appears even when the hook changes the ring.
    env.FakeAt(AddressOf(guest::objects::routine::CopyValueArrays)).Does([this](PPCContext& c, u8*) {
      NoteCall(c, "run", 5);
      if (on_run) on_run(c);
    });
    Note(AddressOf(guest::core::routine::FreeCountedArray), "free array");
    Note(AddressOf(guest::core::routine::FreeToOwningHeap), "free");

    // With +492 still null and 0xFF at +500, the node has no target for slot 0; the target test
    // fills in both.
    owner = Filled(528, 0);
    g.Write<u8>(owner + 500, 0xFF);
    slots = Array(2, 16);
    g.Write<u32>(owner + 504, slots);
    object = Object(1, 3);
  }
  // A live object with an `elements`-element +96 array and arrays at +112 and +128.
  u32 Object(u32 index, u32 elements, u8 flags = 0) {
    const u32 o = Live(index);
    // The count at +96 becomes the size asked of the resize, 3 for the default object. Attaching
    // runs the array at +112, and leaving the head runs the one at +128.
    g.Write<u32>(o + 96, Array(elements, 4));
    g.Write<u32>(o + 112, Array(2, 4));
    g.Write<u32>(o + 128, Array(1, 4));
    g.Write<u8>(o + 152, flags);
    return o;
  }
  static u32 Handle(u32 index) { return 0x00010000 | index; }
  u8 Attach(s32 n, u32 handle, float w) {
    return env.Call<u8>(AddressOf(rr::SlotTableAttach), owner, n, handle, w);
  }
  // An entry holds the head record at +0, floats at +4 and +8, and the attach counter byte at +12.
  u32 Entry(u32 n) { return slots + 16 * n; }
  u32 Head(u32 n) { return g.Read<u32>(Entry(n)); }

  FakeFunction* alloc = nullptr;
  bool pool_empty = false, resize_fails = false;
  s32 count_a = 0;
  // Starts at a value no test expects, so a weight of 0.0 shows that the evaluation really ran.
  float evaluated_weight = -1.0f;
  std::function<void(PPCContext&)> on_run;
  u32 owner = 0, slots = 0, object = 0;
};

TEST_F(AttachedSlotTableTest, AttachToAnEmptySlotMakesARingOfOne) {
  g.Write<u8>(Entry(1) + 12, 0xFF);  // the attach counter wraps
  ASSERT_EQ(Attach(1, Handle(1), 0.5f), 1);
  const u32 r = Head(1);
  ASSERT_NE(r, 0u);
  // The run comes last because it receives the entry and the finished record; by then the array
  // has its size and the evaluation has answered.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line("alloc", {g.Read<u32>(guest::core::title::kObjectHeap), 36, 0, 0}),
                         Line("resize", {r + 28, 3}),
                         Line("evaluate", {Handle(1), 0}),
                         Line("run", {owner, 2, g.Read<u32>(object + 112), Entry(1), r}),
                     }));
  EXPECT_EQ(evaluated_weight, 0.0f);  // slot 0 is empty
  EXPECT_EQ(g.Read<u32>(r), Handle(1));
  // A lone record links to itself both ways, so neither link in a ring is null.
  EXPECT_EQ(g.Read<u32>(r + 4), r);
  EXPECT_EQ(g.Read<u32>(r + 8), r);
  EXPECT_EQ(g.Read<float>(r + 20), 0.5f);
  EXPECT_EQ(g.Read<u32>(r + 24), 0xB0B0u);
  EXPECT_EQ(g.Read<u8>(r + 32), 0x01);
  EXPECT_EQ(g.Read<u8>(Entry(1) + 12), 0);
  // Bit 0x0010 of the halfword at +370 marks a changed slot table; release sets it as well.
  EXPECT_EQ(g.Read<u16>(owner + 370), 0x0010);
}

// Starting an item on a node's channel is the attach: the item's record
// heads the channel's slot with the transition value as its +20.
TEST_F(AttachedSlotTableTest, StartingAChannelItemAttachesItToTheChannelsSlot) {
  EXPECT_EQ(StartChannelItem(g, owner, 1, Handle(1), 0.5f), 1u);
  const u32 r = Head(1);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(g.Read<u32>(r), Handle(1));
  EXPECT_EQ(g.Read<float>(r + 20), 0.5f);
  EXPECT_EQ(StartChannelItem(g, owner, 1, 0, 0.5f), 0u) << "no item";
}

TEST_F(AttachedSlotTableTest, CountAAndWeightSetTheRecordsFloats) {
  struct Case {
    s32 a;
    float w, start, rate, weight;
  };
  // A count of zero or less starts at 1 with rate 0. A positive count starts at 0 with rate 1 /
  // count, so 4 gives 0.25. The weight is clamped to 0..1: 2.0 becomes 1.0 and -1.0 becomes 0.0.
  const Case cases[] = {
      {0, 0.5f, 1.0f, 0.0f, 0.5f},  {-3, 2.0f, 1.0f, 0.0f, 1.0f}, {4, 0.25f, 0.0f, 0.25f, 0.25f},
      {3, -1.0f, 0.0f, 1.0f / 3.0f, 0.0f}, {1, 0.0f, 0.0f, 1.0f, 0.0f},
  };
  u32 index = 10;
  for (const Case& c : cases) {
    count_a = c.a;
    Object(index, 0);
    ASSERT_EQ(Attach(1, Handle(index++), c.w), 1);
    const u32 r = Head(1);
    EXPECT_EQ(g.Read<float>(r + 12), c.start) << c.a;
    EXPECT_EQ(g.Read<float>(r + 16), c.rate) << c.a;
    EXPECT_EQ(g.Read<float>(r + 20), c.weight) << c.w;
  }
}

TEST_F(AttachedSlotTableTest, ANewHeadGoesBeforeTheOldOneWhichLeaves) {
  ASSERT_EQ(Attach(0, Handle(1), 0.75f), 1);
  const u32 first = Head(0);
  const u32 other = Object(2, 1);
  journal.clear();
  ASSERT_EQ(Attach(0, Handle(2), 1.0f), 1);
  const u32 second = Head(0);
  EXPECT_NE(second, first);
  EXPECT_EQ(evaluated_weight, 0.75f);  // slot 0's head weight
  // In a ring of two, both links of the new head reach the old one.
  EXPECT_EQ(g.Read<u32>(second + 4), first);
  EXPECT_EQ(g.Read<u32>(second + 8), first);
  EXPECT_EQ(g.Read<u32>(first + 4), second);
  EXPECT_EQ(g.Read<u8>(first + 32), 0x07);
  EXPECT_EQ(g.Read<u8>(second + 32), 0x01);
  // Code 1 runs the leaving object's +128 array with no entry or record, and only then does code 2
  // run the new object's +112 array.
  const std::vector<std::string> runs{journal.end() - 2, journal.end()};
  EXPECT_EQ(runs, (std::vector<std::string>{Line("run", {owner, 1, g.Read<u32>(object + 128), 0, 0}),
                                            Line("run", {owner, 2, g.Read<u32>(other + 112), Entry(0), second})}));
  // A third head: the second leaves; the first, already left, runs nothing more.
  Object(3, 0);
  journal.clear();
  ASSERT_EQ(Attach(0, Handle(3), 1.0f), 1);
  EXPECT_EQ(journal.end()[-2], Line("run", {owner, 1, g.Read<u32>(other + 128), 0, 0}));
  EXPECT_EQ(g.Read<u8>(first + 32), 0x07);
}

TEST_F(AttachedSlotTableTest, ARecordThatStopsBeingTheHeadWhileItRunsIsFreed) {
  ASSERT_EQ(Attach(1, Handle(1), 1.0f), 1);
  const u32 first = Head(1);
  Object(2, 0);
  // One of the new head's objects puts the first record back at the head.
  on_run = [this, first](PPCContext& c) {
    // r7 carries the record, which is zero when an object leaves, so the hook acts only on the new
    // head's own run. The entry already names the new record at that point.
    if (c.r7.u32 != 0) g.Write<u32>(Entry(1), first);
  };
  journal.clear();
  // Attach still answers 1, although its record has lost the head and is unlinked and freed before
  // the return.
  ASSERT_EQ(Attach(1, Handle(2), 1.0f), 1);
  EXPECT_EQ(Head(1), first);
  EXPECT_EQ(g.Read<u32>(first + 4), first);
  EXPECT_EQ(g.Read<u32>(first + 8), first);
  EXPECT_EQ(journal.back().rfind("free ", 0), 0u);
}

TEST_F(AttachedSlotTableTest, AnObjectAttachedOnceIsNotAttachedAgain) {
  // Bit 0 of the byte at +152 asks for a single attach. Only the head is compared, so an older
  // record of the same object further along the ring does not stop a new attach.
  Object(5, 0, 0x01);
  ASSERT_EQ(Attach(1, Handle(5), 1.0f), 1);
  const u32 head = Head(1);
  journal.clear();
  EXPECT_EQ(Attach(1, Handle(5), 1.0f), 1);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(Head(1), head);
  // The head names another object: the object attaches.
  Object(6, 0);
  ASSERT_EQ(Attach(1, Handle(6), 1.0f), 1);
  EXPECT_EQ(Attach(1, Handle(5), 1.0f), 1);
  EXPECT_NE(Head(1), head);
}

TEST_F(AttachedSlotTableTest, FailuresLeaveTheTableUnchanged) {
  // A first successful attach gives the table a live ring, so the snapshots would show a changed
  // link, head or counter.
  ASSERT_EQ(Attach(1, Handle(1), 1.0f), 1);
  const u32 snapshot = env.Alloc(528), table = env.Alloc(32);
  auto keep = [&] {
    std::memcpy(g.Host(snapshot), g.Host(owner), 528);
    std::memcpy(g.Host(table), g.Host(slots), 32);
  };
  auto same = [&](const char* what) {
    ExpectBytes(owner, snapshot, 0, 528, what);
    ExpectBytes(slots, table, 0, 32, what);
  };
  keep();
  EXPECT_EQ(Attach(1, 0, 1.0f), 0);
  EXPECT_EQ(Attach(1, Handle(40), 1.0f), 0);  // no such object
  EXPECT_EQ(Attach(-1, Handle(1), 1.0f), 0);
  // With two entries, only 0 and 1 are valid slot numbers.
  EXPECT_EQ(Attach(2, Handle(1), 1.0f), 0);
  same("bad arguments");
  pool_empty = true;
  EXPECT_EQ(Attach(1, Handle(1), 1.0f), 0);
  same("empty pool");
  pool_empty = false;
  resize_fails = true;
  journal.clear();
  EXPECT_EQ(Attach(1, Handle(1), 1.0f), 0);
  same("element array");
  // The four calls are the allocation, the failed resize, and then the release of the array before
  // the record that contains it.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[2].rfind("free array ", 0), 0u);
  EXPECT_EQ(journal[3].rfind("free ", 0), 0u);
}

TEST_F(AttachedSlotTableTest, SlotZeroSetsItsTargetAndARefreshAsksForThePairedHandles) {
  const u32 target = Filled(32, 0);
  const u32 targets = Array(3, 4);
  g.Write<u32>(targets + 8, target);
  g.Write<u32>(owner + 492, targets);
  // The byte at +500 is an index into the array at +492: element 2 lies at byte 8, where the
  // target was stored.
  g.Write<u8>(owner + 500, 2);
  g.Write<u8>(object + 152, 0x08);  // bit 3 only
  g.Write<float>(Entry(0) + 8, 0.5f);
  g.Write<float>(Entry(1) + 8, 0.5f);
  count_a = 4;
  ASSERT_EQ(Attach(0, Handle(1), 1.0f), 1);
  EXPECT_EQ(g.Read<u8>(target + 16), 1);
  EXPECT_EQ(g.Read<u8>(target + 17), 0);
  // The last argument is 0 for slot 0 and 4 for slot 1.
  EXPECT_NE(std::find(journal.begin(), journal.end(), Line("refresh", {owner, 0, 1, 0})), journal.end());
  journal.clear();
  ASSERT_EQ(Attach(1, Handle(1), 1.0f), 1);
  EXPECT_NE(std::find(journal.begin(), journal.end(), Line("refresh", {owner, 1, 1, 4})), journal.end());
}

TEST_F(AttachedSlotTableTest, ReleaseFreesTheRingAndResetsTheEntry) {
  ASSERT_EQ(Attach(1, Handle(1), 1.0f), 1);
  Object(2, 0);
  ASSERT_EQ(Attach(1, Handle(2), 1.0f), 1);
  const u32 second = Head(1), first = g.Read<u32>(second + 4);
  // Clears the mark left by the two attaches, so that the later check sees the one release sets.
  g.Write<u16>(owner + 370, 0);
  g.Write<u8>(Entry(1) + 13, 0x5A);
  journal.clear();
  env.Call(AddressOf(rr::SlotTableRelease), owner, 1u);
  // The walk starts at the head and follows +4, newest record first. Each record's array goes
  // before the record, because the array's header lies inside it at +28.
  EXPECT_EQ(journal, (std::vector<std::string>{Line("free array", {second + 28}), Line("free", {second}),
                                               Line("free array", {first + 28}), Line("free", {first})}));
  EXPECT_EQ(Head(1), 0u);
  EXPECT_EQ(g.Read<float>(Entry(1) + 4), 0.0f);
  EXPECT_EQ(g.Read<float>(Entry(1) + 8), 0.0f);
  EXPECT_EQ(g.Read<u8>(Entry(1) + 12), 0);
  // The reset covers the floats and the counter but leaves the neighbouring byte at +13 alone.
  EXPECT_EQ(g.Read<u8>(Entry(1) + 13), 0x5A);
  EXPECT_EQ(g.Read<u16>(owner + 370), 0x0010);
  // An empty slot: only the mark and the reset.
  g.Write<u16>(owner + 370, 0);
  g.Write<float>(Entry(0) + 4, 3.0f);
  journal.clear();
  env.Call(AddressOf(rr::SlotTableRelease), owner, 0u);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<float>(Entry(0) + 4), 0.0f);
  EXPECT_EQ(g.Read<u16>(owner + 370), 0x0010);
}

}  // namespace
}  // namespace corvale::guest::render
