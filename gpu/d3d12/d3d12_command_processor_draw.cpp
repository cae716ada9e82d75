// Draw support of the command processor: register writes that outdate its
// constant and texture bindings, the end of a primary buffer and shader
// loading.

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/core/shared_memory.h"
#include "gpu/core/texture_cache.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_primitive_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_texture_cache.h"

namespace qel::gpu::d3d12 {

// Turns guest draw state into recorded Direct3D 12 commands. IssueDraw is the path through it: it
// decides what the draw does, opens a submission, has the indices processed, settles render
// targets and pipeline, then updates textures, fixed-function state, constants and bindings before
// the residency requests and the draw itself. Order matters, because later steps read what earlier
// ones left in the caches, and queued barriers must be flushed before the command that needs them.
// Viewport, blend factor, stencil references and bound pipeline are remembered between draws so
// that unchanged values are not worked out or recorded again.
Shader* D3D12CommandProcessor::LoadShader(uint32_t shader_type, uint32_t, const uint32_t* microcode,
                                          uint32_t dword_count) {
  if (!pipeline_cache_) return nullptr;
  return pipeline_cache_->LoadShader(xenos::ShaderType(shader_type), microcode, dword_count);
}

// With nothing open there is nothing to hold back, so the answer is yes. With asynchronous shader
// compilation off, an open submission has to stay open while the pipeline cache still has a
// creation pending.
bool D3D12CommandProcessor::CanEndSubmissionImmediately() const {
  if (!submission_open_) return true;
  if (GetXenosSettings().async_shader_compilation.Get()) return true;
  return !pipeline_cache_ || !pipeline_cache_->HasPendingCreation();
}

void D3D12CommandProcessor::OnPrimaryBufferEnd() {
  if (d3d12_driver_.d3d12_settings().submit_on_primary_buffer_end.Get() && submission_open_ &&
      CanEndSubmissionImmediately()) {
    EndSubmission(false);
  }
}

void D3D12CommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  WriteDrawRegister(index, value, frame_open_, texture_cache_.get());
}

void D3D12CommandProcessor::WriteRegistersFromMem(uint32_t first, const uint32_t* source, uint32_t count) {
  WriteDrawRegistersFromMem(first, source, count, frame_open_, texture_cache_.get());
}

// Draw steps.

bool D3D12CommandProcessor::GetDrawTopology(PrimitiveType host_type, uint32_t host_vertex_shader_type,
                                            bool adaptive, D3D12_PRIMITIVE_TOPOLOGY& topology_out) {
  // Types 1 to 6 are drawn as patches, so the same host primitive type maps differently on the two
  // sides: a triangle list is a patch list of 3 control points here and a plain triangle list
  // below.
  const bool tessellated = host_vertex_shader_type >= 1 && host_vertex_shader_type <= 6;
  if (tessellated) {
    switch (host_type) {
      case PrimitiveType::kTriangleList: topology_out = D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST; return true;
      case PrimitiveType::kQuadList: topology_out = D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST; return true;
      // Adaptive tessellation feeds three control points for a triangle patch and four for a quad
      // patch, while the other modes feed one per patch. IssueDraw passes adaptive when the
      // processed tessellation mode is 2.
      case PrimitiveType::kTrianglePatch:
        topology_out = adaptive ? D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST
                                : D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST;
        return true;
      case PrimitiveType::kQuadPatch:
        topology_out = adaptive ? D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST
                                : D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST;
        return true;
      default:
        QEL_LOG(g_log, log::kError,
                "Host tessellated primitive type {} returned by the primitive processor is not supported by the "
                "Direct3D 12 command processor",
                uint32_t(host_type));
        return false;
    }
  }
  switch (host_type) {
    case PrimitiveType::kPointList: topology_out = D3D_PRIMITIVE_TOPOLOGY_POINTLIST; return true;
    case PrimitiveType::kLineList: topology_out = D3D_PRIMITIVE_TOPOLOGY_LINELIST; return true;
    case PrimitiveType::kLineStrip: topology_out = D3D_PRIMITIVE_TOPOLOGY_LINESTRIP; return true;
    // Rectangles are expanded by a geometry shader from their triangles.
    case PrimitiveType::kTriangleList:
    case PrimitiveType::kRectangleList: topology_out = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST; return true;
    case PrimitiveType::kTriangleStrip: topology_out = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP; return true;
    // Four vertices per quad, expanded by a geometry shader.
    case PrimitiveType::kQuadList: topology_out = D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ; return true;
    // Patch types end up here when the vertex shader type is outside 1 to 6. The output stays
    // unwritten on failure, and IssueDraw gives up the draw.
    default:
      QEL_LOG(g_log, log::kError,
              "Host primitive type {} returned by the primitive processor is not supported by the Direct3D 12 "
              "command processor",
              uint32_t(host_type));
      return false;
  }
}

