#include "launcher/dialogs/latched_dialog.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/reading_order.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/log.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

using testing::DialogHarness;

// Draws the panel with `body` between them, noting what each frame's
// controls returned.
struct TestDialog final : LatchedDialog {
  std::function<void(TestDialog&)> body;
  std::vector<std::string> fired;  // "frame:label" of each activation
  int frame = 0;

  bool Draw(ImGuiIO& io) override {
    const DrawnFrame this_frame = BeginFrame(io);
    BeginLauncherPanel(io, "##test");
    if (body) body(*this);
    EndLauncherPanel();
    ++frame;
    return true;
  }
  void Note(bool fired_now, std::string_view label) {
    if (fired_now) fired.push_back(std::to_string(frame) + ":" + std::string(label));
  }
  void DrawButton(std::string_view label, bool enabled = true) { Note(Button(label, enabled), label); }
  void DrawFocusedButton(std::string_view label) { Note(FocusedButton(label), label); }
  using LatchedDialog::CollapsingSection;
  using LatchedDialog::RadioChoice;
  using LatchedDialog::TakeLatchedClick;
  using LatchedDialog::TextFieldControl;
  using LatchedDialog::click_this_frame;
  using LatchedDialog::enter_this_frame;
  using LatchedDialog::latch_blocked;
};

// Where a logged item's middle is.
struct Spot {
  int x, y;
};
Spot Middle(const std::vector<LoggedItem>& items, std::string_view label) {
  const LoggedItem* item = ItemLog::Find(items, label);
  EXPECT_NE(item, nullptr) << label;
  if (!item) return {0, 0};
  return {static_cast<int>((item->min_x + item->max_x) / 2), static_cast<int>((item->min_y + item->max_y) / 2)};
}

class LatchedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.body = [](TestDialog& d) {
      d.DrawButton("First");
      d.DrawButton("Second");
    };
    harness.Show(dialog);
    harness.Frame();
    items = log.Take();
    first = Middle(items, "First");
    second = Middle(items, "Second");
  }

  ItemLog log;
  DialogHarness harness;
  TestDialog dialog;
  std::vector<LoggedItem> items;
  Spot first{}, second{};
};

// Lines break at spaces only: a setting's key keeps its dots, a word wider
// than the line stands alone, line feeds stay. (ImGui's own wrap breaks
// "gpu.d3d12.adapter" after a dot.)
TEST(LauncherPanelTest, LinesBreakAtSpacesOnlySoThatKeysStayWhole) {
  const auto chars = [](std::string_view part) { return static_cast<float>(part.size()); };
  const struct Case {
    const char* text;
    float width;
    const char* lines;
  } cases[] = {
      {"only with the setting gpu.d3d12.adapter -2.", 30.0f, "only with the setting\ngpu.d3d12.adapter -2."},
      {"set gpu.d3d12.adapter", 10.0f, "set\ngpu.d3d12.adapter"},
      {"a b c", 3.0f, "a b\nc"},
      {"one two\nthree four", 9.0f, "one two\nthree\nfour"},
      {"fits on one line", 40.0f, "fits on one line"},
      {"", 5.0f, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BreakLinesAtSpaces(c.text, c.width, chars), c.lines) << c.text;
  }
}

// The pixels of a screenshot the harness saved.
std::vector<unsigned char> Pixels(const std::filesystem::path& file) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
  if (pixels == nullptr) return {};
  std::vector<unsigned char> out(pixels, pixels + static_cast<size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return out;
}

// The panel's text in a window with a renderer, whose frames are saved.
class DrawnTextTest : public testing::WindowedDialogTest {
 protected:
  void SetUp() override {
    WindowedDialogTest::SetUp();
    if (harness_) harness_->Show(dialog);
  }
  TestDialog dialog;
};

