/*
 * Collects facts about the computer and puts what stands in the game's way into words for the
 * player. GatherSystemInfo fills a SystemInfo, from system calls and DXGI on Windows, from text
 * files and the Vulkan loader elsewhere. RunPreflight judges that record without asking the system
 * again, and RunSystemCheck joins the two and logs the outcome. GpuAdapter::driver_version is
 * packed differently on each platform, so the version functions chosen by the platform switch must
 * match the ListAdapters built with them. The remaining functions word failures and bad settings
 * that the caller has met.
 */
#include "launcher/system_check.h"

#if defined(_WIN32)
#include <windows.h>

#include <d3d12.h>
#include <dxgi.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>

#include <fmt/format.h>
#include <vulkan/vulkan.h>

#include "launcher/common/files.h"
#include "launcher/log.h"
#include "runtime/base/log.h"

namespace corvale::launcher {
namespace {

// The limit handed to ReadTextFileLimited: 4 << 20 is 4194304 bytes, or 4 MiB.
constexpr uint64_t kMostTextBytes = 4u << 20;

// A file that can't be read gives an empty text, not an error. The parsers below take that as "no
// such line", so a missing file costs one fact and not the whole check.
[[maybe_unused]] std::string ReadText(const std::filesystem::path& path) {
  Result<std::string> text = ReadTextFileLimited(path, kMostTextBytes);
  return text ? std::move(*text) : std::string();
}

// Returns a view into the same text, so the caller's buffer must outlive the result. A carriage
// return is cut at the end only, where it is left over once a line has been split at its line
// feed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value of the first "key<sep>value" line, trimmed; empty when none.
std::string_view FindValue(std::string_view text, std::string_view key, char separator) {
  // Each turn cuts one line off the front. A last line without a line feed is still looked at: the
  // search gives npos, substr takes all that is left, and the text becomes empty, which ends the
  // loop.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t at = line.find(separator);
    // The whole trimmed key must match, so looking for NAME does not stop at PRETTY_NAME. Only the
    // first separator splits the line; later ones stay in the value.
    if (at != std::string_view::npos && Trim(line.substr(0, at)) == key) return Trim(line.substr(at + 1));
  }
  return {};
}

// Reads the digits at the front and moves the view past them, so that the caller can look at what
// follows. With no digit there, or a number too large for 32 bits, it returns 0 and leaves the
// view where it was.
uint32_t LeadingNumber(std::string_view& text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return 0;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

// Empty for a vendor not listed. RunPreflight puts the name into a sentence only after
// IsDriverOutdated has said yes, which it does for these three vendors alone.
std::string_view VendorName(uint32_t vendor) {
  switch (vendor) {
    case kVendorAmd: return "AMD";
    case kVendorIntel: return "Intel";
    case kVendorNvidia: return "NVIDIA";
    default: return {};
  }
}

#if defined(_WIN32)
// The default stands for NVIDIA. The page is asked for only with an outdated driver, so no vendor
// outside the three gets here from RunPreflight.
std::string_view DriverPage(uint32_t vendor) {
  switch (vendor) {
    case kVendorAmd: return "https://www.amd.com/en/support/download/drivers.html";
    case kVendorIntel: return "https://www.intel.com/content/www/us/en/support/detect.html";
    default: return "https://www.nvidia.com/en-us/drivers/";
  }
}

// Used where no single vendor can be named: no driver, no fitting card, or a software renderer
// alone.
constexpr std::string_view kDriverHelpPage =
    "https://support.microsoft.com/en-us/windows/update-drivers-manually-in-windows-ec62f46c-ff14-c91d-eead-"
    "d7126dc1f7b6";
#else
std::string_view DriverPage(uint32_t vendor) {
  switch (vendor) {
    case kVendorAmd: return "https://www.amd.com/en/support/download/linux-drivers.html";
    case kVendorIntel: return "https://dgpu-docs.intel.com/driver/installation.html";
    default: return "https://www.nvidia.com/en-us/drivers/unix/";
  }
}

constexpr std::string_view kDriverHelpPage = "https://docs.mesa3d.org/install.html";
#endif

// NVIDIA: 10 bits major, 8 bits minor; the others: the Vulkan version form.
[[maybe_unused]] uint32_t NvidiaMajor(uint64_t v) { return static_cast<uint32_t>(v >> 22) & 0x3ff; }
// Takes the 8 bits above the lowest 14. Driver 550.54 is packed as (550 << 22) | (54 << 14);
// shifted right by 14 that is (550 << 8) | 54, and the mask leaves 54.
[[maybe_unused]] uint32_t NvidiaMinor(uint64_t v) { return static_cast<uint32_t>(v >> 14) & 0xff; }
// Vulkan gives a 32-bit driver version, which driver_version holds widened to 64 bits; this takes
// it back.
[[maybe_unused]] uint32_t VulkanVersion(uint64_t v) { return static_cast<uint32_t>(v); }

// The four 16-bit parts of a Windows driver version, the most significant
// first; NVIDIA's own number is the last digit of the third and the fourth
// (31.0.15.3179 is 531.79, here 53179).
uint32_t WindowsDriverPart(uint64_t v, int part) { return static_cast<uint32_t>(v >> (48 - 16 * part)) & 0xffff; }
// Part 2 is cut to its last digit and moved four decimal places up to make room for part 3. For
// 31.0.15.6603 that is 5 * 10000 + 6603 = 56603, which stands for 566.03.
uint64_t NvidiaWindowsNumber(uint64_t v) {
  return uint64_t{WindowsDriverPart(v, 2) % 10} * 10000 + WindowsDriverPart(v, 3);
}

#if defined(_WIN32)
// The adapters as DXGI lists them, each probed for a Direct3D 12 device of
// feature level 11_0 (no device is kept). Both libraries are loaded by name
// at run time, so that a machine without them still starts. False when no
// factory could be made; then nothing is said of graphics (`problem` stays
// empty).
bool ListAdapters(std::vector<GpuAdapter>& adapters, std::string& problem) {
  problem.clear();
  const HMODULE dxgi = ::LoadLibraryW(L"dxgi.dll");
  const HMODULE d3d12 = ::LoadLibraryW(L"d3d12.dll");
  using CreateFactoryCall = HRESULT(WINAPI*)(REFIID, void**);
  const auto create_factory =
      dxgi ? reinterpret_cast<CreateFactoryCall>(reinterpret_cast<void*>(::GetProcAddress(dxgi, "CreateDXGIFactory1")))
           : nullptr;
  // The probe below passes no place for the device. D3D12CreateDevice then answers S_FALSE where a
  // device could be made, which SUCCEEDED counts as success; a comparison with S_OK would call
  // every adapter unusable.
  const auto create_device =
      d3d12 ? reinterpret_cast<PFN_D3D12_CREATE_DEVICE>(reinterpret_cast<void*>(::GetProcAddress(d3d12, "D3D12CreateDevice")))
            : nullptr;
  bool listed = false;
  IDXGIFactory1* factory = nullptr;
  if (create_factory && SUCCEEDED(create_factory(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) &&
      factory) {
    IDXGIAdapter1* adapter = nullptr;
    // EnumAdapters1 ends the list by returning something other than S_OK for an index past the
    // last adapter. Each adapter it hands out carries a reference, released at the end of the
    // turn.
    for (UINT index = 0; factory->EnumAdapters1(index, &adapter) == S_OK && adapter; ++index) {
      GpuAdapter record;
      DXGI_ADAPTER_DESC1 desc{};
      if (SUCCEEDED(adapter->GetDesc1(&desc))) {
        const size_t length = wcsnlen(desc.Description, std::size(desc.Description));
        // The first call only measures the UTF-8 length, the second fills the name. The length is
        // passed explicitly, so no terminator is counted or written, and a description that fills
        // its whole array is still read within bounds.
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, desc.Description, static_cast<int>(length), nullptr, 0,
                                               nullptr, nullptr);
        if (size > 0) {
          record.name.resize(static_cast<size_t>(size));
          ::WideCharToMultiByte(CP_UTF8, 0, desc.Description, static_cast<int>(length), record.name.data(), size,
                                nullptr, nullptr);
        }
        record.vendor_id = desc.VendorId;
        record.device_id = desc.DeviceId;
        record.dedicated_video_memory = desc.DedicatedVideoMemory;
        record.software = desc.VendorId == 0x1414 || (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
      }
      LARGE_INTEGER version{};
      // The answer packs four 16-bit parts into 64 bits, the form WindowsDriverPart takes apart.
      // On failure driver_version is left as it was.
      if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) {
        record.driver_version = static_cast<uint64_t>(version.QuadPart);
      }
      // No output device: the call only says whether one could be made.
      record.usable = create_device && SUCCEEDED(create_device(adapter, D3D_FEATURE_LEVEL_11_0,
                                                                __uuidof(ID3D12Device), nullptr));
      adapter->Release();
      adapter = nullptr;
      adapters.push_back(std::move(record));
    }
    factory->Release();
    // Set once a factory exists, even if it lists no adapter: an empty list is an answer, which
    // RunPreflight treats differently from having no list.
    listed = true;
  }
  // The libraries go last, since the factory and adapters run code inside them and must be
  // released before it is unloaded.
  if (d3d12) ::FreeLibrary(d3d12);
  if (dxgi) ::FreeLibrary(dxgi);
  return listed;
}
#else
// The adapters as the Vulkan loader lists them, loaded at run time so that a
// machine without it still starts. False when the loader gave no list, with
// why in `problem`.
constexpr const char* kVulkanLoader = "libvulkan.so.1";
void* OpenLoader() { return ::dlopen(kVulkanLoader, RTLD_NOW | RTLD_LOCAL); }
void* LoaderSymbol(void* loader, const char* name) { return ::dlsym(loader, name); }
void CloseLoader(void* loader) { ::dlclose(loader); }

// Loads the loader, makes a short-lived instance, copies what each device says of itself into
// plain records, and takes everything down again. The records own their data, so they stay valid
// after the loader is closed.
bool ListAdapters(std::vector<GpuAdapter>& adapters, std::string& problem) {
  void* loader = OpenLoader();
  if (!loader) {
    problem = fmt::format("It looked for the Vulkan loader ({}) and found none.", kVulkanLoader);
    return false;
  }
  // Set in advance for every way the steps below can fail: a missing entry point, no instance, or
  // a failed enumeration. It is cleared at the end only if the devices were listed.
  problem = "It asked the Vulkan loader for the graphics cards, and no Vulkan driver answered.";
  auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(LoaderSymbol(loader, "vkGetInstanceProcAddr"));
  bool listed = false;
  // Without an instance the loader hands out only the few global functions, vkCreateInstance among
  // them. The others are looked up with the instance once it exists.
  auto create = get ? reinterpret_cast<PFN_vkCreateInstance>(get(nullptr, "vkCreateInstance")) : nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "corvale system check";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (create && create(&info, nullptr, &instance) == VK_SUCCESS) {
    auto fn = [&](const char* name) { return get(instance, name); };
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(fn("vkDestroyInstance"));
    auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(fn("vkEnumeratePhysicalDevices"));
    auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(fn("vkGetPhysicalDeviceProperties"));
    auto features = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures>(fn("vkGetPhysicalDeviceFeatures"));
    auto memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(fn("vkGetPhysicalDeviceMemoryProperties"));
    auto queues =
        reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(fn("vkGetPhysicalDeviceQueueFamilyProperties"));
    uint32_t count = 0;
    // All six functions must be there before the first is called. The first enumeration, with no
    // array, only asks for the number of devices.
    if (destroy && enumerate && properties && features && memory && queues &&
        enumerate(instance, &count, nullptr) >= VK_SUCCESS) {
      std::vector<VkPhysicalDevice> devices(count);
      // Vulkan's error codes are negative and its other success codes positive. If a device turned
      // up between the two calls, VK_INCOMPLETE still passes, and the devices that fitted are
      // used.
      if (enumerate(instance, &count, devices.data()) >= VK_SUCCESS) {
        // The second call writes back how many handles it filled in, which can be fewer than were
        // counted. Without the cut the loop would ask about null handles.
        devices.resize(count);
        listed = true;
        for (VkPhysicalDevice device : devices) {
          VkPhysicalDeviceProperties p{};
          properties(device, &p);
          GpuAdapter adapter;
          adapter.name.assign(p.deviceName, strnlen(p.deviceName, sizeof(p.deviceName)));
          adapter.vendor_id = p.vendorID;
          adapter.device_id = p.deviceID;
          adapter.driver_version = p.driverVersion;
          adapter.software = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
          VkPhysicalDeviceMemoryProperties m{};
          memory(device, &m);
          // Adds up all device-local heaps, since a card can have more than one: heaps of 8 GiB
          // and 256 MiB count as 8448 MiB. RunPreflight ranks the cards by this sum.
          for (uint32_t i = 0; i < m.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
            if (m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) adapter.dedicated_video_memory += m.memoryHeaps[i].size;
          }
          // What the Vulkan back end asks of a device for the GPU emulation:
          // Vulkan 1.1, a graphics queue and these features.
          VkPhysicalDeviceFeatures f{};
          features(device, &f);
          uint32_t families = 0;
          queues(device, &families, nullptr);
          std::vector<VkQueueFamilyProperties> family(families);
          queues(device, &families, family.data());
          const bool graphics = std::any_of(family.begin(), family.end(), [](const VkQueueFamilyProperties& q) {
            return (q.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
          });
          adapter.usable = p.apiVersion >= VK_API_VERSION_1_1 && graphics && f.independentBlend &&
                           f.fragmentStoresAndAtomics && f.vertexPipelineStoresAndAtomics;
          adapters.push_back(std::move(adapter));
        }
      }
    }
    // The instance has to go before the loader is closed, as vkDestroyInstance itself lives in the
    // library.
    if (destroy) destroy(instance, nullptr);
  }
  CloseLoader(loader);
  if (listed) problem.clear();
  return listed;
}
#endif

}  // namespace

// Windows 11 still reports major version 10, so the build number tells them apart: build 19045
// gives "Windows 10 (build 19045)", build 22631 "Windows 11 (build 22631)". Older systems are
// shown by their plain version, such as "Windows 6.1 (build 7601)".
std::string WindowsOsName(uint32_t major, uint32_t minor, uint32_t build) {
  if (major >= 10) return fmt::format("Windows {} (build {})", build >= 22000 ? 11 : 10, build);
  return fmt::format("Windows {}.{} (build {})", major, minor, build);
}

// Build 18363 is Windows 10 version 1909, the oldest one the message in RunPreflight names; the
// two must be changed together.
bool IsWindowsSupported(uint32_t major, uint32_t build) { return major >= 10 && build >= 18363; }

// Compares the release as numbers, not as text, so that 5.10 counts as newer than 5.9. For
// "6.8.0-45-generic" it reads 6, steps over the dot and reads 8; the rest is ignored. A release
// without a dot has minor version 0.
bool IsKernelSupported(std::string_view release) {
  const uint32_t major = LeadingNumber(release);
  uint32_t minor = 0;
  if (!release.empty() && release.front() == '.') {
    release.remove_prefix(1);
    minor = LeadingNumber(release);
  }
  return major > kMinimumKernelMajor || (major == kMinimumKernelMajor && minor >= kMinimumKernelMinor);
}

// Prefers PRETTY_NAME, which usually carries the version, and falls back to NAME and then to plain
// "Linux". So an os-release file that couldn't be read still gives a usable name.
std::string OsNameFrom(std::string_view os_release, std::string_view kernel_release) {
  std::string_view name = FindValue(os_release, "PRETTY_NAME", '=');
  if (name.empty()) name = FindValue(os_release, "NAME", '=');
  // Strips one pair of equal quotes, as os-release values may be quoted either way. The length
  // check keeps a lone quote mark from being taken for both ends, which would make the length
  // passed to substr wrap around.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
    name = name.substr(1, name.size() - 2);
  }
  return fmt::format("{} (kernel {})", name.empty() ? std::string_view("Linux") : name,
                     kernel_release.empty() ? std::string_view("unknown") : kernel_release);
}

// Takes the first such line, so on a computer with many cores the first processor listed gives the
// name. It is empty where cpuinfo has no "model name" line.
std::string CpuNameFrom(std::string_view cpuinfo) { return std::string(FindValue(cpuinfo, "model name", ':')); }

// The kernel gives the value in units of 1024 bytes, as in "MemTotal: 16384000 kB". The number is
// read up to the blank, and 16384000 << 10 gives 16777216000 bytes.
uint64_t RamBytesFrom(std::string_view meminfo) {
  std::string_view value = FindValue(meminfo, "MemTotal", ':');
  uint64_t kib = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kib);
  (void)end;
  // The bound keeps the shift from pushing bits out at the top. A missing, unreadable or too large
  // number gives 0.
  return ec == std::errc() && kib <= (UINT64_MAX >> 10) ? kib << 10 : 0;
}

