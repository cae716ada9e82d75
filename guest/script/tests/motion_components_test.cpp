// The motion state setters, the motion step with its attach blend, the path
// height, the smoothing and the state packing, and the ballistic aiming,
// over entities with motion states and nodes whose bone matrices are faked.
// Rounded steps are pinned by bit patterns from an exact reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace flow = ::corvale::guest::script::flow;
using Vec = std::array<float, 4>;

// Comparing through Pattern checks the exact bits, so it catches a result one rounding step off
// and tells +0 from -0, which a float comparison treats as equal.
float Bits(u32 pattern) { return std::bit_cast<float>(pattern); }
u32 Pattern(float x) { return std::bit_cast<u32>(x); }

constexpr float kHalfTurn = 3.14159274f, kFullTurn = 6.28318548f;
// The motion step compares this with the squared distance moved, so 0.25 means a move of half a
// unit.
constexpr float kThreshold = 0.25f;
constexpr float kTick = 1.0f / 30.0f;

// The tests set up one moving entity and one possible attachment target, then look at three
// things: the fields of the motion state, the matrix last handed to the node, and the bones and
// angles the fakes were asked for. The derived fixtures extend SetUp and rely on the memory
// allocated here.
class MotionTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The constants live at fixed title addresses, so they are put there before a test calls the
    // code that reads them.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kTickScale, kTick);
    env.PutTitle<float>(guest::script::title::kMoveThreshold, kThreshold);
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, kHalfTurn);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, kFullTurn);
    owner = NewObject("owner");
    // Offsets the tests use in this block: velocity at 0, position at 16, angles at 32, smoothed
    // value, target and factor at 80, 84 and 88, flags at 96, bone index at 102, target handle at
    // 104, a copied matrix at 112, timer at 176, path handle at 180 and path parameter at 192.
    motion = env.Alloc(256);
    g.Write<u32>(owner + flow::kEntityMotion, motion);
    component = env.Alloc(64);
    // The component reaches its entity through this word, and the entity reaches the motion state
    // through kEntityMotion. Tests clear the second pointer to model an entity without motion.
    g.Write<u32>(component + 4, owner);
    target = NewObject("target");
    target_handle = Live(target, 7);
    // Makes the entity's current world matrix sit at entity + 304, which is why tests write rows
    // there to set the old position or the angles.
    env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
    Logged(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix), "set matrix").Does([this](PPCContext& c, u8*) {
      log.push_back("set matrix");
      // The rows are copied during the call because the matrix may be a temporary of the caller
      // that is gone when the test checks it.
      applied = Row(c.r4.u32, 3);
      applied_row0 = Row(c.r4.u32, 0);
    });
    // Angles: the first row's three lanes.
    env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector)).Does([this](PPCContext& c, u8*) {
      // The fourth lane of the output is left untouched. Tests can therefore choose angles by
      // writing row 0 of a matrix, with no trigonometry to blur the rounding checks.
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, g.Read<float>(c.r3.u32 + 4 * i));
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles)).Does([this](PPCContext& c, u8*) {
      // Counterpart of the angle fake: the three angles go back into row 0. The list also shows
      // whether a rotation was rebuilt at all, since a snap or a position-only blend leaves it
      // empty.
      rebuilt.push_back({static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3]), 0});
      SetRow(c.r3.u32, 0, rebuilt.back());
    });
    // The target's bone matrix: bone_matrix, for the bone asked.
    auto& bone = env.AddFake();
    bone.Does([this](PPCContext& c, u8*) {
      // Read as signed so that a bone index stored as the u16 0xFFFD shows up as -3.
      bones_asked.push_back(static_cast<s32>(c.r4.u32));
      for (u32 r = 0; r < 4; ++r) SetRow(c.r5.u32, r, bone_matrix[r]);
    });
    node_table = env.Alloc(4 * 40);
    // Both entities get the same table, so a bone query on either one lands in this fake and
    // returns the same bone_matrix. Entry 37 is the one the bone lookup calls.
    g.Write<u32>(node_table + 4 * 37, bone.address());
    g.Write<u32>(target + flow::kEntityNode, node_table);
    g.Write<u32>(owner + flow::kEntityNode, node_table);
    world = env.Alloc(64);
  }
  // Rows are 16 bytes apart, four floats each. The same helper reads a plain vector as row 0, and
  // the velocity, position and angles of the motion state as rows 0, 1 and 2.
  Vec Row(u32 m, u32 r) const {
    Vec v;
    for (u32 i = 0; i < 4; ++i) v[i] = g.Read<float>(m + 16 * r + 4 * i);
    return v;
  }
  void SetRow(u32 m, u32 r, const Vec& v) const {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(m + 16 * r + 4 * i, v[i]);
  }
  u32 Flags() const { return g.Read<u32>(motion + 96); }
  Vec Velocity() const { return Row(motion, 0); }

  u32 owner = 0, motion = 0, component = 0, target = 0, target_handle = 0, node_table = 0, world = 0;
  std::array<Vec, 4> bone_matrix{};
  std::vector<s32> bones_asked;
  std::vector<Vec> rebuilt;
  Vec applied{}, applied_row0{};
};

