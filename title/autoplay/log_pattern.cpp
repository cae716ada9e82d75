/*
 * Compiles a log pattern into a list of states and searches text with it. Parse hands the text to
 * a PatternCompiler, whose methods descend from Alternation through Concatenation and Repetition
 * to Atom, sharing one cursor and returning the index of the node they built. Once the whole text
 * has parsed without a refusal, Emit turns the nodes into states in one vector, where a state that
 * takes a byte or passes an anchor continues at the state right after it. Search then steps a set
 * of those states over the text, one byte at a time.
 */
#include "title/autoplay/log_pattern.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace corvale::autoplay {

namespace {

// ASCII ranges only, whatever the locale: bytes from 0x80 up are not word bytes, so \b finds an
// edge between a letter and a UTF-8 sequence.
bool IsWordByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads a pattern into a tree, then spells the tree out as states.
class PatternCompiler {
 public:
  using Op = LogPattern::Op;
  using ByteSet = LogPattern::ByteSet;

  explicit PatternCompiler(std::string_view text) : text_(text) {}

  // Good for one call per compiler: the cursor is not rewound and pattern_ is moved out at the
  // end.
  std::expected<LogPattern, std::string> Run() {
    if (text_.size() > LogPattern::kMaxPatternBytes) {
      return std::unexpected(fmt::format("longer than {} bytes", LogPattern::kMaxPatternBytes));
    }
    const std::optional<uint32_t> root = Alternation();
    // At the top level Alternation stops only at the end or at a ')' that no Group consumed, so
    // leftover text means one too many, as in "a)".
    if (root && at_ < text_.size()) Refuse("an unmatched )");
    // Every path that returns no node has gone through Refuse, so an empty error_ proves that root
    // holds a value.
    if (!error_.empty()) return std::unexpected(error_);
    // kMatch goes last: jumps and splits may point one past the last state emitted so far, and
    // this gives them a real target.
    if (!Emit(*root) || !Push({Op::kMatch})) return std::unexpected(error_);
    return std::move(pattern_);
  }

 private:
  enum class Kind : uint8_t { kEmpty, kByte, kClass, kLineStart, kLineEnd, kBoundary, kNoBoundary, kConcat,
                              kAlternation, kRepeat };
  // Children are held by index because nodes_ may move its elements as it grows. A child is added
  // before its parent, so its index is the smaller one. For kRepeat, max counts only when
  // unbounded is false.
  struct Node {
    Kind kind;
    uint8_t byte = 0;
    uint32_t set = 0;
    std::vector<uint32_t> kids = {};
    uint32_t min = 0, max = 0;
    bool unbounded = false;
  };

  // The first reason wins. The returned nullopt converts to the result of the parse methods, so
  // they can refuse in one statement.
  std::nullopt_t Refuse(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return std::nullopt;
  }
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  uint32_t Add(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<uint32_t>(nodes_.size() - 1);
  }
  uint32_t AddSet(const ByteSet& set) {
    pattern_.classes_.push_back(set);
    return static_cast<uint32_t>(pattern_.classes_.size() - 1);
  }
  static ByteSet Negated(const ByteSet& set) {
    ByteSet out;
    for (int i = 0; i < 4; ++i) out.bits[i] = ~set.bits[i];
    return out;
  }

  std::optional<uint32_t> Alternation() {
    std::vector<uint32_t> branches;
    while (true) {
      const std::optional<uint32_t> branch = Concatenation();
      if (!branch) return std::nullopt;
      branches.push_back(*branch);
      if (AtEnd() || Peek() != '|') break;
      ++at_;
    }
    if (branches.size() == 1) return branches[0];
    return Add({.kind = Kind::kAlternation, .kids = std::move(branches)});
  }

  std::optional<uint32_t> Concatenation() {
    std::vector<uint32_t> items;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') {
      const std::optional<uint32_t> item = Repetition();
      if (!item) return std::nullopt;
      items.push_back(*item);
    }
    // Nothing between two delimiters is valid and matches the empty string, as in "a|" or "()".
    if (items.empty()) return Add({.kind = Kind::kEmpty});
    if (items.size() == 1) return items[0];
    return Add({.kind = Kind::kConcat, .kids = std::move(items)});
  }

