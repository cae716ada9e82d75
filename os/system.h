#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvale::os {

// The system's message for an error number.
std::string ErrorText(int error);

// The system's message for the calling thread's last error (errno). Call it
// right after the call that failed.
std::string LastErrorText();

// Whether what the process writes to its error output reaches someone: a
// terminal, a file or a pipe. False for a windowed Windows program started
// from the desktop, which has no error output; always true on Linux, where a
// program started from the desktop writes into the session's log.
bool ErrorOutputIsSeen();

// Shows `text` in a message box with the title `title` and waits until the
// player closes it (Windows); writes nothing elsewhere. For a report that the
// error output would not carry to the player (ErrorOutputIsSeen).
void ShowErrorBox(std::string_view title, std::string_view text);

// Asks the desktop to open a link in the player's browser. The link is handed
// over as one argument, never through a shell. True when the opener reported
// success.
bool OpenUrl(std::string_view url);

// Starts the running program once more, as a new process, with `arguments`
// after the program's name. They reach it as they are: no shell reads them.
// True when the new process started.
bool StartProgramAgain(const std::vector<std::string>& arguments);

// Starts `program` with `arguments` (each handed over as one argument, never
// through a shell) in `working_folder`, with this process's environment; the
// new process is not waited for. Its process id.
std::expected<int, std::error_code> StartProcess(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::filesystem::path& working_folder);

// This process's id.
int CurrentProcessId();

// The id of the process that started this one, while the system still knows
// it (on Linux a process whose starter has ended belongs to another then).
std::optional<int> StarterProcessId();

// Brings the top-level window of the process `process_id` in front of the
// others, restored when it was minimised, as a second start of a program
// shows the first. False when the process has no such window or the system
// refuses. Windows only: false elsewhere.
bool BringWindowForward(int process_id);

// Whether `path` names the file this process runs from: the very file, not a
// copy of it nor another file moved into its place since the start. False
// when `path` cannot be looked at. (Windows: the first call takes the running
// file's identity, so it must come before anything moves it.)
bool IsRunningExecutable(const std::filesystem::path& path);

// Puts `program` with `arguments` (each handed over as one argument, never
// through a shell) in this process's place, in `working_folder`, with this
// process's environment. On Linux the process keeps its id; on Windows a new
// process starts and this one ends with exit code 0. Returns only when it
// could not, with the reason.
std::error_code ReplaceProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& working_folder);

}  // namespace corvale::os