// Gives what is left of this frame's allowance for waiting on pipelines, in whole milliseconds.
// The first call in a new frame clears the accumulated time. With a limit of 8 ms and 5,300,000 ns
// already spent, 2,700,000 ns remain and the result is 2; less than one millisecond left counts as
// none.
uint32_t D3D12CommandProcessor::GetPipelineWaitBudgetMs() {
  if (pipeline_wait_frame_ != frame_current_) {
    pipeline_wait_frame_ = frame_current_;
    pipeline_wait_accumulated_ns_ = 0;
  }
  // A negative setting counts as zero. The widening comes before the multiplication because a
  // 32-bit product would overflow from 2148 ms upwards.
  const int64_t limit_ns = int64_t{std::max(GetXenosSettings().async_pipeline_wait_ms.Get(), int32_t{0})} * 1000000;
  const int64_t left_ns = std::max(limit_ns - int64_t(pipeline_wait_accumulated_ns_), int64_t{0});
  return uint32_t(left_ns / 1000000);
}

// Makes the memory behind the vertex fetch constants the shader uses available in the shared
// memory. A constant is marked resident only after its request succeeded, so a failure part way
// keeps the earlier marks and leaves the failing constant to be tried again.
bool D3D12CommandProcessor::RequestVertexBuffers(const Shader& vertex_shader) {
  const Shader::ConstantRegisterMap& constants = vertex_shader.GetConstantRegisterMap();
  const bool allow_invalid = GetXenosSettings().allow_invalid_fetch_constants.Get();
  for (uint32_t i = 0; i < 96; ++i) {
    // The 96 constants are flags in three 32-bit words: constant 37 is bit 5 of word 1.
    if (!(constants.vertex_fetch_constants_used[i / 32] >> (i % 32) & 1) || IsVertexBufferResident(i)) continue;
    uint32_t address, size;
    if (!draw_state::GetVertexBufferRange(registers(), i, allow_invalid, address, size)) return false;
    // Refused past the shared memory too, before any view could be made of it.
    if (!shared_memory_ || !shared_memory_->RequestRange(address, size)) {
      QEL_LOG(g_log, log::kError, "Failed to request vertex buffer at 0x{:08X} (size {}) in the shared memory", address,
              size);
      return false;
    }
    MarkVertexBufferResident(i);
  }
  return true;
}

// Range bases count 32-bit words while sizes count bytes, so base 0x1000 means byte address
// 0x4000. A draw that exports with no known ranges could write anywhere, so the whole buffer is
// requested for it.
bool D3D12CommandProcessor::RequestMemExportRanges(const std::vector<draw_state::MemExportRange>& ranges,
                                                   bool memexport_used) {
  if (!memexport_used) return true;
  if (!shared_memory_) return false;
  for (const draw_state::MemExportRange& range : ranges) {
    if (!shared_memory_->RequestRange(range.base * 4, range.size)) {
      QEL_LOG(g_log, log::kError, "Failed to request memexport stream at 0x{:08X} (size {}) in the shared memory",
              range.base * 4, range.size);
      return false;
    }
  }
  if (ranges.empty() && !shared_memory_->RequestRange(0, SharedMemory::kBufferSize)) {
    QEL_LOG(g_log, log::kError, "Failed to request full shared memory residency for unresolved memexport destinations");
    return false;
  }
  return true;
}

