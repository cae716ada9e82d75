#pragma once

#include "guest/kit/kit.h"

// Loading of GPU resources from archives into graphics memory: textures
// (loaded, 2D and cube), index buffers, shader sets and block sets, the
// environment cube textures with their face uploads, the memory size of
// render-surface sets, and the release routines of what the loaders
// allocated; and the small record readers of the same module.
namespace corvale::guest::platform {

void CubeTextureResourceLoadBits(Guest& g, u32 object, u32 handle, u32 heap_owner);
void TextureResource2DLoadBits(Guest& g, u32 object, u32 handle, u32 heap_owner);
void TextureResourceLoadBits(Guest& g, u32 object, u32 handle, u32 heap_owner);
void IndexBufferResourceLoad(Guest& g, u32 object, u32 handle);
void ShaderSetLoad(Guest& g, u32 set, u32 handle, u32 heap_owner);
void GpuBlockSetLoad(Guest& g, u32 owner, u32 handle, u32 heap_owner);

u32 EnvironmentCubeTextureCreate(Guest& g, u32 record);
void EnvironmentCubeTextureUploadFaceLevel(Guest& g, u32 record, u32 face, u32 level);
u32 SurfaceSetMemorySize(Guest& g, u32 kind, u32 width, u32 height, u32 flags, u32 colour_format,
                         u32 depth_format);

void CubeTextureResourceRelease(Guest& g, u32 object);
void TextureResource2DRelease(Guest& g, u32 object);
void TextureResourceRelease(Guest& g, u32 object);
void IndexBufferResourceRelease(Guest& g, u32 object);
void ReleaseBlock56(Guest& g, u32 record);
void ReleaseBlockTable(Guest& g, u32 record);
void SurfacePoolsRelease(Guest& g);
void GpuBlockSetRelease(Guest& g, u32 set);

void ReadRecord8(Guest& g, u32 record, u32 handle);
void ReadSixWords(Guest& g, u32 destination, u32 handle);
void ReadTwoHalfwords(Guest& g, u32 destination, u32 handle);
void PackedParamRecordRead(Guest& g, u32 record, u32 reader);

void RenderWorkerAConstruct(Guest& g, u32 worker);
void RenderWorkerADestroy(Guest& g, u32 worker, u32 flags);
u32 PassSecondArgument(Guest& g, u32 a, u32 b);

// The id under which a heap owner's table holds the heap of GPU data blocks.
inline constexpr u32 kBlockHeapIdHigh = 0x912D2B72;
inline constexpr u32 kBlockHeapIdLow = 0xB1E8A1FA;

// A texture record: the library's 52-byte header, then the raw address of
// its data block (the data starts at that address rounded up to 4096).
inline constexpr u32 kTextureRecordSize = 56;
inline constexpr u32 kTextureRecordBlock = 52;
inline constexpr u32 kTexturePadding = 4096;

// A cube texture resource.
struct CubeTextureResource {
  u8 pad0[104];
  be<u16> edge;  // signed
  u8 pad1[2];
  be<u32> format;  // index into the cube format table
  u8 pad2[4];
  be<u32> record;  // texture record, 0 = none
};
GUEST_OFFSET(CubeTextureResource, edge, 104);
GUEST_OFFSET(CubeTextureResource, format, 108);
GUEST_OFFSET(CubeTextureResource, record, 116);

// A 2D texture resource.
struct TextureResource2d {
  u8 pad0[8];
  be<u32> width;
  be<u32> height;
  be<u32> format;
  u8 pad1[4];
  be<u32> record;
};
GUEST_OFFSET(TextureResource2d, width, 8);
GUEST_OFFSET(TextureResource2d, height, 12);
GUEST_OFFSET(TextureResource2d, format, 16);
GUEST_OFFSET(TextureResource2d, record, 24);

// The texture of a Class12 texture source.
struct LoadedTexture {
  u8 pad0[104];
  be<u16> width;  // signed
  be<u16> height;  // signed
  be<u32> format;
  u8 pad1[4];
  be<u32> record;
};
GUEST_OFFSET(LoadedTexture, width, 104);
GUEST_OFFSET(LoadedTexture, height, 106);
GUEST_OFFSET(LoadedTexture, format, 108);
GUEST_OFFSET(LoadedTexture, record, 116);

// An index buffer resource.
struct IndexBufferResource {
  be<u32> size;
  be<u32> data;
  be<u32> header;
};
GUEST_OFFSET(IndexBufferResource, size, 0);
GUEST_OFFSET(IndexBufferResource, data, 4);
GUEST_OFFSET(IndexBufferResource, header, 8);

// A shader set.
struct ShaderSet {
  u8 pad0[8];
  be<u32> vertex_shader;
  be<u32> pixel_shader;
  be<u32> code;
};
GUEST_OFFSET(ShaderSet, vertex_shader, 8);
GUEST_OFFSET(ShaderSet, pixel_shader, 12);
GUEST_OFFSET(ShaderSet, code, 16);

// An environment cube.
struct EnvironmentCube {
  u8 pad0[52];
  be<u32> data;
  be<u32> top_level_size;
  be<u32> pixels;
  be<u32> edge;
};
GUEST_OFFSET(EnvironmentCube, data, 52);
GUEST_OFFSET(EnvironmentCube, top_level_size, 56);
GUEST_OFFSET(EnvironmentCube, pixels, 60);
GUEST_OFFSET(EnvironmentCube, edge, 64);

namespace environment_cube {
inline constexpr u32 kLevels = 6;
inline constexpr u32 kFormat = 0x18280186;
inline constexpr u32 kStagingRow = 128;
inline constexpr u32 kStagingFaceSize = 4096;
}  // namespace environment_cube

// A set of graphics-memory blocks.
struct GpuBlockSet {
  be<u32> size_a;
  be<u32> block_a;
  be<u32> size_c;
  be<u32> block_c_aligned;
  be<u32> block_c_raw;
  be<u32> size_b;
  be<u32> block_b;
};
GUEST_SIZE(GpuBlockSet, 28);
GUEST_OFFSET(GpuBlockSet, size_a, 0);
GUEST_OFFSET(GpuBlockSet, block_a, 4);
GUEST_OFFSET(GpuBlockSet, size_c, 8);
GUEST_OFFSET(GpuBlockSet, block_c_aligned, 12);
GUEST_OFFSET(GpuBlockSet, block_c_raw, 16);
GUEST_OFFSET(GpuBlockSet, size_b, 20);
GUEST_OFFSET(GpuBlockSet, block_b, 24);

namespace gpu_block_set {  // 28 bytes
inline constexpr u32 kSize = 28;
inline constexpr u32 kAlignment = 2048;
// The owner: a skip byte and the set.
inline constexpr u32 kOwnerSkip = 106;
inline constexpr u32 kOwnerSet = 112;
}  // namespace gpu_block_set

}  // namespace corvale::guest::platform