  // A quantifier at the cursor: its bounds, the cursor past it (and past a
  // lazy mark). A '{' that does not open a count is no quantifier.
  bool Quantifier(uint32_t& min, uint32_t& max, bool& unbounded, bool& too_large) {
    if (AtEnd()) return false;
    // Reads ahead on a copy of the cursor, so a false result consumes nothing: in "a{x}" or
    // "a{,3}" the brace is then read as a literal byte. The output parameters may have been
    // written by then.
    size_t at = at_;
    const char c = text_[at];
    unbounded = false;
    too_large = false;
    if (c == '*' || c == '+' || c == '?') {
      min = c == '+' ? 1 : 0;
      max = c == '?' ? 1 : 0;
      unbounded = c != '?';
      ++at;
    } else if (c == '{') {
      ++at;
      const auto number = [&](uint32_t& value) {
        const size_t first = at;
        uint64_t v = 0;
        while (at < text_.size() && IsDigit(text_[at])) {
          // Capped at 2^32, so a long run of digits cannot overflow and still ends up above the
          // limit.
          v = std::min<uint64_t>(v * 10 + uint64_t(text_[at] - '0'), uint64_t{1} << 32);
          ++at;
        }
        if (v > LogPattern::kMaxRepeatCount) too_large = true;
        value = static_cast<uint32_t>(std::min<uint64_t>(v, LogPattern::kMaxRepeatCount));
        return at > first;
      };
      if (!number(min)) return false;
      max = min;
      if (at < text_.size() && text_[at] == ',') {
        ++at;
        // "{3,}" has no second number: max becomes 0 and is ignored, which is why Repetition
        // compares the bounds only when they are not unbounded.
        if (!number(max)) unbounded = true;
      }
      if (at >= text_.size() || text_[at] != '}') return false;
      ++at;
    } else {
      return false;
    }
    if (at < text_.size() && text_[at] == '?') ++at;  // lazy: the same for a search
    at_ = at;
    return true;
  }

  std::optional<uint32_t> Repetition() {
    uint32_t min = 0, max = 0;
    bool unbounded = false, too_large = false;
    if (Quantifier(min, max, unbounded, too_large)) return Refuse("a quantifier with nothing to repeat");
    const std::optional<uint32_t> atom = Atom();
    if (!atom) return std::nullopt;
    if (!Quantifier(min, max, unbounded, too_large)) return atom;
    // A group adds no node of its own, so "(^)*" is refused just like "^*", while "(^|a)*" repeats
    // an alternation and passes.
    const Kind kind = nodes_[*atom].kind;
    if (kind == Kind::kLineStart || kind == Kind::kLineEnd || kind == Kind::kBoundary || kind == Kind::kNoBoundary) {
      return Refuse("a quantifier on an anchor");
    }
    if (too_large) return Refuse(fmt::format("a count above {}", LogPattern::kMaxRepeatCount));
    if (!unbounded && max < min) return Refuse("a count whose bounds are out of order");
    uint32_t ignored_min = 0, ignored_max = 0;
    bool ignored_unbounded = false;
    if (Quantifier(ignored_min, ignored_max, ignored_unbounded, too_large)) {
      return Refuse("a quantifier right after another");
    }
    return Add({.kind = Kind::kRepeat, .kids = {*atom}, .min = min, .max = max, .unbounded = unbounded});
  }

  // Needs a byte at the cursor, which Concatenation has checked. It also keeps back '|' and ')',
  // and Repetition has ruled out a quantifier, so the default case can take whatever is left as a
  // literal, a lone ']' or '}' included.
  std::optional<uint32_t> Atom() {
    const char c = Peek();
    ++at_;
    switch (c) {
      case '.': {
        // All 256 byte values except the two line ends. One '.' takes one byte, so a two-byte
        // UTF-8 character needs two of them.
        ByteSet any = Negated({});
        ByteSet line_ends;
        line_ends.Add('\n');
        line_ends.Add('\r');
        for (int i = 0; i < 4; ++i) any.bits[i] &= ~line_ends.bits[i];
        return Add({.kind = Kind::kClass, .set = AddSet(any)});
      }
      case '^':
        return Add({.kind = Kind::kLineStart});
      case '$':
        return Add({.kind = Kind::kLineEnd});
      case '(':
        return Group();
      case '[':
        return Class();
      case '\\':
        return Escape();
      default:
        return Add({.kind = Kind::kByte, .byte = static_cast<uint8_t>(c)});
    }
  }

