#include "launcher/wizard/wizard_dialog.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/install/folders.h"
#include "launcher/install/journal.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/testing/memory_source.h"
#include "launcher/testing/windows_words.h"
#include "launcher/wizard/file_picker.h"
#include "launcher/wizard/typed_path.h"
#include "os/files.h"
#include "runtime/app/ui_system.h"
#include "runtime/app/window.h"
#include "runtime/base/log.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/utility.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DialogHarness;

// Holds the install job's thread after each file until the test lets it go.
class Gate {
 public:
  // Called on the job thread: counts the file and waits (a minute at most,
  // which a correct run never nears).
  void Pass() {
    std::unique_lock lock(mutex_);
    ++files_;
    changed_.notify_all();
    changed_.wait_for(lock, 60s, [&] { return open_ || allowed_ >= files_; });
  }
  // Lets the files up to the `files`th go on.
  void Allow(int files) {
    std::lock_guard lock(mutex_);
    allowed_ = files;
    changed_.notify_all();
  }
  bool WaitForFiles(int files) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return files_ >= files; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int files_ = 0;
  int allowed_ = 0;
  bool open_ = false;
};

// Key and pad events as the window would deliver them, all between two
// frames: a tap shorter than a frame.
void Key(SDL_Keycode key, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  DialogHarness::Push(event);
}
void Tap(SDL_Keycode key) {
  Key(key, true);
  Key(key, false);
}
void PadTap(uint8_t button) {
  for (const uint32_t type : {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}) {
    SDL_Event event{};
    event.type = type;
    event.cbutton.button = button;
    event.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    DialogHarness::Push(event);
  }
}

// A label with its enabled state, as the item log records it.
struct Expected {
  std::string label;
  bool enabled = true;
};

class WizardDialogTest : public testing::WindowedDialogTest {
 protected:
  void SetUp() override {
    WindowedDialogTest::SetUp();
    if (!harness_) return;
    paths.exe_folder = folder / "exe";
    paths.config_folder = folder / "config";
    paths.data_folder = folder / "data";
    fs::create_directories(paths.config_folder);
    source.Add("default.xex", std::vector<uint8_t>(4096, 1));
    source.AddGenerated("levels/level1.bin", 3 << 20, 2);
    source.AddGenerated("levels/level2.bin", 1 << 20, 3);
    manifest = source.Manifest();
    model = std::make_unique<WizardModel>(manifest, paths, std::nullopt, InstallCheck{InstallHealth::kNotInstalled, {}});
    model->free_space_override = [](const fs::path&) { return std::optional<uint64_t>(100ull << 30); };
    dialog = std::make_unique<WizardDialog>(*model);
    harness_->Show(*dialog);
  }
  void TearDown() override {
    gate.Open();
    WindowedDialogTest::TearDown();
    dialog.reset();
    model.reset();
  }

  // Draws the page; checks that the labels appear in this order with these
  // enabled states, and that none of `absent` appears.
  std::vector<LoggedItem> Check(const std::string& name, const std::vector<Expected>& labels,
                                const std::vector<std::string>& absent = {}) {
    std::vector<LoggedItem> items = Shoot(name);
    size_t at = 0;
    for (const Expected& want : labels) {
      size_t i = at;
      const bool part = want.label.starts_with('~');
      const std::string_view text = part ? std::string_view(want.label).substr(1) : std::string_view(want.label);
      while (i < items.size() && (part ? items[i].label.find(text) == std::string::npos : items[i].label != text)) ++i;
      if (i == items.size()) {
        ADD_FAILURE() << name << ": \"" << want.label << "\" missing or out of order";
        continue;
      }
      EXPECT_EQ(items[i].enabled, want.enabled) << name << ": " << want.label;
      at = i + 1;
    }
    // "~" marks a part of a label that no label may hold.
    for (const std::string& label : absent) {
      if (!label.starts_with('~')) {
        EXPECT_EQ(ItemLog::Find(items, label), nullptr) << name << ": " << label;
        continue;
      }
      for (const LoggedItem& item : items) {
        EXPECT_EQ(item.label.find(label.substr(1)), std::string::npos) << name << ": " << item.label;
      }
    }
#ifdef _WIN32
    // The player on Windows reads no name of a Linux thing.
    for (const LoggedItem& item : items) EXPECT_EQ(testing::LinuxWordIn(item.label), "") << name << ": " << item.label;
#else
    // The player on Linux reads no name of a Windows thing.
    for (const LoggedItem& item : items) EXPECT_EQ(testing::WindowsWordIn(item.label), "") << name << ": " << item.label;
#endif
    return items;
  }

  // Draws frames until `done` holds (a minute at most: a correct run never
  // waits long, a busy machine may take seconds).
  bool DrawUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      harness_->Frame();
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // Clicks into the text field `label` of `items` (press and release in
  // frames of their own), then types `text` in runs of 20 bytes.
  void TypeInto(const std::vector<LoggedItem>& items, const std::string& label, const std::string& text) {
    const LoggedItem* field = ItemLog::Find(items, label);
    ASSERT_NE(field, nullptr) << label;
    const int x = static_cast<int>(field->min_x + 20), y = static_cast<int>((field->min_y + field->max_y) / 2);
    harness_->ClickInFrames(x, y);
    Type(text);
  }
  // Types `text` in runs of at most 20 bytes (whole characters) into what
  // takes typing, then draws a frame.
  void Type(const std::string& text) {
    for (size_t at = 0, run = 0; at < text.size(); at += run) {
      run = std::min<size_t>(20, text.size() - at);
      while (at + run < text.size() && (static_cast<unsigned char>(text[at + run]) & 0xC0) == 0x80) --run;
      SDL_Event event{};
      event.type = SDL_TEXTINPUT;
      text.copy(event.text.text, run, at);
      DialogHarness::Push(event);
    }
    harness_->Frame();
  }
  // Tabs until `label` has the focus, a frame for each (twelve at most).
  bool TabTo(const std::string& label) {
    for (int i = 0; i < 12 && dialog->FocusedLabel() != label; ++i) {
      Tap(SDLK_TAB);
      harness_->Frame();
    }
    return dialog->FocusedLabel() == label;
  }
  // By keys alone: opens the page's "More options" and tabs onto `field`.
  bool TabIntoMoreOptions(const std::string& field) {
    if (!TabTo("More options")) return false;
    Tap(SDLK_SPACE);
    harness_->Frame();
    if (!TabTo(field)) return false;
    harness_->Frame();
    return true;
  }
  // The items of the frame drawn last.
  std::vector<LoggedItem> log_items() { return log.Take(); }
  // The buttons `labels` of `items` stand on one row, as wide as each other.
  static void ExpectOneRowOfOneWidth(const std::vector<LoggedItem>& items, const std::vector<std::string>& labels) {
    const LoggedItem* first = ItemLog::Find(items, labels.front());
    ASSERT_NE(first, nullptr) << labels.front();
    for (const std::string& label : labels) {
      const LoggedItem* button = ItemLog::Find(items, label);
      ASSERT_NE(button, nullptr) << label;
      EXPECT_EQ(button->min_y, first->min_y) << label;
      EXPECT_EQ(button->max_x - button->min_x, first->max_x - first->min_x) << label << " beside " << labels.front();
    }
  }
  static void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  // The install job over the in-memory game, checking only, held after each
  // file by the gate.
  void StartHeldJob() {
    InstallJobSpec spec;
    spec.source = &source;
    spec.manifest = &manifest;
    spec.verify_only = 1;
    spec.on_file_done = [this] { gate.Pass(); };
    model->job = std::make_unique<InstallJob>(std::move(spec));
    model->page = WizardPage::Working;
  }

  // A new model over `other` in place of the fixture's, shown by a new dialog.
  void UseManifest(DiscManifest other) {
    harness_->dialog_guard.Reset();
    harness_->listener_guard.Reset();
    dialog.reset();
    model.reset();
    manifest = std::move(other);
    model = std::make_unique<WizardModel>(manifest, paths, std::nullopt, InstallCheck{InstallHealth::kNotInstalled, {}});
    model->free_space_override = [](const fs::path&) { return std::optional<uint64_t>(100ull << 30); };
    dialog = std::make_unique<WizardDialog>(*model);
    harness_->Show(*dialog);
  }

