#include <atomic>
#include <cerrno>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "os/detail/files.h"
#include "os/files.h"
#include "os/folder_handle.h"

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

std::error_code LastFileError() { return detail::LastError(); }

std::error_code MakeHardLink(const fs::path& from, const fs::path& to) {
  if (std::error_code fault = detail::TakeFileFault(FileStep::kLink)) return fault;
  std::error_code error;
  fs::create_hard_link(from, to, error);
  return error;
}

bool MakeFolder(const fs::path& path, std::error_code& error) {
  if (!fs::create_directory(path, error)) return false;
  // A folder made while creates fail goes again.
  if ((error = detail::TakeFileFault(FileStep::kCreate))) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return false;
  }
  return true;
}

// The C library is handed no buffer to write nothing from: an empty one's
// data may be null.
bool WriteFile(std::FILE* file, const void* data, size_t size) {
  if (file == nullptr) return false;
  if (int error = detail::TakeFault(FileStep::kWrite)) {
    if (size / 2 != 0) std::fwrite(data, 1, size / 2, file);
    detail::SetErrorNumber(error);
    return false;
  }
  return size == 0 || std::fwrite(data, 1, size, file) == size;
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
  const RootAndRest split = SplitRoot(path);
  std::deque<fs::path> rest(split.rest.begin(), split.rest.end());
  fs::path at = split.root;  // empty: the working folder
  int links = 0;
  while (!rest.empty()) {
    fs::path name = std::move(rest.front());
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    std::error_code error;
    if (name == "..") {
      // Every name up to here is there, a folder: its parent is that of the
      // folder it really is.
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
      // A name with more of the path after it ("f/x", "f/", "f/.", "f/..")
      // must be a folder, as the system requires.
      if (!rest.empty() && status.type() != fs::file_type::directory) {
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
      }
      at = std::move(next);
      continue;
    }
    if (++links > kMostLinksFollowed) {
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const fs::path leads_to = fs::read_symlink(next, error);
    if (error) return std::unexpected(error);
    const RootAndRest target = SplitRoot(leads_to);
    rest.insert(rest.begin(), target.rest.begin(), target.rest.end());
    if (!target.root.empty()) at = target.root;
  }
  return at;
}

namespace detail {

namespace {

bool WindowsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

size_t WindowsPrefixRootEnd(std::wstring_view text) {
  // Two separators start a share's path (a third one too: a share whose
  // server's name is empty, as the system reads it), "\\\\?\\" and "\\\\.\\" a
  // path in the long or the device namespace.
  if (text.size() <= 2 || !WindowsSeparator(text[0]) || !WindowsSeparator(text[1])) return 0;
  // Past the name that starts at `from` and the separator after it.
  const auto past_name = [&](size_t from) {
    while (from < text.size() && !WindowsSeparator(text[from])) ++from;
    return from < text.size() ? from + 1 : from;
  };
  size_t end = 2;
  int names = 2;  // a share: its server and its name
  if ((text[2] == L'?' || text[2] == L'.') && text.size() > 3 && WindowsSeparator(text[3])) {
    // The long or the device namespace: a drive or a volume, or a share.
    end = 4;
    const std::wstring_view first = text.substr(end, past_name(end) - end);
    const bool unc = first.size() >= 3 && (first[0] | 0x20) == L'u' && (first[1] | 0x20) == L'n' &&
                     (first[2] | 0x20) == L'c' && (first.size() == 3 || WindowsSeparator(first[3]));
    names = unc ? 3 : 1;
  }
  for (int i = 0; i < names; ++i) end = past_name(end);
  // A doubled separator after the prefix is the prefix's too: the rest never
  // starts with one, which would make it a path from the root of the working
  // folder's drive.
  while (end < text.size() && WindowsSeparator(text[end])) ++end;
  return end;
}

std::optional<std::wstring> WindowsPrefixPathFromFolder(std::wstring_view folder, std::wstring_view path) {
  std::wstring_view root;
  std::wstring names;  // the names below the root, with a separator after each
  if (const size_t end = WindowsPrefixRootEnd(path); end > 0) {
    root = path.substr(0, end);
    names = path.substr(end);
  } else if (const size_t folder_end = WindowsPrefixRootEnd(folder);
             folder_end == 0 || (path.size() >= 2 && path[1] == L':' && !WindowsSeparator(path[0]))) {
    // Neither root is such a prefix, or the path names its own drive.
    return std::nullopt;
  } else {
    root = folder.substr(0, folder_end);
    names = folder.substr(folder_end);
    if (!path.empty()) {
      // A path from the root folder ("\\a") is from the folder's root.
      if (WindowsSeparator(path[0])) {
        names.clear();
      } else {
        names += L'\\';
      }
      names += path;
    }
  }
  std::vector<std::wstring_view> kept;
  const std::wstring_view all(names);
  bool trailing = false;  // the path ends in a separator, "." or ".."
  for (size_t at = 0; at <= all.size();) {
    size_t next = at;
    while (next < all.size() && !WindowsSeparator(all[next])) ++next;
    const std::wstring_view name = all.substr(at, next - at);
    trailing = name.empty() || name == L"." || name == L"..";
    if (name == L"..") {
      // Nothing goes above the root.
      if (!kept.empty()) kept.pop_back();
    } else if (!trailing) {
      kept.push_back(name);
    }
    at = next + 1;
  }
  std::wstring joined(root);
  if (!kept.empty() && !WindowsSeparator(joined.back())) joined += L'\\';
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) joined += L'\\';
    joined += kept[i];
  }
  if (!kept.empty() && trailing) joined += L'\\';
  return joined;
}

}  // namespace detail

