#pragma once

// One running copy of the game for each home: the copy that runs holds the
// lock (FileLock) of "running.lock" in the configuration folder from the
// start of the launcher's flow to its end, and the system drops it when the
// process ends, however it ends (a crashed copy locks nobody out). The
// holder's process id follows the locked byte, so that a second start can
// name it and bring its window forward.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "launcher/common/file_lock.h"

namespace corvale::launcher {

// What a start found of the lock.
struct InstanceLock {
  FileLock lock;                       // held: this copy runs
  bool another_runs = false;           // another copy holds it: this one must end
  std::optional<int> holder;           // that copy's process id, when it can be read
  std::error_code why;                 // neither: the lock couldn't be had, and this copy runs without it
};

// How long a copy started by the holder (a restart: after an update, or to
// take a change of settings into effect) waits for the holder to end.
inline constexpr std::chrono::milliseconds kHandOverWait = std::chrono::seconds(30);

// Takes the lock at `path` without waiting and leaves this process's id after
// it. When another copy holds it and that copy is `starter` (the process that
// started this one), waits up to `hand_over` for it to end and takes it then.
InstanceLock TakeInstanceLock(const std::filesystem::path& path, std::optional<int> starter,
                              std::chrono::milliseconds hand_over = kHandOverWait);

// What a second start says when another copy runs (process `holder`, when
// known).
std::string AlreadyRunningText(std::optional<int> holder);

}  // namespace corvale::launcher