// A line with Hebrew and Arabic words in it is drawn in its reading order,
// its Arabic letters joined: what the panel's text draws is what ImGui draws
// of the line put in visual order, whose joined forms' glyphs it asks for,
// not of the line as stored.
TEST_F(DrawnTextTest, TextIsDrawnInItsReadingOrder) {
  // rtl-עברית-é-العربية, the é with its combining accent after the e.
  const std::string logical =
      "Home: rtl-\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA-e\xCC\x81-\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"
      "\xD8\xA9";
  const std::string visual = VisualOrder(logical);
  ASSERT_NE(visual, logical);
  const auto shoot = [&](const std::function<void()>& draw, const char* name) {
    dialog.body = [&draw](TestDialog&) { draw(); };
    // The glyphs asked for in the first frame are there from the next.
    Shoot(name);
    return Pixels(folder / (std::string(name) + ".png"));
  };
  const auto raw = [](const std::string& text) {
    return [text] {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(text.data(), text.data() + text.size());
      ImGui::PopTextWrapPos();
      LogLastItem(text);
    };
  };
  bool has_letters = false;
  const std::vector<unsigned char> drawn = shoot(
      [&] {
        DrawWrappedTextIfAny(logical);
        has_letters = ImGui::GetFont()->FindGlyphNoFallback(0x05E2) && ImGui::GetFont()->FindGlyphNoFallback(0x0627);
      },
      "drawn");
  ASSERT_FALSE(drawn.empty());
  if (!has_letters) GTEST_SKIP() << "no font here draws Hebrew and Arabic letters";
  EXPECT_EQ(drawn, shoot(raw(visual), "visual")) << "not drawn in visual order";
  EXPECT_NE(drawn, shoot(raw(logical), "logical")) << "the font draws the letters alike either way";

  // The labels of a button, a radio button and a header alike, their ids
  // their own.
  const auto controls = [this](const std::string& button, const std::string& radio, const std::string& header,
                               bool ours) {
    return [this, button, radio, header, ours] {
      bool open = false;
      if (ours) {
        dialog.latch_blocked = true;  // no focus ring: the controls alone
        dialog.DrawButton(button);
        dialog.RadioChoice(radio, true);
        dialog.CollapsingSection(header, open);
        dialog.latch_blocked = false;
      } else {
        ImGui::Button(button.c_str(),
                      ImVec2(ImGui::CalcTextSize(button.c_str(), nullptr, true).x + 48.0f * GetUiScale(),
                             34.0f * GetUiScale()));
        ImGui::RadioButton(radio.c_str(), true);
        ImGui::SetNextItemOpen(false, ImGuiCond_Always);
        ImGui::CollapsingHeader(header.c_str(), 0);
      }
    };
  };
  const std::vector<unsigned char> labels =
      shoot(controls(logical, logical + "##radio", logical + "##header", true), "controls-drawn");
  EXPECT_EQ(labels, shoot(controls(visual, visual + "##radio", visual + "##header", false), "controls-visual"))
      << "a label not drawn in visual order";
  EXPECT_EQ(LabelAsRead(logical + "###mine"), visual + "###mine");
  // The glyphs a label draws are asked of the fonts as a text's are: salaam's
  // lam-alef (U+FEFC), in no text drawn before, is there once a button was.
  const std::string salaam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
  bool has_ligature = false;
  shoot(
      [&] {
        dialog.latch_blocked = true;
        dialog.DrawButton(salaam);
        dialog.latch_blocked = false;
        has_ligature = ImGui::GetFont()->FindGlyphNoFallback(0xFEFC) != nullptr;
      },
      "label-glyphs");
  EXPECT_TRUE(has_ligature) << "a label's glyphs were not asked for";
  // And a choice's: la's lam-alef (U+FEFB), in no text drawn before.
  bool has_choice_ligature = false;
  shoot(
      [&] {
        dialog.latch_blocked = true;
        dialog.RadioChoice("\xD9\x84\xD8\xA7", true);
        dialog.latch_blocked = false;
        has_choice_ligature = ImGui::GetFont()->FindGlyphNoFallback(0xFEFB) != nullptr;
      },
      "choice-glyphs");
  EXPECT_TRUE(has_choice_ligature) << "a choice's glyphs were not asked for";
  EXPECT_EQ(LabelAsRead("Later###later"), "Later###later");
}

