/*
 * Formats printf-style text whose format, arguments and strings lie in guest memory. One template
 * serves the narrow and the wide form: it walks the format once, collects each conversion's flags,
 * width, precision and size into a small record, and takes the arguments from the caller's list
 * strictly in order. Numbers are printed by the host's snprintf with a rebuilt format, while text,
 * characters and pointers are padded here. The two functions at the end are the entry points and
 * build a fresh formatter for each text.
 */
#include "guest/console/format.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvale::guest::console {
namespace {

using corvale::guest::s16;
using corvale::guest::s32;
using corvale::guest::s64;
using corvale::guest::s8;
using corvale::guest::u16;
using corvale::guest::u64;

// Caps width and precision while their digits are still being read, so the next step, at most
// 1048576 * 10 + 9, cannot overflow an int.
constexpr int kMaxField = 1 << 20;

// What a size prefix means depends on the conversion: kChar and kShort cut integers, kLongLong
// takes a 64-bit argument, and kShort, kLong and kWide choose the width of text. kLong leaves
// integers at 32 bits.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kWide };

// One conversion as parsed. -1 means not given, which differs from 0: "%.0s" prints nothing, while
// "%s" prints the whole text.
struct Field {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;

  bool LeftAligned() const { return flags.find('-') != std::string::npos; }
  bool Is64() const { return size == Size::kLongLong; }
};

bool IsDigit(u32 c) { return c >= '0' && c <= '9'; }

// Wide selects both the unit size of the format text and the type of the output.
template <bool Wide>
class Formatter {
 public:
  using Out = std::conditional_t<Wide, std::u16string, std::string>;

  Formatter(const u8* base, u32 format, GuestArgList& args) : base_(base), format_(format), args_(args) {}

  // Parses flags, width, precision, size and conversion in that fixed order. For "%-5d|" with 42
  // the record holds flag '-' and width 5, the host prints "%-5lld" as "42   ", and the '|' is
  // copied as it stands.
  Out Run() {
    u32 i = 0;
    for (;;) {
      u32 c = At(i++);
      if (c == 0) break;
      if (c != '%') {
        AppendUnit(c);
        continue;
      }
      Field field;
      // A leading '0' is taken here as a flag, so in "%05d" the width loop starts at the 5.
      while ((c = At(i)) == '-' || c == '+' || c == ' ' || c == '#' || c == '0') {
        field.flags += static_cast<char>(c);
        ++i;
      }
      if (At(i) == '*') {
        ++i;
        // Held in 64 bits so that the most negative 32-bit width can be negated. A negative width
        // means left-aligned with its absolute value: -6 acts as "%-6".
        const s64 width = args_.NextS32();
        if (width < 0) field.flags += '-';
        field.width = static_cast<int>(std::min<s64>(width < 0 ? -width : width, kMaxField));
      } else {
        while (IsDigit(At(i))) {
          // The first digit replaces the -1 of "not given" by 0 before it is added.
          field.width = std::min((field.width < 0 ? 0 : field.width) * 10 + int(At(i++) - '0'), kMaxField);
        }
      }
      if (At(i) == '.') {
        ++i;
        if (At(i) == '*') {
          ++i;
          const s32 precision = args_.NextS32();
          // A negative precision from the argument list counts as none given.
          field.precision = precision < 0 ? -1 : std::min(precision, kMaxField);
        } else {
          // A point without digits is a precision of 0, so "%.f" prints no decimals.
          field.precision = 0;
          while (IsDigit(At(i))) field.precision = std::min(field.precision * 10 + int(At(i++) - '0'), kMaxField);
        }
      }
      i = ReadSize(i, field);
      const u32 conversion = At(i);
      // The format ended inside a conversion: what was parsed is dropped and the text ends there,
      // so "100%" gives "100".
      if (conversion == 0) break;
      ++i;
      Convert(field, conversion);
    }
    // The output is moved out, so a formatter can run only once.
    return std::move(out_);
  }

