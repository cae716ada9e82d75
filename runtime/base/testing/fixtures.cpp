/*
 * Makes links, exact file times, busy paths and unwritable folders through the system for the
 * tests, with one set of functions for Linux and another for Windows, picked by _WIN32. The Linux
 * half works through library calls and shell commands. The Windows half uses Win32 and, where wine
 * lacks a feature, starts a program of the host through RunHostProgram, which takes host paths
 * from HostPath and waits for a visible effect because no exit code comes back. Making a host link
 * also sets g_remove_test_folder, which changes how test folders are removed for the rest of the
 * process.
 */
#include "runtime/base/testing/fixtures.h"

#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

#include "runtime/base/testing/files.h"

namespace qel::testing {

namespace fs = std::filesystem;

void NoteLeftOut(const std::string& what, const std::string& why) {
  std::printf("[ LEFT OUT ] %s: %s\n", what.c_str(), why.c_str());
  // Flushed at once, so that the line isn't lost if the process dies later in the test.
  std::fflush(stdout);
}

#ifndef _WIN32

// The target is stored as given and not looked up, so a missing folder is no error, while a link
// name already taken is one.
std::string MakeFolderLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return error ? "can't make the link " + Utf8(link) + ": " + error.message() : std::string();
}

std::string MakeFileLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return error ? "can't make the link " + Utf8(link) + ": " + error.message() : std::string();
}

std::string RemoveFolderLink(const fs::path& link) {
  std::error_code error;
  // Removes the link itself and never follows it. A link that is already gone sets no error, so
  // that counts as success.
  fs::remove(link, error);
  return error ? "can't remove the link " + Utf8(link) + ": " + error.message() : std::string();
}

bool IsLink(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the path itself, where status would follow the link. A missing path
  // has another file type and gives false.
  return fs::is_symlink(fs::symlink_status(path, error));
}

bool RunningUnderWine() { return false; }

std::optional<std::string> HostShellOutput(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // An empty optional means that the shell could not be started. A command that runs and fails
  // still gives what it printed, since its exit status is dropped.
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

std::string HostPathOf(const fs::path& path) { return path.string(); }

ScopedBusyPath::ScopedBusyPath(const fs::path& path, const fs::path& stand_in) : path_(path) {
  const std::string command = "mount --bind '" + stand_in.string() + "' '" + path.string() + "' >/dev/null 2>&1";
  // The output of mount is thrown away, so a fixed reason stands for each way it can fail.
  if (std::system(command.c_str()) != 0) why_not = "this machine refuses bind mounts";
}

ScopedBusyPath::~ScopedBusyPath() {
  // An empty why_not records that the constructor's mount worked, so a test must leave it as it
  // is. The guard has to end before the test's folder is removed, because a mount point can't be
  // deleted.
  if (why_not.empty()) (void)std::system(("umount '" + path_.string() + "' >/dev/null 2>&1").c_str());
}

std::string BusyPathErrorText() { return std::strerror(EBUSY); }

void EndUnhandledFaultsAtOnce() {}

std::string SetLastWriteTicks(const fs::path& path, int64_t ticks) {
  // Ticks from 1601 to 1970.
  constexpr int64_t kUnixEpochTicks = 116444736000000000;
  const int64_t since_1970 = ticks - kUnixEpochTicks;
  int64_t seconds = since_1970 / 10'000'000;
  int64_t rest = since_1970 % 10'000'000;
  // Division rounds toward zero, but the nanoseconds handed to the system can't be negative. One
  // tick before 1970 gives seconds 0 and rest -1; the borrow turns them into -1 and 9,999,999,
  // which is 999,999,900 ns into the second before 1970.
  if (rest < 0) {
    rest += 10'000'000;
    --seconds;
  }
  // The first entry is the access time, left as it was; the second is the write time. A tick is
  // 100 ns, hence the factor.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(rest * 100)}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return "can't set the write time of " + Utf8(path) + ": " + std::strerror(errno);
  }
  return {};
}

#else

