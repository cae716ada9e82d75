#pragma once

#include <expected>
#include <filesystem>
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

}  // namespace corvale::os