TEST(LauncherPanelTest, UiScaleAndPanelFollowTheDisplay) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  // display: the display's scale as the UI system tells it, 0 not known.
  const struct {
    float width, height, display;
    float scale, panel_x, panel_width, panel_top;
  } cases[] = {
      {1280, 720, 0, 1, 260, 760, 57.6f},     {700, 720, 0, 1, 16, 668, 57.6f},
      {3840, 2160, 0, 3, 780, 2280, 172.8f},  {7680, 4320, 0, 3, 2700, 2280, 345.6f},
      {800, 600, 0, 1, 20, 760, 48.0f},       {640, 240, 0, 1, 16, 608, 24.0f},
      {3840, 2160, 2, 2, 1160, 1520, 172.8f},  // 192 dpi
      {2560, 1440, 1, 1, 900, 760, 115.2f},    // 96 dpi: a large window, no larger text
      {1280, 720, 2, 1, 260, 760, 57.6f},      // a window too low for its display's scale
      {3000, 1800, 2, 2, 740, 1520, 144.0f},
  };
  for (const auto& c : cases) {
    qel::ui::SetFrameDisplayScale(c.display);
    io.DisplaySize = ImVec2(c.width, c.height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    const float width = BeginLauncherPanel(io, "##panel_test");
    const ImVec2 pos = ImGui::GetWindowPos();
    const float child_width = ImGui::GetWindowWidth();
    const float body = ImGui::GetCurrentWindow()->FontWindowScale;
    EndLauncherPanel();
    ImGui::Render();
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at display scale " << c.display);
    EXPECT_FLOAT_EQ(GetUiScale(), c.scale);
    EXPECT_FLOAT_EQ(GetBodyTextScale(), c.scale * 1.15f);
    EXPECT_FLOAT_EQ(body, c.scale * 1.15f);
    EXPECT_FLOAT_EQ(width, c.panel_width);
    EXPECT_FLOAT_EQ(child_width, c.panel_width);
    EXPECT_FLOAT_EQ(pos.x, c.panel_x);
    EXPECT_EQ(pos.y, std::floor(c.panel_top));  // ImGui puts windows on whole pixels
  }
  qel::ui::SetFrameDisplayScale(0.0f);
  ImGui::DestroyContext(context);
}

// A button that would run past the column starts the next line, at the
// column's left; one that fits stays beside the one before it; one wider
// than the column stays on its own line, with no empty line above it.
TEST_F(LatchedDialogTest, AButtonThatWouldRunPastTheColumnStartsTheNextLine) {
  const std::string wide(90, 'm');
  const std::string wider(140, 'm');
  dialog.body = [&](TestDialog& d) {
    d.DrawButton("First");
    ImGui::SameLine();
    d.DrawButton(wide);
    d.DrawButton("A");
    ImGui::SameLine();
    d.DrawButton("B");
    DrawWrappedTextIfAny("above");
    d.DrawButton(wider);
  };
  harness.Frame();
  log.Take();
  harness.Frame();
  items = log.Take();
  const LoggedItem* first_button = ItemLog::Find(items, "First");
  const LoggedItem* wide_button = ItemLog::Find(items, wide);
  const LoggedItem* a = ItemLog::Find(items, "A");
  const LoggedItem* b = ItemLog::Find(items, "B");
  const LoggedItem* above = ItemLog::Find(items, "above");
  const LoggedItem* wider_button = ItemLog::Find(items, wider);
  ASSERT_TRUE(first_button && wide_button && a && b && above && wider_button);
  EXPECT_GT(wide_button->min_y, first_button->max_y);
  EXPECT_EQ(wide_button->min_x, first_button->min_x);
  EXPECT_EQ(b->min_y, a->min_y);
  EXPECT_GT(b->min_x, a->max_x);
  EXPECT_EQ(wider_button->min_x, first_button->min_x);
  EXPECT_LT(wider_button->min_y - above->max_y, 10.0f) << "an empty line above it";
}

