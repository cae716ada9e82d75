// The runtime's input system over the xinput plug-in and its stand-in library.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/app/input_driver.h"
#include "runtime/app/systems.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace qel::hid::xinput {
namespace {

TEST(InputSystemTest, LoadsTheXInputPluginNamedByTheSetting) {
  testing::ScopedSettingsRegistry registry;
  app::InputSystem input;
  EXPECT_EQ(input.GetSettings().driver.Get(), "xinput");
  input.Start(*registry, std::filesystem::path(XINPUT_PLUGIN).parent_path());
  ASSERT_NE(input.GetDriver(), nullptr);
  EXPECT_EQ(input.GetDriver()->GetName(), "xinput");
  EXPECT_FALSE(input.GetPluginFailure());
  // No pads on a test machine: every user reads as disconnected, which is no failure.
  if (input.GetDevices().empty()) {
    auto state = input.GetPadState(0);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code, kErrorPadDisconnected);
    EXPECT_FALSE(input.SetVibration(0, {1, 1}));
  }
  // A fake pad still wins over the driver.
  input.SetFakePad(1, PadState{.buttons = PadState::kButtonA});
  EXPECT_EQ(input.GetPadState(1)->buttons, PadState::kButtonA);
  input.Stop();
  EXPECT_EQ(input.GetDriver(), nullptr);
}

// An input system started on the plug-ins of a folder where the pad driver
// can't start: it has no driver, and its log says so once.
struct StartedWithoutADriver {
  explicit StartedWithoutADriver(const std::filesystem::path& folder) {
    input.Start(*registry, folder);
    EXPECT_EQ(capture.Count(log::kWarning, {"hid: the xinput pad driver is not available (", "); no pads"}), 1);
    EXPECT_EQ(input.GetDriver(), nullptr);
  }
  testing::ScopedSettingsRegistry registry;
  testing::LogCapture capture;
  app::InputSystem input;
};

// A plug-in file that is missing, cut short or another plug-in of the
// program (that offers no pad driver) leaves no driver and no pads, and is
// kept as the program's damaged file, with the file and why.
TEST(InputSystemTest, AMissingOrCutPluginLeavesNoDriverAndIsKeptAsDamaged) {
  namespace fs = std::filesystem;
  const struct Case {
    const char* name;
    const char* file;  // copied in its place; none: no file
    bool cut;
    const char* why;
  } cases[] = {
      {"missing", nullptr, false, "can't be read"},
      {"cut short", XINPUT_PLUGIN, true, "is cut short"},
      {"another plug-in", NULL_GPU_PLUGIN, false, "no input driver named xinput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const fs::path plugin = folder.path() / fs::path(XINPUT_PLUGIN).filename();
    if (c.file != nullptr) fs::copy_file(c.file, plugin);
    if (c.cut) fs::resize_file(plugin, fs::file_size(plugin) / 2);
    StartedWithoutADriver started(folder.path());
    app::InputSystem& input = started.input;
    EXPECT_TRUE(input.GetDevices().empty());
    EXPECT_EQ(input.GetPadState(0).error().code, kErrorPadDisconnected);
    EXPECT_EQ(input.GetCapabilities(0).error().code, kErrorPadDisconnected);
    ASSERT_TRUE(input.GetPluginFailure());
    EXPECT_EQ(input.GetPluginFailure()->driver, "xinput");
    EXPECT_EQ(input.GetPluginFailure()->plugin, plugin);
    EXPECT_EQ(input.GetPluginFailure()->plugin_missing, c.file == nullptr);
    EXPECT_NE(input.GetPluginFailure()->reason.find(c.why), std::string::npos) << input.GetPluginFailure()->reason;
  }
}

#ifndef _WIN32
// The library the driver reads pads with is the program's own here, beside
// the plug-in: missing or cut short, it is kept as the program's damaged
// file as the plug-in is, with that file and why.
TEST(InputSystemTest, AMissingOrCutLibraryOfTheDriverIsKeptAsDamaged) {
  namespace fs = std::filesystem;
  const fs::path library = fs::path(XINPUT_PLUGIN).parent_path() / "qelxinput-sdl.so";
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "missing");
    testing::TempFolder folder;
    fs::copy_file(XINPUT_PLUGIN, folder.path() / fs::path(XINPUT_PLUGIN).filename());
    const fs::path copied = folder.path() / library.filename();
    if (cut) {
      fs::copy_file(library, copied);
      fs::resize_file(copied, fs::file_size(copied) / 2);
    }
    StartedWithoutADriver started(folder.path());
    app::InputSystem& input = started.input;
    ASSERT_TRUE(input.GetPluginFailure());
    EXPECT_EQ(input.GetPluginFailure()->driver, "xinput");
    EXPECT_EQ(input.GetPluginFailure()->plugin, copied);
    EXPECT_EQ(input.GetPluginFailure()->plugin_missing, !cut);
    EXPECT_NE(input.GetPluginFailure()->reason.find(cut ? "is cut short" : "qelxinput-sdl.so"), std::string::npos)
        << input.GetPluginFailure()->reason;
    EXPECT_EQ(input.GetPluginFailure()->reason.find('\n'), std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace qel::hid::xinput
