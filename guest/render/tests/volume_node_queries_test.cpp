// The volume nodes' resource queries and bounds tests (on and off the
// recorded thread), the parameter-list node's virtuals and the joint chain's
// rotation pass, with the routines they call faked and their arguments kept.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/effects/joint_chain.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace r = guest::render::routine;
using guest::testing::FakeFunction;

// Checks the volume nodes' routines by setting fields in guest memory, calling one routine and
// reading its answer together with the arguments its faked callees received. VolumeNodeTest builds
// a node with a linked object, a table of virtuals and the scene services block, and answers the
// switch queries from a map. VolumeBoundsTest adds fakes that record the matrices and spheres used
// by the bounds tests. RotationPassTest stands apart and builds a joint chain. Fakes keep their
// calls for the whole test, so checks inside loops compare counts taken before and after a call.
class VolumeNodeTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::render::title::kParamListLinkedSize, 7.5f);
    state = env.Alloc(528);
    g.Write<u32>(guest::core::title::kSceneServices, state);
    g.Write<u32>(state + 116, 0x116);
    g.Write<u32>(state + 120, 0x120);
    node = env.Alloc(1104);
    linked = env.Alloc(160);
    g.Write<u32>(node + 240, linked);
    vtable = env.Alloc(4 * 40);
    g.Write<u32>(node, vtable);
    for (const u32 slot : {24u, 26u}) {
      FakeFunction& f = env.AddFake("slot " + std::to_string(slot));
      g.Write<u32>(vtable + 4 * slot, f.address());
      slots[slot] = &f;
    }
    // A set that no test has filled answers 0, because the map creates missing entries with that
    // value. asked keeps the order of the questions.
    env.FakeAt(AddressOf(guest::objects::routine::QueryThroughVirtuals)).Does([this](PPCContext& c, u8*) {
      asked.push_back(c.r4.s32);
      c.r3.u64 = answers[c.r4.s32];
    });
  }
  // An object entered in the handle table under index | 0x10000.
  u32 Live(u32 index, u32 size = 128) {
    const u32 object = env.Alloc(size);
    // The object carries its own handle at +68 and resolves only for that exact word: after
    // Live(9), 0x10009 finds it, while 0x20009 and 0x30009 reach the same table slot and count as
    // stale.
    g.Write<u32>(object + 68, 0x00010000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  // A picker fake that writes `handle` to its result word and keeps its arguments.
  FakeFunction& Picker(u32 address, u32 handle) {
    // The picked handle is returned through the word r3 points to. In the recorded calls r[0] is
    // therefore that address, and the picker's real arguments start at r[1].
    return env.FakeAt(address).Does([this, handle](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, handle); });
  }
  // Builds an array whose element count lies in the word just before the data. Array(3, 4)
  // allocates 28 bytes, writes 3 at offset 12 and returns offset 16.
  u32 Array(u32 count, u32 size) {
    const u32 data = env.Alloc(16 + count * size) + 16;
    g.Write<u32>(data - 4, count);
    return data;
  }
  FakeFunction& Slot(u32 n) { return *slots[n]; }
  u32 state = 0, node = 0, linked = 0, vtable = 0;
  std::map<u32, FakeFunction*> slots;
  std::map<s32, u32> answers;
  std::vector<s32> asked;
};

