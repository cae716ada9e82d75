/*
 * Parses, prints and orders semantic version numbers, and holds the version built into this
 * program. Parse cuts the text into three numbers and a list of pre-release identifiers, which
 * Compare then walks from the most significant part to the least. BuiltInVersion runs the same
 * parser over the tail of a marker string that VersionMarker exposes whole, so the version
 * searched for in the file and the one used at run time come from one text.
 */
#include "launcher/updater/version.h"

#include <algorithm>
#include <charconv>

namespace corvale::launcher {

namespace {

// The marker below must begin with exactly this text: its 16 characters are cut off by length
// alone, without a comparison.
constexpr std::string_view kMarkerPrefix = "CORVALE_VERSION=";

// Kept in the executable's read-only data: BuiltInVersion reads one byte of it,
// so it stays wherever the version is used.
constexpr char kVersionMarker[] = "CORVALE_VERSION=0.1.0-playtest.2";

constexpr std::string_view kBuiltInVersionText = std::string_view(kVersionMarker).substr(kMarkerPrefix.size());

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentifierChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The test for empty text is needed because all_of is true for an empty range.
bool IsNumeric(std::string_view id) { return !id.empty() && std::ranges::all_of(id, IsDigit); }

std::optional<int32_t> ParseNumber(std::string_view text) {
  // "0" passes and "01" doesn't. Signs are refused here too, although from_chars would take a
  // minus.
  if (!IsNumeric(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 2147483648 gives an error here instead of a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareIdentifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = IsNumeric(a);
  const bool b_numeric = IsNumeric(b);
  if (a_numeric && b_numeric) {
    // Numbers without leading zeros order by length first, so 9 comes before 10 although '9' sorts
    // after '1'. Nothing is converted, so long identifiers can't overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return Sign(a.compare(b));
  }
  // A numeric identifier comes before one with letters: 1.0.0-2 is older than 1.0.0-rc.
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  return Sign(a.compare(b));
}

}  // namespace

std::optional<Version> Version::Parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == 'v') text.remove_prefix(1);
  // Build metadata goes before the search for a hyphen, or the one in "1.2.3+a-b" would be taken
  // for the start of a pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  if (text.empty()) return std::nullopt;

  std::string_view core = text;
  std::string_view pre;
  const size_t hyphen = text.find('-');
  if (hyphen != std::string_view::npos) {
    core = text.substr(0, hyphen);
    pre = text.substr(hyphen + 1);
    if (core.empty() || pre.empty()) return std::nullopt;
  }

  Version version;
  int32_t* const numbers[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const std::optional<int32_t> number = ParseNumber(core.substr(0, dot));
    if (!number) return std::nullopt;
    *numbers[i] = *number;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }

  if (hyphen != std::string_view::npos) {
    while (true) {
      const size_t dot = pre.find('.');
      const std::string_view id = pre.substr(0, dot);
      if (id.empty() || !std::ranges::all_of(id, IsIdentifierChar)) return std::nullopt;
      version.prerelease.emplace_back(id);
      // The test for an empty identifier comes before this exit, so "1.2.3-rc." fails on the empty
      // piece after its last dot.
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  return version;
}

std::string Version::ToString() const {
  std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  for (size_t i = 0; i < prerelease.size(); ++i) {
    text += i == 0 ? '-' : '.';
    text += prerelease[i];
  }
  return text;
}

int Version::Compare(const Version& other) const {
  if (major != other.major) return major < other.major ? -1 : 1;
  if (minor != other.minor) return minor < other.minor ? -1 : 1;
  if (patch != other.patch) return patch < other.patch ? -1 : 1;
  if (prerelease.empty() || other.prerelease.empty()) {
    // A release comes after its pre-releases.
    return static_cast<int>(prerelease.empty()) - static_cast<int>(other.prerelease.empty());
  }
  const size_t shared = std::min(prerelease.size(), other.prerelease.size());
  for (size_t i = 0; i < shared; ++i) {
    if (const int order = CompareIdentifiers(prerelease[i], other.prerelease[i]); order != 0) return order;
  }
  // With all shared identifiers equal, the longer list is the later version.
  if (prerelease.size() == other.prerelease.size()) return 0;
  return prerelease.size() < other.prerelease.size() ? -1 : 1;
}

const Version& BuiltInVersion() {
  static const Version version = [] {
    // One byte of the marker is read through a volatile access so that the
    // marker is never dropped as unused.
    static_cast<void>(*static_cast<const volatile char*>(kVersionMarker));
    // A marker text that doesn't parse would give 0.0.0 instead of stopping the program.
    return Version::Parse(kBuiltInVersionText).value_or(Version{});
  }();
  return version;
}

std::string_view VersionMarker() { return kVersionMarker; }

}  // namespace corvale::launcher
