// The screen-quad passes: the vertices written at the batch's write
// pointers, the context's parameters, the state set, and the queue's bucket.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/draw_submission.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/stream_binding.h"
#include "guest/render/render_context.h"
#include "guest/render/tests/screen_pass_fixture.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::render {
namespace {

namespace gfx = console::gfx;
using guest::testing::FakeFunction;

// Guest addresses of the passes under test, followed by the callees that the tests replace with
// fakes.
inline constexpr u32 kDrawTargetRectQuad = 0x82143EB0;
inline constexpr u32 kDrawScreenEffectQuad = 0x82144F38;
inline constexpr u32 kDrawQueuedScreenQuad = 0x82144340;
inline constexpr u32 kDrawQueuedQuad = 0x8214DF40;
inline constexpr u32 kDrawQueuedCubeFaceQuad = 0x82144730;
inline constexpr u32 kPrepareDrawCall = 0x820AE268;
inline constexpr u32 kSubmitDrawBatch = 0x820E0CB8;
inline constexpr u32 kRunBucket = 0x820DE8F0;
inline constexpr u32 kShaderParamSetApply = 0x82124E38;
using testing::kDevice;
using testing::kKH;
using testing::kKL;

// Runs the passes with the real preparation and submission wrapped in fakes. The wrappers put the
// dynamic ring in a known state, note the order of steps, and copy values that are gone once the
// pass returns.
class ScreenQuadsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::SetUpScreenPassTitleAndDevice(env);
    // The dynamic ring starts at `positions`: a quad's four positions (16
    // bytes each) come first, its coordinates (8 bytes each) after them.
    positions = env.Alloc(256);
    // Four positions of 16 bytes take 64 bytes, so the coordinates start there.
    coordinates = positions + 64;
    g.Write<u32>(guest::platform::title::kDynamicRingBase, positions);
    g.Write<u32>(guest::platform::title::kDynamicHalf, 0);
    // Slot 0 gets 16 bytes in table C and the other slots 8, which matches a position and a
    // coordinate pair. Semantic 100 + k ties slot k to input k of the program below.
    for (u32 k = 0; k < platform::kStreamSlots; ++k) {
      env.PutTitle<u32>(guest::platform::title::kStreamTableA + 4 * k, 16);
      env.PutTitle<u32>(guest::platform::title::kStreamTableC + 4 * k, k == 0 ? 16 : 8);
      env.PutTitle<u32>(guest::platform::title::kStreamSlotSemantics + 4 * k, 100 + k);
    }
    // A current vertex program reading the position and coordinate streams.
    g.Write<u32>(guest::platform::title::kStreamSlotHashesDone, 1);
    const u32 inputs = env.Alloc(16 + 2 * platform::vertex_input::kSize) + 16;
    // The input count sits in the word before the first input, which is why the array starts 16
    // bytes into its block.
    g.Write<u32>(inputs - 4, 2);
    for (u32 i = 0; i < 2; ++i) {
      g.Write<u32>(inputs + platform::vertex_input::kSize * i + offsetof(platform::VertexInput, name_hash), 0x0BAD0000 + i);
      g.Write<u32>(inputs + platform::vertex_input::kSize * i + offsetof(platform::VertexInput, semantic), 100 + i);
    }
    const u32 program = env.Alloc(64);
    g.Write<u32>(program + offsetof(platform::ShaderProgramRecord, inputs), inputs);
    // The real preparation and submission, watched: a refused preparation is
    // a ring already full.
    prepare = &env.FakeAt(kPrepareDrawCall).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // Set before each real preparation: offset 0 makes every quad land at `positions` again,
      // while an offset at the ring's full size leaves no room and makes the real code refuse.
      guest.Write<u32>(guest::platform::title::kDynamicVertexOffset, prepare_answer != 0 ? 0 : platform::ring::kVertexBytes);
      guest.Write<u32>(guest::platform::title::kDynamicIndexOffset, 0);
      // The answer is the real routine's own, passed back in r3, so the pass sees a true success
      // or refusal.
      c.r3.u64 = platform::PrepareDrawCall(guest, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32);
      order.push_back("prepare");
    });
    submit = &env.FakeAt(kSubmitDrawBatch).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The batch's write pointers for both streams are copied before the real submission runs,
      // showing how far the pass moved them.
      submitted_pointers = {guest.Read<u32>(c.r3.u32 + 8), guest.Read<u32>(c.r3.u32 + 12)};
      order.push_back("submit");
      // Captured here because a pass may set this byte just for the draw and put it back before it
      // returns.
      mode_at_submit = guest.Read<u8>(context + offsetof(RenderContext, stencil_select));
      platform::SubmitDrawBatch(guest, c.r3.u32, c.r4.u32);
    });
    // Only notes the call; no queued command is run by these tests.
    bucket = &env.FakeAt(kRunBucket).Does([this](PPCContext&, u8*) { order.push_back("bucket"); });
    context = env.Alloc(sizeof(RenderContext));
    g.Write<u32>(context + offsetof(RenderContext, vertex_program), program);
    // The context's own viewport is 640 by 360, used by passes that are given no rectangle.
    g.Write<s32>(context + offsetof(RenderContext, own_viewport) + 8, 640);
    g.Write<s32>(context + offsetof(RenderContext, own_viewport) + 12, 360);
    // Setting up the device must not count among the calls that a test inspects.
    gfx::ClearCallLog();
  }
  // A draw queue whose handle at +92 resolves (or not) to an object with flags.
  u32 Queue(bool live, u32 attached_flags, u8 enabled = 1) {
    const u32 queue = env.Alloc(160);
    const u32 object = env.Alloc(128);
    // The low half, 7, is the index in the handle table. The lookup holds only if the object's
    // word at +68 equals the whole handle, so writing 0 there makes the handle stale.
    const u32 handle = 0x00050007;
    g.Write<u32>(object + 68, live ? handle : 0);
    g.Write<u32>(object + 92, attached_flags);
    // Every queue made here shares slot 7, so the newest one's object replaces the earlier one; a
    // test must use a queue before it makes the next.
    g.Write<u32>(0x82420300 + 4 * 7, object);
    g.Write<u32>(queue + 92, handle);
    // A zero byte here makes a queue that does not draw.
    g.Write<u8>(queue + 132, enabled);
    return queue;
  }
  std::vector<float> Floats(u32 at, u32 n) const {
    std::vector<float> out;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<float>(at + 4 * i));
    return out;
  }
  // Collects the second argument of each logged call whose name contains this address, in call
  // order.
  std::vector<u32> StateCalls() const {
    std::vector<u32> values;
    for (const auto& call : gfx::CallLog()) {
      if (call.name.find("8226E410") != std::string::npos) values.push_back(call.args[1]);
    }
    return values;
  }
  // The draws and stream bindings the submissions left in the call log.
  std::vector<gfx::GraphicsCall> Logged(const std::string& name) const {
    std::vector<gfx::GraphicsCall> out;
    for (const auto& call : gfx::CallLog()) {
      if (call.name == name) out.push_back(call);
    }
    return out;
  }
  FakeFunction* prepare = nullptr;
  FakeFunction* submit = nullptr;
  FakeFunction* bucket = nullptr;
  // Not a return value: zero makes the `prepare` wrapper present a full ring, and anything else an
  // empty one.
  u32 prepare_answer = 1;
  u32 positions = 0, coordinates = 0, context = 0;
  // The position pointer comes first and the coordinate pointer second, as they stood at the last
  // submission.
  std::vector<u32> submitted_pointers;
  std::vector<std::string> order;
  u32 mode_at_submit = 0;
};

