// The PC Settings panel in a real window under a private X server, with no
// title behind it: drawn on every page and with its overlays (screenshots),
// driven by keys and by the mouse, and a key captured from the X server.

#include <gtest/gtest.h>

#include <algorithm>

#include <SDL.h>
#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "runtime/app/testing/app_testing.h"
#include "runtime/app/testing/xdotool.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/files.h"
#include "runtime/kernel/title_runtime.h"
#include "title/hooks/cutscenes.h"
#include "title/hooks/ui_text_lookup.h"
#include "title/settings_menu/panel.h"
#include "title/settings_menu/tests/menu_fixture.h"

namespace corvale::settings_menu {
namespace {

using testing::MenuFixture;

// What the application does with the window's events: the input system
// hears keys and buttons.
class InputFeed final : public qel::ui::IUIEventListener {
 public:
  explicit InputFeed(qel::app::InputSystem& input) : input_(input) {}
  void OnUIEvent(const qel::ui::UIEvent& event) override {
    if (event.kind == qel::ui::kUIKeyDown || event.kind == qel::ui::kUIKeyUp) {
      input_.FeedKey(event.key, event.kind == qel::ui::kUIKeyDown);
    } else if (event.kind == qel::ui::kUIMouseDown || event.kind == qel::ui::kUIMouseUp) {
      input_.FeedMouseButton(event.button, event.kind == qel::ui::kUIMouseDown);
    }
  }

 private:
  qel::app::InputSystem& input_;
};

class PanelTest : public MenuFixture {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    MenuFixture::SetUp();
    ASSERT_TRUE(ui_.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui_.Start("settings menu test");
    ASSERT_TRUE(ui_.HasRenderer()) << "the window has no renderer";
    feed_guard_ = ui_.AddListener(feed_);
    // The UI system's fonts were not built when the menu started.
    InitSettingsMenu(ui_, input_);
    Set("corvale_kbm.mode", "pad");
    ASSERT_TRUE(ShowOp(kPcSettingsOp));
    Frame();
    Frame();
    ASSERT_EQ(ui_.GetDialogCount(), 1u);
  }
  void TearDown() override {
    if (!display_.Missing().empty()) return;
    feed_guard_.Reset();
    ui_.Stop();
    MenuFixture::TearDown();
  }

  void Frame() {
    ui_.PumpEvents();
    ui_.DrawFrame();
  }
  static void Push(SDL_Event event) { SDL_PushEvent(&event); }
  // A key pressed for one frame, then let go.
  void Key(SDL_Scancode scancode) {
    for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event{};
      event.type = type;
      event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.scancode = scancode;
      event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
      Push(event);
      Frame();
    }
  }
  // A click held for one frame; the pointer moves there a frame before.
  void Click(float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = static_cast<int>(x);
    move.motion.y = static_cast<int>(y);
    Push(move);
    Frame();
    for (const uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event event{};
      event.type = type;
      event.button.button = button;
      event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.button.x = static_cast<int>(x);
      event.button.y = static_cast<int>(y);
      Push(event);
      Frame();
    }
  }
  static float MidX(const PanelLayout::Box& box) { return (box.x0 + box.x1) / 2; }
  static float MidY(const PanelLayout::Box& box) { return (box.y0 + box.y1) / 2; }
  MenuPage Page() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().model.GetPage();
  }

