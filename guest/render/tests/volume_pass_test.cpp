// The volume pass: its screen rectangle and the stencil marking and screen
// quad around its meshes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/render/render_context.h"
#include "guest/render/tests/screen_pass_fixture.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::render {
namespace {

namespace cv = camera_view;
namespace gfx = console::gfx;
using guest::testing::FakeFunction;

// Guest addresses used in two ways. The VolumePassTest cases call the first two as real routines,
// while MeshVolumePassTest puts fakes over them to isolate the shared pass. The other four are
// replaced by fakes wherever a test mentions them.
inline constexpr u32 kComputeVolumeScissor = 0x82154B60;
inline constexpr u32 kDrawVolumeStencilOrQuad = 0x8214E698;
inline constexpr u32 kVolumeCorners = 0x822635D0;
inline constexpr u32 kPrepareDrawCall = 0x820AE268;
inline constexpr u32 kSubmitDrawBatch = 0x820E0CB8;
inline constexpr u32 kRunBucket = 0x820DE8F0;
using testing::kDevice;
using testing::kKH;
using testing::kKL;

// Fixture for routines called by guest address: inputs are written to guest memory, and results
// are read back from there or from the graphics call log. MeshVolumePassTest derives from it and
// reuses the context and the rectangle helpers.
class VolumePassTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::SetUpScreenPassTitleAndDevice(env);
    // The same extremes seed the running minimum and maximum in the host reference of the scissor
    // test.
    env.PutTitle<float>(0x820019CC, 1e30f);
    env.PutTitle<float>(0x82003304, -1e30f);
    context = env.Alloc(sizeof(RenderContext));
    // Setters() reads the whole log, so calls logged during set-up must go before a test body
    // starts.
    gfx::ClearCallLog();
  }
  // Turns each logged call named "Gfx@<address>" into "<address>=<second argument in decimal>" by
  // dropping the four-character prefix. Log order is kept, so comparing the result with a list
  // also checks the order of the state changes. Entries with another kind of name are skipped.
  std::vector<std::string> Setters() const {
    std::vector<std::string> out;
    for (const auto& call : gfx::CallLog()) {
      if (call.name.rfind("Gfx@", 0) == 0) out.push_back(call.name.substr(4) + "=" + std::to_string(call.args[1]));
    }
    return out;
  }
  // Reads four signed words in the order x, y, width, height; the last two are sizes, not right
  // and bottom edges.
  std::array<s32, 4> Rect(u32 at) const {
    return {g.Read<s32>(at), g.Read<s32>(at + 4), g.Read<s32>(at + 8), g.Read<s32>(at + 12)};
  }
  void PutRect(u32 at, const std::array<s32, 4>& r) {
    for (u32 i = 0; i < 4; ++i) g.Write<s32>(at + 4 * i, r[i]);
  }
  // A 640 x 480 view whose clip w is a point's z.
  u32 ProjectingView() {
    const u32 view = env.Alloc(sizeof(CameraView));
    g.Write<s32>(view + offsetof(CameraView, viewport.width), 640);
    g.Write<s32>(view + offsetof(CameraView, viewport.height), 480);
    // Points multiply as row vectors, so the 1 at the end of the third row sends z into w while x
    // and y pass through. Corner (1, 1, 2) gives x/w = y/w = 0.5, which is pixel x 0.5 * 320 + 320
    // = 480 and, with y downwards, 480 - (0.5 * 240 + 240) = 120.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (u32 i = 0; i < 16; ++i) g.Write<float>(view + offsetof(CameraView, world_to_clip) + 4 * i, m[i]);
    return view;
  }
  u32 context = 0;
};

