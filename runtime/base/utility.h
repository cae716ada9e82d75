#pragma once

#include <type_traits>
#include <utility>

namespace qel {

// Base of classes that can be neither copied nor moved.
class NonCopyable {
 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

// Runs a callable when the scope ends, unless dismissed.
template <class F>
class ScopeGuard : NonCopyable {
 public:
  explicit ScopeGuard(F fn) noexcept(std::is_nothrow_move_constructible_v<F>) : fn_(std::move(fn)) {}
  ~ScopeGuard() {
    if (active_) fn_();
  }
  void Dismiss() noexcept { active_ = false; }

 private:
  F fn_;
  bool active_ = true;
};

}  // namespace qel