  // A Done page after a clean copy from a disc image, with its removal offer.
  void DoneWithOffer() {
    model->page = WizardPage::Done;
    model->probe.emplace();
    model->probe->verdict = ProbeVerdict::Found;
    model->probe->is_disc_image = true;
    // The image is there as stamped: only such a file is offered.
    const fs::path image = folder / "My %s%n Game.iso";
    if (!fs::exists(image)) {
      WriteFile(image, "");
      fs::resize_file(image, 4'831'838'208);
    }
    model->source_stamp = SourceStamp{image, 4'831'838'208, "f", LastWriteTicks(image)};
    model->job_result.state = InstallJobState::kDone;
    model->job_result.files = 3;
  }

  LauncherPaths paths;
  testing::MemorySource source;
  DiscManifest manifest;
  Gate gate;
  std::unique_ptr<WizardModel> model;
  std::unique_ptr<WizardDialog> dialog;
};

// What the start could not do with its log is said under "Report a
// problem", on every page.
TEST_F(WizardDialogTest, TheLogsNoteStandsUnderReportAProblem) {
  const std::string note = "No log of this run could be written (cannot make the log folder /x: Permission denied).";
  dialog->SetLogNote(note);
  for (const WizardPage page : {WizardPage::Welcome, WizardPage::Done}) {
    model->page = page;
    Check(fmt::format("log-note-{}", static_cast<int>(page)), {{"Report a problem"}, {note}});
  }
}

// At the smallest window the program allows, every label of every page
// stands inside the page's column: texts, choices, buttons and headings
// wrap or fit, however long what they say. A page taller than the window
// scrolls to the control the focus moves onto, and the next page starts at
// its top.
TEST_F(WizardDialogTest, EveryLabelOfEveryPageFitsTheSmallestWindow) {
  harness_->Resize(qel::ui::kSmallestWindowWidth, qel::ui::kSmallestWindowHeight);
  ASSERT_EQ(harness_->width, 640);
  // The column: 608 wide, 16 from each side.
  const auto fits = [&](const std::string& name) {
    const std::vector<LoggedItem> items = Shoot(name);
    EXPECT_FALSE(items.empty()) << name;
    for (const LoggedItem& item : items) {
      EXPECT_GE(item.min_x, 16.0f) << name << ": " << item.label;
      EXPECT_LE(item.max_x, 624.0f) << name << ": " << item.label;
    }
    return items;
  };
  const std::string long_name = "Corvale - The Return of Tobin Crask (World) (En,Fr,De,Es,It) (Rev 2) (Platinum Hits).iso";

  model->page = WizardPage::Preflight;
  model->SetPreflightIssues(
      {{2, "Direct3D 12 can't run on this computer, but Vulkan can.",
        "The game's Direct3D 12 graphics driver (qelgpu-xenos-d3d12.so) failed: no adapter supports feature level 11.",
        "https://drivers.example/", "How to install a driver", PreflightAction::kUseVulkan, "Use Vulkan"}});
  dialog->LinkNotOpened(WizardRequest::OpenLink, "https://drivers.example/");
  fits("smallest-preflight");

  model->preflight_issues.clear();
  model->page = WizardPage::Welcome;
  model->found_file = folder / long_name;
  auto items = Shoot("smallest-welcome");
  harness_->ClickOn(items, "More options");
  fits("smallest-welcome-more-options");
  model->PickSource(folder / long_name);
  model->probe_started_ns -= WizardModel::kSlowProbeNs;
  fits("smallest-checking");
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  fits("smallest-welcome-refused");

  // Ready, for an image (the issue's choice, its longest) and a folder.
  for (const bool image : {true, false}) {
    model->page = WizardPage::Ready;
    ++model->page_generation;
    model->probe.emplace();
    model->probe->verdict = ProbeVerdict::Found;
    model->probe->is_disc_image = image;
    auto files = std::make_unique<testing::MemorySource>(image);
    files->Add("default.xex", std::vector<uint8_t>(4096, 1));
    model->probe->game_source = std::move(files);
    model->source_path = folder / long_name;
    model->mode = InstallMode::Copy;
    model->target_folder = folder / "Games";
    ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
    items = Shoot(image ? "smallest-ready-image" : "smallest-ready-folder");
    if (!ItemLog::Find(items, image ? "Install (recommended)" : "Copy it to a new place")) {
      harness_->ClickOn(items, "More options");
    }
    fits(image ? "smallest-ready-image-more-options" : "smallest-ready-folder-more-options");
  }

  StartHeldJob();
  items = Shoot("smallest-working");
  harness_->ClickOn(items, "Cancel");
  fits("smallest-working-stop");

  model->page = WizardPage::Damaged;
  model->job_result.mismatched = {"levels/" + long_name, "default.xex"};
  model->job_result.missing = {"movies/intro.bik"};
  items = Shoot("smallest-damaged");
  ASSERT_NE(ItemLog::Find(items, "Some of the game files are damaged"), nullptr);
  const float top = ItemLog::Find(items, "Some of the game files are damaged")->min_y;
  harness_->ClickOn(items, "Show which files");
  fits("smallest-damaged-lists");
  InstallRecord installed;
  installed.game_path = folder / "Games";
  installed.source = folder / long_name;
  model->recheck_record = installed;
  model->repair_source = installed.source;
  items = fits("smallest-damaged-repair");
  ASSERT_NE(ItemLog::Find(items, "Back"), nullptr);
  EXPECT_GT(ItemLog::Find(items, "Back")->max_y, 480.0f) << "a page taller than the window";
  ASSERT_TRUE(TabTo("Back"));
  items = Shoot("smallest-damaged-scrolled");
  ASSERT_NE(ItemLog::Find(items, "Back"), nullptr);
  EXPECT_LE(ItemLog::Find(items, "Back")->max_y, 480.0f) << "scrolled to the focused button";
  // Shown again (a new check that found damage), the page starts at its top.
  ++model->page_generation;
  items = Shoot("smallest-damaged-again");
  ASSERT_NE(ItemLog::Find(items, "Some of the game files are damaged"), nullptr);
  EXPECT_EQ(ItemLog::Find(items, "Some of the game files are damaged")->min_y, top) << "from its top";
  model->recheck_record.reset();

  model->page = WizardPage::Stopped;
  model->job_result.message = "can't write '" + (folder / long_name).string() + "': No space left on device";
  items = fits("smallest-stopped");
  ASSERT_NE(ItemLog::Find(items, "Installing stopped"), nullptr);
  EXPECT_EQ(ItemLog::Find(items, "Installing stopped")->min_y, top) << "from its top";
  model->page = WizardPage::Paused;
  model->start_over_pending = true;
  fits("smallest-paused-start-over");
  model->page = WizardPage::Unfinished;
  model->start_over_pending = false;
  fits("smallest-unfinished");
  model->page = WizardPage::ShaderPrep;
  model->shader_prep_started_ns = MonotonicNs() - WizardModel::kSlowShaderPrepNs - 1;
  fits("smallest-shader-prep");
  DoneWithOffer();
  model->remove_source = true;
  fits("smallest-done");
  model->removal_state = SourceRemovalState::AskDeleteForGood;
  fits("smallest-done-ask-delete");
  dialog->ShowClosingNotice("Your settings file was kept aside",
                            (folder / "config" / "corvale.toml").string() + " couldn't be read when the game started");
  fits("smallest-closing-notice");
}

// A web page that no browser opened: under the link that asked for it, the
// page says so and gives the address in a field to copy from, with a button
// that copies it; the next page is without it. A finding's address stands
// under its own link.
TEST_F(WizardDialogTest, AnAddressNoBrowserOpenedIsShownUnderItsLinkToCopy) {
  const std::string not_opened(ThisPlatformTexts().link_not_opened);
  model->page = WizardPage::Welcome;
  auto items = Shoot("link-welcome");
  harness_->ClickOn(items, "How do I get my game file?");
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::OpenHelpPage);
  const std::string help = "https://help.example/getting-the-game-file";
  dialog->LinkNotOpened(WizardRequest::OpenHelpPage, help);
  items = Check("link-not-opened",
                {{"How do I get my game file?"}, {not_opened}, {"address " + help}, {"Copy the address"}, {"More options"}});
  // The address takes the column's width, so that a long one shows whole.
  const LoggedItem* address = ItemLog::Find(items, "address " + help);
  const LoggedItem* more = ItemLog::Find(items, "More options");
  ASSERT_TRUE(address && more);
  EXPECT_NEAR(address->min_x, more->min_x, 1.0f);
  EXPECT_NEAR(address->max_x, more->max_x, 1.0f);
  harness_->ClickOn(items, "Copy the address");
  Check("link-copied", {{"address " + help}, {"The address is copied: paste it into a web browser's address bar."}});
  char* copied = SDL_GetClipboardText();
  EXPECT_EQ(std::string(copied ? copied : ""), help);
  SDL_free(copied);
  model->PickSource(folder / "elsewhere.iso");
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  Check("link-not-opened-gone", {{"How do I get my game file?"}}, {not_opened, "address " + help});

  model->page = WizardPage::Preflight;
  model->SetPreflightIssues({{1, "Your graphics driver is old", "Update it.", "https://drivers.example/", "Get it"},
                             {1, "Another finding", "Read on.", "https://other.example/", "Read more"}});
  dialog->LinkNotOpened(WizardRequest::OpenLink, "https://drivers.example/");
  Check("finding-link-not-opened",
        {{"Get it"}, {not_opened}, {"address https://drivers.example/"}, {"Another finding"}, {"Read more"}},
        {"address https://other.example/"});
}

TEST_F(WizardDialogTest, PreflightShowsItsFindingsAndTheWayOn) {
  model->page = WizardPage::Preflight;
  model->SetPreflightIssues({{1, "Your graphics driver is old", "Update it for fewer crashes.", "https://example.org/d",
                              "Get the new driver"}});
  Check("preflight-warnings",
        {{"Before we start"}, {"Your graphics driver is old"}, {"Update it for fewer crashes."}, {"Get the new driver"},
         {"Continue"}, {"Report a problem"}, {"Quit"}},
        {"Try anyway", "The game probably won't run properly until this is fixed."});

  model->SetPreflightIssues({{2, "No graphics card with Vulkan", "The game needs one.", "", ""}});
  auto items = Check("preflight-blocking", {{std::string(ThisPlatformTexts().attention_heading)}, {"No graphics card with Vulkan"},
                                            {"The game needs one."},
                                            {"The game probably won't run properly until this is fixed."},
                                            {"Quit"}, {"Try anyway"}, {"Report a problem"}},
                     {"Continue", "Get the new driver"});
  // One Quit: the page's own, beside "Try anyway", which stands as tall as
  // it on its row.
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const LoggedItem& item) { return item.label == "Quit"; }), 1);
  const LoggedItem* quit = ItemLog::Find(items, "Quit");
  const LoggedItem* try_anyway = ItemLog::Find(items, "Try anyway");
  ASSERT_TRUE(quit && try_anyway);
  EXPECT_EQ(try_anyway->min_y, quit->min_y);
  EXPECT_EQ(try_anyway->max_y, quit->max_y);
  EXPECT_GT(try_anyway->min_x, quit->max_x);
  ExpectOneRowOfOneWidth(items, {"Quit", "Try anyway"});
  // A button on a row of its own keeps the dialogs' own height.
  const LoggedItem* report = ItemLog::Find(items, "Report a problem");
  ASSERT_TRUE(report);
  EXPECT_LT(report->max_y - report->min_y, quit->max_y - quit->min_y);
  harness_->ClickOn(items, "Try anyway");
  EXPECT_EQ(model->page, WizardPage::Welcome);

  // A finding the program mends itself offers its button first; pressing it
  // ends the wizard with that action.
  model->page = WizardPage::Preflight;
  model->SetPreflightIssues({{2, "Direct3D 12 can't run here, but Vulkan can.", "Press \"Use Vulkan\".", "", "",
                              PreflightAction::kUseVulkan, "Use Vulkan"}});
  items = Check("preflight-use-vulkan", {{"Direct3D 12 can't run here, but Vulkan can."},
                                         {"Press \"Use Vulkan\"."},
                                         {"Use Vulkan"},
                                         {"Quit"},
                                         {"Try anyway"}});
  harness_->ClickOn(items, "Use Vulkan");
  EXPECT_EQ(model->chosen_action, PreflightAction::kUseVulkan);
  EXPECT_TRUE(model->finished);
  EXPECT_FALSE(model->final_record);
}

