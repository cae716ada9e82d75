#include "runtime/base/toml_guard.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qel {

namespace {

// The characters for which toml++ 3.3's whitespace test beyond ASCII has no
// answer: it splits U+00A0..U+FEFF into blocks of 1018 and answers the
// blocks its table lists, and U+00A0, U+3000 and U+FEFF; in the blocks
// from U+00A0, U+2C5E and U+FB26 every other character reaches the
// unreachable default of its switch.
bool UnansweredWhitespaceTest(char32_t c) {
  return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) || (c >= 0xFB26 && c <= 0xFEFE);
}

// The character at `at` and the bytes it takes; none (0 bytes) for what is
// not UTF-8 (overlong forms, surrogates, past U+10FFFF, cut short), which the
// reader refuses, and stops at, before it tests the character.
struct Character {
  char32_t c;
  size_t bytes;
};
Character DecodeAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The length its lead byte gives (110xxxxx, 1110xxxx, 11110xxx), and the
  // least character that needs that many bytes.
  const size_t bytes = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (bytes == 0 || text.size() - at < bytes) return {};
  constexpr char32_t kLeast[] = {0x80, 0x800, 0x10000};
  char32_t c = lead & (0x7F >> bytes);
  for (size_t i = 1; i < bytes; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < kLeast[bytes - 2] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, bytes};
}

// "'é' (U+00E9)"; a character that is no letter to show (a control
// character beyond ASCII) by its number alone, a byte that is not UTF-8 as
// that byte.
std::string Shown(std::string_view text, size_t at) {
  const Character ch = DecodeAt(text, at);
  if (ch.bytes == 0) return fmt::format("the byte 0x{:02X}", static_cast<unsigned char>(text[at]));
  if (ch.c < 0xA0) return fmt::format("U+{:04X}", static_cast<uint32_t>(ch.c));
  return fmt::format("'{}' (U+{:04X})", text.substr(at, ch.bytes), static_cast<uint32_t>(ch.c));
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Where the reader is outside strings and comments: whether a key or a value
// comes next, the arrays, inline tables and table headers open around it,
// and whether it is inside a value that starts with no quote (a number, a
// date, true), which it scans up to the next space, line break, ',', ']',
// '}' or '#', quotes and brackets in between included. A value of ten
// characters but underscores with '-' as its fifth and eighth (a date) that
// a space and a digit follow is scanned on as a date and time: the
// character after the digit, whatever it is, and on up to one of those.
// Where a text is no TOML the reader stops at its first fault, and what
// comes after it here matters no more.
class Outside {
 public:
  // What the byte `c` (ASCII) starts, `before` being the byte ahead of it
  // ('\n' at the start of the text): a string (a quote), a comment ('#'),
  // or neither.
  enum class Next { kToken, kString, kComment };
  Next Step(char c, char before) {
    if (in_value_) {
      if (std::exchange(take_next_, false)) return Next::kToken;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ',' && c != ']' && c != '}' && c != '#') {
        Count(c);
        return Next::kToken;
      }
      in_value_ = false;
      after_date_ = c == ' ' && characters_ == 10 && date_;
      if (after_date_) return Next::kToken;
    }
    if (std::exchange(after_date_, false) && c >= '0' && c <= '9') {
      in_value_ = take_next_ = true;
      return Next::kToken;
    }
    switch (c) {
      case '\n':
        if (open_.empty()) value_ = false;
        return Next::kToken;
      case '#':
        return Next::kComment;
      case '=':
        value_ = true;
        return Next::kToken;
      case ',':
        value_ = !open_.empty() && open_.back() == Open::kArray;
        return Next::kToken;
      case '[':
        open_.push_back(value_ ? Open::kArray : Open::kHeader);
        return Next::kToken;
      case '{':
        if (value_) {
          open_.push_back(Open::kInlineTable);
          value_ = false;
        }
        return Next::kToken;
      case ']':
      case '}':
        // What comes next is a comma, another closing bracket or brace, or
        // the end of the line (the reader refuses anything else).
        if (!open_.empty()) open_.pop_back();
        return Next::kToken;
      case '"':
      case '\'':
        // A key's quoted part follows the start of a line, a space, a dot,
        // a header's bracket, an inline table's brace or comma; after
        // anything else the reader refuses the quote.
        return value_ || before == '\n' || IsSpaceOrTab(before) || before == '.' || before == '[' || before == '{' ||
                       before == ','
                   ? Next::kString
                   : Next::kToken;
      case ' ':
      case '\t':
      case '\r':
        return Next::kToken;
      default:
        if (value_) {
          in_value_ = date_ = true;
          characters_ = 0;
          Count(c);
        }
        return Next::kToken;
    }
  }

 private:
  // The reader counts a value's characters but its underscores.
  void Count(char c) {
    if (c == '_') return;
    const size_t index = characters_++;
    if ((index == 4 || index == 7) && c != '-') date_ = false;
  }
  enum class Open : uint8_t { kArray, kInlineTable, kHeader };
  std::vector<Open> open_;
  bool value_ = false, in_value_ = false;
  // The value's characters but underscores (counted from its first), and
  // whether its fifth and eighth are '-'; after such a value of ten and a
  // space; the character that is scanned whatever it is.
  size_t characters_ = 0;
  bool date_ = false, after_date_ = false, take_next_ = false;
};

}  // namespace

