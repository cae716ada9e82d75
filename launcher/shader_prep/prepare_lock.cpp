/*
 * Forwards the preparation lock to the launcher's file lock helpers and turns a failed attempt's
 * error code into the line to log.
 */
#include "launcher/shader_prep/prepare_lock.h"

#include <fmt/format.h>

#include "launcher/common/text.h"

namespace corvale::launcher {

bool TryTakePrepareLock(PrepareLockHandle& handle, const std::filesystem::path& path, std::error_code* why) {
  const std::error_code error = TryTakeFileLock(handle, path);
  // Written on success as well, so a caller that reuses its error code doesn't keep an old failure
  // in it.
  if (why) *why = error;
  return !error;
}

std::string PrepareLockProblem(const std::error_code& why, const std::filesystem::path& path) {
  if (IsLockHeldElsewhere(why)) return "shaders: another copy of the game is using the shader cache; not preparing it";
  return fmt::format("shaders: the shader cache's folder {} can't be written ({}); not preparing it. Make that folder "
                     "writable, or name another one with --paths.cache",
                     WideToUtf8(path.parent_path()), why.message());
}

void ReleasePrepareLock(PrepareLockHandle& handle) noexcept { ReleaseFileLock(handle); }

}  // namespace corvale::launcher
