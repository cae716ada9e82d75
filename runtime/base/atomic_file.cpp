#include "runtime/base/atomic_file.h"

#include <fmt/format.h>

#include "os/files.h"

namespace qel {

Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
  const std::optional<corvale::os::AtomicWriteFailure> failed = corvale::os::WriteFileAtomically(path, contents);
  if (!failed) return {};
  const std::u8string shown = path.u8string();
  return MakeError(kErrorIo,
                   fmt::format("cannot {} {}: {}", failed->step, std::string(shown.begin(), shown.end()),
                               failed->error.message()),
                   static_cast<uint32_t>(failed->error.value()));
}

}  // namespace qel
