/*
 * Shows a file chooser on Linux from a detached thread and hands the chosen path back through the
 * promise in a shared PickerThread. The thread tries the desktop portal first, then spawns one
 * program after another until one starts, reads the path that program prints on a pipe, and reaps
 * it. The main flow works beside it through two atomics: the process id, by which the X11 calls
 * look up the picker's window, and the time of the first close request, which the reading loop
 * turns into signals. Whichever way the search ends, the promise must be fulfilled exactly once,
 * as a second set_value throws.
 */
#include "launcher/wizard/file_picker.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/ranges.h>

#include "launcher/common/text.h"
#include "launcher/dialogs/progress_text.h"
#include "launcher/log.h"
#include "launcher/wizard/portal_picker.h"

// POSIX leaves this declaration to the program. The picker is spawned with it, so it inherits
// DISPLAY, PATH and the rest.
extern char** environ;

namespace corvale::launcher {

namespace {

// Guards both g_program and g_ways. They are read as copies, so the lock is not held while a
// picker runs.
std::mutex g_program_lock;
std::string g_program;  // empty: zenity
PickerWays g_ways;

std::string PickerProgram() {
  std::lock_guard lock(g_program_lock);
  return g_program.empty() ? std::string("zenity") : g_program;
}

PickerWays Ways() {
  std::lock_guard lock(g_program_lock);
  return g_ways;
}

// Runs one command; false when its program could not be started, and then
// `result` is left alone.
bool RunPickerCommand(PickerThread& state, const std::vector<std::string>& args);

// The body of StartPicker's thread. Each return leaves `result` fulfilled: by the portal's answer,
// by RunPickerCommand when it returns true, or by the empty path at the end.
void RunPickerWays(std::shared_ptr<PickerThread> state, int32_t kind, std::filesystem::path folder,
                   PickerWays ways) {
  if (ways.portal) {
    PortalChoice choice = PickThroughPortal(*state, kind, folder);
    // Any answer but kNoPortal is final, even with an empty path, so no second chooser opens after
    // it.
    if (choice.answer != PortalAnswer::kNoPortal) {
      state->result.set_value(std::move(choice.path));
      return;
    }
  }
  for (const std::string& program : ways.programs) {
    // A close asked for before any window showed ends the search too.
    if (state->close_requested_ns.load() != 0) break;
    // Compares the file name alone, so "/usr/bin/kdialog" gets kdialog's options too.
    const bool kdialog = std::filesystem::path(program).filename() == "kdialog";
    std::vector<std::string> args = kdialog ? KdialogArguments(program, kind, folder) : PickerArguments(kind, folder);
    // PickerArguments puts the program of SetPickerProgram, or zenity, first; this pass may be
    // trying another one.
    if (!kdialog) args[0] = program;
    if (RunPickerCommand(*state, args)) return;
  }
  // A search cut short by a close request is no sign that pickers are missing, so it ends with an
  // empty path and leaves no_picker unset.
  if (state->close_requested_ns.load() == 0) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: no file window to show ({}{} installed)",
            ways.portal ? "no desktop portal, none of " : "none of ", fmt::join(ways.programs, ", "));
    state->no_picker.store(true);
  }
  state->result.set_value({});
}

// The longest path the picker may print; anything longer is no path.
constexpr size_t kMaxOutput = 64 * 1024;

}  // namespace

std::vector<std::string> PickerArguments(int32_t kind, const std::filesystem::path& folder) {
  std::vector<std::string> args{PickerProgram(), "--file-selection", "--title=" + PickerTitle(kind)};
  if (kind == kPickGameFile) {
    // The first filter is the one the window starts with.
    args.push_back("--file-filter=Xbox 360 disc image (*.iso) | *.iso *.ISO");
    args.push_back("--file-filter=All files | *");
  } else {
    args.push_back("--directory");
  }
  if (!folder.empty()) {
    // The error_code overload returns false for a path that can't be examined, where the other one
    // would throw.
    std::error_code ec;
    // A folder that is gone leaves the picker in its own default folder.
    if (std::filesystem::is_directory(folder, ec)) {
      std::string start = WideToUtf8(folder);
      // zenity opens a --filename that ends in a slash as a folder; without the slash it would
      // show the parent with that entry selected. "/games" becomes "/games/".
      if (!start.ends_with('/')) start += '/';
      args.push_back("--filename=" + start);
    }
  }
  return args;
}

