#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "runtime/base/utility.h"

namespace qel::log {

// Message levels. A category writes messages at or above its level.
enum Level : int {
  kTrace = 1,
  kDetail = 2,
  kInfo = 3,
  kWarning = 4,
  kError = 5,
  kOff = 6,
};

const char* LevelName(int level);

// A named stream of log messages with its own level. Categories are global
// objects of the module that writes to them and live for the whole process.
class LogCategory : NonCopyable {
 public:
  LogCategory(std::string_view name, std::string_view description, int level = kInfo);

  bool IsEnabled(int level) const { return level >= level_.load(std::memory_order_relaxed); }
  int GetLevel() const { return level_.load(std::memory_order_relaxed); }
  void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }

  std::string_view Name() const { return name_; }
  std::string_view Description() const { return description_; }

  // Every category created so far, in creation order.
  static const LogCategory* First();
  const LogCategory* Next() const { return next_; }

 private:
  std::string_view name_;
  std::string_view description_;
  std::atomic<int> level_;
  const LogCategory* next_ = nullptr;
};

// Where messages go. The default sink writes one line per message to stderr.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogCategory& category, int level, std::string_view message) = 0;
};

// One message as the logger's added sinks receive it.
struct LogMessage {
  const LogCategory* category = nullptr;
  int level = kInfo;
  std::string_view text;
  // Grows with every message of the process, in the order the added sinks
  // receive them.
  uint64_t stamp = 0;
};

// A sink added to the logger: it receives every message besides the main sink.
// Write runs on the thread that logs, with the logger's sink lock held: a
// sink must not log itself.
class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Write(const LogMessage& message) = 0;
  virtual void Flush() {}
};

// Removes an added sink from the logger.
struct LogSinkRemoval {
  ILogSink* sink;
  void operator()() const;
};

// Removes an added sink when it ends; by then no Write of that sink is running.
using LogSinkRegistration = ScopeGuard<LogSinkRemoval>;

class Logger : NonCopyable {
 public:
  // Adds `sink` until the returned guard ends.
  [[nodiscard]] LogSinkRegistration AddSink(ILogSink& sink);
  // Flushes every added sink.
  void Flush();
};

Logger& GetLogger();

// The category of the program's core: the runtime library, provider loading,
// settings and the application's lifecycle. Built on first use.
LogCategory& Core();

// Installs a sink (null restores the default) and returns the previous one.
LogSink* SetSink(LogSink* sink);

// How many messages the process has written so far, any category's, once
// each was written to the main sink.
uint64_t MessagesWritten();

namespace detail {
void WriteArgs(const LogCategory& category, int level, fmt::string_view format, fmt::format_args args);
}  // namespace detail

// Formats and writes a message. Callers check the level first (QEL_LOG does).
template <class... Args>
void Write(const LogCategory& category, int level, fmt::format_string<Args...> format, Args&&... args) {
  detail::WriteArgs(category, level, format, fmt::make_format_args(args...));
}

}  // namespace qel::log

// Level check first, so the arguments are not evaluated for a disabled level.
#define QEL_LOG(category, level, ...)                            \
  do {                                                           \
    if ((category).IsEnabled(level)) {                           \
      ::qel::log::Write((category), (level), __VA_ARGS__);       \
    }                                                            \
  } while (false)
