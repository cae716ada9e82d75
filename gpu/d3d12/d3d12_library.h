#pragma once

// vkd3d, the Direct3D 12 implementation of this back end, opened at run time.
// Nothing links it: the provider loads it and takes the few entry points it
// calls; the module's start-up check loads it once and frees it again.

#include <string>

#include "gpu/d3d12/d3d12_api.h"
#include "runtime/base/platform.h"

namespace qel::gpu::d3d12 {

// The library the back end opens as its Direct3D 12.
inline constexpr const char* kDefaultDirect3D12Library = "libvkd3d.so.1";

// The name opened as Direct3D 12 from now on; tests point it at a missing
// file to see the back end without Direct3D 12. Empty restores the default.
void SetDirect3D12LibraryName(std::string name);
std::string GetDirect3D12LibraryName();

// Loads Direct3D 12 and frees it at once: whether it loaded.
bool IsDirect3D12Available();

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

 private:
  platform::DynamicLibrary library_;
};

}  // namespace qel::gpu::d3d12
