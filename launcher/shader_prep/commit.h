#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "launcher/common/result.h"
#include "launcher/shaders.h"

namespace corvale::launcher {

// Writes `bytes` to `target` so that the target is either the old file or the
// new one, never a mix: missing folders are created, the bytes go to the
// target's name with ".tmp" appended and are forced to disk; then, under the
// token's lock unless it is cancelled ("cancelled"), `before` runs (its
// failure is the result), the temporary file is renamed over the target
// ("can't replace '{}': {}"; the folder is flushed after the rename) and
// `after` runs. A failure of any kind, a cancel included, removes the
// temporary file; a write's or the rename's carries the system's error.
// Either step and the token may be empty.
WriteResult<void> CommitFile(CancelToken* token, const std::filesystem::path& target, std::string_view bytes,
                             const std::function<Result<void>()>& before, const std::function<void()>& after);

// Whether something may stand at `path`: true also when its status can't be
// read, so that the read that follows names what went wrong.
bool MayExist(const std::filesystem::path& path);

// Moves `file` to `target` (the file's name with ".old" appended when
// `target` is empty), first removing whatever is at the target:
// "can't set {} aside: {}".
Result<void> SetAside(const std::filesystem::path& file, const std::filesystem::path& target);

}  // namespace corvale::launcher
