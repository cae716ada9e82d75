/*
 * Checks how the wizard's file window is asked for, shown and closed: first the argument lists for
 * zenity and kdialog alone, then the whole round through StartPicker with shell scripts in the
 * picker's place, then a real zenity under an X server. StartPicker hands back a state object
 * whose promise delivers the chosen path, with an empty path for no choice. Which program runs is
 * a setting shared by the whole process, so tests set it before StartPicker and both fixtures set
 * it again in TearDown.
 */
#include "launcher/wizard/file_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is tried before the clock is read, so one that already holds succeeds even with a
// limit of zero. The steady clock keeps a change of the system time from stretching or cutting the
// wait.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool Has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

TEST(PickerArgumentsTest, EachKindAsksForItsOwnKindOfChoice) {
  qel::testing::TempFolder temp;
  const auto file = PickerArguments(kPickGameFile, temp.path());
  EXPECT_EQ(file[0], "zenity");
  EXPECT_TRUE(Has(file, "--title=Choose your Corvale disc image"));
  EXPECT_FALSE(Has(file, "--directory"));
  // The .iso filter comes first, so the window opens with it; all files next.
  const auto iso = std::find(file.begin(), file.end(), "--file-filter=Xbox 360 disc image (*.iso) | *.iso *.ISO");
  const auto all = std::find(file.begin(), file.end(), "--file-filter=All files | *");
  // Both must be found before the order is compared: a missing entry would be end(), and the iso
  // filter would then count as "before" it.
  ASSERT_NE(iso, file.end());
  ASSERT_NE(all, file.end());
  EXPECT_LT(iso, all);
  // The slash at the end makes zenity open in the folder; without it the last name would be taken
  // as a file to select in the parent.
  EXPECT_TRUE(Has(file, "--filename=" + temp.path().string() + "/"));

  // The bare 7 expects the same title and --directory as kPickInstallFolder.
  const struct {
    int32_t kind;
    const char* title;
  } folders[] = {{kPickGameFolder, "--title=Choose the folder that contains default.xex"},
                 {kPickInstallFolder, "--title=Choose where to install the game"},
                 {7, "--title=Choose where to install the game"}};
  for (const auto& row : folders) {
    const auto args = PickerArguments(row.kind, temp / "gone");
    EXPECT_TRUE(Has(args, row.title)) << row.kind;
    EXPECT_TRUE(Has(args, "--directory")) << row.kind;
    // A starting folder that is gone is left out: the picker opens in its own.
    EXPECT_TRUE(std::none_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--filename"); }));
  }
}

// Stand-in pickers: small scripts the picker runs in place of zenity.
class PickerProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { SetPickerProgram(""); }

  void UseScript(const std::string& body) {
    const fs::path script = temp / "picker.sh";
    // The stream is a temporary, so the script is written out and closed at the end of this
    // statement, before it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script.c_str(), 0755);
    SetPickerProgram(script.string());
  }

  // Waits for the picker's end. A timeout gives nullopt, which differs from the empty path of a
  // cancel, so a hang fails the comparison. A promise gives out its future once, so call this once
  // for each StartPicker.
  static std::optional<fs::path> Result(PickerThread& state, std::chrono::milliseconds limit = 60s) {
    auto future = state.result.get_future();
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  qel::testing::TempFolder temp;
  qel::testing::LogCapture log;
};

TEST_F(PickerProcessTest, WhatThePickerPrintsIsTheChoiceAndACancelIsNone) {
  // The space and the %s must come back unchanged, which would fail if the output were split at
  // blanks or used as a format string. The newline that echo adds must be gone.
  UseScript("echo '/home/player/My Games/corvale %s.iso'");
  auto state = StartPicker(kPickGameFile, {});
  EXPECT_EQ(Result(*state), fs::path("/home/player/My Games/corvale %s.iso"));
  EXPECT_NE(state->thread_id.load(), 0u);
  EXPECT_EQ(log.Count(3, {"picker: showing"}), 1);
  EXPECT_EQ(log.Count(3, {"picker: chosen"}), 1);

  UseScript("exit 1");  // zenity's Cancel
  state = StartPicker(kPickGameFile, {});
  EXPECT_EQ(Result(*state), fs::path());
  // The number in brackets is the script's exit code, 1.
  EXPECT_EQ(log.Count(3, {"picker: closed (0x1)"}), 1);
}

TEST_F(PickerProcessTest, WithNoPortalAndNoPickerProgramThereIsNoPicker) {
  // No session bus to find a portal on, and neither program installed.
  qel::testing::ScopedEnvironment environment;
  environment.Set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  // SessionBusAddress falls back to a socket in this folder, so it is pointed at one that has
  // none.
  environment.Set("XDG_RUNTIME_DIR", temp.path().string());
  const std::string zenity = (temp / "zenity").string(), kdialog = (temp / "kdialog").string();
  SetPickerWays({true, {zenity, kdialog}});
  auto state = StartPicker(kPickInstallFolder, {});
  EXPECT_EQ(Result(*state), fs::path());
  // An empty path alone looks like a cancel; this flag tells that there was no window to show.
  EXPECT_TRUE(state->no_picker.load());
  EXPECT_EQ(log.Count(4, {"picker: no file window to show (no desktop portal, none of ", zenity, kdialog}), 1);

  // One program alone, as a test names it.
  SetPickerProgram((temp / "no-such-picker").string());
  state = StartPicker(kPickGameFile, {});
  EXPECT_EQ(Result(*state), fs::path());
  EXPECT_TRUE(state->no_picker.load());
  EXPECT_EQ(log.Count(4, {"picker: no file window to show (none of ", "no-such-picker"}), 1);
}

TEST(KdialogArgumentsTest, FilesWithTheImageFilterFirstAndFolders) {
  qel::testing::TempFolder temp;
  EXPECT_EQ(KdialogArguments("kdialog", kPickGameFile, temp.path()),
            (std::vector<std::string>{"kdialog", "--title", "Choose your Corvale disc image", "--getopenfilename",
                                      temp.path().string(), "*.iso *.ISO|Xbox 360 disc image (*.iso)\n*|All files"}));
  // kdialog takes the starting folder by position, so one that is gone becomes "." where the
  // zenity arguments leave the option out.
  EXPECT_EQ(KdialogArguments("/usr/bin/kdialog", kPickInstallFolder, temp / "gone"),
            (std::vector<std::string>{"/usr/bin/kdialog", "--title", "Choose where to install the game",
                                      "--getexistingdirectory", "."}));
}

TEST_F(PickerProcessTest, APickerThatIgnoresTheCloseIsEndedWithoutWaiting) {
  UseScript("trap '' TERM\nwhile :; do sleep 0.1; done");
  auto state = StartPicker(kPickGameFolder, {});
  // A nonzero id means that the process has started, so ClosePicker has something to end.
  ASSERT_TRUE(WaitFor([&] { return state->thread_id.load() != 0; }, 60s));
  EXPECT_FALSE(PickerWindowExists(state->thread_id.load()));  // no window, no display even
  const auto before = std::chrono::steady_clock::now();
  ClosePicker(*state);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // the caller never waits
  // SIGTERM is ignored; SIGKILL follows.
  EXPECT_EQ(Result(*state, 60s), fs::path());
  // 0x109 is 0x100 plus 9, the number of SIGKILL. An end by SIGTERM, 15, would not match.
  EXPECT_EQ(log.Count(3, {"picker: closed (0x109)"}), 1);
}

// The real zenity window under a private X server.
class ZenityWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no session bus here
    display_.Start();
  }
  static void TearDownTestSuite() { display_.Stop(); }
  void SetUp() override {
    // A skip returns from SetUp here, so the picker setting below is made when both the X server
    // and zenity are there.
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << "no X server: " << missing;
    if (::access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "zenity is not installed (scripts/install-deps)";
    SetPickerWays({false, {"zenity"}});  // never a desktop portal of the machine the test runs on
  }
  void TearDown() override { SetPickerProgram(""); }

  static inline qel::app::testing::SuiteDisplay display_;
  qel::testing::TempFolder temp;
  qel::testing::LogCapture log;
};

