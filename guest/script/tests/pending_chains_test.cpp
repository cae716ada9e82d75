// Pending record chains: insertion points, superseded records, the step of
// one record (weights, count-down, periods), the pass over a chain (200 per
// pass, re-entry refused) and the release of a whole chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeFunction;

constexpr u32 kDefaultId = 0x7FFFFFFF;  // names a target's embedded default entry (+112)
constexpr u32 kRecordHeapArena = 5628 + 40;

class PendingChainsTest : public guest::testing::GuestTest {
 protected:
  struct Notice {
    u32 target, handle, key, code;
    bool operator==(const Notice&) const = default;
  };
  struct Receipt {
    u32 receiver;
    s32 elapsed, period;
    u32 repeating, entry;
    float weight;
    bool operator==(const Receipt&) const = default;
  };

  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    const u32 world = env.Alloc(6000);
    g.Write<u32>(guest::core::title::kCurrentSession, world);
    const u32 arena = env.Alloc(16), arena_table = env.Alloc(4 * 16);
    g.Write<u32>(arena, arena_table);
    FakeFunction& idle = env.AddFake("arena");
    for (u32 slot = 0; slot < 16; ++slot) g.Write<u32>(arena_table + 4 * slot, idle.address());
    FakeFunction& alloc = env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      heap_log.push_back("alloc " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) + " " +
                         std::to_string(c.r6.u32) + " " + std::to_string(c.r7.s32));
      u32 block = 0;
      if (!fail_allocation) {
        block = env.Alloc(32);
        for (u32 at = 0; at < 32; at += 4) g.Write<u32>(block + at, 0xCDCDCDCD);
      }
      c.r3.u64 = block;
    });
    FakeFunction& scope = env.AddFake("scope").Does([this](PPCContext& c, u8*) {
      heap_log.push_back("scope " + std::to_string(c.r4.u32));
    });
    g.Write<u32>(arena_table + 4 * 4, alloc.address());
    g.Write<u32>(arena_table + 4 * 8, scope.address());
    g.Write<u32>(world + kRecordHeapArena, arena);
    env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap), "free").Does([this](PPCContext& c, u8*) {
      freed.push_back(c.r3.u32);
    });
    env.FakeAt(AddressOf(routine::AttachWorldPrimaryObject), "world reference").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0xE0E0);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
    });
    target_table = env.Alloc(4 * 24);
    notify = &env.AddFake("notify").Does([this](PPCContext& c, u8*) {
      notices.push_back({c.r3.u32, c.r4.u32, c.r5.u32, g.Read<u32>(c.r6.u32 + 4)});
      if (on_notice) on_notice();
    });
    g.Write<u32>(target_table + 4 * 20, notify->address());
    receiver_table = env.Alloc(4 * 24);
    FakeFunction& receive = env.AddFake("receive").Does([this](PPCContext& c, u8*) {
      receipts.push_back({c.r3.u32, c.r4.s32, c.r5.s32, c.r6.u32, c.r8.u32, static_cast<float>(c.f[1])});
    });
    g.Write<u32>(receiver_table + 4 * 17, receive.address());
    chain = env.Alloc(8);
  }

  u32 Array(const std::vector<u32>& words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  // A source object in handle slot `index`: its flag word, period and channels.
  u32 Source(u32 index, bool repeating, s32 period, u32 channels = 0) {
    const u32 object = env.Alloc(128);
    const u32 handle = 0x20000 | index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 88, repeating ? 0xF1u : 0xF0u);
    g.Write<s32>(object + 92, period);
    g.Write<u32>(object + 100, channels);
    return handle;
  }
  u32 Target() {
    const u32 object = env.Alloc(160);
    g.Write<u32>(object, target_table);
    return object;
  }
  u32 Receiver() {
    const u32 object = env.Alloc(16);
    g.Write<u32>(object, receiver_table);
    return object;
  }
  u32 Channel(u32 id, const std::vector<u32>& receivers) {
    const u32 channel = env.Alloc(16);
    g.Write<u32>(channel + 8, id);
    g.Write<u32>(channel + 12, Array(receivers));
    return channel;
  }
  void Add(u32 handle, u32 target, u32 key, s32 count) {
    env.Call(AddressOf(routine::AddPendingRecord), chain, handle, target, key, count);
  }
  // The chain from its first record along +28, each record's back link checked.
  std::vector<u32> Records() {
    std::vector<u32> records;
    const u32 first = g.Read<u32>(chain + 4);
    for (u32 r = first; r != 0 && records.size() < 400;) {
      records.push_back(r);
      const u32 next = g.Read<u32>(r + 28);
      EXPECT_EQ(g.Read<u32>(next + 24), r);
      if (next == first) break;
      r = next;
    }
    return records;
  }
  u32 Key(u32 record) { return g.Read<u32>(record + 12); }
  u32 Record(u32 flags, u32 handle, s32 elapsed, s32 count, u32 target) {
    const u32 record = env.Alloc(32);
    g.Write<u32>(record, flags);
    g.Write<u32>(record + 4, handle);
    g.Write<s32>(record + 8, elapsed);
    g.Write<s32>(record + 16, count);
    g.Write<u32>(record + 20, target);
    return record;
  }
  u32 Step(u32 record, s32 delta) { return env.Call<u32>(AddressOf(routine::StepPendingRecord), record, delta); }

  u32 chain = 0, target_table = 0, receiver_table = 0;
  bool fail_allocation = false;
  FakeFunction* notify = nullptr;
  std::function<void()> on_notice;
  std::vector<std::string> heap_log;
  std::vector<u32> freed;
  std::vector<Notice> notices;
  std::vector<Receipt> receipts;
};

