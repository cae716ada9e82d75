// The matrix heading angle, the matrix component node Class520, the
// projected node bounds and the two FamilyF10Base step overrides, with their
// callees scripted and the title constants set to test values. Expected bits
// come from an exact rational reference (each step rounded to single once).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using Vec = std::array<float, 4>;

// Comparing bit patterns makes a result one rounding step away fail, and tells 0.0 from -0.0,
// which a float comparison treats as equal.
u32 Bits(float x) { return std::bit_cast<u32>(x); }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Shared base of the fixtures below. The constants it plants are deliberately distinct, so an
// expected 0.25 can only be the planted kFloatZero and not a zero left in a register. Derived
// fixtures call this SetUp first and then add their own constants and fakes.
class MatrixNodesTest : public guest::testing::GuestTest {
 public:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
    env.PutTitle<float>(guest::core::title::kCubeAngle, 1.5f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.01f);
    env.PutTitle<float>(guest::core::title::kMathConstInvAngleFactor, 57.29578f);
  }
  Vec Get(u32 at) const {
    Vec v;
    for (int i = 0; i < 4; ++i) v[i] = g.Read<float>(at + 4 * i);
    return v;
  }
  void Put(u32 at, const Vec& v) {
    for (int i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  // Fills a 64-byte block in row order, so element [r][c] lies at byte 16 * r + 4 * c. The list
  // may hold at most 16 values; a longer one would write past the block.
  u32 Matrix(std::initializer_list<float> values) {
    const u32 m = env.Alloc(64);
    u32 i = 0;
    for (const float v : values) g.Write<float>(m + 4 * i++, v);
    return m;
  }
};

TEST_F(MatrixNodesTest, HeadingAngleTakesTheLockBranchNearTheLockAngle) {
  struct Case {
    const char* name;
    float arcsine;
    bool lock;
  };
  // The lock test compares the distance between the arc sine's magnitude and 1.5 with 0.01. 1.5101
  // is 0.0101 away and takes the ordinary branch, 1.4921875 is 0.0078125 away and locks, and -1.5
  // locks because its sign is dropped. NaN locks too, since a "greater than the tolerance"
  // comparison is false for it.
  const Case cases[] = {
      {"far from the lock angle", 0.0f, false},
      {"just outside the tolerance", 1.5f + 0.0101f, false},
      {"at the tolerance", 1.5f - 0.0078125f, true},
      {"negative near the lock", -1.5f, true},
      {"not a number", kNaN, true},
  };
  std::vector<std::pair<double, double>> seen;
  env.FakeAt(AddressOf(guest::console::routine::ArcTangent2)).Does([&](PPCContext& c, u8*) {
    seen.emplace_back(c.f[1], c.f[2]);
    // The fake leaves a full double in the register, about 0.5236, so the caller's own rounding to
    // single becomes visible in the product near 30.
    c.f[1] = 0x1.0c152382d7365p-1;
  });
  float arcsine = 0;
  env.FakeAt(AddressOf(guest::math::routine::ClampedArcSine)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(static_cast<float>(c.f[1]), 0.375f);  // [1][2]
    c.f[1] = arcsine;
  });
  // [0][0] = 2, [0][2] = 3, [1][2] = 0.375, [2][0] = 5, [2][2] = 7.
  const u32 m = Matrix({2, 0, 3, 0, 0, 0, 0.375f, 0, 5, 0, 7, 0, 0, 0, 0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    arcsine = c.arcsine;
    const float r = env.Call<float>(AddressOf(routine::MatrixHeadingAngle), m);
    // single(single(r) x 57.29578): rounding r only with the product gives
    // 0x41F00000.
    EXPECT_EQ(Bits(r), 0x41F00001u);
    ASSERT_EQ(seen.size(), 1u);
    // The argument pair reveals the branch: the lock branch passes ([2][0], [0][0]) = (5, 2), the
    // ordinary one (-[0][2], [2][2]) = (-3, 7). The result can't tell them apart because the fake
    // returns the same angle for both.
    EXPECT_EQ(seen[0], c.lock ? std::pair(5.0, 2.0) : std::pair(-3.0, 7.0));
  }
}

// Builds one node and one object for it to refer to. In the node, +8 is the source, +12 the
// component, and +16 the start of an embedded reference that has its own vtable word. The callees
// answer 0.5, 0.75 and 0.875, and the fallback constant is 0.25, so each value returned by the
// node names the path that produced it.
class Class520Test : public MatrixNodesTest {
 public:
  void SetUp() override {
    MatrixNodesTest::SetUp();
    node = env.Alloc(36);
    g.Write<u32>(node + 28, 7);
    // The word at +24 holds the address of the embedded reference with its low bit set. Delete is
    // expected to pass the address of this word, not of the reference, to OwnedPtrReset.
    g.Write<u32>(node + 24, (node + 16) | 1);
    object = env.Alloc(256);
    // The object's matrix at +96: translation (1, 2, 3); [1][2] = 1.25.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(object + 96 + 4 * i, 10.0f + i);
    // Byte 24 is element 6, or [1][2], and bytes 48 to 56 are the first three lanes of row 3. The
    // remaining elements keep 10 + index, so the fourth lane of row 3 stays 25.
    g.Write<float>(object + 96 + 24, 1.25f);
    g.Write<float>(object + 96 + 48, 1.0f);
    g.Write<float>(object + 96 + 52, 2.0f);
    g.Write<float>(object + 96 + 56, 3.0f);
    // Returns whatever the test put in `referenced`, with 0 standing for an empty reference, and
    // counts the calls so a test can show that a source never looks it up.
    env.FakeAt(AddressOf(routine::OwnedRefGetAsClass67)).Does([this](PPCContext& c, u8*) {
      ++lookups;
      EXPECT_EQ(c.r3.u32, node + 16);
      EXPECT_EQ(c.r4.u32, 1u);
      c.r3.u64 = referenced;
    });
    env.FakeAt(AddressOf(guest::math::routine::ClampedArcSine)).Does([this](PPCContext& c, u8*) {
      arcsine_argument = static_cast<float>(c.f[1]);
      c.f[1] = 0.5;
    });
    env.FakeAt(AddressOf(routine::ComputeWrappedAngle)).Does([this](PPCContext& c, u8*) {
      // Keeps row 3 of the matrix it was given. Matching (1, 2, 3, 25) later proves that the
      // caller passed object + 96 and not the object itself.
      angle_matrix = Get(c.r3.u32 + 48);
      c.f[1] = 0.75;
    });
    env.FakeAt(AddressOf(routine::MatrixHeadingAngle)).Does([this](PPCContext& c, u8*) {
      angle_matrix = Get(c.r3.u32 + 48);
      c.f[1] = 0.875;
    });
  }
  float Evaluate(u32 source, u32 component) {
    g.Write<u32>(node + 8, source);
    g.Write<u32>(node + 12, component);
    return env.Call<float>(AddressOf(routine::Class520Evaluate), node);
  }
  u32 node = 0, object = 0, referenced = 0;
  int lookups = 0;
  float arcsine_argument = 0;
  Vec angle_matrix{};
};

TEST_F(Class520Test, ComponentsOfTheReferencedObjectsMatrix) {
  referenced = object;
  // Components 3 to 5 read lanes 0 to 2 of row 3 directly. Components 0, 1 and 2 go through
  // ComputeWrappedAngle, ClampedArcSine and MatrixHeadingAngle in that order.
  EXPECT_EQ(Evaluate(0, 3), 1.0f);
  EXPECT_EQ(Evaluate(0, 4), 2.0f);
  EXPECT_EQ(Evaluate(0, 5), 3.0f);
  EXPECT_EQ(Evaluate(0, 0), 0.75f);
  EXPECT_EQ(angle_matrix, (Vec{1.0f, 2.0f, 3.0f, 10.0f + 15}));
  // Component 1 hands the element above one to the clamped arc sine.
  EXPECT_EQ(Evaluate(0, 1), 0.5f);
  EXPECT_EQ(arcsine_argument, 1.25f);
  EXPECT_EQ(Evaluate(0, 2), 0.875f);
  // Component 6 and no target: the constant.
  EXPECT_EQ(Evaluate(0, 6), 0.25f);
  referenced = 0;
  EXPECT_EQ(Evaluate(0, 3), 0.25f);
}

TEST_F(Class520Test, FrameSourceAndOtherSources) {
  const u32 matrix = env.Alloc(64);
  Put(matrix + 48, {4.0f, 5.0f, 6.0f, 1.0f});
  const u32 arguments = env.Alloc(32);
  // Source 1 follows a chain: the stack head gives the frame, the frame's +12 the argument record,
  // and the record's +16 the matrix pointer. Component 4 then reads lane 1 of row 3, which is 5.
  g.Write<u32>(arguments + 16, matrix);
  const u32 frame = env.Alloc(32);
  g.Write<u32>(frame + 12, arguments);
  // Inside a frame whose argument holds a matrix.
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  EXPECT_EQ(Evaluate(1, 4), 5.0f);
  // No argument record, then no frame at all: the constant, nothing read.
  g.Write<u32>(frame + 12, 0);
  EXPECT_EQ(Evaluate(1, 4), 0.25f);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
  EXPECT_EQ(Evaluate(1, 4), 0.25f);
  // Source 2 ignores a set reference.
  referenced = object;
  // Cleared so that the count covers just the source 2 call below.
  lookups = 0;
  EXPECT_EQ(Evaluate(2, 3), 0.25f);
  EXPECT_EQ(lookups, 0);
  EXPECT_TRUE(env.traps().empty());
}

// Runs the delete twice on the same node, first with flag 0 and then with flag 1. That works
// because ObjectFree and OwnedPtrReset are fakes that leave the node's memory in place, which also
// lets the vtable words be read after the free.
TEST_F(Class520Test, DeleteResetsTheSlotAndFreesOnRequest) {
  FakeFunction& reset = env.FakeAt(AddressOf(guest::core::routine::OwnedPtrReset));
  FakeFunction& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class520Delete), node, 0u), node);
  EXPECT_EQ(free.calls().size(), 0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class520Delete), node, 1u), node);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(reset.calls()[0].r[0], node + 24);
  // Both the embedded reference at +16 and the node itself must end with the root vtable.
  EXPECT_EQ(g.Read<u32>(node + 16), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(node), guest::core::title::kRootVtable);
}

