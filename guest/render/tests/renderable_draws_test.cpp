// The renderable draws over recording stand-ins: the quad and tiled quad
// with their corner assignments, tile ranges and refused grids, the indexed
// mesh and the spline strip, each with the batch's stream memory read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/console/routines.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/kit/fp.h"
#include <algorithm>

namespace corvale::guest::render {
namespace {

using V = std::array<float, 4>;
namespace pr = guest::platform::routine;
namespace rr = guest::render::routine;

inline constexpr u32 kGuard = 0xA5A5A5A5;
// Bytes per vertex in each stream: four position floats, two texture coordinates and one packed
// colour. The index is the stream number, so this order must match the order of the stream
// pointers in the batch.
inline constexpr u32 kStreamWidths[3] = {16, 8, 4};

class RenderableDrawsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 1.0f / 30);
    env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, 255.0f);
    env.PutTitle<float>(guest::core::title::kByteToUnit, 1.0f / 255);
    // Four different words, so that the first one, 0x3F100000, identifies the vector that reached
    // StoreMatrixParams.
    for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(guest::core::title::kMatrixParamVector + 4 * l, 0x3F100000 + l);
    // StateCalls counts over the whole log, so anything logged earlier has to go before a test
    // starts counting.
    console::gfx::ClearCallLog();
    // The first eight integer arguments arrive in r3 to r10, so the last two words come from the
    // caller's stack at r1 + 84 and r1 + 92. The recorded order is r6 to r10, then r5, then the
    // stack: a quad draw gives queue, bucket 5, three zeros, 0xD0D0, 7 and 0.
    Watch(AddressOf(pr::DrawCommandSubmit), "command", [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 words[8] = {c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32, c.r5.u32,
                            guest.Read<u32>(c.r1.u32 + 84), guest.Read<u32>(c.r1.u32 + 92)};
      for (u32 i = 0; i < 8; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, words[i]);
      commands.push_back(std::vector<u32>(words, words + 8));
    });
    Watch(AddressOf(rr::SetMatrixFromFloats), "floats");
    Watch(AddressOf(rr::StoreMatrixParams), "matrix", [this](PPCContext& c, u8* b) {
      matrices.push_back(c.r4.u32);
      Guest guest(c, b);
      scales.push_back(guest.Read<u32>(c.r5.u32));
    });
    Watch(AddressOf(rr::UnpackColor32), "colour");
    Watch(AddressOf(rr::ApplyMaterialPass), "material");
    Watch(AddressOf(rr::ShaderParamSetApply), "set", [this](PPCContext& c, u8*) {
      sets.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32});
    });
    Watch(AddressOf(pr::PrepareDrawCall), "prepare", [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      prepared.push_back({c.r4.u32, c.r5.u32, c.r7.u32});
      const u64 primitives = c.r5.u32;
      // Vertices the request needs, by the primitive type in r4: four per quad for 0, three per
      // triangle for 3, otherwise a strip with two more than its triangles. Nine quads need 36,
      // sixteen strip triangles need 18. The count is 64-bit because 0x40000000 quads times four
      // would wrap to 0 in 32 bits and pass the capacity test.
      reserved = c.r4.u32 == 0 ? 4 * primitives : c.r4.u32 == 3 ? 3 * primitives : primitives + 2;
      if (prepare_answer == 0 || reserved > kCapacity) {
        c.r3.u64 = 0;
        return;
      }
      // Refilling the guards on each granted request wipes the previous draw's vertices, so a
      // later check cannot pass on old data. r3 still holds the batch address here; the answer 1
      // may replace it only after the stream pointers are stored at +8, +12 and +16.
      for (u32 s = 0; s < 3; ++s) {
        for (u32 i = 0; i < kCapacity * kStreamWidths[s] + 16; i += 4) guest.Write<u32>(streams[s] + i, kGuard);
        guest.Write<u32>(c.r3.u32 + 8 + 4 * s, streams[s]);
      }
      c.r3.u64 = 1;
    });
    Watch(AddressOf(pr::SubmitDrawBatch), "submit", [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The draw leaves each pointer behind its last vertex, so distance over stride is the vertex
      // count. For 36 vertices the position pointer has moved 576 bytes, and 576 / 16 = 36.
      for (u32 s = 0; s < 3; ++s) written[s] = (guest.Read<u32>(c.r3.u32 + 8 + 4 * s) - streams[s]) / kStreamWidths[s];
    });
    Watch(AddressOf(pr::DrawQueueRunBucket), "bucket", [this](PPCContext& c, u8*) {
      buckets.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    });
    for (u32 s = 0; s < 3; ++s) streams[s] = env.Alloc(kCapacity * kStreamWidths[s] + 16);
    context = env.Alloc(sizeof(RenderContext));
    g.Write<u32>(context + 19368, 5);  // the bucket
    queue = env.Alloc(160);
    g.Write<u8>(queue + 132, 1);
    // Entry 5 of the queue's table, matching the bucket in the context. The value is recognisable
    // later as the first argument of ShaderParamSetApply.
    g.Write<u32>(queue + 148 + 4 * 5, 0x5E75E7);
    Live(queue, 0x00020011);
    matrix = env.Alloc(64);
  }

  void Watch(u32 address, std::string name, std::function<void(PPCContext&, u8*)> also = nullptr) {
    env.FakeAt(address).Does([this, name, also](PPCContext& c, u8* b) {
      order.push_back(name);
      if (also) also(c, b);
    });
  }
  // Registers an object under a handle: the handle goes into the object at +68, the object's
  // address into the table slot picked by the low 16 bits. Handle 0x00020011 uses slot 17, at
  // 0x82420344. The upper half is not part of the index, so 0x00030011 would share that slot.
  void Live(u32 object, u32 handle) {
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(0x82420300 + 4 * (handle & 0xFFFF), object);
  }
  // The state setter's calls in the graphics stand-ins' log.
  size_t StateCalls() const {
    // A state call is recognised by its shape, two arguments of which the second is 1, and not by
    // a name.
    size_t n = 0;
    for (const auto& call : console::gfx::CallLog()) n += call.args.size() == 2 && call.args[1] == 1 ? 1 : 0;
    return n;
  }
  V Position(u32 i) const {
    return {g.Read<float>(streams[0] + 16 * i), g.Read<float>(streams[0] + 16 * i + 4),
            g.Read<float>(streams[0] + 16 * i + 8), g.Read<float>(streams[0] + 16 * i + 12)};
  }
  std::array<float, 2> Uv(u32 i) const { return {g.Read<float>(streams[1] + 8 * i), g.Read<float>(streams[1] + 8 * i + 4)}; }
  u32 Colour(u32 i) const { return g.Read<u32>(streams[2] + 4 * i); }
  // No stream word past the written vertices was touched.
  bool GuardsIntact(u32 vertices) const {
    // Starts at the first byte behind the given vertices and runs through the 16 bytes past the
    // capacity, so an overrun of a full stream shows as well. It needs a granted "prepare"
    // beforehand, because that writes the guards.
    for (u32 s = 0; s < 3; ++s) {
      for (u32 i = vertices * kStreamWidths[s]; i < kCapacity * kStreamWidths[s] + 16; i += 4) {
        if (g.Read<u32>(streams[s] + i) != kGuard) return false;
      }
    }
    return true;
  }

  static constexpr u32 kCapacity = 64;  // vertices a reservation may hold
  std::vector<std::string> order;
  std::vector<std::vector<u32>> commands, prepared, sets, buckets;
  std::vector<u32> matrices, scales;
  u64 reserved = 0;
  u32 prepare_answer = 1;
  // streams holds the fixed base addresses, while written keeps the counts of the last submit. A
  // draw that does not submit leaves the old counts in place.
  u32 streams[3] = {}, written[3] = {};
  u32 context = 0, queue = 0, matrix = 0;
};

