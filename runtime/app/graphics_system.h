#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/app/graphics_driver.h"
#include "runtime/app/plugin_interfaces.h"

namespace qel::gpu {

// The host's graphics settings that a GPU driver follows. The runtime may
// change them while a driver reads them.
struct GraphicsSettings {
  std::atomic<bool> vsync{true};
  // Vertical blank rate in Hz; 0 follows the title's refresh rate.
  std::atomic<double> rate_hz{0.0};
  std::atomic<uint32_t> resolution_scale_x{1};
  std::atomic<uint32_t> resolution_scale_y{1};
  std::atomic<int32_t> anisotropic_override{3};
};

// What the graphics system measures of the frames it presents.
struct FrameStats {
  double frame_time_ms = 0.0;
  double fps = 0.0;
  uint64_t reserved = 0;
};

// The runtime's graphics system: offered to GPU plug-ins through the module
// host, and reached by the title through the application.
class IGraphicsSystem : public IInterface {
 public:
  static constexpr InterfaceId kId{"qel::gpu::IGraphicsSystem", 5};

  virtual GraphicsSettings& GetSettings() = 0;
  // Whether a graphics driver is loaded.
  virtual bool HasDriver() const { return false; }
  // The active back end's name ("vulkan", "d3d12", "null"), "none" without a driver.
  virtual std::string GetBackendName() const { return "none"; }
  virtual FrameStats GetFrameStats() { return {}; }
  // The loaded driver's pipeline precompile progress; idle without a driver.
  virtual PipelinePrecompileProgress GetPipelinePrecompileProgress() { return {}; }
  // Lets a title held at its start go on; nothing without a driver.
  virtual void ReleaseTitleHold() {}
  // The loaded driver's adapter and its shader storage; empty without a driver.
  virtual DeviceInfo GetDeviceInfo() { return {}; }
  virtual StorageInfo GetStorageInfo() { return {}; }
  // Whether the loaded driver keeps shader and pipeline storage for the title.
  virtual bool IsShaderStorageAvailable() { return false; }
};

}  // namespace qel::gpu
