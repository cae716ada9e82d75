/*
 * Lists the Vulkan physical devices of one vkd3d instance as adapters and makes Direct3D 12
 * devices on them. Create works in a fixed order: it loads the Vulkan loader, sets the debug
 * option, notes which surface extensions exist, makes the instance and then fills the adapter
 * list, which does not change afterwards. EnumAdapters hands out pointers into that list, and
 * CreateDevice passes the chosen adapter's physical device back to vkd3d. The library is held by
 * reference and must outlive the factory.
 */
#include "gpu/d3d12/dxgi/dxgi_factory.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qel::gpu::d3d12::dxgi {

namespace {

// PCI vendor ids as Vulkan reports them, for the two vendors whose drivers pack driverVersion in
// their own way.
constexpr uint32_t kVendorNvidia = 0x10DE;
constexpr uint32_t kVendorIntel = 0x8086;

// Packs four 16-bit fields, the first on top: 1, 2, 3, 4 give 0x0001000200030004. Wider values are
// cut so that they cannot spill into the next field.
uint64_t Fields(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return (a & 0xFFFF) << 48 | (b & 0xFFFF) << 32 | (c & 0xFFFF) << 16 | (d & 0xFFFF);
}

// Asks vkd3d for the Vulkan validation layer on its devices, keeping the
// options already given to it.
void RequestVulkanDebug() {
  const char* current = std::getenv("VKD3D_CONFIG");
  // Copied before setenv, which may invalidate the pointer getenv gave.
  std::string options = current ? current : "";
  if (options.find("vk_debug") != std::string::npos) return;
  if (!options.empty()) options += ',';
  options += "vk_debug";
  setenv("VKD3D_CONFIG", options.c_str(), 1);
}

}  // namespace

uint64_t Adapter::UserModeDriverVersion(uint32_t vendor_id, uint32_t v) {
  switch (vendor_id) {
    case kVendorNvidia:
      // Fields of 10, 8, 8 and 6 bits: 535 << 22 | 129 << 14 | 3 << 6 gives 535.129.3.0.
      return Fields(v >> 22, (v >> 14) & 0xFF, (v >> 6) & 0xFF, v & 0x3F);
    case kVendorIntel:
      // The low 14 bits are the last field: 101 << 14 | 2111 gives 0.0.101.2111.
      return Fields(0, 0, v >> 14, v & 0x3FFF);
    default:
      // Vulkan's own packing of 7, 10 and 12 bits; the mask drops the variant in the top three
      // bits, and 23.2.1 gives 23.2.1.0.
      return Fields(v >> 22 & 0x7F, (v >> 12) & 0x3FF, v & 0xFFF, 0);
  }
}

HRESULT Factory::SignalEvent(HANDLE event) {
  if (!event) return E_INVALIDARG;
  // The cast is unchecked: the handle must be a platform::Event that lives until the fence has
  // signaled it.
  static_cast<platform::Event*>(event)->Set();
  return S_OK;
}

