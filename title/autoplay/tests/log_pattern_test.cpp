/*
 * Checks the regular expressions that wait_for uses, from both sides: which texts a pattern finds,
 * and which patterns are refused and why. Parse gives either a pattern or an error text, and
 * Search then looks for a match anywhere in a line unless anchors tie it down. The last test runs
 * patterns known to blow up in backtracking engines over 4096-byte lines; it measures no time, so
 * a slow search would show as a test that does not finish.
 */
#include "title/autoplay/log_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::autoplay {
namespace {

// A pattern that does not parse fails the test by itself, so a case that expects no match cannot
// pass just because its pattern was refused.
bool Matches(std::string_view pattern, std::string_view text) {
  const auto parsed = LogPattern::Parse(pattern);
  EXPECT_TRUE(parsed) << pattern << ": " << (parsed ? "" : parsed.error());
  return parsed && parsed->Search(text);
}

TEST(LogPattern, SearchesAsTheCommonRegularExpressionForms) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Some forms differ between dialects and are pinned here: a dot does not match a newline, "[]"
  // is an empty class that matches nothing, and "[^]" matches any character.
  const Case cases[] = {
      {"ready", "the game is ready now", true},
      {"ready", "the game is read", false},
      {"", "anything", true},
      {"^ready", "ready now", true},
      {"^ready", "not ready", false},
      {"now$", "ready now", true},
      {"now$", "now ready", false},
      {"^$", "", true},
      {"r.ad", "r-ad", true},
      {"a.c", "a\nc", false},
      {"pend+ing", "pendddding", true},
      {"pend+ing", "peing", false},
      {"colou?r", "color", true},
      {"colou?r", "colouur", false},
      {"ab*c", "ac", true},
      {"x{3}", "xx", false},
      {"^x{3}$", "xxx", true},
      {"^x{2,}$", "xxxxx", true},
      {"^x{2,3}$", "xxxx", false},
      {"^x{0,1}y", "y", true},
      {"a{,2}", "a{,2}", true},  // no count: literal braces
      {"x+?y", "xxy", true},
      {"x??y", "y", true},
      {"level (1|2|10) loaded", "level 10 loaded", true},
      {"level (1|2) loaded", "level 3 loaded", false},
      {"(?:ab)+c", "ababc", true},
      {"a|", "zzz", true},
      {"[abc]+d", "cabd", true},
      {"[^abc]d", "ad", false},
      {"[a-f0-9]{4}", "id 3f9c", true},
      {"[a\\-z]", "-", true},
      {"[]", "x", false},
      {"[^]", "x", true},
      {"[\\d.]+ ms", "12.5 ms", true},
      {"\\d+ fps", "60 fps", true},
      {"\\D", "123", false},
      {"\\w+@", "user_1@", true},
      {"\\W", "abc_9", false},
      {"a\\sb", "a\tb", true},
      {"\\S", "  ", false},
      {"\\bcat\\b", "a cat sat", true},
      {"\\bcat\\b", "concatenate", false},
      {"\\Bcat", "concat", true},
      {"\\.\\*\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\", ".*()[]{}|^$\\", true},
      {"\\x41\\t", "A\t", true},
      {"(a*)*b", "aaab", true},
      {"(|a)*x", "aax", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(c.pattern, c.text), c.match) << c.pattern << " in " << c.text;
  // The length is given because a plain C string would end at the zero byte; that also keeps this
  // case out of the table above.
  EXPECT_TRUE(Matches("a\\0b", std::string("a\0b", 3)));
}

TEST(LogPattern, RefusesWhatItDoesNotSupportWithTheReason) {
  // The limits are each passed by a little: 33 groups against 32, 513 bytes against 512, a count
  // of 256 against 255. The last pattern is short but expands to 255 * 20 = 5100 states. In the
  // first, the leading ] is a literal and the second + is what is refused.
  const std::pair<std::string, std::string> cases[] = {
      {"]+++++", "a quantifier right after another"},
      {"a*+", "a quantifier right after another"},
      {"a{2}*", "a quantifier right after another"},
      {"*a", "a quantifier with nothing to repeat"},
      {"a|+", "a quantifier with nothing to repeat"},
      {"({2})", "a quantifier with nothing to repeat"},
      {"^*", "a quantifier on an anchor"},
      {"\\b+", "a quantifier on an anchor"},
      {"x{3,2}", "a count whose bounds are out of order"},
      {"x{256}", "a count above 255"},
      {"x{1,99999999999}", "a count above 255"},
      {"(ab", "a group that is not closed"},
      {"ab)", "an unmatched )"},
      {"[ab", "a class that is not closed"},
      {"[z-a]", "a class range out of order"},
      {"[\\d-z]", "a class range from or to a set"},
      {"(a)\\1", "back-references are not supported"},
      {"(?=a)", "look-around is not supported"},
      {"(?<!a)b", "look-around is not supported"},
      {"(?i)a", "a group of an unknown kind"},
      {"\\q", "the escape \\q is not supported"},
      {"\\x4", "a \\x escape without two hex digits"},
      {"a\\", "a backslash at the end"},
      {std::string(33, '(') + std::string(33, ')'), "groups nested deeper than 32"},
      {std::string(513, 'a'), "longer than 512 bytes"},
      {"(x{255}){20}", "more than 4096 states"},
  };
  for (const auto& [pattern, reason] : cases) {
    const auto parsed = LogPattern::Parse(pattern);
    // ASSERT, because there is no error to read from a pattern that parsed.
    ASSERT_FALSE(parsed) << pattern;
    EXPECT_EQ(parsed.error(), reason) << pattern;
  }
}

// Patterns that make a backtracking search take exponential or high
// polynomial time over a long line are searched in one pass.
TEST(LogPattern, PatternsThatBacktrackElsewhereRunInOnePass) {
  const std::string brackets(4096, ']');
  const std::string letters(4096, 'a');
  // No line here contains the final character of its pattern, so a backtracking search would try
  // every way to split the run before giving up.
  EXPECT_FALSE(Matches("]+x", brackets));
  EXPECT_FALSE(Matches("(a+)+b", letters));
  EXPECT_FALSE(Matches("(a|aa)*c", letters));
  EXPECT_FALSE(Matches("a*a*a*a*a*a*a*b", letters));
  EXPECT_FALSE(Matches("((a*)*)*b", letters));
  EXPECT_FALSE(Matches("(.*)*x", letters));
  EXPECT_TRUE(Matches("(a|aa)*$", letters));
  // Two counts of 255 need 510 letters in a row; each count is at its limit, and the line has
  // letters to spare.
  EXPECT_TRUE(Matches("a{255}a{255}$", letters));
}

}  // namespace
}  // namespace corvale::autoplay