TEST_F(MotionTest, EachAttachCallReplacesThePreviousAttachment) {
  const u32 matrix = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) g.Write<float>(matrix + 4 * i, static_cast<float>(i));
  // 0x0160 covers the three attachment bits: 0x20 for a bone, 0x100 for a matrix and 0x40 for
  // position only. Starting with all three set, plus the unrelated 0x0003, shows that a setter
  // clears the former and keeps the latter.
  g.Write<u32>(motion + 96, 0x0003 | 0x0160);
  flow::AttachMotionToBone(g, owner, target, 5, 9, true);
  EXPECT_EQ(Flags(), 0x0003u | 0x20 | 0x40);
  EXPECT_EQ(g.Read<u32>(motion + 104), target_handle);
  EXPECT_EQ(g.Read<s16>(motion + 102), 5);
  EXPECT_EQ(g.Read<s32>(motion + 176), 9);
  flow::AttachMotionToMatrix(g, owner, matrix, 4, false);
  EXPECT_EQ(Flags(), 0x0003u | 0x100);
  // Switching to a matrix must drop the old target and set the bone index to 0xFFFF, or the state
  // would still name a bone of the earlier attachment.
  EXPECT_EQ(g.Read<u32>(motion + 104), 0u);
  EXPECT_EQ(g.Read<u16>(motion + 102), 0xFFFF);
  EXPECT_EQ(g.Read<s32>(motion + 176), 4);
  // The matrix is copied into the state from offset 112. Element 13 is row 3, lane 1, at 112 + 52
  // = 164.
  EXPECT_EQ(g.Read<float>(motion + 112 + 4 * 13), 13.0f);
  // A null target still sets the bone flag, but with handle 0.
  flow::AttachMotionToBone(g, owner, 0, 2, 3, false);
  EXPECT_EQ(Flags(), 0x0003u | 0x20);
  EXPECT_EQ(g.Read<u32>(motion + 104), 0u);
  // Without a motion state nothing is written anywhere.
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  flow::AttachMotionToBone(g, owner, target, 1, 1, true);
  flow::AttachMotionToMatrix(g, owner, matrix, 1, true);
  // The old state block is no longer linked to the owner, so its unchanged flags show that neither
  // call wrote to it.
  EXPECT_EQ(Flags(), 0x0003u | 0x20);
}

TEST_F(MotionTest, VelocityIsStoredAndForwardedToTheCurrentStateOnly) {
  auto& told = env.AddFake();
  const u32 state = Object({{24, &told}});
  // A list of two entries: the first is an object whose slot 24 is the fake, the second is null.
  // The signed byte at owner + 148 selects the entry.
  g.Write<u32>(owner + 724, Counted({state, 0}));
  const u32 v = env.Alloc(16);
  SetRow(v, 0, {1, 2, 3, 4});
  struct Case {
    s8 index;
    // The count is cumulative over the loop, so a constant 1 means that only the first case, index
    // 0, forwarded the vector.
    size_t calls;
  } cases[] = {{0, 1}, {1, 1}, {-1, 1}, {2, 1}};  // the empty entry and the out-of-range ones forward nothing
  for (const Case& k : cases) {
    g.Write<s8>(owner + 148, k.index);
    env.Call(0x8218B9A0, owner, v);
    EXPECT_EQ(told.calls().size(), k.calls) << int(k.index);
    EXPECT_EQ(Velocity(), (Vec{1, 2, 3, 4}));
  }
  EXPECT_EQ(told.calls()[0].r[1], v);
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  // Index 0 would forward again if the setter went on, so the unchanged count shows that a missing
  // motion state also stops the forwarding.
  g.Write<s8>(owner + 148, 0);
  flow::SetMotionVelocity(g, owner, v);
  EXPECT_EQ(told.calls().size(), 1u);
}

TEST_F(MotionTest, NoAttachmentAppliesTheMatrixAndDerivesTheVelocityInSinglePrecision) {
  SetRow(owner + 304, 3, {0, 0, 0, 0});
  SetRow(world, 3, {1.1f, 2.2f, 0.7f, 7.77f});
  env.Call(AddressOf(guest::script::routine::ComputeVectorState), component, 3u, world);
  EXPECT_EQ(applied, (Vec{1.1f, 2.2f, 0.7f, 7.77f}));
  // delta x (1 / f32(3 x tick)); in double precision the lanes end on
  // 0x41300000, 0x41B00000, 0x40DFFFFF and 0x429B6666.
  const Vec v = Velocity();
  // 3 x tick rounds up to about 0.10000001 in single precision and its reciprocal to about
  // 9.999999, not 10. The move of 1.1 then gives 10.999999, the float just below 11. Keeping the
  // intermediate values in double would lose this.
  EXPECT_EQ(Pattern(v[0]), 0x412FFFFFu);
  EXPECT_EQ(Pattern(v[1]), 0x41AFFFFFu);
  EXPECT_EQ(Pattern(v[2]), 0x40DFFFFEu);
  EXPECT_EQ(Pattern(v[3]), 0x429B6665u);
}

