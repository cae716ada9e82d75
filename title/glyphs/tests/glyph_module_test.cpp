/*
 * Tests the choice of the key label font, the start of the glyph module and the controls panel as
 * it appears on screen. The font tests steer the search through WINDIR, the prompt font setting
 * and files in a temporary folder. The panel test feeds in a fake guest dialog, calls
 * UpdatePromptSheet as the frame step would, and reads pixels back from a captured picture.
 * Settings and glyph state are shared by the whole process, so guards and reset calls put them
 * back after a test.
 */
#include "title/glyphs/glyph_module.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/fixtures.h"
#include "runtime/base/testing/test_support.h"
#include "title/glyphs/layout_tracking.h"
#include "title/glyphs/prompt_sheet.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/guest_call.h"
#include "title/hooks/pad_filters.h"

namespace corvale::glyphs {
namespace {

constexpr std::string_view kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Works from the destructor so that the settings are also put back when an ASSERT leaves the test
// early.
struct PromptFontGuard {
  ~PromptFontGuard() {
    (void)kbm::GetKbmSettings().prompt_font.SetFromCode("");
    (void)kbm::GetKbmSettings().mode.SetFromCode("auto");
  }
};

// The content is no font. That is enough for the search, which goes by the file being there, and
// it is what the start test needs to see a file refused.
void Touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "font";
}

TEST(FindKeyLabelFontTest, TheSettingFirstThenTheWindowsFontsInOrder) {
  PromptFontGuard guard;
  qel::testing::ScopedEnvironment env;
  qel::testing::TempFolder temp;
  const std::filesystem::path fonts = temp / "Fonts";
  env.Set("WINDIR", temp.path().string());

  // This name comes first in the search order, so the folder has to be passed over and not just
  // lose to a better match.
  std::filesystem::create_directories(fonts / "segoeuib.ttf");  // a folder
  Touch(temp / "elsewhere.ttf");
  if (const std::string why = qel::testing::MakeFileLink(temp / "elsewhere.ttf", fonts / "arialbd.ttf");
      !why.empty()) {
    // Where links cannot be made, arialbd.ttf is simply absent and the checks below still hold.
    qel::testing::NoteLeftOut("a font that is a link", why);
  }
  Touch(fonts / "verdanab.ttf");
  // The files are added from the last choice to the first, so each new one has to win over those
  // already there.
  EXPECT_EQ(FindKeyLabelFont(), fonts / "verdanab.ttf");
  Touch(fonts / "tahomabd.ttf");
  EXPECT_EQ(FindKeyLabelFont(), fonts / "tahomabd.ttf");
  // The link has to go first: opening it for writing would write to its target and leave a link in
  // place.
  std::filesystem::remove(fonts / "arialbd.ttf");
  Touch(fonts / "arialbd.ttf");
  EXPECT_EQ(FindKeyLabelFont(), fonts / "arialbd.ttf") << "segoeuib.ttf missing, arialbd.ttf there";

  ASSERT_TRUE(kbm::GetKbmSettings().prompt_font.SetFromCode("/no/such/font.ttf"));
  EXPECT_EQ(FindKeyLabelFont(), std::filesystem::path("/no/such/font.ttf")) << "taken as it is";
}

// Has no settings guard and relies on the prompt font setting being empty, since a set path would
// be returned before any folder is searched.
TEST(FindKeyLabelFontTest, WithoutWindirTheFontsOfCWindowsThenDejaVu) {
  qel::testing::ScopedEnvironment env;
  env.Set("WINDIR", std::nullopt);
#ifdef _WIN32
  // The system's own fonts folder, which a test does not write in: the first
  // of the four that is a file there, else DejaVu where the drive has it
  // (under wine, whose current drive is the host's root), else none.
  std::vector<std::filesystem::path> candidates;
  for (const char* name : {"segoeuib.ttf", "arialbd.ttf", "tahomabd.ttf", "verdanab.ttf"}) {
    candidates.push_back(std::filesystem::path("C:\\Windows") / "Fonts" / name);
  }
  candidates.push_back(kDejaVuBold);
  std::filesystem::path expected;
  // Repeats the search by hand, because what the system folder holds differs from machine to
  // machine.
  for (const std::filesystem::path& font : candidates) {
    if (std::filesystem::is_regular_file(font) && !qel::testing::IsLink(font)) {
      expected = font;
      break;
    }
  }
  EXPECT_EQ(FindKeyLabelFont(), expected);
#else
  qel::testing::TempFolder temp;
  const std::filesystem::path before = std::filesystem::current_path();
  // The relative name is looked up from the current folder, so the search has to run from inside
  // the temporary one.
  std::filesystem::current_path(temp.path());
  // On this system "C:\Windows" is a relative name like any other.
  const std::filesystem::path windows_font = std::filesystem::path("C:\\Windows") / "Fonts" / "segoeuib.ttf";
  const std::filesystem::path without = FindKeyLabelFont();
  Touch(windows_font);
  const std::filesystem::path with = FindKeyLabelFont();
  // Goes back before the checks, so that later tests do not start in a folder that has been
  // removed.
  std::filesystem::current_path(before);

  EXPECT_EQ(with, windows_font);
  // The fallback is checked only on machines that have it; the choice of the Windows name is
  // checked everywhere.
  if (std::filesystem::is_regular_file(kDejaVuBold)) {
    EXPECT_EQ(without, std::filesystem::path(kDejaVuBold));
  }
#endif
}

TEST(StartGlyphsTest, AFileThatIsNoFontLeavesTheDefaultsAndAWarning) {
  PromptFontGuard guard;
  qel::testing::ScopedEnvironment env;
  // A driver name that SDL does not know keeps it from opening a window, so this test needs no
  // display.
  env.Set("SDL_VIDEODRIVER", "no-such-driver");
  qel::testing::TempFolder temp;
  Touch(temp / "notes.ttf");
  ASSERT_TRUE(kbm::GetKbmSettings().prompt_font.SetFromCode((temp / "notes.ttf").string()));
  qel::testing::LogCapture log;
  qel::app::UISystem ui;
  ui.Start("glyph test");
  LoadPanelFont(ui);
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: panel font (default)"}), 1);
  EXPECT_EQ(GetGlyphState().panel_font, nullptr);

  guest::testing::GuestEnvironment guest;
  ASSERT_TRUE(StartGlyphs(*guest.thread_state().memory, 0xA0000000));
  ASSERT_TRUE(StartGlyphs(*guest.thread_state().memory, 0xA0000000)) << "a second launch";
  // One warning for each StartGlyphs. LoadPanelFont was given the same file earlier and adds none
  // with this text.
  EXPECT_EQ(
      log.Count(4, {fmt::format("corvale_glyphs: {} is not a usable TrueType font", (temp / "notes.ttf").string())}),
      2);
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: key label font built-in pixel font"}), 2);
  EXPECT_TRUE(GetGlyphState().font_bytes.empty());
  EXPECT_TRUE(GetGlyphState().ready);
  // Starting twice must leave one filter and one listener; a second registration would handle each
  // event twice.
  const auto filters = GetPadFilters();
  EXPECT_EQ(std::count(filters.begin(), filters.end(), &WatchLayoutButtons), 1);
  const auto listeners = dialog_ops::GetListeners();
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), &OnDialogOp), 1);

  if (std::filesystem::is_regular_file(kDejaVuBold)) {
    ASSERT_TRUE(kbm::GetKbmSettings().prompt_font.SetFromCode(std::string(kDejaVuBold)));
    LoadPanelFont(ui);
    EXPECT_EQ(log.Count(3, {fmt::format("corvale_glyphs: panel font {}", kDejaVuBold)}), 1);
    EXPECT_NE(GetGlyphState().panel_font, nullptr);
    ASSERT_TRUE(StartGlyphs(*guest.thread_state().memory, 0xA0000000));
    // The whole file is kept in memory, since the sheet worker parses the font from these bytes
    // for each drawing.
    EXPECT_EQ(GetGlyphState().font_bytes.size(), std::filesystem::file_size(kDejaVuBold));
  }
  // The glyph state outlives this test, while the UI and its fonts are destroyed at the end of it,
  // so the pointers are cleared first.
  ResetGlyphStateForTesting(nullptr, 0xA0000000, {});
  GetGlyphState().ui = nullptr;
  GetGlyphState().panel_font = nullptr;
}