std::unique_ptr<Factory> Factory::Create(const Direct3D12Library& library, bool debug, std::string* error) {
  auto fail = [&](std::string what) {
    if (error) *error = std::move(what);
    return nullptr;
  };
  if (!library.HasAllFunctions()) return fail("Direct3D 12 is not loaded");
  std::unique_ptr<Factory> factory(new Factory(library));
  if (!factory->vulkan_.Load("libvulkan.so.1")) return fail("the Vulkan loader: " + factory->vulkan_.GetLastError());
  auto get_instance_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
      factory->vulkan_.GetRawSymbol("vkGetInstanceProcAddr"));
  if (!get_instance_proc) return fail("the Vulkan loader has no vkGetInstanceProcAddr");
  // Must come before create_instance, since vkd3d reads VKD3D_CONFIG when it makes an instance.
  if (debug) RequestVulkanDebug();
  factory->get_instance_proc_addr_ = get_instance_proc;

  // The surface extensions, asked for as optional ones: vkd3d enables those
  // the loader has, which are the ones it lists.
  static constexpr const char* kSurfaceExtensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface",
                                                       "VK_KHR_xcb_surface"};
  bool has[3] = {};
  if (auto enumerate_extensions = reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
          get_instance_proc(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"))) {
    uint32_t count = 0;
    std::vector<VkExtensionProperties> extensions;
    if (enumerate_extensions(nullptr, &count, nullptr) == VK_SUCCESS) {
      extensions.resize(count);
      // VK_INCOMPLETE is positive, so a list that grew between the calls is still used as far as
      // it was filled.
      if (enumerate_extensions(nullptr, &count, extensions.data()) < 0) count = 0;
      extensions.resize(count);
    }
    for (const VkExtensionProperties& extension : extensions) {
      for (size_t i = 0; i < 3; ++i) has[i] |= std::strcmp(extension.extensionName, kSurfaceExtensions[i]) == 0;
    }
  }
  // A window-system extension is of use only together with VK_KHR_surface.
  factory->xlib_surfaces_ = has[0] && has[1];
  factory->xcb_surfaces_ = has[0] && has[2];
  vkd3d_optional_instance_extensions_info optional = {};
  optional.type = VKD3D_STRUCTURE_TYPE_OPTIONAL_INSTANCE_EXTENSIONS_INFO;
  optional.extensions = kSurfaceExtensions;
  optional.extension_count = 3;

  vkd3d_instance_create_info info = {};
  info.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.next = &optional;
  info.pfn_signal_event = &Factory::SignalEvent;
  info.wchar_size = sizeof(WCHAR);
  info.pfn_vkGetInstanceProcAddr = get_instance_proc;
  HRESULT result = library.create_instance(&info, &factory->instance_);
  if (FAILED(result)) return fail("vkd3d could not create an instance");

  VkInstance instance = library.get_vk_instance(factory->instance_);
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
      get_instance_proc(instance, "vkEnumeratePhysicalDevices"));
  auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      get_instance_proc(instance, "vkGetPhysicalDeviceProperties"));
  if (!enumerate || !properties) return fail("the Vulkan instance has no physical device queries");
  uint32_t count = 0;
  // A failed query leaves an empty list, not a failed factory.
  if (enumerate(instance, &count, nullptr) != VK_SUCCESS) count = 0;
  std::vector<VkPhysicalDevice> devices(count);
  if (count && enumerate(instance, &count, devices.data()) < 0) count = 0;
  devices.resize(count);
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties p = {};
    properties(device, &p);
    AdapterDesc desc;
    desc.description = p.deviceName;
    desc.vendor_id = p.vendorID;
    desc.device_id = p.deviceID;
    desc.flags = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? kAdapterFlagSoftware : 0;
    factory->adapters_.emplace_back(device, std::move(desc),
                                    Adapter::UserModeDriverVersion(p.vendorID, p.driverVersion));
  }
  return factory;
}

VkInstance Factory::vk_instance() const { return library_.get_vk_instance(instance_); }

Factory::~Factory() {
  adapters_.clear();
  // Null when Create gave up before the instance was made.
  if (instance_) library_.instance_decref(instance_);
}

HRESULT Factory::EnumAdapters(uint32_t index, const Adapter** adapter) const {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  if (index >= adapters_.size()) return kErrorNotFound;
  *adapter = &adapters_[index];
  return S_OK;
}

HRESULT Factory::CreateDevice(const Adapter& adapter, D3D_FEATURE_LEVEL minimum_level, REFIID iid,
                              void** device) const {
  static constexpr const char* kSwapchainExtension[] = {"VK_KHR_swapchain"};
  vkd3d_optional_device_extensions_info optional = {};
  optional.type = VKD3D_STRUCTURE_TYPE_OPTIONAL_DEVICE_EXTENSIONS_INFO;
  optional.extensions = kSwapchainExtension;
  optional.extension_count = 1;
  vkd3d_device_create_info info = {};
  info.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.next = &optional;
  info.minimum_feature_level = minimum_level;
  info.instance = instance_;
  info.vk_physical_device = adapter.physical_device();
  if (device) return library_.create_device(&info, iid, device);
  // vkd3d has no check without a device: make one and let it go.
  void* probe = nullptr;
  // The probe's reference is released at once; S_FALSE then reports success without a device, as
  // D3D12CreateDevice does.
  HRESULT result = library_.create_device(&info, iid, &probe);
  if (SUCCEEDED(result) && probe) static_cast<IUnknown*>(probe)->Release();
  return SUCCEEDED(result) ? S_FALSE : result;
}

}  // namespace qel::gpu::d3d12::dxgi
