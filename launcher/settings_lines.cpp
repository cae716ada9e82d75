#include "launcher/settings_lines.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "runtime/base/cli.h"

namespace corvale::launcher {

namespace {

unsigned char Lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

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

// The keys that IsKeyOfSetting takes for a setting, and the tables that may
// hold one, each first part of a key compared with the setting's once.
class SettingKeys {
 public:
  explicit SettingKeys(std::string_view name) : name_(name), names_{std::string(name)} {}

  bool Takes(std::string_view key) {
    // The key and each of its first parts that is as long as a misspelling
    // of the name may be: the settings take two edits at most for one.
    for (size_t dot = key.find('.');; dot = key.find('.', dot + 1)) {
      const std::string_view head = key.substr(0, dot);
      if (head.size() > name_.size() + 2) return false;
      if (head.size() + 2 >= name_.size() && FewBytesApart(head) && Near(head)) return true;
      if (dot == std::string_view::npos) return false;
    }
  }

  // Whether a key below the table `table` may be one it takes: the nearest
  // such a key comes to the name is the table's key and the rest of the
  // name after as many bytes as the table's key and its dot take, give or
  // take the two edits.
  bool MayHold(std::string_view table) {
    if (Takes(table)) return true;
    for (size_t from = std::max<size_t>(table.size(), 1) - 1; from < name_.size() && from <= table.size() + 3; ++from) {
      if (Takes(std::string(table) + "." + std::string(name_.substr(from)))) return true;
    }
    return false;
  }

 private:
  // Whether no more than two bytes of `head` are missing from the name, nor
  // of the name from it (case ignored): each edit makes up for one at most.
  bool FewBytesApart(std::string_view head) const {
    int count[256] = {};
    for (const char c : name_) ++count[Lower(c)];
    for (const char c : head) --count[Lower(c)];
    int missing = 0;
    int extra = 0;
    for (const int n : count) (n > 0 ? missing : extra) += n > 0 ? n : -n;
    return missing <= 2 && extra <= 2;
  }

  bool Near(std::string_view head) {
    auto it = near_.find(head);
    if (it == near_.end()) it = near_.emplace(head, qel::detail::NearestName(head, names_).has_value()).first;
    return it->second;
  }

  std::string_view name_;
  const std::string names_[1];
  std::map<std::string, bool, std::less<>> near_;
};

// How a hand edit may mean the text: inline tables that go on past their
// line's end (the reader ends them there), and the arrays that open at the
// given bytes, or every array, ending with their line (the reader reads
// them on).
struct Way {
  bool open_tables = false;
  bool every_array = false;
  std::set<size_t> arrays_ending_with_line;
  bool operator==(const Way&) const = default;
};

// The most tables the lines under refused headers go into at once; past
// it, every key they set is taken for the setting.
constexpr size_t kMostTables = 16;
// The most arrays left open that are told apart; past it, every array is
// read as ending with its line. So each way leads to a few more at most.
constexpr size_t kMostArrays = 8;

// A cursor over the text, reading it as the settings reader reads a TOML
// file, or the other `way` a hand edit may mean it.
class Reader {
 public:
  Reader(std::string_view text, SettingKeys& keys, const Way& way) : text_(text), keys_(keys), way_(way) {}

