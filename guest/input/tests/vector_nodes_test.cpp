/*
 * Runs the vector node pool against fake guest memory: construction, packing to a bit stream,
 * unpacking, starting an entry, the per-frame step and release. The fixture owns one stream and a
 * log of flag changes, and its fake flag routine keeps the pending ring in step with the flag
 * bits. A test builds a pool, starts entries through that routine, and then checks the entries,
 * the stream cursor and the log. The stream outlives a pool, so what one pool packed can be
 * unpacked into a second one after a rewind. Clearing the log just before the call under test
 * keeps setup changes out of the expected list.
 */
#include "guest/input/vector_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::input {
namespace {

using namespace vector_nodes;
namespace vg = vector_nodes::globals;
using guest::testing::FakeFunction;
using PendingLinks = core::OffsetLinks<offsetof(VectorNode, pending_next), 300>;

// A pool of entries built by the constructor, a pending ring kept by the flag
// double as the spatial-node area keeps it, an embedded-node class whose
// pack writes its +56 word, and a bit stream.
class VectorNodesTest : public testing::InputTest {
 protected:
  // The routines the pool calls are faked by address, so they must be in place before a test
  // builds or packs a pool. The stream's bit readers and writers are called directly and do the
  // real encoding.
  VectorNodesTest() {
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants), "GetVmxConstants");
    env.FakeAt(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), "ChangeFlags").Does([this](PPCContext& c, u8*) {
      const u32 entry = c.r3.u32;
      const u16 old = g.Read<u16>(entry + offsetof(VectorNode, flags));
      const u16 now = static_cast<u16>((old | c.r4.u32) & ~c.r5.u32);
      // Clearing wins over setting when a bit is in both masks. The result is cut to 16 bits, the
      // width of the flags field.
      g.Write<u16>(entry + offsetof(VectorNode, flags), now);
      // The ring changes only when the pending bit changes. Setting it on an entry that already
      // has it must not insert the entry twice, since the links live inside the entry and it can
      // be in the ring only once.
      if ((~old & now & kPending) != 0) core::RingInsertTail(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
      if ((old & ~now & kPending) != 0) core::RingUnlink(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
      changes.push_back(Index(entry) + ":" + std::to_string(c.r4.u32) + "/" + std::to_string(c.r5.u32));
    });
    // Object references travel as their raw word; their resolution is the
    // core runtime's.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "WriteObjectRef").Does([this](PPCContext& c, u8*) {
      // The first argument is the address of the reference, not its value, so the word is loaded
      // here and written as 32 plain bits. The reader below mirrors it, passing that address on as
      // the destination.
      g.Call(guest::core::routine::BitStreamWriteS32, c.r4.u32, g.Read<u32>(c.r3.u32), 32u, 0u);
    });
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "ReadObjectRef").Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::BitStreamReadS32, c.r4.u32, c.r3.u32, 32u, 0u);
    });
    FakeFunction& pack = env.AddFake("node pack");
    pack.Does([this](PPCContext& c, u8*) {
      // Only the word at +56 of the embedded node goes through the stream. Pack and unpack must
      // move the same 32 bits, or every field read after the node would be shifted.
      g.Call(guest::core::routine::BitStreamWriteU32, c.r4.u32, g.Read<u32>(c.r3.u32 + 56), 32u, 0u);
    });
    FakeFunction& unpack = env.AddFake("node unpack");
    unpack.Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::BitStreamReadU32, c.r4.u32, c.r3.u32 + 56, 32u, 0u);
    });
    std::vector<u32> slots(10, 0);
    slots[kSlotPack] = pack.address();
    slots[kSlotUnpack] = unpack.address();
    // The constructor gives the embedded node this vtable address, so filling its ten words is
    // enough to route the node's virtual calls to the two fakes. The other slots stay zero because
    // no test goes through them.
    for (u32 i = 0; i < 10; ++i) g.Write<u32>(guest::render::title::kPlaybackGroupVtable + 4 * i, slots[i]);

    stream = env.Alloc(32);
    auto& s = g.At<core::BitStream>(stream);
    // Capacity counts bytes while the cursor counts bits, so this buffer holds 32768 bits.
    s.buffer = env.Alloc(4096);
    s.capacity = 4096;
  }

  // A fresh pool of `count` entries.
  void MakePool(u32 count) {
    // A 16-byte header holding the count sits in front of the entries, and the global points past
    // it, at entry 0. The release test depends on this distance to get from the entries back to
    // the header.
    const u32 header = env.Alloc(16 + sizeof(VectorNode) * count);
    g.Write<u32>(header, count);
    for (u32 i = 0; i < count; ++i) env.Call(AddressOf(guest::input::routine::VectorNodeConstruct), header + 16 + sizeof(VectorNode) * i, 0u);
    g.Write<s32>(guest::core::title::kVoiceCount, static_cast<s32>(count));
    g.Write<u32>(guest::core::title::kFlaggedEntries, header + 16);
    // Entries of an earlier pool may still be linked, so the ring is emptied here. Otherwise
    // packing the new pool would start from an old entry.
    g.Write<u32>(guest::core::title::kPendingRingHead, 0);
    changes.clear();
  }
  // The base is read on each call, so an address taken after MakePool belongs to the new pool.
  // Once the pool has been released the base is zero and the result is no longer an entry.
  u32 Entry(u32 i) { return g.Read<u32>(guest::core::title::kFlaggedEntries) + sizeof(VectorNode) * i; }
  std::string Index(u32 entry) {
    return std::to_string((entry - g.Read<u32>(guest::core::title::kFlaggedEntries)) / sizeof(VectorNode));
  }
  // Puts entry i in use and pending, bound to a live object or a dead handle.
  void Start(u32 i, bool live, float seed) {
    const u32 e = Entry(i);
    // The flags go through the routine rather than a plain write, because only the routine links
    // the entry into the ring that packing walks. 0x0120 adds bits besides in-use and pending, to
    // show that they survive the trip.
    env.Call(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), e, u32{kInUse | kPending | 0x0120}, 0u);
    // Word +68 of an object holds its own handle, so a live entry is bound to a handle that
    // resolves. The other handle belongs to no object made here.
    g.Write<u32>(e + offsetof(VectorNode, bound_handle), live ? g.Read<u32>(MakeObject(128, 0x00010010 + i) + 68) : 0x00050077);
    // Each channel gets its own numbers, so swapped channels or fields would show. With seed 2.5
    // the values run 0, 3.5, 4.5, the rates -2.5, 1, -7.5 and the limits 2.5, 1.25, 0.83, which
    // mixes exact zeros and ones with fractions and negatives.
    for (u32 k = 0; k < kChannels; ++k) {
      g.Write<float>(e + offsetof(VectorNode, values) + 4 * k, k == 0 ? 0.0f : seed + static_cast<float>(k));
      g.Write<float>(e + offsetof(VectorNode, rates) + 4 * k, k == 1 ? 1.0f : -seed * static_cast<float>(k + 1));
      g.Write<float>(e + offsetof(VectorNode, limits) + 4 * k, seed / static_cast<float>(k + 1));
    }
    g.Write<u32>(e + offsetof(VectorNode, param_node) + 56, 0xA000 + i);
    // Negative, and different from the -1 the constructor stores, so both a lost sign and a field
    // that was never read would be noticed.
    g.Write<s16>(e + offsetof(VectorNode, packed_a), static_cast<s16>(-5 - static_cast<s32>(i)));
    g.Write<u32>(e + offsetof(VectorNode, object_ref), 0x00030000 + i);
    g.Write<s16>(e + offsetof(VectorNode, packed_b), static_cast<s16>(1234 + i));
    // These two fields are not part of the packed text. They are set to values a fresh entry does
    // not have, so a test can tell that they were not carried over.
    g.Write<u32>(e + offsetof(VectorNode, start_a), 77);
    g.Write<s32>(e + offsetof(VectorNode, transient), 3);
  }
  // The packed part of an entry, as a comparable text.
  std::string Packed(u32 e) {
    std::string out;
    // The floats are compared as raw words, so a round trip must keep every bit, including the
    // sign of a zero.
    for (u32 offset = offsetof(VectorNode, values); offset < offsetof(VectorNode, param_node); offset += 4) out += std::to_string(g.Read<u32>(e + offset)) + ",";
    // The pending bit is masked out because it belongs to the pool that holds the entry, not to
    // the packed state.
    out += std::to_string(g.Read<u32>(e + offsetof(VectorNode, param_node) + 56)) + "," + std::to_string(g.Read<u16>(e + offsetof(VectorNode, flags)) & ~kPending) +
           "," + std::to_string(g.Read<s16>(e + offsetof(VectorNode, packed_a))) + "," + std::to_string(g.Read<u32>(e + offsetof(VectorNode, object_ref))) + "," +
           std::to_string(g.Read<s16>(e + offsetof(VectorNode, packed_b)));
    return out;
  }
  s32 Cursor() { return g.At<core::BitStream>(stream).cursor; }
  void Rewind() { g.At<core::BitStream>(stream).cursor = 0; }

  u32 stream = 0;
  // Flag changes in call order, each as index:set/clear. "1:4/0" means that entry 1 had bit 4 set
  // and nothing cleared.
  std::vector<std::string> changes;
};