// Draws the same target twice, once with the whole 0 to 1 coordinate range and once with the part
// of the main surface that the target covers.
TEST_F(ScreenQuadsTest, ATargetRectangleQuadWritesItsVerticesAndRunsTheBucket) {
  const u32 target = env.Alloc(16);
  g.Write<s32>(target + 8, 200);
  g.Write<s32>(target + 12, 100);
  const u32 surface = env.Alloc(800);
  g.Write<u32>(context + offsetof(RenderContext, main_surface), surface);
  g.Write<s32>(surface + 748, 800);
  g.Write<s32>(surface + 752, 400);
  struct Case {
    u8 sub_rectangle;
    float s0, s1, t0, t1;
  };
  // With the flag set, a 200 by 100 target at (40, 20) on the 800 by 400 surface spans 40/800 =
  // 0.05 to 240/800 = 0.3 across, and 20/400 = 0.05 to 120/400 = 0.3 down.
  const Case cases[] = {{0, 0, 1, 0, 1}, {1, 40.0f / 800, 240.0f / 800, 20.0f / 400, 120.0f / 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.sub_rectangle});
    // Each case counts its own draws and bindings, so the log must start empty.
    gfx::ClearCallLog();
    const u32 queue = Queue(true, 0x20);
    env.Call(kDrawTargetRectQuad, context, 0x40900000u, queue, target, s32{40}, s32{20}, u32{c.sub_rectangle});
    // The corners run near-near, far-near, far-far, near-far in the first and third lanes. The
    // near edge is 0.25 and the far edge is the size less 0.5, here 199.5 and 99.5; the second
    // lane stays at 0.5.
    EXPECT_EQ(Floats(positions, 3), (std::vector<float>{kKL, kKH, kKL}));
    EXPECT_EQ(Floats(positions + 16, 3), (std::vector<float>{200 - kKH, kKH, kKL}));
    EXPECT_EQ(Floats(positions + 32, 3), (std::vector<float>{200 - kKH, kKH, 100 - kKH}));
    EXPECT_EQ(Floats(positions + 48, 3), (std::vector<float>{kKL, kKH, 100 - kKH}));
    EXPECT_EQ(Floats(coordinates, 8), (std::vector<float>{c.s0, c.t0, c.s1, c.t0, c.s1, c.t1, c.s0, c.t1}));
    EXPECT_EQ(submitted_pointers, (std::vector<u32>{positions + 64, coordinates + 32})) << "advanced by the quad";
    // The submission bound both streams where the preparation placed them and drew one quad.
    const auto streams = Logged("GfxSetStreamSource");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].args[3], 0u);
    // The coordinates begin 64 bytes after the positions in the same buffer.
    EXPECT_EQ(streams[1].args[3], 64u);
    EXPECT_EQ(streams[1].args[4], 8u) << "the coordinate stride";
    const auto draws = Logged("GfxDrawVertices");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(std::vector<u32>(draws[0].args.begin(), draws[0].args.end()), (std::vector<u32>{kDevice, 13, 0, 4}));
    const auto& p = prepare->calls().back().r;
    // The arguments after the first. The 3 among them has one bit for each stream in use, 0 and 1.
    EXPECT_EQ(std::vector<u64>(p.begin() + 1, p.begin() + 6), (std::vector<u64>{0, 1, 0, 3, 0}));
    EXPECT_EQ(Floats(context + offsetof(RenderContext, texel_size), 4), (std::vector<float>{1.0f / 200, 1.0f / 100, 0, 0}));
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, screen_vector) + 12), 0x3F000003u) << "V2";
    EXPECT_EQ(StateCalls(), (std::vector<u32>{1})) << "the attached object's flag 0x20";
    const auto& run = bucket->calls().back().r;
    EXPECT_EQ(run[0], queue);
    EXPECT_EQ(run[1], 2u) << "the command's bucket";
    EXPECT_EQ(run[2], 0u);
    // The viewport and scissor caches hold the rectangle (the library is told on a change only).
    for (u32 cache : {offsetof(RenderContext, viewport_cache), offsetof(RenderContext, scissor_cache)}) {
      EXPECT_EQ((std::vector<u32>{g.Read<u32>(context + cache), g.Read<u32>(context + cache + 4),
                                  g.Read<u32>(context + cache + 8), g.Read<u32>(context + cache + 12)}),
                (std::vector<u32>{40, 20, 200, 100}));
    }
  }
}

