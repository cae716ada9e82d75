/*
 * Scans the system's Vulkan ICD directory and points both loader variables at the first lavapipe
 * manifest found.
 */
#include "gpu/core/testing/lavapipe_driver.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qel::gpu::testing {

bool SelectLavapipe() {
  std::error_code error;
  // A missing directory sets `error` and gives an empty range, so the result is false.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("lvp_icd") && name.ends_with(".json")) {
      const std::string path = entry.path().string();
      setenv("VK_DRIVER_FILES", path.c_str(), 1);
      setenv("VK_ICD_FILENAMES", path.c_str(), 1);
      return true;
    }
  }
  return false;
}

}  // namespace qel::gpu::testing