TEST_F(MotionTest, AMoveNotAboveTheThresholdLeavesAZeroVelocity) {
  // Stale nines show that a small move writes zeros into the velocity instead of leaving it alone.
  SetRow(motion, 0, {9, 9, 9, 9});
  // The 3 in the fourth lane would add 9 to the sum if it counted, so the distance uses the first
  // three lanes only.
  SetRow(world, 3, {0.5f, 0, 0, 3});  // d2 = 0.25, the threshold itself
  flow::ComputeVectorState(g, component, 1, world);
  EXPECT_EQ(Velocity(), (Vec{0, 0, 0, 0}));
  // 0.5001 squared is about 0.2501, just above the threshold, so the velocity is computed again.
  SetRow(world, 3, {0.5001f, 0, 0, 3});
  flow::ComputeVectorState(g, component, 1, world);
  EXPECT_NE(Velocity()[0], 0.0f);
}

TEST_F(MotionTest, SkippedOwnersAndOwnersWithoutMotionState) {
  SetRow(motion, 0, {9, 9, 9, 9});
  // Bit 0x20 at owner + 140 makes the step return before it applies the matrix or touches the
  // velocity.
  g.Write<u32>(owner + 140, 0x20);
  flow::ComputeVectorState(g, component, 1, world);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Velocity(), (Vec{9, 9, 9, 9}));
  // No motion state: the matrix is applied and nothing else is read.
  g.Write<u32>(owner + 140, 0);
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  SetRow(world, 3, {4, 5, 6, 1});
  flow::ComputeVectorState(g, component, 1, world);
  EXPECT_EQ(log, std::vector<std::string>{"set matrix"});
  EXPECT_EQ(applied, (Vec{4, 5, 6, 1}));
}

TEST_F(MotionTest, AnglesRefreshFromTheWorldMatrix) {
  SetRow(owner + 304, 0, {0.5f, 1.5f, 2.5f, 9});
  // The 4 in the last lane must survive, because the refresh replaces just the three angles.
  SetRow(motion, 2, {0, 0, 0, 4});
  flow::RefreshMotionAngles(g, component);
  EXPECT_EQ(Row(motion, 2), (Vec{0.5f, 1.5f, 2.5f, 4}));
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  // Without a motion state the refresh has to return quietly; reaching the end of the test is the
  // check.
  flow::RefreshMotionAngles(g, component);
}