TEST_F(VectorNodesTest, ConstructionStartsEveryField) {
  const u32 node = env.Alloc(sizeof(VectorNode));
  // A fill pattern makes untouched bytes visible, so the test can check what the constructor
  // leaves alone as well as what it writes.
  for (u32 i = 0; i < sizeof(VectorNode); i += 4) g.Write<u32>(node + i, 0xCDCDCDCD);
  // Negative zero has the bits 0x80000000, so a constructor that stored a plain 0 instead of
  // loading this constant would fail the word comparison below.
  g.Write<float>(guest::core::title::kFloatZero, -0.0f);  // read from the title, not assumed
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::VectorNodeConstruct), node, 0x1234u), node);
  EXPECT_EQ(g.Read<u32>(node), guest::input::title::kNodeVtable);
  EXPECT_EQ(g.Read<u32>(node + offsetof(VectorNode, owner)), 0x1234u);
  EXPECT_EQ(g.Read<u16>(node + offsetof(VectorNode, flags)), 0);
  EXPECT_EQ(g.Read<s16>(node + offsetof(VectorNode, packed_a)), -1);
  EXPECT_EQ(g.Read<u32>(node + 12), 0xCDCDCDCDu) << "+12 to +79 are not written";
  for (u32 offset = offsetof(VectorNode, values); offset < offsetof(VectorNode, param_node); offset += 4) EXPECT_EQ(g.Read<u32>(node + offset), 0x80000000u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(VectorNode, param_node)), guest::render::title::kPlaybackGroupVtable);
  EXPECT_EQ(g.Read<u32>(node + offsetof(VectorNode, param_node) + 8), node) << "the embedded node's owner";
  EXPECT_EQ(g.Read<u32>(node + offsetof(VectorNode, param_node) + 36), 0xFFFFFFFFu) << "its id";
  // Both ends are included: each word from the bound handle up to and including the object
  // reference must be zero.
  for (u32 offset = offsetof(VectorNode, bound_handle); offset <= offsetof(VectorNode, object_ref); offset += 4) EXPECT_EQ(g.Read<u32>(node + offset), 0u);
  EXPECT_EQ(g.Read<s32>(node + offsetof(VectorNode, transient)), -1);
  EXPECT_EQ(g.Read<s16>(node + offsetof(VectorNode, packed_b)), -1);
  for (u32 offset = offsetof(VectorNode, start_a); offset <= offsetof(VectorNode, pending_next); offset += 4) EXPECT_EQ(g.Read<u32>(node + offset), 0u);
}