TEST_F(Class520Test, DescribeShowsTheReferenceOnlyForSourceZero) {
  std::vector<u32> texts;
  // Records the address of each appended text instead of its characters, so the expected lists
  // compare title addresses and don't depend on what the strings hold.
  env.FakeAt(AddressOf(guest::core::routine::StrCat)).Does([&](PPCContext& c, u8*) { texts.push_back(c.r4.u32); });
  FakeFunction& slot = env.AddFake("slot describe");
  const u32 vtable = env.Alloc(64);
  // Describe reaches the reference through entry 14 of the vtable at node + 16. The fake appends
  // nothing, so its call is checked separately and leaves no entry in `texts`.
  g.Write<u32>(vtable + 4 * 14, slot.address());
  g.Write<u32>(node + 16, vtable);
  const u32 text = env.Alloc(64);
  namespace ct = guest::core::title;
  namespace st = guest::script::title;
  g.Write<u32>(node + 8, 0);
  env.Call(AddressOf(routine::Class520Describe), node, text);
  EXPECT_EQ(texts, (std::vector<u32>{ct::kLanguageUnknownText, st::kOpenText, st::kCloseText, ct::kPathSeparators,
                                     ct::kLanguageUnknownText}));
  ASSERT_EQ(slot.calls().size(), 1u);
  EXPECT_EQ(slot.calls()[0].r[0], node + 16);
  EXPECT_EQ(slot.calls()[0].r[1], text);
  texts.clear();
  g.Write<u32>(node + 8, 1);
  env.Call(AddressOf(routine::Class520Describe), node, text);
  // With source 1, the open and close texts drop out and the other three remain in the same order.
  EXPECT_EQ(texts, (std::vector<u32>{ct::kLanguageUnknownText, ct::kPathSeparators, ct::kLanguageUnknownText}));
}

