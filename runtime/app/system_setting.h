#pragma once

// The typed setting that the runtime's own systems declare their options
// with: bool, int and string. The value in effect of a bool or int is read
// with one atomic load; every store parses its text first, commits under the
// setting's lock through the base's hooks and tells the listeners afterwards.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/base/settings.h"

namespace qel::app {

template <class T>
class SystemSetting final : public SettingBase {
  static constexpr bool kScalar = std::is_same_v<T, bool> || std::is_same_v<T, int32_t>;
  static_assert(kScalar || std::is_same_v<T, std::string>, "bool, int32_t or std::string");
  using Effect = std::conditional_t<kScalar, std::atomic<T>, T>;

  static constexpr SettingType kType = std::is_same_v<T, bool>      ? kSettingBool
                                       : std::is_same_v<T, int32_t> ? kSettingInt32
                                                                    : kSettingString;

 public:
  SystemSetting(SettingOwner& owner, std::string_view name, T default_value, std::string_view description)
      : SettingBase(owner, name, kType, description), default_(default_value), stored_(default_), effect_(default_) {}
  ~SystemSetting() override = default;

  // The value in effect.
  T Get() const {
    if constexpr (kScalar) {
      return effect_.load(std::memory_order_acquire);
    } else {
      std::lock_guard lock(lock_);
      return effect_;
    }
  }

 protected:
  Expected<void> Store(SettingLayer layer, std::string_view text, CommitKind kind) override {
    T parsed{};
    if (!detail::ParseSetting(text, parsed)) return StoreFailed(text, kind);
    bool apply = false;
    {
      std::lock_guard lock(lock_);
      if (Expected<void> admitted = Admit(layer, kind); !admitted) return admitted;
      const bool changed = parsed != stored_;
      const bool differs_from_effect = parsed != EffectValue();
      stored_ = std::move(parsed);
      apply = FinishCommit(layer, kind, changed, differs_from_effect);
      if (apply) {
        if constexpr (kScalar) {
          effect_.store(stored_, std::memory_order_release);
        } else {
          effect_ = stored_;
        }
        AdvanceGeneration();
      }
    }
    if (apply) Notify();
    return {};
  }

  std::string RenderValue() const override {
    std::lock_guard lock(lock_);
    return detail::RenderSetting(stored_);
  }
  std::string RenderDefault() const override { return detail::RenderSetting(default_); }
  SettingSnapshot Snapshot() const override {
    std::lock_guard lock(lock_);
    return {GetLayer(), detail::RenderSetting(stored_)};
  }
  void Synchronize() const override { std::lock_guard lock(lock_); }

 private:
  T EffectValue() const {
    if constexpr (kScalar) {
      return effect_.load(std::memory_order_relaxed);
    } else {
      return effect_;
    }
  }

  const T default_;
  T stored_;
  Effect effect_;
  mutable std::mutex lock_;
};

}  // namespace qel::app
