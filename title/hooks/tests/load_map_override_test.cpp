// The load-map op's override over the op's translated body, reached through
// the op's guest address: with the debug log on, the override logs the op's
// fields and description before the body evaluates anything, and the body's
// answer and effects are the override's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/guest_call.h"
#include "title/hooks/resume.h"
#include "title/hooks/title_op_hooks.h"

namespace corvale::resume {
namespace {

using guest::u32;
using guest::u64;

constexpr u32 kFloatZero = 0x82000A0C, kFloatOne = 0x82000A10;
constexpr u32 kWorldGlobal = 0x824FA3B0, kActiveGlobal = 0x824FA3C4, kRandomInt = 0x82094078;
constexpr u32 kToken = 6252, kPendingMap = 6256, kActiveFlags = 360;
constexpr u32 kSlotEvaluate = 13;

class LoadMapOverrideTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(kFloatZero, 0.0f);
    env.PutTitle<float>(kFloatOne, 1.0f);
    env.FakeAt(kRandomInt, "RandomInt").Returns(0x40);
    world = env.Alloc(6400);
    active = env.Alloc(400);
    g.Write<u32>(kWorldGlobal, world);
    g.Write<u32>(kActiveGlobal, active);
    g.Write<u64>(world + kPendingMap, 0x5A5A'0000'0000'0001);
    // The op: kind 0 with a literal map key other than the pending one, and
    // both arguments set; its describe method is journalled.
    auto& describe = env.AddFake("describe").Does([this](guest::PPCContext& c, guest::u8* b) {
      journal.push_back("describe");
      const std::string text = "LoadMapOp level03";
      std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1);
    });
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(vtable + title::hooks::kDescribeSlotOffset, describe.address());
    op = env.Alloc(56);
    g.Write<u32>(op, vtable);
    g.Write<u32>(op + 8, 0);
    g.Write<u32>(op + 12, 0);
    for (u32 slot : {20u, 36u}) g.Write<u32>(op + slot, op | 1);
    g.Write<u64>(op + 24, 0x11AA'0000'0000'0001);
    g.Write<u64>(op + 40, 0x22BB'0000'0000'0002);
    g.Write<u32>(op + 48, Argument("a", 5.0f));
    g.Write<u32>(op + 52, Argument("b", 6.0f));
  }
  void TearDown() override { GetResumeSettings().debug_log.Set(false); }

  // An argument element whose evaluate (slot 13) is journalled and answers `value`.
  u32 Argument(const std::string& name, float value) {
    auto& evaluate = env.AddFake(name).Does([this, name, value](guest::PPCContext& c, guest::u8*) {
      journal.push_back("evaluate " + name);
      c.f[1] = value;
    });
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * kSlotEvaluate, evaluate.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    return element;
  }
  int Logged() const { return log.Count(3, {"corvale_resume: load map op ", "'LoadMapOp level03'"}); }

  qel::testing::LogCapture log;
  std::vector<std::string> journal;
  u32 world = 0, active = 0, op = 0;
};

TEST_F(LoadMapOverrideTest, TheOverrideLogsTheOpBeforeTheBodyFilesTheRequest) {
  GetResumeSettings().debug_log.Set(true);
  EXPECT_EQ(env.Call<float>(title::hooks::kLoadMapOpAddress, op), 1.0f);
  EXPECT_EQ(journal, (std::vector<std::string>{"describe", "evaluate a", "evaluate b"}));
  EXPECT_EQ(Logged(), 1);
  EXPECT_EQ(g.Read<u64>(world + kPendingMap), 0x11AA'0000'0000'0001u) << "the request names the op's map";
  EXPECT_EQ(g.Read<u32>(world + kToken), 0x41u);
  EXPECT_NE(g.Read<u32>(active + kActiveFlags) & 2, 0u) << "the active map is being left";
}

TEST_F(LoadMapOverrideTest, WithoutAWorldObjectTheBodyAnswersFalseAndTheLogStaysOffUnlessAsked) {
  g.Write<u32>(kWorldGlobal, 0);
  EXPECT_EQ(env.Call<float>(title::hooks::kLoadMapOpAddress, op), 0.0f);
  EXPECT_EQ(journal, (std::vector<std::string>{"evaluate a", "evaluate b"})) << "no description without the debug log";
  EXPECT_EQ(Logged(), 0);
  EXPECT_EQ(g.Read<u32>(active + kActiveFlags) & 2, 0u) << "nothing is marked";
}

}  // namespace
}  // namespace corvale::resume
