#pragma once

// The Direct3D 12 presenter: the DXGI swap chain on the window (dxgi/), the
// guest output textures of the mailbox that the command processor writes
// the front buffer into, and the paint of the newest one onto a swap chain
// buffer through the planned chain of paint effects, with the overlays on
// top, on the provider's one direct queue.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/core/presenter.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_guest_output.h"
#include "gpu/d3d12/d3d12_overlay_draw_context.h"
#include "gpu/d3d12/d3d12_submission_tracker.h"
#include "gpu/d3d12/dxgi/dxgi_swap_chain.h"

namespace qel::gpu::d3d12 {

class D3D12Provider;

class D3D12Presenter final : public Presenter, public D3D12PaintSubmissionWaiter {
 public:
  static constexpr DXGI_FORMAT kGuestOutputFormat = DXGI_FORMAT_R10G10B10A2_UNORM;
  static constexpr DXGI_FORMAT kSwapChainFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  static constexpr uint32_t kSwapChainBufferCount = 3;
  static constexpr uint32_t kMaxSwapChainSide = 16384;
  static constexpr uint32_t kEffectCount = 9;
  static constexpr uint32_t kPaintContextCount = 3;
  static constexpr uint32_t kGuestOutputViewSlotCount = 3;
  static constexpr uint32_t kIntermediateCount = kMaxGuestOutputPaintEffects - 1;
  static constexpr uint32_t kRTVCount = kSwapChainBufferCount + kIntermediateCount;
  static constexpr uint32_t kViewCount = kGuestOutputViewSlotCount + kIntermediateCount;

  static std::unique_ptr<D3D12Presenter> Create(HostGpuLossCallback on_loss, const XenosGraphicsDriverBase& driver,
                                                const D3D12Provider& provider);
  ~D3D12Presenter() override;

  uint32_t GetSupportedSurfaceTypes() const override;

  // The swap chain a connection makes for a window of the size: clamped to
  // 16,384, unscaled when it fits and stretched otherwise.
  static dxgi::SwapChainDesc MakeSwapChainDesc(uint32_t width, uint32_t height, bool allow_tearing);
  // The present of a paint: vertical sync waits one interval; without it
  // the present restarts, and tears when the swap chain allows it.
  struct PresentParameters {
    uint32_t sync_interval;
    uint32_t flags;
  };
  static PresentParameters GetPresentParameters(bool vsync, bool swap_chain_allows_tearing);
  // The guest output view slot a paint of `texture` uses: the one holding
  // it, else the first empty or never painted one, else the one painted
  // longest ago (the lowest index on ties), which must be waited for.
  struct GuestOutputViewSlotState {
    const ID3D12Resource* texture = nullptr;
    uint64_t last_paint = 0;
  };
  static uint32_t SelectGuestOutputViewSlot(std::span<const GuestOutputViewSlotState> slots,
                                            const ID3D12Resource* texture, bool* needs_wait);

  D3D12SubmissionTracker& overlay_tracker() { return overlay_tracker_; }
  bool AwaitPaintSubmission(uint64_t submission_index) override {
    return overlay_tracker_.AwaitSubmissionCompletion(submission_index);
  }
  const D3D12Provider& provider() const { return provider_; }

  // For tests.
  dxgi::SwapChain* swap_chain() const { return swap_chain_.get(); }
  uint32_t swap_chain_width() const { return swap_chain_width_; }
  uint32_t swap_chain_height() const { return swap_chain_height_; }
  bool IsTearingSupported() const { return tearing_supported_; }
  ID3D12Resource* GetGuestOutputTexture(uint32_t slot) const { return guest_outputs_[slot].texture.Get(); }
  ID3D12Resource* GetGuestOutputViewSlotTexture(uint32_t slot) const { return view_slots_[slot].texture.Get(); }
  // The effects and targets of the last paint (intermediate or not).
  struct PaintedEffect {
    uint32_t effect;
    bool to_intermediate;
  };
  const std::vector<PaintedEffect>& last_painted_effects() const { return last_painted_effects_; }
  PresentParameters last_present() const { return last_present_; }

  // The core's operations, public for tests.
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface& surface, uint32_t width,
                                                                            uint32_t height, bool was_paintable,
                                                                            bool& forces_ui_thread_paint) override;
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override;
  bool RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width, uint32_t frontbuffer_height,
                              GuestOutputRefresher& refresher, bool& is_8bpc) override;
  PaintResult PaintAndPresentImpl(bool execute_overlays) override;

 private:
  struct GuestOutput {
    ComPtr<ID3D12Resource> texture;
    uint32_t width = 0, height = 0;
    uint64_t last_refresh = 0;
  };
  struct ViewSlot {
    ComPtr<ID3D12Resource> texture;
    uint64_t last_paint = 0;
  };
  struct Intermediate {
    ComPtr<ID3D12Resource> texture;
    uint32_t width = 0, height = 0;
  };

  D3D12Presenter(HostGpuLossCallback on_loss, const XenosGraphicsDriverBase& driver, const D3D12Provider& provider);
  bool Initialize();
  bool CreatePipelines();
  ComPtr<ID3D12PipelineState> CreatePipeline(uint32_t effect, DXGI_FORMAT format);
  bool FetchSwapChainBuffers();
  void ReleaseSwapChain();
  D3D12_CPU_DESCRIPTOR_HANDLE RTV(uint32_t index) const;
  D3D12_CPU_DESCRIPTOR_HANDLE ViewCPU(uint32_t index) const;
  D3D12_GPU_DESCRIPTOR_HANDLE ViewGPU(uint32_t index) const;

  const D3D12Provider& provider_;
  ID3D12Device* device_;
  bool tearing_supported_ = false;

  // Root signatures: bilinear, CAS, resampling CAS, FSR EASU, FSR RCAS.
  std::array<ComPtr<ID3D12RootSignature>, 5> root_signatures_;
  std::array<ComPtr<ID3D12PipelineState>, kEffectCount> swap_chain_pipelines_;
  std::array<ComPtr<ID3D12PipelineState>, kEffectCount> intermediate_pipelines_;

  std::array<GuestOutput, kGuestOutputMailboxSize> guest_outputs_;
  D3D12SubmissionTracker refresh_tracker_;
  D3D12SubmissionTracker overlay_tracker_;
  D3D12SubmissionTracker paint_tracker_;
  D3D12SubmissionTracker present_tracker_;

  std::array<ComPtr<ID3D12CommandAllocator>, kPaintContextCount> allocators_;
  ComPtr<ID3D12GraphicsCommandList> command_list_;
  ComPtr<ID3D12DescriptorHeap> rtv_heap_;
  ComPtr<ID3D12DescriptorHeap> view_heap_;
  uint32_t rtv_size_ = 0;
  uint32_t view_size_ = 0;

  std::array<ViewSlot, kGuestOutputViewSlotCount> view_slots_;
  std::array<Intermediate, kIntermediateCount> intermediates_;
  uint64_t last_intermediate_paint_ = 0;

  std::unique_ptr<dxgi::SwapChain> swap_chain_;
  uint32_t swap_chain_width_ = 0;
  uint32_t swap_chain_height_ = 0;
  bool swap_chain_allows_tearing_ = false;
  std::array<ComPtr<ID3D12Resource>, kSwapChainBufferCount> swap_chain_buffers_;

  std::vector<PaintedEffect> last_painted_effects_;
  PresentParameters last_present_ = {};
};

}  // namespace qel::gpu::d3d12