// Entries 0 and 2 are packed from one pool and land in entries 1 and 2 of the next. Positions are
// not kept: each packed entry takes the first free slot, and slot 0 is already in use.
TEST_F(VectorNodesTest, PackAndUnpackRoundTripSkippingDeadObjects) {
  MakePool(4);
  Start(0, true, 2.5f);
  Start(1, false, 7.0f);  // its object is gone: not packed
  Start(2, true, -3.25f);
  const std::string first = Packed(Entry(0)), third = Packed(Entry(2));
  VectorNodePoolPackPending(g, stream);
  const s32 written = Cursor();

  MakePool(4);
  env.Call(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), Entry(0), u32{kInUse}, 0u);  // taken already
  g.Write<u16>(Entry(2), 0);
  // A nonzero start value shows that unpacking itself resets the countdown.
  g.Write<s32>(guest::input::title::kCountdown, 9);
  changes.clear();
  Rewind();
  VectorNodePoolUnpackAll(g, stream);
  // Reading must use exactly as many bits as writing did, or whatever follows the pool in the same
  // stream would be misread.
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(g.Read<s32>(guest::input::title::kCountdown), 0);
  EXPECT_EQ(Packed(Entry(1)), first);
  EXPECT_EQ(Packed(Entry(2)), third);
  EXPECT_EQ(g.Read<u16>(Entry(3) + offsetof(VectorNode, flags)), 0) << "one entry fewer";
  // Each is taken from the pool (its in-use bit, through the flag change
  // bound at its address) and linked pending.
  EXPECT_EQ(changes, (std::vector<std::string>{"1:4/0", "1:1/0", "2:4/0", "2:1/0"}));
  for (const u32 i : {1u, 2u}) {
    EXPECT_EQ(g.Read<u16>(Entry(i) + offsetof(VectorNode, flags)) & (kPending | kInUse), kPending | kInUse);
    EXPECT_EQ(g.Read<u32>(Entry(i) + offsetof(VectorNode, start_a)), 0u);
    // The source held 77 and 3 in these fields, so 0 and -1 show that they start afresh instead of
    // travelling in the stream.
    EXPECT_EQ(g.Read<s32>(Entry(i) + offsetof(VectorNode, transient)), -1);
  }
}

