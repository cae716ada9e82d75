#include "launcher/settings_lines.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace corvale::launcher {

namespace {

bool IsBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A cursor over the text, reading it as the settings reader reads a TOML
// file; with `open_tables`, an inline table goes on past its line's end, as
// a hand edit may mean it to (the reader ends it there).
class Reader {
 public:
  Reader(std::string_view text, std::string_view key, bool open_tables)
      : text_(text), key_(key), open_tables_(open_tables) {}

  std::vector<LineValue> Read() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte order mark, which the reader passes over
    while (!AtEnd()) {
      SkipBlank();
      if (Peek() == '[') {
        Header();
      } else if (!AtLineEnd() && Peek() != '#') {
        KeyAndValue();
      }
      // What is left of the line is a comment, or what the reader would
      // stop at: reading goes on from the next line.
      SkipToNextLine();
    }
    return std::move(values_);
  }

  // Whether an inline table whose items may set the key was left open at its
  // line's end.
  bool LeftATableOpen() const { return left_open_; }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek(size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool AtLineEnd() const { return AtEnd() || Peek() == '\n' || (Peek() == '\r' && Peek(1) == '\n'); }
  size_t LineEnd() const {
    size_t end = std::min(text_.find('\n', at_), text_.size());
    if (end > at_ && text_[end - 1] == '\r') --end;
    return end;
  }
  // The closing quote of a literal string (or key part) that `at_` opens,
  // on its line; none when the line has none.
  size_t LiteralEnd() const {
    const size_t end = text_.find_first_of("'\n", at_ + 1);
    return end != std::string_view::npos && text_[end] == '\'' ? end : std::string_view::npos;
  }
  void SkipBlank() {
    while (Peek() == ' ' || Peek() == '\t') ++at_;
  }
  void SkipToNextLine() { at_ = std::min(text_.find('\n', at_), text_.size() - 1) + 1; }
  // Blanks, comments and line ends: what may stand between the parts of an
  // array (and of an inline table, where open tables are read).
  void SkipSpace() {
    for (;;) {
      SkipBlank();
      if (Peek() == '#') at_ = LineEnd();
      if (Peek() == '\r' && Peek(1) == '\n') ++at_;
      if (AtEnd() || Peek() != '\n') return;
      ++at_;
    }
  }

  // A table header: "[a.b]" is the table its keys go into; the keys under an
  // array of tables ("[[a]]") are no settings. A header the reader would
  // refuse names its table as it looks, quotes and blanks taken out.
  void Header() {
    const size_t start = at_;
    const bool array = Peek(1) == '[';
    at_ += array ? 2 : 1;
    std::optional<std::string> name = Key();
    SkipBlank();
    if (name && (array ? Peek() == ']' && Peek(1) == ']' : Peek() == ']')) {
      section_ = array ? std::nullopt : name;
      return;
    }
    std::string_view line = text_.substr(start, LineEnd() - start);
    const size_t open = line.find_first_not_of('[');
    line = open == std::string_view::npos ? std::string_view() : line.substr(open);
    section_ = Loose(line.substr(0, line.find(']')));
  }

  // A key, its "=" and its value; a key the reader would refuse is taken as
  // it looks (quotes and blanks taken out) up to the line's "=".
  void KeyAndValue() {
    const size_t start = at_;
    std::optional<std::string> key = Key();
    SkipBlank();
    if (!key || Peek() != '=') {
      const std::string_view line = text_.substr(start, LineEnd() - start);
      const size_t equals = line.find('=');
      if (equals == std::string_view::npos) return;
      key = Loose(line.substr(0, equals));
      at_ = start + equals;
    }
    ++at_;
    // Under an array of tables the value is read past, and counts for no
    // setting.
    if (!section_) {
      (void)Value(std::string(), false);
    } else {
      (void)Value(section_->empty() ? *key : *section_ + "." + *key, true);
    }
  }

  static std::string Loose(std::string_view text) {
    std::string key(text);
    std::erase_if(key, [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; });
    return key;
  }

  // Dotted key parts, joined with dots as the settings join them.
  std::optional<std::string> Key() {
    std::string key;
    for (;;) {
      SkipBlank();
      std::optional<std::string> part = KeyPart();
      if (!part) return std::nullopt;
      key += *part;
      SkipBlank();
      if (Peek() != '.') return key;
      ++at_;
      key += '.';
    }
  }

  std::optional<std::string> KeyPart() {
    if (Peek() == '"') return BasicString();
    if (Peek() == '\'') {
      const size_t end = LiteralEnd();
      if (end == std::string_view::npos) return std::nullopt;
      std::string part(text_.substr(at_ + 1, end - at_ - 1));
      at_ = end + 1;
      return part;
    }
    const size_t start = at_;
    while (IsBareKeyChar(Peek())) ++at_;
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

  // A one-line basic string, its escapes read; nothing when it does not end
  // on its line or holds an escape the reader refuses.
  std::optional<std::string> BasicString() {
    std::string out;
    for (++at_; !AtLineEnd(); ++at_) {
      const char c = Peek();
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      ++at_;
      switch (Peek()) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          const size_t digits = Peek() == 'u' ? 4 : 8;
          uint32_t code = 0;
          for (size_t i = 1; i <= digits; ++i) {
            const char d = Peek(i);
            const int value = d >= '0' && d <= '9'   ? d - '0'
                              : d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                     : -1;
            if (value < 0) return std::nullopt;
            code = code * 16 + static_cast<uint32_t>(value);
          }
          if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
          AppendUtf8(out, code);
          at_ += digits;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Past the end of a multi-line string opened at `at_` by `quotes` ("""
  // or '''), up to two more quotes of its own included; false, at the
  // text's end, when nothing closes it.
  bool MultiLineString(std::string_view quotes) {
    for (at_ += 3; !AtEnd(); ++at_) {
      // An escape: its backslash and the byte after it, when there is one.
      if (quotes[0] == '"' && Peek() == '\\' && at_ + 1 < text_.size()) {
        ++at_;
        continue;
      }
      if (text_.substr(at_).starts_with(quotes)) {
        at_ += 3;
        for (int extra = 0; extra < 2 && Peek() == quotes[0]; ++extra) ++at_;
        return true;
      }
    }
    return false;
  }

  // The value at `at_` of the key `key` (`counts`: a key the settings could
  // read; an array's items are none), past its end. A value of `key_` is
  // kept: a string or an array whole, anything else to the end of the line
  // where the reading stops; a table is none. False where the reader would
  // stop.
  bool Value(const std::string& key, bool counts) {
    // The reader reads values nested 256 deep, and stops at one deeper.
    const Nested nested(depth_);
    if (depth_ > 256) return false;
    SkipBlank();
    const size_t begin = at_;
    const bool wanted = counts && key == key_;
    const char c = Peek();
    bool whole = true;
    if (text_.substr(at_).starts_with("\"\"\"") || text_.substr(at_).starts_with("'''")) {
      whole = MultiLineString(text_.substr(at_, 3));
      // That of another key, which nothing closes, stops the reading where
      // it starts: the rest of its line and the lines below may set the key.
      if (!whole && !wanted) at_ = begin;
    } else if (c == '"') {
      whole = BasicString().has_value();
    } else if (c == '\'') {
      const size_t end = LiteralEnd();
      whole = end != std::string_view::npos;
      if (whole) at_ = end + 1;
    } else if (c == '{') {
      whole = InlineTable(key, counts);
      // The reader gives a key whose value is a table no value.
      if (wanted && whole) return true;
    } else if (c == '[') {
      whole = Array();
    } else {
      while (!AtEnd() && std::string_view(" \t,]}#\r\n").find(Peek()) == std::string_view::npos) ++at_;
      whole = at_ > begin && !wanted;
    }
    if (wanted) {
      if (!whole) at_ = std::max(at_, LineEnd());
      values_.push_back({begin, at_, whole});
    }
    return whole;
  }

  bool InlineTable(const std::string& key, bool counts) {
    const bool whole = Items('}', [&] {
      const std::optional<std::string> inner = Key();
      SkipBlank();
      if (!inner || Peek() != '=') return false;
      ++at_;
      return Value(key + "." + *inner, counts);
    });
    if (whole || !counts || !key_.starts_with(key + ".")) return whole;
    // A table whose items may set the key, where the reader stops: left
    // open at its line's end, the lines below may be its own; and the rest
    // of the line, all past its next "=", may be the key's value.
    SkipBlank();
    if (AtLineEnd() || Peek() == '#') left_open_ = true;
    const size_t end = LineEnd();
    const size_t equals = text_.substr(0, end).find('=', at_);
    if (equals == std::string_view::npos) return false;
    at_ = equals + 1;
    SkipBlank();
    if (at_ < end) values_.push_back({at_, end, false});
    at_ = end;
    return false;
  }

  bool Array() {
    return Items(']', [&] { return Value(std::string(), false); });
  }

  // The items of an inline table or an array, from its opening bracket at
  // `at_` past its `close`, each read by `item`, with commas between them.
  // An array's go on over lines; an inline table's, as the reader reads
  // them, end with the line (but where open tables are read).
  template <class Item>
  bool Items(char close, const Item& item) {
    const auto space = [&] { close == ']' || open_tables_ ? SkipSpace() : SkipBlank(); };
    ++at_;
    for (;;) {
      space();
      if (Peek() == close) {
        ++at_;
        return true;
      }
      if (AtEnd() || !item()) return false;
      space();
      if (Peek() == ',') {
        ++at_;
      } else if (Peek() != close) {
        return false;
      }
    }
  }

  // One more level of values for its life.
  struct Nested {
    explicit Nested(int& level) : depth(++level) {}
    ~Nested() { --depth; }
    int& depth;
  };

  std::string_view text_;
  std::string_view key_;
  bool open_tables_;
  bool left_open_ = false;
  size_t at_ = 0;
  int depth_ = 0;  // of the value read
  // The table the keys go into ("" at the top); none under an array of
  // tables.
  std::optional<std::string> section_ = std::string();
  std::vector<LineValue> values_;
};

}  // namespace

std::vector<LineValue> SettingValuesInLines(std::string_view text, std::string_view key) {
  Reader reader(text, key, false);
  std::vector<LineValue> values = reader.Read();
  if (!reader.LeftATableOpen()) return values;
  // An inline table that may set the key left open at its line's end, which
  // a hand edit may mean to go on below (as a later form of the format
  // allows): the text is read that way too, and what either reading takes
  // for a value is one.
  std::vector<LineValue> open = Reader(text, key, true).Read();
  values.insert(values.end(), open.begin(), open.end());
  // In the order of the text, of values that begin together the longest
  // first, and of the same bytes a whole one first.
  std::sort(values.begin(), values.end(), [](const LineValue& a, const LineValue& b) {
    return std::tie(a.begin, b.end, b.whole) < std::tie(b.begin, a.end, a.whole);
  });
  std::vector<LineValue> merged;
  for (const LineValue& value : values) {
    if (merged.empty() || (value.begin >= merged.back().end && value.begin > merged.back().begin)) {
      merged.push_back(value);
    } else if (value.end > merged.back().end) {
      merged.back().end = value.end;
      merged.back().whole = false;
    }
  }
  return merged;
}

}  // namespace corvale::launcher