  // Frames drawn into the whole window (true), or into its top left pixel
  // alone: the panel is laid out for the whole window either way, and SDL
  // clips away what the frame draws outside the pixel (a software fill of
  // the window for its dimmed backdrop alone).
  void DrawWholeWindow(bool whole) {
    SDL_Window* window = nullptr;
    for (uint32_t id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    const SDL_Rect pixel{0, 0, 1, 1};
    ASSERT_EQ(SDL_RenderSetViewport(SDL_GetRenderer(window), whole ? nullptr : &pixel), 0) << SDL_GetError();
  }

  // Saves the next frame as `name`.png and checks that the panel's window is
  // in it: its background inside its left edge, low down, over the dimmed
  // frame.
  void Shoot(const std::string& name) { Shoot(name, [](auto&&) {}); }
  // The same, `look(at)` reading the frame's pixels (at(x, y): RGBA).
  template <class Look>
  void Shoot(const std::string& name, Look look) {
    DrawWholeWindow(true);
    const std::filesystem::path file = folder_ / (name + ".png");
    ui_.CaptureNextFrame(file);
    Frame();
    const qel::Expected<void> saved = ui_.GetCaptureResult();
    ASSERT_TRUE(saved) << saved.error().message;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << name;
    const auto at = [&](int x, int y) -> const unsigned char* {
      return pixels + (static_cast<size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)) * 4;
    };
    const unsigned char* inside = at(static_cast<int>(LastPanelLayout().tabs.front().x0) - 8, height * 5 / 6);
    EXPECT_NEAR(inside[0], 32, 3) << name;
    EXPECT_NEAR(inside[1], 21, 3) << name;
    EXPECT_NEAR(inside[2], 15, 3) << name;
    const unsigned char* backdrop = at(5, 5);
    EXPECT_EQ(backdrop[0] + backdrop[1] + backdrop[2], 0) << name;
    look(at);
    stbi_image_free(pixels);
    if (const char* keep = std::getenv("CORVALE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      std::filesystem::create_directories(keep, ec);
      std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }

  static inline qel::app::testing::SuiteDisplay display_;
  qel::testing::TempFolder folder_;
  InputFeed feed_{input_};
  qel::UniqueGuard feed_guard_;
};

// A failed save is said where the current row's help is, in the accent
// colour, until a save works; the help comes back then.
TEST_F(PanelTest, AFailedSaveIsSaidInPlaceOfTheHelpLine) {
  Focus("row.vibration");
  const auto accent_in = [&](const std::string& text, bool expected, const std::string& name) {
    Frame();
    const PanelLayout layout = LastPanelLayout();
    const auto found = std::find_if(layout.texts.begin(), layout.texts.end(),
                                    [&](const PanelLayout::Text& t) { return t.text == text; });
    ASSERT_NE(found, layout.texts.end()) << text;
    Shoot(name, [&](const auto& at) {
      // Text pixels of the accent colour (255, 194, 84) inside its box.
      int accent = 0;
      for (int y = static_cast<int>(found->box.y0); y < static_cast<int>(found->box.y1); ++y) {
        for (int x = static_cast<int>(found->box.x0); x < static_cast<int>(found->box.x1); ++x) {
          const unsigned char* p = at(x, y);
          accent += std::abs(p[0] - 255) + std::abs(p[1] - 194) + std::abs(p[2] - 84) < 40 ? 1 : 0;
        }
      }
      EXPECT_EQ(accent > 20, expected) << name << ": " << accent << " accent pixels";
    });
  };
  const std::string help(ui_text::LookupText(UiLanguage::kEnglish, "help.vibration"));
  const std::string notice(ui_text::LookupText(UiLanguage::kEnglish, "notice.save_failed"));
  accent_in(help, false, "help-line");
  {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().save_failed = true;
  }
  accent_in(notice, true, "save-failed");
  {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().save_failed = false;
  }
  accent_in(help, false, "help-line-again");
}

TEST_F(PanelTest, EveryPageAndEveryOverlayIsDrawn) {
  ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, "hid.vibration", "true"));  // a locked row
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));           // the banner
  Set("corvale.fps", "%s%n%s%n");  // a value no choice has, drawn as it is
  Frame();
  EXPECT_EQ(LastPanelLayout().tabs.size(), kMenuPageCount);
  EXPECT_GT(LastPanelLayout().restart_button.x1, LastPanelLayout().restart_button.x0) << "the banner's button";
  for (size_t page = 0; page < kMenuPageCount; ++page) {
    {
      std::lock_guard lock(GetMenuState().lock);
      GetMenuState().model.SelectPage(static_cast<MenuPage>(page));
    }
    Frame();
    Shoot("page-" + std::to_string(page));
    EXPECT_FALSE(LastPanelLayout().rows.empty()) << page;
  }
  GetMenuState().scroll_target.store(static_cast<int64_t>(Focus("row.vibration")));
  Frame();
  Shoot("locked-row");

  Focus("action.a");
  Command(MenuCommand::kAccept);
  ASSERT_EQ(Mode(), MenuMode::kCapturing);
  Shoot("capture-overlay");
  Command(MenuCommand::kBack);

  Focus("row.reset_page");
  Command(MenuCommand::kAccept);
  ASSERT_EQ(Mode(), MenuMode::kConfirmResetPage);
  Shoot("confirmation-overlay");
  EXPECT_EQ(ui_.GetDialogCount(), 1u);
}

