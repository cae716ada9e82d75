#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <string_view>
#include <vector>

#include "runtime/base/testing/files.h"

namespace corvale::launcher::test {

namespace fs = std::filesystem;

using qel::testing::ReadFile;
using qel::testing::ScopedEnvironment;
using qel::testing::TempFolder;
using qel::testing::WriteFile;

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Makes an ISO 9660 image of a folder with genisoimage; false when it fails.
inline bool MakeIso9660(const fs::path& folder, const fs::path& image, const std::string& volume_id) {
  const std::string command = "genisoimage -quiet -r -J -V '" + volume_id + "' -o '" + image.string() + "' '" +
                              folder.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs mount with `arguments` (quoted by the caller); while the returned guard
// lives the mount stays, and it is undone when the guard goes. Check
// `mounted`: machines without the privilege refuse.
struct ScopedMount {
  ScopedMount(const std::string& arguments, const fs::path& point) : point_(point) {
    mounted = std::system(("mount " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~ScopedMount() {
    if (mounted) (void)std::system(("umount '" + point_.string() + "' >/dev/null 2>&1").c_str());
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted = false;

 private:
  fs::path point_;
};

}  // namespace corvale::launcher::test
