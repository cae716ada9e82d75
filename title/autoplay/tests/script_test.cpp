/*
 * Checks how ParseScript turns autoplay script text into commands and error texts, along with the
 * lookups for pad and mouse button names. Two tables feed it single lines: one expects one command
 * and no error, the other one error and no command. A further test runs whole scripts to check
 * line numbers, line endings and that parsing goes on after a bad line. The tests share no state,
 * so they can run in any order.
 */
#include "title/autoplay/script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvale::autoplay {
namespace {

using K = CommandKind;

// Builds the expected command of a one-line script, hence the fixed line number 1. The seconds
// come before x and y here, unlike in a script: "stick l 0.5 -1 2" is Make(K::kStick, "L", 2, 0.5,
// -1). Arguments left out stay empty or 0.
Command Make(K kind, std::string text = {}, double seconds = 0, double x = 0, double y = 0, std::string text2 = {}) {
  Command c;
  c.kind = kind;
  c.line = 1;
  c.text = std::move(text);
  c.text2 = std::move(text2);
  c.x = x;
  c.y = y;
  c.seconds = seconds;
  return c;
}

// One line that parses into one command.
TEST(ScriptTest, LinesThatParse) {
  struct Case {
    std::string line;
    Command expected;
  };
  // Pad button names come out in upper case, while key names, mouse buttons and patterns keep
  // their spelling. Without a duration, press takes 0.15 s, key and click 0.1 s, and mousemove 0.
  // The last word of wait_for is the timeout and all before it is the pattern, so "wait_for a 5 b
  // 5" waits 5 s for "a 5 b". For press_until, text holds the pattern, text2 the button, x the
  // interval and seconds the timeout.
  const Case cases[] = {
      {"PRESS a", Make(K::kPress, "A", 0.15)},
      {"press A", Make(K::kPress, "A", 0.15)},
      {"press a 0", Make(K::kPress, "A", 0)},
      {"press start 2.5", Make(K::kPress, "START", 2.5)},
      {"wait 3600", Make(K::kWait, {}, 3600)},
      {"wait -0", Make(K::kWait, {}, 0)},
      {"wait .5", Make(K::kWait, {}, 0.5)},
      {"wait 2.", Make(K::kWait, {}, 2)},
      {"wait 1e2", Make(K::kWait, {}, 100)},
      {"hold lt", Make(K::kHold, "LT")},
      {"release all", Make(K::kRelease, "ALL")},
      {"release ALL", Make(K::kRelease, "ALL")},
      {"release rb", Make(K::kRelease, "RB")},
      {"stick l 0.5 -1 2", Make(K::kStick, "L", 2, 0.5, -1)},
      {"stick R 1 -1 1", Make(K::kStick, "R", 1, 1, -1)},
      {"key Space", Make(K::kKey, "Space", 0.1)},
      {"key nosuchkey 0.3", Make(K::kKey, "nosuchkey", 0.3)},
      {"mousemove 3.5 -2.5", Make(K::kMouseMove, {}, 0, 3.5, -2.5)},
      {"mousemove -100 0 0.1", Make(K::kMouseMove, {}, 0.1, -100, 0)},
      {"click LMB 0.25", Make(K::kClick, "LMB", 0.25)},
      {"click Mouse5", Make(K::kClick, "Mouse5", 0.1)},
      {"screenshot title-2_b", Make(K::kScreenshot, "title-2_b")},
      {"marker", Make(K::kMarker)},
      {"MARKER  two  spaces ", Make(K::kMarker, "two  spaces")},
      {"wait_for main  menu 5", Make(K::kWaitFor, "main  menu", 5)},
      {"wait_for a 5 b 5", Make(K::kWaitFor, "a 5 b", 5)},
      {"wait_for ^x 0.5", Make(K::kWaitFor, "^x", 0.5)},
      {"set gpu.xenos.readback_resolve full", Make(K::kSet, "gpu.xenos.readback_resolve", 0, 0, 0, "full")},
      {"set corvale.name two  words", Make(K::kSet, "corvale.name", 0, 0, 0, "two  words")},
      {"press_until a 2 ^ready$ 5", Make(K::kPressUntil, "^ready$", 5, 2, 0, "A")},
      {"press_until b 1 level 1 loaded 30", Make(K::kPressUntil, "level 1 loaded", 30, 1, 0, "B")},
      {"Quit", Make(K::kQuit)},
  };
  for (const Case& c : cases) {
    const ParseResult result = ParseScript(c.line);
    EXPECT_TRUE(result.errors.empty()) << c.line << ": " << (result.errors.empty() ? "" : result.errors[0]);
    // Stops the test before commands[0] would be read from an empty list, so a failure here also
    // leaves the later cases unchecked.
    ASSERT_EQ(result.commands.size(), 1u) << c.line;
    EXPECT_EQ(result.commands[0], c.expected) << c.line;
  }
}

// One line that fails, with its message.
TEST(ScriptTest, LinesThatFail) {
  const std::string press = "expected: press <pad button> [seconds]";
  const std::string duration = "durations are limited to 3600 s";
  const std::string wait_for = "expected: wait_for <log regex> <timeout seconds>";
  const std::string stick = "expected: stick <L|R> <x -1..1> <y -1..1> <seconds>";
  const std::string press_until = "expected: press_until <pad button> <every seconds> <log regex> <timeout seconds>";
  // These cases also fix which message a line gets. A line of the right form with too long a
  // duration gets the limit message, as "stick L 0 0 4000" does, but an interval of 3601 in
  // press_until gets the usage text. The limit is inclusive: 3600 parses above and 3601 fails
  // here. Timeouts and intervals must be above 0, although a plain wait or press may last 0 s.
  const std::pair<std::string, std::string> cases[] = {
      {"press a -1", press},
      {"press a +1", press},
      {"press a 1x", press},
      {"press a inf", press},
      {"press a nan", press},
      {"press z", press},
      {"press a 1 2", press},
      {"press", press},
      {"wait 3601", duration},
      {"wait 0x10", "expected: wait <seconds>"},
      {"wait 1e", "expected: wait <seconds>"},
      {"wait", "expected: wait <seconds>"},
      {"wait .", "expected: wait <seconds>"},
      {"hold all", "expected: hold <pad button>"},
      {"release", "expected: release <pad button>"},
      {"stick L 1.5 0 1", stick},
      {"stick X 0 0 1", stick},
      {"stick L 0 0", stick},
      {"stick L 0 0 -1", stick},
      {"stick L 0 0 4000", duration},
      {"key", "expected: key <key name> [seconds]"},
      {"key A B", "expected: key <key name> [seconds]"},
      {"mousemove 1", "expected: mousemove <dx> <dy> [seconds]"},
      {"mousemove 1 inf", "expected: mousemove <dx> <dy> [seconds]"},
      {"click lmb", "expected: click <LMB|RMB|MMB|Mouse4|Mouse5> [seconds]"},
      {"screenshot a.png", "expected: screenshot <name of letters, digits, - and _>"},
      {"screenshot", "expected: screenshot <name of letters, digits, - and _>"},
      {"wait_for 5", wait_for},
      {"wait_for x 0", wait_for},
      {"wait_for x -1", wait_for},
      {"wait_for x 3601", duration},
      {"press_until a 2 x", press_until},
      {"press_until a 3601 x 5", press_until},
      {"press_until q 1 x 5", press_until},
      {"press_until a 0 x 5", press_until},
      {"press_until a 1 x 4000", duration},
      {"wait_for ]+++++ 5", "bad log pattern: a quantifier right after another"},
      {"press_until a 1 (ready 5", "bad log pattern: a group that is not closed"},
      {"set key", "expected: set <setting> <value>"},
      {"quit now", "expected: quit"},
      {"jump", "unknown command"},
  };
  for (const auto& [line, message] : cases) {
    const ParseResult result = ParseScript(line);
    EXPECT_TRUE(result.commands.empty()) << line;
    ASSERT_EQ(result.errors.size(), 1u) << line;
    EXPECT_EQ(result.errors[0], "line 1: " + message + ": " + line) << line;
  }
}

TEST(ScriptTest, WholeScripts) {
  // Blank and comment lines: nothing at all.
  const ParseResult quiet = ParseScript("\n# intro\n   \n\t# indented\n\n");
  EXPECT_TRUE(quiet.commands.empty());
  EXPECT_TRUE(quiet.errors.empty());

  // CR LF endings parse like LF ones; line numbers count every line; a
  // line breaking several rules gives one error; parsing goes on after it.
  const std::string lf = "# c\n\nwait 1\nstick Q 5 5 99999\npress b\nclick lmb\nwait_for ready  now 2";
  std::string crlf;
  // Both arms have to be std::string for the conditional to have one type; a character other than
  // LF is copied as a string of length one.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text : {lf, crlf}) {
    const ParseResult r = ParseScript(text);
    ASSERT_EQ(r.commands.size(), 3u);
    EXPECT_EQ(r.commands[0].line, 3u);
    EXPECT_EQ(r.commands[1].line, 5u);
    EXPECT_EQ(r.commands[1].text, "B");
    EXPECT_EQ(r.commands[2].line, 7u);
    EXPECT_EQ(r.commands[2].text, "ready  now");
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "line 4: expected: stick <L|R> <x -1..1> <y -1..1> <seconds>: stick Q 5 5 99999",
                            "line 6: expected: click <LMB|RMB|MMB|Mouse4|Mouse5> [seconds]: click lmb"}));
  }

  // Error texts stop at 511 characters.
  const ParseResult long_line = ParseScript("jump " + std::string(1000, 'x'));
  ASSERT_EQ(long_line.errors.size(), 1u);
  EXPECT_EQ(long_line.errors[0].size(), 511u);
}

