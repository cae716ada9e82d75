#pragma once

// Helpers for tests of code that logs, writes files and keeps settings.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/log.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/settings.h"

namespace qel::testing {

// Collects the log's messages while it exists, as "level: message".
class LogCapture : public log::LogSink {
 public:
  LogCapture() : previous_(log::SetSink(this)) {}
  ~LogCapture() override { log::SetSink(previous_); }

  void Write(const log::LogCategory&, int level, std::string_view message) override {
    std::lock_guard lock(lock_);
    lines_.push_back(std::to_string(level) + ": " + std::string(message));
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(lock_);
    return lines_;
  }

  // The number of messages at `level` that contain every one of `parts`.
  int Count(int level, std::initializer_list<std::string_view> parts) const {
    int count = 0;
    for (const std::string& line : Lines()) {
      if (!line.starts_with(std::to_string(level) + ": ")) continue;
      bool all = true;
      for (std::string_view part : parts) all = all && line.find(part) != std::string::npos;
      count += all;
    }
    return count;
  }

 private:
  log::LogSink* previous_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// A fresh registry that GetSettingsRegistry returns while this exists. The
// owners registered in it are free again (and unfrozen) at the end; their
// values stay as they were set. An owner still registered in an enclosing
// registry cannot register in this one.
class ScopedSettingsRegistry {
 public:
  ScopedSettingsRegistry() : previous_(detail::ReplaceProcessSettingsRegistry(&registry_)) {}
  ~ScopedSettingsRegistry() { detail::ReplaceProcessSettingsRegistry(previous_); }
  ScopedSettingsRegistry(const ScopedSettingsRegistry&) = delete;
  ScopedSettingsRegistry& operator=(const ScopedSettingsRegistry&) = delete;

  SettingsRegistry& operator*() { return registry_; }
  SettingsRegistry* operator->() { return &registry_; }

 private:
  SettingsRegistry registry_;
  SettingsRegistry* previous_;
};

}  // namespace qel::testing