// Corners of a box x in [x0, x1], y in [-1, 1], z in {2, 4}, projected by a
// camera whose clip w is the corner's z; one corner can be moved to z = w.
TEST_F(VolumePassTest, TheScissorRectangleBoundsTheProjectedCornersInsideBlockB) {
  const u32 view = ProjectingView(), volume = env.Alloc(96), out = env.Alloc(16);
  // x, y, width and height, so its right edge is 608 and its bottom edge 404. This block both
  // limits the rectangle and is the answer when no usable rectangle comes out.
  const std::array<s32, 4> block_b{8, 4, 600, 400};
  PutRect(context + offsetof(RenderContext, scissor_cache), block_b);
  struct Case {
    const char* what;
    float x0, x1, first_z;
    bool expect_block;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The expected rectangle of the first case is {160, 120, 320, 240}. In the second the projected
  // x runs from 480 to 1280 and is cut at 608, leaving width 128. In the last the smallest x is 8
  // / 4 * 320 + 320 = 960, already beyond 608, so the clamp leaves nothing.
  const Case cases[] = {
      {"in front, inside", -1, 1, 2, false},
      {"partly right of the block", 2, 6, 2, false},
      {"a corner on the eye plane", -1, 1, 0, true},
      {"a corner behind the eye", -1, 1, -2, true},
      {"a corner with NaN depth", -1, 1, nan, true},
      {"wholly right of the block (empty clamp)", 8, 10, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::array<float, 3>> corners;
    for (u32 k = 0; k < 8; ++k) {
      // The bits of k choose the ends: bit 0 picks x, bit 1 picks y and bit 2 picks z. Corner 5 is
      // therefore (x1, -1, 4).
      corners.push_back({(k & 1) ? c.x1 : c.x0, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 4.0f : 2.0f});
    }
    // A first_z of 2 means "not moved", and corner 5 then keeps its regular depth of 4. Other
    // values, NaN included, replace that depth, so a single bad corner among eight has to trigger
    // the fallback.
    corners[5][2] = c.first_z == 2 ? 4.0f : c.first_z;
    // Installed anew for each case because the lambda refers to this iteration's corners, which
    // die with the loop body. Corners are 16 bytes apart, and the fourth lane is left unwritten.
    env.FakeAt(kVolumeCorners).Does([&](PPCContext& ctx, u8* b) {
      Guest guest(ctx, b);
      EXPECT_EQ(ctx.r3.u32, volume);
      for (u32 k = 0; k < 8; ++k) {
        for (u32 l = 0; l < 3; ++l) guest.Write<float>(ctx.r4.u32 + 16 * k + 4 * l, corners[k][l]);
      }
    });
    // No expected rectangle equals this fill, so a routine that leaves the output unwritten fails
    // the comparison.
    PutRect(out, {-1, -1, -1, -1});
    env.Call(kComputeVolumeScissor, context, view, volume, out);
    if (c.expect_block) {
      EXPECT_EQ(Rect(out), block_b);
      continue;
    }
    // Host reference: the pixel position of each corner, y downwards.
    double min_x = 1e30, min_y = 1e30, max_x = -1e30, max_y = -1e30;
    for (const auto& p : corners) {
      const double sx = p[0] / p[2] * 320 + 320, sy = 480 - (p[1] / p[2] * 240 + 240);
      min_x = std::min(min_x, sx), max_x = std::max(max_x, sx);
      min_y = std::min(min_y, sy), max_y = std::max(max_y, sy);
    }
    // Edges are truncated to whole pixels first and then clamped to the block, whose right and
    // bottom edges are 8 + 600 = 608 and 4 + 400 = 404. Width and height are differences of the
    // clamped edges.
    const s32 left = std::max<s32>(8, static_cast<s32>(min_x)), top = std::max<s32>(4, static_cast<s32>(min_y));
    const s32 right = std::min<s32>(608, static_cast<s32>(max_x)), bottom = std::min<s32>(404, static_cast<s32>(max_y));
    EXPECT_EQ(Rect(out), (std::array<s32, 4>{left, top, right - left, bottom - top}));
  }
}

TEST_F(VolumePassTest, BlockBNearTheTopOfTheRangeWrapsAndGivesNoRectangle) {
  const u32 view = ProjectingView(), volume = env.Alloc(96), out = env.Alloc(16);
  env.FakeAt(kVolumeCorners).Does([](PPCContext& ctx, u8* b) {
    Guest guest(ctx, b);
    // The third lane alone is set: a depth of 2 in front of the eye keeps the eye-plane fallback
    // from being the cause of the result.
    for (u32 k = 0; k < 8; ++k) guest.Write<float>(ctx.r4.u32 + 16 * k + 8, 2.0f);
  });
  // x + width wraps to a negative right edge: no positive width.
  const std::array<s32, 4> block_b{0x7FFFFF00, 0, 0x200, 400};
  // 0x7FFFFF00 + 0x200 is 0x80000100, which reads as -2147483392 in a signed word. That right edge
  // lies left of any projected corner, so the block itself must come back unchanged, as in the
  // empty-clamp case.
  PutRect(context + offsetof(RenderContext, scissor_cache), block_b);
  env.Call(kComputeVolumeScissor, context, view, volume, out);
  EXPECT_EQ(Rect(out), block_b);
}

TEST_F(VolumePassTest, TheStencilClearWidensToTilesAndSetsTheMarkingStates) {
  FakeFunction& clear = env.FakeAt(AddressOf(guest::platform::routine::ClearRenderTargets));
  const u32 rect = env.Alloc(16);
  // Setter calls expected whatever the flag and the select byte are. They come after the resets,
  // if there are any, and before the tail of the case.
  const std::vector<std::string> always{"8226EB48=1", "8226EB88=1", "8226EBC0=7", "8226EC90=7"};
  const std::vector<std::string> resets{"8226FB38=0", "8226FB68=1", "8226FB98=0", "8226FBC8=0",
                                        "8226DD60=0", "8226FB98=0", "8226FBC8=0", "82274088=0"};
  struct Case {
    u8 flag, select;
    std::vector<std::string> tail;
  };
  // The select byte swaps the 6 and 7 given to 8226EC28 and 8226ECF8. The flag leaves the tail
  // alone; its effect is the list of resets in front and the cleared word at context + 0x4B94.
  const Case cases[] = {
      {0, 0, {"8226EBF0=0", "8226EC28=7", "8226EC60=0", "8226ECC0=0", "8226ECF8=6", "8226ED30=0"}},
      {0, 1, {"8226EBF0=0", "8226EC28=6", "8226EC60=0", "8226ECC0=0", "8226ECF8=7", "8226ED30=0"}},
      {1, 0, {"8226EBF0=0", "8226EC28=7", "8226EC60=0", "8226ECC0=0", "8226ECF8=6", "8226ED30=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flag " << int{c.flag} << " select " << int{c.select});
    gfx::ClearCallLog();
    // The rectangle is rewritten for each case because the routine rounds it in place.
    PutRect(rect, {17, 33, 10, 10});
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), c.select);
    // A marker value: it must survive when the flag is 0 and be replaced by 0 when the flag is 1.
    g.Write<u32>(context + 0x4B94, 0xAB);
    // The mode is taken from the low byte, so 0x101 behaves as 1, the marking mode. The next test
    // passes 0x100 and gets the quad mode.
    env.Call(kDrawVolumeStencilOrQuad, context, u32{0x101}, rect, u32{c.flag});
    // The position rounds down and the size rounds up, each word by itself: 17 becomes 16, 33
    // becomes 32, and 10 becomes 16.
    EXPECT_EQ(Rect(rect), (std::array<s32, 4>{16, 32, 16, 16}));
    const auto& r = clear.calls().back().r;
    // r[0] is the first argument register. The clear gets the address of the caller's rectangle as
    // its eighth argument, so it sees the same words that were rounded in place.
    EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + 8), (std::vector<u64>{context, 0, 0, 1, 0, 0, 0, rect}));
    EXPECT_EQ(clear.calls().back().f[0], 1.0);
    std::vector<std::string> expected = c.flag ? resets : std::vector<std::string>{};
    expected.insert(expected.end(), always.begin(), always.end());
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Setters(), expected);
    EXPECT_EQ(g.Read<u32>(context + 0x4B94), c.flag ? 0u : 0xABu);
  }
  // Rounding wraps as 32-bit words do, never host overflow.
  PutRect(rect, {-17, 0, 0x7FFFFFF9, -1});
  // Traced with a step of 16: -17 rounds down to -32, 0x7FFFFFF9 + 15 = 0x80000008 rounds down to
  // 0x80000000, and -1 + 15 = 14 rounds down to 0.
  env.Call(kDrawVolumeStencilOrQuad, context, u32{1}, rect, u32{0});
  EXPECT_EQ(Rect(rect), (std::array<s32, 4>{-32, 0, static_cast<s32>(0x80000000u), 0}));
}

