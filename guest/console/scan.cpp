// The C runtime's format-driven scanner over guest memory: the text and the
// format are read from guest memory and each converted value is stored
// through the next address of a guest argument list.
#include <cctype>

#include "guest/console/platform.h"

namespace corvale::guest::console {

namespace {

// Distinct from 0, which means that input was there but did not match.
constexpr s32 kEndOfInput = -1;

// How many bytes a conversion stores: 1, 2, 4 or 8. kDouble is a 64-bit integer, not a
// floating-point value.
enum class Size { kByte, kHalf, kWord, kDouble };

// The range from tab to carriage return also covers newline, vertical tab and form feed. The
// terminating 0 is not a space, so skip loops stop at the end of a text.
bool IsSpace(u8 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 is above every radix in use, so the single test "value < radix" rejects letters beyond F and
// digits too large for the radix, such as 8 in octal.
int DigitValue(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Walks two cursors, one over the format and one over the input, and takes a destination from the
// argument list for each conversion that is not suppressed. Cursors and counters are never reset,
// so an instance serves one Run.
class Scanner {
 public:
  Scanner(Guest& g, u32 text, u32 format, GuestArgList& args) : g_(g), in_(text), fmt_(format), args_(args) {}

  s32 Run() {
    for (;;) {
      const u8 f = Fmt();
      if (f == 0) return assigned_;
      if (IsSpace(f)) {
        while (IsSpace(Fmt())) ++fmt_;
        SkipSpace();
        continue;
      }
      if (f != '%') {
        // The format character is not 0 here, so a literal can never match the terminator and the
        // input cursor stays within the text.
        if (In() != f) return Stop();
        ++fmt_;
        ++in_;
        ++consumed_;
        continue;
      }
      ++fmt_;
      if (!Conversion()) return Stop();
    }
  }

 private:
  u8 Fmt() const { return g_.Read<u8>(fmt_); }
  u8 In() const { return g_.Read<u8>(in_); }
  // Moves the count along with the cursor, since %n reports consumed_.
  void Advance() {
    ++in_;
    ++consumed_;
  }
  void SkipSpace() {
    while (IsSpace(In())) Advance();
  }
  // The result when scanning stops: the count, or end of input when the
  // input ran out before anything was converted.
  s32 Stop() const { return assigned_ == 0 && ran_out_ ? kEndOfInput : assigned_; }

  // Parses in the fixed order star, width, size, kind: "%*3hd" skips a number of up to three
  // characters. False ends the whole scan.
  bool Conversion() {
    if (Fmt() == '%') {
      ++fmt_;
      SkipSpace();
      if (In() != '%') return Failed();
      Advance();
      return true;
    }
    bool suppress = false;
    if (Fmt() == '*') {
      suppress = true;
      ++fmt_;
    }
    u32 width = 0;
    while (Fmt() >= '0' && Fmt() <= '9') {
      width = width * 10 + (Fmt() - '0');
      // The cap keeps the next step from wrapping: 0xFFFFFF * 10 + 9 still fits in 32 bits.
      if (width > 0xFFFFFF) width = 0xFFFFFF;
      ++fmt_;
    }
    Size size = Size::kWord;
    switch (Fmt()) {
      case 'h':
        ++fmt_;
        size = Size::kHalf;
        if (Fmt() == 'h') ++fmt_, size = Size::kByte;
        break;
      case 'l':
        // A single l keeps the 4-byte size; only ll widens the store to 8 bytes.
        ++fmt_;
        if (Fmt() == 'l') ++fmt_, size = Size::kDouble;
        break;
      case 'j':
      case 'q':
      case 'L':
        ++fmt_;
        size = Size::kDouble;
        break;
      case 'z':
      case 't':
        ++fmt_;
        break;
      case 'I':
        if (g_.Read<u8>(fmt_ + 1) == '6' && g_.Read<u8>(fmt_ + 2) == '4') fmt_ += 3, size = Size::kDouble;
        else if (g_.Read<u8>(fmt_ + 1) == '3' && g_.Read<u8>(fmt_ + 2) == '2') fmt_ += 3;
        break;
      default:
        break;
    }
    const u8 kind = Fmt();
    ++fmt_;
    switch (kind) {
      case 'd':
        return Integer(10, true, width, size, suppress);
      case 'i':
        return Integer(0, true, width, size, suppress);
      case 'u':
        return Integer(10, false, width, size, suppress);
      case 'o':
        return Integer(8, false, width, size, suppress);
      case 'x':
      case 'X':
        return Integer(16, false, width, size, suppress);
      case 's':
        return Text(width, suppress);
      case 'c':
        return Characters(width == 0 ? 1 : width, suppress);
      case 'n':
        // Consumes no input and does not raise the assigned count; the size applies, so "%hn"
        // stores two bytes.
        if (!suppress) Store(args_.NextU32(), size, consumed_);
        return true;
      default:
        // A conversion this scanner does not know ends the scan; what it
        // would have filled stays as it was.
        return false;
    }
  }

  // Records whether the input ended or merely did not match, which Stop needs to choose between -1
  // and the count.
  bool Failed() {
    if (In() == 0) ran_out_ = true;
    return false;
  }

  // A destination of 0 drops the value, though its argument is already taken. Narrow sizes keep
  // the low bits: 70000 stored as kHalf becomes 4464.
  void Store(u32 destination, Size size, u64 value) {
    if (destination == 0) return;
    switch (size) {
      case Size::kByte:
        g_.Write<u8>(destination, static_cast<u8>(value));
        break;
      case Size::kHalf:
        g_.Write<u16>(destination, static_cast<u16>(value));
        break;
      case Size::kWord:
        g_.Write<u32>(destination, static_cast<u32>(value));
        break;
      case Size::kDouble:
        g_.Write<u64>(destination, value);
        break;
    }
  }

  bool Integer(u32 radix, bool is_signed, u32 width, Size size, bool suppress) {
    SkipSpace();
    if (In() == 0) return Failed();
    // No width means no practical limit. The sign and the 0x prefix use up width too.
    u32 left = width == 0 ? 0xFFFFFFFF : width;
    bool negative = false;
    if (left > 0 && (In() == '-' || In() == '+')) {
      negative = In() == '-';
      Advance();
      --left;
    }
    bool digits = false;
    // A leading 0 already counts as a digit, so "0" alone converts. After 0x a hex digit must
    // follow, hence the reset. With %i, "017" gives 15 and "0x1F" gives 31.
    if (left > 0 && In() == '0' && (radix == 0 || radix == 16)) {
      Advance();
      --left;
      digits = true;
      if (left > 0 && (In() == 'x' || In() == 'X')) {
        Advance();
        --left;
        radix = 16;
        digits = false;
      } else if (radix == 0) {
        radix = 8;
      }
    }
    if (radix == 0) radix = 10;
    u64 value = 0;
    while (left > 0 && DigitValue(In()) < static_cast<int>(radix)) {
      value = value * radix + static_cast<u64>(DigitValue(In()));
      Advance();
      --left;
      digits = true;
    }
    if (!digits) return Failed();
    // Unsigned negation gives the two's complement pattern, so signed and unsigned kinds share one
    // path: "-5" stores 0xFFFFFFFB as a word.
    if (negative) value = 0 - value;
    (void)is_signed;
    if (!suppress) {
      Store(args_.NextU32(), size, value);
      ++assigned_;
    }
    return true;
  }

  // The width does not include the terminator, so "%3s" can write four bytes.
  bool Text(u32 width, bool suppress) {
    SkipSpace();
    if (In() == 0) return Failed();
    const u32 destination = suppress ? 0 : args_.NextU32();
    u32 n = 0;
    for (; (width == 0 || n < width) && In() != 0 && !IsSpace(In()); ++n) {
      if (destination != 0) g_.Write<u8>(destination + n, In());
      Advance();
    }
    if (destination != 0) g_.Write<u8>(destination + n, 0);
    if (!suppress) ++assigned_;
    return true;
  }

  // Unlike Text, it neither skips spaces nor writes a terminator. If the input ends early, the
  // characters already copied stay, but the conversion is not counted.
  bool Characters(u32 count, bool suppress) {
    const u32 destination = suppress ? 0 : args_.NextU32();
    for (u32 n = 0; n < count; ++n) {
      if (In() == 0) return Failed();
      if (destination != 0) g_.Write<u8>(destination + n, In());
      Advance();
    }
    if (!suppress) ++assigned_;
    return true;
  }

  Guest& g_;
  u32 in_;
  u32 fmt_;
  GuestArgList& args_;
  s32 assigned_ = 0;
  u32 consumed_ = 0;
  bool ran_out_ = false;
};

// The title's variadic entry: (text, format, ...).
void ScanTextEntry(PPCContext& ctx, u8* base) {
  // Two fixed arguments, the text and the format, come before the variable ones.
  const u32 list = SpillVariadicArguments(ctx, base, 2);
  Guest g(ctx, base);
  // Assigning to the 64-bit field sign-extends the result, so -1 fills the whole register.
  ctx.r3.s64 = ScanText(g, ctx.r3.u32, ctx.r4.u32, list);
}

}  // namespace

s32 ScanText(Guest& g, u32 text, u32 format, u32 args) {
  // Returns before the list is built or guest memory is read.
  if (text == 0 || format == 0) return kEndOfInput;
  GuestArgList list(g.base, args);
  return Scanner(g, text, format, list).Run();
}

GUEST_FUNCTION(0x822DFA18, ScanTextEntry);

}  // namespace corvale::guest::console