// Covers what still happens when no quad can be drawn: a refused preparation skips the writing and
// the submission, yet the parameters are set and the queue's bucket runs.
TEST_F(ScreenQuadsTest, WithoutVertexSpaceNothingIsDrawnButTheBucketRuns) {
  prepare_answer = 0;
  const u32 target = env.Alloc(16);
  g.Write<s32>(target + 8, 64);
  g.Write<s32>(target + 12, 0);  // zero height: texel size 1/0, unchecked
  // A fill pattern that no vertex would produce, so one untouched word shows that nothing was
  // written.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(positions + i, 0xAAAAAAAA);
  // The object has flag 0x20, but its handle is stale, so the flag must not be seen.
  const u32 queue = Queue(false, 0x20);
  env.Call(kDrawTargetRectQuad, context, 0u, queue, target, s32{0}, s32{0}, u32{0});
  EXPECT_EQ(g.Read<u32>(positions), 0xAAAAAAAAu);
  EXPECT_TRUE(submit->calls().empty());
  EXPECT_TRUE(Logged("GfxDrawVertices").empty());
  EXPECT_EQ(bucket->calls().size(), 1u);
  EXPECT_EQ(StateCalls(), (std::vector<u32>{0})) << "a stale handle gives the flag 0";
  EXPECT_EQ(g.Read<float>(context + offsetof(RenderContext, texel_size) + 4), std::numeric_limits<float>::infinity());

  // Replaced by a new fake whose call list is empty, so the checks below don't see the earlier
  // run.
  bucket = &env.FakeAt(kRunBucket);
  env.Call(kDrawTargetRectQuad, context, 0u, 0u, target, s32{0}, s32{0}, u32{0});
  EXPECT_TRUE(bucket->calls().empty()) << "no queue: nothing at all";
  // Still the one call from before: a null queue returns before the preparation.
  EXPECT_EQ(prepare->calls().size(), 1u);
  const u32 disabled = Queue(true, 0, 0);
  env.Call(kDrawTargetRectQuad, context, 0u, disabled, target, s32{0}, s32{0}, u32{0});
  EXPECT_TRUE(bucket->calls().empty()) << "a queue that does not draw runs no bucket";
}

