// Files of the writable devices (content packages): creation, writes through a
// temporary file that replaces the file on close, deletion and searches; and
// the platform services the application hands to the kernel.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "os/files.h"
#include "runtime/base/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/objects.h"

namespace qel::kernel {
namespace {

log::LogCategory g_log("kernel.content", "Content files: writes, deletions and searches");

// The temporary file of a write ends in this; searches do not list it.
constexpr std::string_view kWritingSuffix = ".writing~";

// Guest words are big-endian: 0x00000112 is stored as the bytes 00 00 01 12. The copy through
// memcpy allows an address that is not aligned.
void PutWord(uint8_t* base, uint32_t address, uint32_t value) {
  const uint32_t raw = std::byteswap(value);
  std::memcpy(base + address, &raw, 4);
}

// Host error numbers become the codes the title sees; a number with no case of its own counts as a
// write fault.
uint32_t FromErrno(int error) {
  switch (error) {
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return kErrorDiskFull;
    case ENOENT:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    default:
      return kErrorWriteFault;
  }
}

// '*' matches any run of characters, '?' one character; letters match
// without regard to case.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // star is the place of the last '*' seen and resume the place in the name where the text after
  // it is being tried. On a mismatch that star takes one more character and matching restarts
  // behind it. For "*.sav" and "a.b.sav", the first '.' matches but 's' fails against 'b', so the
  // star grows until it covers "a.b" and ".sav" fits the rest.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over match an empty run, so "save*" accepts "save". An empty pattern accepts only
  // an empty name, so a search path that ends in a separator finds nothing.
  return p == pattern.size();
}

void FillFindData(uint8_t* base, uint32_t data, const detail::Find::Entry& entry) {
  // Clearing first also supplies the zero that ends the name, which is why the copy below stops
  // one byte short of the room.
  std::memset(base + data, 0, kFindDataSize);
  PutWord(base, data, entry.attributes);
  const auto ticks = static_cast<uint64_t>(entry.last_write_ticks);
  // The one time the host gives fills all three time fields, low word first. The size below has
  // its high word first: 0x100000005 puts 1 at offset 28 and 5 at offset 32.
  for (uint32_t time : {4u, 12u, kFindDataLastWrite}) {
    PutWord(base, data + time, static_cast<uint32_t>(ticks));
    PutWord(base, data + time + 4, static_cast<uint32_t>(ticks >> 32));
  }
  PutWord(base, data + 28, static_cast<uint32_t>(entry.size >> 32));
  PutWord(base, data + 32, static_cast<uint32_t>(entry.size));
  const size_t length = std::min<size_t>(entry.name.size(), kFindNameRoom - 1);
  std::memcpy(base + data + kFindDataName, entry.name.data(), length);
}

}  // namespace

