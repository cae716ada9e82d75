/*
 * Turns script text into commands, line by line, with no effect outside the result. Each line is
 * trimmed, blank lines and those starting with # are passed over, and the rest are split into
 * tokens and checked against the form of their command word. Free text such as markers, patterns
 * and setting values is cut from the line itself rather than joined from tokens, so its inner
 * spacing survives. A bad line adds an error with its number and parsing goes on, so one pass
 * reports all of them.
 */
#include "title/autoplay/script.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "title/autoplay/log_pattern.h"

namespace corvale::autoplay {
namespace {

// Each row has either a mask or a trigger number, with the other at 0. The names are literals, so
// the views in returned copies stay valid.
constexpr std::array<PadButton, 16> kPadButtons = {{
    {"A", 0x1000, 0},    {"B", 0x2000, 0},      {"X", 0x4000, 0},     {"Y", 0x8000, 0},
    {"LB", 0x0100, 0},   {"RB", 0x0200, 0},     {"LT", 0, 1},         {"RT", 0, 2},
    {"L3", 0x0040, 0},   {"R3", 0x0080, 0},     {"START", 0x0010, 0}, {"BACK", 0x0020, 0},
    {"UP", 0x0001, 0},   {"DOWN", 0x0002, 0},   {"LEFT", 0x0004, 0},  {"RIGHT", 0x0008, 0},
}};

// Changes ASCII letters only and ignores the locale; other bytes pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Returns a view into the text, empty when it holds nothing but blanks.
std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

constexpr std::string_view kLineBlanks = " \t\r\n";
constexpr std::string_view kTextBlanks = " \t\r";
// No carriage return here: at the end of a line it is trimmed, but in the middle it belongs to a
// token.
constexpr std::string_view kTokenBlanks = " \t";

// The tokens are views into the line, which must outlive them. None is ever empty, as runs of
// blanks count as one gap.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (true) {
    const size_t first = line.find_first_not_of(kTokenBlanks, at);
    if (first == std::string_view::npos) break;
    const size_t end = line.find_first_of(kTokenBlanks, first);
    tokens.push_back(line.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return tokens;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole token of the number grammar: an optional '-', digits with an
// optional '.' and fraction (one digit at least), an optional exponent; or
// the words inf, infinity and nan.
std::optional<double> ParseNumber(std::string_view token) {
  // The form is checked by hand because strtod alone would also take a leading '+', hexadecimal
  // and a number followed by other text. So .5, 5. and -1e3 pass, while +5, 0x10, 1e and a lone
  // '-' do not.
  std::string_view body = token;
  const bool negative = !body.empty() && body.front() == '-';
  if (negative) body.remove_prefix(1);
  if (EqualNoCase(body, "inf") || EqualNoCase(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (EqualNoCase(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0;
  size_t digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
  }
  // Digits on either side of the point count, so this refuses a lone '.' as well as an empty
  // token.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const size_t exponent = i;
    while (i < body.size() && IsDigit(body[i])) ++i;
    if (i == exponent) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // strtod rounds once and gives an infinity or a zero beyond the double's range.
  const std::string copy(token);
  // strtod needs a terminated string, which a view into the line is not.
  return std::strtod(copy.c_str(), nullptr);
}

// Refuses the words inf and nan, and also numbers such as 1e999 that overflow to infinity.
std::optional<double> Finite(std::string_view token) {
  const std::optional<double> value = ParseNumber(token);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A finite number that is not negative (-0 counts as 0).
std::optional<double> Duration(std::string_view token) {
  const std::optional<double> value = Finite(token);
  if (!value || *value < 0.0) return std::nullopt;
  return *value == 0.0 ? 0.0 : *value;
}

// Zero is refused, including a number so small that it becomes 0. The interval of press_until
// depends on this to make its loop advance.
std::optional<double> Positive(std::string_view token) {
  const std::optional<double> value = Finite(token);
  if (!value || !(*value > 0.0)) return std::nullopt;
  return value;
}

// The duration token at `index`, or `fallback` when the line ends before it.
std::optional<double> OptionalDuration(const std::vector<std::string_view>& tokens, size_t index, double fallback) {
  // A token that is present but bad gives none and not the fallback, so "press A x" is an error
  // rather than a press of 0.15 s.
  return tokens.size() > index ? Duration(tokens[index]) : std::optional<double>(fallback);
}

// The name becomes part of a file name, so dots and path separators are not let through. Empty
// names would pass, but tokens are never empty.
bool IsScreenshotName(std::string_view name) {
  for (const char c : name) {
    const bool ok = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string PadUsage(const char* command, const char* rest) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "expected: %s <pad button>%s", command, rest);
  return buffer;
}

// One line's command, or the message of why it fails.
struct LineResult {
  std::optional<Command> command;
  std::string message;
};

LineResult Fail(std::string message) { return {std::nullopt, std::move(message)}; }

// The line must be trimmed and not blank: then tokens[0] exists and starts at offset 0, which the
// cut for rest relies on. Each branch checks the token count before it reads a token by index,
// then fills only the fields its kind uses.
LineResult ParseLine(std::string_view line, uint32_t number) {
  const std::vector<std::string_view> tokens = Tokens(line);
  const size_t n = tokens.size();
  std::string word(tokens[0]);
  for (char& c : word) c = Lower(c);
  // What follows the command word on the line itself, so inner spacing survives.
  const std::string_view rest = line.substr(tokens[0].size());

  Command command;
  command.line = number;
  if (word == "wait") {
    command.kind = CommandKind::kWait;
    const std::optional<double> seconds = n == 2 ? Duration(tokens[1]) : std::nullopt;
    if (!seconds) return Fail("expected: wait <seconds>");
    command.seconds = *seconds;
  } else if (word == "press") {
    command.kind = CommandKind::kPress;
    const std::optional<double> seconds = OptionalDuration(tokens, 2, 0.15);
    // The count is tested first, so tokens[1] is not read when the line is just "press". The
    // optional duration above checks the size itself.
    if ((n != 2 && n != 3) || !IsPadButton(tokens[1]) || !seconds) return Fail(PadUsage("press", " [seconds]"));
    command.seconds = *seconds;
    command.text = UpperCase(tokens[1]);
  } else if (word == "hold") {
    command.kind = CommandKind::kHold;
    if (n != 2 || !IsPadButton(tokens[1])) return Fail(PadUsage("hold", ""));
    command.text = UpperCase(tokens[1]);
  } else if (word == "release") {
    command.kind = CommandKind::kRelease;
    if (n != 2 || (!IsPadButton(tokens[1]) && !EqualNoCase(tokens[1], "all"))) return Fail(PadUsage("release", ""));
    // Upper case matters here: the runner compares with "ALL" exactly.
    command.text = UpperCase(tokens[1]);
  } else if (word == "stick") {
    command.kind = CommandKind::kStick;
    const char* usage = "expected: stick <L|R> <x -1..1> <y -1..1> <seconds>";
    if (n != 5 || !(EqualNoCase(tokens[1], "l") || EqualNoCase(tokens[1], "r"))) return Fail(usage);
    const std::optional<double> x = Finite(tokens[2]);
    const std::optional<double> y = Finite(tokens[3]);
    const std::optional<double> seconds = Duration(tokens[4]);
    if (!x || !y || !seconds || *x < -1.0 || *x > 1.0 || *y < -1.0 || *y > 1.0) return Fail(usage);
    command.text = UpperCase(tokens[1]);
    command.x = *x;
    command.y = *y;
    command.seconds = *seconds;
  } else if (word == "key") {
    command.kind = CommandKind::kKey;
    const char* usage = "expected: key <key name> [seconds]";
    const std::optional<double> seconds = OptionalDuration(tokens, 2, 0.1);
    if ((n != 2 && n != 3) || !seconds) return Fail(usage);
    command.seconds = *seconds;
    // The name keeps its letter case and is not checked here.
    command.text = std::string(tokens[1]);
  } else if (word == "mousemove") {
    command.kind = CommandKind::kMouseMove;
    const char* usage = "expected: mousemove <dx> <dy> [seconds]";
    if (n != 3 && n != 4) return Fail(usage);
    const std::optional<double> x = Finite(tokens[1]);
    const std::optional<double> y = Finite(tokens[2]);
    const std::optional<double> seconds = OptionalDuration(tokens, 3, 0.0);
    if (!x || !y || !seconds) return Fail(usage);
    command.x = *x;
    command.y = *y;
    command.seconds = *seconds;
  } else if (word == "click") {
    command.kind = CommandKind::kClick;
    const char* usage = "expected: click <LMB|RMB|MMB|Mouse4|Mouse5> [seconds]";
    const std::optional<double> seconds = OptionalDuration(tokens, 2, 0.1);
    if ((n != 2 && n != 3) || !IsMouseButton(tokens[1]) || !seconds) return Fail(usage);
    command.seconds = *seconds;
    command.text = std::string(tokens[1]);
  } else if (word == "screenshot") {
    command.kind = CommandKind::kScreenshot;
    if (n != 2 || !IsScreenshotName(tokens[1])) {
      return Fail("expected: screenshot <name of letters, digits, - and _>");
    }
    command.text = std::string(tokens[1]);
  } else if (word == "marker") {
    command.kind = CommandKind::kMarker;
    // A marker may be empty. With "marker a  b" both inner blanks are kept.
    command.text = std::string(Trim(rest, kTextBlanks));
  } else if (word == "wait_for") {
    command.kind = CommandKind::kWaitFor;
    const char* usage = "expected: wait_for <log regex> <timeout seconds>";
    if (n < 3) return Fail(usage);
    const std::optional<double> timeout = Positive(tokens[n - 1]);
    if (!timeout) return Fail(usage);
    // The last token ends the trimmed line, so the last match is the token itself even if the
    // pattern holds the same text: "wait_for loaded 10 10" gives the pattern "loaded 10" and a
    // time-out of 10.
    const size_t end = rest.rfind(tokens[n - 1]);
    command.text = std::string(Trim(rest.substr(0, end), kTextBlanks));
    command.seconds = *timeout;
    // Parsed only to find errors before the script runs; the command keeps the text.
    if (auto pattern = LogPattern::Parse(command.text); !pattern) return Fail("bad log pattern: " + pattern.error());
  } else if (word == "press_until") {
    command.kind = CommandKind::kPressUntil;
    const char* usage = "expected: press_until <pad button> <every seconds> <log regex> <timeout seconds>";
    if (n < 5 || !IsPadButton(tokens[1])) return Fail(usage);
    const std::optional<double> every = Positive(tokens[2]);
    const std::optional<double> timeout = Positive(tokens[n - 1]);
    // The interval needs its own limit, as the common check at the end looks only at seconds.
    if (!every || !timeout || *every > kMaxScriptSeconds) return Fail(usage);
    const size_t button = rest.find(tokens[1]);
    // Searches from behind the button name, which may contain the same digits: in "press_until L3
    // 3 ready 30" a search from the start would find the 3 of L3.
    const size_t interval = rest.find(tokens[2], button + tokens[1].size());
    const size_t start = interval + tokens[2].size();
    const size_t end = rest.rfind(tokens[n - 1]);
    if (end < start) return Fail(usage);
    command.text = std::string(Trim(rest.substr(start, end - start), kTextBlanks));
    command.text2 = UpperCase(tokens[1]);
    command.x = *every;
    command.seconds = *timeout;
    if (auto pattern = LogPattern::Parse(command.text); !pattern) return Fail("bad log pattern: " + pattern.error());
  } else if (word == "set") {
    command.kind = CommandKind::kSet;
    if (n < 3) return Fail("expected: set <setting> <value>");
    const size_t key = rest.find(tokens[1]);
    command.text = std::string(tokens[1]);
    // Everything after the key is the value, so it may contain blanks.
    command.text2 = std::string(Trim(rest.substr(key + tokens[1].size()), kTextBlanks));
  } else if (word == "quit") {
    command.kind = CommandKind::kQuit;
    if (n != 1) return Fail("expected: quit");
  } else {
    return Fail("unknown command");
  }
  // Covers every kind, time-outs included: 3600 passes and 3601 does not.
  if (command.seconds > kMaxScriptSeconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "durations are limited to %.0f s", kMaxScriptSeconds);
    return Fail(buffer);
  }
  return {std::move(command), {}};
}

}  // namespace

// Returns a copy of the row, found by comparing the names in any letter case.
std::optional<PadButton> FindPadButton(std::string_view name) {
  for (const PadButton& button : kPadButtons) {
    if (EqualNoCase(button.name, name)) return button;
  }
  return std::nullopt;
}

bool IsPadButton(std::string_view name) { return FindPadButton(name).has_value(); }

bool IsMouseButton(std::string_view name) {
  return name == "LMB" || name == "RMB" || name == "MMB" || name == "Mouse4" || name == "Mouse5";
}

// Commands from good lines are kept even when other lines fail, so a caller has to look at errors
// before using them.
ParseResult ParseScript(std::string_view text) {
  ParseResult result;
  uint32_t number = 0;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = text.find('\n', at);
    const std::string_view raw = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Counted before blank and # lines are passed over, so the numbers match the lines of the
    // text.
    ++number;
    const std::string_view line = Trim(raw, kLineBlanks);
    // A # counts only as the first character after trimming; later in a line it belongs to the
    // command.
    if (!line.empty() && line.front() != '#') {
      LineResult parsed = ParseLine(line, number);
      if (parsed.command) {
        result.commands.push_back(std::move(*parsed.command));
      } else {
        char buffer[512];
        std::snprintf(buffer, sizeof(buffer), "line %d: %s: %.*s", static_cast<int>(number), parsed.message.c_str(),
                      static_cast<int>(line.size()), line.data());
        result.errors.emplace_back(buffer);
      }
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return result;
}

}  // namespace corvale::autoplay