// ---------------------------------------------------------------------------
// Quads

class QuadDrawTest : public RenderableDrawsTest {
 protected:
  void SetUp() override {
    RenderableDrawsTest::SetUp();
    desc = env.Alloc(128);
    g.Write<float>(desc + 88, 4.0f);   // tile width
    g.Write<float>(desc + 92, 2.0f);   // tile depth
    g.Write<float>(desc + 96, 10.0f);  // origin x
    g.Write<float>(desc + 100, 20.0f);  // origin z
    // The descriptor names its queue by handle. Draw passes no queue address, so the queue seen in
    // the command was found through the slot that Live filled.
    g.Write<u32>(desc + 104, 0x00020011);
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};  // uStart, vStart, uEnd, vEnd
    for (u32 i = 0; i < 4; ++i) g.Write<float>(desc + 108 + 4 * i, uv[i]);
    size = env.Alloc(8);
    // Reports the texture size in texels at r4 and answers 0 when texels[0] is 0, which stands for
    // a quad without a texture. It is installed directly and not through Watch, so asking for the
    // size leaves order empty.
    env.FakeAt(AddressOf(guest::input::routine::GetLinkedImageSize)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<float>(c.r4.u32, texels[0]);
      guest.Write<float>(c.r4.u32 + 4, texels[1]);
      c.r3.u64 = texels[0] != 0 ? 1 : 0;
    });
  }
  // size_pair is the address of a width and depth pair, or 0 to take the tile size from the
  // descriptor.
  void Draw(u32 at, u32 size_pair, float level, u32 offset = 0) {
    env.Call(at, desc, context, 0xD0D0u, matrix, size_pair, offset, level);
  }
  u32 desc = 0, size = 0;
  float texels[2] = {0, 0};
};

