#pragma once

// The log patterns of `wait_for` and `press_until`: regular expressions in the
// common ECMAScript forms, searched in time linear in the text (a set of
// states is stepped over the text once; nothing backtracks), so no pattern
// can stall the run on a long log line.
//
// Forms: literal characters; `.` (any character); classes `[...]` and `[^...]`
// with ranges and the escapes below; `\d \D \w \W \s \S`; `\t \n \r \f \v \0`,
// `\xHH` and any escaped punctuation; anchors `^ $` and word boundaries
// `\b \B`; groups `(...)` and `(?:...)`; alternation `|`; quantifiers
// `* + ? {n} {n,} {n,m}`, each optionally lazy (`?` after it; for a search
// that only asks whether a line matches, lazy and greedy agree). Refused, with
// the reason: back-references, look-around, a quantifier right after another
// (`a++`), a quantifier with nothing to repeat, unbalanced groups and
// classes, unknown escapes, and patterns too large (see the limits).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::autoplay {

class LogPattern {
 public:
  // Limits: the pattern text, group nesting, a counted repetition's bounds,
  // and the states after repetitions are spelt out.
  static constexpr size_t kMaxPatternBytes = 512;
  static constexpr uint32_t kMaxNesting = 32;
  static constexpr uint32_t kMaxRepeatCount = 255;
  static constexpr size_t kMaxStates = 4096;

  // The pattern, or why it is refused.
  static std::expected<LogPattern, std::string> Parse(std::string_view pattern);

  // Whether some part of `text` matches.
  bool Search(std::string_view text) const;

 private:
  enum class Op : uint8_t { kChar, kClass, kSplit, kJump, kMatch, kLineStart, kLineEnd, kBoundary, kNoBoundary };
  struct State {
    Op op;
    uint8_t byte = 0;
    uint32_t a = 0;  // class index, or the first target
    uint32_t b = 0;  // the second target of a split
  };
  struct ByteSet {
    uint64_t bits[4] = {};
    void Add(uint8_t c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
    bool Has(uint8_t c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  };
  friend class PatternCompiler;

  std::vector<State> states_;
  std::vector<ByteSet> classes_;
};

}  // namespace corvale::autoplay
