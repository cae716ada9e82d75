// Timed record lists: ageing and expiry, stale entries, a damaged ring, the
// release of every entry and the once-per-stamp draw; the linked slot set's
// draw and stream form; and the small rate, load and destructor methods.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// Runs the timed record routines over guest memory built by hand. A holder points to an array of
// entries, and an entry has a tracked handle, a record count and the first record of a doubly
// linked ring; records that end go to the pool's free ring and the holder's total falls. A test
// makes live handles with Object(), the array with Entries() and the records with Ring(), then
// calls the routine. Fakes log releases, lock steps and submitted draws in the fixture's vectors.
// The later tests cover the linked slot set, the stream and trace forms, the rate queries and a
// destructor.
constexpr u32 kReleaseAll = 0x82110000, kDrawEntries = 0x82110068, kAdvance = 0x821101A8;

// A submission through the object submit: r3..r10, f1, f2 and the stacked E.
struct Submitted {
  std::vector<u32> words;
  float f1, f2;
  // Floats are compared exactly, which works because the values used, such as 0.0625 and 0.75,
  // have exact binary forms.
  bool operator==(const Submitted&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it must
// stay in the namespace of Submitted.
void PrintTo(const Submitted& s, std::ostream* out) {
  for (u32 w : s.words) *out << std::hex << w << ' ';
  *out << s.f1 << ' ' << s.f2;
}

class TimedRecordsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // A non-zero value where the routines read their zero. It turns up as f1 of the submissions,
    // which shows that the argument is loaded from title data and is not a literal 0.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0625f);
    holder = env.Alloc(320);
    pool = env.Alloc(32);
    g.Write<u32>(guest::core::title::kRegistryPool, pool);
    env.FakeAt(AddressOf(guest::render::routine::ReleaseEntryList)).Does([this](PPCContext& c, u8*) {
      released.push_back(c.r3.u32);
    });
    // Entering writes stripe index 3 into the lock object at +4. The leave fake logs "leave 3"
    // only for the section at base + 3 * 28, so the routine must read the index back to pass.
    env.FakeAt(AddressOf(guest::objects::routine::StripedLockEnter)).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32 + 4, 3);
      locks.push_back("enter");
    });
    env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection)).Does([this](PPCContext& c, u8*) {
      locks.push_back(c.r3.u32 == guest::core::title::kStripeSections + 3 * 28 ? "leave 3" : "leave ?");
    });
    env.FakeAt(AddressOf(guest::input::routine::SubmitModelDraw)).Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      submitted.push_back({{c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32,
                            ReadStackArgument(gg, 8)},
                           static_cast<float>(c.f[1]),
                           static_cast<float>(c.f[2])});
    });
  }
  // The low 16 bits of the handle choose the table slot, and +68 keeps the whole handle for the
  // stale check. Two handles with the same low half would overwrite each other's slot.
  u32 Object(u32 handle) {
    const u32 o = env.Alloc(128);
    g.Write<u32>(o + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), o);
    return o;
  }
  // Entries {handle, count, ring of records {lifetime, elapsed}}.
  struct Rec {
    u32 lifetime, elapsed;
  };
  // The count goes in the word before the array with bit 0x40000000 set as well, so a routine that
  // did not mask it would walk far past the end. The entries are 12 bytes apart.
  u32 Entries(u32 n) {
    const u32 a = env.Alloc(4 + 12 * n) + 4;
    g.Write<u32>(a - 4, 0x40000000 | n);
    g.Write<u32>(holder + 256, a);
    return a;
  }
  // Links records by next at +100 and previous at +104, both wrapping round, so a single record
  // points to itself. An empty list leaves the entry with count 0 and no first record.
  std::vector<u32> Ring(u32 entry, u32 handle, std::vector<Rec> recs) {
    std::vector<u32> r;
    for (const Rec& x : recs) {
      r.push_back(env.Alloc(112));
      // Marks the first two words, so that a test can see them cleared when the record goes back
      // to the pool.
      g.Write<u32>(r.back(), 0xAB);
      g.Write<u32>(r.back() + 4, 0xCD);
      g.Write<u32>(r.back() + 80, x.lifetime);
      g.Write<u32>(r.back() + 84, x.elapsed);
    }
    for (size_t i = 0; i < r.size(); ++i) {
      g.Write<u32>(r[i] + 100, r[(i + 1) % r.size()]);
      g.Write<u32>(r[i] + 104, r[(i + r.size() - 1) % r.size()]);
    }
    g.Write<u32>(entry, handle);
    g.Write<s32>(entry + 4, static_cast<s32>(r.size()));
    g.Write<u32>(entry + 8, r.empty() ? 0 : r[0]);
    // Adds to the holder's total instead of setting it, so several rings built in turn leave the
    // right sum.
    g.Write<u32>(holder + 260, g.Read<u32>(holder + 260) + static_cast<u32>(r.size()));
    return r;
  }
  // The free ring from its head, as far as it goes round.
  std::vector<u32> Pool() {
    std::vector<u32> out;
    const u32 first = g.Read<u32>(pool + 12);
    // Stops on coming back to the head, on a 0 link or after 16 records, so a broken ring gives a
    // failed comparison and not an endless loop.
    for (u32 r = first; r != 0 && out.size() < 16; r = g.Read<u32>(r + 100)) {
      out.push_back(r);
      if (g.Read<u32>(r + 100) == first) break;
    }
    return out;
  }
  std::vector<u32> Entry(u32 entry) { return {g.Read<u32>(entry), g.Read<u32>(entry + 4), g.Read<u32>(entry + 8)}; }

  u32 holder = 0, pool = 0;
  std::vector<u32> released;
  std::vector<std::string> locks;
  std::vector<Submitted> submitted;
};

