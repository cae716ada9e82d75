#pragma once
// Which DXGI format holds each guest texture format, viewed as unsigned and
// as signed, which load shader converts guest memory into it, the
// uncompressed format a block-compressed texture falls back to when its size
// is not a whole number of blocks, and how the host components map back to
// the guest's.

#include <cstdint>

#include "gpu/core/formats.h"
#include "gpu/core/texture_cache.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

struct D3D12HostFormat {
  static constexpr uint8_t kLoadShaderNone = TextureCache::kLoadShaderCount;

  // Typeless where the signed and the unsigned view share the resource.
  DXGI_FORMAT resource = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT view_unsigned = DXGI_FORMAT_UNKNOWN;
  uint8_t load_shader_unsigned = kLoadShaderNone;
  // Unknown: no signed view.
  DXGI_FORMAT view_signed = DXGI_FORMAT_UNKNOWN;
  // None: the signed view reads the unsigned data.
  uint8_t load_shader_signed = kLoadShaderNone;
  bool has_uncompressed_fallback = false;
  // The resource and view format when the block format cannot be used.
  DXGI_FORMAT fallback = DXGI_FORMAT_UNKNOWN;
  uint8_t load_shader_fallback = kLoadShaderNone;
  // Four 3-bit selectors (red first) naming the host component that holds
  // each guest component.
  uint32_t swizzle = 0;
};

const D3D12HostFormat& GetD3D12HostFormat(xenos::TextureFormat format);

// The signed data of the format is loaded into a texture of its own.
bool IsD3D12SignedVersionSeparate(xenos::TextureFormat format);
// The key's block-compressed format must be decompressed on load: its size is
// not a whole number of blocks, and the device cannot take such a texture
// (`unaligned_block_textures`, for 4×4 blocks only).
bool IsD3D12DecompressionNeeded(const TextureKey& key, bool unaligned_block_textures);
// The load shader of a key: the signed one for the signed copy, else the
// fallback one when decompressing, else the unsigned one.
uint32_t GetD3D12LoadShader(const TextureKey& key, bool unaligned_block_textures);
DXGI_FORMAT GetD3D12ResourceFormat(const TextureKey& key, bool unaligned_block_textures);
// The unsigned view's format, the fallback format when decompressing.
DXGI_FORMAT GetD3D12UnsignedViewFormat(const TextureKey& key, bool unaligned_block_textures);

}  // namespace qel::gpu::d3d12