// A row's tag sits level with its label, and the advanced section's arrow
// points down beside "Hide" (its rows showing), to the right beside "Show".
TEST_F(PanelTest, TagsSitLevelWithTheirLabelsAndTheArrowFollowsTheSection) {
  const auto text = [](std::string_view wanted) -> std::optional<PanelLayout::Box> {
    for (const PanelLayout::Text& t : LastPanelLayout().texts) {
      if (t.text == wanted) return t.box;
    }
    return std::nullopt;
  };
  {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().model.SelectPage(MenuPage::kGraphics);
  }
  Frame();
  for (const auto& [label, tag] : {std::pair{"Resolution scale", "Restart"}}) {
    SCOPED_TRACE(label);
    const std::optional<PanelLayout::Box> at = text(label);
    const std::optional<PanelLayout::Box> tagged = text(tag);
    ASSERT_TRUE(at && tagged);
    EXPECT_NEAR(MidY(*tagged), MidY(*at), 1.0f);
  }
  {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().model.SelectPage(MenuPage::kUpdates);
  }
  Frame();
  // The page's first row, and its first tag.
  const std::optional<PanelLayout::Box> check = text("Check for updates");
  const std::optional<PanelLayout::Box> next_start = text("Next start");
  ASSERT_TRUE(check && next_start);
  EXPECT_NEAR(MidY(*next_start), MidY(*check), 1.0f);

  Focus("row.advanced");
  Frame();
  EXPECT_TRUE(text("Show"));
  EXPECT_FALSE(LastPanelLayout().advanced_open);
  Command(MenuCommand::kAccept);
  Frame();
  EXPECT_TRUE(text("Hide"));
  EXPECT_TRUE(LastPanelLayout().advanced_open);
  EXPECT_FALSE(text("> Advanced")) << "the arrow is drawn, not written";
  Shoot("advanced-open");
}

// A drawn text that leaves its space, as "text": box past space; empty when
// it fits.
std::string Misfit(const PanelLayout::Text& t) {
  constexpr float kSlack = 0.5f;  // rounding of the measures
  const PanelLayout::Box& b = t.box;
  const PanelLayout::Box& s = t.space;
  if (b.x0 >= s.x0 - kSlack && b.y0 >= s.y0 - kSlack && b.x1 <= s.x1 + kSlack && b.y1 <= s.y1 + kSlack) return {};
  return fmt::format("\"{}\": {:.0f},{:.0f}..{:.0f},{:.0f} past {:.0f},{:.0f}..{:.0f},{:.0f}", t.text, b.x0, b.y0,
                     b.x1, b.y1, s.x0, s.y0, s.x1, s.y1);
}

}  // namespace

// A window of the fit test, as its size.
void PrintTo(const WindowSize& window, std::ostream* out) { *out << window.width << "x" << window.height; }

namespace {

// Run at each of the smallest windows.
class PanelFitTest : public PanelTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SDL_Window* window = nullptr;
    for (uint32_t id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    SDL_SetWindowSize(window, GetParam().width, GetParam().height);
    Frame();
    Frame();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    ASSERT_EQ(w, GetParam().width);
    ASSERT_EQ(h, GetParam().height);
  }
  void SetLanguage(UiLanguage language) {
    GetMenuState().language.store(language);
    language_ = ui_text::LanguageCode(language);
  }
  // Draws a frame and notes its texts, and the ones that do not fit, each
  // where it first does not. What it reads is the layout, never a pixel:
  // the frame is drawn into one pixel (some 2,400 frames a window size, which
  // took 2.5 ms each drawn whole).
  void Check() {
    DrawWholeWindow(false);
    Frame();
    EXPECT_FALSE(LastPanelLayout().texts.empty());
    for (const PanelLayout::Text& text : LastPanelLayout().texts) {
      const std::string seen = std::string(language_) + " " + text.text;
      seen_.insert(seen);
      if (const std::string misfit = Misfit(text); !misfit.empty()) misfits_.emplace(seen, misfit);
    }
  }
  void SetMode(MenuMode mode) {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().model.SetMode(mode);
  }
  void SetSaveFailed(bool failed) {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().save_failed = failed;
  }
  size_t VisibleCount() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().model.VisibleRows().size();
  }
  const MenuRow* Current() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().model.CurrentRow();
  }
  void SelectAt(MenuPage page, size_t row) {
    std::lock_guard lock(GetMenuState().lock);
    GetMenuState().model.SelectPage(page);
    GetMenuState().model.SelectRow(row);
  }
  // Every row of the pages current in turn (its help line shown), each
  // choice and switch of the row shown in turn.
  void CheckEveryRow(std::initializer_list<MenuPage> pages) {
    for (const MenuPage p : pages) {
      const auto page = static_cast<size_t>(p);
      SelectAt(static_cast<MenuPage>(page), 0);
      for (size_t i = 0; i < VisibleCount(); ++i) {
        SelectAt(static_cast<MenuPage>(page), i);
        const MenuRow* row = Current();
        ASSERT_NE(row, nullptr);
        const size_t states = row->kind == RowKind::kChoice   ? row->choices.size()
                              : row->kind == RowKind::kToggle ? 2
                                                              : 1;
        for (size_t step = 0; step < states; ++step) {
          Check();
          if (states > 1) Command(MenuCommand::kRight);
        }
      }
    }
  }

  std::string_view language_ = "eng";
  std::map<std::string, std::string> misfits_;  // by the text after its language's code
  std::set<std::string> seen_;  // every text drawn, after its language's code
};