// The fit is to the pixel: a button a pixel or a few too wide for what is
// left of its line starts the next one; one just as wide stays.
TEST_F(LatchedDialogTest, AButtonAFewPixelsTooWideForTheLineStartsTheNextOne) {
  struct Row {
    std::string before, button;
    float too_wide;  // the button's width less what the line has left
  };
  const Row rows[] = {{"Before 0", "Exact fit", 0.0f}, {"Before 1", "Over by 1", 1.0f}, {"Before 7", "Over by 7", 7.0f}};
  dialog.body = [&](TestDialog& d) {
    for (const Row& row : rows) {
      d.DrawButton(row.before);
      ImGui::SameLine();
      // What is left of the line made as wide as the button, less `too_wide`.
      const float width = ImGui::CalcTextSize(row.button.c_str(), nullptr, true).x + 48.0f * GetUiScale();
      ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x - width + row.too_wide, 0.0f));
      ImGui::SameLine(0.0f, 0.0f);
      d.DrawButton(row.button);
    }
  };
  harness.Frame();
  log.Take();
  harness.Frame();
  items = log.Take();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    const LoggedItem* before = ItemLog::Find(items, row.before);
    const LoggedItem* button = ItemLog::Find(items, row.button);
    ASSERT_TRUE(before && button);
    if (row.too_wide > 0) {
      EXPECT_GT(button->min_y, before->max_y);
      EXPECT_EQ(button->min_x, before->min_x);
    } else {
      EXPECT_EQ(button->min_y, before->min_y);
      EXPECT_GT(button->min_x, before->max_x);
    }
  }
}

// A button on a line of its own leaves beside its label the room a page's
// main button leaves, its label never against its edge.
TEST_F(LatchedDialogTest, AButtonLeavesRoomOnEachSideOfItsLabel) {
  float label_width = 0.0f;
  dialog.body = [&](TestDialog& d) {
    label_width = ImGui::CalcTextSize("OK").x;
    d.DrawButton("OK");
  };
  harness.Frame();
  log.Take();
  harness.Frame();
  items = log.Take();
  const LoggedItem* ok = ItemLog::Find(items, "OK");
  ASSERT_TRUE(ok);
  EXPECT_NEAR(ok->max_x - ok->min_x, label_width + 48.0f * GetUiScale(), 0.5f);
  EXPECT_NEAR(ok->max_y - ok->min_y, 34.0f * GetUiScale(), 0.5f);
}

// Beside a control taller than a button, by less than a pixel too, a button
// is as tall as its line and as wide as a page's main button; beside one
// just as tall it keeps its own size.
TEST_F(LatchedDialogTest, AButtonBesideATallerControlTakesItsLinesHeight) {
  struct Row {
    std::string button;
    float taller;  // the control beside it over a button's own height
  };
  const Row rows[] = {{"Level", 0.0f}, {"Half", 0.5f}, {"Eight", 8.0f}};
  float own = 0.0f;
  std::vector<float> labels;  // each label's width with the room beside it
  dialog.body = [&](TestDialog& d) {
    own = 34.0f * GetUiScale();
    labels.clear();
    for (const Row& row : rows) {
      labels.push_back(ImGui::CalcTextSize(row.button.c_str()).x + 48.0f * GetUiScale());
      ImGui::Dummy(ImVec2(40.0f, own + row.taller));
      ImGui::SameLine();
      d.DrawButton(row.button);
    }
  };
  harness.Frame();
  log.Take();
  harness.Frame();
  items = log.Take();
  ASSERT_EQ(labels.size(), std::size(rows));
  for (size_t i = 0; i < labels.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.button);
    const LoggedItem* button = ItemLog::Find(items, row.button);
    ASSERT_TRUE(button);
    EXPECT_NEAR(button->max_y - button->min_y, own + row.taller, 0.1f);
    EXPECT_NEAR(button->max_x - button->min_x, row.taller > 0 ? 220.0f * GetUiScale() : labels[i], 0.5f);
  }
}

