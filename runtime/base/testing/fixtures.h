#pragma once

// Fixtures that tests make through the system: links, for code that must
// never follow a link a player or another program planted, and exact file
// times. Each maker returns an empty text when the fixture is in place, else
// why it could not be made here, for the test to skip with
// (GTEST_SKIP() << reason).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

// Makes `link` a link to the folder `target` (which need not exist): a
// symbolic link on Linux; a junction on Windows, which needs no privilege.
// Wine makes no junction, but shows a host symbolic link to a folder as a
// reparse point, as Windows shows a junction: under wine the link is one of
// those, made by the host's ln, and a link to a folder that does not exist
// cannot be made (wine shows such a link as nothing at all).
std::string MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes a link to a folder made by MakeFolderLink, not what it leads to.
std::string RemoveFolderLink(const std::filesystem::path& link);

// Whether `path` is itself a link: a symbolic link, on Windows also a
// junction (any reparse point), which std::filesystem there does not see.
bool IsLink(const std::filesystem::path& path);

// Makes `link` a symbolic link to the file `target` (which need not exist; a
// relative target is relative to the link's folder). Windows makes one only
// with Developer Mode on (or for an administrator); wine makes none.
std::string MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Sets a file's last write time to `ticks`, 100-nanosecond ticks since
// 1601-01-01 UTC (as os::LastWriteTicks reads it), exactly. The C++ library
// on Windows sets and reads file times in whole seconds only.
std::string SetLastWriteTicks(const std::filesystem::path& path, int64_t ticks);

// For the statement of a death test that dies by an access fault: from then
// on a fault that nothing handles ends the process at once with its code.
// On Windows such a fault otherwise goes to the system's debugger (wine's
// starts one), which inherits the test's output and can hold it open after
// the process ended, until the test run's time-out. Nothing on Linux.
void EndUnhandledFaultsAtOnce();

// Makes `path` (a file or a folder) busy while the guard lives: it can be
// neither removed, renamed nor replaced. On Windows it is held open without
// sharing deletion, as another program holds a file it has open; on Linux
// `stand_in` (a file or folder of the same kind) is mounted over it (EBUSY),
// which needs the privilege to mount. Empty `why_not` when it is busy, else
// why it could not be made so here.
class ScopedBusyPath {
 public:
  ScopedBusyPath(const std::filesystem::path& path, const std::filesystem::path& stand_in);
  ~ScopedBusyPath();
  ScopedBusyPath(const ScopedBusyPath&) = delete;
  ScopedBusyPath& operator=(const ScopedBusyPath&) = delete;

  std::string why_not;

 private:
  std::filesystem::path path_;
  void* held_ = nullptr;  // the handle on Windows
};

// The system's words for why a busy path (above) cannot be moved over.
std::string BusyPathErrorText();

#ifdef _WIN32
// Makes the folder `path` one that this process can't create files or
// folders in while the guard lives (the Linux tests check as another user).
// Under wine, which keeps no access lists, the host's immutable attribute
// (chattr +i) makes it so; Windows itself refuses here. Empty `why_not`
// when the folder can't be written.
class ScopedUnwritableFolder {
 public:
  explicit ScopedUnwritableFolder(const std::filesystem::path& path);
  ~ScopedUnwritableFolder();
  ScopedUnwritableFolder(const ScopedUnwritableFolder&) = delete;
  ScopedUnwritableFolder& operator=(const ScopedUnwritableFolder&) = delete;

  std::string why_not;

 private:
  std::string host_path_;
};

// Runs this test program again, as a second process that runs the tests of
// `gtest_filter` with the environment variables `variables` set (where Linux
// tests fork, a test can re-run itself, seeing the variables in the child);
// its exit code, or -1 when it did not start or end within a minute.
long RunThisProgramAgain(const std::string& gtest_filter,
                         const std::vector<std::pair<std::wstring, std::wstring>>& variables);
#endif

// Runs `command` in the shell of a Linux host: the system's own on Linux;
// under wine the shell of the host wine runs on (for checks against Linux
// tools). Its standard output, or nothing where there is no such host
// (Windows itself), or when it did not end within a minute. Paths in the
// command are the host's (HostPathOf) in single quotes.
std::optional<std::string> HostShellOutput(const std::string& command);

// `path` as the host's shell names it (itself on Linux; empty on Windows
// without wine).
std::string HostPathOf(const std::filesystem::path& path);

// Whether the tests run under wine.
bool RunningUnderWine();

// Says in the test's output that a part of a test was left out here and why
// (a file link that this system cannot make, say), for a test whose other
// parts still run: a line "[ LEFT OUT ] <what>: <why>".
void NoteLeftOut(const std::string& what, const std::string& why);

}  // namespace qel::testing