  std::vector<LineValue> Read() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte order mark, which the reader passes over
    while (!AtEnd()) {
      SkipBlank();
      const size_t line = LineStart(at_);
      array_stop_ = 0;
      if (Peek() == '[') {
        Header();
      } else if (!AtLineEnd() && Peek() != '#') {
        KeyAndValue();
      }
      // An array that went on over lines and stops on a later one: the
      // reader stops there, and so do the lines, which go on from the start
      // of that line.
      if (array_stop_ > line) {
        at_ = array_stop_;
        continue;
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
  // The arrays (the bytes they open at) that went on past a line's end and
  // that the reading stopped in, one more than kMostArrays at most.
  const std::set<size_t>& ArraysLeftOpen() const { return arrays_left_open_; }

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
  size_t LineStart(size_t at) const { return at == 0 ? 0 : text_.rfind('\n', at - 1) + 1; }
  // Blanks, comments and line ends: what may stand between the parts of an
  // array (and of an inline table, where open tables are read). Whether it
  // passed a line end.
  bool SkipSpace() {
    for (bool passed = false;; passed = true) {
      SkipBlank();
      if (Peek() == '#') at_ = LineEnd();
      if (Peek() == '\r' && Peek(1) == '\n') ++at_;
      if (AtEnd() || Peek() != '\n') return passed;
      ++at_;
    }
  }

  // A table header: "[a.b]" is the table its keys go into; the keys under an
  // array of tables ("[[a]]") are no settings, but where the table is the
  // setting's own. The lines under a header the reader would refuse go into
  // the table it looks like (quotes and blanks taken out), and still into
  // the tables before it.
  void Header() {
    const size_t start = at_;
    const bool array = Peek(1) == '[';
    at_ += array ? 2 : 1;
    const std::optional<std::string> name = Key();
    SkipBlank();
    if (name && (array ? Peek() == ']' && Peek(1) == ']' : Peek() == ']')) {
      at_ += array ? 2 : 1;
      SkipBlank();
      if (AtLineEnd() || Peek() == '#') {
        tables_.clear();
        every_key_ = false;
        if (!array || keys_.Takes(*name)) tables_.push_back(*name);
        return;
      }
    }
    std::string_view line = text_.substr(start, LineEnd() - start);
    const size_t open = line.find_first_not_of('[');
    line = open == std::string_view::npos ? std::string_view() : line.substr(open);
    AddTable(Loose(line.substr(0, line.find(']'))));
  }

  // A table the lines below a header the reader refuses go into too, where
  // a key in it may be the setting's ("" is the top table, whose keys are
  // whole keys).
  void AddTable(std::string table) {
    if (std::find(tables_.begin(), tables_.end(), table) != tables_.end()) return;
    if (!table.empty() && !keys_.MayHold(table)) return;
    if (tables_.size() == kMostTables) {
      every_key_ = true;
      return;
    }
    tables_.push_back(std::move(table));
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
    // The key in each table its line may be in; under an array of tables
    // (none) the value is read past, and counts for no setting.
    std::vector<std::string> keys;
    for (const std::string& table : tables_) keys.push_back(table.empty() ? *key : table + "." + *key);
    (void)Value(keys);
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

  // The value at `at_` of a key, named `keys` in each way its line may be
  // read (none for an array's items), past its end. A value of a key of the setting
  // is kept: a string or an array whole, anything else to the end of the
  // line where the reading stops; a table is none, but the values of its
  // keys are. False where the reader would stop.
  bool Value(const std::vector<std::string>& keys) {
    // The reader reads values nested 256 deep, and stops at one deeper.
    const Nested nested(depth_);
    if (depth_ > 256) return false;
    SkipBlank();
    const size_t begin = at_;
    const bool wanted = Wanted(keys);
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
      whole = InlineTable(keys);
      if (wanted && whole) return true;
    } else if (c == '[') {
      whole = Array();
    } else {
      while (!AtEnd() && std::string_view(" \t,]}#\r\n").find(Peek()) == std::string_view::npos) ++at_;
      // The reader's bare values: a number, a date or a time (a digit or a
      // sign first), true, false, inf and nan.
      const std::string_view word = text_.substr(begin, at_ - begin);
      const bool bare = !word.empty() && ((word[0] >= '0' && word[0] <= '9') || word[0] == '+' || word[0] == '-' ||
                                          word == "true" || word == "false" || word == "inf" || word == "nan");
      whole = bare && !wanted;
    }
    if (wanted) {
      if (!whole) at_ = std::max(at_, LineEnd());
      values_.push_back({begin, at_, whole});
    }
    return whole;
  }

  bool Wanted(const std::vector<std::string>& keys) const {
    return !keys.empty() && (every_key_ || std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
                               return keys_.Takes(key);
                             }));
  }

