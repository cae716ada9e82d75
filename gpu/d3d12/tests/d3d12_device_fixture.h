#pragma once

// A Direct3D 12 provider on lavapipe (kLavapipeAdapter) shared by the tests
// of a suite, with a command list to record into and a submit that waits for
// the GPU.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_settings.h"

namespace qel::gpu::d3d12::testing {

// The gpu.d3d12 adapter setting that picks lavapipe: the software adapter
// (-2) of our DXGI, which flags a CPU device as one; wine's DXGI lists it as
// a hardware adapter, its only one.
#if defined(_WIN32)
inline constexpr int32_t kLavapipeAdapter = 0;
#else
inline constexpr int32_t kLavapipeAdapter = -2;
#endif

// Why the software adapter (-2) cannot be had here, or nothing where it can:
// the DXGI of the Linux build lists lavapipe as one (a CPU device, named
// llvmpipe, vendor 0x0005), wine's DXGI lists it as a graphics card only,
// under another name and vendor. Tried once per process; a test of the
// software adapter skips with the reason.
std::optional<std::string> WhyNoSoftwareAdapter();

// A committed 2D texture of one level on the default heap, created in
// `state` (null on failure).
ComPtr<ID3D12Resource> CreateTexture2D(ID3D12Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                       D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state);

// An open direct command list with its own allocator (both null on failure).
struct OpenList {
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  ComPtr<ID3D12GraphicsCommandList1> list_1;
};
OpenList OpenCommandList(ID3D12Device* device);
// Closes the list, executes it on `queue` and waits for it; false on any
// failure.
bool SubmitAndWait(ID3D12Device* device, ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list);

class D3D12DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static D3D12Provider& provider() { return *provider_; }
  static ID3D12Device* device() { return provider_->GetDevice(); }
  static ID3D12CommandQueue* queue() { return provider_->GetDirectQueue(); }

  using OpenList = testing::OpenList;
  static OpenList OpenCommandList() { return testing::OpenCommandList(device()); }
  static bool Submit(ID3D12GraphicsCommandList* list) { return SubmitAndWait(device(), queue(), list); }

  static ComPtr<ID3D12Resource> CreateBuffer(D3D12_HEAP_TYPE heap, uint64_t size, D3D12_RESOURCE_FLAGS flags,
                                             D3D12_RESOURCE_STATES state);
  static std::vector<uint32_t> ReadBuffer(ID3D12Resource* readback_buffer, size_t words);

 private:
  static std::unique_ptr<D3D12Settings> settings_;
  static std::unique_ptr<D3D12Provider> provider_;
  static std::string failure_;
};

}  // namespace qel::gpu::d3d12::testing
