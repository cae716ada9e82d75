#include <atomic>
#include <cerrno>
#include <deque>
#include <utility>

#include "os/detail/files.h"
#include "os/files.h"

namespace corvale::os {

namespace fs = std::filesystem;

struct FaultAccess {
  static std::atomic<ScopedFileFault*> active;

  static int Take(FileStep step) {
    for (ScopedFileFault* fault = active.load(std::memory_order_acquire); fault != nullptr;
         fault = fault->previous_) {
      if (fault->step_ == step) {
        ++fault->hits_;
        return fault->error_;
      }
    }
    return 0;
  }
};

std::atomic<ScopedFileFault*> FaultAccess::active{nullptr};

ScopedFileFault::ScopedFileFault(FileStep step, int error)
    : step_(step), error_(error), previous_(FaultAccess::active.load(std::memory_order_acquire)) {
  FaultAccess::active.store(this, std::memory_order_release);
}

ScopedFileFault::~ScopedFileFault() { FaultAccess::active.store(previous_, std::memory_order_release); }

namespace detail {
int TakeFault(FileStep step) { return FaultAccess::Take(step); }

std::error_code TakeFileFault(FileStep step) {
  if (int error = FaultAccess::Take(step)) return {error, std::generic_category()};
  return {};
}
}  // namespace detail

bool WriteFile(std::FILE* file, const void* data, size_t size) {
  if (file == nullptr) return false;
  if (int error = detail::TakeFault(FileStep::kWrite)) {
    std::fwrite(data, 1, size / 2, file);
    detail::SetErrorNumber(error);
    return false;
  }
  return std::fwrite(data, 1, size, file) == size;
}

bool CloseFile(std::FILE* file) {
  if (file == nullptr) return true;
  bool closed = std::fclose(file) == 0;
  if (int error = detail::TakeFault(FileStep::kClose)) {
    detail::SetErrorNumber(error);
    return false;
  }
  return closed;
}

std::expected<uint64_t, std::error_code> FileSize(const fs::path& path) {
  std::expected<FileInfo, std::error_code> info = QueryFile(path);
  if (!info) return std::unexpected(info.error());
  return info->size;
}

int64_t LastWriteTicks(const fs::path& path) {
  if (path.empty()) return 0;
  std::expected<FileInfo, std::error_code> info = QueryFile(path);
  return info ? info->last_write_ticks : 0;
}

std::expected<fs::path, std::error_code> FollowLinks(const fs::path& path) {
  const fs::path relative = path.relative_path();
  std::deque<fs::path> rest(relative.begin(), relative.end());
  fs::path at = path.root_path();  // empty: the working folder
  int links = 0;
  while (!rest.empty()) {
    fs::path name = std::move(rest.front());
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    std::error_code error;
    if (name == "..") {
      // Every name up to here is there: its folder is what it really is.
      const fs::path real = RealPath(at.empty() ? fs::path(".") : at, error);
      if (error) return std::unexpected(error);
      at = real.parent_path();
      continue;
    }
    fs::path next = at / name;
    const fs::file_status status = LinkStatus(next, error);
    if (status.type() == fs::file_type::not_found) {
      for (const fs::path& part : rest) next /= part;
      return next;
    }
    if (error) return std::unexpected(error);
    if (status.type() != fs::file_type::symlink) {
      at = std::move(next);
      continue;
    }
    if (++links > kMostLinksFollowed) {
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const fs::path leads_to = fs::read_symlink(next, error);
    if (error) return std::unexpected(error);
    const fs::path inside = leads_to.relative_path();
    rest.insert(rest.begin(), inside.begin(), inside.end());
    if (leads_to.has_root_path()) at = leads_to.root_path();
  }
  return at;
}

SharedReadFile::SharedReadFile(SharedReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

SharedReadFile::~SharedReadFile() { Close(); }

std::optional<AtomicWriteFailure> WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  if (const fs::path folder = path.parent_path(); !folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return AtomicWriteFailure{"create the folder of", error};
  }
  fs::path temporary;
  std::FILE* file = detail::CreateTemporaryBeside(path, temporary);
  if (file == nullptr) return AtomicWriteFailure{"create a temporary file for", detail::LastError()};

  auto fail = [&](const char* step, std::error_code error, bool still_open) {
    if (still_open) std::fclose(file);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return AtomicWriteFailure{step, error};
  };
  if (!WriteFile(file, bytes.data(), bytes.size())) return fail("write", detail::LastError(), true);
  if (!FlushFileToDisk(file)) return fail("flush", detail::LastError(), true);
  if (!CloseFile(file)) return fail("close", detail::LastError(), false);
  if (std::error_code error = MoveFileReplacing(temporary, path)) return fail("replace", error, false);
  return std::nullopt;
}

}  // namespace corvale::os
