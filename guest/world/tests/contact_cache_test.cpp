/*
 * Runs guest routines that keep a ring of contact records, a fixed array of contact entries and a
 * table of kind entries, and checks the guest memory they leave behind. The base fixture builds
 * one owner object and plants fake callees (an allocator slot, a free routine, an owner slot and a
 * table-add routine), so each test can read both the stored state and the calls made. Ring tests
 * go through Upsert, then Find or removal by key; flag bits in a record decide whether a lookup
 * may see it. The array tests reuse the same owner through a derived fixture, and the last test
 * drives the kind-entry table directly.
 */
#include <vector>

#include "guest/world/tests/contact_solving_fixture.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::testing {
namespace {

using O = ContactOwner;
using C = ContactCacheRecord;
using guest::testing::FakeFunction;

// Shared state for the ring, array and table tests. The owner starts with an empty ring and a
// capacity word of 1, which admits 16 records because the limit is the word times 16.
class ContactCacheTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    owner = ObjectWithTable(2048, 64);
    g.Write<u32>(owner + offsetof(O, source), 0x5A5A0001);
    g.Write<u32>(owner + offsetof(O, capacity), 1);
    remove_slot = &env.AddFake("slot 61");
    SetSlot(owner, 61, remove_slot->address());
    const u32 allocator = ObjectWithTable(16, 8);
    // The fake reads fail_allocation at call time, so a test can let some records through and then
    // make the next allocation answer 0.
    allocate = &env.AddFake("allocate").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = fail_allocation ? 0 : env.Alloc(sizeof(C));
    });
    SetSlot(allocator, 4, allocate->address());
    g.Write<u32>(guest::core::title::kContactRecordAllocator, allocator);
    // A 64-byte header followed by room for eight entries of 96 bytes. The same block is published
    // through the global context, which is where removal finds the table it registers records
    // with.
    table = env.Alloc(64 + 96 * 8);
    g.Write<u32>(guest::core::title::kGlobalContext, table);
    // The fake just records the call and releases nothing, so a removed record's memory can still
    // be read afterwards.
    free_ = &env.FakeAt(address::kObjectFree, "ObjectFree");
    add = &env.FakeAt(AddressOf(guest::world::routine::KindEntryTableAdd), "KindEntryTable::Add");
  }

  // Upsert with the key and pairs, f1 = 1.5, f2 = 2.5, the caller words
  // 11..14 and the flag byte on the stack.
  u32 Upsert(u32 key, u32 a0, u32 a1, u32 b0, u32 b1, u8 flag = 0) {
    // The two pairs and the two vectors are passed by guest address, so each call gets blocks of
    // its own.
    const u32 pair_a = Words({a0, a1}), pair_b = Words({b0, b1});
    const u32 vector_a = Vec({1, 2, 3, 4}), vector_b = Vec({5, 6, 7, 8});
    // The eight register arguments end with pair_b at index 7; indexes 8 to 12 go on the stack.
    // The frame has to cover index 12 and stay alive until the call returns.
    GuestFrame frame(g, StackArgumentFrameLocals(12));
    for (u32 k = 0; k < 4; ++k) WriteStackArgument(g, frame, 8 + k, 11 + k);
    // The upper three bytes are deliberately set so that just the low byte may count as the flag.
    // With flag 0 the word is 0xFFFFFF00, and a routine testing the whole word would wrongly set
    // 0x0008 in the new record.
    WriteStackArgument(g, frame, 12, 0xFFFFFF00u | flag);
    ctx.f[1] = 1.5;
    ctx.f[2] = 2.5;
    // The two 0xDEAD words fill the integer argument positions that belong to the floats in f1 and
    // f2; no expectation refers to them.
    return env.Call<u32>(AddressOf(guest::world::routine::ContactCacheUpsert), owner, vector_a, vector_b, 0xDEAD0001u, 0xDEAD0002u, key,
                         pair_a, pair_b);
  }
  u32 Find(u32 key, u32 a0, u32 a1, u32 b0, u32 b1) {
    return env.Call<u32>(AddressOf(guest::world::routine::ContactCacheFind), owner, key, Words({a0, a1}), Words({b0, b1}));
  }
  // The flags field is 16 bits wide, so it must be read and written as a halfword to leave its
  // neighbours alone.
  u16 Flags(u32 record) { return g.Read<u16>(record + offsetof(C, flags)); }
  void SetFlags(u32 record, u16 flags) { g.Write<u16>(record + offsetof(C, flags), flags); }
  u32 Head() { return g.Read<u32>(owner + offsetof(O, ring_head)); }
  u32 Count() { return g.Read<u32>(owner + offsetof(O, ring_count)); }
  // Addresses handed to the free routine, in call order, which lets the tests check the order of
  // removal as well as the set.
  std::vector<u32> Freed() {
    std::vector<u32> out;
    for (const auto& c : free_->calls()) out.push_back(static_cast<u32>(c.r[0]));
    return out;
  }

  u32 owner = 0, table = 0;
  bool fail_allocation = false;
  FakeFunction* remove_slot = nullptr;
  FakeFunction* allocate = nullptr;
  FakeFunction* free_ = nullptr;
  FakeFunction* add = nullptr;
};

