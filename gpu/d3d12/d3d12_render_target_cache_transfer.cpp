// Ownership transfer pipelines of the host render target path: the binding
// layout and the fixed-function state of each transfer key.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/core/formats.h"
#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "kTransferVs.h"

namespace qel::gpu::d3d12 {

namespace {

// Moves render target contents between host targets by drawing rectangles with per-key pipelines,
// then applies an optional resolve clear. PerformTransfersAndResolveClears turns its transfers
// into sorted invocations and asks GetTransferPipelines for the pipelines of each merged group.
// Those are built on first use from a generated pixel shader and the state that
// FillTransferPipelineDescription derives from the key, then cached, failures included.
// GetTransferBindingLayout picks the root signature both when a pipeline is created and when it is
// drawn with, so the two sides must keep agreeing. The targets themselves carry the tracked
// resource state and the temporary indices that link one recording step to the next.
const char* GetTransferFormatName(uint32_t format, bool color) {
  return color ? xenos::GetColorRenderTargetFormatName(xenos::ColorRenderTargetFormat(format))
               : xenos::GetDepthRenderTargetFormatName(xenos::DepthRenderTargetFormat(format));
}

bool TransferWritesColor(D3D12RenderTargetCache::TransferPipelineKey key) {
  return D3D12RenderTargetCache::kTransferKinds[uint32_t(key.kind())].output ==
         D3D12RenderTargetCache::TransferOutputKind::kColor;
}

}  // namespace

// The layout depends on the kind and on whether the pixel shader can output the stencil reference.
// The result indexes both transfer_root_signatures_ and kTransferUsedRootParameters, so those
// tables have to stay in the same order.
uint32_t D3D12RenderTargetCache::GetTransferBindingLayout(TransferPipelineKey key) const {
  const TransferKindInfo& info = kTransferKinds[uint32_t(key.kind())];
  return use_stencil_reference_output_ ? info.binding_layout_stencil_reference : info.binding_layout;
}

// Fills in the state that follows from the key and leaves the root signature and shaders to the
// caller. stencil_bit matters only for kinds that write stencil bit by bit; the color and depth
// paths ignore it.
void D3D12RenderTargetCache::FillTransferPipelineDescription(TransferPipelineKey key, uint32_t stencil_bit,
                                                             D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) const {
  // The caller reuses one description for up to eight pipelines, so it is zeroed first. The zeros
  // also leave blending, depth and stencil disabled unless a branch below enables them.
  desc = {};
  const TransferOutputKind output = kTransferKinds[uint32_t(key.kind())].output;
  // Blending stays off, but zero is not a member of D3D12_BLEND or D3D12_BLEND_OP, so the factors
  // and operations get real values in all eight slots, used or not.
  for (D3D12_RENDER_TARGET_BLEND_DESC& blend : desc.BlendState.RenderTarget) {
    blend.SrcBlend = D3D12_BLEND_ONE;
    blend.DestBlend = D3D12_BLEND_ZERO;
    blend.BlendOp = D3D12_BLEND_OP_ADD;
    blend.SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.DestBlendAlpha = D3D12_BLEND_ZERO;
    blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.LogicOp = D3D12_LOGIC_OP_CLEAR;
  }
  desc.SampleMask = UINT_MAX;
  // The key holds the base-2 logarithm of the sample count: 0, 1 and 2 give 1, 2 and 4 samples.
  desc.SampleDesc.Count = 1u << key.dest_msaa_samples();
  if (key.dest_msaa_samples() == 1 && !msaa_2x_supported_) {
    // 2x as the top-left and bottom-right samples of 4x.
    desc.SampleDesc.Count = 4;
    // Bits 0 and 3 let samples 0 and 3 be written, while samples 1 and 2 of the 4x surface are
    // left untouched.
    desc.SampleMask = 0b1001;
  }
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  // The description keeps a pointer to this element and is used after the function returns, so it
  // must be static rather than a local on the stack.
  static const D3D12_INPUT_ELEMENT_DESC kPosition = {
      "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  desc.InputLayout = {&kPosition, 1};
  desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  if (output == TransferOutputKind::kColor) {
    // The write masks of the other slots stay zero from the reset above.
    desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = GetColorOwnershipTransferDXGIFormat(xenos::ColorRenderTargetFormat(key.dest_format()));
    desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
    return;
  }
  desc.DSVFormat = GetDepthDSVDXGIFormat(xenos::DepthRenderTargetFormat(key.dest_format()));
  D3D12_DEPTH_STENCIL_DESC& depth_stencil = desc.DepthStencilState;
  // Makes the stencil test pass unconditionally and replaces the bits in write_mask with the
  // stencil reference. depth_fail decides what happens to a sample whose depth test fails. Culling
  // is off, so both faces get the same operations.
  auto set_stencil = [&](uint8_t write_mask, D3D12_STENCIL_OP depth_fail) {
    depth_stencil.StencilEnable = TRUE;
    // The comparison is ALWAYS, so the stored stencil value never needs to be read for the test.
    depth_stencil.StencilReadMask = 0;
    depth_stencil.StencilWriteMask = write_mask;
    for (D3D12_DEPTH_STENCILOP_DESC* face : {&depth_stencil.FrontFace, &depth_stencil.BackFace}) {
      face->StencilFailOp = D3D12_STENCIL_OP_KEEP;
      face->StencilDepthFailOp = depth_fail;
      face->StencilPassOp = D3D12_STENCIL_OP_REPLACE;
      face->StencilFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    }
  };
  if (output == TransferOutputKind::kStencilBit) {
    // One pipeline writes one bit: stencil_bit 3 gives the mask 0x08. Depth stays disabled here,
    // so the depth-fail operation is not reached and the depth values are preserved.
    set_stencil(uint8_t(1u << (stencil_bit & 7)), D3D12_STENCIL_OP_KEEP);
    return;
  }
  const bool not_equal = settings().depth_transfer_not_equal_test.Get();
  depth_stencil.DepthEnable = TRUE;
  depth_stencil.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  // With the setting on, samples that already hold the right depth fail the test and are not
  // rewritten. With it off, the depth is written unconditionally.
  depth_stencil.DepthFunc = not_equal ? D3D12_COMPARISON_FUNC_NOT_EQUAL : D3D12_COMPARISON_FUNC_ALWAYS;
  if (use_stencil_reference_output_) {
    // Under NOT_EQUAL a failed depth test means that the depth already matches, but the stencil
    // may still differ, so it has to be replaced on that path too. Under ALWAYS the depth test
    // cannot fail and KEEP is never applied.
    set_stencil(0xFF, not_equal ? D3D12_STENCIL_OP_REPLACE : D3D12_STENCIL_OP_KEEP);
  }
}

// Creates one pipeline, or eight for kinds that write stencil bits, where the index is the bit
// number. The caller must provide that many slots. The result is all or nothing, which lets
// GetTransferPipelines judge a whole set by its first entry.
bool D3D12RenderTargetCache::CreateTransferPipelines(TransferPipelineKey key, D3D12_SHADER_BYTECODE vertex_shader,
                                                     D3D12_SHADER_BYTECODE pixel_shader,
                                                     ComPtr<ID3D12PipelineState>* pipelines) const {
  ID3D12Device* device = command_processor_.GetDevice();
  const bool stencil_bits = kTransferKinds[uint32_t(key.kind())].output == TransferOutputKind::kStencilBit;
  const uint32_t count = stencil_bits ? 8 : 1;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
  for (uint32_t i = 0; i < count; ++i) {
    FillTransferPipelineDescription(key, i, desc);
    // This has to be the layout that the recording code sets parameters for, hence the shared
    // lookup from the key.
    desc.pRootSignature = transfer_root_signatures_[GetTransferBindingLayout(key)].Get();
    desc.VS = vertex_shader;
    desc.PS = pixel_shader;
    // The optional hook is asked first with the pipeline index. If it returns true, the device
    // call is skipped and the ordinary failure path is taken.
    if ((transfer_pipeline_fault_ && transfer_pipeline_fault_(i)) ||
        FAILED(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                   pipelines[i].ReleaseAndGetVoidAddress()))) {
      // Drops the pipelines created before the failing one as well. If bit 5 failed, bits 0 to 4
      // would otherwise look like a usable set.
      for (uint32_t j = 0; j < count; ++j) pipelines[j].Reset();
      return false;
    }
  }
  return true;
}

// Returns the cached pipelines of the key, building them on the first request, or null if they
// could not be created. For stencil bit kinds the pointer leads to eight entries, otherwise to
// one. The entries belong to the cache, not to the caller.
const ComPtr<ID3D12PipelineState>* D3D12RenderTargetCache::GetTransferPipelines(TransferPipelineKey key) {
  const bool stencil_bits = kTransferKinds[uint32_t(key.kind())].output == TransferOutputKind::kStencilBit;
  ComPtr<ID3D12PipelineState>* slots;
  if (stencil_bits) {
    // The entry is inserted before anything is built, so a failure below leaves null pipelines in
    // it and later calls return at the next line.
    auto [it, inserted] = transfer_stencil_bit_pipelines_.try_emplace(key.value);
    // Creation clears the whole set on failure, so a null bit 0 stands for all eight.
    if (!inserted) return it->second[0] ? it->second.data() : nullptr;
    slots = it->second.data();
  } else {
    auto [it, inserted] = transfer_pipelines_.try_emplace(key.value);
    if (!inserted) return it->second ? &it->second : nullptr;
    slots = &it->second;
  }
  // A failure stays cached as null: the transfer is not tried again.
  if (!BuildTransferPixelShader(key, built_shader_) ||
      !CreateTransferPipelines(key, {kTransferVs, sizeof(kTransferVs)},
                               {built_shader_.data(), built_shader_.size() * sizeof(uint32_t)}, slots)) {
    QEL_LOG(g_log, log::kError, "{}", GetTransferPipelineFailureMessage(key));
    return nullptr;
  }
  return slots;
}

// Builds the log text from the key alone. Host depth is mentioned just for the two kinds that read
// it, because the host depth fields of the key carry no information for the others.
std::string D3D12RenderTargetCache::GetTransferPipelineFailureMessage(TransferPipelineKey key) {
  const TransferKindInfo& info = kTransferKinds[uint32_t(key.kind())];
  // Both layout columns read the same kind of source.
  const char* source_name =
      GetTransferFormatName(key.source_format(), IsTransferBindingLayoutColorSource(info.binding_layout));
  const char* dest_name = GetTransferFormatName(key.dest_format(), TransferWritesColor(key));
  const uint32_t kind = uint32_t(key.kind());
  if (key.kind() == TransferKind::kColorAndHostDepthIntoDepth ||
      key.kind() == TransferKind::kDepthAndHostDepthIntoDepth) {
    // Sample counts are expanded from their logarithms. A host depth copy is keyed with 0 and
    // therefore prints as 1-sample, whatever the sample count of the target.
    return fmt::format(
        "D3D12RenderTargetCache: Failed to create a render target ownership transfer pipeline for {}-sample {} + "
        "{}-sample host depth{} -> {}-sample {} for mode {}",
        1u << key.source_msaa_samples(), source_name, 1u << key.host_depth_source_msaa_samples(),
        key.host_depth_source_is_copy() ? " copy" : "", 1u << key.dest_msaa_samples(), dest_name, kind);
  }
  return fmt::format(
      "D3D12RenderTargetCache: Failed to create a render target ownership transfer pipeline for {}-sample {} -> "
      "{}-sample {} for mode {}",
      1u << key.source_msaa_samples(), source_name, 1u << key.dest_msaa_samples(), dest_name, kind);
}

// Warns at most once per frame, however many calls run out of descriptors, and returns whether
// this call was the one that logged.
bool D3D12RenderTargetCache::LogTransferDescriptorLoss() {
  const uint64_t frame = command_processor_.GetCurrentFrame();
  if (transfer_descriptor_loss_logged_frame_ == frame) return false;
  transfer_descriptor_loss_logged_frame_ = frame;
  QEL_LOG(g_log, log::kWarning,
          "D3D12RenderTargetCache: No descriptors for render target ownership transfers and clears, some are dropped "
          "this frame");
  return true;
}

// Records the transfers into up to count targets and then the clear of one rectangle in each. Null
// targets are skipped, and transfers must have an element for every index with a non-null target.
// The numbered steps depend on each other: host depth is copied before its target is overwritten,
// and views are allocated before draws refer to them. If the views cannot be allocated, the
// function returns after the first two steps have already recorded their work.
void D3D12RenderTargetCache::PerformTransfersAndResolveClears(uint32_t count, RenderTarget* const* render_targets,
                                                              const std::vector<Transfer>* transfers,
                                                              const uint64_t* resolve_clear_values,
                                                              const Transfer::Rectangle* resolve_clear_rectangle) {
  // A clear needs both the values and the rectangle; with either one missing, the call performs
  // transfers only.
  const bool clear = resolve_clear_values && resolve_clear_rectangle;
  // Whatever lies in the clear rectangle is about to be overwritten, so the transfers leave it
  // out.
  const Transfer::Rectangle* cutout = clear ? resolve_clear_rectangle : nullptr;
  const auto target_at = [&](uint32_t i) { return static_cast<D3D12RenderTarget*>(render_targets[i]); };
  // A target takes part if something is transferred into it or if there is a clear, which applies
  // to all non-null targets.
  const auto active = [&](uint32_t i) { return render_targets[i] && (!transfers[i].empty() || clear); };
  const auto as_target = [](RenderTarget* target) { return static_cast<D3D12RenderTarget*>(target); };
  RecordedCommandList& list = command_processor_.GetDeferredCommandList();
  ID3D12Device* device = command_processor_.GetDevice();
  const uint32_t view_increment = command_processor_.GetProvider().GetDescriptorSizeView();
  const uint32_t sx = draw_resolution_scale_x(), sy = draw_resolution_scale_y();
  // Queues the barrier and updates the tracked state together, because the next transition takes
  // its starting state from the target. The barrier itself waits for FlushBarriers, which must
  // come before the dispatch, clear or draw that relies on it.
  const auto transition = [&](D3D12RenderTarget& target, D3D12_RESOURCE_STATES state) {
    command_processor_.QueueTransitionBarrier(target.resource(), target.resource_state(), state);
    target.set_resource_state(state);
  };
  const auto attachment_state = [](const D3D12RenderTarget& target) {
    return target.key().is_depth() ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET;
  };
  const D3D12_CPU_DESCRIPTOR_HANDLE edram_r32_srv = {edram_buffer_descriptor_heap_start_.ptr +
                                                     size_t{kEdramR32UintSRV} * view_increment};

  // 1. Host depth that only the target itself holds is saved to the EDRAM
  // buffer, where the transfer into it reads it back.
  bool host_depth_stored = false;
  for (uint32_t i = 0; i < count; ++i) {
    D3D12RenderTarget* target = target_at(i);
    if (!target || !target->key().is_depth()) continue;
    const RenderTargetKey key = target->key();
    for (const Transfer& transfer : transfers[i]) {
      // A depth buffer cannot be bound for writing and sampled as a shader resource in the same
      // draw, so a target that is its own host depth source needs a copy. Other host depth sources
      // are read directly.
      if (transfer.host_depth_source != target) continue;
      // The root signature, views and pipeline are set up once, at the first transfer that needs a
      // copy, and stay bound for the dispatches that follow.
      if (!host_depth_stored) {
        D3D12CommandProcessor::DescriptorHandles views[2];
        // The depth view is always needed. The EDRAM view takes a second descriptor only without
        // bindless resources, where no persistent one is used.
        if (!command_processor_.AllocateOneUseViewDescriptors(bindless_resources_used_ ? 1 : 2, views)) {
          // host_depth_stored stays false here, so the next transfer tries the allocation again.
          // If none succeeds, step 4 skips the draws that would read the copy.
          LogTransferDescriptorLoss();
          continue;
        }
        host_depth_stored = true;
        list.D3DSetComputeRootSignature(host_depth_store_root_signature_.Get());
        D3D12_GPU_DESCRIPTOR_HANDLE edram_uav;
        if (bindless_resources_used_) {
          edram_uav = command_processor_.GetEdramTypedUAV(4).gpu;
        } else {
          WriteEdramUintPow2UAVDescriptor(views[1].cpu, 4);
          edram_uav = views[1].gpu;
        }
        list.D3DSetComputeRootDescriptorTable(2, edram_uav);
        device->CopyDescriptorsSimple(1, views[0].cpu, target->descriptor_srv().GetCPUHandle(),
                                      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        list.D3DSetComputeRootDescriptorTable(1, views[0].gpu);
        const uint32_t render_target_constant =
            GetHostDepthStoreRenderTargetConstant(key.pitch_tiles_at_32bpp(), msaa_2x_supported_);
        // This goes to offset 1 of root parameter 0 and holds for the target, while offset 0 is
        // rewritten for each rectangle below.
        list.D3DSetComputeRoot32BitConstants(0, 1, &render_target_constant, 1);
        TransitionEdramBuffer(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
        transition(*target, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
        command_processor_.BindPipeline(host_depth_store_pipelines_[key.msaa_samples()].Get());
      }
      Transfer::Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
      const uint32_t rectangle_count =
          transfer.GetRectangles(key.base_tiles(), key.pitch_tiles_at_32bpp(), key.msaa_samples(), false, rectangles,
                                 cutout);
      for (uint32_t r = 0; r < rectangle_count; ++r) {
        uint32_t constant = 0, groups_x = 0, groups_y = 0;
        GetHostDepthStoreRectangleDispatch(rectangles[r], key.msaa_samples(), constant, groups_x, groups_y);
        list.D3DSetComputeRoot32BitConstants(0, 1, &constant, 0);
        // Submits the transitions queued above, and any that marking the buffer as modified after
        // the previous dispatch has led to, before this dispatch touches the buffer.
        command_processor_.FlushBarriers();
        list.D3DDispatch(groups_x, groups_y, 1);
        MarkEdramBufferModified(EdramBufferModificationStatus::kViaUnorderedAccess);
      }
    }
  }

  // 2. Transitions of the sources and of the targets, all before the first
  // draw.
  const auto is_earlier_target_with_transfers = [&](uint32_t i, const RenderTarget* target) {
    for (uint32_t j = 0; j < i; ++j) {
      if (render_targets[j] == target && !transfers[j].empty()) return true;
    }
    return false;
  };
  // The opposite case: a target that an earlier target still reads from has to remain a shader
  // resource until step 4 reaches it.
  const auto is_earlier_source = [&](uint32_t i, const RenderTarget* target) {
    for (uint32_t j = 0; j < i; ++j) {
      if (!render_targets[j]) continue;
      for (const Transfer& transfer : transfers[j]) {
        if (transfer.source == target || transfer.host_depth_source == target) return true;
      }
    }
    return false;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (!active(i)) continue;
    for (const Transfer& transfer : transfers[i]) {
      if (!is_earlier_target_with_transfers(i, transfer.source)) {
        transition(*as_target(transfer.source), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
      }
      // A target that is its own host depth source is left out, since its depth is read from the
      // EDRAM copy and the target has to be writable.
      if (transfer.host_depth_source && transfer.host_depth_source != render_targets[i] &&
          !is_earlier_target_with_transfers(i, transfer.host_depth_source)) {
        transition(*as_target(transfer.host_depth_source), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
      }
    }
    // For example, if target 0 reads from target 1, target 1 was made a shader resource at i = 0
    // and is left that way here. Step 4 makes it an attachment after the draws into target 0.
    if (!is_earlier_source(i, render_targets[i])) transition(*target_at(i), attachment_state(*target_at(i)));
  }
  if (host_depth_stored) TransitionEdramBuffer(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  for (uint32_t i = 0; i < count; ++i) {
    if (!render_targets[i]) continue;
    for (const Transfer& transfer : transfers[i]) {
      // The indices live in the targets and may hold values from a previous call. Step 3 takes
      // None to mean not listed yet, so they must be cleared before it starts.
      as_target(transfer.source)->temporary_srv_index = D3D12RenderTarget::kTemporaryIndexNone;
      as_target(transfer.source)->temporary_srv_stencil_index = D3D12RenderTarget::kTemporaryIndexNone;
      if (transfer.host_depth_source) {
        as_target(transfer.host_depth_source)->temporary_srv_index = D3D12RenderTarget::kTemporaryIndexNone;
      }
    }
  }

  // 3. One one-use view for every source view the draws read.
  transfer_descriptors_cpu_.clear();
  const bool edram_srv_listed = host_depth_stored && !bindless_resources_used_;
  // This has to be the first entry, because step 4 finds the EDRAM view at views[0] when resources
  // are not bindless.
  if (edram_srv_listed) transfer_descriptors_cpu_.push_back(edram_r32_srv);
  for (uint32_t i = 0; i < count; ++i) {
    if (!render_targets[i]) continue;
    for (const Transfer& transfer : transfers[i]) {
      D3D12RenderTarget& source = *as_target(transfer.source);
      if (source.temporary_srv_index == D3D12RenderTarget::kTemporaryIndexNone) {
        source.temporary_srv_index = uint32_t(transfer_descriptors_cpu_.size());
        transfer_descriptors_cpu_.push_back(source.descriptor_srv().GetCPUHandle());
        if (source.key().is_depth()) {
          source.temporary_srv_stencil_index = uint32_t(transfer_descriptors_cpu_.size());
          transfer_descriptors_cpu_.push_back(source.descriptor_srv_stencil().GetCPUHandle());
        }
      }
      // The self-referencing case reads the EDRAM view instead and needs no view of the target for
      // it.
      if (transfer.host_depth_source && transfer.host_depth_source != render_targets[i]) {
        D3D12RenderTarget& host = *as_target(transfer.host_depth_source);
        if (host.temporary_srv_index == D3D12RenderTarget::kTemporaryIndexNone) {
          host.temporary_srv_index = uint32_t(transfer_descriptors_cpu_.size());
          transfer_descriptors_cpu_.push_back(host.descriptor_srv().GetCPUHandle());
        }
      }
    }
  }
  // Runs parallel to transfer_descriptors_cpu_, so a temporary index stored in a target selects
  // its view here as well.
  std::vector<D3D12CommandProcessor::DescriptorHandles> views(transfer_descriptors_cpu_.size());
  if (!command_processor_.AllocateOneUseViewDescriptors(uint32_t(views.size()), views.data())) {
    // The draw goes on without this call's transfers and clears.
    LogTransferDescriptorLoss();
    return;
  }
  for (size_t i = 0; i < views.size(); ++i) {
    device->CopyDescriptorsSimple(1, views[i].cpu, transfer_descriptors_cpu_[i], D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }

  // 4. Per render target: its transfers, then its resolve clear.
  bool viewport_set = false;
  // No layout has this index, so the first draw always binds a root signature and marks the
  // parameters stale.
  uint32_t bound_layout = UINT32_MAX;
  // Values last set for the seven parameter bits, as constants or descriptor table addresses. An
  // entry counts only while its bit in stale_parameters is clear.
  std::array<uint64_t, 7> bound_parameters{};
  uint32_t stale_parameters = 0;
  for (uint32_t j = 0; j < count; ++j) {
    if (!active(j)) continue;
    D3D12RenderTarget& target = *target_at(j);
    const RenderTargetKey key = target.key();
    const bool depth = key.is_depth();
    // Brings back a target that step 2 left as a shader resource for an earlier target, or that an
    // earlier draw has read.
    transition(target, attachment_state(target));
    const std::vector<Transfer>& target_transfers = transfers[j];
    if (!target_transfers.empty()) {
      // The bindings made below replace those of the regular draws, so the cached ones must not be
      // assumed to be in place afterwards.
      are_current_command_list_render_targets_valid_ = false;
      if (depth) {
        const D3D12_CPU_DESCRIPTOR_HANDLE dsv = target.descriptor_draw().GetCPUHandle();
        list.D3DOMSetRenderTargets(0, nullptr, false, &dsv);
        // The stencil bit pipelines replace with the reference under a one-bit write mask, so a
        // reference of 0xFF turns on exactly the bit of the pipeline.
        if (!use_stencil_reference_output_) command_processor_.ApplyStencilReference(0xFF);
      } else {
        // Where the target has an integer view, that one is bound, so the shader writes raw bits
        // with no float or normalized conversion.
        const D3D12_CPU_DESCRIPTOR_HANDLE rtv = (target.descriptor_draw_integer() ? target.descriptor_draw_integer()
                                                                                  : target.descriptor_draw())
                                                    .GetCPUHandle();
        list.D3DOMSetRenderTargets(1, &rtv, false, nullptr);
      }
      const uint32_t dest_pitch = key.GetPitchTiles();
      const bool dest_64bpp = key.Is64bpp();

      // The invocations of both passes (the second writes stencil bit by
      // bit where the pixel shader cannot output the stencil reference).
      transfer_invocations_.clear();
      const uint32_t passes = depth && !use_stencil_reference_output_ ? 2 : 1;
      bool stencil_rectangles = false;
      for (uint32_t pass = 0; pass < passes; ++pass) {
        // Sequence indices are numbered anew for each target and pass. The sort runs after both
        // passes and sees the numbers of the last one, which is enough because both passes walk
        // the same sources.
        for (const Transfer& transfer : target_transfers) {
          as_target(transfer.source)->temporary_sequence_index = D3D12RenderTarget::kTemporaryIndexNone;
          if (transfer.host_depth_source) {
            as_target(transfer.host_depth_source)->temporary_sequence_index = D3D12RenderTarget::kTemporaryIndexNone;
          }
        }
        uint32_t next_sequence_index = 0;
        for (const Transfer& transfer : target_transfers) {
          D3D12RenderTarget& source = *as_target(transfer.source);
          // The stencil pass has no use for host depth. Leaving it out also lets transfers that
          // differ only in host depth be merged there.
          RenderTarget* host_depth_source = pass == 0 ? transfer.host_depth_source : nullptr;
          if (host_depth_source &&
              as_target(host_depth_source)->temporary_sequence_index == D3D12RenderTarget::kTemporaryIndexNone) {
            as_target(host_depth_source)->temporary_sequence_index = next_sequence_index++;
          }
          if (source.temporary_sequence_index == D3D12RenderTarget::kTemporaryIndexNone) {
            source.temporary_sequence_index = next_sequence_index++;
          }
          const bool source_depth = source.key().is_depth();
          TransferKind kind;
          if (pass == 1) {
            kind = source_depth ? TransferKind::kDepthIntoStencilBit : TransferKind::kColorIntoStencilBit;
            stencil_rectangles = true;
          } else if (!depth) {
            kind = source_depth ? TransferKind::kDepthIntoColor : TransferKind::kColorIntoColor;
          } else if (host_depth_source) {
            kind = source_depth ? TransferKind::kDepthAndHostDepthIntoDepth : TransferKind::kColorAndHostDepthIntoDepth;
          } else {
            kind = source_depth ? TransferKind::kDepthIntoDepth : TransferKind::kColorIntoDepth;
          }
          const bool host_depth_is_copy = host_depth_source == &target;
          // Zero for a copy loses nothing: the copy comes from the destination itself, whose
          // sample count is already in the key.
          const uint32_t host_samples =
              host_depth_source && !host_depth_is_copy ? host_depth_source->key().msaa_samples() : 0;
          transfer_invocations_.push_back(
              {Transfer(transfer.start_tiles, transfer.end_tiles, transfer.source, host_depth_source),
               TransferPipelineKey::Make(key.msaa_samples(), key.resource_format(), source.key().msaa_samples(),
                                         host_samples, source.key().resource_format(), host_depth_is_copy, kind)});
        }
      }
      // Puts equal keys next to each other to limit pipeline changes, then equal sources to limit
      // view changes, so the loop below can merge neighbors. The sequence index orders sources by
      // first use rather than by address, which keeps the order repeatable.
      std::sort(transfer_invocations_.begin(), transfer_invocations_.end(),
                [&](const TransferInvocation& a, const TransferInvocation& b) {
                  if (a.key.value != b.key.value) return a.key.value < b.key.value;
                  const uint32_t a_index = as_target(a.transfer.source)->temporary_sequence_index;
                  const uint32_t b_index = as_target(b.transfer.source)->temporary_sequence_index;
                  if (a_index != b_index) return a_index < b_index;
                  return a.transfer.start_tiles < b.transfer.start_tiles;
                });

      // Converts guest pixels to host pixels. At a scale of 2 by 2, x = 80 with a width of 160
      // becomes the range from 160 to 480.
      const auto scaled = [&](const Transfer::Rectangle& r) {
        return D3D12_RECT{LONG(r.x * sx), LONG(r.y * sy), LONG((r.x + r.width) * sx), LONG((r.y + r.height) * sy)};
      };
      // The bit draws can only set bits, never reset them, so the stencil of the transferred area
      // must start at zero. Using the same cutout keeps the clear to the area that the draws
      // cover.
      if (stencil_rectangles) {
        std::vector<D3D12_RECT> rects;
        for (const Transfer& transfer : target_transfers) {
          Transfer::Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
          const uint32_t rectangle_count = transfer.GetRectangles(key.base_tiles(), dest_pitch, key.msaa_samples(),
                                                                  dest_64bpp, rectangles, cutout);
          for (uint32_t r = 0; r < rectangle_count; ++r) rects.push_back(scaled(rectangles[r]));
        }
        // An empty list must not reach the clear, because D3D12 takes zero rectangles to mean the
        // whole view.
        if (!rects.empty()) {
          command_processor_.FlushBarriers();
          list.D3DClearDepthStencilView(target.descriptor_draw().GetCPUHandle(), D3D12_CLEAR_FLAG_STENCIL, 0.0f, 0,
                                        uint32_t(rects.size()), rects.data());
        }
      }
      // Set once for the whole call, since the vertex positions below are computed for the same
      // viewport whatever the target.
      if (!viewport_set) {
        viewport_set = true;
        command_processor_.ApplyViewport({0.0f, 0.0f, float(kMaxRenderTargetSize), float(kMaxRenderTargetSize), 0.0f,
                                          1.0f});
        command_processor_.ApplyScissor({0, 0, LONG(kMaxRenderTargetSize), LONG(kMaxRenderTargetSize)});
      }

      for (size_t first = 0; first < transfer_invocations_.size();) {
        const TransferInvocation& head = transfer_invocations_[first];
        size_t end = first + 1;
        // Extends the group while pipeline and sources match, so that several tile ranges become
        // one draw.
        while (end < transfer_invocations_.size() && transfer_invocations_[end].key == head.key &&
               transfer_invocations_[end].transfer.AreSourcesSame(head.transfer)) {
          ++end;
        }
        transfer_rectangles_.clear();
        for (size_t i = first; i < end; ++i) {
          Transfer::Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
          const uint32_t rectangle_count = transfer_invocations_[i].transfer.GetRectangles(
              key.base_tiles(), dest_pitch, key.msaa_samples(), dest_64bpp, rectangles, cutout);
          transfer_rectangles_.insert(transfer_rectangles_.end(), rectangles, rectangles + rectangle_count);
        }
        // Moved forward before any of the continue statements below, so a skipped group cannot be
        // visited again.
        first = end;
        // Fully inside the clear rectangle: nothing to draw.
        if (transfer_rectangles_.empty()) continue;
        const uint32_t layout = GetTransferBindingLayout(head.key);
        const uint32_t used = kTransferUsedRootParameters[layout];
        D3D12RenderTarget& source = *as_target(head.transfer.source);
        const bool host_depth_is_copy = head.key.host_depth_source_is_copy();
        // The source may have been drawn to as an earlier target in this loop, in which case step
        // 2 left this transition to be done here.
        transition(source, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        if (host_depth_is_copy) {
          TransitionEdramBuffer(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        } else if (head.transfer.host_depth_source) {
          transition(*as_target(head.transfer.host_depth_source), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        }
        // The host depth copy is in the EDRAM buffer only when it was stored.
        if (host_depth_is_copy && !host_depth_stored) continue;
        // A rectangle is two triangles: 6 vertices of two 4-byte floats make 48 bytes, with a
        // stride of 8.
        const uint64_t vertex_size = uint64_t(transfer_rectangles_.size()) * 48;
        D3D12_GPU_VIRTUAL_ADDRESS vertex_address = 0;
        auto* vertices = reinterpret_cast<float*>(transfer_vertex_buffer_pool_->Request(
            command_processor_.GetCurrentSubmission(), vertex_size, 4, nullptr, nullptr, &vertex_address));
        if (!vertices) continue;
        for (const Transfer::Rectangle& r : transfer_rectangles_) {
          // Maps host pixels to clip space for a viewport of 16384 by 16384 at the origin: pixel 0
          // gives -1, 8192 gives 0 and 16384 gives 1. Unscaled, x = 80 with a width of 160 runs
          // from -0.990234375 to -0.970703125. Y is flipped because clip space points up.
          const float x0 = float(r.x * sx) / 8192.0f - 1.0f;
          const float y0 = 1.0f - float(r.y * sy) / 8192.0f;
          const float x1 = x0 + float(r.width * sx) / 8192.0f;
          const float y1 = y0 - float(r.height * sy) / 8192.0f;
          const float corners[12] = {x0, y0, x1, y0, x0, y1, x0, y1, x1, y0, x1, y1};
          std::memcpy(vertices, corners, sizeof(corners));
          vertices += 12;
        }
        command_processor_.ApplyPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const D3D12_VERTEX_BUFFER_VIEW vertex_view = {vertex_address, uint32_t(vertex_size), 8};
        list.D3DIASetVertexBuffers(0, 1, &vertex_view);
        const ComPtr<ID3D12PipelineState>* pipelines = GetTransferPipelines(head.key);
        // Creation failed now or earlier, so this group is dropped and the remaining ones go on.
        if (!pipelines) continue;
        if (layout != bound_layout) {
          bound_layout = layout;
          command_processor_.BindGraphicsRootSignature(transfer_root_signatures_[layout].Get());
          // Setting a different root signature invalidates the root arguments, so all seven bits
          // are marked for setting again even if their values stay the same.
          stale_parameters = 0x7F;
        }
        // Root parameters whose value changed (or everything after a new
        // root signature): a parameter's index is the number of lower used
        // bits.
        const auto parameter_index = [&](uint32_t bit) { return uint32_t(std::popcount(used & ((1u << bit) - 1))); };
        const auto set_constant = [&](uint32_t bit, uint32_t value) {
          // Does nothing if the layout lacks the parameter, or if the value is already bound and
          // not stale. Callers can thus offer a value without checking the layout first.
          if (!(used & (1u << bit)) || (!(stale_parameters & (1u << bit)) && bound_parameters[bit] == value)) return;
          stale_parameters &= ~(1u << bit);
          bound_parameters[bit] = value;
          list.D3DSetGraphicsRoot32BitConstants(parameter_index(bit), 1, &value, 0);
        };
        const auto set_table = [&](uint32_t bit, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
          if (!(used & (1u << bit)) || (!(stale_parameters & (1u << bit)) && bound_parameters[bit] == handle.ptr)) {
            return;
          }
          stale_parameters &= ~(1u << bit);
          bound_parameters[bit] = handle.ptr;
          list.D3DSetGraphicsRootDescriptorTable(parameter_index(bit), handle);
        };
        const uint32_t dest_base = key.base_tiles();
        if (used & (1u << 6)) {
          const RenderTargetKey host = host_depth_is_copy ? key : head.transfer.host_depth_source->key();
          // Packs the destination pitch into bits 0 to 9, the host depth pitch into bits 10 to 19
          // and the base difference into bits 20 to 31. Both pitches must stay below 1024 or they
          // would spill into the next field. For a copy the difference is 0, as both keys are the
          // same.
          set_constant(6, dest_pitch | host.pitch_tiles_at_32bpp() << 10 | ((dest_base - host.base_tiles()) & 0xFFF)
                                                                               << 20);
        }
        if (used & (1u << 5)) {
          D3D12_GPU_DESCRIPTOR_HANDLE host_view;
          if (host_depth_is_copy) {
            host_view = bindless_resources_used_ ? command_processor_.GetEdramTypedSRV(2).gpu : views[0].gpu;
          } else {
            host_view = views[as_target(head.transfer.host_depth_source)->temporary_srv_index].gpu;
          }
          set_table(5, host_view);
        }
        // Same packing for the main source. The base difference wraps modulo 4096: a destination
        // base of 0 and a source base of 256 give -256, stored as 3840.
        set_constant(4, dest_pitch | source.key().GetPitchTiles() << 10 |
                            ((dest_base - source.key().base_tiles()) & 0xFFF) << 20);
        if (source.key().is_depth()) {
          set_table(3, views[source.temporary_srv_stencil_index].gpu);
          set_table(2, views[source.temporary_srv_index].gpu);
        } else {
          set_table(1, views[source.temporary_srv_index].gpu);
        }
        // The transitions of the source, host depth and EDRAM buffer are still only queued at this
        // point and have to take effect before the draw reads them.
        command_processor_.FlushBarriers();
        const uint32_t vertex_count = uint32_t(transfer_rectangles_.size() * 6);
        if (kTransferKinds[uint32_t(head.key.kind())].output == TransferOutputKind::kStencilBit) {
          // Draws the same vertices eight times. The mask tells the shader which bit to test, and
          // the pipeline with the same index lets only that bit be written.
          for (uint32_t bit = 0; bit < 8; ++bit) {
            const uint32_t mask = 1u << bit;
            list.D3DSetGraphicsRoot32BitConstants(0, 1, &mask, 0);
            command_processor_.BindPipeline(pipelines[bit].Get());
            list.D3DDrawInstanced(vertex_count, 1, 0, 0);
          }
          // The loop writes parameter 0 without going through set_constant, so it is marked as no
          // longer matching the recorded value.
          stale_parameters |= 1;
        } else {
          command_processor_.BindPipeline(pipelines[0].Get());
          list.D3DDrawInstanced(vertex_count, 1, 0, 0);
        }
      }
    }
    // Comes after the transfers into this target, which have left the rectangle out. It also runs
    // for targets that had no transfers.
    if (clear) RecordResolveClear(target, resolve_clear_values[j], *resolve_clear_rectangle);
  }
}

}  // namespace qel::gpu::d3d12
