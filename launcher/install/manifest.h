#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/install/hash.h"

namespace corvale::launcher {

// One file of the game disc: its path in the disc tree ("/"-separated, as the
// manifest writes it), its size, and every XXH3-128 hash accepted as its content.
struct ManifestFile {
  std::string path;
  uint64_t size = 0;
  std::vector<Hash128> hashes;

  bool Accepts(const Hash128& hash) const;
  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

// What a correct copy of the game disc holds. Built by ParseDiscManifest, then
// only read.
class DiscManifest {
 public:
  std::string id;
  uint32_t title = 0;
  std::string name;
  std::string entry = "default.xex";
  std::vector<std::string> skips;  // path prefixes of disc content that is not game data

  const std::vector<ManifestFile>& Files() const { return files_; }
  uint64_t TotalBytes() const { return total_bytes_; }

  // The file listed under `path`, ASCII letter case ignored (nothing else is
  // normalised); null when none is.
  const ManifestFile* Find(std::string_view path) const;

  // Whether the path starts with a skip prefix, ASCII letter case ignored.
  bool IsSkipped(std::string_view path) const;

  // Adds a file; a path already listed (ASCII letter case ignored) at the
  // same size takes on the new hashes it lacks, as one listing of them all.
  // One listed at another size is refused and the manifest is left as it was
  // (false): the hashes of a file of one size can't be the contents of a file
  // of another.
  bool AddFile(ManifestFile file);

  friend bool operator==(const DiscManifest& a, const DiscManifest& b) {
    return a.id == b.id && a.title == b.title && a.name == b.name && a.entry == b.entry && a.skips == b.skips &&
           a.files_ == b.files_ && a.total_bytes_ == b.total_bytes_;
  }

 private:
  std::vector<ManifestFile> files_;
  std::unordered_map<std::string, size_t> index_;  // lower-cased path -> position in files_
  uint64_t total_bytes_ = 0;
};

// Parses the text of a disc manifest ("manifest 1"), stopping at the first error.
Result<DiscManifest> ParseDiscManifest(std::string_view text);

// The canonical text of a manifest; ParseDiscManifest reads it back unchanged.
std::string WriteDiscManifest(const DiscManifest& manifest);

}  // namespace corvale::launcher