// The title's controller layout screen, as far as the panel cares: a dark
// backdrop with a pad picture on the left.
class FakeLayoutScreen final : public qel::ui::DialogBase {
 public:
  bool Draw(ImGuiIO& io) override {
    // The game's frame lies under every window.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    // Positions are fractions of the screen, so a test can work out where to look: the centre of
    // the green button is at 0.33 of the width and 0.42 of the height.
    const float w = io.DisplaySize.x, h = io.DisplaySize.y;
    draw->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), IM_COL32(13, 20, 51, 255));
    draw->AddRectFilled(ImVec2(0.06f * w, 0.30f * h), ImVec2(0.40f * w, 0.70f * h), IM_COL32(70, 70, 80, 255), 40.0f);
    draw->AddCircleFilled(ImVec2(0.33f * w, 0.42f * h), 0.03f * h, IM_COL32(40, 200, 60, 255));
    draw->AddText(ImVec2(0.06f * w, 0.15f * h), IM_COL32(255, 255, 255, 255), "CONTROLLER LAYOUT");
    return true;
  }
  int GetDrawOrder() const override { return -1; }
};

class LayoutPanelTest : public guest::testing::GuestTest {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    // A skip here leaves out the test body, but TearDown still runs, with screen_ empty.
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    ResetLayoutTrackingForTesting();
    ResetGlyphStateForTesting(env.thread_state().memory, 0xA0000000, {&bindings_, &kbm::GetKbmSettings()});
    // The pixel positions in the checks hold for a picture of 1280 x 720, so the window must not
    // take the size of the display.
    ASSERT_TRUE(ui_.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui_.Start("glyph panel test");
    ASSERT_TRUE(ui_.HasRenderer());
    LoadPanelFont(ui_);
    GetGlyphState().ready = true;
    // Counts as the first dialog: a count of 1 means no panel and 2 means the panel is up.
    screen_ = ui_.AddDialog(layout_screen_);
  }
  void TearDown() override {
    screen_.Reset();
    ResetGlyphStateForTesting(nullptr, 0xA0000000, {});
    GetGlyphState().ui = nullptr;
    GetGlyphState().panel_font = nullptr;
    ResetLayoutTrackingForTesting();
  }

