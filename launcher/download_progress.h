#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "launcher/updater/feed.h"

namespace corvale::launcher {

// The three shapes in which the updater's download reports progress.
// The transport: bytes written so far; false stops the download.
using TransportProgress = std::function<bool(uint64_t written)>;
// Staging: bytes received and the package's size; false stops the download.
using StagingProgress = std::function<bool(uint64_t received, uint64_t total)>;
// Applying: bytes received and the package's size; a cancel flag stops it.
using ApplyProgress = std::function<void(uint64_t received, uint64_t total)>;

// Turns the transport's reports into staging reports: each count goes on with
// the signed package size of the checked update (read at every report), never
// a length the server announced. Answers true when there is no staging
// callback. Holds two references and nothing else, so it fits in a
// TransportProgress without allocating; what it refers to must outlive it.
class StagingProgressAdapter {
 public:
  StagingProgressAdapter(const StagingProgress& progress, const UpdateFeed& update)
      : progress_(&progress), update_(&update) {}

  bool operator()(uint64_t written) const {
    if (!*progress_) return true;
    return (*progress_)(written, update_->package.size);
  }

 private:
  const StagingProgress* progress_;
  const UpdateFeed* update_;
};

// Turns staging reports into apply reports and a cancel flag into a stop: passes
// each report on (when there is a callback), then reads the flag once and
// answers false when it is set.
class ApplyProgressAdapter {
 public:
  ApplyProgressAdapter(const ApplyProgress& progress, const std::atomic<bool>& cancel)
      : progress_(&progress), cancel_(&cancel) {}

  bool operator()(uint64_t received, uint64_t total) const {
    if (*progress_) (*progress_)(received, total);
    return !cancel_->load();
  }

 private:
  const ApplyProgress* progress_;
  const std::atomic<bool>* cancel_;
};

}  // namespace corvale::launcher
