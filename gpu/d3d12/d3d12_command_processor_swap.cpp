// The swap: the frame at texture fetch constant 0 through the guest's gamma
// ramp (and FXAA) into the presenter's guest output texture.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/presenter.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_guest_output.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// The presenter's guest output textures.
constexpr DXGI_FORMAT kGuestOutputFormat = DXGI_FORMAT_R10G10B10A2_UNORM;
// The state the output texture is in between refreshes. The barriers below name it as the before
// state without tracking it, so a path that moves the texture out of it has to bring it back.
constexpr D3D12_RESOURCE_STATES kGuestOutputRestingState = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
constexpr DXGI_FORMAT kFxaaSourceFormat = DXGI_FORMAT_R16G16B16A16_UNORM;
// The FXAA source is created in this state and returned to it after each gamma pass, which is why
// no state variable accompanies it.
constexpr D3D12_RESOURCE_STATES kFxaaSourceRestingState = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;

// Writes a view of mip 0, plane 0 with no counter resource. The format must be one the texture can
// be viewed as.
void CreateTexture2DUAV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* texture,
                        DXGI_FORMAT format) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC desc = {};
  desc.Format = format;
  desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
  desc.Texture2D = {0, 0};
  device->CreateUnorderedAccessView(texture, nullptr, &desc, handle);
}

}  // namespace

// A presenter set on the processor takes precedence over the driver's. The result can be null,
// which IssueSwap treats as headless.
Presenter* D3D12CommandProcessor::GetSwapPresenter() const {
  return swap_presenter_ ? swap_presenter_ : GetGraphicsDriver().GetHostPresenter();
}

// Gathers the source texture, output size and aspect, then lets the presenter call back into
// RefreshGuestOutputTexture to record the GPU work. The early exits close the frame too, since the
// per-frame pools depend on it.
void D3D12CommandProcessor::IssueSwap(uint32_t, uint32_t frontbuffer_width, uint32_t frontbuffer_height) {
  InvalidateAllVertexBufferResidency();
  Presenter* presenter = GetSwapPresenter();
  if (!presenter) {
    // Headless: the frame still closes, so that the per-frame pools keep
    // being reclaimed; the message once rather than every frame.
    static std::atomic<bool> logged{false};
    // exchange returns the previous value, so a single caller logs even if several threads arrive
    // together.
    if (!logged.exchange(true)) QEL_LOG(g_log, log::kError, "IssueSwap: presenter is null");
    if (BeginSubmission()) EndSubmission(true);
    return;
  }
  if (!BeginSubmission()) {
    QEL_LOG(g_log, log::kError, "IssueSwap: BeginSubmission failed");
    // A frame that earlier submissions opened is closed all the same.
    EndSubmission(true);
    return;
  }

  SwapRefresh swap = {};
  uint32_t guest_width = 0, guest_height = 0;
  // A request callback, when set, replaces the texture cache. With neither, the texture stays null
  // and the swap takes the failure path below.
  if (swap_texture_request_) {
    swap.texture = swap_texture_request_(swap.srv_desc, swap.format, guest_width, guest_height);
  } else if (texture_cache_) {
    swap.texture = texture_cache_->RequestSwapTexture(swap.srv_desc, swap.format, &guest_width, &guest_height);
  }
  if (!swap.texture) {
    uint32_t fetch[6];
    for (uint32_t i = 0; i < 6; ++i) fetch[i] = registers().Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i);
    QEL_LOG(g_log, log::kError,
            "IssueSwap: RequestSwapTexture failed, fetch0: {:08X} {:08X} {:08X} {:08X} {:08X} {:08X}", fetch[0],
            fetch[1], fetch[2], fetch[3], fetch[4], fetch[5]);
    EndSubmission(true);
    return;
  }
  // The host texture can be larger than the guest's frame when it was drawn at a scaled
  // resolution, so the output size is worked out from both.
  D3D12_RESOURCE_DESC desc;
  swap.texture->GetDesc(&desc);
  const uint32_t host_width = uint32_t(desc.Width), host_height = desc.Height;
  swap.width = draw_state::SwapOutputSize(host_width, guest_width, frontbuffer_width);
  swap.height = draw_state::SwapOutputSize(host_height, guest_height, frontbuffer_height);

  const uint32_t scale_x = texture_cache_ ? texture_cache_->GetDrawResolutionScaleX() : draw_resolution_scale_x_;
  const uint32_t scale_y = texture_cache_ ? texture_cache_->GetDrawResolutionScaleY() : draw_resolution_scale_y_;
  // An unknown (zero) guest size counts as unscaled. A 2560x1440 host texture for a 1280x720 guest
  // frame is scaled; 1280x720 for both is not.
  const bool unscaled =
      !guest_width || !guest_height || (host_width == guest_width && host_height == guest_height);
  if ((scale_x >= 2 || scale_y >= 2) && unscaled) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
      QEL_LOG(g_log, log::kWarning,
              "D3D12 draw resolution scaling is enabled, but the swap source is unscaled ({}x{}). This title may "
              "be presenting from an unscaled resolve path.",
              swap.width, swap.height);
    }
  }

  const TitleInfo& title = GetGraphicsDriver().GetTitleInfo();
  // The lower bound of 1 keeps a title with no display size from putting a zero into the aspect
  // ratio.
  uint32_t screen_width = std::max(title.display_width, 1u);
  uint32_t screen_height = std::max(title.display_height, 1u);
  draw_state::ParsePresentAspect(GetXenosSettings().present_aspect.Get(), screen_width, screen_height);

  // The lambda holds its own copy of the swap description. Its cast is unchecked, so the presenter
  // must pass a D3D12 context.
  presenter->RefreshGuestOutput(swap.width, swap.height, screen_width, screen_height,
                                [this, swap](GuestOutputRefreshContext& context) {
                                  return RefreshGuestOutputTexture(
                                      swap, static_cast<D3D12GuestOutputRefreshContext&>(context));
                                });
  // After a refresh that ran this does nothing more; otherwise it ends the
  // submission and the frame here.
  EndSubmission(true);
}

