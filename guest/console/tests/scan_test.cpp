// The C runtime's format-driven scanner, called as the title calls it: text,
// format and the output addresses in the argument registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "guest/console/platform.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::console {
namespace {

constexpr u32 kScan = 0x822DFA18;
constexpr u32 kUnset = 0xCCCCCCCC;

class ScanTest : public guest::testing::GuestTest {
 protected:
  // Scans `text` by `format` into four words (or a text buffer for %s and
  // %c in the first output), all preset to kUnset.
  s32 Scan(const char* text, const char* format) {
    out = env.Alloc(4 * 4 + 64);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(out + 4 * i, kUnset);
    const u32 t = text ? env.AddText(text) : 0;
    return static_cast<s32>(env.Call<u32>(kScan, t, env.AddText(format), out, out + 4, out + 8, out + 12));
  }
  std::vector<u32> Words() const {
    return {g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8), g.Read<u32>(out + 12)};
  }
  u32 out = 0;
};

// Whole-word integer conversions agree with the host's scanner.
TEST_F(ScanTest, IntegerConversionsStoreWhatTheHostScannerStores) {
  struct Case {
    const char* text;
    const char* format;
  };
  const Case cases[] = {
      {"12 34", "%u %u"},       {"-5,7", "%d,%d"},         {"ff 0x1A", "%x %x"},   {"0x10 010 -9", "%i %i %i"},
      {"12345", "%3d%d"},       {"1 2 3", "%*d %d %d"},    {"  42abc", "%d"},      {"7:8", "%d %d"},
      {"17 q", "%o %d"},        {"+3 -0", "%d %u"},        {"4294967295", "%u"},   {"%5", "%%%d"},
      {"5", "%d %d"},           {"x5", "%d"},              {"", "%d"},             {"   ", "%u"},
      {"12 34", "%2u%n %u"},
  };
  for (const Case& c : cases) {
    u32 host[4] = {kUnset, kUnset, kUnset, kUnset};
    const int expected = std::sscanf(c.text, c.format, &host[0], &host[1], &host[2], &host[3]);
    EXPECT_EQ(Scan(c.text, c.format), expected) << c.text << " / " << c.format;
    EXPECT_EQ(Words(), (std::vector<u32>{host[0], host[1], host[2], host[3]})) << c.text << " / " << c.format;
  }
}

TEST_F(ScanTest, SizesTextsAndCharactersStoreTheirOwnWidths) {
  EXPECT_EQ(Scan("300 70000", "%hhu %hu"), 2);
  EXPECT_EQ(g.Read<u8>(out), 300 & 0xFF);
  EXPECT_EQ(g.Read<u8>(out + 1), 0xCC) << "one byte only";
  EXPECT_EQ(g.Read<u16>(out + 4), 70000 & 0xFFFF);
  EXPECT_EQ(g.Read<u16>(out + 6), 0xCCCC);

  const u32 wide = env.Alloc(8);
  const u32 t = env.AddText("-2 9");
  EXPECT_EQ(static_cast<s32>(env.Call<u32>(kScan, t, env.AddText("%lld %I64u"), wide, wide)), 2);
  EXPECT_EQ(g.Read<u64>(wide), 9u);

  EXPECT_EQ(Scan("  word more", "%s"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(out)), "word");
  EXPECT_EQ(Scan("abcdef", "%3s"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(out)), "abc");
  EXPECT_EQ(Scan(" xy", "%2c"), 1);
  EXPECT_EQ(g.Read<u8>(out), ' ');
  EXPECT_EQ(g.Read<u8>(out + 1), 'x');
  EXPECT_EQ(g.Read<u8>(out + 2), 0xCC) << "no terminator for %c";
}

// A conversion the scanner does not know stops it and leaves the rest unset,
// and neither a missing text nor a missing format is read.
TEST_F(ScanTest, AnUnknownConversionStopsTheScan) {
  EXPECT_EQ(Scan("1 2.5 3", "%d %f %d"), 1);
  EXPECT_EQ(Words(), (std::vector<u32>{1, kUnset, kUnset, kUnset}));
  EXPECT_EQ(Scan("1 [a] 3", "%d %[a] %d"), 1);
  EXPECT_EQ(Words()[1], kUnset);
  EXPECT_EQ(Scan(nullptr, "%d"), -1);
  EXPECT_EQ(Words()[0], kUnset);
}

}  // namespace
}  // namespace corvale::guest::console