// Follows RecordDrawCall, which leaves the shared memory in the unordered access state for an
// exporting draw; that state is what makes the pending writes be noted. With no known ranges the
// whole buffer counts as written, matching the full request in RequestMemExportRanges.
void D3D12CommandProcessor::MarkMemExportWritten(const std::vector<draw_state::MemExportRange>& ranges) {
  if (!shared_memory_) return;
  if (shared_memory_->GetBufferState() == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    shared_memory_->MarkUnorderedAccessWritesPending();
  }
  if (ranges.empty()) {
    shared_memory_->RangeWrittenByGPU(0, SharedMemory::kBufferSize);
    return;
  }
  for (const draw_state::MemExportRange& range : ranges) shared_memory_->RangeWrittenByGPU(range.base * 4, range.size);
}

// Records one instance of the draw, with or without indices. An exporting draw needs the shared
// memory as an unordered access target; other draws read it as index buffer and shader resource at
// once, which a combined read state allows.
bool D3D12CommandProcessor::RecordDrawCall(const PrimitiveProcessor::ProcessingResult& processing, bool memexport_used) {
  if (!shared_memory_) return false;
  const D3D12_RESOURCE_STATES target_state =
      memexport_used ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                     : D3D12_RESOURCE_STATE_INDEX_BUFFER | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  using IndexBufferType = PrimitiveProcessor::ProcessedIndexBufferType;
  if (processing.index_buffer_type == IndexBufferType::kNone) {
    shared_memory_->SetBufferState(target_state);
    FlushBarriers();
    deferred_command_list_.D3DDrawInstanced(processing.host_draw_vertex_count, 1, 0, 0);
    return true;
  }
  const bool index32 = processing.host_index_format == PrimitiveProcessor::IndexFormat::kInt32;
  // The product is taken in 64 bits so that a huge index count cannot wrap and slip past the
  // bounds check for guest indices. 300 indices of 16 bits give 600 bytes.
  const uint64_t size = uint64_t{processing.host_draw_vertex_count} * (index32 ? 4 : 2);
  D3D12_INDEX_BUFFER_VIEW view;
  view.SizeInBytes = uint32_t(size);
  view.Format = index32 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
  ID3D12Resource* scratch = nullptr;
  // The handle means different things by type: a byte offset into the built-in index buffer, or
  // the index of a converted buffer, which is checked against their count.
  switch (processing.index_buffer_type) {
    case IndexBufferType::kHostBuiltinForAuto:
    case IndexBufferType::kHostBuiltinForDMA:
      if (!primitive_processor_) return false;
      view.BufferLocation = primitive_processor_->GetBuiltinIndexBufferGPUAddress() + processing.host_index_buffer_handle;
      break;
    case IndexBufferType::kHostConverted:
      if (!primitive_processor_ ||
          processing.host_index_buffer_handle >= primitive_processor_->GetConvertedIndexBufferCount()) {
        return false;
      }
      view.BufferLocation = primitive_processor_->GetConvertedIndexBufferGPUAddress(processing.host_index_buffer_handle);
      break;
    case IndexBufferType::kGuestDMA:
      // Guest indices past the shared memory would make an invalid view or
      // copy, which removes the device: the draw fails instead.
      if (uint64_t{processing.guest_index_base} + size > SharedMemory::kBufferSize) {
        QEL_LOG(g_log, log::kError, "Guest index buffer at 0x{:08X} (size {}) is outside the shared memory",
                processing.guest_index_base, size);
        return false;
      }
      if (!memexport_used) {
        view.BufferLocation = shared_memory_->GetGPUAddress() + processing.guest_index_base;
        break;
      }
      // The shared memory is an unordered access target then and cannot be
      // the index buffer too: the indices are drawn from a copy.
      scratch = AcquireScratchBuffer(uint32_t(size), D3D12_RESOURCE_STATE_COPY_DEST);
      if (!scratch) return false;
      // The copy needs the shared memory as a source for a moment; the state set after the switch
      // takes it back to unordered access, and the flush there also carries out the scratch
      // buffer's transition queued below.
      shared_memory_->SetBufferState(D3D12_RESOURCE_STATE_COPY_SOURCE);
      FlushBarriers();
      deferred_command_list_.D3DCopyBufferRegion(scratch, 0, shared_memory_->GetBuffer(), processing.guest_index_base,
                                                 size);
      QueueTransitionBarrier(scratch, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_INDEX_BUFFER);
      view.BufferLocation = scratch->GetGPUVirtualAddress();
      break;
    default: return false;
  }
  deferred_command_list_.D3DIASetIndexBuffer(&view);
  shared_memory_->SetBufferState(target_state);
  FlushBarriers();
  deferred_command_list_.D3DDrawIndexedInstanced(processing.host_draw_vertex_count, 1, 0, 0, 0);
  // The scratch buffer is handed back with the state it is in by now, not the one it was acquired
  // in.
  if (scratch) ReleaseScratchBuffer(scratch, D3D12_RESOURCE_STATE_INDEX_BUFFER);
  return true;
}

