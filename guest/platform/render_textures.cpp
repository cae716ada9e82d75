/*
 * Manages render textures: their memory, their share of the console's embedded render memory
 * (EDRAM), and the start and end of a pass. A pass begins by laying out surfaces, saving the bound
 * targets and clearing; it ends by resolving the surfaces into textures and putting the saved
 * targets back. Two pairs of global counters, free and in use, track blocks and tiles; the layout
 * takes from them and the end of a pass or a release gives back. Texture memory comes from two
 * pools, and a texture's pool byte says which one its block returns to.
 */
#include "guest/platform/render_textures.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "guest/console/graphics_library.h"
#include "guest/console/texture_library.h"
#include "guest/core/threads.h"
#include "guest/objects/objects_engine.h"
#include "guest/platform/block_allocator.h"
#include "guest/platform/binding_sources.h"
#include "guest/render/routines.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/resource_loading.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/texture_slots.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kPage = 4096;
// The same value as kProtectReadWriteCombined: read-write, write-combined memory.
constexpr u32 kGraphicsProtection = 0x404;

// The layout never makes more than the tile array holds; a count above that
// (a record not laid out by this code) is read as 8 so that no pass reads
// past the array or shifts a predication mask by 32 or more.
u32 TileCount(const RenderTexture& rt) { return std::min<u32>(rt.tile_count, edram::kMaxTiles); }

float K0(Guest& g) { return TitleFloat(g, guest::core::title::kFloatZero); }

// Moves `count` from the first counter to the second (32-bit wrap-around).
void MoveCount(Guest& g, u32 from, u32 to, u32 count) {
  // The sum of the two counters stays the same, so a later move of the same count the other way
  // restores both exactly, even after a wrap.
  g.Write<u32>(from, g.Read<u32>(from) - count);
  g.Write<u32>(to, g.Read<u32>(to) + count);
}

void Resolve(Guest& g, u32 flags, u32 rect, u32 destination, u32 point, u32 slice, u32 colour) {
  // The routine takes its float argument in register f1, so it is set by hand right before the
  // call.
  g.ctx.f[1] = static_cast<double>(K0(g));
  g.Call(guest::console::routine::GfxResolve, GraphicsDevice(g), flags, rect, destination, point, 0u, slice, colour);
}

// Setting 1 doubles the height in samples and setting 2 doubles both sides. For 1280 x 720 that is
// 40 x 45 = 1800 blocks at 0, 40 x 90 = 3600 at 1 and 80 x 90 = 7200 at 2. The result is cut to 23
// bits.
u32 DepthBlocks(s32 width, s32 height, u32 multisample) {
  // Blocks of 32 x 16 samples: whole blocks across times whole blocks down.
  const u32 w = (static_cast<u32>(width) << (multisample == 2 ? 1 : 0)) + 31;
  const u32 h = (static_cast<u32>(height) << (multisample > 0 ? 1 : 0)) + 15;
  return (w / 32 * (h / 16)) & 0x7FFFFF;
}

u32 Tiles(Guest& g, s32 width, s32 height, u32 code, u32 multisample) {
  return g.Call(guest::objects::routine::EdramTileCount, width, height, code, multisample);
}

