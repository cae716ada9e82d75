#pragma once

// The event a fence sets when it reaches a value (SetEventOnCompletion): on
// Windows a system event, as Direct3D 12 takes it; with vkd3d a platform
// event, which the instance's signal function (dxgi::Factory::SignalEvent)
// sets. One waiter at a time; each completion lets one wait through.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "gpu/d3d12/d3d12_api.h"
#include "runtime/base/platform.h"

namespace qel::gpu::d3d12 {

class FenceEvent {
 public:
  // Null when the system gives no event.
  static std::unique_ptr<FenceEvent> Create();
  ~FenceEvent();
  FenceEvent(const FenceEvent&) = delete;
  FenceEvent& operator=(const FenceEvent&) = delete;

  // What SetEventOnCompletion takes.
  HANDLE handle() const;
  // Waits up to `timeout`; true when the event was set.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  FenceEvent() = default;
#if defined(_WIN32)
  HANDLE event_ = nullptr;
#else
  std::unique_ptr<platform::Event> event_;
#endif
};

// Waits until `fence` reaches `value`, through `event`, in slices of
// `slice`; false when `removed` reports a lost device after a slice or the
// event cannot be asked for. `completed` reads the fence's value (null:
// GetCompletedValue).
//
// The value a fence shows can go back: where its queued signals are seen
// finishing out of order (vkd3d sets the value to the last one it sees, not
// the highest), an earlier, lower signal can land after a later one, and
// with no signal behind it the fence then stays below a value the queue
// passed long ago. So each slice that ends short of `value` queues
// `last_queued`, the highest value this fence was signalled with on `queue`,
// once more: it finishes after everything on the queue, and with it the
// fence holds at least `value` again. `value` must not exceed `last_queued`.
bool AwaitFenceValue(ID3D12Fence* fence, uint64_t value, uint64_t last_queued, ID3D12CommandQueue* queue,
                     FenceEvent& event, std::chrono::milliseconds slice, const std::function<uint64_t()>& completed,
                     const std::function<bool()>& removed);

}  // namespace qel::gpu::d3d12
