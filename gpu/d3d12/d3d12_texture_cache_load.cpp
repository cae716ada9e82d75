/*
 * Fills a guest texture's host subresources by having compute shaders write a scratch buffer and
 * then copying that buffer into the texture. PlanD3D12TextureLoad does the arithmetic without
 * touching the GPU: it lays out the stored levels, sizes the dispatches and lists the copies.
 * LoadFromSharedMemory turns that plan into commands, asking MakeD3D12TextureLoadConstants for
 * each dispatch's constants and GetFootprint for each copy's source. Plan and constants must agree
 * on offsets and pitches, since the shader writes where the copy later reads. The pipelines have
 * to exist beforehand; a load without one fails before recording commands.
 */
#include "gpu/d3d12/d3d12_texture_cache_load.h"

#include <algorithm>
#include <unordered_set>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_texture_host_formats.h"
#include "gpu/d3d12/d3d12_texture_load_shaders.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// Works by division, so the alignment need not be a power of two, but it must not be zero. For
// example, 5 aligned to 4 is (5 + 3) / 4 * 4 = 8.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t DivUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The unsigned-integer typed buffer view format of elements of 2^log2 bytes.
DXGI_FORMAT UintFormat(uint32_t element_size_log2) {
  switch (element_size_log2) {
    case 0: return DXGI_FORMAT_R8_UINT;
    case 1: return DXGI_FORMAT_R16_UINT;
    case 2: return DXGI_FORMAT_R32_UINT;
    case 3: return DXGI_FORMAT_R32G32_UINT;
    default: return DXGI_FORMAT_R32G32B32A32_UINT;
  }
}

}  // namespace

// Describes one layer of a stored level, not one host level: for a packed tail it is the whole
// tail, and the copy's box picks the level out of it. The format must be that of the destination
// resource family, so the caller passes it in.
D3D12_PLACED_SUBRESOURCE_FOOTPRINT D3D12TextureLoadPlan::GetFootprint(const D3D12TextureLoadCopy& copy,
                                                                      DXGI_FORMAT format) const {
  const D3D12TextureLoadLevel& level = levels[copy.level_index];
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
  footprint.Offset = level.offset + copy.layer * level.level_size;
  footprint.Footprint.Format = format;
  footprint.Footprint.Width = level.width;
  footprint.Footprint.Height = level.height;
  footprint.Footprint.Depth = level.depth;
  footprint.Footprint.RowPitch = level.row_pitch;
  return footprint;
}

// Level offsets and strides are measured in unscaled guest bytes, while the scaled source holds
// scale_x * scale_y times as many, hence the multiplication by the area. The source base is
// already in the units of the bound view and is not multiplied.
TextureLoadConstants MakeD3D12TextureLoadConstants(const TextureKey& key, const xenos::GuestTextureLayout& layout,
                                                   const D3D12TextureLoadPlan& plan, uint32_t level_index,
                                                   uint32_t layer, uint32_t source_base,
                                                   const D3D12TextureLoadInputs& inputs, bool force_3d_tiling) {
  const D3D12TextureLoadLevel& level = plan.levels[level_index];
  const xenos::GuestTextureLayout::Level& record = GetStorageLevelRecord(layout, level.stored_level);
  const uint32_t bytes_per_block = xenos::GetTextureFormatInfo(key.GetFormat()).bytes_per_block();
  const uint32_t area = inputs.scale_x * inputs.scale_y;
  TextureLoadConstants constants;
  // Bit 0 is tiling, bit 1 3D addressing, bits 2 and up the endianness, bits 4-6 the X scale and
  // bits 7-9 the Y scale. A tiled 2D texture with endianness 2 at 2x2 gives 1 + 8 + 32 + 256 =
  // 297.
  constants.is_tiled_3d_endian_scale =
      uint32_t(key.tiled) | uint32_t(key.GetDimension() == xenos::DataDimension::k3D || force_3d_tiling) << 1 |
      uint32_t(key.endianness) << 2 | (inputs.scale_x & 7) << 4 | (inputs.scale_y & 7) << 7;
  uint64_t guest_offset = source_base;
  guest_offset += uint64_t{GetStorageLevelGuestOffset(layout, level.stored_level)} * area;
  guest_offset += uint64_t{record.array_stride_bytes} * area * layer;
  constants.guest_offset = uint32_t(guest_offset);
  // The unit depends on the tiling: blocks for tiled data, bytes for linear data. A row of 1024
  // bytes with 8-byte blocks is passed as 128 when tiled and as 1024 when linear.
  constants.guest_pitch_aligned = key.tiled ? record.row_pitch_bytes / std::max(bytes_per_block, 1u) : record.row_pitch_bytes;
  constants.guest_z_stride_block_rows_aligned = record.slice_height_blocks;
  // Width and height grow with the resolution scale, but depth does not, and height_texels below
  // stays the unscaled guest height.
  constants.size_blocks[0] = level.width_blocks * inputs.scale_x;
  constants.size_blocks[1] = level.height_blocks * inputs.scale_y;
  constants.size_blocks[2] = level.depth;
  // The same offset as in GetFootprint, so the dispatch and the copy of a layer meet at one place.
  // It fits in 32 bits as long as the plan was accepted with a limit of at most UINT32_MAX.
  constants.host_offset = uint32_t(level.offset + uint64_t{layer} * level.level_size);
  constants.host_pitch = level.row_pitch;
  constants.height_texels = level.height_texels;
  return constants;
}