// Divides instead of masking, so the alignment need not be a power of two, but it must not be 0.
// With 4096, 5000 becomes 8192.
u32 RoundUp(u32 value, u32 alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// Expects a pass opened by RenderTextureBeginPass: it relies on the tile list, the saved surfaces
// and the counts which that call left in the record.
void RenderTextureEndRender(Guest& g, u32 context, u32 texture, u32 slice) {
  GuestFrame frame(g, 64);
  const u32 colour = frame.Locals(), rect = colour + 16, point = rect + 16, surfaces = point + 16;
  std::memcpy(g.Host(colour), g.Host(guest::core::title::kScreenVectorValue), 16);
  RenderTexture& rt = g.At<RenderTexture>(texture);
  const u32 n = TileCount(rt);
  const u32 mode = rt.mode, colour_format = rt.colour_format, depth_format = rt.depth_format;
  const u32 single = texture + offsetof(RenderTexture, single);
  const u32 first_colour = texture + offsetof(RenderTexture, colour);
  const u32 depth = texture + offsetof(RenderTexture, depth);
  // One tile needs no rectangle, so the whole surface is resolved at once. Mode 2 goes the other
  // way even with one tile, because it has four colour targets to copy.
  if (n <= 1 && mode != 2) {
    // Mode 1 resolves into the single cube texture, with slice choosing the face. Depth is copied
    // only when there is no colour.
    if (depth_format != 0 && colour_format == 0) Resolve(g, 4, 0, mode == 1 ? single : depth, 0, slice, colour);
    if (colour_format != 0) Resolve(g, 0x100, 0, mode == 1 ? single : first_colour, 0, slice, colour);
  } else {
    const bool split = rt.split_sample != 0;
    const u32 depth_clear = depth_format != 0 ? 0x200 : 0;
    for (u32 i = 0; i < n; ++i) {
      // Each tile owns two predication bits: tile 0 gives 3, tile 2 gives 0x30. With one tile no
      // tiling was begun, so there is nothing to predicate.
      if (n >= 2) console::GfxSetPredication(g, GraphicsDevice(g), u64{3} << (2 * i));
      std::memcpy(g.Host(rect), g.Host(texture + offsetof(RenderTexture, tiles) + 16 * i), 16);
      // A split texture is resolved twice, with selector 16 and then 32. The second copy lands
      // rt.height rows lower: for a height of 720, a tile at y 0 goes to y 720.
      const u32 passes = split ? 2 : 1;
      for (u32 j = 0; j < passes; ++j) {
        const u32 selector = j == 0 ? 16 : 32;
        // Only the last pass clears, since an earlier clear would wipe the samples the second pass
        // still has to read.
        const bool clearing = j == passes - 1;
        // The tile's top-left corner is also its place in the texture, so a tile starting at x 640
        // is copied to x 640.
        g.Write<u32>(point, g.Read<u32>(rect));
        g.Write<u32>(point + 4, g.Read<u32>(rect + 4) + (j == 0 ? 0 : static_cast<u32>(rt.height)));
        const u32 colour_clear = clearing ? 0x100 | depth_clear : 0;
        const u32 others_clear = clearing ? 0x100 : 0;
        // Depth must go before colour, because the colour resolve carries the depth clear (0x200)
        // on the last pass.
        if (depth_format != 0) Resolve(g, selector | 4, rect, depth, point, 0, colour);
        if (colour_format != 0) Resolve(g, selector | colour_clear, rect, first_colour, point, 0, colour);
        if (mode == 2) {
          // Targets 1 to 3 are picked by the low bits of the flags, and their texture headers lie
          // 52 bytes apart. Depth is already cleared with target 0, so only the colour clear is
          // passed.
          for (u32 k = 1; k <= 3; ++k) Resolve(g, selector | others_clear | k, rect, first_colour + 52 * k, point, 0, colour);
        }
      }
    }
    // Closes the tiling that RenderTextureBeginPass opens for two or more tiles; predication goes
    // back to 0 first.
    if (n >= 2) {
      console::GfxSetPredication(g, GraphicsDevice(g), 0);
      console::GfxEndTiling(g, GraphicsDevice(g), 0, 0, 0, 0, K0(g), 0, 0);
    }
  }
  // The list holds the depth surface first, then the four colours; the order must match the one
  // built in RenderTextureBeginPass.
  g.Write<u32>(surfaces, rt.saved_depth);
  for (u32 k = 0; k < 4; ++k) g.Write<u32>(surfaces + 4 + 4 * k, rt.saved_colour[k]);
  g.Call(guest::console::routine::GfxSetSurfaces, GraphicsDevice(g), surfaces, 0u);
  g.Call(guest::platform::routine::ApplyA, context, texture + static_cast<u32>(offsetof(RenderTexture, saved_viewport)), 1u);
  g.Call(guest::platform::routine::ApplyB, context, texture + static_cast<u32>(offsetof(RenderTexture, saved_scissor)), 1u);
  RenderTexture& after = g.At<RenderTexture>(texture);
  // The references taken when the pass began are dropped only after the surfaces are bound again.
  // Each word is zeroed so that a second end cannot release it twice.
  for (be<u32>* saved : {&after.saved_depth, &after.saved_colour[0], &after.saved_colour[1], &after.saved_colour[2],
                         &after.saved_colour[3]}) {
    if (*saved != 0) {
      console::GfxReleaseSurface(g, *saved);
      *saved = 0;
    }
  }
  // Gives back exactly what RenderTextureLayoutEdram recorded in the texture.
  MoveCount(g, guest::platform::title::kBlocksInUse, guest::platform::title::kBlocksFree, after.depth_blocks);
  MoveCount(g, guest::platform::title::kTilesInUse, guest::platform::title::kTilesFree, after.edram_tiles);
  after.rendering = 0;
}
GUEST_FUNCTION(0x820B0018, RenderTextureEndRender);

// Finds the widest strip whose depth and colour surfaces fit in the free EDRAM, cuts the texture
// into strips of that width, then creates one set of surfaces that all strips share. Returns 0 if
// the strips outnumber the tile array.
u32 RenderTextureLayoutEdram(Guest& g, u32 texture, s32 width, s32 height, u32 colour_count, u32 colour_codes,
                             u32 depth_code) {
  const u32 m = g.At<RenderTexture>(texture).split_sample != 0 ? 1 : 0;
  // 32 is the smallest strip and stands even if the first probe does not fit. A texture narrower
  // than 32 skips the search and becomes one strip of its own width.
  s32 accepted = 32;
  if (width >= 32) {
    const s32 free_blocks = g.Read<s32>(guest::platform::title::kBlocksFree), free_tiles = g.Read<s32>(guest::platform::title::kTilesFree);
    s32 w = 32;
    for (;;) {
      s32 depth_tiles = 0, depth_blocks = 0, colour_tiles = 0;
      if (depth_code != kNone) {
        depth_tiles = static_cast<s32>(Tiles(g, w, height, depth_code, m));
        depth_blocks = static_cast<s32>(DepthBlocks(w, height, m));
      }
      for (u32 k = 0; k < colour_count; ++k) {
        const u32 code = g.Read<u32>(colour_codes + 4 * k);
        if (code != kNone) colour_tiles += static_cast<s32>(Tiles(g, w, height, code, m));
      }
      // Leaves at the full width or at the first width that does not fit, keeping the last one
      // that did. If 640 fits and 672 does not, a width of 1280 gives two strips of 640.
      if (accepted == width || depth_blocks > free_blocks || depth_tiles + colour_tiles > free_tiles) break;
      accepted = w;
      // Steps by 32 and ends on the exact width: for 100 the probes are 32, 64, 96 and 100.
      w = w + 32 <= width ? w + 32 : width;
    }
  }
  RenderTexture& rt = g.At<RenderTexture>(texture);
  rt.tile_count = 0;
  for (s32 x = 0, remaining = width; remaining > 0;) {
    // Returns before any surface is created or any counter moves; only the tile list has changed
    // by then.
    if (rt.tile_count == edram::kMaxTiles) return 0;
    // The last strip takes what is left: width 1280 in strips of 512 gives 512, 512 and 256.
    const s32 step = std::min(accepted, remaining);
    TileRect& tile = rt.tiles[rt.tile_count];
    tile.x1 = static_cast<u32>(x);
    tile.y1 = 0;
    tile.x2 = static_cast<u32>(x + step);
    tile.y2 = static_cast<u32>(height);
    rt.tile_count = rt.tile_count + 1;
    x += step;
    remaining -= step;
  }
  std::memset(rt.depth_surface, 0, sizeof rt.depth_surface);
  std::memset(rt.colour_surfaces, 0, sizeof rt.colour_surfaces);
  GuestFrame frame(g, 16);
  const u32 parameters = frame.Locals();
  // The count of tiles in use is also the first free position, so the new surfaces start right
  // behind those already laid out.
  const u32 base = g.Read<u32>(guest::platform::title::kTilesInUse);
  g.Write<u32>(parameters, base);
  g.Write<u32>(parameters + 4, g.Read<u32>(guest::platform::title::kBlocksInUse));
  g.Write<u32>(parameters + 8, 0);
  g.Write<u32>(parameters + 12, 0);
  // Surfaces are as wide as one strip, not the whole texture. The returned size moves the start
  // forward, so each surface begins where the last one ended.
  const auto create = [&](u32 code, u32 surface) {
    const u32 size = console::GfxCreateSurface(g, static_cast<u32>(accepted), static_cast<u32>(height), code, m,
                                               parameters, surface, 0);
    console::GfxInitSurface(g, surface, 0, 0);
    g.Write<u32>(parameters, g.Read<u32>(parameters) + size);
  };
  if (depth_code == kNone) {
    rt.depth_present = 0;
    rt.depth_blocks = 0;
  } else {
    create(depth_code, texture + offsetof(RenderTexture, depth_surface));
    RenderTexture& r = g.At<RenderTexture>(texture);
    r.depth_present = 1;
    r.depth_blocks = DepthBlocks(accepted, height, m);
    MoveCount(g, guest::platform::title::kBlocksFree, guest::platform::title::kBlocksInUse, r.depth_blocks);
  }
  // The second word gave the depth surface its block start; colour surfaces have none, so depth
  // must be created before this.
  g.Write<u32>(parameters + 4, kNone);
  for (u32 k = 0; k < colour_count && k < 4; ++k) {
    const u32 code = g.Read<u32>(colour_codes + 4 * k);
    if (code == kNone) {
      g.At<RenderTexture>(texture).colour_present[k] = 0;
    } else {
      create(code, texture + static_cast<u32>(offsetof(RenderTexture, colour_surfaces)) + 48 * k);
      g.At<RenderTexture>(texture).colour_present[k] = 1;
    }
  }
  // Covers depth and colour together, and is kept in the record so the end of the pass returns the
  // same number.
  const u32 used = g.Read<u32>(parameters) - base;
  g.At<RenderTexture>(texture).edram_tiles = used;
  MoveCount(g, guest::platform::title::kTilesFree, guest::platform::title::kTilesInUse, used);
  return 1;
}
GUEST_FUNCTION(0x820E27F8, RenderTextureLayoutEdram);

// Order matters here: lay out the surfaces, save what is bound, bind the new surfaces, clear, then
// apply the viewport. RenderTextureEndRender undoes the binding and returns the EDRAM.
void RenderTextureBeginPass(Guest& g, u32 context, u32 texture, u32, u8 clear_colour, u8 clear_depth,
                            u8 clear_stencil, u32 colour, u32 viewport) {
  GuestFrame frame(g, 80);
  const u32 codes = frame.Locals(), surfaces = codes + 16, clear_vector = surfaces + 32, tile = clear_vector + 16;
  const u32 device = GraphicsDevice(g);
  {
    const RenderTexture& rt = g.At<RenderTexture>(texture);
    const u32 mode = rt.mode;
    // Format index 0 names no target; it goes to the layout as -1 whatever
    // the tables hold at index 0.
    const auto code = [&](u32 table, u32 index) { return index == 0 ? kNone : g.Read<u32>(table + 4 * index); };
    const u32 count = mode == 2 ? 4 : 1;
    for (u32 k = 0; k < 4; ++k) {
      // All four codes are written, but count lets the layout look only at the first unless the
      // mode is 2.
      g.Write<u32>(codes + 4 * k, mode == 2 ? edram::kFourTargetCode : code(guest::platform::title::kColourTargetCodes, rt.colour_format));
    }
    // A failed layout is not tested: the pass goes on with the surfaces and
    // flags of the record's previous layout.
    RenderTextureLayoutEdram(g, texture, static_cast<s32>(static_cast<u32>(rt.width)), static_cast<s32>(static_cast<u32>(rt.height)), count,
                             codes, code(guest::platform::title::kDepthFormats, rt.depth_format));
  }
  {
    // Must happen before GfxSetSurfaces below, after which the earlier targets could no longer be
    // asked for.
    for (u32 k = 0; k < 4; ++k) {
      const u32 surface = console::GfxGetRenderTarget(g, device, k);
      g.At<RenderTexture>(texture).saved_colour[k] = surface;
    }
    const u32 depth_surface = console::GfxGetDepthSurface(g, device);
    RenderTexture& rt = g.At<RenderTexture>(texture);
    rt.saved_depth = depth_surface;
    // Taken from the context's caches; RenderTextureEndRender hands them back through ApplyA and
    // ApplyB.
    std::memcpy(rt.saved_viewport, g.Host(context + offsetof(render::RenderContext, viewport_cache)), 16);
    std::memcpy(rt.saved_scissor, g.Host(context + offsetof(render::RenderContext, scissor_cache)), 16);
  }
  const RenderTexture& rt = g.At<RenderTexture>(texture);
  const bool depth = rt.depth_present != 0, colour0 = rt.colour_present[0] != 0;
  g.Write<u32>(surfaces, depth ? texture + static_cast<u32>(offsetof(RenderTexture, depth_surface)) : 0);
  // A target without a surface gets 0, which keeps the previous pass's surface from staying bound
  // in that place.
  for (u32 k = 0; k < 4; ++k) {
    g.Write<u32>(surfaces + 4 + 4 * k,
                 rt.colour_present[k] != 0 ? texture + static_cast<u32>(offsetof(RenderTexture, colour_surfaces)) + 48 * k : 0);
  }
  g.Call(guest::console::routine::GfxSetSurfaces, device, surfaces, 0u);
  const u32 n = TileCount(g.At<RenderTexture>(texture));
  if (n >= 2) {
    // The tiled path clears to the title's vector value; the colour argument is used only in the
    // untiled path.
    std::memcpy(g.Host(clear_vector), g.Host(guest::core::title::kScreenVectorValue), 16);
    const u32 tiles = texture + static_cast<u32>(offsetof(RenderTexture, tiles));
    console::GfxBeginTiling(g, device, 1, n, tiles, clear_vector, K0(g), 0);
    const RenderTexture& r = g.At<RenderTexture>(texture);
    const bool depth_only = r.depth_format != 0 && r.colour_format == 0;
    // Bit 0 is the first colour target, 0xE the other three and 0x30 depth with stencil. Mode 2
    // with everything cleared and present gives 0x3F.
    u32 flags = clear_colour != 0 && colour0 ? 1 : 0;
    if ((clear_depth != 0 || clear_stencil != 0) && depth) flags |= 0x30;
    if (r.mode == 2 && clear_colour != 0) flags |= 0xE;
    for (u32 i = 0; i < n; ++i) {
      console::GfxSetPredication(g, device, u64{3} << (2 * i));
      std::memcpy(g.Host(tile), g.Host(tiles + 16 * i), 16);
      console::GfxClearFloat(g, device, flags, tile, clear_vector, K0(g), 0);
      console::GfxSetPredication(g, device, 0);
      // One clear is enough when there is colour, because the resolves at the end of the pass
      // clear the EDRAM after each tile. Depth-only resolves carry no clear, so each tile needs
      // its own here.
      if (!depth_only) break;
    }
  } else if (clear_colour != 0 || clear_depth != 0) {
    // Here 0xF names all four colour targets at once, and only clear_depth brings in 0x30;
    // clear_stencil is not looked at.
    u32 flags = clear_colour != 0 && colour0 ? 0xF : 0;
    if (clear_depth != 0 && depth) flags |= 0x30;
    console::GfxClear(g, device, 0, 0, flags, colour, K0(g), 0, 0);
  }
  // A viewport of 0 leaves the current one in place.
  if (viewport != 0) g.Call(guest::platform::routine::ApplyA, context, viewport, 1u);
  g.At<RenderTexture>(texture).rendering = 1;
}
GUEST_FUNCTION(0x820E2F10, RenderTextureBeginPass);

u32 RenderTextureMemoryInit(Guest& g) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  // A failed physical allocation sets up no pool; a later call tries again.
  const auto make_pool = [&](u32 pool, u32 block_word, u32 size) {
    // A nonzero block word means the pool exists, so repeated calls do not allocate it again.
    if (g.Read<u32>(block_word) != 0) return;
    const u32 block = g.Call(guest::core::routine::PhysicalAlloc, size, kPage, kGraphicsProtection);
    if (block == 0) return;
    g.Write<u32>(block_word, block);
    BlockAllocatorInit(g, pool, block, size, kPage);
  };
  make_pool(guest::platform::title::kPoolA, guest::platform::title::kSurfacePoolA,
            settings != 0 ? g.Read<u32>(settings + globals::kPoolASizeWord) : 0x1400000u);
  const u32 w = g.Read<u32>(guest::core::title::kFrameWidth), h = g.Read<u32>(guest::core::title::kFrameHeight);
  // The first term is 16 KiB per column, for at least 1024 columns: a width of 1280 gives 20 MiB,
  // and 640 gives 16 MiB. The size of one surface set at the frame's dimensions is added.
  u32 size_b = std::max<s32>(static_cast<s32>(w), 1024) * 16384u + SurfaceSetMemorySize(g, 2, w, h, 0, 1, 1);
  if (settings != 0 && g.Read<u8>(settings + globals::kPoolBExtraByte) != 0) {
    size_b += SurfaceSetMemorySize(g, 0, w, h, 0, 4, 0);
  }
  make_pool(guest::platform::title::kPoolB, guest::platform::title::kSurfacePoolB, size_b);
  return 1;
}
GUEST_FUNCTION(0x820E2650, RenderTextureMemoryInit);