TEST_P(PanelFitTest, EveryTextFitsItsRowAndThePanelAtTheSmallestWindowInEveryLanguage) {
  // The banner shows; the Graphics page shows its advanced rows.
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));
  Focus("row.advanced");
  Command(MenuCommand::kAccept);
  size_t most_choices = 0;
  for (const MenuRow& row : MenuRows()) most_choices = std::max(most_choices, row.choices.size());
  // The buttons of the prompts keep the keys bound from the start (LB has
  // Shift); the other bindings hold two keys each, every named key among
  // them, and one the longest default, three keys.
  const auto bind = [&] {
    const char* const keys[] = {"Space", "Return", "Escape", "Backspace", "LMB", "RMB", "MMB", "WheelUp", "WheelDown"};
    size_t k = 0;
    for (const MenuRow& row : MenuRows()) {
      if (row.kind != RowKind::kKeyBinding) continue;
      Set(row.key, fmt::format("{},{}", keys[k % std::size(keys)], keys[(k + 4) % std::size(keys)]));
      ++k;
    }
    for (const auto& [key, text] :
         {std::pair{"corvale_keys.a", "Space,Return"}, std::pair{"corvale_keys.start", "Escape"},
          std::pair{"corvale_keys.y", "Q"}, std::pair{"corvale_keys.x", "F,V,Mouse4"}, std::pair{"corvale_keys.lb", ""},
          std::pair{"corvale_keys.rb", "R"}, std::pair{"corvale_keys.dpad_left", "1,Left,WheelDown"}}) {
      Set(key, text);
    }
    Set("corvale_kbm.shift", "lb");
  };
  for (int language = 0; language < 5; ++language) {
    SetLanguage(static_cast<UiLanguage>(language));
    bind();

    Set("gpu.xenos.present_effect", "fsr");
    Set("corvale_kbm.aim", "raw");
    CheckEveryRow({MenuPage::kDisplay, MenuPage::kGraphics, MenuPage::kControls, MenuPage::kKeys, MenuPage::kGameplay,
                   MenuPage::kUpdates});
    // The rows that show only with another upscaler or aim.
    Set("gpu.xenos.present_effect", "cas");
    Set("corvale_kbm.aim", "stick");
    CheckEveryRow({MenuPage::kGraphics, MenuPage::kControls});
    // Keyboard-and-mouse play: the prompts name keys.
    Set("corvale_kbm.mode", "kbm");
    for (const std::string_view label : {"action.a", "row.vibration"}) {
      Focus(label);
      Check();
    }
    Set("corvale_kbm.mode", "pad");

    // The key capture's box for every action, and every confirmation.
    for (const MenuRow& row : MenuRows()) {
      if (row.kind != RowKind::kKeyBinding) continue;
      Focus(row.label);
      SetMode(MenuMode::kCapturing);
      Check();
    }
    for (const MenuMode mode : {MenuMode::kConfirmRestart, MenuMode::kConfirmResetPage, MenuMode::kConfirmResetAll,
                                MenuMode::kConfirmRollback}) {
      SetMode(mode);
      Check();
    }
    SetMode(MenuMode::kBrowsing);

    // A failed save's notice, in place of the help line.
    SetSaveFailed(true);
    Check();
    SetSaveFailed(false);

    // Every row set on the command line (its tag "Locked"), each choice of
    // each row in turn.
    for (size_t c = 0; c < most_choices; ++c) {
      for (const MenuRow& row : MenuRows()) {
        if (row.choices.empty()) continue;
        for (const auto& [key, value] : row.choices[c % row.choices.size()].sets) Set(key, value);
      }
      for (const MenuRow& row : MenuRows()) {
        for (const std::string& key : RowKeys(row)) {
          ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, key, Text(key))) << key;
        }
      }
      for (size_t page = 0; page < kMenuPageCount; ++page) {
        SelectAt(static_cast<MenuPage>(page), 0);
        Check();
      }
      for (const MenuRow& row : MenuRows()) {
        for (const std::string& key : RowKeys(row)) (void)registry_->Reset(key);
      }
    }
  }
  for (const auto& [text, misfit] : misfits_) ADD_FAILURE() << text.substr(0, 4) << misfit;
  // The walk drew every label, help line and choice in every language.
  for (int language = 0; language < 5; ++language) {
    const auto shown = [&](const std::string& text) {
      const std::string code(ui_text::LanguageCode(static_cast<UiLanguage>(language)));
      EXPECT_TRUE(seen_.contains(code + " " + text)) << code << " " << text;
    };
    const auto tr = [&](std::string_view key) {
      return std::string(ui_text::LookupText(static_cast<UiLanguage>(language), key));
    };
    shown(tr("notice.save_failed"));
    for (const MenuRow& row : MenuRows()) {
      shown(tr(row.label));
      shown(tr(row.help));
      for (const MenuChoice& choice : row.choices) {
        shown("<  " + (choice.label.starts_with('=') ? choice.label.substr(1) : tr(choice.label)) + "  >");
      }
    }
  }

  // Every page in each language but English, the window mode borderless.
  bind();
  Set("ui.fullscreen", "true");
  Set("ui.fullscreen_exclusive", "false");
  for (const UiLanguage language :
       {UiLanguage::kFrench, UiLanguage::kGerman, UiLanguage::kItalian, UiLanguage::kSpanish}) {
    SetLanguage(language);
    for (size_t page = 0; page < kMenuPageCount; ++page) {
      SelectAt(static_cast<MenuPage>(page), 0);
      Frame();
      Shoot(fmt::format("smallest-{}x{}-{}-page-{}", GetParam().width, GetParam().height, language_, page));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SmallestWindows, PanelFitTest, ::testing::ValuesIn(kSmallestWindows),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                           return fmt::format("{}x{}", info.param.width, info.param.height);
                         });