// Two numberings are in play: stored levels, which are separate pieces of guest memory and get one
// footprint each, and host levels, which are the texture's mips and get one copy each per layer.
// They differ only from the packed tail on, where several host levels share one stored level. The
// plan passed in is overwritten.
bool PlanD3D12TextureLoad(const TextureKey& key, const xenos::GuestTextureLayout& layout, bool load_base,
                          bool load_mips, const D3D12TextureLoadInputs& inputs, D3D12TextureLoadPlan& plan) {
  plan = D3D12TextureLoadPlan();
  const xenos::TextureFormatInfo& info = xenos::GetTextureFormatInfo(key.GetFormat());
  const TextureCache::LoadShaderInfo& shader = TextureCache::GetLoadShaderInfo(inputs.load_shader);
  const bool is_3d = key.GetDimension() == xenos::DataDimension::k3D;
  const uint32_t depth = is_3d ? key.GetDepthOrArraySize() : 1;
  // Depth and array size share one field of the key: a 3D texture is one layer with slices that
  // shrink per mip, other textures are layers of depth 1.
  plan.layers = is_3d ? 1 : key.GetDepthOrArraySize();
  plan.host_block_width = inputs.host_keeps_guest_blocks ? info.block_width : 1;
  plan.host_block_height = inputs.host_keeps_guest_blocks ? info.block_height : 1;
  // The row length is rounded to what one shader thread writes, so a thread at the end of a row
  // stays within that row. When the host doesn't keep guest blocks, each block expands to
  // block_width texels, so the granularity grows by that factor.
  const uint64_t x_granularity =
      uint64_t(inputs.host_keeps_guest_blocks ? 1 : info.block_width) << shader.guest_x_blocks_per_thread_log2;

  // The last separately stored level; the levels above it are packed into it.
  const uint32_t stored_max = layout.packed_level == xenos::GuestTextureLayout::kNoPackedLevel
                                  ? key.mip_max_level
                                  : std::min<uint32_t>(layout.packed_level, key.mip_max_level);
  const bool has_mips = load_mips && key.mip_max_level > 0;
  // Nothing to load is a success with an empty plan, which the caller must check for before
  // looking at the first or last level.
  if (!load_base && !has_mips) return true;
  const uint32_t first = load_base ? 0 : 1;
  const uint32_t last = has_mips ? key.mip_max_level : 0;
  uint32_t stored_first, stored_last;
  // With a tail starting at level 0, the base and the mips are still two separate regions, so
  // stored level 1 stands for the whole mips region. Otherwise stored levels equal host levels up
  // to stored_max: with mips up to 8 and the tail at 5, levels 0 to 5 are stored and 5 to 8 come
  // from the last one.
  if (stored_max == 0) {
    stored_first = first;
    stored_last = has_mips ? 1 : 0;
  } else {
    stored_first = std::min(first, stored_max);
    stored_last = std::min(last, stored_max);
  }

  for (uint32_t stored = stored_first; stored <= stored_last; ++stored) {
    const xenos::GuestTextureLayout::Level& record = GetStorageLevelRecord(layout, stored);
    uint64_t width, height, level_depth;
    // The tail's footprint has to hold all of its levels, so its size comes from the layout's
    // extent, not from the size of a single mip. The last level of a texture without a tail takes
    // this path too.
    if (stored >= stored_max) {
      width = uint64_t(std::max(record.extent_x_blocks, 1u)) * info.block_width;
      height = uint64_t(std::max(record.extent_y_blocks, 1u)) * info.block_height;
      level_depth = is_3d ? std::max(record.extent_z, 1u) : 1;
    } else {
      width = std::max(key.GetWidth() >> stored, 1u);
      height = std::max(key.GetHeight() >> stored, 1u);
      level_depth = std::max(depth >> stored, 1u);
    }
    D3D12TextureLoadLevel level;
    // Taken before the width and height are scaled and aligned below, because the shader walks
    // guest blocks and not the padded host rows.
    level.stored_level = stored;
    level.width_blocks = uint32_t(DivUp(width, info.block_width));
    level.height_blocks = uint32_t(DivUp(height, info.block_height));
    level.height_texels = uint32_t(height);
    // Groups are counted over scaled guest blocks and rounded up, so a partly filled last group
    // still runs.
    level.groups_x = uint32_t(DivUp(DivUp(width, info.block_width) * inputs.scale_x,
                                    uint64_t{1} << (shader.guest_x_blocks_per_thread_log2 +
                                                    TextureCache::kLoadGuestXThreadsPerGroupLog2)));
    level.groups_y = uint32_t(DivUp(DivUp(height, info.block_height) * inputs.scale_y,
                                    uint64_t{1} << TextureCache::kLoadGuestYBlocksPerGroupLog2));
    width = AlignUp(width * inputs.scale_x, plan.host_block_width);
    height = AlignUp(height * inputs.scale_y, plan.host_block_height);
    // With 60 texels of 4 bytes and a granularity of 4, a row is 240 bytes and is padded to 256.
    // Twenty-five such rows take 6400 bytes, padded to 6656, so the next layer starts 6656 bytes
    // further on. Direct3D 12 requires the 256-byte pitch and the 512-byte placement for buffer to
    // texture copies.
    const uint64_t blocks_per_row = AlignUp(std::max<uint64_t>(width / plan.host_block_width, 1), x_granularity);
    const uint64_t row_pitch = AlignUp(blocks_per_row * shader.bytes_per_guest_block, 256);
    // Clamping keeps the narrowed fields from wrapping to small numbers. The level size is
    // computed from the unclamped values, so an oversized level still shows up in the total
    // checked at the end.
    level.width = uint32_t(std::min<uint64_t>(width, UINT32_MAX));
    level.height = uint32_t(std::min<uint64_t>(height, UINT32_MAX));
    level.depth = uint32_t(level_depth);
    level.row_pitch = uint32_t(std::min<uint64_t>(row_pitch, UINT32_MAX));
    level.level_size = AlignUp(level_depth * row_pitch * (height / plan.host_block_height), 512);
    // All layers of a level are contiguous and come before the next level, so this offset is that
    // of layer 0 and the total advances by every layer at once.
    level.offset = plan.total_size;
    plan.total_size += level.level_size * plan.layers;
    plan.levels.push_back(level);
  }

  // Subresources are numbered by mip first, then by layer, over all the mips of the key even if
  // only some are loaded. With 10 levels, level 3 of layer 2 is 3 + 2 * 10 = 23.
  const uint32_t levels_per_layer = key.mip_max_level + 1;
  for (uint32_t layer = 0; layer < plan.layers; ++layer) {
    for (uint32_t host_level = first; host_level <= last; ++host_level) {
      D3D12TextureLoadCopy copy;
      copy.subresource = host_level + layer * levels_per_layer;
      copy.layer = layer;
      const uint32_t stored = stored_max == 0 ? std::min(host_level, 1u) : std::min(host_level, stored_max);
      // Valid because the levels were pushed without gaps from stored_first on.
      copy.level_index = stored - stored_first;
      if (host_level >= stored_max) {
        // The packed tail's levels are boxes of its footprint. A tail from
        // level 0 still leaves the base at its own address, alone in the
        // base record: its offset in the tail is that of the mips' copy of
        // it, and a box there would read past the base's footprint. Without
        // a packed tail the last level is stored by itself, at offset 0.
        uint32_t x_blocks = 0, y_blocks = 0, z_slices = 0;
        if (host_level != 0 && layout.packed_level != xenos::GuestTextureLayout::kNoPackedLevel) {
          xenos::GetPackedMipTailOffset(key.GetWidth(), key.GetHeight(), depth, key.GetFormat(), host_level,
                                        x_blocks, y_blocks, z_slices);
        }
        copy.has_box = true;
        copy.box.left = x_blocks * info.block_width * inputs.scale_x;
        copy.box.top = y_blocks * info.block_height * inputs.scale_y;
        copy.box.front = z_slices;
        // The scale is applied before the shift, which gives the mip size of a texture created at
        // the scaled size. Small levels are rounded up to a whole host block: in a 64-wide texture
        // at scale 1 with 4-wide blocks kept, level 5 is 2 texels, so at x_blocks 4 its box runs
        // from 16 to 20.
        copy.box.right = copy.box.left + uint32_t(AlignUp(std::max((key.GetWidth() * inputs.scale_x) >> host_level, 1u),
                                                          plan.host_block_width));
        copy.box.bottom =
            copy.box.top + uint32_t(AlignUp(std::max((key.GetHeight() * inputs.scale_y) >> host_level, 1u),
                                            plan.host_block_height));
        copy.box.back = copy.box.front + std::max(depth >> host_level, 1u);
      }
      plan.copies.push_back(copy);
    }
  }

  if (plan.total_size <= inputs.max_scratch_size) return true;
  // The texture stays outdated and is tried again on its next use: say so
  // once per texture.
  static std::unordered_set<TextureKey, TextureKey::Hasher> logged;
  if (logged.insert(key).second) {
    QEL_LOG(g_log, log::kError,
            "D3D12TextureCache: A {}x{}x{} {} texture needs a {} byte load buffer, more than the {} bytes one can have; "
            "it is not loaded",
            key.GetWidth(), key.GetHeight(), key.GetDepthOrArraySize(), info.name, plan.total_size,
            inputs.max_scratch_size);
  }
  return false;
}

