/*
 * Maps shader back ends to their names and back, builds the paths that the shader preparation
 * uses, and sets its cancel flag.
 */
#include "launcher/shaders.h"

#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

std::optional<ShaderBackend> ShaderBackendFromName(std::string_view name) {
  if (name == "vulkan") return ShaderBackend::kVulkan;
  if (name == "d3d12") return ShaderBackend::kD3d12;
  return std::nullopt;
}

std::string_view ShaderBackendName(ShaderBackend backend) {
  switch (backend) {
    case ShaderBackend::kD3d12:
      return "d3d12";
    case ShaderBackend::kVulkan:
      return "vulkan";
  }
  return {};
}

ShaderPaths MakeShaderPaths(const LauncherPaths& paths, const fs::path& cache_root) {
  return ShaderPaths{JoinWidePath(JoinWidePath(paths.exe_folder, "data"), "shaders"),
                     JoinWidePath(cache_root, "shaders")};
}

fs::path PreparedRecordPath(const ShaderPrepPlan& plan) { return JoinWidePath(plan.cache_dir, "prepared.toml"); }

void CancelToken::Cancel() {
  // Shares its mutex with RunUnlessCancelled, so this waits for a running step to end. Setting the
  // flag without the lock could let Cancel return in the middle of a commit.
  std::lock_guard lock(mutex_);
  cancelled_.exchange(true);
}

}  // namespace corvale::launcher