#if defined(_WIN32)

namespace {

// The processor's name as the system records it; empty when it can't be read.
std::string WindowsProcessorName() {
  wchar_t name[256] = {};  // 512 bytes, at most 510 of them read
  DWORD bytes = sizeof(name) - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // With length -1 the count includes the terminator, so a name of five ASCII letters measures 6
  // and the string gets 5 characters. The second call writes that terminator over the string's
  // own. A size of 1 is an empty name, 0 a failure.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), size, nullptr, nullptr);
  return std::string(Trim(text));
}

}  // namespace

// On Windows a given kernel_release replaces only the text in info.kernel_release; the name and
// the verdict on the system come from the version the system reports.
SystemInfo GatherSystemInfo(const SystemSources& sources) {
  SystemInfo info;
  // The system's own version: the compatibility layer of GetVersionEx would
  // report an older one to a program without a manifest.
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  // RtlGetVersion expects the structure's size to be filled in before the call.
  version.dwOSVersionInfoSize = sizeof(version);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto get_version =
      ntdll ? reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  // Any status but 0 is a failure. The version is then reset to zeros, so that no half-filled
  // structure is judged.
  if (get_version == nullptr || get_version(&version) != 0) version = OSVERSIONINFOW{};
  info.kernel_release = sources.kernel_release.empty()
                            ? fmt::format("{}.{}.{}", version.dwMajorVersion, version.dwMinorVersion,
                                          version.dwBuildNumber)
                            : sources.kernel_release;
  info.os_name = WindowsOsName(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
  info.os_supported = IsWindowsSupported(version.dwMajorVersion, version.dwBuildNumber);
  info.cpu_name = WindowsProcessorName();
  MEMORYSTATUSEX memory{};
  // GlobalMemoryStatusEx fails unless the length is set first. ram_bytes is then left at its
  // default.
  memory.dwLength = sizeof(memory);
  if (::GlobalMemoryStatusEx(&memory)) info.ram_bytes = memory.ullTotalPhys;
  if (sources.list_adapters) info.adapters_listed = ListAdapters(info.adapters, info.adapters_problem);
  return info;
}

#else

// Here a given kernel_release takes the place of the running kernel's in the name and in the
// verdict too; uname is asked only when none is given. The paths of the text files come from
// `sources` as well, so other files can be put in their place.
SystemInfo GatherSystemInfo(const SystemSources& sources) {
  SystemInfo info;
  info.kernel_release = sources.kernel_release;
  if (info.kernel_release.empty()) {
    struct utsname name {};
    if (::uname(&name) == 0) info.kernel_release = name.release;
  }
  info.os_name = OsNameFrom(ReadText(sources.os_release), info.kernel_release);
  info.os_supported = IsKernelSupported(info.kernel_release);
  info.cpu_name = CpuNameFrom(ReadText(sources.cpuinfo));
  info.ram_bytes = RamBytesFrom(ReadText(sources.meminfo));
  if (sources.list_adapters) info.adapters_listed = ListAdapters(info.adapters, info.adapters_problem);
  return info;
}

#endif

// Reads the four-part Windows form on every platform, whatever ListAdapters delivers there.
// NVIDIA's number is split after the hundreds, and the two digits are kept: 56603 gives "566.03",
// not "566.3".
std::string WindowsDriverVersionText(const GpuAdapter& adapter) {
  const uint64_t v = adapter.driver_version;
  if (v == 0) return "unknown";
  if (adapter.vendor_id == kVendorNvidia) {
    const uint64_t number = NvidiaWindowsNumber(v);
    return fmt::format("{}.{:02}", number / 100, number % 100);
  }
  return fmt::format("{}.{}.{}.{}", WindowsDriverPart(v, 0), WindowsDriverPart(v, 1), WindowsDriverPart(v, 2),
                     WindowsDriverPart(v, 3));
}

// An unknown version (0) or vendor is not called outdated, so the player isn't sent to update on a
// guess. NVIDIA's limit is compared in the five-digit form (53179 for 531.79), while AMD and Intel
// are judged by the first part alone.
bool IsWindowsDriverOutdated(const GpuAdapter& adapter) {
  const uint64_t v = adapter.driver_version;
  if (v == 0) return false;
  switch (adapter.vendor_id) {
    case kVendorNvidia: return NvidiaWindowsNumber(v) < kMinimumWindowsNvidiaDriver;
    case kVendorAmd:
    case kVendorIntel: return WindowsDriverPart(v, 0) < kMinimumWindowsAmdIntelDriver;
    default: return false;
  }
}

#if defined(_WIN32)
std::string DriverVersionText(const GpuAdapter& adapter) { return WindowsDriverVersionText(adapter); }
bool IsDriverOutdated(const GpuAdapter& adapter) { return IsWindowsDriverOutdated(adapter); }
#else
// The same 32 bits are read in two ways: NVIDIA packs its version in a layout of its own, the
// others are read in Vulkan's major, minor and patch form. Testing the vendor first keeps an
// NVIDIA version from being shown as a wrong number.
std::string DriverVersionText(const GpuAdapter& adapter) {
  const uint32_t v = VulkanVersion(adapter.driver_version);
  if (v == 0) return "unknown";
  if (adapter.vendor_id == kVendorNvidia) return fmt::format("{}.{:02}", NvidiaMajor(v), NvidiaMinor(v));
  return fmt::format("{}.{}.{}", VK_API_VERSION_MAJOR(v), VK_API_VERSION_MINOR(v), VK_API_VERSION_PATCH(v));
}

// Only the major version is compared, so 23.0.4 and 23.3.1 are judged alike. As on Windows, an
// unknown version or vendor passes.
bool IsDriverOutdated(const GpuAdapter& adapter) {
  const uint32_t v = VulkanVersion(adapter.driver_version);
  if (v == 0) return false;
  switch (adapter.vendor_id) {
    case kVendorNvidia: return NvidiaMajor(v) < kMinimumNvidiaMajor;
    case kVendorAmd:
    case kVendorIntel: return VK_API_VERSION_MAJOR(v) < kMinimumMesaMajor;
    default: return false;
  }
}
#endif

// Returns at most two issues: one about the system, then one about graphics. A system that is too
// old doesn't stop the graphics check, so the player learns of both at once. Each graphics branch
// returns after its own finding, so two never contradict each other.
std::vector<PreflightIssue> RunPreflight(const SystemInfo& info) {
  std::vector<PreflightIssue> issues;
  if (!info.os_supported) {
#if defined(_WIN32)
    issues.push_back({2, "This version of Windows is too old.",
                      fmt::format("You have {}. The game needs Windows 10 (version 1909 or newer) or Windows 11, "
                                  "64-bit. Run Windows Update, then try again.",
                                  info.os_name),
                      "", ""});
#else
    issues.push_back({2, "This version of Linux is too old.",
                      fmt::format("You have {}. The game needs Linux {}.{} or newer, 64-bit. Update your system, then "
                                  "try again.",
                                  info.os_name, kMinimumKernelMajor, kMinimumKernelMinor),
                      "", ""});
#endif
  }
  // No picture without a graphics driver: said before anything is installed
  // or played, never left to a log line.
  if (!info.driver_failure.empty()) {
    issues.push_back(NoGraphicsDriverIssue(info.driver_failure));
    // A driver that has already failed outweighs the list of adapters, which might still look
    // fine.
    return issues;
  }
  // Having no list is not the same as having no card. Only a reason in adapters_problem makes it
  // an issue; the Windows ListAdapters gives none, so there nothing is said.
  if (!info.adapters_listed) {
    if (!info.adapters_problem.empty()) issues.push_back(NoGraphicsDriverIssue(info.adapters_problem));
    return issues;
  }
  const GpuAdapter* best = nullptr;
  for (const GpuAdapter& adapter : info.adapters) {
    // Software renderers are passed over even when usable, so that one can't hide the lack of a
    // working graphics card.
    if (!adapter.usable || adapter.software) continue;
    // With equal memory the adapter listed first stays chosen, because the comparison is strict.
    if (!best || adapter.dedicated_video_memory > best->dedicated_video_memory) best = &adapter;
  }
  if (best) {
    if (IsDriverOutdated(*best)) {
      issues.push_back({1, "Your graphics driver is out of date.",
                        fmt::format("{} is using driver {}. Old drivers can cause crashes or missing graphics. "
                                    "Download the latest one from {}, install it, then restart.",
                                    best->name, DriverVersionText(*best), VendorName(best->vendor_id)),
                        std::string(DriverPage(best->vendor_id)), "Get the latest driver"});
    }
    return issues;
  }
  // std::all_of is true for an empty list, so emptiness is tested separately: no adapter at all
  // leads to the message about the card, not to the one about a software renderer. The same goes
  // for a real card that is unusable next to a software renderer.
  const bool only_software = !info.adapters.empty() && std::all_of(info.adapters.begin(), info.adapters.end(),
                                                                   [](const GpuAdapter& a) { return a.software; });
#if defined(_WIN32)
  if (only_software) {
    issues.push_back({2, "Your graphics driver isn't installed.",
                      "Windows is using its basic display driver. Install the driver for your graphics card from its "
                      "maker's website, restart, then try again.",
                      std::string(kDriverHelpPage), "How to update drivers"});
  } else {
    issues.push_back({2, "Your graphics card can't run this game.",
                      "The game needs a graphics card that supports DirectX 12. If you have one, update its driver and "
                      "try again.",
                      std::string(kDriverHelpPage), "How to update drivers"});
  }
#else
  if (only_software) {
    // A driver is installed and draws: only with the processor, not with a
    // graphics card.
    issues.push_back(SoftwareRendererIssue(info.adapters.front().name));
  } else {
    issues.push_back({2, "Your graphics card can't run this game.",
                      "The game needs a graphics card that supports Vulkan 1.1. If you have one, update its driver and "
                      "try again.",
                      std::string(kDriverHelpPage), "How to update drivers"});
  }
#endif
  return issues;
}

namespace {

#if defined(_WIN32)
constexpr std::string_view kInstallDriver =
    "Install the driver for your graphics card from its maker's website, restart, then try again.";
#else
constexpr std::string_view kInstallDriver =
    "Install the Vulkan driver for your graphics card (on Debian or Ubuntu the package mesa-vulkan-drivers for AMD "
    "and Intel cards, or NVIDIA's driver for theirs), restart, then try again.";
#endif

}  // namespace

// `tried` opens the message and must be a full sentence with its full stop, as DriverFailureText
// and the Vulkan ListAdapters write it.
PreflightIssue NoGraphicsDriverIssue(std::string_view tried) {
  return {2, std::string(kNoGraphicsDriverTitle),
          fmt::format("{} {} With \"Try anyway\" the game runs, but shows no picture.", tried, kInstallDriver),
          std::string(kDriverHelpPage), "How to install a driver"};
}

// `renderer` is the adapter's name as the driver gives it. RunPreflight calls this only when all
// the listed adapters are software, which is what lets the text speak of the only driver here.
PreflightIssue SoftwareRendererIssue(std::string_view renderer) {
  return {2, std::string(kSoftwareRendererTitle),
          fmt::format("The only graphics driver here is {}, a software renderer: it draws every picture with the "
                      "processor, many times more slowly than a graphics card does. The game runs on it, but slowly "
                      "and unevenly. If this computer has a graphics card, install its Vulkan driver (on Debian or "
                      "Ubuntu the package mesa-vulkan-drivers for AMD and Intel cards, or NVIDIA's driver for theirs), "
                      "restart, then try again. With \"Try anyway\" the game runs on the software renderer.",
                      renderer),
          std::string(kDriverHelpPage), "How to install a driver"};
}

// Gives nothing when the file loaded without a problem. The advice goes from the most exact to the
// most general: a known line to correct, then a file too large to be settings, then a file that
// can't be read.
std::optional<PreflightIssue> SettingsFileIssue(const qel::SettingsRegistry& registry) {
  const std::optional<qel::SettingsRegistry::LoadProblem> problem = registry.GetLoadProblem();
  if (!problem) return std::nullopt;
  // What the player can do, and what becomes of the file if they do nothing.
  std::string advice;
  if (problem->line > 0) {
    advice = fmt::format("Correct line {} of it, or delete it to start afresh.", problem->line);
  } else if (problem->too_large) {
    advice = "A settings file holds a few KB of text, so this may be another file saved under its name. Delete it "
             "or move it away to start afresh, or name another settings file with --paths.settings_file.";
  } else {
    advice = "Make it a file that can be read, or delete it, or name another one with --paths.settings_file.";
  }
  // Added only when a save would move the file away, so that the player knows that changing a
  // setting replaces it, and under which name the old one is kept.
  if (problem->kept_aside_by_a_save) {
    advice += fmt::format(" It stays as it is until a setting is changed, which first moves it to {} and writes a "
                          "new one.",
                          problem->aside.filename().string());
  }
  return PreflightIssue{1, std::string(kSettingsFileUnusableTitle),
                        fmt::format("The settings file {} {}, so none of its settings were read: every setting has its "
                                    "default this time. {}",
                                    problem->path.string(), problem->what, advice),
                        "", ""};
}

// Tells three cases apart: the path can't be examined, something other than a folder is there, or
// nothing is. A missing path may itself be reported as an error, so that code is singled out and
// worded as "isn't there" and not as a failure to look.
std::optional<PreflightIssue> MissingGameFolderIssue(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return std::nullopt;
  return PreflightIssue{
      2, "The game's folder can't be found.",
      fmt::format("The setting paths.game_folder names {}, which {}, so the game has none of its files to start with. "
                  "Name the folder that holds your game's files, or take the setting out to install the game. With "
                  "\"Try anyway\" the game starts without its files.",
                  folder.string(),
                  error && error != std::errc::no_such_file_or_directory
                      ? fmt::format("can't be looked at ({})", error.message())
                      : std::string(std::filesystem::exists(folder, error) ? "is no folder" : "isn't there")),
      "", ""};
}

// Offers Vulkan after Direct3D 12 has failed. `reason` is set in the middle of a sentence and
// followed by a full stop, so it should not bring its own.
PreflightIssue VulkanOfferIssue(std::string_view plugin_file, std::string_view reason, bool from_command_line) {
  PreflightIssue issue{
      2, "Direct3D 12 can't run on this computer, but Vulkan can.",
      fmt::format("The game's Direct3D 12 graphics driver ({}) failed: {}. Its Vulkan graphics driver runs here. {} "
                  "With \"Try anyway\" the game runs, but shows no picture.",
                  plugin_file, reason,
                  from_command_line
                      ? "Start the game with --gpu.driver vulkan in place of --gpu.driver d3d12."
                      : "Press \"Use Vulkan\" to keep that choice in your settings and start the game again with it."),
      "", ""};
  // A driver named on the command line is changed there, as the message explains, so the button is
  // added only when the choice came from elsewhere.
  if (!from_command_line) {
    issue.action = PreflightAction::kUseVulkan;
    issue.action_label = "Use Vulkan";
  }
  return issue;
}

namespace {

// What is wrong with the program's plug-in file `plugin` of `whose` ("the
// program's vulkan graphics driver"), as a sentence. The loader's reason
// names the file, which the sentence has named already.
std::string DamagedPluginText(std::string_view whose, const std::filesystem::path& plugin, bool missing,
                              std::string_view reason) {
  const std::string file = plugin.string();
  std::string_view why = reason;
  // For the file F, the reason "cannot load F: bad format" is cut to "bad format". The view is
  // shortened and the text behind it left alone, so the caller's `reason` must live until the
  // sentence is made.
  if (const std::string loading = fmt::format("cannot load {}: ", file); why.starts_with(loading)) {
    why.remove_prefix(loading.size());
  }
  // For a missing file the loader's reason adds nothing, so it is dropped; the folder the file
  // belongs in is named instead.
  if (missing) {
    return fmt::format("The file {} of {} is missing: it belongs in {}.", plugin.filename().string(), whose,
                       plugin.parent_path().string());
  }
  // A reason that starts with the file's name goes on as the sentence's own verb: "F has no entry
  // point" becomes "The file F of the program's vulkan graphics driver has no entry point." With a
  // colon after the name, only the name is cut and the rest goes in brackets.
  if (why.starts_with(file + " ")) return fmt::format("The file {} of {} {}.", file, whose, why.substr(file.size() + 1));
  if (why.starts_with(file + ": ")) why.remove_prefix(file.size() + 2);
  return fmt::format("The file {} of {} could not be loaded ({}).", file, whose, why);
}

// The plug-in is the program's, not the installed game's: it is the program
// that must be installed again. `whose` names the driver ("vulkan graphics
// driver"), `not_of` what the fault is not of ("your graphics driver") and
// `past_it` what "Try anyway" leads to.
PreflightIssue DamagedPluginIssue(std::string_view whose, std::string_view not_of, std::string_view past_it,
                                  const std::filesystem::path& plugin, bool missing, std::string_view reason) {
  return {2, "The program's own files are damaged.",
          fmt::format("{} This is a fault of the program's files, not of {} or of your game files: install the "
                      "program again from where you got it, then start it again. With \"Try anyway\" the game {}.",
                      DamagedPluginText(fmt::format("the program's {}", whose), plugin, missing, reason), not_of,
                      past_it),
          "", ""};
}

}  // namespace

PreflightIssue DamagedInstallIssue(std::string_view driver, const std::filesystem::path& plugin, bool missing,
                                   std::string_view reason) {
  return DamagedPluginIssue(fmt::format("{} graphics driver", driver), "your graphics driver",
                            "runs, but shows no picture", plugin, missing, reason);
}

// Differs from DamagedInstallIssue only in its wording: a broken pad driver leaves the picture
// alone, so the player is told that keyboard and mouse still work.
PreflightIssue DamagedPadPluginIssue(std::string_view driver, const std::filesystem::path& plugin, bool missing,
                                     std::string_view reason) {
  return DamagedPluginIssue(fmt::format("{} pad driver", driver), "your gamepad",
                            "runs without gamepads; the keyboard and mouse still play it", plugin, missing, reason);
}

// Builds the sentence that DriverSettingIssue later puts at the front of its message, which is why
// it ends with a full stop.
std::string DriverSettingText(std::string_view given, std::string_view source, const std::vector<std::string>& drivers,
                              std::string_view taken) {
  std::string names;
  for (size_t i = 0; i < drivers.size(); ++i) {
    // The first name gets nothing before it, the last " or ", those between a comma: three names
    // read "a, b or c", two "a or b". Testing for the first name before the last keeps a single
    // name from starting with " or ".
    names += fmt::format("{}{}", i == 0 ? "" : i + 1 == drivers.size() ? " or " : ", ", drivers[i]);
  }
  return fmt::format("The setting gpu.driver in {} names \"{}\", which is no graphics driver of the game ({}), so it "
                     "took its default, {}, in its place.",
                     source, given, names, taken);
}

namespace {

// What a setting of this type takes, as the settings file writes it.
std::string_view TypeWords(qel::SettingType type) {
  switch (type) {
    case qel::kSettingBool: return "true or false";
    case qel::kSettingInt32: return "a whole number";
    case qel::kSettingDouble: return "a number";
    case qel::kSettingString: return "a text in quotes";
  }
  // Reached only by a value that is none of the four types.
  return "a value";
}

// Says whether the whole text has the form of a number, not whether it fits a setting. Anything
// left over makes it false: as a whole number, "12abc" stops at the "a" and "1.5" at the dot.
bool IsNumberText(std::string_view text, bool whole) {
  if (whole) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for the type still counts. std::from_chars reports it as out of range but
    // moves `end` past all its digits, so only invalid_argument, meaning no number at all, is
    // turned down.
    return end == text.data() + text.size() && ec != std::errc::invalid_argument;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && end == text.data() + text.size() && ec != std::errc::invalid_argument;
}

// Whether the setting refused `text` for its type, not for its range or its
// allowed values: a text it would take is refused only when the settings
// file gave it as another type (42 for a folder); one it can't read is of
// the wrong type unless it is a number out of the setting's range.
bool RefusedForItsType(const qel::SettingBase& setting, std::string_view text) {
  // The text by itself would be accepted, so only the type it was written as can have been the
  // reason.
  if (setting.Check(text)) return true;
  // The text reads as the setting's type but Check refused it, so its range or allowed values were
  // the reason.
  if (qel::detail::CanonicalSettingText(setting.GetType(), text)) return false;
  // What is left can't be read as the type. For a whole number, 99999999999999999999 still has the
  // right form and is merely out of range, while "abc" is of the wrong type. For the types under
  // default there is no such middle case.
  switch (setting.GetType()) {
    case qel::kSettingInt32: return !IsNumberText(text, true);
    case qel::kSettingDouble: return !IsNumberText(text, false);
    default: return true;
  }
}

// A value as the player wrote it: numbers and true or false as they are,
// any other text in quotes.
std::string ShownValue(std::string_view text) {
  if (text == "true" || text == "false" || IsNumberText(text, false)) return std::string(text);
  return fmt::format("\"{}\"", text);
}

}  // namespace

// Goes through every setting of every owner and reports those whose refused text was of the wrong
// type. A value of the right type that was refused for its range is left out here.
std::vector<PreflightIssue> MistypedSettingFindings(const qel::SettingsRegistry& registry,
                                                    const std::filesystem::path& settings_file) {
  std::vector<PreflightIssue> findings;
  for (const qel::SettingOwner* owner : registry.GetOwners()) {
    for (const qel::SettingBase* setting : owner->GetSettings()) {
      // The driver setting has messages of its own, DriverSettingText and DriverSettingIssue;
      // without this a refused driver could be reported twice.
      if (setting->GetName() == "gpu.driver") continue;
      const std::optional<qel::SettingBase::RefusedText> refused = setting->GetRefusedText();
      if (!refused || !RefusedForItsType(*setting, refused->text)) continue;
      const std::string& key = setting->GetName();
      const std::string_view takes = TypeWords(setting->GetType());
      const std::string source = refused->layer >= qel::kLayerCommandLine
                                     ? std::string("the command line")
                                     : "the settings file " + settings_file.string();
      // The value now in force, which need not be the default: a lower layer may have supplied it.
      // The sentence then reads "it took 3 in its place" and not "it took its default, 3, in its
      // place".
      const qel::SettingSnapshot kept = setting->GetSnapshot();
      const std::string kept_text = ShownValue(kept.text);
      findings.push_back(
          {1, fmt::format("The setting {} isn't {}.", key, takes),
           fmt::format("The setting {} in {} is {}, which is not {}, so it took {} in its place. Set {} to {}, or "
                       "remove it, and this message goes away.",
                       key, source, ShownValue(refused->text), takes,
                       kept.layer == qel::kLayerDefault ? fmt::format("its default, {},", kept_text) : kept_text, key,
                       takes),
           "", ""});
    }
  }
  return findings;
}

// The registry has noted the repeated keys and supplies the words for them, so there is one
// finding for each entry and no judgement of its own here.
std::vector<PreflightIssue> KeyGivenTwiceFindings(const qel::SettingsRegistry& registry,
                                                  const std::filesystem::path& settings_file) {
  std::vector<PreflightIssue> findings;
  for (const qel::SettingsRegistry::KeyGivenTwice& twice : registry.GetKeysGivenTwice()) {
    findings.push_back({1, fmt::format("The settings file gives {} {}.", twice.key, twice.how_often),
                        fmt::format("The settings file {} {}. Keep only the one you mean, and this message goes away.",
                                    settings_file.string(), twice.words),
                        "", ""});
  }
  return findings;
}

// `setting_text` is the full sentence made by DriverSettingText. "Those names" refers to the list
// in it, so another text would leave the advice without its list.
PreflightIssue DriverSettingIssue(std::string_view setting_text) {
  return {1, "The setting gpu.driver names no graphics driver.",
          fmt::format("{} That driver runs. Set gpu.driver to one of those names, or remove it, and this message goes "
                      "away.",
                      setting_text),
          "", ""};
}

// Gives one or more full sentences, fit to stand at the front of NoGraphicsDriverIssue. Only the
// plug-in's file name is shown, not its folder. For d3d12 it adds what that driver needs on this
// platform.
std::string DriverFailureText(std::string_view driver, const std::filesystem::path& plugin, std::string_view reason) {
  std::string text = fmt::format("It tried the {} graphics driver ({}): {}.", driver, plugin.filename().string(), reason);
  if (driver == "d3d12") {
#if defined(_WIN32)
    text += " It needs a graphics card with Direct3D 12 (feature level 11_0); it uses the WARP software renderer only "
            "with the setting gpu.d3d12.adapter -2.";
#else
    text += " It runs over vkd3d (on Debian or Ubuntu the package libvkd3d1) on a Vulkan driver for a graphics card; "
            "it uses the processor's software renderer only with the setting gpu.d3d12.adapter -2.";
#endif
  }
  return text;
}

// Says whether offering Vulkan makes sense. A software renderer counts here if it is usable,
// unlike in RunPreflight, which looks for a graphics card. On Windows no Vulkan devices are
// listed, so the answer there is no.
bool VulkanDeviceRuns() {
#if defined(_WIN32)
  return false;
#else
  std::vector<GpuAdapter> adapters;
  std::string problem;
  return ListAdapters(adapters, problem) &&
         std::any_of(adapters.begin(), adapters.end(), [](const GpuAdapter& a) { return a.usable; });
#endif
}

std::string AdapterLine(const GpuAdapter& adapter, std::string_view driver) {
  // The driver the player chose is what the line judges: Direct3D 12 (over
  // vkd3d, on Linux) takes a software renderer only when asked to.
#if defined(_WIN32)
  // The only back end with a device list here.
  (void)driver;
  const bool d3d12 = true;
  constexpr std::string_view kD3d12 = "Direct3D 12";
#else
  // On this platform any name but d3d12 is judged as the Vulkan back end.
  const bool d3d12 = driver == "d3d12";
  constexpr std::string_view kD3d12 = "the Direct3D 12 back end (over vkd3d)";
#endif
  const std::string_view name = d3d12 ? kD3d12 : std::string_view("the Vulkan back end");
  // The order matters: an unusable adapter is called that even if it is also a software renderer,
  // because the setting named in the second case would not help it.
  const std::string_view verdict = !adapter.usable                 ? "can't run on it"
                                   : d3d12 && adapter.software ? "takes it only with the setting gpu.d3d12.adapter -2"
                                                                : "runs on it";
  return fmt::format("graphics {}: driver version {}{}; {} {}", adapter.name, DriverVersionText(adapter),
                     adapter.software ? ", a software renderer (it draws with the processor)" : "", name, verdict);
}

// Gathers, logs and judges in one go. The adapters are logged before the verdict, so the log shows
// what was found even when no issue comes of it. With check_graphics false no adapters are asked
// for, and none are logged.
std::vector<PreflightIssue> RunSystemCheck(const std::string& driver_failure, bool check_graphics,
                                           std::string_view driver) {
  SystemSources sources;
  sources.list_adapters = check_graphics;
  SystemInfo info = GatherSystemInfo(sources);
  // Set after gathering, which returns a fresh record, and before RunPreflight, which lets a
  // reported failure decide ahead of the adapter list.
  info.driver_failure = driver_failure;
  for (const GpuAdapter& adapter : info.adapters) {
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: {}", AdapterLine(adapter, driver));
  }
  std::vector<PreflightIssue> issues = RunPreflight(info);
  QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: {} ({}), preflight found {} issue(s)", info.os_name,
          info.cpu_name, issues.size());
  for (const PreflightIssue& issue : issues) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: preflight: {}", issue.title);
  }
  return issues;
}

}  // namespace corvale::launcher