 private:
  // Code unit i of the format text.
  u32 At(u32 i) const {
    if constexpr (Wide) {
      // Wide format text is big-endian in guest memory, so the unit is put together from its two
      // bytes, high byte first.
      return static_cast<u32>(base_[format_ + 2 * i]) << 8 | base_[format_ + 2 * i + 1];
    } else {
      return base_[format_ + i];
    }
  }

  // Returns the index just after the prefix, or `i` itself when there is none. A later unit is
  // read only after the one before it matched, so the look-ahead never passes the terminator.
  u32 ReadSize(u32 i, Field& field) const {
    switch (At(i)) {
      case 'h':
        if (At(i + 1) == 'h') {
          field.size = Size::kChar;
          return i + 2;
        }
        field.size = Size::kShort;
        return i + 1;
      case 'l':
        if (At(i + 1) == 'l') {
          field.size = Size::kLongLong;
          return i + 2;
        }
        field.size = Size::kLong;
        return i + 1;
      case 'q':
      case 'j':
        field.size = Size::kLongLong;
        return i + 1;
      case 'w':
        field.size = Size::kWide;
        return i + 1;
      case 'L':
      case 'z':
      case 't':
        // These prefixes are skipped and leave the default size, so the integer after them is
        // taken as 32 bits.
        return i + 1;
      case 'I':
        if (At(i + 1) == '6' && At(i + 2) == '4') {
          field.size = Size::kLongLong;
          return i + 3;
        }
        if (At(i + 1) == '3' && At(i + 2) == '2') return i + 3;
        // An 'I' without 64 or 32 after it is skipped alone, with the default size.
        return i + 1;
      default:
        return i;
    }
  }

  // Takes one argument for each conversion except '%' and unknown letters, which take none. A
  // change in what is taken shifts the arguments of all later conversions.
  void Convert(const Field& field, u32 conversion) {
    switch (conversion) {
      case '%':
        AppendUnit('%');
        return;
      case 'd':
      case 'i': {
        s64 value = field.Is64() ? static_cast<s64>(args_.NextU64()) : args_.NextS32();
        // The argument is taken whole and then cut to the prefix's size with its sign: 70000 under
        // "%hd" prints 4464, and 200 under "%hhd" prints -56.
        if (field.size == Size::kShort) value = static_cast<s16>(value);
        if (field.size == Size::kChar) value = static_cast<s8>(value);
        // The value is already cut and sign-extended, so the host always prints it as a long long,
        // whatever prefix the title used.
        Host(field, "lld", static_cast<long long>(value));
        return;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        // A 32-bit argument is zero-extended, so -1 under "%x" prints eight f digits and not
        // sixteen.
        u64 value = field.Is64() ? args_.NextU64() : args_.NextU32();
        if (field.size == Size::kShort) value = static_cast<u16>(value);
        if (field.size == Size::kChar) value = static_cast<u8>(value);
        const char text[] = {'l', 'l', static_cast<char>(conversion), 0};
        Host(field, text, static_cast<unsigned long long>(value));
        return;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const char text[] = {static_cast<char>(conversion), 0};
        Host(field, text, args_.NextDouble());
        return;
      }
      case 'c':
      case 'C': {
        const u32 value = args_.NextU32();
        // Cut to the size of the argument's own character, which may differ from that of the
        // output; AppendUnit then does the conversion.
        const u32 unit = TextIsWide(field, conversion == 'C') ? value & 0xFFFF : value & 0xFF;
        Padded(field, 1, [&] { AppendUnit(unit); });
        return;
      }
      case 's':
      case 'S':
        Text(field, args_.NextU32(), TextIsWide(field, conversion == 'S'));
        return;
      case 'p': {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%08X", args_.NextU32());
        // Goes through Padded, so only the width and the '-' flag have an effect; the digits are
        // always eight.
        Padded(field, n, [&] { AppendAscii({text, static_cast<size_t>(n)}); });
        return;
      }
      case 'n':
        args_.NextU32();
        return;
      default:
        // An unknown conversion prints its letter alone: "%5y" gives "y".
        AppendUnit(conversion);
        return;
    }
  }