std::vector<std::string> KdialogArguments(const std::string& program, int32_t kind,
                                          const std::filesystem::path& folder) {
  std::error_code ec;
  // kdialog takes the start folder by position, before the filter. With no usable folder "." has
  // to fill the place, or the filter would be read as the start.
  std::string start = !folder.empty() && std::filesystem::is_directory(folder, ec) ? WideToUtf8(folder) : ".";
  if (kind == kPickGameFile) {
    // kdialog's filters: "patterns|name" lines, the first one shown first.
    return {program, "--title", PickerTitle(kind), "--getopenfilename", start,
            "*.iso *.ISO|Xbox 360 disc image (*.iso)\n*|All files"};
  }
  return {program, "--title", PickerTitle(kind), "--getexistingdirectory", start};
}

void SetPickerProgram(std::string program) {
  std::lock_guard lock(g_program_lock);
  // Copies `program` into the ways before the next line moves it away; the two lines can't be
  // swapped.
  g_ways = program.empty() ? PickerWays{} : PickerWays{false, {program}};
  g_program = std::move(program);
}

void SetPickerWays(PickerWays ways) {
  std::lock_guard lock(g_program_lock);
  g_ways = std::move(ways);
  // With the name cleared, PickerArguments goes back to zenity.
  g_program.clear();
}

std::shared_ptr<PickerThread> StartPicker(int32_t kind, std::filesystem::path folder) {
  auto state = std::make_shared<PickerThread>();
  // Ways() runs on the calling thread, so a later SetPickerWays doesn't change a search already
  // started. The thread's own copy of `state` keeps the promise alive if the caller drops its
  // reference.
  std::thread(RunPickerWays, state, kind, std::move(folder), Ways()).detach();
  return state;
}

void RunPickerThread(std::shared_ptr<PickerThread> state, std::vector<std::string> args) {
  // RunPickerCommand fulfils the promise itself when it returns true, so it is set here on false
  // alone.
  if (!RunPickerCommand(*state, args)) {
    state->no_picker.store(true);
    state->result.set_value({});
  }
}

