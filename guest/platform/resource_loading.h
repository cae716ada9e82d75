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
void PackedParamRecordRead(Guest& g, u32 record, u32 handle);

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

namespace cube_texture_resource {
inline constexpr u32 kEdge = 104;    // s16
inline constexpr u32 kFormat = 108;  // u32 index into the cube format table
inline constexpr u32 kRecord = 116;  // u32 texture record, 0 = none
}  // namespace cube_texture_resource
namespace texture_resource_2d {
inline constexpr u32 kWidth = 8;
inline constexpr u32 kHeight = 12;
inline constexpr u32 kFormat = 16;
inline constexpr u32 kRecord = 24;
}  // namespace texture_resource_2d
namespace loaded_texture {  // the texture of a Class12 texture source
inline constexpr u32 kWidth = 104;   // s16
inline constexpr u32 kHeight = 106;  // s16
inline constexpr u32 kFormat = 108;  // u32
inline constexpr u32 kRecord = 116;  // u32
}  // namespace loaded_texture
namespace index_buffer_resource {
inline constexpr u32 kSize = 0;
inline constexpr u32 kData = 4;
inline constexpr u32 kHeader = 8;
}  // namespace index_buffer_resource
namespace shader_set {
inline constexpr u32 kVertexShader = 8;
inline constexpr u32 kPixelShader = 12;
inline constexpr u32 kCode = 16;
}  // namespace shader_set
namespace environment_cube {
inline constexpr u32 kData = 52;
inline constexpr u32 kTopLevelSize = 56;
inline constexpr u32 kPixels = 60;
inline constexpr u32 kEdge = 64;
inline constexpr u32 kLevels = 6;
inline constexpr u32 kFormat = 0x18280186;
inline constexpr u32 kStagingRow = 128;
inline constexpr u32 kStagingFaceSize = 4096;
}  // namespace environment_cube
namespace gpu_block_set {  // 28 bytes
inline constexpr u32 kSize = 28;
inline constexpr u32 kSizeA = 0;
inline constexpr u32 kBlockA = 4;
inline constexpr u32 kSizeC = 8;
inline constexpr u32 kBlockCAligned = 12;
inline constexpr u32 kBlockCRaw = 16;
inline constexpr u32 kSizeB = 20;
inline constexpr u32 kBlockB = 24;
inline constexpr u32 kAlignment = 2048;
// The owner: a skip byte and the set.
inline constexpr u32 kOwnerSkip = 106;
inline constexpr u32 kOwnerSet = 112;
}  // namespace gpu_block_set

}  // namespace corvale::guest::platform
