// The movie frame over fakes of the frame view, device, clear, media, overlay
// and frame-end routines, and the workers' first use on one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/render/tests/render_test_fixture.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

constexpr u32 kOverlay = 0x82380300;

// The fakes add their lines to one `journal`, so a test compares the whole call order at once. The
// answer fields are read when a fake runs and may be changed between frames.
class MovieFrameTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    env.PutTitle<float>(0x82000A10, 0.75f);
    g.Write<u32>(0x8244DEEC, 0x40300000);  // the player
    // The first call noted in a frame supplies `context` from its r3. The reset, clear, overlay
    // and release fakes then expect that same address.
    const auto note = [this](const char* name) {
      return [this, name](PPCContext& c, u8*) {
        if (context == 0) context = c.r3.u32;
        journal.push_back(name);
      };
    };
    F(AddressOf(guest::render::routine::FrameViewSetup)).Does(note("setup"));
    F(AddressOf(guest::platform::routine::ResetDefaults)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      journal.push_back("reset");
      c.r3.u64 = reset_answer;
    });
    F(AddressOf(guest::platform::routine::ApplyA)).Does([this](PPCContext& c, u8*) {
      journal.push_back("apply " + Hex(c.r4.u32) + " " + Hex(c.r5.u32 & 0xFF));
    });
    // The three flags are logged by their low bytes only. The depth is the 0.75 put at 0x82000A10,
    // and to_string writes six decimals, hence 0.750000.
    F(AddressOf(guest::platform::routine::ClearRenderTargets)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      journal.push_back("clear " + std::to_string(c.r4.u32 & 0xFF) + std::to_string(c.r5.u32 & 0xFF) +
                        std::to_string(c.r6.u32 & 0xFF) + " rect " + Hex(c.r10.u32) + " depth " + std::to_string(c.f[1]));
    });
    F(AddressOf(guest::console::routine::MediaPlayerRenderFrame)).Does([this](PPCContext& c, u8*) {
      journal.push_back("media " + Hex(c.r3.u32) + " " + Hex(c.r4.u32) + " " + Hex(c.r5.u32));
      c.r3.u64 = media_answer;
    });
    F(kOverlay).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      journal.push_back("overlay " + Hex(c.r4.u32));
    });
    F(AddressOf(guest::platform::routine::GpuFrameSetupB)).Does(note("setup b"));
    F(AddressOf(guest::platform::routine::FrameEnd)).Does(note("frame end"));
    // The output address comes first and the timer second. The 1234 written here is what the
    // caller must find in its own `out`.
    F(AddressOf(guest::objects::routine::FrameStopwatchTakeDelta)).Does([this](PPCContext& c, u8*) {
      journal.push_back("elapsed " + Hex(c.r4.u32));
      g.Write<u32>(c.r3.u32, 1234);
    });
    F(AddressOf(guest::render::routine::FrameViewReleaseBuffers)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context);
      journal.push_back("release");
    });
  }
  // `context` has to go back to 0, or a second frame would be checked against the address of the
  // first.
  u32 Present(u32 timer, u32 out) {
    journal.clear();
    context = 0;
    return env.Call<u32>(AddressOf(guest::render::routine::PresentMovieFrame), timer, out);
  }

  u32 context = 0;
  u32 reset_answer = 1;
  u32 media_answer = 0;
};

TEST_F(MovieFrameTest, AFrameIsSetUpClearedDrawnOverlaidAndEnded) {
  // The overlay is a callback: its address is read from 0x8244DDAC, and the word at 0x8244DDB0
  // goes along as its second argument. The next test writes neither and expects no overlay line.
  g.Write<u32>(0x8244DDAC, kOverlay);
  g.Write<u32>(0x8244DDB0, 0x0BADF00D);
  const u32 out = env.Alloc(4);
  EXPECT_EQ(Present(0x40400000, out), 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"setup", "reset", "apply 00000000 00000000",
                                               "clear 111 rect 00000000 depth 0.750000",
                                               "media 40300000 00000000 00000000", "overlay 0BADF00D", "setup b",
                                               "frame end", "elapsed 40400000", "release"}));
  EXPECT_EQ(g.Read<u32>(out), 1234u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(MovieFrameTest, TheEndedMovieStillPresentsAndAFailedResetDrawsNothing) {
  // This answer turns the result to 0 although the frame still runs to its end. 0x16660025, one
  // lower, gives 1, so a nonzero answer alone doesn't end the movie.
  media_answer = 0x16660026;
  EXPECT_EQ(Present(0x40400000, 0), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{"setup", "reset", "apply 00000000 00000000",
                                               "clear 111 rect 00000000 depth 0.750000",
                                               "media 40300000 00000000 00000000", "setup b", "frame end", "release"}))
      << "no overlay, and no timer read without an output";
  media_answer = 0x16660025;
  EXPECT_EQ(Present(0x40400000, 0), 1u);
  // Setup has already run when the reset fails, so the release must still follow. The timer isn't
  // read here even though an output is given.
  reset_answer = 0;
  EXPECT_EQ(Present(0x40400000, env.Alloc(4)), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{"setup", "reset", "release"}));
}

