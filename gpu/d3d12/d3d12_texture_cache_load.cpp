#include "gpu/d3d12/d3d12_texture_cache_load.h"

#include <algorithm>
#include <unordered_set>

#include "gpu/core/gpu_log.h"

namespace qel::gpu::d3d12 {

namespace {

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t DivUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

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

TextureLoadConstants MakeD3D12TextureLoadConstants(const TextureKey& key, const xenos::GuestTextureLayout& layout,
                                                   const D3D12TextureLoadPlan& plan, uint32_t level_index,
                                                   uint32_t layer, uint32_t source_base,
                                                   const D3D12TextureLoadInputs& inputs, bool force_3d_tiling) {
  const D3D12TextureLoadLevel& level = plan.levels[level_index];
  const xenos::GuestTextureLayout::Level& record = GetStorageLevelRecord(layout, level.stored_level);
  const uint32_t bytes_per_block = xenos::GetTextureFormatInfo(key.GetFormat()).bytes_per_block();
  const uint32_t area = inputs.scale_x * inputs.scale_y;
  TextureLoadConstants constants;
  constants.is_tiled_3d_endian_scale =
      uint32_t(key.tiled) | uint32_t(key.GetDimension() == xenos::DataDimension::k3D || force_3d_tiling) << 1 |
      uint32_t(key.endianness) << 2 | (inputs.scale_x & 7) << 4 | (inputs.scale_y & 7) << 7;
  uint64_t guest_offset = source_base;
  guest_offset += uint64_t{GetStorageLevelGuestOffset(layout, level.stored_level)} * area;
  guest_offset += uint64_t{record.array_stride_bytes} * area * layer;
  constants.guest_offset = uint32_t(guest_offset);
  constants.guest_pitch_aligned = key.tiled ? record.row_pitch_bytes / std::max(bytes_per_block, 1u) : record.row_pitch_bytes;
  constants.guest_z_stride_block_rows_aligned = record.slice_height_blocks;
  constants.size_blocks[0] = level.width_blocks * inputs.scale_x;
  constants.size_blocks[1] = level.height_blocks * inputs.scale_y;
  constants.size_blocks[2] = level.depth;
  constants.host_offset = uint32_t(level.offset + uint64_t{layer} * level.level_size);
  constants.host_pitch = level.row_pitch;
  constants.height_texels = level.height_texels;
  return constants;
}

bool PlanD3D12TextureLoad(const TextureKey& key, const xenos::GuestTextureLayout& layout, bool load_base,
                          bool load_mips, const D3D12TextureLoadInputs& inputs, D3D12TextureLoadPlan& plan) {
  plan = D3D12TextureLoadPlan();
  const xenos::TextureFormatInfo& info = xenos::GetTextureFormatInfo(key.GetFormat());
  const TextureCache::LoadShaderInfo& shader = TextureCache::GetLoadShaderInfo(inputs.load_shader);
  const bool is_3d = key.GetDimension() == xenos::DataDimension::k3D;
  const uint32_t depth = is_3d ? key.GetDepthOrArraySize() : 1;
  plan.layers = is_3d ? 1 : key.GetDepthOrArraySize();
  plan.host_block_width = inputs.host_keeps_guest_blocks ? info.block_width : 1;
  plan.host_block_height = inputs.host_keeps_guest_blocks ? info.block_height : 1;
  const uint64_t x_granularity =
      uint64_t(inputs.host_keeps_guest_blocks ? 1 : info.block_width) << shader.guest_x_blocks_per_thread_log2;

  // The last separately stored level; the levels above it are packed into it.
  const uint32_t stored_max = layout.packed_level == xenos::GuestTextureLayout::kNoPackedLevel
                                  ? key.mip_max_level
                                  : std::min<uint32_t>(layout.packed_level, key.mip_max_level);
  const bool has_mips = load_mips && key.mip_max_level > 0;
  if (!load_base && !has_mips) return true;
  const uint32_t first = load_base ? 0 : 1;
  const uint32_t last = has_mips ? key.mip_max_level : 0;
  uint32_t stored_first, stored_last;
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
    level.stored_level = stored;
    level.width_blocks = uint32_t(DivUp(width, info.block_width));
    level.height_blocks = uint32_t(DivUp(height, info.block_height));
    level.height_texels = uint32_t(height);
    level.groups_x = uint32_t(DivUp(DivUp(width, info.block_width) * inputs.scale_x,
                                    uint64_t{1} << (shader.guest_x_blocks_per_thread_log2 +
                                                    TextureCache::kLoadGuestXThreadsPerGroupLog2)));
    level.groups_y = uint32_t(DivUp(DivUp(height, info.block_height) * inputs.scale_y,
                                    uint64_t{1} << TextureCache::kLoadGuestYBlocksPerGroupLog2));
    width = AlignUp(width * inputs.scale_x, plan.host_block_width);
    height = AlignUp(height * inputs.scale_y, plan.host_block_height);
    const uint64_t blocks_per_row = AlignUp(std::max<uint64_t>(width / plan.host_block_width, 1), x_granularity);
    const uint64_t row_pitch = AlignUp(blocks_per_row * shader.bytes_per_guest_block, 256);
    level.width = uint32_t(std::min<uint64_t>(width, UINT32_MAX));
    level.height = uint32_t(std::min<uint64_t>(height, UINT32_MAX));
    level.depth = uint32_t(level_depth);
    level.row_pitch = uint32_t(std::min<uint64_t>(row_pitch, UINT32_MAX));
    level.level_size = AlignUp(level_depth * row_pitch * (height / plan.host_block_height), 512);
    level.offset = plan.total_size;
    plan.total_size += level.level_size * plan.layers;
    plan.levels.push_back(level);
  }

  const uint32_t levels_per_layer = key.mip_max_level + 1;
  for (uint32_t layer = 0; layer < plan.layers; ++layer) {
    for (uint32_t host_level = first; host_level <= last; ++host_level) {
      D3D12TextureLoadCopy copy;
      copy.subresource = host_level + layer * levels_per_layer;
      copy.layer = layer;
      const uint32_t stored = stored_max == 0 ? std::min(host_level, 1u) : std::min(host_level, stored_max);
      copy.level_index = stored - stored_first;
      if (host_level >= stored_max) {
        uint32_t x_blocks = 0, y_blocks = 0, z_slices = 0;
        xenos::GetPackedMipTailOffset(key.GetWidth(), key.GetHeight(), depth, key.GetFormat(), host_level, x_blocks,
                                      y_blocks, z_slices);
        copy.has_box = true;
        copy.box.left = x_blocks * info.block_width * inputs.scale_x;
        copy.box.top = y_blocks * info.block_height * inputs.scale_y;
        copy.box.front = z_slices;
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

}  // namespace qel::gpu::d3d12