namespace {

std::string SystemText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

bool IsReparsePoint(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first check a missing path would
  // pass for a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The mount-point form of the system's reparse data (ntifs.h, which
// user-mode headers do not carry).
struct MountPointData {
  // The tag, data_length and reserved make up the 8 bytes that data_length itself does not count.
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  // Offsets and lengths are in bytes. Offsets count from the end of this struct, where the names
  // begin, and lengths leave out the closing null.
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};

// A junction: an empty folder whose reparse data names the target.
DWORD MakeJunction(const fs::path& target, const fs::path& link) {
  // Fails when the name is taken, so the folder removed after a later error is one that was made
  // here.
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return ::GetLastError();
  const std::wstring print = fs::absolute(target).wstring();
  const std::wstring substitute = L"\\??\\" + print;
  const size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(MountPointData) + names);
  MountPointData header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  // For the target C:\t the print name has 4 characters and the substitute 8. The names then take
  // (9 + 5) * 2 = 28 bytes and the buffer 44, so data_length is 36, substitute_length 16,
  // print_offset 18 and print_length 8.
  header.data_length = static_cast<USHORT>(buffer.size() - 8);
  header.substitute_length = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  header.print_offset = static_cast<USHORT>((substitute.size() + 1) * sizeof(wchar_t));
  header.print_length = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data(), &header, sizeof(header));
  std::memcpy(buffer.data() + sizeof(header), substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof(header) + header.print_offset, print.c_str(), (print.size() + 1) * sizeof(wchar_t));
  // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
  // itself instead of what it leads to.
  const HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD error = ERROR_SUCCESS;
  if (handle == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
  } else {
    DWORD returned = 0;
    if (!::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                           0, &returned, nullptr)) {
      error = ::GetLastError();
    }
    ::CloseHandle(handle);
  }
  // Leaves nothing at the link's name after a failure. MakeFolderLink depends on this: under wine
  // it next checks that the name is free before it turns to the host's ln.
  if (error != ERROR_SUCCESS) ::RemoveDirectoryW(link.c_str());
  return error;
}

