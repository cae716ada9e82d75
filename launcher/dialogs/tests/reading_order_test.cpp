// Lines drawn in their reading order, their Arabic letters joined. The
// expected lines come from outside this code: the fribidi tool of Debian 12
// (fribidi --nopad --nobreak --clean --reordernsm), and the order and levels
// of Unicode 15's BidiCharacterTest.txt (Debian's unicode-data) with
// BidiMirroring.txt's mirrors at odd levels; bytes that are no UTF-8 by the
// Unicode standard's table of well-formed sequences.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "launcher/dialogs/reading_order.h"

namespace corvale::launcher {
namespace {

constexpr TextDirection kLtr = TextDirection::kLeftToRight;
constexpr TextDirection kRtl = TextDirection::kRightToLeft;

struct Case {
  const char* what;
  std::string logical;
  std::string visual;
  // The line's direction: the fribidi tool's --ltr or --rtl, the first
  // strong letter's where it made its own choice.
  TextDirection direction = kLtr;
};

void ExpectVisual(const Case* cases, size_t count) {
  for (const Case* c = cases; c != cases + count; ++c) {
    SCOPED_TRACE(c->what);
    EXPECT_EQ(VisualOrder(c->logical, c->direction), c->visual);
  }
}

// From the fribidi tool.
TEST(ReadingOrder, LinesAreDrawnInTheOrderTheyAreRead) {
  const Case cases[] = {
      {"no right-to-left letter", "/home/Zo\xC3\xAB/x (1).iso", "/home/Zo\xC3\xAB/x (1).iso"},
      // A Hebrew line: its words from the right, digits left to right in it,
      // its brackets mirrored.
      {"a right-to-left line with digits and brackets", "\xD7\x90\xD7\x91 (12) \xD7\x92",
       "\xD7\x92 (12) \xD7\x91\xD7\x90", kRtl},
      // A mark stays after its letter when the letters turn round.
      {"Hebrew with a point", "\xD7\xA9\xD7\x81\xD7\x9C", "\xD7\x9C\xD7\xA9\xD7\x81", kRtl},
      {"a Latin word in a Hebrew line", "\xD7\x90 abc \xD7\x91", "\xD7\x91 abc \xD7\x90", kRtl},
      // U+200F, a right-to-left mark, makes the line right to left and is
      // not drawn; the same line without it.
      {"a right-to-left mark", "\xE2\x80\x8F" "abc def!", "!abc def", kRtl},
      {"no right-to-left mark", "abc def!", "abc def!"},
      // U+FEFF, a byte order mark, has no direction: the Latin line stays
      // left to right, and the mark is not drawn.
      {"a Latin line after a byte order mark", "\xEF\xBB\xBF" "abc \xD7\x90\xD7\x91", "abc \xD7\x91\xD7\x90"},
      // The euro sign ends a number, which reads left to right.
      {"a price in a Hebrew line", "\xD7\x90 \xE2\x82\xAC" "1", "\xE2\x82\xAC" "1 \xD7\x90", kRtl},
      // Characters the algorithm mirrors that are no brackets: U+2264, less
      // than or equal to, drawn as U+2265.
      {"a mirrored sign", "\xD7\x90 \xE2\x89\xA4 \xD7\x91", "\xD7\x91 \xE2\x89\xA5 \xD7\x90", kRtl},
      {"guillemets", "\xD7\x90 \xC2\xAB\xD7\x91\xC2\xBB", "\xC2\xAB\xD7\x91\xC2\xBB \xD7\x90", kRtl},
  };
  ExpectVisual(cases, std::size(cases));
}

// A line of the dialogs' pages, which are English, reads from the left,
// whatever letter starts it: a sentence that starts with a right-to-left
// name has the name turned round at its start, the rest as written (from
// the fribidi tool, --ltr).
TEST(ReadingOrder, ALineOfThePageReadsInThePagesDirection) {
  const Case cases[] = {
      {"an Arabic file name starting a sentence",
       "\xD9\x84\xD8\xB9\xD8\xA8\xD8\xA9 \xD9\x83\xD9\x88\xD8\xB1\xD9\x81\xD8\xA7\xD9\x84 (1) v2.iso, 1.1 GB. You'll "
       "need it again if you ever reinstall or repair the game.",
       "(1) \xEF\xBB\x9D\xEF\xBA\x8E\xEF\xBB\x93\xEF\xBA\xAD\xEF\xBB\xAE\xEF\xBB\x9B \xEF\xBA\x94\xEF\xBA\x92\xEF\xBB\x8C"
       "\xEF\xBB\x9F v2.iso, 1.1 GB. You'll need it again if you ever reinstall or repair the game."},
      {"a Latin word between Hebrew ones", "\xD7\x90 abc \xD7\x91", "\xD7\x90 abc \xD7\x91"},
      {"Arabic digits in a file name", "\xD9\x85\xD9\x84\xD9\x81 \xD9\xA1\xD9\xA2\xD9\xA3.iso",
       "\xD9\xA1\xD9\xA2\xD9\xA3 \xEF\xBB\x92\xEF\xBB\xA0\xEF\xBB\xA3.iso"},
      {"a Hebrew line with digits and brackets", "\xD7\x90\xD7\x91 (12) \xD7\x92", "\xD7\x92 (12) \xD7\x91\xD7\x90"},
  };
  ExpectVisual(cases, std::size(cases));
  EXPECT_EQ(kPageDirection, kLtr);
}

// From the fribidi tool: each letter in the form its place in its word
// gives it (U+FE70 to U+FEFC), the lam-alef ligatures, marks after their
// letter, joining controls not drawn.
TEST(ReadingOrder, ArabicLettersAreJoined) {
  const Case cases[] = {
      // rtl-עברית-é-العربية, the é with its combining accent after the e:
      // alef alone, lam first, ain between, reh last, beh first, yeh between,
      // teh marbuta last.
      {"a path with Hebrew, Arabic and a combining mark",
       "rtl-\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA-e\xCC\x81-\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
       "rtl-\xD7\xAA\xD7\x99\xD7\xA8\xD7\x91\xD7\xA2-e\xCC\x81-"
       "\xEF\xBA\x94\xEF\xBB\xB4\xEF\xBA\x91\xEF\xBA\xAE\xEF\xBB\x8C\xEF\xBB\x9F\xEF\xBA\x8D"},
      // سلام: seen first, lam-alef last (U+FEFC), meem alone.
      {"a lam-alef ligature inside a word", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
       "\xEF\xBB\xA1\xEF\xBB\xBC\xEF\xBA\xB3", kRtl},
      {"a lam-alef ligature alone", "\xD9\x84\xD8\xA7", "\xEF\xBB\xBB", kRtl},
      // مَرْحَبًا with its vowel marks.
      {"marks over joined letters", "\xD9\x85\xD9\x8E\xD8\xB1\xD9\x92\xD8\xAD\xD9\x8E\xD8\xA8\xD9\x8B\xD8\xA7",
       "\xEF\xBA\x8E\xEF\xBA\x92\xD9\x8B\xEF\xBA\xA3\xD9\x8E\xEF\xBA\xAE\xD9\x92\xEF\xBB\xA3\xD9\x8E", kRtl},
      // ملف ١٢٣.iso: Arabic digits read left to right.
      {"Arabic digits in a file name", "\xD9\x85\xD9\x84\xD9\x81 \xD9\xA1\xD9\xA2\xD9\xA3.iso",
       "iso.\xD9\xA1\xD9\xA2\xD9\xA3 \xEF\xBB\x92\xEF\xBB\xA0\xEF\xBB\xA3", kRtl},
      // A zero-width joiner on each side of beh makes it a middle form; a
      // non-joiner between two behs keeps each alone.
      {"joiners", "a \xE2\x80\x8D\xD8\xA8\xE2\x80\x8D b", "a \xEF\xBA\x92 b"},
      {"a non-joiner", "\xD8\xA8\xE2\x80\x8C\xD8\xA8", "\xEF\xBA\x8F\xEF\xBA\x8F", kRtl},
  };
  ExpectVisual(cases, std::size(cases));
}

// From BidiCharacterTest.txt, by its line number; a line whose direction the
// file sets starts with a left-to-right (U+200E) or right-to-left (U+200F)
// mark, which is not drawn.
TEST(ReadingOrder, BracketsPairAndMirrorAsTheAlgorithmSays) {
  const Case cases[] = {
      {"179", "\xE2\x80\x8E" "a(\xD7\x90[\xD7\x91]!)b", "a([\xD7\x91]\xD7\x90!)b"},
      {"180", "\xE2\x80\x8F" "a(\xD7\x90[\xD7\x91]!)b", "b(![\xD7\x91]\xD7\x90)a", kRtl},
      {"182", "\xE2\x80\x8F\xD7\x90(a[b]!)\xD7\x91", "\xD7\x91(!a[b])\xD7\x90", kRtl},
      {"184", "\xE2\x80\x8F" "a(({b\xE2\x9A\x80[])}[c[]]\xD7\x90)", "(\xD7\x90[[]c]{([]\xE2\x9A\x80" "b}))a", kRtl},
      {"196", "\xE2\x80\x8F" "a(\xD9\xA1)", "(\xD9\xA1)a", kRtl},
      {"198", "\xE2\x80\x8F" "1(a)", "(a)1", kRtl},
      // Angle brackets: U+2329 and U+3008 are one bracket to the algorithm,
      // and so are U+232A and U+3009.
      {"314", "\xE2\x80\x8E\xD7\x90 \xE2\x8C\xA9\xD7\x91.1\xE2\x8C\xAA", "\xE2\x8C\xA9" "1.\xD7\x91\xE2\x8C\xAA \xD7\x90"},
      {"315", "\xE2\x80\x8E\xD7\x90 \xE3\x80\x88\xD7\x91.1\xE3\x80\x89", "\xE3\x80\x88" "1.\xD7\x91\xE3\x80\x89 \xD7\x90"},
      {"316", "\xE2\x80\x8E\xD7\x90 \xE2\x8C\xA9\xD7\x91.1\xE3\x80\x89", "\xE3\x80\x88" "1.\xD7\x91\xE2\x8C\xAA \xD7\x90"},
      {"317", "\xE2\x80\x8E\xD7\x90 \xE3\x80\x88\xD7\x91.1\xE2\x8C\xAA", "\xE2\x8C\xA9" "1.\xD7\x91\xE3\x80\x89 \xD7\x90"},
      // Isolates (U+2066, U+2067, U+2069) order what they hold apart, and are
      // not drawn.
      {"292", "\xE2\x80\x8F" "a(b\xE2\x81\xA7\xD7\x90" "f\xE2\x81\xA9\xD7\x94)\xD7\x95", "\xD7\x95(\xD7\x94" "f\xD7\x90" "b)a", kRtl},
      {"303", "\xE2\x80\x8F\xD7\x90(\xD7\x91\xE2\x81\xA6" "a\xD7\x95\xE2\x81\xA9" "e)f", "f(ea\xD7\x95\xD7\x91)\xD7\x90", kRtl},
      // The Arabic letter mark (U+061C) is a right-to-left letter, not drawn.
      {"143", "\xE2\x80\x8E\xD8\x9C 1-2", "2-1 "},
  };
  ExpectVisual(cases, std::size(cases));
}

// A line's bytes that are no UTF-8 are U+FFFD each, of no direction: in
// א…ב they turn round with the letters, one U+FFFD a byte, and never make a
// character of their own. Characters at the edges of each lead's range stay
// whole (from the fribidi tool).
TEST(ReadingOrder, BytesThatAreNoUtf8AreDrawnAsReplacements) {
  const std::string alef = "\xD7\x90";
  const std::string bet = "\xD7\x91";
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
    int replacements;
  } broken[] = {
      {"an overlong opening bracket, which is no bracket", "\xC0\xA8", 2},
      {"an overlong bracket of three bytes", "\xE0\x80\xA8", 3},
      {"an overlong bracket of four bytes", "\xF0\x80\x80\xA8", 4},
      {"the lowest lead", "\xC1\xBF", 2},
      {"an overlong three-byte form", "\xE0\x9F\xBF", 3},
      {"a surrogate", "\xED\xA0\x80", 3},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 4},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"a lead past F4", "\xF5\x80\x80\x80", 4},
      {"a lone continuation byte", "\x80", 1},
      {"a sequence cut short", "\xE2\x82", 2},
      {"a broken last byte", "\xE2\x82\x41", 2},  // and the A after them
      {"a broken second byte", "\xE2\xC0\xAC", 3},
      {"a broken fourth byte", "\xF0\x90\x80\xC0", 4},
      // Turned round, these three would read as the euro sign's bytes.
      {"a euro sign's bytes backwards", "\xAC\x82\xE2", 3},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.what);
    std::string visual;
    for (int i = 0; i < c.replacements; ++i) visual += replacement;
    const bool ends_with_a = c.bytes.back() == 'A';
    // An A between two Hebrew letters is a run of its own.
    EXPECT_EQ(VisualOrder(alef + c.bytes + bet, kRtl), ends_with_a ? bet + "A" + visual + alef : bet + visual + alef);
  }
  // A left-to-right line of ASCII only is as it is, its control characters
  // too; in a line with other characters they have no direction and are not
  // drawn. A right-to-left one is laid out as any other.
  EXPECT_EQ(VisualOrder("a\x7F\x01" "b"), "a\x7F\x01" "b");
  EXPECT_EQ(VisualOrder("abc def!", kRtl), "!abc def");
  EXPECT_EQ(VisualOrder(alef + "\x7F\x01" + bet, kRtl), bet + alef);
  EXPECT_EQ(VisualOrder("a\x80"), "a" + replacement);
  // Bytes past the line are not read: the line ends inside bet.
  const std::string stored = alef + bet;
  EXPECT_EQ(VisualOrder(std::string_view(stored).substr(0, 3), kRtl), replacement + alef);
  EXPECT_EQ(VisualOrder(std::string_view(stored).substr(1, 2)), replacement + replacement);

  const struct {
    const char* what;
    std::string character;
  } whole[] = {
      {"U+00A9 after the lowest lead", "\xC2\xA9"},
      {"U+07FF, the last of two bytes", "\xDF\xBF"},
      {"U+0800, the first of three", "\xE0\xA0\x80"},
      {"U+D7FF, before the surrogates", "\xED\x9F\xBF"},
      {"U+E000, after them", "\xEE\x80\x80"},
      {"U+FFFD", "\xEF\xBF\xBD"},
      {"U+10000, the first of four", "\xF0\x90\x80\x80"},
      {"U+10FFFD", "\xF4\x8F\xBF\xBD"},
      {"U+1D11E three times", "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E"},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VisualOrder(alef + c.character, kRtl), c.character + alef);
  }
}

TEST(ReadingOrder, EachLineOfATextIsOrderedApart) {
  // Each line in the page's direction, whichever letter it starts with.
  EXPECT_EQ(VisualLines("a \xD7\x90\xD7\x91\n\xD7\x90\xD7\x91 a\n"),
            "a \xD7\x91\xD7\x90\n\xD7\x91\xD7\x90 a\n");
  EXPECT_EQ(VisualLines("a \xD7\x90\xD7\x91\n\xD7\x90\xD7\x91 a\n", kRtl),
            "\xD7\x91\xD7\x90 a\na \xD7\x91\xD7\x90\n");
  EXPECT_EQ(VisualLines(""), "");
  EXPECT_EQ(VisualLines("\n\n"), "\n\n");
}

}  // namespace
}  // namespace corvale::launcher