TEST_F(ContactCacheTest, UpsertCreatesFillsAndLinks) {
  g.Write<u32>(owner + offsetof(O, capacity), 2);
  const u32 first = Upsert(7, 1, 2, 3, 4, 1);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(allocate->calls()[0].r[1], sizeof(C));
  EXPECT_EQ(allocate->calls()[0].r[2], 16u);
  // 0x0201 is what a new record carries, and the flag byte of 1 adds 0x0008, giving 0x0209. The
  // second record below is made with flag 0 and stays at 0x0201.
  EXPECT_EQ(Flags(first), 0x0209);
  EXPECT_EQ(ReadVec(first + offsetof(C, vector_a)), (V4{1, 2, 3, 4}));
  EXPECT_EQ(ReadVec(first + offsetof(C, vector_b)), (V4{5, 6, 7, 8}));
  EXPECT_EQ(g.Read<float>(first + offsetof(C, first_float)), 1.5f);
  EXPECT_EQ(g.Read<float>(first + offsetof(C, second_float)), 2.5f);
  EXPECT_EQ(g.Read<u32>(first + offsetof(C, key)), 7u);
  // Reading four words from pair_a runs on into pair_b, which follows it directly: 1, 2 are the
  // first pair and 3, 4 the second.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(first + offsetof(C, pair_a) + 4 * i), 1 + i);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(first + offsetof(C, words) + 4 * i), 11 + i);
  // A lone record is its own neighbour in both directions, so the ring has no null links while it
  // holds a record.
  EXPECT_EQ(g.Read<u32>(first + offsetof(C, next)), first);
  EXPECT_EQ(g.Read<u32>(first + offsetof(C, prev)), first);
  // The same key and pairs again: the first still carries 0x0200, so a
  // second record is made, linked after the last.
  const u32 second = Upsert(7, 1, 2, 3, 4);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(Flags(second), 0x0201);
  EXPECT_EQ(Head(), first);
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(g.Read<u32>(first + offsetof(C, next)), second);
  EXPECT_EQ(g.Read<u32>(second + offsetof(C, next)), first);
  EXPECT_EQ(g.Read<u32>(first + offsetof(C, prev)), second);
  EXPECT_EQ(g.Read<u32>(second + offsetof(C, prev)), first);
}

TEST_F(ContactCacheTest, RefreshKeepsTheRecordAndHidesItForTheStep) {
  g.Write<u32>(owner + offsetof(O, capacity), 2);
  const u32 record = Upsert(9, 1, 2, 3, 4);
  // Without this the record would still carry 0x0200 and the next Upsert would add a second one
  // instead of refreshing it.
  SetFlags(record, 0x0001 | 0x0004);  // a later step: the creation mark is gone
  g.Write<u32>(record + offsetof(C, current), 0x12345678);
  EXPECT_EQ(Upsert(9, 1, 2, 3, 4), record);
  // Starting from 0x0005, the refresh drops 0x0004, keeps 0x0001 and sets 0x0400, giving 0x0401.
  // It also moves the current word into previous_value.
  EXPECT_EQ(Flags(record), 0x0401);
  EXPECT_EQ(g.Read<u32>(record + offsetof(C, previous_value)), 0x12345678u);
  EXPECT_EQ(Count(), 1u);
  // Refreshed in this step: a second lookup passes it over.
  EXPECT_EQ(Find(9, 1, 2, 3, 4), 0u);
}