// Uses memory as a cursor: each 2D texture is placed at it and moves it on by whole pages. The
// block must be large enough for all of them, as nothing here checks its end.
u32 RenderTextureCreateTextures(Guest& g, u32 texture, u32, u32 memory) {
  GuestFrame frame(g, 16);
  const u32 base_size = frame.Locals();
  const RenderTexture& rt = g.At<RenderTexture>(texture);
  const s32 width = static_cast<s32>(static_cast<u32>(rt.width)), height = static_cast<s32>(static_cast<u32>(rt.height));
  if (height <= 0 && width <= 0) return 0;
  // A split texture is twice as high, to hold the second copy that RenderTextureEndRender places
  // below the first.
  const u32 w = rt.width, h = rt.height, h2 = rt.split_sample != 0 ? h * 2 : h, mode = rt.mode;
  const u32 colour_format = rt.colour_format, depth_format = rt.depth_format;
  const u32 colour_code = g.Read<u32>(guest::platform::title::kColourFormats + 4 * colour_format);
  const u32 depth_code = g.Read<u32>(guest::platform::title::kDepthFormats + 4 * depth_format);
  const auto texture_2d = [&](u32 header, u32 height_of, u32 code) {
    g.Write<u32>(base_size, 0);
    // The header has to be created first, since that call reports the data size by which the
    // cursor then moves: 5000 bytes take 8192.
    console::GfxCreateTextureHeader(g, w, height_of, 1, 0, code, 0, 0, kNone, 0, header, base_size, 0);
    console::GfxAttachTextureData(g, header, memory);
    memory += RoundUp(g.Read<u32>(base_size), kPage);
  };
  const u32 colour = texture + static_cast<u32>(offsetof(RenderTexture, colour));
  // Depth gets a texture when there is no colour or in mode 2, but not in mode 1. It goes first,
  // so the colour data follows it in memory.
  if (depth_format != 0 && mode != 1 && (colour_format == 0 || mode == 2)) {
    texture_2d(texture + static_cast<u32>(offsetof(RenderTexture, depth)), h2, depth_code);
  }
  if (mode == 0) {
    if (colour_format != 0) texture_2d(colour, h, colour_code);
  } else if (mode == 2) {
    for (u32 k = 0; k < 4; ++k) texture_2d(colour + 52 * k, h2, edram::kFourTargetCode);
  } else if (colour_format != 0 || depth_format != 0) {
    // Mode 1 makes one cube texture with the width as its edge; colour wins if both formats are
    // set.
    const u32 single = texture + static_cast<u32>(offsetof(RenderTexture, single));
    console::GfxCreateCubeTextureHeader(g, w, 1, 0, colour_format != 0 ? colour_code : depth_code, 0, 0, kNone, single,
                                        base_size, 0);
    console::GfxAttachTextureData(g, single, memory);
  }
  return 1;
}
GUEST_FUNCTION(0x820E2B80, RenderTextureCreateTextures);

