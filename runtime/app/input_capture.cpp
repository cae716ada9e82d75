/*
 * Turns raw key, wheel and pad activity into one captured binding input. The hub passes key and
 * wheel events to the attached sink, which queues them; Poll later drains that queue on the
 * caller's side and then reads the pads through the hub. Start must run before Poll, since it
 * records what is already held and attaches the capture. Locks are taken in one order, the hub's
 * and then the capture's, because Feed calls Take with the hub locked; a capture therefore lets go
 * of its own lock before it calls the hub.
 */
#include "runtime/app/input_capture.h"

#include <array>

#include "runtime/app/systems.h"

namespace qel::app {

void InputCaptureHub::Attach(Sink* sink) {
  std::lock_guard lock(lock_);
  sink_ = sink;
}

void InputCaptureHub::Detach(Sink* sink) {
  std::lock_guard lock(lock_);
  // A capture that a later one has replaced may still detach when it is destroyed; the comparison
  // keeps that from cutting off the newer one.
  if (sink_ == sink) sink_ = nullptr;
}

void InputCaptureHub::Feed(const Event& event) {
  std::lock_guard lock(lock_);
  // Take runs under the hub's lock, so once Detach has returned no call into that sink is still
  // running.
  if (sink_) sink_->Take(event);
}

void InputCaptureHub::SetSystem(hid::IInputSystem* system) {
  std::lock_guard lock(lock_);
  system_ = system;
}

namespace {

constexpr uint16_t kEscape = 0x1B;
// A pad trigger counts as held above this.
constexpr uint8_t kTriggerHeld = 200;

// The generic Shift, Ctrl or Alt code of a modifier key, or 0.
uint16_t ModifierOf(uint16_t key) {
  if (key >= 0x10 && key <= 0x12) return key;
  // Left and right codes come in pairs, so halving the offset gives the generic code: 0xA3 is 0x10
  // + 3 / 2 = 0x11, Ctrl.
  if (key >= 0xA0 && key <= 0xA5) return static_cast<uint16_t>(0x10 + (key - 0xA0) / 2);
  return 0;
}

uint8_t ModifierBit(uint16_t generic) {
  return generic == 0x10 ? hid::BindingInput::kModShift
         : generic == 0x11 ? hid::BindingInput::kModCtrl
                           : hid::BindingInput::kModAlt;
}

class InputCapture final : public hid::IInputCapture, public InputCaptureHub::Sink {
 public:
  InputCapture(std::shared_ptr<InputCaptureHub> hub, const hid::InputCaptureOptions& options)
      : hub_(std::move(hub)), options_(options) {}
  // Detaching comes before the members are destroyed, so Feed cannot reach a queue that is gone.
  ~InputCapture() override { hub_->Detach(this); }

  void Start() override {
    hub_->WithSystem([this](hid::IInputSystem& system) {
      held_modifiers_ = system.GetModifiers();
      for (uint32_t user = 0; user < held_pad_.size(); ++user) {
        const Expected<hid::PadState> state = system.GetPadState(user);
        // A pad that cannot be read counts as having no buttons down.
        held_pad_[user] = state ? state->buttons : 0;
      }
    });
    {
      std::lock_guard lock(lock_);
      events_.clear();
    }
    // Attaching comes last, after the held state is read and old events are dropped, so the queue
    // holds only what arrives from here on.
    hub_->Attach(this);
  }

  void Take(const InputCaptureHub::Event& event) override {
    std::lock_guard lock(lock_);
    events_.push_back(event);
  }

