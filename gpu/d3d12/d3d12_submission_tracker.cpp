/*
 * Gives every submission a number and signals that number on a fence when the submission ends.
 * Waiting for a submission then means waiting until the fence reaches its number. A signal that
 * could not be queued is tried again by later calls, and a signal for a higher number also covers
 * the lower ones.
 */
#include "gpu/d3d12/d3d12_submission_tracker.h"

#include <algorithm>

#include "gpu/core/gpu_log.h"

namespace qel::gpu::d3d12 {

bool D3D12SubmissionTracker::Initialize(ID3D12Device* device, ID3D12CommandQueue* queue) {
  Shutdown();
  fence_completion_event_ = FenceEvent::Create();
  if (!fence_completion_event_) {
    QEL_LOG(g_ui_log, log::kError, "D3D12SubmissionTracker: Failed to create the fence completion event");
    Shutdown();
    return false;
  }
  // The fence starts at the last ended number, since numbering continues across a new Initialize.
  // If the current submission is 5, it starts at 4 and everything earlier counts as complete.
  if (!device || FAILED(device->CreateFence(submission_current_ - 1, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                            fence_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "D3D12SubmissionTracker: Failed to create the fence");
    Shutdown();
    return false;
  }
  device->AddRef();
  device_ = ComPtr<ID3D12Device>(device);
  if (queue) queue->AddRef();
  queue_ = ComPtr<ID3D12CommandQueue>(queue);
  submission_signal_queued_ = submission_current_ - 1;
  return true;
}

// The result of the wait is ignored, so the objects are released even if it fails.
void D3D12SubmissionTracker::Shutdown() {
  AwaitSubmissionCompletion(submission_current_ - 1);
  Release();
}

void D3D12SubmissionTracker::Release() {
  queue_.Reset();
  // A fence that never reached the value its event waits for (after a device
  // loss) may still be held by the queue and set the event later: such an
  // event is left alive rather than freed under it.
  if (fence_ && fence_->GetCompletedValue() < event_target_) (void)fence_completion_event_.release();
  fence_.Reset();
  fence_completion_event_.reset();
  event_target_ = 0;
  device_.Reset();
}

// The number advances even when the signal fails; submission_signal_queued_ then lags behind and
// records what is still owed.
bool D3D12SubmissionTracker::NextSubmission() {
  const uint64_t ending = submission_current_++;
  if (submission_signal_queued_ >= ending) return true;
  if (!queue_ || !fence_) return false;
  if (FAILED(queue_->Signal(fence_.Get(), ending))) return false;
  submission_signal_queued_ = ending;
  return true;
}

// With submission 4 current and 2 signalled, this queues 3.
bool D3D12SubmissionTracker::TrySignalEnqueueing() {
  if (submission_signal_queued_ + 1 >= submission_current_) return true;
  if (!queue_ || !fence_) return false;
  if (FAILED(queue_->Signal(fence_.Get(), submission_current_ - 1))) return false;
  submission_signal_queued_ = submission_current_ - 1;
  return true;
}

// Picks a target whose signal is queued. With 5 current and 3 signalled, asking for 4 queues its
// signal and waits for 4; asking for 5 waits for 4 and returns false.
bool D3D12SubmissionTracker::AwaitSubmissionCompletion(uint64_t submission) {
  if (!fence_ || !fence_completion_event_) return false;
  uint64_t target = submission_signal_queued_;
  if (submission <= submission_signal_queued_) {
    target = submission;
  } else if (submission_signal_queued_ + 1 < submission_current_ && queue_ &&
             SUCCEEDED(queue_->Signal(fence_.Get(), submission_current_ - 1))) {
    submission_signal_queued_ = submission_current_ - 1;
    target = submission_current_ - 1;
  }
  if (fence_->GetCompletedValue() < target) {
    // Release compares this with the fence to decide whether the event may still be set.
    event_target_ = std::max(event_target_, target);
    const auto removed = [this] {
      return device_removed_ ? device_removed_() : device_ && device_->GetDeviceRemovedReason() != S_OK;
    };
    if (!AwaitFenceValue(fence_.Get(), target, submission_signal_queued_, queue_.Get(), *fence_completion_event_,
                         kWaitSlice, nullptr, removed)) {
      return false;
    }
  }
  return target == submission;
}

}  // namespace qel::gpu::d3d12
