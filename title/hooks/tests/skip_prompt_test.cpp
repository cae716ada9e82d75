// The cutscene skip prompt: its texts in the UI languages with pad and
// keyboard labels, and the overlay in a real window under a private X server
// (screenshots), drawn while its slot is live and gone once it expires.

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/app/testing/xvfb.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/cutscenes.h"
#include "title/hooks/monotonic_clock.h"

namespace corvale::cutscenes {
namespace {

using settings_menu::UiLanguage;

int64_t g_now = 10'000'000'000;
int64_t FakeClock() { return g_now; }
constexpr int64_t kMs = 1'000'000;

UiLanguage g_language = UiLanguage::kEnglish;
bool g_keyboard = false;
UiLanguage Language() { return g_language; }
// What the PC Settings menu shows for a pad button: with keyboard and mouse
// in use, the bound key.
std::string Label(std::string_view action, std::string_view pad) {
  if (!g_keyboard) return std::string(pad);
  if (action == "a") return "Space";
  if (action == "start") return "Esc";
  if (action == "y") return "Q";
  return "?";
}

class SkipPromptTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMonotonicClockForTesting(&FakeClock);
    ResetForTesting();
    SetPromptSources({.language = &Language, .label = &Label});
  }
  void TearDown() override {
    SetPromptSources({});
    SetMonotonicClockForTesting(nullptr);
    g_language = UiLanguage::kEnglish;
    g_keyboard = false;
  }
};

TEST_F(SkipPromptTextTest, EachKindInEachLanguageWithPadAndKeyLabels) {
  struct Row {
    UiLanguage language;
    bool keyboard;
    int kind;
    std::string text;
  };
  const Row rows[] = {
      {UiLanguage::kEnglish, false, 1, "START, then Y  Skip cutscene"},
      {UiLanguage::kEnglish, false, 2, "Y  Skip cutscene"},
      {UiLanguage::kEnglish, false, 3, "START  Skip cutscene"},
      {UiLanguage::kEnglish, false, 4, "A / START  Skip"},
      {UiLanguage::kEnglish, true, 1, "Esc, then Q  Skip cutscene"},
      {UiLanguage::kEnglish, true, 2, "Q  Skip cutscene"},
      {UiLanguage::kEnglish, true, 3, "Esc  Skip cutscene"},
      {UiLanguage::kEnglish, true, 4, "Space / Esc  Skip"},
      {UiLanguage::kGerman, false, 1, "START, dann Y  Zwischensequenz \xC3\xBC" "berspringen"},
      {UiLanguage::kGerman, false, 2, "Y  Zwischensequenz \xC3\xBC" "berspringen"},
      {UiLanguage::kGerman, false, 3, "START  Zwischensequenz \xC3\xBC" "berspringen"},
      {UiLanguage::kGerman, false, 4, "A / START  \xC3\x9C" "berspringen"},
      {UiLanguage::kGerman, true, 1, "Esc, dann Q  Zwischensequenz \xC3\xBC" "berspringen"},
      {UiLanguage::kGerman, true, 4, "Space / Esc  \xC3\x9C" "berspringen"},
      {UiLanguage::kFrench, false, 1, "START, puis Y  Passer la cin\xC3\xA9matique"},
      {UiLanguage::kFrench, false, 4, "A / START  Passer"},
      {UiLanguage::kItalian, false, 1, "START, poi Y  Salta il filmato"},
      {UiLanguage::kItalian, true, 4, "Space / Esc  Salta"},
      {UiLanguage::kSpanish, false, 1, "START, luego Y  Saltar cinem\xC3\xA1tica"},
      {UiLanguage::kSpanish, false, 4, "A / START  Saltar"},
      {UiLanguage::kEnglish, false, 0, ""},
      {UiLanguage::kEnglish, false, 5, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    g_language = row.language;
    g_keyboard = row.keyboard;
    EXPECT_EQ(PromptText(row.kind), row.text);
  }
}

TEST_F(SkipPromptTextTest, AChangedTextIsLoggedOnce) {
  qel::testing::LogCapture log;
  ShowPrompt(1, g_now + 4000 * kMs);
  ShowPrompt(1, g_now + 4000 * kMs);
  EXPECT_EQ(log.Count(3, {"corvale: cutscenes: prompt shows \"START, then Y  Skip cutscene\""}), 1);
  g_keyboard = true;
  ShowPrompt(1, g_now + 4000 * kMs);
  EXPECT_EQ(log.Count(3, {"prompt shows \"Esc, then Q  Skip cutscene\""}), 1);
  ShowPrompt(0, g_now);
  EXPECT_EQ(log.Lines().size(), 2u) << "hiding logs nothing";
  // Once the slot has expired the same text counts as new.
  ShowPrompt(1, g_now + 100 * kMs);
  g_now += 100 * kMs;
  ShowPrompt(1, g_now + 100 * kMs);
  EXPECT_EQ(log.Count(3, {"prompt shows \"Esc, then Q  Skip cutscene\""}), 3);
}

// The overlay in a real window.
class SkipPromptWindowTest : public SkipPromptTextTest {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    SkipPromptTextTest::SetUp();
    ASSERT_TRUE(ui_.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui_.Start("skip prompt test");
    ASSERT_TRUE(ui_.HasRenderer()) << "the window has no renderer";
    RegisterSkipPrompt(ui_);
  }
  void TearDown() override {
    if (!display_.Missing().empty()) return;
    ui_.Stop();
    SkipPromptTextTest::TearDown();
  }

  // Saves the second frame from now (a window that sizes itself to its text
  // shows from its second frame on) and returns the brightest channel value in the box
  // around the bottom centre where the prompt goes.
  int Shoot(const std::string& name) {
    const std::filesystem::path file = folder_ / (name + ".png");
    ui_.PumpEvents();
    ui_.DrawFrame();
    ui_.CaptureNextFrame(file);
    ui_.PumpEvents();
    ui_.DrawFrame();
    const qel::Expected<void> saved = ui_.GetCaptureResult();
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
      ADD_FAILURE() << "cannot read " << file;
      return -1;
    }
    int brightest = 0;
    for (int y = height * 80 / 100; y < height * 95 / 100; ++y) {
      for (int x = width * 30 / 100; x < width * 70 / 100; ++x) {
        const unsigned char* at = pixels + (static_cast<size_t>(y) * width + x) * 4;
        brightest = std::max({brightest, int{at[0]}, int{at[1]}, int{at[2]}});
      }
    }
    stbi_image_free(pixels);
    if (const char* keep = std::getenv("CORVALE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    return brightest;
  }

  static inline qel::app::testing::SuiteDisplay display_;
  qel::testing::TempFolder folder_;
  qel::app::UISystem ui_;
};

TEST_F(SkipPromptWindowTest, TheLivePromptIsDrawnAndAnExpiredOneIsNot) {
  EXPECT_EQ(Shoot("skip-prompt-none"), 0) << "no prompt yet";
  g_keyboard = true;
  ShowPrompt(1, g_now + 4000 * kMs);
  EXPECT_GT(Shoot("skip-prompt-keys"), 150) << "the text is drawn";
  g_keyboard = false;
  ShowPrompt(4, g_now + 250 * kMs);
  EXPECT_GT(Shoot("skip-prompt-movie"), 150);
  // No hook calls again: the deadline alone ends the prompt.
  g_now += 250 * kMs;
  EXPECT_EQ(Shoot("skip-prompt-expired"), 0);
}

}  // namespace
}  // namespace corvale::cutscenes