  std::optional<hid::CapturedInput> Poll(int64_t now_ns) override {
    if (ended_) return std::nullopt;
    std::vector<InputCaptureHub::Event> events;
    {
      std::lock_guard lock(lock_);
      // Swapping keeps the lock short and lets Handle and Finish run without it.
      events.swap(events_);
    }
    for (const InputCaptureHub::Event& event : events) {
      // The first event that completes an input wins; the rest of the batch is dropped.
      if (std::optional<hid::CapturedInput> input = Handle(event, now_ns)) return Finish(*input);
    }
    const int64_t hold_ns = static_cast<int64_t>(options_.cancel_hold_ms) * 1'000'000;
    // Checked after the events, so an Escape release in this batch still counts as the key. Both
    // times are poll times: with 800 ms, the first poll at least 800,000,000 ns after the one that
    // saw the press cancels.
    if (escape_since_ >= 0 && now_ns - escape_since_ >= hold_ns) {
      ended_ = true;
      return std::nullopt;
    }
    std::optional<hid::CapturedInput> pad;
    bool triggers = false;
    hub_->WithSystem([&](hid::IInputSystem& system) {
      for (uint32_t user = 0; user < held_pad_.size(); ++user) {
        const Expected<hid::PadState> state = system.GetPadState(user);
        const uint16_t buttons = state ? state->buttons : 0;
        // Only buttons that are down now, were up at the last look and are in the mask count. One
        // held since Start must be let go and pressed again.
        const auto pressed = static_cast<uint16_t>(buttons & ~held_pad_[user] & options_.pad_buttons);
        held_pad_[user] = buttons;
        if (pressed && !pad) {
          // Keeps the lowest set bit when several go down together: 0x3000 gives 0x1000. The
          // result is only stored here, because Finish takes the hub's lock, which WithSystem is
          // holding.
          pad = hid::CapturedInput{.kind = hid::kCapturedPadButton, .virtual_key = static_cast<uint16_t>(pressed & -pressed)};
        }
        // Both triggers must be held on the same pad; one on each of two pads does not count.
        if (state && state->left_trigger > kTriggerHeld && state->right_trigger > kTriggerHeld) triggers = true;
      }
    });
    if (pad) return Finish(*pad);
    if (!triggers) {
      // Letting go of either trigger restarts the hold time from nothing.
      triggers_since_ = -1;
    } else if (triggers_since_ < 0) {
      triggers_since_ = now_ns;
    } else if (now_ns - triggers_since_ >= hold_ns) {
      ended_ = true;
    }
    return std::nullopt;
  }

  bool HasEnded() const override { return ended_; }

 private:
  // A key goes down: most keys are the input at once, with the modifiers held
  // (Shift+F). A modifier alone counts when it is let go with nothing pressed
  // meanwhile; Escape counts when it is let go before it cancels.
  std::optional<hid::CapturedInput> Handle(const InputCaptureHub::Event& event, int64_t now_ns) {
    if (event.virtual_key == 0) {
      if (event.wheel == 0) return std::nullopt;
      return hid::CapturedInput{.kind = hid::BindingInput::kKindWheel,
                                .modifiers = held_modifiers_,
                                .wheel = static_cast<int8_t>(event.wheel > 0 ? 1 : -1)};
    }
    const uint16_t modifier = ModifierOf(event.virtual_key);
    if (modifier != 0) {
      if (event.down) {
        held_modifiers_ |= ModifierBit(modifier);
        lone_modifier_ = modifier;
        return std::nullopt;
      }
      held_modifiers_ &= static_cast<uint8_t>(~ModifierBit(modifier));
      // With Ctrl down, Shift down, Ctrl up, the lone modifier is Shift, so the Ctrl release gives
      // nothing and a Shift release after it gives Shift. A modifier held since before Start was
      // never recorded here, so its release gives nothing either.
      if (lone_modifier_ != modifier) return std::nullopt;
      lone_modifier_ = 0;
      return hid::CapturedInput{.kind = hid::BindingInput::kKindKey, .virtual_key = modifier};
    }
    if (event.virtual_key == kEscape) {
      if (event.down) {
        escape_since_ = now_ns;
        return std::nullopt;
      }
      // A release without a press seen by this capture belongs to an Escape held since before
      // Start.
      if (escape_since_ < 0) return std::nullopt;
      escape_since_ = -1;
      return hid::CapturedInput{.kind = hid::BindingInput::kKindKey, .virtual_key = kEscape};
    }
    if (!event.down) return std::nullopt;
    lone_modifier_ = 0;
    return hid::CapturedInput{
        .kind = hid::BindingInput::kKindKey, .virtual_key = event.virtual_key, .modifiers = held_modifiers_};
  }

  hid::CapturedInput Finish(const hid::CapturedInput& input) {
    hub_->Detach(this);
    ended_ = false;
    return input;
  }

  std::shared_ptr<InputCaptureHub> hub_;
  hid::InputCaptureOptions options_;
  std::mutex lock_;
  std::vector<InputCaptureHub::Event> events_;
  uint8_t held_modifiers_ = 0;
  uint16_t lone_modifier_ = 0;
  int64_t escape_since_ = -1;
  int64_t triggers_since_ = -1;
  std::array<uint16_t, 4> held_pad_{};
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<hid::IInputCapture> MakeInputCapture(std::shared_ptr<InputCaptureHub> hub,
                                                     const hid::InputCaptureOptions& options) {
  return std::make_unique<InputCapture>(std::move(hub), options);
}

}  // namespace qel::app
