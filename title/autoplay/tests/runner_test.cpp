/*
 * Runs parsed scripts against a backend that records every action as a line of text, and compares
 * the lines with what each command should cause. Time is virtual: sleeps and timed-out waits move
 * a millisecond counter, from which the pad reads are derived, so an hour's wait costs nothing and
 * the results are exact. RunScript returns the number of failures, or a bit for a quit or a stop.
 * Tests steer the backend through its fields, which have to be set before the run.
 */
#include "title/autoplay/runner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <string>
#include <vector>

namespace corvale::autoplay {
namespace {

// A backend over a virtual clock: the title reads the pad every 16 ms,
// sleeps move the clock, and every call is recorded as a line.
class RecordingBackend : public Backend {
 public:
  void SetPad(const PadState& p) override {
    pads.push_back(p);
    // Remembered so that WaitForPadReads can log its target as a distance from the last pad
    // change, which does not depend on the clock.
    reads_at_pad = PadReads();
    Note(fmt::format("pad {:04X} {} {} {} {} {} {}", p.buttons, p.left_trigger, p.right_trigger, p.left_x,
                     p.left_y, p.right_x, p.right_y));
  }
  // Derived from the clock: at 100 ms the title has read the pad 100 / 16 = 6 times.
  uint64_t PadReads() override { return now_ms / 16; }
  bool WaitForPadReads(uint64_t target) override {
    // The target, counted from the reads when the pad was last set.
    Note(fmt::format("reads {}", target - reads_at_pad));
    while (PadReads() < target) ++now_ms;
    return true;
  }
  void Key(const std::string& name, bool down) override { Note(fmt::format("key {} {}", name, down)); }
  void MouseMove(double dx, double dy) override {
    moves.emplace_back(dx, dy);
    Note(fmt::format("move {} {}", dx, dy));
  }
  void MouseButton(const std::string& name, bool down) override { Note(fmt::format("button {} {}", name, down)); }
  bool Screenshot(const std::string& name) override {
    Note("screenshot " + name);
    return screenshot_works;
  }
  void Marker(const std::string& text) override { Note("marker " + text); }
  bool WaitFor(const std::string& regex, int64_t timeout_ms) override {
    Note(fmt::format("wait_for {} {}", regex, timeout_ms));
    // The awaited line never comes: the whole timeout passes and the wait fails.
    now_ms += timeout_ms;
    return false;
  }
  bool Sleep(int64_t ms) override {
    Note(fmt::format("sleep {}", ms));
    // The counter is compared before it goes up, so 0 stops the first sleep. That sleep is
    // recorded, but the clock stays where it is.
    if (stop_after_sleeps >= 0 && sleeps++ == stop_after_sleeps) {
      stopped = true;
      return false;
    }
    now_ms += ms;
    return true;
  }
  bool StopRequested() override { return stopped; }
  bool SetSetting(const std::string& key, const std::string& value) override {
    Note("set " + key + "=" + value);
    return true;
  }
  void Quit() override { Note("quit"); }
  void Report(const std::string& message) override { Note("report " + message); }

  void Note(std::string line) { calls.push_back(std::move(line)); }