TEST_F(VectorNodesTest, UnpackKeepsTheEntrysOwnPendingBit) {
  MakePool(2);
  Start(0, true, 1.5f);
  // One entry's pair, at the state sync's addresses.
  env.Call(AddressOf(routine::WriteEntryState), Entry(0), stream);
  // The source entry was pending both times. With bit 4 for in-use and bit 1 for pending, the
  // flags must read back as 0x124 when the target was not pending and 0x125 when it was.
  for (const u16 before : {u16{0}, u16{kPending}}) {
    Rewind();
    g.Write<u16>(Entry(1) + offsetof(VectorNode, flags), before);
    env.Call(AddressOf(routine::ReadEntryState), Entry(1), stream);
    EXPECT_EQ(g.Read<u16>(Entry(1) + offsetof(VectorNode, flags)), (kInUse | 0x0120) | before);
  }
}

TEST_F(VectorNodesTest, EmptyRingPacksOneZeroBit) {
  MakePool(2);
  // The pool's pair, at the playback state's addresses.
  env.Call(AddressOf(routine::WritePlaybackPoolState), stream);
  // One bit in front of each entry says whether another follows, so an empty ring costs a single
  // zero bit.
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(g.Read<u8>(g.At<core::BitStream>(stream).buffer) & 1, 0);
  Rewind();
  g.Write<s32>(guest::input::title::kCountdown, 5);
  env.Call(AddressOf(routine::ControllerPlaybackStateRead), stream);
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(g.Read<s32>(guest::input::title::kCountdown), 0);
  EXPECT_TRUE(changes.empty());
}

TEST_F(VectorNodesTest, MorePackedEntriesThanFreeOnesAreReadAndDropped) {
  MakePool(3);
  for (u32 i = 0; i < 3; ++i) Start(i, true, 1.0f + static_cast<float>(i));
  const std::string first = Packed(Entry(0));
  VectorNodePoolPackPending(g, stream);
  // A marker after the pool shows whether the reader stopped at the right bit, even though it had
  // no room for two of the three entries.
  g.Call(guest::core::routine::BitStreamWriteU32, stream, 0xBEEF5u, 32u, 0u);  // what follows the pool

  MakePool(2);
  env.Call(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), Entry(1), u32{kInUse}, 0u);
  // The guard covers the entry-sized space at index -1, where a write would land if a failed
  // search for a free slot were used as an index. It overlaps the pool's header, which Entry and
  // Index do not read.
  const u32 guard = Entry(0) - sizeof(VectorNode);
  for (u32 i = 0; i < sizeof(VectorNode); i += 4) g.Write<u32>(guard + i, 0x5A5A5A5A);
  changes.clear();
  Rewind();
  VectorNodePoolUnpackAll(g, stream);
  EXPECT_EQ(Packed(Entry(0)), first);
  // Only one slot was free, so only one entry is taken. The other two are still decoded, without
  // touching any flags.
  EXPECT_EQ(changes, (std::vector<std::string>{"0:4/0", "0:1/0"}));
  EXPECT_NE(g.Read<u16>(Entry(0) + offsetof(VectorNode, flags)) & kInUse, 0);
  for (u32 i = 0; i < sizeof(VectorNode); i += 4) ASSERT_EQ(g.Read<u32>(guard + i), 0x5A5A5A5Au) << "nothing before the pool";
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, 0u);
  EXPECT_EQ(g.Read<u32>(frame.Locals()), 0xBEEF5u) << "the stream stays in step";
}

