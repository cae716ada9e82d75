#pragma once

#include <string>
#include <string_view>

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

}  // namespace corvale::os
