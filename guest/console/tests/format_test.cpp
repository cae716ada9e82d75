/*
 * Runs the guest's printf-style formatters, narrow and wide, bounded and unbounded, and compares
 * the text left in guest memory and the returned count with expectations. An ArgList gathers
 * 8-byte slots, Write puts them in guest memory, and the address it returns is the list a
 * formatter reads. Expected texts come from the host's snprintf where both sides agree, and are
 * spelled out for the platform's own forms and for wide text. One test enters through PrintInto
 * instead, so its list is made from argument registers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"

namespace qel::kernel {
namespace {

using corvale::guest::Guest;
using corvale::guest::PPCContext;
using corvale::guest::s32;
using corvale::guest::s64;
using corvale::guest::u16;
using corvale::guest::u32;
using corvale::guest::u64;
using corvale::guest::u8;
using corvale::guest::testing::GuestEnvironment;
namespace platform = corvale::guest::platform;

constexpr u32 kFormatAlso = 0x822df290;

// A variadic guest function as the title has them: (buffer, format, ...)
// printed with the bounded formatter, room 64.
void PrintInto(PPCContext& ctx, u8* base) {
  // The 2 counts the named arguments, buffer and format, so the list starts at the first variadic
  // one. Both are still read from r3 and r4 afterwards.
  const u32 list = corvale::guest::SpillVariadicArguments(ctx, base, 2);
  Guest g(ctx, base);
  const s32 count = g.Call(::corvale::guest::console::routine::FormatBounded, ctx.r3.u32, 64u, ctx.r4.u32, list);
  ctx.r3.s64 = count;
}
GUEST_FUNCTION(0x82100000, PrintInto);
constexpr u32 kPrintInto = 0x82100000;

// Builds a guest argument list in scratch memory: one 8-byte slot per
// argument, holding what the argument register would hold.
class ArgList {
 public:
  explicit ArgList(GuestEnvironment& env) : env_(env) {}
  // Widening to 64 bits keeps the sign: -42 fills the slot as 0xFFFFFFFFFFFFFFD6, while
  // 4000000000u stays positive with a zero upper half.
  ArgList& Int(s64 value) { return Raw(static_cast<u64>(value)); }
  ArgList& Raw(u64 value) {
    slots_.push_back(value);
    return *this;
  }
  // The slot takes the double's bit pattern, not a converted integer: 1.0 is stored as
  // 0x3FF0000000000000.
  ArgList& Double(double value) { return Raw(std::bit_cast<u64>(value)); }
  // A null pointer becomes guest address 0 with no text added, which is how the (null) case is
  // made.
  ArgList& Text(const char* text) { return Raw(text ? env_.AddText(text) : 0); }
  ArgList& Wide(std::u16string_view text) { return Raw(WideText(env_, text)); }

  // The extra 8 bytes keep the allocation from being empty when a format takes no arguments, as in
  // the plain text case. Guest memory gets a copy, so slots added after this call do not reach it.
  u32 Write() const {
    const u32 address = env_.Alloc(static_cast<u32>(slots_.size() * 8 + 8), 8);
    for (size_t i = 0; i < slots_.size(); ++i) env_.g().Write<u64>(address + 8 * static_cast<u32>(i), slots_[i]);
    return address;
  }

  // The loop goes one past the last character to write the terminator, so u"%s-%d" with its 5
  // units takes 12 bytes.
  static u32 WideText(GuestEnvironment& env, std::u16string_view text) {
    const u32 address = env.Alloc(static_cast<u32>(text.size() * 2 + 2), 2);
    for (size_t i = 0; i <= text.size(); ++i) {
      env.g().Write<u16>(address + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
    }
    return address;
  }

 private:
  GuestEnvironment& env_;
  std::vector<u64> slots_;
};

template <class... T>
std::string HostPrintf(const char* format, T... args) {
  char text[512];
  // The returned length leaves out the terminator, and an expected text must stay under 512
  // characters for n to describe what the array holds. A negative n gives an empty string.
  const int n = std::snprintf(text, sizeof text, format, args...);
  return std::string(text, n < 0 ? 0 : static_cast<size_t>(n));
}

// Joins each pair of bytes high byte first, so 0x26 0x3A reads as U+263A. The length is given and
// no terminator is looked for, which lets callers compare the terminator as well.
std::u16string ReadWide(const u8* base, u32 address, size_t units) {
  std::u16string out;
  for (size_t i = 0; i < units; ++i) {
    out.push_back(static_cast<char16_t>(base[address + 2 * i] << 8 | base[address + 2 * i + 1]));
  }
  return out;
}

using FormatTest = corvale::guest::testing::GuestTest;

TEST_F(FormatTest, ArgumentListsPrintAsTheHostPrintfDoes) {
  struct Case {
    const char* format;
    std::function<void(ArgList&)> args;
    std::string expected;
  };
  const Case cases[] = {
      {"%s %d %x %u %c %%", [](ArgList& a) { a.Text("abc").Int(-42).Int(0xBEEF).Int(4000000000u).Int('Z'); },
       HostPrintf("%s %d %x %u %c %%", "abc", -42, 0xBEEF, 4000000000u, 'Z')},
      {"[%5d|%-5d|%05d|%+d|% d]", [](ArgList& a) { a.Int(42).Int(42).Int(-42).Int(42).Int(42); },
       HostPrintf("[%5d|%-5d|%05d|%+d|% d]", 42, 42, -42, 42, 42)},
      {"%#x %#o %X %08.3x", [](ArgList& a) { a.Int(255).Int(8).Int(0xABCDEF).Int(0x1F); },
       HostPrintf("%#x %#o %X %08.3x", 255, 8, 0xABCDEF, 0x1F)},
      {"%.3s|%10s|%-6s|", [](ArgList& a) { a.Text("abcdef").Text("right").Text("left"); },
       HostPrintf("%.3s|%10s|%-6s|", "abcdef", "right", "left")},
      {"%f %.2f %10.4f %e %.3E",
       [](ArgList& a) { a.Double(3.14159).Double(2.5).Double(-1.0 / 3).Double(12345.678).Double(0.000123); },
       HostPrintf("%f %.2f %10.4f %e %.3E", 3.14159, 2.5, -1.0 / 3, 12345.678, 0.000123)},
      {"%g %G %g %.3g %a",
       [](ArgList& a) { a.Double(0.0001).Double(1e20).Double(100000.0).Double(3.14159).Double(1.0); },
       HostPrintf("%g %G %g %.3g %a", 0.0001, 1e20, 100000.0, 3.14159, 1.0)},
      {"%5.1f%% of %d", [](ArgList& a) { a.Double(99.44).Int(7); }, HostPrintf("%5.1f%% of %d", 99.44, 7)},
      {"%*d|%-*d|%.*f", [](ArgList& a) { a.Int(6).Int(42).Int(6).Int(42).Int(2).Double(3.14159); },
       HostPrintf("%*d|%-*d|%.*f", 6, 42, 6, 42, 2, 3.14159)},
      // Integers are 32 bits, whatever the slot's upper half holds; l is 32 bits too.
      {"%d %u %ld %lx", [](ArgList& a) { a.Raw(0x100000005ull).Raw(0xFFFFFFFFFFFFFFFFull).Int(-1).Raw(0x7DEAD); },
       HostPrintf("%d %u %d %x", 5, 0xFFFFFFFFu, -1, 0x7DEAD)},
      {"%lld %llu %llx %I64d %I32d", [](ArgList& a) {
         a.Int(-5000000000000).Raw(18000000000000000000ull).Raw(0x123456789ABCDEFull).Int(-7).Int(9);
       },
       HostPrintf("%lld %llu %llx %lld %d", -5000000000000ll, 18000000000000000000ull, 0x123456789ABCDEFull, -7ll, 9)},
      {"%hd %hu %hhd %hhx", [](ArgList& a) { a.Int(70000).Int(70000).Int(200).Int(0x1FF); },
       HostPrintf("%hd %hu %hhd %hhx", 70000, 70000, 200, 0x1FF)},
      {"%c%c%-3c|%3c", [](ArgList& a) { a.Int('a').Int('b').Int('c').Int('d'); },
       HostPrintf("%c%c%-3c|%3c", 'a', 'b', 'c', 'd')},
      {"plain text", [](ArgList&) {}, "plain text"},
      // The platform's own forms.
      {"%p|%12p", [](ArgList& a) { a.Int(0x12ABCD).Int(0x82000000); }, "0012ABCD|    82000000"},
      {"%s|%.3s", [](ArgList& a) { a.Text(nullptr).Text(nullptr); }, "(null)|(nu"},
      {"%n%d", [](ArgList& a) { a.Int(0).Int(3); }, "3"},
  };
  const u32 buffer = env.Alloc(256);
  for (const Case& c : cases) {
    ArgList args(env);
    c.args(args);
    const u32 list = args.Write();
    const u32 format = env.AddText(c.format);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatBounded), buffer, 256u, format, list), static_cast<s32>(c.expected.size()))
        << c.format;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + buffer)), c.expected) << c.format;
    for (u32 address : {AddressOf(::corvale::guest::console::routine::Format), kFormatAlso}) {
      // Wipes the text of the call before, so a formatter that wrote nothing or left out the
      // terminator could not pass on old bytes.
      std::memset(base + buffer, 0x55, 256);
      EXPECT_EQ(env.Call<s32>(address, buffer, format, list), static_cast<s32>(c.expected.size())) << c.format;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + buffer)), c.expected) << c.format;
    }
  }
}

TEST_F(FormatTest, VariadicGuestFunctionPassesItsArgumentsAsAList) {
  const u32 buffer = env.Alloc(64);
  // The double travels as its bits in an integer position. With buffer and format the arguments
  // number eight, as many as the PowerPC convention passes in general registers.
  const s32 count = env.Call<s32>(kPrintInto, buffer, env.AddText("%d %.2f %s %x %u %c"), -7,
                                  std::bit_cast<u64>(2.5), env.AddText("abc"), 0xFFu, 12u, u32{'!'});
  const std::string expected = HostPrintf("%d %.2f %s %x %u %c", -7, 2.5, "abc", 0xFF, 12, '!');
  EXPECT_EQ(count, static_cast<s32>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + buffer)), expected);
}

TEST_F(FormatTest, BoundedFormatsNeverWritePastTheirRoom) {
  const u32 list = ArgList(env).Text("abcdef").Int(12345).Write();
  const u32 format = env.AddText("%s-%d");
  const u32 wide_format = ArgList::WideText(env, u"%s-%d");
  const u32 wide_list = ArgList(env).Wide(u"abcdef").Int(12345).Write();
  const std::string text = "abcdef-12345";
  // The text is 12 characters. Room 13 holds it with the terminator; room 12 still returns 12 but
  // leaves the terminator out; room 5 stores abcde, again unterminated, and returns -1.
  struct Case {
    u32 room;
    s32 result;
    size_t written;  // units, the terminator included
  } cases[] = {{20, 12, 13}, {13, 12, 13}, {12, 12, 12}, {5, -1, 5}, {1, -1, 1}, {0, -1, 0}};
  const u32 buffer = env.Alloc(64);
  for (const Case& c : cases) {
    std::memset(base + buffer, 0x5A, 64);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatBounded), buffer, c.room, format, list), c.result) << c.room;
    std::string expected = (text + '\0').substr(0, c.written);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + buffer), c.written), expected) << c.room;
    // The fill byte must survive right behind the output. At room 20 that byte, index 13, still
    // lies inside the room, so it must not be cleared either.
    EXPECT_EQ(base[buffer + c.written], 0x5A) << "byte after the written ones, room " << c.room;

    std::memset(base + buffer, 0x5A, 64);
    // Room counts 16-bit units here, not bytes, so the same table serves both widths.
    EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatWideBounded), buffer, c.room, wide_format, 0u, wide_list), c.result) << c.room;
    std::u16string wide_expected = (u"abcdef-12345" + std::u16string(1, u'\0')).substr(0, c.written);
    EXPECT_EQ(ReadWide(base, buffer, c.written), wide_expected) << c.room;
    EXPECT_EQ(base[buffer + 2 * c.written], 0x5A) << "unit after the written ones, room " << c.room;
    EXPECT_EQ(base[buffer + 2 * c.written + 1], 0x5A) << "unit after the written ones, room " << c.room;
  }
  // Without a format, or with nowhere to write, nothing is printed.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatBounded), buffer, 16u, 0u, list), -1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatBounded), 0u, 16u, format, list), -1);
  // Room 0 alone does not ask for a count: with a real buffer the table above expects -1. Here
  // address 0 together with room 0 returns the full length.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatBounded), 0u, 0u, format, list), 12) << "a count-only call";
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::Format), 0u, format, list), -1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::Format), buffer, 0u, list), -1);
}

TEST_F(FormatTest, WideFormatTakesTextOfItsOwnWidthForS) {
  // In this wide format %s, %ls and %c take wide arguments, while %S, %hs and %C take narrow ones.
  const u32 format = ArgList::WideText(env, u"%s|%ls|%S|%hs|%c|%C|%5d|%-4s|");
  const u32 list = ArgList(env)
                       .Wide(u"w\u00EFde\u0100")
                       .Wide(u"two")
                       .Text("narrow")
                       .Text("hs")
                       .Int(0x263A)
                       .Int('n')
                       .Int(42)
                       .Wide(u"ab")
                       .Write();
  const u32 buffer = env.Alloc(128);
  const std::u16string expected = u"w\u00EFde\u0100|two|narrow|hs|\u263A|n|   42|ab  |";
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::FormatWideBounded), buffer, 64u, format, 0u, list), static_cast<s32>(expected.size()));
  EXPECT_EQ(ReadWide(base, buffer, expected.size() + 1), expected + u'\0');

  // In the narrow form %S and %ls take wide text; units above 255 print '?'.
  const u32 narrow_list = ArgList(env).Wide(u"A\u0100b").Wide(u"cd").Text("ef").Write();
  // U+0100 becomes a single '?', so the first text still counts as three and the total is 3 + 1 +
  // 2 + 1 + 2 = 9.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::Format), buffer, env.AddText("%S|%ls|%hs"), narrow_list), 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + buffer), "A?b|cd|ef");
}

}  // namespace
}  // namespace qel::kernel