  void Frame() {
    ui_.PumpEvents();
    ui_.DrawFrame();
  }
  // Draws a frame into `name`.png; returns its pixels (RGBA).
  std::vector<uint8_t> Shoot(const std::string& name) {
    const std::filesystem::path file = folder_ / (name + ".png");
    // The capture has to be asked for before the frame that it is to record.
    ui_.CaptureNextFrame(file);
    Frame();
    EXPECT_TRUE(ui_.GetCaptureResult());
    int width = 0, height = 0, channels = 0;
    // The last argument forces four channels whatever the file holds, which the fixed stride in At
    // depends on.
    unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr || width != 1280 || height != 720) {
      ADD_FAILURE() << "no 1280 x 720 picture in " << file;
      if (pixels) stbi_image_free(pixels);
      // An all-zero picture of the right size keeps the pixel reads that follow inside the vector
      // after the failure is recorded.
      return std::vector<uint8_t>(1280 * 720 * 4);
    }
    std::vector<uint8_t> result(pixels, pixels + 1280 * 720 * 4);
    stbi_image_free(pixels);
    if (const char* keep = std::getenv("CORVALE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    return result;
  }
  static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y) {
    // Rows run from the top, 4 bytes to a pixel: (605, 615) is at (615 x 1280 + 605) x 4 =
    // 3151220.
    return pixels.data() + (y * 1280 + x) * 4;
  }
  // Pixels of the keys' colour (1.0, 0.8, 0.35) inside the panel's right half.
  static int KeyPixels(const std::vector<uint8_t>& pixels) {
    int count = 0;
    for (int y = 160; y < 630; ++y) {
      for (int x = 900; x < 1190; ++x) {
        const uint8_t* p = At(pixels, x, y);
        // The colour is about (255, 204, 89) in bytes. The limits leave room for smoothed edges
        // and shut out white text, whose green is above 225.
        count += p[0] > 200 && p[1] > 140 && p[1] < 225 && p[2] < 120;
      }
    }
    return count;
  }
  // The title showing its layout dialog, as the dialog-op hook reports it.
  void ShowLayoutDialog() {
    const std::string text = "DialogShowOp DG_ControllerLayout";
    // Stands in for the guest's describe method: it writes the text, with its closing zero, to the
    // guest address passed in r4.
    auto& describe = env.AddFake().Does(
        [text](guest::PPCContext& c, guest::u8* b) { std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1); });
    const guest::u32 vtable = env.Alloc(128);
    // Only the describe slot is filled in. The first word of the fake op points at this table,
    // which is how the method is found.
    g.Write<guest::u32>(vtable + title::hooks::kDescribeSlotOffset, describe.address());
    const guest::u32 op = env.Alloc(80);
    g.Write<guest::u32>(op, vtable);
    dialog_ops::Offer(dialog_ops::DialogOp::kShow, op, ctx, base);
  }

  static inline qel::app::testing::SuiteDisplay display_;
  PromptFontGuard guard_;
  qel::testing::TempFolder folder_;
  qel::hid::KeyBindingSet bindings_{"panel_test_keys", kbm::BindingRows()};
  qel::app::UISystem ui_;
  FakeLayoutScreen layout_screen_;
  qel::UniqueGuard screen_;
};

