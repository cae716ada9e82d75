// Guest draws: shaders, primitive conversion, render targets, the pipeline,
// constants and bindings, resident vertex and export data, and the recorded
// draw.

#include <algorithm>
#include <atomic>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_pipeline_cache.h"
#include "gpu/vulkan/vulkan_primitive_processor.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_texture_cache.h"

namespace qel::gpu::vulkan {

namespace reg = xenos::reg;

// The unnamed second argument is ignored, so a shader is looked up by type, microcode and length
// alone. Null comes back when there is no pipeline cache yet.
Shader* VulkanCommandProcessor::LoadShader(uint32_t shader_type, uint32_t, const uint32_t* microcode,
                                           uint32_t dword_count) {
  if (!pipeline_cache_) return nullptr;
  return pipeline_cache_->LoadShader(xenos::ShaderType(shader_type), microcode, dword_count);
}

// Returns false for a failure and true for a draw that was recorded or had nothing to record: the
// decision rejected it, primitive processing gave zero vertices, or its pipeline is still a
// placeholder. The order of stages matters. Shader translation and the render target update feed
// the pipeline lookup, and copies and usage transitions are recorded before the render pass
// begins. The index buffer info is not used, and index_count goes only into the failure log, since
// the count to draw comes from the primitive processor.
bool VulkanCommandProcessor::IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo*,
                                       bool major_mode_explicit) {
  const xenos::RegisterFile& regs = registers();
  const uint32_t edram_mode = regs.Get(reg::RB_MODECONTROL) & 7;
  // Logs the failing stage with the register state behind the draw, and always returns false so
  // that a caller can write return report(...). For example, an initiator of 0x180 is logged as
  // source_select 2 and major_mode 1.
  const auto report = [&](const char* stage) {
    const uint32_t initiator = regs.Get(reg::VGT_DRAW_INITIATOR);
    QEL_LOG(g_log, log::kError,
            "Vulkan IssueDraw failed at {} (prim_type={}, index_count={}, source_select={}, major_mode={}, "
            "explicit_major={}, path_select={}, tess_mode={}, edram_mode={})",
            stage, primitive_type, index_count, (initiator >> 6) & 3, (initiator >> 8) & 3, major_mode_explicit,
            regs.Get(reg::VGT_OUTPUT_PATH_CNTL) & 3, PrimitiveProcessor::GetTessellationMode(regs), edram_mode);
    return false;
  };
  // Mode 6 goes to the copy path before any shader is looked at, so a copy does not need an active
  // vertex shader.
  if (edram_mode == 6) return IssueCopy();

  auto* vertex_shader = static_cast<VulkanShader*>(GetActiveVertexShader());
  if (!vertex_shader || !pipeline_cache_) return report("missing_vertex_shader");
  pipeline_cache_->AnalyzeShaderMicrocode(*vertex_shader);
  // Vulkan allows storage buffer writes from the vertex stage only with this feature enabled. The
  // check comes before BeginSubmission, so an unsupported draw starts no work.
  if (vertex_shader->GetMemExportEMWritten() != 0 && !device_->vertexPipelineStoresAndAtomics) {
    QEL_LOG(g_log, log::kError, "Vertex shader memexport draw encountered without vertexPipelineStoresAndAtomics support");
    return false;
  }
  // The callback lets the decision analyze a shader on demand, as only the vertex shader has been
  // analyzed so far. From here on the code uses the pixel shader from the decision rather than the
  // active one, and it has to allow for null.
  draw_state::GuestDrawDecision decision = draw_state::DecideGuestDraw(
      regs, primitive_type, *vertex_shader, GetActivePixelShader(),
      [this](Shader& shader) { pipeline_cache_->AnalyzeShaderMicrocode(shader); });
  if (!decision.draw) return true;
  if (decision.pixel_shader_memexport && !device_->fragmentStoresAndAtomics) {
    QEL_LOG(g_log, log::kError, "Pixel shader memexport draw encountered without fragmentStoresAndAtomics support");
    return false;
  }
  const bool primitive_polygonal = decision.primitive_polygonal;
  const bool rasterization_done = decision.rasterization_done;
  auto* pixel_shader = static_cast<VulkanShader*>(decision.pixel_shader);
  const uint32_t depth_control = decision.normalized_depth_control;
  const uint32_t interpolator_mask = decision.interpolator_mask;
  const uint32_t parameter_interpolator = decision.parameter_interpolator;
  // This refers into decision, which therefore has to stay alive and unchanged until the readback
  // at the end of the draw.
  const std::vector<draw_state::MemExportRange>& memexport_ranges = decision.memexport_ranges;
  const bool memexport_used = decision.memexport_used();

  if (!BeginSubmission(true)) return report("begin_submission");

  // At most two passes: when every sampler is in use, the first waits for
  // the submission that frees enough of them and processes the draw again.
  PrimitiveProcessor::ProcessingResult processing{};
  uint32_t host_type = 0;
  VulkanShader::VulkanTranslation* vertex_translation = nullptr;
  VulkanShader::VulkanTranslation* pixel_translation = nullptr;
  // The loop has no bound of its own. It ends because the second pass calls AcquireDrawSamplers
  // with count_overflow false, so a sampler that still can't be had is an error, and otherwise
  // overflowed stays 0 and the loop breaks.
  for (uint32_t pass = 0;; ++pass) {
    processing = {};
    if (!primitive_processor_ || !primitive_processor_->Process(processing)) return report("primitive_processing");
    if (!processing.host_draw_vertex_count) return true;
    if (processing.host_primitive_type == PrimitiveType::kTriangleFan) {
      QEL_LOG(g_log, log::kError,
              "PrimitiveProcessor returned triangle fan for Vulkan draw. Expected triangle list conversion for D3D12 "
              "parity");
      return false;
    }
    host_type = processing.host_vertex_shader_type;
    // Accepts types 0 to 6, 9 and 10. This has to come before the value is cast to
    // HostVertexShaderType for the modification below.
    if (host_type > 10 || host_type == 7 || host_type == 8) {
      QEL_LOG(g_log, log::kError, "Unsupported Vulkan host vertex shader type {}", host_type);
      return false;
    }
    // Both stages get the same interpolator mask, so that their translations agree on the
    // interface between them. The vertex stage is told only whether the parameter interpolator is
    // in the range 0 to 15, while the pixel stage gets its index.
    const uint64_t vertex_modification = pipeline_cache_->GetCurrentVertexShaderModification(
        *vertex_shader, Shader::HostVertexShaderType(host_type), uint16_t(interpolator_mask),
        parameter_interpolator <= 15);
    vertex_translation =
        static_cast<VulkanShader::VulkanTranslation*>(vertex_shader->GetOrCreateTranslation(vertex_modification));
    pixel_translation = nullptr;
    if (pixel_shader) {
      const uint64_t pixel_modification = pipeline_cache_->GetCurrentPixelShaderModification(
          *pixel_shader, uint16_t(interpolator_mask), parameter_interpolator, depth_control);
      pixel_translation =
          static_cast<VulkanShader::VulkanTranslation*>(pixel_shader->GetOrCreateTranslation(pixel_modification));
    }
    if (!pipeline_cache_->TranslateShadersIfNeeded(vertex_translation, pixel_translation)) {
      return report("shader_translation");
    }
    // Counts the samplers that could not be had across both stages. If the vertex shader lacks 2
    // and the pixel shader lacks 1, the wait below is for the submission that frees 3.
    uint32_t overflowed = 0;
    if (!AcquireDrawSamplers(vertex_shader, true, pass == 0, overflowed) ||
        !AcquireDrawSamplers(pixel_shader, false, pass == 0, overflowed)) {
      return report("sampler_acquisition");
    }
    if (!overflowed) break;
    // A nonzero count can only come from a call to AcquireSampler, so texture_cache_ is not null
    // here.
    AwaitSubmission(texture_cache_->GetSamplerOverflowWaitSubmission(overflowed));
    if (!BeginSubmission(true)) return report("begin_submission");
  }

  uint32_t used_texture_mask = vertex_shader->texture_binding_layout_fetch_mask();
  if (pixel_shader) used_texture_mask |= pixel_shader->texture_binding_layout_fetch_mask();
  // Without a pixel shader the mask is 0, so the render target update, the pipeline and the raster
  // state all see a draw with no color writes.
  const uint32_t color_mask =
      pixel_shader ? draw_state::GetNormalizedColorMask(regs, pixel_shader->GetWritesColorTargets()) : 0;
  // Vulkan does not allow copy commands inside a render pass instance, so textures are requested
  // well before BeginGuestRenderPass.
  if (texture_cache_) texture_cache_->RequestTextures(used_texture_mask);
  // Must come before ConfigurePipeline, which takes the render pass key that this update leaves
  // behind. The same update also supplies the framebuffer and attachments used further down.
  if (!render_target_cache_->Update(rasterization_done, depth_control, color_mask, *vertex_shader)) {
    return report("render_target_update");
  }

  VkPipeline pipeline = VK_NULL_HANDLE;
  const IPipelineLayoutProvider* layout_provider = nullptr;
  VulkanPipelineCache::CachedPipeline* entry = nullptr;
  if (!pipeline_cache_->ConfigurePipeline(vertex_translation, pixel_translation, processing, depth_control,
                                          color_mask, render_target_cache_->last_update_render_pass_key().key,
                                          pipeline, layout_provider, &entry)) {
    return report("configure_pipeline");
  }
  bool placeholder = false;
  // Reads the pipeline and layout again from the cache entry and reports whether the entry still
  // holds a placeholder. With asynchronous compilation such a draw is dropped as a success, and
  // the frame is flagged as having used one.
  VulkanPipelineCache::GetPipelineAndLayout(entry, pipeline, layout_provider, &placeholder);
  if (GetXenosSettings().async_shader_compilation.Get() && placeholder) {
    frame_used_placeholder_pipeline_ = true;
    return true;
  }
  if (!pipeline || !layout_provider) return report("pipeline_lookup");
  const auto* layout = static_cast<const PipelineLayout*>(layout_provider);

  // The graphics bind point holds one pipeline at a time, so binding a guest pipeline displaces
  // any external one. Clearing that field keeps a later external draw from skipping a bind it
  // needs.
  if (pipeline != current_guest_graphics_pipeline_) {
    command_list_.RecordBindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    current_guest_graphics_pipeline_ = pipeline;
    current_external_graphics_pipeline_ = VK_NULL_HANDLE;
  }
  SetGuestPipelineLayout(layout);

  // The guest viewport is scaled by the draw resolution and limited to what the device supports.
  // Reverse Z can be allowed because Vulkan accepts a minDepth greater than maxDepth.
  draw_state::HostViewportOptions viewport_options;
  viewport_options.draw_resolution_scale_x = render_target_cache_->draw_resolution_scale_x();
  viewport_options.draw_resolution_scale_y = render_target_cache_->draw_resolution_scale_y();
  viewport_options.x_max = device_->maxViewportDimensions[0];
  viewport_options.y_max = device_->maxViewportDimensions[1];
  viewport_options.allow_reverse_z = true;
  viewport_options.convert_z_to_float24 = render_target_cache_->GetPath() == RenderTargetPath::kHostRenderTargets &&
                                          render_target_cache_->depth_float24_convert_in_pixel_shader();
  viewport_options.full_float24_in_0_to_1 = render_target_cache_->GetPath() != RenderTargetPath::kPixelShaderInterlock;
  viewport_options.pixel_shader_writes_depth = pixel_shader && pixel_shader->IsDepthWritten();
  const draw_state::HostViewport viewport =
      draw_state::GetHostViewport(GetXenosSettings(), regs, viewport_options, depth_control);
  ApplyDynamicRasterState(viewport, primitive_polygonal, depth_control, color_mask);

  const bool guest_dma = processing.index_buffer_type == PrimitiveProcessor::ProcessedIndexBufferType::kGuestDMA;
  const bool indices_32bit = processing.host_index_format == PrimitiveProcessor::IndexFormat::kInt32;
  // Without fullDrawIndexUint32, Vulkan guarantees index values only up to 2^24 - 1. For a guest
  // DMA draw with initiator bit 11 set and host type 0, the draw is therefore recorded as
  // non-indexed, and the system constants carry this flag to the shader. The flag also turns off
  // the scratch copy and the index buffer bind below, so all of these must keep testing the same
  // value.
  const bool shader_32bit_index_dma = !device_->fullDrawIndexUint32 && guest_dma &&
                                      ((regs.Get(reg::VGT_DRAW_INITIATOR) >> 11) & 1) && host_type == 0;
  if (!device_->fullDrawIndexUint32 && guest_dma && indices_32bit && host_type != 0) {
    // The exchange lets just the first such draw in the process log the warning, even with several
    // threads. The draw itself still goes on.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
      QEL_LOG(g_log, log::kWarning,
              "Vulkan draw has host vertex shader type {} with guest DMA 32-bit indices on a device without "
              "fullDrawIndexUint32. Expected PrimitiveProcessor to return host converted indices",
              host_type);
    }
  }

  UpdateSystemConstants(primitive_polygonal, processing, shader_32bit_index_dma, 0, viewport, used_texture_mask,
                        depth_control, color_mask);
  if (!BindDrawResources(*vertex_shader, pixel_shader)) return report("update_bindings");

  const Shader::ConstantRegisterMap& constants = vertex_shader->GetConstantRegisterMap();
  // The used constants are a bitmap of 32 per word, so constant 37 is bit 5 of word 1. A buffer
  // already marked resident is skipped, and the mark is set only after the request succeeds, so a
  // failed one is tried again by a later draw.
  for (uint32_t i = 0; i < kVertexFetchCount; ++i) {
    if (!((constants.vertex_fetch_constants_used[i / 32] >> (i % 32)) & 1) || IsVertexBufferResident(i)) continue;
    uint32_t address, size;
    if (!draw_state::GetVertexBufferRange(regs, i, GetXenosSettings().allow_invalid_fetch_constants.Get(), address,
                                          size)) {
      return false;
    }
    if (!shared_memory_->RequestRange(address, size)) {
      QEL_LOG(g_log, log::kError, "Failed to request vertex buffer at 0x{:08X} (size {}) in the shared memory",
              address, size);
      return false;
    }
    MarkVertexBufferResident(i);
  }

  // Finds one byte span around all export ranges. The base is in dwords and the size in bytes:
  // base 0x1000 with size 0x100 and base 0x2000 with size 0x40 give 0x4000 to 0x8040, gap
  // included. The start values make the first range set both ends.
  uint32_t written_start = UINT32_MAX, written_end = 0;
  for (const draw_state::MemExportRange& range : memexport_ranges) {
    if (!shared_memory_->RequestRange(range.base * 4, range.size)) {
      QEL_LOG(g_log, log::kError, "Failed to request memexport stream at 0x{:08X} (size {}) in the shared memory",
              range.base * 4, range.size);
      return false;
    }
    written_start = std::min(written_start, range.base * 4);
    written_end = std::max(written_end, range.base * 4 + range.size);
  }
  // Export is used but no destination could be worked out, so the whole 512 MB has to be resident,
  // as the shader may write anywhere in it.
  if (memexport_used && memexport_ranges.empty() && !shared_memory_->RequestRange(0, 0x20000000)) {
    QEL_LOG(g_log, log::kError, "Failed to request full shared memory residency for unresolved memexport destinations");
    return false;
  }

  // Guest indices that the draw's memory export may overwrite are read from
  // a copy in the scratch buffer; the acquisition is released on return.
  ScratchBufferAcquisition index_scratch;
  if (memexport_used && !shader_32bit_index_dma && guest_dma && processing.host_draw_vertex_count) {
    // The cast comes first so that the product is computed in 64 bits. 300 indices take 600 bytes
    // at 16 bits each or 1200 at 32.
    const VkDeviceSize size = VkDeviceSize(processing.host_draw_vertex_count) * (indices_32bit ? 4 : 2);
    index_scratch = AcquireScratchBuffer(size, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    if (!index_scratch.buffer()) return report("guest_dma_index_scratch_buffer");
    // The copy reads shared memory, so it has to be recorded before the transition to read-write
    // use further down, and before the render pass begins.
    shared_memory_->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
    FlushBarriers(true);
    const VkBufferCopy region = {processing.guest_index_base, 0, size};
    command_list_.RecordCopyBuffer(shared_memory_->buffer(), index_scratch.buffer(), 1, &region);
    QueueBufferBarrier(index_scratch.buffer(), 0, size, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_INDEX_READ_BIT);
    // Tells the scratch buffer's next user what to wait for: the index read of this draw, not the
    // copy that filled it.
    index_scratch.SetFinalUsage(VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_INDEX_READ_BIT);
  }

  // Known ranges limit the transition to their common span, unresolved exports take the whole
  // memory, and a draw without export needs only read access.
  if (!memexport_ranges.empty()) {
    shared_memory_->TransitionUsage(SharedMemoryUsage::kDrawReadWrite, written_start, written_end - written_start);
  } else if (memexport_used) {
    shared_memory_->TransitionUsage(SharedMemoryUsage::kDrawReadWrite, 0, 0x20000000);
  } else {
    shared_memory_->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
  }

  RenderingAttachments attachments;
  render_target_cache_->GetLastUpdateRenderingAttachments(attachments);
  BeginGuestRenderPass(render_target_cache_->last_update_render_pass(), render_target_cache_->last_update_framebuffer(),
                       attachments);

  using IndexType = PrimitiveProcessor::ProcessedIndexBufferType;
  // A draw with no index buffer, or one whose shader handles 32-bit indices itself, takes the
  // non-indexed branch with the same vertex count.
  if (processing.index_buffer_type != IndexType::kNone && !shader_32bit_index_dma) {
    VkBuffer index_buffer = VK_NULL_HANDLE;
    VkDeviceSize index_offset = 0;
    switch (processing.index_buffer_type) {
      case IndexType::kHostBuiltinForAuto:
      case IndexType::kHostBuiltinForDMA:
        index_buffer = primitive_processor_->GetBuiltinIndexBuffer();
        // For built-in indices the handle is itself the byte offset into the shared buffer. For
        // converted ones it is a key that GetFrameIndexBuffer resolves to a buffer and an offset.
        index_offset = processing.host_index_buffer_handle;
        break;
      case IndexType::kHostConverted: {
        const auto& frame_buffer = primitive_processor_->GetFrameIndexBuffer(processing.host_index_buffer_handle);
        index_buffer = frame_buffer.buffer;
        index_offset = frame_buffer.offset;
        break;
      }
      case IndexType::kGuestDMA:
        // The scratch copy starts at the first index of the draw, so its offset is 0, while shared
        // memory is read from the guest address.
        index_buffer = index_scratch.buffer() ? index_scratch.buffer() : shared_memory_->buffer();
        index_offset = index_scratch.buffer() ? 0 : processing.guest_index_base;
        break;
      default: return report("unexpected_index_buffer_type");
    }
    FlushBarriers(false);
    command_list_.RecordBindIndexBuffer(index_buffer, index_offset,
                                        indices_32bit ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    command_list_.RecordDrawIndexed(processing.host_draw_vertex_count, 1, 0, 0, 0);
  } else {
    FlushBarriers(false);
    command_list_.RecordDraw(processing.host_draw_vertex_count, 1, 0, 0);
  }

  // Marks what the draw has written once it is recorded. The total adds up the sizes without the
  // gaps between ranges, so sizes 0x100 and 0x40 give 0x140, and overlapping ranges count twice.
  // Unresolved exports mark the whole memory and are not read back, as there is no list of ranges
  // to read.
  if (!memexport_ranges.empty()) {
    uint32_t total = 0;
    for (const draw_state::MemExportRange& range : memexport_ranges) {
      shared_memory_->RangeWrittenByGPU(range.base * 4, range.size);
      total += range.size;
    }
    if (IsReadbackMemexportEnabled()) {
      if (GetXenosSettings().readback_memexport_fast.Get()) {
        ReadbackMemexportFast(memexport_ranges, total);
      } else {
        ReadbackMemexport(memexport_ranges, total);
      }
    }
  } else if (memexport_used) {
    shared_memory_->RangeWrittenByGPU(0, 0x20000000);
  }
  return true;
}

// Fills the sampler list of one stage, index 1 for vertex and 0 for pixel, in the order of the
// shader's binding layout. The list is cleared even for a null shader, so that nothing from the
// previous draw remains. With count_overflow set, running out of samplers is counted rather than
// failed, and the loop goes on to find the full number missing.
bool VulkanCommandProcessor::AcquireDrawSamplers(const SPIRVShader* shader, bool is_vertex, bool count_overflow,
                                                 uint32_t& overflowed) {
  std::vector<VkSampler>& samplers = draw_samplers_[is_vertex];
  samplers.clear();
  if (!shader) return true;
  for (uint32_t binding : shader->sampler_binding_layout()) {
    bool overflow = false;
    const VkSampler sampler =
        texture_cache_ ? texture_cache_->AcquireSampler(texture_cache_->GetSamplerKey(binding), overflow)
                       : VK_NULL_HANDLE;
    if (!sampler) {
      if (!count_overflow || !overflow) return false;
      ++overflowed;
    }
    // An overflowed sampler is stored as null to keep list positions in step with the layout.
    // IssueDraw does not bind such a list, because a nonzero count makes it acquire everything
    // again.
    samplers.push_back(sampler);
  }
  return true;
}

VkImageView VulkanCommandProcessor::TextureCacheDrawSource::GetImageView(uint32_t binding) {
  const VulkanTextureCache* cache = processor_.texture_cache_.get();
  if (!cache) return VK_NULL_HANDLE;
  // The binding packs the fetch constant in bits 0 to 4, the dimension in bits 5 and 6 and a flag
  // in bit 7. For example, 0xA3 is constant 3, dimension 1, flag set.
  return cache->GetViewForBinding(binding & 31, xenos::DataDimension((binding >> 5) & 3), (binding >> 7) & 1);
}

// The index is a position in the shader's sampler layout, so the result is valid only after
// AcquireDrawSamplers has run for the current draw. A position past the end gives a null handle.
VkSampler VulkanCommandProcessor::TextureCacheDrawSource::GetSampler(bool is_vertex, uint32_t index) {
  const std::vector<VkSampler>& samplers = processor_.draw_samplers_[is_vertex];
  return index < samplers.size() ? samplers[index] : VK_NULL_HANDLE;
}

}  // namespace qel::gpu::vulkan
