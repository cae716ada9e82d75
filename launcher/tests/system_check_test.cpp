#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vulkan/vulkan.h>

#include "launcher/system_check.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/setting.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

// A Windows driver version of four 16-bit parts, the most significant first.
uint64_t WindowsVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; }

// Driver versions as the platform's adapter list reports them: NVIDIA's
// number (470.05), and AMD or Intel drivers older or newer than the oldest
// supported (a Mesa release, on Windows the first version part).
#if defined(_WIN32)
uint64_t Nvidia(uint32_t major, uint32_t minor) {
  const uint32_t number = major * 100 + minor;
  return WindowsVersion(31, 0, 10 + number / 10000, number % 10000);
}
const uint64_t kOldAmdIntel = WindowsVersion(30, 0, 15, 1000);
const uint64_t kCurrentAmdIntel = WindowsVersion(31, 0, 24002, 92);
#else
uint32_t Nvidia(uint32_t major, uint32_t minor) { return (major << 22) | (minor << 14); }
uint32_t Mesa(uint32_t major, uint32_t minor) { return VK_MAKE_API_VERSION(0, major, minor, 0); }
const uint64_t kOldAmdIntel = Mesa(21, 0);
const uint64_t kCurrentAmdIntel = Mesa(23, 1);
#endif

GpuAdapter Adapter(std::string name, uint32_t vendor, uint64_t driver, uint64_t memory, bool usable = true,
                   bool software = false) {
  return GpuAdapter{std::move(name), vendor, 0, driver, memory, usable, software};
}

TEST(SystemCheckTest, KernelReleasesAtAndBelowTheMinimum) {
  struct Case {
    const char* release;
    bool supported;
  };
  for (const Case& c : {Case{"5.4.0-150-generic", true}, Case{"5.3.18", false}, Case{"6.1.0-13-amd64", true},
                        Case{"4.19.0", false}, Case{"5", false}, Case{"", false}, Case{"x.y", false}}) {
    EXPECT_EQ(IsKernelSupported(c.release), c.supported) << c.release;
  }
}

// Windows' own facts in the Windows words; the version rule of Windows 10
// version 1909.
TEST(SystemCheckTest, WindowsNamesAndSupportedVersions) {
  EXPECT_EQ(WindowsOsName(10, 0, 19045), "Windows 10 (build 19045)");
  EXPECT_EQ(WindowsOsName(10, 0, 22000), "Windows 11 (build 22000)");
  EXPECT_EQ(WindowsOsName(6, 1, 7601), "Windows 6.1 (build 7601)");
  EXPECT_FALSE(IsWindowsSupported(10, 18362));
  EXPECT_TRUE(IsWindowsSupported(10, 18363));
  EXPECT_FALSE(IsWindowsSupported(6, 30000));
}

#if !defined(_WIN32)
TEST(SystemCheckTest, TheDescriptionIsReadFromTheSystemsFiles) {
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  qel::testing::WriteFile(folder / "cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\n");
  qel::testing::WriteFile(folder / "meminfo", "MemTotal:       16314236 kB\nMemFree: 1 kB\n");
  const SystemInfo info = GatherSystemInfo(
      {folder / "os-release", folder / "cpuinfo", folder / "meminfo", "6.1.0-13-amd64", /*list_adapters=*/false});
  EXPECT_EQ(info.os_name, "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-13-amd64)");
  EXPECT_TRUE(info.os_supported);
  EXPECT_EQ(info.cpu_name, "Test CPU @ 3.00GHz");
  EXPECT_EQ(info.ram_bytes, 16314236ull * 1024);
  EXPECT_FALSE(info.adapters_listed);

  // Missing files leave empty values.
  const SystemInfo none = GatherSystemInfo({folder / "a", folder / "b", folder / "c", "4.9", false});
  EXPECT_EQ(none.os_name, "Linux (kernel 4.9)");
  EXPECT_FALSE(none.os_supported);
  EXPECT_EQ(none.cpu_name, "");
  EXPECT_EQ(none.ram_bytes, 0u);
}

#endif