TEST_F(ContactCacheTest, FindMatchesKeyAndBothPairs) {
  g.Write<u32>(owner + offsetof(O, capacity), 1);
  const u32 record = Upsert(5, 10, 11, 12, 13);
  // A fresh record is 0x0201 and would be passed over by every lookup, so the mark is removed
  // before matching is tested.
  SetFlags(record, 0x0001);
  struct Case {
    const char* name;
    u32 key, a0, a1, b0, b1;
    u16 flags;
    bool found;
  };
  const Case cases[] = {
      {"match", 5, 10, 11, 12, 13, 0x0001, true},        {"other key", 6, 10, 11, 12, 13, 0x0001, false},
      {"pair A second word", 5, 10, 99, 12, 13, 0x0001, false}, {"pair B first word", 5, 10, 11, 99, 13, 0x0001, false},
      {"new this step", 5, 10, 11, 12, 13, 0x0201, false}, {"refreshed this step", 5, 10, 11, 12, 13, 0x0401, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one record, so its flags are set anew each time; otherwise the marks of one
    // case would leak into the next.
    SetFlags(record, c.flags);
    EXPECT_EQ(Find(c.key, c.a0, c.a1, c.b0, c.b1), c.found ? record : 0u);
  }
  // A record past the ring's count, or behind a null link, is not reached.
  SetFlags(record, 0x0001);
  // Just the key is written here; the match on four zero pair words relies on fresh guest memory
  // reading as zero.
  const u32 other = env.Alloc(sizeof(C));
  g.Write<u32>(other + offsetof(C, key), 8);
  g.Write<u32>(record + offsetof(C, next), other);
  g.Write<u32>(other + offsetof(C, next), record);
  // The ring count is still 1, so the walk stops after the first record even though its link leads
  // on to this one.
  EXPECT_EQ(Find(8, 0, 0, 0, 0), 0u);
  g.Write<u32>(owner + offsetof(O, ring_count), 2);
  EXPECT_EQ(Find(8, 0, 0, 0, 0), other);
  // The count still says 2, but a null link ends the walk early. A null head, below, does the same
  // before the first record.
  g.Write<u32>(record + offsetof(C, next), 0);
  EXPECT_EQ(Find(8, 0, 0, 0, 0), 0u);
  g.Write<u32>(owner + offsetof(O, ring_head), 0);
  EXPECT_EQ(Find(5, 10, 11, 12, 13), 0u);
}

TEST_F(ContactCacheTest, FullRingOrFailedAllocationAnswersZeroUntouched) {
  g.Write<u32>(owner + offsetof(O, capacity), 1);
  // A capacity word of 1 allows 1 x 16 = 16 records, so these fill the ring exactly.
  for (u32 i = 0; i < 16; ++i) ASSERT_NE(Upsert(i, 0, 0, 0, 0), 0u);
  const u32 head = Head(), calls = static_cast<u32>(allocate->calls().size());
  EXPECT_EQ(Upsert(99, 0, 0, 0, 0), 0u);
  // No further allocator call: the limit is checked before memory is asked for, so a refused
  // record cannot leak.
  EXPECT_EQ(allocate->calls().size(), calls);
  EXPECT_EQ(Count(), 16u);
  EXPECT_EQ(Head(), head);

  // Raising the limit to 32 makes room again, so the next refusal comes from the failed allocation
  // and not from the count.
  g.Write<u32>(owner + offsetof(O, capacity), 2);
  fail_allocation = true;
  EXPECT_EQ(Upsert(99, 0, 0, 0, 0), 0u);
  EXPECT_EQ(Count(), 16u);
  EXPECT_EQ(Head(), head);
}

// capacity × 16 = 2^32 would wrap to 0 in 32 bits and refuse every record.
TEST_F(ContactCacheTest, LargeCapacityDoesNotWrap) {
  g.Write<u32>(owner + offsetof(O, capacity), 0x10000000);
  // The count is planted with no records behind it. The insert adds one to the stored word, giving
  // 6, and does not recount the ring.
  g.Write<u32>(owner + offsetof(O, ring_count), 5);
  EXPECT_NE(Upsert(1, 0, 0, 0, 0), 0u);
  EXPECT_EQ(Count(), 6u);
}

TEST_F(ContactCacheTest, RemoveByKeyUnlinksFreesAndRegisters) {
  g.Write<u32>(owner + offsetof(O, capacity), 1);
  // Records a and c share key 1 but sit apart in the ring, with a at its head, so one call has to
  // move the head and also unlink from the middle.
  const u32 a = Upsert(1, 0, 0, 0, 0), b = Upsert(2, 0, 0, 0, 0), c = Upsert(1, 0, 0, 0, 0), d = Upsert(3, 0, 0, 0, 0);
  SetFlags(a, 0x0021);   // registers with the kind-entry table
  SetFlags(c, 0x0020);   // no creation mark: not registered
  env.Call(AddressOf(guest::world::routine::ContactCacheRemoveByKey), owner, 1u);
  EXPECT_EQ(Freed(), (std::vector<u32>{a, c}));
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Head(), b);
  EXPECT_EQ(g.Read<u32>(b + offsetof(C, next)), d);
  // With a and c gone, b and d must close up into a two-record ring.
  EXPECT_EQ(g.Read<u32>(d + offsetof(C, next)), b);
  EXPECT_EQ(g.Read<u32>(b + offsetof(C, prev)), d);
  EXPECT_EQ(g.Read<u32>(a + offsetof(C, next)), 0u);
  ASSERT_EQ(add->calls().size(), 1u);
  const auto& call = add->calls()[0].r;
  EXPECT_EQ(call[0], table);
  // Registration passes the table, the number 3, the owner's source word and the record, in that
  // order.
  EXPECT_EQ(call[1], 3u);
  EXPECT_EQ(call[2], 0x5A5A0001u);
  EXPECT_EQ(call[3], a);
  // Key 0 removes the rest; the last one clears the head.
  env.Call(AddressOf(guest::world::routine::ContactCacheRemoveByKey), owner, 0u);
  EXPECT_EQ(Freed(), (std::vector<u32>{a, c, b, d}));
  EXPECT_EQ(Head(), 0u);
  EXPECT_EQ(Count(), 0u);
}

