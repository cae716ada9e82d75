/*
 * Runs the render-texture routines against guest memory and a logged graphics library, then
 * compares surfaces, tiles, resolves, counters and allocations with expected values.
 * RenderTextureTest seeds title data and builds records; PassTest adds a fake resolve call and
 * previously bound state; TextureMemoryTest adds a fake physical allocator. In a pass,
 * RenderTextureBeginPass lays out the surfaces and charges the EDRAM counters, and
 * RenderTextureEndRender resolves, restores the saved state and gives the counters back. The call
 * log accumulates, so it is cleared before a step whose calls are counted.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "guest/console/texture_library.h"
#include "guest/core/threads.h"
#include "guest/platform/binding_sources.h"
#include "guest/platform/block_allocator.h"
#include "guest/platform/device_state.h"
#include "guest/platform/render_textures.h"
#include "guest/platform/resource_loading.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/platform/texture_slots.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
namespace ba = block_allocator;

// Marks an absent format code in a layout call, and is also the depth base that a colour surface
// is given.
constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kColourCode = 6;  // 4 bytes a sample
constexpr u32 kDepthCode = 5;
constexpr u32 kWideCode = 21;   // 8 bytes a sample
// Bit pattern of 0.5f. Being nonzero, it shows that a routine passed on the float it read from
// title data.
constexpr u32 kK0Bits = 0x3F000000;

class RenderTextureTest : public testing::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.PutTitle<u32>(guest::core::title::kFloatZero, kK0Bits);
    for (u32 i = 0; i < 16; i += 4) env.PutTitle<u32>(guest::core::title::kScreenVectorValue + i, 0xC0 + i);
    // Table entries are words, so these are the entries for format 1 and format 2. A format of 0
    // in a texture record means that the target is absent.
    env.PutTitle<u32>(guest::platform::title::kColourTargetCodes + 4, kColourCode);
    env.PutTitle<u32>(guest::platform::title::kColourTargetCodes + 8, kWideCode);
    env.PutTitle<u32>(guest::platform::title::kDepthFormats + 4, kDepthCode);
    Counters(100, 5000, 50, 5000);
    context = env.Alloc(20000);
  }

  // The in-use counts double as allocation positions: with 100 tiles and 50 blocks in use, the
  // first surface gets EDRAM base 100 and a depth surface gets depth base 50.
  void Counters(u32 tiles_used, u32 tiles_free, u32 blocks_used, u32 blocks_free) {
    g.Write<u32>(guest::platform::title::kTilesInUse, tiles_used);
    g.Write<u32>(guest::platform::title::kTilesFree, tiles_free);
    g.Write<u32>(guest::platform::title::kBlocksInUse, blocks_used);
    g.Write<u32>(guest::platform::title::kBlocksFree, blocks_free);
  }
  std::vector<u32> CountersNow() {
    return {g.Read<u32>(guest::platform::title::kTilesInUse), g.Read<u32>(guest::platform::title::kTilesFree), g.Read<u32>(guest::platform::title::kBlocksInUse),
            g.Read<u32>(guest::platform::title::kBlocksFree)};
  }

  // Sets just the describing fields. Results of a layout, such as tiles and surfaces, are left for
  // the routines to write.
  u32 Texture(u32 width, u32 height, u32 colour, u32 depth, u32 mode, bool split = false) {
    const u32 t = env.Alloc(sizeof(RenderTexture));
    RenderTexture& rt = g.At<RenderTexture>(t);
    rt.width = width;
    rt.height = height;
    rt.colour_format = colour;
    rt.depth_format = depth;
    rt.mode = mode;
    rt.split_sample = split ? 1 : 0;
    return t;
  }
  RenderTexture& At(u32 t) { return g.At<RenderTexture>(t); }
  // Holds four words, so a longer list would run past the allocation.
  u32 Codes(std::initializer_list<u32> codes) {
    const u32 a = env.Alloc(16);
    u32 i = 0;
    for (const u32 c : codes) g.Write<u32>(a + 4 * i++, c);
    return a;
  }
  std::vector<std::vector<u32>> Tiles(u32 t) {
    std::vector<std::vector<u32>> out;
    // Stops at eight even if tile_count is larger, because the tile array ends there.
    for (u32 i = 0; i < At(t).tile_count && i < 8; ++i) {
      const TileRect& r = At(t).tiles[i];
      out.push_back({r.x1, r.y1, r.x2, r.y2});
    }
    return out;
  }
  static u32 Field(u32 t, size_t offset) { return t + static_cast<u32>(offset); }

  u32 context = 0;
};

// Calls with the given name: {width, height, format, multisample, EDRAM base,
// depth base, surface}.
std::vector<std::vector<u32>> Surfaces() {
  std::vector<std::vector<u32>> out;
  for (const auto& call : gfx::CallLog()) {
    // Arguments past the seventh are dropped. The last one kept is the surface's address, which
    // tells which target a call was for.
    if (call.name == "GfxCreateSurface") out.emplace_back(call.args.begin(), call.args.begin() + 7);
  }
  return out;
}

// Depth is placed first, at tile 100, and its 16 tiles push the colour surface to 116. A tile
// holds 5120 bytes, and 1280 * 16 * 4 = 81920 bytes fill 16 of them. The free counts fall by what
// the used counts gain: 32 tiles and 40 blocks.
TEST_F(RenderTextureTest, LayoutWithEverythingFittingStacksTheSurfacesAtTheTops) {
  const u32 t = Texture(1280, 16, 1, 1, 0);
  EXPECT_EQ(RenderTextureLayoutEdram(g, t, 1280, 16, 1, Codes({kColourCode}), kDepthCode), 1u);
  EXPECT_EQ(Tiles(t), (std::vector<std::vector<u32>>{{0, 0, 1280, 16}}));
  // 1280 x 16 samples of 4 bytes are 16 tiles; 40 x 1 depth blocks.
  const u32 depth = Field(t, offsetof(RenderTexture, depth_surface));
  const u32 colour = Field(t, offsetof(RenderTexture, colour_surfaces));
  EXPECT_EQ(Surfaces(), (std::vector<std::vector<u32>>{{1280, 16, kDepthCode, 0, 100, 50, depth},
                                                       {1280, 16, kColourCode, 0, 116, kNone, colour}}));
  EXPECT_EQ(Calls("GfxInitSurface").size(), 2u);
  EXPECT_EQ(At(t).depth_present, 1);
  EXPECT_EQ(At(t).colour_present[0], 1);
  EXPECT_EQ(At(t).edram_tiles, 32u);
  EXPECT_EQ(At(t).depth_blocks, 40u);
  EXPECT_EQ(CountersNow(), (std::vector<u32>{132, 5000 - 32, 90, 5000 - 40}));
}

// Tile widths are multiples of 32 columns, limited by the free counts. With one tile free, 64 * 16
// * 4 = 4096 bytes still fit while 96 columns need 6144, so 128 columns are split in two. With
// nothing free the width stays at 32 and the layout goes ahead anyway.
TEST_F(RenderTextureTest, LayoutTileWidthsAndFailures) {
  struct Row {
    const char* name;
    u32 width;
    u32 colour, depth;
    u32 tiles_free, blocks_free;
    u32 result;
    std::vector<std::vector<u32>> tiles;
    u32 surface_width;
  };
  // In the first row the surface is widened to 32 columns while the tile rectangle keeps the real
  // 20.
  const Row rows[] = {
      {"narrower than 32", 20, kColourCode, kNone, 5000, 5000, 1, {{0, 0, 20, 16}}, 32},
      // 32 and 64 columns take one tile each, 96 two.
      {"free tiles limit the width", 128, kColourCode, kNone, 1, 5000, 1, {{0, 0, 64, 16}, {64, 0, 128, 16}}, 64},
      {"free depth blocks limit the width", 96, kNone, kDepthCode, 5000, 2, 1,
       {{0, 0, 64, 16}, {64, 0, 96, 16}}, 64},
      {"even 32 columns over-commit", 64, kColourCode, kNone, 0, 0, 1, {{0, 0, 32, 16}, {32, 0, 64, 16}}, 32},
      {"eight tiles", 256, kColourCode, kNone, 0, 0, 1,
       {{0, 0, 32, 16}, {32, 0, 64, 16}, {64, 0, 96, 16}, {96, 0, 128, 16}, {128, 0, 160, 16}, {160, 0, 192, 16},
        {192, 0, 224, 16}, {224, 0, 256, 16}}, 32},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gfx::ClearCallLog();
    // Set again for each row, since the previous layout charged the counters.
    Counters(100, r.tiles_free, 50, r.blocks_free);
    const u32 t = Texture(r.width, 16, 1, 1, 0);
    EXPECT_EQ(RenderTextureLayoutEdram(g, t, static_cast<s32>(r.width), 16, 1, Codes({r.colour}), r.depth), r.result);
    EXPECT_EQ(Tiles(t), r.tiles);
    ASSERT_EQ(Surfaces().size(), 1u);
    EXPECT_EQ(Surfaces()[0][0], r.surface_width) << "surfaces take the tile width";
  }

  SCOPED_TRACE("nine tiles");
  gfx::ClearCallLog();
  // At the minimum width of 32, 288 columns need nine tiles. The layout then returns 0: it stops
  // at eight rectangles, creates no surface and leaves the counters alone, so there is nothing to
  // give back.
  Counters(100, 0, 50, 0);
  const u32 t = Texture(288, 16, 1, 1, 0);
  EXPECT_EQ(RenderTextureLayoutEdram(g, t, 288, 16, 1, Codes({kColourCode}), kDepthCode), 0u);
  EXPECT_EQ(At(t).tile_count, 8u);
  EXPECT_TRUE(Surfaces().empty());
  EXPECT_EQ(CountersNow(), (std::vector<u32>{100, 0, 50, 0}));
}

TEST_F(RenderTextureTest, LayoutWithoutDepthGivesColourSurfacesDepthBaseMinusOne) {
  const u32 t = Texture(160, 16, 2, 0, 2, true);
  // Stale values: the two depth fields must be reset even though no depth is asked for, and the 9
  // is a marker beyond the three codes passed.
  At(t).depth_blocks = 77;
  At(t).depth_present = 1;
  At(t).colour_present[3] = 9;
  // The kNone in the middle takes no tiles but keeps its index. The third code's surface therefore
  // goes to element 2, 96 bytes into the array, and its EDRAM base is 100 + 8 = 108.
  EXPECT_EQ(RenderTextureLayoutEdram(g, t, 160, 16, 3, Codes({kWideCode, kNone, kColourCode}), kNone), 1u);
  EXPECT_EQ(At(t).depth_blocks, 0u);
  EXPECT_EQ(At(t).depth_present, 0);
  // Split sample: multisample mode 1 doubles the height; 160 x 32 x 8 bytes
  // are 8 tiles, x 4 bytes 4 tiles.
  const u32 colour = Field(t, offsetof(RenderTexture, colour_surfaces));
  EXPECT_EQ(Surfaces(), (std::vector<std::vector<u32>>{{160, 16, kWideCode, 1, 100, kNone, colour},
                                                       {160, 16, kColourCode, 1, 108, kNone, colour + 96}}));
  EXPECT_EQ(std::vector<u8>(At(t).colour_present, At(t).colour_present + 4), (std::vector<u8>{1, 0, 1, 9}))
      << "flags past the count are not written";
  EXPECT_EQ(CountersNow(), (std::vector<u32>{112, 5000 - 12, 50, 5000}));
}

// A resolve as the library saw it: flags, destination, rectangle and point
// (empty when null), slice and the clear depth.
struct Resolve {
  u32 flags, texture;
  std::vector<u32> rect, point;
  u32 slice;
  // Lets EXPECT_EQ compare whole vectors of resolves, so their number and order are checked along
  // with their contents.
  bool operator==(const Resolve&) const = default;
};
// Google Test finds this overload by argument-dependent lookup and prints mismatches with it.
// std::hex stays in effect on the stream, so the rectangle, point and slice are hexadecimal too.
void PrintTo(const Resolve& r, std::ostream* out) {
  *out << std::hex << "flags 0x" << r.flags << " texture 0x" << r.texture << " rect";
  for (u32 v : r.rect) *out << " " << v;
  *out << " point";
  for (u32 v : r.point) *out << " " << v;
  *out << " slice " << r.slice;
}

// Adds the state that a pass must save and give back: five bound surfaces, a cached viewport and a
// cached scissor, with distinct values so that a mixed-up restore is visible. The fake resolve
// copies the rectangle and point out of guest memory during the call, so later changes to that
// memory cannot affect the comparison.
class PassTest : public RenderTextureTest {
 protected:
  void SetUp() override {
    RenderTextureTest::SetUp();
    env.FakeAt(AddressOf(guest::console::routine::GfxResolve)).Does([this](PPCContext& c, u8*) {
      const auto words = [&](u32 a, u32 n) {
        std::vector<u32> v;
        // A null address gives an empty vector, which keeps an absent rectangle apart from one
        // made of zeros.
        for (u32 i = 0; a != 0 && i < n; ++i) v.push_back(g.Read<u32>(a + 4 * i));
        return v;
      };
      // The register holds a double, so it is narrowed to float before its bits are compared.
      EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(c.f[1])), kK0Bits);
      EXPECT_EQ(words(c.r10.u32, 4), (std::vector<u32>{0xC0, 0xC4, 0xC8, 0xCC})) << "the clear colour";
      EXPECT_EQ(c.r8.u32, 0u) << "level 0";
      resolves.push_back({c.r4.u32, c.r6.u32, words(c.r5.u32, 4), words(c.r7.u32, 2), c.r9.u32});
      // Logged as well, so that a resolve has its place in the order of library calls.
      gfx::RecordCall("GfxResolve", {c.r4.u32});
    });
    // The surfaces bound before the pass and the context's cached blocks.
    bound = env.Alloc(20);
    // Word 0 is the depth surface and words 1 to 4 are the colour surfaces: 0x41000000 must turn
    // up in saved_depth and 0x41000400 in saved_colour[3].
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(bound + 4 * i, 0x41000000 + 0x100 * i);
    console::GfxSetSurfaces(g, kDevice, bound, 0);
    for (u32 i = 0; i < 4; ++i) {
      g.Write<u32>(context + offsetof(render::RenderContext, viewport_cache) + 4 * i, 10 + i);
      g.Write<u32>(context + offsetof(render::RenderContext, scissor_cache) + 4 * i, 20 + i);
    }
    viewport = env.Alloc(16);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(viewport + 4 * i, 30 + i);
    // The GfxSetSurfaces call above must not count as part of a pass.
    gfx::ClearCallLog();
  }

  std::vector<Resolve> resolves;
  u32 bound = 0, viewport = 0;
};

TEST_F(PassTest, SplitSampleTiledPassResolvesEachTileTwice) {
  // 96 columns with room for one 32-column tile of each target: three tiles.
  Counters(100, 2, 50, 5000);
  // Split sampling doubles the rows that a tile needs in EDRAM. At 32 columns, 32 * 32 * 4 = 4096
  // bytes take one tile for colour and one for depth, which uses up the two free ones; 64 columns
  // would take two for each.
  const u32 t = Texture(96, 16, 1, 1, 0, true);
  // The seventh argument is 0, so just the first tile is cleared. The depth-only test further down
  // passes 1 and gets a clear for each tile.
  RenderTextureBeginPass(g, context, t, 0, 1, 1, 0, 0xFF336699, viewport);
  ASSERT_EQ(At(t).tile_count, 3u);
  EXPECT_EQ(At(t).rendering, 1);
  const u32 depth_surface = Field(t, offsetof(RenderTexture, depth_surface));
  const u32 colour_surface = Field(t, offsetof(RenderTexture, colour_surfaces));
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces)), depth_surface);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 4), colour_surface);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 8), 0u);
  EXPECT_EQ(At(t).saved_depth, 0x41000000u);
  EXPECT_EQ(At(t).saved_colour[3], 0x41000400u);
  EXPECT_EQ(At(t).saved_viewport[2], 12u);
  EXPECT_EQ(At(t).saved_scissor[1], 21u);

  const auto begin = Calls("GfxBeginTiling");
  ASSERT_EQ(begin.size(), 1u);
  // After the device come a 1, the tile count, an argument whose value is left open, the clear
  // depth and a 0, then four words for each tile rectangle.
  EXPECT_EQ(std::vector<u32>(begin[0].args.begin() + 1, begin[0].args.end()),
            (std::vector<u32>{1, 3, begin[0].args[3], kK0Bits, 0, 0, 0, 32, 16, 32, 0, 64, 16, 64, 0, 96, 16}));
  // Colour and depth: only the first tile is cleared.
  const auto clears = Calls("GfxClearFloat");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].args[1], 0x31u);
  // One call selects the first tile for its clear and the other lifts the selection again.
  EXPECT_EQ(Calls("GfxSetPredication").size(), 2u);
  EXPECT_EQ(Calls("GfxSetViewport").size(), 1u);
  EXPECT_EQ(Calls("GfxSetViewport")[0].args[1], 30u);

  gfx::ClearCallLog();
  RenderTextureEndRender(g, context, t, 5);
  const u32 depth = Field(t, offsetof(RenderTexture, depth)), colour = Field(t, offsetof(RenderTexture, colour));
  std::vector<Resolve> expected;
  // Each target is copied in two halves for each tile. The second half lands 16 rows lower, at
  // point {x, 16}, since a split-sample texture is twice as tall. The 5 given to
  // RenderTextureEndRender does not reach these resolves: a tiled pass uses slice 0.
  for (u32 x : {0u, 32u, 64u}) {
    const std::vector<u32> rect{x, 0, x + 32, 16};
    expected.push_back({20, depth, rect, {x, 0}, 0});
    expected.push_back({16, colour, rect, {x, 0}, 0});
    expected.push_back({36, depth, rect, {x, 16}, 0});
    expected.push_back({0x320, colour, rect, {x, 16}, 0});
  }
  EXPECT_EQ(resolves, expected);
  std::vector<u32> masks;
  for (const auto& call : Calls("GfxSetPredication")) masks.push_back(call.args[2]);
  // Tile i is selected by the bits 3 << (2 * i), which gives 3, 12 and 48. The closing 0 lifts the
  // selection.
  EXPECT_EQ(masks, (std::vector<u32>{3, 12, 48, 0}));
  const auto log = gfx::CallLog();
  const std::vector<std::string> tail{"GfxEndTiling", "GfxSetSurfaces"};
  std::vector<std::string> names;
  for (const auto& call : log) {
    // Resolves and predication are checked above. Dropping them leaves the order of the rest:
    // tiling ends before the old surfaces are bound again, and the saved references are released
    // last, one for depth and four for colour.
    if (call.name != "GfxResolve" && call.name != "GfxSetPredication") names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"GfxEndTiling", "GfxSetSurfaces", "GfxSetViewport", "GfxSetScissorRect",
                                             "GfxReleaseSurface", "GfxReleaseSurface", "GfxReleaseSurface",
                                             "GfxReleaseSurface", "GfxReleaseSurface"}));
  EXPECT_EQ(Calls("GfxEndTiling")[0].args, (std::vector<u32>{kDevice, 0, 0, 0, 0, kK0Bits, 0, 0}));
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 4 * i), 0x41000000 + 0x100 * i);
  EXPECT_EQ(Calls("GfxSetViewport")[0].args[1], 10u) << "the saved viewport, forced";
  EXPECT_EQ(Calls("GfxSetScissorRect")[0].args[1], 20u);
  // Zeroed after the release, so the record no longer refers to surfaces whose references it gave
  // up.
  EXPECT_EQ(At(t).saved_depth, 0u);
  EXPECT_EQ(At(t).saved_colour[2], 0u);
  EXPECT_EQ(At(t).rendering, 0);
  EXPECT_EQ(CountersNow(), (std::vector<u32>{100, 2, 50, 5000}));
}

TEST_F(PassTest, PlainAndSingleTilePaths) {
  struct Row {
    const char* name;
    u32 width, colour, depth, mode;
    bool split;
    u8 clear_colour, clear_depth;
    // Mode 2 flags are sums: 16 for the first half or 32 for the second, plus the colour index, or
    // plus 4 for depth. The 0x100 bit comes with a colour surface's last copy, so colour 1 of a
    // split target gives 17 and then 0x121.
    std::vector<Resolve> resolves;  // texture offsets in place of addresses
    std::vector<u32> clear;         // GfxClear flags, or GfxClearFloat flags when tiled
    u32 predications;
  };
  // Offsets of the texture headers in the record. Colour has four headers of 52 bytes, so colour +
  // 156 is the last one and depth follows at 52 + 4 * 52 = 260.
  const u32 single = 0, colour = 52, depth = 260;
  // A clear call is made when either clear flag is given, and the formats decide its bits: 0xF for
  // colour, 0x30 for depth. Without formats the call still comes, with 0. Modes 0 and 1 resolve a
  // whole target once, with the caller's slice 7 and a null rectangle and point. Mode 2 goes tile
  // by tile, so a width of 0 gives no resolve, and a single tile gives slice 0 and a real
  // rectangle.
  const Row rows[] = {
      {"mode 0 colour", 64, 1, 0, 0, false, 1, 1, {{0x100, colour, {}, {}, 7}}, {0xF}, 0},
      {"mode 0 depth only", 64, 0, 1, 0, false, 0, 1, {{4, depth, {}, {}, 7}}, {0x30}, 0},
      {"mode 0 colour and depth resolve colour", 64, 1, 1, 0, false, 1, 0, {{0x100, colour, {}, {}, 7}}, {0xF}, 0},
      {"mode 1 colour", 64, 1, 0, 1, false, 0, 0, {{0x100, single, {}, {}, 7}}, {}, 0},
      {"mode 1 depth", 64, 0, 1, 1, false, 0, 1, {{4, single, {}, {}, 7}}, {0x30}, 0},
      {"tile count 0", 0, 1, 1, 0, false, 1, 1, {{0x100, colour, {}, {}, 7}}, {0x3F}, 0},
      {"no formats", 64, 0, 0, 0, false, 1, 1, {}, {0}, 0},
      {"mode 2, tile count 0", 0, 1, 1, 2, false, 1, 1, {}, {0x3F}, 0},
      {"mode 2, one tile",
       64, 1, 1, 2, false, 1, 0,
       {{20, depth, {0, 0, 64, 16}, {0, 0}, 0}, {0x310, colour, {0, 0, 64, 16}, {0, 0}, 0},
        {0x111, colour + 52, {0, 0, 64, 16}, {0, 0}, 0}, {0x112, colour + 104, {0, 0, 64, 16}, {0, 0}, 0},
        {0x113, colour + 156, {0, 0, 64, 16}, {0, 0}, 0}},
       {0xF},
       0},
      {"mode 2, one tile, split",
       64, 1, 0, 2, true, 0, 0,
       {{16, colour, {0, 0, 64, 16}, {0, 0}, 0}, {17, colour + 52, {0, 0, 64, 16}, {0, 0}, 0},
        {18, colour + 104, {0, 0, 64, 16}, {0, 0}, 0}, {19, colour + 156, {0, 0, 64, 16}, {0, 0}, 0},
        {0x120, colour, {0, 0, 64, 16}, {0, 16}, 0}, {0x121, colour + 52, {0, 0, 64, 16}, {0, 16}, 0},
        {0x122, colour + 104, {0, 0, 64, 16}, {0, 16}, 0}, {0x123, colour + 156, {0, 0, 64, 16}, {0, 16}, 0}},
       {},
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gfx::ClearCallLog();
    resolves.clear();
    const u32 t = Texture(r.width, 16, r.colour, r.depth, r.mode, r.split);
    RenderTextureBeginPass(g, context, t, 0, r.clear_colour, r.clear_depth, 0, 0xFF336699, 0);
    std::vector<u32> clear;
    for (const auto& call : Calls("GfxClear")) {
      clear.push_back(call.args[2]);
      EXPECT_EQ(call.args[3], 0xFF336699u);
    }
    EXPECT_EQ(clear, r.clear);
    EXPECT_TRUE(Calls("GfxSetViewport").empty()) << "no viewport given";
    RenderTextureEndRender(g, context, t, 7);
    std::vector<Resolve> expected = r.resolves;
    // The rows can hold offsets at best, because the record's address is known after Texture has
    // allocated it.
    for (Resolve& e : expected) e.texture += t;
    EXPECT_EQ(resolves, expected);
    // A single tile needs neither predication nor a tiling bracket, even in mode 2.
    EXPECT_TRUE(Calls("GfxSetPredication").empty());
    EXPECT_TRUE(Calls("GfxEndTiling").empty());
    EXPECT_TRUE(Calls("GfxBeginTiling").empty());
    EXPECT_EQ(CountersNow(), (std::vector<u32>{100, 5000, 50, 5000}));
  }
}

TEST_F(PassTest, DepthOnlyTiledPassClearsEveryTileAndNestedPassesGiveEverythingBack) {
  // No free tiles: 32-column tiles that over-commit.
  Counters(100, 0, 50, 5000);
  const u32 outer = Texture(96, 16, 0, 1, 0);
  // Both clear flags are 0, yet the seventh argument of 1 is enough to clear each tile. Without a
  // colour format the clear flags are just 0x30.
  RenderTextureBeginPass(g, context, outer, 0, 0, 0, 1, 0, 0);
  ASSERT_EQ(At(outer).tile_count, 3u);
  std::vector<std::vector<u32>> clears;
  // Arguments 5 and 7 are the left and right edges of the tile being cleared.
  for (const auto& call : Calls("GfxClearFloat")) clears.push_back({call.args[1], call.args[5], call.args[7]});
  EXPECT_EQ(clears, (std::vector<std::vector<u32>>{{0x30, 0, 32}, {0x30, 32, 64}, {0x30, 64, 96}}));
  std::vector<u32> masks;
  for (const auto& call : Calls("GfxSetPredication")) masks.push_back(call.args[2]);
  EXPECT_EQ(masks, (std::vector<u32>{3, 0, 12, 0, 48, 0}));

  const std::vector<u32> during_outer = CountersNow();
  const u32 inner = Texture(64, 16, 1, 1, 2);
  RenderTextureBeginPass(g, context, inner, 0, 1, 1, 1, 0, 0);
  // Mode 2 creates five surfaces of one tile each here, depth and then four colour, so the last
  // one starts four tiles above the first.
  EXPECT_EQ(Surfaces().back()[4], during_outer[0] + 4) << "the inner surfaces stack above the outer ones";
  // The inner pass has to end first: it binds again what was bound when it began, which is the
  // outer pass's surfaces.
  RenderTextureEndRender(g, context, inner, 0);
  EXPECT_EQ(CountersNow(), during_outer);
  RenderTextureEndRender(g, context, outer, 0);
  EXPECT_EQ(CountersNow(), (std::vector<u32>{100, 0, 50, 5000}));
}

// RenderTextureEndRender works from the record, so the test fills the fields by hand and runs no
// begin. Without the cap, a ninth rectangle would be read from saved_depth and the fields after
// it. Tile 7 is the last one selected, with 3 << 14 = 0xC000.
TEST_F(PassTest, EndRenderCapsATileCountAboveEight) {
  const u32 t = Texture(64, 16, 1, 0, 0);
  At(t).tile_count = 40;
  for (u32 i = 0; i < 8; ++i) At(t).tiles[i] = {8 * i, 0, 8 * i + 8, 16};
  At(t).saved_depth = 0x12345678;  // the word after the tile array
  RenderTextureEndRender(g, context, t, 0);
  EXPECT_EQ(resolves.size(), 8u);
  std::vector<u32> masks;
  // Argument 1 is folded in above the mask, so a nonzero value there would show up in the
  // comparison.
  for (const auto& call : Calls("GfxSetPredication")) masks.push_back(call.args[1] << 16 | call.args[2]);
  EXPECT_EQ(masks, (std::vector<u32>{3, 12, 48, 192, 0x300, 0xC00, 0x3000, 0xC000, 0}));
}

// The fake allocator records size, alignment and flags, and moves on by 0x10000000 even when told
// to fail. Two failed requests therefore use up 0x50000000 and 0x60000000, and the first one that
// succeeds gets 0x70000000.
class TextureMemoryTest : public RenderTextureTest {
 protected:
  void SetUp() override {
    RenderTextureTest::SetUp();
    env.FakeAt(AddressOf(guest::core::routine::PhysicalAlloc)).Does([this](PPCContext& c, u8*) {
      allocations.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      c.r3.u64 = fail ? 0 : next;
      next += 0x10000000;
    });
    g.Write<u32>(guest::core::title::kFrameWidth, 800);
    g.Write<u32>(guest::core::title::kFrameHeight, 600);
  }
  std::vector<std::vector<u32>> allocations;
  u32 next = 0x50000000;
  bool fail = false;
};

TEST_F(TextureMemoryTest, TwoPoolsFromTheSettingsOrTheDefaults) {
  // With an 800-wide frame the first term uses 1024, while the 1280-wide case further down uses
  // the frame width itself.
  const u32 size_b = 1024 * 16384 + SurfaceSetMemorySize(g, 2, 800, 600, 0, 1, 1);
  fail = true;
  // A failed allocation is not reported: the result is 1 either way. The pool words stay 0, so the
  // next call tries again.
  EXPECT_EQ(RenderTextureMemoryInit(g), 1u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kSurfacePoolA), 0u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kPoolA + offsetof(BlockAllocator, head)), 0u) << "no pool over a null block";
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kPoolB + offsetof(BlockAllocator, head)), 0u);
  fail = false;
  allocations.clear();
  EXPECT_EQ(RenderTextureMemoryInit(g), 1u);
  EXPECT_EQ(allocations, (std::vector<std::vector<u32>>{{0x1400000, 4096, 0x404}, {size_b, 4096, 0x404}}));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kSurfacePoolA), 0x70000000u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kPoolA + offsetof(BlockAllocator, base)), 0x70000000u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kPoolA + offsetof(BlockAllocator, total)), 0x1400000u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kPoolA + offsetof(BlockAllocator, alignment)), 4096u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kSurfacePoolB), 0x80000000u);
  // A block's size is stored doubled, with the low bit set while it is free. A new pool is thus
  // one free block of the full size.
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kPoolB + offsetof(BlockAllocator, pool) + offsetof(BlockRecord, size_state)), size_b * 2 + 1);
  allocations.clear();
  RenderTextureMemoryInit(g);
  EXPECT_TRUE(allocations.empty()) << "a second call keeps the pools";

  // From the settings record, with the extra room in pool B.
  g.Write<u32>(guest::platform::title::kSurfacePoolA, 0);
  g.Write<u32>(guest::platform::title::kSurfacePoolB, 0);
  g.Write<u32>(guest::core::title::kFrameWidth, 1280);
  g.Write<u32>(guest::core::title::kFrameHeight, 720);
  const u32 settings = env.Alloc(64);
  // The word at 28 takes the place of the 0x1400000 default for pool A, and the byte at 48 adds
  // the extra term to pool B.
  g.Write<u32>(settings + 28, 0x300000);
  g.Write<u8>(settings + 48, 1);
  g.Write<u32>(guest::core::title::kCameraSettings, settings);
  RenderTextureMemoryInit(g);
  const u32 extra = SurfaceSetMemorySize(g, 0, 1280, 720, 0, 4, 0);
  EXPECT_EQ(allocations, (std::vector<std::vector<u32>>{
                             {0x300000, 4096, 0x404},
                             {1280 * 16384 + SurfaceSetMemorySize(g, 2, 1280, 720, 0, 1, 1) + extra, 4096, 0x404}}));
}

TEST_F(TextureMemoryTest, CreateTexturesLaysThemOut4096AlignedInOrder) {
  // Texture creation takes its formats from these two tables, with SetUp's depth entry replaced
  // here. The colour textures of mode 2 do not use the table entry: the four of them share one
  // fixed format.
  env.PutTitle<u32>(guest::platform::title::kColourFormats + 4, 0x1A);
  env.PutTitle<u32>(guest::platform::title::kDepthFormats + 4, 0x2B);
  const u32 memory = 0x60001000;
  struct Row {
    const char* name;
    u32 width, height, colour, depth, mode;
    bool split;
    // {offset of the header, width, height, format} in creation order; a
    // cube header has height 0.
    std::vector<std::vector<u32>> textures;
  };
  // Mode 0 creates one texture, colour if there is a colour format and depth otherwise. Mode 2
  // creates depth and then four colour textures. Mode 1 creates a single cube in the record's
  // first header. Split sampling turns the height of 50 into 100.
  const Row rows[] = {
      {"mode 0", 100, 50, 1, 1, 0, false, {{52, 100, 50, 0x1A}}},
      {"mode 0 depth only", 100, 50, 0, 1, 0, true, {{260, 100, 100, 0x2B}}},
      {"mode 2", 100, 50, 1, 1, 2, true,
       {{260, 100, 100, 0x2B}, {52, 100, 100, 0x18280186}, {104, 100, 100, 0x18280186},
        {156, 100, 100, 0x18280186}, {208, 100, 100, 0x18280186}}},
      {"mode 1 colour", 64, 64, 1, 1, 1, false, {{0, 64, 0, 0x1A}}},
      {"mode 1 depth", 64, 64, 0, 1, 1, false, {{0, 64, 0, 0x2B}}},
      {"mode 1 without formats", 64, 64, 0, 0, 1, false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gfx::ClearCallLog();
    const u32 t = Texture(r.width, r.height, r.colour, r.depth, r.mode, r.split);
    EXPECT_EQ(RenderTextureCreateTextures(g, t, 0, memory), 1u);
    std::vector<std::vector<u32>> made, expected;
    std::vector<u32> attached, expected_attached;
    for (const auto& call : gfx::CallLog()) {
      // The header address is the last argument used, and subtracting t turns it into an offset
      // that the rows can state. The cube call has fewer arguments, so its positions differ.
      if (call.name == "GfxCreateTextureHeader") made.push_back({call.args[9] - t, call.args[0], call.args[1], call.args[4]});
      if (call.name == "GfxCreateCubeTextureHeader") made.push_back({call.args[7] - t, call.args[0], 0, call.args[3]});
      if (call.name == "GfxAttachTextureData") attached.push_back(call.args[1]);
    }
    u32 at = memory;
    for (const auto& e : r.textures) {
      expected_attached.push_back(at);
      // A height of 0 marks a cube, which has six square faces, so the width also serves as the
      // height.
      const u32 faces = e[2] == 0 ? 6 : 1;
      // Rounds the size up to a multiple of 4096: 4097 bytes would move the next texture by 8192.
      at += (console::TextureDataSize(e[1], e[2] == 0 ? e[1] : e[2], 1, e[3], faces) + 4095) / 4096 * 4096;
    }
    EXPECT_EQ(made, r.textures);
    EXPECT_EQ(attached, expected_attached);
  }
  EXPECT_EQ(RenderTextureCreateTextures(g, Texture(0, 0, 1, 1, 0), 0, memory), 0u);
}

TEST_F(TextureMemoryTest, UnbindClearsAllSlotsAndFreesTheBlockToItsPool) {
  const auto slots_cleared = [&] {
    const auto calls = Calls("GfxSetTexture");
    // A failing ASSERT leaves this lambda and not the test that called it.
    ASSERT_EQ(calls.size(), 16u);
    for (u32 s = 0; s < 16; ++s) {
      // Each slot has its own bit, counted from the top: slot 0 gives 0x80000000 and slot 15 gives
      // 0x00010000.
      EXPECT_EQ(calls[s].args, (std::vector<u32>{kDevice, s, 0, 0, 0x80000000u >> s}));
    }
  };
  // With a null texture the sixteen slots are still cleared, and no other library call follows.
  UnbindTextureSlots(g, 0);
  slots_cleared();
  EXPECT_EQ(gfx::CallLog().size(), 16u);

  for (const u8 pool : {1, 0}) {
    SCOPED_TRACE(pool);
    gfx::ClearCallLog();
    // A pool field of 1 stands for pool A and 0 for pool B. A free sent to the other allocator
    // would leave this one's used count at 0x1000.
    const u32 allocator = pool != 0 ? guest::platform::title::kPoolA : guest::platform::title::kPoolB;
    BlockAllocatorInit(g, allocator, 0x60000000, 0x10000, 4096);
    // An allocated block in front of the free rest.
    const u32 block = allocator + offsetof(BlockAllocator, pool), rest = block + ba::kRecordSize;
    // Splits the pool by hand. The value 0x2000 is an allocated block of 0x1000 bytes, as its low
    // bit is clear, and 0x1E001 is the free 0xF000 behind it. The two records link to each other
    // in both directions, which makes a closed ring of two.
    g.Write<u32>(block + offsetof(BlockRecord, size_state), 0x1000 * 2);
    g.Write<u32>(rest + offsetof(BlockRecord, address), 0x60001000);
    g.Write<u32>(rest + offsetof(BlockRecord, size_state), 0xF000 * 2 + 1);
    g.Write<u32>(block + offsetof(BlockRecord, lower), rest);
    g.Write<u32>(block + offsetof(BlockRecord, higher), rest);
    g.Write<u32>(rest + offsetof(BlockRecord, lower), block);
    g.Write<u32>(rest + offsetof(BlockRecord, higher), block);
    g.Write<u32>(allocator + offsetof(BlockAllocator, used), 0x1000);
    const u32 t = Texture(64, 64, 1, 1, 0, true);
    At(t).depth_present = 1;
    std::memset(At(t).colour_present, 1, 4);
    At(t).pool = pool;
    At(t).memory_block = block;
    UnbindTextureSlots(g, t);
    slots_cleared();
    EXPECT_EQ(At(t).depth_present, 0);
    EXPECT_EQ(std::vector<u8>(At(t).colour_present, At(t).colour_present + 4), std::vector<u8>(4, 0));
    EXPECT_EQ(At(t).split_sample, 0);
    // Zeroed along with the free, so the record no longer names a block that the pool may hand out
    // again.
    EXPECT_EQ(At(t).memory_block, 0u);
    EXPECT_EQ(g.Read<u32>(allocator + offsetof(BlockAllocator, used)), 0u);
    EXPECT_EQ(g.Read<u32>(block + offsetof(BlockRecord, size_state)), 0x10000u * 2 + 1) << "merged with the free rest";
  }
}

TEST_F(TextureMemoryTest, ReleaseCurrentAndShutdown) {
  ReleaseCurrentRenderTexture(g);
  EXPECT_TRUE(gfx::CallLog().empty()) << "nothing current: nothing happens";
  EXPECT_EQ(CountersNow(), (std::vector<u32>{100, 5000, 50, 5000}));

  const u32 current = Texture(64, 64, 1, 1, 0);
  // The release gives back what the record says it holds: 100 - 20 tiles and 50 - 8 blocks stay in
  // use, and the free counts grow by the same 20 and 8.
  At(current).depth_blocks = 8;
  At(current).edram_tiles = 20;
  g.Write<u32>(guest::platform::title::kCurrentRenderTexture, current);
  ReleaseCurrentRenderTexture(g);
  EXPECT_EQ(CountersNow(), (std::vector<u32>{80, 5020, 42, 5008}));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kCurrentRenderTexture), 0u);
  EXPECT_EQ(Calls("GfxSetTexture").size(), 16u);

  gfx::ClearCallLog();
  const u32 a = Texture(8, 8, 1, 0, 0, true), b = Texture(8, 8, 1, 0, 0, true);
  g.Write<u32>(guest::core::title::kFrameRenderTextureA, a);
  g.Write<u32>(guest::core::title::kFrameRenderTextureB, b);
  // The render globals' shutdown belongs to the render objects: here it only
  // has to run between the texture release and the device release.
  env.FakeAt(AddressOf(guest::render::routine::ShutdownRenderGlobals), "render globals").Does([](PPCContext&, u8*) {
    gfx::RecordCall("render globals", {});
  });
  // Starts nonzero so that the clearing by the shutdown can be seen.
  g.Write<u32>(guest::core::title::kShutdownWord, 9);
  GraphicsShutdown(g);
  std::vector<std::string> names;
  for (const auto& call : gfx::CallLog()) {
    // Folds a run of equal names into one, so the 32 slot clears, 16 for each frame texture, count
    // as one step in the order.
    if (names.empty() || names.back() != call.name) names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"GfxSetTexture", "render globals", "GfxReleaseDevice"}));
  EXPECT_EQ(Calls("GfxSetTexture").size(), 32u);
  EXPECT_EQ(Calls("GfxReleaseDevice")[0].args, (std::vector<u32>{kDevice}));
  EXPECT_EQ(At(a).split_sample, 0);
  EXPECT_EQ(At(b).split_sample, 0);
  for (const u32 global : {guest::core::title::kFrameRenderTextureA, guest::core::title::kFrameRenderTextureB, guest::core::title::kGraphicsDevice,
                           guest::core::title::kShutdownWord}) {
    EXPECT_EQ(g.Read<u32>(global), 0u);
  }
  // Through its guest address, with nothing left to release.
  gfx::ClearCallLog();
  // The texture and device globals are zero by now. A single logged call shows that neither
  // texture had its sixteen slots cleared again.
  g.Call(guest::platform::routine::GraphicsShutdown);
  EXPECT_EQ(gfx::CallLog().size(), 1u);
}

TEST_F(TextureMemoryTest, SliceTexturesAre64KbApartAboveTheAlignedBase) {
  const u32 t = Texture(128, 128, 1, 0, 0);
  const u32 block = env.Alloc(20);
  // Rounded up to the alignment of 0x1000 this becomes 0x60202000. Slice 3 then adds 3 * 0x10000,
  // so the header must point at 0x60232000.
  g.Write<u32>(block, 0x60201234);
  g.Write<u32>(block + 4, 0x1000);
  At(t).memory_block = block;
  const u32 owner = env.Alloc(8);
  // Word 0 of the owner names the texture, and word 1 receives the address of the slice header.
  g.Write<u32>(owner, t);
  SetSliceTexture(g, owner, 3);
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{
                                {"GfxInitTextureHeaderAt",
                                 {guest::platform::title::kSliceHeader, 512, 0, 0, 0x60202000 + 0x30000, 128, 128, 0, 0, 128, 128, 4}}}));
  EXPECT_EQ(g.Read<u32>(owner + 4), guest::platform::title::kSliceHeader);

  gfx::ClearCallLog();
  g.Write<u32>(block + 4, 0);
  // A marker that must survive: with an alignment of 0 the call leaves the owner's second word
  // unwritten.
  g.Write<u32>(owner + 4, 0xABCD);
  SetSliceTexture(g, owner, 3);
  EXPECT_TRUE(gfx::CallLog().empty()) << "a zero alignment word reaches no division";
  EXPECT_EQ(g.Read<u32>(owner + 4), 0xABCDu);
}

}  // namespace
}  // namespace corvale::guest::platform
