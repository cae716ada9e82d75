#include "launcher/removal/source_removal.h"

// The Windows side is source_removal_windows.cpp.
#if !defined(_WIN32)

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxNameTries = 1000;

std::string SystemMessage(int error) { return std::system_category().message(error); }

// File systems whose files the Trash can't keep: network, memory and FUSE
// ones (a FUSE file system may be remote; it gets no benefit of the doubt).
bool IsUnsuitableFileSystem(const fs::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return true;
  switch (static_cast<unsigned long>(info.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42ul:  // CIFS
    case 0xFE534D42ul:  // SMB2
    case AFS_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case 0x00C36400ul:  // Ceph
    case 0x65735546ul:  // FUSE
      return true;
    default:
      return false;
  }
}

bool ReadsOne(const fs::path& file) {
  char c = 0;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  const bool one = std::fread(&c, 1, 1, in) == 1 && c == '1';
  std::fclose(in);
  return one;
}

// The block device of a file is removable (the device, or the disk a
// partition belongs to, says so).
bool IsOnRemovableDevice(dev_t device, const fs::path& sysfs) {
  const fs::path link = sysfs / "dev" / "block" / fmt::format("{}:{}", major(device), minor(device));
  std::error_code error;
  const fs::path folder = fs::canonical(link, error);
  if (error) return ReadsOne(link / "removable");
  return ReadsOne(folder / "removable") || ReadsOne(folder.parent_path() / "removable");
}

std::optional<fs::path> DefaultHomeTrash() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return fs::path(data_home) / "Trash";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "share" / "Trash";
  return std::nullopt;
}

// The device of the path, or of its nearest existing folder when it doesn't
// exist yet.
std::optional<dev_t> DeviceOf(fs::path path) {
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0) {
    fs::path parent = path.parent_path();
    if (parent == path || parent.empty()) return std::nullopt;
    path = std::move(parent);
  }
  return info.st_dev;
}

fs::path HighestFolderOnDevice(const fs::path& folder, dev_t device) {
  fs::path top = folder;
  struct stat info {};
  while (top.has_relative_path()) {
    const fs::path parent = top.parent_path();
    if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
    top = parent;
  }
  return top;
}

// A folder that is there and really a folder (not a link), made when absent.
bool EnsureRealFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool UsableTrash(const fs::path& trash, dev_t device) {
  if (!EnsureRealFolder(trash) || !EnsureRealFolder(trash / "files") || !EnsureRealFolder(trash / "info")) {
    return false;
  }
  struct stat info {};
  return ::stat((trash / "files").c_str(), &info) == 0 && info.st_dev == device;
}

// The trash of the top folder: .Trash/$uid when .Trash is a sticky folder and
// not a link, else .Trash-$uid.
std::optional<fs::path> TopFolderTrash(const fs::path& top, uid_t uid, dev_t device) {
  const fs::path shared = top / ".Trash";
  struct stat info {};
  if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) {
    const fs::path own = shared / std::to_string(uid);
    if (UsableTrash(own, device)) return own;
  }
  const fs::path own = top / fmt::format(".Trash-{}", uid);
  if (UsableTrash(own, device)) return own;
  return std::nullopt;
}

// Bytes of the path as a URL escapes them; "/" stays.
std::string EscapePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::string TrashName(const fs::path& name, int n) {
  if (n == 1) return name.string();
  return fmt::format("{}.{}{}", name.stem().string(), n, name.extension().string());
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

IsoRemover SystemIsoRemover() {
  return IsoRemover{[](const fs::path& path) { return RecycleSourceImage(path); }, &DeleteSourceImageForGood};
}

RecycleResult RecycleSourceImage(const fs::path& path) { return RecycleSourceImage(path, {}); }

RecycleResult RecycleSourceImage(const fs::path& path, const TrashPlaces& places) {
  RecycleResult result;
  result.attempted = true;

  // The file itself, by a path whose folders are resolved: a link is not
  // the image and is left alone.
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error || !absolute.has_filename()) return result;
  const fs::path folder = fs::canonical(absolute.parent_path(), error);
  if (error) return result;
  const fs::path file = folder / absolute.filename();
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return result;
  if (IsUnsuitableFileSystem(file) || IsOnRemovableDevice(info.st_dev, places.sysfs)) return result;

  const uid_t uid = places.uid == static_cast<uid_t>(-1) ? ::getuid() : places.uid;
  std::optional<fs::path> trash;
  fs::path top;
  const std::optional<fs::path> home = places.home_trash ? places.home_trash : DefaultHomeTrash();
  if (home && !home->empty() && DeviceOf(*home) == info.st_dev) {
    // The home trash's parents are made as the player's data folder would be.
    fs::create_directories(home->parent_path(), error);
    if (UsableTrash(*home, info.st_dev)) trash = *home;
  } else {
    top = places.top_folder ? places.top_folder(folder) : HighestFolderOnDevice(folder, info.st_dev);
    trash = TopFolderTrash(top, uid, info.st_dev);
  }
  if (!trash) return result;

  // In a top folder's trash the recorded path is relative to the top folder.
  std::string recorded = file.string();
  if (!top.empty()) {
    const fs::path relative = file.lexically_relative(top);
    if (!relative.empty() && *relative.begin() != "..") recorded = relative.string();
  }
  const std::string info_text =
      fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", EscapePath(recorded), LocalTimeNow());

  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string name = TrashName(file.filename(), n);
    const fs::path info_path = *trash / "info" / (name + ".trashinfo");
    const fs::path target = *trash / "files" / name;
    const int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return result;
    }
    const bool written = WriteAll(fd, info_text);
    const bool closed = ::close(fd) == 0;
    struct stat taken {};
    if (!written || !closed || ::lstat(target.c_str(), &taken) == 0) {
      ::unlink(info_path.c_str());
      if (written && closed) continue;  // the name is taken in files/
      return result;
    }
    const int moved = places.rename ? places.rename(file.c_str(), target.c_str()) : ::rename(file.c_str(), target.c_str());
    if (moved == 0) {
      result.outcome = RecycleOutcome::Recycled;
      return result;
    }
    const int rename_error = errno;
    ::unlink(info_path.c_str());
    // Another file system after all: the image is never copied.
    if (rename_error == EXDEV) return result;
    result.outcome = RecycleOutcome::Failed;
    result.detail = SystemMessage(rename_error);
    return result;
  }
  return result;
}

std::string DeleteSourceImageForGood(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  if (errno == ENOENT) return "it wasn't there";
  return SystemMessage(errno);
}

}  // namespace corvale::launcher

#endif  // !_WIN32