// Wine's own conversions between its paths and the host's.
template <typename Function>
Function WineExport(const char* name) {
  // Null where kernel32 has no such export, so callers check the result before calling it.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

// Makes the path absolute first; an empty text means that no host path could be had.
std::string HostPath(const fs::path& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  const auto convert = WineExport<Convert>("wine_get_unix_file_name");
  char* host = convert ? convert(fs::absolute(path).c_str()) : nullptr;
  if (!host) return {};
  std::string text(host);
  ::HeapFree(::GetProcessHeap(), 0, host);
  return text;
}

// Runs a host program (a "/"-path) with host paths as its arguments, as wine
// starts one: as a host process. Wine hands out no handle to wait on for it,
// so the caller awaits what it does where that shows (`done`, checked for up
// to a minute).
template <typename Done>
std::string RunHostProgram(const char* program, const std::vector<std::string>& arguments, Done done) {
  using Convert = WCHAR*(CDECL*)(const char*);
  const auto convert = WineExport<Convert>("wine_get_dos_file_name");
  WCHAR* name = convert ? convert(program) : nullptr;
  if (!name) return std::string("wine names no path for the host's ") + program;
  const std::wstring path(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  std::string line = program;
  // The quotes keep an argument with spaces whole, such as the script that follows -c.
  for (const std::string& argument : arguments) line += " \"" + argument + "\"";
  std::wstring command;
  // The step through unsigned char stops a byte above 127 from being sign-extended: 0xC3 becomes
  // 0x00C3, not 0xFFC3.
  for (char c : line) command += static_cast<wchar_t>(static_cast<unsigned char>(c));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to its command line, so it gets the string's own modifiable buffer.
  if (!::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return std::string("can't start the host's ") + program + ": " + SystemText(::GetLastError());
  }
  if (process.hThread) ::CloseHandle(process.hThread);
  if (process.hProcess) ::CloseHandle(process.hProcess);
  // 6000 waits of 10 ms make the minute. The check comes before each wait, so a quick program
  // costs little time.
  for (int waited = 0; waited < 6000 && !done(); ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asks once more, so an effect that shows during the last wait still counts. The effect must not
  // hold before the start, or the run would count as done at once.
  return done() ? std::string() : std::string("the host's ") + program + " did not do it";
}

}  // namespace

std::string HostPathOf(const fs::path& path) { return RunningUnderWine() ? HostPath(path) : std::string(); }

std::optional<std::string> HostShellOutput(const std::string& command) {
  if (!RunningUnderWine()) return std::nullopt;
  // The output goes to a file of a folder of its own, under its final name
  // only once the command ended.
  static std::atomic<int> runs{0};
  // The process id and the counter keep parallel test programs and repeated calls apart; an "out"
  // left by another run would end the wait too early.
  const fs::path folder = fs::temp_directory_path() / ("corvale-host-shell-" + std::to_string(::GetCurrentProcessId()) +
                                                       "-" + std::to_string(++runs));
  std::error_code error;
  fs::create_directories(folder, error);
  const std::string host_folder = HostPath(folder);
  if (error || host_folder.empty()) return std::nullopt;
  const fs::path out = folder / "out";
  // The parentheses send the output of the whole command, even "a; b", to the file. The mv runs
  // even when the command fails, so failure shows only in the output, and the rename makes "out"
  // appear complete.
  const std::string script = "(" + command + ") >'" + host_folder + "/partial' 2>/dev/null </dev/null; mv '" +
                             host_folder + "/partial' '" + host_folder + "/out'";
  std::optional<std::string> output;
  if (RunHostProgram("/bin/sh", {"-c", script}, [&out] { return fs::exists(out); }).empty()) {
    output = ReadFile(out);
  }
  fs::remove_all(folder, error);
  return output;
}

namespace {

// Removes a test folder with the host's rm, which never follows a link.
void RemoveWithHostRm(const fs::path& folder) {
  const std::string host_folder = HostPath(folder);
  if (host_folder.empty()) return;
  (void)RunHostProgram("/bin/rm", {"-rf", "--", host_folder},
                       [&folder] { return ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// A host symbolic link, made by the host's ln (checked first: nothing is in
// its way). Test folders are removed by the host from then on.
std::string MakeHostLink(const fs::path& target, const fs::path& link) {
  // HostPath makes a relative target absolute from the current folder, so the link holds a full
  // host path.
  const std::string host_target = HostPath(target);
  const std::string host_link = HostPath(link);
  if (host_target.empty() || host_link.empty()) return "wine names no host path for " + Utf8(link);
  // Set before ln starts, so that a link which shows up only after the wait has ended is covered
  // too. It is not set back.
  g_remove_test_folder = RemoveWithHostRm;
  // A link that leads to itself cannot be looked at, which is how it shows.
  return RunHostProgram("/bin/ln", {"-s", "--", host_target, host_link}, [&link] {
    // The error read here is the one GetFileAttributesW left inside IsReparsePoint, so the two
    // checks must keep this order.
    return IsReparsePoint(link) || ::GetLastError() == ERROR_CANT_RESOLVE_FILENAME;
  });
}

}  // namespace

bool RunningUnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The error mode also suppresses the system's message boxes, which would wait for a click, and
// child processes inherit it.
void EndUnhandledFaultsAtOnce() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Handled here: the system ends the process with the fault's code, and
  // neither a debugger nor the error report starts.
  ::SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
}

std::string MakeFolderLink(const fs::path& target, const fs::path& link) {
  const DWORD error = MakeJunction(target, link);
  if (error == ERROR_SUCCESS) return {};
  // Only errors that say junctions are not supported lead on to the host's ln; others, such as a
  // name already taken, are reported as they are.
  if (!RunningUnderWine() || (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION)) {
    return "can't make the junction " + Utf8(link) + ": " + SystemText(error);
  }
  // Given an existing folder as the link's name, ln would put the link inside that folder.
  if (::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return Utf8(link) + " is already there";
  const DWORD target_attributes = ::GetFileAttributesW(fs::absolute(target).c_str());
  // A link to itself has a target that does not exist yet, so it is exempt from the folder check
  // below.
  const bool loop = fs::absolute(target) == fs::absolute(link);
  if (!loop && (target_attributes == INVALID_FILE_ATTRIBUTES || (target_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
    return "wine makes no junction, and shows a host link to a folder that does not exist as nothing";
  }
  return MakeHostLink(target, link);
}

std::string RemoveFolderLink(const fs::path& link) {
  // Wine removes the folder a host link leads to, when it is empty, in place
  // of the link: the host's rm removes the link.
  if (!RunningUnderWine() || !IsReparsePoint(link)) {
    // On a junction this removes the junction and leaves the target folder and its contents alone.
    if (::RemoveDirectoryW(link.c_str())) return {};
    return "can't remove the link " + Utf8(link) + ": " + SystemText(::GetLastError());
  }
  const std::string host_link = HostPath(link);
  if (host_link.empty()) return "wine names no host path for " + Utf8(link);
  // Without -r, rm refuses a real folder, so no folder's contents can be lost here.
  return RunHostProgram("/bin/rm", {"--", host_link},
                        [&link] { return ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

bool IsLink(const fs::path& path) { return IsReparsePoint(path); }

ScopedBusyPath::ScopedBusyPath(const fs::path& path, const fs::path&) : path_(path) {
  // Folders open only with backup semantics.
  const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    why_not = "can't open " + Utf8(path) + ": " + SystemText(::GetLastError());
  } else {
    held_ = held;
  }
}

ScopedBusyPath::~ScopedBusyPath() {
  // held_ is set only after a successful open, so null means there is nothing to close.
  if (held_ != nullptr) ::CloseHandle(held_);
}

std::string BusyPathErrorText() { return SystemText(ERROR_SHARING_VIOLATION); }

ScopedUnwritableFolder::ScopedUnwritableFolder(const fs::path& path) {
  const std::string host = HostPathOf(path);
  if (host.empty()) {
    why_not = "makes a folder this process can't write in only under wine (with the host's immutable attribute)";
    return;
  }
  // Shows only that the shell ran the line. A chattr that fails still gives an output, if an empty
  // one, which is why a file is tried below.
  if (!HostShellOutput("chattr +i '" + host + "'")) {
    why_not = "the host's chattr did not run";
    return;
  }
  // Stored before the probe, so that the destructor clears the attribute whatever the probe finds.
  // The guard must end before the test's folder is removed, since an immutable folder can't be
  // deleted.
  host_path_ = host;
  const fs::path probe = path / "corvale-write-probe";
  const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    ::DeleteFileW(probe.c_str());
    why_not = "the host can't make a folder immutable here (chattr +i needs the privilege and a file system that keeps it)";
  }
}

ScopedUnwritableFolder::~ScopedUnwritableFolder() {
  if (!host_path_.empty()) (void)HostShellOutput("chattr -i '" + host_path_ + "'");
}

long RunThisProgramAgain(const std::string& gtest_filter,
                         const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  std::vector<wchar_t> own(MAX_PATH * 4);
  const DWORD length = ::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  // A path that does not fit is cut and the buffer's size returned, so a length that reaches the
  // size means an incomplete path.
  if (length == 0 || length >= own.size()) return -1;
  std::wstring command = L"\"" + std::wstring(own.data(), length) + L"\" --gtest_filter=" +
                         std::wstring(gtest_filter.begin(), gtest_filter.end());
  // The child gets a copy of this process's environment, so the variables are set here just for
  // the start.
  for (const auto& [name, value] : variables) ::SetEnvironmentVariableW(name.c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  const bool started =
      ::CreateProcessW(own.data(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  // Unset, not put back: a variable that had a value before the call has none after it.
  for (const auto& [name, value] : variables) ::SetEnvironmentVariableW(name.c_str(), nullptr);
  if (!started) return -1;
  ::CloseHandle(child.hThread);
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(child.hProcess, &code);
  // A child still running after the minute is ended, so that it can't outlive the test and hold
  // its output open.
  if (!ended) ::TerminateProcess(child.hProcess, 1);
  ::CloseHandle(child.hProcess);
  // long has 32 bits on Windows, so a fault's code comes out negative: 0xC0000005 is returned as
  // -1073741819.
  return ended ? static_cast<long>(code) : -1;
}

std::string SetLastWriteTicks(const fs::path& path, int64_t ticks) {
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "can't open " + Utf8(path) + ": " + SystemText(::GetLastError());
  FILETIME time;
  // FILETIME counts the same ticks from 1601, so the value is only split in two:
  // 116444736000000000, the start of 1970, gives high 0x019DB1DE and low 0xD53E8000.
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time) != 0;
  // Read before CloseHandle, which may change the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  return set ? std::string() : "can't set the write time of " + Utf8(path) + ": " + SystemText(error);
}

// A target that does not exist is no error here. The flag lets a user without the privilege make
// the link when Developer Mode is on.
std::string MakeFileLink(const fs::path& target, const fs::path& link) {
  // Wine's CreateSymbolicLinkW says it made the link and makes nothing: the
  // link is looked for after.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return "this system makes no symbolic link to a file without Developer Mode: " + SystemText(::GetLastError());
  }
  if (!IsReparsePoint(link)) return "this system makes no symbolic link to a file (wine makes none)";
  return {};
}

#endif

}  // namespace qel::testing
