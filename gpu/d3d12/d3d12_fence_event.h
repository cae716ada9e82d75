#pragma once

// The event a fence sets when it reaches a value (SetEventOnCompletion): on
// Windows a system event, as Direct3D 12 takes it; with vkd3d a platform
// event, which the instance's signal function (dxgi::Factory::SignalEvent)
// sets. One waiter at a time; each completion lets one wait through.

#include <chrono>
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

}  // namespace qel::gpu::d3d12
