#pragma once

// What the title's platform asks of the application that runs it: the pads,
// the signed-in profile (with its achievements) and the system's own screens
// (message boxes, sign-in). The application implements these and hands them
// to the kernel (Kernel::SetPlatformServices); tests hand scripted ones.
// Every call comes from a guest thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::kernel {

inline constexpr uint32_t kPadUsers = 4;

// One pad's state: the buttons word as the platform lays it out, two
// triggers and four stick axes (positive y is up).
struct PadReading {
  uint16_t buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t left_x = 0;
  int16_t left_y = 0;
  int16_t right_x = 0;
  int16_t right_y = 0;
  bool operator==(const PadReading&) const = default;
};

class PadSource {
 public:
  virtual ~PadSource() = default;
  // The pad of a user (0 to 3); nothing when no pad is there.
  virtual std::optional<PadReading> ReadPad(uint32_t user) = 0;
  // Whether the pad of a user has motors.
  virtual bool CanVibrate(uint32_t user) = 0;
  // The two motor speeds (0 to 65535) the title sends to a pad.
  virtual void SetMotors(uint32_t user, uint16_t left, uint16_t right) = 0;
};

// A user index's sign-in as the platform reports it.
struct ProfileUser {
  uint32_t signin_state = 0;  // 0 signed out, 1 signed in locally, 2 online
  uint64_t identity = 0;
  std::string name;           // at most 15 characters are shown to the title
  bool guest = false;
  uint32_t sponsor = 0;       // the sponsoring user of a guest
  int32_t vibration = 1;      // the profile's controller vibration setting, 0 = off
};

// How the platform takes an achievement award request: its answer to the
// start (997 = running) and the result the request ends with (0 = done).
struct AwardOutcome {
  uint32_t start = 997;
  uint32_t result = 0;
};

class ProfileSource {
 public:
  virtual ~ProfileSource() = default;
  virtual ProfileUser User(uint32_t user) = 0;
  virtual AwardOutcome Award(uint32_t user, std::span<const uint32_t> achievement_ids) = 0;
};

struct MessageBoxRequest {
  uint32_t user = 0;
  std::string title;  // UTF-8
  std::string text;
  std::vector<std::string> buttons;
  uint32_t focus = 0;
  uint32_t flags = 0;
};

// A message box answer: the button pressed, or nothing when the box failed.
using MessageBoxAnswer = std::optional<uint32_t>;

class SystemUi {
 public:
  virtual ~SystemUi() = default;
  // Shows a modal box and blocks the caller until it is answered.
  virtual MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
  // Shows the sign-in screen; the profile source reports what came of it.
  virtual void ShowSignIn(uint32_t panes, uint32_t flags) = 0;
};

// The services as the application hands them over. Not owned: they must
// outlive the title's guest threads. A null service gives the platform's
// plain answers (no pads; one local profile at user 0; boxes answered with
// their first button).
struct PlatformServices {
  PadSource* pads = nullptr;
  ProfileSource* profile = nullptr;
  SystemUi* ui = nullptr;
};

}  // namespace qel::kernel