TEST_F(MotionTest, TimerZeroSnapsOntoTheBoneAtOnce) {
  bone_matrix = {Vec{0.5f, 0.25f, 0.125f, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{8, 9, 10, 1}};
  // The index is passed as u16 and must be sign-extended on the way to the bone lookup, otherwise
  // the fake would see 65533.
  flow::AttachMotionToBone(g, owner, target, static_cast<u16>(-3), 0, false);
  SetRow(motion, 2, {7, 7, 7, 7});
  flow::ComputeVectorState(g, component, 2, world);
  EXPECT_EQ(bones_asked, std::vector<s32>{-3});
  EXPECT_EQ(applied, bone_matrix[3]);
  EXPECT_EQ(applied_row0, bone_matrix[0]);
  EXPECT_EQ(Flags() & 0x160, 0u);
  EXPECT_EQ(Row(motion, 1), bone_matrix[3]);     // the ended attachment's position
  EXPECT_EQ(Row(motion, 2), (Vec{7, 7, 7, 7}));  // the angles are kept
  // Bit 0x8000 of the node flags is set while a blend is under way, as the next test shows, and is
  // clear once the attachment has ended.
  EXPECT_EQ(g.Read<u16>(owner + flow::kEntityNodeFlags) & 0x8000, 0);
}

TEST_F(MotionTest, TimerTenWithFourTicksBlendsTwoThirdsThenSnaps) {
  const u32 matrix = env.Alloc(64);
  SetRow(matrix, 0, {1.93f, 0.5f, 0.25f, 0});
  SetRow(matrix, 3, {7.9f, 0.7f, -3.3f, 0});
  // The step takes its ticks off the timer first and then blends by ticks / remaining. Here 10 - 4
  // = 6 remain, so t = 4/6. When less than one such step remains, it snaps.
  flow::AttachMotionToMatrix(g, owner, matrix, 10, false);
  // Row 0 carries the current angles and row 3 the current position. The first angle differs from
  // the target by 3.07, less than a half turn, so no wrap takes part in this result.
  SetRow(world, 0, {-1.14f, 0.75f, 0.375f, 0});
  SetRow(world, 3, {1.3f, 0.1f, 2.5f, 0});
  flow::ComputeVectorState(g, component, 4, world);
  // t = 4/6: p + (L - p) x t with each step rounded; a fused step would end
  // on 0x40B66667, 0x3F000000 and 0xBFAEEEF1.
  EXPECT_EQ(Pattern(applied[0]), 0x40B66668u);
  EXPECT_EQ(Pattern(applied[1]), 0x3EFFFFFFu);
  EXPECT_EQ(Pattern(applied[2]), 0xBFAEEEF0u);
  // The first angle turns by fma(d, t, A0) (0x3F681B4E when rounded twice).
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(Pattern(rebuilt[0][0]), 0x3F681B4Fu);
  // Only the first angle is blended. The other two come from the world matrix, 0.75 and 0.375, not
  // from the target's 0.5 and 0.25.
  EXPECT_EQ(rebuilt[0][1], 0.75f);
  EXPECT_EQ(rebuilt[0][2], 0.375f);
  EXPECT_EQ(Flags() & 0x160, 0x100u);
  EXPECT_EQ(g.Read<u16>(owner + flow::kEntityNodeFlags) & 0x8000, 0x8000);
  EXPECT_EQ(Row(motion, 2)[0], 1.93f);  // the target angles stay in the state
  EXPECT_EQ(g.Read<s32>(motion + 176), 6);
  flow::ComputeVectorState(g, component, 4, world);  // 2 remain, below 4
  // The snap copies the target matrix itself, so no rounding error from the earlier blend remains
  // in the final position.
  EXPECT_EQ(applied, (Vec{7.9f, 0.7f, -3.3f, 0}));
  EXPECT_EQ(applied_row0, (Vec{1.93f, 0.5f, 0.25f, 0}));
  EXPECT_EQ(Flags() & 0x160, 0u);
}

TEST_F(MotionTest, PositionOnlyNeverTouchesTheRotationRows) {
  const u32 matrix = env.Alloc(64);
  SetRow(matrix, 0, {3, 3, 3, 3});
  SetRow(matrix, 3, {6, 6, 6, 6});
  SetRow(world, 0, {1, 0, 0, 0});
  // The last argument sets bit 0x40. The step then moves row 3 alone and leaves the rotation of
  // the incoming matrix as it is.
  flow::AttachMotionToMatrix(g, owner, matrix, 12, true);
  flow::ComputeVectorState(g, component, 4, world);
  EXPECT_EQ(applied, (Vec{3, 3, 3, 3}));  // half way: 4 of the 8 left
  EXPECT_EQ(Flags() & 0x160, 0x140u);
  // 8 - 8 = 0 remain, so the position snaps to the target while row 0 still comes from world.
  flow::ComputeVectorState(g, component, 8, world);
  EXPECT_EQ(applied, (Vec{6, 6, 6, 6}));
  EXPECT_EQ(applied_row0, (Vec{1, 0, 0, 0}));
  EXPECT_TRUE(rebuilt.empty());
  EXPECT_EQ(Flags() & 0x160, 0u);
}

TEST_F(MotionTest, AngleDifferencesWrapOnlyPastTheHalfTurn) {
  // The next float above the half turn, the smallest difference that must wrap.
  const float over = std::nextafter(kHalfTurn, 10.0f);
  struct Case {
    float a0, b0, expected;
  } cases[] = {
      {0, over, (over - kFullTurn) * 0.5f},  // t = 1/2
      {0, kHalfTurn, kHalfTurn * 0.5f},
      {over, 0, (-over + kFullTurn) * 0.5f + over},
  };
  const u32 matrix = env.Alloc(64);
  for (const Case& k : cases) {
    rebuilt.clear();
    SetRow(matrix, 0, {k.b0, 0, 0, 0});
    SetRow(world, 0, {k.a0, 0, 0, 0});
    // Attaching again restarts the timer for each case: 6 - 2 = 4 remain, so t = 2/4.
    flow::AttachMotionToMatrix(g, owner, matrix, 6, false);
    flow::ComputeVectorState(g, component, 2, world);
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0][0], k.expected) << k.a0 << " " << k.b0;
  }
}

TEST_F(MotionTest, ADeadTargetEndsTheAttachmentWithoutASnap) {
  flow::AttachMotionToBone(g, owner, target, 1, 10, false);
  g.Write<u32>(target + 68, target_handle + 0x20000);  // the slot now holds another generation
  SetRow(world, 3, {1, 2, 3, 1});
  flow::ComputeVectorState(g, component, 2, world);
  // The handle has to be checked before the bone lookup, so that a reused slot is not asked for a
  // bone. The flags are then cleared although 8 ticks would still be left, and the world matrix is
  // applied unchanged.
  EXPECT_TRUE(bones_asked.empty());
  EXPECT_EQ(applied, (Vec{1, 2, 3, 1}));
  EXPECT_EQ(Flags() & 0x160, 0u);
}

// ---------------------------------------------------------------------------

class PathHeightTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    // Weights of the height step: the new height is 0.9 of the old one plus 0.1 of the path's.
    env.PutTitle<float>(guest::script::title::kPathHeightKeep, 0.9f);
    env.PutTitle<float>(guest::script::title::kPathHeightPull, 0.1f);
    path = NewObject("path");
    // The state holds a handle, not an address. The fake below checks that it was resolved to the
    // path object and that the parameter at 192 was passed on.
    g.Write<u32>(motion + 180, Live(path, 9));
    g.Write<float>(motion + 192, 1.5f);
    env.FakeAt(AddressOf(guest::render::routine::PolylinePointAtParam)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, path);
      EXPECT_EQ(static_cast<float>(c.f[1]), 1.5f);
      SetRow(c.r4.u32, 0, {0, 0, 5.56f, 0});
    });
    // This value is added to the path point's height, so the step aims for 5.56 + 0.25 = 5.81.
    env.FakeAt(AddressOf(guest::render::routine::EvaluateLinkedFloatVector)).ReturnsFloat(0.25);
    position = env.Alloc(16);
  }
  u32 path = 0, position = 0;
};

TEST_F(PathHeightTest, TheHeightIsOneFusedStep) {
  g.Write<u32>(motion + 96, 0x3);
  SetRow(position, 0, {1, 2, 0.02f, 4});
  // Through its address, as the small-move snap calls it.
  env.Call(AddressOf(guest::script::routine::FollowPathHeight), component, position);
  // fma(5.56 + 0.25, 0.1, 0.9 x 0.02); rounded twice it is 0x3F195811.
  EXPECT_EQ(Row(position, 0), (Vec{1, 2, Bits(0x3F195810), 4}));
}

TEST_F(PathHeightTest, NothingMovesWithoutTheFlagAPathOrAMotionState) {
  SetRow(position, 0, {1, 2, 3, 4});
  // Every call here lacks one condition while the others hold, so each guard is tested by itself.
  // The handle is restored before the motion state is removed for the same reason.
  flow::FollowPathHeight(g, component, position);  // flag 0x01 clear
  g.Write<u32>(motion + 96, 0x1);
  const u32 handle = g.Read<u32>(motion + 180);
  g.Write<u32>(motion + 180, 0);
  flow::FollowPathHeight(g, component, position);
  g.Write<u32>(motion + 180, handle + 0x20000);  // dead
  flow::FollowPathHeight(g, component, position);
  g.Write<u32>(motion + 180, handle);
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  flow::FollowPathHeight(g, component, position);
  EXPECT_EQ(Row(position, 0), (Vec{1, 2, 3, 4}));
}

TEST_F(MotionTest, SmoothingFactorsAndTheEpsilonSnap) {
  env.PutTitle<float>(guest::core::title::kDepthOffsetScale2, 0.01f);
  struct Case {
    // The factor is the share of the old value that is kept: with 0.7, 2.3 and -1.9 the result is
    // 0.7 x 2.3 + 0.3 x -1.9, about 1.04. A result within 0.01 of the target becomes the target
    // itself, so a slow approach comes to an end.
    float factor, value, target, expected;
  } cases[] = {
      {0.0f, 3.0f, 5.0f, 5.0f},                // jumps to the target
      {1.0f, 3.0f, 5.0f, 3.0f},                // stays
      {1.0f, 4.995f, 5.0f, 5.0f},              // within the epsilon: snaps exactly
      {0.7f, 2.3f, -1.9f, Bits(0x3F851EB7)},   // fused; rounded twice 0x3F851EB8
      {0.25f, 3.3f, 1.1f, Bits(0x3FD33333)},   // fused; rounded twice 0x3FD33334
  };
  for (const Case& k : cases) {
    g.Write<float>(motion + 88, k.factor);
    g.Write<float>(motion + 80, k.value);
    g.Write<float>(motion + 84, k.target);
    flow::SmoothMotionValue(g, component);
    EXPECT_EQ(Pattern(g.Read<float>(motion + 80)), Pattern(k.expected)) << k.factor << " " << k.value;
  }
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  flow::SmoothMotionValue(g, component);
}