  bool InlineTable(const std::vector<std::string>& keys) {
    bool passed_line_end = false;
    const bool whole = Items('}', way_.open_tables, passed_line_end, [&] {
      const std::optional<std::string> inner = Key();
      SkipBlank();
      if (!inner || Peek() != '=') return false;
      ++at_;
      std::vector<std::string> inner_keys;
      for (const std::string& key : keys) inner_keys.push_back(key + "." + *inner);
      return Value(inner_keys);
    });
    if (whole || keys.empty()) return whole;
    if (!every_key_ && std::none_of(keys.begin(), keys.end(),
                                    [&](const std::string& key) { return keys_.MayHold(key); })) {
      return false;
    }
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
    const size_t open = at_;
    const bool ends_with_line = way_.every_array || way_.arrays_ending_with_line.contains(open);
    bool passed_line_end = false;
    const bool whole = Items(']', !ends_with_line, passed_line_end, [&] { return Value({}); });
    if (!whole && passed_line_end) {
      if (arrays_left_open_.size() <= kMostArrays) arrays_left_open_.insert(open);
      array_stop_ = LineStart(at_);
    }
    return whole;
  }

  // The items of an inline table or an array, from its opening bracket at
  // `at_` past its `close`, each read by `item`, with commas between them;
  // `over_lines`, they go on past line ends, and `passed_line_end` says
  // whether they did.
  template <class Item>
  bool Items(char close, bool over_lines, bool& passed_line_end, const Item& item) {
    const auto space = [&] {
      if (!over_lines) return SkipBlank();
      if (SkipSpace()) passed_line_end = true;
    };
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
  SettingKeys& keys_;
  const Way& way_;
  bool left_open_ = false;
  std::set<size_t> arrays_left_open_;
  // The start of the line where an array of the statement read that went
  // on over lines stopped; 0 when none did.
  size_t array_stop_ = 0;
  size_t at_ = 0;
  int depth_ = 0;  // of the value read
  // The tables the keys go into that may hold a key of the setting ("" at
  // the top), each a way the lines may be read; none under an array of
  // tables. With `every_key_`, too many to follow.
  std::vector<std::string> tables_{std::string()};
  bool every_key_ = false;
  std::vector<LineValue> values_;
};

}  // namespace

bool IsKeyOfSetting(std::string_view key, std::string_view name) { return SettingKeys(name).Takes(key); }

std::vector<LineValue> SettingValuesInLines(std::string_view text, std::string_view name) {
  // Each way of reading the text that a reading leads to: with the inline
  // tables it left open going on below (as a later form of the format
  // allows), with the arrays it left open ending with their line. What any
  // of them takes for a value is one.
  SettingKeys keys(name);
  std::vector<LineValue> values;
  std::vector<Way> ways{Way{}};
  for (size_t done = 0; done < ways.size(); ++done) {
    Reader reader(text, keys, ways[done]);
    std::vector<LineValue> found = reader.Read();
    values.insert(values.end(), found.begin(), found.end());
    const auto add = [&](Way way) {
      if (std::find(ways.begin(), ways.end(), way) == ways.end()) ways.push_back(std::move(way));
    };
    if (reader.LeftATableOpen()) add(Way{true, ways[done].every_array, ways[done].arrays_ending_with_line});
    Way arrays = ways[done];
    arrays.arrays_ending_with_line.insert(reader.ArraysLeftOpen().begin(), reader.ArraysLeftOpen().end());
    if (arrays.arrays_ending_with_line.size() > kMostArrays) arrays = Way{arrays.open_tables, true, {}};
    add(std::move(arrays));
  }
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
