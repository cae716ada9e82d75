/*
 * Works through the parsed commands in order, turning each into calls on the backend and waiting
 * out its duration. One pad state lasts for the whole run: commands change parts of it and send it
 * whole, so a held button stays down through later commands. A wait cut short by a stop request
 * ends the run, while a command that fails is reported, counted and passed over. The failure count
 * and the way the run ended come back together in one 64-bit word.
 */
#include "title/autoplay/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace corvale::autoplay {
namespace {

constexpr int64_t kSettleMs = 60;
constexpr int64_t kPressUntilMs = 150;
constexpr int64_t kMouseStepMs = 10;
constexpr int64_t kSmoothMouseMs = 20;

// Both tests are negated so that NaN, which fails every comparison, leaves at the first one with
// the minimum. The int64 maximum becomes 2^63 as a double, one more than the cast could hold, so
// that value is cut off too.
int64_t RoundToInt(double value) {
  const double rounded = std::round(value);
  if (!(rounded > static_cast<double>(std::numeric_limits<int64_t>::min()))) return std::numeric_limits<int64_t>::min();
  if (!(rounded < static_cast<double>(std::numeric_limits<int64_t>::max()))) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(rounded);
}

// An unknown name leaves the pad as it was. Triggers go to 0 or 255 with nothing between; other
// buttons change their own mask bits and keep the rest.
void SetButton(PadState& pad, std::string_view name, bool down) {
  const std::optional<PadButton> button = FindPadButton(name);
  if (!button) return;
  if (button->trigger == 1) {
    pad.left_trigger = down ? 255 : 0;
  } else if (button->trigger == 2) {
    pad.right_trigger = down ? 255 : 0;
  } else if (down) {
    pad.buttons = static_cast<uint16_t>(pad.buttons | button->mask);
  } else {
    pad.buttons = static_cast<uint16_t>(pad.buttons & ~button->mask);
  }
}

// Scaling both sides by 32767 keeps the result within int16: -1.0 gives -32767, and 0.5 gives
// 16383.5, rounded to 16384.
int16_t StickValue(double value) {
  return static_cast<int16_t>(RoundToInt(std::clamp(value, -1.0, 1.0) * 32767.0));
}

class Run {
 public:
  explicit Run(Backend& backend) : backend_(backend) {}

  uint64_t Execute(std::span<const Command> commands) {
    for (const Command& command : commands) {
      switch (Step(command)) {
        case Outcome::kNext: break;
        // The count stays in the low word, so two failures before a stop give 0x100000002.
        case Outcome::kStopped: return failures_ | kRunStopped;
        case Outcome::kQuit: return failures_ | kRunQuit;
      }
    }
    // Lets go of whatever hold left down once the commands run out.
    pad_ = {};
    backend_.SetPad(pad_);
    return failures_;
  }

 private:
  enum class Outcome { kNext, kStopped, kQuit };

  // SetPad, then the given sleep and two more pad reads; false on a stop.
  bool SetPadAndSettle(int64_t ms) {
    backend_.SetPad(pad_);
    // Taken after SetPad and before the sleep, so reads made before the change do not count but
    // those during the sleep do. With 100 reads here the wait is for 102, which a long sleep may
    // already have met.
    const uint64_t reads = backend_.PadReads();
    return backend_.Sleep(ms) && backend_.WaitForPadReads(reads + 2);
  }

  // Presses a pad button for `ms` and lets go of it with the settle gap.
  bool Tap(std::string_view button, int64_t ms) {
    SetButton(pad_, button, true);
    if (!SetPadAndSettle(ms)) return false;
    // This also lets go of a button that an earlier hold had pressed; other held buttons stay
    // down.
    SetButton(pad_, button, false);
    return SetPadAndSettle(kSettleMs);
  }

  // Down, `ms`, up and the settle gap; no up after a stop in the first wait.
  Outcome HoldFor(const auto& send, int64_t ms) {
    send(true);
    if (!backend_.Sleep(ms)) return Outcome::kStopped;
    send(false);
    return backend_.Sleep(kSettleMs) ? Outcome::kNext : Outcome::kStopped;
  }

  void Failure(const char* format, auto... args) {
    char buffer[512];
    // Longer messages are cut to 511 characters.
    std::snprintf(buffer, sizeof(buffer), format, args...);
    backend_.Report(buffer);
    ++failures_;
  }

