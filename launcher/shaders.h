#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "launcher/common/result.h"
#include "launcher/install/install_kind.h"
#include "launcher/paths.h"

namespace corvale::launcher {

// The graphics back end a shader cache is prepared for (held as 32 bits).
enum class ShaderBackend : int32_t {
  kD3d12 = 0,
  kVulkan = 1,
};

// "vulkan" and "d3d12", matched byte for byte over the whole text; nothing for
// any other text.
std::optional<ShaderBackend> ShaderBackendFromName(std::string_view name);

// "d3d12" or "vulkan"; an empty text for a value that names no back end.
std::string_view ShaderBackendName(ShaderBackend backend);

// The two folders of the shader preparation.
struct ShaderPaths {
  std::filesystem::path source;  // shipped shader data: the executable's folder/data/shaders
  std::filesystem::path cache;   // the runtime's cache folder/shaders
};

ShaderPaths MakeShaderPaths(const LauncherPaths& paths, const std::filesystem::path& cache_root);

// What one shader preparation needs (copied into the job and its thread).
struct ShaderPrepPlan {
  std::filesystem::path data_dir;   // shipped shader data: "recipes.bin" and the pipeline lists
  std::filesystem::path cache_dir;  // the shader cache: "prepared.toml"; storage files in "shareable"
  InstallKind source_kind = InstallKind::kCopy;
  std::filesystem::path game_path;  // the disc image for kImage, the folder otherwise
  std::string game_manifest;        // the install record's manifest id
  ShaderBackend backend = ShaderBackend::kD3d12;
  std::string exe_version;          // the program's version text
  std::function<void()> on_progress;  // run on the preparation thread after every step; may be empty
};

// The preparation record of a plan: its cache folder/prepared.toml.
std::filesystem::path PreparedRecordPath(const ShaderPrepPlan& plan);

// The cancel state shared by a preparation and its worker. Workers test the
// flag between their steps without the lock; a commit step runs under the lock,
// so a cancel that comes during a commit waits for it to end, and no commit
// starts once Cancel has returned.
class CancelToken {
 public:
  // Sets the flag (under the lock). Calling it again changes nothing.
  void Cancel();

  bool IsCancelled() const { return cancelled_.load(); }

  // Runs `step` under the lock unless the flag is set, in which case it gives
  // "cancelled" without running it.
  template <class Step>
  std::invoke_result_t<Step> RunUnlessCancelled(Step&& step) {
    std::lock_guard lock(mutex_);
    if (cancelled_.load()) return Fail("cancelled");
    return std::forward<Step>(step)();
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace corvale::launcher
