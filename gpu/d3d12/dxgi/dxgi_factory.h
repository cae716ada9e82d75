#pragma once

// The adapter part of DXGI as the back end uses it: a factory lists the
// adapters, with their names, ids, flags and driver versions, and makes
// Direct3D 12 devices on them.
// - On Windows it is the system's DXGI (an IDXGIFactory2 over dxgi.dll).
// - Elsewhere DXGI has no form, and this is our own: a factory over one
//   vkd3d instance lists that instance's Vulkan physical devices as
//   adapters, with their names, ids and driver versions from the Vulkan
//   properties. A CPU device (lavapipe) is flagged as a software adapter,
//   standing in for WARP.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_library.h"
#include "runtime/base/platform.h"

namespace qel::gpu::d3d12::dxgi {

inline constexpr uint32_t kAdapterFlagSoftware = 2;
// What enumeration past the last adapter answers.
inline constexpr HRESULT kErrorNotFound = HRESULT(0x887A0002);

struct AdapterDesc {
  std::string description;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  uint32_t flags = 0;
};

#if defined(_WIN32)

class Adapter {
 public:
  explicit Adapter(ComPtr<IDXGIAdapter1> adapter) : adapter_(std::move(adapter)) {}

  // The adapter's description, its name in UTF-8.
  HRESULT GetDesc(AdapterDesc& desc) const;
  // The user-mode driver version, four 16-bit fields from the most
  // significant, as the adapter answers for the DXGI device interface.
  HRESULT CheckInterfaceSupport(uint64_t& user_mode_driver_version) const;
  IDXGIAdapter1* dxgi_adapter() const { return adapter_.Get(); }

 private:
  ComPtr<IDXGIAdapter1> adapter_;
};

class Factory {
 public:
  // A DXGI factory, with DXGI's debug layer when `debug`; null with `error`
  // set when DXGI makes none.
  static std::unique_ptr<Factory> Create(const Direct3D12Library& library, bool debug, std::string* error);
  ~Factory();
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  // The adapter at `index`, or kErrorNotFound past the last one. The
  // adapter lives as long as the factory.
  HRESULT EnumAdapters(uint32_t index, const Adapter** adapter) const;
  // A device at `minimum_level` or better on the adapter; with a null
  // `device` it only tells whether one could be made.
  HRESULT CreateDevice(const Adapter& adapter, D3D_FEATURE_LEVEL minimum_level, REFIID iid, void** device) const;

  // Swap chains on Win32 windows; present-allow-tearing where the system
  // reports it.
  bool CheckPresentAllowTearing() const { return tearing_; }
  const Direct3D12Library& library() const { return library_; }
  IDXGIFactory2* dxgi_factory() const { return factory_.Get(); }

 private:
  explicit Factory(const Direct3D12Library& library) : library_(library) {}

  const Direct3D12Library& library_;
  ComPtr<IDXGIFactory2> factory_;
  bool tearing_ = false;
  std::vector<Adapter> adapters_;
};

#else

class Adapter {
 public:
  Adapter(VkPhysicalDevice physical_device, AdapterDesc desc, uint64_t driver_version)
      : physical_device_(physical_device), desc_(std::move(desc)), driver_version_(driver_version) {}

  HRESULT GetDesc(AdapterDesc& desc) const {
    desc = desc_;
    return S_OK;
  }
  // The user-mode driver version, four 16-bit fields from the most
  // significant; answered for the device interface only.
  HRESULT CheckInterfaceSupport(uint64_t& user_mode_driver_version) const {
    user_mode_driver_version = driver_version_;
    return S_OK;
  }
  VkPhysicalDevice physical_device() const { return physical_device_; }

  // The Vulkan driver version as four fields, as its vendor writes it.
  static uint64_t UserModeDriverVersion(uint32_t vendor_id, uint32_t vulkan_version);

 private:
  VkPhysicalDevice physical_device_;
  AdapterDesc desc_;
  uint64_t driver_version_;
};

class Factory {
 public:
  // A factory over a new vkd3d instance of `library`; null with `error` set
  // when the instance or the Vulkan loader cannot be had. With `debug` vkd3d
  // is asked to run its devices under the Vulkan validation layer (it does
  // so when the layer is installed).
  static std::unique_ptr<Factory> Create(const Direct3D12Library& library, bool debug, std::string* error);
  ~Factory();
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  // The adapter at `index`, or kErrorNotFound past the last one.
  HRESULT EnumAdapters(uint32_t index, const Adapter** adapter) const;
  // A device at `minimum_level` or better on the adapter; with a null
  // `device` it only tells whether one could be made.
  HRESULT CreateDevice(const Adapter& adapter, D3D_FEATURE_LEVEL minimum_level, REFIID iid, void** device) const;

  // The function the devices' fences call to set a completion event: the
  // event handles given to them are platform::Event pointers.
  static HRESULT SignalEvent(HANDLE event);

  // Swap chains: the instance was made with the surface extensions of the
  // X11 windows (Xlib and XCB) where the loader has them, and devices with
  // the swapchain extension where the physical device has it.
  bool HasXlibSurfaces() const { return xlib_surfaces_; }
  bool HasXcbSurfaces() const { return xcb_surfaces_; }
  // Present-allow-tearing: swap chains can present without vertical sync
  // and tear where their surface offers an immediate present mode.
  bool CheckPresentAllowTearing() const { return xlib_surfaces_ || xcb_surfaces_; }
  const Direct3D12Library& library() const { return library_; }
  VkInstance vk_instance() const;
  PFN_vkGetInstanceProcAddr get_instance_proc_addr() const { return get_instance_proc_addr_; }

 private:
  explicit Factory(const Direct3D12Library& library) : library_(library) {}

  const Direct3D12Library& library_;
  platform::DynamicLibrary vulkan_;
  vkd3d_instance* instance_ = nullptr;
  PFN_vkGetInstanceProcAddr get_instance_proc_addr_ = nullptr;
  bool xlib_surfaces_ = false;
  bool xcb_surfaces_ = false;
  std::vector<Adapter> adapters_;
};

#endif

}  // namespace qel::gpu::d3d12::dxgi
