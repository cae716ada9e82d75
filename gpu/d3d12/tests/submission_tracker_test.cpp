#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "gpu/d3d12/d3d12_fence_event.h"
#include "gpu/d3d12/d3d12_submission_tracker.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"
#include "gpu/d3d12/d3d12_util.h"
#include "kSpinCs.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12DeviceTest;

class SubmissionTrackerTest : public D3D12DeviceTest {};

// Runs `wait` on a thread of its own, bounded by the test: one still waiting
// after `slices` of the tracker's wait slices is let out by raising `fence`
// to `release` from the CPU. True when the wait ended by itself; `result` is
// what it returned.
bool EndedByItself(ID3D12Fence* fence, uint64_t release, int slices, const std::function<bool()>& wait, bool& result) {
  std::future<bool> done = std::async(std::launch::async, wait);
  const bool ended = done.wait_for(slices * D3D12SubmissionTracker::kWaitSlice) == std::future_status::ready;
  if (!ended) (void)fence->Signal(release);
  result = done.get();
  return ended;
}

TEST_F(SubmissionTrackerTest, WaitsAnswerWhetherTheAskedSubmissionItselfCompleted) {
  D3D12SubmissionTracker tracker;
  EXPECT_FALSE(tracker.AwaitSubmissionCompletion(0)) << "no fence before Initialize";
  ASSERT_TRUE(tracker.Initialize(device(), queue()));
  EXPECT_EQ(tracker.GetCurrentSubmission(), 1u);
  EXPECT_EQ(tracker.GetCompletedSubmission(), 0u);
  EXPECT_TRUE(tracker.AwaitSubmissionCompletion(0));

  ASSERT_TRUE(tracker.NextSubmission());
  ASSERT_TRUE(tracker.NextSubmission());
  EXPECT_EQ(tracker.GetCurrentSubmission(), 3u);
  EXPECT_TRUE(tracker.AwaitSubmissionCompletion(2));
  EXPECT_GE(tracker.GetCompletedSubmission(), 2u);
  // Submission 3 has not ended: the last ended one is waited for instead.
  EXPECT_FALSE(tracker.AwaitSubmissionCompletion(3));
  EXPECT_TRUE(tracker.TrySignalEnqueueing());

  // Initialize again waits for everything first and keeps the numbering.
  ASSERT_TRUE(tracker.Initialize(device(), queue()));
  EXPECT_EQ(tracker.GetCurrentSubmission(), 3u);
  EXPECT_EQ(tracker.GetCompletedSubmission(), 2u);
  ASSERT_TRUE(tracker.NextSubmission());
  EXPECT_TRUE(tracker.AwaitSubmissionCompletion(3));
}

// A fence's value can go back below a submission the queue has passed (a
// lower signal seen finishing after a higher one) and, with no signal behind
// it, stay there: waits for that submission still end. The fence is lowered
// from the CPU here, as the late lower signal leaves it.
TEST_F(SubmissionTrackerTest, AWaitEndsWhenTheFenceValueWentBackBelowAPassedSubmission) {
  D3D12SubmissionTracker tracker;
  ASSERT_TRUE(tracker.Initialize(device(), queue()));
  // Gives up (failing the test) rather than hanging where nothing moves the
  // fence on.
  int asked = 0;
  tracker.SetDeviceRemovedCheck([&] { return ++asked > 600; });
  // Each submission's signal is waited for before the next is queued, so
  // that no signal of the queue is still on its way when the fence is
  // lowered: a driver may finish queued signals in any order, and a late 2
  // would end the wait below by itself.
  for (uint64_t submission = 1; submission <= 3; ++submission) {
    ASSERT_TRUE(tracker.NextSubmission());
    ASSERT_TRUE(tracker.AwaitSubmissionCompletion(submission));
  }
  ASSERT_TRUE(SUCCEEDED(tracker.fence()->Signal(1)));
  ASSERT_EQ(tracker.GetCompletedSubmission(), 1u);
  // A wait that never asks the check is let out past the check's bound.
  bool waited = false;
  EXPECT_TRUE(EndedByItself(tracker.fence(), 3, 700, [&] { return tracker.AwaitSubmissionCompletion(2); }, waited))
      << "the wait went on for 700 slices without asking whether the device was lost: a slice that ends short "
         "with the event unset must put the last submission on the queue again";
  EXPECT_TRUE(waited);
  // What the wait put on the queue is the last ended submission: the fence
  // is whole again, not just as far as the wait needed.
  EXPECT_EQ(tracker.GetCompletedSubmission(), 3u);
  EXPECT_GT(asked, 0) << "the lowered fence made the wait block";
  tracker.Shutdown();
  EXPECT_LE(asked, 600);
}