// Beside a taller control that leaves less of its row than a main button's
// width (a window narrower than the pages allow), a button takes the rest of
// the row, never less than its label with the room beside it: it is not
// squeezed to its text.
TEST_F(LatchedDialogTest, AButtonBesideATallerControlInANarrowRowTakesTheRestOfIt) {
  float label = 0.0f;
  float rest = 0.0f;  // what the row leaves the button
  dialog.body = [&](TestDialog& d) {
    const float scale = GetUiScale();
    label = ImGui::CalcTextSize("Try anyway").x + 48.0f * scale;
    rest = label + 20.0f * scale;
    ASSERT_LT(rest, 220.0f * scale) << "the rest is narrower than a main button";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x - spacing - rest, 40.0f * scale));
    ImGui::SameLine();
    d.DrawButton("Try anyway");
  };
  harness.Frame();
  log.Take();
  harness.Frame();
  items = log.Take();
  const LoggedItem* button = ItemLog::Find(items, "Try anyway");
  ASSERT_TRUE(button);
  EXPECT_NEAR(button->max_x - button->min_x, rest, 0.5f);
  EXPECT_NEAR(button->max_y - button->min_y, 40.0f * GetUiScale(), 0.1f) << "as tall as its line";
}

// A choice's label breaks into lines where the column is too narrow for it,
// and stays the control the focus is on when the window's width moves its
// lines.
TEST_F(LatchedDialogTest, AChoiceWrapsItsLabelAndKeepsTheFocusOverItsLines) {
  const std::string label =
      "Play straight from the .iso file (uses no extra space, but the file must stay where it is)";
  dialog.body = [&](TestDialog& d) {
    d.DrawButton("Before");
    (void)d.RadioChoice(label, false);
    // ImGui's own, its label as it is, for its size.
    ImGui::RadioButton((label + "##plain").c_str(), false);
    LogLastItem("plain");
  };
  harness.Frame();
  DialogHarness::TabTap();
  harness.Frame();
  harness.Frame();
  ASSERT_EQ(dialog.FocusedLabel(), label);
  log.Take();
  harness.Frame();
  const std::vector<LoggedItem> whole = log.Take();
  const LoggedItem* wide = ItemLog::Find(whole, label);
  const LoggedItem* plain = ItemLog::Find(whole, "plain");
  ASSERT_TRUE(wide && plain);
  // Where it fits, the label whole on one line, as ImGui draws it.
  EXPECT_EQ(wide->max_x - wide->min_x, plain->max_x - plain->min_x);
  EXPECT_EQ(wide->max_y - wide->min_y, plain->max_y - plain->min_y);
  harness.Resize(700, 720);
  harness.Frame();
  const std::vector<LoggedItem> narrow = log.Take();
  const LoggedItem* wrapped = ItemLog::Find(narrow, label);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_LE(wrapped->max_x, 700.0f - 16.0f);
  EXPECT_GT(wrapped->max_y - wrapped->min_y, 1.5f * (wide->max_y - wide->min_y)) << "on more lines";
  EXPECT_EQ(dialog.FocusedLabel(), label);
}