// Keeps the texture while the size matches, otherwise retires it and makes a new one. On false
// there is no texture, and the caller presents without FXAA.
bool D3D12CommandProcessor::EnsureFxaaSourceTexture(uint32_t width, uint32_t height) {
  if (fxaa_source_texture_) {
    D3D12_RESOURCE_DESC desc;
    fxaa_source_texture_->GetDesc(&desc);
    if (desc.Width == width && desc.Height == height) return true;
    // The GPU may still be using the old texture if its last submission has not completed: last
    // used in 12 with 10 completed, it is queued under 12 rather than released here.
    if (fxaa_source_texture_submission_ > submission_completed_) {
      resources_to_release_.push_back({fxaa_source_texture_submission_, std::move(fxaa_source_texture_)});
    }
    fxaa_source_texture_.Reset();
  }
  D3D12_RESOURCE_DESC desc;
  // Unordered access is needed because the gamma pass writes this texture from a compute shader.
  // Its initial contents are undefined, which is acceptable as that pass runs before FXAA reads
  // it.
  FillTexture2DResourceDesc(desc, width, height, kFxaaSourceFormat, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  if (FAILED(CreateCommittedResource(GetDevice(), &kHeapPropertiesDefault, GetProvider().GetHeapFlagCreateNotZeroed(),
                                     &desc, kFxaaSourceRestingState, nullptr, IID_ID3D12Resource,
                                     fxaa_source_texture_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kError, "Failed to create the FXAA input texture");
    fxaa_source_texture_.Reset();
    return false;
  }
  // Zero means no submission has used the new texture, so replacing it before its first use
  // releases it at once.
  fxaa_source_texture_submission_ = 0;
  return true;
}

// Records the ramp upload if one is due, the gamma pass and the optional FXAA pass, then ends the
// submission. On false the submission is still open and IssueSwap closes it; the output texture
// has not left its resting state by then.
bool D3D12CommandProcessor::RefreshGuestOutputTexture(const SwapRefresh& swap,
                                                      D3D12GuestOutputRefreshContext& context) {
  ID3D12Device* device = GetDevice();
  const SwapPostEffect effect = GetActualSwapPostEffect();
  // The texture is only requested when an effect is on, and failing to create it drops the effect,
  // not the frame.
  const bool use_fxaa =
      effect != SwapPostEffect::kNone && EnsureFxaaSourceTexture(swap.width, swap.height);
  // The two 2_10_10_10 formats go through the piecewise linear ramp.
  const bool use_pwl = uint32_t(swap.format) == 7 || uint32_t(swap.format) == 54;
  // The 256-entry table written straight to the output gives at most 256 levels per channel. The
  // piecewise linear ramp and FXAA can both produce values between those.
  context.SetIs8bpc(!use_fxaa && !use_pwl);

  // A reference, so that setting it below marks just the ramp that was uploaded; the other stays
  // pending until a swap needs it.
  bool& up_to_date = use_pwl ? gamma_ramp_pwl_up_to_date_ : gamma_ramp_table_up_to_date_;
  if (!up_to_date) {
    // Both ramps share one buffer, the table first and the piecewise linear ramp after it. Each
    // frame in flight has its own upload slot, so the CPU does not overwrite data an earlier
    // frame's copy may still read. If kQueueFrames were 3, frame 7 would use slot 1.
    const uint32_t offset = use_pwl ? kGammaRampPWLOffset : 0;
    const uint32_t size = use_pwl ? kGammaRampSize - kGammaRampPWLOffset : kGammaRampPWLOffset;
    const uint32_t slot_offset = uint32_t(frame_current_ % kQueueFrames) * kGammaRampSize + offset;
    if (use_pwl) {
      std::memcpy(gamma_ramp_upload_mapping_ + slot_offset, GetGammaRampPWLRGB().data(), size);
    } else {
      std::memcpy(gamma_ramp_upload_mapping_ + slot_offset, GetGammaRamp256EntryTable().data(), size);
    }
    if (gamma_ramp_buffer_state_ != D3D12_RESOURCE_STATE_COPY_DEST) {
      QueueTransitionBarrier(gamma_ramp_buffer_.Get(), gamma_ramp_buffer_state_, D3D12_RESOURCE_STATE_COPY_DEST);
      gamma_ramp_buffer_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
    }
    // Barriers are only queued until flushed, and the copy needs the buffer in the copy
    // destination state first.
    FlushBarriers();
    deferred_command_list_.D3DCopyBufferRegion(gamma_ramp_buffer_.Get(), offset, gamma_ramp_upload_buffer_.Get(),
                                               slot_offset, size);
    up_to_date = true;
  }

  // View 0 is the destination, view 1 the swap texture. View 2 holds the ramp only without
  // bindless, where no lasting system view of it is used.
  DescriptorHandles views[3];
  if (!AllocateOneUseViewDescriptors(bindless_ ? 2 : 3, views)) return false;
  D3D12_GPU_DESCRIPTOR_HANDLE ramp_view;
  if (bindless_) {
    ramp_view = GetSystemViewHandles(use_pwl ? kSystemViewGammaRampPWLSRV : kSystemViewGammaRampTableSRV).second;
  } else {
    // Both formats take 4 bytes per element, so starting at element 256 means byte 1024, just past
    // the 256-entry table. That has to agree with kGammaRampPWLOffset.
    if (use_pwl) {
      CreateBufferTypedSRV(device, views[2].cpu, gamma_ramp_buffer_.Get(), DXGI_FORMAT_R16G16_UINT, 384, 256);
    } else {
      CreateBufferTypedSRV(device, views[2].cpu, gamma_ramp_buffer_.Get(), DXGI_FORMAT_R10G10B10A2_UNORM, 256, 0);
    }
    ramp_view = views[2].gpu;
  }

  ID3D12Resource* output = context.resource();
  ID3D12Resource* destination = use_fxaa ? fxaa_source_texture_.Get() : output;
  const D3D12_RESOURCE_STATES destination_resting =
      use_fxaa ? kFxaaSourceRestingState : kGuestOutputRestingState;
  // Stamped before any command uses the texture, so a later size change knows which submission to
  // wait for.
  if (use_fxaa) fxaa_source_texture_submission_ = submission_current_;
  QueueTransitionBarrier(destination, destination_resting, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  CreateTexture2DUAV(device, views[0].cpu, destination,
                     use_fxaa ? kFxaaSourceFormat : kGuestOutputFormat);
  device->CreateShaderResourceView(swap.texture, &swap.srv_desc, views[1].cpu);
  // The ramp's state is tracked because it varies: after an upload it is a copy destination, while
  // on a swap without one it is usually readable already.
  if (gamma_ramp_buffer_state_ != D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE) {
    QueueTransitionBarrier(gamma_ramp_buffer_.Get(), gamma_ramp_buffer_state_,
                           D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    gamma_ramp_buffer_state_ = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  }

  // Comes before the root arguments, since changing the root signature invalidates those set
  // earlier.
  deferred_command_list_.D3DSetComputeRootSignature(apply_gamma_root_signature_.Get());
  const uint32_t size[2] = {swap.width, swap.height};
  deferred_command_list_.D3DSetComputeRoot32BitConstants(0, 2, size, 0);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(1, views[0].gpu);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(2, views[1].gpu);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(3, ramp_view);
  BindPipeline(GetApplyGammaPipeline(use_pwl, use_fxaa));
  // Must precede the dispatch: it makes the destination writable and the ramp readable.
  FlushBarriers();
  // Rounds up so that partial groups at the right and bottom edges are covered. 1366x768 gives
  // 86x96 groups, spanning 1376x768.
  const uint32_t groups_x = (swap.width + 15) / 16, groups_y = (swap.height + 7) / 8;
  deferred_command_list_.D3DDispatch(groups_x, groups_y, 1);

  if (!use_fxaa) {
    QueueTransitionBarrier(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kGuestOutputRestingState);
    FlushBarriers();
    EndSubmission(true);
    return true;
  }

  DescriptorHandles fxaa_views[2];
  if (!AllocateOneUseViewDescriptors(2, fxaa_views)) {
    // Restores the state the next refresh will assume. The output needs no barrier, as only the
    // FXAA source was written.
    QueueTransitionBarrier(destination, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kFxaaSourceRestingState);
    return false;
  }
  // Besides changing the state, this makes the FXAA read wait for the gamma pass's writes.
  QueueTransitionBarrier(destination, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kFxaaSourceRestingState);
  QueueTransitionBarrier(output, kGuestOutputRestingState, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  deferred_command_list_.D3DSetComputeRootSignature(fxaa_root_signature_.Get());
  // Four 32-bit constants in the order the root signature receives them. For 1280x720 the inverse
  // width is 0.00078125.
  struct {
    uint32_t size[2];
    float size_inv[2];
  } constants = {{swap.width, swap.height}, {1.0f / float(swap.width), 1.0f / float(swap.height)}};
  deferred_command_list_.D3DSetComputeRoot32BitConstants(0, 4, &constants, 0);
  CreateTexture2DUAV(device, fxaa_views[0].cpu, output, kGuestOutputFormat);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(1, fxaa_views[0].gpu);
  D3D12_SHADER_RESOURCE_VIEW_DESC source_desc = {};
  source_desc.Format = kFxaaSourceFormat;
  source_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  source_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  source_desc.Texture2D = {0, 1, 0, 0.0f};
  device->CreateShaderResourceView(destination, &source_desc, fxaa_views[1].cpu);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(2, fxaa_views[1].gpu);
  // Effects other than kFxaaExtreme that reach this point share the other pipeline.
  BindPipeline(GetFxaaPipeline(effect == SwapPostEffect::kFxaaExtreme));
  FlushBarriers();
  deferred_command_list_.D3DDispatch(groups_x, groups_y, 1);
  QueueTransitionBarrier(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kGuestOutputRestingState);
  FlushBarriers();
  EndSubmission(true);
  return true;
}

}  // namespace qel::gpu::d3d12