TEST_F(QuadDrawTest, EachOrientationAssignsItsCornersAndAPastTwoGivesZeros) {
  struct Case {
    u32 orientation;
    std::array<float, 2> a, b, d, c;  // the corners in the order written: (x0,z0), (x1,z0), (x1,z1), (x0,z1)
  };
  // Orientation 0 puts vEnd on the z0 edge. Orientation 1 moves the coordinates one corner back in
  // the writing order, so its first corner has what orientation 0 gives the second; orientation 2
  // moves them one corner forward.
  const Case cases[] = {
      {0, {0.25f, 1.0f}, {0.75f, 1.0f}, {0.75f, 0.5f}, {0.25f, 0.5f}},
      {1, {0.75f, 1.0f}, {0.75f, 0.5f}, {0.25f, 0.5f}, {0.25f, 1.0f}},
      {2, {0.25f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}, {0.75f, 0.5f}},
      {3, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    order.clear();
    g.Write<u32>(desc + 124, c.orientation);
    Draw(AddressOf(rr::DrawQuad), 0, 0.5f);
    EXPECT_EQ(Uv(0), c.a) << c.orientation;
    EXPECT_EQ(Uv(1), c.b) << c.orientation;
    EXPECT_EQ(Uv(2), c.d) << c.orientation;
    EXPECT_EQ(Uv(3), c.c) << c.orientation;
  }
  // Size 0: the tile size, anchored at origin + K x size; the plane y = C0.
  EXPECT_EQ((std::array<float, 3>{Position(0)[0], Position(0)[1], Position(0)[2]}), (std::array<float, 3>{8, 0, 19}));
  // The third vertex is the first plus one tile: 10 - 0.5 x 4 = 8 and 8 + 4 = 12 in x, 20 - 0.5 x
  // 2 = 19 and 19 + 2 = 21 in z.
  EXPECT_EQ(Position(2)[0], 12.0f);
  EXPECT_EQ(Position(2)[2], 21.0f);
  EXPECT_EQ(Colour(3), 0xFFFFFFFFu);
  EXPECT_EQ(written[0], 4u);
  EXPECT_TRUE(GuardsIntact(4));
  EXPECT_EQ(order, (std::vector<std::string>{"command", "floats", "matrix", "colour", "material", "prepare", "submit",
                                             "bucket"}))
      << "the last draw's steps";
  EXPECT_EQ(commands.back(), (std::vector<u32>{queue, 5, 0, 0, 0, 0xD0D0, 7, 0}));
  EXPECT_EQ(matrices.back(), matrix);
  EXPECT_EQ(scales.back(), 0x3F100000u);
  EXPECT_EQ(g.Read<float>(context + 18544), 0.5f);
  // The draw with orientation 3 counts too: its coordinates are zero, but it is not refused.
  EXPECT_EQ(StateCalls(), 4u) << "the state setter once a draw";
}

// The refusals come before the first watched callee and before the state setter, so neither order
// nor the graphics log may change. Both entry points have to agree on them.
TEST_F(QuadDrawTest, NothingIsDrawnForAnEmptySizeALevelAtZeroOrAStaleQueue) {
  struct Case {
    const char* name;
    float w, d, level;
    bool stale;
  };
  const Case cases[] = {{"zero width", 0, 2, 1, false},  {"negative depth", 3, -1, 1, false},
                        {"level at C0", 3, 2, 0, false}, {"stale queue", 3, 2, 1, true}};
  for (const Case& c : cases) {
    for (const u32 at : {AddressOf(rr::DrawQuad), AddressOf(rr::DrawTiledQuad)}) {
      order.clear();
      g.Write<float>(size, c.w);
      g.Write<float>(size + 4, c.d);
      // Written on each pass, so one case's stale handle does not reach the next. The stale one
      // still leads to slot 17, but its upper half, 3, no longer matches the 2 in the descriptor.
      g.Write<u32>(queue + 68, c.stale ? 0x00030011 : 0x00020011);
      Draw(at, size, c.level);
      EXPECT_TRUE(order.empty()) << c.name;
    }
  }
  EXPECT_EQ(StateCalls(), 0u);
  // An unordered level is not C0: drawn.
  g.Write<u32>(queue + 68, 0x00020011);
  g.Write<float>(size, 1);
  g.Write<float>(size + 4, 1);
  Draw(AddressOf(rr::DrawQuad), size, std::nanf(""));
  // commands is not cleared in this test, so a size of one also says that the eight refused draws
  // submitted no command.
  EXPECT_EQ(commands.size(), 1u);
}

// Two and a half tiles each way are rounded up to a 3 x 3 grid, and the last column and row are
// cut at the rectangle's edge. The texture range shrinks in the same ratio: a column of half width
// ends at u = 0.25 + 0.5 x 0.5 = 0.5.
TEST_F(QuadDrawTest, TiledQuadCoversTheRectangleTileByTile) {
  texels[0] = 8;  // spanU = 0.5 x 8 = 4 = the tile width
  texels[1] = 4;  // spanV = 0.5 x 4 = 2 = the tile depth
  g.Write<float>(size, 10.0f);  // 2.5 tiles each way
  g.Write<float>(size + 4, 5.0f);
  g.Write<float>(desc + 96, 0.0f);
  g.Write<float>(desc + 100, 0.0f);
  Draw(AddressOf(rr::DrawTiledQuad), size, 1.0f);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0], (std::vector<u32>{0, 9, 7})) << "3 x 3 quads in one batch";
  EXPECT_EQ(written[0], 36u);
  EXPECT_TRUE(GuardsIntact(36));
  // Columns: x from -5 by 4 up to xEnd 5; u ranges a whole, a whole and half a span.
  const float xs[3][2] = {{-5, -1}, {-1, 3}, {3, 5}};
  const float us[3] = {0.75f, 0.75f, 0.5f};
  const float zs[3][2] = {{-2.5f, -0.5f}, {-0.5f, 1.5f}, {1.5f, 2.5f}};
  const float vs[3] = {0.5f, 0.5f, 0.75f};  // v from vEnd down by the covered part
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 3; ++c) {
      // Quads are stored row by row with four vertices each: row 1, column 2 is quad 5 and starts
      // at vertex 20.
      const u32 q = 4 * (3 * r + c);
      EXPECT_EQ(Position(q)[0], xs[c][0]) << r << c;
      EXPECT_EQ(Position(q + 1)[0], xs[c][1]) << r << c;
      EXPECT_EQ(Position(q)[2], zs[r][0]) << r << c;
      EXPECT_EQ(Position(q + 2)[2], zs[r][1]) << r << c;
      EXPECT_EQ(Uv(q), (std::array<float, 2>{0.25f, 1.0f})) << r << c;
      EXPECT_EQ(Uv(q + 1), (std::array<float, 2>{us[c], 1.0f})) << r << c;
      EXPECT_EQ(Uv(q + 2), (std::array<float, 2>{us[c], vs[r]})) << r << c;
      EXPECT_EQ(Uv(q + 3), (std::array<float, 2>{0.25f, vs[r]})) << r << c;
    }
  }
  // One tile.
  prepared.clear();
  // An exact fit must not add an empty second column or row: 4 / 4 and 2 / 2 give one tile with
  // the full texture range.
  g.Write<float>(size, 4.0f);
  g.Write<float>(size + 4, 2.0f);
  Draw(AddressOf(rr::DrawTiledQuad), size, 1.0f);
  EXPECT_EQ(prepared[0], (std::vector<u32>{0, 1, 7}));
  EXPECT_EQ(Uv(2), (std::array<float, 2>{0.75f, 0.5f}));
}

