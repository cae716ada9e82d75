// Priority list records: insertion order and the marked entry, the record's
// bit-stream form (and a damaged stream's counts), and the registry routing
// of an object's message.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using namespace priority_list;
using testing::ObjectWorldTest;

// The record has room for 12 entries, each with two handles and a priority, and for 16 words in
// list B. The tests below go one past both limits.
constexpr u32 kRecordSize = 200;

// Supplies one record reached through a world object, a live object to insert, and two candidates
// for the second handle, of which the faked cast accepts only one.
class PriorityListTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutSyncTitleData(env);
    world = env.Alloc(1024);
    record = env.Alloc(kRecordSize);
    // Insertion takes the world and finds the record through this pointer; with 0 here it has
    // nothing to write to.
    g.Write<u32>(world + kRecordOfWorld, record);
    target = env.Alloc(128);
    handle = Live(target, 5);
    shared = env.Alloc(128);
    // The word at 68 is the object's own handle, and it is what an insertion must store as the
    // second handle.
    g.Write<u32>(shared + 68, 0x00070007);
    other = env.Alloc(128);
    // The cast succeeds for the shared object alone, so passing the other object leads to a second
    // handle of 0.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == shared ? shared : 0;
    });
    // References travel as their raw words, so that the form can be read back
    // bit for bit.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(c.r4.u32), guest.Read<u32>(c.r3.u32), 32, u8{1});
    });
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(c.r4.u32), c.r3.u32, 32, u8{1});
    });
  }
  // First handles are numbered from 0x100 by position, so a test can tell where an entry came from
  // after the list has shifted. The second handles are left as they were.
  void SetList(std::vector<s8> priorities, s8 marked) {
    g.Write<u8>(record + kCountA, static_cast<u8>(priorities.size()));
    g.Write<u8>(record + kMarked, static_cast<u8>(marked));
    for (size_t i = 0; i < priorities.size(); ++i) {
      g.Write<u8>(record + kPriorities + static_cast<u32>(i), static_cast<u8>(priorities[i]));
      g.Write<u32>(record + kFirstHandles + 4 * static_cast<u32>(i), 0x100 + static_cast<u32>(i));
    }
  }
  std::vector<s8> Priorities() {
    std::vector<s8> out;
    // The count is a signed byte, so 0xFF means -1 and gives an empty result rather than 255
    // entries.
    for (s32 i = 0; i < static_cast<s8>(g.Read<u8>(record + kCountA)); ++i) out.push_back(static_cast<s8>(g.Read<u8>(record + kPriorities + static_cast<u32>(i))));
    return out;
  }
  // A handle of 0 stands for the fixture's live one, which is why the test of handle 0 has to call
  // InsertPriorityEntry directly.
  void Insert(s8 priority, bool after, u32 second = 0, u32 h = 0) {
    InsertPriorityEntry(g, world, h != 0 ? h : handle, second, priority, after ? 1 : 0);
  }
  u32 Stream(u32 bytes = 1024) { return testing::NewStream(env, g, bytes); }

  void Put(u32 stream, u32 value, s32 bits) {
    g.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(stream), value, bits, u8{1});
  }

  u32 world = 0, record = 0, target = 0, handle = 0, shared = 0, other = 0;
};

