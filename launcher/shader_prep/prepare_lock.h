#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/common/file_lock.h"

namespace corvale::launcher {

// The preparation lock: the lock (FileLock) of the empty file ".prepare.lock"
// in the shader cache folder, held for as long as the launcher keeps the
// handle. It keeps two running copies of the program from preparing the same
// cache at once; the file is never written nor deleted.
using PrepareLockHandle = FileLockHandle;
inline constexpr PrepareLockHandle kNoPrepareLock = kNoFileLock;

// True when the lock is held: at once when `handle` already holds it;
// otherwise creates the lock file's folder and the file as needed, opens it
// and locks its first byte without waiting, keeping the open file in `handle`.
// False when the file can't be opened or another process holds the lock;
// then `why`, when given, says which (IsLockHeldElsewhere, or the system's
// reason). The handle is not passed on to programs that this process starts.
bool TryTakePrepareLock(PrepareLockHandle& handle, const std::filesystem::path& path,
                        std::error_code* why = nullptr);

// The log line of a start that could not take the lock for `why`: another
// copy of the game holds it, or the cache folder can't be written (which it
// names, with what to do).
std::string PrepareLockProblem(const std::error_code& why, const std::filesystem::path& path);

// Closes a held handle, which drops the lock; the file stays. Never fails.
void ReleasePrepareLock(PrepareLockHandle& handle) noexcept;

}  // namespace corvale::launcher