TEST_F(MovieFrameTest, WorkersAreBuiltOnceKeepingTheFlagBitsAndKicked) {
  struct Case {
    // `flags` is the word right behind the worker's 36 bytes of storage: 0x824DF7F0 + 0x24 =
    // 0x824DF814.
    u32 instance, kick, storage, flags, constructor, thunk;
  };
  const Case cases[] = {
      {AddressOf(guest::render::routine::WorkerAInstance), AddressOf(guest::render::routine::WorkerAKick), 0x824DF7F0,
       0x824DF814, AddressOf(guest::platform::routine::RenderWorkerAConstruct), 0x823B3720},
      {AddressOf(guest::render::routine::WorkerBInstance), AddressOf(guest::render::routine::WorkerBKick), 0x824DF818,
       0x824DF83C, AddressOf(guest::platform::routine::RenderWorkerConstruct), 0x823B3740},
  };
  const u32 vtable = env.Alloc(16);
  constexpr u32 kSlot1 = 0x82380400;
  // The fake constructor stores this table in the worker's first word, and the kick calls through
  // slot 1, at +4.
  g.Write<u32>(vtable + 4, kSlot1);
  Track(kSlot1, 1, 77);
  for (const Case& c : cases) {
    // Bit 0 records that the worker is built. The other bits must survive its setting: 0x80000010
    // becomes 0x80000011.
    g.Write<u32>(c.flags, 0x80000010);
    journal.clear();
    F(c.constructor).Does([this, vtable](PPCContext& ctx, u8*) {
      journal.push_back("construct " + Hex(ctx.r3.u32));
      g.Write<u32>(ctx.r3.u32, vtable);
    });
    Track(kAtExit, 1);
    EXPECT_EQ(env.Call<u32>(c.instance), c.storage);
    // The second call returns the same storage and adds nothing to the journal, so the constructor
    // and the exit registration run once, in that order.
    EXPECT_EQ(env.Call<u32>(c.instance), c.storage);
    EXPECT_EQ(journal, (std::vector<std::string>{"construct " + Hex(c.storage), Line(kAtExit, {c.thunk})}));
    EXPECT_EQ(g.Read<u32>(c.flags), 0x80000011u);
    journal.clear();
    g.Write<u8>(0x8244DDCE, 0);
    // Worker A hands on the 77 that slot 1 answers; worker B answers 1 instead and also sets the
    // byte at 0x8244DDCE, which is cleared above so that the change can be seen.
    EXPECT_EQ(env.Call<u32>(c.kick), c.storage == 0x824DF7F0 ? 77u : 1u);
    EXPECT_EQ(journal, std::vector<std::string>{Line(kSlot1, {c.storage})});
    EXPECT_EQ(g.Read<u8>(0x8244DDCE), c.storage == 0x824DF7F0 ? 0 : 1) << "only worker B marks itself driven";
  }
}

// The exit handler each worker registers destroys it in its storage with the
// worker thread's destructor.
TEST_F(MovieFrameTest, AWorkersExitHandlerDestroysItInItsStorage) {
  auto& destroy = env.FakeAt(AddressOf(guest::core::routine::WorkerThreadDestroy));
  for (const auto& [thunk, storage] : {std::pair<u32, u32>{AddressOf(guest::render::routine::WorkerAExitThunk), 0x824DF7F0},
                                       std::pair<u32, u32>{AddressOf(guest::render::routine::WorkerBExitThunk), 0x824DF818}}) {
    // Both passes share one fake, so the calls are counted from here to show that this thunk adds
    // exactly one.
    const size_t before = destroy.calls().size();
    env.Call(thunk);
    ASSERT_EQ(destroy.calls().size(), before + 1);
    EXPECT_EQ(static_cast<u32>(destroy.calls().back().r[0]), storage);
  }
}

}  // namespace
}  // namespace corvale::guest::render
