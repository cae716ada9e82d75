/*
 * Brings up a Vulkan instance in a fixed order: load the loader library, look up the global
 * functions, choose extensions and layers, create the instance, then fetch its function table. The
 * extension flags set during the choice steer all later steps: which functions are fetched, which
 * surface kinds are reported and whether a debug messenger can be made. A failed step makes
 * Initialize return false, and the destructor then releases whatever had been set up. An instance
 * can also be built over a ready function table, which skips all of these steps. Validation
 * messages come back through a static callback that formats them into single log entries.
 */
#include "gpu/vulkan/vulkan_instance.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The two-call enumeration pattern, repeated while the fetch answers
// VK_INCOMPLETE. `count_failed` and `fetch_failed` tell which call failed.
template <class T, class Enumerate>
VkResult EnumerateAll(Enumerate&& enumerate, std::vector<T>& out, bool& count_failed) {
  // The list can grow between the two calls. If the count says 3 and a fourth item appears before
  // the fetch, the fetch answers VK_INCOMPLETE and the loop asks for the count again.
  for (;;) {
    uint32_t count = 0;
    VkResult result = enumerate(&count, static_cast<T*>(nullptr));
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
      count_failed = true;
      return result;
    }
    out.assign(count, T{});
    // An empty list is a success and needs no fetch. count_failed is left as it was, so callers
    // may read it only after a failure.
    if (!count) return VK_SUCCESS;
    result = enumerate(&count, out.data());
    if (result == VK_INCOMPLETE) continue;
    count_failed = false;
    if (result != VK_SUCCESS) return result;
    // The fetch may write fewer items than were counted. It stores the real number in count, and
    // the blank tail is cut off here.
    out.resize(count);
    return VK_SUCCESS;
  }
}

}  // namespace

std::unique_ptr<VulkanApiInstance> VulkanApiInstance::Create(const Options& options) {
  std::unique_ptr<VulkanApiInstance> instance(new VulkanApiInstance());
  // On failure the unique_ptr runs the destructor, so a partly initialized object still closes the
  // loader and destroys an instance that was already created.
  if (!instance->Initialize(options)) return nullptr;
  return instance;
}

// Skips Initialize: no library is loaded, no instance is created and no function is looked up. The
// caller's table must therefore hold every function that will be called through this object.
std::unique_ptr<VulkanApiInstance> VulkanApiInstance::CreateOverFunctions(const InstanceFunctions& functions,
                                                                         uint32_t api_version,
                                                                         const Extensions& extensions) {
  std::unique_ptr<VulkanApiInstance> instance(new VulkanApiInstance());
  instance->functions_ = functions;
  instance->api_version_ = api_version;
  instance->extensions_ = extensions;
  // This functionality is core from 1.1 on, so the flag is raised even if the caller left it
  // false, as Initialize also does.
  if (api_version >= kApiVersion1_1) instance->extensions_.khr_get_physical_device_properties2 = true;
  return instance;
}

VulkanApiInstance::~VulkanApiInstance() {
  if (instance_) {
    // The messenger is a child of the instance and must go first. The function pointer is tested
    // too, because fetching may have failed.
    if (debug_messenger_ && functions_.vkDestroyDebugUtilsMessengerEXT) {
      functions_.vkDestroyDebugUtilsMessengerEXT(instance_, debug_messenger_, nullptr);
    }
    if (vkDestroyInstance_) vkDestroyInstance_(instance_, nullptr);
  }
  // Closed last, because the destroy functions called above run code that the loaded library
  // provides.
  loader_.Close();
}