// The system check opens on its first main button (a finding's mend, else
// Continue), below the finding's link; Tab goes round the page in the order
// it reads, so the link comes after the controls under the start and just
// before the main button, where Shift+Tab from the start finds it.
TEST_F(WizardDialogTest, TheSystemCheckTabsInReadingOrderFromItsMainButton) {
  const struct {
    const char* name;
    PreflightIssue issue;
    std::vector<std::string> focus;  // at the start, then after each Tab, back to the start
  } shapes[] = {
      {"link",
       {1, "Your graphics driver is old", "Update it.", "https://drivers.example/", "Get it"},
       {"Continue", "Report a problem", "Quit", "Get it", "Continue"}},
      {"link and mend",
       {2, "Direct3D 12 can't run here, but Vulkan can.", "Press \"Use Vulkan\".", "https://drivers.example/", "Get it",
        PreflightAction::kUseVulkan, "Use Vulkan"},
       {"Use Vulkan", "Quit", "Try anyway", "Report a problem", "Get it", "Use Vulkan"}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    model->page = WizardPage::Preflight;
    ++model->page_generation;
    model->SetPreflightIssues({shape.issue});
    harness_->Frame();
    harness_->Frame();
    std::vector<std::string> seen{dialog->FocusedLabel()};
    for (size_t i = 1; i < shape.focus.size(); ++i) {
      Tap(SDLK_TAB);
      harness_->Frame();
      seen.push_back(dialog->FocusedLabel());
    }
    EXPECT_EQ(seen, shape.focus);
    Key(SDLK_LSHIFT, true), Tap(SDLK_TAB), Key(SDLK_LSHIFT, false);
    harness_->Frame();
    EXPECT_EQ(dialog->FocusedLabel(), "Get it");
    EXPECT_EQ(dialog->TakeRequest(), WizardRequest::None);
  }
}

// Opened on a copy that stands, Welcome says where it is and offers to play
// it as it is; a copy the wizard was asked to check is no such copy.
TEST_F(WizardDialogTest, WelcomeOnAnInstalledGameSaysWhereItIs) {
  InstallRecord installed;
  installed.kind = InstallKind::kCopy;
  installed.game_path = folder / "Games" / "Corvale";
  harness_->dialog_guard.Reset();
  harness_->listener_guard.Reset();
  dialog.reset();
  model = std::make_unique<WizardModel>(manifest, paths, installed, InstallCheck{InstallHealth::kHealthy, {}});
  dialog = std::make_unique<WizardDialog>(*model);
  harness_->Show(*dialog);
  const auto items = Check("welcome-installed",
                           {{"Let's set up Corvale"},
                            {"Your game is already installed in " + WideToUtf8(installed.game_path)},
                            {"Choose a game file below to install it again, or play it as it is."},
                            {"Play the installed game"},
                            {"Find my game file..."}});
  harness_->ClickOn(items, "Play the installed game");
  EXPECT_TRUE(model->finished);
  ASSERT_TRUE(model->final_record);
  EXPECT_EQ(model->final_record->game_path, installed.game_path);

  WizardModel checking(manifest, paths, installed, InstallCheck{InstallHealth::kHealthy, {}});
  checking.CheckInstalledCopy(installed);
  EXPECT_FALSE(checking.installed_copy_stands);
}

TEST_F(WizardDialogTest, WelcomeShowsWhatWasFoundAndNeverReadsNamesAsFormats) {
  const fs::path found = folder / "Downloads" / "corvale 100%s.iso";
  model->found_file = found;
  model->disc_in_drive = DiscInDrive{"/media/disc", DiscKind::MountedImage, "XGD2", folder / "mounted.iso"};
  Check("welcome-found",
        {{"Let's set up Corvale"}, {"It's " + (folder / "mounted.iso").string()}, {"Use this file"},
         {"We found your game: corvale 100%s.iso"}, {"in your Downloads folder"}, {"Use this file"},
         {"Not the right one?"}, {"Find my game file..."},
         {std::string(ThisPlatformTexts().drag_hint)},
         {"How do I get my game file?"}, {"More options"},
         {"Report a problem"}, {"Quit"}},
        {"Looking for your game file in Downloads, Desktop and Documents..."});

  // The mounted image is the found file: no second button.
  model->disc_in_drive->image_path = found;
  const auto items = Check("welcome-found-mounted", {{"We found your game: corvale 100%s.iso"}, {"Use this file"}},
                           {"It's " + found.string()});
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const LoggedItem& i) { return i.label == "Use this file"; }),
            1);

  // A disc the drive can't read, a notice, and the search still running.
  model->found_file.reset();
  model->disc_in_drive = DiscInDrive{"/media/disc", DiscKind::XboxDiscInDrive, "XGD2", {}};
  model->notice_title = "That's not the game";
  model->notice_text = "It holds %n%s something else.";
  Gate search;
  model->search_task = Task<std::optional<FoundDiscImage>>::Start(
      [&search]() -> std::optional<FoundDiscImage> {
        search.Pass();
        return std::nullopt;
      },
      [](std::string) { return std::optional<FoundDiscImage>(); });
  Check("welcome-searching",
        {{"Let's set up Corvale"}, {"That's not the game"}, {"It holds %n%s something else."},
         {DiscInDriveHeadline(*model->disc_in_drive)}, {DiscInDriveAdvice(*model->disc_in_drive)},
         {"Looking for your game file in Downloads, Desktop and Documents..."}, {"Find my game file..."}},
        {"Use this file", "Not the right one?"});
  search.Open();
  model->search_task.Reset();

  // A search that found nothing says where it looked; none with no folder.
  // The log says it once, as the search ends.
  model->notice_title.clear();
  model->notice_text.clear();
  fs::create_directories(folder / "Downloads");
  fs::create_directories(folder / "Desktop");
  qel::testing::LogCapture lines;
  model->StartSearch({folder / "Downloads", folder / "Desktop"});
  ASSERT_TRUE(DrawUntil([&] { return model->search_found_nothing; }));
  const std::string searched = "wizard: the search found no game file in " + WideToUtf8(folder / "Downloads") + ", " +
                               WideToUtf8(folder / "Desktop");
  EXPECT_EQ(lines.Count(3, {searched}), 1) << ::testing::PrintToString(lines.Lines());
  // On Windows too.
  Check("welcome-found-nothing",
        {{"No game file turned up in " + WideToUtf8(folder / "Downloads") + " and " + WideToUtf8(folder / "Desktop") +
          ". Choose it yourself below."},
         {"Find my game file..."}},
        {"Looking for your game file in Downloads, Desktop and Documents..."});
  model->StartSearch({});
  ASSERT_TRUE(DrawUntil([&] { return model->search_found_nothing; }));
  EXPECT_EQ(lines.Count(3, {"wizard: the search found no game file in no folder"}), 1);
  Check("welcome-no-folder",
        {{"There was no Downloads, Desktop or Documents folder to look in for your game file. Choose it yourself "
          "below."},
         {"Find my game file..."}});
}

TEST_F(WizardDialogTest, CheckingAndReadyShowTheSourceTheFolderAndItsSpace) {
  // A check that waits (a file that won't open), until the test ends.
  const auto hold = std::make_shared<Gate>();
  const qel::ScopeGuard open_hold([hold] { hold->Open(); });
  model->prober = [hold](const fs::path&, const DiscManifest&) {
    hold->Pass();
    return ProbeNotStarted("held");
  };
  model->page = WizardPage::Welcome;
  model->PickSource(folder / "game %d.iso");
  Check("checking", {{"Checking your game file"}, {"Looking at game %d.iso..."}, {"progress"}, {"Back"}},
        {"~isn't answering"});
  // After a while the page says the file isn't answering, where it is and
  // what to try (the log says it once); Back lets the check go, and Welcome
  // says so.
  qel::testing::LogCapture lines;
  model->probe_started_ns -= WizardModel::kSlowProbeNs;
  const std::string advice = "It's in " + folder.path().string() +
                             ": if that's a network share or a drive that has stopped answering, check that it's "
                             "connected and choose the file again, or copy the file onto this computer and choose "
                             "the copy.";
  auto back = Check("checking-waits", {{"Looking at game %d.iso..."},
                                       {"game %d.iso isn't answering."},
                                       {advice + " Back stops waiting for it."},
                                       {"Back"}});
  harness_->Frame();
  EXPECT_EQ(lines.Count(qel::log::kInfo, {"wizard: the checking page says game %d.iso isn't answering."}), 1);
  harness_->ClickOn(back, "Back");
  EXPECT_EQ(model->page, WizardPage::Welcome);
  Check("checking-let-go", {{"game %d.iso wasn't checked."},
                            {"The check was let go when you pressed Back: the file hadn't answered. " + advice},
                            {"Find my game file..."}});

  model->page = WizardPage::Ready;
  model->probe.emplace();
  model->probe->verdict = ProbeVerdict::Found;
  model->probe->is_disc_image = true;
  auto image = std::make_unique<testing::MemorySource>(true);
  image->Add("default.xex", std::vector<uint8_t>(4096, 1));
  testing::MemorySource* const image_files = image.get();
  model->probe->game_source = std::move(image);
  model->target_folder = folder / "Games";
  Gate space;  // the space check waits for it
  model->free_space_override = [&space](const fs::path&) {
    space.Pass();
    return std::optional<uint64_t>(100ull << 30);
  };
  Check("ready-checking-space",
        {{"Ready to install"}, {"Your game file is good: game %d.iso"}, {"Checking the space on your drive..."},
         {"Install", false}, {"Back"}, {"Change where it goes..."}, {"More options"}});
  space.Open();
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  // The game is its one 4,096-byte file; the room for copying the largest
  // file beside an old one stays free with the reserve.
  Check("ready-sizes", {{"It will be installed to " + (folder / "Games").string()},
                        {"The game takes 5 KB, and 1.1 GB more must stay free beside it. This drive has 107.4 GB free."},
                        {"Install"},
                        {"Back"},
                        {"Change where it goes..."}},
        {"Check again"});

  // Made again into the folder that holds the game, or into one that holds
  // part of it: the game's size stays its size, and what the folder lacks is
  // said apart.
  image_files->Add("levels/level1.bin", std::vector<uint8_t>(30'000'000, 2));
  fs::create_directories(folder / "Games" / "levels");
  WriteFile(folder / "Games" / std::string(kInstallMarkerName), InstallMarkerText(manifest.id, 2, 30'004'096, false));
  WriteFile(folder / "Games" / "levels" / "level1.bin", std::string(30'000'000, '\2'));
  ++model->target_check_generation;
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  Check("ready-partly-there", {{"The game takes 30.0 MB, and 5 KB of it isn't in this folder yet; 1.1 GB more must "
                                "stay free beside it. This drive has 107.4 GB free."},
                               {"Install"}});
  WriteFile(folder / "Games" / "default.xex", std::string(4096, '\1'));
  ++model->target_check_generation;
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  Check("ready-all-there", {{"The game takes 30.0 MB, and its files are in this folder already; 1.1 GB must stay "
                             "free beside them while they are copied again. This drive has 107.4 GB free."},
                            {"Install"}});
  fs::remove_all(folder / "Games");

  // Not enough room: the warning and "Check again", which asks once more.
  model->free_space_override = [](const fs::path&) { return std::optional<uint64_t>(500'000'000); };
  ++model->target_check_generation;
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  auto items = Check("ready-no-space", {{"~This drive has 500.0 MB free."},
                                        {"~There isn't enough free space on this drive."},
                                        {"Check again"},
                                        {"Install", false}});
  const uint64_t generation = model->target_check_generation;
  harness_->ClickOn(items, "Check again");
  EXPECT_EQ(model->target_check_generation, generation + 1);

  // A folder that can't be used: its note, and no install.
  model->free_space_override = [](const fs::path&) { return std::optional<uint64_t>(100ull << 30); };
  WriteFile(folder / "a file", "x");
  model->SetTypedTarget(folder / "a file");
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  EXPECT_FALSE(model->PeekTargetStatus()->note.empty());
  Check("ready-note", {{model->PeekTargetStatus()->note}, {"Install", false}}, {"Check again"});
#ifdef _WIN32
  // A share that isn't there: its note, no install, and "Check again" for
  // when it is connected.
  model->SetTypedTarget(L"\\\\corvale-no-server\\share\\Games");
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  items = Check("ready-no-share", {{"\\\\corvale-no-server\\share isn't there: the drive or the computer it is on may "
                                    "not be connected. Connect it and press \"Check again\", or press \"Change where it "
                                    "goes\" and pick another folder."},
                                   {"Check again"},
                                   {"Install", false}});
  const uint64_t unshared = model->target_check_generation;
  harness_->ClickOn(items, "Check again");
  EXPECT_EQ(model->target_check_generation, unshared + 1);
#endif

  // Playing from the image: nothing about folders or space.
  model->SetInstallMode(InstallMode::PlayFromImage);
  items = Shoot("ready-in-place-closed");
  harness_->ClickOn(items, "More options");
  ASSERT_TRUE(DrawUntil([&] { return model->PeekTargetStatus() != nullptr; }));
  Check("ready-in-place", {{"Ready to play"},
                           {"We'll check every file first. Nothing is copied."},
                           {"Check and continue"},
                           {"Back"},
                           {"More options"},
                           {"Install (recommended)"},
                           {"Play straight from the .iso file (uses no extra space, but the file must stay where it is)"}},
        {"Change where it goes...", "Or type where to install:", "Use the folder where it is (recommended)",
         "Checking the space on your drive...", "Ready to install"});
}