TEST_F(PriorityListTest, InsertionKeepsTheOrderAndTheMarkedEntry) {
  struct Case {
    const char* what;
    std::vector<s8> before;
    s8 marked;
    s8 priority;
    bool after;
    std::vector<s8> after_list;
    u32 index;
    s8 marked_after;
  };
  // In the first row 5 goes in at index 1, ahead of the equal entry; the marked entry 2 (the 7)
  // shifts up, so the mark becomes 3. In the second row the new entry lands at 2, above the mark
  // at 1, which stays. An insertion at or below the mark raises it, even from 0 in an empty list.
  // The last row covers the top of the s8 range, where the new entry lands at index 0.
  const Case cases[] = {
      {"before equals", {3, 5, 7}, 2, 5, false, {3, 5, 5, 7}, 1, 3},
      {"after equals", {3, 5, 7}, 1, 5, true, {3, 5, 5, 7}, 2, 1},
      {"at the front", {3, 5, 7}, 0, -4, false, {-4, 3, 5, 7}, 0, 1},
      {"at the end", {3, 5, 7}, 0, 9, false, {3, 5, 7, 9}, 3, 0},
      {"empty list", {}, 0, 1, false, {1}, 0, 1},
      {"after equals at 127", {127}, 0, 127, true, {127, 127}, 0, 1},
  };
  for (const Case& c : cases) {
    // Clearing the record keeps handles stored by one case from satisfying the checks of the next.
    std::memset(g.Host(record), 0, kRecordSize);
    SetList(c.before, c.marked);
    Insert(c.priority, c.after, shared);
    EXPECT_EQ(Priorities(), c.after_list) << c.what;
    EXPECT_EQ(g.Read<u32>(record + kFirstHandles + 4 * c.index), handle) << c.what;
    EXPECT_EQ(g.Read<u32>(record + kSecondHandles + 4 * c.index), 0x00070007u) << c.what;
    EXPECT_EQ(static_cast<s8>(g.Read<u8>(record + kMarked)), c.marked_after) << c.what;
    // The entry that stood at the insertion index must now be one place higher with its handle
    // intact: for index 1 that is 0x101 at place 2. Appending moves nothing, so there is no such
    // entry to check.
    if (c.index < c.before.size()) {
      EXPECT_EQ(g.Read<u32>(record + kFirstHandles + 4 * (c.index + 1)), 0x100 + c.index) << c.what << ": moved up";
    }
  }
  std::memset(g.Host(record), 0, kRecordSize);
  Insert(2, false, other);
  EXPECT_EQ(g.Read<u32>(record + kSecondHandles), 0u) << "a second object that is not shared";
}

TEST_F(PriorityListTest, RefusedInsertionsLeaveTheListAlone) {
  SetList({1, 2, 3}, 1);
  // The whole record is compared, unused entries included, so a refused insertion may not leave
  // even a partial shift behind.
  std::vector<u8> before(g.Host(record), g.Host(record) + kRecordSize);
  auto unchanged = [&] { return std::memcmp(before.data(), g.Host(record), kRecordSize) == 0; };
  // The low half matches the index of the live object, 5, but the upper half differs, so the
  // handle has to be compared in full to be refused.
  Insert(2, false, shared, 0x12340005);
  EXPECT_TRUE(unchanged()) << "a stale handle";
  InsertPriorityEntry(g, world, 0, shared, 2, 0);
  EXPECT_TRUE(unchanged()) << "handle 0";
  // Twelve entries fill the list. The snapshot is taken again afterwards because this call changed
  // the record.
  SetList(std::vector<s8>(12, 1), 0);
  before.assign(g.Host(record), g.Host(record) + kRecordSize);
  Insert(0, false, shared);
  EXPECT_TRUE(unchanged()) << "a full list";
  // Read as signed this is -1, which a check against the upper limit alone would let through.
  g.Write<u8>(record + kCountA, 0xFF);
  before.assign(g.Host(record), g.Host(record) + kRecordSize);
  Insert(0, false, shared);
  EXPECT_TRUE(unchanged()) << "a negative count";
  g.Write<u32>(world + kRecordOfWorld, 0);
  Insert(0, false, shared);  // no record: nothing to write, nothing read through 0
}