  std::optional<uint32_t> Group() {
    if (!AtEnd() && Peek() == '?') {
      if (text_.substr(at_).starts_with("?:")) {
        at_ += 2;
      } else if (text_.substr(at_).starts_with("?=") || text_.substr(at_).starts_with("?!") ||
                 text_.substr(at_).starts_with("?<")) {
        return Refuse("look-around is not supported");
      } else {
        return Refuse("a group of an unknown kind");
      }
    }
    // Only groups make the parse methods recurse, and the tree gets deeper only through them, so
    // this limit bounds the stack use of Emit as well.
    if (++depth_ > LogPattern::kMaxNesting) {
      return Refuse(fmt::format("groups nested deeper than {}", LogPattern::kMaxNesting));
    }
    const std::optional<uint32_t> inner = Alternation();
    --depth_;
    if (!inner) return std::nullopt;
    if (AtEnd() || Peek() != ')') return Refuse("a group that is not closed");
    ++at_;
    return inner;
  }

  // An escape after its backslash: a byte, or a set for \d \w \s and their
  // negations (`set` given). In a class \b is the backspace.
  bool EscapedByteOrSet(bool in_class, uint8_t& byte, std::optional<ByteSet>& set) {
    if (AtEnd()) {
      Refuse("a backslash at the end");
      return false;
    }
    const char c = Peek();
    ++at_;
    ByteSet s;
    switch (c) {
      case 'd':
      case 'D':
        for (char d = '0'; d <= '9'; ++d) s.Add(static_cast<uint8_t>(d));
        set = c == 'd' ? s : Negated(s);
        return true;
      case 'w':
      case 'W':
        for (int b = 0; b < 256; ++b) {
          if (IsWordByte(static_cast<uint8_t>(b))) s.Add(static_cast<uint8_t>(b));
        }
        set = c == 'w' ? s : Negated(s);
        return true;
      case 's':
      case 'S':
        for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'}) s.Add(static_cast<uint8_t>(space));
        set = c == 's' ? s : Negated(s);
        return true;
      case 't': byte = '\t'; return true;
      case 'n': byte = '\n'; return true;
      case 'v': byte = '\v'; return true;
      case 'f': byte = '\f'; return true;
      case 'r': byte = '\r'; return true;
      case 'b':
        if (in_class) {
          byte = '\b';
          return true;
        }
        break;
      case '0':
        // "\0" is the zero byte only when no digit follows; "\01" falls through to the refusal at
        // the end.
        if (AtEnd() || !IsDigit(Peek())) {
          byte = 0;
          return true;
        }
        break;
      case 'x': {
        const std::string_view digits = text_.substr(at_, 2);
        uint32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // Near the end of the text the view is shorter than two bytes. In "\x4g" from_chars
        // succeeds after one digit, which only the check of `end` catches.
        if (digits.size() != 2 || error != std::errc() || end != digits.data() + 2) {
          Refuse("a \\x escape without two hex digits");
          return false;
        }
        at_ += 2;
        byte = static_cast<uint8_t>(value);
        return true;
      }
      default:
        if (IsDigit(c)) {
          Refuse("back-references are not supported");
          return false;
        }
        // Punctuation stands for itself; a letter without a meaning here is refused rather than
        // read as a literal.
        if (!IsWordByte(static_cast<uint8_t>(c))) {
          byte = static_cast<uint8_t>(c);
          return true;
        }
        break;
    }
    Refuse(fmt::format("the escape \\{} is not supported", c));
    return false;
  }

  std::optional<uint32_t> Escape() {
    // Handled before the shared routine, which knows 'b' only as the backspace of a class.
    if (!AtEnd() && (Peek() == 'b' || Peek() == 'B')) {
      const bool boundary = Peek() == 'b';
      ++at_;
      return Add({.kind = boundary ? Kind::kBoundary : Kind::kNoBoundary});
    }
    uint8_t byte = 0;
    std::optional<ByteSet> set;
    if (!EscapedByteOrSet(false, byte, set)) return std::nullopt;
    if (set) return Add({.kind = Kind::kClass, .set = AddSet(*set)});
    return Add({.kind = Kind::kByte, .byte = byte});
  }