TEST_F(VolumeNodeTest, VariantQueriesPickBySwitchAndSecondSwitch) {
  const u32 object = Live(9);
  auto& from396 = Picker(AddressOf(r::QuerySlotTargetA), 0x10009);
  auto& from408 = Picker(AddressOf(r::QuerySlotTargetB), 0x10009);
  auto& from324 = Picker(AddressOf(r::QuerySlotTargetD), 0x10009);
  const u32 context = env.Alloc(64);
  struct Case {
    u32 answer;
    u8 switch_byte, orthographic;
    bool has_linked;
    u32 want_variant;  // ~0u: no picker runs
  };
  // The variant is 0 when the query answers 0; otherwise the linked object's switch byte picks 1
  // (clear) or 2 (set). The last two cases drop the linked object: answer 0 still gives variant 0,
  // but answer 1 needs the switch and so gives nothing.
  const Case cases[] = {{0, 1, 0, true, 0}, {1, 0, 0, true, 1}, {1, 1, 0, true, 2}, {1, 0, 1, true, 1},
                        {0, 0, 1, false, 0}, {1, 0, 0, false, ~0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.answer << int{c.switch_byte} << int{c.orthographic} << c.has_linked);
    answers[0] = c.answer;
    g.Write<u8>(linked + 104, c.switch_byte);
    g.Write<u8>(linked + 120, c.orthographic);
    g.Write<u32>(node + 240, c.has_linked ? linked : 0);
    // The pickers' call lists grow across cases, so the counts are taken before the calls.
    const size_t a = from396.calls().size(), b = from408.calls().size(), d = from324.calls().size();
    const u32 got = env.Call<u32>(AddressOf(r::QueryVariantResourceObjectA), node, context);
    // A and C go through different pickers, but all of them hand out 0x10009, so the two answers
    // must agree.
    EXPECT_EQ(g.Call(r::QueryVariantResourceObjectC, node, context), got);
    if (c.want_variant == ~0u) {
      EXPECT_EQ(got, 0u) << "a missing linked object answers none";
      EXPECT_EQ(from396.calls().size() + from408.calls().size() + from324.calls().size(), a + b + d);
      continue;
    }
    EXPECT_EQ(got, object);
    // The orthographic byte counts only while a linked object is present: the fifth case sets it
    // without one and still uses the first picker.
    const auto& used = (c.has_linked && c.orthographic) ? from408 : from396;
    ASSERT_EQ(used.calls().size(), (&used == &from408 ? b : a) + 1);
    EXPECT_EQ(used.calls().back().r[1], context);
    EXPECT_EQ(used.calls().back().r[2], c.want_variant);
    EXPECT_EQ(from324.calls().back().r[2], c.want_variant);
  }
  // C: present when the optional handle at +416 resolves.
  g.Write<u32>(node + 240, linked);
  for (const bool live : {false, true}) {
    // Both words name slot 9, but the object there carries 0x10009, so 0x20009 is stale and the
    // presence flag must be 0.
    g.Write<u32>(node + 416, live ? 0x10009u : 0x20009u);
    g.Call(r::QueryVariantResourceObjectC, node, context);
    EXPECT_EQ(from324.calls().back().r[3] & 0xFF, live ? 1u : 0u);
  }
  // A picked handle that does not resolve answers 0.
  Picker(AddressOf(r::QuerySlotTargetA), 0x30009);
  // The last case left the orthographic byte clear, so query A goes through the picker that now
  // hands out the stale 0x30009.
  answers[0] = 0;
  EXPECT_EQ(g.Call(r::QueryVariantResourceObjectA, node, context), 0u);
}

