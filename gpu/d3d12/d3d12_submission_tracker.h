#pragma once

// Numbers the submissions one client makes to a queue and waits until a
// given one has finished on the GPU, with one fence and one event. Used by
// one thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_fence_event.h"

namespace qel::gpu::d3d12 {

class D3D12SubmissionTracker {
 public:
  // How long one wait lasts before the device is asked whether it was lost.
  static constexpr std::chrono::milliseconds kWaitSlice{100};

  D3D12SubmissionTracker() = default;
  ~D3D12SubmissionTracker() { Shutdown(); }
  D3D12SubmissionTracker(const D3D12SubmissionTracker&) = delete;
  D3D12SubmissionTracker& operator=(const D3D12SubmissionTracker&) = delete;

  // Waits for all earlier work first; false (and shut down) when the fence
  // or its event cannot be made.
  bool Initialize(ID3D12Device* device, ID3D12CommandQueue* queue);
  void Shutdown();

  // Ends the current submission (its signal goes on the queue) and starts
  // the next.
  bool NextSubmission();
  // Waits until submission `submission` has completed; false when that one
  // cannot be waited for (it has not ended: the last ended one is waited for
  // instead) or when the device was lost meanwhile.
  bool AwaitSubmissionCompletion(uint64_t submission);
  // Makes sure the last ended submission has its signal on the queue.
  bool TrySignalEnqueueing();

  uint64_t GetCurrentSubmission() const { return submission_current_; }
  uint64_t GetCompletedSubmission() const { return fence_ ? fence_->GetCompletedValue() : 0; }
  // For tests.
  ID3D12Fence* fence() const { return fence_.Get(); }

  // Whether the device was lost; by default the device's removal reason.
  // Tests replace it.
  void SetDeviceRemovedCheck(std::function<bool()> check) { device_removed_ = std::move(check); }

 private:
  void Release();

  uint64_t submission_current_ = 1;
  uint64_t submission_signal_queued_ = 0;
  std::unique_ptr<FenceEvent> fence_completion_event_;
  // The highest value the event was asked to wait for.
  uint64_t event_target_ = 0;
  ComPtr<ID3D12Fence> fence_;
  ComPtr<ID3D12CommandQueue> queue_;
  ComPtr<ID3D12Device> device_;
  std::function<bool()> device_removed_;
};

}  // namespace qel::gpu::d3d12