namespace {

bool RunPickerCommand(PickerThread& state_ref, const std::vector<std::string>& args) {
  PickerThread* state = &state_ref;
  std::filesystem::path chosen;
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must stay unchanged until the spawn. The list
  // must hold at least the program's name.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  // O_CLOEXEC closes both pipe ends in the child at exec, while the copy that dup2 makes on its
  // standard output stays open. The parent closes its write end after the spawn, as read would
  // otherwise never report the end of the output.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: no file dialog ({:#x})", static_cast<uint32_t>(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH itself; the arguments go to the program as
  // they are, no shell reads them.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number itself, so errno isn't consulted. False lets
  // RunPickerWays go on to the next program.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    QEL_LOG(g_launcher_log, qel::log::kDetail, "picker: {} can't start ({:#x})", args[0],
            static_cast<uint32_t>(spawned));
    return false;
  }
  // From here on the window calls can find the picker; with the id still 0 they return at once.
  state->thread_id.store(static_cast<uint32_t>(pid));
  QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: showing");

  std::string output;
  bool reading = true;
  bool terminated = false;
  bool killed = false;
  int status = 0;
  for (;;) {
    if (reading) {
      pollfd fd{pipe_fds[0], POLLIN, 0};
      // The 20 ms limit keeps the loop coming round to the exit and close checks while the picker
      // is silent.
      if (::poll(&fd, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got > 0) {
          // Past the limit the output is still read but dropped, so a talkative program doesn't
          // block on a full pipe.
          if (output.size() < kMaxOutput) output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          reading = false;
        }
      }
    } else {
      // After the end of the output poll would return immediately, so a sleep paces the loop until
      // the process exits.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) break;
    // Only this thread reaps the process, so the id still names it here.
    const int64_t asked = state->close_requested_ns.load();
    // Times count from the request: SIGTERM after 1 s and SIGKILL after 4 s (1 + 3), each sent
    // once and checked about every 20 ms.
    if (asked != 0) {
      const int64_t since = MonotonicNs() - asked;
      if (!terminated && since >= kPickerTermAfterNs) {
        ::kill(pid, SIGTERM);
        terminated = true;
      } else if (!killed && since >= kPickerTermAfterNs + kPickerKillAfterNs) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
    }
  }
  ::close(pipe_fds[0]);

  const bool exited_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // A path counts only from a picker that exited with 0 and printed one line: "/games/a.iso\n" is
  // taken as "/games/a.iso". Text with a line break left inside it is refused.
  if (exited_well && !output.empty() && output.size() < kMaxOutput && output.find('\n') == std::string::npos) {
    chosen = Utf8ToWide(output);
    QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: chosen");
  } else {
    // The exit status as the process reported it (1 for zenity's Cancel),
    // or 0x100 plus the signal that ended it.
    const uint32_t code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                            : 0x100u + static_cast<uint32_t>(WTERMSIG(status));
    // A picker ended by SIGTERM, signal 15, is logged as 0x10f.
    QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: closed ({:#x})", code);
  }
  state->result.set_value(std::move(chosen));
  return true;
}

// The viewable window under `window` (itself included, two levels down for
// a window manager's frames) whose _NET_WM_PID is `pid`; 0 when none.
Window FindWindowOf(Display* display, Window window, Atom pid_atom, uint32_t pid, int depth) {
  XWindowAttributes attributes;
  // Depth 0 is the root window, which is searched through but never matched itself.
  if (depth > 0 && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      // Xlib returns format 32 data as an array of long, even where long has 64 bits, hence the
      // read as unsigned long before narrowing.
      const bool match = type == XA_CARDINAL && format == 32 && count == 1 &&
                         static_cast<uint32_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
      if (match) return window;
    }
  }
  if (depth >= 2) return 0;
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = count; i-- > 0 && !found;) {  // topmost first
    found = FindWindowOf(display, children[i], pid_atom, pid, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

// The picker's window may go at any moment: X errors are ignored while
// these calls run, instead of the default handler's exit.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Runs `action` with the display and the picker's window, when both exist.
template <class Action>
bool WithPickerWindow(uint32_t pid, Action action) {
  if (pid == 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // The handler belongs to the whole process, so the previous one is kept and put back.
  auto* previous = XSetErrorHandler(IgnoreXError);
  // True asks for an existing atom only. If there is none, no window can carry the property and
  // the search is skipped.
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  const Window window = pid_atom == None ? 0 : FindWindowOf(display, DefaultRootWindow(display), pid_atom, pid, 0);
  if (window) {
    action(display, window);
  }
  // X errors arrive asynchronously. The sync brings in those of the calls above while IgnoreXError
  // is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return window != 0;
}

void SendClientMessage(Display* display, Window target, Window about, Atom type, long first, long second) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  // Messages to the root reach the window manager through the substructure masks; with mask 0 the
  // event goes to the client that created the window.
  const long mask = target == DefaultRootWindow(display) ? SubstructureRedirectMask | SubstructureNotifyMask : 0;
  XSendEvent(display, target, False, mask, &event);
}

}  // namespace

bool PickerWindowExists(uint32_t pid) {
  return WithPickerWindow(pid, [](Display*, Window) {});
}

bool ShowPickerWindow(uint32_t pid) {
  return WithPickerWindow(pid, [](Display* display, Window window) {
    // In the message below, 1 tells the window manager that the request comes from an ordinary
    // application.
    XRaiseWindow(display, window);
    // A window manager activates on _NET_ACTIVE_WINDOW; without one the
    // focus is set directly.
    SendClientMessage(display, DefaultRootWindow(display), window, XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                      1, CurrentTime);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  });
}

std::optional<std::pair<int, int>> PickerWindowSize(uint32_t pid) {
  std::optional<std::pair<int, int>> size;
  WithPickerWindow(pid, [&](Display* display, Window window) {
    XWindowAttributes attributes;
    // The window may vanish after it was found; the size then stays empty.
    if (XGetWindowAttributes(display, window, &attributes)) size.emplace(attributes.width, attributes.height);
  });
  return size;
}

bool FitPickerWindow(uint32_t pid) {
  return WithPickerWindow(pid, [](Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    // Room around it for a title bar and a desktop's panels.
    const int most_width = width * 9 / 10, most_height = height * 8 / 10;
    if (attributes.width <= most_width && attributes.height <= most_height) return;
    const int fitted_width = std::min(attributes.width, most_width);
    const int fitted_height = std::min(attributes.height, most_height);
    // On a 1280x720 screen the limits are 1152 and 576, so a 1000x700 window becomes 1000x576 at
    // (140, 72).
    XMoveResizeWindow(display, window, (width - fitted_width) / 2, (height - fitted_height) / 2,
                      static_cast<unsigned>(fitted_width), static_cast<unsigned>(fitted_height));
  });
}

void ClosePicker(PickerThread& state) {
  WithPickerWindow(state.thread_id.load(), [](Display* display, Window window) {
    SendClientMessage(display, window, window, XInternAtom(display, "WM_PROTOCOLS", False),
                      static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime);
  });
  int64_t none = 0;
  // Stores the time only over 0, so repeated calls don't postpone the signals. It is recorded even
  // when no window was found.
  state.close_requested_ns.compare_exchange_strong(none, MonotonicNs());
}

}  // namespace corvale::launcher