TEST_F(VolumeNodeTest, PairedQueryAsksBothSetsAndContextQueriesReadTheState) {
  const u32 object = Live(5);
  auto& pair = Picker(AddressOf(r::QueryGlobalHandleA), 0x10005);
  const u32 context = env.Alloc(18192);
  g.Write<u8>(linked + 112, 0);
  g.Write<u8>(linked + 113, 1);
  EXPECT_EQ(g.Call(r::QueryPairedResourceObjectB, node, context, 0x77u), object);
  // Set 0 must be asked before set 1, each exactly once.
  EXPECT_EQ(asked, (std::vector<s32>{0, 1}));
  EXPECT_EQ(pair.calls().back().r[2], 0u);
  EXPECT_EQ(pair.calls().back().r[3], 0u) << "both answers 0: variants 0 and 0";
  // With both answers 1 the switches decide: +112 is clear, giving variant 1 for set 0, and +113
  // is set, giving variant 2 for set 1.
  answers[0] = answers[1] = 1;
  g.Call(r::QueryPairedResourceObjectB, node, context, 0u);
  EXPECT_EQ(pair.calls().back().r[2], 1u);
  EXPECT_EQ(pair.calls().back().r[3], 2u) << "set 1's switch is +113";

  // The list node's kind query and the context's selector byte.
  auto& kinds = Picker(AddressOf(r::QuerySlotTargetC), 0x10005);
  const u32 record = env.Alloc(528);
  g.Write<u32>(record + 508, 3);
  // The node argument is 0 here: the kind comes from the record at +508, not from the node.
  EXPECT_EQ(g.Call(r::QueryResourceObjectD, 0u, context, record), object);
  EXPECT_EQ(kinds.calls().back().r[2], 3u);
  const u32 other = Live(6);
  g.Write<u32>(state + 236, 0x10005);
  g.Write<u32>(state + 240, 0x10006);
  EXPECT_EQ(g.Call(r::QueryContextResourceObject, 0u, context), object);
  EXPECT_EQ(g.Call(r::GetSharedRenderStateObject), object);
  // The byte at +18180 selects between the handles at state + 236 (clear) and + 240 (set). The
  // shared query uses + 236.
  g.Write<u8>(context + 18180, 1);
  EXPECT_EQ(g.Call(r::QueryContextResourceObject, 0u, context), other);
  g.Write<u32>(state + 236, 0x20005);
  EXPECT_EQ(g.Call(r::GetSharedRenderStateObject), 0u) << "a stale handle";
  // Without a services block there is no handle to read, and both queries must answer 0.
  g.Write<u32>(guest::core::title::kSceneServices, 0);
  EXPECT_EQ(g.Call(r::QueryContextResourceObject, 0u, context), 0u);
  EXPECT_EQ(g.Call(r::GetSharedRenderStateObject), 0u);
}

TEST_F(VolumeNodeTest, DescribeRoutinesFillTheirSixOutputs) {
  const u32 out = env.Alloc(96);
  // The fill pattern differs from every expected output, so an output that was not written shows
  // up.
  for (u32 k = 0; k < 96; ++k) g.Write<u8>(out + k, 0xA5);
  for (u32 l = 0; l < 4; ++l) g.Write<float>(node + 64 + 4 * l, 1.5f + l);
  g.Write<u8>(linked + 112, 0);
  g.Write<u8>(linked + 113, 1);
  g.Write<u8>(linked + 104, 1);
  const auto call = [&](const auto& routine, u32 third, u32 set) {
    // The ninth and tenth arguments are placed relative to this frame, so it has to exist before
    // they are written and last until the call is done.
    GuestFrame frame(g, 0);
    WriteStackArgument<u32>(g, frame, 8, out + 20);
    WriteStackArgument<u32>(g, frame, 9, out + 21);
    // The last pointer is misaligned on purpose of the check: out + 55 rounds down to out + 48,
    // where the position is expected to start.
    g.CallAt<void>(AddressOf(routine), node, 0u, third, set, out, out + 4, out + 8, out + 48 + 7);
  };
  for (const u32 set : {0u, 1u}) {
    call(r::DescribeOutputsPerSet, 0u, set);
    EXPECT_EQ(g.Read<u32>(out), 0u);
    // Set 0 reads the switch at +112, which is clear, and yields the word from state + 116; set 1
    // reads +113, which is set, and yields the one from state + 120.
    EXPECT_EQ(g.Read<u32>(out + 4), set == 0 ? 0x116u : 0x120u);
    EXPECT_EQ(g.Read<u8>(out + 8), 1);
    EXPECT_EQ(g.Read<u8>(out + 20), 0);
    EXPECT_EQ(g.Read<u8>(out + 21), 0);
    EXPECT_EQ(g.Read<float>(out + 48 + 4), 2.5f) << "the position goes to the target rounded down to 16";
  }
  const u32 record = env.Alloc(528);
  g.Write<float>(record + 516, 0.25f);
  g.Write<float>(record + 520, -0.5f);
  auto& direction = env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles));
  call(r::DescribeOutputsDirection, record, 0u);
  EXPECT_EQ(g.Read<u32>(out + 4), 0x120u) << "the linked switch is set";
  EXPECT_EQ(g.Read<u8>(out + 20), 1);
  EXPECT_EQ(g.Read<u8>(out + 21), 0);
  ASSERT_EQ(direction.calls().size(), 1u);
  // The direction routine receives the pointer as it was passed, so here the address is not
  // rounded down.
  EXPECT_EQ(direction.calls()[0].r[0], out + 55);
  EXPECT_EQ(direction.calls()[0].f[0], 0.25);
  EXPECT_EQ(direction.calls()[0].f[1], -0.5);
  // Without a linked object or a render state the output is none (0).
  g.Write<u32>(node + 240, 0);
  call(r::DescribeOutputsPerSet, 0u, 1u);
  EXPECT_EQ(g.Read<u32>(out + 4), 0u);
  // The linked object is put back first, so the next 0 comes from the missing services block
  // alone.
  g.Write<u32>(node + 240, linked);
  g.Write<u32>(guest::core::title::kSceneServices, 0);
  call(r::DescribeOutputsDirection, record, 0u);
  EXPECT_EQ(g.Read<u32>(out + 4), 0u);
}

