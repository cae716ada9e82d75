#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvale::os {

// File streams as the launcher uses them. Each call leaves the thread's error
// state set when it fails (errno, and on Windows the system's last error), so
// the caller can name the reason right after it (LastErrorText).
//
// Paths are std::filesystem::path: built from UTF-8 text (u8path forms), they
// name the same file on every system, non-ASCII letters included.

// Opens a file with a C stream mode ("rb", "wb", "ab"...). A folder is refused
// (errno EISDIR) for every mode. A file open for reading ("rb") may be
// deleted or renamed meanwhile, on Windows as on Linux. A kCreate fault fails
// every mode that may make the file ("w", "a"). Null on failure.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// Opens a file for writing ("wb"), made new or emptied, that only the user
// may read: on Linux a new one gets mode 600 and one that was there is made
// so (refused when the user may not: another user's). Not handed to programs
// this one starts. On Windows as OpenFile, where the user's own folders keep
// others out. Null on failure.
std::FILE* OpenOwnFile(const std::filesystem::path& path);

// Makes `path` (whose parent exists) a folder of the user's alone, for a
// shared place such as the system's temporary folder: on Linux with mode
// 700; a folder of that name that the user owns is made 700 (again), and one
// that another user owns, or a link, or no folder, is refused (the error
// std::errc::permission_denied, std::errc::too_many_symbolic_link_levels or
// std::errc::not_a_directory). On Windows, whose temporary folder is the
// user's own, it is made as any folder is.
std::error_code MakeOwnFolder(const std::filesystem::path& path);

// Opens a file for reading ("rb") only when it is a regular file: a folder is
// refused with EISDIR, anything else that is not a file (a device, a pipe) with
// EINVAL, and opening never blocks on one. Null on failure.
std::FILE* OpenRegularFile(const std::filesystem::path& path);

// Writes all `size` bytes to the stream's buffer; false when fewer were taken.
bool WriteFile(std::FILE* file, const void* data, size_t size);

// Writes the stream's buffer out and forces the file's data to disk.
bool FlushFileToDisk(std::FILE* file);

// Writes the stream's buffer out and asks the system to start writing the
// file's data to disk now, without waiting for it; a later flush to disk then
// finds less to wait for. Errors are left to that later flush.
void StartWritingToDisk(std::FILE* file);

// Closes the stream; false when the close reported an error (the stream is
// gone either way).
bool CloseFile(std::FILE* file);

// Moves a file over another, replacing it. Within one file system this is one
// rename; across file systems the file is copied beside the target, forced to
// disk and renamed over it, and then the source is removed. The folder of the
// target is flushed afterwards so that the new name survives a crash.
std::error_code MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a write makes the folder it writes into when that isn't there.
enum class MissingFolder : uint8_t {
  kFail,  // the write fails: creating its temporary file finds no folder
  kMake,  // the folder is made, with every missing one above it
};

// The steps of an atomic write, as a failure names them: "create the folder
// of", "create a temporary file for", "write", "flush", "close", "replace".
enum class AtomicWriteStep : uint8_t { kMakeFolder, kCreateTemporary, kWrite, kFlush, kClose, kReplace };
const char* AtomicWriteStepText(AtomicWriteStep step);

struct AtomicWriteFailure {
  AtomicWriteStep step;
  std::error_code error;
};

// The first half of an atomic write: `bytes` go to a new temporary file
// beside `path` (a name no other file has: `path` with ".tmp-" and six
// characters after it), which is forced to disk and closed; its path. The
// folder is made only when `folder` says so, each name on the way that isn't
// there in turn (as written); the folders made are taken back when the write
// fails. A path that names a folder (it ends in a separator, "." or "..") is
// refused (std::errc::is_a_directory) before anything is made. A new file
// gets the old one's permissions where the system has them; on a file system
// that refuses to change them (FAT, exFAT, some shares and FUSE file
// systems: EPERM, EOPNOTSUPP or ENOSYS) it keeps the ones the file system
// gives it. On failure no
// temporary file is left, and the failure names its step and the system's
// error.
std::expected<std::filesystem::path, AtomicWriteFailure> WriteTemporaryBeside(const std::filesystem::path& path,
                                                                              std::string_view bytes,
                                                                              MissingFolder folder);

// Writes a file that must not be lost: WriteTemporaryBeside, then the
// temporary file moved over `path` (MoveFileReplacing). Two writers of one
// file never share a temporary file. On failure the old file is as it was, no
// temporary file is left and no folder made for it.
std::optional<AtomicWriteFailure> WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                                      MissingFolder folder);