// An event left set by an earlier completion lets the event's wait through
// at once; the fence value alone ends a wait.
TEST_F(SubmissionTrackerTest, AFenceWaitIsNotEndedByAStaleEvent) {
  ComPtr<ID3D12Fence> fence;
  ASSERT_TRUE(SUCCEEDED(device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                              fence.ReleaseAndGetVoidAddress())));
  std::unique_ptr<FenceEvent> event = FenceEvent::Create();
  ASSERT_NE(event, nullptr);
  // Value 0 is reached: the event is set now and nobody waits for it.
  ASSERT_TRUE(SUCCEEDED(fence->SetEventOnCompletion(0, event->handle())));
  int asked = 0;
  EXPECT_FALSE(AwaitFenceValue(fence.Get(), 1, 1, nullptr, *event, std::chrono::milliseconds(10), nullptr,
                               [&] { return ++asked > 0; }))
      << "nothing signals 1";
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
}

// A compute job that keeps the GPU busy for as long as asked: a fence
// signalled behind it stays unreached meanwhile.
class SpinJob {
 public:
  explicit SpinJob(const D3D12Provider& provider) : provider_(provider) {
    D3D12_ROOT_PARAMETER parameters[2] = {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameters[0].Constants.Num32BitValues = 1;
    parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
    parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = 2;
    desc.pParameters = parameters;
    signature_ = CreateRootSignature(provider, desc);
    if (signature_) {
      pipeline_ = CreateComputePipeline(provider.GetDevice(), kSpinCs, sizeof(kSpinCs), signature_.Get());
    }
  }
  bool ok() const { return bool(pipeline_); }

  // Records `groups` groups of 64 threads of 65535 rounds into an open list.
  void Record(ID3D12GraphicsCommandList* list, ID3D12Resource* output, uint32_t groups) const {
    const uint32_t rounds = 65535;
    list->SetComputeRootSignature(signature_.Get());
    list->SetPipelineState(pipeline_.Get());
    list->SetComputeRoot32BitConstants(0, 1, &rounds, 0);
    list->SetComputeRootUnorderedAccessView(1, output->GetGPUVirtualAddress());
    list->Dispatch(std::min(groups, 65535u), (groups + 65534) / 65535, 1);
  }

 private:
  const D3D12Provider& provider_;
  ComPtr<ID3D12RootSignature> signature_;
  ComPtr<ID3D12PipelineState> pipeline_;
};

TEST_F(SubmissionTrackerTest, AWaitGivesUpOnceTheDeviceReportsRemovalInsteadOfHanging) {
  SpinJob spin(provider());
  ASSERT_TRUE(spin.ok());
  ComPtr<ID3D12Resource> output = CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, 256,
                                               D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ASSERT_TRUE(output);
  // How many groups this machine runs in about two seconds.
  constexpr uint32_t kProbeGroups = 64;
  OpenList probe = OpenCommandList();
  ASSERT_TRUE(probe.list);
  spin.Record(probe.list.Get(), output.Get(), kProbeGroups);
  const auto probe_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Submit(probe.list.Get()));
  const double probe_seconds =
      std::max(1e-4, std::chrono::duration<double>(std::chrono::steady_clock::now() - probe_start).count());
  const uint32_t groups = uint32_t(std::clamp(kProbeGroups * 2.0 / probe_seconds, 64.0, 4.0e8));

  D3D12SubmissionTracker tracker;
  ASSERT_TRUE(tracker.Initialize(device(), queue()));
  OpenList open = OpenCommandList();
  ASSERT_TRUE(open.list);
  spin.Record(open.list.Get(), output.Get(), groups);
  ASSERT_TRUE(SUCCEEDED(open.list->Close()));
  ID3D12CommandList* lists[] = {open.list.Get()};
  queue()->ExecuteCommandLists(1, lists);
  ASSERT_TRUE(tracker.NextSubmission());