bool VulkanApiInstance::Initialize(const Options& options) {
  // RenderDoc in-process capture is not available on this platform, so
  // there is no API object to keep before the loader opens.
  if (!loader_.Load(options.loader_library)) {
    QEL_LOG(g_ui_log, log::kError, "Failed to load {}", options.loader_library);
    return false;
  }
  vkGetInstanceProcAddr_ = reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader_.GetRawSymbol("vkGetInstanceProcAddr"));
  // Taken from the library itself and not from the fetched table, so the destructor can destroy
  // the instance even when FetchInstanceFunctions fails.
  vkDestroyInstance_ = reinterpret_cast<PFN_vkDestroyInstance>(loader_.GetRawSymbol("vkDestroyInstance"));
  if (!vkGetInstanceProcAddr_ || !vkDestroyInstance_) {
    QEL_LOG(g_ui_log, log::kError, "Failed to get Vulkan loader function pointers");
    return false;
  }
  // Replaces the lookup for all later queries. The library must still load and export both
  // symbols, since the checks above come first.
  if (options.get_instance_proc_addr_override) vkGetInstanceProcAddr_ = options.get_instance_proc_addr_override;

  // With a null instance only global functions can be looked up; the others have to wait for
  // FetchInstanceFunctions.
  vkCreateInstance_ = reinterpret_cast<PFN_vkCreateInstance>(vkGetInstanceProcAddr_(nullptr, "vkCreateInstance"));
  vkEnumerateInstanceExtensionProperties_ = reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
      vkGetInstanceProcAddr_(nullptr, "vkEnumerateInstanceExtensionProperties"));
  vkEnumerateInstanceLayerProperties_ = reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(
      vkGetInstanceProcAddr_(nullptr, "vkEnumerateInstanceLayerProperties"));
  if (!vkCreateInstance_ || !vkEnumerateInstanceExtensionProperties_ || !vkEnumerateInstanceLayerProperties_) {
    QEL_LOG(g_ui_log, log::kError, "Failed to get Vulkan global function pointers via vkGetInstanceProcAddr");
    return false;
  }
  vkEnumerateInstanceVersion_ = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      vkGetInstanceProcAddr_(nullptr, "vkEnumerateInstanceVersion"));
  // A Vulkan 1.0 loader does not have this function. It is therefore not among the required ones,
  // and api_version_ keeps its initial value when it is missing or fails.
  if (vkEnumerateInstanceVersion_) {
    uint32_t version = 0;
    if (vkEnumerateInstanceVersion_(&version) == VK_SUCCESS) api_version_ = version;
  }

  // Wanted instance extensions, each with the flag it sets.
  struct Wanted {
    const char* name;
    // Points into extensions_, so setting it through this pointer changes the member that later
    // steps read.
    bool* flag;
  };
  std::vector<Wanted> wanted;
  if (api_version_ >= kApiVersion1_1) {
    // Already core, so it is not put on the wanted list and its name is never passed to instance
    // creation.
    extensions_.khr_get_physical_device_properties2 = true;
  } else {
    wanted.push_back({"VK_KHR_get_physical_device_properties2", &extensions_.khr_get_physical_device_properties2});
  }
  wanted.push_back({"VK_EXT_debug_utils", &extensions_.ext_debug_utils});
  wanted.push_back({"VK_KHR_portability_enumeration", &extensions_.khr_portability_enumeration});
  // Without this option the surface flags stay unset by the search below, even if the loader
  // offers the extensions.
  if (options.with_surface) {
    wanted.push_back({"VK_KHR_surface", &extensions_.khr_surface});
    wanted.push_back({"VK_KHR_win32_surface", &extensions_.khr_win32_surface});
    wanted.push_back({"VK_KHR_xlib_surface", &extensions_.khr_xlib_surface});
    wanted.push_back({"VK_KHR_xcb_surface", &extensions_.khr_xcb_surface});
  }
  // Returns a pointer into the vector, which stays valid only because nothing is added to wanted
  // after this point.
  auto find_wanted = [&](const char* name) -> Wanted* {
    for (Wanted& w : wanted) {
      if (!std::strcmp(w.name, name)) return &w;
    }
    return nullptr;
  };

  std::vector<VkExtensionProperties> offered;
  bool count_failed = false;
  if (EnumerateAll<VkExtensionProperties>(
          [&](uint32_t* count, VkExtensionProperties* list) {
            // A null layer name asks for the extensions offered without naming a layer. Unlike the
            // layer queries below, a failure here ends initialization.
            return vkEnumerateInstanceExtensionProperties_(nullptr, count, list);
          },
          offered, count_failed) != VK_SUCCESS) {
    if (count_failed) {
      QEL_LOG(g_ui_log, log::kWarning, "Failed to get the Vulkan instance extension count");
    } else {
      QEL_LOG(g_ui_log, log::kWarning, "Failed to get the Vulkan instance extensions");
    }
    return false;
  }
  for (const VkExtensionProperties& extension : offered) {
    Wanted* w = find_wanted(extension.extensionName);
    // The flag doubles as a duplicate check: a name offered twice is enabled once.
    if (w && !*w->flag) {
      enabled_extensions_.push_back(w->name);
      *w->flag = true;
    }
  }
  // Marks where the loader's own extensions end. Entries added after it depend on the layer and
  // are dropped if creation has to be retried without layers.
  const size_t loader_extension_count = enabled_extensions_.size();

  // Layers, with the wanted extensions that only a layer offers.
  std::vector<bool*> layer_extension_flags;
  // Validation is optional: if the layers cannot be listed or the layer is absent, initialization
  // goes on without it.
  if (options.validation) {
    std::vector<VkLayerProperties> layers;
    if (EnumerateAll<VkLayerProperties>(
            [&](uint32_t* count, VkLayerProperties* list) { return vkEnumerateInstanceLayerProperties_(count, list); },
            layers, count_failed) == VK_SUCCESS) {
      for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, kValidationLayer)) continue;
        std::vector<VkExtensionProperties> layer_extensions;
        if (EnumerateAll<VkExtensionProperties>(
                [&](uint32_t* count, VkExtensionProperties* list) {
                  return vkEnumerateInstanceExtensionProperties_(layer.layerName, count, list);
                },
                layer_extensions, count_failed) != VK_SUCCESS) {
          // A layer whose extensions cannot be listed is not enabled either, because the push to
          // enabled_layers_ below is skipped.
          continue;
        }
        for (const VkExtensionProperties& extension : layer_extensions) {
          Wanted* w = find_wanted(extension.extensionName);
          // An extension the loader already offers has its flag set by now, so it stays in the
          // loader's part of the list and survives a retry.
          if (w && !*w->flag) {
            enabled_extensions_.push_back(w->name);
            *w->flag = true;
            layer_extension_flags.push_back(w->flag);
          }
        }
        if (enabled_layers_.empty()) enabled_layers_.push_back(kValidationLayer);
      }
    }
  }

  // Rebuilds all its arrays from the members on each call, so the second attempt sees the
  // shortened lists. The name pointers refer to the members' strings, which must not change until
  // vkCreateInstance_ returns.
  auto create = [&]() {
    std::vector<const char*> layer_names;
    for (const std::string& name : enabled_layers_) layer_names.push_back(name.c_str());
    std::vector<const char*> extension_names;
    for (const std::string& name : enabled_extensions_) extension_names.push_back(name.c_str());
    VkApplicationInfo application = {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Corvale";
    application.pEngineName = "Corvale";
    // A 1.0 implementation may reject a higher requested version, so 1.0 is requested there. From
    // 1.1 on a version above the instance's own is allowed, so a 1.1 loader is still asked for
    // 1.3.
    application.apiVersion = api_version_ >= kApiVersion1_1 ? kApiVersion1_3 : VK_MAKE_API_VERSION(0, 1, 0, 0);
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // The flag bit is valid only with the portability enumeration extension enabled. It makes the
    // loader also list devices that implement Vulkan only in part.
    if (extensions_.khr_portability_enumeration && extensions_.khr_get_physical_device_properties2) {
      info.flags = VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    info.pApplicationInfo = &application;
    info.enabledLayerCount = static_cast<uint32_t>(layer_names.size());
    info.ppEnabledLayerNames = layer_names.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extension_names.size());
    info.ppEnabledExtensionNames = extension_names.data();
    return vkCreateInstance_(&info, nullptr, &instance_);
  };
  VkResult result = create();
  // Retries once with no layers. With three loader extensions and one from the layer, the list
  // shrinks from four entries to three, and the fourth one's flag is cleared so that its functions
  // are not fetched later. Other errors are not retried.
  if (result == VK_ERROR_LAYER_NOT_PRESENT || result == VK_ERROR_EXTENSION_NOT_PRESENT) {
    enabled_layers_.clear();
    for (bool* flag : layer_extension_flags) *flag = false;
    enabled_extensions_.resize(loader_extension_count);
    instance_ = VK_NULL_HANDLE;
    result = create();
  }
  if (result != VK_SUCCESS) {
    // Cleared so that the destructor does not try to destroy a handle from a failed call.
    instance_ = VK_NULL_HANDLE;
    QEL_LOG(g_ui_log, log::kError, "Failed to create a Vulkan instance: {}", ResultName(result));
    return false;
  }

  if (!FetchInstanceFunctions()) {
    QEL_LOG(g_ui_log, log::kError, "Failed to get all Vulkan instance function pointers");
    return false;
  }
  // Zero means either that the base surface extension is missing or that no platform surface
  // extension came with it. Both make the instance useless for presenting.
  if (options.with_surface && !GetSupportedSurfaceKinds()) {
    QEL_LOG(g_ui_log, log::kError, "The Vulkan instance doesn't support surface types used by QelGlue");
    return false;
  }

  // Logs the version reported by the loader, which can differ from the one requested at creation.
  QEL_LOG(g_ui_log, log::kDetail, "Vulkan instance API version {}.{}.{}{}", VK_API_VERSION_MAJOR(api_version_),
          VK_API_VERSION_MINOR(api_version_), VK_API_VERSION_PATCH(api_version_),
          enabled_layers_.empty() && enabled_extensions_.empty() ? "" : ". Enabled layers and extensions:");
  for (const std::string& name : enabled_layers_) QEL_LOG(g_ui_log, log::kDetail, "* {}", name);
  for (const std::string& name : enabled_extensions_) QEL_LOG(g_ui_log, log::kDetail, "* {}", name);

  // Comes after the fetch, because creating the messenger calls a function from the fetched table.
  // A failure there is only logged and does not fail initialization.
  if (options.log_debug_messages && extensions_.ext_debug_utils) CreateDebugMessenger();
  return true;
}

