#pragma once

// This run's log in a file of its own, in the program's log folder, which
// keeps the logs of the last few runs.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/base/error.h"
#include "runtime/base/log.h"

namespace qel::log {

// Receives every message from the moment it is made until it ends, as one
// line each ("HH:MM:SS.mmm [category] level: text", UTC). Until Open names
// the folder the messages are held (the first kHeldBytes of them); Open
// writes them first. Lines reach the file as they come (the file's buffer is
// written out after each), so a run that crashes leaves its log.
class RunLogFile final : public ILogSink {
 public:
  static constexpr size_t kHeldBytes = size_t{1} << 20;

  RunLogFile();
  ~RunLogFile() override;
  RunLogFile(const RunLogFile&) = delete;
  RunLogFile& operator=(const RunLogFile&) = delete;

  // Creates `folder`, removes the older "<name>-*.log" files there so that
  // with this run's `keep` remain (the newest by last write), and starts
  // "<name>-<UTC date and time>-<process id>.log", which only the user may
  // read (os::OpenOwnFile), with the messages held so far. Its path, or the reason it could not be made; after a failure the
  // messages are still held, for an Open elsewhere. Once it has succeeded,
  // no more.
  Expected<std::filesystem::path> Open(const std::filesystem::path& folder, std::string_view name, size_t keep);
  // The file's path; empty before a successful Open.
  std::filesystem::path GetPath() const;

  void Write(const LogMessage& message) override;
  void Flush() override;

 private:
  mutable std::mutex lock_;
  std::string held_;
  bool held_full_ = false;
  bool opened_ = false;
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  // Last: the sink goes first when the object ends.
  LogSinkRegistration registration_;
};

}  // namespace qel::log