TEST_F(WizardDialogTest, WorkingCountsFromNothingToTheLastFile) {
  StartHeldJob();
  Check("working-start", {{"Installing..."},
                          {"You can leave it running. Large files on a hard disk can take a few minutes."},
                          {"progress 0%"},
                          {"0 MB of 0 MB copied"},
                          {"File 0 of 0"},
                          {"Working out how long this will take..."},
                          {"Cancel"}});
  model->job->Start();
  ASSERT_TRUE(gate.WaitForFiles(1));
  std::vector<LoggedItem> items = Shoot("working-mid");
  EXPECT_NE(ItemLog::Find(items, "Copying levels: file 2 of 3"), nullptr);
  harness_->ClickOn(items, "Cancel");
  const auto confirm = Check("working-confirm", {{"Stop now? What's been copied so far is kept, so you can carry on "
                                                 "later."},
                                                {"Stop"},
                                                {"Keep going"}},
                             {"Cancel"});
  // A row with no main button: each button fits its label.
  const LoggedItem* keep_going = ItemLog::Find(confirm, "Keep going");
  ASSERT_NE(keep_going, nullptr);
  EXPECT_LT(keep_going->max_x - keep_going->min_x, 220.0f * GetUiScale());
  items = Shoot("working-confirm");
  harness_->ClickOn(items, "Keep going");
  gate.Allow(1);
  ASSERT_TRUE(gate.WaitForFiles(2));
  gate.Allow(2);
  ASSERT_TRUE(gate.WaitForFiles(3));
  items = Check("working-last", {{"~3 of 3"}, {"Cancel"}}, {"Stop"});
  EXPECT_EQ(model->job->FilesDone(), 3u);
}

TEST_F(WizardDialogTest, DamagedListsTheFilesAsTheyAre) {
  model->page = WizardPage::Damaged;
  model->job_result.mismatched = {"levels/%s%n.bin", "default.xex"};
  model->job_result.missing = {"movies/%x intro.bik"};
  model->mode = InstallMode::PlayFromImage;  // nothing is installed: the copy is played as it is
  const auto in_place = Check("damaged-in-place", {{"Try again"}, {"Play anyway"}, {"Back"}}, {"Install anyway"});
  harness_->ClickOn(in_place, "Play anyway");
  EXPECT_EQ(model->job_result.override_accepted, 1u) << "Play anyway took nothing";
  model->job_result.override_accepted = 0;
  model->page = WizardPage::Damaged;
  ++model->page_generation;
  model->mode = InstallMode::Copy;
  std::vector<LoggedItem> items = Check("damaged-closed", {{"Some of the game files are damaged"},
                                                           {"~In your copy, 3 files don't match the original disc."},
                                                           {"Show which files"},
                                                           {"Try again"},
                                                           {"Install anyway"},
                                                           {"Back"}},
                                        {"Different (2):"});
  harness_->ClickOn(items, "Show which files");
  Check("damaged-both-lists", {{"Show which files"},
                               {"Different (2):"},
                               {"levels/%s%n.bin"},
                               {"default.xex"},
                               {"Missing (1):"},
                               {"movies/%x intro.bik"},
                               {"Try again"}});
  model->job_result.missing.clear();
  Check("damaged-one-list", {{"Different (2):"}, {"Try again"}}, {"Missing (0):"});
  // One file is one file, not "a few".
  model->job_result.mismatched = {"default.xex"};
  Check("damaged-one-file", {{"~In your copy, one file doesn't match the original disc."}, {"Different (1):"}});
}

// A check of an installed copy that found damage: the page offers the repair
// from what the copy was installed from, or says why its folder can't take
// one.
TEST_F(WizardDialogTest, DamagedOffersTheRepairOfAnInstalledCopy) {
  model->page = WizardPage::Damaged;
  InstallRecord installed;
  installed.game_path = folder / "Games";
  installed.source = folder / "My Game.iso";
  model->recheck_record = installed;
  model->job_result.mismatched = {"levels/level1.bin"};
  model->game_folder_unwritable = "Read-only file system";
  Check("damaged-read-only",
        {{"Some of the game files are damaged"},
         {"~Making a new copy of your disc usually fixes this."},
         {"~The game's folder " + WideToUtf8(installed.game_path) +
          " can't be changed (Read-only file system), so it can't be copied again."},
         {"Try again"},
         {"Play anyway"},
         {"Back"}},
        {"Repair", "Install anyway"});
  model->game_folder_unwritable.clear();
  model->repair_source = installed.source;
  // With the repair offered, the page gives no other advice.
  std::vector<LoggedItem> items =
      Check("damaged-repair", {{"Some of the game files are damaged"},
                               {"~It can be copied again from My Game.iso, which the game was installed from."},
                               {"Show which files"},
                               {"Repair"},
                               {"Play anyway"},
                               {"Back"}},
            {"Try again", "Install anyway", "~Making a new copy of your disc"});
  harness_->ClickOn(items, "Repair");
  EXPECT_EQ(model->page, WizardPage::Checking);
  EXPECT_EQ(model->source_path, installed.source);
  EXPECT_TRUE(model->repair_after_probe);
}

// What the wizard's end must tell: said on its own in place of the page,
// with OK, which takes it down.
TEST_F(WizardDialogTest, AClosingNoticeStandsAloneUntilOK) {
  model->page = WizardPage::Done;
  model->finished = true;
  dialog->ShowClosingNotice("Your settings file was kept aside", "It was kept as corvale.toml.damaged.");
  const auto items = Check("closing-notice",
                           {{"Your settings file was kept aside"}, {"It was kept as corvale.toml.damaged."}, {"OK"}},
                           {"Play", "All set!", "Report a problem"});
  EXPECT_TRUE(dialog->ClosingNoticeShown());
  EXPECT_EQ(dialog->FocusedLabel(), "OK");
  harness_->ClickOn(items, "OK");
  EXPECT_FALSE(dialog->ClosingNoticeShown());
}

// What a check of an earlier start found, shown at the next start: said as
// that check's finding, with the repair, or a check again, and Play anyway.
TEST_F(WizardDialogTest, DamagedFromTheLastCheckSaysSo) {
  model->page = WizardPage::Damaged;
  InstallRecord installed;
  installed.game_path = folder / "Games";
  installed.source = folder / "My Game.iso";
  model->recheck_record = installed;
  model->damage_from_record = true;
  model->job_result.mismatched = {"levels/level1.bin", "levels/level2.bin"};
  Check("damaged-last-check",
        {{"Some of the game files are damaged"},
         {"When your game was last checked, 2 files didn't match the original disc. The game might still work, but "
          "it could crash or look wrong in places. Making a new copy of your disc usually fixes this."},
         {"Check again"},
         {"Play anyway"},
         {"Back"}},
        {"Try again", "Repair", "~In your copy"});
  model->repair_source = installed.source;
  Check("damaged-last-check-repair",
        {{"~When your game was last checked, 2 files didn't match the original disc."},
         {"~They can be copied again from My Game.iso, which the game was installed from."},
         {"Repair"},
         {"Play anyway"}},
        {"Check again", "Try again"});
}

// A repair that found the source's own copy damaged: the page names the
// source as damaged, says the copy is as it was, and offers choosing another
// file (or folder) to repair from.
TEST_F(WizardDialogTest, DamagedAfterARepairNamesTheSourceAndKeepsTheCopy) {
  model->page = WizardPage::Damaged;
  model->repair = true;
  model->source_path = folder / "My Game.iso";
  model->job_result.mismatched = {"Movies/Intro.wmv"};
  model->probe = ProbeResult{};
  model->probe->is_disc_image = true;
  std::vector<LoggedItem> items =
      Check("damaged-repair-from-a-damaged-image",
            {{"Your disc image is damaged"},
             {"The file Movies/Intro.wmv in My Game.iso doesn't match the original disc, so it wasn't copied: your "
              "installed game is as it was before the repair. Make a new copy of your disc, then choose the new file "
              "to repair the game from it."},
             {"Choose another file..."},
             {"Play anyway"},
             {"Back"}},
            {"Some of the game files are damaged", "Try again", "Repair", "Install anyway"});
  model->job_result.missing = {"nxeart"};
  model->probe->is_disc_image = false;
  model->source_path = folder / "Game files";
  items = Check("damaged-repair-from-a-folder",
                {{"Your game folder is damaged"},
                 {"2 files in " + WideToUtf8(folder / "Game files") +
                  " don't match the original disc or aren't there, so they weren't copied: your installed game is as "
                  "it was before the repair. Copy the game's files from your disc again, then choose the new folder "
                  "to repair the game from it."},
                 {"Choose another folder..."}});
  harness_->ClickOn(items, "Choose another folder...");
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::PickGameFolder);
}

// A file that came out different twice from one image: the page names the
// image as damaged and offers choosing another file, never the same copy again.
TEST_F(WizardDialogTest, DamagedTwiceFromOneImageOffersAnotherFile) {
  model->page = WizardPage::Damaged;
  model->source_path = folder / "My Game.iso";
  model->job_result.mismatched = {"levels/level1.bin"};
  model->damaged_in_image = {"levels/level1.bin"};
  std::vector<LoggedItem> items =
      Check("damaged-image", {{"Your disc image is damaged"},
                              {"~The file levels/level1.bin came out different from the original disc twice, copied "
                               "from My Game.iso both times"},
                              {"Show which files"},
                              {"Choose another file..."},
                              {"Install anyway"},
                              {"Back"}},
            {"Try again", "Some of the game files are damaged"});
  harness_->ClickOn(items, "Choose another file...");
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::PickGameFile);
}

