#include "runtime/base/log.h"

#include <cstdio>
#include <mutex>

namespace qel::log {
namespace {

std::atomic<const LogCategory*> g_first{nullptr};
std::atomic<LogCategory*> g_last{nullptr};
std::mutex g_registry_lock;

class StderrSink final : public LogSink {
 public:
  void Write(const LogCategory& category, int level, std::string_view message) override {
    std::lock_guard lock(lock_);
    fmt::print(stderr, "[{}] {}: {}\n", category.Name(), LevelName(level), message);
    std::fflush(stderr);
  }

 private:
  std::mutex lock_;
};

StderrSink g_stderr_sink;
std::atomic<LogSink*> g_sink{nullptr};

}  // namespace

const char* LevelName(int level) {
  switch (level) {
    case kTrace: return "trace";
    case kDetail: return "detail";
    case kInfo: return "info";
    case kWarning: return "warning";
    case kError: return "error";
    default: return "log";
  }
}

LogCategory::LogCategory(std::string_view name, std::string_view description, int level)
    : name_(name), description_(description), level_(level) {
  std::lock_guard lock(g_registry_lock);
  if (LogCategory* last = g_last.load()) {
    last->next_ = this;
  } else {
    g_first.store(this);
  }
  g_last.store(this);
}

const LogCategory* LogCategory::First() { return g_first.load(); }

LogCategory& Core() {
  static LogCategory core("core", "Core library, provider loading, settings and the app lifecycle");
  return core;
}

LogSink* SetSink(LogSink* sink) { return g_sink.exchange(sink); }

namespace detail {

void WriteArgs(const LogCategory& category, int level, fmt::string_view format, fmt::format_args args) {
  std::string message;
  try {
    message = fmt::vformat(format, args);
  } catch (const fmt::format_error& e) {
    message = fmt::format("(bad log format \"{}\": {})", std::string_view(format.data(), format.size()), e.what());
  }
  LogSink* sink = g_sink.load();
  (sink ? *sink : static_cast<LogSink&>(g_stderr_sink)).Write(category, level, message);
}

}  // namespace detail
}  // namespace qel::log
