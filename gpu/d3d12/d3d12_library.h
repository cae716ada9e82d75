#pragma once

// The Direct3D 12 implementation of this back end, opened at run time:
// on Windows the system's D3D12.dll and dxgi.dll, elsewhere vkd3d. Nothing
// links it: the provider loads it and takes the few entry points it calls;
// the module's start-up check loads it once and frees it again.

#include <string>

#include "gpu/d3d12/d3d12_api.h"
#include "runtime/base/platform.h"

namespace qel::gpu::d3d12 {

// The library the back end opens as its Direct3D 12.
#if defined(_WIN32)
inline constexpr const char* kDefaultDirect3D12Library = "D3D12.dll";
#else
inline constexpr const char* kDefaultDirect3D12Library = "libvkd3d.so.1";
#endif

// The name opened as Direct3D 12 from now on; tests point it at a missing
// file to see the back end without Direct3D 12. Empty restores the default.
void SetDirect3D12LibraryName(std::string name);
std::string GetDirect3D12LibraryName();

// Loads Direct3D 12 and frees it at once: whether it loaded.
bool IsDirect3D12Available();

#if defined(_WIN32)

// D3D12SerializeRootSignature, which mingw-w64's header has no type for.
using PFN_D3D12SerializeRootSignature = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                         D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                         ID3DBlob** errors);
using PFN_CreateDXGIFactory2 = HRESULT(WINAPI*)(UINT flags, REFIID iid, void** factory);
using PFN_DXGIGetDebugInterface1 = HRESULT(WINAPI*)(UINT flags, REFIID iid, void** debug);

class Direct3D12Library {
 public:
  // False when a library does not load; `error` then holds the system's
  // word. Entry points missing from them are left null.
  bool Load(std::string* error = nullptr);
  bool HasAllFunctions() const {
    return create_device && serialize_root_signature && get_debug_interface && create_dxgi_factory2 &&
           dxgi_get_debug_interface1;
  }
  void Close();

  PFN_D3D12_CREATE_DEVICE create_device = nullptr;
  PFN_D3D12SerializeRootSignature serialize_root_signature = nullptr;
  PFN_D3D12_GET_DEBUG_INTERFACE get_debug_interface = nullptr;
  PFN_CreateDXGIFactory2 create_dxgi_factory2 = nullptr;
  PFN_DXGIGetDebugInterface1 dxgi_get_debug_interface1 = nullptr;

 private:
  platform::DynamicLibrary dxgi_;
  platform::DynamicLibrary library_;
};

#else

class Direct3D12Library {
 public:
  // False when the library does not load; `error` then holds the system's
  // word. Entry points missing from it are left null.
  bool Load(std::string* error = nullptr);
  bool HasAllFunctions() const {
    return create_instance && instance_decref && get_vk_instance && create_device && serialize_root_signature;
  }
  void Close();

  PFN_vkd3d_create_instance create_instance = nullptr;
  PFN_vkd3d_instance_decref instance_decref = nullptr;
  PFN_vkd3d_instance_get_vk_instance get_vk_instance = nullptr;
  // D3D12CreateDevice: a device on a given Vulkan physical device.
  PFN_vkd3d_create_device create_device = nullptr;
  // D3D12SerializeRootSignature.
  PFN_vkd3d_serialize_root_signature serialize_root_signature = nullptr;

  // The Vulkan interop the swap chain of dxgi/ works through: the device's
  // Vulkan objects, the queue's Vulkan queue (held while it is acquired) and
  // Vulkan images wrapped as resources.
  bool HasInteropFunctions() const {
    return get_vk_device && get_vk_physical_device && get_vk_queue_family_index && acquire_vk_queue &&
           release_vk_queue && create_image_resource;
  }
  PFN_vkd3d_get_vk_device get_vk_device = nullptr;
  PFN_vkd3d_get_vk_physical_device get_vk_physical_device = nullptr;
  PFN_vkd3d_get_vk_queue_family_index get_vk_queue_family_index = nullptr;
  PFN_vkd3d_acquire_vk_queue acquire_vk_queue = nullptr;
  PFN_vkd3d_release_vk_queue release_vk_queue = nullptr;
  PFN_vkd3d_create_image_resource create_image_resource = nullptr;

 private:
  platform::DynamicLibrary library_;
};

#endif

}  // namespace qel::gpu::d3d12