// The machine's own description: on Linux its files, whose sizes /proc
// reports as 0; on Windows the system's version, the registry's processor
// name and GlobalMemoryStatusEx.
TEST(SystemCheckTest, TheMachinesProcessorAndMemoryAreRead) {
  SystemSources sources;
  sources.list_adapters = false;
  const SystemInfo info = GatherSystemInfo(sources);
  EXPECT_FALSE(info.cpu_name.empty());
  EXPECT_GT(info.ram_bytes, 0u);
#if defined(_WIN32)
  EXPECT_TRUE(info.os_name.starts_with("Windows ")) << info.os_name;
  EXPECT_NE(info.os_name.find(" (build "), std::string::npos) << info.os_name;
#else
  EXPECT_NE(info.os_name.find("(kernel "), std::string::npos);
#endif
}

#if !defined(_WIN32)
TEST(SystemCheckTest, DriverVersionsPerVendor) {
  struct Case {
    GpuAdapter adapter;
    std::string text;
    bool outdated;
  };
  const Case cases[] = {
      {Adapter("n", kVendorNvidia, Nvidia(524, 99), 1), "524.99", true},
      {Adapter("n", kVendorNvidia, Nvidia(525, 0), 1), "525.00", false},
      {Adapter("a", kVendorAmd, Mesa(21, 3), 1), "21.3.0", true},
      {Adapter("a", kVendorAmd, Mesa(22, 0), 1), "22.0.0", false},
      {Adapter("i", kVendorIntel, Mesa(21, 9), 1), "21.9.0", true},
      {Adapter("i", kVendorIntel, Mesa(23, 1), 1), "23.1.0", false},
      {Adapter("o", 0x1234, Mesa(1, 0), 1), "1.0.0", false},
      {Adapter("n", kVendorNvidia, 0, 1), "unknown", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DriverVersionText(c.adapter), c.text);
    EXPECT_EQ(IsDriverOutdated(c.adapter), c.outdated) << c.text;
  }
}
#endif

// DXGI's driver versions: NVIDIA's number from the third part's last digit
// and the fourth part, 531.00 the oldest current; AMD and Intel from 31 on.
TEST(SystemCheckTest, WindowsDriverVersionsPerVendor) {
  struct Case {
    GpuAdapter adapter;
    std::string text;
    bool outdated;
  };
  const Case cases[] = {
      {Adapter("n", kVendorNvidia, WindowsVersion(31, 0, 15, 3099), 1), "530.99", true},
      {Adapter("n", kVendorNvidia, WindowsVersion(31, 0, 15, 3100), 1), "531.00", false},
      {Adapter("n", kVendorNvidia, WindowsVersion(31, 0, 15, 3179), 1), "531.79", false},
      {Adapter("n", kVendorNvidia, WindowsVersion(27, 21, 14, 5671), 1), "456.71", true},
      {Adapter("a", kVendorAmd, WindowsVersion(30, 0, 15021, 11005), 1), "30.0.15021.11005", true},
      {Adapter("a", kVendorAmd, WindowsVersion(31, 0, 12027, 9), 1), "31.0.12027.9", false},
      {Adapter("i", kVendorIntel, WindowsVersion(30, 0, 101, 1994), 1), "30.0.101.1994", true},
      {Adapter("i", kVendorIntel, WindowsVersion(31, 0, 101, 4502), 1), "31.0.101.4502", false},
      {Adapter("o", 0x1234, WindowsVersion(1, 2, 3, 4), 1), "1.2.3.4", false},
      {Adapter("n", kVendorNvidia, 0, 1), "unknown", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsDriverVersionText(c.adapter), c.text);
    EXPECT_EQ(IsWindowsDriverOutdated(c.adapter), c.outdated) << c.text;
  }
}

