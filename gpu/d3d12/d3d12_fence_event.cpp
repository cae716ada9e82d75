/*
 * Waits for a Direct3D 12 fence through an auto-reset event, made by Win32 on Windows and by the
 * platform layer elsewhere. AwaitFenceValue asks the fence once to set the event, then sleeps in
 * slices and lets the fence's value alone decide success. A slice that times out checks for a lost
 * device and then queues the last signal again.
 */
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

bool AwaitFenceValue(ID3D12Fence* fence, uint64_t value, uint64_t last_queued, ID3D12CommandQueue* queue,
                     FenceEvent& event, std::chrono::milliseconds slice, const std::function<uint64_t()>& completed,
                     const std::function<bool()>& removed) {
  const auto reached = [&] { return (completed ? completed() : fence->GetCompletedValue()) >= value; };
  if (reached()) return true;
  // Asked for once, after the first check: a value reached in between sets the event at once, so
  // the wait below cannot miss it.
  if (FAILED(fence->SetEventOnCompletion(value, event.handle()))) return false;
  for (;;) {
    // The event may also be left set by an earlier wait that ended without
    // it: only the value says the wait is over.
    const bool set = event.Wait(slice);
    if (reached()) return true;
    // Woken with the value still short: wait again, with no device check or new signal.
    if (set) continue;
    if (removed && removed()) return false;
    if (queue) queue->Signal(fence, last_queued);
  }
}

}  // namespace qel::gpu::d3d12
