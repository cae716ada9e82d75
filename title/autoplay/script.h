#pragma once

// The autoplay script language: a text script becomes a list of commands or
// a list of error texts, one per bad line. Parsing is a pure function of the
// text; nothing runs here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::autoplay {

enum class CommandKind : uint32_t {
  kWait = 0,
  kPress = 1,
  kHold = 2,
  kRelease = 3,
  kStick = 4,
  kKey = 5,
  kMouseMove = 6,
  kClick = 7,
  kScreenshot = 8,
  kMarker = 9,
  kWaitFor = 10,
  kSet = 11,
  kPressUntil = 12,
  kQuit = 13,
};

// One parsed line. Fields a kind does not use stay empty or 0.
struct Command {
  CommandKind kind = CommandKind::kWait;
  uint32_t line = 0;  // 1-based, counting every line of the file
  // Pad button or stick name (upper case), key name, mouse button name,
  // screenshot name, marker text, regular expression or setting key.
  std::string text;
  // The value of set, the pad button of press_until (upper case).
  std::string text2;
  double x = 0.0;  // stick x, mouse dx, press_until's repeat interval in seconds
  double y = 0.0;  // stick y, mouse dy
  double seconds = 0.0;  // duration or time-out

  friend bool operator==(const Command&, const Command&) = default;
};

struct ParseResult {
  std::vector<Command> commands;
  std::vector<std::string> errors;
};

// Pad buttons by name: a button mask of the pad state, or a trigger
// (1 left, 2 right) with no mask.
struct PadButton {
  std::string_view name;
  uint32_t mask = 0;
  uint32_t trigger = 0;
};

// Durations longer than this are refused.
inline constexpr double kMaxScriptSeconds = 3600.0;

ParseResult ParseScript(std::string_view text);

// The button of a name in any letter case, or none.
std::optional<PadButton> FindPadButton(std::string_view name);
bool IsPadButton(std::string_view name);
// "LMB", "RMB", "MMB", "Mouse4" or "Mouse5", exactly.
bool IsMouseButton(std::string_view name);

}  // namespace corvale::autoplay