TEST_F(QuadDrawTest, TiledQuadWithoutTextureIsTheSingleQuad) {
  g.Write<u32>(desc + 124, 1);
  Draw(AddressOf(rr::DrawTiledQuad), 0, 1.0f);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0], (std::vector<u32>{0, 1, 7}));
  EXPECT_EQ(Uv(0), (std::array<float, 2>{0.75f, 1.0f})) << "orientation 1 as the single quad has it";
}

// Two kinds of refusal are covered. A tile count that is out of range, or would only look
// acceptable after wrapping, stops the draw before any watched call. A valid grid that is too
// large for the batch gets as far as PrepareDrawCall and skips just the submit.
TEST_F(QuadDrawTest, GridsTooLargeForABatchOrWithoutTilesDrawNothing) {
  texels[0] = 8;
  texels[1] = 4;
  struct Case {
    const char* name;
    float tile_w, tile_d, w, d;
  };
  const Case cases[] = {
      {"10^10 tiles", 1e-5f, 1e-5f, 1.0f, 1.0f},      // 100000 x 100000: wraps to 1410065408 in 32 bits
      {"65536 x 65537", 1.0f, 1.0f, 65536.0f, 65537.0f},  // wraps to 65536 in 32 bits
      {"zero tile", 0.0f, 1.0f, 4.0f, 4.0f},            // saturates to 2^31 - 1 columns
      {"negative tile", -4.0f, 2.0f, 4.0f, 4.0f},
  };
  for (const Case& c : cases) {
    order.clear();
    g.Write<float>(desc + 88, c.tile_w);
    g.Write<float>(desc + 92, c.tile_d);
    g.Write<float>(size, c.w);
    g.Write<float>(size + 4, c.d);
    Draw(AddressOf(rr::DrawTiledQuad), size, 1.0f);
    EXPECT_TRUE(order.empty()) << c.name;
  }
  EXPECT_EQ(StateCalls(), 0u);
  // A grid the batch refuses writes nothing and still runs the queue's bucket.
  g.Write<float>(desc + 88, 1.0f);
  g.Write<float>(desc + 92, 1.0f);
  g.Write<float>(size, 5.0f);
  g.Write<float>(size + 4, 4.0f);  // 20 quads: 80 vertices past the 64 the fake holds
  Draw(AddressOf(rr::DrawTiledQuad), size, 1.0f);
  EXPECT_EQ(order, (std::vector<std::string>{"command", "floats", "matrix", "colour", "material", "prepare", "bucket"}));
}