// Sets up a node with a known transform and local box, and a projection that returns its input as
// the screen point. The expected centre and extent can therefore be worked out from the transform
// alone. The running minimum starts at 1000 and the maximum at -1000, so the first corner replaces
// both.
class ProjectBoundsTest : public MatrixNodesTest {
 public:
  void SetUp() override {
    MatrixNodesTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1000.0f);
    env.PutTitle<float>(guest::core::title::kBoxHigh, -1000.0f);
    for (u32 k = 0; k < 3; ++k) {
      const u32 control = k == 0 ? guest::script::title::kSplatXControl
                          : k == 1 ? guest::script::title::kSplatYControl
                                   : guest::script::title::kSplatZControl;
      // Each 16-byte permute control repeats the four byte indices of word k. For k = 1 it is 4,
      // 5, 6, 7 four times over, which copies lane 1 into every lane.
      for (u32 b = 0; b < 16; ++b) env.PutTitle<u8>(control + b, static_cast<u8>(4 * k + b % 4));
    }
    node = env.Alloc(256);
    const u32 vtable = env.Alloc(128);
    FakeFunction& refresh = env.AddFake("refresh").Does([this](PPCContext&, u8*) { ++refreshes; });
    // The refresh is entry 26 of the node's vtable. Bit 0x0004 of the halfword at node + 200 turns
    // it on, as the two tests below show.
    g.Write<u32>(vtable + 4 * 26, refresh.address());
    g.Write<u32>(node, vtable);
    Put(node + 128, {1.1f, 0.3f, 0.7f, 0.0f});
    Put(node + 144, {0.2f, 0.9f, 0.1f, 0.0f});
    Put(node + 160, {0.6f, 0.4f, 1.3f, 0.0f});
    Put(node + 176, {0.5f, -0.25f, 2.1f, 1.0f});
    env.FakeAt(AddressOf(guest::render::routine::SlottedNodeComputeBounds)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, node);
      Put(c.r4.u32, {-1.3f, -1.3f, -1.3f, 1.0f});
      Put(c.r4.u32 + 16, {1.7f, 0.9f, 2.5f, 1.0f});
    });
    // The projection hands the point on and answers the scripted flags.
    env.FakeAt(AddressOf(guest::render::routine::ProjectPointToScreen)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, view);
      EXPECT_EQ(c.r6.s32, -1);
      EXPECT_EQ(c.r7.s32, -1);
      points.push_back(Get(c.r4.u32));
      Put(c.r5.u32, Get(c.r4.u32));
      const size_t i = points.size() - 1;
      // Call 0 is the centre and calls 1 to 8 are the corners, so corner k is answered on call k +
      // 1. Both 0x101 and 0x100 are nonzero words; only the low byte says whether the point
      // projected, and a caller testing the whole register would count every corner.
      c.r3.u64 = i == 0 ? 0 : (projected >> (i - 1)) & 1 ? 0x101 : 0x100;
    });
    centre = env.Alloc(16);
    extent = env.Alloc(16);
    // Filler values that show whether the routine wrote the extent at all.
    Put(extent, {-7.0f, -7.0f, -7.0f, -7.0f});
  }
  u32 Run() { return env.Call<u32>(AddressOf(routine::ProjectNodeBounds), 0xDEADBEEFu, view, node, centre, extent); }
  u32 node = 0, centre = 0, extent = 0, view = 0x5000;
  u32 projected = 0;  // bit k: corner k projects
  int refreshes = 0;
  std::vector<Vec> points;
};

