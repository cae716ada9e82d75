/*
 * Turns sizes, paths and system errors into text for the launcher, and compares and opens text
 * given to it. Size formatting rests on one function that writes a count in a given unit; the
 * others pick the unit, either from the size alone or by stepping finer until two sizes read
 * differently. No state is kept between calls.
 */
#include "launcher/common/text.h"

#include <fmt/format.h>

#include "os/system.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

// Through the UTF-8 forms of the path: on Windows a path's narrow form is the
// system's code page, which cannot hold every name.
std::string WideToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string would
// be read in the system's narrow encoding.
fs::path Utf8ToWide(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

namespace {

// Chosen before rounding, so 999,999,999 bytes stays in megabytes and reads "1000.0 MB".
SizeUnit NaturalUnit(uint64_t bytes) {
  if (bytes < 1'000'000) return SizeUnit::kKilobytes;
  if (bytes < 1'000'000'000) return SizeUnit::kMegabytes;
  return SizeUnit::kGigabytes;
}

}  // namespace

std::string DriveSizeTextIn(SizeUnit unit, uint64_t bytes) {
  switch (unit) {
    case SizeUnit::kGigabytes:
      return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
    case SizeUnit::kMegabytes:
      return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
    case SizeUnit::kKilobytes:
      // Testing the remainder rounds up without the overflow that adding 999 first could cause:
      // 9,001 gives 10, 9,000 gives 9.
      return fmt::format("{} KB", bytes / 1000 + (bytes % 1000 != 0 ? 1 : 0));
    case SizeUnit::kBytes:
      break;
  }
  const std::string digits = fmt::format("{}", bytes);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: "12000" becomes "12,000".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + (bytes == 1 ? " byte" : " bytes");
}

std::string DriveSizeText(uint64_t bytes) { return DriveSizeTextIn(NaturalUnit(bytes), bytes); }

std::optional<SizeUnit> UnitToTellApart(uint64_t a, uint64_t b) {
  if (a == b || DriveSizeText(a) != DriveSizeText(b)) return std::nullopt;
  // The same text: the same unit. Finer ones until they differ.
  auto unit = static_cast<uint32_t>(NaturalUnit(a));
  // Relies on SizeUnit running from finest to coarsest. 7,300,000,001 and 7,300,000,000 match in
  // megabytes and stop at "7300001 KB" and "7300000 KB". Bytes are exact, so unequal sizes always
  // end up differing.
  while (unit > static_cast<uint32_t>(SizeUnit::kBytes)) {
    --unit;
    if (DriveSizeTextIn(static_cast<SizeUnit>(unit), a) != DriveSizeTextIn(static_cast<SizeUnit>(unit), b)) break;
  }
  return static_cast<SizeUnit>(unit);
}

std::pair<std::string, std::string> DriveSizeTexts(uint64_t a, uint64_t b) {
  if (const std::optional<SizeUnit> unit = UnitToTellApart(a, b)) {
    return {DriveSizeTextIn(*unit, a), DriveSizeTextIn(*unit, b)};
  }
  return {DriveSizeText(a), DriveSizeText(b)};
}

namespace {
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool StringEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

std::string LastSystemErrorText() { return os::LastErrorText(); }

bool OpenHttpsUrl(std::string_view url) {
  if (url.size() < 8 || !url.starts_with("https://")) return false;
  return os::OpenUrl(url);
}

}  // namespace corvale::launcher
