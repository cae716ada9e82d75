#pragma once

#include "guest/kit/kit.h"

// Render-to-texture passes over the `RenderTexture` record: the EDRAM
// layout of its targets, the pass begin (save, bind, clear) and its end
// (resolve the tiles into the texture headers, restore, give the EDRAM
// back); the texel memory of render textures in two block-allocator pools
// in physical memory, the texture headers over a memory block, the shared
// slice header, the release of render textures and the graphics shutdown.
//
// EDRAM is a stack: a layout takes space from the top (the in-use counters
// are also the bases of the next surfaces) and the end of the pass gives it
// back, so passes nest.
namespace corvale::guest::platform {

// Resolves the pass's targets into the record's textures, ends tiling,
// restores the saved surfaces, viewport and scissor, releases the saved
// surfaces and gives the depth blocks and EDRAM tiles back.
void RenderTextureEndRender(Guest& g, u32 context, u32 texture, u32 slice);
// Places the targets at the EDRAM top with the widest 32-column tile width
// that fits the free counters. 0 when more than 8 tiles would be needed.
u32 RenderTextureLayoutEdram(Guest& g, u32 texture, s32 width, s32 height, u32 colour_count, u32 colour_codes,
                             u32 depth_code);
void RenderTextureBeginPass(Guest& g, u32 context, u32 texture, u32 ignored, u8 clear_colour, u8 clear_depth,
                            u8 clear_stencil, u32 colour, u32 viewport);

u32 RenderTextureMemoryInit(Guest& g);
u32 RenderTextureCreateTextures(Guest& g, u32 texture, u32 ignored, u32 memory);
void RenderTextureFreeMemory(Guest& g, u32 texture);
void UnbindTextureSlots(Guest& g, u32 texture);
void ReleaseCurrentRenderTexture(Guest& g);
void GraphicsShutdown(Guest& g);
// Points the shared 128 x 128 slice header at slice k (64 KB each) of the
// memory of the render texture named by the owner's first word and stores
// the header's address in the owner's second word.
void SetSliceTexture(Guest& g, u32 owner, u32 k);

namespace edram {
inline constexpr u32 kMaxTiles = 8;
inline constexpr u32 kFourTargetCode = 0x18280186;  // the four colour targets of mode 2
}  // namespace edram

namespace globals {
inline constexpr u32 kPoolASizeWord = 28;  // u32 of the graphics settings record
inline constexpr u32 kPoolBExtraByte = 48;
}  // namespace globals

}  // namespace corvale::guest::platform
