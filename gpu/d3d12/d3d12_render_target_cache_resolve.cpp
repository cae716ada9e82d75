// Resolves: the dump of host render targets into the EDRAM buffer, the copy
// of the resolve rectangle into guest memory with the copy compute shaders,
// and the clears that go with it.

#include <algorithm>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_recorded_command_list.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_texture_cache.h"

namespace qel::gpu::d3d12 {

// Turns the resolve described by the guest registers into deferred GPU commands, in a fixed order:
// host render targets are written into the EDRAM buffer, that buffer is copied to guest memory,
// and only then is the source cleared, since an earlier clear would destroy what is being copied.
// Resolve drives the sequence; on the host render target path it tries TryDirectHostResolve first
// and otherwise calls DumpRenderTargets itself. On the interlock path there is nothing to dump,
// and ResolveClearInterlock clears the EDRAM buffer with compute shaders. The steps share the
// tracked EDRAM buffer state, and barriers they queue must be flushed before the dispatch that
// relies on them.
bool D3D12RenderTargetCache::Resolve(IPhysicalMemory& memory, D3D12SharedMemory& shared_memory,
                                     D3D12TextureCache& texture_cache, uint32_t& written_address,
                                     uint32_t& written_length) {
  // Zeroed before any early return, so a caller sees a nonzero length only when a copy was really
  // recorded. A resolve that only clears can return true with a length of 0.
  written_address = 0;
  written_length = 0;
  const bool fixed_truncated = IsFixed16TruncatedToMinus1To1();
  draw_state::ResolveRequest request;
  if (!draw_state::GetResolveInfo(settings(), registers(), memory, draw_resolution_scale_x(),
                                  draw_resolution_scale_y(), fixed_truncated, fixed_truncated, request)) {
    return false;
  }
  // An empty rectangle counts as success and skips the clears as well as the copy.
  if (!request.coordinates.width_8px() || !request.height_8px) return true;

  RecordedCommandList& list = command_processor_.GetDeferredCommandList();
  const uint32_t scale_x = draw_resolution_scale_x(), scale_y = draw_resolution_scale_y();
  const bool scaled = IsDrawResolutionScaled();
  bool result = true;
  if (request.dest_modified_length) {
    draw_state::ResolveCopyShaderConstants constants;
    uint32_t groups_x = 0, groups_y = 0;
    const uint32_t shader = request.GetCopyShader(scale_x, scale_y, constants, groups_x, groups_y);
    if (shader >= draw_state::kResolveCopyShaderCount || !resolve_copy_pipelines_[shader]) {
      // A missing copy shader or pipeline fails the copy but not the whole call: the result
      // becomes false and the clears below still run. The direct returns further down skip the
      // clears too.
      result = false;
    } else {
      if (path_ == Path::kHostRenderTargets) {
        bool dumped = false;
        if (settings().direct_host_resolve.Get()) {
          dumped = TryDirectHostResolve(request, shader, scaled);
          // Counts one success or one fallback per attempt, depending on whether the ordinary dump
          // below is still needed.
          ++(dumped ? resolve_statistics_.direct_successes : resolve_statistics_.direct_fallbacks);
        }
        if (!dumped) {
          const draw_state::TileSpan span = request.GetCopyEDRAMTileSpan();
          if (!DumpRenderTargets(span.first_tile, span.row_length, span.rows, span.pitch)) {
            QEL_LOG(g_log, log::kError, "D3D12RenderTargetCache: Failed to dump host render targets for resolve");
            return false;
          }
        }
      }
      const uint32_t start = request.dest_modified_start, length = request.dest_modified_length;
      // The scaled branch commits only the modified bytes, but makes current a range that begins
      // at dest_base, because the scaled shader is given no base and the view has to start there.
      // With base 0x1000, start 0x1400 and length 0x800, 0x800 bytes are committed and the current
      // range is 0xC00 bytes long.
      const bool obtained =
          scaled ? texture_cache.CommitScaledResolveMemory(start, length, 0) &&
                       texture_cache.MakeScaledResolveRangeCurrent(request.dest_base,
                                                                   start + length - request.dest_base, 0)
                 : shared_memory.RequestRange(start, length);
      if (!obtained) {
        QEL_LOG(g_log, log::kError, "D3D12RenderTargetCache: Failed to obtain the resolve destination memory region");
        return false;
      }
      const draw_state::ResolveCopyShaderTraits& traits = draw_state::kResolveCopyShaderInfo[shader];
      const bool source_raw = traits.values[0] != 0;
      const uint32_t source_log2 = traits.values[1];
      const uint32_t dest_log2 = traits.values[2];
      // Bindless: the unscaled copy takes only system views.
      const uint32_t view_count = bindless_resources_used_ ? (scaled ? 1 : 0) : 2;
      // Slot 0 is the destination and slot 1 the source. The bindless scaled copy allocates slot 0
      // alone, as its source is a system view.
      D3D12CommandProcessor::DescriptorHandles views[2] = {};
      if (view_count && !command_processor_.AllocateOneUseViewDescriptors(view_count, views)) {
        result = false;
      } else {
        D3D12_GPU_DESCRIPTOR_HANDLE dest_view, source_view;
        // Only the scaled view creation can clear this flag. It is tested before any copy state is
        // recorded, so a failure leaves no half-built dispatch in the list.
        bool views_made = true;
        if (scaled) {
          views_made = texture_cache.CreateCurrentScaledResolveRangeUintPow2UAV(views[0].cpu, dest_log2);
          dest_view = views[0].gpu;
        } else if (bindless_resources_used_) {
          dest_view = command_processor_.GetSharedMemoryTypedUAV(dest_log2).gpu;
        } else {
          shared_memory.WriteTypedUAV(views[0].cpu, dest_log2);
          dest_view = views[0].gpu;
        }
        // Raw sources use the raw view; the others use a typed view whose element size comes from
        // the shader's traits, so view and shader must agree on source_log2.
        if (bindless_resources_used_) {
          source_view = source_raw ? command_processor_
                                         .GetSystemViewHandles(D3D12CommandProcessor::kSystemViewEdramRawSRV)
                                         .second
                                   : command_processor_.GetEdramTypedSRV(source_log2).gpu;
        } else {
          if (source_raw) {
            WriteEdramRawSRVDescriptor(views[1].cpu);
          } else {
            WriteEdramUintPow2SRVDescriptor(views[1].cpu, source_log2);
          }
          source_view = views[1].gpu;
        }
        if (!views_made) {
          result = false;
        } else {
          if (scaled) {
            texture_cache.TransitionCurrentScaledResolveRange(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
          } else {
            shared_memory.SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
          }
          // The dump leaves the buffer in the unordered access state, so this transition also
          // makes its writes visible to the copy shader's reads. It takes effect at FlushBarriers,
          // which therefore has to precede the dispatch.
          TransitionEdramBuffer(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
          list.D3DSetComputeRootSignature(resolve_copy_root_signature_.Get());
          list.D3DSetComputeRootDescriptorTable(2, source_view);
          list.D3DSetComputeRootDescriptorTable(1, dest_view);
          // Scaled copies have no base word.
          const uint32_t words[5] = {constants.edram_layout, constants.coordinates, constants.dest_info,
                                     constants.dest_coordinate_info, request.dest_base};
          list.D3DSetComputeRoot32BitConstants(0, scaled ? 4 : 5, words, 0);
          command_processor_.BindPipeline(resolve_copy_pipelines_[shader].Get());
          command_processor_.FlushBarriers();
          list.D3DDispatch(groups_x, groups_y, 1);
          // No state transition follows the copy, so its writes are noted as pending on whichever
          // resource received them, to let later users of that memory synchronize with them.
          if (scaled) {
            texture_cache.MarkCurrentScaledResolveRangeUAVWritesCommitNeeded();
          } else if (shared_memory.GetBufferState() == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
            shared_memory.MarkUnorderedAccessWritesPending();
          }
          // Reached only once the dispatch is recorded, so failed copies neither mark the range as
          // resolved nor report a written range.
          texture_cache.MarkRangeAsResolved(start, length);
          written_address = start;
          written_length = length;
        }
      }
    }
  }

  const bool clear_depth = request.IsClearingDepth();
  const bool clear_color = request.IsClearingColor();
  // Returns the copy's result rather than plain true, so a failed copy is still reported when
  // there is nothing to clear.
  if (!clear_depth && !clear_color) return result;
  if (path_ == Path::kPixelShaderInterlock) {
    if (!ResolveClearInterlock(request)) result = false;
    return result;
  }
  Transfer::Rectangle rectangle;
  RenderTarget* depth_target = nullptr;
  RenderTarget* color_target = nullptr;
  // Index 0 is depth and index 1 is color here, in targets and in clear_values;
  // PerformTransfersAndResolveClears receives the three as parallel arrays, so the order must
  // match.
  std::vector<Transfer>& depth_transfers = resolve_clear_transfers_[0];
  std::vector<Transfer>& color_transfers = resolve_clear_transfers_[1];
  depth_transfers.clear();
  color_transfers.clear();
  if (PrepareHostRenderTargetsResolveClear(request, rectangle, depth_target, depth_transfers, color_target,
                                           color_transfers)) {
    RenderTarget* targets[2] = {depth_target, color_target};
    const draw_state::ResolveClearShaderConstants color = request.GetColorClearShaderConstants();
    // The color clear is packed low word first: words 0x11111111 and 0x22222222 become
    // 0x2222222211111111.
    const uint64_t clear_values[2] = {request.depth_clear,
                                      color.clear_value[0] | (uint64_t(color.clear_value[1]) << 32)};
    PerformTransfersAndResolveClears(2, targets, resolve_clear_transfers_.data(), clear_values, &rectangle);
  }
  return result;
}

// Clears depth, color or both directly in the EDRAM buffer with one dispatch apiece. It returns
// false before recording anything if the root signature or the descriptor is unavailable.
bool D3D12RenderTargetCache::ResolveClearInterlock(const draw_state::ResolveRequest& request) {
  if (!interlock_clear_root_signature_) return false;
  D3D12_GPU_DESCRIPTOR_HANDLE edram_uav;
  if (bindless_resources_used_) {
    edram_uav = command_processor_.GetEdramTypedUAV(4).gpu;
  } else {
    D3D12CommandProcessor::DescriptorHandles view;
    if (!command_processor_.AllocateOneUseViewDescriptors(1, &view)) return false;
    WriteEdramUintPow2UAVDescriptor(view.cpu, 4);
    edram_uav = view.gpu;
  }
  // A buffer already in the unordered access state gets no transition, so nothing would order the
  // clear after earlier interlock writes; committing those writes covers that case. In other
  // states the transition does the ordering.
  if (edram_buffer_state_ == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    CommitEdramBufferUAVWrites(EdramBufferModificationStatus::kViaPixelShaderInterlock);
  } else {
    TransitionEdramBuffer(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  RecordedCommandList& list = command_processor_.GetDeferredCommandList();
  list.D3DSetComputeRootSignature(interlock_clear_root_signature_.Get());
  list.D3DSetComputeRootDescriptorTable(1, edram_uav);
  const auto [groups_x, groups_y] = request.GetClearShaderGroupCount(draw_resolution_scale_x(),
                                                                     draw_resolution_scale_y());
  const bool clear_depth = request.IsClearingDepth();
  if (clear_depth) {
    const draw_state::ResolveClearShaderConstants constants = request.GetDepthClearShaderConstants();
    list.D3DSetComputeRoot32BitConstants(0, 4, &constants, 0);
    command_processor_.BindPipeline(interlock_clear_pipelines_[0].Get());
    command_processor_.FlushBarriers();
    list.D3DDispatch(groups_x, groups_y, 1);
  }
  if (request.IsClearingColor()) {
    const draw_state::ResolveClearShaderConstants constants = request.GetColorClearShaderConstants();
    // After a depth clear the coordinates word stays set.
    list.D3DSetComputeRoot32BitConstants(0, clear_depth ? 3 : 4, &constants, 0);
    // Pipeline 0 serves both depth and 32bpp color; pipeline 1 is for 64bpp color.
    command_processor_.BindPipeline(interlock_clear_pipelines_[request.color_layout.is_64bpp() ? 1 : 0].Get());
    command_processor_.FlushBarriers();
    list.D3DDispatch(groups_x, groups_y, 1);
  }
  // The latest writes now come from compute shaders, so the recorded status has to change from the
  // interlock one.
  MarkEdramBufferModified(EdramBufferModificationStatus::kViaUnorderedAccess);
  return true;
}

// Checks that the pipelines for the whole span exist before recording any commands, so a refusal
// by these checks leaves the command list untouched and the caller can fall back to the ordinary
// dump.
bool D3D12RenderTargetCache::TryDirectHostResolve(const draw_state::ResolveRequest& request,
                                                  uint32_t copy_shader_index, bool is_scaled) {
  ++resolve_statistics_.direct_attempts;
  // Both direct host resolve root signatures are the copy one.
  if (!resolve_copy_root_signature_) return false;
  const draw_state::TileSpan span = request.GetCopyEDRAMTileSpan();
  GetResolveCopyDispatchesToDump(span.first_tile, span.row_length, span.rows, span.pitch, dump_rectangles_,
                                 dump_dispatches_);
  // An empty span is a refusal here, while DumpRenderTargets treats it as success, so the caller's
  // fallback settles that case.
  if (dump_dispatches_.empty()) return false;
  for (const ResolveCopyDumpRectangle& rectangle : dump_rectangles_) {
    if (!rectangle.render_target) return false;
    const DumpPipelineKey key = DumpPipelineKey::FromRenderTarget(rectangle.render_target->key());
    // The 64-bit key holds the dump key in its low bits, the copy shader index in bits 32 to 39
    // and the scaled flag in bit 40. Shader 5 with scaling adds 0x10500000000 to the dump key.
    if (!GetOrCreateDumpPipeline(key) ||
        !GetDirectHostResolvePipeline(uint64_t{key.value} | uint64_t{copy_shader_index & 0xFF} << 32 |
                                      uint64_t{is_scaled ? 1u : 0u} << 40)) {
      return false;
    }
  }
  return DumpRenderTargets(span.first_tile, span.row_length, span.rows, span.pitch);
}

// Works in two passes: the first gathers barriers, descriptors and one invocation per rectangle,
// the second records sorted dispatches and skips root arguments that have not changed. The
// rectangle and dispatch lists are members refilled on entry, so earlier contents are lost.
bool D3D12RenderTargetCache::DumpRenderTargets(uint32_t dump_base, uint32_t dump_row_length_used, uint32_t dump_rows,
                                               uint32_t dump_pitch) {
  GetResolveCopyDispatchesToDump(dump_base, dump_row_length_used, dump_rows, dump_pitch, dump_rectangles_,
                                 dump_dispatches_);
  // With no host render target owning any of the span, the EDRAM buffer is used as it stands.
  if (dump_rectangles_.empty()) return true;
  const auto as_target = [](RenderTarget* target) { return static_cast<D3D12RenderTarget*>(target); };
  // Several rectangles can share one target, so the indices are reset in a separate pass first.
  // Values left from an earlier dump would point into a descriptor list that no longer exists.
  for (const ResolveCopyDumpRectangle& rectangle : dump_rectangles_) {
    D3D12RenderTarget* target = as_target(rectangle.render_target);
    target->temporary_srv_index = D3D12RenderTarget::kTemporaryIndexNone;
    target->temporary_srv_stencil_index = D3D12RenderTarget::kTemporaryIndexNone;
    target->temporary_sequence_index = D3D12RenderTarget::kTemporaryIndexNone;
  }
  TransitionEdramBuffer(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);

  dump_invocations_.clear();
  dump_descriptors_cpu_.clear();
  uint32_t next_sequence = 0;
  bool any_32bpp = false, any_64bpp = false;
  for (uint32_t i = 0; i < dump_rectangles_.size(); ++i) {
    D3D12RenderTarget& target = *as_target(dump_rectangles_[i].render_target);
    // Updating the tracked state at once keeps a target shared by several rectangles from being
    // transitioned twice.
    if (target.resource_state() != D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE) {
      command_processor_.QueueTransitionBarrier(target.resource(), target.resource_state(),
                                                D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
      target.set_resource_state(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    }
    if (target.temporary_sequence_index == D3D12RenderTarget::kTemporaryIndexNone) {
      target.temporary_sequence_index = next_sequence++;
    }
    if (target.temporary_srv_index == D3D12RenderTarget::kTemporaryIndexNone) {
      // The index is valid for both dump_descriptors_cpu_ and views, which are copied one to one
      // later. Depth targets take a second slot for stencil.
      target.temporary_srv_index = uint32_t(dump_descriptors_cpu_.size());
      dump_descriptors_cpu_.push_back(target.descriptor_srv().GetCPUHandle());
      if (target.key().is_depth()) {
        target.temporary_srv_stencil_index = uint32_t(dump_descriptors_cpu_.size());
        dump_descriptors_cpu_.push_back(target.descriptor_srv_stencil().GetCPUHandle());
      }
    }
    const DumpPipelineKey key = DumpPipelineKey::FromRenderTarget(target.key());
    (key.Is64bpp() ? any_64bpp : any_32bpp) = true;
    dump_invocations_.push_back({i, key});
  }
  const uint32_t edram_r32_index = uint32_t(dump_descriptors_cpu_.size());
  const uint32_t view_increment = command_processor_.GetProvider().GetDescriptorSizeView();
  if (!bindless_resources_used_) {
    if (any_32bpp) {
      dump_descriptors_cpu_.push_back(
          {edram_buffer_descriptor_heap_start_.ptr + size_t{kEdramR32UintUAV} * view_increment});
    }
    if (any_64bpp) {
      dump_descriptors_cpu_.push_back(
          {edram_buffer_descriptor_heap_start_.ptr + size_t{kEdramR32G32UintUAV} * view_increment});
    }
  }
  // The 64bpp view follows the 32bpp one only if that was added. A color target in slot 0 and a
  // depth target in slots 1 and 2 put the first EDRAM view at 3; the 64bpp view is then at 4, or
  // at 3 when nothing is 32bpp.
  const uint32_t edram_r32g32_index = edram_r32_index + (any_32bpp ? 1 : 0);
  std::vector<D3D12CommandProcessor::DescriptorHandles> views(dump_descriptors_cpu_.size());
  if (!command_processor_.AllocateOneUseViewDescriptors(uint32_t(views.size()), views.data())) return false;
  ID3D12Device* device = command_processor_.GetDevice();
  for (size_t i = 0; i < views.size(); ++i) {
    device->CopyDescriptorsSimple(1, views[i].cpu, dump_descriptors_cpu_[i], D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }

  // Groups invocations by pipeline, then by target, then by position, to cut down on state
  // changes. Only the invocations move; rectangle_index still refers to the unsorted rectangle
  // list, which the dispatches index as well.
  std::sort(dump_invocations_.begin(), dump_invocations_.end(),
            [this, &as_target](const DumpInvocation& a, const DumpInvocation& b) {
              if (a.key.value != b.key.value) return a.key.value < b.key.value;
              const ResolveCopyDumpRectangle& ra = dump_rectangles_[a.rectangle_index];
              const ResolveCopyDumpRectangle& rb = dump_rectangles_[b.rectangle_index];
              const uint32_t sa = as_target(ra.render_target)->temporary_sequence_index;
              const uint32_t sb = as_target(rb.render_target)->temporary_sequence_index;
              if (sa != sb) return sa < sb;
              if (ra.row_first != rb.row_first) return ra.row_first < rb.row_first;
              return ra.row_first_start < rb.row_first_start;
            });

  RecordedCommandList& list = command_processor_.GetDeferredCommandList();
  const uint32_t scale_x = draw_resolution_scale_x(), scale_y = draw_resolution_scale_y();
  bool result = true;
  ID3D12RootSignature* bound_root_signature = nullptr;
  // What each parameter last got; UINT64_MAX for stale.
  uint64_t bound_uav = UINT64_MAX, bound_pitches = UINT64_MAX, bound_stencil = UINT64_MAX,
           bound_source = UINT64_MAX, bound_offsets = UINT64_MAX;
  for (const DumpInvocation& invocation : dump_invocations_) {
    ID3D12PipelineState* pipeline = GetOrCreateDumpPipeline(invocation.key);
    if (!pipeline) {
      // Skips just this rectangle; the rest are still dumped, but the caller is told the dump is
      // incomplete.
      result = false;
      continue;
    }
    command_processor_.BindPipeline(pipeline);
    const ResolveCopyDumpRectangle& rectangle = dump_rectangles_[invocation.rectangle_index];
    const D3D12RenderTarget& target = *as_target(rectangle.render_target);
    const RenderTargetKey key = target.key();
    const bool depth = invocation.key.is_depth();
    const bool is_64bpp = invocation.key.Is64bpp();
    ID3D12RootSignature* root_signature = GetDumpRootSignature(depth);
    if (root_signature != bound_root_signature) {
      list.D3DSetComputeRootSignature(root_signature);
      bound_root_signature = root_signature;
      // Setting a different root signature invalidates all root arguments in D3D12, so forgetting
      // one of these would leave a parameter unset for the next dispatch.
      bound_uav = bound_pitches = bound_stencil = bound_source = bound_offsets = UINT64_MAX;
    }
    D3D12_GPU_DESCRIPTOR_HANDLE uav;
    if (bindless_resources_used_) {
      // 3 and 2 are the log2 element sizes, 8 and 4 bytes, matching the R32G32 and R32 views of
      // the other branch.
      uav = command_processor_.GetEdramTypedUAV(is_64bpp ? 3 : 2).gpu;
    } else {
      uav = views[is_64bpp ? edram_r32g32_index : edram_r32_index].gpu;
    }
    if (uav.ptr != bound_uav) {
      // The depth signature has the stencil table at parameter 2, which moves the pitches from 2
      // to 3 and this table from 3 to 4.
      list.D3DSetComputeRootDescriptorTable(depth ? 4 : 3, uav);
      bound_uav = uav.ptr;
    }
    // Two 10-bit pitches in tiles, destination low and source above it: 80 and 40 give 80 + 40 *
    // 1024 = 41040.
    const uint32_t pitches = (dump_pitch & 0x3FF) | ((key.GetPitchTiles() & 0x3FF) << 10);
    if (pitches != bound_pitches) {
      list.D3DSetComputeRoot32BitConstants(depth ? 3 : 2, 1, &pitches, 0);
      bound_pitches = pitches;
    }
    if (depth) {
      const D3D12_GPU_DESCRIPTOR_HANDLE stencil = views[target.temporary_srv_stencil_index].gpu;
      if (stencil.ptr != bound_stencil) {
        list.D3DSetComputeRootDescriptorTable(2, stencil);
        bound_stencil = stencil.ptr;
      }
    }
    const D3D12_GPU_DESCRIPTOR_HANDLE source = views[target.temporary_srv_index].gpu;
    if (source.ptr != bound_source) {
      list.D3DSetComputeRootDescriptorTable(1, source);
      bound_source = source.ptr;
    }
    for (const ResolveCopyDispatch& dispatch : dump_dispatches_) {
      if (dispatch.rectangle_index != invocation.rectangle_index) continue;
      // The low 12 bits are the destination tile, wrapping at 4096, and the target's base tile
      // sits above them. Base 2, dump_base 0x7F0 and a start offset of 0x20 give 0x2810.
      const uint32_t offsets = (key.base_tiles() << 12) | ((dump_base + dispatch.start_tile_offset) & 0xFFF);
      if (offsets != bound_offsets) {
        list.D3DSetComputeRoot32BitConstants(0, 1, &offsets, 0);
        bound_offsets = offsets;
      }
      command_processor_.FlushBarriers();
      // A 32bpp tile takes twice as many groups across as a 64bpp one. Three tiles at a horizontal
      // scale of 2 need 12 groups for 32bpp and 6 for 64bpp.
      list.D3DDispatch(scale_x * dispatch.width_tiles * (is_64bpp ? 1 : 2), scale_y * dispatch.height_tiles, 1);
    }
    MarkEdramBufferModified(EdramBufferModificationStatus::kViaUnorderedAccess);
  }
  return result;
}

}  // namespace qel::gpu::d3d12