TEST_F(VolumePassTest, TheScreenQuadCoversViewportAWithoutATextureStream) {
  const u32 positions = env.Alloc(64 + 16);
  // Stands in for batch preparation: it stores the position stream's address at offset 8 of the
  // caller's record and answers 1 for accepted. r3 is both the record address and the return
  // value, so the write has to come before r3 is overwritten.
  FakeFunction& prepare = env.FakeAt(kPrepareDrawCall).Does([positions](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<u32>(c.r3.u32 + 8, positions);
    c.r3.u64 = 1;
  });
  std::vector<u32> submitted;
  FakeFunction& submit = env.FakeAt(kSubmitDrawBatch).Does([&submitted](PPCContext& c, u8* b) {
    // Read at submit time, this shows how far the writer moved the stream pointer: four vertices
    // of 16 bytes put it at positions + 64.
    submitted.push_back(Guest(c, b).Read<u32>(c.r3.u32 + 8));
  });
  FakeFunction& bucket = env.FakeAt(kRunBucket);
  FakeFunction& reset = env.FakeAt(0x820ADA08);
  PutRect(context + offsetof(RenderContext, viewport_cache), {0, 0, 320, 200});
  // Scene services whose screen-pass queue handle resolves (or not).
  const u32 services = env.Alloc(0x100), queue = env.Alloc(160), slot = 9, handle = 0x00030000 | slot;
  g.Write<u32>(0x8244DEA4, services);
  g.Write<u32>(services + 0xF4, handle);
  g.Write<u32>(0x82420300 + 4 * slot, queue);
  g.Write<u8>(queue + 132, 1);

  // The slot still leads to the queue, but its stored handle does not match, so the call must end
  // before it sets a state or prepares a batch.
  g.Write<u32>(queue + 68, 0);  // stale handle
  env.Call(kDrawVolumeStencilOrQuad, context, u32{0}, 0u, u32{0});
  g.Write<u32>(queue + 68, handle);
  // With the queue now valid, the nonzero last argument is what stops the quad. The rectangle may
  // be 0 here because quad mode takes its size from the cached viewport.
  env.Call(kDrawVolumeStencilOrQuad, context, u32{0x100}, 0u, u32{1});  // low byte 0: quad mode, skipped
  EXPECT_TRUE(gfx::CallLog().empty());
  EXPECT_TRUE(prepare.calls().empty());
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, texel_size)), 0u) << "a dead queue touches nothing";

  env.Call(kDrawVolumeStencilOrQuad, context, u32{0}, 0u, u32{0});
  EXPECT_EQ(Setters(), (std::vector<std::string>{"8226EBF0=0", "8226EC28=0", "8226EC60=0", "8226FB38=0",
                                                 "8226FB68=1", "8226FB98=0", "8226FBC8=0", "8226EB48=1",
                                                 "8226EB88=0", "8226EBC0=7"}));
  ASSERT_EQ(prepare.calls().size(), 1u);
  const auto& p = prepare.calls()[0].r;
  EXPECT_EQ(std::vector<u64>(p.begin() + 1, p.begin() + 6), (std::vector<u64>{0, 1, 0, 1, 0})) << "stream 0 only";
  // The corners of the 320 x 200 viewport, with the low edges at kKL and the high edges drawn in
  // by kKH. The plane is spanned by lanes 0 and 2, and lane 1 stays 0.
  const float expected[4][3] = {{kKL, 0, kKL}, {320 - kKH, 0, kKL}, {320 - kKH, 0, 200 - kKH}, {kKL, 0, 200 - kKH}};
  for (u32 v = 0; v < 4; ++v) {
    for (u32 l = 0; l < 3; ++l) EXPECT_EQ(g.Read<float>(positions + 16 * v + 4 * l), expected[v][l]) << v << l;
  }
  EXPECT_EQ(submitted, (std::vector<u32>{positions + 64}));
  // The reciprocals of the cached viewport's width and height are left in the context along with
  // the drawing.
  EXPECT_EQ(g.Read<float>(context + offsetof(RenderContext, texel_size)), 1.0f / 320);
  EXPECT_EQ(g.Read<float>(context + offsetof(RenderContext, texel_size) + 4), 1.0f / 200);
  // Compared as bits because the value lies three float steps above 0.5, a difference a rounded
  // decimal could hide.
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, screen_vector) + 12), 0x3F000003u);
  EXPECT_EQ(reset.calls().size(), 1u);
  ASSERT_EQ(bucket.calls().size(), 1u);
  EXPECT_EQ(bucket.calls()[0].r[0], queue);
  EXPECT_EQ(bucket.calls()[0].r[1], 2u);

  // A refused batch writes nothing, but the bucket still runs.
  prepare.Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  // The submit count stays at 1 from the accepted quad, while the bucket count rises to 2.
  env.Call(kDrawVolumeStencilOrQuad, context, u32{0}, 0u, u32{0});
  EXPECT_EQ(submit.calls().size(), 1u);
  EXPECT_EQ(bucket.calls().size(), 2u);
}