TEST_F(VectorNodesTest, UnpackStopsAtTheEndOfTheBuffer) {
  MakePool(1);
  auto& s = g.At<core::BitStream>(stream);
  // Every bit in the buffer announces another entry, so the list has no end of its own. Eight
  // bytes are 64 bits, and the cursor must pass them before a zero bit is read.
  for (u32 i = 0; i < 8; ++i) g.Write<u8>(s.buffer + i, 0xFF);
  s.capacity = 8;  // all ones up to the end: the bits past it read 0
  VectorNodePoolUnpackAll(g, stream);
  EXPECT_GT(Cursor(), 64) << "ended by the zero bits past the buffer";
  EXPECT_FALSE(changes.empty());
}

TEST_F(VectorNodesTest, ProcessFloatsStartsTheFirstFreeEntry) {
  FakeFunction& apply = env.FakeAt(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord), "ApplyFlaggedFloatRecord");
  MakePool(3);
  env.Call(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), Entry(0), u32{kInUse}, 0u);
  changes.clear();
  const u32 object = MakeObject(128, 0x00020044);
  // The result is the index of the entry taken. Entry 0 is already in use, so the search settles
  // on entry 1.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::input::routine::ProcessFloats), object, 11u, 22u, 33u, 0.75f), 1);
  EXPECT_EQ(g.Read<u32>(Entry(1) + offsetof(VectorNode, start_a)), 11u);
  EXPECT_EQ(g.Read<u32>(Entry(1) + offsetof(VectorNode, start_a) + 4), 22u);
  EXPECT_EQ(g.Read<u32>(Entry(1) + offsetof(VectorNode, start_a) + 8), 33u);
  ASSERT_EQ(apply.calls().size(), 1u);
  const auto& call = apply.calls()[0];
  EXPECT_EQ(static_cast<u32>(call.r[0]), Entry(1));
  EXPECT_EQ(static_cast<u32>(call.r[1]), 0x00020044u);
  EXPECT_EQ(static_cast<u32>(call.r[2]), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<u32>(call.r[3]), 0u);
  EXPECT_EQ(call.f[0], 0.75);
  // The in-use bit is set before the pending bit, as two separate changes.
  EXPECT_EQ(changes, (std::vector<std::string>{"1:4/0", "1:1/0"}));
  EXPECT_NE(g.Read<u16>(Entry(1) + offsetof(VectorNode, flags)) & kInUse, 0) << "taken from the pool";
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPendingRingHead), Entry(1));

  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::input::routine::ProcessFloats), 0u, 0u, 0u, 0u, 0.5f), 2);
  EXPECT_EQ(static_cast<u32>(apply.calls().back().r[1]), 0u) << "no object, no handle";
  changes.clear();
  // All three entries are in use now, so the call returns -1, applies nothing and leaves the flags
  // alone.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::input::routine::ProcessFloats), object, 1u, 2u, 3u, 0.5f), -1);
  EXPECT_EQ(apply.calls().size(), 2u);
  EXPECT_TRUE(changes.empty());
}

