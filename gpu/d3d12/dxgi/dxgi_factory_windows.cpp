// The adapter part of DXGI on Windows: the system's factory and adapters.

#include <string>

#include "gpu/d3d12/dxgi/dxgi_factory.h"

namespace qel::gpu::d3d12::dxgi {

namespace {

// Converts in two calls: the first measures, the second fills. With a length of -1 the size counts
// the terminator, so "GPU" measures 4 and makes a string of 3.
std::string Utf8(const WCHAR* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 0 is a failed conversion and 1 an empty text; both give an empty string.
  if (size <= 1) return {};
  std::string out(size_t(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

HRESULT Adapter::GetDesc(AdapterDesc& desc) const {
  DXGI_ADAPTER_DESC1 d = {};
  const HRESULT result = adapter_->GetDesc1(&d);
  if (FAILED(result)) return result;
  // Description holds at most 128 characters, without a terminator when full.
  WCHAR name[129] = {};
  for (size_t i = 0; i < 128 && d.Description[i]; ++i) name[i] = d.Description[i];
  desc.description = Utf8(name);
  desc.vendor_id = d.VendorId;
  desc.device_id = d.DeviceId;
  desc.flags = d.Flags;
  return S_OK;
}

HRESULT Adapter::CheckInterfaceSupport(uint64_t& user_mode_driver_version) const {
  LARGE_INTEGER version = {};
  const HRESULT result = adapter_->CheckInterfaceSupport(IID_IDXGIDevice, &version);
  // On failure the caller's value stays as it was.
  if (SUCCEEDED(result)) user_mode_driver_version = uint64_t(version.QuadPart);
  return result;
}

// Makes the system factory, asks it about tearing and lists its adapters once; adapters plugged in
// later are not seen by this factory.
std::unique_ptr<Factory> Factory::Create(const Direct3D12Library& library, bool debug, std::string* error) {
  auto fail = [&](std::string what) {
    if (error) *error = std::move(what);
    return nullptr;
  };
  if (!library.HasAllFunctions()) return fail("Direct3D 12 is not loaded");
  std::unique_ptr<Factory> factory(new Factory(library));
  const HRESULT created = library.create_dxgi_factory2(debug ? DXGI_CREATE_FACTORY_DEBUG : 0, IID_IDXGIFactory2,
                                                       factory->factory_.ReleaseAndGetVoidAddress());
  if (FAILED(created) || !factory->factory_) return fail("CreateDXGIFactory2 failed");
  // A system without IDXGIFactory5 has no such query, and tearing_ stays false.
  if (auto factory5 = factory->factory_.As<IDXGIFactory5>(IID_IDXGIFactory5)) {
    BOOL tearing = FALSE;
    factory->tearing_ = SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing,
                                                                sizeof(tearing))) &&
                        tearing;
  }
  // Until the factory reports no further adapter; any other failure ends
  // the list too.
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->factory_->EnumAdapters1(i, adapter.ReleaseAndGetAddressOf())) || !adapter) break;
    factory->adapters_.emplace_back(std::move(adapter));
  }
  return factory;
}

Factory::~Factory() {
  // The adapters' references go before that of the factory they came from.
  adapters_.clear();
  factory_.Reset();
}

// The output is written on both paths, so it must not be null. The pointer given stays valid while
// the factory lives, as adapters_ is filled only in Create.
HRESULT Factory::EnumAdapters(uint32_t index, const Adapter** adapter) const {
  if (index >= adapters_.size()) {
    *adapter = nullptr;
    return kErrorNotFound;
  }
  *adapter = &adapters_[index];
  return S_OK;
}

HRESULT Factory::CreateDevice(const Adapter& adapter, D3D_FEATURE_LEVEL minimum_level, REFIID iid,
                              void** device) const {
  // With a null device D3D12CreateDevice only tests the adapter and answers S_FALSE when it would
  // do.
  return library_.create_device(adapter.dxgi_adapter(), minimum_level, iid, device);
}

}  // namespace qel::gpu::d3d12::dxgi
