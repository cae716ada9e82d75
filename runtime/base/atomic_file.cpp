/*
 * Adapts the OS seam's atomic write to this runtime's errors: a failure becomes a kErrorIo Error
 * with AtomicWriteFailureText as its message and the system's error number as its detail.
 */
#include "runtime/base/atomic_file.h"

#include <fmt/format.h>

namespace qel {

Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                   corvale::os::MissingFolder folder) {
  const std::optional<corvale::os::AtomicWriteFailure> failed = corvale::os::WriteFileAtomically(path, contents, folder);
  if (!failed) return {};
  return MakeError(kErrorIo, AtomicWriteFailureText(*failed, path), static_cast<uint32_t>(failed->error.value()));
}

std::string AtomicWriteFailureText(const corvale::os::AtomicWriteFailure& failed, const std::filesystem::path& path) {
  // u8string gives UTF-8 whatever the platform's native path encoding; its char8_t units are
  // copied into a std::string because fmt's narrow format doesn't take them.
  const std::u8string shown = path.u8string();
  return fmt::format("cannot {} {}: {}", corvale::os::AtomicWriteStepText(failed.step),
                     std::string(shown.begin(), shown.end()), failed.error.message());
}

std::optional<NoRoomWords> WordsForNoRoom(corvale::os::NoRoom room) {
  switch (room) {
    case corvale::os::NoRoom::kDriveFull: return NoRoomWords{"the drive is full", "Free up some space on it"};
    // The views point at string literals, so they stay valid after the return.
    case corvale::os::NoRoom::kQuotaUsedUp:
      return NoRoomWords{"you've used up your quota of space on the drive: it takes no more of your files",
                         "Delete some of your files there"};
    case corvale::os::NoRoom::kNone: break;
  }
  return std::nullopt;
}

}  // namespace qel