// What an entry hands the shared pass: its registers and the records on
// its stack, read while the pass runs.
struct PassCall {
  std::vector<u64> r;  // r3..r10
  u32 count = 0;
  std::vector<std::array<u32, 4>> meshes;  // vertex count, vertices, index count, indices
  std::vector<std::array<float, 16>> rows;
  std::vector<float> scales;
  // Three floats read through each record's vertex pointer. They are copied during the call
  // because the corner array belongs to the entry, and its stack memory may be reused once the
  // entry returns.
  std::vector<std::array<float, 3>> first_vertices;
};

// Runs five entry routines over a fake of the shared pass, then compares the eight register
// arguments and the mesh records that each entry built on its stack.
TEST_F(VolumePassTest, EachEntryHandsThePassItsMeshesRowsAndScale) {
  constexpr u32 kPass = 0x82154E10;
  env.PutTitle<float>(0x82000E24, 3.0f);
  env.PutTitle<float>(0x82004174, 8.0f);
  const u32 object = env.Alloc(960), view = env.Alloc(sizeof(CameraView));
  // The object's rows count from 100 and the view's from 200, so a record that took the wrong
  // matrix, or shifted one, shows in its values.
  for (u32 i = 0; i < 16; ++i) g.Write<float>(object + 16 + 4 * i, 100.0f + static_cast<float>(i));
  for (u32 i = 0; i < 16; ++i) g.Write<float>(view + offsetof(CameraView, world_matrix) + 4 * i, 200.0f + static_cast<float>(i));
  // The two factors at 96 and 100 scale the mesh of the "large" and "small" entries. The value at
  // 728 scales the mesh of "mesh and box" instead.
  g.Write<float>(object + 96, 1.5f);
  g.Write<float>(object + 100, 2.5f);
  g.Write<float>(object + 728, 5.0f);
  // Each float holds its own index, so the word at byte offset 28 is 7.0. The corner fake copies
  // exactly that word from its input, which reveals whether the entry changed it beforehand.
  for (u32 i = 0; i < 24; ++i) g.Write<float>(view + offsetof(CameraView, local_volume) + 4 * i, static_cast<float>(i));
  // The corner routine writes the first plane row's d lane of its input as corner 0's x.
  std::vector<u32> corner_inputs;
  env.FakeAt(kVolumeCorners).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    corner_inputs.push_back(c.r3.u32);
    guest.Write<float>(c.r4.u32, guest.Read<float>(c.r3.u32 + 28));
  });
  PassCall seen;
  // Eight arguments arrive in registers; the record count and the record address are read from the
  // caller's stack at r1 + 84 and r1 + 92. Records are 96 bytes: counts and pointers in the first
  // 16, the matrix rows from 16, and the scale at 80.
  FakeFunction& pass = env.FakeAt(kPass).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // The lists are appended to, so what the previous entry left behind has to go first.
    seen = {};
    seen.count = guest.Read<u32>(c.r1.u32 + 84);
    const u32 records = guest.Read<u32>(c.r1.u32 + 92);
    for (u32 m = 0; m < seen.count; ++m) {
      const u32 at = records + 96 * m;
      seen.meshes.push_back({guest.Read<u32>(at), guest.Read<u32>(at + 4), guest.Read<u32>(at + 8),
                             guest.Read<u32>(at + 12)});
      std::array<float, 16> rows{};
      for (u32 i = 0; i < 16; ++i) rows[i] = guest.Read<float>(at + 16 + 4 * i);
      seen.rows.push_back(rows);
      seen.scales.push_back(guest.Read<float>(at + 80));
      const u32 v = guest.Read<u32>(at + 4);
      seen.first_vertices.push_back({guest.Read<float>(v), guest.Read<float>(v + 4), guest.Read<float>(v + 8)});
    }
  });
  std::array<float, 16> object_rows{}, view_rows{};
  for (u32 i = 0; i < 16; ++i) {
    object_rows[i] = 100.0f + static_cast<float>(i);
    view_rows[i] = 200.0f + static_cast<float>(i);
  }
  // 3 * (1.5 * 2.5) = 11.25, grouped like this because each product is rounded to single
  // precision.
  const float mesh_scale = 3.0f * (1.5f * 2.5f);
  for (u32 select : {0u, 1u}) {
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), static_cast<u8>(select));
    struct Case {
      const char* name;
      u32 entry;
      u32 matrix, bracket_word;
      std::vector<std::array<u32, 4>> meshes;  // vertices 0: the corner array
      std::vector<float> scales;
      std::array<float, 16> rows;
    };
    // The select byte changes nothing but the index list of "clip faces". Its two lists are 0x18 =
    // 24 bytes apart, the size of twelve 16-bit indices. That entry also differs in taking its
    // matrix from the view and passing 0 as its bracket word.
    const Case cases[] = {
        {"large", 0x821558B0, object + 16, 1, {{92, 0x82412C70, 540, 0x82411948}}, {mesh_scale}, object_rows},
        {"small", 0x82155E60, object + 16, 1, {{61, 0x824128A0, 354, 0x82411680}}, {mesh_scale}, object_rows},
        {"box", 0x821559F0, object + 16, 1, {{8, 0, 36, 0x82411D80}}, {1.0f}, object_rows},
        {"mesh and box", 0x82155B08, object + 16, 1,
         {{92, 0x82412C70, 540, 0x82411948}, {8, 0, 36, 0x82411D80}}, {3.0f * 5.0f, 1.0f}, object_rows},
        {"clip faces", 0x82155CE8, view + u32{offsetof(CameraView, world_matrix)}, 0,
         {{8, 0, 12, select == 0 ? 0x82411DC8u : 0x82411DE0u}}, {1.0f}, view_rows},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " select " << select);
      corner_inputs.clear();
      env.Call(c.entry, object, context, view, 0x40700000u, 0x40710000u);
      // The registers come from the fake's call record, since the fake resets the whole structure
      // and does not fill this member.
      seen.r.assign(pass.calls().back().r.begin(), pass.calls().back().r.begin() + 8);
      EXPECT_EQ(seen.r, (std::vector<u64>{object, context, view, 0x40700000u, 0x40710000u, c.matrix, 1,
                                          c.bracket_word}));
      ASSERT_EQ(seen.count, c.meshes.size());
      for (u32 m = 0; m < seen.count; ++m) {
        auto expected = c.meshes[m];
        // The address of an array on the entry's stack is not known in advance, so the observed
        // one is accepted and the comparison covers the counts and the index list.
        if (expected[1] == 0) expected[1] = seen.meshes[m][1];  // the entry's own corner array
        EXPECT_EQ(seen.meshes[m], expected) << m;
        EXPECT_EQ(seen.rows[m], c.rows) << m;
        EXPECT_EQ(seen.scales[m], c.scales[m]) << m;
      }
      if (c.entry == 0x821559F0 || c.entry == 0x82155B08) {
        EXPECT_EQ(corner_inputs, (std::vector<u32>{object + 832}));
      }
      if (c.entry == 0x82155CE8) {
        // Corner 0 carries the far plane's d (second row, lane 3 = 7) times 8.
        EXPECT_EQ(seen.first_vertices[0][0], 56.0f);
        // The corner routine saw 7 * 8 = 56 while the view still holds 7, so the scaling was done
        // on a copy.
        EXPECT_EQ(g.Read<float>(view + offsetof(CameraView, local_volume) + 28), 7.0f) << "the view's own volume is untouched";
      }
    }
  }
  // The scale rounds to single at each product: with the factors' product
  // left unrounded it would be 0x405D10D9.
  env.PutTitle<float>(0x82000E24, std::bit_cast<float>(0x40063657u));
  g.Write<u32>(object + 96, 0x3F894598);
  g.Write<u32>(object + 100, 0x3FC497C8);
  env.Call(0x821558B0, object, context, view, 0x40700000u, 0x40710000u);
  ASSERT_EQ(seen.scales.size(), 1u);
  EXPECT_EQ(std::bit_cast<u32>(seen.scales[0]), 0x405D10D8u);
}