TEST_F(TimedRecordsTest, RecordsExpireWhenTheirTimeIsUp) {
  Object(0x00010021);
  const u32 entries = Entries(1);
  // Expires at exactly its lifetime; never (lifetime 0); one unit left.
  const auto r = Ring(entries, 0x00010021, {{10, 7}, {0, 0xFFFFFFF0}, {5, 1}});
  // 7 + 3 reaches the lifetime of 10, so the first record ends. The third goes from 1 to 4, still
  // below 5. The second, with lifetime 0, keeps counting and never ends.
  env.Call(kAdvance, holder, 3u);
  EXPECT_EQ(released, (std::vector<u32>{r[0]}));
  // The record that ended was the entry's first, so the entry must move on to r[1] as well as
  // lower its count.
  EXPECT_EQ(Entry(entries), (std::vector<u32>{0x00010021, 2, r[1]}));
  EXPECT_EQ(g.Read<u32>(holder + 260), 2u);
  EXPECT_EQ(g.Read<u32>(r[1] + 84), 0xFFFFFFF3u);
  EXPECT_EQ(g.Read<u32>(r[2] + 84), 4u);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(r[0]), g.Read<u32>(r[0] + 4)}), (std::vector<u32>{0, 0}));
  EXPECT_EQ(Pool(), (std::vector<u32>{r[0]}));
  // The two records left must point to each other; a link still leading to r[0] would run into the
  // free ring.
  EXPECT_EQ(g.Read<u32>(r[1] + 100), r[2]);
  EXPECT_EQ(g.Read<u32>(r[2] + 100), r[1]);
  EXPECT_EQ(locks, (std::vector<std::string>{"enter", "leave 3"}));
  // The next tick ends the rest of the last one and frees the entry's ring of one.
  env.Call(kAdvance, holder, 1u);
  // The third record goes from 4 to 5 and reaches its lifetime, while the one with lifetime 0
  // stays.
  EXPECT_EQ(released, (std::vector<u32>{r[0], r[2]}));
  EXPECT_EQ(Entry(entries), (std::vector<u32>{0x00010021, 1, r[1]}));
}

