#include "title/glyphs/prompt_sheet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/autoplay/png.h"
#include "title/glyphs/glyph_module.h"
#include "guest/kit/called_routines.h"

namespace corvale::glyphs {
namespace {

using guest::u32;

constexpr u32 kPhysicalWindow = 0xA0000000;
constexpr u32 kSheetPhysical = 0x00800000;  // the title's sheet texture
constexpr u32 kMovedPhysical = 0x00900000;  // where a reloaded sheet goes
constexpr u32 kEntry = 0x1234;              // its handle-table index

// The title's fetch constant of a 256 x 256 sheet at physical `texture`.
FetchWords GameConstant(u32 texture) { return {0x80000002, texture | 6, 255 | 255 << 13, 0, 0, 0}; }

// A button sheet: an opaque disc in every cell of the top row, transparent
// elsewhere; the probe at (23, 22) gets `ink_alpha`.
Image ButtonSheet(uint8_t ink_alpha) {
  Image image(256, 256);
  for (const SheetCell& cell : kSheetCellTable) {
    const int cx = (cell.x0 + cell.x1) / 2, cy = (cell.y0 + cell.y1) / 2, r = (cell.x1 - cell.x0) / 2 - 2;
    for (int y = cell.y0; y < cell.y1; ++y) {
      for (int x = cell.x0; x < cell.x1; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        uint8_t* p = image.At(x, y);
        p[0] = static_cast<uint8_t>(40 + x % 200), p[1] = 90, p[2] = static_cast<uint8_t>(200 - y % 150), p[3] = 255;
      }
    }
  }
  image.At(23, 22)[3] = ink_alpha;
  return image;
}

// Keyboard and mouse setting values the tests change, put back at the end.
struct SettingsGuard {
  ~SettingsGuard() {
    kbm::KbmSettings& s = kbm::GetKbmSettings();
    (void)s.mode.SetFromCode("auto");
    (void)s.prompt_icons.SetFromCode("true");
    (void)s.shift.SetFromCode("lb");
    (void)s.debug_dump_prompts.SetFromCode("");
    (void)s.debug_log.SetFromCode("false");
  }
};

// A job a test holds on to: it "runs" until the test lets it end.
std::unique_ptr<SheetJob> g_held_job;
void HoldJob(std::unique_ptr<SheetJob> job) { g_held_job = std::move(job); }
void NoThread(std::unique_ptr<SheetJob>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class PromptSheetTest : public guest::testing::GuestTest {
 protected:
  explicit PromptSheetTest(bool physical_heap = true) {
    if (physical_heap)
      env.address_space().AddHeap(kPhysicalWindow, 0x20000000, qel::kernel::kProtectReadWrite, &region_);
    set_ = std::make_unique<qel::hid::KeyBindingSet>("prompt_test_keys", kbm::BindingRows());
    ResetGlyphStateForTesting(env.thread_state().memory, kPhysicalWindow, {set_.get(), &kbm::GetKbmSettings()});
    GetGlyphState().ready = true;
    PutSheet(kSheetPhysical, ButtonSheet(255));
    object_ = PutObject(kEntry, "ui_x360buttons", 200, GameConstant(kSheetPhysical));
  }
  ~PromptSheetTest() override {
    if (g_held_job) RunSheetJob(std::move(g_held_job));
    WaitForDrawing();
    SetSheetThreadStarterForTesting(nullptr);
    g_held_job.reset();
    ResetGlyphStateForTesting(nullptr, kPhysicalWindow, {});
  }

  void PutSheet(u32 physical, const Image& image) {
    TileImage(image, std::span<uint8_t>(base + kPhysicalWindow + physical, 0x40000));
  }
  // An object named `name` in handle-table entry `entry` with `words` at +`offset`.
  u32 PutObject(u32 entry, std::string_view name, u32 offset, const FetchWords& words) {
    const u32 object = env.Alloc(1024);
    std::memcpy(base + object + 8, name.data(), name.size());
    PutWords(object + offset, words);
    g.Write<u32>(::corvale::guest::core::title::kHandleTable + entry * 4, object);
    return object;
  }
  void PutWords(u32 address, const FetchWords& words) {
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(address + static_cast<u32>(i) * 4, words[i]);
  }
  FetchWords WordsAt(u32 address) {
    FetchWords words;
    for (size_t i = 0; i < words.size(); ++i) words[i] = g.Read<u32>(address + static_cast<u32>(i) * 4);
    return words;
  }
  FetchWords Constant() { return WordsAt(object_ + 200); }
  FetchWords KbmConstant() {
    return MakeKbmConstant(GameConstant(kSheetPhysical), GetGlyphState().key_sheet & 0x1FFFFFFF);
  }

  static void Frames(int n) {
    for (int i = 0; i < n; ++i) UpdatePromptSheet();
  }
  static void WaitForDrawing() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      {
        DrawnSheet& drawn = GetDrawnSheet();
        std::lock_guard lock(drawn.lock);
        if (!drawn.drawing) return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the drawing never ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Keyboard prompts on until the key sheet is shown.
  void ShowKeySheet() {
    Mode("kbm");
    Frames(1);
    WaitForDrawing();
    Frames(1);
    ASSERT_EQ(Constant(), KbmConstant());
  }
  static void Mode(const char* mode) { ASSERT_TRUE(kbm::GetKbmSettings().mode.SetFromCode(mode)); }

  SettingsGuard settings_guard_;
  qel::kernel::GuestRegion region_{0xA1000000, 0x01000000};
  std::unique_ptr<qel::hid::KeyBindingSet> set_;
  u32 object_ = 0;
};

TEST_F(PromptSheetTest, KeyboardPromptsSwapTheSheetAndThePadPutsTheGamesBack) {
  qel::testing::LogCapture log;
  // The key caps in the picture use the key-label font when the machine has one.
  if (const std::filesystem::path font = FindKeyLabelFont(); !font.empty()) {
    const std::string bytes = qel::testing::ReadFile(font);
    GetGlyphState().font_bytes.assign(bytes.begin(), bytes.end());
  }
  Mode("pad");
  Frames(3);
  EXPECT_FALSE(GetGlyphState().known) << "the pad does not look for the sheet between searches";

  Mode("kbm");
  Frames(1);
  EXPECT_TRUE(GetGlyphState().known);
  EXPECT_EQ(GetGlyphState().constant_address, object_ + 200);
  EXPECT_EQ(log.Count(3, {fmt::format("corvale_glyphs: button sheet at {:08X}, fetch constant at {:08X} (asset {:04X})",
                                      kSheetPhysical, object_ + 200, kEntry)}),
            1);
  EXPECT_EQ(Constant(), GameConstant(kSheetPhysical)) << "nothing changes before a sheet is drawn";
  WaitForDrawing();
  Frames(1);
  const GlyphState& s = GetGlyphState();
  ASSERT_NE(s.key_sheet, 0u);
  EXPECT_EQ(s.key_sheet % 0x10000, 0u);
  EXPECT_EQ(region_.BlockSize(s.key_sheet), 0x155000u);
  EXPECT_EQ(Constant(), KbmConstant());
  ASSERT_TRUE(s.uploaded);
  EXPECT_EQ(std::memcmp(base + s.key_sheet, s.uploaded->data(), kKbmSheetBytes), 0);

  // The uploaded sheet, read back from guest memory, for a person to look at.
  const Image sheet = ReadKbmSheet(std::span<const uint8_t>(base + s.key_sheet, kKbmSheetBytes));
  EXPECT_EQ(sheet.At(46, 44)[3], 255) << "cell A holds a key cap";
  const std::filesystem::path picture = std::filesystem::path(::testing::TempDir()) / "uploaded_key_sheet.png";
  ASSERT_TRUE(autoplay::WritePng(picture, SheetPicture(std::span<const uint8_t>(base + s.key_sheet, kKbmSheetBytes))));
  if (const char* keep = std::getenv("CORVALE_KEEP_SCREENSHOTS")) {
    std::error_code ec;
    std::filesystem::copy_file(picture, std::filesystem::path(keep) / picture.filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }

  Mode("pad");
  Frames(1);
  EXPECT_EQ(Constant(), GameConstant(kSheetPhysical)) << "back to the pad";
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: prompts show the pad"}), 1);

  Mode("kbm");
  Frames(1);
  EXPECT_EQ(Constant(), KbmConstant()) << "the drawn sheet is shown again at once";
  ASSERT_TRUE(kbm::GetKbmSettings().prompt_icons.SetFromCode("false"));
  Frames(1);
  EXPECT_EQ(Constant(), GameConstant(kSheetPhysical)) << "prompt_icons off";
  EXPECT_EQ(log.Count(4, {"corvale_glyphs:"}), 0);
}

TEST_F(PromptSheetTest, ASheetThatMovesIsFoundAgainAndRedrawn) {
  qel::testing::LogCapture log;
  ShowKeySheet();
  const SharedBytes first = GetGlyphState().uploaded;

  // The title reloads its sheet: a new object in another entry, the texture elsewhere.
  PutSheet(kMovedPhysical, ButtonSheet(230));
  g.Write<u32>(::corvale::guest::core::title::kHandleTable + kEntry * 4, 0);
  const u32 moved = PutObject(7, "ui_x360buttons", 64, GameConstant(kMovedPhysical));
  while (GetGlyphState().frame % 60 != 59) Frames(1);
  Frames(1);
  EXPECT_EQ(GetGlyphState().constant_address, moved + 64);
  EXPECT_EQ(log.Count(3, {fmt::format("corvale_glyphs: the button sheet moved from {:08X} to {:08X}", object_ + 200,
                                      moved + 64)}),
            1);
  EXPECT_EQ(GetGlyphState().saved, GameConstant(kMovedPhysical));
  WaitForDrawing();
  Frames(1);
  EXPECT_NE(GetGlyphState().uploaded, first) << "redrawn from the new capture";
  EXPECT_EQ(WordsAt(moved + 64), MakeKbmConstant(GameConstant(kMovedPhysical), GetGlyphState().key_sheet & 0x1FFFFFFF));
}

TEST_F(PromptSheetTest, AChangedBindingRedrawsOnceTheRunningJobHasEnded) {
  qel::testing::LogCapture log;
  SetSheetThreadStarterForTesting(&HoldJob);
  ASSERT_TRUE(kbm::GetKbmSettings().debug_log.SetFromCode("true"));
  ASSERT_TRUE(kbm::GetKbmSettings().debug_dump_prompts.SetFromCode("/tmp/prompt pictures"));
  GetGlyphState().font_bytes = {1, 2, 3};
  Mode("kbm");
  Frames(1);
  ASSERT_TRUE(g_held_job) << "the first drawing";
  std::unique_ptr<SheetJob> running = std::move(g_held_job);
  EXPECT_EQ(running->slots[8].labels[0], "SHIFT");
  EXPECT_EQ(running->captured, GetGlyphState().captured);
  EXPECT_EQ(running->font_bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(running->dump_folder, "/tmp/prompt pictures");
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: drawing the keyboard and mouse sheet: A=SPACE X=F B=E Y=Q BACK=BKSP "
                          "START=ESC LS=WASD RS=mousemove LB=SHIFT RB=R RT=mouse0 LT=mouse1 RIGHT=2 LEFT=1 DOWN=4 "
                          "UP=3 L3=C R3=TAB LEFT/RIGHT=1+2 UP/DOWN=3+4"}),
            1);
  running->dump_folder.clear();  // nothing written by the drawings below

  ASSERT_TRUE(kbm::GetKbmSettings().shift.SetFromCode("none"));
  Frames(5);
  EXPECT_FALSE(g_held_job) << "no second job while one runs";
  RunSheetJob(std::move(running));
  Frames(1);
  ASSERT_TRUE(g_held_job) << "the changed cells start a new drawing";
  EXPECT_EQ(g_held_job->slots[8].kind, kKeepGamePicture);
  EXPECT_EQ(log.Count(3, {"LB=pad RB=R"}), 1);
  g_held_job->dump_folder.clear();
  EXPECT_EQ(Constant(), GameConstant(kSheetPhysical)) << "the outdated sheet is not shown";
  RunSheetJob(std::move(g_held_job));
  Frames(1);
  EXPECT_EQ(Constant(), KbmConstant());
}

TEST_F(PromptSheetTest, AThreadThatCannotStartLeavesNoDrawingPending) {
  qel::testing::LogCapture log;
  SetSheetThreadStarterForTesting(&NoThread);
  Mode("kbm");
  Frames(1);
  EXPECT_EQ(log.Count(4, {"corvale_glyphs: cannot start the sheet drawing"}), 1);
  {
    DrawnSheet& drawn = GetDrawnSheet();
    std::lock_guard lock(drawn.lock);
    EXPECT_FALSE(drawn.drawing);
  }
  SetSheetThreadStarterForTesting(&HoldJob);
  Frames(1);
  EXPECT_TRUE(g_held_job) << "the next frame tries again";
}

TEST_F(PromptSheetTest, ASheetWhoseInkIsTooFaintIsRefused) {
  qel::testing::LogCapture log;
  PutSheet(kSheetPhysical, ButtonSheet(200));
  Mode("kbm");
  Frames(1);
  EXPECT_FALSE(GetGlyphState().known);
  EXPECT_FALSE(GetGlyphState().captured);
  EXPECT_EQ(log.Count(4, {fmt::format("corvale_glyphs: the texture at {:08X} does not look like the button sheet",
                                      kSheetPhysical)}),
            1);
  PutSheet(kSheetPhysical, ButtonSheet(201));
  while (GetGlyphState().frame % 60 != 0) Frames(1);
  EXPECT_TRUE(GetGlyphState().known) << "the next search takes the sheet";
}

TEST_F(PromptSheetTest, OnlyAnObjectNamedExactlyLikeTheSheetIsSearched) {
  const struct {
    std::string_view name;
    bool found;
  } cases[] = {
      {"ui_x360buttons", true}, {"ui_x360buttonsX", false}, {"ui_x360button", false}, {"UI_X360BUTTONS", false}};
  for (const auto& c : cases) {
    const u32 object = PutObject(9, c.name, 1000, GameConstant(kSheetPhysical));
    EXPECT_EQ(FindSheetConstant(object), c.found ? object + 1000 : 0) << c.name;
  }
  // The constant lies at 1000 at the most, and the object must be readable for 1,024 bytes.
  const u32 far = PutObject(9, "ui_x360buttons", 1004, GameConstant(kSheetPhysical));
  EXPECT_EQ(FindSheetConstant(far), 0u);
  const u32 edge = 0x4FFFFC00 + 0x100;  // past the scratch heap's end by 256 bytes
  EXPECT_EQ(FindSheetConstant(edge), 0u);
  EXPECT_EQ(FindSheetConstant(0xFFFFFE00), 0u);
  EXPECT_EQ(FindSheetConstant(0), 0u);
}

TEST_F(PromptSheetTest, TheTitleOverwritingTheConstantLosesTheSheet) {
  qel::testing::LogCapture log;
  ShowKeySheet();
  const FetchWords other = {0x80000002, 0x00C00006, 0x3FF, 0, 0, 0};
  PutWords(object_ + 200, other);
  while (GetGlyphState().frame % 15 != 0) Frames(1);
  EXPECT_FALSE(GetGlyphState().known);
  EXPECT_EQ(Constant(), other) << "nothing is written";
  EXPECT_EQ(log.Count(3, {fmt::format("corvale_glyphs: the fetch constant at {:08X} no longer holds the sheet",
                                      object_ + 200)}),
            1);
}

class PromptSheetWithoutMemoryTest : public PromptSheetTest {
 protected:
  PromptSheetWithoutMemoryTest() : PromptSheetTest(false) {
    // The title's sheet still has to be readable: a heap that hands out nothing.
    env.address_space().AddHeap(kPhysicalWindow, 0x20000000, qel::kernel::kProtectReadWrite);
  }
};

TEST_F(PromptSheetWithoutMemoryTest, AFailedAllocationTurnsKeyPromptsOffForGood) {
  qel::testing::LogCapture log;
  Mode("kbm");
  Frames(1);
  WaitForDrawing();
  Frames(200);
  EXPECT_EQ(log.Count(4, {"corvale_glyphs: cannot allocate the keyboard and mouse sheet: "}), 1);
  EXPECT_TRUE(GetGlyphState().allocation_failed);
  EXPECT_EQ(GetGlyphState().key_sheet, 0u);
  EXPECT_EQ(Constant(), GameConstant(kSheetPhysical)) << "the title's own glyphs";
  Mode("pad");
  Frames(1);
  EXPECT_EQ(Constant(), GameConstant(kSheetPhysical));
  EXPECT_TRUE(GetGlyphState().known);
}

}  // namespace
}  // namespace corvale::glyphs
