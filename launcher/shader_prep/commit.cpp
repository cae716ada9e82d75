/*
 * Puts a finished file in place of an old one, or moves the old one out of the way. CommitFile
 * does the slow write before it takes the token's lock, so just the swap runs under it, and
 * SetAside can serve as its `before` step.
 */
#include "launcher/shader_prep/commit.h"

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

WriteResult<void> CommitFile(CancelToken* token, const fs::path& target, std::string_view bytes,
                             const std::function<Result<void>()>& before, const std::function<void()>& after) {
  WriteResult<fs::path> written = WriteTemporaryFile(target, bytes, os::MissingFolder::kMake);
  if (!written) return std::unexpected(std::move(written.error()));
  const fs::path& temporary = *written;

  auto replace = [&]() -> WriteResult<void> {
    if (before) {
      // The new bytes are already on disk here, so a `before` that moves the old target away does
      // it at the last moment.
      if (Result<void> ready = before(); !ready) return ready;
    }
    if (std::error_code moved = os::MoveFileReplacing(temporary, target)) {
      return Fail(fmt::format("can't replace '{}': {}", WideToUtf8(target), moved.message()), moved);
    }
    if (after) after();
    return {};
  };
  WriteResult<void> result = token != nullptr ? token->RunUnlessCancelled(replace) : replace();
  if (!result) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return result;
}

bool MayExist(const fs::path& path) {
  std::error_code error;
  // For a path that just doesn't exist, exists() leaves `error` clear and the result is false.
  return fs::exists(path, error) || error;
}

Result<void> SetAside(const fs::path& file, const fs::path& target) {
  fs::path aside = target;
  if (aside.empty()) {
    aside = file;
    // Keeps the extension: "a.bin" becomes "a.bin.old".
    aside += ".old";
  }
  std::error_code ignored;
  fs::remove(aside, ignored);
  if (std::error_code moved = os::MoveFileReplacing(file, aside)) {
    return Fail(fmt::format("can't set {} aside: {}", WideToUtf8(file), moved.message()));
  }
  return {};
}

}  // namespace corvale::launcher
