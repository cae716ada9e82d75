#pragma once

// The file picker the wizard asks for, run from a detached thread so that
// frames keep running while its window is open. On Linux: the desktop
// portal's file chooser on the session bus (GNOME, KDE, Wayland desktops),
// else a picker process (zenity's file selection, then kdialog), and the X11
// calls that find, raise and close that process's window.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
struct _GUID;
#endif

namespace corvale::launcher {

// What the picker is asked for; the wizard's request numbers.
inline constexpr int32_t kPickGameFile = 1;
inline constexpr int32_t kPickGameFolder = 2;
inline constexpr int32_t kPickInstallFolder = 3;

// Shared by the main flow and the picker thread.
struct PickerThread {
  // The chosen path; empty when nothing was chosen.
  std::promise<std::filesystem::path> result;
  // The picker process's id; 0 until it runs.
  std::atomic<uint32_t> thread_id{0};
  // Monotonic nanoseconds when the main flow asked the picker to close; 0
  // until then. The picker thread ends a process that outlives the request.
  std::atomic<int64_t> close_requested_ns{0};
  // Linux: the desktop portal took the request; its window is the portal's.
  std::atomic<bool> portal_open{false};
  // Set before `result` when no picker could be shown at all: no portal and
  // none of the picker programs is installed.
  std::atomic<bool> no_picker{false};
};

// The window title of each kind.
std::string PickerTitle(int32_t kind);


// The picker command for a kind and a starting folder (may be empty), as an
// argument vector: the picker program (zenity unless SetPickerProgram named
// another), then the file selection's options.
std::vector<std::string> PickerArguments(int32_t kind, const std::filesystem::path& folder);

// Names the one picker program tried, with zenity's options, and no portal
// (tests name a stand-in); empty restores the ways of PickerWays.
void SetPickerProgram(std::string program);

#ifdef _WIN32
// The class of the system's file dialog that the picker makes; null gives
// back the system's own (CLSID_FileOpenDialog). Tests name a class that isn't
// there, as on a system without the dialog.
void SetPickerDialogClass(const _GUID* dialog_class);
#else
// The ways a picker is tried, in order: the portal when `portal`,
// then each program (kdialog's options for a program named kdialog, else
// zenity's) until one starts.
struct PickerWays {
  bool portal = true;
  std::vector<std::string> programs{"zenity", "kdialog"};
};
void SetPickerWays(PickerWays ways);

// kdialog's command for a kind and a starting folder.
std::vector<std::string> KdialogArguments(const std::string& program, int32_t kind,
                                          const std::filesystem::path& folder);
#endif

// After a close request, SIGTERM follows when the process is still there
// this long after it, and SIGKILL this long after the SIGTERM.
inline constexpr int64_t kPickerTermAfterNs = 1'000'000'000;
inline constexpr int64_t kPickerKillAfterNs = 3'000'000'000;

// Starts the picker on a detached thread and returns the shared state; the
// thread holds a reference until it ends and fulfils `result` in every case.
std::shared_ptr<PickerThread> StartPicker(int32_t kind, std::filesystem::path folder);

// The thread's body for one picker command (PickerArguments): runs it,
// reads the path it prints, reaps it. On Linux a program that cannot be
// started sets `no_picker`.
void RunPickerThread(std::shared_ptr<PickerThread> state, std::vector<std::string> args);

// The X11 side, on the display DISPLAY names. Each call opens and closes its
// own connection and never waits for the picker.
// Whether a viewable top-level window of the process `pid` exists.
bool PickerWindowExists(uint32_t pid);
// Raises and activates that window; false when there is none.
bool ShowPickerWindow(uint32_t pid);
// Makes that window fit the screen (at most 9/10 of its width and 8/10 of
// its height, centred) when it is larger: zenity's file chooser opens at its
// own size, whatever it is asked for, larger than a 720-pixel screen. False
// when there is no window.
bool FitPickerWindow(uint32_t pid);
#ifndef _WIN32
// That window's width and height; nothing when there is none.
std::optional<std::pair<int, int>> PickerWindowSize(uint32_t pid);
#endif
// Asks the picker to close: WM_DELETE_WINDOW to its window when there is
// one, and the close request that lets the picker thread end the process
// (SIGTERM, then SIGKILL) when it stays.
void ClosePicker(PickerThread& state);

}  // namespace corvale::launcher
