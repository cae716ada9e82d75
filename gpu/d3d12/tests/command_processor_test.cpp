#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/gpu_log.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

constexpr std::string_view kSetupEnd = "CommandProcessor: Unable to setup command processor internal state";
constexpr std::string_view kLossEnd = "XenosGraphicsDriverBase: Graphics device lost (probably due to an internal error)";

// A driver on lavapipe and a command processor over the host fakes; the
// test's thread stands in for "GPU Commands".
class D3D12CommandProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu::testing::SelectLavapipe()) << "lavapipe is not installed";
    ASSERT_TRUE(driver_.Initialize(context_));
    ASSERT_TRUE(driver_.d3d12_settings().adapter.Set(-2));
    driver_.SetProcessEnd([this](std::string_view message) { ended_.emplace_back(message); });
    driver_.CreateProvider(false);
    ASSERT_NE(driver_.GetProvider(), nullptr);
    processor_ = std::make_unique<D3D12CommandProcessor>(driver_, TitleInfo{}, memory_, watch_, interrupts_);
  }
  void TearDown() override {
    if (processor_ && set_up_) processor_->ShutdownContext();
    processor_.reset();
    driver_.Shutdown();
  }
  bool SetupContext() { return set_up_ = processor_->SetupContext(); }

  D3D12Provider& provider() { return *static_cast<D3D12Provider*>(driver_.GetProvider()); }
  ID3D12CommandQueue* queue() { return provider().GetDirectQueue(); }
  ComPtr<ID3D12Fence> MakeFence() {
    ComPtr<ID3D12Fence> fence;
    EXPECT_TRUE(SUCCEEDED(provider().GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                               fence.ReleaseAndGetVoidAddress())));
    return fence;
  }
  // Everything queued so far has run on the GPU.
  void AwaitQueue() {
    ComPtr<ID3D12Fence> fence = MakeFence();
    ASSERT_TRUE(SUCCEEDED(queue()->Signal(fence.Get(), 1)));
    for (int i = 0; fence->GetCompletedValue() < 1; ++i) {
      ASSERT_LT(i, 60000) << "the queue did not become idle";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

TEST_F(D3D12CommandProcessorTest, AnAttachedTitleSetsUpTheContextOnItsThread) {
  D3D12CommandProcessor* seen = nullptr;
  driver_.SetCommandProcessorHook([&](D3D12CommandProcessor& processor) { seen = &processor; });
  ASSERT_TRUE(driver_.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory_, watch_, interrupts_));
  ASSERT_NE(seen, nullptr);
  ASSERT_EQ(driver_.GetCommandProcessor(), seen);
  uint64_t submission = 0;
  uint32_t word = 0;
  seen->CallInThreadAndWait([&] {
    submission = seen->GetCurrentSubmission();
    word = seen->GetBackendDescriptionWord();
    seen->IssueSwap(0, 1280, 720);
  });
  EXPECT_EQ(submission, 1u);
  EXPECT_EQ(word, 0x80010100u) << "valid, scale 1x1, host render targets";
  EXPECT_EQ(interrupts_.thread_names(), std::vector<std::string>({"GPU Commands", "GPU VSync"}));
  driver_.DetachTitle();
  EXPECT_TRUE(ended_.empty());
}

TEST_F(D3D12CommandProcessorTest, EachRequiredStepThatFailsEndsTheProcessWithItsMessage) {
  const char* steps[] = {
      "Failed to initialize base command processor context",
      "Failed to create the fence completion event",
      "Failed to create the submission fence",
      "Failed to create the fence for awaiting queue operations done since the latest submission",
      "Failed to create a command allocator",
      "Failed to create the graphics command list",
  };
  for (std::string_view step : steps) {
    SCOPED_TRACE(step);
    qel::testing::LogCapture log;
    ended_.clear();
    std::vector<std::string> asked;
    driver_.SetCommandProcessorHook([&](D3D12CommandProcessor& processor) {
      processor.SetStepFault([&, step](std::string_view message) {
        asked.emplace_back(message);
        return message == step;
      });
    });
    ASSERT_TRUE(driver_.AttachTitle(TitleInfo{}, memory_, watch_, interrupts_));
    // Runs here once the worker ended, else on the worker after set-up.
    driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
    driver_.DetachTitle();
    ASSERT_EQ(ended_, std::vector<std::string>{std::string(kSetupEnd)});
    EXPECT_EQ(log.Count(log::kError, {step}), 1);
    EXPECT_EQ(asked.back(), step) << "no later step runs";
  }
}

TEST_F(D3D12CommandProcessorTest, ASecondSetupStartsTheCountersAgain) {
  ASSERT_TRUE(SetupContext());
  Submit(false);
  Submit(true);
  EXPECT_EQ(processor_->GetCurrentSubmission(), 3u);
  EXPECT_EQ(processor_->GetCurrentFrame(), 2u);
  processor_->ShutdownContext();
  EXPECT_EQ(processor_->GetBackendDescriptionWord(), 0u);
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 0u);
  ASSERT_TRUE(SetupContext());
  EXPECT_EQ(processor_->GetCurrentSubmission(), 1u);
  EXPECT_EQ(processor_->GetCompletedSubmission(), 0u);
  EXPECT_EQ(processor_->GetCurrentFrame(), 1u);
  EXPECT_EQ(processor_->GetCompletedFrame(), 0u);
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 1u);
  Submit(true);
  EXPECT_EQ(processor_->GetCurrentSubmission(), 2u);
}

