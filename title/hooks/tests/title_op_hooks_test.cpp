// The overrides of the title's movie playback and saving-message waits, over
// the guest fixture with fakes of the bodies they replace.

#include <gtest/gtest.h>

#include <string>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/model.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/tests/replaced_body_fakes.h"
#include "title/hooks/title_op_hooks.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;

// Fake time in nanoseconds, starting at 1 s. SetUp does not put it back, so a test may rely only
// on how far it moves, not on its value.
int64_t g_now = 1'000'000'000;
int64_t FakeClock() { return g_now; }

class TitleOpHooksTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    GetSettings().skip_intro.Set(false);
    testing::ResetFakes();
    // 7 differs from the 1 the hook answers for a skipped movie, so the result alone tells whether
    // the replaced body ran.
    testing::Fakes().movie_result = 7;
    SetMonotonicClockForTesting(&FakeClock);
  }
  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    // The settings live outside the fixture and would carry over into the next test, so each one a
    // test here turns on is turned off again.
    GetSettings().skip_intro.Set(false);
    GetSettings().no_save_message_hold.Set(false);
    game_state::GetGameStateSettings().log_game_state.Set(false);
  }
  qel::testing::LogCapture log;
};

TEST_F(TitleOpHooksTest, IntroMoviesAreSkippedByTheirFullNameInAnyCase) {
  GetSettings().skip_intro.Set(true);
  // 75 characters, past the 64 that are read. The cut name must still count as no intro although
  // it begins with one.
  const std::string long_name = "DOLBY" + std::string(70, 'x');
  struct Row {
    std::string name;
    bool skipped;
    std::string logged;  // the name as logged
  };
  const Row rows[] = {
      {"LEGAL", true, "LEGAL"},
      {"tarrow_logo", true, "tarrow_logo"},
      {"PELLAM_logo", true, "PELLAM_logo"},
      {"Dolby", true, "Dolby"},
      {"DOLBY_2", false, "DOLBY_2"},          // longer than an intro name
      {"LEGALESE", false, "LEGALESE"},
      {"intro_city", false, "intro_city"},
      {long_name, false, long_name.substr(0, 64)},
      // The name ends at its first zero byte.
      {std::string("LeGaL") + std::string(1, '\0') + "junk", true, "LeGaL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row below expects the movie list to hold just its own name, so the record starts afresh
    // for each row. The reset comes before the result is set again, as in SetUp.
    testing::ResetFakes();
    testing::Fakes().movie_result = 7;
    // One byte more than the name leaves room for the ending zero. The copy takes size() bytes
    // instead of stopping at a zero, so the row with a zero inside its name reaches guest memory
    // whole.
    const u32 name = env.Alloc(static_cast<u32>(row.name.size() + 1));
    std::memcpy(g.Host(name), row.name.data(), row.name.size());
    // The name is the second argument and so arrives in r4, where the hook reads it.
    const u32 result = env.Call<u32>(kPlayMovieAddress, 0u, name);
    if (row.skipped) {
      EXPECT_EQ(result, 1u);
      EXPECT_TRUE(testing::Fakes().movies.empty());
      // The capture spans all rows, so a count of 1 holds only while no two rows log the same
      // line. A repeated movie needs another spelling, as LEGAL and LeGaL have.
      EXPECT_EQ(log.Count(3, {"corvale: skip_intro: skipped movie " + row.logged}), 1);
    } else {
      EXPECT_EQ(result, 7u);
      EXPECT_EQ(testing::Fakes().movies, std::vector<u32>{name});
      EXPECT_EQ(log.Count(3, {"corvale: playing movie " + row.logged}), 1);
      EXPECT_EQ(log.Count(3, {"corvale: movie " + row.logged + " returned 7"}), 1);
    }
  }
  EXPECT_EQ(ReadMovieName(base, 0), "");
  // skip_intro is still on here. An empty name is not looked up among the intros, so the call goes
  // through to the body and brings back its 7.
  EXPECT_EQ(env.Call<u32>(kPlayMovieAddress, 0u, 0u), 7u) << "no name plays";
}

TEST_F(TitleOpHooksTest, WithSkipIntroOffEveryIntroMoviePlays) {
  for (const char* movie : {"LEGAL", "Tarrow_Logo", "Pellam_Logo", "DOLBY"}) {
    EXPECT_EQ(env.Call<u32>(kPlayMovieAddress, 0u, env.AddText(movie)), 7u);
    EXPECT_EQ(log.Count(3, {std::string("corvale: playing movie ") + movie}), 1);
    EXPECT_EQ(log.Count(3, {std::string("corvale: movie ") + movie + " returned 7"}), 1);
  }
  EXPECT_EQ(testing::Fakes().movies.size(), 4u);
}

TEST_F(TitleOpHooksTest, TheSaveMessageQueryAnswersZeroWithTheSettingOn) {
  // With the setting off the answer comes from the title's own constant, so guest memory must hold
  // 1.0 before the first call.
  env.PutTitle<float>(::corvale::guest::core::title::kFloatOne, 1.0f);
  GetSettings().no_save_message_hold.Set(false);
  EXPECT_EQ(env.Call<float>(kSaveMessageMinTimeAddress), 1.0f) << "the title's own second";
  GetSettings().no_save_message_hold.Set(true);
  EXPECT_EQ(env.Call<float>(kSaveMessageMinTimeAddress), 0.0f);
}

TEST_F(TitleOpHooksTest, TheSaveMessageHoldIsMeasuredForTheGameStateLog) {
  // The fake body moves the clock by 1.25 s while it runs, which gives the measured hold an exact
  // length without any real waiting.
  testing::Fakes().hold = [] { g_now += 1'250'000'000; };
  env.Call(kSaveMessageHoldAddress);
  EXPECT_EQ(testing::Fakes().holds, 1);
  // With the log setting off the body has run all the same, and only the line is left out.
  EXPECT_EQ(log.Count(3, {"save message held"}), 0);
  game_state::GetGameStateSettings().log_game_state.Set(true);
  env.Call(kSaveMessageHoldAddress);
  EXPECT_EQ(testing::Fakes().holds, 2);
  EXPECT_EQ(log.Count(3, {"corvale: load_waits: save message held 1.250 s"}), 1);
}

// The save worker's requested load holds the saving message through its
// guest address, so the override measures it as well.
TEST_F(TitleOpHooksTest, TheRequestedSaveLoadHoldsThroughTheOverride) {
  const u32 manager = env.Alloc(852768);
  // The save routine gets this block as its manager, so it works on memory the test has allocated.
  env.FakeAt(AddressOf(::corvale::guest::script::routine::SaveManagerInstance)).Returns(manager);
  env.FakeAt(AddressOf(::corvale::guest::console::routine::QueryPerformanceCounter));
  auto& read = env.FakeAt(AddressOf(::corvale::guest::platform::routine::SaveContentRead));
  testing::Fakes().hold = [] { g_now += 500'000'000; };
  game_state::GetGameStateSettings().log_game_state.Set(true);
  env.Call(AddressOf(::corvale::guest::script::routine::ReadRequestedContent), 0u);
  // One content read and one hold show that the routine itself ran through to the saving message
  // and that the hold was not called twice.
  EXPECT_EQ(read.calls().size(), 1u);
  EXPECT_EQ(testing::Fakes().holds, 1);
  EXPECT_EQ(log.Count(3, {"corvale: load_waits: save message held 0.500 s"}), 1);
}

}  // namespace
}  // namespace corvale::title::hooks