// Makes the folder `path`, whose parent is there, as
// std::filesystem::create_directory does: true when it made it, false when a
// folder was there or on failure (`error` set). A kCreate fault fails it as
// any create, and nothing is made.
bool MakeFolder(const std::filesystem::path& path, std::error_code& error);

// Gives the file `from` the second name `to` (a hard link), as
// std::filesystem::create_hard_link does: a file system without them (FAT,
// exFAT) and another file system than `from`'s refuse it.
std::error_code MakeHardLink(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file to a name that no file has; an existing `to` is never replaced
// (the error compares equal to std::errc::file_exists).
std::error_code MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// What the system says of a file or folder, links followed.
struct FileInfo {
  bool folder = false;
  bool read_only = false;       // the owner may not write it
  uint64_t size = 0;            // 0 for a folder
  int64_t last_write_ticks = 0;  // 100-nanosecond ticks since 1601-01-01 UTC
};
std::expected<FileInfo, std::error_code> QueryFile(const std::filesystem::path& path);

// The status of the entry at `path` itself, a link not followed, as
// std::filesystem::symlink_status gives it on Linux: a link is
// file_type::symlink. On Windows a symbolic link, a junction or any other
// reparse point counts as a link (as FolderHandle counts one), which the C++
// library there reads as what the link leads to.
std::filesystem::file_status LinkStatus(const std::filesystem::path& path, std::error_code& error);

// Where `path` leads, as the system resolves it: name by name, each link on
// the way followed (a chain of links to its end, a relative one from the
// folder it is in) and each ".." taken from the folder as it really is, after
// the links before it, never as text. What is there keeps its spelling up to
// the first "..", its root (SplitRoot) whole. When a name on the way isn't
// there, it is that name's path joined with the rest as given, which is what
// a new file or folder there makes when the rest is empty. A name with more
// of the path after it (even only "/", "." or "..") must be a folder: one
// that is a file gives std::errc::not_a_directory, as the system's own open
// does. Links that lead round in a loop, or through more than the system
// follows (kMostLinksFollowed), give std::errc::too_many_symbolic_link_levels;
// a link that can't be read (any, on Windows, whose C++ library reads none),
// that error.
constexpr int kMostLinksFollowed = 40;
std::expected<std::filesystem::path, std::error_code> FollowLinks(const std::filesystem::path& path);

// The root of `path` as the system reads it, and the rest of the path after
// it: its root_path() and relative_path(), but on Windows the root of a path
// in the long or the device namespace or on a share is its whole prefix
// ("\\\\?\\C:\\", "\\\\?\\UNC\\server\\share\\", "\\\\.\\C:\\",
// "\\\\server\\share\\", and "\\\\\\a\\" of a share whose server's name is empty;
// either separator), which the C++ library there reads as the root folder
// "\\" with names below it. Separators that follow the prefix belong to the
// root ("\\\\?\\C:\\\\" of "\\\\?\\C:\\\\a"): the rest never starts with one.
struct RootAndRest {
  std::filesystem::path root;
  std::filesystem::path rest;
};
RootAndRest SplitRoot(const std::filesystem::path& path);

// The root of `path` (SplitRoot) when it isn't there, without the
// separators that end it ("\\\\server\\share", "Q:"): on Windows a share
// whose computer doesn't answer or that it doesn't share, a drive letter
// that no drive has (a root is always there on Linux). Nothing when it is
// there, or the path has none (a relative one).
std::optional<std::filesystem::path> MissingRoot(const std::filesystem::path& path);

// Whether `path` names its place without the working folder: one that is
// absolute, and on Windows also one in the long or the device namespace or
// on a share (SplitRoot), which the C++ library there reads as relative to
// the working folder's drive.
bool IsFullPath(const std::filesystem::path& path);

// `path` as given from `folder`, made lexically normal: a full path
// (IsFullPath) from its own root, which stays as it is written, any other
// joined to `folder` (with an empty `folder` it stays relative). On Windows
// a folder's root on a share or in the long or the device namespace stays
// as it is written too, whatever is joined to it, and a path from the root
// folder ("\\a") is from that root. An empty path stays empty.
std::filesystem::path PathFromFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// The paths of the names on the way to `path`, as it is written, each
// ending in one more name: "/a", "/a/b" for "/a/b"; "C:\\a", "C:\\a\\b" for
// "C:\\a\\b"; "\\\\server\\share\\a" for "\\\\server\\share\\a". The root
// (SplitRoot) is never one of them: alone, a drive's name ("C:") is not its
// root folder but the working folder on that drive, and a share's parts are
// no folders.
std::vector<std::filesystem::path> PathsOnTheWay(const std::filesystem::path& path);

// The first name on the way to `path` that isn't there, as the path is
// written (a link is there, also one to nowhere); `path` when every name is.
std::filesystem::path FirstMissing(const std::filesystem::path& path);

// `path` made absolute, with every link in the part of it that exists
// resolved and "." and ".." taken out, as std::filesystem::weakly_canonical
// gives it on Linux. On Windows the part that exists is named as the system
// names it (its final path: junctions and symbolic links resolved), which the
// C++ library there does not do. Errors other than a missing part are errors.
std::filesystem::path RealPath(const std::filesystem::path& path, std::error_code& error);

// The size of a file in bytes, links followed. A folder is not an error here
// (its size means nothing; opening it is refused).
std::expected<uint64_t, std::error_code> FileSize(const std::filesystem::path& path);

// When the file was last written, in 100-nanosecond ticks since 1601-01-01 UTC
// (the system's file time on Windows); links are followed. 0 when the file
// cannot be queried.
int64_t LastWriteTicks(const std::filesystem::path& path);

// A regular file open for reading at absolute offsets, from several threads at
// once (no shared position). Movable, not copyable; closed when destroyed.
class SharedReadFile {
 public:
  // Refuses a folder (std::errc::is_a_directory) and anything that is not a
  // regular file (std::errc::invalid_argument).
  static std::expected<SharedReadFile, std::error_code> Open(const std::filesystem::path& path);

  SharedReadFile() = default;
  SharedReadFile(SharedReadFile&& other) noexcept;
  SharedReadFile& operator=(SharedReadFile&& other) noexcept;
  SharedReadFile(const SharedReadFile&) = delete;
  SharedReadFile& operator=(const SharedReadFile&) = delete;
  ~SharedReadFile();

  // Reads up to `count` bytes at `offset`: the bytes read (fewer at the end of
  // the file), or -1 on an error.
  int64_t ReadAt(uint64_t offset, void* out, uint64_t count) const;
  // The file's size now; nothing when it cannot be had.
  std::optional<uint64_t> Size() const;

  bool IsOpen() const { return handle_ != kClosed; }

 private:
  static constexpr intptr_t kClosed = -1;
  explicit SharedReadFile(intptr_t handle) : handle_(handle) {}
  void Close();
  intptr_t handle_ = kClosed;  // a descriptor, or a system handle on Windows
};

// Forces a folder's entries (names created, renamed or removed in it) to disk.
std::error_code SyncFolder(const std::filesystem::path& folder);

// Bytes free to the current user on the volume that holds `path`.
std::expected<uint64_t, std::error_code> FreeSpace(const std::filesystem::path& path);

// The calling thread's error after a failed call of this seam, as a code: on
// Windows the system's last error where it has one, else errno. Call it right
// after the call that failed.
std::error_code LastFileError();

// What the error of a failed create or write says of the room on the drive:
// none is left (ENOSPC; on Windows also ERROR_DISK_FULL and
// ERROR_HANDLE_DISK_FULL), the user's quota of it is used up (EDQUOT), or it
// says nothing of room.
enum class NoRoom : uint8_t { kNone, kDriveFull, kQuotaUsedUp };
NoRoom NoRoomIn(const std::error_code& error);

// A test seam: while one of these lives, every file operation of its step fails
// with its error number, as a full disk, a failing device or a file system
// without permissions would make it fail. A failing write still writes half
// of its bytes first; a failing close still closes the stream; a failing move
// leaves both files as they were; a failing create makes no file or folder; a
// failing permission change leaves the file's permissions as they were; a
// failing link makes no second name.
enum class FileStep : uint8_t {
  kWrite = 0,
  kFlush = 1,
  kClose = 2,
  kMove = 3,
  kCreate = 4,       // a new file (a temporary one too) or folder
  kPermissions = 5,  // a new file given the permissions of the one it replaces
  kLink = 6,         // a second name given to a file (MakeHardLink)
};

class ScopedFileFault {
 public:
  ScopedFileFault(FileStep step, int error);
  ~ScopedFileFault();
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

  // How many operations have failed through this fault.
  int Hits() const { return hits_; }

 private:
  friend struct FaultAccess;
  FileStep step_;
  int error_;
  int hits_ = 0;
  ScopedFileFault* previous_;
};

namespace detail {
// The error a live ScopedFileFault gives `step`, counted as a hit; none when no
// fault covers it. For other file code of this folder.
std::error_code TakeFileFault(FileStep step);
}  // namespace detail

}  // namespace corvale::os