TEST_F(D3D12CommandProcessorTest, BindlessNeedsTheSettingAndBindingTierTwo) {
  for (bool setting : {false, true}) {
    SCOPED_TRACE(setting);
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(setting));
    ASSERT_TRUE(SetupContext());
    const bool bindless = setting && provider().GetResourceBindingTier() >= 2;
    EXPECT_EQ(processor_->IsBindless(), bindless);
    EXPECT_EQ(processor_->GetViewHeapPool() != nullptr, !bindless);
    EXPECT_EQ(processor_->GetSamplerHeapPool() != nullptr, !bindless);
    EXPECT_NE(processor_->GetConstantUploadPool(), nullptr);
    EXPECT_TRUE(processor_->AreHostQueriesUsable());
    processor_->ShutdownContext();
    set_up_ = false;
  }
}

TEST_F(D3D12CommandProcessorTest, TheFirstDebugMarkerDecisionHoldsAndTextsAreCut) {
  D3D12CommandProcessor::ForgetDebugMarkerDecision();
  qel::testing::LogCapture log;
  ASSERT_TRUE(driver_.d3d12_settings().debug_markers.Set(true));
  ASSERT_TRUE(SetupContext());
  EXPECT_EQ(log.Count(log::kInfo, {"GPU debug markers enabled by setting"}), 1);
  processor_->ShutdownContext();
  ASSERT_TRUE(driver_.d3d12_settings().debug_markers.Set(false));
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->AreDebugMarkersEnabled()) << "the first decision stays";
  ASSERT_TRUE(processor_->BeginSubmission());
  processor_->PushEvent("{}:{}", std::string(300, 'a'), 7);
  processor_->SetMarker("frame {}", 12);
  processor_->PopEvent();
  const std::vector<uint64_t>& words = processor_->GetDeferredCommandList().words();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0] & 0xFF, static_cast<uint64_t>(RecordedCommandList::Kind::kBeginEvent));
  uint32_t length = 0;
  std::memcpy(&length, &words[1], 4);
  EXPECT_EQ(length, D3D12CommandProcessor::kMaxMarkerLength);
  const size_t marker = 1 + (words[0] >> 32);
  EXPECT_EQ(words[marker] & 0xFF, static_cast<uint64_t>(RecordedCommandList::Kind::kSetMarker));
  std::memcpy(&length, &words[marker + 1], 4);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&words[marker + 1]) + 4), "frame 12");
  EXPECT_EQ(words[marker + 1 + (words[marker] >> 32)] & 0xFF, static_cast<uint64_t>(RecordedCommandList::Kind::kEndEvent));
  ASSERT_TRUE(processor_->EndSubmission(false)) << "the markers replay";
  D3D12CommandProcessor::ForgetDebugMarkerDecision();
}

}  // namespace
}  // namespace qel::gpu::d3d12