TEST_F(PriorityListTest, PackWritesTheItemsInTheirOrderAndUnpackRestoresThem) {
  SetList({-2, 4, 9}, 1);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(record + kSecondHandles + 4 * i, 0x200 + i);
  g.Write<u8>(record + kCountB, 2);
  g.Write<u32>(record + kListB, 0x300);
  g.Write<u32>(record + kListB + 4, 0x301);
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(record + kWords + 4 * w, 0xABC00000 + w);
  g.Write<u16>(record + kValue, 0x1234);
  g.Write<u32>(record + kReference, 0x99);
  const u32 stream = Stream();
  // Through the addresses that the object state sync calls for a slot list.
  env.Call(AddressOf(guest::script::routine::SlotListRecordWrite), record, stream);

  // The same items, written by hand in the documented order.
  const u32 expected = Stream();
  // The order is the reference, the first count with its entries, the second count with its words,
  // the four words, the 16-bit value and finally the mark. The two handles and the priority of an
  // entry stand together in the stream, although the record keeps them in separate arrays.
  Put(expected, 0x99, 32);
  Put(expected, 3, 8);
  for (u32 i = 0; i < 3; ++i) {
    Put(expected, 0x100 + i, 32);
    Put(expected, 0x200 + i, 32);
    // A negative priority travels as its byte pattern, so -2 is written as 0xFE.
    Put(expected, static_cast<u8>(std::vector<s8>{-2, 4, 9}[i]), 8);
  }
  Put(expected, 2, 8);
  Put(expected, 0x300, 32);
  Put(expected, 0x301, 32);
  for (u32 w = 0; w < 4; ++w) Put(expected, 0xABC00000 + w, 32);
  Put(expected, 0x1234, 16);
  Put(expected, 1, 8);
  // The word at 8 is the position in bits. Here it comes to 32 + 8 + 3 * 72 + 8 + 2 * 32 + 4 * 32
  // + 16 + 8 = 480, or 60 bytes, and the comparison below also covers some of the buffer beyond
  // them.
  ASSERT_EQ(g.Read<s32>(stream + 8), g.Read<s32>(expected + 8));
  EXPECT_EQ(std::memcmp(g.Host(g.Read<u32>(stream)), g.Host(g.Read<u32>(expected)), 128), 0);

  const u32 copy = record;
  std::vector<u8> original(g.Host(record), g.Host(record) + kRecordSize);
  // Zeroing the record first means that what matches afterwards was restored from the stream and
  // not left over.
  std::memset(g.Host(copy), 0, kRecordSize);
  // Writing moved the position to the end; reading has to start again from bit 0.
  g.Write<s32>(stream + 8, 0);
  env.Call(AddressOf(guest::script::routine::SlotListRecordRead), copy, stream);
  EXPECT_EQ(std::memcmp(original.data(), g.Host(copy), kRecordSize), 0);
}

TEST_F(PriorityListTest, EmptyListsLeaveTheEntriesUntouched) {
  std::memset(g.Host(record), 0x5A, kRecordSize);
  g.Write<u8>(record + kCountA, 0);
  g.Write<u8>(record + kCountB, 0);
  const u32 stream = Stream();
  PriorityListRecordPack(g, record, stream);
  const u32 copy = env.Alloc(kRecordSize);
  // The copy gets a different fill from the source, so a byte shows whether it came from the
  // stream or was never written.
  std::memset(g.Host(copy), 0x77, kRecordSize);
  g.Write<s32>(stream + 8, 0);
  PriorityListRecordUnpack(g, copy, stream);
  // With both counts 0, the bytes from the first handles up to the four words must keep their
  // fill: unpacking neither clears unused entries nor takes values for them.
  for (u32 at = kFirstHandles; at < kWords; ++at) ASSERT_EQ(g.Read<u8>(copy + at), 0x77) << at;
  EXPECT_EQ(g.Read<u32>(copy + kWords), 0x5A5A5A5Au);
  EXPECT_EQ(g.Read<u16>(copy + kValue), 0x5A5A);
}

TEST_F(PriorityListTest, CountsPastTheRecordsRoomAreReadAndDropped) {
  const u32 stream = Stream();
  Put(stream, 0x99, 32);
  // One more than the 12 entries the record holds; the 17 further down is likewise one more than
  // list B's 16.
  Put(stream, 13, 8);
  for (u32 i = 0; i < 13; ++i) {
    Put(stream, 0x100 + i, 32);
    Put(stream, 0x200 + i, 32);
    Put(stream, i, 8);
  }
  Put(stream, 17, 8);
  for (u32 i = 0; i < 17; ++i) Put(stream, 0x300 + i, 32);
  for (u32 w = 0; w < 4; ++w) Put(stream, 0xABC00000 + w, 32);
  Put(stream, 0x1234, 16);
  Put(stream, 3, 8);
  const s32 end = g.Read<s32>(stream + 8);
  // The 64 bytes behind the record are filled too, so a store past its end would show.
  const u32 block = env.Alloc(kRecordSize + 64);
  std::memset(g.Host(block), 0xEE, kRecordSize + 64);
  g.Write<s32>(stream + 8, 0);
  PriorityListRecordUnpack(g, block, stream);
  // The surplus entries have to be consumed even though they are not kept; otherwise the four
  // words, the value and the mark would be read from the wrong bits.
  EXPECT_EQ(g.Read<s32>(stream + 8), end) << "the stream stays in step";
  EXPECT_EQ(g.Read<u8>(block + kCountA), 12);
  EXPECT_EQ(g.Read<u8>(block + kCountB), 16);
  // Offset 44 is 4 * 11, the last of the 12 entries, which holds 0x100 + 11.
  EXPECT_EQ(g.Read<u32>(block + kFirstHandles + 44), 0x10Bu);
  EXPECT_EQ(g.Read<u32>(block + kSecondHandles), 0x200u) << "entry 12 is not stored over the second handles";
  EXPECT_EQ(g.Read<u8>(block + kPriorities + 11), 11);
  EXPECT_EQ(g.Read<u32>(block + kListB + 60), 0x30Fu);
  EXPECT_EQ(g.Read<u32>(block + kWords), 0xABC00000u) << "entry 16 of list B is dropped";
  EXPECT_EQ(g.Read<u16>(block + kValue), 0x1234);
  EXPECT_EQ(g.Read<u8>(block + kMarked), 3);
  EXPECT_EQ(g.Read<u32>(block + kRecordSize), 0xEEEEEEEEu);

  // Packing a record with such counts writes only what the record holds.
  const u32 repacked = Stream();
  // The counts are raised directly in the record, past what it can hold. Packing must lower the
  // counts it writes along with the entries, or the reader would take later fields for entries and
  // the four words would not come back.
  g.Write<u8>(block + kCountA, 13);
  g.Write<u8>(block + kCountB, 17);
  PriorityListRecordPack(g, block, repacked);
  g.Write<s32>(repacked + 8, 0);
  const u32 again = env.Alloc(kRecordSize);
  PriorityListRecordUnpack(g, again, repacked);
  EXPECT_EQ(g.Read<u8>(again + kCountA), 12);
  EXPECT_EQ(g.Read<u8>(again + kCountB), 16);
  EXPECT_EQ(g.Read<u32>(again + kWords), 0xABC00000u);
}