// The shared mesh-volume pass over fakes of everything it calls.
class MeshVolumePassTest : public VolumePassTest {
 protected:
  // The method in a given slot gets the address kCode + 16 * slot, for example 0x8239F130 for slot
  // 19.
  static constexpr u32 kCode = 0x8239F000;  // fake virtual methods
  void SetUp() override {
    // Must run first: it allocates the context that receives the main surface below.
    VolumePassTest::SetUp();
    object = env.Alloc(960);
    const u32 vtable = env.Alloc(256), definition = env.Alloc(16), definition_vtable = env.Alloc(128);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 240, definition);
    g.Write<u32>(definition, definition_vtable);
    for (u32 slot : {19u, 23u, 38u, 40u, 41u}) {
      g.Write<u32>(vtable + 4 * slot, kCode + 16 * slot);
      g.Write<u32>(definition_vtable + 4 * slot, kCode + 16 * slot);
    }
    queue = env.Alloc(160);
    g.Write<u8>(queue + 132, 1);
    // Slot 19 reports how many answers there are, and the faked query below returns the one at the
    // asked index, or 0 past the end. Both read the vector when called, so a test can change it
    // between runs.
    env.FakeAt(kCode + 16 * 19).Does([this](PPCContext& c, u8*) { c.r3.u64 = answers.size(); });
    env.FakeAt(kCode + 16 * 38).Does([this](PPCContext& c, u8*) { c.r3.u64 = queue; });
    controller_calls = &env.FakeAt(kCode + 16 * 23);
    material = &env.FakeAt(kCode + 16 * 41);
    env.FakeAt(kCode + 16 * 40);  // local bounds
    env.FakeAt(AddressOf(guest::objects::routine::QueryThroughVirtuals)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = static_cast<u64>(static_cast<s64>(c.r4.u32 < answers.size() ? answers[c.r4.u32] : 0));
    });
    bracket = &env.FakeAt(kDrawVolumeStencilOrQuad);
    // A fixed rectangle goes to the fourth argument; the expected quad positions and texture
    // coordinates are derived from it.
    env.FakeAt(kComputeVolumeScissor).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const s32 r[4] = {40, 24, 64, 32};
      for (u32 k = 0; k < 4; ++k) guest.Write<s32>(c.r6.u32 + 4 * k, r[k]);
    });
    streams = env.Alloc(1024);
    // Offsets 0, 8 and 12 of the record receive the index pointer, stream 0 and stream 1. Each
    // batch gets the same buffers, so a later batch overwrites an earlier one. Scripted answers
    // are used up one per call, and an empty script means accepted.
    prepare = &env.FakeAt(kPrepareDrawCall).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u32>(c.r3.u32, streams + 512);
      guest.Write<u32>(c.r3.u32 + 8, streams);
      guest.Write<u32>(c.r3.u32 + 12, streams + 256);
      c.r3.u64 = prepare_answers.empty() ? 1 : prepare_answers.front();
      if (!prepare_answers.empty()) prepare_answers.erase(prepare_answers.begin());
    });
    submit = &env.FakeAt(kSubmitDrawBatch);
    bucket = &env.FakeAt(kRunBucket);
    // The colour is passed on the caller's stack and has to be read while the call runs. The
    // member keeps its old value if no command is issued, which the edge cases use by setting it
    // to 0 beforehand.
    command = &env.FakeAt(0x820EBC28).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      colour = guest.Read<u32>(c.r1.u32 + 92);
      guest.Write<u32>(c.r3.u32, c.r6.u32);
      guest.Write<u32>(c.r3.u32 + 4, 2);
      guest.Write<u32>(c.r3.u32 + 8, 0);
    });
    view = env.Alloc(sizeof(CameraView));
    // The view does not start at the origin, so the quad's positions must have 8 and 4 subtracted.
    PutRect(view + offsetof(CameraView, viewport), {8, 4, 320, 240});
    const u32 surface = env.Alloc(800);
    g.Write<u32>(context + offsetof(RenderContext, main_surface), surface);
    // The 256 and 128 are the divisors of the quad's texture coordinates.
    g.Write<s32>(surface + 748, 256);
    g.Write<s32>(surface + 752, 128);
    pass_args = env.Alloc(32);
    material_ref = env.Alloc(32);
    // A controller asking for its call, and complete targets for view 0.
    const u32 controller = env.Alloc(128), handle = 0x00020000 | 0x31;
    g.Write<u32>(controller, vtable);
    g.Write<u32>(controller + 68, handle);
    g.Write<u8>(controller + 90, 0x02);
    g.Write<u32>(0x82420300 + 4 * 0x31, controller);
    g.Write<u32>(object + 416, handle);
    PrimeTargets();
    // Two meshes: three vertices and six indices, four vertices and seven.
    for (u32 m = 0; m < 2; ++m) {
      const u32 vertices = env.Alloc(64), indices = env.Alloc(16);
      // Words carry the mesh number and their own position: word 15 of the second mesh is 0x200F,
      // and its index 6 is 0x206.
      for (u32 k = 0; k < 16; ++k) g.Write<u32>(vertices + 4 * k, 0x1000 * (m + 1) + k);
      for (u32 k = 0; k < 8; ++k) g.Write<u16>(indices + 2 * k, static_cast<u16>(0x100 * (m + 1) + k));
      mesh_vertices.push_back(vertices);
      mesh_indices.push_back(indices);
    }
    records = env.Alloc(192);
    // Vertex and index counts. Seven indices make two whole triangles with one index left over,
    // yet all seven are copied.
    const u32 counts[2][2] = {{3, 6}, {4, 7}};
    for (u32 m = 0; m < 2; ++m) {
      g.Write<u32>(records + 96 * m, counts[m][0]);
      g.Write<u32>(records + 96 * m + 4, mesh_vertices[m]);
      g.Write<u32>(records + 96 * m + 8, counts[m][1]);
      g.Write<u32>(records + 96 * m + 12, mesh_indices[m]);
      g.Write<float>(records + 96 * m + 80, 2.0f);
    }
  }
  // Marks both target records complete. A run that draws its quad sets the first word of the
  // record at 620 to 0, so the records have to be primed again before another run.
  void PrimeTargets() {
    for (u32 record : {object + 620u, object + 556u}) {
      g.Write<u32>(record, 0x40F00000);
      g.Write<u32>(record + 8, 1);
      g.Write<u32>(record + 12, 1);
    }
  }
  // Calls the shared pass as an entry would, with eight register arguments and the count and
  // record address on the stack at 84 and 92. The bracket word is fixed at 1.
  void Run(u32 mesh_flag, u32 count = 2) {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.StackPointer() + 84, count);
    g.Write<u32>(frame.StackPointer() + 92, records);
    g.CallAt(0x82154E10u, object, context, view, pass_args, material_ref, object + 16, mesh_flag, 1u);
  }
  std::vector<s32> answers{2, 0};
  std::vector<u32> prepare_answers;
  u32 object = 0, queue = 0, view = 0, streams = 0, pass_args = 0, material_ref = 0, records = 0, colour = 0;
  std::vector<u32> mesh_vertices, mesh_indices;
  FakeFunction *controller_calls = nullptr, *material = nullptr, *bracket = nullptr, *prepare = nullptr,
               *submit = nullptr, *bucket = nullptr, *command = nullptr;
};