TEST_F(TimedRecordsTest, AStaleOrFreeEntryLosesItsRecords) {
  Object(0x00010022);
  const u32 entries = Entries(3);
  const auto stale = Ring(entries, 0x00020022, {{100, 0}, {100, 0}});  // slot 0x22 holds another handle
  const auto live = Ring(entries + 12, 0x00010022, {{100, 0}});
  const auto free_entry = Ring(entries + 24, 0, {{100, 0}});
  env.Call(kAdvance, holder, 1u);
  // These records are at age 0 of 100, so it is the handle check that ends them and not time. They
  // are released entry by entry, in ring order.
  EXPECT_EQ(released, (std::vector<u32>{stale[0], stale[1], free_entry[0]}));
  EXPECT_EQ(Entry(entries), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(Entry(entries + 24), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(Entry(entries + 12), (std::vector<u32>{0x00010022, 1, live[0]}));
  // Four records were built and three released, so the total must come down by the records of the
  // emptied entries.
  EXPECT_EQ(g.Read<u32>(holder + 260), 1u);
  EXPECT_EQ(locks, (std::vector<std::string>{"enter", "leave 3"}));
}

TEST_F(TimedRecordsTest, ADamagedRingEnds) {
  Object(0x00010023);
  const u32 entries = Entries(2);
  // A count of 5 over a ring of two: each record ages once.
  const auto r = Ring(entries, 0x00010023, {{0, 0}, {0, 0}});
  g.Write<s32>(entries + 4, 5);
  // A 0 link ends the walk after the first record.
  const auto s = Ring(entries + 12, 0x00010023, {{0, 0}, {0, 0}});
  g.Write<u32>(s[0] + 100, 0);
  env.Call(kAdvance, holder, 2u);
  // An age of 2 means one visit. Going by the count of 5 alone would visit the two records again
  // and add 2 each time, so the walk also has to stop on coming back to the first record.
  for (const u32 rec : {r[0], r[1], s[0]}) EXPECT_EQ(g.Read<u32>(rec + 84), 2u);
  EXPECT_EQ(g.Read<u32>(s[1] + 84), 0u);
  // Every record of a damaged count expiring empties the entry and its count.
  g.Write<u32>(r[0] + 80, 1);
  g.Write<u32>(r[1] + 80, 1);
  // The emptied entry takes its whole count of 5 off the total, not the two records really freed:
  // 7 - 5 = 2, which is what the other entry still counts.
  g.Write<u32>(holder + 260, 7);
  env.Call(kAdvance, holder, 1u);
  EXPECT_EQ(Entry(entries), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(g.Read<u32>(holder + 260), 2u);
  // Nothing live: the section is still left.
  g.Write<u32>(holder + 260, 0);
  locks.clear();
  env.Call(kAdvance, holder, 1u);
  EXPECT_EQ(locks, (std::vector<std::string>{"enter", "leave 3"}));
}

TEST_F(TimedRecordsTest, ReleaseAllEmptiesEveryEntry) {
  Object(0x00010024);
  const u32 entries = Entries(2);
  const auto a = Ring(entries, 0x00010024, {{5, 0}, {6, 0}});
  // This handle is stale, which makes no difference here: the full release empties live and stale
  // entries alike.
  const auto b = Ring(entries + 12, 0x00090024, {{5, 0}});
  env.Call(kReleaseAll, holder);
  EXPECT_EQ(released, (std::vector<u32>{a[0], a[1], b[0]}));
  EXPECT_EQ(Entry(entries), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(Entry(entries + 12), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(g.Read<u32>(holder + 260), 0u);
  // Records join the free ring at its tail, so reading from the head gives the order of release.
  EXPECT_EQ(Pool(), (std::vector<u32>{a[0], a[1], b[0]}));
  // Unlike the timed step, the full release neither enters nor leaves the striped lock.
  EXPECT_TRUE(locks.empty());
}

TEST_F(TimedRecordsTest, EntriesAreDrawnOncePerStamp) {
  const u32 tracked = Object(0x00010025), drawn = Object(0x00010026);
  const u32 no_drawn = Object(0x00010027);
  // Two lookups lead to what is drawn: the record's first word names the tracked object, and that
  // object's +104 names the one submitted.
  g.Write<u32>(tracked + 104, 0x00010026);
  g.Write<u32>(no_drawn + 104, 0x00050026);  // stale
  const u32 entries = Entries(4);
  Ring(entries, 0x00010025, {{5, 0}});
  g.Write<u32>(entries + 12 + 8, 0);  // no first record
  Ring(entries + 24, 0x00010025, {{5, 0}});
  // The entry's own handle is live, but its first record names an object whose +104 is stale, so
  // nothing is drawn. The lookup thus starts from the record and not from the entry.
  g.Write<u32>(g.Read<u32>(entries + 24 + 8), 0x00010027);
  const auto last = Ring(entries + 36, 0x00010025, {{5, 0}});
  // Ring() fills a record's first word with a marker, so a handle has to be written over it
  // afterwards for the entry to be drawn.
  g.Write<u32>(last[0], 0x00010025);
  g.Write<u32>(g.Read<u32>(entries + 8), 0x00010025);
  g.Write<u16>(holder + 106, 0x0030);
  const u32 context = 0x7000;
  env.Call(kDrawEntries, holder, context, 0x99u, 41u, 0.75f);
  const auto want = [&](u32 i) {
    // i is the entry's place in the array and not a running number, so the two skipped entries
    // leave a gap and the submissions carry 0 and 3.
    return Submitted{{context, drawn, 0, 0, 0x30, 2048, holder, i, 0}, 0.0625f, 0.75f};
  };
  EXPECT_EQ(submitted, (std::vector<Submitted>{want(0), want(3)}));
  // Stamp 41 is already stored at +124, so a second call with it submits nothing.
  env.Call(kDrawEntries, holder, context, 0x99u, 41u, 0.75f);
  EXPECT_EQ(submitted.size(), 2u);
  EXPECT_EQ(g.Read<u32>(holder + 124), 41u);
  // With a total of 0 nothing is drawn, yet the new stamp 42 is still stored.
  g.Write<u32>(holder + 260, 0);
  env.Call(kDrawEntries, holder, context, 0x99u, 42u, 0.75f);
  EXPECT_EQ(submitted.size(), 2u);
  EXPECT_EQ(g.Read<u32>(holder + 124), 42u);
}

TEST_F(TimedRecordsTest, LinkedSlotSetDrawsEachLinkedObjectsMembers) {
  const u32 l1 = Object(0x00010031), l2 = Object(0x00010032);
  const u32 o1 = Object(0x00010041), o3 = Object(0x00010043);
  const u32 members = env.Alloc(16) + 4;
  g.Write<u32>(members - 4, 3);
  const u32 handles[3] = {0x00010041, 0x00070042, 0x00010043};  // the second is stale
  for (u32 i = 0; i < 3; ++i) {
    const u32 m = env.Alloc(16);
    g.Write<u32>(m + 8, handles[i]);
    g.Write<u32>(members + 4 * i, m);
  }
  g.Write<u32>(l1 + 88, members);
  g.Write<u32>(l2 + 88, 0);  // no members
  const u32 set = env.Alloc(200);
  // A slot is 20 bytes, the first at +32: an enabled byte, the weight at +4 and the linked
  // object's handle at +16.
  const auto slot = [&](u32 k, u8 enabled, u32 handle, float weight) {
    g.Write<u8>(set + 32 + 20 * k, enabled);
    g.Write<float>(set + 32 + 20 * k + 4, weight);
    g.Write<u32>(set + 32 + 20 * k + 16, handle);
  };
  slot(0, 1, 0x00010031, 0.5f);
  slot(1, 0, 0x00010031, 0.25f);   // disabled
  slot(2, 1, 0x00020031, 0.125f);  // stale
  slot(5, 1, 0x00010032, 2.0f);
  // These two handles are drawn after the slots, with the weight at +196 and flag 8192 in place of
  // the slot's own weight and 0.
  g.Write<u32>(set + 8, 0x00010031);
  g.Write<u32>(set + 12, 0x00010032);
  g.Write<float>(set + 196, 3.0f);
  const u32 context = 0x7100;
  env.Call(AddressOf(guest::render::routine::ObjectLayerHandOverParams), set, context, 0x1234u);
  const auto want = [&](u32 o, u32 flags, float w) {
    return Submitted{{context, o, 0, 0, 1, flags, l1 + 112, 0, 0}, 0.0625f, w};
  };
  // Slot 0 gives o1 and o3, as the stale member between them is skipped without ending the walk.
  // Slot 5 and the handle at +12 lead to the object with no member array and add nothing.
  EXPECT_EQ(submitted, (std::vector<Submitted>{want(o1, 0, 0.5f), want(o3, 0, 0.5f), want(o1, 8192, 3.0f),
                                               want(o3, 8192, 3.0f)}));
}

TEST_F(TimedRecordsTest, LinkedSlotsInTheirStreamForm) {
  std::vector<std::string> calls;
  const auto watch = [&](u32 address, std::string name) {
    // The name is captured by value because the fake outlives this call of watch; the list is
    // captured by reference and lives until the test ends.
    env.FakeAt(address).Does([&calls, name](PPCContext& c, u8*) {
      // A packed float's integers follow its own position (r4): 2, 10, 1 read 0x12d.
      const u32 second = name == "fixed" ? c.r5.u32 * 100 + c.r6.u32 * 10 + c.r7.u32 : c.r4.u32;
      calls.push_back(fmt::format("{} {:x} {:x} {}", name, c.r3.u32, second, static_cast<float>(c.f[1])));
    });
  };
  const u32 set = env.Alloc(200), stream = 0x7200;
  watch(AddressOf(guest::render::routine::WriteLinkedSlot), "write");
  watch(AddressOf(guest::world::routine::ReadMarkerRecord), "read");
  env.Call(0x8210FA38, set, stream);  // LinkedSlotSet::WriteSlots
  env.Call(0x8210FA70, set, stream);  // LinkedSlotSet::ReadSlots
  // Ends the test on a wrong count, since the loop below reads up to index 15.
  ASSERT_EQ(calls.size(), 16u);
  for (u32 k = 0; k < 8; ++k) {
    EXPECT_EQ(calls[k], fmt::format("write {:x} {:x} 0", set + 32 + 20 * k, stream));
    EXPECT_EQ(calls[8 + k], fmt::format("read {:x} {:x} 0", set + 32 + 20 * k, stream));
  }
  // One slot: bit, two packed floats (2, 10, 1), the word, the reference.
  env.RestoreLinked(AddressOf(guest::render::routine::WriteLinkedSlot));
  calls.clear();
  watch(AddressOf(guest::core::routine::BitStreamPutBit), "bit");
  watch(AddressOf(guest::core::routine::BitStreamWriteFixed), "fixed");
  watch(AddressOf(guest::core::routine::WriteBitS32), "word");
  watch(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "ref");
  const u32 s = set + 32;
  g.Write<u8>(s, 7);
  g.Write<float>(s + 4, 1.5f);
  g.Write<float>(s + 8, -2.25f);
  env.Call(AddressOf(guest::render::routine::WriteLinkedSlot), s, stream);
  // The byte 7 is handed on as it is, not turned into 1. The -2.25 on the last two lines is only
  // what f1 still holds from the second float.
  EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("bit {:x} 7 0", stream), fmt::format("fixed {:x} 12d 1.5", stream),
                                             fmt::format("fixed {:x} 12d -2.25", stream),
                                             fmt::format("word {:x} {:x} -2.25", s + 12, stream),
                                             fmt::format("ref {:x} {:x} -2.25", s + 16, stream)}));
}

// The handle-array record's sized form reads nothing: its plain words and its
// 14-byte elements (the count, then each element's fields) go to the trace
// hook, after the handle array's own step.
TEST_F(TimedRecordsTest, TheHandleArrayRecordsSizedFormTracesItsFourteenByteElements) {
  std::vector<std::string> calls;
  for (const auto& [routine, name] : std::vector<std::pair<u32, std::string>>{
           {AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin"},
           {AddressOf(guest::core::routine::ChunkReaderEndSized), "end"},
           {AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "skip"},
           {AddressOf(guest::render::routine::SerializeHandleArray), "handles"}}) {
    env.FakeAt(routine).Does([&calls, name](PPCContext&, u8*) { calls.push_back(name); });
  }
  // The plain words come first and the reader second; the elements' fields
  // the other way about.
  const u32 reader_stream = env.Alloc(16);
  u32 reader = 0;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    // The first call shows where the reader is, and later calls are told apart by which register
    // holds that address.
    if (reader == 0) reader = c.r4.u32;
    calls.push_back(fmt::format("{:x}", c.r3.u32 == reader ? c.r4.u32 : c.r3.u32));
  });
  const u32 record = env.Alloc(112);
  // Each word holds its own offset, so the trace shows which words are read and in what order:
  // 0x60, 0x64, 0x58, 0x68 are offsets 96, 100, 88 and 104. The word at 92 (0x5c) does not appear.
  for (u32 at = 88; at < 108; at += 4) g.Write<u32>(record + at, at);
  const u32 block = env.Alloc(4 + 2 * 14);
  g.Write<u32>(block, 2);
  const u32 elements = block + 4;
  for (u32 b = 0; b < 28; ++b) g.Write<u8>(elements + b, static_cast<u8>(0x10 + b));
  g.Write<u32>(record + 108, elements);
  env.Call(0x821105B0, record, reader_stream);
  std::vector<std::string> want = {"begin", "skip", "handles", "60", "64", "58", "68", "2"};
  for (u32 e = 0; e < 2; ++e) {
    const u32 at = elements + 14 * e;
    want.push_back(fmt::format("{:x}", g.Read<u16>(at)));
    // Only the upper 12 bits of the second and third halfwords are traced. In the first element
    // the bytes 0x12 0x13 read as 0x1213 and give 121.
    want.push_back(fmt::format("{:x}", g.Read<u16>(at + 2) >> 4));
    want.push_back(fmt::format("{:x}", g.Read<u16>(at + 4) >> 4));
    // Bytes 6 to 12 are traced one by one; byte 13, the last of the element, is not.
    for (u32 b = 6; b <= 12; ++b) want.push_back(fmt::format("{:x}", g.Read<u8>(at + b)));
  }
  want.push_back("end");
  EXPECT_EQ(calls, want);
}

TEST_F(TimedRecordsTest, RateQueriesAndTheSingletonsDestructor) {
  // Level 3 gives the same rate as level 0, so a level outside 1 and 2 falls back to 26500 here.
  for (const auto& [level, rate] : std::vector<std::pair<u32, u32>>{{0, 26500}, {1, 12000}, {2, 19000}, {3, 26500}}) {
    EXPECT_EQ(env.Call<u32>(0x82110450, 0u, level), rate) << level;
  }
  EXPECT_EQ(env.Call<u32>(0x82110408, 0u), 48000u);  // the platform answers 2
  FakeFunction& answer = env.FakeAt(AddressOf(guest::script::routine::ReturnTwo));
  // Answers 1 and 2 give 48000; 0 and 3 give 44100.
  for (const auto& [a, rate] : std::vector<std::pair<u32, u32>>{{1, 48000}, {0, 44100}, {3, 44100}}) {
    answer.Returns(a);
    EXPECT_EQ(env.Call<u32>(0x82110408, 0u), rate) << a;
  }
  std::vector<u32> freed;
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([&](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
  const u32 object = env.Alloc(340);
  // This value is not the object's address, so the check below shows that the global is cleared
  // whatever it holds.
  g.Write<u32>(guest::core::title::kCameraSettings, 0x12345678);
  env.Call(0x821103A8, object);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCameraSettings), 0u);
  // The array at the higher offset is freed first.
  EXPECT_EQ(freed, (std::vector<u32>{object + 320, object + 308}));
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::render