  std::optional<uint32_t> Class() {
    bool negated = false;
    if (!AtEnd() && Peek() == '^') {
      negated = true;
      ++at_;
    }
    ByteSet set;
    // One member: a byte, or a set from an escape.
    const auto member = [&](uint8_t& byte, std::optional<ByteSet>& escaped) {
      const char c = Peek();
      ++at_;
      if (c != '\\') {
        byte = static_cast<uint8_t>(c);
        return true;
      }
      return EscapedByteOrSet(true, byte, escaped);
    };
    while (true) {
      if (AtEnd()) return Refuse("a class that is not closed");
      // Closes even as the first member, so "[]" matches no byte and "[^]" matches every byte.
      if (Peek() == ']') {
        ++at_;
        break;
      }
      uint8_t low = 0;
      std::optional<ByteSet> low_set;
      if (!member(low, low_set)) return std::nullopt;
      // A '-' right before the ']' is an ordinary member: "[a-]" holds 'a' and '-'.
      if (at_ + 1 < text_.size() && Peek() == '-' && text_[at_ + 1] != ']') {
        ++at_;
        uint8_t high = 0;
        std::optional<ByteSet> high_set;
        if (!member(high, high_set)) return std::nullopt;
        if (low_set || high_set) return Refuse("a class range from or to a set");
        if (high < low) return Refuse("a class range out of order");
        // The counter is wider than a byte: with high at 0xFF a uint8_t would wrap to 0 and the
        // loop would never end.
        for (uint32_t b = low; b <= high; ++b) set.Add(static_cast<uint8_t>(b));
      } else if (low_set) {
        for (int i = 0; i < 4; ++i) set.bits[i] |= low_set->bits[i];
      } else {
        set.Add(low);
      }
    }
    return Add({.kind = Kind::kClass, .set = AddSet(negated ? Negated(set) : set)});
  }

  bool Push(LogPattern::State state) {
    // Checked for each state, as nested counts multiply: "(a{255}){17}" would need 4335 states.
    if (pattern_.states_.size() >= LogPattern::kMaxStates) {
      Refuse(fmt::format("more than {} states", LogPattern::kMaxStates));
      return false;
    }
    pattern_.states_.push_back(state);
    return true;
  }
  uint32_t Next() const { return static_cast<uint32_t>(pattern_.states_.size()); }

