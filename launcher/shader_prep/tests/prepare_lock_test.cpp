/*
 * Checks that the preparation lock has one holder at a time, within a process and between
 * processes. Taking it makes the folders and the file and fills in the handle; releasing it
 * empties the handle but leaves the file. ChildTakes() tries the lock from another process: a
 * helper program on Windows, a fork elsewhere. The last tests cover paths that can't be opened or
 * made and the message for each cause.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "launcher/shader_prep/prepare_lock.h"
#include "launcher/shader_prep/tests/support.h"

namespace corvale::launcher {
namespace {

using namespace test;

#ifdef _WIN32
// The lock's other process: launcher_prepare_lock_holder beside the test
// program, its standard input and output through pipes.
struct Holder {
  // If a pipe or the start fails, process stays null; Taken() then gives 0 and Stop() 99, neither
  // of which passes for success.
  Holder(const fs::path& path, bool hold) {
    wchar_t own[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    const fs::path program = fs::path(std::wstring(own, length)).parent_path() / "launcher_prepare_lock_holder.exe";
    // Only the child's ends may be inherited. With a copy of its own input's writing end, the
    // child would never see that input close.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!::CreatePipe(&child_in, &input, &inherit, 0) || !::CreatePipe(&output, &child_out, &inherit, 0)) return;
    ::SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + program.wstring() + L"\" " + (hold ? L"--hold " : L"") + L"\"" + path.wstring() + L"\"";
    PROCESS_INFORMATION started{};
    // Afterwards the parent closes its copies of the child's ends; otherwise Taken() would hang if
    // the child ended without writing.
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &started)) {
      ::CloseHandle(started.hThread);
      process = started.hProcess;
    }
    ::CloseHandle(child_in);
    ::CloseHandle(child_out);
  }
  ~Holder() {
    // Needs process still open. A second Stop() changes nothing: input is null by then, and
    // waiting for an ended process returns at once.
    Stop();
    if (output) ::CloseHandle(output);
    if (process) ::CloseHandle(process);
  }
  // What it wrote: '1' when it holds the lock, '0' when not; 0 when nothing.
  char Taken() {
    char taken = 0;
    DWORD read = 0;
    return process && ::ReadFile(output, &taken, 1, &read, nullptr) && read == 1 ? taken : 0;
  }
  // Closes its input (a holder then ends) and waits for it; its exit code.
  DWORD Stop() {
    if (input) ::CloseHandle(input);
    input = nullptr;
    DWORD code = 99;
    if (process && ::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process, &code);
    return code;
  }

  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

// Whether another process, with its own handle, gets the lock.
bool ChildTakes(const fs::path& path) {
  Holder child(path, false);
  const char taken = child.Taken();
  return child.Stop() == 0 && taken == '1';
}
#else
// Whether a forked process, with its own handle, gets the lock.
bool ChildTakes(const fs::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    // An empty handle makes the child open the file itself; the parent's would count as the holder
    // asking again.
    PrepareLockHandle handle = kNoPrepareLock;
    // _exit ends the child here, so it never returns into the test run or flushes output copied
    // from the parent.
    _exit(TryTakePrepareLock(handle, path) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(PrepareLock, OneHolderAcrossProcesses) {
  TempFolder folder;
  // Neither folder exists yet; taking the lock makes both.
  const fs::path path = folder / "cache" / "shaders" / ".prepare.lock";
  PrepareLockHandle handle = kNoPrepareLock;
  ASSERT_TRUE(TryTakePrepareLock(handle, path));
  EXPECT_NE(handle, kNoPrepareLock);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);

  const PrepareLockHandle held = handle;
  EXPECT_TRUE(TryTakePrepareLock(handle, path));  // the holder asking again
  EXPECT_EQ(handle, held);

  EXPECT_FALSE(ChildTakes(path));
  PrepareLockHandle second = kNoPrepareLock;  // another opening in this process
  EXPECT_FALSE(TryTakePrepareLock(second, path));
  EXPECT_EQ(second, kNoPrepareLock);

  ReleasePrepareLock(handle);
  EXPECT_EQ(handle, kNoPrepareLock);
  // A second release does nothing. The file stays, so its presence doesn't mean that the lock is
  // held.
  ReleasePrepareLock(handle);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(ChildTakes(path));
}

TEST(PrepareLock, ALockHeldByAnotherProcessGoesWithIt) {
  TempFolder folder;
#ifdef _WIN32
  const fs::path path = folder / ".prepare.lock";
  Holder child(path, true);
  ASSERT_EQ(child.Taken(), '1');
  PrepareLockHandle handle = kNoPrepareLock;
  EXPECT_FALSE(TryTakePrepareLock(handle, path));
  EXPECT_EQ(child.Stop(), 0u);  // ended without releasing
  EXPECT_TRUE(TryTakePrepareLock(handle, path));
  ReleasePrepareLock(handle);
#else
  const fs::path path = folder / ".prepare.lock";
  // ready says that the child has tried the lock; stop keeps it alive until the parent has tried
  // too. Without them the result would depend on which runs first.
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t child = fork();
  if (child == 0) {
    PrepareLockHandle handle = kNoPrepareLock;
    const char taken = TryTakePrepareLock(handle, path) ? 1 : 0;
    (void)!write(ready[1], &taken, 1);
    // The child has its own copy of stop[1], so the parent must write a byte; closing its end
    // wouldn't wake this read.
    char ignored;
    (void)!read(stop[0], &ignored, 1);
    _exit(0);  // without releasing
  }
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 1);
  PrepareLockHandle handle = kNoPrepareLock;
  EXPECT_FALSE(TryTakePrepareLock(handle, path));
  (void)!write(stop[1], "x", 1);
  int status = 0;
  // The lock goes when the child ends, so the next try has to follow this wait.
  waitpid(child, &status, 0);
  EXPECT_TRUE(TryTakePrepareLock(handle, path));
  ReleasePrepareLock(handle);
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) close(fd);
#endif
}

TEST(PrepareLock, AFileThatCannotBeOpenedIsNoLock) {
  TempFolder folder;
  // Two failures without another holder: the path is a folder, or its parent is a plain file.
  fs::create_directories(folder / "dir");
  PrepareLockHandle handle = kNoPrepareLock;
  EXPECT_FALSE(TryTakePrepareLock(handle, folder / "dir"));
  WriteFile(folder / "file", "x");
  EXPECT_FALSE(TryTakePrepareLock(handle, folder / "file" / ".prepare.lock"));
  EXPECT_EQ(handle, kNoPrepareLock);
}

// Another copy holding the lock and a cache folder that can't be made are
// told apart: the log names the folder and the system's reason, with what to
// do, not another copy of the game.
TEST(PrepareLock, AFolderThatCannotBeMadeIsNotAnotherCopy) {
  TempFolder folder;
  const fs::path path = folder / "cache" / "shaders" / ".prepare.lock";
  PrepareLockHandle holder = kNoPrepareLock;
  ASSERT_TRUE(TryTakePrepareLock(holder, path));
  PrepareLockHandle second = kNoPrepareLock;
  std::error_code why;
  EXPECT_FALSE(TryTakePrepareLock(second, path, &why));
  EXPECT_EQ(PrepareLockProblem(why, path), "shaders: another copy of the game is using the shader cache; not preparing it");
  ReleasePrepareLock(holder);
  // Made by hand, so no read-only file system is needed. The message names the folder, not the
  // lock file.
  const std::error_code read_only(EROFS, std::generic_category());
  EXPECT_EQ(PrepareLockProblem(read_only, path),
            "shaders: the shader cache's folder " + (folder / "cache" / "shaders").string() + " can't be written (" +
                read_only.message() + "); not preparing it. Make that folder writable, or name another one with "
                "--paths.cache");
#if !defined(_WIN32)
  // The folder's own reason reaches the caller.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  // Giving up the user id can't be undone, so a child does it.
  const pid_t child = fork();
  if (child == 0) {
    PrepareLockHandle handle = kNoPrepareLock;
    std::error_code error;
    // The group goes first: after setuid the right to change it is gone.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    // Exit code 0 means exactly this error; a lock taken or another error gives 1.
    _exit(!TryTakePrepareLock(handle, folder / "other" / ".prepare.lock", &error) && error == std::errc::permission_denied
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the folder's EACCES, not the open's ENOENT";
#endif
}

}  // namespace
}  // namespace corvale::launcher
