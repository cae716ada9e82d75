#pragma once

// Scratch files for the benchmarks that read files from the page cache.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace corvale::bench {

// A fresh folder under the temporary folder, removed with its files at the
// end; an empty path (and a message) when it can't be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    } else {
      std::perror("mkdtemp");
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `size` bytes of a splitmix64 stream started from `seed`.
inline bool WriteRandomFile(const std::filesystem::path& path, uint64_t size, uint64_t seed = 1) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<uint64_t> block(8 << 17);  // 8 MiB
  uint64_t state = 0x9e3779b97f4a7c15ull * seed;
  bool ok = true;
  for (uint64_t written = 0; ok && written < size;) {
    for (uint64_t& word : block) {
      uint64_t z = (state += 0x9e3779b97f4a7c15ull);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      word = z ^ (z >> 27);
    }
    const uint64_t count = std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t));
    ok = std::fwrite(block.data(), 1, count, file) == count;
    written += count;
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace corvale::bench
