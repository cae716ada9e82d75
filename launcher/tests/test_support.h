#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <filesystem>
#include <string_view>
#include <vector>

#include "runtime/base/testing/files.h"
#include "runtime/base/testing/fixtures.h"

namespace corvale::launcher::test {

namespace fs = std::filesystem;

using qel::testing::HostPathOf;
using qel::testing::HostShellOutput;
using qel::testing::IsLink;
using qel::testing::MakeFileLink;
using qel::testing::MakeFolderLink;
using qel::testing::NoteLeftOut;
using qel::testing::ReadFile;
using qel::testing::RemoveFolderLink;
using qel::testing::RunningUnderWine;
using qel::testing::ScopedEnvironment;
using qel::testing::SetLastWriteTicks;
using qel::testing::SystemErrorText;
using qel::testing::TempFolder;
using qel::testing::Utf8;
using qel::testing::WriteFile;

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Makes an ISO 9660 image of a folder with genisoimage; false when it fails.
inline bool MakeIso9660(const fs::path& folder, const fs::path& image, const std::string& volume_id) {
  const std::string command = "genisoimage -quiet -r -J -V '" + volume_id + "' -o '" + image.string() + "' '" +
                              folder.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs mount with `arguments` (quoted by the caller); while the returned guard
// lives the mount stays, and it is undone when the guard goes. Check
// `mounted`: machines without the privilege refuse.
struct ScopedMount {
  ScopedMount(const std::string& arguments, const fs::path& point) : point_(point) {
    mounted = std::system(("mount " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~ScopedMount() {
    if (mounted) (void)std::system(("umount '" + point_.string() + "' >/dev/null 2>&1").c_str());
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted = false;

 private:
  fs::path point_;
};

#ifndef _WIN32
// Child processes, for the Linux-only tests.

// The user id tests drop to when they need a user without root's rights.
inline constexpr uid_t kUnprivilegedUid = 65534;

// How a child process ended: its exit code, or 128 + the signal that ended it.
inline int EndOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs `body` in a forked child (as `uid` when given; 126 when the switch
// fails) and gives how the child ended.
inline int RunInChild(const std::function<int()>& body, std::optional<uid_t> uid = {}) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(126);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return EndOf(status);
}

// What a program run by RunProgram printed, and how it ended (EndOf).
struct ProgramRun {
  int end = -1;
  std::string out;
  std::string err;
};

// Runs a program with exactly `env` as its environment, as `uid` when given,
// and collects its standard output and standard error.
inline ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, std::optional<uid_t> uid = {}) {
  ProgramRun run;
  int out_fds[2];
  int err_fds[2];
  if (pipe(out_fds) != 0) return run;
  if (pipe(err_fds) != 0) return run;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_fds[1], 1);
    dup2(err_fds[1], 2);
    for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]}) close(fd);
    if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_fds[1]);
  close(err_fds[1]);
  // Both pipes stay small here; standard output is read to its end first.
  char buffer[512];
  for (ssize_t got; (got = read(out_fds[0], buffer, sizeof(buffer))) > 0;) run.out.append(buffer, got);
  for (ssize_t got; (got = read(err_fds[0], buffer, sizeof(buffer))) > 0;) run.err.append(buffer, got);
  close(out_fds[0]);
  close(err_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.end = EndOf(status);
  return run;
}
#endif  // !_WIN32

}  // namespace corvale::launcher::test
