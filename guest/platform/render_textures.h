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
// Deletes the render global object through its deleting destructor.
void RenderGlobalsRelease(Guest& g);

namespace edram {
inline constexpr u32 kTilesInUse = 0x8244DF00;  // also the next surface's EDRAM base
inline constexpr u32 kTilesFree = 0x824127C8;
inline constexpr u32 kBlocksInUse = 0x8244DEFC;  // also the next depth surface's block base
inline constexpr u32 kBlocksFree = 0x824127C4;
inline constexpr u32 kMaxTiles = 8;
inline constexpr u32 kFourTargetCode = 0x18280186;  // the four colour targets of mode 2
}  // namespace edram

namespace globals {
inline constexpr u32 kPoolA = 0x82414188;  // BlockAllocator
inline constexpr u32 kPoolB = 0x824169C0;
inline constexpr u32 kPoolABlock = 0x8244DEF4;  // u32: physical block under pool A, 0 until made
inline constexpr u32 kPoolBBlock = 0x8244DEF8;
inline constexpr u32 kFrameWidth = 0x824127E4;
inline constexpr u32 kFrameHeight = 0x824127E8;
inline constexpr u32 kCurrentRenderTexture = 0x8244DEF0;
inline constexpr u32 kFrameRenderTextureA = 0x8244DE04;
inline constexpr u32 kFrameRenderTextureB = 0x8244DE08;
inline constexpr u32 kSliceHeader = 0x824CF738;  // 52 bytes
inline constexpr u32 kShutdownWord = 0x8244DF6C;
inline constexpr u32 kPoolASizeWord = 28;  // u32 of the graphics settings record
inline constexpr u32 kPoolBExtraByte = 48;
}  // namespace globals

namespace title {
inline constexpr u32 kColourTextureCodes = 0x82412770;  // u32 per format index
inline constexpr u32 kColourTargetCodes = 0x82412788;
inline constexpr u32 kDepthCodes = 0x824127A0;
}  // namespace title

namespace address {
inline constexpr u32 kRenderTextureEndRender = 0x820B0018;
inline constexpr u32 kRenderTextureMemoryInit = 0x820E2650;
inline constexpr u32 kRenderTextureFreeMemory = 0x820E2790;
inline constexpr u32 kRenderTextureLayoutEdram = 0x820E27F8;
inline constexpr u32 kRenderTextureCreateTextures = 0x820E2B80;
inline constexpr u32 kUnbindTextureSlots = 0x820E2E00;
inline constexpr u32 kReleaseCurrentRenderTexture = 0x820E2E80;
inline constexpr u32 kRenderTextureBeginPass = 0x820E2F10;
inline constexpr u32 kGraphicsShutdown = 0x820E3B98;
}  // namespace address

}  // namespace corvale::guest::platform