// Looks up every function for the enabled features, even after one is missing, and returns false
// if any lookup gave null. Functions of extensions that are not enabled are not looked up and so
// cannot cause a failure.
bool VulkanApiInstance::FetchInstanceFunctions() {
  bool complete = true;
  auto fetch = [&](const char* name) {
    PFN_vkVoidFunction function = vkGetInstanceProcAddr_(instance_, name);
    complete &= function != nullptr;
    return function;
  };
// The stringized name is the lookup key and also picks the PFN_ type and the table field, so the
// three cannot disagree.
#define QEL_VULKAN_FETCH(name) functions_.name = reinterpret_cast<PFN_##name>(fetch(#name));
  QEL_VULKAN_INSTANCE_CORE_FUNCTIONS(QEL_VULKAN_FETCH)
  if (extensions_.khr_surface) {
    QEL_VULKAN_INSTANCE_SURFACE_FUNCTIONS(QEL_VULKAN_FETCH)
  }
  if (extensions_.khr_win32_surface) {
    // Stored without a cast, as the generic function pointer type, so it must be cast to its real
    // signature before it is called.
    functions_.vkCreateWin32SurfaceKHR = fetch("vkCreateWin32SurfaceKHR");
    functions_.vkGetPhysicalDeviceWin32PresentationSupportKHR =
        reinterpret_cast<PFN_GetWin32PresentationSupport>(fetch("vkGetPhysicalDeviceWin32PresentationSupportKHR"));
  }
  if (extensions_.khr_xlib_surface) {
    functions_.vkCreateXlibSurfaceKHR = fetch("vkCreateXlibSurfaceKHR");
    functions_.vkGetPhysicalDeviceXlibPresentationSupportKHR =
        reinterpret_cast<PFN_GetXlibPresentationSupport>(fetch("vkGetPhysicalDeviceXlibPresentationSupportKHR"));
  }
  if (extensions_.khr_xcb_surface) {
    functions_.vkCreateXcbSurfaceKHR = fetch("vkCreateXcbSurfaceKHR");
    functions_.vkGetPhysicalDeviceXcbPresentationSupportKHR =
        reinterpret_cast<PFN_GetXcbPresentationSupport>(fetch("vkGetPhysicalDeviceXcbPresentationSupportKHR"));
  }
  if (extensions_.khr_get_physical_device_properties2) {
    // The functions lost their KHR suffix when they became core in 1.1. Either name fills the same
    // field, so callers need not know which version they run on.
    const bool core = api_version_ >= kApiVersion1_1;
    functions_.vkGetPhysicalDeviceFeatures2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
        fetch(core ? "vkGetPhysicalDeviceFeatures2" : "vkGetPhysicalDeviceFeatures2KHR"));
    functions_.vkGetPhysicalDeviceMemoryProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties2>(
        fetch(core ? "vkGetPhysicalDeviceMemoryProperties2" : "vkGetPhysicalDeviceMemoryProperties2KHR"));
    functions_.vkGetPhysicalDeviceProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(
        fetch(core ? "vkGetPhysicalDeviceProperties2" : "vkGetPhysicalDeviceProperties2KHR"));
  }
  if (extensions_.ext_debug_utils) {
    QEL_VULKAN_INSTANCE_DEBUG_UTILS_FUNCTIONS(QEL_VULKAN_FETCH)
  }