TEST_F(MotionTest, TheStatePacksNineValues) {
  const u32 stream = env.Alloc(32);
  // The stream's first word points to its buffer, and the word at 8 is the current position in
  // bits, which the test rewinds by hand.
  g.Write<u32>(stream, env.Alloc(64));
  g.Write<s32>(stream + 4, 48);
  SetRow(owner + 304, 0, {1.25f, -2.5f, 0, 0});
  SetRow(owner + 304, 3, {100.5f, -7.25f, 3, 1});
  // Reads one value through the guest reader with i integer bits and f fraction bits. The test has
  // to pass the same widths, in the same order, as the writer used.
  auto read = [&](s32 i, s32 f, u8 compact) {
    const u32 at = env.Alloc(16);
    env.Call(AddressOf(guest::core::routine::BitStreamReadFixed), stream, at, static_cast<u32>(i), static_cast<u32>(f), static_cast<u32>(compact));
    return g.Read<float>(at);
  };
  for (const bool resting : {false, true}) {
    g.Write<s32>(stream + 8, 0);
    // The middle value 1.0 is chosen because, like 0, it has a short form in the compact coding.
    SetRow(motion, 0, resting ? Vec{0, 0, 0, 0} : Vec{0.5f, 1.0f, -3.75f, 0});
    flow::WriteMotionState(g, component, stream);
    const s32 end = g.Read<s32>(stream + 8);
    // A plain value takes 14 + 11 = 25 bits. A compact one takes one bit more than its widths, 9 +
    // 2 + 1 = 12 or 12 + 10 + 1 = 23, but 0 and 1 take just 2. The totals are 149 bits when moving
    // and 107 at rest.
    EXPECT_EQ(end, 3 * 25 + 12 + 12 + 2 + (resting ? 6 : 23 + 2 + 23));
    g.Write<s32>(stream + 8, 0);
    EXPECT_EQ(read(14, 11, 0), 100.5f);
    EXPECT_EQ(read(14, 11, 0), -7.25f);
    EXPECT_EQ(read(14, 11, 0), 3.0f);
    EXPECT_EQ(read(9, 2, 1), 1.25f);
    EXPECT_EQ(read(9, 2, 1), -2.5f);
    EXPECT_EQ(read(9, 2, 1), 0.0f);
    EXPECT_EQ(read(12, 10, 1), resting ? 0.0f : 0.5f);
    EXPECT_EQ(read(12, 10, 1), resting ? 0.0f : 1.0f);
    EXPECT_EQ(read(12, 10, 1), resting ? 0.0f : -3.75f);
    // Reading must stop on the bit where writing stopped; otherwise whatever follows in the stream
    // would be misread.
    EXPECT_EQ(g.Read<s32>(stream + 8), end);
  }
}

// ---------------------------------------------------------------------------
// Aiming, against a reference that rounds each step to single precision.

class AimingTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    env.PutTitle<float>(guest::math::title::kMathConstAngleFactor, kFactor);
    env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
    map = env.Alloc(1024);
    // The title slot holds a pointer to the map object, and gravity is read from offset 936 of
    // that object.
    g.Write<u32>(guest::core::title::kGlobalStateObject, map);
    g.Write<float>(map + 936, 9.8f);
    env.FakeAt(AddressOf(guest::math::routine::ClampedArcSine)).Does([](PPCContext& c, u8*) { c.f[1] = ArcSine(static_cast<float>(c.f[1])); });
    env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize)).Does([this](PPCContext& c, u8*) {
      // Normalizes in place over three lanes, keeps the fourth, and returns the former length in
      // f1.
      Vec v = Row(c.r3.u32, 0);
      const float length = Length(v);
      for (u32 i = 0; i < 3; ++i) v[i] = v[i] / length;
      SetRow(c.r3.u32, 0, v);
      c.f[1] = length;
    });
    env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles)).Does([this](PPCContext& c, u8*) {
      SetRow(c.r3.u32, 0, Direction(static_cast<float>(c.f[1]), static_cast<float>(c.f[2])));
    });
  }
  static constexpr float kFactor = 0.0174532924f;  // degrees to radians
  static float R(double x) { return static_cast<float>(x); }
  // Returns degrees, so an angle from here is multiplied by kFactor before it goes to Cos. The
  // clamp keeps an input slightly beyond 1 from turning into a NaN.
  static float ArcSine(float x) { return R(std::asin(static_cast<double>(std::clamp(x, -1.0f, 1.0f))) / kFactor); }
  static float Cos(float x) { return R(std::cos(static_cast<double>(x))); }
  static float Length(const Vec& v) { return R(std::sqrt(static_cast<double>(R(R(R(v[0] * v[0]) + R(v[1] * v[1])) + R(v[2] * v[2]))))); }
  static Vec Direction(float yaw, float pitch) {
    return {R(std::cos(static_cast<double>(pitch) * kFactor)), 0, R(std::sin(static_cast<double>(pitch) * kFactor)), 0};
    (void)yaw;
  }
  // The reference: every step rounded to single precision.
  float Reference(const Vec& from, const Vec& to, float speed, float scale, bool high, bool correct, float gravity) const {
    Vec d{R(to[0] - from[0]), R(to[1] - from[1]), R(to[2] - from[2]), 0};
    // The order of operations and the place of each rounding are the point of this function.
    // Merging or regrouping terms can change the last bit, and the tests compare bits.
    const double gr = R(static_cast<double>(gravity) * scale);
    const float len = Length(d);
    const float nz = R(static_cast<double>(d[2]) / len);
    // theta0 is the elevation of the straight line to the target, and also the answer when no arc
    // reaches it.
    const float theta0 = ArcSine(nz);
    const float c0 = Cos(R(static_cast<double>(kFactor) * theta0));
    const float s = R(static_cast<double>(R(static_cast<double>(d[2]) / len)) -
                      R(static_cast<double>(R(R(R(static_cast<double>(c0) * c0) * len) * gr)) / R(static_cast<double>(speed) * speed)));
    // For a level target 300 away at speed 10 and gravity 9.8, s is -(300 x 9.8 / 100) = -29.4. No
    // angle has that sine, so the straight line is returned before high or correct matter.
    if (std::fabs(s) > 1.0f) return theta0;
    const float phi = ArcSine(s);
    const float theta = high ? R(0.5 * R(static_cast<double>(R(static_cast<double>(kHalfTurn) - phi)) + theta0)) : R(0.5 * R(static_cast<double>(phi) + theta0));
    if (!correct) return theta;
    // The correction scales the horizontal lanes by cos(theta0) / cos(theta), then takes the
    // elevation of the resulting vector. Dividing by its length is needed because the scaling
    // leaves it no longer of unit length.
    const float r = R(static_cast<double>(c0) / Cos(R(static_cast<double>(kFactor) * theta)));
    Vec dir = Direction(0, theta);
    dir[0] = R(static_cast<double>(dir[0]) * r);
    dir[1] = R(static_cast<double>(dir[1]) * r);
    const float l = Length(dir);
    return ArcSine(R(static_cast<double>(dir[2]) / l));
  }
  float Elevation(const Vec& from, const Vec& to, float speed, float scale, bool high, bool correct) {
    const u32 a = env.Alloc(16), b = env.Alloc(16);
    SetRow(a, 0, from);
    SetRow(b, 0, to);
    // Gravity is not an argument here; the code under test reads it from the map, while Reference
    // is given 9.8 directly.
    return flow::ComputeLaunchElevation(g, a, b, speed, scale, high, correct);
  }
  u32 map = 0;
};

