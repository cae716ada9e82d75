#include "gpu/d3d12/d3d12_fence_event.h"

namespace qel::gpu::d3d12 {

#if defined(_WIN32)

std::unique_ptr<FenceEvent> FenceEvent::Create() {
  std::unique_ptr<FenceEvent> event(new FenceEvent());
  event->event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event->event_) return nullptr;
  return event;
}

FenceEvent::~FenceEvent() {
  if (event_) ::CloseHandle(event_);
}

HANDLE FenceEvent::handle() const { return event_; }

bool FenceEvent::Wait(std::chrono::milliseconds timeout) {
  return ::WaitForSingleObject(event_, DWORD(timeout.count())) == WAIT_OBJECT_0;
}

#else

std::unique_ptr<FenceEvent> FenceEvent::Create() {
  std::unique_ptr<FenceEvent> event(new FenceEvent());
  event->event_ = platform::Event::CreateAutoResetEvent(false);
  if (!event->event_) return nullptr;
  return event;
}

FenceEvent::~FenceEvent() = default;

HANDLE FenceEvent::handle() const { return event_.get(); }

bool FenceEvent::Wait(std::chrono::milliseconds timeout) {
  return event_->WaitFor(timeout) == platform::WaitResult::kSuccess;
}

#endif

}  // namespace qel::gpu::d3d12