TEST_F(MeshVolumePassTest, MeshesBetweenTheBracketsThenTheCommandAndTheQuad) {
  std::vector<std::vector<u32>> vertex_copies;
  std::vector<std::vector<u16>> index_copies;
  std::vector<std::pair<u32, u32>> after_submit;  // stream 0 and index pointers at each submit
  // The first two submits are the meshes, and their buffers must be copied now because the next
  // batch writes over them. The third is the quad, which can still be read from the buffers after
  // the run.
  submit->Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    after_submit.push_back({guest.Read<u32>(c.r3.u32 + 8), guest.Read<u32>(c.r3.u32)});
    if (after_submit.size() <= 2) {
      std::vector<u32> v;
      for (u32 k = 0; k < 16; ++k) v.push_back(guest.Read<u32>(streams + 4 * k));
      vertex_copies.push_back(v);
      std::vector<u16> i;
      for (u32 k = 0; k < 8; ++k) i.push_back(guest.Read<u16>(streams + 512 + 2 * k));
      index_copies.push_back(i);
    }
  });
  Run(1);
  // One bracket call comes before the meshes in marking mode (1), the other after them in quad
  // mode (0).
  ASSERT_EQ(bracket->calls().size(), 2u);
  EXPECT_EQ(bracket->calls()[0].r[1], 1u);
  EXPECT_EQ(bracket->calls()[1].r[1], 0u);
  EXPECT_EQ(bracket->calls()[0].r[3], 1u) << "the bracket word";
  ASSERT_EQ(prepare->calls().size(), 3u);
  const std::vector<u64> mesh0(prepare->calls()[0].r.begin() + 1, prepare->calls()[0].r.begin() + 6);
  const std::vector<u64> mesh1(prepare->calls()[1].r.begin() + 1, prepare->calls()[1].r.begin() + 6);
  const std::vector<u64> quad(prepare->calls()[2].r.begin() + 1, prepare->calls()[2].r.begin() + 6);
  // The second word is the triangle count, 6 / 3 = 2 here and 7 / 3 truncated to 2 for the other
  // mesh. The third word follows the vertex count, 3 and then 4.
  EXPECT_EQ(mesh0, (std::vector<u64>{3, 2, 3, 1, 4}));
  EXPECT_EQ(mesh1, (std::vector<u64>{3, 2, 4, 1, 4})) << "seven indices: two triangles";
  EXPECT_EQ(quad, (std::vector<u64>{0, 1, 0, 3, 0}));
  ASSERT_EQ(after_submit.size(), 3u);
  // Both pointers have moved past the copied data: three vertices of 16 bytes are 48, and six
  // 16-bit indices are 12. The second mesh gives 64 and 14.
  EXPECT_EQ(after_submit[0], (std::pair<u32, u32>{streams + 48, streams + 512 + 12}));
  EXPECT_EQ(after_submit[1], (std::pair<u32, u32>{streams + 64, streams + 512 + 14}));
  EXPECT_EQ(vertex_copies[0][0], 0x1000u);
  EXPECT_EQ(vertex_copies[0][11], 0x100Bu);
  EXPECT_EQ(vertex_copies[1][15], 0x200Fu);
  EXPECT_EQ(index_copies[0][5], 0x105);
  EXPECT_EQ(index_copies[1][6], 0x206);
  // The quad over {40, 24, 64, 32} in a view at {8, 4}, textured from a 256 x 128 target.
  const float h = kKH;
  // Relative to the view, x runs from 40 - 8 = 32 to 32 + 64 = 96, and the other axis from 24 - 4
  // = 20 to 20 + 32 = 52.
  const float positions[4][3] = {{32 - h, h, 52 - h}, {96 - h, h, 52 - h}, {96 - h, h, 20 - h}, {32 - h, h, 20 - h}};
  // Texture coordinates keep the view's origin, unlike the positions: 40 and 40 + 64 = 104 over
  // 256, and 24 and 24 + 32 = 56 over 128.
  const float uv[4][2] = {{40.0f / 256, 56.0f / 128}, {104.0f / 256, 56.0f / 128}, {104.0f / 256, 24.0f / 128},
                          {40.0f / 256, 24.0f / 128}};
  for (u32 v = 0; v < 4; ++v) {
    for (u32 l = 0; l < 3; ++l) EXPECT_EQ(g.Read<float>(streams + 16 * v + 4 * l), positions[v][l]) << v << l;
    for (u32 l = 0; l < 2; ++l) EXPECT_EQ(g.Read<float>(streams + 256 + 8 * v + 4 * l), uv[v][l]) << v << l;
  }
  EXPECT_EQ(after_submit[2].first, streams + 64);
  EXPECT_EQ(colour, 0xFF0C0808u) << "view 0 answers 2";
  EXPECT_EQ(g.Read<u32>(object + 620), 0u) << "view 0's first target re-bound";
  EXPECT_EQ(g.Read<u32>(object + 556), 0x40F00000u);
  EXPECT_EQ(controller_calls->calls().size(), 1u);
  ASSERT_EQ(bucket->calls().size(), 2u);
  for (const auto& call : bucket->calls()) {
    EXPECT_EQ(std::vector<u64>(call.r.begin(), call.r.begin() + 3), (std::vector<u64>{queue, 2, 0}));
  }
  EXPECT_EQ(material->calls().size(), 1u);
  bool pass_states = false;
  for (const auto& call : gfx::CallLog()) pass_states |= call.name == "Gfx@8226ED60";
  EXPECT_TRUE(pass_states);
}

