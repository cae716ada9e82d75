/*
 * Runs the life cycle of the Direct3D 12 graphics driver. Initialize starts the base driver and
 * then registers the settings; Shutdown takes both down in the reverse order, and the destructor
 * runs it as well. A non-null registry_ marks the time between the two. CreateProvider either
 * hands a new provider to the base or keeps the reason it failed, which ProviderFailure then
 * returns.
 */
#include "gpu/d3d12/d3d12_graphics_driver.h"

#include <exception>

#include <fmt/format.h>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_library.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu::d3d12 {

D3D12XenosGraphicsDriver::~D3D12XenosGraphicsDriver() {
  // An exception that left a destructor would end the process without this text, so each one is
  // caught here and its reason handed to EndProcess.
  try {
    if (teardown_hook_) teardown_hook_();
    Shutdown();
  } catch (const std::exception& e) {
    EndProcess(fmt::format("D3D12XenosGraphicsDriver: Failed to shut down: {}", e.what()));
  } catch (...) {
    EndProcess("D3D12XenosGraphicsDriver: Failed to shut down");
  }
}

Expected<> D3D12XenosGraphicsDriver::Initialize(IDriverContext& context) {
  if (registry_) return {};
  if (auto base = XenosGraphicsDriverBase::Initialize(context); !base) return base;
  SettingsRegistry* registry = context.GetSettingsRegistry();
  Expected<void> registered =
      registry ? registry->Register(d3d12_settings_)
               : Expected<void>(MakeError(8, "the runtime has no settings registry"));
  if (!registered) {
    // Takes the base down again, so that after a failure registry_ is still null and a later call
    // starts from the beginning.
    XenosGraphicsDriverBase::Shutdown();
    return MakeError(8, fmt::format("gpu.d3d12 settings: {}", registered.error().message));
  }
  registry_ = registry;
  return {};
}

void D3D12XenosGraphicsDriver::Shutdown() {
  // Runs even when registry_ is null, and again from the destructor after an explicit call, so the
  // base's Shutdown has to accept repeated calls.
  XenosGraphicsDriverBase::Shutdown();
  if (registry_) {
    registry_->Unregister(d3d12_settings_);
    registry_ = nullptr;
  }
}

DeviceInfo D3D12XenosGraphicsDriver::GetDeviceInfo() {
  DeviceInfo info;
  info.api_name = "d3d12";
  auto* provider = static_cast<D3D12Provider*>(GetProvider());
  // Without a provider only the API name is filled in.
  if (!provider) return info;
  info.device_name = provider->GetAdapterName();
  info.vendor_id = provider->GetAdapterVendorID();
  info.device_id = provider->GetAdapterDeviceID();
  info.driver_version = provider->GetDriverVersion();
  return info;
}

StorageInfo D3D12XenosGraphicsDriver::GetStorageInfo() {
  StorageInfo info;
  info.pipeline_storage_version = kD3d12PipelineStorageVersion;
  info.shader_storage_version = kD3d12ShaderStorageVersion;
  info.pipeline_record_size = kD3D12PipelineRecordSize;
  info.label = GetPipelinePrecompileTracker().GetLabel();
  return info;
}

void D3D12XenosGraphicsDriver::CreateProvider(bool) {
  // A device that cannot be had leaves the driver without a provider rather
  // than ending the process: the start that chose this driver then fails
  // (no surface, no command processor), and the player is told on the
  // system check page what was tried, as with any other driver.
  auto provider = D3D12Provider::TryCreate(d3d12_settings_.adapter.Get(), d3d12_settings_);
  if (!provider) {
    QEL_LOG(g_log, log::kError, "{}", D3D12Provider::kSetupFailedMessage);
    provider_failure_ = provider.error().message;
    return;
  }
  // Without this, ProviderFailure would go on giving the reason of an earlier attempt.
  provider_failure_.clear();
  // The new provider is in place before the old one goes.
  SetProvider(std::move(*provider));
}

std::string D3D12XenosGraphicsDriver::ProviderFailure() const {
  return provider_failure_.empty() ? XenosGraphicsDriverBase::ProviderFailure() : provider_failure_;
}

std::unique_ptr<CommandProcessor> D3D12XenosGraphicsDriver::CreateCommandProcessor() {
  // The memory, the write watch and the interrupts are passed by reference, so all three must
  // exist before this is called.
  auto processor = std::make_unique<D3D12CommandProcessor>(*this, GetTitleInfo(), *physical_memory(), *write_watch(),
                                                           *guest_interrupts());
  if (command_processor_hook_) command_processor_hook_(*processor);
  return processor;
}

std::unique_ptr<IDriver> CreateD3D12Driver() { return std::make_unique<D3D12XenosGraphicsDriver>(); }

Expected<> CheckDirect3D12Available() {
  if (!IsDirect3D12Available()) return MakeError(kErrorBackendUnavailable, "Direct3D 12 is not available");
  return {};
}

}  // namespace qel::gpu::d3d12