// ---------------------------------------------------------------------------
// Indexed mesh

TEST_F(RenderableDrawsTest, MeshCopiesWholeTrianglesAndDropsTrailingIndices) {
  const u32 mesh = env.Alloc(32), vertices = env.Alloc(4 * 16), block = env.Alloc(4 + 2 * 8);
  // The floats count up from 0, so vertex v starts with 4v and a copied position shows which index
  // it came from.
  for (u32 i = 0; i < 16; ++i) g.Write<float>(vertices + 4 * i, static_cast<float>(i));
  // The mesh points behind the header word, so the index count is found four bytes before the
  // array.
  const u32 indices = block + 4;
  const u16 list[7] = {0, 1, 2, 3, 2, 1, 3};
  for (u32 i = 0; i < 7; ++i) g.Write<u16>(indices + 2 * i, list[i]);
  g.Write<u32>(mesh + 16, vertices);
  g.Write<u32>(mesh + 20, indices);
  const u32 item = env.Alloc(32);
  struct Case {
    u32 header;  // count with the flag bits
    u32 triangles;
  };
  // The upper two bits of the header are not part of the count: 0xC0000007 means 7 indices, which
  // is 2 triangles with one index left over. Two indices make no triangle, yet the batch is still
  // prepared with 0 primitives and submitted with 0 vertices.
  for (const Case& c : {Case{0xC0000007, 2}, Case{2, 0}}) {
    order.clear();
    g.Write<u32>(block, c.header);
    g.Write<u32>(item, queue);
    g.Write<u32>(item + 4, 5);
    g.Write<u32>(item + 8, 2);
    g.Write<u32>(item + 20, 0xD0D0);
    g.Write<u32>(item + 24, 1);
    env.Call(AddressOf(rr::DrawIndexedMesh), mesh, context, 0u, matrix, item);
    EXPECT_EQ(order, (std::vector<std::string>{"matrix", "floats", "colour", "set", "prepare", "submit"}));
    EXPECT_EQ(prepared.back(), (std::vector<u32>{3, c.triangles, 1}));
    EXPECT_EQ(written[0], 3 * c.triangles);
  }
  EXPECT_EQ(sets.back(), (std::vector<u32>{0x5E75E7, context, 0xD0D0, 5, 2})) << "mask 1 plus list 2, pass 2";
  // The first run's positions: vertices 0,1,2 then 3,2,1.
  g.Write<u32>(block, 7);
  env.Call(AddressOf(rr::DrawIndexedMesh), mesh, context, 0u, matrix, item);
  const u16 expected[6] = {0, 1, 2, 3, 2, 1};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(Position(i)[0], 4.0f * expected[i]) << i;
  EXPECT_TRUE(GuardsIntact(6));
  // No index array: no triangle, the steps before still run.
  g.Write<u32>(mesh + 20, 0);
  // The item's queue word is cleared in the same draw. The step that goes missing is "set", whose
  // first argument came from the queue's table; having no triangle does not remove it, as the case
  // with two indices showed.
  g.Write<u32>(item, 0);
  order.clear();
  env.Call(AddressOf(rr::DrawIndexedMesh), mesh, context, 0u, matrix, item);
  EXPECT_EQ(order, (std::vector<std::string>{"matrix", "floats", "colour", "prepare", "submit"}));
}

// ---------------------------------------------------------------------------
// Spline strip

