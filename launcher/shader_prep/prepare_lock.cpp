#include "launcher/shader_prep/prepare_lock.h"

namespace corvale::launcher {

bool TryTakePrepareLock(PrepareLockHandle& handle, const std::filesystem::path& path) {
  return !TryTakeFileLock(handle, path);
}

void ReleasePrepareLock(PrepareLockHandle& handle) noexcept { ReleaseFileLock(handle); }

}  // namespace corvale::launcher