// The bounds tests with their callees faked: which matrix and sphere they use
// on and off the recorded thread, and when the second test runs.
class VolumeBoundsTest : public VolumeNodeTest {
 protected:
  void SetUp() override {
    VolumeNodeTest::SetUp();
    transform = &env.FakeAt(AddressOf(r::TransformBoundsByMatrix)).Does([this](PPCContext& c, u8*) {
      // The planes, 96 bytes or six planes of four floats, pass through unchanged. Later checks
      // can therefore compare what reaches the next callee with planes computed directly. memmove
      // also allows source and destination to be the same.
      std::memmove(g.Host(c.r3.u32), g.Host(c.r4.u32), 96);
      matrices.push_back(c.r5.u32);
    });
    overlap = &env.FakeAt(AddressOf(guest::math::routine::FrustumsOverlap)).Returns(0);
    sphere = &env.FakeAt(AddressOf(guest::math::routine::SphereVsPlanes)).Does([this](PPCContext& c, u8*) {
      // A sphere is its centre followed by the radius at +12. Both sphere fakes add to the same
      // list, so a test need not know which one ran.
      spheres.push_back({g.Read<float>(c.r4.u32), g.Read<float>(c.r4.u32 + 12)});
      c.r3.u64 = sphere_answer;
    });
    shape_volume = &env.FakeAt(AddressOf(guest::world::routine::QuadBoundsPassPlanes)).Returns(0);
    shape_sphere = &env.FakeAt(AddressOf(guest::world::routine::SphereTouchesNodeRectangle)).Does([this](PPCContext& c, u8*) {
      spheres.push_back({g.Read<float>(c.r4.u32), g.Read<float>(c.r4.u32 + 12)});
      c.r3.u64 = sphere_answer;
    });
    // Block A's matrix starts at node + 16 and its position row 48 bytes later, at +64. Block B's
    // starts at +128, which puts its position at +176. Different x values show which block a
    // sphere was taken from.
    g.Write<float>(node + 64, 3.0f);   // block A's position x
    g.Write<float>(node + 176, 4.0f);  // block B's
    g.Write<float>(node + 728, 9.0f);  // range
    g.Write<u16>(node + 200, 0x0004);  // in the second ring
  }
  // A routine counts as running on the recorded thread when the current id equals the registered
  // one, so only the current id is changed.
  void OffThread(bool off) {
    g.Write<u32>(guest::objects::title::kRegisteredThreadId, 0x2002);
    world.thread_id = off ? 0x3003 : 0x2002;
  }
  struct Sphere {
    float x, radius;
    bool operator==(const Sphere&) const = default;
  };
  FakeFunction *transform = nullptr, *overlap = nullptr, *sphere = nullptr, *shape_volume = nullptr,
               *shape_sphere = nullptr;
  std::vector<u32> matrices;
  std::vector<Sphere> spheres;
  u32 sphere_answer = 0;
};