TEST_F(AimingTest, ElevationMatchesTheSinglePrecisionReference) {
  struct Case {
    Vec from, to;
    float speed, scale;
  } cases[] = {
      {{0, 0, 0, 0}, {30.3f, 11.7f, 4.1f, 0}, 25.0f, 1.0f},
      {{1.5f, -2, 0.25f, 0}, {-40.1f, 3.3f, -7.7f, 0}, 31.7f, 0.75f},
      {{0, 0, 0, 0}, {300, 0, 0, 0}, 10.0f, 1.0f},  // out of reach: the straight line
  };
  for (const Case& k : cases) {
    for (const bool high : {false, true}) {
      for (const bool correct : {false, true}) {
        EXPECT_EQ(Pattern(Elevation(k.from, k.to, k.speed, k.scale, high, correct)),
                  Pattern(Reference(k.from, k.to, k.speed, k.scale, high, correct, 9.8f)))
            << k.speed << " " << high << correct;
      }
    }
  }
  // The target is 40 up and 300 away, an elevation of about 7.6 degrees. Being out of reach, it
  // must give this same angle with high set and with correct set.
  const float straight = Reference({0, 0, 0, 0}, {300, 0, 40, 0}, 10.0f, 1.0f, false, false, 9.8f);
  EXPECT_EQ(Elevation({0, 0, 0, 0}, {300, 0, 40, 0}, 10.0f, 1.0f, true, false), straight);
  EXPECT_EQ(Elevation({0, 0, 0, 0}, {300, 0, 40, 0}, 10.0f, 1.0f, false, true), straight);
}

TEST_F(AimingTest, LevelGroundWithoutGravityAndWithoutAMapObject) {
  g.Write<float>(map + 936, 0.0f);
  EXPECT_EQ(Elevation({0, 0, 2, 0}, {50, 0, 2, 0}, 20.0f, 1.0f, false, false), 0.0f);
  EXPECT_EQ(Elevation({0, 0, 2, 0}, {50, 0, 2, 0}, 20.0f, 1.0f, true, false), R(0.5 * kHalfTurn));
  // With the global pointer at 0 there is no map to read gravity from, and the level shot must
  // still come out as 0.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  EXPECT_EQ(Elevation({0, 0, 2, 0}, {50, 0, 2, 0}, 20.0f, 1.0f, false, false), 0.0f);
}

class InterceptTest : public AimingTest {
 protected:
  void SetUp() override {
    AimingTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::SmallestNonNegativeRoot)).Does([this](PPCContext& c, u8*) {
      // Keeps the coefficients so tests can check how the quadratic was built, while the root is
      // dictated by the test. A negative root stands for no solution.
      quadratic = {static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3]), 0};
      c.r3.u64 = root >= 0 ? 1 : 0;
      g.Write<float>(c.r6.u32, root >= 0 ? root : 0.0f);  // the result's address follows three float positions
    });
  }
  float root = 2.0f;
  Vec quadratic{};
};

