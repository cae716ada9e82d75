/*
 * Exercises the numbering, completion and fence reuse of FenceSubmissionTracker with real Vulkan
 * fences on lavapipe. A test takes a lease, may signal its fence through the fixture's queue, and
 * then lets the lease go by scope or by an explicit call. The tracker's counters are then compared
 * with what the signalled fences prove.
 */
#include <gtest/gtest.h>

#include "gpu/vulkan/fence_submission_tracker.h"
#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

class FenceSubmissionTrackerTest : public testing::LavapipeTest {
 protected:
  // Signals the fence through an empty submission and waits for the queue.
  void Signal(VkFence fence) {
    auto queue = device_->AcquireQueue(device_->queue_family_graphics_compute, 0);
    // With no submit infos, the fence signals as soon as earlier work on the queue is done.
    ASSERT_EQ(device_->functions.vkQueueSubmit(queue.queue, 0, nullptr, fence), VK_SUCCESS);
    ASSERT_EQ(device_->functions.vkQueueWaitIdle(queue.queue), VK_SUCCESS);
  }
};

TEST_F(FenceSubmissionTrackerTest, NumbersSubmissionsAndTracksCompletion) {
  FenceSubmissionTracker tracker(*device_);
  // Nothing submitted: awaiting the next index answers at once.
  EXPECT_FALSE(tracker.AwaitSubmission(tracker.GetNextSubmission()));
  for (uint64_t expected = 1; expected <= 3; ++expected) {
    EXPECT_EQ(tracker.GetNextSubmission(), expected);
    auto lease = tracker.AcquireFence();
    ASSERT_NE(lease.fence(), VK_NULL_HANDLE);
    Signal(lease.fence());
  }
  EXPECT_EQ(tracker.GetNextSubmission(), 4u);
  EXPECT_EQ(tracker.GetCompletedSubmission(), 3u);
  EXPECT_TRUE(tracker.AwaitSubmission(3));
}

// 4, 5 and 6 pending, 6 signalled (4 and 5 never submitted): awaiting 5
// completes all three without waiting.
TEST_F(FenceSubmissionTrackerTest, AwaitTakesANewerSignalledSubmission) {
  FenceSubmissionTracker tracker(*device_);
  for (int i = 0; i < 3; ++i) {
    auto lease = tracker.AcquireFence();
    Signal(lease.fence());
  }
  ASSERT_EQ(tracker.GetCompletedSubmission(), 3u);
  { auto four = tracker.AcquireFence(); }
  { auto five = tracker.AcquireFence(); }
  {
    auto six = tracker.AcquireFence();
    Signal(six.fence());
  }
  // False here does not mean that 5 is still pending: the newer fence of 6 proves it done, as the
  // next check shows.
  EXPECT_FALSE(tracker.AwaitSubmission(5));
  EXPECT_EQ(tracker.GetCompletedSubmission(), 6u);
}

TEST_F(FenceSubmissionTrackerTest, FailedAndCancelledLeases) {
  FenceSubmissionTracker tracker(*device_);
  VkFence failed_fence;
  {
    auto lease = tracker.AcquireFence();
    failed_fence = lease.fence();
    Signal(failed_fence);
    lease.MarkFailed();
  }
  // The failed lease still uses up number 1, though it is not counted as completed further down.
  EXPECT_EQ(tracker.GetNextSubmission(), 2u);
  // The failed submission's fence comes back reset.
  auto lease = tracker.AcquireFence();
  EXPECT_EQ(lease.fence(), failed_fence);
  EXPECT_EQ(device_->functions.vkGetFenceStatus(device_->device, lease.fence()), VK_NOT_READY);
  lease.Cancel();
  EXPECT_EQ(tracker.GetNextSubmission(), 2u);
  EXPECT_EQ(tracker.GetCompletedSubmission(), 0u);
  auto again = tracker.AcquireFence();
  EXPECT_EQ(again.fence(), failed_fence);
  Signal(again.fence());
  // Ends the lease by hand, since `again` is still in scope when 2 is awaited.
  again.End();
  EXPECT_TRUE(tracker.AwaitSubmission(2));
}

}  // namespace
}  // namespace qel::gpu::vulkan
