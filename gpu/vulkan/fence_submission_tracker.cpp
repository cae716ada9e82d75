/*
 * Follows GPU progress by moving fences between an open lease, a pending queue in submission order
 * and a free list. AcquireFence opens a lease; ending it queues the fence under the current number
 * and advances that number. A signalled fence retires its own entry and all older ones, whose
 * fences return to the free list. Leases must not overlap, as the tracker remembers a single
 * current fence.
 */
#include "gpu/vulkan/fence_submission_tracker.h"

#include <exception>

#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

FenceSubmissionTracker::FenceLease::FenceLease(FenceLease&& other) noexcept
    : tracker_(other.tracker_), fence_(other.fence_), submission_failed_(other.submission_failed_) {
  // Without this the moved-from lease's destructor would close the same submission again.
  other.tracker_ = nullptr;
  other.fence_ = VK_NULL_HANDLE;
}

void FenceSubmissionTracker::FenceLease::End() {
  if (!tracker_) return;
  tracker_->EndLease(fence_, submission_failed_);
  tracker_ = nullptr;
  fence_ = VK_NULL_HANDLE;
}

// next_submission_ stays as it is, so the number passes to the next lease.
void FenceSubmissionTracker::FenceLease::Cancel() {
  if (!tracker_) return;
  if (fence_) tracker_->free_fences_.push_back(fence_);
  tracker_->current_fence_ = VK_NULL_HANDLE;
  tracker_ = nullptr;
  fence_ = VK_NULL_HANDLE;
}

FenceSubmissionTracker::~FenceSubmissionTracker() {
  RunTeardownStep([this] { Shutdown(); });
}

// The number is used up even if nothing is queued: when 4 failed and 5 was submitted, completing 5
// moves the completed index from 3 to 5.
void FenceSubmissionTracker::EndLease(VkFence fence, bool failed) {
  RunTeardownStep([&] {
    if (fence) {
      if (failed) {
        free_fences_.push_back(fence);
      } else {
        pending_.push_back({next_submission_, fence});
      }
    }
  });
  current_fence_ = VK_NULL_HANDLE;
  ++next_submission_;
}

void FenceSubmissionTracker::Complete(size_t last) {
  completed_submission_ = pending_[last].submission;
  for (size_t i = 0; i <= last; ++i) {
    free_fences_.push_back(pending_.front().fence);
    pending_.pop_front();
  }
}

void FenceSubmissionTracker::Poll() {
  while (!pending_.empty() &&
         device_.functions.vkGetFenceStatus(device_.device, pending_.front().fence) == VK_SUCCESS) {
    Complete(0);
  }
}

uint64_t FenceSubmissionTracker::GetCompletedSubmission() {
  Poll();
  return completed_submission_;
}

bool FenceSubmissionTracker::AwaitSubmission(uint64_t index) {
  const DeviceFunctions& dfn = device_.functions;
  // Newest first, so that one wait covers the older entries: with 5, 6 and 7 pending and `index`
  // 6, 7 is only polled, and waiting on 6 retires 5 too.
  for (size_t i = pending_.size(); i-- > 0;) {
    const Pending& entry = pending_[i];
    if (entry.submission <= index &&
        dfn.vkWaitForFences(device_.device, 1, &entry.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS) {
      Complete(i);
      break;
    }
    if (dfn.vkGetFenceStatus(device_.device, entry.fence) == VK_SUCCESS) {
      Complete(i);
      break;
    }
  }
  return completed_submission_ == index;
}

FenceSubmissionTracker::FenceLease FenceSubmissionTracker::AcquireFence() {
  Poll();
  const DeviceFunctions& dfn = device_.functions;
  VkFence fence = VK_NULL_HANDLE;
  // Recycled fences may still be signalled until this reset. If it fails, the fence stays listed
  // and a new one is created.
  if (!free_fences_.empty() && dfn.vkResetFences(device_.device, 1, &free_fences_.back()) == VK_SUCCESS) {
    fence = free_fences_.back();
    free_fences_.pop_back();
  }
  if (!fence) {
    auto info = MakeStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (dfn.vkCreateFence(device_.device, &info, nullptr, &fence) != VK_SUCCESS) fence = VK_NULL_HANDLE;
  }
  current_fence_ = fence;
  return FenceLease(this, fence);
}

void FenceSubmissionTracker::Shutdown() {
  // Vulkan forbids destroying a fence that a queued submission still uses, so the wait comes
  // first.
  AwaitSubmission(next_submission_ - 1);
  const DeviceFunctions& dfn = device_.functions;
  for (VkFence fence : free_fences_) dfn.vkDestroyFence(device_.device, fence, nullptr);
  free_fences_.clear();
  for (const Pending& entry : pending_) dfn.vkDestroyFence(device_.device, entry.fence, nullptr);
  pending_.clear();
  if (current_fence_) dfn.vkDestroyFence(device_.device, current_fence_, nullptr);
  current_fence_ = VK_NULL_HANDLE;
}

}  // namespace qel::gpu::vulkan