// More records than the capacity word names are all removed: the list of
// records to remove is not sized by it.
TEST_F(ContactCacheTest, RemoveByKeyTakesEveryRecordWhateverTheCapacityWord) {
  g.Write<u32>(owner + offsetof(O, capacity), 2);
  for (u32 i = 0; i < 20; ++i) Upsert(4, i, 0, 0, 0);
  // Twenty records fit under the limit of 32; the word is then zeroed so that a removal list sized
  // from it would have no room at all.
  g.Write<u32>(owner + offsetof(O, capacity), 0);
  env.Call(AddressOf(guest::world::routine::ContactCacheRemoveByKey), owner, 4u);
  EXPECT_EQ(Freed().size(), 20u);
  EXPECT_EQ(Head(), 0u);
  EXPECT_EQ(Count(), 0u);
}

// ---------------------------------------------------------------------------
// Fixed contact array

class ContactArrayTest : public ContactCacheTest {
 protected:
  // The entries lie inside the owner itself, one after another, so no allocation is involved.
  u32 Entry(u32 i) { return owner + offsetof(O, entries) + sizeof(ContactArrayEntry) * i; }
  // Entry i holds words i*1000 + offset/4 everywhere and the given objects.
  void Fill(u32 count, std::initializer_list<std::pair<u32, u32>> objects) {
    u32 i = 0;
    for (const auto& [a, b] : objects) {
      // The pattern goes in first because the object pointers then replace words 20 and 21. A word
      // read back later names its origin: 3012 is entry 3, offset 48.
      for (u32 off = 0; off < sizeof(ContactArrayEntry); off += 4) g.Write<u32>(Entry(i) + off, i * 1000 + off / 4);
      g.Write<u32>(Entry(i) + 80, a);
      g.Write<u32>(Entry(i) + 84, b);
      ++i;
    }
    g.Write<u32>(owner + offsetof(O, entry_count), count);
  }
  // Removal matches on the body word at offset 240 of an entry's object, not on the object's own
  // address.
  u32 Object(u32 body) {
    const u32 object = env.Alloc(256);
    g.Write<u32>(object + 240, body);
    return object;
  }
};

TEST_F(ContactArrayTest, CopyTakesTheListedFieldsOnly) {
  const u32 source = env.Alloc(112), destination = env.Alloc(112);
  for (u32 off = 0; off < 112; off += 4) {
    g.Write<u32>(source + off, 0x1000 + off);
    g.Write<u32>(destination + off, 0xEEEE);
  }
  env.Call(AddressOf(guest::world::routine::ContactArrayEntryCopy), destination, source);
  for (u32 off = 0; off < 112; off += 4) {
    // Offsets 4 to 12, 76, 104 and 108 are left out and must keep the destination's old contents.
    const bool copied = off == 0 || (off >= 16 && off <= 72) || (off >= 80 && off <= 100);
    EXPECT_EQ(g.Read<u32>(destination + off), copied ? 0x1000 + off : 0xEEEEu) << "offset " << off;
  }
}