TEST_F(LatchedDialogTest, AClickBetweenTwoFramesActivatesTheHoveredButtonOnce) {
  DialogHarness::Click(first.x, first.y);
  bool second_take = true;
  dialog.body = [&](TestDialog& d) {
    d.DrawButton("First");
    second_take = d.TakeLatchedClick(false, false);  // the same item again: the latch is gone
    d.DrawButton("Second");
  };
  harness.Frame();
  harness.Frame();
  harness.Frame();
  EXPECT_EQ(dialog.fired, std::vector<std::string>{"1:First"});
  EXPECT_FALSE(second_take);

  // The other button, over which the next click falls.
  DialogHarness::Click(second.x, second.y);
  harness.Frame();
  EXPECT_EQ(dialog.fired, (std::vector<std::string>{"1:First", "4:Second"}));
}

TEST_F(LatchedDialogTest, AClickWhosePressAFrameSawIsImGuisOwnClickOnly) {
  DialogHarness::MoveTo(first.x, first.y);
  DialogHarness::Press(first.x, first.y);
  harness.Frame();  // the button is held during this frame
  DialogHarness::Release(first.x, first.y);
  for (int i = 0; i < 3; ++i) harness.Frame();
  EXPECT_EQ(dialog.fired, std::vector<std::string>{"2:First"});
}

TEST_F(LatchedDialogTest, ResetLatchesDropsTheLatchesOfTheNextTwoFrames) {
  DialogHarness::Click(first.x, first.y);
  DialogHarness::EnterUp();
  harness.ui.PumpEvents();  // latched, not yet taken by a frame
  dialog.ResetLatches();
  std::vector<int> enter_frames;
  dialog.body = [&](TestDialog& d) {
    if (d.enter_this_frame) enter_frames.push_back(d.frame);
    d.DrawButton("First");
    d.DrawButton("Second");
  };
  harness.Frame();  // 1: nothing pending any more, and ignored
  DialogHarness::Click(first.x, first.y);
  DialogHarness::EnterUp();
  harness.Frame();  // 2: taken over and dropped
  EXPECT_TRUE(dialog.fired.empty());
  EXPECT_TRUE(enter_frames.empty());
  DialogHarness::Click(first.x, first.y);
  DialogHarness::EnterUp();
  harness.Frame();  // 3: acts
  EXPECT_EQ(dialog.fired, std::vector<std::string>{"3:First"});
  EXPECT_EQ(enter_frames, std::vector<int>{3});

  // Resets never leave the count below zero: later frames act at once.
  dialog.ResetLatches();
  for (int i = 0; i < 4; ++i) harness.Frame();
  DialogHarness::Click(second.x, second.y);
  harness.Frame();
  EXPECT_EQ(dialog.fired, (std::vector<std::string>{"3:First", "8:Second"}));
}

TEST_F(LatchedDialogTest, ADisabledButtonNeverFiresAndLeavesTheLatch) {
  bool latch_left = false;
  dialog.body = [&](TestDialog& d) {
    d.DrawButton("First", false);
    latch_left = d.click_this_frame;
    d.DrawButton("Second");
  };
  DialogHarness::Click(first.x, first.y);  // latched
  harness.Frame();
  EXPECT_TRUE(latch_left);
  DialogHarness::MoveTo(first.x, first.y);  // ImGui's own click
  DialogHarness::Press(first.x, first.y);
  harness.Frame();
  DialogHarness::Release(first.x, first.y);
  harness.Frame();
  harness.Frame();
  EXPECT_TRUE(dialog.fired.empty());
  const std::vector<LoggedItem> drawn = log.Items();
  const LoggedItem* logged = ItemLog::Find(drawn, "First");
  ASSERT_NE(logged, nullptr);
  EXPECT_FALSE(logged->enabled);
}