TEST_F(PendingChainsTest, RecordsGoAfterTheLastOfTheirTargetWithAKeyAtLeastTheirsElseAtTheEnd) {
  const u32 handle = Source(30, false, 10), t = Target(), u = Target();
  Add(handle, t, 1, 7);
  ASSERT_EQ(Records().size(), 1u);
  const u32 first = Records()[0];
  // The first record of an empty chain counts nothing, whatever was asked;
  // the allocation runs inside the record heap's scope and comes zeroed.
  EXPECT_EQ(g.Read<s32>(first + 16), 0);
  EXPECT_EQ(g.Read<u32>(first), 3u);
  EXPECT_EQ(g.Read<u32>(first + 4), handle);
  EXPECT_EQ(g.Read<u32>(first + 8), 0u);
  EXPECT_EQ(g.Read<u32>(first + 20), t);
  EXPECT_EQ(heap_log, (std::vector<std::string>{"scope 1", "alloc 32 0 0 -1", "scope 0"}));
  Add(handle, u, 5, 2);
  Add(handle, t, 3, 4);
  EXPECT_EQ(g.Read<s32>(Records()[2] + 16), 4);
  Add(handle, t, 2, 1);  // after (t, 3), not after u's higher key
  Add(handle, t, 4, 1);  // no key of t at least 4: the end
  std::vector<u32> keys;
  for (const u32 r : Records()) keys.push_back(Key(r));
  EXPECT_EQ(keys, (std::vector<u32>{1, 5, 3, 2, 4}));
  // Adding (t, 3) again stops the old (t, 3) counting down; the last record
  // of t with a key at least 3 is (t, 4), so it goes after that one.
  const u32 old = Records()[2];
  Add(handle, t, 3, 1);
  EXPECT_EQ(g.Read<u32>(old), 2u);
  keys.clear();
  for (const u32 r : Records()) keys.push_back(Key(r));
  EXPECT_EQ(keys, (std::vector<u32>{1, 5, 3, 2, 4, 3}));

  // No record for a zero or dead handle or a zero target; a failed
  // allocation adds nothing but has already cleared the matches' bit 0.
  g.Write<u32>(Records()[5], 3);
  Add(0, t, 9, 1);
  Add(0x50000 | 30, t, 9, 1);
  Add(handle, 0, 9, 1);
  fail_allocation = true;
  Add(handle, t, 3, 1);
  EXPECT_EQ(Records().size(), 6u);
  EXPECT_EQ(g.Read<u32>(Records()[5]), 2u);
}

TEST_F(PendingChainsTest, ASupersededRecordAmongTheCollectedOnesLeavesTellsItsTargetAndIsFreed) {
  const u32 handle = Source(31, false, 10), t = Target(), u = Target();
  for (const auto& [target, key] : std::vector<std::pair<u32, u32>>{{t, 1}, {t, 2}, {u, 1}, {t, 1}}) Add(handle, target, key, 1);
  // Chain order: (t, 1), (t, 2), the second (t, 1) after (t, 2), (u, 1).
  const std::vector<u32> records = Records();
  const u32 slots = env.Alloc(20);
  // Collected slots: a cleared one, and the second (t, 1) past n.
  const u32 collected[] = {records[0], 0, records[1], records[3], records[2]};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(slots + 4 * i, collected[i]);
  env.Call(AddressOf(routine::RemoveMatchingPendingRecords), chain, t, 1u, slots, 0);
  EXPECT_TRUE(notices.empty());
  env.Call(AddressOf(routine::RemoveMatchingPendingRecords), chain, t, 1u, slots, 4);
  EXPECT_EQ(notices, (std::vector<Notice>{{t, handle, 1, 50}}));
  EXPECT_EQ(freed, std::vector<u32>{records[0]});
  EXPECT_EQ(g.Read<u32>(slots), 0u);
  EXPECT_EQ(g.Read<u32>(slots + 8), records[1]);
  EXPECT_EQ(g.Read<u32>(slots + 16), records[2]);
  EXPECT_EQ(Records(), (std::vector<u32>{records[1], records[2], records[3]}));
  EXPECT_EQ(g.Read<u32>(records[0] + 24), 0u);
  EXPECT_EQ(g.Read<u32>(records[0] + 28), 0u);
}