// The cache's loads.

bool D3D12TextureCache::CreateLoadPipelines() {
  ID3D12Device* device = command_processor_.GetDevice();
  for (uint32_t index = 0; index < kLoadShaderCount; ++index) {
    if (!HasD3D12TextureLoadShader(index)) continue;
    auto shader = BuildD3D12TextureLoadShader(index, false);
    if (shader) load_pipelines_[index] = CreateComputePipeline(device, shader->data(), shader->size(), load_root_signature_.Get());
    if (!load_pipelines_[index]) {
      QEL_LOG(g_log, log::kError, "D3D12TextureCache: Failed to create the texture loading pipeline for shader {}",
              index);
      return false;
    }
    // Scaled pipelines are built only while resolution scaling is on, and lacking a scaled shader
    // is not a failure either.
    if (!IsDrawResolutionScaled() || !HasD3D12ScaledTextureLoadShader(index)) continue;
    auto scaled = BuildD3D12TextureLoadShader(index, true);
    if (scaled) {
      load_pipelines_scaled_[index] =
          CreateComputePipeline(device, scaled->data(), scaled->size(), load_root_signature_.Get());
    }
    if (!load_pipelines_scaled_[index]) {
      QEL_LOG(g_log, log::kError,
              "D3D12TextureCache: Failed to create the resolution scaled texture loading pipeline for shader {}", index);
      return false;
    }
  }
  return true;
}

