#pragma once

// The system check before a first install: a description of the machine
// (operating system, processor, memory, graphics adapters: on Windows as DXGI
// lists them, judged by Direct3D 12, the default graphics driver there;
// elsewhere as the Vulkan loader lists them) and the problems it shows for
// the player.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/wizard/wizard_model.h"
#include "runtime/base/settings.h"

namespace corvale::launcher {

// The oldest kernel the game supports (major, minor).
inline constexpr uint32_t kMinimumKernelMajor = 5;
inline constexpr uint32_t kMinimumKernelMinor = 4;
// The oldest drivers not called out of date: NVIDIA's major version, and the
// Mesa release (AMD and Intel drivers on Linux).
inline constexpr uint32_t kMinimumNvidiaMajor = 525;
inline constexpr uint32_t kMinimumMesaMajor = 22;

inline constexpr uint32_t kVendorAmd = 0x1002;
inline constexpr uint32_t kVendorIntel = 0x8086;
inline constexpr uint32_t kVendorNvidia = 0x10DE;

// The oldest drivers not called out of date on Windows: the first of the four
// version parts for AMD and Intel, and NVIDIA's own number times 100 (531.00).
inline constexpr uint64_t kMinimumWindowsAmdIntelDriver = 31;
inline constexpr uint64_t kMinimumWindowsNvidiaDriver = 53100;

struct GpuAdapter {
  std::string name;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  // 0 unknown. Windows: the user-mode driver version as DXGI reports it, four
  // 16-bit parts from the most significant (31.0.15.3179); elsewhere the
  // version the Vulkan driver reports.
  uint64_t driver_version = 0;
  uint64_t dedicated_video_memory = 0;
  // The default graphics driver can create a device on it: on Windows a
  // Direct3D 12 device of feature level 11_0, elsewhere a Vulkan one.
  bool usable = false;
  bool software = false;  // a CPU rasterizer
};

struct SystemInfo {
  std::string os_name;
  std::string kernel_release;
  bool os_supported = false;
  std::string cpu_name;
  uint64_t ram_bytes = 0;
  std::vector<GpuAdapter> adapters;
  bool adapters_listed = false;  // DXGI's factory was made (Windows), the Vulkan loader answered (elsewhere)
  // Why no list came: what was asked and what answered (empty once listed).
  std::string adapters_problem;
  // This start could not load the graphics driver the player chose: what
  // was tried and why it failed (empty when it loaded or when not known).
  std::string driver_failure;
};

// Where the description is read from on Linux; tests give fabricated files.
// Windows asks the system itself (its version, the registry's processor name,
// GlobalMemoryStatusEx) and reads none of them.
struct SystemSources {
  std::filesystem::path os_release = "/etc/os-release";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
  std::filesystem::path meminfo = "/proc/meminfo";
  std::string kernel_release;  // empty: uname's
  bool list_adapters = true;
};

// Never fails: what cannot be read keeps its empty value.
SystemInfo GatherSystemInfo(const SystemSources& sources = {});

// Pieces of GatherSystemInfo, for tests.
// Windows: "Windows 11 (build 22631)", "Windows 10 (build 19045)" for 10 and
// later (11 from build 22000 on), else "Windows 6.1 (build 7601)"; supported
// from Windows 10 version 1909 (build 18363) on.
std::string WindowsOsName(uint32_t major, uint32_t minor, uint32_t build);
bool IsWindowsSupported(uint32_t major, uint32_t build);
bool IsKernelSupported(std::string_view release);
std::string OsNameFrom(std::string_view os_release, std::string_view kernel_release);
std::string CpuNameFrom(std::string_view cpuinfo);
uint64_t RamBytesFrom(std::string_view meminfo);

// The platform's form of the two below.
std::string DriverVersionText(const GpuAdapter& adapter);
bool IsDriverOutdated(const GpuAdapter& adapter);
// Windows' forms, for tests everywhere: NVIDIA's number from the last two
// parts ("531.79" for 31.0.15.3179), else the four parts.
std::string WindowsDriverVersionText(const GpuAdapter& adapter);
bool IsWindowsDriverOutdated(const GpuAdapter& adapter);
// At most two findings: the operating system first, then graphics. A driver
// that could not be loaded, or adapters that could not be listed, is a
// blocking "no graphics driver" finding.
std::vector<PreflightIssue> RunPreflight(const SystemInfo& info);

// The blocking finding of a start without a graphics driver: `tried` (one or
// more sentences) says what was tried and what failed; the text goes on with
// what to install, and what "Try anyway" means.
PreflightIssue NoGraphicsDriverIssue(std::string_view tried);
// The sentence of a start whose chosen graphics driver could not be loaded,
// for NoGraphicsDriverIssue: the driver, its plug-in file and the reason;
// for the Direct3D 12 driver also what it runs on and that it takes the
// software renderer only when asked to.
std::string DriverFailureText(std::string_view driver, const std::filesystem::path& plugin, std::string_view reason);

// The title of NoGraphicsDriverIssue's finding.
inline constexpr std::string_view kNoGraphicsDriverTitle = "The game found no graphics driver.";

// The blocking finding of a start whose graphics plug-in file is missing from
// the program's install (`missing`) or could not be loaded as the program's
// plug-in (`reason`): a damaged install of the program, not the system's
// driver. It names the file and where it belongs, and says to install the
// program again.
PreflightIssue DamagedInstallIssue(std::string_view driver, const std::filesystem::path& plugin, bool missing,
                                   std::string_view reason);

// The blocking finding of a start whose pad driver's plug-in file is missing
// from the program's install or could not be loaded as the program's plug-in
// (qel::app::PadPluginFailure): said as a damaged graphics plug-in is, with
// the game running without gamepads past it.
PreflightIssue DamagedPadPluginIssue(std::string_view driver, const std::filesystem::path& plugin, bool missing,
                                     std::string_view reason);

// The sentence of a start whose gpu.driver setting named no graphics driver
// (`given`, from `source`: "the settings file PATH" or "the command line"), so
// that the game took `taken` (the setting's default) in its place; `drivers`
// are the names the setting takes.
std::string DriverSettingText(std::string_view given, std::string_view source, const std::vector<std::string>& drivers,
                              std::string_view taken);
// The warning of such a start when the driver taken in its place runs.
PreflightIssue DriverSettingIssue(std::string_view setting_text);

// The warnings of settings that the settings file or the command line gave a
// value of the wrong type (paths.game_folder = 42, corvale.skip_intro = 1):
// each names the setting, where the value came from (`settings_file` for the
// file), the value, what the setting takes and what it kept, in the words of
// a gpu.driver that names no driver. gpu.driver has its own finding.
std::vector<PreflightIssue> MistypedSettingFindings(const qel::SettingsRegistry& registry,
                                                    const std::filesystem::path& settings_file);

// The warnings of keys that the settings file the last load loaded gives in
// more than one spelling (`settings_file` names it): each names the key, its
// spellings, the one that counts and what to do, in the words of the log's
// warning.
std::vector<PreflightIssue> KeyGivenTwiceFindings(const qel::SettingsRegistry& registry,
                                                  const std::filesystem::path& settings_file);

// The warning of a start whose settings file could not be loaded (it can't be
// read, or is damaged): which file, what is wrong with it, that every
// setting has its default this time, and what to do. None when the last load
// loaded its file or found none.
inline constexpr std::string_view kSettingsFileUnusableTitle = "The settings file can't be used.";
std::optional<PreflightIssue> SettingsFileIssue(const qel::SettingsRegistry& registry);

// The blocking finding of a start whose own game folder (paths.game_folder,
// set by the player) is no folder: the game would start with no files. None
// when it is one.
std::optional<PreflightIssue> MissingGameFolderIssue(const std::filesystem::path& folder);

// The blocking finding of a start whose Direct3D 12 driver (the plug-in
// file `plugin_file`) failed for `reason` on a Linux machine where the Vulkan
// driver runs: it offers the Vulkan driver. Chosen in the settings, the
// finding has the button "Use Vulkan" (PreflightAction::kUseVulkan); chosen
// on the command line (`from_command_line`), which a button can't change,
// it says what to start the game with instead.
PreflightIssue VulkanOfferIssue(std::string_view plugin_file, std::string_view reason, bool from_command_line);

// The blocking finding of a Linux machine whose only Vulkan driver is the
// processor's software renderer `renderer` (lavapipe's llvmpipe): the game
// runs there, slowly, and a graphics card's driver is what to install.
PreflightIssue SoftwareRendererIssue(std::string_view renderer);
inline constexpr std::string_view kSoftwareRendererTitle = "This computer draws with its processor, not a graphics card.";

#if defined(_WIN32)
inline constexpr std::string_view kDefaultAdapterLineDriver = "d3d12";
#else
inline constexpr std::string_view kDefaultAdapterLineDriver = "vulkan";
#endif

// The log's line of an adapter: its name, its driver's version, whether it is
// a software renderer and whether the graphics driver `driver` (gpu.driver's
// name) runs on it.
std::string AdapterLine(const GpuAdapter& adapter, std::string_view driver = kDefaultAdapterLineDriver);

// Whether the Vulkan loader lists a device that the Vulkan back end runs on
// (the processor's software renderer counts); false on Windows, where the
// Direct3D 12 driver is the system's.
bool VulkanDeviceRuns();

// The wizard's system check: gathers, logs the adapters and the findings,
// returns the findings. `driver_failure`: as SystemInfo's. Without
// `check_graphics` (the player chose the null driver, which needs no graphics
// card) the adapters are neither listed nor judged.
// The adapters' lines speak of the graphics driver `driver` (gpu.driver's
// name).
std::vector<PreflightIssue> RunSystemCheck(const std::string& driver_failure = {}, bool check_graphics = true,
                                           std::string_view driver = kDefaultAdapterLineDriver);

}  // namespace corvale::launcher