TEST_F(WizardDialogTest, StoppedPausedAndUnfinishedOfferTheirWaysOn) {
  model->page = WizardPage::Stopped;
  model->job_result.message = "can't write 'D:\\%s': the disk is full";
  // The footer's Quit.
  Check("stopped", {{"Installing stopped"},
                    {"can't write 'D:\\%s': the disk is full"},
                    {"What's been copied so far is kept. \"Try again\" carries on from where it stopped."},
                    {"Try again"},
                    {"Back"},
                    {"Quit"}});

  model->page = WizardPage::Paused;
  const auto paused =
      Check("paused", {{"Installing is paused"}, {"Carry on"}, {"Start over"}, {"Quit"}}, {"Back to the game"});
  ExpectOneRowOfOneWidth(paused, {"Carry on", "Start over", "Quit"});
  model->start_over_pending = true;
  Check("paused-start-over", {{"Delete everything copied so far and start again from the beginning?"},
                              {"Yes, delete and start over"},
                              {"No, keep it"}},
        {"Carry on"});
  model->recheck_record = InstallRecord{};
  Check("paused-checking", {{"Checking is paused"}, {"Carry on checking"}, {"Back to the game"}}, {"Start over"});

  model->recheck_record.reset();
  model->page = WizardPage::Unfinished;
  model->source_path = folder / "corvale.iso";
  model->start_over_pending = false;
  Check("unfinished", {{"Finish installing?"},
                       {"Last time, installing from corvale.iso didn't finish."},
                       {"Carry on"},
                       {"Start over"},
                       {"Use a different file"}});
  model->start_over_pending = true;
  model->repair = true;
  Check("unfinished-repair-start-over", {{"Yes, start again"}, {"No, keep it"}}, {"Yes, delete and start over"});
  // A repair's pages say it is one.
  model->start_over_pending = false;
  Check("unfinished-repair", {{"Finish the repair?"}, {"Last time, repairing your game from corvale.iso didn't finish."}},
        {"Finish installing?", "~installing"});
  model->page = WizardPage::Paused;
  Check("paused-repair", {{"The repair is paused"}, {"Carry on"}}, {"Installing is paused"});
  model->page = WizardPage::Stopped;
  Check("stopped-repair", {{"The repair stopped"}, {"Try again"}}, {"Installing stopped"});
}

TEST_F(WizardDialogTest, ShaderPrepOffersSkipOnlyWhenSlowAndQuitOnThePage) {
  model->page = WizardPage::ShaderPrep;
  model->shader_prep_started_ns = MonotonicNs();
  Check("shader-prep-no-total", {{"Preparing the graphics"}, {"progress"}, {"Quit"}}, {"Skip", "Report a problem "});
  model->shader_prep_started_ns = MonotonicNs() - WizardModel::kSlowShaderPrepNs - 1;
  const auto items = Check("shader-prep-slow", {{"progress"}, {"Skip"}, {"Quit"}, {"Report a problem"}});
  // The footer has no Quit here: the only one is the page's.
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const LoggedItem& i) { return i.label == "Quit"; }), 1);
  harness_->ClickOn(items, "Skip");
  EXPECT_EQ(model->page, WizardPage::Done);
}

// A recheck's Done page says the files are fine only when they are: after
// "Install anyway" it says what was kept, under the plain heading.
TEST_F(WizardDialogTest, ARecheckDonePageSaysTheFilesAreFineOnlyWhenNoDamageWasKept) {
  model->page = WizardPage::Done;
  model->recheck_record = InstallRecord{};
  Check("done-recheck", {{"Your game files are fine"}, {"Every file checked out."}, {"Play"}},
        {"All set!", "~some files damaged"});
  // Nothing was installed: the copy is kept as it is.
  model->job_result.override_accepted = 1;
  const std::string kept =
      "Your game is kept as it is, with some files damaged. If it misbehaves, make a new copy of your disc and repair "
      "the game from that.";
  Check("done-recheck-damage-kept", {{"All set!"}, {kept}, {"Play"}},
        {"Your game files are fine", "Every file checked out.", "~Installed"});
  model->recheck_record.reset();
  model->repair = true;
  Check("done-repair-damage-kept", {{"All set!"}, {kept}, {"Play"}}, {"~Installed"});
  model->job_result.override_accepted = 0;
  Check("done-repaired", {{"All set!"}, {"Your game is repaired and every file checked out."}, {"Play"}},
        {"~installed"});
  model->job_result.override_accepted = 1;
  model->repair = false;
  Check("done-installed-damage-kept",
        {{"All set!"},
         {"Installed, but some files were damaged. If the game misbehaves, make a new copy of your disc and install "
          "again."}},
        {"~plays from your copy"});
  model->job_result.override_accepted = 0;

  // Played where it is: nothing was installed, and the player's own copy
  // must stay where it is.
  model->repair = false;
  model->mode = InstallMode::PlayFromImage;
  Check("done-from-the-image",
        {{"All set!"},
         {"Every file checked out. The game plays straight from your game file, so keep it where it is."}},
        {"~installed"});
  model->mode = InstallMode::UseFolderInPlace;
  Check("done-from-the-folder",
        {{"All set!"}, {"Every file checked out. The game plays from your game folder, so keep it where it is."}},
        {"~installed"});
  model->job_result.override_accepted = 1;
  Check("done-in-place-damage-kept",
        {{"All set!"},
         {"The game plays from your copy as it is, with some files damaged. If it misbehaves, make a new copy of your "
          "disc and choose that."}},
        {"~Installed", "~installed"});
  // A check of an installed copy is said as one, whatever its mode.
  model->recheck_record = InstallRecord{};
  model->job_result.override_accepted = 0;
  Check("done-recheck-in-place", {{"Your game files are fine"}, {"Every file checked out."}}, {"~plays"});
}

// A build that can't update itself doesn't offer checking for updates; it
// says so instead.
TEST_F(WizardDialogTest, ADoneOfABuildThatCannotUpdateOffersNoUpdateCheck) {
  model->page = WizardPage::Done;
  model->can_update = false;
  model->check_for_updates = false;
  Check("done-cannot-update",
        {{"All set!"},
         {"This build of the game can't update itself. Get new versions from where you got this one."},
         {"Play"}},
        {"Check for updates when the game starts (recommended)"});
}

TEST_F(WizardDialogTest, DoneOffersTheRemovalAndHidesPlayWhileItRuns) {
  model->page = WizardPage::Done;
  Check("done-plain",
        {{"All set!"}, {"The game is installed and every file checked out."},
         {"Check for updates when the game starts (recommended)"}, {"Play"}},
        {"Delete my game file to free up space"});
  // The record can't be written (a folder stands in its place): the message
  // shows under Play and the wizard stays open.
  fs::create_directories(InstallRecordPath(paths) / "in the way");
  auto played = Shoot("done-plain");
  harness_->ClickOn(played, "Play");
  EXPECT_FALSE(model->finished);
  played = Check("done-finish-message", {{"Play"}, {"~install.toml"}});
  fs::remove_all(InstallRecordPath(paths));

  DoneWithOffer();
  auto items = Check("done-offer", {{"All set!"},
                                    {"Delete my game file to free up space"},
                                    {"My %s%n Game.iso, 4.8 GB. You'll need it again if you ever reinstall or repair "
                                     "the game."},
                                    {"Play"}},
                     {std::string(ThisPlatformTexts().removal_note)});
  model->remove_source = true;
  Check("done-offer-chosen", {{std::string(ThisPlatformTexts().removal_note)}, {"Play"}});

  model->removal_state = SourceRemovalState::Removing;
  // The file that goes now is the removal's doing: the page still says so.
  fs::rename(model->source_stamp->path, folder / "in the bin.iso");
  model->source_looked_ns = 0;
  Check("done-removing",
        {{fmt::format(fmt::runtime(ThisPlatformTexts().removing), "My %s%n Game.iso")}}, {"Play"});
  fs::rename(folder / "in the bin.iso", model->source_stamp->path);
  model->removal_state = SourceRemovalState::AskDeleteForGood;
  Check("done-ask-delete",
        {{fmt::format(fmt::runtime(ThisPlatformTexts().ask_delete_for_good), "My %s%n Game.iso")},
         {"Keep it"},
         {"Delete it for good"}},
        {"Play"});
  model->removal_state = SourceRemovalState::Reported;
  model->removal_message = "Couldn't delete %s: it's in use.";
  Check("done-reported", {{"Couldn't delete %s: it's in use."}, {"Play"}});
}

// The install record can't be written (its drive is full, whatever room it
// reports): the install stops with what to do, every copied file kept, and
// "Try again" writes the record once there is room.
TEST_F(WizardDialogTest, ARecordThatCannotBeSavedStopsTheInstallWithWhatToDo) {
  const fs::path settings = folder / "settings";
  model->paths.config_folder = settings / "CorvalePC";
  model->page = WizardPage::Ready;
  model->probe.emplace();
  model->probe->verdict = ProbeVerdict::Found;
  auto game = std::make_unique<testing::MemorySource>();
  game->Add("default.xex", std::vector<uint8_t>(4096, 1));
  game->AddGenerated("levels/level1.bin", 3 << 20, 2);
  game->AddGenerated("levels/level2.bin", 1 << 20, 3);
  const auto gate = std::make_shared<testing::ReadGate>();
  const qel::ScopeGuard release([&] { gate->Release(); });
  model->probe->game_source = std::make_unique<testing::HeldSource>(std::move(game), gate);
  model->mode = InstallMode::Copy;
  model->target_folder = folder / "Games";
  // The job's own writes go through; those after it fail as on a full
  // drive. The job waits at its first read until the page shows it, and
  // its end is taken at the next frame.
  model->StartInstall();
  ASSERT_TRUE(DrawUntil([&] { return model->page != WizardPage::Ready; }));
  ASSERT_EQ(model->page, WizardPage::Working);
  gate->Release();
  while (!model->job->IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::optional<os::ScopedFileFault> full(std::in_place, os::FileStep::kWrite, ENOSPC);
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Stopped; }));
  Check("stopped-record-unsaved",
        {{"Installing stopped"},
         {"The game's files are all in place, but the record of the install couldn't be saved in " +
          (settings / "CorvalePC").string() + ": the drive is full. Free up some space on it, then press Try again."},
         {"Try again"},
         {"Back"}},
        // Every file is in place: nothing was stopped short of copying.
        {"All set!", "What's been copied so far is kept. \"Try again\" carries on from where it stopped."});
  EXPECT_TRUE(HasInstallMarker(folder / "Games")) << "the copied game stays";

  // Room again: the record is written, nothing is copied again.
  full.reset();
  const uint64_t runs = model->job_runs;
  const auto items = Shoot("stopped-record-unsaved");
  harness_->ClickOn(items, "Try again");
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Done; }));
  EXPECT_EQ(model->job_runs, runs);
  EXPECT_TRUE(ReadInstallRecord(InstallRecordPath(model->paths)));
  Check("done-after-record", {{"All set!"}, {"The game is installed and every file checked out."}, {"Play"}});
}

