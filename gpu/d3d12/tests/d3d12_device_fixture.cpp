/*
 * Brings up one Direct3D 12 provider per test suite and supplies the steps of a GPU round trip:
 * make resources, record, submit, read back. SetUpTestSuite leaves either a provider or a failure
 * text, and SetUp checks for the provider before a test body can reach device() or queue().
 * ReadBuffer does no waiting, so the copy into its buffer must first have gone through
 * SubmitAndWait.
 */
#include "gpu/d3d12/tests/d3d12_device_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12::testing {

ComPtr<ID3D12Resource> CreateTexture2D(ID3D12Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                       D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state) {
  D3D12_RESOURCE_DESC desc;
  FillTexture2DResourceDesc(desc, width, height, format, flags);
  ComPtr<ID3D12Resource> texture;
  if (FAILED(device->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                             IID_ID3D12Resource, texture.ReleaseAndGetVoidAddress()))) {
    return {};
  }
  return texture;
}

std::optional<std::string> WhyNoSoftwareAdapter() {
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    // Without lavapipe the test fails on its own.
    if (!gpu::testing::SelectLavapipe()) return std::nullopt;
    D3D12Settings settings;
    // Only success matters here: the provider is a temporary, destroyed before the lambda returns.
    if (D3D12Provider::TryCreate(-2, settings)) return std::nullopt;
    return std::string(
        "this system's DXGI lists no software adapter (wine's lists lavapipe as a graphics card, under another name "
        "and vendor): the test is about the software adapter (-2) that the Linux build's DXGI makes of lavapipe");
  }();
  return why;
}

std::unique_ptr<D3D12Settings> D3D12DeviceTest::settings_;
std::unique_ptr<D3D12Provider> D3D12DeviceTest::provider_;
std::string D3D12DeviceTest::failure_;

void D3D12DeviceTest::SetUpTestSuite() {
  if (!gpu::testing::SelectLavapipe()) {
    // Kept as text so that SetUp can report the reason in each test of the suite.
    failure_ = "lavapipe (mesa-vulkan-drivers) is not installed";
    return;
  }
  settings_ = std::make_unique<D3D12Settings>();
  auto created = D3D12Provider::TryCreate(kLavapipeAdapter, *settings_);
  if (!created) {
    failure_ = created.error().message;
    return;
  }
  provider_ = std::move(*created);
}

void D3D12DeviceTest::TearDownTestSuite() {
  // The provider goes first, so it never outlives the settings it was created with.
  provider_.reset();
  settings_.reset();
}

// A fatal failure in SetUp keeps the test body from running, so the null provider is not
// dereferenced there.
void D3D12DeviceTest::SetUp() { ASSERT_TRUE(provider_) << failure_; }

OpenList OpenCommandList(ID3D12Device* device) {
  OpenList open;
  device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                 open.allocator.ReleaseAndGetVoidAddress());
  // A list cannot be created without an allocator, so the caller gets all three pointers null.
  if (!open.allocator) return open;
  device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, open.allocator.Get(), nullptr,
                            IID_ID3D12GraphicsCommandList, open.list.ReleaseAndGetVoidAddress());
  if (open.list) open.list_1 = open.list.As<ID3D12GraphicsCommandList1>(IID_ID3D12GraphicsCommandList1);
  return open;
}

bool SubmitAndWait(ID3D12Device* device, ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list) {
  // A list must be closed before it is executed, and errors made while recording surface here.
  if (FAILED(list->Close())) return false;
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  // A new fence starts at 0, and the queue signals 1 only after the list above has finished, so
  // reaching 1 means this work is done.
  ComPtr<ID3D12Fence> fence;
  // From here on the list is already queued, so false no longer means that nothing ran.
  if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  if (FAILED(queue->Signal(fence.Get(), 1))) return false;
  // No deadline of our own (how long the work takes depends on the machine):
  // the test runner's limit catches a real hang, and a lost device completes
  // every fence.
  while (fence->GetCompletedValue() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

ComPtr<ID3D12Resource> D3D12DeviceTest::CreateBuffer(D3D12_HEAP_TYPE heap, uint64_t size, D3D12_RESOURCE_FLAGS flags,
                                                     D3D12_RESOURCE_STATES state) {
  D3D12_HEAP_PROPERTIES properties = kHeapPropertiesDefault;
  // Starts from the default heap's properties and changes the type alone, so one helper serves
  // upload and readback buffers too.
  properties.Type = heap;
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, size, flags);
  ComPtr<ID3D12Resource> buffer;
  // The result code is dropped: a failure shows only as a null return, which callers need to
  // check.
  CreateCommittedResource(device(), &properties, provider().GetHeapFlagCreateNotZeroed(), &desc, state, nullptr,
                          IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress());
  return buffer;
}

std::vector<uint32_t> D3D12DeviceTest::ReadBuffer(ID3D12Resource* readback_buffer, size_t words) {
  std::vector<uint32_t> values(words);
  void* mapping = nullptr;
  // The null range declares that the CPU may read the whole buffer, which must hold at least words
  // * 4 bytes: 4 words copy 16.
  if (FAILED(readback_buffer->Map(0, nullptr, &mapping))) return {};
  std::memcpy(values.data(), mapping, words * 4);
  // An empty range says the CPU wrote nothing, whereas null would mean that the whole buffer may
  // have changed.
  const D3D12_RANGE written = {0, 0};
  readback_buffer->Unmap(0, &written);
  return values;
}

}  // namespace qel::gpu::d3d12::testing