#undef QEL_VULKAN_FETCH
  return complete;
}

// Subscribes only to severities that the log accepts at this moment. Raising the log level later
// does not widen the subscription of an existing messenger.
void VulkanApiInstance::CreateDebugMessenger() {
  VkDebugUtilsMessageSeverityFlagsEXT severities = 0;
  if (g_log.IsEnabled(log::kDetail)) {
    severities |= VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT;
  }
  if (g_log.IsEnabled(log::kWarning)) severities |= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  if (g_log.IsEnabled(log::kError)) severities |= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  // Vulkan does not allow an empty severity mask, and with nothing to log a messenger would serve
  // no purpose.
  if (!severities) return;
  VkDebugUtilsMessengerCreateInfoEXT info = {};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity = severities;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = DebugMessageCallback;
  info.pUserData = this;
  const VkResult result = functions_.vkCreateDebugUtilsMessengerEXT(instance_, &info, nullptr, &debug_messenger_);
  if (result != VK_SUCCESS) {
    debug_messenger_ = VK_NULL_HANDLE;
    QEL_LOG(g_ui_log, log::kWarning, "Failed to create the Vulkan debug utils messenger: {}", ResultName(result));
  }
}

// A platform extension alone does not count: without the base surface extension the result is 0,
// whatever the other flags say.
uint32_t VulkanApiInstance::GetSupportedSurfaceKinds() const {
  if (!extensions_.khr_surface) return 0;
  uint32_t kinds = 0;
  if (extensions_.khr_win32_surface) kinds |= kSurfaceKindWin32;
  if (extensions_.khr_xlib_surface) kinds |= kSurfaceKindXlib;
  if (extensions_.khr_xcb_surface) kinds |= kSurfaceKindXcb;
  return kinds;
}

