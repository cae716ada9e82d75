#pragma once

// Text drawn in its reading order. The dialogs' text is drawn one glyph after
// another from the left; a line that holds right-to-left letters (Hebrew,
// Arabic: a folder's name in a path, say) must be put in the order its
// glyphs are seen, or those words read backwards. This is the reordering of
// the bidirectional algorithm for a line without embeddings or isolates: the
// line's direction is its first strong letter's (left to right when it has
// none), letters take their script's direction, digits and marks as the
// algorithm resolves them, other characters the direction around them; runs
// are reversed level by level, a letter keeps its combining marks after it,
// and brackets in a right-to-left run are mirrored. Letters are not shaped
// (Arabic letters keep their one form).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::launcher {

// The UTF-8 line in the order its glyphs are drawn from the left. A line with
// no right-to-left letter (nor Arabic digit) comes back as it is; bytes that
// are no UTF-8 stay,
// as characters of no direction.
std::string VisualOrder(std::string_view line);

// Each line of a text (lines end at '\n') in its visual order.
std::string VisualLines(std::string_view text);

// The same order as the characters' places in the line (counted in
// characters, a byte that is no UTF-8 one of its own), the leftmost first.
std::vector<size_t> VisualPositions(std::string_view line);

}  // namespace corvale::launcher