TEST(SystemCheckTest, PreflightFindings) {
  const GpuAdapter lavapipe = Adapter("llvmpipe", 0x10005, 1, 0, true, true);
  struct Case {
    const char* name;
    bool os_supported;
    bool listed;
    std::vector<GpuAdapter> adapters;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"all good", true, true, {Adapter("GPU", kVendorAmd, kCurrentAmdIntel, 8)}, {}},
#if defined(_WIN32)
      {"only a software renderer", true, true, {lavapipe}, {"Your graphics driver isn't installed."}},
#else
      // A driver is there and draws, with the processor.
      {"only a software renderer", true, true, {lavapipe}, {std::string(kSoftwareRendererTitle)}},
#endif
      {"a card the back end can't use", true, true, {Adapter("Old", kVendorAmd, kCurrentAmdIntel, 8, false), lavapipe},
       {"Your graphics card can't run this game."}},
      {"no adapter at all", true, true, {}, {"Your graphics card can't run this game."}},
      {"the loader gave no list, and said nothing", true, false, {}, {}},
      {"the larger card decides, not the older driver",
       true,
       true,
       {Adapter("Small", kVendorNvidia, Nvidia(470, 0), 2), Adapter("Big", kVendorNvidia, Nvidia(535, 0), 8)},
       {}},
      {"of equal cards the first decides",
       true,
       true,
       {Adapter("First", kVendorNvidia, Nvidia(470, 0), 8), Adapter("Second", kVendorNvidia, Nvidia(535, 0), 8)},
       {"Your graphics driver is out of date."}},
      {"an old kernel and an old driver: the kernel first",
       false,
       true,
       {Adapter("GPU", kVendorIntel, kOldAmdIntel, 8)},
#if defined(_WIN32)
       {"This version of Windows is too old.", "Your graphics driver is out of date."}},
#else
       {"This version of Linux is too old.", "Your graphics driver is out of date."}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemInfo info;
    info.os_name = "Test OS";
    info.os_supported = c.os_supported;
    info.adapters_listed = c.listed;
    info.adapters = c.adapters;
    std::vector<std::string> titles;
    for (const PreflightIssue& issue : RunPreflight(info)) titles.push_back(issue.title);
    EXPECT_EQ(titles, c.titles);
  }
  SystemInfo old_driver;
  old_driver.os_supported = true;
  old_driver.adapters_listed = true;
  old_driver.adapters = {Adapter("Card X", kVendorNvidia, Nvidia(470, 5), 8)};
  const std::vector<PreflightIssue> issues = RunPreflight(old_driver);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].severity, 1u);
  EXPECT_EQ(issues[0].text,
            "Card X is using driver 470.05. Old drivers can cause crashes or missing graphics. Download the latest one "
            "from NVIDIA, install it, then restart.");
  EXPECT_EQ(issues[0].link_label, "Get the latest driver");

  // The advice of the two blocking findings is the platform's own.
  struct Advice {
    std::vector<GpuAdapter> adapters;
    const char* text;
    const char* link_label = "How to update drivers";
  };
  const Advice advice[] = {
#if defined(_WIN32)
      {{lavapipe}, "Windows is using its basic display driver. Install the driver for your graphics card from its "
                   "maker's website, restart, then try again."},
      {{}, "The game needs a graphics card that supports DirectX 12. If you have one, update its driver and try "
           "again."},
#else
      {{lavapipe}, "The only graphics driver here is llvmpipe, a software renderer: it draws every picture with the "
                   "processor, many times more slowly than a graphics card does. The game runs on it, but slowly and "
                   "unevenly. If this computer has a graphics card, install its Vulkan driver (on Debian or Ubuntu the "
                   "package mesa-vulkan-drivers for AMD and Intel cards, or NVIDIA's driver for theirs), restart, "
                   "then try again. With \"Try anyway\" the game runs on the software renderer.",
       "How to install a driver"},
      {{}, "The game needs a graphics card that supports Vulkan 1.1. If you have one, update its driver and try "
           "again."},
#endif
  };
  for (const Advice& a : advice) {
    SystemInfo info;
    info.os_supported = true;
    info.adapters_listed = true;
    info.adapters = a.adapters;
    const std::vector<PreflightIssue> found = RunPreflight(info);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].severity, 2u);
    EXPECT_EQ(found[0].text, a.text);
    EXPECT_EQ(found[0].link_label, a.link_label);
    EXPECT_FALSE(found[0].link.empty());
  }
}