// Chooses the shader the same way as LoadFromSharedMemory, so the answer matches what a scaled
// load will find.
bool D3D12TextureCache::IsScaledResolveSupportedForFormat(TextureKey key) const {
  return GetLoadPipeline(GetD3D12LoadShader(key, unaligned_block_textures_), true) != nullptr;
}

// Returning false never leaves the texture partly written: every failure happens before the first
// copy is recorded, and dispatches recorded until then wrote only to the scratch buffer.
bool D3D12TextureCache::LoadFromSharedMemory(Texture& base_texture, bool load_base, bool load_mips) {
  D3D12Texture& texture = static_cast<D3D12Texture&>(base_texture);
  const TextureKey& key = texture.GetKey();
  const uint32_t load_shader = GetD3D12LoadShader(key, unaligned_block_textures_);
  const bool scaled = key.scaled_resolve != 0;
  ID3D12PipelineState* pipeline = GetLoadPipeline(load_shader, scaled);
  if (!pipeline || (scaled && !scaled_resolve_)) return false;
  const LoadShaderInfo& shader_info = GetLoadShaderInfo(load_shader);

  D3D12TextureLoadInputs inputs;
  inputs.load_shader = load_shader;
  inputs.resource_format = GetD3D12ResourceFormat(key, unaligned_block_textures_);
  inputs.host_keeps_guest_blocks = GetD3D12HostFormat(key.GetFormat()).has_uncompressed_fallback &&
                                   !IsD3D12DecompressionNeeded(key, unaligned_block_textures_);
  if (scaled) {
    inputs.scale_x = GetDrawResolutionScaleX();
    inputs.scale_y = GetDrawResolutionScaleY();
  }
  const xenos::GuestTextureLayout& layout = texture.GetGuestLayout();
  D3D12TextureLoadPlan plan;
  if (!PlanD3D12TextureLoad(key, layout, load_base, load_mips, inputs, plan)) return false;
  if (plan.levels.empty()) return true;

  // The narrowing is lossless, as the plan was made with the default limit of UINT32_MAX. From
  // here on each exit has to release the buffer, naming the state it is in.
  ID3D12Resource* scratch =
      command_processor_.AcquireScratchBuffer(uint32_t(plan.total_size), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  if (!scratch) return false;
  // Levels are in ascending order, so the first and the last tell which parts are present.
  const bool loads_base = plan.levels.front().stored_level == 0;
  const bool loads_mips = plan.levels.back().stored_level != 0;
  // One descriptor is the destination view. A scaled load adds a source view for each of base and
  // mips, an unscaled one adds a single view of shared memory, and bindless needs none as it uses
  // an existing one.
  const uint32_t descriptor_count = scaled ? (loads_base && loads_mips ? 3 : 2) : (bindless_ ? 1 : 2);
  D3D12CommandProcessor::DescriptorHandles descriptors[3];
  if (!command_processor_.AllocateOneUseViewDescriptors(descriptor_count, descriptors)) {
    command_processor_.ReleaseScratchBuffer(scratch, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    return false;
  }

  ID3D12Device* device = command_processor_.GetDevice();
  RecordedCommandList& list = command_processor_.GetDeferredCommandList();
  command_processor_.BindPipeline(pipeline);
  // Has to come before the tables and constants, since setting a different root signature discards
  // the bound root arguments. Parameter 0 is the constants, 1 the source and 2 the destination.
  list.D3DSetComputeRootSignature(load_root_signature_.Get());
  const uint32_t dest_log2 = shader_info.size_log2;
  CreateBufferTypedUAV(device, descriptors[0].cpu, scratch, UintFormat(dest_log2),
                       uint32_t(plan.total_size >> dest_log2));
  list.D3DSetComputeRootDescriptorTable(2, descriptors[0].gpu);
  uint32_t next_descriptor = 1;
  const uint32_t source_log2 = shader_info.source_size_alignment_log2;
  if (!scaled) {
    D3D12SharedMemory& shared_memory = *command_processor_.GetSharedMemory();
    shared_memory.SetBufferState(D3D12_RESOURCE_STATE_INDEX_BUFFER | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    D3D12_GPU_DESCRIPTOR_HANDLE source;
    if (bindless_) {
      source = command_processor_.GetSharedMemoryTypedSRV(source_log2).gpu;
    } else {
      shared_memory.WriteTypedSRV(descriptors[next_descriptor].cpu, source_log2);
      source = descriptors[next_descriptor++].gpu;
    }
    list.D3DSetComputeRootDescriptorTable(1, source);
  }

  // Base and mips are separate scaled ranges. The base binds its own, the first mip binds the
  // mips' range and later mips reuse it, so at most two source descriptors are consumed, as
  // allocated above.
  bool mips_range_current = false;
  for (uint32_t i = 0; i < plan.levels.size(); ++i) {
    const D3D12TextureLoadLevel& level = plan.levels[i];
    const bool is_base = level.stored_level == 0;
    const uint32_t address = (is_base ? key.base_page : key.mip_page) << 12;
    uint32_t source_base = address;
    if (scaled) {
      source_base = 0;
      if (is_base || !mips_range_current) {
        mips_range_current = !is_base;
        if (!scaled_resolve_->MakeRangeCurrent(address, is_base ? texture.GetGuestBaseSize() : texture.GetGuestMipsSize(),
                                               source_log2)) {
          command_processor_.ReleaseScratchBuffer(scratch, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
          return false;
        }
        scaled_resolve_->TransitionCurrentRange(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
        const D3D12ScaledResolveMemory::View view = scaled_resolve_->GetCurrentRangeView(source_log2);
        CreateBufferTypedSRV(device, descriptors[next_descriptor].cpu, scaled_resolve_device_->GetBuffer(view.buffer),
                             view.format, view.element_count, view.first_element);
        list.D3DSetComputeRootDescriptorTable(1, descriptors[next_descriptor++].gpu);
      }
    }
    for (uint32_t layer = 0; layer < plan.layers; ++layer) {
      const TextureLoadConstants constants = MakeD3D12TextureLoadConstants(
          key, layout, plan, i, layer, source_base, inputs, texture.IsForceLoad3DTiling());
      if (layer == 0) {
        list.D3DSetComputeRoot32BitConstants(0, sizeof(constants) / 4, &constants, 0);
      } else {
        // Only the guest and the host offsets change from layer to layer.
        list.D3DSetComputeRoot32BitConstants(0, 1, &constants.guest_offset, 1);
        // The last argument is the field's position in 32-bit words within TextureLoadConstants,
        // here 7 and above 1. Moving either field in the structure means changing these numbers.
        list.D3DSetComputeRoot32BitConstants(0, 1, &constants.host_offset, 7);
      }
      // Transitions queued for the source must be recorded before the dispatch reads it.
      // Dispatches need no ordering among themselves because each layer of each level has its own
      // range of the buffer.
      command_processor_.FlushBarriers();
      list.D3DDispatch(level.groups_x, level.groups_y, level.depth);
    }
  }

  texture.MarkAsUsed();
  texture.TransitionTo(D3D12_RESOURCE_STATE_COPY_DEST);
  // The copies read what the dispatches wrote, so this transition has to sit between them. It is
  // flushed together with any transition queued for the texture.
  command_processor_.QueueTransitionBarrier(scratch, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                            D3D12_RESOURCE_STATE_COPY_SOURCE);
  command_processor_.FlushBarriers();
  for (const D3D12TextureLoadCopy& copy : plan.copies) {
    D3D12_TEXTURE_COPY_LOCATION destination = {};
    destination.pResource = texture.GetResource();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    destination.SubresourceIndex = copy.subresource;
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = scratch;
    source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    source.PlacedFootprint = plan.GetFootprint(copy, inputs.resource_format);
    // A tail's footprint is larger than the level it is copied to, so only the box may be copied.
    if (copy.has_box) {
      list.CopyTextureRegion(destination, 0, 0, 0, source, &copy.box);
    } else {
      list.CopyTexture(destination, source);
    }
  }
  // The state differs from that in the failure paths above, as the buffer has been moved to copy
  // source by now.
  command_processor_.ReleaseScratchBuffer(scratch, D3D12_RESOURCE_STATE_COPY_SOURCE);
  return true;
}

}  // namespace qel::gpu::d3d12
