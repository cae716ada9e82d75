#pragma once

#include "guest/core/stream.h"

namespace corvale::guest::core {

// Holds the stream lock from construction to destruction. The holds of a
// thread are counted, so that a thread that parks after a read failure can
// give the lock up first (see ParkAfterReadFailure).
class StreamLockHold {
 public:
  explicit StreamLockHold(Guest& g);
  ~StreamLockHold();
  StreamLockHold(const StreamLockHold&) = delete;
  StreamLockHold& operator=(const StreamLockHold&) = delete;

 private:
  Guest& g_;
  u32 section_;
};

// A read that could not be issued or failed: sets the read-failure flag,
// leaves the stream lock as often as this thread holds it (so that other
// readers go on), and parks the thread for good. Never returns.
[[noreturn]] void ParkAfterReadFailure(Guest& g);

}  // namespace corvale::guest::core