class SplineStripTest : public RenderableDrawsTest {
 protected:
  void SetUp() override {
    RenderableDrawsTest::SetUp();
    // Picks stripe 3 by writing its index to r3 + 4. The strip has to leave that same stripe, so
    // the address recorded on leaving must be the base plus 28 x 3. Entering is logged in order,
    // leaving in left.
    env.FakeAt(AddressOf(guest::objects::routine::StripedLockEnter)).Does([this](PPCContext& c, u8* b) {
      order.push_back("enter");
      Guest(c, b).Write<u32>(c.r3.u32 + 4, 3);
    });
    env.FakeAt(AddressOf(pr::RtlLeaveCriticalSection)).Does([this](PPCContext& c, u8*) { left.push_back(c.r3.u32); });
    node = env.Alloc(416);
    def = env.Alloc(128);
    g.Write<u32>(node + 240, def);
    const u32 table = env.Alloc(4 * 33);
    g.Write<u32>(node, table);
    g.Write<u32>(table + 4 * 32, env.AddFake().Does([](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r4.u32, 0x7A7A7A7A);
    }).address());
    view = env.Alloc(304);
    level = env.Alloc(32);
    g.Write<float>(level + 20, 0.5f);
    item = env.Alloc(32);
    g.Write<u32>(item, queue);
    g.Write<u32>(item + 4, 5);
    g.Write<u32>(item + 8, 1);
    g.Write<u32>(item + 20, 0xD0D0);
    g.Write<u32>(item + 24, 2);
    Definition(1, 10, 2, 0.0f, 0, 0);
    g.Write<s32>(node + 404, 3);
  }
  void Definition(s32 kind, s32 max_points, s32 samples, float tail, u8 u_mode, s32 fade_in) {
    g.Write<s32>(def + 96, kind);
    g.Write<s32>(def + 100, max_points);
    g.Write<s32>(def + 104, samples);
    g.Write<float>(def + 108, 2.0f);
    g.Write<float>(def + 112, tail);
    g.Write<u8>(def + 116, u_mode);
    g.Write<s32>(def + 120, fade_in);
  }
  // Each point takes 32 bytes, one four-float vector per curve, with curve 1 at +16. curve keeps
  // the same points on the test side, so Spline computes from identical input.
  void Points(const std::vector<std::array<V, 2>>& points) {
    const u32 array = env.Alloc(32 * static_cast<u32>(points.size()) + 16);
    for (u32 i = 0; i < points.size(); ++i) {
      for (u32 e = 0; e < 2; ++e) {
        for (u32 l = 0; l < 4; ++l) g.Write<float>(array + 32 * i + 16 * e + 4 * l, points[i][e][l]);
      }
    }
    g.Write<u32>(node + 400, static_cast<s32>(points.size()));
    g.Write<u32>(node + 408, array);
    curve = points;
  }
  void Draw() {
    order.clear();
    left.clear();
    env.Call(AddressOf(rr::Class52DrawStrip), node, context, view, level, item);
  }
  float T(u32 at) const { return g.Read<float>(at); }
  // The B-spline point of curve e at (segment, t), in the weights' and the
  // blend's rounding order: the products rounded before each sum.
  V Spline(u32 e, s32 segment, float t) const {
    // Cubic B-spline weights, each over 6: (1 - t)^3, 4 - 6t^2 + 3t^3, 1 + 3t + 3t^2 - 3t^3 and
    // t^3. The ribbon test compares for exact equality, so an algebraically equal form with other
    // rounding steps could fail in the last bit.
    const float sixth = T(kSixth), three = T(kThree), four = T(kFour), six = T(kSix);
    const float one = 1.0f, u = one - t, t2 = t * t, t3 = t2 * t, t3_three = t3 * three;
    const float w[4] = {((u * u) * u) * sixth,
                        (four - static_cast<float>(MultiplySubtractSingle(t2, six, t3_three))) * sixth,
                        (static_cast<float>(MultiplyAddSingle(t, three, MultiplySubtractSingle(t2, three, t3_three))) + one) * sixth,
                        t3 * sixth};
    V sum{0, 0, 0, 0};
    const s32 n = static_cast<s32>(curve.size());
    for (s32 k = 0; k < 4; ++k) {
      // Indices past either end repeat the end point. In segment 0 the indices -2, -1, 0, 1 become
      // 0, 0, 0, 1, and at t = 0 the last weight is 0, so the curve starts on the first point.
      // With three points, segment 3 at t = 1 has weight on point 2 alone and ends there.
      const s32 j = std::clamp(segment - 2 + k, 0, n - 1);
      for (int l = 0; l < 4; ++l) {
        const float product = w[k] * curve[j][e][l];
        sum[l] = product + sum[l];
      }
    }
    return sum;
  }
  // The fade is cut to a byte, scaled by the level 0.5 and cut to a byte again, and both casts
  // drop the fraction. A fade of 1 gives 255 and then 127; a fade of 0.5 gives 127 and then 63.
  u32 Alpha(float c) const {
    const u32 b1 = static_cast<u8>(static_cast<s64>(255.0f * c));
    return static_cast<u8>(static_cast<s64>(((static_cast<float>(b1) * (1.0f / 255)) * 0.5f) * 255.0f));
  }

  static constexpr u32 kSixth = 0x82003E90, kThree = 0x820019A8, kFour = 0x8200275C, kSix = 0x820065D0;
  std::vector<u32> left;
  std::vector<std::array<V, 2>> curve;
  u32 node = 0, def = 0, view = 0, level = 0, item = 0;
};

