#pragma once

// Keys, buttons, the wheel and the pointer sent to the test's window as a
// player would press them, in xdotool's words: on Linux by xdotool itself on
// the test's X server, on Windows by SendInput to the desktop's windows.

#include <string>

namespace qel::app::testing {

// Why input cannot be sent here (xdotool is not installed); empty when it can.
std::string XdotoolMissing();

// Runs one xdotool command line (without "xdotool"); 0 when it did what it
// says. Windows knows the commands the tests use: key, keydown and keyup of
// letters and shift; mousedown, mouseup and click of buttons 1 to 5 (4 and 5
// are the wheel); mousemove_relative -- dx dy; and, after search --name
// 'title', windowfocus --sync and mousemove --window %1 x y.
int Xdotool(const std::string& command);

}  // namespace qel::app::testing