// A copy of the game damaged on the way is found and named, with what to do,
// never hidden or called another version; so is one cut short, in sizes that
// show it.
TEST_F(WizardDialogTest, ADamagedOrCutImageIsNamedWithWhatToDo) {
  UseManifest(testing::TestGameManifest());
  const fs::path downloads = folder / "Downloads";
  fs::create_directories(downloads);
  ASSERT_TRUE(testing::WriteDamagedTestGameImage(downloads / "Corvale.iso"));
  fs::resize_file(downloads / "Corvale.iso", 1ull << 30);  // the size the search looks for
  model->StartSearch({downloads});
  ASSERT_TRUE(DrawUntil([&] { return !model->IsSearching() && model->found_file; }));
  Check("welcome-found-damaged",
        {{"We found your game file Corvale.iso, but it's damaged."},
         {"in your Downloads folder"},
         {"Its file default.xex doesn't match the original disc: some of its bytes changed on the way. A new copy of "
          "the disc image is needed: make it again from your disc, then choose the new file."},
         {"Find my game file..."}},
        {"Use this file", "Not the right one?"});

  // Said once: the notice is the found file's, in any spelling of its path.
  for (const fs::path& typed : {downloads / "Corvale.iso", downloads / "." / "Corvale.iso"}) {
    SCOPED_TRACE(typed.string());
    model->BackToStart();
    model->PickSource(typed);
    ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
    const std::vector<LoggedItem> items = Check(
        "welcome-damaged-notice", {{"This copy of the game is damaged."}, {"~A new copy of the disc image is needed"}},
        {"This is Corvale, but a different version of it.", "We found your game file Corvale.iso, but it's damaged."});
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const LoggedItem& item) { return item.label.find("A new copy") != std::string::npos; }),
              1);
  }
  // An image whose executable is empty, typed: the notice names it.
  ASSERT_TRUE(testing::WriteTestGameImageWithFile(folder / "typed.iso", "default.xex", {}));
  model->PickSource(folder / "typed.iso");
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  Check("welcome-empty-executable-typed", {{"The game file typed.iso has an empty default.xex."},
                                           {"~The disc image's default.xex, the game's main program, has nothing"}});

  // Cut off early: kilobytes, not "0.0 GB" twice.
  ASSERT_TRUE(testing::WriteTestGameImage(folder / "cut.iso"));
  const uint64_t required = (*DiscImageSource::Open(folder / "cut.iso"))->RequiredSize();
  fs::resize_file(folder / "cut.iso", required - 1);
  model->PickSource(folder / "cut.iso");
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  Check("welcome-incomplete",
        {{"This game file is incomplete."},
         {"It's " + DriveSizeTextIn(SizeUnit::kBytes, required - 1) + " but should be at least " +
          DriveSizeTextIn(SizeUnit::kBytes, required) +
          ", so the copy probably didn't finish. Copy it again from where you made it."}});
}

// An image on a read-only drive is not offered for removal: the page names
// the real reason instead.
// Only what can be done is offered: an image in a folder that can't be
// changed, or one that went while the page showed, is not, and the page says
// why.
TEST_F(WizardDialogTest, AnImageThatCantBeRemovedIsNotOfferedAndThePageSaysWhy) {
  DoneWithOffer();
  model->source_folder_unwritable = "Read-only file system";
  Check("done-read-only",
        {{"All set!"},
         {"Your game file My %s%n Game.iso stays where it is: the folder it's in can't be changed (Read-only file "
          "system)."},
         {"Play"}},
        {"Delete my game file to free up space"});
  model->source_folder_unwritable.clear();
  Check("done-offer-again", {{"Delete my game file to free up space"}, {"Play"}});
  fs::last_write_time(model->source_stamp->path,
                      fs::last_write_time(model->source_stamp->path) + std::chrono::hours(1));
  model->source_looked_ns = 0;  // a second has passed
  Check("done-written",
        {{"The game doesn't offer to delete your game file My %s%n Game.iso: it was changed since, so it isn't the "
          "file the game was installed from."},
         {"Play"}},
        {"Delete my game file to free up space"});
  fs::remove(model->source_stamp->path);
  model->source_looked_ns = 0;
  // A copy with damage the player accepted offers no removal: nothing is
  // said of the image.
  model->job_result.override_accepted = 1;
  Check("done-damaged-gone", {{"Play"}}, {"~isn't where it was", "Delete my game file to free up space"});
  model->job_result.override_accepted = 0;
  Check("done-gone",
        {{"All set!"},
         {"Your game file My %s%n Game.iso isn't where it was any more, so there is nothing to delete."},
         {"Play"}},
        {"Delete my game file to free up space"});
}

// The focused main button's ring lies inside the button: its left side is
// drawn, and nothing of it reaches the line above.
TEST_F(WizardDialogTest, TheFocusRingStaysInsideTheFocusedButton) {
  model->page = WizardPage::Welcome;
  harness_->Frame();
  const auto items = Shoot("welcome-focus");
  ASSERT_EQ(dialog->FocusedLabel(), "Find my game file...");
  const LoggedItem* button = ItemLog::Find(items, "Find my game file...");
  ASSERT_NE(button, nullptr);
  const ImVec4 ring = ImGui::GetStyle().Colors[ImGuiCol_NavHighlight];
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((folder / "welcome-focus.png").string().c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  const auto is_ring = [&](int x, int y) {
    const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
    return std::abs(p[0] - ring.x * 255) + std::abs(p[1] - ring.y * 255) + std::abs(p[2] - ring.z * 255) < 60;
  };
  const int left = static_cast<int>(button->min_x), right = static_cast<int>(button->max_x);
  const int top = static_cast<int>(button->min_y), middle = static_cast<int>((button->min_y + button->max_y) / 2);
  EXPECT_TRUE(is_ring(left + 1, middle)) << "the ring's left side";
  EXPECT_TRUE(is_ring(right - 2, middle)) << "the ring's right side";
  for (int x = left + 6; x < right - 6; ++x) {
    EXPECT_FALSE(is_ring(x, top - 2)) << "the ring over the line above at " << x;
  }
  stbi_image_free(pixels);
}

// Characters the UI's own font lacks (a Japanese folder name) are drawn from
// a system font that has them, from the frame after they first show.
TEST_F(WizardDialogTest, CjkCharactersInAPathAreDrawnFromAFontThatHasThem) {
  // The first font is the one for Latin, Greek and Cyrillic; the others are
  // CJK fonts.
  const std::vector<fs::path> fonts = qel::app::GlyphFallbackFonts();
  if (std::none_of(fonts.begin() + 1, fonts.end(), [](const fs::path& font) { return fs::exists(font); })) {
    GTEST_SKIP() << "no system font with CJK characters (fonts-droid-fallback, see scripts/install-deps)";
  }
  model->found_file =
      folder.path() / Utf8ToWide("\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9") / Utf8ToWide("\u30B3\u30EB\u30D9\u30FC\u30EB.iso");
  harness_->Frame();
  harness_->Frame();
  Check("welcome-cjk", {{"We found your game: \u30B3\u30EB\u30D9\u30FC\u30EB.iso"},
                        {"in your \u30C0\u30A6\u30F3\u30ED\u30FC\u30C9 folder"}});
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  for (const ImWchar c : {0x30B3, 0x30EB, 0x30C0, 0x30A6}) {
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
}

// Letters that no page has drawn (a Hebrew folder's name typed into the
// path field) are drawn from a font that has them as they are typed.
TEST_F(WizardDialogTest, LettersTypedIntoAFieldAreDrawnFromAFontThatHasThem) {
  if (!fs::exists(qel::app::GlyphFallbackFonts().front())) {
    GTEST_SKIP() << "no system font with Hebrew letters (fonts-dejavu-core, see scripts/install-deps)";
  }
  model->page = WizardPage::Welcome;
  auto items = Shoot("typed-hebrew-closed");
  harness_->ClickOn(items, "More options");
  items = Shoot("typed-hebrew-open");
  const std::string typed = "/games/\u05DE\u05E9\u05D7\u05E7 \u05E7\u05D5\u05E8\u05D1\u05DC 2.iso";
  TypeInto(items, "typed path 1", typed);
  harness_->Frame();
  Shoot("typed-hebrew");
  EXPECT_EQ(dialog->TypedPathText(1), typed);
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  for (const ImWchar c : {0x05DE, 0x05E9, 0x05D7, 0x05E7, 0x05D5, 0x05E8, 0x05D1, 0x05DC}) {
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
}

TEST_F(WizardDialogTest, FooterRequestsAndQuitPlacement) {
  model->page = WizardPage::Welcome;
  auto items = Shoot("footer-welcome");
  harness_->ClickOn(items, "Report a problem");
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::ReportProblem);
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::None);
  harness_->ClickOn(items, "Find my game file...");
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::PickGameFile);
  // The report's answer shows under the footer of the page it was asked on,
  // and no longer on the next page.
  dialog->SetReportMessage("Saved a problem report as report.txt");
  Check("footer-report-saved", {{"Report a problem"}, {"Saved a problem report as report.txt"}});

  model->page = WizardPage::Stopped;
  ++model->page_generation;
  items = Check("footer-stopped", {{"Report a problem"}, {"Quit"}}, {"Saved a problem report as report.txt"});

  // Every page has one Quit, in the footer or on the page itself; a running
  // job's way out is Cancel.
  for (const WizardPage page :
       {WizardPage::Preflight, WizardPage::Welcome, WizardPage::Checking, WizardPage::Ready, WizardPage::Working,
        WizardPage::Damaged, WizardPage::Stopped, WizardPage::Paused, WizardPage::Unfinished, WizardPage::ShaderPrep,
        WizardPage::Done}) {
    model->page = page;
    ++model->page_generation;
    const std::string name = fmt::format("quit-on-page-{}", static_cast<uint32_t>(page));
    items = Shoot(name);
    const auto quits =
        std::count_if(items.begin(), items.end(), [](const LoggedItem& item) { return item.label == "Quit"; });
    EXPECT_EQ(quits, page == WizardPage::Working ? 0 : 1) << name;
  }
  model->page = WizardPage::Stopped;
  ++model->page_generation;

  // While a picker is open the page is disabled, the footer's Quit shows and
  // Report a problem does not work.
  dialog->BeginPicker(WizardRequest::PickInstallFolder);
  items = Check("picker-open", {{"A folder window is open. Choose the folder there, or close it."},
                                {"Show it"},
                                {"Close it"},
                                {"Try again", false},
                                {"Report a problem", false},
                                {"Quit"}});
  harness_->ClickOn(items, "Show it");
  EXPECT_TRUE(dialog->TakeShowPickerRequest());
  harness_->ClickOn(items, "Report a problem");
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::None);
  // The desktop's own file window (the portal's) cannot be raised from here.
  EXPECT_TRUE(dialog->TickPicker(true, true));
  Check("picker-open-desktops", {{"A folder window is open. Choose the folder there, or close it."}, {"Close it"}},
        {"Show it"});
  EXPECT_TRUE(dialog->TickPicker(true));
  items = Shoot("picker-open-own");
  harness_->ClickOn(items, "Close it");
  EXPECT_FALSE(dialog->TickPicker(true));
  EXPECT_TRUE(dialog->TakeStopPickerRequest());
  dialog->BeginPicker(WizardRequest::PickGameFolder);
  Check("picker-open-game-folder", {{"A folder window is open. Choose the folder there, or close it."}});
  dialog->BeginPicker(WizardRequest::PickGameFile);
  items = Check("picker-open-again", {{"A file window is open. Choose your file there, or close it."}},
                {"A folder window is open. Choose the folder there, or close it."});
  harness_->ClickOn(items, "Quit");
  EXPECT_TRUE(dialog->QuitRequested());
}