// Opens a temporary file, not the target, so the old contents stay in place until CommitWrites
// moves the new file over them. The checks before that turn away a folder, an existing file under
// kCreateNew and a missing parent folder.
uint32_t Kernel::OpenFileForWriting(std::string_view guest_path, uint32_t disposition) {
  auto host = file_system_.ResolveWritable(guest_path);
  if (!host) {
    QEL_LOG(g_log, log::kWarning, "{}", host.error().message);
    SetLastError(kErrorPathNotFound);
    return kInvalidHandle;
  }
  std::error_code error;
  if (std::filesystem::is_directory(*host, error)) {
    SetLastError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  if (disposition == kCreateNew && std::filesystem::exists(*host, error)) {
    SetLastError(kErrorFileExists);
    return kInvalidHandle;
  }
  if (!std::filesystem::is_directory(host->parent_path(), error)) {
    SetLastError(kErrorPathNotFound);
    return kInvalidHandle;
  }
  // "slot.dat" is written as "slot.dat.writing~" in the same folder, so the final move stays
  // within one folder. Mode "wb" empties a temporary file left from before.
  std::filesystem::path temporary = *host;
  temporary += kWritingSuffix;
  std::FILE* stream = corvale::os::OpenFile(temporary, "wb");
  if (stream == nullptr) {
    // Saved at once, because logging may change errno before it is translated.
    const int failure = errno;
    QEL_LOG(g_log, log::kWarning, "kernel: \"{}\" cannot be created: {}", guest_path, std::strerror(failure));
    SetLastError(FromErrno(failure));
    return kInvalidHandle;
  }
  QEL_LOG(g_log, log::kDetail, "kernel: writing \"{}\" ({})", guest_path, host->string());
  return Insert(std::make_shared<detail::WritingFile>(stream, std::move(temporary), std::move(*host),
                                                       std::string(guest_path)));
}

bool Kernel::WriteFile(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out) {
  std::shared_ptr<detail::WritingFile> file;
  std::optional<uint64_t> limit;
  {
    std::lock_guard lock(lock_);
    // The shared pointer keeps the object alive once the lock is released, so the write to the
    // host does not hold up other kernel calls.
    file = LookupLocked<detail::WritingFile>(handle);
    limit = write_limit_;
  }
  if (!file) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // The sum is made in 64 bits: buffer 0xFFFFFFF0 with count 0x20 gives 0x100000010 instead of
  // wrapping round to 0x10.
  if (uint64_t{buffer} + count > ppc::GuestMemory::kSpaceSize) {
    SetLastError(kErrorNoAccess);
    return false;
  }
  // One guest thread writes a file at a time (the title's save code); the
  // object's fields are its own.
  uint32_t taken = count;
  uint32_t failure = kErrorSuccess;
  // A write that crosses the limit is cut, not dropped. With limit 100, 90 bytes written and count
  // 20, ten bytes are still written and counted, but the call fails with kErrorDiskFull.
  if (limit && file->written + count > *limit) {
    taken = static_cast<uint32_t>(*limit > file->written ? *limit - file->written : 0);
    failure = kErrorDiskFull;
  }
  // A failure sticks: later writes take nothing, and CommitWrites discards the temporary file
  // instead of saving one with a gap.
  if (file->failed) {
    taken = 0;
    failure = kErrorWriteFault;
  } else if (taken != 0 && !corvale::os::WriteFile(file->stream, base() + buffer, taken)) {
    failure = FromErrno(errno);
    taken = 0;
  }
  file->written += taken;
  // The count is stored before the failure test, so the title also gets it when the call fails.
  if (count_out != 0) PutWord(base(), count_out, taken);
  if (failure != kErrorSuccess) {
    QEL_LOG(g_log, log::kWarning, "kernel: write of {} bytes to \"{}\" failed (error {}); the file keeps its old bytes",
            count, file->guest_path, failure);
    file->failed = true;
    SetLastError(failure);
    return false;
  }
  return true;
}

// Flush, close and move must run in this order: moving first could leave the target's name on data
// that never reached the disk. The move runs only if both earlier steps succeed, so a failure
// leaves the old file alone.
bool Kernel::CommitWrites(detail::WritingFile& file) {
  if (file.failed) {
    file.Discard();
    // Counts as success here because WriteFile has already reported the failure to the title.
    return true;
  }
  // Taken out of the object first, so that nothing can close the stream a second time through it.
  std::FILE* stream = std::exchange(file.stream, nullptr);
  const bool flushed = corvale::os::FlushFileToDisk(stream);
  const int flush_error = errno;
  const bool closed = corvale::os::CloseFile(stream);
  std::error_code moved;
  if (flushed && closed) moved = corvale::os::MoveFileReplacing(file.temporary, file.target);
  if (!flushed || !closed || moved) {
    const std::string reason = moved ? moved.message() : std::strerror(flush_error);
    QEL_LOG(g_log, log::kError, "kernel: \"{}\" could not be saved ({}); the file keeps its old bytes",
            file.guest_path, reason);
    // A failed removal is ignored, so the title gets the error that stopped the save.
    std::error_code ignored;
    std::filesystem::remove(file.temporary, ignored);
    SetLastError(moved ? FromErrno(moved.value()) : FromErrno(flush_error));
    return false;
  }
  return true;
}

// The limit is on the total bytes of each file, not of each call, and an empty value lifts it.
// WriteFile reads it anew on every call, so it also affects files already open.
void Kernel::LimitWritesForTesting(std::optional<uint64_t> bytes) {
  std::lock_guard lock(lock_);
  write_limit_ = bytes;
}

bool Kernel::DeleteFile(std::string_view guest_path) {
  auto host = file_system_.ResolveWritable(guest_path);
  if (!host) {
    QEL_LOG(g_log, log::kWarning, "{}", host.error().message);
    SetLastError(kErrorPathNotFound);
    return false;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(*host, error)) {
    // Something that exists but is no regular file, such as a folder, gives access denied.
    SetLastError(std::filesystem::exists(*host, error) ? kErrorAccessDenied : kErrorFileNotFound);
    return false;
  }
  if (!std::filesystem::remove(*host, error)) {
    SetLastError(FromErrno(error.value()));
    return false;
  }
  return true;
}

// Collects the whole listing up front, fills in the first entry and leaves the rest to
// FindNextFile. Files created or deleted later do not change a running search.
uint32_t Kernel::FindFirstFile(std::string_view guest_pattern, uint32_t data) {
  // The folder part resolves like any path; the last component is the pattern.
  const size_t split = guest_pattern.find_last_of(":\\/");
  if (split == std::string_view::npos) {
    SetLastError(kErrorPathNotFound);
    return kInvalidHandle;
  }
  // "d:\saves\*.dat" splits into "*.dat" and "d:\saves\". The separator stays with the folder, so
  // "d:*.dat" still leaves "d:", which names a device.
  const std::string_view pattern = guest_pattern.substr(split + 1);
  std::string folder_path(guest_pattern.substr(0, split + 1));
  auto folder = file_system_.ResolveWritable(folder_path);
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) {
    if (!folder) QEL_LOG(g_log, log::kWarning, "{}", folder.error().message);
    SetLastError(kErrorPathNotFound);
    return kInvalidHandle;
  }

  std::vector<detail::Find::Entry> entries;
  auto root = file_system_.ResolveWritable(folder_path.substr(0, folder_path.find(':') + 1));
  // The two dot entries are offered only below the device's own folder, and only if the pattern
  // accepts them.
  if (root && *root != *folder) {
    for (const char* dot : {".", ".."}) {
      if (MatchesPattern(pattern, dot)) entries.push_back({dot, kAttributeDirectory, 0, 0});
    }
  }
  std::vector<detail::Find::Entry> found;
  for (const auto& item : std::filesystem::directory_iterator(*folder, error)) {
    std::string name = item.path().filename().string();
    if (name.ends_with(kWritingSuffix) || !MatchesPattern(pattern, name)) continue;
    const auto info = corvale::os::QueryFile(item.path());
    // An item that cannot be queried, for example one deleted since it was listed, is left out
    // without ending the search.
    if (!info) continue;
    uint32_t attributes = info->folder ? kAttributeDirectory : 0;
    if (info->read_only) attributes |= kAttributeReadOnly;
    found.push_back({std::move(name), attributes == 0 ? kAttributeNormal : attributes, info->size,
                     info->last_write_ticks});
  }
  // The directory iterator promises no order; sorting by name makes searches repeatable. The dot
  // entries are kept apart until afterwards, so they stay in front.
  std::ranges::sort(found, {}, &detail::Find::Entry::name);
  entries.insert(entries.end(), found.begin(), found.end());
  if (entries.empty()) {
    SetLastError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  FillFindData(base(), data, entries.front());
  auto find = std::make_shared<detail::Find>(std::move(entries));
  find->next = 1;
  return Insert(std::move(find));
}

bool Kernel::FindNextFile(uint32_t handle, uint32_t data) {
  // Held to the end because the call both reads and advances the search's position.
  std::lock_guard lock(lock_);
  auto find = LookupLocked<detail::Find>(handle);
  if (!find) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  FillFindData(base(), data, find->entries[find->next++]);
  return true;
}

void Kernel::SetPlatformServices(const PlatformServices& services) {
  std::lock_guard lock(lock_);
  services_ = services;
}

PlatformServices Kernel::platform_services() {
  std::lock_guard lock(lock_);
  return services_;
}

void Kernel::SetContentFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(lock_);
  content_folder_ = folder;
}

std::filesystem::path Kernel::content_folder() {
  std::lock_guard lock(lock_);
  return content_folder_;
}

void Kernel::NotePadConnection(uint32_t user, bool connected) {
  if (user >= kPadUsers) return;
  {
    std::lock_guard lock(lock_);
    // A repeated report of the same state stops here, so the title is notified only of changes.
    // The notification itself is posted after the lock is released.
    if (pad_connected_[user] == connected) return;
    pad_connected_[user] = connected;
  }
  QEL_LOG(g_log, log::kInfo, "kernel: pad {} {}", user, connected ? "plugged in" : "pulled out");
  PostNotification(kNotifyInputDevicesChanged, 0);
}

}  // namespace qel::kernel