// This pass takes no target or viewport, so the quad has the size of the context's own viewport,
// and the shader parameters come from the pass record.
TEST_F(ScreenQuadsTest, AScreenEffectQuadCoversTheViewportWithTheMaterialPass) {
  FakeFunction& apply = env.FakeAt(kShaderParamSetApply);
  const u32 effect = env.Alloc(16), effect_record = env.Alloc(128), parameters = env.Alloc(32);
  g.Write<u32>(effect + 4, effect_record);
  g.Write<float>(parameters + 20, 0.375f);
  const u32 material = env.Alloc(256), pass = env.Alloc(32);
  // The pass record's index, 2, selects this entry at +148 + 8, which must turn up as the first
  // argument of the apply call.
  g.Write<u32>(material + 148 + 4 * 2, 0x40A00000);
  g.Write<u32>(pass, material);
  g.Write<u32>(pass + 4, 2);
  g.Write<u32>(pass + 8, 0x40B00000);
  g.Write<u32>(pass + 20, 5);
  g.Write<u32>(pass + 24, 0x10);
  env.Call(kDrawScreenEffectQuad, effect, context, 0u, parameters, pass);
  // The far corner is (639.5, 359.5), from 640 by 360 less 0.5.
  EXPECT_EQ(Floats(positions + 32, 3), (std::vector<float>{640 - kKH, kKH, 360 - kKH}));
  EXPECT_EQ(Floats(coordinates, 8), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  // The float at +20 of the parameters fills the first lane and the other three are cleared.
  EXPECT_EQ(Floats(context + offsetof(RenderContext, effect_float), 4), (std::vector<float>{0.375f, 0, 0, 0}));
  EXPECT_EQ(Floats(context + offsetof(RenderContext, texel_size), 2), (std::vector<float>{1.0f / 640, 1.0f / 360}));
  EXPECT_EQ(StateCalls(), (std::vector<u32>{1}));
  ASSERT_EQ(apply.calls().size(), 1u);
  const auto& a = apply.calls()[0].r;
  // The 5 is passed through as it is, while the 0x10 at +24 of the pass record arrives as 0x14.
  EXPECT_EQ(std::vector<u64>(a.begin(), a.begin() + 5), (std::vector<u64>{0x40A00000, context, 5, 0x14, 0x40B00000}));
  EXPECT_EQ(submit->calls().size(), 1u);

  // A non-zero byte at +96 of the effect's record disables it; the submission count has to stay at
  // 1.
  g.Write<u8>(effect_record + 96, 1);
  env.Call(kDrawScreenEffectQuad, effect, context, 0u, parameters, pass);
  EXPECT_EQ(submit->calls().size(), 1u) << "a disabled effect draws nothing";
}

// The caller gives the rectangle and two coordinate corners. The quad must be submitted before the
// bucket runs.
TEST_F(ScreenQuadsTest, AQueuedScreenQuadCoversTheViewportBeforeTheBucket) {
  const u32 viewport = env.Alloc(16), first = env.Alloc(8), second = env.Alloc(8);
  for (u32 i = 0; i < 4; ++i) g.Write<s32>(viewport + 4 * i, std::array<s32, 4>{10, 20, 320, 240}[i]);
  g.Write<float>(first, 0.25f);
  g.Write<float>(first + 4, 0.5f);
  g.Write<float>(second, 0.75f);
  g.Write<float>(second + 4, 1.0f);
  const u32 queue = Queue(true, 0x20);
  env.Call(kDrawQueuedScreenQuad, context, 0x40900000u, queue, viewport, first, second);
  // The vertices ignore the viewport's offset of (10, 20); that reaches only the viewport and
  // scissor caches.
  EXPECT_EQ(Floats(positions, 3), (std::vector<float>{kKL, kKH, kKL}));
  EXPECT_EQ(Floats(positions + 16, 3), (std::vector<float>{320 - kKH, kKH, kKL}));
  EXPECT_EQ(Floats(positions + 32, 3), (std::vector<float>{320 - kKH, kKH, 240 - kKH}));
  EXPECT_EQ(Floats(positions + 48, 3), (std::vector<float>{kKL, kKH, 240 - kKH}));
  // `first` holds the starting s and t and `second` the ending ones, so the corners are (0.25,
  // 0.5), (0.75, 0.5), (0.75, 1) and (0.25, 1).
  EXPECT_EQ(Floats(coordinates, 8), (std::vector<float>{0.25f, 0.5f, 0.75f, 0.5f, 0.75f, 1, 0.25f, 1}));
  EXPECT_EQ(submitted_pointers, (std::vector<u32>{positions + 64, coordinates + 32}));
  EXPECT_EQ(Floats(context + offsetof(RenderContext, texel_size), 4), (std::vector<float>{1.0f / 320, 1.0f / 240, 0, 0}))
      << "width and height apart";
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, screen_vector) + 12), 0x3F000003u);
  EXPECT_EQ(StateCalls(), (std::vector<u32>{1}));
  EXPECT_EQ(order, (std::vector<std::string>{"prepare", "submit", "bucket"}));
  const auto& run = bucket->calls().back().r;
  EXPECT_EQ(std::vector<u64>(run.begin(), run.begin() + 3), (std::vector<u64>{queue, 2, 0}));
  for (u32 cache : {offsetof(RenderContext, viewport_cache), offsetof(RenderContext, scissor_cache)}) {
    EXPECT_EQ(g.Read<u32>(context + cache + 8), 320u);
    EXPECT_EQ(g.Read<u32>(context + cache + 4), 20u);
  }
}