TEST_F(VolumeBoundsTest, VolumeTestsTakeBlockAAndTheSphereFirst) {
  const u32 bounds = env.Alloc(96);
  overlap->Returns(1);
  EXPECT_EQ(g.Call(r::TestVolumeOverlapA, node, bounds, 0x3Fu), 1u);
  EXPECT_EQ(matrices, (std::vector<u32>{node + 16}));
  EXPECT_EQ(overlap->calls().back().r[0], bounds);
  EXPECT_EQ(overlap->calls().back().r[2], 0x3Fu);
  struct Case {
    u32 sphere, overlap, want;
    size_t overlap_calls;
  };
  // In the first case the sphere hits, so the answer is 1 without a single call to the convex
  // test. In the other two the sphere misses and the convex test decides.
  for (const Case& c : {Case{1, 0, 1, 0}, Case{0, 1, 1, 1}, Case{0, 0, 0, 1}}) {
    sphere_answer = c.sphere;
    overlap->Returns(c.overlap);
    const size_t before = overlap->calls().size();
    EXPECT_EQ(g.Call(r::TestSphereOrVolumeB, node, bounds, 7u), c.want);
    EXPECT_EQ(overlap->calls().size() - before, c.overlap_calls) << "the convex test only after a failed sphere test";
    EXPECT_EQ(spheres.back(), (Sphere{3.0f, 9.0f}));
    EXPECT_EQ(matrices.back(), node + 16);
  }
}

TEST_F(VolumeBoundsTest, ShapeTestsUseBlockAOnTheRecordedThreadAndBlockBElsewhere) {
  const u32 shape = env.Alloc(160);
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off);
    OffThread(off);
    const size_t refreshes = Slot(26).calls().size();
    matrices.clear();
    spheres.clear();
    sphere_answer = 1;
    EXPECT_EQ(g.Call(r::TestShapeAgainstVolumeB, node, shape), 1u) << "the sphere answers when the volume does not";
    // Off the recorded thread the test must work from block B at +128; on it, from block A at +16.
    EXPECT_EQ(matrices, (std::vector<u32>{off ? node + 128 : node + 16}));
    EXPECT_EQ(spheres, (std::vector<Sphere>{{off ? 4.0f : 3.0f, 9.0f}}));
    // Each of the tests taken off the thread refreshes block B through slot 26, two refreshes for
    // one call here; on the thread there are none.
    EXPECT_EQ(Slot(26).calls().size() - refreshes, off ? 2u : 0u);
    shape_volume->Returns(1);
    sphere_answer = 0;
    EXPECT_EQ(g.Call(r::TestShapeAgainstVolumeB, node, shape), 1u);
    shape_volume->Returns(0);
    EXPECT_EQ(g.Call(r::TestShapeAgainstVolumeB, node, shape), 0u);

    // The colour volume's box: s = the size factors of the block in use.
    g.Write<float>(node + 96, 1.5f), g.Write<float>(node + 100, 3.0f);
    // The two blocks get different products, 1.5 * 3.0 = 4.5 for block A and 2.0 * 0.75 = 1.5 for
    // block B, so the planes show which block's factors were used.
    g.Write<float>(node + 192, 2.0f), g.Write<float>(node + 196, 0.75f);
    matrices.clear();
    shape_volume->Returns(1);
    EXPECT_EQ(g.Call(r::TestShapeAgainstBoxC, node, shape), 1u);
    shape_volume->Returns(0);
    EXPECT_EQ(matrices, (std::vector<u32>{off ? node + 128 : node + 16}));
    const u32 want = env.Alloc(96);
    const float s = off ? 2.0f * 0.75f : 1.5f * 3.0f;
    // Builds the expected planes for a box of depth 0 to s and sides from -s to s. They can be
    // compared word for word because the transform fake leaves planes as they are.
    g.Call(guest::math::routine::OrthoFrustumPlanes, want, 0.0f, s, -s, s, s, -s);
    const u32 got = shape_volume->calls().back().r[1];
    for (u32 k = 0; k < 96; k += 4) ASSERT_EQ(g.Read<u32>(got + k), g.Read<u32>(want + k)) << k;
  }
  // Block A's box always for the plain overlap test.
  const u32 bounds = env.Alloc(96);
  matrices.clear();
  overlap->Returns(1);
  // The last turn of the loop left the thread id set to off, yet this test still has to use block
  // A.
  EXPECT_EQ(g.Call(r::TestBoxOverlapC, node, bounds, 1u), 1u);
  EXPECT_EQ(matrices, (std::vector<u32>{node + 16}));
  // A: block B, refreshed once; without a linked object every shape test answers 0.
  OffThread(false);
  const size_t refreshes = Slot(26).calls().size();
  matrices.clear();
  shape_volume->Returns(1);
  // The reverse holds for this routine: it uses block B even on the recorded thread, with a single
  // refresh.
  EXPECT_EQ(g.Call(r::TestShapeAgainstVolumeA, node, shape), 1u);
  EXPECT_EQ(matrices, (std::vector<u32>{node + 128}));
  EXPECT_EQ(Slot(26).calls().size() - refreshes, 1u);
  g.Write<u32>(node + 240, 0);
  EXPECT_EQ(g.Call(r::TestShapeAgainstVolumeA, node, shape), 0u);
  EXPECT_EQ(g.Call(r::TestShapeAgainstBoxC, node, shape), 0u);
  EXPECT_EQ(g.Call(r::TestShapeAgainstVolumeB, node, shape), 0u);
}

