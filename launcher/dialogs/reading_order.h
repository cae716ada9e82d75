#pragma once

// Text drawn in its reading order, its Arabic letters joined. The dialogs'
// text is drawn one glyph after another from the left; a line that holds
// right-to-left letters (Hebrew, Arabic: a folder's name in a path, say)
// must be put in the order its glyphs are seen, or those words read
// backwards, and an Arabic letter must take the form that its place in the
// word gives it (the presentation forms the fonts hold), or the word reads as
// letters apart. GNU FriBidi does both: the Unicode bidirectional algorithm
// for a line of a given direction, mirrored characters (brackets and the like) in
// right-to-left runs, combining marks kept after their letter, and Arabic
// joining and shaping with the required lam-alef ligatures. A line is laid
// out in its page's direction, its language's: a sentence of a left-to-right
// page that starts with a right-to-left name still reads from the left,
// the name turned round in it. What draws
// nothing is left out: the directional marks, embeddings and isolates, and
// the characters of no direction (a byte order mark, a zero-width joiner).

#include <string>
#include <string_view>

namespace corvale::launcher {

enum class TextDirection { kLeftToRight, kRightToLeft };

// The direction of the dialogs' pages: their language, English, reads from
// the left.
inline constexpr TextDirection kPageDirection = TextDirection::kLeftToRight;

// The UTF-8 line, laid out in `direction`, in the order its glyphs are drawn
// from the left. A left-to-right line of ASCII only comes back as it is, its
// control characters too (in a line with other characters they have no
// direction and are left out). A byte that is no part of a well-formed
// UTF-8 character stands for U+FFFD, a character of no direction, and is drawn
// as it (never joined with bytes that the line's reordering puts beside it).
std::string VisualOrder(std::string_view line, TextDirection direction = kPageDirection);

// Each line of a text (lines end at '\n') in its visual order.
std::string VisualLines(std::string_view text, TextDirection direction = kPageDirection);

}  // namespace corvale::launcher
