#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvale::launcher {

// The shipped shader sources in a folder (not its sub-folders): every regular
// file with the extension ".xpso" and the one named "recipes.bin" (exact
// case), sorted by name in UTF-16 code-unit order. A folder that doesn't exist
// or can't be listed gives nothing.
std::vector<std::filesystem::path> ListShaderSources(const std::filesystem::path& folder);

// XXH3-64 as 16 lowercase hexadecimal digits over, for each source in order:
// its name in UTF-8, a zero byte, its size as u64 little-endian and its bytes;
// a source that can't be read whole (or is over 256 MiB) gives the size
// 0xFFFFFFFFFFFFFFFF and no bytes. Hashed as a stream, so the sources are
// never all in memory at once.
std::string ComputeListHash(const std::filesystem::path& folder);

// What a finished shader preparation was made from (the first five fields)
// and what it gave; "prepared.toml" in the shader cache folder.
struct PreparationRecord {
  std::string exe_version;
  std::string backend;  // "vulkan" or "d3d12"
  uint32_t storage_version = 0;
  std::string list_hash;
  std::string game_manifest;
  uint64_t shaders_rebuilt = 0;
  uint64_t shaders_dropped = 0;
  uint64_t pipelines_usable = 0;
  std::map<std::string, uint64_t> pipelines_usable_by_path;  // "fbo", "fsi", "rtv", "rov"
  std::string at;  // UTC, "{:%Y-%m-%dT%H:%M:%SZ}"

  // The file's text: two comment lines, the table `prepared` (with `version`
  // 1) as the TOML writer gives it, a line feed.
  std::string ToToml() const;

  friend bool operator==(const PreparationRecord&, const PreparationRecord&) = default;
};

// The record of a "prepared.toml"; nothing when the file is missing, over
// 1 MiB, not TOML, has no table `prepared` or another `version` than 1.
// Counts that are missing, not numbers or below 1 read as 0.
std::optional<PreparationRecord> ReadPreparationRecord(const std::filesystem::path& path);

// Whether the stored record exists and was made from what `expected` says:
// equal exe_version, backend, storage_version, list_hash and game_manifest.
bool SameSource(const std::optional<PreparationRecord>& stored, const PreparationRecord& expected);

}  // namespace corvale::launcher
