/*
 * Drives the sweep step over a record in guest memory with its stages faked, and checks the order
 * of the stages and what ends the loop. The fakes act on the record as well as log: the first
 * stage sets the two contact counts, and the settle stage lowers the amount at +160 and answers
 * from a script. Tests choose the mode through word +104 and the callback through +18800, then
 * call Run and compare the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// The stages as recording fakes: the first adds contacts and uses up the
// amount as the test says, the settle stage answers from a script.
class SweepStepTest : public guest::testing::GuestTest {
 protected:
  // The fakes declared at the end of the class are bound before this body runs, so their behaviour
  // can be set here.
  SweepStepTest() {
    env.PutTitle<float>(0x820023FC, 0.5f);  // threshold
    record = env.Alloc(18816);
    g.Write<float>(record + 144, 1.5f);
    g.Write<float>(record + 156, 2.5f);
    g.Write<float>(record + 160, 10.0f);
    g.Write<u32>(record + 18804, 0x5EED);
    g.Write<u8>(record + 18808, 0x2A);
    // The counts start at 7 so that a missing reset shows: the first stage must find 0 at +18784.
    for (u32 o : {18784u, 18788u, 18792u, 18796u}) g.Write<s32>(record + o, 7);
    stage1.Does([this](PPCContext&, u8*) {
      log.push_back("stage1");
      // The step must have copied the working values 112 bytes on, 144 to 256 and so on, before
      // the first stage. The amount is compared with the current one, as it changes between
      // passes.
      EXPECT_EQ(g.Read<float>(record + 256), 1.5f);
      EXPECT_EQ(g.Read<float>(record + 268), 2.5f);
      EXPECT_EQ(g.Read<float>(record + 272), g.Read<float>(record + 160));
      EXPECT_EQ(g.Read<s32>(record + 18784), 0);
      g.Write<s32>(record + 18784, contacts);
      g.Write<s32>(record + 18792, second);
    });
    stage2.Does([this](PPCContext&, u8*) { log.push_back("stage2"); });
    settle.Does([this](PPCContext& c, u8*) {
      log.push_back("settle " + std::to_string(c.r4.u32));
      g.Write<float>(record + 160, g.Read<float>(record + 160) - spend);
      // Once the script runs out, a pass counts as settled.
      const size_t n = settles++;
      c.r3.u64 = n < answers.size() ? answers[n] : 1;
    });
    finish.Does([this](PPCContext& c, u8*) {
      log.push_back("finish");
      EXPECT_EQ(c.r3.u32, record + 256);
    });
    callback.Does([this](PPCContext&, u8*) { log.push_back("callback"); });
  }
  u8 Run() { return g.Call(routine::RunSweepStep, record); }
  size_t Count(const std::string& what) { return static_cast<size_t>(std::count(log.begin(), log.end(), what)); }

  u32 record = 0;
  s32 contacts = 0, second = 0;
  float spend = 0.0f;
  std::vector<u64> answers;
  size_t settles = 0;
  std::vector<std::string> log;
  FakeFunction& stage1 = env.FakeAt(AddressOf(guest::world::routine::SweepStage1));
  FakeFunction& stage2 = env.FakeAt(AddressOf(guest::world::routine::SegmentProbeCarryOverContacts));
  FakeFunction& settle = env.FakeAt(AddressOf(routine::QueryVolumeAdvance));
  FakeFunction& finish = env.FakeAt(AddressOf(guest::world::routine::TriangleContactSetTrimList2));
  FakeFunction& callback = env.AddFake("callback");
};

TEST_F(SweepStepTest, SingleModeRunsEachStageOnceAndReportsBothLists) {
  g.Write<u32>(record + 18800, callback.address());
  contacts = 2;
  second = 1;
  EXPECT_EQ(Run(), 0x2A);
  // Without the flag 0x100 at +104, the second stage is left out and settle gets 0. The first list
  // is reported before settling, the second after the finish.
  EXPECT_EQ(log, (std::vector<std::string>{"stage1", "callback", "settle 0", "finish", "callback"}));
  ASSERT_EQ(callback.calls().size(), 2u);
  EXPECT_EQ(callback.calls()[0].r[0], record + 256);
  EXPECT_EQ(callback.calls()[0].r[1], 0x5EEDu);
  EXPECT_EQ(callback.calls()[0].r[2], record + 352);
  EXPECT_EQ(callback.calls()[1].r[0], 0u);
  EXPECT_EQ(callback.calls()[1].r[2], record + 9568);
  EXPECT_EQ(g.Read<u32>(record + 18788), 0u);
  EXPECT_EQ(g.Read<u32>(record + 18796), 0u);
}

TEST_F(SweepStepTest, IterativeModeLimits) {
  struct Case {
    const char* what;
    float spend;
    std::vector<u64> answers;
    size_t passes;
  };
  // In the second row the 1 in pass 4 restarts the count, so passes 5 to 8 are the four in a row.
  // Spending 9.5 of 10 leaves 0.5, the threshold itself, which ends the loop; spending 4 gives 6,
  // 2 and -2, three passes.
  const Case cases[] = {
      {"at most nine passes", 0.0f, {}, 9},
      {"four unsettled passes in a row end it", 0.0f, {1, 0, 0, 1, 0, 0, 0, 0, 1}, 8},
      {"an amount at the threshold ends after one pass", 9.5f, {}, 1},
      {"an amount above it goes on", 4.0f, {}, 3},
  };
  for (const Case& c : cases) {
    log.clear();
    settles = 0;
    g.Write<u32>(record + 104, 0x100);
    // A run uses the amount up, so it is restored for each row.
    g.Write<float>(record + 160, 10.0f);
    spend = c.spend;
    answers = c.answers;
    contacts = 0;
    Run();
    EXPECT_EQ(Count("stage1"), c.passes) << c.what;
    EXPECT_EQ(Count("stage2"), c.passes) << c.what;
    EXPECT_EQ(Count("settle 1"), c.passes) << c.what;
    EXPECT_EQ(Count("finish"), 1u) << c.what;
  }
}

TEST_F(SweepStepTest, WithoutACallbackEveryStageRunsAndNothingIsReported) {
  g.Write<u32>(record + 104, 0x100);
  // Both counts are above zero, so the silence comes from the missing callback and not from empty
  // lists.
  contacts = 3;
  second = 2;
  spend = 4.0f;
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"stage1", "stage2", "settle 1", "stage1", "stage2", "settle 1", "stage1",
                                           "stage2", "settle 1", "finish"}));
  EXPECT_TRUE(callback.calls().empty());
}

}  // namespace
}  // namespace corvale::guest::render
