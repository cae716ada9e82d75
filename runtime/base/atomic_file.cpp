#include "runtime/base/atomic_file.h"

#include <fmt/format.h>

namespace qel {

Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                   corvale::os::MissingFolder folder) {
  const std::optional<corvale::os::AtomicWriteFailure> failed = corvale::os::WriteFileAtomically(path, contents, folder);
  if (!failed) return {};
  const std::u8string shown = path.u8string();
  return MakeError(kErrorIo,
                   fmt::format("cannot {} {}: {}", corvale::os::AtomicWriteStepText(failed->step),
                               std::string(shown.begin(), shown.end()), failed->error.message()),
                   static_cast<uint32_t>(failed->error.value()));
}

}  // namespace qel
