#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::launcher {

// A semantic version number: three numbers and the dot-separated pre-release
// identifiers. Build metadata ("+...") is dropped when parsing.
struct Version {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  std::vector<std::string> prerelease;  // empty for a release

  // "1.2.3", "v1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5"; nothing for any
  // other text (two or four numbers, leading zeros, values above 2^31-1, empty
  // identifiers, characters other than letters, digits and hyphens in one).
  static std::optional<Version> Parse(std::string_view text);

  // "1.2.3" or "1.2.3-rc.1".
  std::string ToString() const;

  // -1, 0 or +1: before, equal to or after `other` in release order
  // (1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0-rc.1 < 1.0.0).
  int Compare(const Version& other) const;

  bool IsPrerelease() const { return !prerelease.empty(); }

  friend bool operator==(const Version& a, const Version& b) { return a.Compare(b) == 0; }
};

// The version of this build, parsed once on first use.
const Version& BuiltInVersion();

// The text that the executable carries in its read-only data so that a search
// through the file's bytes finds the build's version: "CORVALE_VERSION=" and
// the version text.
std::string_view VersionMarker();

}  // namespace corvale::launcher