// No graphics driver is a blocking finding that says what was tried, what to
// install and what going on means: a driver the start could not load (which
// outweighs a usable card), or a loader that listed no card.
TEST(SystemCheckTest, NoGraphicsDriverIsABlockingFinding) {
  SystemInfo failed;
  failed.os_supported = true;
  failed.adapters_listed = true;
  failed.adapters = {Adapter("GPU", kVendorAmd, kCurrentAmdIntel, 8)};
  failed.driver_failure =
      DriverFailureText("vulkan", "/opt/corvale/qelgpu-xenos-vulkan.so", "the vulkan driver did not initialise: no device");
  SystemInfo unlisted;
  unlisted.os_supported = true;
  unlisted.adapters_problem = "It asked the Vulkan loader for the graphics cards, and no Vulkan driver answered.";
  for (const SystemInfo& info : {failed, unlisted}) {
    const std::vector<PreflightIssue> issues = RunPreflight(info);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, 2u);
    EXPECT_EQ(issues[0].title, "The game found no graphics driver.");
    EXPECT_TRUE(issues[0].text.starts_with(info.driver_failure.empty() ? info.adapters_problem : info.driver_failure))
        << issues[0].text;
#if defined(_WIN32)
    EXPECT_NE(issues[0].text.find("Install the driver for your graphics card from its maker's website"),
              std::string::npos);
    EXPECT_EQ(issues[0].text.find("mesa-vulkan-drivers"), std::string::npos) << "no Linux advice on Windows";
#else
    EXPECT_NE(issues[0].text.find("Install the Vulkan driver for your graphics card"), std::string::npos);
    EXPECT_NE(issues[0].text.find("mesa-vulkan-drivers"), std::string::npos);
#endif
    EXPECT_TRUE(issues[0].text.ends_with("With \"Try anyway\" the game runs, but shows no picture."));
    EXPECT_FALSE(issues[0].link.empty());
  }
  EXPECT_EQ(failed.driver_failure,
            "It tried the vulkan graphics driver (qelgpu-xenos-vulkan.so): the vulkan driver did not initialise: no "
            "device.");
  // The Direct3D 12 driver also says what it runs on, and how to have it
  // take the software renderer.
  const std::string d3d12 =
      DriverFailureText("d3d12", "/opt/corvale/qelgpu-xenos-d3d12.so", "Direct3D 12 is not available");
  EXPECT_TRUE(d3d12.starts_with("It tried the d3d12 graphics driver (qelgpu-xenos-d3d12.so): Direct3D 12 is not "
                                "available. It "))
      << d3d12;
  EXPECT_TRUE(d3d12.ends_with("only with the setting gpu.d3d12.adapter -2.")) << d3d12;
#if !defined(_WIN32)
  EXPECT_NE(d3d12.find("libvkd3d1"), std::string::npos) << d3d12;
#endif

#if !defined(_WIN32)
  // The machine's own loader with no Vulkan driver to find. (On Windows a
  // machine without DXGI is told nothing of graphics here: the start that
  // cannot load its driver says so, as above.)
  qel::testing::ScopedEnvironment env;
  env.Set("VK_ICD_FILENAMES", "/nonexistent/icd.json");
  env.Set("VK_DRIVER_FILES", "/nonexistent/icd.json");
  const SystemInfo none = GatherSystemInfo();
  if (none.adapters_problem.starts_with("It looked for the Vulkan loader")) GTEST_SKIP() << "no Vulkan loader here";
  EXPECT_FALSE(none.adapters_listed);
  std::vector<std::string> titles;
  for (const PreflightIssue& issue : RunPreflight(none)) titles.push_back(issue.title);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "The game found no graphics driver."), titles.end());
#endif
}

// A settings file that could not be loaded is named on the page with what is
// wrong and what applies now, as a value of the wrong type is.
TEST(SystemCheckTest, ASettingsFileThatCannotBeUsedIsAWarningThatSaysWhatApplies) {
  qel::testing::TempFolder folder;
  struct Case {
    std::string text;  // none: a folder
    std::string says;
    uintmax_t size = 0;  // the file cut or grown to it
  };
  const std::filesystem::path file = folder / "corvale.toml";
  const Case cases[] = {
      {"", "The settings file " + file.string() + " can't be read (it is a folder, not a file), so none of its "
           "settings were read: every setting has its default this time. Make it a file that can be read, or delete "
           "it, or name another one with --paths.settings_file."},
      // Its size against the limit, and a copy of it kept if the player
      // changes a setting anyway.
      {"# grown\n",
       "The settings file " + file.string() + " can't be read (it is 50.0 MiB, larger than the 4 MiB a settings "
       "file can be), so none of its settings were read: every setting has its default this time. A settings file "
       "holds a few KB of text, so this may be another file saved under its name. Delete it or move it away to start "
       "afresh, or name another settings file with --paths.settings_file. It stays as it is until a setting is "
       "changed, which first moves it to corvale.toml.damaged and writes a new one.",
       uintmax_t{50} << 20},
      {"[corvale]\nfps = = 30\n", "The settings file " + file.string() + " is damaged at line 2, column"},
      {"[corvale]\nfps = = 30\n", "Correct line 2 of it, or delete it to start afresh. It stays as it is until a "
                                   "setting is changed, which first moves it to corvale.toml.damaged and writes a new "
                                   "one."},
      // Damaged on its first line.
      {"fps = = 30\n", "Correct line 1 of it, or delete it to start afresh."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::filesystem::remove_all(file);
    if (c.text.empty()) {
      std::filesystem::create_directory(file);
    } else {
      qel::testing::WriteFile(file, c.text);
      if (c.size > 0) std::filesystem::resize_file(file, c.size);
    }
    qel::SettingsRegistry registry;
    ASSERT_FALSE(registry.Load(file));
    const std::optional<PreflightIssue> issue = SettingsFileIssue(registry);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->severity, 1u);
    EXPECT_EQ(issue->title, kSettingsFileUnusableTitle);
    EXPECT_NE(issue->text.find(c.says), std::string::npos) << issue->text;
  }
  qel::testing::WriteFile(folder / "good.toml", "");
  qel::SettingsRegistry registry;
  ASSERT_TRUE(registry.Load(folder / "good.toml"));
  EXPECT_FALSE(SettingsFileIssue(registry));
}

