/*
 * Opens the Direct3D 12 implementation at run time and fills a table of entry points from it. The
 * library's name is process-wide state behind a mutex, and each load reads it afresh, so a change
 * affects later loads only. Load closes what was open, opens the libraries, then looks up each
 * function. A missing function does not fail Load, so callers check HasAllFunctions before using
 * the pointers.
 */
#include "gpu/d3d12/d3d12_library.h"

#include <mutex>

namespace qel::gpu::d3d12 {

namespace {

std::mutex g_name_lock;
std::string g_library_name = kDefaultDirect3D12Library;

// F is deduced from the member passed in, so the cast always matches the pointer's declared type.
template <class F>
void Take(const platform::DynamicLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.GetRawSymbol(name));
}

}  // namespace

void SetDirect3D12LibraryName(std::string name) {
  std::lock_guard lock(g_name_lock);
  g_library_name = name.empty() ? std::string(kDefaultDirect3D12Library) : std::move(name);
}

std::string GetDirect3D12LibraryName() {
  std::lock_guard lock(g_name_lock);
  // Returns a copy made under the lock, so a later change cannot affect the caller's string.
  return g_library_name;
}

// The local library closes on return. On Windows dxgi.dll is not tried here, so Load can still
// fail after a true result.
bool IsDirect3D12Available() {
  platform::DynamicLibrary library;
  return library.Load(GetDirect3D12LibraryName());
}

#if defined(_WIN32)

bool Direct3D12Library::Load(std::string* error) {
  Close();
  if (!dxgi_.Load("dxgi.dll")) {
    if (error) *error = dxgi_.GetLastError();
    return false;
  }
  if (!library_.Load(GetDirect3D12LibraryName())) {
    if (error) *error = library_.GetLastError();
    // A failed Load leaves neither library open.
    dxgi_.Close();
    return false;
  }
  Take(library_, "D3D12CreateDevice", create_device);
  Take(library_, "D3D12SerializeRootSignature", serialize_root_signature);
  Take(library_, "D3D12GetDebugInterface", get_debug_interface);
  Take(dxgi_, "CreateDXGIFactory2", create_dxgi_factory2);
  Take(dxgi_, "DXGIGetDebugInterface1", dxgi_get_debug_interface1);
  return true;
}

// The pointers lead into the libraries and would dangle once these are unloaded, so they are
// cleared first.
void Direct3D12Library::Close() {
  create_device = nullptr;
  serialize_root_signature = nullptr;
  get_debug_interface = nullptr;
  create_dxgi_factory2 = nullptr;
  dxgi_get_debug_interface1 = nullptr;
  library_.Close();
  dxgi_.Close();
}

#else

// Closing first makes a repeated Load start from null pointers, even if it then fails.
bool Direct3D12Library::Load(std::string* error) {
  Close();
  if (!library_.Load(GetDirect3D12LibraryName())) {
    if (error) *error = library_.GetLastError();
    return false;
  }
  Take(library_, "vkd3d_create_instance", create_instance);
  Take(library_, "vkd3d_instance_decref", instance_decref);
  Take(library_, "vkd3d_instance_get_vk_instance", get_vk_instance);
  Take(library_, "vkd3d_create_device", create_device);
  Take(library_, "vkd3d_serialize_root_signature", serialize_root_signature);
  Take(library_, "vkd3d_get_vk_device", get_vk_device);
  Take(library_, "vkd3d_get_vk_physical_device", get_vk_physical_device);
  Take(library_, "vkd3d_get_vk_queue_family_index", get_vk_queue_family_index);
  Take(library_, "vkd3d_acquire_vk_queue", acquire_vk_queue);
  Take(library_, "vkd3d_release_vk_queue", release_vk_queue);
  Take(library_, "vkd3d_create_image_resource", create_image_resource);
  return true;
}

void Direct3D12Library::Close() {
  create_instance = nullptr;
  instance_decref = nullptr;
  get_vk_instance = nullptr;
  create_device = nullptr;
  serialize_root_signature = nullptr;
  get_vk_device = nullptr;
  get_vk_physical_device = nullptr;
  get_vk_queue_family_index = nullptr;
  acquire_vk_queue = nullptr;
  release_vk_queue = nullptr;
  create_image_resource = nullptr;
  library_.Close();
}

#endif

}  // namespace qel::gpu::d3d12
