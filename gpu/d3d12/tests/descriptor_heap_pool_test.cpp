#include <gtest/gtest.h>

#include <vector>

#include "gpu/d3d12/d3d12_descriptor_heap_pool.h"
#include "gpu/d3d12/d3d12_submission_tracker.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12DeviceTest;
constexpr uint64_t kInvalid = D3D12DescriptorHeapPool::kHeapIndexInvalid;

class DescriptorHeapPoolTest : public D3D12DeviceTest {};

TEST_F(DescriptorHeapPoolTest, RequestsTakePartialOrFullCountsAndMoveToANewPageWhenFull) {
  D3D12DescriptorHeapPool pool(device(), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2000);
  uint32_t first = 99;
  // Counts the pool cannot give create nothing.
  EXPECT_EQ(pool.Request(1, kInvalid, 0, 2001, first), kInvalid);
  EXPECT_EQ(pool.Request(1, kInvalid, 11, 10, first), kInvalid);
  EXPECT_EQ(pool.GetCurrentHeapIndex(), 0u);

  ASSERT_EQ(pool.Request(1, kInvalid, 1500, 1500, first), 0u);
  EXPECT_EQ(first, 0u);
  ID3D12DescriptorHeap* first_heap = pool.GetLastRequestHeap();
  ASSERT_TRUE(first_heap);
  D3D12_DESCRIPTOR_HEAP_DESC desc = first_heap->GetDesc();
  EXPECT_EQ(desc.NumDescriptors, 2000u);
  EXPECT_EQ(desc.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
  EXPECT_EQ(pool.GetLastRequestHeapCPUStart().ptr, first_heap->GetCPUDescriptorHandleForHeapStart().ptr);
  EXPECT_EQ(pool.GetLastRequestHeapGPUStart().ptr, first_heap->GetGPUDescriptorHandleForHeapStart().ptr);

  // Still in heap 0: the partial count.
  ASSERT_EQ(pool.Request(1, 0, 100, 1900, first), 0u);
  EXPECT_EQ(first, 1500u);
  // 400 left, 600 asked: a new page, heap 1, and the full count taken.
  ASSERT_EQ(pool.Request(1, 0, 600, 700, first), 1u);
  EXPECT_EQ(first, 0u);
  EXPECT_NE(pool.GetLastRequestHeap(), first_heap);
  ASSERT_EQ(pool.Request(1, 1, 1, 1, first), 1u);
  EXPECT_EQ(first, 700u) << "the previous request took its full count";
  // A caller whose descriptors are in another heap asks for the full count.
  ASSERT_EQ(pool.Request(1, 0, 1, 5, first), 1u);
  EXPECT_EQ(first, 701u);

  pool.ClearCache();
  EXPECT_EQ(pool.GetCurrentHeapIndex(), 2u);
  ASSERT_EQ(pool.Request(1, 1, 1, 3, first), 2u);
  EXPECT_EQ(first, 0u);
}

TEST_F(DescriptorHeapPoolTest, PagesComeBackOnlyAfterTheFenceOfTheirLastUseCompleted) {
  D3D12SubmissionTracker tracker;
  ASSERT_TRUE(tracker.Initialize(device(), queue()));
  D3D12DescriptorHeapPool pool(device(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4);
  uint32_t first = 0;
  ASSERT_EQ(pool.Request(tracker.GetCurrentSubmission(), kInvalid, 4, 4, first), 0u);
  ID3D12DescriptorHeap* page_a = pool.GetLastRequestHeap();
  ASSERT_TRUE(tracker.NextSubmission());

  // Submission 1 not known to be complete (the fence starts at 0): a new page.
  pool.Reclaim(0);
  ASSERT_EQ(pool.Request(tracker.GetCurrentSubmission(), 0, 1, 4, first), 1u);
  ID3D12DescriptorHeap* page_b = pool.GetLastRequestHeap();
  EXPECT_NE(page_b, page_a);

  ASSERT_TRUE(tracker.AwaitSubmissionCompletion(1));
  pool.Reclaim(tracker.GetCompletedSubmission());
  // Page B is still current; once it is full, page A (written by the
  // completed submission) is reused rather than a new heap made.
  ASSERT_EQ(pool.Request(tracker.GetCurrentSubmission(), 1, 4, 4, first), 2u);
  EXPECT_EQ(pool.GetLastRequestHeap(), page_a);
  ASSERT_TRUE(tracker.NextSubmission());

  // Page B waits for submission 2; after a restart of the numbering it is
  // writable again with usage 0 and comes after page A.
  pool.ChangeSubmissionTimeline();
  ASSERT_EQ(pool.Request(0, 2, 1, 4, first), 3u);
  EXPECT_EQ(pool.GetLastRequestHeap(), page_b);
  tracker.Shutdown();
}

TEST_F(DescriptorHeapPoolTest, CPUDescriptorsGrowByWholeHeapsAndReuseReleasedOnesLastInFirstOut) {
  auto pool = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2);
  std::vector<uint64_t> indices;
  for (int i = 0; i < 5; ++i) {
    D3D12CPUDescriptorPool::Handle handle = pool->AllocateDescriptor();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle.pool, pool);
    indices.push_back(handle.index);
  }
  EXPECT_EQ(indices, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pool->GetHeapCount(), 2u) << "the fifth needed a second heap";
  EXPECT_EQ(pool->GetCPUHandle(5).ptr, pool->GetCPUHandle(4).ptr + provider().GetDescriptorSizeRTV());

  pool->ReleaseDescriptor(1);
  pool->ReleaseDescriptor(3);
  EXPECT_EQ(pool->AllocateDescriptor().index, 3u);
  EXPECT_EQ(pool->AllocateDescriptor().index, 1u);
  EXPECT_EQ(pool->AllocateDescriptor().index, 5u);
  EXPECT_EQ(pool->GetHeapCount(), 2u);

  // The only descriptor of a fresh pool, released and asked for again.
  auto single = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 4);
  const uint64_t only = single->AllocateDescriptor().index;
  single->ReleaseDescriptor(only);
  EXPECT_EQ(single->AllocateDescriptor().index, only);
}

TEST_F(DescriptorHeapPoolTest, APoolThatNothingOwnsGivesAnEmptyHandleInsteadOfThrowing) {
  D3D12CPUDescriptorPool unowned(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2);
  D3D12CPUDescriptorPool::Handle handle;
  EXPECT_NO_THROW(handle = unowned.AllocateDescriptor());
  EXPECT_FALSE(handle);
  EXPECT_EQ(unowned.GetHeapCount(), 0u) << "nothing was taken for it";
}

}  // namespace
}  // namespace qel::gpu::d3d12