// A game folder of the player's own that is no folder starts a game without
// files: the finding names it and why, and blocks until the player decides.
TEST(SystemCheckTest, AGameFolderThatIsNoFolderIsABlockingFinding) {
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "a file", "x");
  EXPECT_FALSE(MissingGameFolderIssue(folder.path()));
  for (const auto& [path, why] : {std::pair{folder / "gone", "isn't there"}, std::pair{folder / "a file", "is no folder"}}) {
    const std::optional<PreflightIssue> issue = MissingGameFolderIssue(path);
    ASSERT_TRUE(issue) << path;
    EXPECT_EQ(issue->severity, 2u);
    EXPECT_EQ(issue->title, "The game's folder can't be found.");
    EXPECT_NE(issue->text.find(fmt::format("The setting paths.game_folder names {}, which {}, so the game has none of "
                                           "its files to start with.",
                                           path.string(), why)),
              std::string::npos)
        << issue->text;
  }
}

// A plug-in file of the program that is missing or cannot be loaded is a
// damaged install of the program, not of the game: the finding names the
// file and where it belongs (or why it did not load) and says to install the
// program again, with no word of the system's graphics driver.
TEST(SystemCheckTest, APluginFileThatFailsIsADamagedInstallNotADriversFault) {
  const std::filesystem::path plugin = std::filesystem::path("/opt/corvale/lib/corvale") / "qelgpu-xenos-vulkan.so";
  const std::string file = plugin.string();
  const struct Case {
    bool missing;
    std::string reason;
    std::vector<std::string> parts;
  } cases[] = {
      {true, "", {"The file qelgpu-xenos-vulkan.so of the program's vulkan graphics driver is missing: it belongs in "
              "/opt/corvale/lib/corvale."}},
      // The path as the system writes it (on Windows with a backslash before the file's name).
      {false, "it was built for runtime \"x\"", {"The file " + file +
               " of the program's vulkan graphics driver could not be loaded (it was built for runtime \"x\")."}},
      // The loader's reasons name the file, which the text names once.
      {false, "cannot load " + file + ": " + file + " is cut short: 1000 of its 9000 bytes are there",
       {"The file " + file + " of the program's vulkan graphics driver is cut short: 1000 of its 9000 bytes are there."}},
      {false, "cannot load " + file + ": " + file + ": file too short",
       {"The file " + file + " of the program's vulkan graphics driver could not be loaded (file too short)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const PreflightIssue issue = DamagedInstallIssue("vulkan", plugin, c.missing, c.reason);
    EXPECT_EQ(issue.text.find(file, issue.text.find(file) + 1), std::string::npos) << issue.text;
    EXPECT_EQ(issue.severity, 2u);
    EXPECT_EQ(issue.title, "The program's own files are damaged.");
    for (const std::string& part : c.parts) EXPECT_NE(issue.text.find(part), std::string::npos) << issue.text;
    EXPECT_NE(issue.text.find("install the program again from where you got it, then start it again."),
              std::string::npos)
        << issue.text;
    EXPECT_EQ(issue.text.find("install the game"), std::string::npos) << issue.text;
    for (const char* advice : {"mesa", "NVIDIA", "driver for your graphics card", "maker's website"}) {
      EXPECT_EQ(issue.text.find(advice), std::string::npos) << advice << ": " << issue.text;
    }
    EXPECT_TRUE(issue.link.empty());
  }
}

// The pad driver's plug-in file is said as a graphics plug-in's is: the
// file, what is wrong with it and to install the program again; past it the
// game runs without gamepads, which the page says, not without a picture.
TEST(SystemCheckTest, APadPluginFileThatFailsIsADamagedInstallToo) {
  const std::filesystem::path plugin = std::filesystem::path("/opt/corvale/lib/corvale") / "qelhid-xinput.so";
  const std::string file = plugin.string();
  const PreflightIssue cut = DamagedPadPluginIssue(
      "xinput", plugin, false, "cannot load " + file + ": " + file + " is cut short: 100000 of its 290000 bytes are there");
  EXPECT_EQ(cut.severity, 2u);
  EXPECT_EQ(cut.title, "The program's own files are damaged.");
  EXPECT_EQ(cut.text, "The file " + file + " of the program's xinput pad driver is cut short: 100000 of its 290000 bytes "
                      "are there. This is a fault of the program's files, not of your gamepad or of your game files: "
                      "install the program again from where you got it, then start it again. With \"Try anyway\" the "
                      "game runs without gamepads; the keyboard and mouse still play it.");
  const PreflightIssue missing = DamagedPadPluginIssue("xinput", plugin, true, "");
  EXPECT_TRUE(missing.text.starts_with(
      "The file qelhid-xinput.so of the program's xinput pad driver is missing: it belongs in /opt/corvale/lib/corvale."))
      << missing.text;
}

// A gpu.driver setting that names no driver: which text, from where, what the
// setting takes and which driver the game took in its place; a warning when
// that driver runs.
TEST(SystemCheckTest, ADriverSettingThatNamesNoDriverSaysWhatWasTakenInstead) {
  const std::string text =
      DriverSettingText("d3d13", "the settings file /home/p/corvale.toml", {"vulkan", "d3d12", "null"}, "vulkan");
  EXPECT_EQ(text,
            "The setting gpu.driver in the settings file /home/p/corvale.toml names \"d3d13\", which is no graphics "
            "driver of the game (vulkan, d3d12 or null), so it took its default, vulkan, in its place.");
  const PreflightIssue issue = DriverSettingIssue(text);
  EXPECT_EQ(issue.severity, 1u);
  EXPECT_EQ(issue.title, "The setting gpu.driver names no graphics driver.");
  EXPECT_TRUE(issue.text.starts_with(text + " That driver runs.")) << issue.text;
}

// A section of settings of every type, for the warnings of values of the
// wrong type.
class TypedOwner final : public qel::SettingOwner {
 public:
  TypedOwner() : qel::SettingOwner("typed") {
    count.EditConstraints().has_minimum = true;
    count.EditConstraints().has_maximum = true;
    count.EditConstraints().maximum = 240;
  }
  qel::Setting<std::string> folder{*this, "folder", "", "a folder"};
  qel::Setting<bool> skip{*this, "skip", true, "a switch"};
  qel::Setting<int32_t> count{*this, "count", 30, "a count"};
  qel::Setting<double> scale{*this, "scale", 1.5, "a scale"};
};

// A registry of TypedOwner that loaded a settings file of its own.
struct TypedSettingsFile {
  // Writes `text` into the file and loads it.
  void Load(const std::string& text) {
    qel::testing::WriteFile(file, text);
    EXPECT_TRUE(registry.Load(file));
  }
  qel::testing::TempFolder folder;
  qel::SettingsRegistry registry;
  TypedOwner owner;
  std::filesystem::path file = folder / "corvale.toml";
  bool registered = registry.Register(owner).has_value();
};

// A value of the wrong type, from the settings file or the command line, is
// said on the page as a gpu.driver that names no driver is: the setting,
// where, the value, what it takes and what it kept. A value of the right
// type that is out of range, and a setting that took a later value, are not.
TEST(SystemCheckTest, SettingsOfTheWrongTypeAreNamedOnThePage) {
  TypedSettingsFile settings;
  ASSERT_TRUE(settings.registered);
  settings.Load("[typed]\nfolder = 42\nskip = 1\ncount = 500\nscale = \"big\"\n");
  const qel::SettingsRegistry& registry = settings.registry;
  TypedOwner& owner = settings.owner;
  const std::filesystem::path& file = settings.file;
  (void)owner.count.SetText(qel::kLayerCommandLine, "many");
  std::vector<std::string> texts;
  for (const PreflightIssue& issue : MistypedSettingFindings(registry, file)) {
    EXPECT_EQ(issue.severity, 1u);
    texts.push_back(issue.title + " " + issue.text);
  }
  const std::string in_file = " in the settings file " + file.string() + " is ";
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "The setting typed.folder isn't a text in quotes. The setting typed.folder" + in_file +
                           "42, which is not a text in quotes, so it took its default, \"\", in its place. Set "
                           "typed.folder to a text in quotes, or remove it, and this message goes away.",
                       "The setting typed.skip isn't true or false. The setting typed.skip" + in_file +
                           "1, which is not true or false, so it took its default, true, in its place. Set typed.skip "
                           "to true or false, or remove it, and this message goes away.",
                       "The setting typed.count isn't a whole number. The setting typed.count in the command line is "
                       "\"many\", which is not a whole number, so it took its default, 30, in its place. Set "
                       "typed.count to a whole number, or remove it, and this message goes away.",
                       "The setting typed.scale isn't a number. The setting typed.scale" + in_file +
                           "\"big\", which is not a number, so it took its default, 1.5, in its place. Set typed.scale "
                           "to a number, or remove it, and this message goes away.",
                   }));
  // Out of range is no matter of type; a later value of the right type
  // settles it.
  (void)owner.count.SetText(qel::kLayerCommandLine, "500");
  ASSERT_TRUE(owner.skip.SetText(qel::kLayerCommandLine, "false"));
  texts.clear();
  for (const PreflightIssue& issue : MistypedSettingFindings(registry, file)) texts.push_back(issue.title);
  EXPECT_EQ(texts, (std::vector<std::string>{"The setting typed.folder isn't a text in quotes.",
                                             "The setting typed.scale isn't a number."}));
}

