/*
 * Collects log lines in memory until a log file is opened, then writes them there and sends later
 * lines straight to the file. Write turns a message into a line and either appends it to held_ or
 * writes it to file_; Open clears out older logs, creates the file and empties held_ into it. One
 * mutex guards the held text, the file and the flags, so a line logged during Open lands either in
 * the held text or after it in the file.
 */
#include "runtime/base/run_log.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "os/files.h"
#include "os/system.h"

namespace qel::log {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeldFullLine = "[... later messages before the log file opened left out ...]\n";

int ProcessId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

std::string LineOf(const LogMessage& message) {
  // Whole milliseconds make %S print three decimals, as in 12:00:05.042.
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return fmt::format("{:%H:%M:%S} [{}] {}: {}\n", now, message.category ? message.category->Name() : "?",
                     LevelName(message.level), message.text);
}

// Removes the older logs of `name` in `folder` so that `keep` remain.
void RemoveOlderLogs(const fs::path& folder, std::string_view name, size_t keep) {
  std::vector<std::pair<fs::file_time_type, fs::path>> logs;
  std::error_code ec;
  const std::string prefix = std::string(name) + "-";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    std::error_code status_ec;
    if (!file.starts_with(prefix) || it->path().extension() != ".log" || !it->is_regular_file(status_ec)) continue;
    std::error_code time_ec;
    fs::file_time_type time = fs::last_write_time(it->path(), time_ec);
    // A file whose time can't be read counts as the oldest, so it is among the first to go.
    if (time_ec) time = fs::file_time_type::min();
    logs.emplace_back(time, it->path());
  }
  if (logs.size() <= keep) return;
  std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = keep; i < logs.size(); ++i) {
    std::error_code ignored;
    fs::remove(logs[i].second, ignored);
  }
}

}  // namespace

RunLogFile::RunLogFile() : registration_(GetLogger().AddSink(*this)) {}

RunLogFile::~RunLogFile() {
  // The sink is removed first (the last member ends first): no Write runs
  // while the file closes.
  std::lock_guard lock(lock_);
  if (file_ != nullptr) (void)corvale::os::CloseFile(std::exchange(file_, nullptr));
}

Expected<fs::path> RunLogFile::Open(const fs::path& folder, std::string_view name, size_t keep) {
  std::lock_guard lock(lock_);
  if (opened_) return MakeError(kErrorFailed, "the run's log is open already");
  std::error_code ec;
  // A folder that can't be made is the reason, not the "no such file" of the
  // file that would follow.
  if (std::error_code ignored; !fs::create_directories(folder, ec) && ec && !fs::is_directory(folder, ignored)) {
    return MakeError(kErrorIo, fmt::format("cannot make the log folder {}: {}", folder.string(), ec.message()));
  }
  // The new file doesn't exist yet, so a place is left for it: keep 5 leaves 4 older logs. The
  // test stops 0 from wrapping round to the largest size_t, which would remove nothing.
  RemoveOlderLogs(folder, name, keep > 0 ? keep - 1 : 0);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  fs::path path = folder / fmt::format("{}-{:%Y%m%d-%H%M%S}-{}.log", name, now, ProcessId());
  // The user's alone: a log tells of the user's folders and files.
  std::FILE* file = corvale::os::OpenOwnFile(path);
  if (file == nullptr) {
    return MakeError(kErrorIo, fmt::format("cannot write the log file {}: {}", path.string(),
                                           corvale::os::LastErrorText()));
  }
  // Set only once the file exists, so a failed Open can be tried again with held_ untouched.
  opened_ = true;
  file_ = file;
  path_ = path;
  (void)corvale::os::WriteFile(file_, held_.data(), held_.size());
  std::fflush(file_);
  held_.clear();
  held_.shrink_to_fit();
  return path;
}

fs::path RunLogFile::GetPath() const {
  std::lock_guard lock(lock_);
  return path_;
}

void RunLogFile::Write(const LogMessage& message) {
  // The line is made before the lock is taken, so formatting holds up no other thread.
  const std::string line = LineOf(message);
  std::lock_guard lock(lock_);
  if (file_ != nullptr) {
    (void)corvale::os::WriteFile(file_, line.data(), line.size());
    std::fflush(file_);
    return;
  }
  if (opened_ || held_full_) return;
  // With 1048500 bytes held, a line of 100 would pass 1048576, so the marker goes in instead.
  // held_full_ then turns away shorter lines that would still fit, which keeps gaps out of the
  // held text.
  if (held_.size() + line.size() > kHeldBytes) {
    held_ += kHeldFullLine;
    held_full_ = true;
    return;
  }
  held_ += line;
}

void RunLogFile::Flush() {
  std::lock_guard lock(lock_);
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace qel::log
