// xdotool's commands the tests use, carried out with SendInput: what reaches
// the window is what a keyboard and mouse give it.
#include "runtime/app/testing/xdotool.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace qel::app::testing {

namespace {

// SendInput returns how many events it inserted, so anything but 1 means that this one was not
// taken.
bool Send(INPUT input) { return ::SendInput(1, &input, sizeof(INPUT)) == 1; }

bool Key(const std::string& name, bool down) {
  WORD key = 0;
  if (name == "shift") {
    key = VK_LSHIFT;
  } else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    // The virtual-key codes of letters and digits are their uppercase ASCII codes: "a" and "A"
    // both give 0x41, and neither presses shift.
    key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
  } else {
    return false;
  }
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  // Filled in as well for windows that read the scan code instead of the virtual key.
  input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  return Send(input);
}

bool Button(int button, bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  switch (button) {
    case 1: input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case 2: input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
    case 3: input.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    case 4:
    case 5:
      // A wheel notch is a whole click: nothing is sent on the way up.
      if (!down) return true;
      input.mi.dwFlags = MOUSEEVENTF_WHEEL;
      // The field is unsigned, so a notch down, -120, is sent as its two's complement 0xFFFFFF88.
      input.mi.mouseData = static_cast<DWORD>(button == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
      break;
    default: return false;
  }
  return Send(input);
}

}  // namespace

std::string XdotoolMissing() { return {}; }

// Splits the command at whitespace and carries out its verbs from left to right. The window found
// by search is kept for the later verbs, so windowfocus and mousemove fail without a search before
// them. The first failure returns 1, and the verbs before it have already taken effect.
int Xdotool(const std::string& command) {
  std::istringstream words(command);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  HWND window = nullptr;
  for (size_t i = 0; i < w.size(); ++i) {
    // Stays bound to the verb's own word while next() moves i on, so it can still be compared
    // after the arguments are read.
    const std::string& verb = w[i];
    // A missing argument reads as an empty string, which Key rejects and atoi turns into 0.
    const auto next = [&]() -> std::string { return i + 1 < w.size() ? w[++i] : std::string(); };
    if (verb == "key") {
      const std::string name = next();
      if (!Key(name, true) || !Key(name, false)) return 1;
    } else if (verb == "keydown" || verb == "keyup") {
      if (!Key(next(), verb == "keydown")) return 1;
    } else if (verb == "mousedown" || verb == "mouseup") {
      if (!Button(std::atoi(next().c_str()), verb == "mousedown")) return 1;
    } else if (verb == "click") {
      const int button = std::atoi(next().c_str());
      if (!Button(button, true) || !Button(button, false)) return 1;
    } else if (verb == "mousemove_relative") {
      // The "--" only keeps a negative dx from being read as an option, so it is skipped.
      if (i + 1 < w.size() && w[i + 1] == "--") ++i;
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = MOUSEEVENTF_MOVE;
      input.mi.dx = std::atoi(next().c_str());
      input.mi.dy = std::atoi(next().c_str());
      if (!Send(input)) return 1;
    } else if (verb == "search") {
      if (next() != "--name") return 1;
      // The title as the tests quote it for the shell.
      std::string title = next();
      // The split at whitespace broke up a quoted title: 'My Game' arrives as two words and is
      // joined again up to the closing quote. Runs of spaces become one. The size check keeps a
      // lone quote from counting as both the opening and the closing one.
      while (!title.empty() && title.front() == '\'' && (title.size() < 2 || title.back() != '\'') && i + 1 < w.size())
        title += " " + next();
      if (title.size() >= 2 && title.front() == '\'' && title.back() == '\'') title = title.substr(1, title.size() - 2);
      // Each char becomes one wchar_t, which suits ASCII titles.
      const std::wstring wide(title.begin(), title.end());
      window = ::FindWindowW(nullptr, wide.c_str());
      if (!window) return 1;
    } else if (verb == "windowfocus") {
      if (!window) return 1;
      if (i + 1 < w.size() && w[i + 1] == "--sync") ++i;
      ::SetForegroundWindow(window);
      ::SetFocus(window);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // The change of foreground window may take a while or be refused, so this polls for up to
      // five seconds; input sent earlier could go to another window.
      while (::GetForegroundWindow() != window) {
        if (std::chrono::steady_clock::now() >= give_up) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (verb == "mousemove") {
      if (next() != "--window" || next() != "%1" || !window) return 1;
      POINT at{std::atoi(next().c_str()), 0};
      at.y = std::atoi(next().c_str());
      // The command gives the position within the window's client area, while SetCursorPos takes
      // screen coordinates.
      if (!::ClientToScreen(window, &at) || !::SetCursorPos(at.x, at.y)) return 1;
    } else {
      return 1;
    }
  }
  return 0;
}

}  // namespace qel::app::testing