// The title launched with each console language: the panel and the
// cutscene skip prompt speak its language, or English for the languages the
// table has no texts in.
TEST_F(PanelTest, TheMenuStartedWithEachConsoleLanguageShowsIt) {
  struct Case {
    uint32_t console_language;
    const char* title;
    const char* first_tab;
    const char* skip_prompt;
  };
  const Case cases[] = {
      {1, "PC Settings", "Display", "START, then Y  Skip cutscene"},
      {2, "PC Settings", "Display", "START, then Y  Skip cutscene"},  // Japanese
      {3, "PC-Einstellungen", "Anzeige", "START, dann Y  Zwischensequenz \xC3\xBC" "berspringen"},
      {4, "Param\xC3\xA8tres PC", "Affichage", "START, puis Y  Passer la cin\xC3\xA9matique"},
      {5, "Ajustes de PC", "Pantalla", "START, luego Y  Saltar cinem\xC3\xA1tica"},
      {6, "Impostazioni PC", "Schermo", "START, poi Y  Salta il filmato"},
      {7, "PC Settings", "Display", "START, then Y  Skip cutscene"},
  };
  // As the application wires the prompt.
  cutscenes::SetPromptSources({.language = &MenuLanguage, .label = &ButtonLabel});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console_language);
    qel::kernel::TitleRuntime::Config config;
    config.kernel.language = c.console_language;
    auto runtime = qel::kernel::TitleRuntime::Create(qel::app::testing::EmptyTestImage(), config);
    ASSERT_TRUE(runtime) << runtime.error().message;
    ASSERT_TRUE(StartSettingsMenu(**runtime));
    Frame();
    std::vector<std::string> texts;
    for (const PanelLayout::Text& text : LastPanelLayout().texts) texts.push_back(text.text);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.title);
    EXPECT_EQ(texts[1], c.first_tab);
    EXPECT_EQ(cutscenes::PromptText(1), c.skip_prompt);
  }
  cutscenes::SetPromptSources({});
}