  int asked = 0;
  tracker.SetDeviceRemovedCheck([&] { return ++asked >= 2; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tracker.AwaitSubmissionCompletion(1));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(asked, 2) << "asked after each slice";
  EXPECT_GE(waited, D3D12SubmissionTracker::kWaitSlice * 2);
  EXPECT_EQ(tracker.GetCompletedSubmission(), 0u);

  // Shutdown waits no longer either; the event the fence may still set
  // outlives the tracker.
  tracker.Shutdown();
  EXPECT_EQ(asked, 3);
  OpenList drain = OpenCommandList();
  ASSERT_TRUE(drain.list);
  EXPECT_TRUE(Submit(drain.list.Get())) << "the queue finishes its work";
}

// Counts the pages the pool makes.
class CountingUploadPool : public D3D12UploadBufferPool {
 public:
  using D3D12UploadBufferPool::D3D12UploadBufferPool;
  int pages_created = 0;

 protected:
  Page* CreatePage() override {
    ++pages_created;
    return D3D12UploadBufferPool::CreatePage();
  }
};

TEST_F(SubmissionTrackerTest, UploadPagesAreWholeBlocksOfTheUploadHeapReusedAfterTheirFence) {
  CountingUploadPool pool(provider(), 100000);
  EXPECT_EQ(pool.GetPageSize(), 131072u);
  EXPECT_FALSE(pool.Request(1, 131073, 1, nullptr, nullptr, nullptr));
  EXPECT_EQ(pool.pages_created, 0);

  D3D12SubmissionTracker tracker;
  ASSERT_TRUE(tracker.Initialize(device(), queue()));
  ID3D12Resource* buffer = nullptr;
  uint64_t offset = 0;
  D3D12_GPU_VIRTUAL_ADDRESS address = 0;
  ASSERT_TRUE(pool.Request(tracker.GetCurrentSubmission(), 100, 1, nullptr, nullptr, nullptr));
  uint8_t* data = pool.Request(tracker.GetCurrentSubmission(), 16, 256, &buffer, &offset, &address);
  ASSERT_TRUE(data);
  EXPECT_EQ(offset, 256u);
  EXPECT_EQ(address, buffer->GetGPUVirtualAddress() + 256);
  D3D12_HEAP_PROPERTIES heap = {};
  D3D12_HEAP_FLAGS flags = {};
  ASSERT_TRUE(SUCCEEDED(buffer->GetHeapProperties(&heap, &flags)));
  EXPECT_EQ(heap.Type, D3D12_HEAP_TYPE_UPLOAD);
  const uint32_t values[4] = {0x11223344, 5, 6, 0xFFFFFFFF};
  std::memcpy(data, values, sizeof(values));

  // The GPU reads what was written at that offset.
  ComPtr<ID3D12Resource> readback =
      CreateBuffer(D3D12_HEAP_TYPE_READBACK, 16, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
  OpenList open = OpenCommandList();
  ASSERT_TRUE(open.list && readback);
  open.list->CopyBufferRegion(readback.Get(), 0, buffer, offset, 16);
  ASSERT_TRUE(Submit(open.list.Get()));
  EXPECT_EQ(ReadBuffer(readback.Get(), 4), (std::vector<uint32_t>{0x11223344, 5, 6, 0xFFFFFFFF}));

  // A partial request takes what is left of the page.
  uint64_t granted = 0;
  ASSERT_TRUE(pool.RequestPartial(tracker.GetCurrentSubmission(), 1 << 20, 4, nullptr, &offset, &granted, nullptr));
  EXPECT_EQ(offset, 512u);
  EXPECT_EQ(granted, 131072u - 512);
  ASSERT_TRUE(tracker.NextSubmission());

  // Submission 1 holds the first page: the next one is new until the fence
  // passes it; then the first page comes back instead of a third.
  ID3D12Resource* second = nullptr;
  ASSERT_TRUE(pool.Request(tracker.GetCurrentSubmission(), 131072, 1, &second, nullptr, nullptr));
  EXPECT_NE(second, buffer);
  EXPECT_EQ(pool.pages_created, 2);
  ASSERT_TRUE(tracker.AwaitSubmissionCompletion(1));
  pool.Reclaim(tracker.GetCompletedSubmission());
  ID3D12Resource* third = nullptr;
  ASSERT_TRUE(pool.Request(tracker.GetCurrentSubmission(), 64, 1, &third, nullptr, nullptr));
  EXPECT_EQ(third, buffer);
  EXPECT_EQ(pool.pages_created, 2);
  tracker.Shutdown();
}

}  // namespace
}  // namespace qel::gpu::d3d12