// Viewport and fixed-function state.

namespace {

constexpr uint32_t kViewportXScale = 0x210F;

}  // namespace

bool D3D12CommandProcessor::IsHostRenderTargetPath() const { return !rasterizer_ordered_views_; }

// Works out the host viewport only when an entry of the key changed. host_viewport_valid_ guards
// the first use, when the stored key means nothing. The returned reference is to a member, so the
// next call may change what it shows.
const draw_state::HostViewport& D3D12CommandProcessor::GetDrawHostViewport(uint32_t normalized_depth_control,
                                                                         bool pixel_shader_writes_depth) {
  const xenos::RegisterFile& regs = registers();
  const bool host_render_targets = IsHostRenderTargetPath();
  const bool convert_z_to_float24 = host_render_targets && render_target_cache_ &&
                                    render_target_cache_->IsDepthFloat24ConvertedInPixelShader();
  // Six entries are the consecutive registers from kViewportXScale on. The last entry packs three
  // flags into bits 0 to 2: float24 conversion and host render targets without a shader depth
  // write give 1 | 2 = 3.
  const std::array<uint32_t, 13> key = {
      regs.Get(xenos::reg::PA_CL_CLIP_CNTL),
      regs.Get(xenos::reg::PA_CL_VTE_CNTL),
      regs.Get(xenos::reg::PA_SU_SC_MODE_CNTL),
      regs.Get(xenos::reg::PA_SU_VTX_CNTL),
      regs.Get(xenos::reg::PA_SC_WINDOW_OFFSET),
      normalized_depth_control,
      regs.Get(kViewportXScale),
      regs.Get(kViewportXScale + 1),
      regs.Get(kViewportXScale + 2),
      regs.Get(kViewportXScale + 3),
      regs.Get(kViewportXScale + 4),
      regs.Get(kViewportXScale + 5),
      uint32_t(convert_z_to_float24) | uint32_t(host_render_targets) << 1 | uint32_t(pixel_shader_writes_depth) << 2,
  };
  if (host_viewport_valid_ && key == host_viewport_key_) return host_viewport_;
  draw_state::HostViewportOptions options;
  options.draw_resolution_scale_x = draw_resolution_scale_x_;
  options.draw_resolution_scale_y = draw_resolution_scale_y_;
  options.origin_bottom_left = true;
  options.x_max = 32767;
  options.y_max = 32767;
  options.allow_reverse_z = false;
  options.convert_z_to_float24 = convert_z_to_float24;
  options.full_float24_in_0_to_1 = host_render_targets;
  options.pixel_shader_writes_depth = pixel_shader_writes_depth;
  host_viewport_ = draw_state::GetHostViewport(GetXenosSettings(), regs, options, normalized_depth_control);
  host_viewport_key_ = key;
  host_viewport_valid_ = true;
  ++host_viewport_computations_;
  return host_viewport_;
}

