#pragma once

// The Vulkan instance: the loader library opened at run time, the loader,
// global and instance entry points, the enabled layers and extensions, and
// the debug messenger that turns validation and driver messages into log
// lines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/presenter.h"
#include "gpu/vulkan/vulkan_api.h"
#include "runtime/base/platform.h"

namespace qel::gpu::vulkan {

// Bits of the surface kinds a presenter can present to: the core's surface
// types (Surface::TypeBit).
enum SurfaceKindBits : uint32_t {
  kSurfaceKindXlib = Surface::TypeBit(Surface::kTypeXlibWindow),
  kSurfaceKindWin32 = Surface::TypeBit(Surface::kTypeWin32Window),
  kSurfaceKindXcb = Surface::TypeBit(Surface::kTypeXcbWindow),
};

// The X server that windows will be shown on, when the caller knows it:
// presentation support of queue families is then asked of it.
struct PresentationDisplay {
  enum class Kind : uint8_t { kXlib, kXcb };
  Kind kind = Kind::kXlib;
  void* connection = nullptr;  // Display* or xcb_connection_t*
  uint32_t visual_id = 0;
};

// Instance entry points, fetched by group; a slot of a group that is not
// enabled stays null.
#define QEL_VULKAN_INSTANCE_CORE_FUNCTIONS(F) \
  F(vkCreateDevice)                           \
  F(vkDestroyDevice)                          \
  F(vkEnumerateDeviceExtensionProperties)     \
  F(vkEnumeratePhysicalDevices)               \
  F(vkGetDeviceProcAddr)                      \
  F(vkGetPhysicalDeviceFeatures)              \
  F(vkGetPhysicalDeviceFormatProperties)      \
  F(vkGetPhysicalDeviceMemoryProperties)      \
  F(vkGetPhysicalDeviceProperties)            \
  F(vkGetPhysicalDeviceQueueFamilyProperties)
#define QEL_VULKAN_INSTANCE_SURFACE_FUNCTIONS(F) \
  F(vkDestroySurfaceKHR)                         \
  F(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)   \
  F(vkGetPhysicalDeviceSurfaceFormatsKHR)        \
  F(vkGetPhysicalDeviceSurfacePresentModesKHR)   \
  F(vkGetPhysicalDeviceSurfaceSupportKHR)
#define QEL_VULKAN_INSTANCE_DEBUG_UTILS_FUNCTIONS(F) \
  F(vkCreateDebugUtilsMessengerEXT)                  \
  F(vkDestroyDebugUtilsMessengerEXT)                 \
  F(vkSetDebugUtilsObjectNameEXT)

struct InstanceFunctions {
#define QEL_VULKAN_SLOT(name) PFN_##name name = nullptr;
  QEL_VULKAN_INSTANCE_CORE_FUNCTIONS(QEL_VULKAN_SLOT)
  QEL_VULKAN_INSTANCE_SURFACE_FUNCTIONS(QEL_VULKAN_SLOT)
  // VK_KHR_win32_surface; the creation entry point is kept untyped.
  PFN_vkVoidFunction vkCreateWin32SurfaceKHR = nullptr;
  PFN_GetWin32PresentationSupport vkGetPhysicalDeviceWin32PresentationSupportKHR = nullptr;
  // VK_KHR_xlib_surface and VK_KHR_xcb_surface.
  PFN_vkVoidFunction vkCreateXlibSurfaceKHR = nullptr;
  PFN_GetXlibPresentationSupport vkGetPhysicalDeviceXlibPresentationSupportKHR = nullptr;
  PFN_vkVoidFunction vkCreateXcbSurfaceKHR = nullptr;
  PFN_GetXcbPresentationSupport vkGetPhysicalDeviceXcbPresentationSupportKHR = nullptr;
  // Vulkan 1.1 or VK_KHR_get_physical_device_properties2: the core or the
  // KHR entry points.
  PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties2 vkGetPhysicalDeviceMemoryProperties2 = nullptr;
  PFN_vkGetPhysicalDeviceProperties2 vkGetPhysicalDeviceProperties2 = nullptr;
  QEL_VULKAN_INSTANCE_DEBUG_UTILS_FUNCTIONS(QEL_VULKAN_SLOT)
#undef QEL_VULKAN_SLOT
};

class VulkanApiInstance {
 public:
#ifdef _WIN32
  static constexpr const char* kLoaderLibrary = "vulkan-1.dll";
#else
  static constexpr const char* kLoaderLibrary = "libvulkan.so.1";
#endif