// A key the settings file gives twice is said on the page, as the log says
// it, with what to do; a file that gives each key once has no such finding.
TEST(SystemCheckTest, AKeyTheSettingsFileGivesTwiceIsNamedOnThePage) {
  TypedSettingsFile settings;
  ASSERT_TRUE(settings.registered);
  settings.Load("\"typed.count\" = 45\n[typed]\ncount = 60\nskip = false\n");
  const std::filesystem::path& file = settings.file;
  const std::vector<PreflightIssue> findings = KeyGivenTwiceFindings(settings.registry, file);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].severity, 1u);
  EXPECT_EQ(findings[0].title, "The settings file gives typed.count twice.");
  EXPECT_EQ(findings[0].text, "The settings file " + file.string() +
                                  " gives typed.count twice, as \"typed.count\" = 45 and as typed.count = 60; one key is "
                                  "one setting, so typed.count = 60 counts and the other is left out. Keep only the one "
                                  "you mean, and this message goes away.");
  settings.Load("[typed]\ncount = 60\n");
  EXPECT_TRUE(KeyGivenTwiceFindings(settings.registry, file).empty());
}

// Where Direct3D 12 failed and Vulkan runs, the finding offers Vulkan: as a
// button that keeps the choice when the choice of Direct3D 12 was the
// settings', in words when it was the command line's, which no button
// changes. What "Try anyway" means stays; no driver to install.
TEST(SystemCheckTest, AFailedDirect3D12DriverOffersVulkanWhereItRuns) {
  const PreflightIssue button = VulkanOfferIssue("qelgpu-xenos-d3d12.so", "no adapter", false);
  EXPECT_EQ(button.severity, 2u);
  EXPECT_EQ(button.title, "Direct3D 12 can't run on this computer, but Vulkan can.");
  EXPECT_EQ(button.text,
            "The game's Direct3D 12 graphics driver (qelgpu-xenos-d3d12.so) failed: no adapter. Its Vulkan graphics "
            "driver runs here. Press \"Use Vulkan\" to keep that choice in your settings and start the game again "
            "with it. With \"Try anyway\" the game runs, but shows no picture.");
  EXPECT_EQ(button.action, PreflightAction::kUseVulkan);
  EXPECT_EQ(button.action_label, "Use Vulkan");
  const PreflightIssue words = VulkanOfferIssue("qelgpu-xenos-d3d12.so", "no adapter", true);
  EXPECT_NE(words.text.find("Start the game with --gpu.driver vulkan in place of --gpu.driver d3d12."),
            std::string::npos)
      << words.text;
  EXPECT_EQ(words.action, PreflightAction::kNone);
  EXPECT_EQ(words.action_label, "");
}

