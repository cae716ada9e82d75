#pragma once

// The binding of the back end to Direct3D 12 and DXGI, opened at run time
// (the system's on Windows, vkd3d and the adapter layer of dxgi/
// elsewhere). It picks the adapter, makes the device and the
// one direct queue all of the back end's work goes to, and measures the
// device features the rest of the back end branches on.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/core/presentation.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_library.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/d3d12/dxgi/dxgi_factory.h"
#include "runtime/base/error.h"

namespace qel::gpu::d3d12 {

class D3D12Provider : public GraphicsProvider {
 public:
  // Ends the process after a fatal error (the driver's injectable one).
  using ProcessEnd = std::function<void(std::string_view message)>;

  static constexpr std::string_view kSetupFailedMessage =
      "Unable to initialize Direct3D 12 graphics subsystem.\n\nInstall the latest drivers for your GPU, which must "
      "support Direct3D 12 with the feature level of at least 11_0.";

  // A set-up provider; when set-up fails `end_process` is called with the
  // message above and the result is null (when it returns, as in tests).
  static std::unique_ptr<D3D12Provider> Create(int32_t adapter, const D3D12Settings& settings,
                                               const ProcessEnd& end_process);
  // The same, with the failure as a value naming the step that failed.
  static Expected<std::unique_ptr<D3D12Provider>> TryCreate(int32_t adapter, const D3D12Settings& settings);
  ~D3D12Provider() override;

  // The presenter on this device and queue (none when it cannot be made).
  std::unique_ptr<Presenter> CreatePresenter(const XenosGraphicsDriverBase& driver,
                                             Presenter::HostGpuLossCallback on_loss) override;
  std::unique_ptr<OverlayDrawer> CreateImmediateDrawer() override;

  const D3D12Settings& settings() const { return settings_; }
  const Direct3D12Library& library() const { return library_; }
  const dxgi::Factory* GetDXGIFactory() const { return factory_.get(); }
  ID3D12Device* GetDevice() const { return device_.Get(); }
  ID3D12CommandQueue* GetDirectQueue() const { return direct_queue_.Get(); }
  HRESULT SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob, ID3DBlob** errors) const {
    return library_.serialize_root_signature(desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob, errors);
  }

  uint32_t GetDescriptorSizeView() const { return descriptor_sizes_[0]; }
  uint32_t GetDescriptorSizeSampler() const { return descriptor_sizes_[1]; }
  uint32_t GetDescriptorSizeRTV() const { return descriptor_sizes_[2]; }
  uint32_t GetDescriptorSizeDSV() const { return descriptor_sizes_[3]; }
  uint32_t GetDescriptorSize(D3D12_DESCRIPTOR_HEAP_TYPE type) const { return descriptor_sizes_[type & 3]; }

  uint16_t GetAdapterVendorID() const { return adapter_vendor_id_; }
  uint32_t GetAdapterDeviceID() const { return adapter_device_id_; }
  const std::string& GetAdapterName() const { return adapter_name_; }
  const std::string& GetDriverVersion() const { return driver_version_; }
  // kHeapFlagCreateNotZeroed where the device has it, else 0.
  UINT GetHeapFlagCreateNotZeroed() const { return heap_flag_create_not_zeroed_; }
  D3D12_COMMAND_QUEUE_PRIORITY GetQueuePriority() const { return queue_priority_; }

  uint32_t GetProgrammableSamplePositionsTier() const { return programmable_sample_positions_tier_; }
  uint32_t GetResourceBindingTier() const { return resource_binding_tier_; }
  uint32_t GetTiledResourcesTier() const { return tiled_resources_tier_; }
  uint32_t GetVirtualAddressBitsPerResource() const { return virtual_address_bits_per_resource_; }
  bool AreIndependentFrontAndBackStencilRefSupported() const { return independent_front_back_stencil_ref_; }
  bool IsPSSpecifiedStencilReferenceSupported() const { return ps_specified_stencil_reference_; }
  bool AreRasterizerOrderedViewsSupported() const { return rasterizer_ordered_views_; }
  bool AreUnalignedBlockTexturesSupported() const { return unaligned_block_textures_; }

  // The shader disassemblers (D3DCompiler_47 and the DXIL ones) are not
  // used by this program.
  bool HasDXBCDisassembler() const { return false; }

 private:
  explicit D3D12Provider(const D3D12Settings& settings) : settings_(settings) {}
  Expected<> Setup(int32_t adapter);
  void QueryFeatures();

  const D3D12Settings& settings_;
  Direct3D12Library library_;
  std::unique_ptr<dxgi::Factory> factory_;
  ComPtr<ID3D12Device> device_;
  ComPtr<ID3D12CommandQueue> direct_queue_;
  std::array<uint32_t, 4> descriptor_sizes_{};
  uint16_t adapter_vendor_id_ = 0;
  uint32_t adapter_device_id_ = 0;
  std::string adapter_name_;
  std::string driver_version_;
  UINT heap_flag_create_not_zeroed_ = 0;
  D3D12_COMMAND_QUEUE_PRIORITY queue_priority_ = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
  uint32_t programmable_sample_positions_tier_ = 0;
  uint32_t resource_binding_tier_ = 1;
  uint32_t tiled_resources_tier_ = 0;
  uint32_t virtual_address_bits_per_resource_ = 0;
  bool independent_front_back_stencil_ref_ = false;
  bool ps_specified_stencil_reference_ = false;
  bool rasterizer_ordered_views_ = false;
  bool unaligned_block_textures_ = false;
};

}  // namespace qel::gpu::d3d12
