/*
 * Takes the command processor through its life on lavapipe: set-up and its failing steps,
 * submissions and frames, cache trimming, and the loss of the device. Two tests attach a title
 * through the driver so that set-up runs on the worker thread; the others call a processor
 * directly. BeginSubmission opens a submission and, if needed, a frame, and the argument of
 * EndSubmission says whether the frame closes too. Hooks for step faults, seen completion, fence
 * waits and the removal reason turn timing into a fixed sequence. Process ends are collected as
 * messages, so a fatal path can be checked without ending the test run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/gpu_log.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_fence_event.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/d3d12_util.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::kLossEnd;
using testing::kSetupEnd;

TEST_F(D3D12CommandProcessorTest, AnAttachedTitleSetsUpTheContextOnItsThread) {
  D3D12CommandProcessor* seen = nullptr;
  // The hook is how the test gets hold of the processor that the driver creates while attaching,
  // and it has to be installed before the attach.
  driver_.SetCommandProcessorHook([&](D3D12CommandProcessor& processor) { seen = &processor; });
  ASSERT_TRUE(driver_.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory_, watch_, interrupts_));
  ASSERT_NE(seen, nullptr);
  ASSERT_EQ(driver_.GetCommandProcessor(), seen);
  uint64_t submission = 0;
  uint32_t word = 0;
  // The values are read on the processor's own thread, and the call returns after the function has
  // run, so the locals can be checked here without a lock.
  seen->CallInThreadAndWait([&] {
    submission = seen->GetCurrentSubmission();
    word = seen->GetBackendDescriptionWord();
    seen->IssueSwap(0, 1280, 720);
  });
  EXPECT_EQ(submission, 1u);
  // Read from the top: the high bit says the word is valid, the two 01 bytes are the scale
  // factors, and the low byte 0 is the path with host render targets.
  EXPECT_EQ(word, 0x80010100u) << "valid, scale 1x1, host render targets";
  EXPECT_EQ(interrupts_.thread_names(), std::vector<std::string>({"GPU Commands", "GPU VSync"}));
  driver_.DetachTitle();
  EXPECT_TRUE(ended_.empty());
}

TEST_F(D3D12CommandProcessorTest, EachRequiredStepThatFailsEndsTheProcessWithItsMessage) {
  // These texts serve twice: the step fault is asked with them and the error log must contain
  // them. A changed message in the processor therefore has to change here as well, or its round
  // never makes the step fail.
  const char* steps[] = {
      "Failed to initialize base command processor context",
      "Failed to create the fence completion event",
      "Failed to create the submission fence",
      "Failed to create the fence for awaiting queue operations done since the latest submission",
      "Failed to create a command allocator",
      "Failed to create the graphics command list",
      "Failed to initialize shared memory",
      "Failed to initialize the render target cache",
      "Failed to create the bindless CBV/SRV/UAV descriptor heap",
      "Failed to create the bindless sampler descriptor heap",
      "Failed to create the global root signature for bindless resources, the version for use without tessellation",
      "Failed to create the global root signature for bindless resources, the version for use with tessellation",
      "Failed to initialize the geometric primitive processor",
      "Failed to create the gamma ramp buffer",
      "Failed to create the gamma ramp upload buffer",
      "Failed to map the gamma ramp upload buffer",
      "Failed to create the gamma ramp application root signature",
      "Failed to create the 256-entry table gamma ramp application compute pipeline",
      "Failed to create the 256-entry table gamma ramp application compute pipeline with perceptual luma output",
      "Failed to create the PWL gamma ramp application compute pipeline",
      "Failed to create the PWL gamma ramp application compute pipeline with perceptual luma output",
      "Failed to create the FXAA root signature",
      "Failed to create the FXAA compute pipeline",
      "Failed to create the extreme quality FXAA compute pipeline",
  };
  // Below tier 2 the set-up takes the bindful way, the bindless steps would not be asked about,
  // and their rounds would fail for the wrong reason.
  ASSERT_GE(provider().GetResourceBindingTier(), 2u) << "the bindless steps run";
  for (std::string_view step : steps) {
    SCOPED_TRACE(step);
    qel::testing::LogCapture log;
    // The list is a fixture member shared by the rounds, so an end left from the previous step
    // would break the exact comparison below.
    ended_.clear();
    std::vector<std::string> asked;
    driver_.SetCommandProcessorHook([&](D3D12CommandProcessor& processor) {
      // The fault function sees each step's message in order and returns true to make that step
      // fail. Since it notes the message first, the last entry in asked is the step that was
      // refused, provided set-up stops there.
      processor.SetStepFault([&, step](std::string_view message) {
        asked.emplace_back(message);
        return message == step;
      });
    });
    // Attaching reports success even in these rounds, because set-up fails on the worker thread.
    // The failure shows in the ended list and in the log, not in this return value.
    ASSERT_TRUE(driver_.AttachTitle(TitleInfo{}, memory_, watch_, interrupts_));
    // Runs here once the worker ended, else on the worker after set-up.
    driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
    driver_.DetachTitle();
    // The process ends with one general message for any failed step. Which step it was can be read
    // from the log alone.
    ASSERT_EQ(ended_, std::vector<std::string>{std::string(kSetupEnd)});
    EXPECT_EQ(log.Count(log::kError, {step}), 1);
    EXPECT_EQ(asked.back(), step) << "no later step runs";
  }
}

TEST_F(D3D12CommandProcessorTest, WithoutTheResolveDownscalePipelineSetupGoesOnWithAWarning) {
  qel::testing::LogCapture log;
  // The fault has to be in place before set-up, which is when the steps are asked about. It
  // refuses a single optional step and lets the rest pass.
  processor_->SetStepFault([](std::string_view message) {
    return message == D3D12CommandProcessor::kResolveDownscaleWarning;
  });
  ASSERT_TRUE(SetupContext());
  EXPECT_EQ(log.Count(log::kWarning, {D3D12CommandProcessor::kResolveDownscaleWarning}), 1);
  // Both the pipeline and its root signature are null after the failure, so a caller does not meet
  // a half-made pair. The FXAA pipeline shows that the other steps still ran.
  EXPECT_EQ(processor_->GetResolveDownscalePipeline(), nullptr);
  EXPECT_EQ(processor_->GetResolveDownscaleRootSignature(), nullptr);
  EXPECT_NE(processor_->GetFxaaPipeline(true), nullptr);
}

TEST_F(D3D12CommandProcessorTest, TheBindlessHeapStartsWithTheFixedViews) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->IsBindless()) << "lavapipe reports binding tier " << provider().GetResourceBindingTier();
  // The fixed views take indices 0 to 22, so an allocated count of 23 is also the next free index.
  EXPECT_EQ(processor_->GetViewBindlessHeapAllocated(), 23u) << "index 23 is the first handed out";
  // A fixed view's CPU and GPU handles lie at the same offset from their heap starts, here 19
  // descriptor sizes. Code that writes a view by one handle and binds it by the other relies on
  // that.
  const auto [cpu, gpu] = processor_->GetSystemViewHandles(19);
  EXPECT_EQ(cpu.ptr - processor_->GetViewBindlessHeap()->GetCPUDescriptorHandleForHeapStart().ptr,
            19u * provider().GetDescriptorSizeView());
  EXPECT_EQ(gpu.ptr - processor_->GetViewBindlessHeap()->GetGPUDescriptorHandleForHeapStart().ptr,
            19u * provider().GetDescriptorSizeView());
  EXPECT_NE(processor_->GetBindlessRootSignature(false), nullptr);
  EXPECT_NE(processor_->GetBindlessRootSignature(true), nullptr);
  EXPECT_TRUE(D3D12CommandProcessor::CreateGlobalRootSignature(provider(), false, true))
      << "the rasterizer-ordered view form has the EDRAM UAV first";
  // Each submission starts by binding both heaps.
  ASSERT_TRUE(processor_->BeginSubmission());
  // The three words are one record: a header with the kind in its low byte, then the view heap and
  // the sampler heap as pointers.
  const auto& words = processor_->GetDeferredCommandList().words();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0] & 0xFF, static_cast<uint64_t>(RecordedCommandList::Kind::kSetDescriptorHeaps));
  EXPECT_EQ(words[1], reinterpret_cast<uint64_t>(processor_->GetViewBindlessHeap()));
  EXPECT_EQ(words[2], reinterpret_cast<uint64_t>(processor_->GetSamplerBindlessHeap()));
  ASSERT_TRUE(processor_->EndSubmission(true));
}

TEST_F(D3D12CommandProcessorTest, ASecondSetupStartsTheCountersAgain) {
  ASSERT_TRUE(SetupContext());
  // Submissions 1 and 2 are used up, so the current one is 3. Only the second call closes the
  // frame, so the frame counter stands at 2.
  Submit(false);
  Submit(true);
  EXPECT_EQ(processor_->GetCurrentSubmission(), 3u);
  EXPECT_EQ(processor_->GetCurrentFrame(), 2u);
  processor_->ShutdownContext();
  EXPECT_EQ(processor_->GetBackendDescriptionWord(), 0u);
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 0u);
  // The counters and the completed values must restart together. If a completed value of 2 were
  // kept, the new submission 1 would look finished before it had run. The single allocator is the
  // one that set-up creates.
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
    // The setting is read during set-up, so each round changes it first and builds a new context
    // afterwards.
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(setting));
    ASSERT_TRUE(SetupContext());
    const bool bindless = setting && provider().GetResourceBindingTier() >= 2;
    EXPECT_EQ(processor_->IsBindless(), bindless);
    // The descriptor heap pools exist only in bindful mode, as bindless mode uses its two large
    // heaps instead. Constant uploads and host queries are needed in both.
    EXPECT_EQ(processor_->GetViewHeapPool() != nullptr, !bindless);
    EXPECT_EQ(processor_->GetSamplerHeapPool() != nullptr, !bindless);
    EXPECT_NE(processor_->GetConstantUploadPool(), nullptr);
    EXPECT_TRUE(processor_->AreHostQueriesUsable());
    processor_->ShutdownContext();
    set_up_ = false;
  }
}

TEST_F(D3D12CommandProcessorTest, TheFirstDebugMarkerDecisionHoldsAndTextsAreCut) {
  // The decision belongs to the class, not to one processor, so an earlier test in the same
  // process may already have made it. It is forgotten again at the end so that later tests start
  // without it.
  D3D12CommandProcessor::ForgetDebugMarkerDecision();
  qel::testing::LogCapture log;
  ASSERT_TRUE(driver_.d3d12_settings().debug_markers.Set(true));
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  EXPECT_EQ(log.Count(log::kInfo, {"GPU debug markers enabled by setting"}), 1);
  processor_->ShutdownContext();
  // The setting is turned off and the context set up again, yet the markers must stay enabled: the
  // first decision wins over a later setting.
  ASSERT_TRUE(driver_.d3d12_settings().debug_markers.Set(false));
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->AreDebugMarkersEnabled()) << "the first decision stays";
  ASSERT_TRUE(processor_->BeginSubmission());
  // The formatted text has 300 letters plus ":7", 302 characters in all, and is cut to 255, so the
  // number at its end is lost.
  processor_->PushEvent("{}:{}", std::string(300, 'a'), 7);
  processor_->SetMarker("frame {}", 12);
  processor_->PopEvent();
  // The records after the descriptor heaps a bindless submission starts with.
  const std::vector<uint64_t>& words = processor_->GetDeferredCommandList().words();
  std::vector<std::pair<uint64_t, const uint8_t*>> records;
  // The upper 32 bits of a header give the number of argument words after it, so the next header
  // lies one word plus that count further on. The heap record has a count of 2 and takes three
  // words.
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    if ((words[i] & 0xFF) == static_cast<uint64_t>(RecordedCommandList::Kind::kSetDescriptorHeaps)) continue;
    // These pointers lead into the list's own storage, so they are read before the submission is
    // ended.
    records.emplace_back(words[i] & 0xFF, reinterpret_cast<const uint8_t*>(&words[i + 1]));
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].first, static_cast<uint64_t>(RecordedCommandList::Kind::kBeginEvent));
  uint32_t length = 0;
  std::memcpy(&length, records[0].second, 4);
  EXPECT_EQ(length, D3D12CommandProcessor::kMaxMarkerLength);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].second) + 4), std::string(255, 'a'));
  EXPECT_EQ(records[1].first, static_cast<uint64_t>(RecordedCommandList::Kind::kSetMarker));
  std::memcpy(&length, records[1].second, 4);
  // The stored length counts characters without the terminator: "frame 12" gives 8. The text is
  // still terminated, which lets the checks read it as a C string.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[1].second) + 4), "frame 12");
  EXPECT_EQ(records[2].first, static_cast<uint64_t>(RecordedCommandList::Kind::kEndEvent));
  ASSERT_TRUE(processor_->EndSubmission(false)) << "the markers replay";
  D3D12CommandProcessor::ForgetDebugMarkerDecision();
}

// The processor sees submissions completed only as far as the test lets it,
// so the test decides what has completed when the processor looks.
TEST_F(D3D12CommandProcessorTest, ThreeFramesAreInFlightAndAFrameOpeningWaitsForTheFrameThreeBack) {
  ASSERT_TRUE(SetupContext());
  uint64_t seen = 0;
  // Taking the smaller value can hide a completed submission but cannot invent one, so the
  // processor does not treat unfinished GPU work as done.
  processor_->SetCompletionView([&](uint64_t completed) { return std::min(completed, seen); });
  std::vector<uint64_t> waits;
  // The observer runs as a wait begins and must raise the cap itself. With the cap left below the
  // awaited value, the wait would not see its submission complete.
  processor_->SetFenceWaitObserver([&](uint64_t value) {
    waits.push_back(value);
    // Frame 4 opens by waiting for submission 2, the last of frame 1. The cap then rises to
    // exactly 2, so frame 1 alone counts as completed.
    if (value == 2) {
      seen = 2;
    } else if (value == 4) {
      // Frame 5 waits for submission 4, the last of frame 2, but the cap jumps to 9. This checks
      // that the processor takes over everything that has completed, not just the value it waited
      // for.
      seen = 9;
      // Waits as the processor does: a fence with several signals in flight
      // can be left below the last one, and a plain spin would never end.
      const auto event = FenceEvent::Create();
      ASSERT_TRUE(event);
      ASSERT_TRUE(AwaitFenceValue(processor_->GetSubmissionFence(), 9, 9, queue(), *event,
                                  std::chrono::milliseconds(100), nullptr, nullptr));
    }
  });
  // Frames 1 to 4 end with submissions 2, 4, 7 and 9.
  const int submissions_per_frame[] = {2, 2, 3, 2};
  const uint64_t completed_at_opening[] = {0, 0, 0, 1};
  for (uint64_t frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    for (int i = 0; i < submissions_per_frame[frame - 1]; ++i) {
      ASSERT_TRUE(processor_->BeginSubmission());
      // The frame number and the completed frame are checked at the first submission, as that is
      // the one that opens the frame. The later ones join the open frame and do not wait for older
      // frames.
      if (i == 0) {
        EXPECT_EQ(processor_->GetCurrentFrame(), frame);
        EXPECT_EQ(processor_->GetCompletedFrame(), completed_at_opening[frame - 1]);
      }
      ASSERT_TRUE(processor_->EndSubmission(i + 1 == submissions_per_frame[frame - 1]));
    }
    EXPECT_EQ(waits.size(), frame < 4 ? 0u : 1u) << "the first three frames open without waiting";
  }
  EXPECT_EQ(processor_->GetCurrentSubmission(), 10u);
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_EQ(waits, (std::vector<uint64_t>{2, 4})) << "frame 5 waits for frame 2's last submission";
  // Submission 9 is the last of frame 4, so the completed frame goes from 1 straight to 4 although
  // the wait was for frame 2.
  EXPECT_EQ(processor_->GetCompletedSubmission(), 9u);
  EXPECT_EQ(processor_->GetCompletedFrame(), 4u);
  EXPECT_EQ(processor_->GetCurrentFrame(), 5u);
  ASSERT_TRUE(processor_->EndSubmission(true));
}

TEST_F(D3D12CommandProcessorTest, ASwapWithoutAnOpenFrameClosesNoFrameAndCheckingWithZeroNeverWaits) {
  ASSERT_TRUE(SetupContext());
  int waits = 0;
  processor_->SetFenceWaitObserver([&](uint64_t) { ++waits; });
  // With no submission and no frame open there is nothing to close, so both counters keep their
  // values. The same call is repeated after a finished frame, where the counters stand at 2.
  ASSERT_TRUE(processor_->EndSubmission(true));
  EXPECT_EQ(processor_->GetCurrentFrame(), 1u);
  EXPECT_EQ(processor_->GetCurrentSubmission(), 1u);
  Submit(true);
  ASSERT_TRUE(processor_->EndSubmission(true));
  EXPECT_EQ(processor_->GetCurrentFrame(), 2u);
  EXPECT_EQ(processor_->GetCurrentSubmission(), 2u);
  // The cap hides submission 2 after it has been submitted, which gives the next check something
  // unfinished to look at.
  uint64_t seen = 1;
  processor_->SetCompletionView([&](uint64_t completed) { return std::min(completed, seen); });
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(processor_->EndSubmission(false));
  // Zero asks the processor just to look at the fence. Submission 2 still appears unfinished here,
  // and no wait may start.
  processor_->CheckSubmissionFence(0);
  EXPECT_EQ(waits, 0);
  seen = 2;
  // The argument is 3, a submission that has not been made yet. The check ends with submission 2
  // completed, the last one there is.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  EXPECT_EQ(processor_->GetCompletedSubmission(), 2u);
}

TEST_F(D3D12CommandProcessorTest, ACacheClearWaitsUntilTheGPUIsIdle) {
  ASSERT_TRUE(SetupContext());
  uint64_t seen = 0;
  processor_->SetCompletionView([&](uint64_t completed) { return std::min(completed, seen); });
  ASSERT_TRUE(processor_->BeginSubmission());
  // The buffer is tied to submission 1 and can go only after that submission has completed.
  processor_->ReleaseAfterSubmission(CreateBuffer(65536));
  ASSERT_TRUE(processor_->EndSubmission(false));
  // Submission 1 still looks unfinished, so the request is only noted. Freeing the allocator at
  // this point would pull memory from under commands the GPU may be reading.
  processor_->ClearCaches();
  bool requested_while_busy = false;
  size_t allocators_while_busy = 0;
  // The observer captures the state in the middle of the wait: the request still stands and the
  // allocator is still there. Raising the cap to 1 then lets the wait end and the clear go ahead.
  processor_->SetFenceWaitObserver([&](uint64_t) {
    requested_while_busy = processor_->IsCacheClearRequested();
    allocators_while_busy = processor_->GetCommandAllocatorCount();
    seen = 1;
  });
  // Submission 1 was ended without closing its frame, so this call has no submission to end but
  // does have frame 1 to close.
  ASSERT_TRUE(processor_->EndSubmission(true)) << "closes frame 1 while submission 1 is unfinished";
  EXPECT_TRUE(requested_while_busy);
  EXPECT_EQ(allocators_while_busy, 1u);
  EXPECT_FALSE(processor_->IsCacheClearRequested());
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 0u);
  EXPECT_EQ(processor_->GetQueuedReleaseCount(), 0u) << "released with its submission";
  Submit(true);
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 1u) << "a new allocator records the next submission";
}

TEST_F(D3D12CommandProcessorTest, AFrameOpeningTrimsTheReadbackBuffersToTheLimitAndAge) {
  ASSERT_TRUE(SetupContext());
  auto& resolve = processor_->readback_resolve_buffers();
  // The 300 records share the same last use, so age cannot decide between them and only the limit
  // on the count applies.
  for (uint64_t key = 0; key < 300; ++key) resolve[key].last_use_frame = 1;
  // Key 7 is among the 44 that go, so the trim also meets a record with a real, mapped buffer and
  // not just empty ones.
  resolve[7].buffers[0] = CreateBuffer(4096, D3D12_HEAP_TYPE_READBACK);
  ASSERT_TRUE(SUCCEEDED(resolve[7].buffers[0]->Map(0, nullptr, &resolve[7].mappings[0])));
  ASSERT_TRUE(processor_->BeginSubmission());
  // 300 records less the first 44, keys 0 to 43, leave 256, with key 44 now at the front.
  ASSERT_EQ(resolve.size(), CommandProcessor::kMaxReadbackBuffers);
  EXPECT_EQ(resolve.begin()->first, 44u) << "the first 44 in map order go";
  ASSERT_TRUE(processor_->EndSubmission(true));

  while (processor_->GetCurrentFrame() < 70) Submit(true);
  auto& memexport = processor_->readback_memexport_buffers();
  // These two sit on either side of the limit when frame 70 opens: last use in frame 9 is an age
  // of 61 and goes, frame 10 is an age of exactly 60 and stays.
  memexport[1].last_use_frame = 70 - 61;
  memexport[2].last_use_frame = 70 - 60;
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_EQ(memexport.count(1), 0u) << "older than 60 frames";
  EXPECT_EQ(memexport.count(2), 1u);
  EXPECT_EQ(resolve.size(), 0u) << "the resolve records were last used in frame 1";
  ASSERT_TRUE(processor_->EndSubmission(true));
}

TEST_F(D3D12CommandProcessorTest, EachRemovalReasonIsLoggedOnceWithItsNameThenTheProcessEnds) {
  // Each round below builds a driver and device of its own, so the fixture's are taken down first.
  // The processor goes before the driver it was created with.
  processor_.reset();
  driver_.Shutdown();
  const std::pair<uint32_t, std::string_view> reasons[] = {
      {0x887A0001, "INVALID_CALL"},
      {0x887A0005, "DEVICE_REMOVED (driver internal error or hot-unplug)"},
      {0x887A0006, "DEVICE_HUNG (TDR, GPU command took too long)"},
      {0x887A0007, "DEVICE_RESET (bad GPU command)"},
      {0x887A0020, "DRIVER_INTERNAL_ERROR"},
      {0x80004005, "Unknown"},
  };
  for (const auto& [reason, name] : reasons) {
    SCOPED_TRACE(name);
    D3D12XenosGraphicsDriver driver;
    std::vector<std::string> ended;
    driver.SetProcessEnd([&](std::string_view message) { ended.emplace_back(message); });
    ASSERT_TRUE(driver.Initialize(context_));
    ASSERT_TRUE(driver.d3d12_settings().adapter.Set(testing::kLavapipeAdapter));
    driver.CreateProvider(false);
    D3D12CommandProcessor processor(driver, TitleInfo{}, memory_, watch_, interrupts_);
    ASSERT_TRUE(processor.SetupContext());
    // One whole submission succeeds first, so the loss is met by a device that was working.
    ASSERT_TRUE(processor.BeginSubmission());
    ASSERT_TRUE(processor.EndSubmission(true));
    // The hook reads this variable by reference, so the reported state can change later without
    // installing another hook.
    HRESULT reported = static_cast<HRESULT>(reason);
    processor.SetRemovalReason([&] { return reported; });
    qel::testing::LogCapture log;
    // Both calls fail, but the loss is logged and the process ended once. The second call shows
    // that a known loss is not reported again.
    EXPECT_FALSE(processor.BeginSubmission());
    EXPECT_FALSE(processor.BeginSubmission());
    EXPECT_TRUE(processor.IsDeviceRemoved());
    // The code is printed as eight upper-case hex digits, such as 0x887A0006, followed by the
    // name. 0x80004005 is the general E_FAIL, not a removal reason, so it checks the fallback
    // name.
    EXPECT_EQ(log.Count(log::kError, {fmt::format("D3D12 device removed: HRESULT 0x{:08X}, {}", reason, name)}), 1);
    EXPECT_EQ(ended, std::vector<std::string>{std::string(kLossEnd)});
    // The device reads as healthy again before the shutdown.
    reported = S_OK;
    processor.ShutdownContext();
    driver.Shutdown();
  }
}

// A fence's value can go back below a submission the queue has passed (a
// lower signal seen finishing after a higher one) and stay there with no
// signal behind it: the wait for that submission still ends. The fence is
// lowered from the CPU here, as the late lower signal leaves it.
TEST_F(D3D12CommandProcessorTest, AWaitEndsWhenTheSubmissionFenceWentBackBelowAPassedSubmission) {
  ASSERT_TRUE(SetupContext());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(processor_->BeginSubmission());
    ASSERT_TRUE(processor_->EndSubmission(false));
  }
  // Submission 2 is really complete before the fence is touched. No signal is left in flight that
  // could raise the value again after it is lowered to 1.
  processor_->CheckSubmissionFence(2);
  ASSERT_EQ(processor_->GetCompletedSubmission(), 2u);
  ASSERT_TRUE(SUCCEEDED(processor_->GetSubmissionFence()->Signal(1)));
  // Reports a loss (failing the test) rather than hanging where nothing
  // moves the fence on.
  int asked = 0;
  // The first 600 questions are answered with a healthy device. After that a hang is reported,
  // which ends the wait and puts an entry in ended_, so the test fails instead of blocking.
  processor_->SetRemovalReason([&] { return ++asked > 600 ? static_cast<HRESULT>(0x887A0006) : S_OK; });
  // A wait that never asks is let out past that bound (the wait reads the
  // fence once a slice): the fence is made whole again from the CPU.
  int reads = 0;
  // 700 lies above the 600 of the removal hook, so a wait that does ask about the device is
  // stopped by the reported loss first. This second way out serves a wait that only reads the
  // fence.
  bool let_out = false;
  processor_->SetCompletionView([&](uint64_t completed) {
    if (let_out || ++reads <= 700) return completed;
    let_out = true;
    (void)processor_->GetSubmissionFence()->Signal(2);
    return processor_->GetSubmissionFence()->GetCompletedValue();
  });
  // The call under test: the fence stands at 1 and the wait is for 2, so it can end only if
  // something signals 2 again.
  processor_->CheckSubmissionFence(2);
  // The two hooks refer to locals of this test, so it takes them off once the wait is over.
  processor_->SetCompletionView(nullptr);
  EXPECT_FALSE(let_out) << "the wait read the fence 700 times without asking whether the device was lost: a slice "
                           "that ends short with the event unset must put the last submission on the queue again";
  EXPECT_EQ(processor_->GetCompletedSubmission(), 2u);
  EXPECT_TRUE(ended_.empty());
  processor_->SetRemovalReason(nullptr);
}

TEST_F(D3D12CommandProcessorTest, AWaitEndsWhenTheDeviceIsRemovedMeanwhile) {
  ASSERT_TRUE(SetupContext());
  uint64_t seen = 0;
  // With the cap at zero and nothing raising it, submission 1 does not appear complete, so the
  // wait cannot end by success.
  processor_->SetCompletionView([&](uint64_t completed) { return std::min(completed, seen); });
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(processor_->EndSubmission(false));
  bool waiting = false;
  // The removal is reported only once the wait has begun. Reported earlier, it would already have
  // failed the opening of the submission, and the wait would not have been reached.
  processor_->SetFenceWaitObserver([&](uint64_t) { waiting = true; });
  processor_->SetRemovalReason([&] { return waiting ? static_cast<HRESULT>(0x887A0006) : S_OK; });
  qel::testing::LogCapture log;
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  // The wait returned without its submission, so the completed number must not move. Counting it
  // as done would release resources that the GPU never reported finished with.
  EXPECT_EQ(processor_->GetCompletedSubmission(), 0u);
  // Two errors are expected: one that the wait failed and one that names the removal reason. The
  // process end is still asked for just once.
  EXPECT_EQ(log.Count(log::kError, {"Failed to await a submission completion Direct3D 12 fence"}), 1);
  EXPECT_EQ(log.Count(log::kError, {"DEVICE_HUNG"}), 1);
  EXPECT_EQ(ended_, std::vector<std::string>{std::string(kLossEnd)});
  // The loss is remembered, so no further submission can be opened.
  EXPECT_FALSE(processor_->BeginSubmission());
  seen = UINT64_MAX;
  waiting = false;
}

}  // namespace
}  // namespace qel::gpu::d3d12
