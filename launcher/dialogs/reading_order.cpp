#include "launcher/dialogs/reading_order.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace corvale::launcher {

namespace {

constexpr FriBidiChar kReplacement = 0xFFFD;

// The length of the well-formed UTF-8 character that `text` starts with, its
// code in `code`; 0 when the first byte starts none (an overlong form, a
// surrogate, a code past U+10FFFF, a sequence cut short or broken).
size_t CharacterAt(std::string_view text, FriBidiChar& code) {
  const auto byte = [text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // The second byte's range, narrower than 80..BF after some leads.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  code = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  return length;
}

std::vector<FriBidiChar> Decode(std::string_view text) {
  std::vector<FriBidiChar> out;
  out.reserve(text.size());
  while (!text.empty()) {
    FriBidiChar code = kReplacement;
    const size_t length = CharacterAt(text, code);
    out.push_back(length == 0 ? kReplacement : code);
    text.remove_prefix(std::max<size_t>(length, 1));
  }
  return out;
}

void AppendUtf8(std::string& out, FriBidiChar c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What draws nothing: the explicit embeddings, overrides and isolates, the
// directional marks and the characters of no direction, as FriBidi's own
// removal of marks takes them, and the Arabic letter mark.
bool DrawsNothing(FriBidiChar c, FriBidiCharType type) {
  return FRIBIDI_IS_EXPLICIT_OR_BN(type) || FRIBIDI_IS_ISOLATE(type) || c == FRIBIDI_CHAR_LRM ||
         c == FRIBIDI_CHAR_RLM || c == 0x061C;
}

}  // namespace

std::string VisualOrder(std::string_view line) {
  if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(line);
  }
  const std::vector<FriBidiChar> text = Decode(line);
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  fribidi_get_bidi_types(text.data(), length, types.data());
  std::vector<FriBidiBracketType> brackets(text.size());
  fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
  std::vector<FriBidiLevel> levels(text.size());
  FriBidiParType direction = FRIBIDI_PAR_ON;  // the first strong character's, else left to right
  std::vector<FriBidiStrIndex> order(text.size());
  std::iota(order.begin(), order.end(), 0);
  // Arabic joining and shaping, and mirroring, on the logical line (as
  // fribidi_log2vis does it), then the reordering. FriBidi fails only when
  // it can't allocate; the line is then drawn as it is stored.
  std::vector<FriBidiChar> shaped = text;
  std::vector<FriBidiArabicProp> joining(text.size());
  constexpr FriBidiFlags kFlags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) != 0) {
    fribidi_get_joining_types(text.data(), length, joining.data());
    fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
    fribidi_shape(kFlags, levels.data(), length, joining.data(), shaped.data());
    if (fribidi_reorder_line(kFlags, types.data(), length, 0, direction, levels.data(), nullptr, order.data()) == 0) {
      std::iota(order.begin(), order.end(), 0);
    }
  }
  std::string out;
  out.reserve(line.size());
  for (const FriBidiStrIndex i : order) {
    // A lam-alef ligature is drawn for its second letter; its first is left out.
    if (DrawsNothing(text[i], types[i]) || (joining[i] & FRIBIDI_MASK_LIGATURED) != 0) continue;
    AppendUtf8(out, shaped[i]);
  }
  return out;
}

std::string VisualLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    out += VisualOrder(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace corvale::launcher
