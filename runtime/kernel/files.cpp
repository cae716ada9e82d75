// Files of the title file system: opening for reading, reads at once or
// overlapped (queued to the kernel's reader thread), sizes, attributes and
// directory creation.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "os/files.h"
#include "runtime/base/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/objects.h"

namespace qel::kernel {
namespace {

log::LogCategory g_log("kernel.files", "Title file system and file reads");

uint32_t ReadGuestWord(const uint8_t* base, uint32_t address) {
  uint32_t raw;
  std::memcpy(&raw, base + address, 4);
  return std::byteswap(raw);
}

void WriteGuestWord(uint8_t* base, uint32_t address, uint32_t value) {
  const uint32_t raw = std::byteswap(value);
  std::memcpy(base + address, &raw, 4);
}

// The 64-bit sum cannot wrap, and a range that ends exactly at the end of the space still fits.
bool FitsGuestSpace(uint32_t address, uint32_t count) {
  return uint64_t{address} + count <= ppc::GuestMemory::kSpaceSize;
}

}  // namespace

uint32_t Kernel::OpenFile(std::string_view guest_path, uint32_t access, uint32_t disposition) {
  // Only plain write access goes this way; read and write together falls through to the refusal
  // below.
  if (access == kGenericWrite && (disposition == kCreateNew || disposition == kCreateAlways)) {
    return OpenFileForWriting(guest_path, disposition);
  }
  if ((access & ~kGenericRead) != 0 || disposition != kOpenExisting) {
    QEL_LOG(g_log, log::kWarning, "kernel: open of \"{}\" with access {:08X}, disposition {} refused: read only",
            guest_path, access, disposition);
    SetLastError(kErrorAccessDenied);
    return kInvalidHandle;
  }
  auto host = file_system_.Resolve(guest_path);
  if (!host) {
    QEL_LOG(g_log, log::kWarning, "{}", host.error().message);
    SetLastError(kErrorPathNotFound);
    return kInvalidHandle;
  }
  auto opened = corvale::os::SharedReadFile::Open(*host);
  if (!opened) {
    SetLastError(opened.error() == std::errc::no_such_file_or_directory ? kErrorFileNotFound : kErrorAccessDenied);
    return kInvalidHandle;
  }
  QEL_LOG(g_log, log::kDetail, "kernel: opened \"{}\" ({})", guest_path, host->string());
  return Insert(std::make_shared<detail::File>(std::move(*opened), std::string(guest_path)));
}

// Without an overlapped block the read runs here from the file's own position and moves it on.
// With one, the request carries its own offset, goes to the reader thread, and the position is
// left alone.
bool Kernel::ReadFile(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped) {
  std::unique_lock lock(lock_);
  auto file = LookupLocked<detail::File>(handle);
  if (!file) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (!FitsGuestSpace(buffer, count)) {
    SetLastError(kErrorNoAccess);
    return false;
  }

  if (overlapped == 0) {
    const uint64_t position = file->position;
    // The host read runs without the lock so that other kernel calls can go on; the shared pointer
    // keeps the file open meanwhile.
    lock.unlock();
    const int64_t n = file->host.ReadAt(position, base() + buffer, count);
    if (n < 0) {
      SetLastError(kErrorReadFault);
      return false;
    }
    lock.lock();
    file->position = position + static_cast<uint64_t>(n);
    if (count_out) WriteGuestWord(base(), count_out, static_cast<uint32_t>(n));
    // Reading at the end is a success with count 0 here, whereas an overlapped read reports the
    // end as an error.
    return true;
  }

  auto request = std::make_unique<detail::ReadRequest>();
  request->file = file;
  // The guest block holds the status at 0, the count at 4, the offset's low word at 8 and high
  // word at 12, and an event handle at 16. Low word 0x10 and high word 1 give offset 0x100000010.
  request->offset = ReadGuestWord(base(), overlapped + 8) | uint64_t{ReadGuestWord(base(), overlapped + 12)} << 32;
  request->buffer = buffer;
  request->count = count;
  request->overlapped = overlapped;
  if (const uint32_t event = ReadGuestWord(base(), overlapped + 16)) {
    request->event = LookupLocked<detail::Event>(event);
    // Reset before the request is queued, so that a signal left from an earlier read is not taken
    // for this one.
    if (request->event) request->event->Reset();
  }
  WriteGuestWord(base(), overlapped + 4, 0);
  // Set under the lock and before queuing; otherwise the reader could finish first and have its
  // final status overwritten with pending.
  WriteGuestWord(base(), overlapped, kStatusPending);
  if (count_out) WriteGuestWord(base(), count_out, 0);
  reads_.push_back(std::move(request));
  lock.unlock();
  changed_.notify_all();
  SetLastError(kErrorIoPending);
  // False with kErrorIoPending is the normal outcome of a queued read, not a failure.
  return false;
}

// The reader thread's loop: it serves requests one at a time in the order they were queued.
void Kernel::RunReads() {
  std::unique_lock lock(lock_);
  for (;;) {
    // A stop ends the loop only once the queue is empty, so queued reads are still completed. A
    // hold with reads waiting blocks even a stop, so it must be lifted first.
    changed_.wait(lock, [&] { return (!reads_.empty() && !hold_reads_) || (stop_reader_ && reads_.empty()); });
    if (reads_.empty()) return;
    std::unique_ptr<detail::ReadRequest> request = std::move(reads_.front());
    reads_.pop_front();
    // CompleteRead takes lock_ itself to publish the outcome, and the host read should not block
    // other calls.
    lock.unlock();
    CompleteRead(*request);
    request.reset();  // the file may close here, outside the lock
    lock.lock();
  }
}

void Kernel::CompleteRead(detail::ReadRequest& request) {
  const int64_t n = request.file->host.ReadAt(request.offset, base() + request.buffer, request.count);
  uint32_t status = kStatusSuccess;
  if (n < 0) {
    QEL_LOG(g_log, log::kError, "kernel: read of \"{}\" at {:#x} failed: {}", request.file->guest_path,
            request.offset, std::strerror(errno));
    status = kStatusDeviceError;
  } else if (n == 0 && request.count != 0) {
    // No bytes for a request that wanted some means the end of the file. A short read is a success
    // with a smaller count, and so is a request for zero bytes.
    status = kStatusEndOfFile;
  }
  {
    std::lock_guard lock(lock_);
    // The count goes in before the status, because a status other than pending is what marks the
    // read as finished. The event is set last, when both are in place.
    WriteGuestWord(base(), request.overlapped + 4, n < 0 ? 0 : static_cast<uint32_t>(n));
    WriteGuestWord(base(), request.overlapped, status);
    if (request.event) request.event->Set();
  }
  changed_.notify_all();
}

// The handle is only checked; the outcome comes from the guest's overlapped block, where
// CompleteRead left it.
bool Kernel::GetOverlappedResult(uint32_t handle, uint32_t overlapped, uint32_t count_out, bool wait) {
  std::unique_lock lock(lock_);
  if (!LookupLocked<detail::File>(handle)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // changed_ is also signalled for other requests and for holds, so the status is read again after
  // each wake. The wait releases the lock, which lets CompleteRead store its outcome.
  while (ReadGuestWord(base(), overlapped) == kStatusPending) {
    if (!wait) {
      SetLastError(kErrorIoIncomplete);
      return false;
    }
    changed_.wait(lock);
  }
  const uint32_t count = ReadGuestWord(base(), overlapped + 4);
  // Stored before the status is judged, so the title gets a count on failure too.
  if (count_out) WriteGuestWord(base(), count_out, count);
  switch (ReadGuestWord(base(), overlapped)) {
    case kStatusSuccess:
      return true;
    case kStatusEndOfFile:
      SetLastError(kErrorHandleEof);
      return false;
    default:
      SetLastError(kErrorReadFault);
      return false;
  }
}

void Kernel::HoldReads(bool hold) {
  {
    std::lock_guard lock(lock_);
    // Once ending_ is set a hold is turned into a release, so the reader can empty its queue and
    // leave.
    hold_reads_ = hold && !ending_;
  }
  changed_.notify_all();
}

std::optional<uint64_t> Kernel::FileSize(uint32_t handle) {
  std::shared_ptr<detail::File> file;
  {
    std::lock_guard lock(lock_);
    file = LookupLocked<detail::File>(handle);
  }
  // An unknown handle and a size the host cannot give both end as kErrorInvalidHandle.
  const std::optional<uint64_t> size = file ? file->host.Size() : std::nullopt;
  if (!size) {
    SetLastError(kErrorInvalidHandle);
    return std::nullopt;
  }
  return size;
}

uint32_t Kernel::FileAttributes(std::string_view guest_path) {
  auto host = file_system_.Resolve(guest_path);
  if (!host) {
    SetLastError(kErrorPathNotFound);
    return kNoAttributes;
  }
  const auto info = corvale::os::QueryFile(*host);
  if (!info) {
    SetLastError(kErrorFileNotFound);
    return kNoAttributes;
  }
  uint32_t attributes = 0;
  if (info->folder) attributes |= kAttributeDirectory;
  if (info->read_only) attributes |= kAttributeReadOnly;
  // kAttributeNormal stands alone: it is returned only when no other attribute is set.
  return attributes == 0 ? kAttributeNormal : attributes;
}

bool Kernel::CreateDirectory(std::string_view guest_path) {
  auto host = file_system_.Resolve(guest_path);
  if (!host) {
    QEL_LOG(g_log, log::kWarning, "{}", host.error().message);
    SetLastError(kErrorPathNotFound);
    return false;
  }
  std::error_code error;
  // Creates the last component only, so a missing parent folder makes the call fail with a path
  // error.
  if (!std::filesystem::create_directory(*host, error)) {
    // An existing folder is no error for the library, but it is for the title.
    SetLastError(!error || error == std::errc::file_exists ? kErrorAlreadyExists : kErrorPathNotFound);
    return false;
  }
  return true;
}

}  // namespace qel::kernel