TEST_F(PendingChainsTest, AStepFeedsTheReceiversThenCountsDownAndReportsPeriodsAndEnds) {
  struct Case {
    u32 flags;
    s32 count, elapsed, delta, period;
    bool repeating;
    u32 result;
    s32 count_after, elapsed_after;
    u32 flags_after;
  };
  const Case cases[] = {
      {3, 0, 5, 5, 10, false, 1 | 4, 0, 10, 1},  // count 0, not repeating: ends as elapsed reaches the period
      {0, 2, 8, 5, 10, true, 2, 2, 3, 0},        // repeating keeps the remainder
      {3, 1, 0, 1, 10, false, 1, 0, 1, 1},       // the count-down's end, reported
      {1, 0, 1, 1, 10, false, 0, 0, 2, 1},       // ... and only once
      {1, 2, 0, 20, 10, false, 0, 1, 20, 1},     // past the period with a count left: waits
      {2, 3, 0, 0, 10, false, 0, 3, 0, 2},       // bit 0 clear: no count-down
  };
  const u32 t = Target();
  for (const Case& c : cases) {
    const u32 record = Record(c.flags, Source(32, c.repeating, c.period), c.elapsed, c.count, t);
    EXPECT_EQ(Step(record, c.delta), c.result) << c.count << " " << c.elapsed;
    EXPECT_EQ(g.Read<s32>(record + 16), c.count_after);
    EXPECT_EQ(g.Read<s32>(record + 8), c.elapsed_after);
    EXPECT_EQ(g.Read<u32>(record), c.flags_after);
  }
  // A dead source ends the record untouched.
  const u32 dead = Record(3, 0x70000 | 32, 4, 2, t);
  EXPECT_EQ(Step(dead, 5), 4u);
  EXPECT_EQ(g.Read<s32>(dead + 8), 4);
  EXPECT_TRUE(receipts.empty());

  // The receivers of the channels whose id the target's table holds get the
  // elapsed time before the step, the period, the repeating bit, the entry
  // and the weight F1 / count (F1 without a count), also for a delta of 0.
  const u32 a = Receiver(), b = Receiver(), c = Receiver();
  const u32 channels = Array({Channel(kDefaultId, {a, 0, b}), 0, Channel(0x10005, {c}), Channel(kDefaultId, {c})});
  const u32 handle = Source(33, true, 10, channels);
  const u32 record = Record(1, handle, 6, 3, t);
  EXPECT_EQ(Step(record, 0), 0u);
  const float third = static_cast<float>(1.0 / 3.0);
  EXPECT_EQ(receipts, (std::vector<Receipt>{{a, 6, 10, 1, t + 112, third}, {b, 6, 10, 1, t + 112, third},
                                             {c, 6, 10, 1, t + 112, third}}));
  receipts.clear();
  g.Write<s32>(record + 16, 0);
  Step(record, 0);
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(receipts[0].weight, 1.0f);
  // The weight is the exact count's quotient rounded once: a count past 2^24
  // converted to single first would give 2^-24.
  receipts.clear();
  g.Write<s32>(record + 16, 16777217);
  Step(record, 0);
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(receipts[0].weight, static_cast<float>(1.0 / 16777217.0));
  EXPECT_NE(receipts[0].weight, 1.0f / 16777216.0f);
}