void RenderTextureFreeMemory(Guest& g, u32 texture) {
  if (texture == 0) return;
  RenderTexture& rt = g.At<RenderTexture>(texture);
  if (rt.memory_block == 0) return;
  // The pool byte must still be the one the block was allocated under: nonzero is pool A, 0 is
  // pool B. The block word is zeroed afterwards, so a second call returns early.
  BlockAllocatorFree(g, rt.pool != 0 ? guest::platform::title::kPoolA : guest::platform::title::kPoolB, rt.memory_block);
  g.At<RenderTexture>(texture).memory_block = 0;
}
GUEST_FUNCTION(0x820E2790, RenderTextureFreeMemory);

void UnbindTextureSlots(Guest& g, u32 texture) {
  // All 16 slots are emptied before the memory is freed, so no slot still names a texture whose
  // block went back to its pool. With texture 0 this is the only effect.
  for (u32 slot = 0; slot < 16; ++slot) SetSlotTexture(g, slot, 0);
  if (texture != 0) {
    RenderTexture& rt = g.At<RenderTexture>(texture);
    rt.depth_present = 0;
    std::memset(rt.colour_present, 0, sizeof rt.colour_present);
    rt.split_sample = 0;
  }
  RenderTextureFreeMemory(g, texture);
}
GUEST_FUNCTION(0x820E2E00, UnbindTextureSlots);

