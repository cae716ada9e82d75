#pragma once
// Where a texture load puts its levels in the scratch buffer that the load
// shaders write (one footprint per stored level, repeated per array layer,
// rows padded to 256 bytes and levels to 512), the dispatches that fill it
// and the copies from it into the texture's subresources. Every size is
// computed in 64 bits: guest fetch constants can ask for more than 32 bits
// hold.

#include <cstdint>
#include <vector>

#include "gpu/core/texture_cache.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/texture_load_constants.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

struct D3D12TextureLoadInputs {
  uint32_t load_shader = 0;
  DXGI_FORMAT resource_format = DXGI_FORMAT_UNKNOWN;
  // The host stores whole guest blocks (a block format kept as such).
  bool host_keeps_guest_blocks = false;
  uint32_t scale_x = 1;
  uint32_t scale_y = 1;
  // The largest scratch buffer that can be had.
  uint64_t max_scratch_size = UINT32_MAX;
};

struct D3D12TextureLoadLevel {
  // 0 the base, L ≥ 1 mip level L (the whole mips region when the packed
  // tail starts at level 0).
  uint32_t stored_level = 0;
  uint64_t offset = 0;  // of the first layer
  uint32_t width = 0;   // texels, scaled, host-block aligned
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t row_pitch = 0;
  uint64_t level_size = 0;  // of one layer
  // Thread groups of one layer's dispatch.
  uint32_t groups_x = 0;
  uint32_t groups_y = 0;
  // The guest level, unscaled.
  uint32_t width_blocks = 0;
  uint32_t height_blocks = 0;
  uint32_t height_texels = 0;
};

struct D3D12TextureLoadCopy {
  uint32_t subresource = 0;
  // Index into the plan's levels.
  uint32_t level_index = 0;
  uint32_t layer = 0;
  // The whole footprint, or this box of it (a level of a packed tail).
  bool has_box = false;
  D3D12_BOX box = {};
};

struct D3D12TextureLoadPlan {
  std::vector<D3D12TextureLoadLevel> levels;
  std::vector<D3D12TextureLoadCopy> copies;
  uint32_t layers = 1;
  uint32_t host_block_width = 1;
  uint32_t host_block_height = 1;
  uint64_t total_size = 0;

  size_t GetDispatchCount() const { return levels.size() * layers; }
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT GetFootprint(const D3D12TextureLoadCopy& copy, DXGI_FORMAT format) const;
};

// The constants of layer `layer` of plan level `level_index`. `source_base`
// is where the level's part (base or mips) starts in the source view: the
// guest address for shared memory, 0 for the current scaled resolve range.
TextureLoadConstants MakeD3D12TextureLoadConstants(const TextureKey& key, const xenos::GuestTextureLayout& layout,
                                                   const D3D12TextureLoadPlan& plan, uint32_t level_index,
                                                   uint32_t layer, uint32_t source_base,
                                                   const D3D12TextureLoadInputs& inputs, bool force_3d_tiling);

// False when the scratch buffer would be larger than `max_scratch_size` (the
// plan then holds the total asked for), logged once per texture key.
bool PlanD3D12TextureLoad(const TextureKey& key, const xenos::GuestTextureLayout& layout, bool load_base,
                          bool load_mips, const D3D12TextureLoadInputs& inputs, D3D12TextureLoadPlan& plan);

}  // namespace qel::gpu::d3d12