TEST_F(PendingChainsTest, APassStepsTheCollectedRecordsEndsUsedUpOnesAndRemovesSupersededOnes) {
  const u32 t = Target(), u = Target();
  const u32 repeating = Source(34, true, 10), once = Source(35, false, 10);
  Add(repeating, t, 1, 0);  // first record: count 0
  Add(once, u, 1, 5);
  Add(repeating, t, 2, 1);
  Add(once, t, 2, 1);       // after the (t, 2) above: (t, 2) twice
  const std::vector<u32> r = Records();
  g.Write<u32>(r[1], 0);     // u's record: no count-down
  g.Write<u32>(r[2], 0);     // the first (t, 2): idle, its period elapsing
  g.Write<u32>(r[0] + 8, 8);
  g.Write<u32>(r[2] + 8, 8);
  env.Call(AddressOf(routine::RunPendingPass), chain, 2);
  // r0 (count 0, repeating): its end reported and a period; r3 ends its
  // count-down, which removes the earlier (t, 2), r2, with code 50.
  EXPECT_EQ(notices, (std::vector<Notice>{{t, repeating, 1, 49}, {t, repeating, 2, 49}, {t, repeating, 2, 50}}));
  EXPECT_EQ(freed, std::vector<u32>{r[2]});
  EXPECT_EQ(Records(), (std::vector<u32>{r[0], r[1], r[3]}));
  EXPECT_EQ(g.Read<u32>(chain), 0u);

  // A non-repeating record with nothing left ends when its period is up:
  // unlinked, told with code 14, freed. A pass started from a notification
  // on the same chain does nothing.
  notices.clear();
  freed.clear();
  std::vector<u32> inner;
  on_notice = [&] {
    env.Call(AddressOf(routine::RunPendingPass), chain, 100);
    inner.push_back(g.Read<u32>(chain));
  };
  env.Call(AddressOf(routine::RunPendingPass), chain, 10);
  EXPECT_EQ(notices, (std::vector<Notice>{{t, repeating, 1, 49}, {t, once, 2, 14}}));
  EXPECT_EQ(inner, (std::vector<u32>{1, 1}));
  EXPECT_EQ(freed, std::vector<u32>{r[3]});
  EXPECT_EQ(Records(), (std::vector<u32>{r[0], r[1]}));
  EXPECT_EQ(g.Read<s32>(r[1] + 8), 12);  // stepped twice (2 + 10), not by the refused passes
  on_notice = nullptr;

  // A busy chain is not stepped at all.
  g.Write<u32>(chain, 1);
  env.Call(AddressOf(routine::RunPendingPass), chain, 1);
  EXPECT_EQ(g.Read<s32>(r[1] + 8), 12);
  EXPECT_EQ(g.Read<u32>(chain), 1u);

  // An empty chain keeps its other flag bits, and its pass notifies no one.
  const u32 empty = env.Alloc(8);
  g.Write<u32>(empty, 0x6);
  notices.clear();
  env.Call(AddressOf(routine::RunPendingPass), empty, 1);
  EXPECT_EQ(g.Read<u32>(empty), 0x6u);
  EXPECT_TRUE(notices.empty());
}

TEST_F(PendingChainsTest, APassTakesAtMostTwoHundredRecordsAndQueueingRunsOneAtOnce) {
  const u32 t = Target(), handle = Source(36, false, 1000);
  for (u32 key = 0; key < 201; ++key) Add(handle, t, 1000 + key, 5);
  const std::vector<u32> r = Records();
  ASSERT_EQ(r.size(), 201u);
  for (const u32 record : r) g.Write<u32>(record, 0);
  env.Call(AddressOf(routine::RunPendingPass), chain, 1);
  EXPECT_EQ(g.Read<s32>(r[199] + 8), 1);
  EXPECT_EQ(g.Read<s32>(r[200] + 8), 0);

  // Queueing through an object's chain at +524: the record is added and a
  // pass with delta 0 runs over it (its receivers fed, no time counted).
  const u32 object = env.Alloc(600);
  const u32 a = Receiver();
  const u32 fed = Source(37, false, 10, Array({Channel(kDefaultId, {a})}));
  env.Call(AddressOf(routine::QueueAndRunPending), object, fed, t, 7u, 3);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].elapsed, 0);
  const u32 queued = g.Read<u32>(object + 528);
  ASSERT_NE(queued, 0u);
  EXPECT_EQ(g.Read<u32>(queued + 12), 7u);
  EXPECT_EQ(g.Read<s32>(queued + 8), 0);
  EXPECT_EQ(g.Read<u32>(object + 524), 0u);
  // A dead handle queues nothing and runs no pass.
  receipts.clear();
  env.Call(AddressOf(routine::QueueAndRunPending), object, 0x90000 | 37, t, 8u, 3);
  EXPECT_TRUE(receipts.empty());
  EXPECT_EQ(g.Read<u32>(queued + 28), queued);
}

TEST_F(PendingChainsTest, ReleasingAChainFreesEveryRecordAndLeavesTheBusyBit) {
  const u32 t = Target(), handle = Source(38, false, 10);
  for (u32 key = 0; key < 3; ++key) Add(handle, t, key, 1);
  const std::vector<u32> r = Records();
  g.Write<u32>(chain, 1);
  env.Call(AddressOf(routine::ClearPendingChain), chain);
  EXPECT_EQ(freed, r);
  EXPECT_EQ(g.Read<u32>(chain + 4), 0u);
  EXPECT_EQ(g.Read<u32>(chain), 1u);
  // A first record without links cannot be unlinked: the release ends at it
  // instead of freeing it for ever.
  freed.clear();
  const u32 loose = Record(3, handle, 0, 0, t);
  g.Write<u32>(chain + 4, loose);
  env.Call(AddressOf(routine::ClearPendingChain), chain);
  EXPECT_EQ(freed, std::vector<u32>{loose});
  EXPECT_EQ(g.Read<u32>(chain + 4), 0u);
}

}  // namespace
}  // namespace corvale::guest::script
