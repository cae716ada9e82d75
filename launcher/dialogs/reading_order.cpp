#include "launcher/dialogs/reading_order.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvale::launcher {

namespace {

// The bidirectional classes this reordering tells apart.
enum class Kind : uint8_t {
  kL,    // left-to-right letter
  kR,    // right-to-left letter (Hebrew and its neighbours)
  kAL,   // Arabic letter
  kEN,   // European digit
  kAN,   // Arabic digit
  kES,   // number separator: + -
  kET,   // number terminator: # $ % and the like
  kCS,   // common separator: , . / : and the no-break space
  kNSM,  // combining mark
  kWS,   // white space
  kON,   // any other neutral
};

struct Span {
  uint32_t first;
  uint32_t last;
};

// Marks inside the Hebrew and Arabic blocks.
constexpr Span kMarks[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x08D3, 0x08E1}, {0x08E3, 0x08FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0x20D0, 0x20FF},
    {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

bool In(uint32_t c, const Span* spans, size_t count) {
  return std::any_of(spans, spans + count, [c](const Span& s) { return c >= s.first && c <= s.last; });
}

Kind KindOf(uint32_t c) {
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Kind::kL;
    if (c >= '0' && c <= '9') return Kind::kEN;
    if (c == '+' || c == '-') return Kind::kES;
    if (c == '#' || c == '$' || c == '%') return Kind::kET;
    if (c == ',' || c == '.' || c == '/' || c == ':') return Kind::kCS;
    if (c == ' ' || c == '\t') return Kind::kWS;
    return Kind::kON;
  }
  if (In(c, kMarks, std::size(kMarks))) return Kind::kNSM;
  if (c == 0xA0) return Kind::kCS;
  if (c == 0xA2 || c == 0xA3 || c == 0xA4 || c == 0xA5 || c == 0xB0 || c == 0xB1 || c == 0x066A) return Kind::kET;
  if ((c >= 0x0660 && c <= 0x0669) || c == 0x066B || c == 0x066C) return Kind::kAN;
  if (c >= 0x06F0 && c <= 0x06F9) return Kind::kEN;
  if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0x07C0 && c <= 0x085F) || (c >= 0xFB1D && c <= 0xFB4F)) return Kind::kR;
  if ((c >= 0x0600 && c <= 0x07BF) || (c >= 0x0860 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
      (c >= 0xFE70 && c <= 0xFEFF)) {
    return Kind::kAL;
  }
  if (c == 0x2000 || (c >= 0x2001 && c <= 0x200A) || c == 0x3000) return Kind::kWS;
  if ((c >= 0xA1 && c <= 0xBF) || (c >= 0x2010 && c <= 0x2BFF) || (c >= 0x3001 && c <= 0x303F) || c == 0xD7 ||
      c == 0xF7) {
    return Kind::kON;
  }
  return Kind::kL;
}

bool IsRightToLeft(Kind k) { return k == Kind::kR || k == Kind::kAL; }

// What turns any part of a line round: a right-to-left letter or an Arabic
// digit (whose numbers read left to right inside a right-to-left run).
bool TurnsRound(Kind k) { return IsRightToLeft(k) || k == Kind::kAN; }

struct Character {
  size_t begin;  // byte offset in the line
  size_t end;
  uint32_t code;
  Kind kind;
};

// The line's characters; a byte that starts no UTF-8 sequence is one of its
// own, of no direction.
std::vector<Character> Decode(std::string_view text) {
  std::vector<Character> out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    bool whole = length != 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!whole) {
      out.push_back({i, i + 1, 0xFFFD, Kind::kON});
      ++i;
      continue;
    }
    out.push_back({i, i + length, code, KindOf(code)});
    i += length;
  }
  return out;
}

// The mirrored bracket drawn in a right-to-left run.
std::string_view Mirrored(uint32_t c) {
  switch (c) {
    case '(': return ")";
    case ')': return "(";
    case '[': return "]";
    case ']': return "[";
    case '{': return "}";
    case '}': return "{";
    case '<': return ">";
    case '>': return "<";
    case 0xAB: return "\xC2\xBB";
    case 0xBB: return "\xC2\xAB";
    default: return {};
  }
}