// Returns an empty list on failure, so a caller cannot tell an error from a system with no
// devices.
std::vector<VkPhysicalDevice> VulkanApiInstance::EnumeratePhysicalDevices() const {
  std::vector<VkPhysicalDevice> devices;
  bool count_failed = false;
  if (EnumerateAll<VkPhysicalDevice>(
          [&](uint32_t* count, VkPhysicalDevice* list) {
            return functions_.vkEnumeratePhysicalDevices(instance_, count, list);
          },
          devices, count_failed) != VK_SUCCESS) {
    devices.clear();
  }
  return devices;
}

// Builds a single entry such as "Vulkan Error ({ Validation }, ID 7: Name): text (object 0: ...)".
// The ID name, the message text and the trailing list are left out when absent.
std::string VulkanApiInstance::FormatDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT types,
                                                  const VkDebugUtilsMessengerCallbackDataEXT& data) {
  std::string line = "Vulkan ";
  switch (severity) {
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT:
      line += "Verbose";
      break;
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT:
      line += "Info";
      break;
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT:
      line += "Warning";
      break;
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT:
      line += "Error";
      break;
    default:
      line += InvalidEnumerantName(static_cast<uint32_t>(severity));
      break;
  }
  line += " (";
  std::string type_text = "{";
  static constexpr std::pair<uint32_t, const char*> kTypeNames[] = {
      {0x1, " General |"}, {0x2, " Validation |"}, {0x4, " Performance |"}, {0x8, " DeviceAddressBinding |"}};
  for (const auto& [bit, name] : kTypeNames) {
    if (types & bit) type_text += name;
  }
  // Every name ends in a bar, and the last bar becomes the closing brace: types 0x3 give "{
  // General | Validation |" and then "{ General | Validation }". With no known bit set only the
  // opening brace is there, and the result is "{}".
  if (type_text.size() > 1) {
    type_text.back() = '}';
  } else {
    type_text += '}';
  }
  line += type_text;
  line += fmt::format(", ID {}", data.messageIdNumber);
  if (data.pMessageIdName) line += fmt::format(": {}", data.pMessageIdName);
  line += ')';
  if (data.pMessage) line += fmt::format(": {}", data.pMessage);
  bool first_item = true;
  // Opens the parenthesis before the first item and puts a comma before later ones. All three
  // loops share it, so labels and objects form one list, and first_item still being true at the
  // end means that there is nothing to close.
  auto begin_item = [&]() {
    line += first_item ? " (" : ", ";
    first_item = false;
  };
  for (uint32_t i = 0; i < data.queueLabelCount; ++i) {
    begin_item();
    // The name may be null, and formatting a null C string is an error, so an empty string takes
    // its place.
    line += fmt::format("queue label {}: {}", i, data.pQueueLabels[i].pLabelName ? data.pQueueLabels[i].pLabelName : "");
  }
  for (uint32_t i = 0; i < data.cmdBufLabelCount; ++i) {
    begin_item();
    line += fmt::format("command buffer label {}: {}", i,
                        data.pCmdBufLabels[i].pLabelName ? data.pCmdBufLabels[i].pLabelName : "");
  }
  for (uint32_t i = 0; i < data.objectCount; ++i) {
    const VkDebugUtilsObjectNameInfoEXT& object = data.pObjects[i];
    begin_item();
    line += fmt::format("object {}: {} 0x{:x}", i, ObjectTypeName(object.objectType), object.objectHandle);
    if (object.pObjectName) line += fmt::format(" '{}'", object.pObjectName);
  }
  if (!first_item) line += ')';
  return line;
}

VKAPI_ATTR VkBool32 VKAPI_CALL VulkanApiInstance::DebugMessageCallback(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* /*user_data*/) {
  int level = log::kDetail;
  // The severity bits grow with importance, from 0x1 for verbose and 0x10 for information to 0x100
  // for warnings and 0x1000 for errors, so they can be compared as numbers. Anything below a
  // warning stays at the detail level.
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    level = log::kError;
  } else if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    level = log::kWarning;
  }
  // Information (the loader's device lists and choices among them) is for
  // debugging: the driver logs the device it chose itself.
  if (g_log.IsEnabled(level) && data) log::Write(g_log, level, "{}", FormatDebugMessage(severity, types, *data));
  // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask for it to
  // be aborted.
  return VK_FALSE;
}

}  // namespace qel::gpu::vulkan