TEST_F(VolumeNodeTest, ParamListNodeListsHandlesAndValues) {
  // The holder lists: a dead handle, an object without a live further handle,
  // an object whose further handle is live.
  const u32 holder = Live(3), plain = Live(4), further = Live(5), target = Live(6);
  g.Write<u32>(linked + 100, 0x10003);
  const u32 handles = Array(3, 4);
  g.Write<u32>(holder + 88, handles);
  // Slot 4 holds an object that carries 0x10004, so 0x20004 is stale although its index is in use.
  g.Write<u32>(handles, 0x20004);
  g.Write<u32>(handles + 4, 0x10004);
  g.Write<u32>(handles + 8, 0x10005);
  g.Write<u32>(plain + 96, 0x20006);
  g.Write<u32>(further + 96, 0x10006);
  (void)target;
  const u32 out = env.Alloc(4);
  struct Case {
    s32 index;
    u32 want;
  };
  // Index 0 returns the dead handle as it is listed. Index 1 returns the object's own handle
  // because its further handle is stale, and index 2 the live further handle, 0x10006. Indices 3
  // and -1 are out of range and give 0.
  for (const Case& c : {Case{0, 0x20004}, Case{1, 0x10004}, Case{2, 0x10006}, Case{3, 0}, Case{-1, 0}}) {
    // A value other than 0 beforehand proves that the routine writes the 0 itself.
    g.Write<u32>(out, 0xEEEEEEEE);
    g.Call(r::GetListedHandleAt, out, node, c.index);
    EXPECT_EQ(g.Read<u32>(out), c.want) << c.index;
  }
  g.Write<u32>(linked + 100, 0x20003);
  g.Call(r::GetListedHandleAt, out, node, 1);
  EXPECT_EQ(g.Read<u32>(out), 0u) << "a dead holder";

  // The value list: the second record's distance becomes the negated last value.
  const u32 source = env.Alloc(128), destination = env.Alloc(112);
  for (u32 k = 0; k < 128; k += 4) g.Write<float>(source + k, static_cast<float>(k));
  for (u32 k = 0; k < 112; ++k) g.Write<u8>(destination + k, 0xA5);
  g.Call(r::CopyVolumeRecordsWithLimit, node, destination, source);
  // The copy starts 32 bytes into the source, so destination offset k holds k + 32. It ends after
  // 96 bytes, and the word at +96 must keep its fill.
  for (u32 k = 0; k < 96; k += 4) ASSERT_EQ(g.Read<float>(destination + k), static_cast<float>(k + 32)) << k;
  EXPECT_EQ(g.Read<u32>(destination + 96), 0xA5A5A5A5u);
  const u32 values = Array(2, 4);
  g.Write<float>(values, 1.0f);
  g.Write<float>(values + 4, 6.25f);
  g.Write<u32>(linked + 120, values);
  g.Call(r::CopyVolumeRecordsWithLimit, node, destination, source);
  // Without a list this word would be 60, copied from source offset 60. With one it is the last of
  // the two values, 6.25, negated, and its neighbour at +24 stays 56.
  EXPECT_EQ(g.Read<float>(destination + 28), -6.25f);
  EXPECT_EQ(g.Read<float>(destination + 24), 56.0f);

  const u32 record = env.Alloc(528);
  struct Ask {
    u32 kind;
    float level;
    u32 list;
    u32 want;
  };
  // An answer of 1 needs a non-zero kind, a non-zero level and a list. Each of the other three
  // rows lacks exactly one of them.
  for (const Ask& a : {Ask{1, 0.5f, values, 1}, Ask{0, 0.5f, values, 0}, Ask{2, 0.0f, values, 0}, Ask{2, 1.0f, 0, 0}}) {
    g.Write<u32>(record + 508, a.kind);
    g.Write<float>(record + 512, a.level);
    g.Write<u32>(linked + 120, a.list);
    EXPECT_EQ(g.Call(r::HasListedValues, node, record), a.want) << a.kind << " " << a.level;
  }
}