// The log's adapter line says what the adapter is and whether the chosen
// driver runs on it, in words: a software renderer the back end runs on is
// not a failure, and Direct3D 12 takes one only when asked.
TEST(SystemCheckTest, TheAdapterLineSaysWhatRunsInWords) {
  const std::string software = "graphics llvmpipe: driver version unknown, a software renderer (it draws with the "
                               "processor); ";
  const std::string d3d12_takes_it = "takes it only with the setting gpu.d3d12.adapter -2";
#if defined(_WIN32)
  const std::string d3d12 = "Direct3D 12";
#else
  const std::string d3d12 = "the Direct3D 12 back end (over vkd3d)";
#endif
  const struct Case {
    GpuAdapter adapter;
    std::string_view driver;
    std::string line;
  } cases[] = {
#if !defined(_WIN32)
      {Adapter("llvmpipe", 0x10005, 0, 0, true, true), "vulkan", software + "the Vulkan back end runs on it"},
      {Adapter("Old", kVendorAmd, 0, 8, false), "vulkan", "graphics Old: driver version unknown; the Vulkan back end "
                                                          "can't run on it"},
#endif
      {Adapter("llvmpipe", 0x10005, 0, 0, true, true), "d3d12", software + d3d12 + " " + d3d12_takes_it},
      {Adapter("Card", kVendorAmd, 0, 8, true), "d3d12", "graphics Card: driver version unknown; " + d3d12 + " runs on it"},
      {Adapter("Old", kVendorAmd, 0, 8, false), "d3d12", "graphics Old: driver version unknown; " + d3d12 + " can't run on it"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdapterLine(c.adapter, c.driver), c.line);
}

#if !defined(_WIN32)
// Whether the Vulkan back end would run here: on lavapipe, yes; with no Vulkan
// driver to load, no.
TEST(SystemCheckTest, VulkanRunsOnLavapipeAndNotWithoutADriver) {
  const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  if (!std::filesystem::exists(lavapipe)) GTEST_SKIP() << "lavapipe is not installed (mesa-vulkan-drivers)";
  qel::testing::ScopedEnvironment env;
  for (const auto& [icd, runs] : {std::pair{lavapipe, true}, std::pair{"/nonexistent/icd.json", false}}) {
    env.Set("VK_ICD_FILENAMES", icd);
    env.Set("VK_DRIVER_FILES", icd);
    EXPECT_EQ(VulkanDeviceRuns(), runs) << icd;
  }
}
#endif

// The machine's own adapter list (DXGI's on Windows, the Vulkan loader's
// elsewhere; lavapipe here): listed, a software adapter, logged.
TEST(SystemCheckTest, ARealRunListsTheSystemsAdapters) {
  qel::testing::LogCapture capture;
  const std::vector<PreflightIssue> issues = RunSystemCheck();
  const SystemInfo info = GatherSystemInfo();
#if defined(_WIN32)
  // Wine reaches the host's graphics through its X11 driver only: headless
  // the test says so, to run again where windows show (see
  // scripts/test-windows).
  if (!info.adapters_listed) {
    auto display = qel::app::testing::XvfbDisplay::Start();
    if (!display) GTEST_SKIP() << display.error().message << "; wine's graphics need it";
  }
#endif
  if (!info.adapters_listed) GTEST_SKIP() << "no adapter list here";
  EXPECT_GE(capture.Count(qel::log::kInfo, {"launcher: graphics "}), static_cast<int>(info.adapters.size()));
  EXPECT_EQ(capture.Count(qel::log::kInfo, {"preflight found"}), 1);
  for (const GpuAdapter& adapter : info.adapters) {
    if (adapter.name.find("llvmpipe") != std::string::npos) {
      EXPECT_TRUE(adapter.software);
      EXPECT_EQ(capture.Count(qel::log::kInfo, {"launcher: graphics llvmpipe"}), 1);
    }
  }
  // On the null driver no graphics card is looked at, nor found wanting
  // (lavapipe alone is found drawing with the processor).
  qel::testing::LogCapture null_capture;
  for (const PreflightIssue& issue : RunSystemCheck({}, false)) {
    EXPECT_EQ(issue.title.find("graphics"), std::string::npos) << issue.title;
  }
  EXPECT_EQ(null_capture.Count(qel::log::kInfo, {"launcher: graphics "}), 0);
  EXPECT_EQ(null_capture.Count(qel::log::kInfo, {"preflight found"}), 1);
}

}  // namespace
}  // namespace corvale::launcher