TEST_F(SplineStripTest, RibbonFollowsBothCurvesWithItsColoursAndCoordinates) {
  Points({{V{0, 0, 0, 1}, V{0, 1, 0, 1}}, {V{3, 0, 1, 1}, V{3, 2, 1, 1}}, {V{5, 1, -2, 1}, V{6, 1, -2, 1}}});
  Draw();
  EXPECT_EQ(order, (std::vector<std::string>{"enter", "prepare", "matrix", "floats", "colour", "set", "submit"}));
  EXPECT_EQ(left, (std::vector<u32>{0x824B8F68 + 28 * 3})) << "the chosen stripe left once";
  ASSERT_EQ(prepared.size(), 1u);
  // Three points give four segments. Two samples in each plus the starting one make nine pairs, so
  // 18 vertices and 16 triangles.
  EXPECT_EQ(prepared[0], (std::vector<u32>{1, 16, 7})) << "a strip of 2 (n + 1) S + 2 vertices";
  EXPECT_EQ(written[0], 18u);
  EXPECT_TRUE(GuardsIntact(18));
  // Samples: (0, 0), then each segment at t = 1/2 and 1.
  std::vector<std::pair<s32, float>> samples = {{0, 0.0f}};
  for (s32 s = 0; s <= 3; ++s) samples.insert(samples.end(), {{s, 0.5f}, {s, 1.0f}});
  // The start is 1 - n / (M + 1), with n = 3 points and a maximum M of 10, about 0.727.
  float u = 1.0f - 3.0f / 11.0f;
  const u32 colour = Alpha(1.0f) << 24 | 0xFFFFFF;
  for (u32 j = 0; j < samples.size(); ++j) {
    EXPECT_EQ(Position(2 * j), Spline(0, samples[j].first, samples[j].second)) << j;
    EXPECT_EQ(Position(2 * j + 1), Spline(1, samples[j].first, samples[j].second)) << j;
    EXPECT_EQ(Colour(2 * j), colour) << j;
    EXPECT_EQ(Uv(2 * j), (std::array<float, 2>{u, 0.0f})) << j;
    EXPECT_EQ(Uv(2 * j + 1), (std::array<float, 2>{u, 1.0f})) << j;
    // Summed step by step, since j x 0.05 could round differently and fail the exact comparison.
    u = u + (1.0f / 10) * (1.0f / 2);
  }
  EXPECT_EQ(Position(0), curve[0][0]) << "the first sample is the first point";
  EXPECT_EQ(sets[0], (std::vector<u32>{0x5E75E7, context, 0xD0D0, 6, 1}));
  EXPECT_EQ(g.Read<u32>(context + 19280), 0x7A7A7A7Au) << "virtual slot 32's vector";
  EXPECT_EQ(g.Read<float>(context + 18544), 0.5f);
}

// The fade is age over fade-in, clamped to 0 and 1: 5 / 10 gives 0.5, -5 / 10 gives 0 and 100 / 10
// gives 1. The default u starts at 1 - 2 / 11 although the counter at +404 is still 3, so it
// follows the number of points.
TEST_F(SplineStripTest, FadeInAndCoordinateModes) {
  Points({{V{0, 0, 0, 1}, V{0, 1, 0, 1}}, {V{3, 0, 1, 1}, V{3, 2, 1, 1}}});
  struct Case {
    s32 fade_in, age;
    u8 u_mode;
    float c;       // the clamped fade of the first pair
    float u0, du;  // u of the first pair and its step
  };
  const float u_default = 1.0f - 2.0f / 11.0f;
  const Case cases[] = {
      {0, 50, 0, 1.0f, u_default, 0.05f},  // no fade-in
      {10, 100, 0, 1.0f, u_default, 0.05f},  // age above L: clamped to E
      {10, 5, 0, 0.5f, u_default, 0.05f},
      {10, -5, 1, 0.0f, 0.0f, 0.5f},  // u from Z by 1/S
  };
  for (const Case& c : cases) {
    Definition(1, 10, 2, 0.0f, c.u_mode, c.fade_in);
    g.Write<s32>(node + 412, c.age);
    Draw();
    EXPECT_EQ(Colour(0) >> 24, Alpha(c.c)) << c.fade_in << " " << c.age;
    EXPECT_EQ(Uv(0)[0], c.u0) << c.fade_in;
    EXPECT_EQ(Uv(2)[0], c.u0 + c.du) << c.fade_in;
  }
}

TEST_F(SplineStripTest, TheTailFadesAlongTheStripAndPastTheMaximum) {
  Points({{V{0, 0, 0, 1}, V{0, 1, 0, 1}}, {V{3, 0, 1, 1}, V{3, 2, 1, 1}}});
  Definition(1, 10, 2, 0.5f, 0, 0);  // q = M x (E - F) = 5
  // Change of the fade per pair: half a segment times -1 / 5 is -0.1. Fades of 1 and 0.9 become
  // alphas 127 and 114. With counter 9 the strip starts at 1 - 2 / 5 = 0.6 and keeps it.
  const float da = (1.0f / 2) * (-1.0f / (10.0f * 0.5f));
  struct Case {
    s32 counter;
    float a0;  // the fade of the first pair
    bool steps;  // the fade moves by da after each pair while tail <= E - inv x j
  };
  const Case cases[] = {
      {3, 1.0f, true},                         // tail (3 - 5) / 2 = -1: every pair steps
      {9, (1.0f - (7.0f - 5.0f) / (10.0f - 5.0f)) * 1.0f, false},  // 7 over 5: scaled; tail 2 never steps
  };
  for (const Case& c : cases) {
    g.Write<s32>(node + 404, c.counter);
    Draw();
    float a = c.a0;
    for (u32 j = 0; j < 3; ++j) {
      EXPECT_EQ(Colour(2 * j) >> 24, Alpha(a)) << c.counter << " pair " << j;
      if (c.steps) a = a + da;
    }
  }
}