TEST_F(VolumeNodeTest, TheListNodeTakesItsSizeAndRefreshes) {
  auto& sizes = env.FakeAt(AddressOf(r::SetFloatProperty));
  g.Write<u16>(node + 202, 7);
  g.Call(r::StoreNodeWord25AndRefresh, node, 0u, u8{0});
  EXPECT_EQ(g.Read<u16>(node + 202), 7) << "a clear flag keeps the word";
  g.Call(r::StoreNodeWord25AndRefresh, node, 0u, u8{1});
  EXPECT_EQ(g.Read<u16>(node + 202), 25);
  g.Write<u32>(node + 240, 0);
  g.Call(r::StoreNodeWord25AndRefresh, node, 0u, u8{0});
  ASSERT_EQ(sizes.calls().size(), 3u);
  // The linked object gives the size from the title data, 7.5, and without one the size is -1.
  // Slot 24 is called after each of the three stores, also when the flag leaves the word alone.
  EXPECT_EQ(sizes.calls()[0].f[0], 7.5);
  EXPECT_EQ(sizes.calls()[2].f[0], -1.0);
  EXPECT_EQ(Slot(24).calls().size(), 3u);
}

TEST_F(VolumeNodeTest, TheTemporaryQueryRecordStaysOnTheFrameAndTheSizedLoadWrapsTheFloatObject) {
  auto& record = env.FakeAt(AddressOf(r::DebugSegmentShapeConstruct));
  const u32 object = env.Alloc(32);
  g.Write<u32>(object + 16, 0xABCD);
  const u32 sp = ctx.r1.u32;
  g.Call(r::BuildTemporaryQueryRecord, object);
  EXPECT_EQ(ctx.r1.u32, sp);
  ASSERT_EQ(record.calls().size(), 1u);
  const auto& c = record.calls()[0];
  // The record's address lies below the caller's stack pointer, so it belongs to the callee's
  // frame and must not be used once the call has returned.
  EXPECT_LT(c.r[0], sp);
  EXPECT_EQ(c.r[2], 0xFFFFFFFFu);
  EXPECT_EQ(c.r[4], 0xFFFFFFFFu);
  EXPECT_EQ(c.r[5], 0xABCDu);

  std::vector<std::string> order;
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&](PPCContext& x, u8*) {
    order.push_back("begin " + std::to_string(x.r5.u32));
  });
  env.FakeAt(AddressOf(r::ManagedFloatObjectLoadSized)).Does([&](PPCContext& x, u8*) {
    order.push_back(x.r3.u32 == object ? "float object" : "?");
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext&, u8*) { order.push_back("end"); });
  env.Call(0x820DC6A0u, object, env.Alloc(64));
  // The load of the float object has to fall between the begin and the end of the sized chunk.
  EXPECT_EQ(order, (std::vector<std::string>{"begin 9", "float object", "end"}));
}