void ReleaseCurrentRenderTexture(Guest& g) {
  // Without a current render texture the title would read through address 0.
  const u32 t = g.Read<u32>(guest::platform::title::kCurrentRenderTexture);
  if (t == 0) return;
  const RenderTexture& rt = g.At<RenderTexture>(t);
  // UnbindTextureSlots does not touch the counters, so the EDRAM is given back here.
  MoveCount(g, guest::platform::title::kBlocksInUse, guest::platform::title::kBlocksFree, rt.depth_blocks);
  MoveCount(g, guest::platform::title::kTilesInUse, guest::platform::title::kTilesFree, rt.edram_tiles);
  UnbindTextureSlots(g, t);
  g.Write<u32>(guest::platform::title::kCurrentRenderTexture, 0);
}
GUEST_FUNCTION(0x820E2E80, ReleaseCurrentRenderTexture);

void GraphicsShutdown(Guest& g) {
  // Render textures go first, while the device still exists. If both globals name one texture, the
  // second round finds no memory block left and frees nothing.
  for (const u32 global : {guest::core::title::kFrameRenderTextureA, guest::core::title::kFrameRenderTextureB}) {
    if (const u32 t = g.Read<u32>(global); t != 0) {
      UnbindTextureSlots(g, t);
      g.Write<u32>(global, 0);
    }
  }
  g.Call(guest::render::routine::ShutdownRenderGlobals);
  if (const u32 device = GraphicsDevice(g); device != 0) {
    console::GfxReleaseDevice(g, device);
    // Zeroed so that a second shutdown finds no device to release.
    g.Write<u32>(guest::core::title::kGraphicsDevice, 0);
  }
  if (g.Read<u32>(guest::core::title::kShutdownWord) != 0) g.Write<u32>(guest::core::title::kShutdownWord, 0);
}
GUEST_FUNCTION(0x820E3B98, GraphicsShutdown);

void SetSliceTexture(Guest& g, u32 owner, u32 k) {
  // The owner's first word is the address of a render texture; its memory block starts with a base
  // address and an alignment.
  const u32 block = g.At<RenderTexture>(g.Read<u32>(owner)).memory_block;
  const u32 a = g.Read<u32>(block + 4);
  // The base is rounded to the block's alignment word; with 0 there is no
  // base to take.
  if (a == 0) return;
  GuestFrame frame(g, 32);
  const u32 pair = frame.Locals(), rect = pair + 16;
  g.Write<u32>(pair, 0);
  g.Write<u32>(pair + 4, 0);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(rect + 4 * i, i < 2 ? 0 : 128);
  const u32 base = RoundUp(g.Read<u32>(block), a);
  // Slices are 128 x 128 and lie 0x10000 bytes apart, which is 512 x 128: slice 3 starts at base +
  // 0x30000. There is one shared header, so the latest call decides which slice all owners see.
  console::GfxInitTextureHeaderAt(g, guest::platform::title::kSliceHeader, 512, pair, base + k * 0x10000, 128, 128, rect, 4);
  g.Write<u32>(owner + 4, guest::platform::title::kSliceHeader);
}

}  // namespace corvale::guest::platform