TEST_F(ProjectBoundsTest, CentreAndExtentRoundEveryStep) {
  g.Write<u16>(node + 200, 0x0004);
  // Only corner 4 projects. One is enough for a result of 1, even though the centre itself was
  // answered with 0.
  projected = 0x10;
  EXPECT_EQ(Run(), 1u);
  // One refresh for each of the nine transformed points.
  EXPECT_EQ(refreshes, 9);
  ASSERT_EQ(points.size(), 9u);
  // T(c) with c = (B + A) x 0.5, each product and sum rounded apart (fused
  // would give 0x3F851EB9, 0xBE051EB6).
  const Vec c = Get(centre);
  // The local centre is (0.2, -0.2, 0.6). Lane 0 is 0.2 x 1.1 - 0.2 x 0.2 + 0.6 x 0.6 + 0.5 =
  // 1.04, and lanes 1 and 2 come to -0.13 and 3 in the same way.
  EXPECT_EQ(Bits(c[0]), 0x3F851EB8u);
  EXPECT_EQ(Bits(c[1]), 0xBE051EB4u);
  EXPECT_EQ(Bits(c[2]), 0x40400000u);
  EXPECT_EQ(Bits(c[3]), 0x3F800000u);
  // Every corner widens the bounds, projected or not; the depth lane is the
  // replacement value, and the fourth lane starts like the others.
  const Vec e = Get(extent);
  // The extent is maximum less minimum, not half of it. The box sides are 3, 2.2 and 3.8, so lane
  // 0 is 3 x 1.1 + 2.2 x 0.2 + 3.8 x 0.6 = 6.02 and lane 1 is 4.4. The depth lane would be 7.26 if
  // the corners' own depths were used.
  EXPECT_EQ(Bits(e[0]), 0x40C0A3D8u);
  EXPECT_EQ(Bits(e[1]), 0x408CCCCCu);
  EXPECT_EQ(e[2], 0.0f);
  EXPECT_EQ(e[3], 0.0f);
}

