// The guard in front of the TOML reader, over toml++ compiled from its own
// headers (under the undefined-behaviour sanitizer, the reader's unreachable
// point stops the test): what TOML allows beyond ASCII reads as toml::parse
// reads it, what it refuses comes back as the reader's damaged-text error at
// its line and column, where the reader refuses a text first its own message
// stands, and no text reaches that point.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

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

struct Case {
  const char* what;
  std::string text;
  std::string read;
};

const std::string kEAcute = "'\xC3\xA9' (U+00E9)";

// The refusal of a character outside quotes and comments.
std::string Outside(std::string_view at, std::string_view shown = kEAcute) {
  return std::string(at) + ": " + std::string(shown) +
         " stands outside quotes and comments, where TOML allows only ASCII: put the text in quotes";
}
std::string Backslash(std::string_view at, std::string_view shown = kEAcute) {
  return std::string(at) + ": a backslash before " + std::string(shown) +
         " is no escape: write a backslash as \\\\, or take the backslash away";
}

TEST(TomlGuard, LettersBeyondAsciiAreRefusedOutsideStringsAndComments) {
  const Case cases[] = {
      // Columns are counted in characters.
      {"a bare key", "\xC3\xA9 = 1\n", Outside("line 1, column 1")},
      {"U+FEBF as a key on the second line", "b = 1\n\xEF\xBA\xBF = 2\n",
       Outside("line 2, column 1", "'\xEF\xBA\xBF' (U+FEBF)")},
      {"between a key and its equals sign", "[t]\nk\xE3\x81\x82= 1\n",
       Outside("line 2, column 2", "'\xE3\x81\x82' (U+3042)")},
      {"after a value, behind letters in a string", "s = \"\xC3\xA9\xC3\xA9\xC3\xA9\" \xC3\xA9\n",
       Outside("line 1, column 11")},
      {"a byte order mark is no character", "\xEF\xBB\xBF\xC2\xA0= 1\n",
       Outside("line 1, column 1", "'\xC2\xA0' (U+00A0)")},
      {"an empty text is no multi-line one", "a = \"\"\n\xC3\xA9 = 1\n", Outside("line 2, column 1")},
      // Where strings and comments end.
      {"after a comment", "# x\n\xC3\xA9 = 1\n", Outside("line 2, column 1")},
      {"after a multi-line text", "a = \"\"\"x\"\"\"\n\xC3\xA9 = 1\n", Outside("line 2, column 1")},
      {"after a multi-line literal text", "a = '''x'''\n\xC3\xA9 = 1\n", Outside("line 2, column 1")},
      {"after a text that ends in an escaped backslash", "a = \"x\\\\\"\n\xC3\xA9 = 1\n",
       Outside("line 2, column 1")},
      // A value that starts with no quote is read up to a space, a comma, a
      // bracket or a comment, quotes included; a key's letter is followed
      // by no quote.
      {"a quote inside a number", "a = 1'\xC3\xA9'\n", Outside("line 1, column 7")},
      {"a bracket inside a number", "a = [1['\xC3\xA9']]\n", Outside("line 1, column 9")},
      {"a quote inside the time of a date", "a = 1979-05-27 0\"\xC3\xA9\"\n", Outside("line 1, column 18")},
      {"a quote after a key's letter", "k'\xC3\xA9' = 1\n", Outside("line 1, column 3")},
      // A date, a space and a digit are read on as a time, through the
      // character after the digit whatever it is; the reader counts the
      // date's characters but underscores.
      {"a comment sign in the time of a date", "b = 1\na = 1979-05-27 0#\xC3\xA9\n", Outside("line 2, column 18")},
      {"a line break in the time of a date", "a = 1979-05-27 0\n'\xC3\xA9' = 1\n", Outside("line 2, column 2")},
      {"a date with an underscore", "a = 1_979-05-27 0#\xC3\xA9\n", Outside("line 1, column 19")},
      {"a date, a space and a nine", "a = 1979-05-27 9#\xC3\xA9\n", Outside("line 1, column 18")},
      // After a backslash.
      {"a backslash before a letter in a multi-line text", "a = \"\"\"\\\xC3\xA9\"\"\"\n",
       Backslash("line 1, column 9")},
      {"a backslash before a letter in a text", "a = \"\\\xC3\xA9\"\n", Backslash("line 1, column 7")},
      {"a backslash before a byte that is not UTF-8", "a = \"\\\x80\"\n",
       Backslash("line 1, column 7", "the byte 0x80")},
      {"a backslash before a letter cut short at the end", "a = \"\\\xC3", Backslash("line 1, column 7", "the byte 0xC3")},
      {"a letter after a line-ending backslash on its line", "a = \"\"\"\\ \t\xC3\xA9\n\"\"\"\n",
       "line 1, column 11: a backslash that ends a line in a multi-line string must be the last character on it but "
       "for spaces and tabs, and " +
           kEAcute + " follows it: end the line after the backslash"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.read) << c.what;
}

// Where the reader refuses a text before it comes to the letter, its own
// message stands.
TEST(TomlGuard, WhereTheReaderRefusesATextFirstItsMessageStands) {
  const std::string after_value = "Error while parsing key-value pair: expected a comment or whitespace, saw ";
  const std::string line_ending =
      "Error while parsing string: line-ending backslashes must be the last non-whitespace character on the line";
  const Case cases[] = {
      {"a text after a number and a space", "a = 1 '\xC3\xA9'\n", "line 1, column 7: " + after_value + "'''"},
      {"a text after a number and a tab", "a = 1\t'\xC3\xA9'\n", "line 1, column 7: " + after_value + "'''"},
      {"a text after a number and a carriage return", "a = 1\r'\xC3\xA9'\n",
       "line 1, column 7: Error while parsing key-value pair: expected '\\n' after '\\r', saw '''"},
      {"a control character of ASCII", "a = 1\x7F\n",
       "line 1, column 6: Error while parsing decimal integer: expected digit, saw '\\u007F'"},
      {"a backslash before it", "a = \"\\\x7F\"\n",
       "line 1, column 7: Error while parsing string: unknown escape sequence '\\\\u007F'"},
      {"a line break in a one-line text", "a = \"abc\n\xC3\xA9 = 1\n",
       "line 1, column 9: Error while parsing string: unescaped control characters other than TAB (U+0009) are "
       "explicitly prohibited"},
      {"a backslash and a space in a one-line text", "a = \"\\ \xC3\xA9\"\n",
       "line 1, column 7: Error while parsing string: unknown escape sequence '\\ '"},
      {"a line-ending backslash before the end of its text", "a = \"\"\"\\ \"\"\"\nb = \"\"\"\xC3\xA9\"\"\"\n",
       "line 1, column 10: " + line_ending},
      {"a line-ending backslash before a letter of ASCII", "a = \"\"\"\\ x \xC3\xA9\"\"\"\n",
       "line 1, column 10: " + line_ending},
      {"six quotes", "a = \"\"\"x\"\"\"\"\"\"\xC3\xA9\n", "line 1, column 14: " + after_value + "'\"'"},
      {"a number, a space and a digit", "a = 1 2#\xC3\xA9\n", "line 1, column 7: " + after_value + "'2'"},
      {"ten digits, a space and a digit", "a = 1234567890 1#\xC3\xA9\n", "line 1, column 16: " + after_value + "'1'"},
      {"a date without its fifth '-'", "a = 1979x05-27 0#\xC3\xA9\n",
       "line 1, column 9: Error while parsing date: expected '-', saw 'x'"},
      {"a date without its eighth '-'", "a = 1979-05x27 0#\xC3\xA9\n",
       "line 1, column 12: Error while parsing date: expected '-', saw 'x'"},
      {"a date, a space and a slash", "a = 1979-05-27 /#\xC3\xA9\n", "line 1, column 16: " + after_value + "'/'"},
      {"a date, a space and a colon", "a = 1979-05-27 :#\xC3\xA9\n", "line 1, column 16: " + after_value + "':'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.read) << c.what;
}

TEST(TomlGuard, LettersBeyondAsciiReadInStringsAndComments) {
  const Case cases[] = {
      {"a path with Cyrillic letters", "a = \"C:/Users/\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9\"\n",
       "value C:/Users/\xD0\x90\xD0\xBD\xD0\xB4\xD1\x80\xD0\xB5\xD0\xB9"},
      {"a backslash in a literal text", "a = 'C:\\\xC3\xA9'\n", "value C:\\\xC3\xA9"},
      {"comments and a literal text", "# \xC3\xA9\na = '\xEF\xBA\xBF' # \xE3\x81\x82\n", "value \xEF\xBA\xBF"},
      {"quoted keys and parts of keys and headers",
       "a = 'x'\n\"\xC3\xA9\" = 1\nt.'\xC3\xA9' = 1\n[u . \"\xC3\xBC\"]\n[[v.\"\xC3\xB6\"]]\n[\"\xC3\xBC\".f]\n",
       "value x"},
      {"texts in arrays and inline tables",
       "a = \"x\"\nb = [ # \xC3\xA9\n  '\xC3\xA9', [\"\xC3\xBC\"],\n  {'\xC3\xB6' = 1, c.\"\xC3\xA4\" = '\xC3\x9F'} ]\n",
       "value x"},
      {"texts and keys after numbers that brackets, braces and comments end",
       "a = 'x'\nb = [[1],\"\xC3\xA9\"]\nc = {d.'\xC3\xA9' = 1, e.\"\xC3\xA9\" = 2}\nk.'\xC3\xA9' = 1#\xC3\xA9\n",
       "value x"},
      {"no space after the equals sign", "a ='\xC3\xA9'\n", "value \xC3\xA9"},
      {"an escaped backslash before a letter", "a = \"\\\\\xC3\xA9\"\n", "value \\\xC3\xA9"},
      {"an escaped backslash before a letter in a multi-line text", "a = \"\"\"\\\\\xC3\xA9\"\"\"\n",
       "value \\\xC3\xA9"},
      {"a multi-line literal text", "a = '''\n\xC3\x9C\x62\x65r\n'''\n", "value \xC3\x9C\x62\x65r\n"},
      {"the other quotes in multi-line texts", "a = \"\"\"'''\xC3\xA9\"\"\"\nb = '''\"\"\"\xC3\xA9'''\n",
       "value '''\xC3\xA9"},
      {"lines that end in CR LF", "a = 'x'\r\n\"\xC3\xA9\" = 1\r\nb = [\r\n  '\xC3\xA9', # \xC3\xBC\r\n]\r\n",
       "value x"},
      {"quotes in a multi-line text", "a = \"\"\"x\"\"\xC3\xA9\"\"\"\"\"\n", "value x\"\"\xC3\xA9\"\""},
      {"an empty text, then a comment", "a = \"\" # \xC3\xA9\n", "value "},
      {"a date and time, then a comment", "a = 'x'\nd = 1979-05-27 07:32:00 # \xC3\xA9\n", "value x"},
      {"a date in an array, then a number and a text", "a = 'x'\nb = [1979-05-27,1,\"\xC3\xA9\"]\n", "value x"},
      // What a line-ending backslash trims up to reads as it is written.
      {"a letter after a line-ending backslash", "a = \"\"\"\\\r\n    \xC3\x9C\x62\x65r \xC3\xA9\"\"\"\n",
       "value \xC3\x9C\x62\x65r \xC3\xA9"},
      {"after lines and a space beyond ASCII, which is trimmed", "a = \"\"\"x\\\n\n \xC2\xA0\xEF\xBA\xBF\"\"\"\n",
       "value x\xEF\xBA\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.read) << c.what;
}

// What the guard hands on: the text itself, or, where a line-ending
// backslash trims up to a character the reader cannot test, a copy with it
// as its escape. Only the first character that ends the trimming is written
// so; characters the reader can test are taken to go on with it, bytes that
// are not UTF-8 (which the reader stops at) to end it.
TEST(TomlGuard, OnlyWhatALineEndingBackslashTrimsUpToIsWrittenAsItsEscape) {
  const std::string feb = "\xEF\xBA\xBF";  // U+FEBF
  const struct {
    const char* what;
    std::string text, handed_on;
  } cases[] = {
      {"a letter in a multi-line text", "a = \"\"\"" + feb + "\"\"\"", "a = \"\"\"" + feb + "\"\"\""},
      {"after a tab", "a = \"\"\"\\\n\t" + feb + "\"\"\"", "a = \"\"\"\\\n\t\\uFEBF\"\"\""},
      {"after a line break of CR LF", "a = \"\"\"\\\r\n" + feb + "\"\"\"", "a = \"\"\"\\\r\n\\uFEBF\"\"\""},
      {"after a blank line", "a = \"\"\"\\\n\n" + feb + "\"\"\"", "a = \"\"\"\\\n\n\\uFEBF\"\"\""},
      {"after a blank line of CR LF", "a = \"\"\"\\\n\r\n" + feb + "\"\"\"", "a = \"\"\"\\\n\r\n\\uFEBF\"\"\""},
      {"the first of two", "a = \"\"\"\\\n" + feb + feb + "\"\"\"", "a = \"\"\"\\\n\\uFEBF" + feb + "\"\"\""},
      {"after a letter the reader can test", "a = \"\"\"\\\n\xE4\xB8\xAD" + feb + "\"\"\"",
       "a = \"\"\"\\\n\xE4\xB8\xAD\\uFEBF\"\"\""},
      {"after a letter of ASCII", "a = \"\"\"\\\nx" + feb + "\"\"\"", "a = \"\"\"\\\nx" + feb + "\"\"\""},
      {"after a quote", "a = \"\"\"\\\n\"" + feb + "\"\"\"", "a = \"\"\"\\\n\"" + feb + "\"\"\""},
      {"after a byte that is not UTF-8", "a = \"\"\"\\\n\xC1 " + feb + "\"\"\"", "a = \"\"\"\\\n\xC1 " + feb + "\"\"\""},
      {"in the next text", "a = \"\"\"\\\n\"\"\"\nb = \"\"\"" + feb + "\"\"\"",
       "a = \"\"\"\\\n\"\"\"\nb = \"\"\"" + feb + "\"\"\""},
  };
  for (const auto& c : cases) {
    std::string rewritten;
    const auto guarded = GuardTomlText(c.text, rewritten);
    ASSERT_TRUE(guarded) << c.what;
    EXPECT_EQ(*guarded, c.handed_on) << c.what;
  }
}

// A character beyond ASCII is named in the message with its number, or by
// the byte that starts it where the bytes are no UTF-8.
TEST(TomlGuard, TheMessageNamesTheCharacterOrTheByte) {
  struct Named {
    std::string bytes, shown;
  } cases[] = {
      {"\xC2\x80", "U+0080"},
      {"\xC2\x9F", "U+009F"},
      {"\xC2\xA0", "'\xC2\xA0' (U+00A0)"},
      {"\xDF\xBF", "'\xDF\xBF' (U+07FF)"},
      {"\xE0\xA0\x80", "'\xE0\xA0\x80' (U+0800)"},
      {"\xED\x9F\xBF", "'\xED\x9F\xBF' (U+D7FF)"},
      {"\xEE\x80\x80", "'\xEE\x80\x80' (U+E000)"},
      {"\xEF\xBF\xBF", "'\xEF\xBF\xBF' (U+FFFF)"},
      {"\xF0\x90\x80\x80", "'\xF0\x90\x80\x80' (U+10000)"},
      {"\xF1\x80\x80\x80", "'\xF1\x80\x80\x80' (U+40000)"},
      {"\xF4\x8F\xBF\xBF", "'\xF4\x8F\xBF\xBF' (U+10FFFF)"},
      // No UTF-8: overlong forms, the first and last surrogate, past
      // U+10FFFF, a lead byte of five, a continuation byte alone or missing,
      // cut short.
      {"\xC1\xBF", "the byte 0xC1"},
      {"\xE0\x9F\xBF", "the byte 0xE0"},
      {"\xF0\x8F\xBF\xBF", "the byte 0xF0"},
      {"\xED\xA0\x80", "the byte 0xED"},
      {"\xED\xBF\xBF", "the byte 0xED"},
      {"\xF4\x90\x80\x80", "the byte 0xF4"},
      {"\xF8\x88\x80\x80\x80", "the byte 0xF8"},
      {"\x80", "the byte 0x80"},
      {"\xBF", "the byte 0xBF"},
      {"\xE3\x41\x82", "the byte 0xE3"},
      {"\xE3\x81", "the byte 0xE3"},
  };
  for (const Named& c : cases) EXPECT_EQ(Read("a = 1" + c.bytes), Outside("line 1, column 6", c.shown)) << c.shown;
}

// The guard reads nothing past the end of the text it is given, here a part
// of a longer one.
TEST(TomlGuard, NothingPastTheTextIsRead) {
  const std::string_view longer = "a = \"\\\xE3\x81\x82\"\n";
  EXPECT_EQ(Read(longer.substr(0, 8)), Backslash("line 1, column 7", "the byte 0xE3")) << "a letter cut short";
  EXPECT_EQ(Read(longer.substr(0, 7)), Backslash("line 1, column 7", "the byte 0xE3")) << "after its first byte";
  EXPECT_EQ(Read(longer.substr(0, 6)), "line 1, column 7: Error while parsing string: encountered end-of-file")
      << "a backslash at the end";
  EXPECT_EQ(Read(longer.substr(0, 5)), "line 1, column 6: Error while parsing string: encountered end-of-file")
      << "a quote at the end";
  EXPECT_EQ(Read(std::string_view("a = 1\xC3\xA9", 5)), "no text at a") << "a value at the end";
}

// The damaged-text error names the file the reader was told of.
TEST(TomlGuard, TheErrorNamesTheFile) {
  try {
    (void)ParseToml("\xC3\xA9 = 1\n", "settings.toml");
    ADD_FAILURE() << "read";
  } catch (const toml::parse_error& e) {
    ASSERT_TRUE(e.source().path);
    EXPECT_EQ(*e.source().path, "settings.toml");
  }
}

// toml++ 3.3's test for whitespace beyond ASCII as its header writes it
// (unicode_autogenerated.h), with its unreachable default made an answer of
// its own: the reference for what the guard keeps from it.
enum class Whitespace { kNo, kYes, kUnanswered };
Whitespace ReaderWhitespaceTest(char32_t c) {
  if (c < 0xA0 || c > 0xFEFF) return Whitespace::kNo;
  const uint64_t block = (static_cast<uint64_t>(c) - 0xA0) / 0x3FA;
  if ((1ull << block) & 0x7FFFFFFFFFFFF75Eull) return Whitespace::kNo;
  if (c == 0xA0 || c == 0x3000 || c == 0xFEFF) return Whitespace::kYes;
  switch (block) {
    case 0x05: return c == 0x1680 || c == 0x180E ? Whitespace::kYes : Whitespace::kNo;
    case 0x07: {
      const bool space = (c >= 0x2000 && c <= 0x200B) || (c >= 0x205F && c <= 0x2060) || c == 0x202F;
      return space ? Whitespace::kYes : Whitespace::kNo;
    }
    default: return Whitespace::kUnanswered;
  }
}

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

// Every character beyond ASCII as the first after a line-ending backslash:
// written as its escape exactly where the reader's test has no answer,
// handed on as it is (not copied) everywhere else.
TEST(TomlGuard, WhatALineEndingBackslashTrimsUpToIsAnEscapeExactlyWhereTheReaderCannotTestIt) {
  int wrong = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "a = \"\"\"\\\n" + Utf8(c) + "\"\"\"\n";
    std::string rewritten;
    const auto guarded = GuardTomlText(text, rewritten);
    const bool escaped = ReaderWhitespaceTest(c) == Whitespace::kUnanswered;
    const std::string expected =
        escaped ? fmt::format("a = \"\"\"\\\n\\u{:04X}\"\"\"\n", static_cast<uint32_t>(c)) : text;
    if (!guarded || *guarded != expected || (guarded->data() == text.data()) == escaped) {
      if (++wrong <= 5) ADD_FAILURE() << fmt::format("U+{:04X}", static_cast<uint32_t>(c));
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Texts made of TOML's tokens and of characters beyond ASCII, each at any
// place: whatever the guard lets through, the reader reads without reaching
// its unreachable point (which the sanitizer would stop at), and some of them
// read whole.
TEST(TomlGuard, NoTextReachesTheReadersUnreachablePoint) {
  const std::vector<std::string> fragments = {
      "a", "b", " ", "\t", "\n", "\r\n", "\r", "\f", "=", "1", ".", "#", "[", "]", "{", "}", ",", "\"", "'",
      "\"\"\"", "'''", "\\", "\\\\", "\\n", "true", "inf", "-", "1979-05-27", "07:32:00", "\xC3\xA9", "\xEF\xBA\xBF",
      "\xE3\x81\x82", "\xE4\xB8\xAD", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\xC2\x85", "\xFF", "\x80"};
  // Most texts start as a key and the start of its value, so that the fragments
  // after them fall inside strings and values as often as outside.
  const char* const starts[] = {"", "a = ", "a = \"\"\"", "a = \"\"\"\\\n", "a = [", "a = {", "[", "a."};
  std::mt19937 random(11);
  int read = 0, refused = 0;
  for (int n = 0; n < 40000; ++n) {
    std::string text = starts[random() % std::size(starts)];
    const size_t count = random() % 12;
    for (size_t i = 0; i < count; ++i) text += fragments[random() % fragments.size()];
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
