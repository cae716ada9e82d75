/*
 * Starts an Xvfb process, waits until it reports its display number through a pipe, and points the
 * environment at it while the XvfbDisplay object lives. Start does the steps that can fail and
 * builds the object only once the server is up; the constructor saves and sets the variables, and
 * the destructor restores them and ends the server. The environment belongs to the whole process,
 * so displays whose lives overlap must be destroyed in reverse order, and no other thread may be
 * using the environment while it changes.
 */
#include "runtime/app/testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace qel::app::testing {

namespace {

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  // Copied at once because a later setenv can invalidate the pointer. An unset variable stays
  // distinct from an empty one, which Restore relies on.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Waits up to `timeout` for the process to end; true when it has.
bool Reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // waitpid gives 0 while the child runs, its pid once it is collected, and -1 when there is no
    // such child left, which counts as ended too.
    if (done == pid || done < 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// SIGTERM lets the server remove its lock file and socket; SIGKILL follows if it is still there
// after five seconds. Reap also collects the child, which would otherwise stay a zombie.
void End(pid_t pid) {
  ::kill(pid, SIGTERM);
  if (!Reap(pid, std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    Reap(pid, std::chrono::seconds(5));
  }
}

}  // namespace

Expected<std::unique_ptr<XvfbDisplay>> XvfbDisplay::Start(int width, int height) {
  std::string program;
  for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) {
    return MakeError(kErrorNotFound, "Xvfb is not installed (Debian package xvfb): no X display for window tests");
  }
  int fds[2];
  // Close-on-exec keeps the read end out of the server. The flag is then cleared for the write end
  // alone, which the server inherits under the same number that -displayfd names.
  if (::pipe2(fds, O_CLOEXEC) != 0) return MakeError(kErrorIo, "cannot make a pipe for Xvfb");
  // The write end goes to the server, which writes its display number there
  // once it takes connections.
  ::fcntl(fds[1], F_SETFD, 0);
  const std::string fd_text = std::to_string(fds[1]);
  // With the defaults this is 1280x720x24, the last number being the colour depth in bits.
  const std::string screen = fmt::format("{}x{}x24", width, height);
  std::vector<std::string> args = {program, "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp",
                                   "-noreset"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn is
  // done.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns the error number itself instead of setting errno.
  if (spawned != 0) {
    ::close(fds[0]);
    return MakeError(kErrorFailed, fmt::format("cannot start Xvfb (error {})", spawned));
  }
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool complete = false;
  while (!complete) {
    // Worked out anew for each byte, so the 15 seconds bound the whole wait and not each poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fds[0], POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    // The parent has closed its own write end, so a server that dies early gives end of file here
    // instead of using up the whole wait.
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') {
      complete = !number.empty();
      break;
    }
    // At most seven digits are accepted, so the number fits an int when std::stoi converts it.
    if (c < '0' || c > '9' || number.size() > 6) break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!complete) {
    End(pid);
    return MakeError(kErrorFailed, "Xvfb did not come up: no X display for window tests");
  }
  return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, std::stoi(number)));
}

// The initialisers run before the body, so the old values are saved before setenv replaces them.
XvfbDisplay::XvfbDisplay(pid_t pid, int number)
    : pid_(pid),
      number_(number),
      display_(Env("DISPLAY")),
      video_driver_(Env("SDL_VIDEODRIVER")),
      render_driver_(Env("SDL_RENDER_DRIVER")),
      framebuffer_acceleration_(Env("SDL_FRAMEBUFFER_ACCELERATION")) {
  ::setenv("DISPLAY", fmt::format(":{}", number).c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

void XvfbDisplay::Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

XvfbDisplay::~XvfbDisplay() {
  Restore("DISPLAY", display_);
  Restore("SDL_VIDEODRIVER", video_driver_);
  Restore("SDL_RENDER_DRIVER", render_driver_);
  Restore("SDL_FRAMEBUFFER_ACCELERATION", framebuffer_acceleration_);
  // Connections to this display should be closed by now: by default Xlib exits the process when it
  // uses a connection whose server is gone.
  End(pid_);
}

}  // namespace qel::app::testing
