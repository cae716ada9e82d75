#pragma once

// The graphics driver that a GPU plug-in creates: what the runtime calls on it
// to present, to attach a title and to pass the guest's GPU register accesses
// and ring-buffer set-up on, and the pipeline precompile progress it reports.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "runtime/app/host_interfaces.h"
#include "runtime/app/plugin_interfaces.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/error.h"

struct ImDrawData;

namespace qel {

// Draws the runtime's overlays with the driver's presentation.
class IOverlayRenderer {
 public:
  virtual ~IOverlayRenderer() = default;
  virtual void RenderOverlays(ImDrawData& draw_data) = 0;
};

namespace gpu {

struct FrameStatus {
  // A new frame was swapped since the previous wait.
  bool new_frame = false;
};

struct DeviceInfo {
  std::string api_name;
  std::string device_name;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  std::string driver_version;
};

struct StorageInfo {
  uint32_t pipeline_storage_version = 0;
  uint32_t shader_storage_version = 0;
  uint32_t pipeline_record_size = 0;
  std::string label;
};

// Progress of recreating the stored pipelines while a title attaches.
struct PipelinePrecompileProgress {
  enum Phase : uint8_t {
    kIdle = 0,
    kTranslating = 1,
    kCreating = 2,
    kFinished = 3,
  };
  uint8_t phase = kIdle;
  uint32_t total = 0;
  // Never above the total.
  uint32_t done = 0;
  uint32_t failed = 0;
  // From the start to the end, or to now while not finished; 0 before the start.
  double elapsed_ms = 0.0;
  // A title thread is being held now.
  bool holding = false;
};

using PipelinePrecompileCallback = std::move_only_function<void(const PipelinePrecompileProgress&)>;

class IGraphicsDriver : public IDriver, public IOverlayRenderer {};

class IXenosGraphicsDriver : public IGraphicsDriver {
 public:
  virtual IXenosGraphicsDriver& AsXenosDriver() { return *this; }
  virtual Expected<> SetSurface(const NativeWindow&) { return {}; }
  virtual Expected<> AttachTitle(const TitleInfo&, IPhysicalMemory&, IPhysicalWriteWatch&, IGuestInterrupts&) {
    return {};
  }
  virtual void DetachTitle() {}
  virtual FrameStatus WaitForFrame(uint32_t timeout_ms) = 0;
  virtual void ResizeSurface(uint32_t width, uint32_t height) = 0;
  virtual bool BeginPresent() = 0;
  virtual void EndPresent() = 0;
  virtual void InitializeRingBuffer(uint32_t guest_address, uint32_t size_exponent) = 0;
  virtual void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_exponent) = 0;
  virtual uint32_t ReadRegister(uint32_t index) = 0;
  virtual void WriteRegister(uint32_t index, uint32_t value) = 0;
  virtual PipelinePrecompileProgress GetPipelinePrecompileProgress() { return {}; }
  [[nodiscard]] virtual UniqueGuard OnPipelinePrecompileProgress(PipelinePrecompileCallback) { return {}; }
  virtual void ReleaseTitleHold() {}
  virtual bool IsTitleStartHeld() { return false; }
  virtual bool WaitForTitleStart(const std::stop_token&) { return true; }
  virtual DeviceInfo GetDeviceInfo() = 0;
  virtual StorageInfo GetStorageInfo() = 0;
  // Whether the driver keeps shader and pipeline storage for the attached title.
  virtual bool IsShaderStorageAvailable() { return false; }
  // Frames the guest has swapped since the driver was made.
  virtual uint64_t GetSwapCount() { return 0; }
  // Sets up the device for a start with no window to present into (SetSurface
  // does it for one with a window): fails, as SetSurface does, when no device
  // can be had, so that the start knows before a title attaches.
  virtual Expected<> OpenDevice() { return {}; }
};

}  // namespace gpu
}  // namespace qel