// Runs the pass with one condition changed at a time and checks which steps remain. The fakes keep
// counting across cases, so the expected numbers are increases per run.
TEST_F(MeshVolumePassTest, EdgeCasesOfThePass) {
  struct Case {
    const char* name;
    std::vector<s32> answers;
    u32 mesh_flag, count, target_mode;
    bool second_target, quad_refused;
    size_t brackets, prepares, buckets, controller;
    u32 colour;  // 0: no command
  };
  // The first view's answer picks the colour byte that is 0C instead of 08: 2 the highest of the
  // three, 0 the middle and 1 the lowest, with no views treated like 0. Mesh flag 0 drops the
  // brackets and the meshes but keeps the quad, whereas a count of 0 keeps both brackets. An
  // incomplete target stops all of it except the controller's call.
  const Case cases[] = {
      {"incomplete second target", {2}, 1, 2, 0, false, false, 0, 0, 0, 1, 0},
      {"no views", {}, 1, 2, 0, true, false, 2, 3, 2, 1, 0xFF080C08},
      {"mesh flag 0", {1}, 0, 2, 0, true, false, 0, 1, 2, 1, 0xFF08080C},
      {"no meshes", {0}, 1, 0, 0, true, false, 2, 1, 2, 1, 0xFF080C08},
      {"refused quad", {2}, 1, 0, 0, true, true, 2, 1, 1, 1, 0xFF0C0808},
      {"stale target in mode 3", {0}, 0, 0, 3, true, false, 0, 1, 2, 1, 0xFF080C08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimeTargets();
    answers = c.answers;
    g.Write<u32>(object + 412, c.target_mode);
    g.Write<u32>(queue + 92, 0x00040077);  // stale
    // Has to follow PrimeTargets(), which would set this word back to 1.
    if (!c.second_target) g.Write<u32>(object + 556 + 8, 0);
    // This case has no meshes, so the quad is the first batch prepared and takes the refusal. The
    // command is still issued, but one bucket run and the re-binding drop out.
    if (c.quad_refused) prepare_answers = {0};
    gfx::ClearCallLog();
    colour = 0;
    const size_t brackets = bracket->calls().size(), prepares = prepare->calls().size();
    const size_t buckets = bucket->calls().size(), controller = controller_calls->calls().size();
    Run(c.mesh_flag, c.count);
    EXPECT_EQ(bracket->calls().size() - brackets, c.brackets);
    EXPECT_EQ(prepare->calls().size() - prepares, c.prepares);
    EXPECT_EQ(bucket->calls().size() - buckets, c.buckets);
    EXPECT_EQ(controller_calls->calls().size() - controller, c.controller);
    EXPECT_EQ(colour, c.colour);
    if (c.colour != 0) {
      EXPECT_EQ(command->calls().back().r[7], 0u) << "no target object";
    }
    if (c.quad_refused) {
      EXPECT_EQ(g.Read<u32>(object + 620), 0x40F00000u) << "no re-binding";
    }
    bool pass_states = false;
    for (const auto& call : gfx::CallLog()) pass_states |= call.name == "Gfx@8226ED60";
    // The pass states belong to the mesh part, so they need the mesh flag as well as a pass that
    // went ahead. A count of 0 does not suppress them.
    EXPECT_EQ(pass_states, c.mesh_flag != 0 && c.colour != 0);
  }
}

}  // namespace
}  // namespace corvale::guest::render