// Brings viewport, scissor, blend factor and stencil references in line with the registers. The
// last two are recorded only if they changed or their dirty flag is set, as the remembered values
// cannot be relied on while it is.
void D3D12CommandProcessor::UpdateFixedFunctionState(const draw_state::HostViewport& viewport,
                                                     bool primitive_polygonal, uint32_t normalized_depth_control,
                                                     uint32_t normalized_color_mask) {
  draw_state::DynamicRasterHost host;
  host.draw_resolution_scale_x = draw_resolution_scale_x_;
  host.draw_resolution_scale_y = draw_resolution_scale_y_;
  host.separate_stencil_faces = GetProvider().AreIndependentFrontAndBackStencilRefSupported();
  // Direct3D 12 has one blend factor and no factor of its alpha alone.
  host.constant_alpha_color_factors = false;
  const draw_state::DynamicRasterValues values = draw_state::GetDynamicRasterValues(
      registers(), primitive_polygonal, normalized_depth_control, normalized_color_mask, host);
  ApplyViewport({float(viewport.x_offset), float(viewport.y_offset), float(viewport.width), float(viewport.height),
                 viewport.z_min, viewport.z_max});
  const draw_state::Scissor& scissor = values.scissor;
  // The rectangle takes edges, not sizes: offset 16 and extent 640 give a right edge of 656, which
  // is itself outside.
  ApplyScissor({LONG(scissor.offset_x), LONG(scissor.offset_y), LONG(scissor.offset_x + scissor.extent_x),
                LONG(scissor.offset_y + scissor.extent_y)});
  // Blending and stencil are the pixel shader's on the rasterizer-ordered path.
  if (!IsHostRenderTargetPath()) return;

  std::array<float, 4> blend_factor;
  for (uint32_t i = 0; i < 4; ++i) blend_factor[i] = std::bit_cast<float>(values.blend_constants[i]);
  // The comparison is of bits, so a NaN factor equals itself and is not recorded again at each
  // draw.
  if (blend_factor_dirty_ || std::memcmp(blend_factor.data(), blend_factor_.data(), sizeof(blend_factor)) != 0) {
    blend_factor_ = blend_factor;
    blend_factor_dirty_ = false;
    deferred_command_list_.D3DOMSetBlendFactor(blend_factor.data());
  }

  // The references are kept whether the stencil test is on or not.
  const uint32_t front = values.stencil_values[4], back = values.stencil_values[5];
  if (!stencil_reference_dirty_ && front == stencil_reference_front_ && back == stencil_reference_back_) return;
  stencil_reference_front_ = front;
  stencil_reference_back_ = back;
  stencil_reference_dirty_ = false;
  // The call that sets the two faces apart is used only if the values differ, so equal ones need
  // no support for independent references.
  if (front == back) {
    deferred_command_list_.D3DOMSetStencilRef(front);
  } else {
    deferred_command_list_.D3DOMSetFrontAndBackStencilRef(front, back);
  }
}