// The size passed in sets the shift and the texel size, while a separate pair of arguments sets
// the viewport.
TEST_F(ScreenQuadsTest, AQueuedQuadIsMovedByHalfATexelAndSwappedCornersFlipIt) {
  // The quad's corners use this title constant for their -1 sides, so it must be in place before
  // the call.
  env.PutTitle<float>(0x820019A4, -1.0f);
  const u32 first = env.Alloc(8), second = env.Alloc(8);
  g.Write<float>(first, 0.25f);
  g.Write<float>(first + 4, 0.5f);
  g.Write<float>(second, 0.75f);
  g.Write<float>(second + 4, 1.0f);
  struct Case {
    s32 width, height;
    bool swapped;
    float du, dv;
  };
  // The shift is 0.5 divided by the size: a 4 by 2 size gives 0.125 and 0.25, which turns the
  // corner (0.25, 0.5) into (0.375, 0.75).
  const Case cases[] = {{1, 1, false, kKH, kKH}, {1, 1, true, kKH, kKH}, {4, 2, false, kKH / 4, kKH / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 10 + c.swapped);
    order.clear();
    const u32 queue = Queue(true, 0);
    const u32 a = c.swapped ? second : first, b = c.swapped ? first : second;
    // The call already has eight arguments in registers, so the ninth, the second corner, goes on
    // the stack at +84 from r1.
    g.Write<u32>(ctx.r1.u32 + 84, b);
    env.Call(kDrawQueuedQuad, 0u, context, queue, c.width, c.height, 3u, 5u, a);
    const float s0 = g.Read<float>(a) + c.du, t0 = g.Read<float>(a + 4) + c.dv;
    const float s1 = g.Read<float>(b) + c.du, t1 = g.Read<float>(b + 4) + c.dv;
    // The first two vertices take t1 and the last two t0, so t falls as the third position lane
    // rises from -1 to 1. Exchanging the corners therefore flips the image both ways.
    EXPECT_EQ(Floats(coordinates, 8), (std::vector<float>{s0, t1, s1, t1, s1, t0, s0, t0}));
    const std::vector<float> expected_positions = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    std::vector<float> written;
    for (u32 v = 0; v < 4; ++v) {
      for (float x : Floats(positions + 16 * v, 3)) written.push_back(x);
    }
    EXPECT_EQ(written, expected_positions);
    EXPECT_EQ(Floats(context + offsetof(RenderContext, texel_size), 4),
              (std::vector<float>{1.0f / static_cast<float>(c.width), 1.0f / static_cast<float>(c.height), 0, 0}));
    // The viewport is 3 by 5 in every case, whatever the size used for the texels.
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, viewport_cache) + 8), 3u);
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, viewport_cache) + 12), 5u);
    EXPECT_EQ(order, (std::vector<std::string>{"prepare", "submit", "bucket"}));
  }
  EXPECT_EQ(prepare->calls().back().r[4], 3u) << "streams 0 and 1";
}