TEST_F(LatchedDialogTest, ABlockedLatchIsTakenByNoControlAndExpiresWithItsFrame) {
  bool open = false;
  bool radio = false;
  dialog.body = [&](TestDialog& d) {
    d.latch_blocked = d.frame == 1;
    d.DrawButton("First");
    d.DrawButton("Second");
    d.CollapsingSection("Section", open);
    radio = d.RadioChoice("Radio", false) || radio;
  };
  DialogHarness::Click(first.x, first.y);
  harness.Frame();  // 1: blocked
  harness.Frame();  // 2: the latch has expired
  EXPECT_TRUE(dialog.fired.empty());

  // The section and the radio choice take latched clicks too.
  const std::vector<LoggedItem> now = log.Items();
  const Spot section = Middle(now, "Section");
  DialogHarness::Click(section.x, section.y);
  harness.Frame();
  EXPECT_TRUE(open);
  harness.Frame();
  const Spot choice = Middle(log.Items(), "Radio");
  DialogHarness::Click(choice.x, choice.y);
  harness.Frame();
  EXPECT_TRUE(radio);
}

TEST_F(LatchedDialogTest, AFocusedButtonTakesTheLatchOnlyAsTheNavigationItem) {
  std::string navigated = "Second";
  dialog.body = [&](TestDialog& d) {
    // Navigation selects `navigated` (as the keyboard would).
    ImGui::SetFocusID(ImGui::GetID(navigated.c_str()), ImGui::GetCurrentWindow());
    d.DrawFocusedButton("First");
    d.DrawFocusedButton("Second");
  };
  DialogHarness::Click(first.x, first.y);
  harness.Frame();
  EXPECT_TRUE(dialog.fired.empty());

  navigated = "First";
  DialogHarness::Click(first.x, first.y);
  harness.Frame();
  EXPECT_EQ(dialog.fired, std::vector<std::string>{"2:First"});
}

// At detail level each control that fires is logged, and after any other line
// the input a frame drawn since takes; a state that stays is not repeated.
TEST_F(LatchedDialogTest, AtDetailLevelWhatFiresAndTheInputStateAfterEachLineAreLogged) {
  char text[16] = "abc";
  dialog.body = [&](TestDialog& d) {
    d.DrawButton("First");
    d.DrawButton("Second");
    ImGui::InputText("##field", text, sizeof(text));
    LogLastItem("field");
    d.TextFieldControl(text);
  };
  harness.Frame();
  const Spot field = Middle(log.Take(), "field");
  const int level = g_launcher_log.GetLevel();
  g_launcher_log.SetLevel(qel::log::kDetail);
  qel::testing::LogCapture capture;
  const auto lines = [&] {
    std::vector<std::string> launcher;
    for (const std::string& line : capture.Lines()) {
      if (line.find("launcher: ") != std::string::npos) launcher.push_back(line.substr(line.find("launcher: ")));
    }
    return launcher;
  };
  const auto state = [](const Spot& at, std::string_view over, std::string_view focus, std::string_view typing) {
    return fmt::format("launcher: input: the focus on \"{}\", the pointer at {},{} over \"{}\", {}", focus, at.x, at.y,
                       over, typing);
  };

  DialogHarness::MoveTo(first.x, first.y);
  harness.Frame();
  harness.Frame();
  EXPECT_EQ(lines(), std::vector<std::string>{state(first, "First", "First", "no field taking typing")});

  QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: another line");
  harness.Frame();
  DialogHarness::Click(second.x, second.y);
  harness.Frame();
  DialogHarness::TabTap();
  harness.Frame();
  harness.Frame();
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         state(first, "First", "First", "no field taking typing"),
                         "launcher: another line",
                         state(first, "First", "First", "no field taking typing"),
                         "launcher: pressed \"Second\"",
                         state(second, "Second", "First", "no field taking typing"),
                         state(second, "Second", "Second", "no field taking typing"),
                     }));
  EXPECT_EQ(dialog.fired, std::vector<std::string>{"5:Second"});

  // The field clicked takes typing from the next frame, and says what it holds.
  harness.ClickInFrames(field.x, field.y);
  harness.Frame();
  g_launcher_log.SetLevel(level);
  EXPECT_EQ(lines().back(), state(field, "field", "Second", "\"field\" taking typing, holding \"abc\""));
}

}  // namespace
}  // namespace corvale::launcher