// In kind 0 the second vector of each point stays zero, because both edges are derived from curve
// 0 and the camera position at view + 288. The curve runs along x and the camera sits at y = 50,
// so the edges lie apart along z.
TEST_F(SplineStripTest, CameraFacingBandStartsTransparentAndEdgesLieAcrossTheCurve) {
  Points({{V{0, 0, 0, 1}, V{}}, {V{4, 0, 0, 1}, V{}}, {V{8, 0, 0, 1}, V{}}});
  for (u32 l = 0; l < 3; ++l) g.Write<float>(view + 288 + 4 * l, l == 1 ? 50.0f : 0.0f);
  Definition(0, 10, 2, 0.0f, 0, 0);
  Draw();
  ASSERT_EQ(written[0], 18u);
  EXPECT_EQ(Colour(0) >> 24, 0u) << "the first pair is transparent";
  EXPECT_EQ(Colour(2) >> 24, Alpha(1.0f));
  for (u32 j = 0; j < 9; ++j) {
    const V a = Position(2 * j), b = Position(2 * j + 1);
    // Symmetric about the curve, one band width apart, across the x axis.
    EXPECT_NEAR((a[0] + b[0]) / 2, j == 0 ? 0.0f : Spline(0, static_cast<s32>((j - 1) / 2), (j - 1) % 2 == 0 ? 0.5f : 1.0f)[0], 1e-5f) << j;
    // One band width (2 x H x 2) times |T x Vw|, with T along x and Vw from
    // the camera at (0, 50, 0) to the point (the successor's for the first).
    const V p = j == 0 ? Spline(0, 0, 0.5f) : V{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, 0};
    // With T along x, the sine is the y and z part of the view vector over its full length. At the
    // last point, x = 8, it is 50 / sqrt(64 + 2500) = 0.987, so the edges are about 1.975 apart.
    const float sine = std::hypot(p[1] - 50.0f, p[2]) / std::hypot(p[0], p[1] - 50.0f, p[2]);
    EXPECT_NEAR(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]), 2.0f * sine, 1e-4f) << j;
    EXPECT_NEAR(b[0] - a[0], 0.0f, 1e-5f) << j;
  }
}

// The stripe must be left once even where no strip is prepared. With 0x40000000 samples the strip
// needs 2 x 4 x 2^30 = 2^33 vertices, which is 0 in 32 bits and would pass for a tiny strip.
// Without samples just the first pair remains: 0 triangles, 2 vertices.
TEST_F(SplineStripTest, ShortStripsNoSamplesAndOversizedStripsLeaveTheLockOnce) {
  struct Case {
    const char* name;
    size_t points;
    s32 samples;
    std::vector<u32> prepare;  // empty: not prepared
    u32 vertices;
  };
  const Case cases[] = {
      {"one point", 1, 2, {}, 0},
      {"S = 0", 3, 0, {1, 0, 7}, 2},
      {"S < 0", 3, -4, {1, 0, 7}, 2},
      {"2^33 vertices", 3, 0x40000000, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::array<V, 2>> points;
    for (size_t i = 0; i < c.points; ++i) points.push_back({V{float(i), 0, 0, 1}, V{float(i), 1, 0, 1}});
    Points(points);
    Definition(1, 10, c.samples, 0.0f, 0, 0);
    prepared.clear();
    // Reset by hand, because a case that is refused would otherwise show the 2 vertices of the
    // case before it.
    written[0] = 0;
    Draw();
    EXPECT_EQ(left.size(), 1u) << c.name;
    EXPECT_EQ(prepared.empty() ? std::vector<u32>{} : prepared[0], c.prepare) << c.name;
    EXPECT_EQ(written[0], c.vertices) << c.name;
    if (c.vertices != 0) {
      EXPECT_EQ(Position(0), points[0][0]) << c.name;
      EXPECT_TRUE(GuardsIntact(c.vertices)) << c.name;
    }
  }
}

TEST_F(RenderableDrawsTest, StripDestructorStoresItsTableReleasesThePointsThenTheNodeBody) {
  const u32 node = env.Alloc(416);
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray)).Does([&](PPCContext& c, u8*) {
    calls.push_back("points " + std::to_string(c.r3.u32 - node));
  });
  env.FakeAt(AddressOf(rr::LinkedSpatialNodeDestroyBody)).Does([&](PPCContext& c, u8*) {
    calls.push_back("node " + std::to_string(c.r3.u32 - node));
  });
  env.Call(AddressOf(rr::Class52DestroyBody), node);
  EXPECT_EQ(g.Read<u32>(node), 0x82007450u);
  EXPECT_EQ(calls, (std::vector<std::string>{"points 408", "node 0"}));
}

}  // namespace
}  // namespace corvale::guest::render
