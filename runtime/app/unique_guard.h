#pragma once

#include <functional>
#include <utility>

namespace qel {

// A movable guard that runs its action once: when it is destroyed, reset, or
// replaced by another guard. Host services hand these out for registrations
// and threads that the receiver ends by dropping the guard.
class UniqueGuard {
 public:
  UniqueGuard() = default;
  explicit UniqueGuard(std::move_only_function<void()> action) : action_(std::move(action)) {}
  UniqueGuard(UniqueGuard&& other) noexcept : action_(std::exchange(other.action_, nullptr)) {}
  UniqueGuard& operator=(UniqueGuard&& other) noexcept {
    if (this != &other) {
      Reset();
      action_ = std::exchange(other.action_, nullptr);
    }
    return *this;
  }
  UniqueGuard(const UniqueGuard&) = delete;
  UniqueGuard& operator=(const UniqueGuard&) = delete;
  ~UniqueGuard() { Reset(); }

  // Runs the action now (once) and leaves the guard empty.
  void Reset() {
    if (auto action = std::exchange(action_, nullptr)) action();
  }
  // Leaves the guard empty without running the action.
  void Dismiss() { action_ = nullptr; }

  explicit operator bool() const { return static_cast<bool>(action_); }

 private:
  std::move_only_function<void()> action_;
};

}  // namespace qel