// The centre is written before the outcome is known, so it is valid even when the result is 0; the
// extent is written only on success.
TEST_F(ProjectBoundsTest, NoCornerProjectedLeavesTheExtent) {
  projected = 0;
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(points.size(), 9u);
  EXPECT_EQ(Get(extent), (Vec{-7.0f, -7.0f, -7.0f, -7.0f}));
  EXPECT_EQ(Bits(Get(centre)[0]), 0x3F851EB8u);
}

// Scripts every callee of the two step overrides. The drive path goes from object to owner at +4,
// then to the body and the handle's target, and ends in two body vtable calls: "report" at entry
// 25 gives the current velocities and "take" at entry 33 receives the differences. `log` records
// the order of these steps.
class StepOverridesTest : public MatrixNodesTest {
 public:
  void SetUp() override {
    MatrixNodesTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.7f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.7f);
    // SetUp also runs again in the middle of a test, so state that a case may have changed has to
    // be restored here. `step_position` and `reported_linear` are not restored.
    body_found = true;
    handle = 0x00020009;
    log.clear();
    object = env.Alloc(64);
    owner = env.Alloc(1024);
    g.Write<u32>(object + 4, owner);
    Put(owner + 304 + 48, {0.5f, 0.0f, 0.0f, 1.0f});
    body = env.Alloc(2048);
    target = env.Alloc(256);
    // The low part of the handle, 9, picks the table entry, and the target repeats the full handle
    // at +68. 0x00030009 reaches the same entry but fails that comparison, which makes it stale.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, target);
    g.Write<u32>(target + 68, 0x00020009);
    g.Write<u8>(target + 152, 0x10);
    body_vtable = env.Alloc(256);
    g.Write<u32>(body, body_vtable);
    FakeFunction& report = env.AddFake("report").Does([this](PPCContext& c, u8*) {
      log.push_back("report");
      EXPECT_EQ(c.r4.u32, 0u);
      Put(c.r5.u32, reported_linear);
      Put(c.r6.u32, {0.1f, 0.2f, 0.3f, 0.0f});
    });
    FakeFunction& take = env.AddFake("take").Does([this](PPCContext& c, u8*) {
      log.push_back("take");
      EXPECT_EQ(c.r4.u32, 0u);
      linear = Get(c.r5.u32);
      angular = Get(c.r6.u32);
    });
    g.Write<u32>(body_vtable + 4 * 25, report.address());
    g.Write<u32>(body_vtable + 4 * 33, take.address());
    env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, owner + 176);
      c.r3.u64 = 0x7700;
    });
    env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, 0x7700u);
      c.r3.u64 = body_found ? body : 0;
    });
    env.FakeAt(AddressOf(routine::FirstTargetHandle)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, owner);
      g.Write<u32>(c.r3.u32, handle);
    });
    env.FakeAt(AddressOf(routine::UpdateOffsetMatrix)).Does([this](PPCContext& c, u8*) {
      log.push_back("step matrix");
      EXPECT_EQ(c.r3.u32, object);
      EXPECT_EQ(c.r4.u32, 3u);
      // Copies the owner's first three rows, so the step matrix differs from the owner's only in
      // row 3, which each test chooses.
      for (u32 i = 0; i < 48; i += 4) g.Write<u32>(c.r5.u32 + i, g.Read<u32>(owner + 304 + i));
      Put(c.r5.u32 + 48, step_position);
    });
    env.FakeAt(AddressOf(routine::GetRefreshedSubobject)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, owner);
      c.r3.u64 = owner + 304;
    });
    // Writes no product. The axis and angle come from the MatrixToAxisAngle fake whatever the
    // rotation is.
    env.FakeAt(AddressOf(guest::math::routine::Mat33MultiplyTranspose)).Does([this](PPCContext& c, u8*) {
      log.push_back("dots");
      EXPECT_EQ(c.r5.u32, owner + 304);
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixToAxisAngle)).Does([this](PPCContext& c, u8*) {
      Put(c.r4.u32, {0.3f, 1.3f, -0.9f, 0.0f});
      g.Write<float>(c.r5.u32, 1.3f);
    });
  }
  // Gives the case lambdas, which hold just a StepOverridesTest reference, a public way to guest
  // memory.
  Guest& Mem() { return g; }
  void Drive(s32 t = 3) { env.Call(AddressOf(routine::StepDriveBodyVelocity), object, static_cast<u32>(t)); }
  u32 object = 0, owner = 0, body = 0, body_vtable = 0, target = 0, handle = 0x00020009;
  bool body_found = true;
  Vec step_position = {1.5f, -2.0f, 0.25f, 1.0f};
  Vec reported_linear = {0.25f, 0.5f, -0.125f, 0.0f};
  Vec linear{}, angular{};
  std::vector<std::string> log;
};