// Both queued passes must treat a full ring, a queue that does not draw and a missing queue in the
// same way.
TEST_F(ScreenQuadsTest, QueuedQuadsWithoutRoomStillRunTheBucketAndWithoutAQueueDoNothing) {
  env.PutTitle<float>(0x820019A4, -1.0f);
  const u32 viewport = env.Alloc(16), corner = env.Alloc(8);
  g.Write<s32>(viewport + 8, 64);
  g.Write<s32>(viewport + 12, 64);
  g.Write<u32>(ctx.r1.u32 + 84, corner);
  // These wrappers reduce the two passes to one argument, the queue, so that one loop can run
  // both.
  const auto screen = [&](u32 queue) { env.Call(kDrawQueuedScreenQuad, context, 0u, queue, viewport, corner, corner); };
  const auto small = [&](u32 queue) { env.Call(kDrawQueuedQuad, 0u, context, queue, s32{1}, s32{1}, 1u, 1u, corner); };
  for (const auto& pass : {std::function<void(u32)>(screen), std::function<void(u32)>(small)}) {
    prepare_answer = 0;
    order.clear();
    // Made with a stale handle but enabled, so the bucket runs although the quad has no room.
    pass(Queue(false, 0x20));
    EXPECT_EQ(order, (std::vector<std::string>{"prepare", "bucket"})) << "the quad skipped, the bucket run";
    order.clear();
    pass(Queue(true, 0, 0));
    EXPECT_EQ(order, (std::vector<std::string>{"prepare"})) << "a queue that does not draw runs no bucket";
    order.clear();
    // Without a queue even the preparation is not reached.
    pass(0);
    EXPECT_TRUE(order.empty());
  }
  // Six calls in all leave just two values in the log, both of them 0.
  EXPECT_EQ(StateCalls(), (std::vector<u32>{0, 0})) << "a stale handle gives the flag 0";
}

// The face index chooses the corners from the cube's -1 and 1 values. The context's mode byte is
// changed for the draw alone.
TEST_F(ScreenQuadsTest, ACubeFaceQuadCarriesTheFacesCornersInTheCubeMode) {
  env.PutTitle<float>(0x820019A4, -1.0f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82004B30 + 4 * i, 0x3E000000 + i);
  const u32 viewport = env.Alloc(16);
  g.Write<s32>(viewport + 8, 128);
  g.Write<s32>(viewport + 12, 64);
  struct Case {
    u32 face;
    std::vector<float> corners;  // x, y, z of the four corners
  };
  // One coordinate is fixed on each face: x = 1 on face 0, y = -1 on face 3 and z = -1 on face 5.
  // Index 6 is past the last face and has no corners.
  const Case cases[] = {
      {0, {1, 1, 1, 1, 1, -1, 1, -1, -1, 1, -1, 1}},
      {3, {-1, -1, 1, 1, -1, 1, 1, -1, -1, -1, -1, -1}},
      {5, {1, 1, -1, -1, 1, -1, -1, -1, -1, 1, -1, -1}},
      {6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    order.clear();
    // Filled again for each case; otherwise the corners of the previous face would hide a missing
    // write or a change to the fourth lane.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(positions + i, 0xAAAAAAAA);
    // 7 differs from the 1 expected during the draw, so both the change and the return to the old
    // value can be seen.
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), 7);
    env.Call(kDrawQueuedCubeFaceQuad, context, 0u, Queue(true, 0), c.face, viewport);
    EXPECT_EQ(order, (std::vector<std::string>{"prepare", "submit", "bucket"}));
    EXPECT_EQ(prepare->calls().back().r[4], 1u) << "positions only";
    EXPECT_EQ(mode_at_submit, 1u);
    EXPECT_EQ(g.Read<u8>(context + offsetof(RenderContext, stencil_select)), 7u) << "restored before the bucket";
    if (c.corners.empty()) {
      EXPECT_EQ(g.Read<u32>(positions), 0xAAAAAAAAu) << "no corners for a face past 5";
      // The draw is still submitted for a bad face, but the write pointer has not moved because no
      // vertex was written.
      EXPECT_EQ(submitted_pointers[0], positions);
    } else {
      std::vector<float> written;
      for (u32 v = 0; v < 4; ++v) {
        for (float x : Floats(positions + 16 * v, 3)) written.push_back(x);
      }
      EXPECT_EQ(written, c.corners);
      EXPECT_EQ(g.Read<u32>(positions + 12), 0xAAAAAAAAu) << "the fourth lane is left";
      EXPECT_EQ(submitted_pointers[0], positions + 64);
    }
    // The viewport is 128 by 64, so a height used by mistake would show up as 1/64 in the second
    // lane.
    EXPECT_EQ(Floats(context + offsetof(RenderContext, texel_size), 4), (std::vector<float>{1.0f / 128, 1.0f / 128, 0, 0}))
        << "the width for both lanes";
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, effect_float) + 12), 0x3E000003u);
  }
  // When the preparation is refused the mode byte must still read 7 afterwards, and the bucket
  // must still run.
  prepare_answer = 0;
  order.clear();
  env.Call(kDrawQueuedCubeFaceQuad, context, 0u, Queue(true, 0), 1u, viewport);
  EXPECT_EQ(order, (std::vector<std::string>{"prepare", "bucket"}));
  EXPECT_EQ(g.Read<u8>(context + offsetof(RenderContext, stencil_select)), 7u);
  order.clear();
  env.Call(kDrawQueuedCubeFaceQuad, context, 0u, 0u, 1u, viewport);
  EXPECT_TRUE(order.empty());
}

