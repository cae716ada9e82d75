#pragma once

// The typed setting that every settings owner of the program declares its
// options with: bool, int, double and string.
//
// A setting holds its default, the stored value (what the settings file, the
// command line, the player or code last set) and the value in effect (what the
// program runs with). A store parses its text before it takes the setting's
// lock, commits under the lock through the base's hooks, and tells the
// listeners after the lock is released. The value in effect of a bool, int or
// double is read with one atomic load and no lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/base/settings.h"

namespace qel {

template <class T>
struct SettingTypeOf;
template <>
struct SettingTypeOf<bool> : std::integral_constant<SettingType, kSettingBool> {};
template <>
struct SettingTypeOf<int32_t> : std::integral_constant<SettingType, kSettingInt32> {};
template <>
struct SettingTypeOf<double> : std::integral_constant<SettingType, kSettingDouble> {};
template <>
struct SettingTypeOf<std::string> : std::integral_constant<SettingType, kSettingString> {};
template <>
struct SettingTypeOf<std::filesystem::path> : std::integral_constant<SettingType, kSettingString> {};

// `Lock` is the setting's non-recursive mutex; tests put an instrumented one in.
template <class T, class Lock = std::mutex>
class Setting : public SettingBase {
  static constexpr bool kScalar = std::is_arithmetic_v<T>;
  using Effect = std::conditional_t<kScalar, std::atomic<T>, T>;
  static_assert(std::atomic<std::conditional_t<kScalar, T, int>>::is_always_lock_free,
                "scalar values in effect are read without a lock");

 public:
  Setting(SettingOwner& owner, std::string_view name, T default_value, std::string_view description)
      : SettingBase(owner, name, SettingTypeOf<T>::value, description),
        default_(default_value),
        stored_(default_),
        effect_(default_) {}

  Setting(SettingOwner& owner, std::string_view name, T default_value, std::string_view description,
          std::vector<std::string> allowed_values, uint8_t apply_timing)
      : Setting(owner, name, std::move(default_value), description) {
    EditConstraints().allowed_values = std::move(allowed_values);
    EditConstraints().apply_timing = apply_timing;
  }

  ~Setting() override = default;

  // The value in effect.
  T Get() const {
    if constexpr (kScalar) {
      return effect_.load(std::memory_order_acquire);
    } else {
      std::lock_guard lock(lock_);
      return effect_;
    }
  }

  // Sets the value from code (checked against the constraints like any text).
  Expected<void> Set(const T& value) { return SetFromCode(detail::RenderSetting(value)); }

 protected:
  Expected<void> Store(SettingLayer layer, std::string_view text, CommitKind kind) override {
    T parsed{};
    if (!detail::ParseSetting(text, parsed)) return StoreFailed(text, kind);
    bool apply = false;
    {
      std::unique_lock lock(lock_);
      if (Expected<void> admitted = Admit(layer, kind); !admitted) return admitted;
      const std::string parsed_text = detail::RenderSetting(parsed);
      const bool changed = parsed_text != detail::RenderSetting(stored_);
      const bool differs_from_effect = parsed_text != detail::RenderSetting(EffectValue());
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

  // The lock, for tests that watch it.
  Lock& GetLock() const { return lock_; }

 private:
  // Under the lock.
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
  mutable Lock lock_;
};

extern template class Setting<bool>;
extern template class Setting<int32_t>;
extern template class Setting<double>;
extern template class Setting<std::string>;
extern template class Setting<std::filesystem::path>;

}  // namespace qel
