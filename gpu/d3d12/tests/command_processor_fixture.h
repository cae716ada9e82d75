#pragma once

// A driver on lavapipe and a command processor over the host fakes, for the
// command processor's tests.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/core/presenter.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/graphics_system.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12::testing {

inline constexpr std::string_view kSetupEnd = "CommandProcessor: Unable to setup command processor internal state";
inline constexpr std::string_view kLossEnd = "XenosGraphicsDriverBase: Graphics device lost (probably due to an internal error)";

// One record of a recorded command list: its kind and where its arguments
// start.
struct Record {
  RecordedCommandList::Kind kind;
  const uint8_t* arguments;
};

inline std::vector<Record> Records(const RecordedCommandList& list) {
  std::vector<Record> out;
  const auto& words = list.words();
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    out.push_back({static_cast<RecordedCommandList::Kind>(words[i] & 0xFF),
                   reinterpret_cast<const uint8_t*>(&words[i + 1])});
  }
  return out;
}

// Graphics settings with a draw resolution scale, which the driver reads
// when it initialises: a member of a fixture, so that they are given before
// SetUp and taken back after TearDown.
class ScopedDrawResolutionScale {
 public:
  ScopedDrawResolutionScale(uint32_t x, uint32_t y) {
    settings_.resolution_scale_x = x;
    settings_.resolution_scale_y = y;
    XenosGraphicsDriverBase::SetGraphicsSettings(&settings_);
  }
  ~ScopedDrawResolutionScale() { XenosGraphicsDriverBase::SetGraphicsSettings(nullptr); }
  ScopedDrawResolutionScale(const ScopedDrawResolutionScale&) = delete;
  ScopedDrawResolutionScale& operator=(const ScopedDrawResolutionScale&) = delete;

 private:
  GraphicsSettings settings_;
};

// A presenter without a surface, for tests that only need one to exist:
// connections fail, refreshes refuse and paints present nothing.
class StubPresenter : public Presenter {
 public:
  explicit StubPresenter(const XenosGraphicsDriverBase& driver) : Presenter([](bool, bool) {}, driver) {}
  uint32_t GetSupportedSurfaceTypes() const override { return 0; }
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface&, uint32_t, uint32_t, bool,
                                                                            bool&) override {
    return SurfacePaintConnectResult::kFailure;
  }
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override {}
  bool RefreshGuestOutputImpl(uint32_t, uint32_t, uint32_t, GuestOutputRefresher&, bool&) override { return false; }
  PaintResult PaintAndPresentImpl(bool) override { return PaintResult::kNotPresented; }
};

// The test's thread stands in for "GPU Commands".
class D3D12CommandProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu::testing::SelectLavapipe()) << "lavapipe is not installed";
    ASSERT_TRUE(driver_.Initialize(context_));
    ASSERT_TRUE(driver_.d3d12_settings().adapter.Set(testing::kLavapipeAdapter));
    driver_.SetProcessEnd([this](std::string_view message) { ended_.emplace_back(message); });
    driver_.CreateProvider(false);
    ASSERT_NE(driver_.GetProvider(), nullptr);
    processor_ = std::make_unique<D3D12CommandProcessor>(driver_, TitleInfo{}, memory_, watch_, interrupts_);
  }
  void TearDown() override {
    if (processor_ && set_up_) {
      // The seams hold the test's locals, which are gone.
      processor_->SetCompletionView(nullptr);
      processor_->SetFenceWaitObserver(nullptr);
      processor_->SetRemovalReason(nullptr);
      processor_->ShutdownContext();
    }
    processor_.reset();
    driver_.Shutdown();
  }
  // Set-up, then one submission that takes the built-in index copy, so that
  // the next submission starts empty.
  bool SetupContextPastFirstSubmission() {
    return SetupContext() && processor_->BeginSubmission() && processor_->EndSubmission(false);
  }
  bool SetupContext() { return set_up_ = processor_->SetupContext(); }

  D3D12Provider& provider() { return *static_cast<D3D12Provider*>(driver_.GetProvider()); }
  ID3D12CommandQueue* queue() { return provider().GetDirectQueue(); }
  // A command list of the test's own, outside the processor's submissions.
  OpenList OpenCommandList() { return testing::OpenCommandList(provider().GetDevice()); }
  bool SubmitAndWait(ID3D12GraphicsCommandList* list) {
    return testing::SubmitAndWait(provider().GetDevice(), queue(), list);
  }
  ComPtr<ID3D12Resource> CreateBuffer(uint64_t size, D3D12_HEAP_TYPE type = D3D12_HEAP_TYPE_DEFAULT) {
    D3D12_HEAP_PROPERTIES heap = {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, size, D3D12_RESOURCE_FLAG_NONE);
    ComPtr<ID3D12Resource> buffer;
    EXPECT_TRUE(SUCCEEDED(provider().GetDevice()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc,
        type == D3D12_HEAP_TYPE_READBACK ? D3D12_RESOURCE_STATE_COPY_DEST
        : type == D3D12_HEAP_TYPE_UPLOAD ? D3D12_RESOURCE_STATE_GENERIC_READ
                                         : D3D12_RESOURCE_STATE_COMMON,
        nullptr,
        IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress())));
    return buffer;
  }
  // A committed buffer with the given flags, created in `state`.
  ComPtr<ID3D12Resource> CreateBuffer(uint64_t size, D3D12_HEAP_TYPE type, D3D12_RESOURCE_FLAGS flags,
                                      D3D12_RESOURCE_STATES state) {
    const D3D12_HEAP_PROPERTIES heap = {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, size, flags);
    ComPtr<ID3D12Resource> buffer;
    EXPECT_TRUE(SUCCEEDED(provider().GetDevice()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress())));
    return buffer;
  }
  // A shader-visible heap of `count` views (null on failure).
  ComPtr<ID3D12DescriptorHeap> CreateViewHeap(uint32_t count) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, count,
                                             D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ComPtr<ID3D12DescriptorHeap> heap;
    if (FAILED(provider().GetDevice()->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                            heap.ReleaseAndGetVoidAddress()))) {
      return {};
    }
    return heap;
  }
  // The first `size` bytes of a readback buffer.
  std::vector<uint8_t> ReadBack(ID3D12Resource* readback, size_t size) {
    std::vector<uint8_t> out(size);
    void* mapping = nullptr;
    const D3D12_RANGE range = {0, size};
    if (FAILED(readback->Map(0, &range, &mapping))) return {};
    std::memcpy(out.data(), mapping, size);
    readback->Unmap(0, nullptr);
    return out;
  }
  // One submission, closing the frame when `swap`.
  void Submit(bool swap) {
    ASSERT_TRUE(processor_->BeginSubmission());
    ASSERT_TRUE(processor_->EndSubmission(swap));
  }

  qel::testing::ScopedSettingsRegistry registry_;
  app::DriverContext context_{&GetSettingsRegistry()};
  D3D12XenosGraphicsDriver driver_;
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  app::testing::FakeGuestInterrupts interrupts_;
  std::vector<std::string> ended_;
  std::unique_ptr<D3D12CommandProcessor> processor_;
  bool set_up_ = false;
};

}  // namespace qel::gpu::d3d12::testing