TEST_F(ZenityWindowTest, ItsWindowIsFoundBroughtToTheFrontAndClosed) {
  auto state = StartPicker(kPickGameFile, temp.path());
  ASSERT_TRUE(WaitFor([&] { return state->thread_id.load() != 0; }, 60s));
  const uint32_t pid = state->thread_id.load();
  // The process id is known before the window is on the screen, hence a second wait. On failure
  // the picker is closed first, or zenity would stay behind.
  if (!WaitFor([&] { return PickerWindowExists(pid); }, 60s)) {
    ClosePicker(*state);
    FAIL() << "zenity's window never appeared";
  }
  // Another process id finds nothing, so the search goes by owner and does not accept just any
  // window.
  EXPECT_FALSE(PickerWindowExists(pid + 100000));
  EXPECT_TRUE(ShowPickerWindow(pid));
  // zenity's file chooser opens larger than the 1280 x 720 screen, whatever
  // it is asked for: it is made to fit.
  EXPECT_TRUE(FitPickerWindow(pid));
  // The limits are 90% of 1280, which is 1152, and 80% of 720, which is 576. X resizes a window
  // some time after the request, so the size is polled.
  ASSERT_TRUE(WaitFor([&] {
    const auto size = PickerWindowSize(pid);
    return size && size->first <= 1152 && size->second <= 576;
  }, 60s)) << "the picker's window is " << PickerWindowSize(pid).value_or(std::pair(0, 0)).first << " x "
          << PickerWindowSize(pid).value_or(std::pair(0, 0)).second;
  auto future = state->result.get_future();
  ClosePicker(*state);
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(future.get(), fs::path());  // closing is cancelling
  EXPECT_FALSE(PickerWindowExists(pid));
  EXPECT_EQ(log.Count(3, {"picker: closed"}), 1);
}

}  // namespace
}  // namespace corvale::launcher