TEST_F(PanelTest, KeysDriveThePanelOnlyWhenKeyboardAndMousePlayIsOff) {
  Focus("row.vibration");
  const size_t row = Cursor();
  struct Step {
    SDL_Scancode key;
    std::string vibration;
    size_t cursor;
    MenuPage page;
  };
  const Step steps[] = {
      {SDL_SCANCODE_DOWN, "true", row + 1, MenuPage::kControls},
      {SDL_SCANCODE_UP, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_RETURN, "false", row, MenuPage::kControls},
      {SDL_SCANCODE_SPACE, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_LEFT, "false", row, MenuPage::kControls},
      {SDL_SCANCODE_RIGHT, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_LEFT, "false", row, MenuPage::kControls},
      {SDL_SCANCODE_DELETE, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_PAGEDOWN, "true", 0, MenuPage::kKeys},
      {SDL_SCANCODE_PAGEUP, "true", 0, MenuPage::kControls},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(SDL_GetScancodeName(step.key));
    Key(step.key);
    EXPECT_EQ(Text("hid.vibration"), step.vibration);
    EXPECT_EQ(Cursor(), step.cursor);
    EXPECT_EQ(Page(), step.page);
  }
  for (const char* mode : {"kbm", "auto"}) {
    SCOPED_TRACE(mode);
    Set("corvale_kbm.mode", mode);
    Key(SDL_SCANCODE_DOWN);
    Key(SDL_SCANCODE_PAGEDOWN);
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Cursor(), 0u);
    EXPECT_EQ(Page(), MenuPage::kControls);
    EXPECT_TRUE(IsMenuOpen());
  }
  Set("corvale_kbm.mode", "pad");
  Key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(IsMenuOpen());
  Frame();
  EXPECT_EQ(ui_.GetDialogCount(), 0u) << "the panel goes with the menu";
  EXPECT_FALSE(GetMenuState().panel_added.load());
}

TEST_F(PanelTest, TheMouseSelectsTabsAndRowsAndStepsAndResetsTheCurrentRow) {
  Click(MidX(LastPanelLayout().tabs[1]), MidY(LastPanelLayout().tabs[1]));
  ASSERT_EQ(Page(), MenuPage::kGraphics);
  Click(MidX(LastPanelLayout().tabs[2]), MidY(LastPanelLayout().tabs[2]));
  ASSERT_EQ(Page(), MenuPage::kControls);

  // The keyboard-and-mouse mode row: a Choice of auto, kbm and pad.
  const size_t choice = Focus("row.kbm_mode");
  Set("corvale_kbm.mode", "kbm");
  Focus("row.vibration");
  Frame();
  const PanelLayout::Box box = LastPanelLayout().rows.at(choice);
  Click(box.x0 + 10, MidY(box));
  EXPECT_EQ(Cursor(), choice) << "a click on another row selects it";
  EXPECT_EQ(Text("corvale_kbm.mode"), "kbm");
  Click(box.x0 + 10, MidY(box));
  EXPECT_EQ(Text("corvale_kbm.mode"), "auto") << "the left half steps back";
  Click(box.x1 - 10, MidY(box));
  EXPECT_EQ(Text("corvale_kbm.mode"), "kbm") << "the right half steps on";
  Click(box.x1 - 10, MidY(box));
  EXPECT_EQ(Text("corvale_kbm.mode"), "pad");
  Click(box.x1 - 10, MidY(box), SDL_BUTTON_RIGHT);
  EXPECT_EQ(Text("corvale_kbm.mode"), "auto") << "a right click resets";
}

TEST_F(PanelTest, AKeyPressedOnTheXServerIsAddedToTheBinding) {
  if (const std::string missing = qel::app::testing::XdotoolMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Set("corvale_keys.a", "Space");
  Focus("action.a");
  Command(MenuCommand::kAccept);
  Frame();
  ASSERT_EQ(Mode(), MenuMode::kCapturing);
  ASSERT_EQ(qel::app::testing::Xdotool("search --name 'settings menu test' windowfocus --sync"), 0);
  Frame();
  ASSERT_EQ(qel::app::testing::Xdotool("key q"), 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Mode() == MenuMode::kCapturing && std::chrono::steady_clock::now() < give_up) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Text("corvale_keys.a"), "Space,Q");
  while (GetMenuState().capture_thread_running.load() && std::chrono::steady_clock::now() < give_up) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace
}  // namespace corvale::settings_menu