  std::vector<std::string> calls;
  std::vector<PadState> pads;
  std::vector<std::pair<double, double>> moves;
  uint64_t now_ms = 0;
  uint64_t reads_at_pad = 0;
  bool screenshot_works = true;
  int stop_after_sleeps = -1;  // the sleep of this index reports a stop
  int sleeps = 0;
  bool stopped = false;
};

std::vector<Command> Parse(std::string_view text) {
  ParseResult parsed = ParseScript(text);
  // The message is evaluated only when the check fails, so errors[0] is not touched on an empty
  // list.
  EXPECT_TRUE(parsed.errors.empty()) << parsed.errors[0];
  return parsed.commands;
}

TEST(RunnerTest, PressThenQuit) {
  RecordingBackend b;
  EXPECT_EQ(RunScript(Parse("press A 0.1\nquit"), b), kRunQuit);
  // A press is held for its time and until two reads have seen it, then released for 60 ms and two
  // more reads, so that the title also notices the release. The last pad line is the clearing at
  // the end of the run, which comes before quit.
  EXPECT_EQ(b.calls, (std::vector<std::string>{"pad 1000 0 0 0 0 0 0", "sleep 100", "reads 2", "pad 0000 0 0 0 0 0 0",
                                               "sleep 60", "reads 2", "pad 0000 0 0 0 0 0 0", "quit"}));
}

TEST(RunnerTest, PadCommands) {
  struct Case {
    std::string script;
    std::vector<std::string> pads;
  };
  // Full deflection is 32767 either way; 0.5 gives 16383.5, rounded to 16384, and -0.25 gives
  // -8192. Names work in either case. Each list ends with one more empty pad, the clearing at the
  // end of the run. A hold time of 0 still sends the deflected stick first.
  const Case cases[] = {
      {"stick R 1 -1 1", {"pad 0000 0 0 0 0 32767 -32767", "pad 0000 0 0 0 0 0 0", "pad 0000 0 0 0 0 0 0"}},
      {"stick l 0.5 -0.25 0", {"pad 0000 0 0 16384 -8192 0 0", "pad 0000 0 0 0 0 0 0", "pad 0000 0 0 0 0 0 0"}},
      {"hold LT\nrelease LT", {"pad 0000 255 0 0 0 0 0", "pad 0000 0 0 0 0 0 0", "pad 0000 0 0 0 0 0 0"}},
      {"hold a\nhold rt\nhold b\nrelease a\nrelease all",
       {"pad 1000 0 0 0 0 0 0", "pad 1000 0 255 0 0 0 0", "pad 3000 0 255 0 0 0 0", "pad 2000 0 255 0 0 0 0",
        "pad 0000 0 0 0 0 0 0", "pad 0000 0 0 0 0 0 0"}},
  };
  for (const Case& c : cases) {
    RecordingBackend b;
    EXPECT_EQ(RunScript(Parse(c.script), b), 0u) << c.script;
    std::vector<std::string> pads;
    for (const std::string& call : b.calls) {
      if (call.starts_with("pad")) pads.push_back(call);
    }
    EXPECT_EQ(pads, c.pads) << c.script;
  }
  // The stick holds for its second: two reads at least after the sleep.
  RecordingBackend b;
  RunScript(Parse("stick R 1 -1 1"), b);
  EXPECT_EQ(b.calls[1], "sleep 1000");
  EXPECT_EQ(b.calls[2], "reads 2");
}

TEST(RunnerTest, MouseMovesAddUpToTheRoundedTotals) {
  struct Case {
    std::string script;
    size_t steps;
    double x_total;
    double y_total;
  };
  // A move is spread over steps of 10 ms: 0.07 s gives 7 steps, while 0.019 s or no time gives
  // one. Totals are rounded with halves away from zero, so 3.5 becomes 4 and -2.5 becomes -3.
  const Case cases[] = {
      {"mousemove 100 0 0.1", 10, 100, 0},
      {"mousemove 10 0 0.5", 50, 10, 0},
      {"mousemove 3.5 -2.5", 1, 4, -3},
      {"mousemove 7 -7 0.019", 1, 7, -7},
      {"mousemove -33.3 12.5 0.07", 7, -33, 13},
  };
  for (const Case& c : cases) {
    RecordingBackend b;
    RunScript(Parse(c.script), b);
    ASSERT_EQ(b.moves.size(), c.steps) << c.script;
    double x = 0, y = 0;
    for (const auto& [dx, dy] : b.moves) {
      x += dx;
      y += dy;
      // Each step is a whole number, so the fractions have to be carried along for the sum to come
      // out right.
      EXPECT_EQ(dx, std::round(dx));
      if (c.script == "mousemove 10 0 0.5") {
        // Ten counts over fifty steps are spread out, with no step jumping by more than one.
        EXPECT_TRUE(dx == 0 || dx == 1);
      }
      if (c.script == "mousemove 100 0 0.1") {
        EXPECT_EQ(dx, 10);
      }
    }
    EXPECT_EQ(x, c.x_total) << c.script;
    EXPECT_EQ(y, c.y_total) << c.script;
    // A move in several steps sleeps once for each; a single step does not sleep.
    EXPECT_EQ(std::count(b.calls.begin(), b.calls.end(), "sleep 10"), c.steps > 1 ? static_cast<long>(c.steps) : 0);
  }
}

TEST(RunnerTest, FailuresAreCountedAndTheRunGoesOn) {
  RecordingBackend b;
  b.screenshot_works = false;
  const uint64_t result = RunScript(Parse("wait_for ^ready$ 1.5\nscreenshot t\nmarker after it\n"), b);
  // The result counts both failures, and the marker after them still runs.
  EXPECT_EQ(result, 2u);
  EXPECT_EQ(b.calls, (std::vector<std::string>{"wait_for ^ready$ 1500", "report line 1: wait_for '^ready$' timed out "
                                               "after 1.5 s",
                                               "screenshot t", "report line 2: screenshot t failed",
                                               "marker after it", "pad 0000 0 0 0 0 0 0"}));
}

TEST(RunnerTest, AStopEndsTheRunWithItsBit) {
  struct Case {
    std::string script;
    int stop_at_sleep;
    std::vector<std::string> last;  // the calls from the stopped sleep on
  };
  // The stopped sleep is the very last call: after a stop the runner does not even clear the pad.
  // Where no time is given, a click lasts 100 ms and a press 150 ms.
  const Case cases[] = {
      {"wait 100\nmarker never", 0, {"sleep 100000"}},
      {"key A 0.2\nmarker never", 0, {"sleep 200"}},  // no key-up after a stop in the first sleep
      {"key A 0.2\nmarker never", 1, {"sleep 60"}},
      {"click RMB\nmarker never", 0, {"sleep 100"}},
      {"press B\nmarker never", 0, {"sleep 150"}},
      {"mousemove 50 0 0.1\nmarker never", 2, {"sleep 10"}},
  };
  for (const Case& c : cases) {
    RecordingBackend b;
    b.stop_after_sleeps = c.stop_at_sleep;
    // The result is the bit alone, so a command cut short by a stop is not counted as a failure.
    EXPECT_EQ(RunScript(Parse(c.script), b), kRunStopped) << c.script;
    ASSERT_GE(b.calls.size(), c.last.size());
    EXPECT_EQ(std::vector<std::string>(b.calls.end() - static_cast<long>(c.last.size()), b.calls.end()), c.last)
        << c.script;
  }
}

TEST(RunnerTest, PressUntilPressesUntilItsTimeOut) {
  RecordingBackend b;
  EXPECT_EQ(RunScript(Parse("press_until A 2 ^ready$ 5"), b), 1u);
  std::vector<std::string> waits;
  for (const std::string& call : b.calls) {
    if (call.starts_with("wait_for")) waits.push_back(call);
  }
  // The last wait is cut to what is left of the timeout: 2 + 2 + 1 = 5 s. Only the waits use it
  // up; the time of the three presses is not taken off.
  EXPECT_EQ(waits, (std::vector<std::string>{"wait_for ^ready$ 2000", "wait_for ^ready$ 2000", "wait_for ^ready$ 1000"}));
  EXPECT_EQ(std::count(b.calls.begin(), b.calls.end(), "pad 1000 0 0 0 0 0 0"), 3);
  EXPECT_EQ(std::count(b.calls.begin(), b.calls.end(), "sleep 150"), 3);
  // The report is last but one, as the pad is cleared after it.
  EXPECT_EQ(b.calls[b.calls.size() - 2], "report line 1: press_until A '^ready$' timed out after 5 s");
}

TEST(RunnerTest, SetAndMilliseconds) {
  RecordingBackend b;
  EXPECT_EQ(RunScript(Parse("set a.b two words"), b), 0u);
  // The value is the rest of the line, spaces included.
  EXPECT_EQ(b.calls[0], "set a.b=two words");
  // Seconds are rounded to the nearest millisecond with halves going up, so 0.0025 gives 3 and
  // 0.0004 gives 0. Negative times become 0.
  for (const auto& [seconds, ms] : std::vector<std::pair<double, int64_t>>{
           {0.0015, 2}, {0.0025, 3}, {0.0004, 0}, {-1.0, 0}, {3600.0, 3600000}, {0.1, 100}}) {
    EXPECT_EQ(CommandMilliseconds(seconds), ms) << seconds;
  }
}

}  // namespace
}  // namespace corvale::autoplay
