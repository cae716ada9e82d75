#include "launcher/dialogs/reading_order.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace corvale::launcher {

namespace {

struct Character {
  FriBidiChar code;
  size_t length;  // in bytes
};

// The UTF-8 character that `text` (not empty) starts with; U+FFFD of one
// byte when its first byte starts none (an overlong form, a surrogate, a
// code past U+10FFFF, a sequence cut short or broken).
Character CharacterAt(std::string_view text) {
  constexpr Character kNone = {0xFFFD, 1};
  const auto byte = [text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || text.size() < length) return kNone;
  // The second byte's range is narrower after these leads: no overlong
  // form, no surrogate, nothing past U+10FFFF.
  const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  FriBidiChar code = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return kNone;
    code = (code << 6) | (next & 0x3Fu);
  }
  return {code, length};
}

std::vector<FriBidiChar> Decode(std::string_view text) {
  std::vector<FriBidiChar> out;
  while (!text.empty()) {
    const Character c = CharacterAt(text);
    out.push_back(c.code);
    text.remove_prefix(c.length);
  }
  return out;
}

std::string Encode(const std::vector<FriBidiChar>& text) {
  // At most four bytes a character; FriBidi's ending zero goes where the
  // string keeps its own.
  std::string out(text.size() * 4, '\0');
  out.resize(static_cast<size_t>(fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, text.data(),
                                                            static_cast<FriBidiStrIndex>(text.size()), out.data())));
  return out;
}

// What draws nothing: the explicit embeddings, overrides and isolates, the
// directional marks and the characters of no direction, as FriBidi's own
// removal of marks takes them, and the Arabic letter mark.
bool DrawsNothing(FriBidiChar c, FriBidiCharType type) {
  return FRIBIDI_IS_EXPLICIT_OR_BN(type) || FRIBIDI_IS_ISOLATE(type) || c == FRIBIDI_CHAR_LRM ||
         c == FRIBIDI_CHAR_RLM || c == 0x061C;
}

}  // namespace

std::string VisualOrder(std::string_view line, TextDirection page_direction) {
  if (page_direction == TextDirection::kLeftToRight &&
      std::all_of(line.begin(), line.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(line);
  }
  const std::vector<FriBidiChar> text = Decode(line);
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  fribidi_get_bidi_types(text.data(), length, types.data());
  std::vector<FriBidiBracketType> brackets(text.size());
  fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
  std::vector<FriBidiLevel> levels(text.size());
  // The page's, never the line's first letter's: a name at the start of a
  // sentence does not turn the sentence round.
  FriBidiParType direction = page_direction == TextDirection::kRightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // FriBidi fails only when it can't allocate; the line is then drawn as it
  // is stored.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0) {
    return Encode(text);
  }
  // Arabic joining and shaping, and mirroring, on the logical line (as
  // fribidi_log2vis does them), then the reordering.
  std::vector<FriBidiArabicProp> joining(text.size());
  fribidi_get_joining_types(text.data(), length, joining.data());
  fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
  constexpr FriBidiFlags kFlags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  std::vector<FriBidiChar> shaped = text;
  fribidi_shape(kFlags, levels.data(), length, joining.data(), shaped.data());
  std::vector<FriBidiStrIndex> order(text.size());
  std::iota(order.begin(), order.end(), 0);
  if (fribidi_reorder_line(kFlags, types.data(), length, 0, direction, levels.data(), nullptr, order.data()) == 0) {
    return Encode(text);
  }
  std::vector<FriBidiChar> visual;
  for (const FriBidiStrIndex i : order) {
    // A lam-alef ligature is drawn for its second letter; its first is left out.
    if (DrawsNothing(text[i], types[i]) || (joining[i] & FRIBIDI_MASK_LIGATURED) != 0) continue;
    visual.push_back(shaped[i]);
  }
  return Encode(visual);
}

std::string VisualLines(std::string_view text, TextDirection direction) {
  std::string out;
  out.reserve(text.size());
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    out += VisualOrder(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                       direction);
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace corvale::launcher
