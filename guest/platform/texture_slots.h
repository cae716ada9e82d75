#pragma once

#include "guest/kit/kit.h"

// Textures in the device's texture slots: the render-texture record, the
// bind of one of its textures, the sampler state of a slot (partly through
// library setters, partly written into the slot's fetch constant), and the
// binds of the built-in textures and of the previous front buffer.
namespace corvale::guest::platform {

struct TileRect {
  be<u32> x1, y1, x2, y2;
};
GUEST_SIZE(TileRect, 16);

// The title's render-to-texture record.
struct RenderTexture {
  u8 single[52];         // the only texture in mode 1
  u8 colour[4][52];      // colour targets 0-3
  u8 depth[52];          // the depth target
  u8 depth_surface[48];
  u8 colour_surfaces[4][48];
  u8 depth_present;
  u8 colour_present[4];
  u8 pad0[3];
  be<u32> tile_count;  // at most 8
  TileRect tiles[8];
  be<u32> saved_depth;  // the depth surface in use before the pass, 0 = none
  be<u32> saved_colour[4];
  be<u32> saved_viewport[4];
  be<u32> saved_scissor[4];
  u8 split_sample;
  u8 pad1[3];
  // The parameters: width, height, colour format, depth format, mode and
  // the sixth word.
  be<u32> width;
  be<u32> height;
  be<u32> colour_format;  // 0 = no colour target
  be<u32> depth_format;   // 0 = no depth target
  be<u32> mode;           // 0 colour + depth, 1 one texture, 2 four colours + depth
  be<u32> sixth;
  u8 pool;       // the memory block came from pool A when non-zero
  u8 rendering;  // 1 while a pass draws into it
  u8 pad2[2];
  be<u32> depth_blocks;
  be<u32> edram_tiles;
  be<u32> memory_block;  // 0 = none
};
GUEST_OFFSET(RenderTexture, colour, 52);
GUEST_OFFSET(RenderTexture, depth, 260);
GUEST_OFFSET(RenderTexture, depth_surface, 312);
GUEST_OFFSET(RenderTexture, colour_surfaces, 360);
GUEST_OFFSET(RenderTexture, depth_present, 552);
GUEST_OFFSET(RenderTexture, colour_present, 553);
GUEST_OFFSET(RenderTexture, tile_count, 560);
GUEST_OFFSET(RenderTexture, tiles, 564);
GUEST_OFFSET(RenderTexture, saved_depth, 692);
GUEST_OFFSET(RenderTexture, saved_colour, 696);
GUEST_OFFSET(RenderTexture, saved_viewport, 712);
GUEST_OFFSET(RenderTexture, saved_scissor, 728);
GUEST_OFFSET(RenderTexture, split_sample, 744);
GUEST_OFFSET(RenderTexture, width, 748);
GUEST_OFFSET(RenderTexture, height, 752);
GUEST_OFFSET(RenderTexture, colour_format, 756);
GUEST_OFFSET(RenderTexture, depth_format, 760);
GUEST_OFFSET(RenderTexture, mode, 764);
GUEST_OFFSET(RenderTexture, sixth, 768);
GUEST_OFFSET(RenderTexture, pool, 772);
GUEST_OFFSET(RenderTexture, rendering, 773);
GUEST_OFFSET(RenderTexture, depth_blocks, 776);
GUEST_OFFSET(RenderTexture, edram_tiles, 780);
GUEST_OFFSET(RenderTexture, memory_block, 784);
GUEST_SIZE(RenderTexture, 788);

// Binds one texture of a render texture to `slot`; `target` (0-3 colour, 4
// depth) counts in mode 2 only. The context is not read.
void RenderTextureBindToSlot(Guest& g, u32 context, u32 texture, u32 slot, u32 target);
// Copies the six parameter words to the outputs that are not 0.
void RenderTextureGetParameters(Guest& g, u32 texture, u32 width, u32 height, u32 colour_format, u32 depth_format,
                                u32 mode, u32 sixth);
// addressing 0 wraps both directions, 1 clamps both, 2 clamps only
// horizontally, 3 only vertically.
void SetTextureSlotSampler(Guest& g, u32 slot, u32 addressing, u8 linear, u8 mip_linear, u8 anisotropic);
void BindBuiltinTexture(Guest& g, u32 slot, u8 want_a, u8 want_b);
void BindPreviousFrontBuffer(Guest& g, u32 slot);
// GfxSetTexture on the graphics device with the slot's dirty bit.
void SetSlotTexture(Guest& g, u32 slot, u32 texture);

}  // namespace corvale::guest::platform
