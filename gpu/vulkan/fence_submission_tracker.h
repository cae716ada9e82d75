#pragma once

// Numbers the submissions of one stream of GPU work and tells, with one
// fence per submission, which of them the GPU has finished. Signalled fences
// are recycled. Not locked: used by the thread that owns the stream.

#include <cstdint>
#include <deque>
#include <vector>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

class FenceSubmissionTracker {
 public:
  // The fence for the submission being prepared. Ending it (also on
  // destruction) closes the submission.
  class FenceLease {
   public:
    FenceLease(FenceLease&& other) noexcept;
    FenceLease& operator=(FenceLease&&) = delete;
    FenceLease(const FenceLease&) = delete;
    ~FenceLease() { End(); }

    VkFence fence() const { return fence_; }
    // The submission with this fence did not happen.
    void MarkFailed() { submission_failed_ = true; }
    void End();
    // Gives the fence back without closing a submission.
    void Cancel();

   private:
    friend class FenceSubmissionTracker;
    FenceLease(FenceSubmissionTracker* tracker, VkFence fence) : tracker_(tracker), fence_(fence) {}

    FenceSubmissionTracker* tracker_;
    VkFence fence_;
    bool submission_failed_ = false;
  };

  explicit FenceSubmissionTracker(const VulkanLogicalDevice& device) : device_(device) {}
  ~FenceSubmissionTracker();
  FenceSubmissionTracker(const FenceSubmissionTracker&) = delete;
  FenceSubmissionTracker& operator=(const FenceSubmissionTracker&) = delete;

  uint64_t GetNextSubmission() const { return next_submission_; }
  // Polls the fences first.
  uint64_t GetCompletedSubmission();
  // Blocks until submission `index` is complete; whether the completed index
  // now equals it.
  bool AwaitSubmission(uint64_t index);
  // A reset fence for the next queue submission (the lease has none when one
  // could not be made).
  FenceLease AcquireFence();
  // Waits for everything and destroys every fence.
  void Shutdown();

 private:
  struct Pending {
    uint64_t submission;
    VkFence fence;
  };

  void Poll();
  // The entries up to `last` (inclusive, counted from the oldest) completed.
  void Complete(size_t last);
  void EndLease(VkFence fence, bool failed);

  const VulkanLogicalDevice& device_;
  uint64_t next_submission_ = 1;
  uint64_t completed_submission_ = 0;
  VkFence current_fence_ = VK_NULL_HANDLE;
  std::deque<Pending> pending_;
  std::vector<VkFence> free_fences_;
};

}  // namespace qel::gpu::vulkan