TEST_F(WizardDialogTest, ADroppedFileOnReadyGoesBackToWelcomeAndIsProbed) {
  model->page = WizardPage::Ready;
  model->probe.emplace();
  harness_->Frame();
  qel::ui::UIEvent drop;
  drop.kind = qel::ui::kUIFileDrop;
  drop.path = (folder / "dropped.iso").string();
  dialog->OnUIEvent(drop);
  harness_->Frame();
  EXPECT_EQ(model->page, WizardPage::Checking);
  EXPECT_EQ(model->source_path, folder / "dropped.iso");
}

TEST_F(WizardDialogTest, ATypedPathIsTakenWithEnterOrUse) {
  model->page = WizardPage::Welcome;
  auto items = Shoot("typed-path-closed");
  harness_->ClickOn(items, "More options");
  items = Shoot("typed-path-open");
  // "Use" with an empty field does nothing.
  harness_->ClickOn(items, "Use");
  EXPECT_EQ(model->page, WizardPage::Welcome);

  const auto type = [&](const std::string& text) { TypeInto(items, "typed path 1", text); };
  const fs::path typed = folder / "typed %s.iso";
  type(typed.string());
  // A quick Enter between two frames: only the latch sees it.
  DialogHarness::EnterUp();
  harness_->Frame();  // the next frame's probe of the made-up path sends the wizard back
  EXPECT_EQ(model->page, WizardPage::Checking);
  EXPECT_EQ(model->source_path, typed);
  // The check refuses it: the path stays in the field, to be corrected there.
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  Check("typed-path-refused-kept", {{"typed %s.iso can't be found."}, {"typed path 1"}});
  EXPECT_EQ(dialog->TypedPathText(1), typed.string());

  // With "Use", from a fresh Welcome page; a text of thousands of letters is
  // taken whole, never cut short.
  UseManifest(DiscManifest(manifest));
  model->page = WizardPage::Welcome;
  items = Shoot("typed-path-again");
  harness_->ClickOn(items, "More options");
  items = Shoot("typed-path-again-open");
  const std::string long_text = "/" + std::string(1500, 'a') + "/" + std::string(2410, 'b');
  type(long_text);
  items = Shoot("typed-path-long");
  EXPECT_EQ(dialog->TypedPathText(1), long_text);
  harness_->ClickOn(items, "Use");
  EXPECT_EQ(model->source_path.string(), long_text);

  // A path where the game is found has served: the field is empty when the
  // wizard comes back to Welcome.
  UseManifest(DiscManifest(manifest));
  model->page = WizardPage::Welcome;
  for (const SourceFile& file : source.Files()) {
    const std::vector<uint8_t> bytes = source.BytesOf(file);
    fs::create_directories((folder / "typed game" / file.path).parent_path());
    std::ofstream(folder / "typed game" / file.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  items = Shoot("typed-path-game");
  harness_->ClickOn(items, "More options");
  items = Shoot("typed-path-game-open");
  type((folder / "typed game").string());
  items = Shoot("typed-path-game-typed");
  harness_->ClickOn(items, "Use");
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Ready; }));
  EXPECT_EQ(dialog->TypedPathText(1), "");

#if !defined(_WIN32)
  // "~/" is the home folder; a path that is not a full one is refused under
  // the field, and the page stays.
  qel::testing::ScopedEnvironment env;
  env.Set("HOME", folder.path().string());
  UseManifest(DiscManifest(manifest));
  model->page = WizardPage::Welcome;
  items = Shoot("typed-path-home");
  harness_->ClickOn(items, "More options");
  items = Shoot("typed-path-home-open");
  type("~/home typed.iso");
  items = Shoot("typed-path-home-typed");
  harness_->ClickOn(items, "Use");
  EXPECT_EQ(model->page, WizardPage::Checking);
  EXPECT_EQ(model->source_path, folder / "home typed.iso");

  UseManifest(DiscManifest(manifest));
  model->page = WizardPage::Welcome;
  items = Shoot("typed-path-relative");
  harness_->ClickOn(items, "More options");
  items = Shoot("typed-path-relative-open");
  type("Games/Corvale");
  items = Shoot("typed-path-relative-typed");
  harness_->ClickOn(items, "Use");
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_TRUE(model->source_path.empty());
  Check("typed-path-refused", {{"typed path 1"}, {"Type a full path, such as /home/you/Games/Corvale"}});
#endif
}

#ifndef _WIN32
// A picker program that opens no window (a script as the Linux picker
// program). The Windows picker is the system's dialog, not a program, and
// always opens its window.
TEST_F(WizardDialogTest, APickerWithoutAWindowLeadsToTheTypedPathAndLateChoicesAreDropped) {
  qel::testing::LogCapture lines;
  model->page = WizardPage::Welcome;
  // A picker command that runs but never opens a window.
  const fs::path script = folder / "no-window.sh";
  std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(script, fs::perms::owner_all);
  SetPickerProgram(script.string());
  auto picker = StartPicker(kPickGameFile, {});
  SetPickerProgram("");
  struct Closer {
    PickerThread& state;
    ~Closer() { ClosePicker(state); }  // never left running, whatever fails
  } closer{*picker};
  dialog->BeginPicker(WizardRequest::PickGameFile);
  EXPECT_TRUE(dialog->TickPicker(PickerWindowExists(picker->thread_id.load())));
  auto items = Check("picker-waiting", {{"Show it"}, {"Close it"}},
                     {"The file window didn't open."});
  // The main flow's wait: a frame, then a look for the window, for 5 s.
  ASSERT_TRUE(DrawUntil([&] {
    dialog->TickPicker(PickerWindowExists(picker->thread_id.load()));
    harness_->Frame();
    return !ItemLog::Find(log_items(), "Show it");
  }));
  Check("picker-no-window", {{"The file window didn't open."},
                             {"Enter the path of your game file or folder:"},
                             {"typed path 1"},
                             {"Close it"}},
        {"Show it"});
  items = Shoot("picker-no-window");
  harness_->ClickOn(items, "Close it");
  EXPECT_FALSE(dialog->TickPicker(false));
  EXPECT_FALSE(dialog->TakeStopPickerRequest());  // no window to close
  ClosePicker(*picker);
  auto chosen = picker->result.get_future();
  ASSERT_EQ(chosen.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(chosen.get(), fs::path());

  // The page moves on before the choice arrives: it is dropped and logged.
  model->page = WizardPage::Done;
  ++model->page_generation;
  EXPECT_FALSE(dialog->DeliverPickerResult(WizardRequest::PickGameFile, folder / "late.iso"));
  EXPECT_EQ(lines.Count(3, {"wizard: dropped a file choice made after the wizard moved on"}), 1);
  // Cancelling gives no message.
  dialog->BeginPicker(WizardRequest::PickGameFile);
  EXPECT_FALSE(dialog->DeliverPickerResult(WizardRequest::PickGameFile, {}));
  EXPECT_EQ(lines.Count(3, {"wizard: dropped"}), 1);
}
#endif

TEST_F(WizardDialogTest, WithNoPickerAtAllThePageSaysSoAndOffersTheTypedPath) {
  const std::string message =
#ifdef _WIN32
      "No file window can open here: Windows' file dialog couldn't start.";
#else
      "No file window can open here: this system has no desktop file chooser, zenity or kdialog.";
#endif
  model->page = WizardPage::Welcome;
  dialog->BeginPicker(WizardRequest::PickGameFile);
  dialog->PickerUnavailable(WizardRequest::PickGameFile);
  EXPECT_FALSE(dialog->TickPicker(false));  // the picker is over
  auto items = Check("no-picker-welcome", {{message}, {"Enter the path of your game file or folder:"}, {"typed path 1"}, {"Use"},
                                           {"Find my game file..."}},
                     {"Show it", "Close it"});
  // What is typed there is taken as the game file.
  const fs::path typed = folder / "typed.iso";
  TypeInto(items, "typed path 1", typed.string());
  items = Shoot("no-picker-typed");
  harness_->ClickOn(items, "Use");
  EXPECT_EQ(model->source_path, typed);
  EXPECT_NE(model->page, WizardPage::Welcome);
  // A new page has no message.
  Check("no-picker-gone", {}, {message});

  // The install folder's field on the ready page.
  model->page = WizardPage::Ready;
  ++model->page_generation;
  dialog->PickerUnavailable(WizardRequest::PickInstallFolder);
  Check("no-picker-ready", {{message}, {"Enter the folder to install to:"}, {"typed path 3"}});
}

TEST_F(WizardDialogTest, KeysAndThePadMoveTheFocusAndActivateWithoutLosingShortTaps) {
  model->page = WizardPage::Welcome;
  harness_->Frame();
  harness_->Frame();
  // The page opens on its primary button.
  EXPECT_EQ(dialog->FocusedLabel(), "Find my game file...");
  Tap(SDLK_RETURN);
  harness_->Frame();
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::PickGameFile);

  // Tab, Down and the pad's d-pad go forward; Shift+Tab, Up and the d-pad
  // back; Space, Enter and A activate. Each step is one frame.
  const struct {
    std::function<void()> input;
    const char* focused;
  } steps[] = {
      {[] { Tap(SDLK_TAB); }, "How do I get my game file?"},
      {[] { Tap(SDLK_DOWN); }, "More options"},
      {[] { PadTap(SDL_CONTROLLER_BUTTON_DPAD_UP); }, "How do I get my game file?"},
      {[] { Key(SDLK_LSHIFT, true), Tap(SDLK_TAB), Key(SDLK_LSHIFT, false); }, "Find my game file..."},
      {[] { Tap(SDLK_UP); }, "Quit"},  // round to the last control
      {[] { Tap(SDLK_RIGHT); }, "Find my game file..."},
      {[] { Tap(SDLK_TAB), Tap(SDLK_TAB); }, "More options"},  // two taps in one frame
  };
  for (const auto& step : steps) {
    step.input();
    harness_->Frame();
    EXPECT_EQ(dialog->FocusedLabel(), step.focused);
  }
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::None);  // moving activates nothing
  PadTap(SDL_CONTROLLER_BUTTON_A);
  harness_->Frame();
  Check("keys-more-options", {{"My game is a folder of files..."}, {"typed path 1"}});
  Tap(SDLK_TAB);
  harness_->Frame();
  EXPECT_EQ(dialog->FocusedLabel(), "My game is a folder of files...");
  Tap(SDLK_SPACE);
  harness_->Frame();
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::PickGameFolder);

  // A new page starts on its primary button again, once it is enabled.
  model->page = WizardPage::Stopped;
  ++model->page_generation;
  harness_->Frame();
  harness_->Frame();
  EXPECT_EQ(dialog->FocusedLabel(), "Try again");
}