// Streams cut at every byte, and with bytes flipped (fixed seed), are never
// read past their capacity, and nothing is stored past the record.
TEST_F(PriorityListTest, DamagedStreamsAreNeverReadPast) {
  SetList({-2, 4, 9, 11}, 1);
  g.Write<u8>(record + kCountB, 16);
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(record + kListB + 4 * i, 0x300 + i);
  const u32 stream = Stream();
  PriorityListRecordPack(g, record, stream);
  // Rounds the bit position up to whole bytes. Four entries and 16 words make 1000 bits, so the
  // stream has 125 bytes and the loop below tries 126 lengths, from 0 to the full one.
  const u32 length = (static_cast<u32>(g.Read<s32>(stream + 8)) + 7) / 8;
  std::vector<u8> data(g.Host(g.Read<u32>(stream)), g.Host(g.Read<u32>(stream)) + length);
  const u32 out = env.Alloc(kRecordSize + 64);
  const std::vector<u8> fill(kRecordSize + 64, 0xC3);
  auto unpack = [&](u32 s) { PriorityListRecordUnpack(g, out, s); };
  for (u32 cut = 0; cut <= length; ++cut) {
    ASSERT_TRUE(testing::ReadsStayInside(env, g, data, cut, out, kRecordSize + 64, fill, unpack)) << cut;
  }
  u32 seed = 0x2545F491;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<u8> flipped = data;
    for (int k = 0; k < 3; ++k) {
      // Unsigned arithmetic wraps, so the fixed seed yields the same sequence of damage on each
      // run and a failing trial can be repeated by its number.
      seed = seed * 1664525u + 1013904223u;
      // The shift binds tighter than the or, so the lowest bit of the mask is set and no flip is
      // an xor with 0.
      flipped[(seed >> 8) % flipped.size()] ^= static_cast<u8>(seed >> 24 | 1);
    }
    ASSERT_TRUE(testing::ReadsStayInside(env, g, flipped, length, out, kRecordSize + 64, fill, unpack)) << trial;
    for (u32 at = kRecordSize; at < kRecordSize + 64; ++at) ASSERT_EQ(g.Read<u8>(out + at), 0xC3) << trial;
  }
}

