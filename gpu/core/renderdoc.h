#pragma once

// The RenderDoc graphics debugger's in-process API, when and only when the
// RenderDoc library is already in the process (the program was started from
// RenderDoc). RenderDoc is never loaded here.

#include <filesystem>
#include <memory>

#include "runtime/base/platform.h"

namespace qel::gpu {

class RenderDocAPI {
 public:
  // The library's name as the system loader knows it.
#ifdef _WIN32
  static constexpr const char* kLibraryName = "renderdoc.dll";
#else
  static constexpr const char* kLibraryName = "librenderdoc.so";
#endif
  // The API version asked for: 1.0.0.
  static constexpr int kApiVersion100 = 10000;

  // Null when the library is not loaded or refuses the version.
  static std::unique_ptr<RenderDocAPI> CreateIfConnected() { return CreateIfConnected(kLibraryName); }
  static std::unique_ptr<RenderDocAPI> CreateIfConnected(const std::filesystem::path& library_name);

  // RenderDoc's API table of version 1.0.0 (its published interface).
  void* GetAPI100() const { return api_; }

 private:
  RenderDocAPI() = default;

  platform::DynamicLibrary library_;
  void* api_ = nullptr;
};

}  // namespace qel::gpu