TEST_F(ContactArrayTest, RemoveBodyDropsEntriesOfTheBody) {
  const u32 body = 0xB0D1, mine = Object(body), other = Object(0xB0D2);
  // The body appears once as the first object and once as the second, where the first is null;
  // entry 0 has a null second object. Either position is enough to drop an entry, and null objects
  // match nothing.
  Fill(4, {{other, 0}, {mine, other}, {0, mine}, {other, other}});
  env.Call(AddressOf(guest::world::routine::ContactArrayRemoveBody), owner, body);
  ASSERT_EQ(remove_slot->calls().size(), 1u);
  EXPECT_EQ(remove_slot->calls()[0].r[0], owner);
  EXPECT_EQ(remove_slot->calls()[0].r[1], body);
  EXPECT_EQ(g.Read<u32>(owner + offsetof(O, entry_count)), 2u);
  EXPECT_EQ(g.Read<u32>(Entry(0) + 48), 12u);            // entry 0 kept in place
  EXPECT_EQ(g.Read<u32>(Entry(1) + 48), 3 * 1000 + 12u); // entry 3 moved up
  EXPECT_EQ(g.Read<u32>(Entry(1) + 4), 1 * 1000 + 1u);   // uncopied bytes keep the old entry's
}

TEST_F(ContactArrayTest, RemoveBodyEdgeCases) {
  struct Case {
    const char* name;
    s32 count;
    u32 kept;
  };
  const u32 other = Object(0xB0D2);
  // A count of 20 is cut to the 16 entries that exist, and the cut value is stored back even
  // though nothing was removed.
  const Case cases[] = {{"no matching entry", 3, 3}, {"empty", 0, 0}, {"count past the 16 entries", 20, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 16; ++i) {
      g.Write<u32>(Entry(i) + 48, i);
      g.Write<u32>(Entry(i) + 80, other);
      g.Write<u32>(Entry(i) + 84, 0);
    }
    g.Write<s32>(owner + offsetof(O, entry_count), c.count);
    env.Call(AddressOf(guest::world::routine::ContactArrayRemoveBody), owner, 0xB0D1u);
    EXPECT_EQ(g.Read<u32>(owner + offsetof(O, entry_count)), c.kept);
    // All 16 tags are checked, including those past the count, so a stray move beyond the live
    // entries would show.
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(Entry(i) + 48), i);
  }
}

// ---------------------------------------------------------------------------
// Kind-entry table duplicates

TEST_F(ContactCacheTest, DuplicatePassClearsTheEarlierOfEqualEntries) {
  // Byte offsets in the table: entries start at 64 and are 96 apart, with kind B at 80 and kind A
  // at 84 within each.
  constexpr u32 kEntries = 64, kSize = 96, kKindB = 80, kKindA = 84;
  struct Entry {
    u32 word0, kind_b, kind_a;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<u32> kinds_a_after;
    u8 enabled;
  };
  // Clearing means kind A becomes 0 on the earlier entry while the later one keeps its value. In
  // the second case entries 1 and 2 differ just in kind B, 1 against 5, and entry 1 keeps its 3,
  // so kind B is part of the comparison. In the third, with kind B 0, an equal pair of kind A 3 is
  // left alone.
  const Case cases[] = {
      {"earlier of two equal loses its kind", {{1, 0, 2}, {1, 0, 2}}, {0, 2}, 1},
      {"kind B 1 or 5 qualifies", {{1, 1, 3}, {1, 1, 3}, {1, 5, 3}, {1, 5, 3}}, {0, 3, 0, 3}, 1},
      {"kind A 5 qualifies, 3 does not", {{1, 0, 5}, {1, 0, 5}, {2, 0, 3}, {2, 0, 3}}, {0, 5, 3, 3}, 1},
      {"different word", {{1, 0, 2}, {2, 0, 2}}, {2, 2}, 1},
      {"last entry never suppressed", {{1, 0, 2}}, {2}, 1},
      {"disabled table", {{1, 0, 2}, {1, 0, 2}}, {2, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u8>(table + 40, c.enabled);
    // The count bounds the pass, so entries left over from a longer earlier case are not looked
    // at.
    g.Write<s32>(table + 48, static_cast<s32>(c.entries.size()));
    for (u32 i = 0; i < c.entries.size(); ++i) {
      const u32 e = table + kEntries + kSize * i;
      g.Write<u32>(e, c.entries[i].word0);
      g.Write<u32>(e + kKindB, c.entries[i].kind_b);
      g.Write<u32>(e + kKindA, c.entries[i].kind_a);
    }
    env.Call(AddressOf(guest::world::routine::KindEntryTableSuppressDuplicates), table);
    for (u32 i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(g.Read<u32>(table + kEntries + kSize * i + kKindA), c.kinds_a_after[i]) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
