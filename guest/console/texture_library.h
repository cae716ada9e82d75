#pragma once

// The graphics library's texture, shader and tiling routines that the
// title's resource loaders and texture slots use. They have no guest address
// here: callers use them by name. Every call goes to the graphics call log.
//
// A texture header (gfx::TextureHeader) holds what the library was told: its
// kind, edge lengths, level count, format, the first level of its packed mip
// tail and the attached data, as for buffers.

#include "guest/console/graphics_library.h"

namespace corvale::guest::console {

namespace gfx {
// Levels whose edge is 8 pixels or less go to the packed mip tail.
inline constexpr u32 kTailEdge = 8;
// A description (GfxGetTextureDesc): the tail level.
struct TextureDescription {
  u8 pad0[56];
  be<u32> tail;
  u8 pad1[4];
};
GUEST_OFFSET(TextureDescription, tail, 56);
GUEST_SIZE(TextureDescription, 64);
inline constexpr u32 kDescriptionSize = sizeof(TextureDescription);
// Shader microcode as the stand-in reads it.
struct MicrocodeHeader {
  be<u32> magic;
  be<u32> object_size;
  be<u32> code_offset;  // from the microcode start
  be<u32> code_size;
};
GUEST_OFFSET(MicrocodeHeader, object_size, 4);
GUEST_OFFSET(MicrocodeHeader, code_offset, 8);
GUEST_OFFSET(MicrocodeHeader, code_size, 12);
}  // namespace gfx

// Byte size of a texture's data: every level of every face, each level
// rounded up to 4096 bytes, 4 bytes a texel (8 for formats whose low six
// bits are 21, 32 or 37).
u32 TextureDataSize(u32 width, u32 height, u32 levels, u32 format, u32 faces);

// The 12-argument header fill: (width, height, levels, usage, format, 0, 0,
// -1, 0, header, base-size output or 0, 0).
void GfxCreateTextureHeader(Guest& g, u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 a, u32 b,
                            u32 c, u32 d, u32 header, u32 size_out, u32 e);
// (edge, levels, usage, format, 0, 0, -1, header, top-level size output or
// 0, mip size output or 0).
void GfxCreateCubeTextureHeader(Guest& g, u32 edge, u32 levels, u32 usage, u32 format, u32 a, u32 b, u32 c,
                                u32 header, u32 size_out, u32 mip_size_out);
// Texture data is attached with GfxAttachTextureData.
void GfxGetTextureDesc(Guest& g, u32 header, u32 level, u32 description);
// Offset of a level inside the packed mip tail, in rows of 128 bytes:
// 128 x (width >> level).
u32 GfxGetMipTailOffset(Guest& g, u32 width, u32 height, u32 depth, u32 level, u32 a, u32 b, u32 c);
// Offset of a face's level from the start of its level group: face x 64 KiB
// + level x 4096.
u32 GfxGetLevelOffset(Guest& g, u32 header, u32 face, u32 level);
// (destination, width, height, point {x, y}, source, source pitch, rect
// {x1, y1, x2, y2}, bytes per texel): logs the values of the point and the
// rectangle in place of their addresses.
void GfxTileRect(Guest& g, u32 destination, u32 width, u32 height, u32 point, u32 source, u32 pitch, u32 rect,
                 u32 bytes);

// info: {u32 0, object size, address of the code to keep, code size}.
void GfxGetShaderSizes(Guest& g, u32 microcode, u32 info);
void GfxCreateVertexShader(Guest& g, u32 object, u32 size, u32 info);
void GfxCreatePixelShader(Guest& g, u32 object, u32 size, u32 info);
void GfxSetVertexShaderCode(Guest& g, u32 object, u32 code);
void GfxSetPixelShaderCode(Guest& g, u32 object, u32 code);

// GfxSetTexture with its fifth argument (the front-buffer bind passes 1).
void GfxSetTextureFlagged(Guest& g, u32 device, u32 slot, u32 texture, u64 dirty, u32 flag);

}  // namespace corvale::guest::console
