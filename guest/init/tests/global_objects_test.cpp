/*
 * Checks what the start-up leaves in guest memory: the heap list, workers, stream slots, session
 * heap and placed tables, and then what its exit routines undo. The tests share the StartUpTest
 * fixture and read the results through StartUpObjects and the title's own addresses. One test
 * instead builds tables directly over marked memory, and a derived fixture marks the placed tables
 * before the start-up runs, so that stray writes show. The last test runs the exit routines itself
 * and therefore reads what it needs from the live objects first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/audio.h"
#include "guest/platform/platform_calls.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/init/global_objects.h"
#include "guest/render/routines.h"
#include "guest/init/start_up_values.h"
#include "guest/init/startup.h"
#include "guest/init/tests/start_up_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::init {
namespace {

using GlobalObjectsTest = StartUpTest;

// Looks up every expected heap in the list and follows it to its arena, where the size, flags and
// region are kept.
TEST_F(GlobalObjectsTest, PoolsAndHeapsJoinTheHeapListWithTheirSizesAndFlags) {
  const GlobalObjects& o = StartUpObjects();
  const std::vector<u32> heaps = HeapList();
  struct Expected {
    u32 heap, size, flags;
  };
  // Four heaps with places of their own; the pools are added below from the tables that the
  // start-up builds them from.
  std::vector<Expected> expected = {
      {guest::core::title::kGlobalHeap, 16384, 0},
      {o.auxiliary_heap, 0, 1},
      {guest::core::title::kStreamSet + platform::StreamSetLayout::kHeap, 657664, 1},
      {o.session_heap, 0, 0},
  };
  for (u32 k = 0; k < kMemoryPoolCount; ++k) expected.push_back({kPoolPlaces[k], kPoolArguments[k].size, kPoolArguments[k].flags});
  // Four heaps and nine pools. A change in the number of pools has to be made here as well.
  ASSERT_EQ(expected.size(), 13u);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.heap);
    EXPECT_NE(std::find(heaps.begin(), heaps.end(), e.heap), heaps.end()) << "the heap is in the list";
    const core::HeapArena& arena = g.At<core::HeapArena>(g.At<core::Heap>(e.heap).arena);
    EXPECT_EQ(arena.size, e.size);
    // Compares two conditions, so it fails both for a sized heap without a region and for an empty
    // one that has a region. The auxiliary and session heaps have size 0 and must have base 0.
    EXPECT_EQ(arena.base != 0, e.size != 0) << "a region only for a size";
    EXPECT_EQ(arena.flags, e.flags);
  }
  // The pools in construction order along the list.
  std::vector<u32> pool_order;
  // Picks the pools out of the list in list order. Other heaps may stand between them, but a pool
  // out of order or listed twice makes the comparison fail.
  for (const u32 h : heaps) {
    if (std::find(kPoolPlaces.begin(), kPoolPlaces.end(), h) != kPoolPlaces.end()) pool_order.push_back(h);
  }
  EXPECT_EQ(pool_order, std::vector<u32>(kPoolPlaces.begin(), kPoolPlaces.end()));
}

// The game loop's session preparation finds the start-up's session heap by
// the word that names its arena, gives it a region of the configured size
// and builds the session in it.
TEST_F(GlobalObjectsTest, TheSessionPreparationFindsTheStartUpsSessionHeap) {
  // The title's word holds the address of the heap's arena, not of the heap, so the two have to be
  // compared at that level.
  const u32 arena = g.At<core::Heap>(StartUpObjects().session_heap).arena;
  EXPECT_EQ(g.Read<u32>(guest::app::title::kSessionHeap), arena);
  // The plain arena's table (title data): its reset and its allocation.
  env.PutTitleVtable(guest::core::title::kLinearArenaVtable, {0, AddressOf(guest::core::routine::LinearArenaReset), 0, 0,
                                                               AddressOf(guest::core::routine::LinearArenaAlloc)});
  // The word at byte 8 of the configuration is the size that the arena is expected to have
  // afterwards, 0x10000 or 65536 bytes.
  const u32 config = env.Alloc(16);
  g.Write<u32>(config + 8, 0x10000);
  g.Write<u32>(guest::core::title::kMemoryConfig, config);
  // Cleared so that the call starts with no current session.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  u32 built = 0;
  // The constructor is replaced by a fake that only notes r3, the address it is told to build at.
  // That lets the test check the place without building a real session.
  env.FakeAt(AddressOf(guest::app::routine::ConstructGameSession), "session").Does([&](PPCContext& c, u8*) {
    built = c.r3.u32;
  });
  const u32 session = env.Call<u32>(AddressOf(guest::app::routine::PrepareGameSession));
  ASSERT_NE(session, 0u);
  EXPECT_EQ(session, built);
  // The session heap started with size 0, so a size here can only have come from the preparation.
  // The session's address must lie from base up to, but not including, base + size.
  const core::HeapArena& region = g.At<core::HeapArena>(arena);
  EXPECT_EQ(region.size, 0x10000u);
  EXPECT_GE(session, u32{region.base});
  EXPECT_LT(session, region.base + region.size) << "the session lies in the session heap's region";
}

// The 40-character name is cut to "auxiliary heap of the core runt", which leaves one byte for the
// terminator in a field of 32. A short name such as the first pool's is kept whole.
TEST_F(GlobalObjectsTest, AHeapNameLongerThanItsFieldIsCutTo31Characters) {
  const std::string name = "auxiliary heap of the core runtime files";
  ASSERT_EQ(name.size(), 40u);
  const core::Heap& heap = g.At<core::Heap>(StartUpObjects().auxiliary_heap);
  EXPECT_EQ(std::string(heap.name), name.substr(0, 31));
  EXPECT_EQ(std::string(g.At<core::Heap>(kPoolPlaces[0]).name), "object pool 1");
}

// The system worker and all stream workers belong on processor 0, the job worker on 4 and the
// frame worker on 2.
TEST_F(GlobalObjectsTest, WorkersRunOnTheirProcessors) {
  std::vector<u32> on_zero = {StartUpObjects().system_worker};
  // The stream workers lie at the start of the stream set, one StreamWorker::kSize apart, so their
  // addresses are computed and not looked up.
  for (u32 k = 0; k < platform::kStreamWorkerCount; ++k) {
    on_zero.push_back(guest::core::title::kStreamSet + platform::StreamWorker::kSize * k);
  }
  for (const u32 worker : on_zero) EXPECT_EQ(ProcessorOf(worker), 0u) << worker;
  EXPECT_EQ(ProcessorOf(guest::core::title::kJobs), 4u);
  EXPECT_EQ(ProcessorOf(guest::app::title::kFrameWorker), 2u);
  EXPECT_EQ(g.Read<u32>(guest::app::title::kFrameWorker + 36), 0u) << "the frame worker's world word";
}

// A free slot is marked by the invalid handle in its file field, not by 0, and has an empty path.
TEST_F(GlobalObjectsTest, StreamSlotsAreFree) {
  for (u32 k = 0; k < 5; ++k) {
    const core::StreamSlot& slot = g.At<core::StreamSlot>(guest::core::title::kStreamSlots + sizeof(core::StreamSlot) * k);
    EXPECT_EQ(slot.stream.file, platform::kInvalidHandle) << k;
    EXPECT_EQ(slot.path[0], 0) << k;
    // The two spare words are joined with or, so the result is 0 only when both are.
    EXPECT_EQ(slot.spare[0] | slot.spare[1], 0u) << k;
  }
}

// Each table is built over a marked area: the listed fields change, every
// other byte keeps the mark.
TEST_F(GlobalObjectsTest, RecordAndSlotTablesWriteTheirFieldsAndNothingElse) {
  // The constant gets 0.5 in place of its usual value, so a field copied from it cannot be
  // mistaken for one that was just cleared.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
  // Each flag-float pair is built by the converted float pair at its
  // address; here it stores 0.5 for the converted one.
  std::vector<u32> pairs;
  // Writes a flag byte at 0 and floats at 4 and 8, and leaves bytes 1 to 3 marked. The noted
  // addresses are counted at the end of the test.
  env.FakeAt(AddressOf(guest::render::routine::ConvertedFloatPairInit)).Does([&](PPCContext& c, u8*) {
    pairs.push_back(c.r3.u32);
    g.Write<u8>(c.r3.u32, 0);
    g.Write<float>(c.r3.u32 + 4, 0.5f);
    g.Write<float>(c.r3.u32 + 8, 0.5f);
  });
  // One written field of a record: its byte offset, its width of 1 or 4 bytes, and the value it
  // must hold.
  struct Field {
    u32 offset, size, value;
  };
  struct Case {
    const char* name;
    void (*build)(Guest&, u32);
    u32 records, record_size;
    std::vector<Field> fields;  // of one record
  };
  const u32 half = std::bit_cast<u32>(0.5f);
  // Three pairs 12 bytes apart, with flags at 0, 12 and 24, then a byte at 36 and a word at 44.
  // The word at 40 is not listed, so it must keep its mark.
  std::vector<Field> triple;
  for (u32 p = 0; p < 3; ++p) {
    triple.push_back({12 * p, 1, 0});
    triple.push_back({12 * p + 4, 4, half});
    triple.push_back({12 * p + 8, 4, half});
  }
  triple.push_back({36, 1, 0});
  triple.push_back({44, 4, 0});
  // The same three words per entry as in the other slot tables, at bytes 12, 16 and 20 of each.
  std::vector<Field> container;
  for (u32 e = 0; e < kSlotEntriesPerContainer; ++e) {
    for (u32 w = 3; w < 6; ++w) container.push_back({kSlotEntrySize * e + 4 * w, 4, 0});
  }
  // The trailing words are counted from 1, so words 3, 4, 6, 9 and 13 lie 8, 12, 20, 32 and 48
  // bytes past the entries.
  for (const u32 word : {3u, 4u, 6u, 9u, 13u}) container.push_back({kSlotEntriesPerContainer * kSlotEntrySize + 4 * (word - 1), 4, 0});
  // In the quad record the float pair starts at byte 8, after two cleared words, and a word with
  // the value 2 follows it at byte 20.
  const Case cases[] = {
      {"FlagFloatTripleTable", ConstructFlagFloatTripleTable, kFlagFloatTripleRecords, kFlagFloatTripleSize, triple},
      {"FlagFloatQuadTable", ConstructFlagFloatQuadTable, kFlagFloatQuadRecords, kFlagFloatQuadSize,
       {{0, 4, 0}, {4, 4, 0}, {8, 1, 0}, {12, 4, half}, {16, 4, half}, {20, 4, 2}}},
      {"SlotEntryTable", ConstructSlotEntryTable, kSlotEntryContainers, kSlotContainerSize, container},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 size = c.records * c.record_size;
    // Sixteen bytes more than the table needs are marked too, so a write just past its end can be
    // seen.
    const u32 table = env.Alloc(size + 16);
    std::memset(g.Host(table), 0xA5, size + 16);
    c.build(g, table);
    std::vector<u8> expected(c.record_size, 0xA5);
    for (const Field& f : c.fields) {
      // Guest memory is big-endian, so the highest byte goes first: 0.5 is 0x3F000000, and its
      // first byte is 0x3F.
      for (u32 b = 0; b < f.size; ++b) expected[f.offset + b] = static_cast<u8>(f.value >> (8 * (f.size - 1 - b)));
    }
    for (u32 r = 0; r < c.records; ++r) {
      // The whole record is compared at once, so an unlisted byte that has changed fails as surely
      // as a wrong field.
      ASSERT_EQ(std::memcmp(g.Host(table + c.record_size * r), expected.data(), c.record_size), 0) << "record " << r;
    }
    EXPECT_EQ(g.Read<u32>(table + size), 0xA5A5A5A5u) << "past the table";
  }
  // Three pairs for each triple record and one for each quad record. The slot entry table must add
  // none.
  EXPECT_EQ(pairs.size(), 3 * kFlagFloatTripleRecords + kFlagFloatQuadRecords);
}

// The tables whose places the title gives are built there: the ten sound
// channel records by their initialiser, the two sets of four pad state
// blocks as slot-entry containers and the eight player slot records by their
// constructor with owner 0. Every table, and the record past the ten channel
// records, is marked before the start-up.
class PlacedTablesTest : public StartUpTest {
 protected:
  // The record sizes the tables' owners give.
  static constexpr u32 kChannelRecordSize = 80, kPlayerSlotRecordSize = 68;
  // Runs ahead of the start-up, because the marks and title data have to be in place when the
  // tables are built.
  void BeforeStartUp() override {
    // An unusual value for the constant, so the floats checked at bytes 40 and 44 are shown to
    // have been copied from it.
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, 0.75f);
    env.PutTitleText(guest::script::title::kSlotNameFormat, "Player %d");
    g.Write<u32>(guest::core::title::kPlayerSlotTable, kStaticObjectBArray);
    // The channel table is marked for one record more than it has, 11 * 80 = 880 bytes, so that
    // the record past the end can be checked.
    for (const auto& [table, size] : {std::pair{kFlagFloatRecordTable, (kFlagFloatRecords + 1) * kChannelRecordSize},
                                      std::pair{kSlotEntryTableA, kSlotEntryContainers * kSlotContainerSize},
                                      std::pair{kSlotEntryTableB, kSlotEntryContainers * kSlotContainerSize},
                                      std::pair{kStaticObjectBArray, kStaticObjectBCount * kPlayerSlotRecordSize}}) {
      std::memset(g.Host(table), 0xA5, size);
    }
  }
};

TEST_F(PlacedTablesTest, TheTablesWithKnownPlacesAreBuiltThere) {
  // Checks the written fields of each 80-byte record: the byte at 0, the word at 4, two floats,
  // and the eight words from byte 48 to the end.
  for (u32 r = 0; r < kFlagFloatRecords; ++r) {
    SCOPED_TRACE(r);
    const u32 record = kFlagFloatRecordTable + kChannelRecordSize * r;
    EXPECT_EQ(g.Read<u8>(record), 0u);
    EXPECT_EQ(g.Read<u32>(record + 4), 0u);
    EXPECT_EQ(g.Read<float>(record + 40), 0.75f);
    EXPECT_EQ(g.Read<float>(record + 44), 0.75f);
    for (u32 at = 48; at < 80; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
  }
  const u32 past = kFlagFloatRecordTable + kChannelRecordSize * kFlagFloatRecords;
  for (u32 at = 0; at < kChannelRecordSize; at += 4) EXPECT_EQ(g.Read<u32>(past + at), 0xA5A5A5A5u) << "past the ten +" << at;
  // Samples one cleared word, one word that must keep its mark, and one trailing word in each
  // container. The full field list is checked in the table test above.
  for (const u32 table : {kSlotEntryTableA, kSlotEntryTableB}) {
    for (u32 c = 0; c < kSlotEntryContainers; ++c) {
      const u32 block = table + kSlotContainerSize * c;
      EXPECT_EQ(g.Read<u32>(block + 12), 0u) << "the first entry's fourth word";
      EXPECT_EQ(g.Read<u32>(block + 8), 0xA5A5A5A5u) << "its third word is not written";
      EXPECT_EQ(g.Read<u32>(block + kSlotEntriesPerContainer * kSlotEntrySize + 8), 0u) << "the third trailing word";
    }
  }
  // Each record gets its own index as its slot, and the name is formed from it with the title's
  // format, so record 3 is called "Player 3".
  for (u32 k = 0; k < kStaticObjectBCount; ++k) {
    SCOPED_TRACE(k);
    const u32 record = kStaticObjectBArray + kPlayerSlotRecordSize * k;
    EXPECT_EQ(g.Read<u32>(record), guest::script::title::kSlotRecordVtable);
    EXPECT_EQ(g.Read<u32>(record + 4), 0u) << "owner 0";
    EXPECT_EQ(g.Read<u32>(record + 8), 0u) << "no object";
    EXPECT_EQ(g.Read<s32>(record + 32), -1) << "no pad";
    EXPECT_EQ(g.Read<s32>(record + 48), static_cast<s32>(k)) << "its slot";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(record + 12))), "Player " + std::to_string(k));
  }
}

// Checks the order of the registrations first, then runs them and looks at what is left.
TEST_F(GlobalObjectsTest, ExitRegistrationsFollowTheirObjectsAndRunLastFirst) {
  const std::vector<std::string_view> names = StartUpExitNames();
  // 18 global objects and 35 entries of the start-up values: 2 texts, 13 hook records, 5 locks, 12
  // notification lists, 1 buffer and 2 that do nothing. The two triangle tables call AtExit
  // directly and are not among these names.
  ASSERT_EQ(names.size(), 53u);
  const std::vector<std::string_view> objects(names.begin(), names.begin() + 18);
  EXPECT_EQ(objects, (std::vector<std::string_view>{
                         "StreamSlots", "AuxiliaryHeap", "MemoryPool1", "MemoryPool2", "MemoryPool3", "SystemWorker",
                         "MemoryPool4", "MemoryPool5", "MemoryPool6", "MemoryPool7", "LockedSlotWorker", "MemoryPool8",
                         "MemoryPool9", "AudioService", "SessionHeap", "FrameWorker", "StaticObjectA",
                         "StaticObjectBArray"}));
  // Makes sure the list was filled before, as an empty list afterwards would otherwise prove
  // nothing.
  ASSERT_GE(HeapList().size(), 13u);
  // The handle is taken before the exit routines run, while the worker that holds it is still
  // alive.
  const u32 worker_thread = g.At<core::WorkerThread>(guest::app::title::kFrameWorker).thread;
  kernel->RunExitRoutines(ctx);
  exited = true;
  // Every heap has left the list (the default heap last), the workers were
  // stopped and waited for, and the hook records left their ring.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHeapListHead), 0u);
  EXPECT_NE(kernel->GetThreadPriority(worker_thread).has_value(), true) << "the frame worker's handle is closed";
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCallbackRingHead), 0u);
  for (u32 k = 0; k < kStaticObjectBCount; ++k) {
    // After destruction each object's first word is the root vtable, where it held the slot
    // record's vtable while alive.
    EXPECT_EQ(g.Read<u32>(kStaticObjectBArray + kStaticObjectBSize * k), guest::core::title::kRootVtable);
  }
}

}  // namespace
}  // namespace corvale::guest::init