  // A false WaitFor ends the run when a stop asked for it.
  Outcome Step(const Command& c) {
    const int64_t ms = CommandMilliseconds(c.seconds);
    const int line = static_cast<int>(c.line);
    switch (c.kind) {
      case CommandKind::kWait:
        return backend_.Sleep(ms) ? Outcome::kNext : Outcome::kStopped;
      case CommandKind::kPress:
        return Tap(c.text, ms) ? Outcome::kNext : Outcome::kStopped;
      case CommandKind::kHold:
        SetButton(pad_, c.text, true);
        backend_.SetPad(pad_);
        return Outcome::kNext;
      case CommandKind::kRelease:
        if (c.text == "ALL") {
          pad_ = {};
        } else {
          SetButton(pad_, c.text, false);
        }
        backend_.SetPad(pad_);
        return Outcome::kNext;
      case CommandKind::kStick: {
        const bool left = c.text == "L";
        // References into pad_, so the zeros written after the wait centre this same stick and
        // leave buttons and the other stick alone.
        int16_t& x = left ? pad_.left_x : pad_.right_x;
        int16_t& y = left ? pad_.left_y : pad_.right_y;
        x = StickValue(c.x);
        y = StickValue(c.y);
        if (!SetPadAndSettle(ms)) return Outcome::kStopped;
        x = 0;
        y = 0;
        backend_.SetPad(pad_);
        return Outcome::kNext;
      }
      case CommandKind::kKey:
        return HoldFor([&](bool down) { backend_.Key(c.text, down); }, ms);
      case CommandKind::kMouseMove:
        return MouseMove(c, ms);
      case CommandKind::kClick:
        return HoldFor([&](bool down) { backend_.MouseButton(c.text, down); }, ms);
      case CommandKind::kScreenshot:
        if (!backend_.Screenshot(c.text)) Failure("line %d: screenshot %s failed", line, c.text.c_str());
        return Outcome::kNext;
      case CommandKind::kMarker:
        backend_.Marker(c.text);
        return Outcome::kNext;
      case CommandKind::kWaitFor:
        if (backend_.WaitFor(c.text, ms)) return Outcome::kNext;
        if (backend_.StopRequested()) return Outcome::kStopped;
        Failure("line %d: wait_for '%s' timed out after %g s", line, c.text.c_str(), c.seconds);
        return Outcome::kNext;
      case CommandKind::kSet:
        if (!backend_.SetSetting(c.text, c.text2)) {
          Failure("line %d: set %s %s failed", line, c.text.c_str(), c.text2.c_str());
        }
        return Outcome::kNext;
      case CommandKind::kPressUntil:
        return PressUntil(c);
      case CommandKind::kQuit:
        pad_ = {};
        backend_.SetPad(pad_);
        backend_.Quit();
        return Outcome::kQuit;
    }
    return Outcome::kNext;
  }

  Outcome MouseMove(const Command& c, int64_t ms) {
    if (ms < kSmoothMouseMs) {
      backend_.MouseMove(static_cast<double>(RoundToInt(c.x)), static_cast<double>(RoundToInt(c.y)));
      return Outcome::kNext;
    }
    // At least 2 here, since shorter moves went out in one piece. Each step sends the difference
    // between rounded positions, not a rounded share: dx 5 over 30 ms passes 2, 3 and 5, sent as
    // 2, 1 and 2.
    const int64_t steps = ms / kMouseStepMs;
    int64_t previous_x = 0;
    int64_t previous_y = 0;
    for (int64_t i = 1; i <= steps; ++i) {
      // The last step aims at the rounded totals themselves, so the steps add
      // up to them even where i * value / n does not give the value back.
      const int64_t x = RoundToInt(i == steps ? c.x : static_cast<double>(i) * c.x / static_cast<double>(steps));
      const int64_t y = RoundToInt(i == steps ? c.y : static_cast<double>(i) * c.y / static_cast<double>(steps));
      backend_.MouseMove(static_cast<double>(x - previous_x), static_cast<double>(y - previous_y));
      previous_x = x;
      previous_y = y;
      if (!backend_.Sleep(kMouseStepMs)) return Outcome::kStopped;
    }
    return Outcome::kNext;
  }

  Outcome PressUntil(const Command& c) {
    double waited = 0.0;
    // Taps first, then waits for the log line. With a time-out of 5 s and an interval of 2 s it
    // taps at 0, 2 and 4 and waits 2, 2 and 1 s. The interval must be above 0, or waited would not
    // grow.
    while (c.seconds > waited) {
      if (!Tap(c.text2, kPressUntilMs)) return Outcome::kStopped;
      const double wait = std::max(std::min(c.seconds - waited, c.x), 0.0);
      if (backend_.WaitFor(c.text, CommandMilliseconds(wait))) return Outcome::kNext;
      if (backend_.StopRequested()) return Outcome::kStopped;
      // Counts the nominal interval; the time spent in Tap is not included.
      waited += c.x;
    }
    Failure("line %d: press_until %s '%s' timed out after %g s", static_cast<int>(c.line), c.text2.c_str(),
            c.text.c_str(), c.seconds);
    return Outcome::kNext;
  }

  Backend& backend_;
  // The pad as last sent or about to be sent; SetPad takes all of it, so changes must be made here
  // first.
  PadState pad_{};
  uint32_t failures_ = 0;
};

}  // namespace

int64_t CommandMilliseconds(double seconds) { return RoundToInt(std::max(seconds, 0.0) * 1000.0); }

// A new Run for each call, so the pad starts neutral and the failure count at 0.
uint64_t RunScript(std::span<const Command> commands, Backend& backend) { return Run(backend).Execute(commands); }

}  // namespace corvale::autoplay