// ---------------------------------------------------------------------------
// The joint chain's rotation pass

class RotationPassTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    chain = env.Alloc(sizeof(effects::JointChain));
    joint = &env.FakeAt(AddressOf(r::JointChainApplyJointRotation)).Does([this](PPCContext& c, u8*) {
      turned.push_back(c.r4.u32);
      flags.push_back(c.r5.u32 & 0xFF);
      // Changes the chain's count in the middle of the pass, which shows whether the loop reads it
      // again after each joint.
      if (shrink_to != 0) g.Write<s32>(chain + 16, shrink_to);
    });
    for (u32 k = 0; k < 16; ++k) {
      // Index k % 5 == 0 walks the diagonal of a 4 by 4 matrix, giving a scale of 2; the last
      // diagonal element is set back to 1 below. The end frame starts at -7, so an untouched one
      // is easy to tell.
      g.Write<float>(chain + offsetof(effects::JointChain, base_frame) + 4 * k, k % 5 == 0 ? 2.0f : 0.0f);
      g.Write<float>(chain + offsetof(effects::JointChain, end_frame) + 4 * k, -7.0f);
    }
    g.Write<float>(chain + offsetof(effects::JointChain, base_frame) + 60, 1.0f);
  }
  // Writes an identity matrix with its x offset at +48, so the offset alone identifies the joint
  // that carried the end frame.
  void JointFrame(u32 i, float offset) {
    const u32 at = chain + offsetof(effects::JointChain, joints) + sizeof(effects::ChainJoint) * i;
    for (u32 k = 0; k < 16; ++k) g.Write<float>(at + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    g.Write<float>(at + 48, offset);
  }
  float EndX() const { return g.Read<float>(chain + offsetof(effects::JointChain, end_frame) + 48); }
  u32 chain = 0;
  FakeFunction* joint = nullptr;
  std::vector<u32> turned, flags;
  s32 shrink_to = 0;
};

TEST_F(RotationPassTest, EveryJointTurnsThenTheLastJointCarriesTheEndFrame) {
  struct Case {
    s32 count;
    s32 shrink;
    u32 want_turns;
    float want_end_x;  // the base frame's origin carried by the last joint's offset
  };
  // Three joints end on index 2, whose offset is 30; it stays 30 rather than 60 because the base
  // frame's scale does not act on the joint's offset. A count of 51 is held to 50 turns. In the
  // third case the first turn lowers the count to 2, so the pass ends on index 1 with 20. Counts
  // of 0 and -4 turn nothing and leave the end frame at -7.
  const Case cases[] = {{3, 0, 3, 30.0f}, {51, 0, 50, 500.0f}, {5, 2, 2, 20.0f}, {0, 0, 0, -7.0f}, {-4, 0, 0, -7.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    for (u32 i = 0; i < 50; ++i) JointFrame(i, 10.0f * static_cast<float>(i + 1));
    for (u32 k = 0; k < 16; ++k) g.Write<float>(chain + offsetof(effects::JointChain, end_frame) + 4 * k, -7.0f);
    g.Write<s32>(chain + 16, c.count);
    shrink_to = c.shrink;
    turned.clear();
    flags.clear();
    // Only the low byte of 0x101 is compared, so each joint must see a flag of 1.
    env.Call(AddressOf(r::JointChainApplyRotations), chain, 0x101u);
    EXPECT_EQ(turned.size(), c.want_turns);
    for (u32 i = 0; i < turned.size(); ++i) EXPECT_EQ(turned[i], i);
    for (const u32 f : flags) EXPECT_EQ(f, 1u) << "the flag's low byte";
    EXPECT_EQ(EndX(), c.want_end_x);
  }
}

}  // namespace
}  // namespace corvale::guest::render
