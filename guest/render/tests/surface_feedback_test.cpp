// The two-surface feedback pass: the surfaces made on first use (and tried
// again after a failure), and the two passes in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

// The routine under test. The four addresses below it are replaced by fakes that check their
// arguments and write to the log.
inline constexpr u32 kFeedback = 0x8214E2A0;
inline constexpr u32 kCreate = 0x82121578, kBind = 0x820E2F10, kFinish = 0x820B0018, kQuad = 0x8214DF40;
// These stand for surfaces but are never allocated: the fakes just compare and name them.
inline constexpr u32 kA = 0x40A00000, kB = 0x40B00000;

class SurfaceFeedbackTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // Each create takes the next value from the front of the list. A 0 in the list, or an empty
    // list, plays a failed creation.
    env.FakeAt(kCreate).Does([this](PPCContext& c, u8*) {
      const std::vector<u32> args = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32};
      EXPECT_EQ(args, (std::vector<u32>{0, 1, 1, 0, 4, 0}));
      c.r3.u64 = surfaces.empty() ? 0 : surfaces.front();
      if (!surfaces.empty()) surfaces.erase(surfaces.begin());
      log.push_back("create");
    });
    env.FakeAt(kBind).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // r10 points at a rectangle of four words. The input word is read at the moment of the bind,
      // so the log shows which surface was the input by then, and not what the context holds
      // afterwards.
      EXPECT_EQ(c.r3.u32, context);
      const std::vector<u32> rect = {guest.Read<u32>(c.r10.u32), guest.Read<u32>(c.r10.u32 + 4),
                                     guest.Read<u32>(c.r10.u32 + 8), guest.Read<u32>(c.r10.u32 + 12)};
      EXPECT_EQ(rect, (std::vector<u32>{0, 0, 1, 1}));
      EXPECT_EQ((std::vector<u32>{c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32}), (std::vector<u32>{1, 0, 0, 0}));
      log.push_back("bind " + Name(c.r4.u32) + " input " + Name(guest.Read<u32>(context + 0x4A7C)));
    });
    env.FakeAt(kFinish).Does([this](PPCContext& c, u8*) { log.push_back("finish " + Name(c.r4.u32)); });
    env.FakeAt(kQuad).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, object);
      EXPECT_EQ((std::vector<u32>{c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32}), (std::vector<u32>{1, 1, 1, 1}));
      // Registers r3 to r10 carry the first eight arguments, so the ninth is read from the guest
      // stack at r1 + 84. It points at the second corner pair (1, 1), while r10 points at the
      // first (0, 0).
      const u32 second = guest.Read<u32>(c.r1.u32 + 84);
      EXPECT_EQ(guest.Read<float>(c.r10.u32), 0.0f);
      EXPECT_EQ(guest.Read<float>(c.r10.u32 + 4), 0.0f);
      EXPECT_EQ(guest.Read<float>(second), 1.0f);
      EXPECT_EQ(guest.Read<float>(second + 4), 1.0f);
      log.push_back("quad " + std::to_string(c.r5.u32));
    });
    context = env.Alloc(sizeof(RenderContext));
    object = env.Alloc(128);
    g.Write<u32>(object + 92, 1);
    queue = env.Alloc(160);
    // A handle is live when its table slot holds an object whose word +68 repeats the handle. Here
    // index 4 leads to the queue, so 0x00020004 resolves, while 0x00070004 reaches the same slot
    // but does not match and resolves to 0.
    const u32 handle = 0x00020004;
    g.Write<u32>(queue + 68, handle);
    g.Write<u32>(0x82420300 + 4 * 4, queue);
    g.Write<u32>(object + 108, handle);
    g.Write<u32>(object + 112, 0x00070004);  // stale
  }
  static std::string Name(u32 s) { return s == kA ? "A" : s == kB ? "B" : std::to_string(s); }
  std::vector<u32> surfaces;
  std::vector<std::string> log;
  u32 context = 0, object = 0, queue = 0;
};

TEST_F(SurfaceFeedbackTest, TheFirstCallMakesBothSurfacesAndFinishesAOnce) {
  surfaces = {kA, kB};
  env.Call(kFeedback, object, context);
  // Each surface is drawn while the other is the input. The first quad gets the object found
  // through +108, the second gets 0 because the handle at +112 is stale.
  const std::vector<std::string> passes = {"bind B input A", "quad " + std::to_string(queue), "finish B",
                                           "bind A input B", "quad 0", "finish A"};
  // A is bound and finished once between the two creations, before it first serves as an input; B
  // gets no such step.
  std::vector<std::string> first = {"create", "bind A input 0", "finish A", "create"};
  first.insert(first.end(), passes.begin(), passes.end());
  EXPECT_EQ(log, first);
  EXPECT_EQ(g.Read<u32>(context + 0x4A7C), kB);
  log.clear();
  env.Call(kFeedback, object, context);
  EXPECT_EQ(log, passes) << "later calls only run the passes";
}

TEST_F(SurfaceFeedbackTest, AFailedSurfaceIsTriedAgainAndNoPassRunsMeanwhile) {
  // A succeeds and B fails. The input word keeps 0x1234, logged as decimal 4660, because no pass
  // ran to change it.
  surfaces = {kA, 0};
  g.Write<u32>(context + 0x4A7C, 0x1234);
  env.Call(kFeedback, object, context);
  EXPECT_EQ(log, (std::vector<std::string>{"create", "bind A input 4660", "finish A", "create"}));
  EXPECT_EQ(g.Read<u32>(context + 0x4A7C), 0x1234u);
  log.clear();
  // One surface is enough for the retry. If A were made again, a second create or another finish
  // of A would come before the first pass.
  surfaces = {kB};
  env.Call(kFeedback, object, context);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "create");
  EXPECT_EQ(log[1], "bind B input A") << "B made on the retry, A kept";
  log.clear();
  // Word +92 is the active flag; with it at 0 not even a bind is logged, though both surfaces
  // exist.
  g.Write<u32>(object + 92, 0);
  env.Call(kFeedback, object, context);
  EXPECT_TRUE(log.empty()) << "an inactive object does nothing";
}

}  // namespace
}  // namespace corvale::guest::render