// Keyboard alone: Tab onto the typed-path field, type, Enter. The field takes
// the typing once the focus is on it, with no Enter first; Down leaves it.
TEST_F(WizardDialogTest, AFieldTheFocusMovesOntoTakesTypingAndEnter) {
  model->page = WizardPage::Welcome;
  harness_->Frame();
  harness_->Frame();
  ASSERT_TRUE(TabIntoMoreOptions("typed path 1"));
  const fs::path typed = folder / "typed by keys.iso";
  Type(typed.string());
  Shoot("typed-path-by-keys");
  Tap(SDLK_RETURN);
  harness_->Frame();
  harness_->Frame();
  EXPECT_EQ(model->source_path, typed);  // and probed
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::None) << "the Enter was the field's";

  // Down leaves a field being typed in for the next control.
  ASSERT_TRUE(TabTo("Use"));
  ASSERT_TRUE(TabTo("typed path 1"));
  harness_->Frame();
  Tap(SDLK_DOWN);
  harness_->Frame();
  EXPECT_EQ(dialog->FocusedLabel(), "Use");
}

// A field the focus rests on goes on taking typing after Return on a page
// that stays (its text empty, or taken as the install folder): the outline
// round it says where typing goes.
TEST_F(WizardDialogTest, AFieldTakesTypingAgainAfterReturn) {
  // A Return as a player presses it, over frames of its own.
  const auto press_return = [&] {
    Key(SDLK_RETURN, true);
    harness_->Frame();
    Key(SDLK_RETURN, false);
    harness_->Frame();
    harness_->Frame();
  };
  model->page = WizardPage::Welcome;
  harness_->Frame();
  harness_->Frame();
  ASSERT_TRUE(TabIntoMoreOptions("typed path 1"));
  press_return();
  Type("Games/Corvale");
  EXPECT_EQ(dialog->TypedPathText(1), "Games/Corvale");
#if !defined(_WIN32)
  // A path refused under the field is corrected there, typed on.
  press_return();
  Check("return-refused", {{"typed path 1"}, {std::string(kTypeAFullPath)}});
  Type(".iso");
  EXPECT_EQ(dialog->TypedPathText(1), "Games/Corvale.iso");
#endif

  // The install folder typed on Ready is taken, and the field, emptied, takes
  // the next one.
  model->page = WizardPage::Ready;
  ++model->page_generation;
  model->probe.emplace();
  model->probe->verdict = ProbeVerdict::Found;
  model->probe->is_disc_image = true;
  model->mode = InstallMode::Copy;
  harness_->Frame();
  harness_->Frame();
  ASSERT_TRUE(TabIntoMoreOptions("typed path 3"));
  const fs::path games = folder / "Games";
  Type(games.string());
  press_return();
  EXPECT_EQ(model->target_folder, games);
  EXPECT_EQ(dialog->FocusedLabel(), "typed path 3");
  Type("/again");
  EXPECT_EQ(dialog->TypedPathText(3), "/again");

  // Escape lets go of the field (its text as it was); Enter on it takes
  // typing again.
  Key(SDLK_ESCAPE, true);
  harness_->Frame();
  Key(SDLK_ESCAPE, false);
  harness_->Frame();
  Type("x");
  EXPECT_EQ(dialog->TypedPathText(3), "");
  EXPECT_EQ(dialog->FocusedLabel(), "typed path 3");
  Tap(SDLK_RETURN);
  harness_->Frame();
  harness_->Frame();
  Type("/third");
  EXPECT_EQ(dialog->TypedPathText(3), "/third");
  // A folder of thousands of letters is the folder taken, whole.
  press_return();
  const std::string deep = (folder / std::string(1500, 'd') / std::string(2400, 'e')).string();
  Type(deep);
  press_return();
  EXPECT_EQ(model->target_folder.string(), deep);
}

// A typed path that the check refuses after its Return (no such file), on a
// page that offers a game file found: the field goes on taking typing under
// the page's word of it, and its next Return takes the path typed, not the
// file found, whose button a new page starts its focus on. A path the check
// takes leaves the field.
TEST_F(WizardDialogTest, AFieldTakesTypingAgainAfterTheCheckRefusesItsPath) {
  const auto press_return = [&] {
    Key(SDLK_RETURN, true);
    harness_->Frame();
    Key(SDLK_RETURN, false);
    harness_->Frame();
  };
  WriteFile(folder / "found.iso", "");
  model->found_file = folder / "found.iso";
  model->page = WizardPage::Welcome;
  harness_->Frame();
  harness_->Frame();
  ASSERT_TRUE(TabIntoMoreOptions("typed path 1"));
  const std::string nothing = (folder / "nothing.iso").string();
  Type(nothing);
  press_return();
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  harness_->Frame();
  Check("typed-path-refused-by-the-check",
        {{"nothing.iso can't be found."}, {"Use this file"}, {"typed path 1"}, {"Use"}});
  EXPECT_EQ(dialog->FocusedLabel(), "typed path 1");
  Type("2");
  EXPECT_EQ(dialog->TypedPathText(1), nothing + "2");
  press_return();
  EXPECT_EQ(model->source_path, nothing + "2") << "the Return was the field's";
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));

  // A path that the check refuses after a while on its page (a file there,
  // held while it is checked): the field takes typing when Welcome is back.
  const auto hold = std::make_shared<Gate>();
  const qel::ScopeGuard open_hold([hold] { hold->Open(); });
  model->prober = [hold, checked = model->prober](const fs::path& path, const DiscManifest& manifest) {
    hold->Pass();
    return checked(path, manifest);
  };
  WriteFile(nothing + "25", "not a disc");
  harness_->Frame();
  Type("5");
  press_return();
  ASSERT_TRUE(hold->WaitForFiles(1));
  harness_->Frame();
  EXPECT_EQ(model->page, WizardPage::Checking);
  hold->Open();
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  harness_->Frame();
  EXPECT_EQ(dialog->FocusedLabel(), "typed path 1");
  Type("6");
  EXPECT_EQ(dialog->TypedPathText(1), nothing + "256");
  press_return();
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));

  // The found file, taken with its button (and refused): the field takes no
  // typing after, and the focus starts on the page's first button.
  model->found_file = folder / "nothing.iso3";
  harness_->Frame();
  ASSERT_TRUE(TabTo("Use this file"));
  Tap(SDLK_RETURN);
  harness_->Frame();
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  harness_->Frame();
  Type("4");
  EXPECT_EQ(dialog->TypedPathText(1), nothing + "256");
  EXPECT_EQ(dialog->FocusedLabel(), "Find my game file...");
}

// Back on the checking page of a path typed with Return: while the check
// waits, it is let go, Welcome says so and the field takes typing under
// those words; pressed in the frame in which the check ends, before its
// result is taken, nothing refused the path, and the field takes none.
TEST_F(WizardDialogTest, BackFromTheCheckOfATypedPathLeavesTheFieldTakingTypingOnlyWhereTheCheckWasLetGo) {
  const auto hold = std::make_shared<Gate>();
  const qel::ScopeGuard open_hold([hold] { hold->Open(); });
  model->prober = [hold](const fs::path&, const DiscManifest&) {
    hold->Pass();
    return ProbeNotStarted("held");
  };
  // The check started by the field's Return; its page shows it as waiting
  // only once the test says so.
  int64_t started = 0;
  const auto return_starts_the_check = [&] {
    Key(SDLK_RETURN, true);
    harness_->Frame();
    ASSERT_EQ(model->page, WizardPage::Checking);
    started = model->probe_started_ns;
    model->probe_started_ns = started + 3600 * 1'000'000'000LL;
    Key(SDLK_RETURN, false);
    harness_->Frame();
  };
  model->page = WizardPage::Welcome;
  harness_->Frame();
  harness_->Frame();
  ASSERT_TRUE(TabIntoMoreOptions("typed path 1"));
  const std::string typed = (folder / "slow.iso").string();
  Type(typed);
  return_starts_the_check();
  ASSERT_TRUE(hold->WaitForFiles(1));
  ASSERT_TRUE(TabTo("Back"));
  Tap(SDLK_RETURN);
  harness_->Frame();
  ASSERT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(model->notice_title, "slow.iso wasn't checked.");
  harness_->Frame();
  harness_->Frame();
  Type("2");
  EXPECT_EQ(dialog->TypedPathText(1), typed + "2");

  // The second check ends in the frame whose page first says the file isn't
  // answering, after the frame's look for its result and before its Back.
  struct EndsTheCheck final : qel::log::ILogSink {
    std::function<void()> end;
    void Write(const qel::log::LogMessage& message) override {
      if (end && message.text.find("the checking page says") != std::string_view::npos) std::exchange(end, {})();
    }
  } ends;
  ends.end = [&] {
    hold->Open();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (model->probe_task.IsRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  };
  const qel::log::LogSinkRegistration added = qel::log::GetLogger().AddSink(ends);
  return_starts_the_check();
  ASSERT_TRUE(hold->WaitForFiles(2));
  ASSERT_TRUE(TabTo("Back"));
  model->probe_started_ns = started - WizardModel::kSlowProbeNs;
  Tap(SDLK_RETURN);
  harness_->Frame();
  ASSERT_FALSE(ends.end) << "the page didn't say the file isn't answering";
  EXPECT_FALSE(model->probe_task.IsRunning());
  ASSERT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(model->notice_title, "");
  EXPECT_EQ(model->source_path, typed + "2");
  harness_->Frame();
  harness_->Frame();
  Type("3");
  EXPECT_EQ(dialog->TypedPathText(1), typed + "2");
}

TEST_F(WizardDialogTest, AnEnterHeldInTheTypedPathFieldTakesThePathAndActivatesNothingElse) {
  // A player's Enter lasts several frames: the field takes the press and
  // lets go of the keyboard; the release, frames later, must not fire the
  // page's focused button (the file picker here).
  model->page = WizardPage::Welcome;
  auto items = Shoot("held-enter-closed");
  harness_->ClickOn(items, "More options");
  items = Shoot("held-enter-open");
  const fs::path typed = folder / "held.iso";
  TypeInto(items, "typed path 1", typed.string());
  Key(SDLK_RETURN, true);
  harness_->Frame();
  harness_->Frame();
  harness_->Frame();
  Key(SDLK_RETURN, false);
  harness_->Frame();
  harness_->Frame();
  EXPECT_EQ(model->source_path, typed);
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::None);

  // An Enter pressed away from the field still activates the focused button
  // (the check refused the path, and the field that takes typing again is
  // left with Tab).
  ASSERT_TRUE(DrawUntil([&] { return model->page == WizardPage::Welcome; }));
  ASSERT_TRUE(TabTo("Find my game file..."));
  Key(SDLK_RETURN, true);
  harness_->Frame();
  Key(SDLK_RETURN, false);
  harness_->Frame();
  EXPECT_EQ(dialog->TakeRequest(), WizardRequest::PickGameFile);
}

}  // namespace
}  // namespace corvale::launcher
