#pragma once

// Key capture: the next key, mouse button or wheel notch the player gives,
// for a menu that binds it. A capture is made by the input system, started,
// and then polled until it gives an input or ends by itself (the player held
// Escape, or both pad triggers, to cancel).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/app/key_names.h"

namespace qel::hid {

class IInputSystem;

// What a capture gives: a BindingInput. Kind 0 (a key or a mouse button) and
// kind 1 (a wheel direction) can be bound; kind kCapturedPadButton is a pad
// button of the options' mask, its bit in `virtual_key`.
using CapturedInput = BindingInput;
inline constexpr uint8_t kCapturedPadButton = 2;

struct InputCaptureOptions {
  // How long Escape, or both pad triggers, must be held to cancel.
  uint64_t cancel_hold_ms = 800;
  // Pad buttons whose press ends the capture with a pad input.
  uint32_t pad_buttons = 0x3000;
};

class IInputCapture {
 public:
  virtual ~IInputCapture() = default;
  // From now on inputs count; keys and buttons already held do not.
  virtual void Start() = 0;
  // The input given since the last poll, if any; `now_ns` is the caller's
  // monotonic time, which times the cancel gesture.
  virtual std::optional<CapturedInput> Poll(int64_t now_ns) = 0;
  // The capture was cancelled by the player.
  virtual bool HasEnded() const = 0;
};

}  // namespace qel::hid

namespace qel::app {

// What the input system feeds to the capture that is running, if any. Shared
// by the system and its captures, so that a capture may outlive the system.
class InputCaptureHub {
 public:
  struct Event {
    uint16_t virtual_key = 0;  // 0 for a wheel notch
    bool down = false;
    int32_t wheel = 0;
  };
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void Take(const Event& event) = 0;
  };

  // The running capture (one at most; a later one takes over).
  void Attach(Sink* sink);
  void Detach(Sink* sink);
  // A key went down or up (transitions only), or the wheel turned.
  void Feed(const Event& event);
  // The pad states the capture reads; gone once the system is.
  void SetSystem(hid::IInputSystem* system);
  // Calls `read` with the system under the hub's lock; false when it is gone.
  template <typename Read>
  bool WithSystem(Read&& read) {
    std::lock_guard lock(lock_);
    if (!system_) return false;
    read(*system_);
    return true;
  }

 private:
  std::mutex lock_;
  Sink* sink_ = nullptr;
  hid::IInputSystem* system_ = nullptr;
};

std::unique_ptr<hid::IInputCapture> MakeInputCapture(std::shared_ptr<InputCaptureHub> hub,
                                                     const hid::InputCaptureOptions& options);

}  // namespace qel::app