TEST_F(LayoutPanelTest, ThePanelShowsBesideTheLayoutOnlyWhilePanelVisibleIsSet) {
  qel::testing::LogCapture log;
  // Comes before the dialog is shown, because it registers the listener that Offer has to reach.
  ASSERT_TRUE(StartGlyphs(*env.thread_state().memory, 0xA0000000));
  ASSERT_TRUE(kbm::GetKbmSettings().mode.SetFromCode("kbm"));
  ShowLayoutDialog();
  ASSERT_TRUE(GetGlyphFlags().layout_shown);
  UpdatePromptSheet();
  EXPECT_TRUE(GetGlyphFlags().panel_visible);
  EXPECT_EQ(ui_.GetDialogCount(), 2u);
  UpdatePromptSheet();
  EXPECT_EQ(ui_.GetDialogCount(), 2u) << "one panel at a time";

  Frame();  // the table sizes its columns from the first frame
  const std::vector<uint8_t> shown = Shoot("controls_panel_shown");
  // Inside the panel's padding, near its lower left corner: its background
  // (0.16, 0.10, 0.07) at 0.97 over the screen.
  const uint8_t* inside = At(shown, 605, 615);
  // Red: 0.16 x 255 = 40.8, taken at 0.97, plus 0.03 of the backdrop's 13, is about 40.
  EXPECT_NEAR(inside[0], 41, 4);
  EXPECT_NEAR(inside[1], 26, 4);
  EXPECT_NEAR(inside[2], 24, 6);
  EXPECT_GT(KeyPixels(shown), 200) << "the keys column";
  const uint8_t* pad = At(shown, 0.33 * 1280, 0.42 * 720);
  EXPECT_GT(pad[1], 150) << "the layout screen stays visible beside the panel";
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: keyboard and mouse controls panel shown"}), 1);

  // Back on the pad: the panel is taken down at its next draw.
  ASSERT_TRUE(kbm::GetKbmSettings().mode.SetFromCode("pad"));
  UpdatePromptSheet();
  // The flag falls at once while the dialog stays until it is drawn again, so the dialog count is
  // checked only after the next picture.
  EXPECT_FALSE(GetGlyphFlags().panel_visible);
  const std::vector<uint8_t> hidden = Shoot("controls_panel_hidden");
  EXPECT_EQ(KeyPixels(hidden), 0);
  // Blue is 51 on the bare backdrop and about 19 under the panel, so this pixel shows clearly
  // which of them is there.
  EXPECT_NEAR(At(hidden, 605, 615)[2], 51, 4) << "the layout screen's backdrop";
  EXPECT_EQ(ui_.GetDialogCount(), 1u);
  EXPECT_FALSE(GetGlyphFlags().panel_requested) << "a later showing asks again";

  // The dialog is not shown again here: the layout still counts as open, and the change of mode
  // alone brings the panel back.
  ASSERT_TRUE(kbm::GetKbmSettings().mode.SetFromCode("kbm"));
  UpdatePromptSheet();
  EXPECT_EQ(ui_.GetDialogCount(), 2u);
  EXPECT_GT(KeyPixels(Shoot("controls_panel_again")), 200);
}

}  // namespace
}  // namespace corvale::glyphs
