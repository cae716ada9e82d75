#pragma once

// The Xenos graphics driver "d3d12": the GPU core over the Direct3D 12 back
// end. It owns the gpu.d3d12 settings, makes the Direct3D 12 provider, and
// answers the device and storage questions. Also the plug-in's description.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "gpu/core/plugin_module.h"
#include "gpu/core/storage_files.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "runtime/app/plugin_interfaces.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;

// The record size of the Direct3D 12 pipeline storage file (its versions are
// the storage formats', gpu/core/storage_files.h).
inline constexpr uint32_t kD3D12PipelineRecordSize = 72;

class D3D12XenosGraphicsDriver final : public XenosGraphicsDriverBase {
 public:
  D3D12XenosGraphicsDriver() = default;
  // Shuts down as Shutdown does; a failure there ends the process.
  ~D3D12XenosGraphicsDriver() override;

  std::string_view GetName() const override { return "d3d12"; }
  Expected<> Initialize(IDriverContext& context) override;
  void Shutdown() override;
  DeviceInfo GetDeviceInfo() override;
  StorageInfo GetStorageInfo() override;

  D3D12Settings& d3d12_settings() { return d3d12_settings_; }
  bool IsInitialized() const { return registry_ != nullptr; }

  // Replaces the provider by a new one; public so that tests can make one
  // before a title attaches.
  void CreateProvider(bool for_surface) override;

  // Runs at the start of the destructor's teardown: tests make teardown fail
  // through it.
  void SetTeardownHook(std::function<void()> hook) { teardown_hook_ = std::move(hook); }
  // Runs on each command processor the driver makes, before it starts:
  // tests install their seams through it.
  void SetCommandProcessorHook(std::function<void(D3D12CommandProcessor&)> hook) {
    command_processor_hook_ = std::move(hook);
  }

 protected:
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override;
  // The reason the provider could not be made (the adapter setting that
  // names none, say) in place of the base's general words.
  std::string ProviderFailure() const override;

 private:
  D3D12Settings d3d12_settings_;
  SettingsRegistry* registry_ = nullptr;
  std::function<void()> teardown_hook_;
  std::string provider_failure_;  // why the last CreateProvider made none; empty when it made one
  std::function<void(D3D12CommandProcessor&)> command_processor_hook_;
};

// The factory of the "d3d12" driver descriptor.
std::unique_ptr<IDriver> CreateD3D12Driver();

// The module's start-up check: error 6 when Direct3D 12 does not load.
Expected<> CheckDirect3D12Available();

inline constexpr DriverDescriptor kD3D12Drivers[] = {
    DriverDescriptor::Make(DriverKind::kGraphics, "d3d12", 1, &CreateD3D12Driver)};
inline constexpr plugin::ModuleTraits kD3D12ModuleTraits{
    "qelgpu-xenos-d3d12", plugin::kGpuMemoryTag, "GPU", plugin::kGpuRequiredInterfaces, kD3D12Drivers,
    &CheckDirect3D12Available};

}  // namespace qel::gpu::d3d12
