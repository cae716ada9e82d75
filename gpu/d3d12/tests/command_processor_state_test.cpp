// The command processor's barriers, descriptors, scratch buffer and state
// setters on lavapipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using Kind = RecordedCommandList::Kind;

using testing::Record;
using testing::Records;

// Heap bindings are left out because a bindless submission opens with one before the test has
// recorded anything. With them gone, an empty result means that no other command was recorded.
std::vector<Kind> Kinds(const RecordedCommandList& list) {
  std::vector<Kind> kinds;
  for (const Record& record : Records(list)) {
    if (record.kind != Kind::kSetDescriptorHeaps) kinds.push_back(record.kind);
  }
  return kinds;
}

TEST_F(D3D12CommandProcessorTest, BarriersAreQueuedInOrderAndFlushedAsOneRecord) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->BeginSubmission());
  ComPtr<ID3D12Resource> a = CreateBuffer(256), b = CreateBuffer(256);
  processor_->FlushBarriers();
  EXPECT_TRUE(Kinds(processor_->GetDeferredCommandList()).empty()) << "nothing pending, nothing recorded";
  // A transition between equal states is refused: the call returns false and the pending count
  // stays at zero.
  EXPECT_FALSE(processor_->QueueTransitionBarrier(a.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                  D3D12_RESOURCE_STATE_COPY_DEST));
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 0u);
  // The three barriers must keep their call order. The last one starts from COPY_DEST, the state
  // the first one leaves the buffer in, so swapping them would give a before state that does not
  // match the resource.
  EXPECT_TRUE(processor_->QueueTransitionBarrier(a.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST));
  processor_->QueueUavBarrier(b.Get());
  EXPECT_TRUE(processor_->QueueTransitionBarrier(a.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                 D3D12_RESOURCE_STATE_COPY_SOURCE, 0));
  processor_->FlushBarriers();
  const std::vector<Record> records = Records(processor_->GetDeferredCommandList());
  ASSERT_EQ(records.back().kind, Kind::kResourceBarrier);
  uint32_t count = 0;
  // The record's arguments start with a 32-bit count, and the barrier structures follow at byte 8,
  // not 4, which keeps the pointers inside them aligned. The count is asserted before the copy
  // because the local array has room for exactly three.
  std::memcpy(&count, records.back().arguments, 4);
  ASSERT_EQ(count, 3u);
  D3D12_RESOURCE_BARRIER barriers[3];
  std::memcpy(barriers, records.back().arguments + 8, sizeof(barriers));
  EXPECT_EQ(barriers[0].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
  EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(barriers[0].Transition.Subresource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
  EXPECT_EQ(barriers[1].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
  EXPECT_EQ(barriers[1].UAV.pResource, b.Get());
  EXPECT_EQ(barriers[2].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(barriers[2].Transition.Subresource, 0u);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 0u);
  // This barrier is left pending on purpose: no flush follows it, so a count of zero after the
  // submission has ended can come only from EndSubmission itself.
  processor_->QueueTransitionBarrier(a.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_TRUE(processor_->EndSubmission(false)) << "the submission's end flushes what is pending";
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 0u);
}

TEST_F(D3D12CommandProcessorTest, TheScratchBufferGrowsByWholeSixteenMiBAndTheOldOneGoesAfterItsSubmission) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  EXPECT_EQ(processor_->AcquireScratchBuffer(1, D3D12_RESOURCE_STATE_UNORDERED_ACCESS), nullptr)
      << "no submission open";
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_EQ(processor_->AcquireScratchBuffer(0, D3D12_RESOURCE_STATE_UNORDERED_ACCESS), nullptr);
  // A request for one byte is rounded up to a whole 16 MiB block, 16,777,216 bytes. The buffer
  // then has a single holder, so a second request returns null until it is released.
  ID3D12Resource* first = processor_->AcquireScratchBuffer(1, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(processor_->GetScratchBufferSize(), 16u << 20);
  EXPECT_EQ(processor_->AcquireScratchBuffer(1, D3D12_RESOURCE_STATE_UNORDERED_ACCESS), nullptr) << "in use";
  // The release states which state the holder left the buffer in. The next request fits into the
  // 16 MiB and gets the same buffer, with one transition queued from COPY_SOURCE to
  // UNORDERED_ACCESS. The count of one also shows that the first acquisition and the release
  // queued none.
  processor_->ReleaseScratchBuffer(first, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(processor_->AcquireScratchBuffer(4096, D3D12_RESOURCE_STATE_UNORDERED_ACCESS), first);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 1u) << "from the state it was left in";
  processor_->ReleaseScratchBuffer(first, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // The extra reference keeps the old buffer alive after the processor drops its own, so that the
  // last line can read the remaining count from Release.
  first->AddRef();
  // 20 MiB does not fit into 16 MiB and rounds up to 32 MiB, so a new buffer replaces the first.
  // The old one is queued, not freed, because commands of the open submission may still use it.
  ID3D12Resource* second = processor_->AcquireScratchBuffer(20u << 20, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(processor_->GetScratchBufferSize(), 32u << 20);
  EXPECT_EQ(processor_->GetQueuedReleaseCount(), 1u);
  processor_->ReleaseScratchBuffer(second, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  ASSERT_TRUE(processor_->EndSubmission(false));
  // Ending the submission has already moved the current number on, so passing it here waits for
  // the submission just ended. That completion is what empties the release queue.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  EXPECT_EQ(processor_->GetQueuedReleaseCount(), 0u);
  EXPECT_EQ(first->Release(), 0u) << "the queue let go of the old buffer";
}

TEST_F(D3D12CommandProcessorTest, OneUseViewsRunOutAtTheHeapSizeAndComeBackLastFreedFirst) {
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->IsBindless());
  ASSERT_TRUE(processor_->BeginSubmission());
  const uint32_t increment = provider().GetDescriptorSizeView();
  const uint64_t start = processor_->GetViewBindlessHeap()->GetCPUDescriptorHandleForHeapStart().ptr;
  // Turns a CPU handle back into its heap index by dividing its distance from the heap start by
  // the descriptor size.
  auto index_of = [&](const D3D12CommandProcessor::DescriptorHandles& handles) {
    return (handles.cpu.ptr - start) / increment;
  };
  // A request for no descriptors succeeds and may pass a null array.
  EXPECT_TRUE(processor_->AllocateOneUseViewDescriptors(0, nullptr));
  std::vector<D3D12CommandProcessor::DescriptorHandles> handles(D3D12CommandProcessor::kViewBindlessHeapSize);
  // The first 23 indices belong to the fixed views, which leaves 262,144 - 23 = 262,121 to hand
  // out. The first three taken are 23, 24 and 25, and the next request takes the other 262,118.
  const uint32_t room = D3D12CommandProcessor::kViewBindlessHeapSize - 23;
  ASSERT_TRUE(processor_->AllocateOneUseViewDescriptors(3, handles.data()));
  EXPECT_EQ(index_of(handles[0]), 23u);
  EXPECT_EQ(index_of(handles[2]), 25u);
  EXPECT_EQ(handles[1].gpu.ptr - processor_->GetViewBindlessHeap()->GetGPUDescriptorHandleForHeapStart().ptr,
            24u * increment);
  ASSERT_TRUE(processor_->AllocateOneUseViewDescriptors(room - 3, handles.data() + 3));
  EXPECT_FALSE(processor_->AllocateOneUseViewDescriptors(1, handles.data())) << "all 262,144 views in use";
  // One-use views and lasting indices are drawn from the same heap, so a heap filled by the former
  // leaves nothing for the latter.
  EXPECT_EQ(processor_->AllocateBindlessViewIndex(), D3D12CommandProcessor::kBindlessViewIndexInvalid);
  ASSERT_TRUE(processor_->EndSubmission(false));
  // One-use views come back once their submission has completed. Without this wait the heap could
  // still be full when the next submission asks for two.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  ASSERT_TRUE(processor_->BeginSubmission());
  D3D12CommandProcessor::DescriptorHandles again[2];
  ASSERT_TRUE(processor_->AllocateOneUseViewDescriptors(2, again));
  // The views were freed in the order they were taken, so index 262,143 was the last one returned
  // and is the first one reused, followed by 262,142.
  EXPECT_EQ(index_of(again[0]), D3D12CommandProcessor::kViewBindlessHeapSize - 1) << "freed last, taken first";
  EXPECT_EQ(index_of(again[1]), D3D12CommandProcessor::kViewBindlessHeapSize - 2);
  processor_->FreeBindlessViewIndex(40);
  EXPECT_EQ(processor_->AllocateBindlessViewIndex(), 40u);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12CommandProcessorTest, BindfulViewsComeFromThePoolAndRebindItsHeap) {
  // The mode is settled during set-up, so the setting has to change before the context is created.
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_TRUE(processor_->GetDeferredCommandList().empty()) << "no heaps are bound at first";
  D3D12CommandProcessor::DescriptorHandles views[3];
  ASSERT_TRUE(processor_->AllocateOneUseViewDescriptors(3, views));
  EXPECT_EQ(views[2].cpu.ptr - views[0].cpu.ptr, 2u * provider().GetDescriptorSizeView());
  D3D12CommandProcessor::DescriptorHandles sampler;
  EXPECT_NE(processor_->AllocateBindfulSamplerDescriptors(D3D12DescriptorHeapPool::kHeapIndexInvalid, 1, 1, sampler),
            D3D12DescriptorHeapPool::kHeapIndexInvalid);
  ASSERT_TRUE(processor_->AllocateOneUseViewDescriptors(1, views)) << "the same heap: nothing bound again";
  // Two records are expected from three allocations: one when the view heap is first bound and one
  // when the sampler heap joins it.
  const std::vector<Record> records = Records(processor_->GetDeferredCommandList());
  ASSERT_EQ(records.size(), 2u);
  // A heap record holds two 8-byte pointers, the view heap first and the sampler heap second. The
  // first record has a null sampler heap; the second pointer is then read again from byte 8 of the
  // second record.
  uint64_t heaps[2];
  std::memcpy(heaps, records[0].arguments, 16);
  EXPECT_NE(heaps[0], 0u);
  EXPECT_EQ(heaps[1], 0u);
  std::memcpy(heaps + 1, records[1].arguments + 8, 8);
  EXPECT_NE(heaps[1], 0u) << "the sampler heap joins the view heap bound before";
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12CommandProcessorTest, TheFirstSetterCallOfASubmissionAlwaysRecords) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  const D3D12_VIEWPORT viewport = {0, 0, 640, 480, 0, 1};
  const D3D12_RECT scissor = {0, 0, 640, 480};
  ID3D12PipelineState* pipeline = processor_->GetApplyGammaPipeline(false, false);
  ID3D12RootSignature* signature = processor_->GetBindlessRootSignature(false);
  auto apply_all = [&] {
    processor_->ApplyViewport(viewport);
    processor_->ApplyScissor(scissor);
    processor_->ApplyStencilReference(0);
    processor_->ApplyPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    processor_->BindPipeline(pipeline);
    processor_->BindGraphicsRootSignature(signature);
  };
  // The list has to follow the order of the calls in apply_all, since the comparison is by
  // position.
  const std::vector<Kind> all = {Kind::kSetViewport,          Kind::kSetScissorRect,   Kind::kSetStencilRef,
                                 Kind::kSetPrimitiveTopology, Kind::kSetPipelineState, Kind::kSetGraphicsRootSignature};
  // Within a submission the second apply_all adds nothing, as the values match the cached ones.
  // The second pass shows that the cache does not outlive the submission: a reset command list has
  // lost this state, so skipping the calls there would draw with unset values.
  for (int submission = 0; submission < 2; ++submission) {
    SCOPED_TRACE(submission);
    ASSERT_TRUE(processor_->BeginSubmission());
    apply_all();
    apply_all();
    EXPECT_EQ(Kinds(processor_->GetDeferredCommandList()), all) << "once each, the same values again in the next";
    ASSERT_TRUE(processor_->EndSubmission(false));
  }
  ASSERT_TRUE(processor_->BeginSubmission());
  apply_all();
  D3D12_VIEWPORT changed = viewport;
  // NaN compares unequal even to itself, so the same viewport applied twice is recorded twice. The
  // error is on the harmless side: a redundant command, not a missing one.
  changed.MaxDepth = std::numeric_limits<float>::quiet_NaN();
  processor_->ApplyViewport(changed);
  processor_->ApplyViewport(changed);
  processor_->ApplyStencilReference(5);
  const std::vector<Kind> kinds = Kinds(processor_->GetDeferredCommandList());
  // The first six records come from apply_all and are skipped. The stencil reference appears
  // because 5 differs from the cached 0.
  EXPECT_EQ(std::vector<Kind>(kinds.begin() + 6, kinds.end()),
            (std::vector<Kind>{Kind::kSetViewport, Kind::kSetViewport, Kind::kSetStencilRef}))
      << "a NaN never equals the cached value";
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST(D3D12DescribeBackEnd, NamesThePathAndAScaleAboveOne) {
  // The top bit marks the word as valid, and without it the plain name is returned whatever the
  // other bits hold. The low byte picks the path, bits 8 to 15 the first scale factor and bits 16
  // to 23 the second: 0x80030200 gives 2x3, and 0x80010100 is 1x1, which is left out.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "Direct3D 12"},
      {0x80010100, "Direct3D 12 - RTV/DSV"},
      {0x80010101, "Direct3D 12 - ROV"},
      {0x80030200, "Direct3D 12 - RTV/DSV 2x3"},
      {0x80010201, "Direct3D 12 - ROV 2x1"},
      {0x00030200, "Direct3D 12"},
  };
  for (const auto& [word, text] : cases) EXPECT_EQ(D3D12CommandProcessor::DescribeBackEnd(word), text) << word;
}

TEST_F(D3D12CommandProcessorTest, AttachedTheBackEndDescribesItsPathAndReleasesItsAllocatorsOnRequest) {
  ASSERT_TRUE(SetupContext());
  EXPECT_EQ(processor_->DescribeBackEnd(), "Direct3D 12 - RTV/DSV");
  Submit(true);
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 1u);
  processor_->ReleaseCommandAllocators();
  EXPECT_EQ(processor_->GetCommandAllocatorCount(), 0u);
  // Comparing CPU handles pins the fixed view a request resolves to: index 9 for the shared memory
  // UAV of 4, index 4 for the SRV asked for with 7.
  const D3D12CommandProcessor::DescriptorHandles uav = processor_->GetSharedMemoryTypedUAV(4);
  EXPECT_EQ(uav.cpu.ptr, processor_->GetSystemViewHandles(9).first.ptr);
  EXPECT_EQ(processor_->GetSharedMemoryTypedSRV(7).cpu.ptr, processor_->GetSystemViewHandles(4).first.ptr)
      << "any other size is the 4-byte view";
  EXPECT_EQ(processor_->GetEdramTypedSRV(3).cpu.ptr, processor_->GetSystemViewHandles(12).first.ptr);
  EXPECT_EQ(processor_->GetEdramTypedUAV(2).cpu.ptr, processor_->GetSystemViewHandles(15).first.ptr);
  // Shutting down clears the description word, so the text falls back to the plain name. The flag
  // is cleared by hand because the test has ended the context itself.
  processor_->ShutdownContext();
  set_up_ = false;
  EXPECT_EQ(processor_->DescribeBackEnd(), "Direct3D 12");
}

}  // namespace
}  // namespace qel::gpu::d3d12
