// The guard in front of the TOML reader, over toml++ compiled from its own
// headers (under the undefined-behaviour sanitizer, the reader's unreachable
// point stops the test): what TOML allows beyond ASCII reads as toml::parse
// reads it, what it refuses comes back as the reader's damaged-text error at
// its line and column, and no text reaches that point.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// The reader as the program's copies of it are built, without its debug
// assertions (some of which stop at damaged texts).
#define TOML_ASSERT(expr) static_assert(true)
#include "runtime/base/toml_parse.h"

namespace qel {
namespace {

// The text at `a` in the text, or the error as "line L, column C: ...".
std::string Read(std::string_view text) {
  try {
    const toml::table table = ParseToml(text);
    const std::optional<std::string> value = table["a"].value<std::string>();
    return value ? "value " + *value : "no text at a";
  } catch (const toml::parse_error& e) {
    return "line " + std::to_string(e.source().begin.line) + ", column " + std::to_string(e.source().begin.column) +
           ": " + std::string(e.description());
  }
}

// The refusal of a character outside quotes and comments.
std::string Outside(std::string_view at, std::string_view shown) {
  return std::string(at) + ": " + std::string(shown) +
         " stands outside quotes and comments, where TOML allows only ASCII: put the text in quotes";
}

TEST(TomlGuard, LettersBeyondAsciiReadInStringsAndCommentsAndAreRefusedElsewhere) {
  const std::string e_acute = "'\xC3\xA9' (U+00E9)";
  struct Case {
    const char* what;
    std::string text;
    std::string read;
  } cases[] = {
      // Refused where TOML allows no such letter, columns counted in
      // characters.
      {"a bare key", "\xC3\xA9 = 1\n", Outside("line 1, column 1", e_acute)},
      {"U+FEBF as a key on the second line", "b = 1\n\xEF\xBA\xBF = 2\n",
       Outside("line 2, column 1", "'\xEF\xBA\xBF' (U+FEBF)")},
      {"between a key and its equals sign", "[t]\nk\xE3\x81\x82= 1\n",
       Outside("line 2, column 2", "'\xE3\x81\x82' (U+3042)")},
      {"after a value, behind letters in a string", "s = \"\xC3\xA9\xC3\xA9\xC3\xA9\" \xC3\xA9\n",
       Outside("line 1, column 11", e_acute)},
      {"a byte order mark is no character", "\xEF\xBB\xBF\xC2\xA0= 1\n",
       Outside("line 1, column 1", "'\xC2\xA0' (U+00A0)")},
      {"a byte that is not UTF-8", "a = 1\x80\n", Outside("line 1, column 6", "the byte 0x80")},
      {"a control character beyond ASCII", "a = 1\xC2\x85\n", Outside("line 1, column 6", "U+0085")},
      // A value that starts with no quote is read up to a space, a comma, a
      // bracket or a comment, quotes included; a key's letter is followed
      // by no quote.
      {"a quote inside a number", "a = 1'\xC3\xA9'\n", Outside("line 1, column 7", e_acute)},
      {"a bracket inside a number", "a = [1['\xC3\xA9']]\n", Outside("line 1, column 9", e_acute)},
      {"a quote inside the time of a date", "a = 1979-05-27 0\"\xC3\xA9\"\n", Outside("line 1, column 18", e_acute)},
      {"a quote after a key's letter", "k'\xC3\xA9' = 1\n", Outside("line 1, column 3", e_acute)},
      // A date, a space and a digit are read on as a time, through the
      // character after the digit whatever it is.
      {"a comment sign in the time of a date", "a = 1979-05-27 0#\xC3\xA9\n", Outside("line 1, column 18", e_acute)},
      {"a line break in the time of a date", "a = 1979-05-27 0\n'\xC3\xA9' = 1\n",
       Outside("line 2, column 2", e_acute)},
      // After a backslash.
      {"a backslash before a letter in a multi-line text", "a = \"\"\"\\\xC3\xA9\"\"\"\n",
       "line 1, column 9: a backslash before " + e_acute +
           " is no escape: write a backslash as \\\\, or take the backslash away"},
      {"a backslash before a letter in a text", "a = \"\\\xC3\xA9\"\n",
       "line 1, column 7: a backslash before " + e_acute +
           " is no escape: write a backslash as \\\\, or take the backslash away"},
      {"a letter after a line-ending backslash on its line", "a = \"\"\"\\ \t\xC3\xA9\n\"\"\"\n",
       "line 1, column 11: a backslash that ends a line in a multi-line string must be the last character on it but "
       "for spaces and tabs, and " +
           e_acute + " follows it: end the line after the backslash"},
      // Read as TOML has them.
      {"a path with Cyrillic letters", "a = \"C:/Users/\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9\"\n",
       "value C:/Users/\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9"},
      {"comments and a literal text", "# \xC3\xA9\na = '\xEF\xBA\xBF' # \xE3\x81\x82\n", "value \xEF\xBA\xBF"},
      {"quoted keys and parts of keys and headers",
       "\"\xC3\xA9\" = 1\nt.'\xC3\xA9' = 1\n[u . \"\xC3\xBC\"]\n[[v.\"\xC3\xB6\"]]\na = 'x'\n", "no text at a"},
      {"texts in arrays and inline tables",
       "a = \"x\"\nb = [ # \xC3\xA9\n  '\xC3\xA9', [\"\xC3\xBC\"],\n  {'\xC3\xB6' = 1, c.\"\xC3\xA4\" = '\xC3\x9F'} ]\n",
       "value x"},
      {"an escaped backslash before a letter", "a = \"\\\\\xC3\xA9\"\n", "value \\\xC3\xA9"},
      {"a multi-line literal text", "a = '''\n\xC3\x9C\x62\x65r\n'''\n", "value \xC3\x9C\x62\x65r\n"},
      {"quotes in a multi-line text", "a = \"\"\"x\"\"\xC3\xA9\"\"\"\"\"\n", "value x\"\"\xC3\xA9\"\""},
      {"an empty text, then a comment", "a = \"\" # \xC3\xA9\n", "value "},
      {"a date and time, then a comment", "a = 'x'\nd = 1979-05-27 07:32:00 # \xC3\xA9\n", "value x"},
      // What a line-ending backslash trims up to reads as it is written.
      {"a letter after a line-ending backslash", "a = \"\"\"\\\r\n    \xC3\x9C\x62\x65r \xC3\xA9\"\"\"\n",
       "value \xC3\x9C\x62\x65r \xC3\xA9"},
      {"after lines and a space beyond ASCII, which is trimmed", "a = \"\"\"x\\\n\n \xC2\xA0\xEF\xBA\xBF\"\"\"\n",
       "value x\xEF\xBA\xBF"},
      {"after a letter the reader can test", "a = \"\"\"\\\n\xE4\xB8\xAD\xC3\xA9\"\"\"\n", "value \xE4\xB8\xAD\xC3\xA9"},
      {"a quote ends the trimming", "a = \"\"\"\\\n\"\xC3\xA9\"\"\"\n", "value \"\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.read) << c.what;
}

// A text that needs no rewriting is handed on as it is, not copied.
TEST(TomlGuard, ATextWithoutARewriteIsHandedOnAsItIs) {
  const std::string_view text = "a = \"\xC3\xA9\"\n";
  std::string rewritten;
  const auto guarded = GuardTomlText(text, rewritten);
  ASSERT_TRUE(guarded);
  EXPECT_EQ(guarded->data(), text.data());
  EXPECT_TRUE(rewritten.empty());
}

// Texts made of TOML's tokens and of characters beyond ASCII, each at any
// place: whatever the guard lets through, the reader reads without reaching
// its unreachable point (which the sanitizer would stop at), and some of them
// read whole.
TEST(TomlGuard, NoTextReachesTheReadersUnreachablePoint) {
  const std::vector<std::string> pieces = {
      "a", "b", " ", "\t", "\n", "\r\n", "\r", "\f", "=", "1", ".", "#", "[", "]", "{", "}", ",", "\"", "'",
      "\"\"\"", "'''", "\\", "\\\\", "\\n", "true", "inf", "-", "1979-05-27", "07:32:00", "\xC3\xA9", "\xEF\xBA\xBF",
      "\xE3\x81\x82", "\xE4\xB8\xAD", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\xC2\x85", "\xFF", "\x80"};
  // Most texts start as a key and the start of its value, so that the pieces
  // after them fall inside strings and values as often as outside.
  const char* const starts[] = {"", "a = ", "a = \"\"\"", "a = \"\"\"\\\n", "a = [", "a = {", "[", "a."};
  std::mt19937 random(11);
  int read = 0, refused = 0;
  for (int n = 0; n < 40000; ++n) {
    std::string text = starts[random() % std::size(starts)];
    const size_t count = random() % 12;
    for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    if (random() % 2) text += "\"\"\"";
    try {
      (void)ParseToml(text);
      ++read;
    } catch (const toml::parse_error&) {
      ++refused;
    }
  }
  EXPECT_GT(read, 1000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace qel