// Replaces the three ways a message can leave, to the global entry, to all entries or to one
// entry, with fakes whose calls are counted.
class RegistryRoutingTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    global = &env.FakeAt(AddressOf(guest::script::routine::PackMessageForGlobalEntry));
    all = &env.FakeAt(AddressOf(guest::script::routine::LookupRegisteredAndCall));
    pack = &env.FakeAt(AddressOf(guest::app::routine::PackMessage));
    // The id is returned through the address in r3 and the index arrives in r5. Indices 0 to 3
    // give 0x0300 to 0x0303, and anything else gives 0, which the faked lookup treats as no entry.
    env.FakeAt(AddressOf(guest::app::routine::GetByIndex)).Does([](PPCContext& c, u8* b) {
      const s32 index = static_cast<s32>(c.r5.u32);
      Guest(c, b).Write<u32>(c.r3.u32, index >= 0 && index < 4 ? 0x0300 + static_cast<u32>(index) : 0);
    });
    entry = env.Alloc(32);
    env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 != 0 && c.r3.u32 != 0x0301 ? entry : 0;  // index 1's entry is gone
    });
    table = env.Alloc(64);
    // The table's word at 16 and the current session id below must agree for the table to serve as
    // the local registry; the last check of the test sets the session id to 0.
    g.Write<u32>(table + 16, 77);
    g.Write<u32>(guest::core::title::kRegistryTable, table);
    g.Write<u32>(guest::core::title::kCurrentSessionId, 77);
    object = env.Alloc(256);
    message = env.Alloc(16);
  }
  guest::testing::FakeFunction *global = nullptr, *all = nullptr, *pack = nullptr;
  u32 entry = 0, table = 0, object = 0, message = 0;
};

TEST_F(RegistryRoutingTest, WideModesAndGroupsChooseTheEntries) {
  struct Case {
    const char* what;
    u32 mode, flags;
    s8 group;
    u32 excluded;
    size_t global_calls, all_calls, pack_calls;
  };
  // The mode bits come first: bit 0 alone stops even a flagged object, and bit 3 reaches all
  // entries. With mode 0 the object's flag decides, and without it the group picks one entry by
  // group minus 1: group 3 gives index 2 and id 0x0302, so excluding that id sends nothing, while
  // group 2 gives 0x0301, whose entry is gone.
  const Case cases[] = {
      {"flagged object, bit 0 only: nothing", 0x1, 0x4000, 3, 0, 0, 0, 0},
      {"bits 0 and 1: the global entry", 0x3, 0, 5, 0, 1, 0, 0},
      {"bit 3: all entries", 0x8, 0, 3, 0x0302, 0, 1, 0},
      {"bits 0, 2 and 3: all entries", 0xD, 0, 3, 0, 0, 1, 0},
      {"flagged object: all entries", 0x0, 0x4000, 3, 0, 0, 1, 0},
      {"group 3: entry index 2", 0x0, 0, 3, 0, 0, 0, 1},
      {"group 3, its entry excluded", 0x0, 0, 3, 0x0302, 0, 0, 0},
      {"group 2: the entry is gone", 0x0, 0, 2, 0, 0, 0, 0},
      {"group 0", 0x0, 0, 0, 0, 0, 0, 0},
      {"negative group", 0x0, 0, -3, 0, 0, 0, 0},
      {"group past the table", 0x0, 0, 9, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    g.Write<u32>(guest::core::title::kNetModeWord, c.mode);
    g.Write<u32>(object + 140, c.flags);
    g.Write<u8>(object + 150, static_cast<u8>(c.group));
    // The fakes keep their calls over all cases, so each case compares against the totals from
    // before its own call.
    const size_t g0 = global->calls().size(), a0 = all->calls().size(), p0 = pack->calls().size();
    PostRegistryMessage(g, object, message, c.excluded);
    EXPECT_EQ(global->calls().size() - g0, c.global_calls) << c.what;
    EXPECT_EQ(all->calls().size() - a0, c.all_calls) << c.what;
    // This has to stop the test on a mismatch, because the block below reads the last recorded
    // pack call.
    ASSERT_EQ(pack->calls().size() - p0, c.pack_calls) << c.what;
    if (c.all_calls != 0) {
      EXPECT_EQ(all->calls().back().r[0], 2u) << c.what;
      EXPECT_EQ(all->calls().back().r[3], c.excluded) << c.what;
    }
    if (c.pack_calls != 0) {
      const auto& call = pack->calls().back();
      EXPECT_EQ(call.r[0], entry) << c.what;
      EXPECT_EQ(call.r[1], 2u) << c.what;
      EXPECT_EQ(call.r[2], message) << c.what;
      EXPECT_EQ(call.r[3], 1u) << c.what;
    }
  }
  g.Write<u32>(guest::core::title::kNetModeWord, 0);
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0);
  const size_t p0 = pack->calls().size();
  PostRegistryMessage(g, object, message, 0);
  EXPECT_EQ(pack->calls().size(), p0) << "no local registry";
}

}  // namespace
}  // namespace corvale::guest::script
