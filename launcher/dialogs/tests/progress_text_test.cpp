#include "launcher/dialogs/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvale::launcher {
namespace {

TEST(ProgressTextTest, InstallProgressCountsEveryFileAsAQuarterMegabyte) {
  const struct {
    uint64_t bytes_done, bytes_total, files_done, files_total;
    double expected;
  } cases[] = {
      {0, 0, 0, 0, 0.0},                  // nothing to do
      {0, 0, 5, 10, 0.5},                 // ten empty files, five done
      {131072, 262144, 0, 1, 0.25},       // half of one file's bytes
      {262144, 262144, 1, 1, 1.0},
      {500, 100, 7, 2, 1.0},              // counters past their totals
      {0, 1ull << 40, 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(InstallProgressFraction(c.bytes_done, c.bytes_total, c.files_done, c.files_total), c.expected)
        << c.bytes_done << " " << c.bytes_total << " " << c.files_done << " " << c.files_total;
  }
}

TEST(ProgressTextTest, GameFilesAreNamedByTheirTopFolderAndLanguage) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"Regions/FRE/level.pak", "levels (French)"},
      {"cinematics/intro.wmv", "cutscenes"},
      {"default.xex", ""},
      {"", ""},
      {"Sound\\ENG\\music.xwb", "sound (English)"},
      {"media/Ger/x/y.bin", "media (German)"},
      {"REGIONS/ita/", "levels (Italian)"},
      {"audio/spa", "audio"},  // no folder after the language
      {"audio/spanish/a.bin", "audio"},
      {"Ünï/ENG/a", "Ünï (English)"},  // only ASCII letters are lowered
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeGameFile(c.path), c.expected) << c.path;
}

TEST(ProgressTextTest, TimeLeftPhrases) {
  const struct {
    double seconds;
    const char* expected;
  } cases[] = {
      {0, "Less than a minute left"},       {49.9, "Less than a minute left"},
      {50, "About a minute left"},          {89, "About a minute left"},
      {90, "About 2 minutes left"},         {149, "About 2 minutes left"},
      {150, "About 3 minutes left"},        {3599, "About 60 minutes left"},
      {3600, "More than an hour left"},     {7199.9, "More than an hour left"},
      {7200, "More than 2 hours left"},     {1e9, "More than 2 hours left"},
  };
  for (const auto& c : cases) EXPECT_EQ(PhraseTimeLeft(c.seconds), c.expected) << c.seconds;
}

TEST(ProgressTextTest, CountsAndSizes) {
  EXPECT_EQ(FormatCount(0), "0");
  EXPECT_EQ(FormatCount(999), "999");
  EXPECT_EQ(FormatCount(1000), "1,000");
  EXPECT_EQ(FormatCount(1234567), "1,234,567");
  EXPECT_EQ(FormatCount(std::numeric_limits<uint64_t>::max()), "18,446,744,073,709,551,615");
  EXPECT_EQ(FormatMegabytes(524287), "0 MB");
  EXPECT_EQ(FormatMegabytes(524288), "1 MB");
  EXPECT_EQ(FormatMegabytes(1073741824), "1,024 MB");
  // Rounds up past the top without wrapping round to 0.
  EXPECT_EQ(FormatMegabytes(std::numeric_limits<uint64_t>::max()), "17,592,186,044,416 MB");
  EXPECT_EQ(FormatGigabytes(0), "0.0 GB");
  EXPECT_EQ(FormatGigabytes(1ull << 30), "1.0 GB");
  EXPECT_EQ(FormatGigabytes(6979321856), "6.5 GB");
}

// The fraction at time t that makes the measured time left `left`, when the
// oldest sample is (0, 0).
double FractionFor(double t, double left) { return t / (left + t); }

TEST(TimeLeftEstimatorTest, NothingIsShownForTheFirstFiveSecondsUnlessDone) {
  TimeLeftEstimator estimator;
  for (double t = 0; t < 5; t += 1) {
    estimator.AddSample(t, t / 100);
    EXPECT_EQ(estimator.Text(), "") << t;
  }
  estimator.AddSample(4.5, 1.0);
  EXPECT_EQ(estimator.Text(), "Less than a minute left");
  estimator.AddSample(4.6, 0.5);  // under 0.25 s after the last: ignored
  EXPECT_EQ(estimator.estimate(), 0.0);
}

TEST(TimeLeftEstimatorTest, CountsDownAndJumpsOnlyBeyondTwentySecondsAndAFifth) {
  const struct {
    double first;   // measured at 10 s
    double second;  // measured at 20 s; the first counted down is first - 10
    double expected;
  } cases[] = {
      {200, 190, 190},  // agrees
      {200, 220, 190},  // 30 off, a fifth of 190 is 38: counts down
      {200, 230, 230},  // 40 off: jumps
      {60, 65, 50},     // 15 off, under 20: counts down
      {60, 75, 75},     // 25 off: jumps
      {60, 25, 25},     // 25 off the other way: jumps
      {9000, 100, 100},  // the first clamped to 7200; far off: jumps
      {100, 9000, 7200},  // at the cap the measurement stands
  };
  for (const auto& c : cases) {
    TimeLeftEstimator estimator;
    estimator.AddSample(0, 0);
    estimator.AddSample(10, FractionFor(10, c.first));
    EXPECT_NEAR(estimator.estimate(), std::min(c.first, 7200.0), 1e-6);
    estimator.AddSample(20, FractionFor(20, c.second));
    EXPECT_NEAR(estimator.estimate(), c.expected, 1e-6) << c.first << " then " << c.second;
  }
}

TEST(TimeLeftEstimatorTest, WithoutProgressAcrossTheWindowTheEstimateStands) {
  TimeLeftEstimator estimator;
  estimator.AddSample(0, 0);
  estimator.AddSample(10, FractionFor(10, 200));
  ASSERT_NEAR(estimator.estimate(), 200, 1e-6);
  // From 40 s on the window starts at the 10 s sample, which had the same
  // fraction.
  const double stuck = FractionFor(10, 200);
  estimator.AddSample(40, stuck);
  estimator.AddSample(50, stuck);
  EXPECT_NEAR(estimator.estimate(), 200, 1e-6);  // not counted down
  EXPECT_EQ(estimator.Text(), "About 3 minutes left");
}

TEST(TimeLeftTrackerTest, TimesEachRunFromItsOwnStartOnTheClock) {
  int64_t now = 1'000'000'000;
  TimeLeftTracker tracker([&] { return now; });
  EXPECT_EQ(tracker.Update(1, 0.0), "");
  now += 4'000'000'000;
  EXPECT_EQ(tracker.Update(1, 0.004), "");  // 4 s in
  now += 6'000'000'000;
  EXPECT_EQ(tracker.Update(1, 0.01), "About 17 minutes left");  // 990 s for the rest
  EXPECT_EQ(tracker.Update(1, 0.5), "About 17 minutes left");   // no time passed: not a sample
  now += 1'000'000'000;
  EXPECT_EQ(tracker.Update(2, 0.9), "");  // a new run starts afresh
  now += 5'000'000'000;
  EXPECT_EQ(tracker.Update(2, 0.95), "Less than a minute left");
}

}  // namespace
}  // namespace corvale::launcher