TEST_F(StepOverridesTest, DriveHandsTheVelocityDifferenceOver) {
  Drive();
  EXPECT_EQ(log, (std::vector<std::string>{"step matrix", "dots", "report", "take"}));
  // (row 3 - P) x single(1 / single(3 x 0.7)) less the reported vector.
  EXPECT_EQ(Bits(linear[0]), 0x3E679E7Cu);
  EXPECT_EQ(Bits(linear[1]), 0xBFB9E79Fu);
  EXPECT_EQ(Bits(linear[2]), 0x3E79E79Fu);
  EXPECT_EQ(linear[3], 0.0f);
  // A x single(0.7 x 1.3) less the reported vector (an unrounded factor
  // gives 0x3F7BA5E1 in lane 1).
  EXPECT_EQ(Bits(angular[0]), 0x3E3126EAu);
  EXPECT_EQ(Bits(angular[1]), 0x3F7BA5E3u);
  EXPECT_EQ(Bits(angular[2]), 0xBF8F3B64u);
}

TEST_F(StepOverridesTest, DriveWithTheOwnersMatrixHandsTheNegatedReport) {
  // Row 3 equals the owner's, so the displacement is zero and only the subtraction of the reported
  // vector is left.
  step_position = {0.5f, 0.0f, 0.0f, 1.0f};
  reported_linear = {0.25f, -0.5f, 2.0f, 0.0f};
  Drive();
  EXPECT_EQ(linear, (Vec{-0.25f, 0.5f, -2.0f, 0.0f}));
}