TEST_F(InterceptTest, TheQuadraticsCoefficientsAndTheMetPoint) {
  const u32 ps = env.Alloc(16), vs = env.Alloc(16), pt = env.Alloc(16), vt = env.Alloc(16), out = env.Alloc(16);
  SetRow(ps, 0, {1, 2, 3, 0});
  SetRow(vs, 0, {0.1f, 0, 0, 0});
  SetRow(pt, 0, {11.3f, -4.7f, 2.2f, 1});
  SetRow(vt, 0, {1.3f, 0.7f, -0.3f, 0.5f});
  const float speed = 3.3f;
  EXPECT_TRUE(flow::ComputeInterceptPoint(g, ps, vs, pt, vt, speed, out));
  // w is the target's velocity relative to the shooter and d the offset from shooter to target.
  // The meeting time t solves |d + w t| = speed x t, which gives w.w - speed x speed as the first
  // coefficient and 2 d.w as the second.
  const Vec w{R(1.3f - 0.1f), 0.7f, -0.3f, 0}, d{R(11.3f - 1), R(-4.7f - 2), R(2.2f - 3), 0};
  const float ww = R(R(R(w[0] * w[0]) + R(w[1] * w[1])) + R(w[2] * w[2]));
  EXPECT_EQ(Pattern(quadratic[0]), Pattern(R(std::fma(-static_cast<double>(speed), speed, ww))));
  const float dw = R(R(R(d[0] * w[0]) + R(d[1] * w[1])) + R(d[2] * w[2]));
  EXPECT_EQ(quadratic[1], R(2.0 * dw));
  // The meeting point moves with the target's own velocity, not the relative one: 11.3 + 1.3 x 2 =
  // 13.9. The fourth lane is advanced as well, 1 + 0.5 x 2 = 2.
  EXPECT_EQ(Row(out, 0), (Vec{R(11.3f + R(1.3f * 2)), R(-4.7f + R(0.7f * 2)), R(2.2f + R(-0.3f * 2)), R(1 + R(0.5f * 2))}));
  root = -1;
  EXPECT_FALSE(flow::ComputeInterceptPoint(g, ps, vs, pt, vt, speed, out));
  // Even when the answer is false the out vector is written. The root is then 0, which leaves the
  // target's present position.
  EXPECT_EQ(Row(out, 0), (Vec{11.3f, -4.7f, 2.2f, 1}));
}

TEST_F(InterceptTest, AimVectorFromBoneToBoneWithAndWithoutMotionStates) {
  bone_matrix = {Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{4, 5, 6, 1}};
  // A target without a motion state counts as standing still, so its velocity enters as zero.
  g.Write<u32>(target + flow::kEntityMotion, 0);
  SetRow(motion, 0, {2, 0, 0, 0});
  const u32 out = env.Alloc(16);
  root = -1;  // no root: the plain vector from bone to bone, which is 0 here
  EXPECT_FALSE(flow::ComputeAimVector(g, owner, 3, target, 4, 5.0f, out));
  EXPECT_EQ(Row(out, 0), (Vec{0, 0, 0, 0}));
  EXPECT_EQ(bones_asked, (std::vector<s32>{3, 4}));
  // The shooter's velocity enters w = vt - vs; the target stands still.
  EXPECT_EQ(quadratic[0], R(4.0f - 25.0f));
  root = 1;
  EXPECT_TRUE(flow::ComputeAimVector(g, owner, 3, target, 4, 5.0f, out));
  EXPECT_EQ(Row(out, 0), (Vec{0, 0, 0, 0}));  // a still target is met where it stands
}

// The aim takes its meeting point from the intercept at its own address,
// handed both bone positions and motions, the speed and a local out; the aim
// is that point less the shooter's bone position, and the answer its own.
TEST_F(InterceptTest, AimVectorTakesTheMeetingPointFromTheInterceptsAddress) {
  bone_matrix = {Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{4, 5, 6, 1}};
  g.Write<u32>(target + flow::kEntityMotion, 0);
  SetRow(motion, 0, {2, 0, 0, 0});
  std::vector<Vec> rows;
  std::vector<double> speeds;
  u32 met = 1;
  env.FakeAt(AddressOf(flow::routine::ComputeInterceptPoint), "intercept").Does([&](PPCContext& c, u8*) {
    // The vectors are read inside the fake because they may be locals of the caller. The order is
    // shooter position, shooter velocity, target position, target velocity.
    for (const u32 at : {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32}) rows.push_back(Row(at, 0));
    speeds.push_back(c.f[1]);
    SetRow(c.r8.u32, 0, {10, 20, 30, 1});  // the speed takes the seventh position
    c.r3.u64 = met;
  });
  const u32 out = env.Alloc(16);
  for (const u32 m : {1u, 0u}) {
    rows.clear();
    met = m;
    EXPECT_EQ(flow::ComputeAimVector(g, owner, 3, target, 4, 5.0f, out), m != 0);
    EXPECT_EQ(rows, (std::vector<Vec>{{4, 5, 6, 1}, {2, 0, 0, 0}, {4, 5, 6, 1}, {0, 0, 0, 0}}));
    // 10 - 4, 20 - 5, 30 - 6 and 1 - 1. The aim is written this way for both answers, so a false
    // result still leaves a usable direction.
    EXPECT_EQ(Row(out, 0), (Vec{6, 15, 24, 0}));
  }
  // Unlike rows, this list is not cleared between the two runs, so it holds one speed from each.
  EXPECT_EQ(speeds, (std::vector<double>{5.0, 5.0}));
}

}  // namespace
}  // namespace corvale::guest::script