// Follows one object through repeated renders: creation fails, is tried again, the result is kept,
// and later the mode and the queue handle change.
TEST_F(ScreenQuadsTest, Class747RendersItsQueueIntoASurfaceOfTheTargetsSize) {
  const u32 caller_view = env.Alloc(912), object = env.Alloc(704), settings = env.Alloc(128);
  g.Write<u32>(caller_view + 596, 0x3F800000);
  g.Write<u32>(caller_view + 808, 0x808);
  g.Write<u32>(object + 92, settings);
  g.Write<u32>(object + 112, 0x4242);
  g.Write<u8>(object + 117, 1);
  g.Write<u8>(object + 118, 1);
  const u32 queue = Queue(true, 0);
  // Selects slot 9 of the handle table, apart from slot 7, which the queue's attached object uses.
  const u32 queue_handle = 0x000A0009;
  g.Write<u32>(queue + 68, queue_handle);
  g.Write<u32>(0x82420300 + 4 * 9, queue);
  g.Write<u32>(object + 108, queue_handle);
  env.FakeAt(0x820DEC08).Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // Answers through four output pointers: width 256, height 128, then 5 and 0. The size returns
    // in the creation arguments, the quad and the texel size.
    guest.Write<u32>(c.r5.u32, 256);
    guest.Write<u32>(c.r6.u32, 128);
    guest.Write<u32>(c.r7.u32, 5);
    guest.Write<u32>(c.r8.u32, 0);
  });
  std::vector<u32> surfaces;
  // Hands out the listed surfaces one at a time and returns 0 once the list is empty, so each
  // render's creation can be made to succeed or fail.
  FakeFunction& create = env.FakeAt(0x82121578).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = surfaces.empty() ? 0 : surfaces.front();
    if (!surfaces.empty()) surfaces.erase(surfaces.begin());
  });
  FakeFunction& bind = env.FakeAt(0x820E2F10).Does([this](PPCContext&, u8*) { order.push_back("bind"); });
  FakeFunction& finish = env.FakeAt(0x820B0018).Does([this](PPCContext&, u8*) { order.push_back("finish"); });
  FakeFunction& command = env.FakeAt(0x820EBC28).Does([](PPCContext& c, u8* b) {
    // The bucket call takes its queue and bucket number from the command, so the fake has to fill
    // in both.
    Guest(c, b).Write<u32>(c.r3.u32, c.r6.u32);  // the command's queue
    Guest(c, b).Write<u32>(c.r3.u32 + 4, 2);
  });
  // The shared surface's handle lives at this fixed address and is read in mode 3.
  g.Write<u32>(0x8244DEBC, 0x40C00000);
  const auto render = [&] { env.Call(0x8214D3A0, object, context, caller_view); };

  // A creation that returns 0 ends the render before anything is bound, and the stored 0 lets the
  // next render try again.
  surfaces = {0};
  render();
  EXPECT_EQ(g.Read<u32>(object + 140), 0u) << "a failed creation is stored as 0";
  EXPECT_TRUE(order.empty());
  g.Write<u8>(settings + 116, 1);  // render once
  surfaces = {0x40D00000};
  render();
  EXPECT_EQ(g.Read<u32>(object + 140), 0x40D00000u) << "tried again";
  // The quad is drawn while the surface is bound, and the bucket runs only after the target is
  // finished.
  EXPECT_EQ(order, (std::vector<std::string>{"bind", "prepare", "submit", "finish", "bucket"}));
  const auto& c = create.calls().back().r;
  EXPECT_EQ(std::vector<u64>(c.begin(), c.begin() + 6), (std::vector<u64>{0, 256, 128, 0, 5, 0}));
  const auto& b = bind.calls().back().r;
  // Both option bytes, +117 and +118, are set, but only the first arrives as 1, since the size
  // query gave 0 as its last value.
  EXPECT_EQ(std::vector<u64>(b.begin(), b.begin() + 7), (std::vector<u64>{context, 0x40D00000, 0, 1, 0, 0, 0x4242}))
      << "the second option needs a non-zero B";
  EXPECT_EQ(finish.calls().back().r[1], 0x40D00000u);
  EXPECT_EQ(Floats(positions + 32, 3), (std::vector<float>{256 - kKH, kKH, 128 - kKH}));
  EXPECT_EQ(Floats(coordinates, 8), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(Floats(context + offsetof(RenderContext, texel_size), 2), (std::vector<float>{1.0f / 256, 1.0f / 128}));
  // The command is given a view of the object's own, into which the caller's words at +596 and
  // +808 have been copied.
  const u32 own_view = static_cast<u32>(command.calls().back().r[2]);
  EXPECT_NE(own_view, caller_view);
  EXPECT_EQ(g.Read<u32>(own_view + 596), 0x3F800000u);
  EXPECT_EQ(g.Read<u32>(own_view + 808), 0x808u);
  order.clear();
  // With the render-once byte set, a second call must do nothing at all.
  render();
  EXPECT_TRUE(order.empty()) << "rendered once";

  // Mode 3 takes the shared surface, mode 2 draws with the caller's camera;
  // without room the target is still finished and the bucket still runs.
  g.Write<u8>(settings + 116, 0);
  g.Write<u32>(object + 120, 3);
  prepare_answer = 0;
  order.clear();
  render();
  EXPECT_EQ(g.Read<u32>(object + 140), 0x40C00000u);
  EXPECT_EQ(order, (std::vector<std::string>{"bind", "prepare", "finish", "bucket"}));
  g.Write<u32>(object + 120, 2);
  surfaces = {0x40E00000};
  render();
  EXPECT_EQ(command.calls().back().r[2], caller_view);

  // A dead queue handle: no surface asked, the context untouched.
  const size_t creations = create.calls().size();
  // Keeps slot 9 but changes the high half, so the queue is found in the table and then refused
  // because its own handle at +68 differs.
  g.Write<u32>(object + 108, 0x00770009);
  // A recognisable value that any write of the texel size would replace.
  g.Write<u32>(context + offsetof(RenderContext, texel_size), 0x12345678);
  render();
  EXPECT_EQ(create.calls().size(), creations);
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, texel_size)), 0x12345678u);
}