// The per-frame update (at its address) advances the entries in use through
// the flagged entries' channel step, then counts the rescan down.
TEST_F(VectorNodesTest, UpdateStepsEntriesInUseAndRescansTheSlotTable) {
  std::vector<u32> stepped;
  env.FakeAt(AddressOf(guest::render::routine::StepFlaggedRecord), "AdvanceChannels").Does([&](PPCContext& c, u8*) {
    // Adding the step to the entry address lets one number check both arguments: a wrong entry or
    // a wrong step changes the sum.
    stepped.push_back(c.r3.u32 + c.r4.u32);
  });
  MakePool(3);
  env.Call(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), Entry(0), u32{kInUse}, 0u);
  env.Call(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), Entry(2), u32{kInUse | kPending}, 0u);

  struct Case {
    s32 countdown;
    std::vector<u32> filled;  // slot table indices holding a word
    s32 after;
  };
  // A positive countdown drops by one, as from 3 to 2. At 0 the table is scanned and the countdown
  // becomes the highest filled index, so slots 4 and 9 give 9, or -1 if the table is empty. A
  // countdown of -1 with an empty table stays at -1.
  for (const Case& c : {Case{3, {}, 2}, Case{0, {}, -1}, Case{-1, {}, -1}, Case{0, {4, 9}, 9},
                        Case{0, {15}, 15}, Case{0, {0}, 0}}) {
    for (u32 i = 0; i < vg::kSlotTableSize; ++i) g.Write<u32>(guest::input::title::kSlotTable + 4 * i, 0);
    for (const u32 i : c.filled) g.Write<u32>(guest::input::title::kSlotTable + 4 * i, 0x100 + i);
    g.Write<s32>(guest::input::title::kCountdown, c.countdown);
    stepped.clear();
    env.Call(AddressOf(routine::StepTimedRecords), s32{5});
    EXPECT_EQ(stepped, (std::vector<u32>{Entry(0) + 5, Entry(2) + 5}));
    EXPECT_EQ(g.Read<s32>(guest::input::title::kCountdown), c.after) << c.countdown;
  }
  // The entry count still says 3 here, so the zero base address alone has to stop the loop.
  g.Write<u32>(guest::core::title::kFlaggedEntries, 0);  // no pool: nothing stepped
  stepped.clear();
  env.Call(AddressOf(routine::StepTimedRecords), s32{5});
  EXPECT_TRUE(stepped.empty());
}

TEST_F(VectorNodesTest, ReleaseDestroysTheBlockOrFreesABareHeader) {
  FakeFunction& clear = env.FakeAt(AddressOf(guest::render::routine::ClearPendingFlagList), "ClearPendingFlagList");
  FakeFunction& arena = env.FakeAt(AddressOf(guest::core::routine::HeapArenaRelease), "HeapArena::Release");
  FakeFunction& free_block = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap), "FreeToOwningHeap");
  FakeFunction& destroy = env.AddFake("deleting destructor");
  g.Write<u32>(guest::input::title::kPoolArena, 0x4400);

  MakePool(2);
  const u32 vtable = env.Alloc(4 * 10);
  g.Write<u32>(vtable + 4 * kSlotDeletingDestructor, destroy.address());
  // Only the first entry gets this vtable, because one virtual call on entry 0 is expected to
  // destroy the whole block.
  g.Write<u32>(Entry(0), vtable);
  // Kept before the release, which zeroes the base that Entry reads.
  const u32 first = Entry(0);
  env.Call(AddressOf(guest::input::routine::ReleaseFlaggedEntryPool));
  ASSERT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(destroy.calls()[0].r[0]), first);
  EXPECT_EQ(static_cast<u32>(destroy.calls()[0].r[1]), 3u);
  EXPECT_TRUE(free_block.calls().empty());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFlaggedEntries), 0u);

  const u32 header = env.Alloc(16);
  // With a count of zero there is no entry to make a virtual call on, so the header itself, 16
  // bytes below the stored pointer, is what gets freed.
  g.Write<u32>(header, 0);
  g.Write<u32>(guest::core::title::kFlaggedEntries, header + 16);
  env.Call(AddressOf(guest::input::routine::ReleaseFlaggedEntryPool));
  ASSERT_EQ(free_block.calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(free_block.calls()[0].r[0]), header);

  env.Call(AddressOf(guest::input::routine::ReleaseFlaggedEntryPool));  // no pool: only the ring and the arena
  // The pending ring is cleared and the arena released on each of the three calls, whatever the
  // state of the pool.
  EXPECT_EQ(clear.calls().size(), 3u);
  ASSERT_EQ(arena.calls().size(), 3u);
  EXPECT_EQ(static_cast<u32>(arena.calls()[2].r[0]), 0x4400u);
  EXPECT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(free_block.calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::input