  // Text conversions: the format's own width unless the size prefix or the
  // upper-case conversion says otherwise.
  static bool TextIsWide(const Field& field, bool upper) {
    // The prefix is checked before the letter, so "%hS" is narrow in both forms. Without a prefix,
    // "%S" is wide in the narrow form and narrow in the wide form.
    if (field.size == Size::kShort) return false;
    if (field.size == Size::kLong || field.size == Size::kWide) return true;
    return upper ? !Wide : Wide;
  }

  // The units are collected before anything is printed, because padding on the left needs the
  // length first.
  void Text(const Field& field, u32 address, bool wide) {
    std::vector<u32> units;
    const size_t limit = field.precision < 0 ? SIZE_MAX : static_cast<size_t>(field.precision);
    if (address == 0) {
      for (char c : std::string_view("(null)")) {
        // The precision cuts the replacement text as well: "%.3s" of a null text prints "(nu".
        if (units.size() == limit) break;
        units.push_back(static_cast<u8>(c));
      }
    } else {
      // The limit is tested before each read, so "%.4s" reads at most four units and the text then
      // needs no terminator.
      for (u32 at = address; units.size() < limit; at += wide ? 2 : 1) {
        const u32 unit = wide ? (static_cast<u32>(base_[at]) << 8 | base_[at + 1]) : base_[at];
        if (unit == 0) break;
        units.push_back(unit);
      }
    }
    Padded(field, units.size(), [&] {
      for (u32 unit : units) AppendUnit(unit);
    });
  }

  // Runs `body`, which appends `length` units, with spaces up to the width.
  template <class Body>
  void Padded(const Field& field, size_t length, Body body) {
    // Comparing first keeps the unsigned subtraction from wrapping when the text is longer than
    // the width. Width 6 with two units gives a pad of 4.
    const size_t pad = field.width > 0 && static_cast<size_t>(field.width) > length ? field.width - length : 0;
    if (!field.LeftAligned()) out_.append(pad, ' ');
    body();
    if (field.LeftAligned()) out_.append(pad, ' ');
  }

  // One conversion printed by the host's printf.
  template <class T>
  void Host(const Field& field, const char* conversion, T value) {
    // Rebuilds the format for the host: flag '0', width 8 and conversion "llx" become "%08llx".
    // The conversion passed in must match the type of `value`.
    std::string format = "%" + field.flags;
    if (field.width >= 0) format += std::to_string(field.width);
    if (field.precision >= 0) format += "." + std::to_string(field.precision);
    format += conversion;
    char small[128];
    const int n = std::snprintf(small, sizeof small, format.c_str(), value);
    if (n < 0) return;
    // snprintf returns the full length without the terminator, so 127 characters still fit in the
    // 128 bytes; from 128 on the text is printed again into a string of the exact size.
    if (static_cast<size_t>(n) < sizeof small) {
      AppendAscii({small, static_cast<size_t>(n)});
      return;
    }
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), format.c_str(), value);
    AppendAscii({large.data(), static_cast<size_t>(n)});
  }

  void AppendAscii(std::string_view text) {
    // The cast through u8 keeps a char above 127 from being sign-extended into a wide unit.
    for (char c : text) out_.push_back(static_cast<typename Out::value_type>(static_cast<u8>(c)));
  }

  // A code unit of either width: narrow output keeps units below 256 and
  // prints '?' for the rest.
  void AppendUnit(u32 unit) {
    if constexpr (Wide) {
      out_.push_back(static_cast<char16_t>(unit & 0xFFFF));
    } else {
      out_.push_back(static_cast<char>(unit < 256 ? unit : '?'));
    }
  }

  const u8* base_;
  const u32 format_;
  // A reference, so the caller's list has moved past the used arguments when the formatter is
  // done.
  GuestArgList& args_;
  Out out_;
};

}  // namespace

std::string FormatNarrow(const u8* base, u32 format, GuestArgList& args) {
  return Formatter<false>(base, format, args).Run();
}

std::u16string FormatWide(const u8* base, u32 format, GuestArgList& args) {
  return Formatter<true>(base, format, args).Run();
}

}  // namespace corvale::guest::console
