#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/common/result.h"

namespace corvale::launcher {

// What the graphics driver compiled at the last launch: "warm.toml" in the
// shader cache folder, beside "prepared.toml". A launch whose record differs
// from the stored one is a cold launch.
struct WarmRecord {
  std::string adapter;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  std::string driver_version;
  std::string render_path;
  std::string resolution_scale;  // "{}x{}"
  bool native_2x_msaa = false;
  std::string exe_version;
  std::string list_hash;  // as "prepared.toml" recorded it
  uint32_t pipelines = 0;
  uint32_t failed = 0;
  uint32_t compile_ms = 0;
  std::string at;  // UTC, "{:%Y-%m-%dT%H:%M:%SZ}"

  friend bool operator==(const WarmRecord&, const WarmRecord&) = default;
};

// The two values of "prepared.toml" that the precompile screen needs.
struct PreparedSummary {
  std::string list_hash;
  uint32_t pipelines_usable = 0;

  friend bool operator==(const PreparedSummary&, const PreparedSummary&) = default;
};

// Reads "warm.toml" (at most 1 MiB): the read's own message, "{} is damaged:
// {}" for text that is not TOML, "{} has an unknown version" unless its table
// `warm` holds `version` 1. Integers are narrowed to their low 32 bits; a
// missing `native_2x_msaa` reads as true.
Result<WarmRecord> ReadWarmRecord(const std::filesystem::path& path);

// Writes "warm.toml" whole: two comment lines, the table `warm` with `version`
// 1, a line feed; through a temporary file renamed over the old one.
WriteResult<void> WriteWarmRecord(const WarmRecord& record, const std::filesystem::path& path);

// `list_hash` and a positive `pipelines_usable` of "prepared.toml"'s table
// `prepared`, whatever its version; empty and 0 for anything unreadable.
PreparedSummary ReadPreparedSummary(const std::filesystem::path& path);

}  // namespace corvale::launcher