RootAndRest SplitRoot(const fs::path& path) {
#if defined(_WIN32)
  if (const size_t end = detail::WindowsPrefixRootEnd(path.native()); end > 0) {
    return {fs::path(path.native().substr(0, end)), fs::path(path.native().substr(end))};
  }
#endif
  return {path.root_path(), path.relative_path()};
}

std::optional<fs::path> MissingRoot(const fs::path& path) {
  const fs::path root = SplitRoot(path).root;
  // Asked of the system itself: the C++ library on Windows finds no root in
  // the long namespace ("\\\\?\\C:\\").
  if (root.empty()) return std::nullopt;
  if (const std::expected<FileInfo, std::error_code> info = QueryFile(root); info && info->folder) return std::nullopt;
  fs::path::string_type named = root.native();
  while (!named.empty() && (named.back() == '\\' || named.back() == '/')) named.pop_back();
  return fs::path(std::move(named));
}

bool IsFullPath(const fs::path& path) {
#if defined(_WIN32)
  if (detail::WindowsPrefixRootEnd(path.native()) > 0) return true;
#endif
  return path.is_absolute();
}

fs::path PathFromFolder(const fs::path& folder, const fs::path& path) {
  if (path.empty()) return {};
#if defined(_WIN32)
  // A share's, a long path's or a device path's root, the path's own or the
  // folder's, stays as it is written: the C++ library reads it as a folder
  // on the working folder's drive.
  if (std::optional<std::wstring> joined = detail::WindowsPrefixPathFromFolder(folder.native(), path.native())) {
    return fs::path(std::move(*joined));
  }
#endif
  if (path.is_absolute() || folder.empty()) return path.lexically_normal();
  return (folder / path).lexically_normal();
}

std::vector<fs::path> PathsOnTheWay(const fs::path& path) {
  std::vector<fs::path> paths;
  const RootAndRest split = SplitRoot(path);
  fs::path at = split.root;
  for (const fs::path& part : split.rest) {
    at /= part;
    paths.push_back(at);
  }
  return paths;
}

fs::path FirstMissing(const fs::path& path) {
  for (const fs::path& at : PathsOnTheWay(path)) {
    std::error_code error;
    if (LinkStatus(at, error).type() == fs::file_type::not_found) return at;
  }
  return path;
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

const char* AtomicWriteStepText(AtomicWriteStep step) {
  switch (step) {
    case AtomicWriteStep::kMakeFolder: return "create the folder of";
    case AtomicWriteStep::kCreateTemporary: return "create a temporary file for";
    case AtomicWriteStep::kWrite: return "write";
    case AtomicWriteStep::kFlush: return "flush";
    case AtomicWriteStep::kClose: return "close";
    case AtomicWriteStep::kReplace: return "replace";
  }
  return "write";
}

namespace detail {

std::string TemporarySuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(std::random_device{}());
  std::string suffix = ".tmp-";
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof(kLetters) - 1)];
  return suffix;
}