  struct Extensions {
    bool khr_surface = false;
    bool khr_win32_surface = false;
    bool khr_xlib_surface = false;
    bool khr_xcb_surface = false;
    // Also set at instance API 1.1 or later.
    bool khr_get_physical_device_properties2 = false;
    bool ext_debug_utils = false;
    bool khr_portability_enumeration = false;
  };

  struct Options {
    bool with_surface = false;
    bool validation = false;
    bool log_debug_messages = true;
    const char* loader_library = kLoaderLibrary;
    // Takes the place of the loader's vkGetInstanceProcAddr when set (tests
    // put a wrapper over the real one here).
    PFN_vkGetInstanceProcAddr get_instance_proc_addr_override = nullptr;
  };

  // A complete instance, or null with one log line saying what was missing.
  static std::unique_ptr<VulkanApiInstance> Create(const Options& options);
  // An instance object over the given functions, with no loader and no
  // VkInstance: for exercising device creation on fake physical devices.
  static std::unique_ptr<VulkanApiInstance> CreateOverFunctions(const InstanceFunctions& functions,
                                                               uint32_t api_version, const Extensions& extensions);

  ~VulkanApiInstance();
  VulkanApiInstance(const VulkanApiInstance&) = delete;
  VulkanApiInstance& operator=(const VulkanApiInstance&) = delete;

  VkInstance instance() const { return instance_; }
  const InstanceFunctions& functions() const { return functions_; }
  uint32_t api_version() const { return api_version_; }
  const Extensions& extensions() const { return extensions_; }
  const std::vector<std::string>& enabled_layers() const { return enabled_layers_; }
  const std::vector<std::string>& enabled_extensions() const { return enabled_extensions_; }
  bool has_debug_messenger() const { return debug_messenger_ != VK_NULL_HANDLE; }

  // The kinds of surface that can be presented to (SurfaceKindBits).
  uint32_t GetSupportedSurfaceKinds() const;
  // Every physical device, or none when the enumeration fails.
  std::vector<VkPhysicalDevice> EnumeratePhysicalDevices() const;

  // The debug-utils messenger callback: formats one line and logs it on the
  // "gpu" category at the level of the severity. Never aborts the call.
  static VKAPI_ATTR VkBool32 VKAPI_CALL DebugMessageCallback(
      VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
      const VkDebugUtilsMessengerCallbackDataEXT* data, void* user_data);
  // The line the callback logs.
  static std::string FormatDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                        VkDebugUtilsMessageTypeFlagsEXT types,
                                        const VkDebugUtilsMessengerCallbackDataEXT& data);

 private:
  VulkanApiInstance() = default;

  bool Initialize(const Options& options);
  bool FetchInstanceFunctions();
  void CreateDebugMessenger();

  platform::DynamicLibrary loader_;
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr_ = nullptr;
  PFN_vkDestroyInstance vkDestroyInstance_ = nullptr;
  PFN_vkCreateInstance vkCreateInstance_ = nullptr;
  PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties_ = nullptr;
  PFN_vkEnumerateInstanceLayerProperties vkEnumerateInstanceLayerProperties_ = nullptr;
  PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion_ = nullptr;
  InstanceFunctions functions_;
  uint32_t api_version_ = VK_MAKE_API_VERSION(0, 1, 0, 0);
  Extensions extensions_;
  std::vector<std::string> enabled_layers_;
  std::vector<std::string> enabled_extensions_;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT debug_messenger_ = VK_NULL_HANDLE;
};

}  // namespace qel::gpu::vulkan
