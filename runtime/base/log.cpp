#include "runtime/base/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fmt/format.h>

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

// The added sinks. Messages reach them under the lock, so their stamps
// arrive in order and removing a sink waits for a Write under way.
std::mutex g_sinks_lock;
std::vector<ILogSink*> g_sinks;
std::atomic<size_t> g_sink_count{0};
std::atomic<uint64_t> g_stamp{0};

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

uint64_t MessagesWritten() { return g_stamp.load(); }

LogSinkRegistration Logger::AddSink(ILogSink& sink) {
  {
    std::lock_guard lock(g_sinks_lock);
    g_sinks.push_back(&sink);
    g_sink_count.store(g_sinks.size());
  }
  return LogSinkRegistration(LogSinkRemoval{&sink});
}

void LogSinkRemoval::operator()() const {
  std::lock_guard lock(g_sinks_lock);
  if (const auto it = std::find(g_sinks.begin(), g_sinks.end(), sink); it != g_sinks.end()) g_sinks.erase(it);
  g_sink_count.store(g_sinks.size());
}

void Logger::Flush() {
  std::lock_guard lock(g_sinks_lock);
  for (ILogSink* sink : g_sinks) sink->Flush();
}

Logger& GetLogger() {
  static Logger logger;
  return logger;
}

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
  if (g_sink_count.load() == 0) {
    g_stamp.fetch_add(1);
    return;
  }
  std::lock_guard lock(g_sinks_lock);
  const LogMessage record{&category, level, message, g_stamp.fetch_add(1) + 1};
  for (ILogSink* added : g_sinks) added->Write(record);
}

}  // namespace detail
}  // namespace qel::log