// The pairs of brackets of the line, by their opening one's place: an opening
// bracket of no direction and the first closing one of its kind after it
// that no pair inside it takes. At most 63 may be open at once; past that no
// more are paired.
std::vector<std::pair<size_t, size_t>> BracketPairs(const std::vector<Character>& chars, const std::vector<Kind>& kinds) {
  constexpr size_t kMostOpen = 63;
  std::vector<std::pair<uint32_t, size_t>> open;  // the closing bracket wanted, and where the opening one is
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (kinds[i] != Kind::kON) continue;
    const uint32_t c = chars[i].code;
    if (c == '(' || c == '[' || c == '{') {
      if (open.size() == kMostOpen) break;
      open.push_back({c == '(' ? uint32_t{')'} : c == '[' ? uint32_t{']'} : uint32_t{'}'}, i});
      continue;
    }
    if (c != ')' && c != ']' && c != '}') continue;
    for (size_t k = open.size(); k-- > 0;) {
      if (open[k].first != c) continue;
      pairs.push_back({open[k].second, i});
      open.resize(k);
      break;
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The characters' places in visual order, and each one's level.
struct Reordered {
  std::vector<size_t> order;
  std::vector<uint8_t> levels;
};

Reordered Reorder(const std::vector<Character>& chars) {
  Reordered result;
  const size_t count = chars.size();
  if (std::none_of(chars.begin(), chars.end(), [](const Character& c) { return TurnsRound(c.kind); })) {
    for (size_t i = 0; i < count; ++i) result.order.push_back(i);
    result.levels.assign(count, 0);
    return result;
  }
  // The line's direction: its first strong letter's.
  Kind base = Kind::kL;
  for (const Character& c : chars) {
    if (c.kind == Kind::kL || IsRightToLeft(c.kind)) {
      base = IsRightToLeft(c.kind) ? Kind::kR : Kind::kL;
      break;
    }
  }
  const uint8_t base_level = base == Kind::kR ? 1 : 0;
  std::vector<Kind> kinds;
  for (const Character& c : chars) kinds.push_back(c.kind);
  const size_t n = count;
  // W1: a mark takes its letter's class. W2, W3: a digit after an Arabic
  // letter is an Arabic one; an Arabic letter is right to left.
  Kind strong = base;
  for (size_t i = 0; i < n; ++i) {
    if (kinds[i] == Kind::kNSM) kinds[i] = i == 0 ? base : kinds[i - 1];
    if (kinds[i] == Kind::kL || kinds[i] == Kind::kR || kinds[i] == Kind::kAL) strong = kinds[i];
    if (kinds[i] == Kind::kEN && strong == Kind::kAL) kinds[i] = Kind::kAN;
  }
  for (Kind& k : kinds) {
    if (k == Kind::kAL) k = Kind::kR;
  }
  // W4: one separator between two numbers of a kind is of it.
  for (size_t i = 1; i + 1 < n; ++i) {
    const Kind before = kinds[i - 1];
    if (before != kinds[i + 1]) continue;
    if ((kinds[i] == Kind::kES && before == Kind::kEN) ||
        (kinds[i] == Kind::kCS && (before == Kind::kEN || before == Kind::kAN))) {
      kinds[i] = before;
    }
  }
  // W5: terminators next to European digits are of them.
  for (size_t i = 0; i < n; ++i) {
    if (kinds[i] != Kind::kET) continue;
    size_t end = i;
    while (end < n && kinds[end] == Kind::kET) ++end;
    if ((i > 0 && kinds[i - 1] == Kind::kEN) || (end < n && kinds[end] == Kind::kEN)) {
      std::fill(kinds.begin() + static_cast<ptrdiff_t>(i), kinds.begin() + static_cast<ptrdiff_t>(end), Kind::kEN);
    }
    i = end;
  }
  // W6: the other separators and terminators are neutral. W7: a European
  // digit after a left-to-right letter is left to right.
  strong = base;
  for (Kind& k : kinds) {
    if (k == Kind::kES || k == Kind::kET || k == Kind::kCS) k = Kind::kON;
    if (k == Kind::kL || k == Kind::kR) strong = k;
    if (k == Kind::kEN && strong == Kind::kL) k = Kind::kL;
  }
  // N0: a pair of brackets takes the line's direction when it holds a letter
  // of it, else the other one's when it holds such a letter (digits count as
  // right to left) and the text before the pair is of that direction too.
  const auto direction = [](Kind k) { return k == Kind::kL ? Kind::kL : Kind::kR; };
  const auto is_strong = [](Kind k) { return k == Kind::kL || k == Kind::kR || k == Kind::kEN || k == Kind::kAN; };
  for (const auto& [open, close] : BracketPairs(chars, kinds)) {
    bool of_the_line = false;
    bool of_the_other = false;
    for (size_t k = open + 1; k < close; ++k) {
      if (!is_strong(kinds[k])) continue;
      (direction(kinds[k]) == base ? of_the_line : of_the_other) = true;
    }
    if (!of_the_line && !of_the_other) continue;
    Kind taken = base;
    if (!of_the_line) {
      Kind before = base;
      for (size_t k = open; k-- > 0;) {
        if (is_strong(kinds[k])) {
          before = direction(kinds[k]);
          break;
        }
      }
      if (before != base) taken = before;
    }
    for (const size_t at : {open, close}) {
      kinds[at] = taken;
      for (size_t k = at + 1; k < n && chars[k].kind == Kind::kNSM; ++k) kinds[k] = taken;
    }
  }
  // N1, N2: neutrals between two of one direction take it (digits count as
  // right to left), others the line's.
  for (size_t i = 0; i < n;) {
    if (kinds[i] != Kind::kON && kinds[i] != Kind::kWS) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && (kinds[end] == Kind::kON || kinds[end] == Kind::kWS)) ++end;
    const Kind before = i == 0 ? base : direction(kinds[i - 1]);
    const Kind after = end == n ? base : direction(kinds[end]);
    std::fill(kinds.begin() + static_cast<ptrdiff_t>(i), kinds.begin() + static_cast<ptrdiff_t>(end),
              before == after ? before : base);
    i = end;
  }
  // I1, I2: levels.
  std::vector<uint8_t> levels(n, base_level);
  for (size_t i = 0; i < n; ++i) {
    const Kind k = kinds[i];
    if (base_level == 0) {
      levels[i] = k == Kind::kR ? 1 : (k == Kind::kEN || k == Kind::kAN) ? 2 : 0;
    } else {
      levels[i] = k == Kind::kL || k == Kind::kEN || k == Kind::kAN ? 2 : 1;
    }
  }
  // L1: spaces at the end of the line are of the line's level.
  for (size_t i = n; i-- > 0 && chars[i].kind == Kind::kWS;) levels[i] = base_level;
  // A letter and the marks after it move as one.
  std::vector<std::pair<size_t, size_t>> clusters;  // [first, last) characters
  for (size_t i = 0; i < n; ++i) {
    if (chars[i].kind == Kind::kNSM && !clusters.empty()) {
      clusters.back().second = i + 1;
    } else {
      clusters.push_back({i, i + 1});
    }
  }
  // L2: from the highest level down to the lowest odd one, every run at that
  // level or above is reversed.
  const int highest = *std::max_element(levels.begin(), levels.end());
  for (int level = highest; level >= 1; --level) {
    for (size_t i = 0; i < clusters.size();) {
      if (levels[clusters[i].first] < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < clusters.size() && levels[clusters[end].first] >= level) ++end;
      std::reverse(clusters.begin() + static_cast<ptrdiff_t>(i), clusters.begin() + static_cast<ptrdiff_t>(end));
      i = end;
    }
  }
  for (const auto& [first, last] : clusters) {
    for (size_t i = first; i < last; ++i) result.order.push_back(i);
  }
  result.levels = std::move(levels);
  return result;
}

}  // namespace

std::string VisualOrder(std::string_view line) {
  const std::vector<Character> chars = Decode(line);
  const Reordered reordered = Reorder(chars);
  std::string out;
  out.reserve(line.size());
  for (const size_t i : reordered.order) {
    const std::string_view mirrored = reordered.levels[i] % 2 == 1 ? Mirrored(chars[i].code) : std::string_view();
    if (!mirrored.empty()) {
      out += mirrored;
    } else {
      out.append(line.substr(chars[i].begin, chars[i].end - chars[i].begin));
    }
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

std::vector<size_t> VisualPositions(std::string_view line) { return Reorder(Decode(line)).order; }

}  // namespace corvale::launcher