std::expected<std::string_view, TomlTextFault> GuardTomlText(std::string_view text, std::string& rewritten) {
  enum class State { kOutside, kComment, kLiteral, kMultiLineLiteral, kBasic, kMultiLineBasic };
  State state = State::kOutside;
  Outside outside;
  // In a multi-line basic string: after a backslash and the spaces or tabs
  // that follow it (a line-ending backslash, up to its line break), and after
  // that line break, where the reader trims whitespace.
  bool line_ending = false, trimming = false;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  size_t at = start, copied = 0;
  bool rewrote = false;

  const auto fault = [&](size_t where, std::string description) {
    const std::string_view before = text.substr(start, where - start);
    const size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    // Columns count characters: every byte but the continuation bytes.
    const std::string_view in_line = before.substr(line_start);
    const auto characters = std::count_if(in_line.begin(), in_line.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return std::unexpected(TomlTextFault{static_cast<uint32_t>(std::count(before.begin(), before.end(), '\n') + 1),
                                         static_cast<uint32_t>(characters + 1), std::move(description)});
  };
  // The number of `quote` bytes from `at` on.
  const auto run = [&](char quote) { return std::min(text.find_first_not_of(quote, at), text.size()) - at; };

  while (at < text.size()) {
    const char c = text[at];
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    switch (state) {
      case State::kOutside: {
        if (!ascii) {
          return fault(at, Shown(text, at) +
                               " stands outside quotes and comments, where TOML allows only ASCII: put the text in "
                               "quotes");
        }
        const Outside::Next next = outside.Step(c, at == start ? '\n' : text[at - 1]);
        if (next == Outside::Next::kString) {
          const bool multi_line = run(c) >= 3;
          state = c == '\'' ? (multi_line ? State::kMultiLineLiteral : State::kLiteral)
                            : (multi_line ? State::kMultiLineBasic : State::kBasic);
          at += multi_line ? 3 : 1;
          continue;
        }
        if (next == Outside::Next::kComment) state = State::kComment;
        ++at;
        continue;
      }
      case State::kComment:
        // Its line break is the outside's.
        if (c == '\n') {
          state = State::kOutside;
          continue;
        }
        ++at;
        continue;
      // A line break in a one-line string is a fault the reader stops at.
      case State::kLiteral:
      case State::kBasic:
        if (c == (state == State::kLiteral ? '\'' : '"')) state = State::kOutside;
        break;
      case State::kMultiLineLiteral:
      case State::kMultiLineBasic:
        if (c == (state == State::kMultiLineLiteral ? '\'' : '"')) {
          // Three to five quotes end the string (up to two of them its last
          // characters); one or two are characters of it, after which the
          // reader trims no more.
          const size_t n = run(c);
          if (n >= 3) state = State::kOutside;
          line_ending = trimming = false;
          at += std::min<size_t>(n, 5);
          continue;
        }
        break;
    }
    if (line_ending) {
      if (c == '\n') {
        line_ending = false;
        trimming = true;
      } else if (!ascii) {
        return fault(at, "a backslash that ends a line in a multi-line string must be the last character on it but "
                         "for spaces and tabs, and " +
                             Shown(text, at) + " follows it: end the line after the backslash");
      } else if (!IsSpaceOrTab(c) && c != '\r') {
        line_ending = false;  // the reader refuses the backslash
        continue;
      }
      ++at;
      continue;
    }
    if (trimming) {
      if (IsSpaceOrTab(c) || c == '\n' || c == '\r') {
        ++at;
        continue;
      }
      if (!ascii) {
        // A character the reader can test is trimmed when it is whitespace
        // and ends the trimming when not: either way it reads the same, and
        // the trimming is taken to go on. One it cannot test is written as
        // its escape, which ends the trimming.
        const Character ch = DecodeAt(text, at);
        if (ch.bytes == 0) {
          trimming = false;  // no UTF-8: the reader stops here
          ++at;
          continue;
        }
        if (UnansweredWhitespaceTest(ch.c)) {
          rewritten.append(text.substr(copied, at - copied));
          rewritten += fmt::format("\\u{:04X}", static_cast<uint32_t>(ch.c));
          copied = at + ch.bytes;
          rewrote = true;
          trimming = false;
        }
        at += ch.bytes;
        continue;
      }
      trimming = false;
    }
    if ((state == State::kBasic || state == State::kMultiLineBasic) && c == '\\' && at + 1 < text.size()) {
      const char next = text[at + 1];
      if (static_cast<unsigned char>(next) >= 0x80) {
        return fault(at + 1, "a backslash before " + Shown(text, at + 1) +
                                 " is no escape: write a backslash as \\\\, or take the backslash away");
      }
      if (state == State::kMultiLineBasic && (IsSpaceOrTab(next) || next == '\r' || next == '\n')) {
        line_ending = true;
        ++at;
        continue;
      }
      at += 2;  // the backslash and the character it escapes
      continue;
    }
    ++at;
  }
  if (!rewrote) return text;
  rewritten.append(text.substr(copied));
  return rewritten;
}

}  // namespace qel