TEST_F(StepOverridesTest, DriveEarlyExitsAndAZeroStep) {
  struct Case {
    const char* name;
    std::function<void(StepOverridesTest&)> set_up;
  };
  // The flag byte 0x45 has neither 0x10 nor 0x02 set, the two bits that drive, though other bits
  // are on. An empty log means each exit comes before the step matrix is even computed.
  const Case cases[] = {
      {"no body", [](StepOverridesTest& t) { t.body_found = false; }},
      {"no handle", [](StepOverridesTest& t) { t.handle = 0; }},
      {"stale handle", [](StepOverridesTest& t) { t.handle = 0x00030009; }},
      {"target not driven", [](StepOverridesTest& t) { t.Mem().Write<u8>(t.target + 152, 0x45); }},
      {"body held", [](StepOverridesTest& t) { t.Mem().Write<u16>(t.body + 1904, 0x0002); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.set_up(*this);
    Drive();
    EXPECT_TRUE(log.empty());
  }
  // Target bit 0x02 alone drives too; a step of 0 gives infinite factors.
  SetUp();
  g.Write<u8>(target + 152, 0x02);
  // Replaces the SetUp fake, which insists on a step of 3.
  env.FakeAt(AddressOf(routine::UpdateOffsetMatrix)).Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 0u);
    for (u32 i = 0; i < 48; i += 4) g.Write<u32>(c.r5.u32 + i, g.Read<u32>(owner + 304 + i));
    Put(c.r5.u32 + 48, step_position);
  });
  Drive(0);
  // 1 / (0 x 0.7) is positive infinity, so each lane takes the sign of its displacement: +1 in
  // lane 0 and -2 in lane 1.
  EXPECT_TRUE(std::isinf(linear[0]) && linear[0] > 0);
  EXPECT_TRUE(std::isinf(linear[1]) && linear[1] < 0);
  EXPECT_TRUE(std::isnan(linear[3]));  // 0 x infinity
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(StepOverridesTest, SnapPutsTheOwnerBackForSmallMoves) {
  const u32 step_object = env.Alloc(128);
  g.Write<u32>(owner + 748, step_object);
  FakeFunction& adjust = env.FakeAt(AddressOf(routine::FollowPathHeight));
  Vec handed{};
  env.FakeAt(AddressOf(routine::ComputeVectorState)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, object);
    EXPECT_EQ(c.r4.u32, 3u);
    // Row 3 of the matrix handed on is where a snap shows: it holds either the owner's position or
    // the step's.
    handed = Get(c.r5.u32 + 48);
  });
  // K_SNAP = single(0.3 x 0.3): a move of exactly 0.3 snaps, one a step
  // longer keeps the step, and so does NaN (not greater).
  const float snap = 0.3f * 0.3f;
  env.PutTitle<float>(guest::world::title::kGjkTolerance, snap);
  // The fourth lane is 7 here and 1 in the step. Snapping despite that gap of 6 shows that the
  // lane takes no part in the distance, though it is copied with the row.
  Put(owner + 304 + 48, {0.5f, 0.0f, 0.0f, 7.0f});
  struct Case {
    float x;
    bool snaps;
  };
  const Case cases[] = {{0.5f + 0.3f, true}, {std::nextafter(0.5f + 0.3f, 1.0f), false}, {kNaN, true}, {0.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    step_position = {c.x, 0.0f, 0.0f, 1.0f};
    env.Call(AddressOf(routine::StepSnapSmallMove), object, 3u);
    if (c.snaps) {
      EXPECT_EQ(handed, (Vec{0.5f, 0.0f, 0.0f, 7.0f}));  // all 16 bytes of the owner's row
    } else {
      EXPECT_EQ(handed, step_position);
    }
  }
  // The four runs above leave bit 0x2 at step_object + 96 clear, and this bit alone decides
  // whether FollowPathHeight runs.
  EXPECT_EQ(adjust.calls().size(), 0u);
  g.Write<u32>(step_object + 96, 0x2);
  env.Call(AddressOf(routine::StepSnapSmallMove), object, 3u);
  ASSERT_EQ(adjust.calls().size(), 1u);
  EXPECT_EQ(adjust.calls()[0].r[0], object);
}

}  // namespace
}  // namespace corvale::guest::script