// True means handled, which includes draws that rightly produce nothing; false means that the draw
// could not be carried out. Of the arguments only the primitive type is used.
bool D3D12CommandProcessor::IssueDraw(uint32_t primitive_type, uint32_t, const IndexBufferInfo*, bool) {
  const xenos::RegisterFile& regs = registers();
  // The low three bits select the mode, and 6 makes this a copy, which needs no shaders.
  if ((regs.Get(xenos::reg::RB_MODECONTROL) & 7) == 6) return IssueCopy();

  auto* vertex_shader = static_cast<D3D12Shader*>(GetActiveVertexShader());
  if (!vertex_shader || !pipeline_cache_) return false;
  // The decision below takes the analysed shader, so this comes first; the callback does the same
  // for a shader the decision has to look into.
  pipeline_cache_->AnalyzeShaderUcode(*vertex_shader);
  // Whether the draw rasterizes, its pixel shader and memory export.
  draw_state::GuestDrawDecision decision =
      draw_state::DecideGuestDraw(regs, primitive_type, *vertex_shader, GetActivePixelShader(),
                                  [this](Shader& shader) { pipeline_cache_->AnalyzeShaderUcode(shader); });
  if (!decision.draw) return true;
  auto* pixel_shader = static_cast<D3D12Shader*>(decision.pixel_shader);
  const bool memexport_used = decision.memexport_used();
  const uint32_t depth_control = decision.normalized_depth_control;

  // Opened only now, so that draws rejected above open no submission, but before the steps below
  // that record commands.
  if (!BeginSubmission()) return false;
  PrimitiveProcessor::ProcessingResult processing{};
  if (!primitive_processor_ || !primitive_processor_->Process(processing)) return false;
  if (!processing.host_draw_vertex_count) return true;

  uint32_t color_mask = 0;
  draw_state::HostDepthPolygonOffset polygon_offset;
  bool offset_in_shader = false;
  const auto host_type = Shader::HostVertexShaderType(processing.host_vertex_shader_type);
  uint64_t vertex_modification, pixel_modification = 0;
  if (pixel_shader) {
    color_mask = draw_state::GetNormalizedColorMask(regs, pixel_shader->GetWritesColorTargets());
    // A shader that writes its own depth gets no offset of this kind, and the offset moves into
    // the shader only with host render targets and the setting on.
    if (!pixel_shader->IsDepthWritten() && GetXenosSettings().depth_bias_shader_offset.Get() &&
        IsHostRenderTargetPath()) {
      offset_in_shader = draw_state::GetHostDepthPolygonOffsetIfNeeded(regs, decision.primitive_polygonal,
                                                                       depth_control, color_mask, polygon_offset);
    }
    vertex_modification =
        pipeline_cache_->GetVertexShaderModificationForDraw(*vertex_shader, host_type, decision.interpolator_mask);
    pixel_modification = pipeline_cache_->GetPixelShaderModificationForDraw(
        *pixel_shader, decision.interpolator_mask, decision.parameter_interpolator, depth_control, offset_in_shader);
  } else {
    vertex_modification = pipeline_cache_->GetVertexShaderModificationForDraw(*vertex_shader, host_type, 0);
  }
  // Comes before the pipeline because the bound targets and their formats, asked for below,
  // describe this update.
  if (!render_target_cache_->Update(decision.rasterization_done, depth_control, color_mask, *vertex_shader)) {
    return false;
  }
  auto* vertex_translation =
      static_cast<D3D12Shader::D3D12Translation*>(vertex_shader->GetOrCreateTranslation(vertex_modification));
  auto* pixel_translation =
      pixel_shader
          ? static_cast<D3D12Shader::D3D12Translation*>(pixel_shader->GetOrCreateTranslation(pixel_modification))
          : nullptr;
  uint32_t formats[5] = {};
  const uint32_t bound_targets =
      IsHostRenderTargetPath() ? render_target_cache_->GetLastUpdateBoundRenderTargets(formats) : 0;
  CachedPipeline* pipeline = nullptr;
  ID3D12RootSignature* root_signature = nullptr;
  if (!pipeline_cache_->PreparePipelineForDraw(*vertex_translation, pixel_translation, processing, depth_control,
                                               color_mask, bound_targets, formats, pipeline, root_signature)) {
    return false;
  }
  // A null state means the pipeline is not ready yet. A bounded wait is timed and reported through
  // AddPipelineWait, so that many new pipelines in one frame share a single budget instead of each
  // waiting in full.
  if (!pipeline->state.load(std::memory_order_acquire)) {
    // Depth-only draws have no placeholder to fall back on: they wait.
    const bool wait_fully = !GetXenosSettings().async_shader_compilation.Get() || !pixel_translation;
    const int64_t budget = wait_fully ? 0 : int64_t{GetPipelineWaitBudgetMs()};
    const auto start = std::chrono::steady_clock::now();
    ID3D12PipelineState* state = pipeline_cache_->AwaitPipeline(*pipeline, wait_fully, budget);
    if (!wait_fully) {
      AddPipelineWait(uint64_t(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
    }
    // No state after the wait drops this draw but reports success, so the guest's work goes on
    // without it.
    if (!state) return true;
    // Read again because the value from PreparePipelineForDraw may date from before the pipeline
    // was complete.
    root_signature = pipeline->root_signature.load(std::memory_order_acquire);
  }

  uint32_t used_texture_mask = vertex_shader->texture_fetch_mask();
  if (pixel_shader) used_texture_mask |= pixel_shader->texture_fetch_mask();
  texture_cache_->RequestTextures(used_texture_mask);

  // The command list is given the address of the state, not the state itself, so the pipeline
  // entry has to outlive the recorded commands. Clearing bound_pipeline_ leaves only one of the
  // two bound-pipeline records in force.
  if (pipeline != bound_pipeline_handle_) {
    deferred_command_list_.SetPipelineStateHandle(&pipeline->state);
    bound_pipeline_handle_ = pipeline;
    bound_pipeline_ = nullptr;
  }
  // One viewport serves both the fixed-function state and the system constants, so the two cannot
  // disagree.
  const draw_state::HostViewport& viewport =
      GetDrawHostViewport(depth_control, pixel_shader && pixel_shader->IsDepthWritten());
  UpdateFixedFunctionState(viewport, decision.primitive_polygonal, depth_control, color_mask);
  UpdateSystemConstantValues(memexport_used, decision.primitive_polygonal, processing, viewport, used_texture_mask,
                             depth_control, color_mask, offset_in_shader ? &polygon_offset : nullptr);
  if (!UpdateBindings(*vertex_shader, pixel_shader, root_signature, memexport_used)) return false;

  if (!RequestVertexBuffers(*vertex_shader)) return false;
  if (!RequestMemExportRanges(decision.memexport_ranges, memexport_used)) return false;
  D3D12_PRIMITIVE_TOPOLOGY topology;
  if (!GetDrawTopology(processing.host_primitive_type, processing.host_vertex_shader_type,
                       processing.tessellation_mode == 2, topology)) {
    return false;
  }
  ApplyPrimitiveTopology(topology);
  if (!RecordDrawCall(processing, memexport_used)) return false;
  if (!memexport_used) return true;
  // The ranges move to the member because the readback calls take them from there; the decision's
  // own list is not used afterwards.
  memexport_ranges_ = std::move(decision.memexport_ranges);
  MarkMemExportWritten(memexport_ranges_);
  if (IsReadbackMemexportEnabled() && !memexport_ranges_.empty()) {
    uint32_t total = 0;
    // The ranges are packed one after another in the readback buffer, so the sum of their sizes is
    // the space it must offer. A sum of zero needs no readback.
    for (const draw_state::MemExportRange& range : memexport_ranges_) total += range.size;
    if (total) {
      if (GetXenosSettings().readback_memexport_fast.Get()) {
        CopyBackMemExportDoubleBuffered(total);
      } else {
        CopyBackMemExportSynchronous(total);
      }
    }
  }
  return true;
}

}  // namespace qel::gpu::d3d12