TEST(ScriptTest, PadAndMouseButtonNames) {
  // Lookup ignores case and gives the name in upper case. The ordinary buttons here have a mask
  // bit and trigger 0; LT and RT have mask 0 and are told apart by trigger 1 and 2.
  const std::pair<std::string, PadButton> pads[] = {
      {"a", {"A", 0x1000, 0}},     {"Rb", {"RB", 0x0200, 0}},   {"lt", {"LT", 0, 1}},
      {"RT", {"RT", 0, 2}},        {"start", {"START", 0x10, 0}}, {"Right", {"RIGHT", 0x0008, 0}},
      {"l3", {"L3", 0x0040, 0}},
  };
  for (const auto& [name, button] : pads) {
    const std::optional<PadButton> found = FindPadButton(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->name, button.name);
    EXPECT_EQ(found->mask, button.mask);
    EXPECT_EQ(found->trigger, button.trigger);
  }
  // ALL is a word that the release command accepts by itself, not a button, which is why "release
  // all" parses and "hold all" fails.
  EXPECT_FALSE(IsPadButton("ALL"));
  EXPECT_FALSE(IsPadButton(""));
  EXPECT_TRUE(IsMouseButton("Mouse4"));
  // Unlike pad buttons, mouse button names must match exactly, in case and without extra spaces.
  EXPECT_FALSE(IsMouseButton("mouse4"));
  EXPECT_FALSE(IsMouseButton("LMB "));
}

}  // namespace
}  // namespace corvale::autoplay