// The shared block is created first, then ten records 112 bytes apart. The first failure ends the
// run with 0.
TEST_F(ScreenQuadsTest, Class747DeviceResourcesStopAtTheFirstFailure) {
  std::vector<u32> made;
  // Beyond the last index, 9, so no creation fails in the first run.
  u32 fail_at = 99;
  env.FakeAt(0x820AE478).Does([&](PPCContext& c, u8*) {
    made.push_back(c.r3.u32);
    // The size less one is the index of the record just added, so `fail_at` = 3 fails the fourth
    // creation and leaves four entries in `made`.
    c.r3.u64 = made.size() - 1 == fail_at ? 0 : 1;
  });
  FakeFunction& block = env.FakeAt(0x8213F2D0).Returns(1);
  EXPECT_EQ(env.Call<u32>(0x8214D328), 1u);
  ASSERT_EQ(made.size(), 10u);
  EXPECT_EQ(made.front(), 0x824BA5C8u);
  EXPECT_EQ(made.back(), 0x824BA5C8u + 9 * 112);
  EXPECT_EQ(block.calls()[0].r[0], 0x82451DA4u);
  made.clear();
  fail_at = 3;
  EXPECT_EQ(env.Call<u32>(0x8214D328), 0u);
  EXPECT_EQ(made.size(), 4u);
  made.clear();
  // A failed block leaves `made` empty, which shows that it comes before the records.
  block.Returns(0);
  EXPECT_EQ(env.Call<u32>(0x8214D328), 0u);
  EXPECT_TRUE(made.empty());
}

}  // namespace
}  // namespace corvale::guest::render