  // Appends the states of one node so that its successful paths lead on to Next(). `node` is a
  // reference into nodes_, so nothing may be added there meanwhile; states are patched by index
  // because Push can move them.
  bool Emit(uint32_t index) {
    const Node& node = nodes_[index];
    auto& states = pattern_.states_;
    switch (node.kind) {
      case Kind::kEmpty:
        return true;
      case Kind::kByte:
        return Push({Op::kChar, node.byte});
      case Kind::kClass:
        return Push({Op::kClass, 0, node.set});
      case Kind::kLineStart:
        return Push({Op::kLineStart});
      case Kind::kLineEnd:
        return Push({Op::kLineEnd});
      case Kind::kBoundary:
        return Push({Op::kBoundary});
      case Kind::kNoBoundary:
        return Push({Op::kNoBoundary});
      case Kind::kConcat:
        for (const uint32_t kid : node.kids) {
          if (!Emit(kid)) return false;
        }
        return true;
      // Each branch but the last gets a split before it and a jump after it. "a|b" becomes 0:
      // split to 1 or 3, 1: 'a', 2: jump to 4, 3: 'b', with 4 being whatever follows.
      case Kind::kAlternation: {
        std::vector<uint32_t> jumps;
        for (size_t i = 0; i + 1 < node.kids.size(); ++i) {
          const uint32_t split = Next();
          if (!Push({Op::kSplit, 0, split + 1}) || !Emit(node.kids[i])) return false;
          jumps.push_back(Next());
          if (!Push({Op::kJump})) return false;
          states[split].b = Next();
        }
        if (!Emit(node.kids.back())) return false;
        for (const uint32_t jump : jumps) states[jump].a = Next();
        return true;
      }
      case Kind::kRepeat: {
        const uint32_t kid = node.kids[0];
        // The required copies are spelt out in full, the child being emitted anew each time.
        for (uint32_t i = 0; i < node.min; ++i) {
          if (!Emit(kid)) return false;
        }
        if (node.unbounded) {
          // A loop after the required copies: "a{2,}" gives 0: 'a', 1: 'a', 2: split to 3 or 5, 3:
          // 'a', 4: jump to 2.
          const uint32_t split = Next();
          if (!Push({Op::kSplit, 0, split + 1}) || !Emit(kid) || !Push({Op::kJump, 0, split})) return false;
          states[split].b = Next();
          return true;
        }
        // Each optional copy sits behind a split that can leave for the end: "a{1,3}" gives 0:
        // 'a', 1: split to 2 or 5, 2: 'a', 3: split to 4 or 5, 4: 'a'.
        std::vector<uint32_t> splits;
        for (uint32_t i = node.min; i < node.max; ++i) {
          splits.push_back(Next());
          if (!Push({Op::kSplit, 0, Next() + 1}) || !Emit(kid)) return false;
        }
        for (const uint32_t split : splits) states[split].b = Next();
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
  uint32_t depth_ = 0;
  std::vector<Node> nodes_;
  std::string error_;
  LogPattern pattern_;
};

std::expected<LogPattern, std::string> LogPattern::Parse(std::string_view pattern) {
  return PatternCompiler(pattern).Run();
}

bool LogPattern::Search(std::string_view text) const {
  // Every state enters a list at most once per position (`mark`), so a
  // search takes at most states x (text bytes + 1) steps.
  std::vector<uint32_t> current, next, stack;
  // Holds the last position at which each state was entered; the start value equals no real
  // position, so position 0 does not look visited.
  std::vector<size_t> mark(states_.size(), static_cast<size_t>(-1));
  const auto byte_at = [&](size_t pos) { return static_cast<uint8_t>(text[pos]); };
  // Follows the empty steps from `start` at `pos`; true when a match is reached.
  const auto add = [&](std::vector<uint32_t>& list, uint32_t start, size_t pos) {
    stack.assign(1, start);
    while (!stack.empty()) {
      const uint32_t at = stack.back();
      stack.pop_back();
      // This also ends loops that consume nothing, such as the one in "(a*)*".
      if (mark[at] == pos) continue;
      mark[at] = pos;
      const State& s = states_[at];
      switch (s.op) {
        case Op::kJump:
          stack.push_back(s.a);
          break;
        case Op::kSplit:
          stack.push_back(s.b);
          stack.push_back(s.a);
          break;
        case Op::kLineStart:
          // Anchors look at the ends of the whole text; a line break inside it does not count.
          if (pos == 0) stack.push_back(at + 1);
          break;
        case Op::kLineEnd:
          if (pos == text.size()) stack.push_back(at + 1);
          break;
        case Op::kBoundary:
        case Op::kNoBoundary: {
          const bool before = pos > 0 && IsWordByte(byte_at(pos - 1));
          const bool after = pos < text.size() && IsWordByte(byte_at(pos));
          // Both ends of the text count as non-word bytes, so in an empty text \B holds and \b
          // does not.
          if ((before != after) == (s.op == Op::kBoundary)) stack.push_back(at + 1);
          break;
        }
        case Op::kMatch:
          return true;
        default:
          list.push_back(at);
          break;
      }
    }
    return false;
  };
  for (size_t pos = 0;; ++pos) {
    // Entering state 0 again at each position lets a match begin anywhere. `current` already holds
    // the states carried over, and their marks for this position keep them from being listed
    // twice.
    if (add(current, 0, pos)) return true;
    if (pos == text.size()) return false;
    const uint8_t c = byte_at(pos);
    next.clear();
    for (const uint32_t at : current) {
      const State& s = states_[at];
      const bool takes = (s.op == Op::kChar && s.byte == c) ||
                         (s.op == Op::kClass && classes_[s.a].Has(c));
      // With "ab" on "aab", the first 'a' leads to state 1, which fails on the second 'a'; state
      // 0, entered again there, reaches state 1 once more and 'b' completes the match.
      if (takes && add(next, at + 1, pos + 1)) return true;
    }
    std::swap(current, next);
  }
}

}  // namespace corvale::autoplay
