#pragma once

// The common part of every Xenos graphics driver: the register file, the
// gpu.xenos settings (the driver is their owner), the back end's provider,
// the command processor, the presentation, the pipeline precompile tracker,
// vertical blanks and frame waits. Back ends supply the name, the provider,
// the presentation and the command processor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gpu/core/command_processor.h"
#include "gpu/core/pipeline_precompile_tracker.h"
#include "gpu/core/presentation.h"
#include "gpu/core/register_file.h"
#include "gpu/core/vertical_blank.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/graphics_driver.h"
#include "runtime/app/graphics_system.h"

namespace qel::gpu {

class XenosGraphicsDriverBase : public IXenosGraphicsDriver, public XenosSettings {
 public:
  // Ends the process after a fatal error has been logged; tests install one
  // that records the message and returns.
  using ProcessEnd = std::function<void(std::string_view message)>;

  XenosGraphicsDriverBase();
  ~XenosGraphicsDriverBase() override;

  Expected<> Initialize(IDriverContext& context) override;
  void Shutdown() override;
  Expected<> SetSurface(const NativeWindow& window) override;
  Expected<> OpenDevice() override;
  Expected<> AttachTitle(const TitleInfo& title, IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch,
                         IGuestInterrupts& interrupts) override;
  void DetachTitle() override;
  FrameStatus WaitForFrame(uint32_t timeout_ms) override;
  void ResizeSurface(uint32_t width, uint32_t height) override;
  bool BeginPresent() override;
  void EndPresent() override;
  void InitializeRingBuffer(uint32_t guest_address, uint32_t size_exponent) override;
  void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_exponent) override;
  uint32_t ReadRegister(uint32_t index) override;
  void WriteRegister(uint32_t index, uint32_t value) override;
  PipelinePrecompileProgress GetPipelinePrecompileProgress() override { return tracker_.Get(); }
  [[nodiscard]] UniqueGuard OnPipelinePrecompileProgress(PipelinePrecompileCallback callback) override {
    return tracker_.Subscribe(std::move(callback));
  }
  void ReleaseTitleHold() override { tracker_.ReleaseHold(); }
  bool IsTitleStartHeld() override { return tracker_.IsHoldRequested(); }
  bool WaitForTitleStart(const std::stop_token& stop) override { return tracker_.WaitForTitleStart(stop); }
  DeviceInfo GetDeviceInfo() override { return {}; }
  StorageInfo GetStorageInfo() override { return {}; }
  // Shader storage was opened for the attached title.
  bool IsShaderStorageAvailable() override { return shader_storage_initialized_; }
  uint64_t GetSwapCount() override;
  virtual void ClearCaches();
  virtual void InvalidateGPUMemory();

  void RenderOverlays(ImDrawData& draw_data) override;

  xenos::RegisterFile& GetRegisterFile() { return register_file_; }
  CommandProcessor* GetCommandProcessor() const { return command_processor_.get(); }
  GraphicsProvider* GetProvider() const { return provider_.get(); }
  Presenter* GetHostPresenter() const;
  PipelinePrecompileTracker& GetPipelinePrecompileTracker() { return tracker_; }
  const TitleInfo& GetTitleInfo() const { return title_; }
  bool IsVSyncEnabled() const;
  uint32_t GetResolutionScaleX() const;
  uint32_t GetResolutionScaleY() const;
  int32_t GetAnisotropicOverride() const;
  Expected<> InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id, bool blocking);
  void DispatchInterruptCallback(uint32_t source, uint32_t cpu);
  void MarkVblank();
  void NotifySwap();
  void OnHostGPULossFromAnyThread(bool is_responsible);
  // Logs `message` as fatal, flushes and ends the process.
  void EndProcess(std::string_view message);

  static void SetGraphicsSettings(GraphicsSettings* settings);

  void SetProcessEnd(ProcessEnd end) { process_end_ = std::move(end); }
  void SetGuestTimeSource(GuestTimeSource time) { time_ = std::move(time); }

 protected:
  virtual void CreateProvider(bool for_surface) = 0;
  // Why the last CreateProvider made no provider.
  virtual std::string ProviderFailure() const { return "Unable to create graphics provider"; }
  // A back end that draws nothing runs without a provider; every other one
  // has no command processor without it.
  virtual bool DrawsWithoutProvider() const { return false; }
  virtual std::unique_ptr<CommandProcessor> CreateCommandProcessor() = 0;
  // The presentation over the window and provider; null when it cannot be made.
  virtual std::unique_ptr<XenosPresentation> CreatePresentation(const NativeWindow& window,
                                                                GraphicsProvider& provider,
                                                                XenosPresentation::HostGpuLossCallback on_loss);
  // The runtime's cache folder, resolved; empty when none is configured.
  virtual std::filesystem::path ResolveCacheFolder() const;

  void SetProvider(std::unique_ptr<GraphicsProvider> provider) { provider_ = std::move(provider); }
  IPhysicalMemory* physical_memory() const { return memory_; }
  IPhysicalWriteWatch* write_watch() const { return write_watch_; }
  IGuestInterrupts* guest_interrupts() const { return interrupts_; }

 private:
  void VsyncThreadBody();

  TitleInfo title_{0, 1280, 720, 60.0f};
  IPhysicalMemory* memory_ = nullptr;
  IPhysicalWriteWatch* write_watch_ = nullptr;
  IGuestInterrupts* interrupts_ = nullptr;
  std::unique_ptr<GraphicsProvider> provider_;
  SettingsRegistry* registry_ = nullptr;
  GraphicsSettings* host_settings_ = nullptr;
  std::atomic<bool> vsync_running_{false};
  UniqueGuard vsync_guard_;
  xenos::RegisterFile register_file_;
  xenos::RegisterReportSet unknown_read_reported_;
  xenos::RegisterReportSet unknown_write_reported_;
  std::unique_ptr<CommandProcessor> command_processor_;
  std::unique_ptr<XenosPresentation> presentation_;
  std::atomic<int32_t> host_gpu_lost_{0};
  bool shader_storage_initialized_ = false;
  PipelinePrecompileTracker tracker_;

  std::mutex frame_lock_;
  std::condition_variable frame_cv_;
  uint64_t swap_count_ = 0;
  uint64_t last_seen_swap_count_ = 0;

  ProcessEnd process_end_;
  GuestTimeSource time_ = GuestTimeSource::Host();
};

}  // namespace qel::gpu