std::optional<AtomicWriteFailure> FinishTemporary(std::FILE* file, std::string_view bytes) {
  auto fail = [&](AtomicWriteStep step) {
    const AtomicWriteFailure failure{step, LastError()};
    std::fclose(file);
    return failure;
  };
  if (!WriteFile(file, bytes.data(), bytes.size())) return fail(AtomicWriteStep::kWrite);
  if (!FlushFileToDisk(file)) return fail(AtomicWriteStep::kFlush);
  if (!CloseFile(file)) return AtomicWriteFailure{AtomicWriteStep::kClose, LastError()};
  return std::nullopt;
}

}  // namespace detail

namespace {

// The folders a write made on the way to its file, taken back (those still
// empty, the deepest first) when the write fails after all.
class MadeFolders {
 public:
  // Makes each name of `folder` that isn't there, one after the other, as
  // written; the first error.
  std::error_code Make(const fs::path& folder) {
    for (const fs::path& at : PathsOnTheWay(folder)) {
      std::error_code error;
      if (LinkStatus(at, error).type() != fs::file_type::not_found) continue;
      if (MakeFolder(at, error); error) return error;
      made_.push_back(at);
    }
    return {};
  }
  void TakeBack() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      std::error_code ignored;
      fs::remove(*it, ignored);
    }
  }

 private:
  std::vector<fs::path> made_;
};

std::expected<fs::path, AtomicWriteFailure> WriteTemporary(const fs::path& path, std::string_view bytes,
                                                           MissingFolder folder, MadeFolders& made) {
  // A path that ends in a separator, "." or ".." names a folder: no file is
  // written there, and nothing is made on the way.
  if (const fs::path name = path.filename(); name.empty() || name == "." || name == "..") {
    return std::unexpected(
        AtomicWriteFailure{AtomicWriteStep::kCreateTemporary, std::make_error_code(std::errc::is_a_directory)});
  }
  if (folder == MissingFolder::kMake) {
    if (const std::error_code error = made.Make(path.parent_path())) {
      made.TakeBack();
      return std::unexpected(AtomicWriteFailure{AtomicWriteStep::kMakeFolder, error});
    }
  }
  fs::path temporary;
  std::FILE* file = detail::CreateTemporaryBeside(path, temporary);
  if (file == nullptr) {
    const AtomicWriteFailure failure{AtomicWriteStep::kCreateTemporary, detail::LastError()};
    made.TakeBack();
    return std::unexpected(failure);
  }
  if (std::optional<AtomicWriteFailure> failed = detail::FinishTemporary(file, bytes)) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    made.TakeBack();
    return std::unexpected(*failed);
  }
  return temporary;
}

}  // namespace

std::expected<fs::path, AtomicWriteFailure> WriteTemporaryBeside(const fs::path& path, std::string_view bytes,
                                                                 MissingFolder folder) {
  MadeFolders made;
  return WriteTemporary(path, bytes, folder, made);
}

std::optional<AtomicWriteFailure> WriteFileAtomically(const fs::path& path, std::string_view bytes,
                                                      MissingFolder folder) {
  MadeFolders made;
  const std::expected<fs::path, AtomicWriteFailure> temporary = WriteTemporary(path, bytes, folder, made);
  if (!temporary) return temporary.error();
  if (std::error_code error = MoveFileReplacing(*temporary, path)) {
    std::error_code ignored;
    fs::remove(*temporary, ignored);
    made.TakeBack();
    return AtomicWriteFailure{AtomicWriteStep::kReplace, error};
  }
  return std::nullopt;
}

std::optional<AtomicWriteFailure> FolderHandle::WriteFileAtomically(std::string_view name,
                                                                    std::string_view bytes) const {
  std::string temporary;
  std::FILE* file = nullptr;
  std::error_code error;
  // A name another writer took is tried again with other characters.
  for (int attempt = 0; attempt < 100 && file == nullptr; ++attempt) {
    temporary = std::string(name) + detail::TemporarySuffix();
    file = CreateNewFile(temporary, error, name);
    if (file == nullptr && error != std::errc::file_exists) break;
  }
  if (file == nullptr) return AtomicWriteFailure{AtomicWriteStep::kCreateTemporary, error};
  if (std::optional<AtomicWriteFailure> failed = detail::FinishTemporary(file, bytes)) {
    (void)RemoveFile(temporary);
    return failed;
  }
  if (std::error_code moved = Rename(temporary, name)) {
    (void)RemoveFile(temporary);
    return AtomicWriteFailure{AtomicWriteStep::kReplace, moved};
  }
  return std::nullopt;
}

}  // namespace corvale::os
