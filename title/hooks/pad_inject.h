#pragma once

// Scripted pad presses for debugging: the setting `pad_script` ("3:start,6:a":
// seconds after the first pad poll, a colon, an input name and optionally a
// slash and the number of polls the press lasts, 2 by default) and
// InjectButtons, through which other modules press buttons. A hook in the
// title's pad poll applies the press in progress to the title's active pad
// after the pad-filter chain.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/setting.h"

namespace corvale::pad_inject {

class PadInjectSettings : public qel::SettingOwner {
 public:
  PadInjectSettings();
  ~PadInjectSettings() override;

  qel::Setting<std::string> pad_script;
};

PadInjectSettings& GetPadInjectSettings();

// Press-mask bits above the buttons: triggers fully pulled, sticks pushed.
inline constexpr uint32_t kLeftTrigger = 0x10000;
inline constexpr uint32_t kRightTrigger = 0x20000;
inline constexpr uint32_t kLeftStickUp = 0x40000;
inline constexpr uint32_t kLeftStickDown = 0x80000;
inline constexpr uint32_t kLeftStickLeft = 0x100000;
inline constexpr uint32_t kLeftStickRight = 0x200000;
inline constexpr uint32_t kRightStickUp = 0x400000;
inline constexpr uint32_t kRightStickDown = 0x800000;
inline constexpr uint32_t kRightStickLeft = 0x1000000;
inline constexpr uint32_t kRightStickRight = 0x2000000;

// One item of the script.
struct PressEntry {
  double seconds = 0;
  uint32_t mask = 0;
  int32_t polls = 0;
  bool operator==(const PressEntry&) const = default;
};

// The mask of an input name ("a", "ls_up"), case-sensitive; nullopt for
// any other name.
std::optional<uint32_t> PressMask(std::string_view name);
// One item, or nullopt when it cannot be read (no ':', an unknown name, a
// time or count that is not a number, a time that is not finite).
std::optional<PressEntry> ParsePressItem(std::string_view item);
// The readable items of a script in order; each unreadable one is logged as
// a warning and skipped.
std::vector<PressEntry> ParsePadScript(std::string_view script);

// The hook in the title's pad poll: the guest address of a user's pad state
// record and the user index. The first call reads the script.
void PadInjectHook(uint32_t record, uint32_t user);

// Presses `buttons` for `polls` polls of the active pad, replacing any press
// in progress; returns the previous mask.
uint32_t InjectButtons(uint16_t buttons, int32_t polls);

// The press in progress (mask, polls remaining), read as one.
struct Press {
  uint32_t mask;
  int32_t polls;
};
Press CurrentPress();

// Forgets the script, the first poll and the press in progress.
void ResetForTesting();

}  // namespace corvale::pad_inject
