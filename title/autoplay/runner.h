#pragma once

// The autoplay script runner: carries out parsed commands against a Backend,
// owning the virtual pad. Every pad change waits for two more pad reads of
// the title, so each input is seen at any frame rate.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "title/autoplay/script.h"
#include "title/hooks/pad_filters.h"

namespace corvale::autoplay {

// What the runner drives. Every wait returns early, with false, once a stop
// was requested.
class Backend {
 public:
  virtual ~Backend() = default;
  // Replaces the virtual pad that the title sees on user 0.
  virtual void SetPad(const PadState& pad) = 0;
  // The title's pad reads of user 0 so far.
  virtual uint64_t PadReads() = 0;
  // Waits until PadReads reaches `target`; false only when a stop was requested.
  virtual bool WaitForPadReads(uint64_t target) = 0;
  virtual void Key(const std::string& name, bool down) = 0;
  virtual void MouseMove(double dx, double dy) = 0;
  virtual void MouseButton(const std::string& name, bool down) = 0;
  virtual bool Screenshot(const std::string& name) = 0;
  virtual void Marker(const std::string& text) = 0;
  // A log line matching `regex` within the time-out.
  virtual bool WaitFor(const std::string& regex, int64_t timeout_ms) = 0;
  // False when a stop was requested before or during the wait.
  virtual bool Sleep(int64_t ms) = 0;
  virtual bool StopRequested() = 0;
  virtual bool SetSetting(const std::string& key, const std::string& value) = 0;
  // Asks the program to shut down.
  virtual void Quit() = 0;
  // A failed command's message.
  virtual void Report(const std::string& message) = 0;
};

// The result word: the failure count in bits 0-31, kRunStopped when a stop
// request ended the run, kRunQuit when it ended with quit.
inline constexpr uint64_t kRunStopped = uint64_t{1} << 32;
inline constexpr uint64_t kRunQuit = uint64_t{1} << 40;

uint64_t RunScript(std::span<const Command> commands, Backend& backend);

// max(seconds, 0) in whole milliseconds, halves away from zero.
int64_t CommandMilliseconds(double seconds);

}  // namespace corvale::autoplay
