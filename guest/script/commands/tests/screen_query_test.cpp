// The screen query over the scene renderer's projection of a point, a faked
// projection of bounds and a faked meeting point of a shot from the camera.
#include "guest/script/commands/tests/query_fixture.h"
#include "guest/script/flow/routines.h"

namespace corvale::guest::script::commands::testing {
namespace {

constexpr u32 kUntouched = 0xDEADBEEF;

class ScreenQueryTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::ProjectNodeBounds), "bounds").Does([this](PPCContext& c, u8*) {
      bounds_calls.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      PutVec(c.r6.u32, bounds_centre);
      if (bounds_visible) PutVec(c.r7.u32, bounds_extent);
      c.r3.u64 = bounds_visible ? 1 : 0;
    });
    env.FakeAt(AddressOf(guest::script::flow::routine::ComputeInterceptPoint), "meet").Does([this](PPCContext& c, u8*) {
      meet_args = {GetVec(c.r3.u32), GetVec(c.r4.u32), GetVec(c.r5.u32), GetVec(c.r6.u32)};
      meet_speed = static_cast<float>(c.f[1]);
      PutVec(c.r8.u32, meet_point);
      c.r3.u64 = 1;
    });
    object = NewObject(Identity({-2.0f, 1.5f, 6.0f, 1}));
    g.Write<float>(object + 368, 2.5f);
    g.Write<float>(object + 372, 1.3f);
    AddPoint(object, "muzzle", 2, Identity(muzzle));
    query = env.Alloc(sizeof(ObjectScreenQuery));
    g.Write<u32>(query + offsetof(ObjectScreenQuery, object), object);
    g.Write<u32>(query + offsetof(ObjectScreenQuery, camera) + 8, kViewCode);
    SetName(query + offsetof(ObjectScreenQuery, point_name), "muzzle");
    g.Write<u32>(query + offsetof(ObjectScreenQuery, height), Element(height));
    for (u32 at = 24; at < 44; at += 4) g.Write<u32>(result_record + at, kUntouched);
  }

  void Set(u32 kind, u8 normalise = 0, u8 bounds = 0, u32 source = 0) {
    g.Write<u32>(query + offsetof(ObjectScreenQuery, kind), kind);
    g.Write<u8>(query + offsetof(ObjectScreenQuery, normalise), normalise);
    g.Write<u8>(query + offsetof(ObjectScreenQuery, bounds), bounds);
    g.Write<u32>(query + offsetof(ObjectScreenQuery, point_source), source);
  }
  float Run() { return g.Call(routine::ObjectScreenQueryEvaluate, query); }

  static float HalfX() { return std::fabs(kPlane2 + kPlane3) * kHalf; }
  static float HalfY() { return std::fabs(kPlane4 + kPlane5) * kHalf; }
  // The camera's projection, as the scene renderer computes it: x, y, depth
  // and whether it lies on the screen.
  static std::pair<Vec, bool> Project(const Vec& p) {
    const Matrix m{Vec{kClipX, 0, 0, 0}, Vec{0, kClipY, 0, 0}, Vec{0, 0, kClipZ, 1}, Vec{0, 0, kClipDepth, kClipW}};
    float clip[4];
    for (u32 l = 0; l < 4; ++l) clip[l] = ((p[0] * m[0][l] + p[1] * m[1][l]) + p[2] * m[2][l]) + m[3][l];
    const float q = kOne / clip[3];
    const float sx = (clip[0] * q) * (std::fabs(kPlane2 + kPlane3) * kHalf);
    const float sy = (clip[1] * q) * (kHalf * std::fabs(kPlane4 + kPlane5));
    const bool on = q >= 0 && std::fabs(sx) <= HalfX() && std::fabs(sy) <= HalfY();
    return {Vec{sx, sy, clip[2], 0}, on};
  }
  Vec Raised() const { return {muzzle[0], muzzle[1], muzzle[2] + height, muzzle[3]}; }

  struct BoundsCall {
    u32 record, view, node;
  };
  std::vector<BoundsCall> bounds_calls;
  Vec bounds_centre{120.5f, -40.25f, 0.8f, 0}, bounds_extent{21.3f, 55.5f, 0, 0};
  bool bounds_visible = true;
  std::array<Vec, 4> meet_args{};
  float meet_speed = 0;
  Vec meet_point{0.7f, 0.35f, 9.0f, 1};
  Vec muzzle{3.7f, -1.9f, 11.3f, 1};
  float height = 0.45f;
  u32 object = 0, query = 0;
};

TEST_F(ScreenQueryTest, EveryKindWithAndWithoutNormalising) {
  const auto [point, on] = Project(Raised());
  ASSERT_TRUE(on);
  const float hx = HalfX(), hy = HalfY();
  // Each size is divided by the size factor times the half size, rounded to
  // single first: dividing by the exact product gives other bits here.
  ASSERT_NE(Bits(bounds_extent[0] / R(kSizeFactor * hx)), Bits(R(bounds_extent[0] / (static_cast<double>(kSizeFactor) * hx))));
  ASSERT_NE(Bits(bounds_extent[1] / R(kSizeFactor * hy)), Bits(R(bounds_extent[1] / (static_cast<double>(kSizeFactor) * hy))));
  for (const u8 n : {u8{0}, u8{1}}) {
    const auto x = [&](const Vec& s) { return n ? s[0] / hx : s[0]; };
    const auto y = [&](const Vec& s) { return n ? s[1] / hy : s[1]; };
    const float w = n ? bounds_extent[0] / R(kSizeFactor * hx) : bounds_extent[0];
    const float h = n ? bounds_extent[1] / R(kSizeFactor * hy) : bounds_extent[1];
    struct Case {
      u32 kind;
      float result;
      std::vector<float> record;  // +24 on; empty: untouched
    } cases[] = {
        {kScreenX, x(point), {}},
        {kScreenY, y(point), {}},
        {kScreenWidth, w, {}},
        {kScreenHeight, h, {}},
        {kScreenPoint, kOne, {x(point), y(point), point[2] * depth_scale}},
        {kScreenObjectSize, 2.5f * 1.3f, {}},
        {kScreenAll, kOne, {x(bounds_centre), y(bounds_centre), bounds_centre[2], w, h}},
        {7, kDefault, {}},
        {0xFFFFFFFF, kDefault, {}},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << "kind " << k.kind << " normalise " << int{n});
      for (u32 at = 24; at < 44; at += 4) g.Write<u32>(result_record + at, kUntouched);
      bounds_calls.clear();
      Set(k.kind, n);
      EXPECT_EQ(Bits(Run()), Bits(k.result));
      for (u32 i = 0; i < 5; ++i) {
        const u32 at = result_record + 24 + 4 * i;
        if (i < k.record.size()) {
          EXPECT_EQ(g.Read<u32>(at), Bits(k.record[i])) << "+" << 24 + 4 * i;
        } else {
          EXPECT_EQ(g.Read<u32>(at), kUntouched) << "+" << 24 + 4 * i;
        }
      }
      const bool by_bounds = k.kind == kScreenWidth || k.kind == kScreenHeight || k.kind == kScreenAll;
      ASSERT_EQ(bounds_calls.size(), by_bounds ? 1u : 0u);
      if (by_bounds) {
        EXPECT_EQ(bounds_calls[0].record, query);
        EXPECT_EQ(bounds_calls[0].view, camera + 4544);
        EXPECT_EQ(bounds_calls[0].node, object + 176);
      }
    }
  }
  // The half sizes came from a scratch view made from the camera's view with
  // the display-pixel bit (the projection makes its own without it).
  ASSERT_FALSE(extents_sources.empty());
  EXPECT_EQ(extents_sources[0], camera + 4544);
  EXPECT_EQ(extents_flags[0] & render::camera_view::kFlagDisplayPixels, render::camera_view::kFlagDisplayPixels);
  EXPECT_EQ(resets.size(), extents_sources.size());
}

TEST_F(ScreenQueryTest, TheBoundsByteReportsTheCentreOfTheBounds) {
  for (const u32 kind : {kScreenX, kScreenY, kScreenPoint}) {
    Set(kind, 1, 1);
    const float expected = kind == kScreenY ? bounds_centre[1] / HalfY() : kind == kScreenX ? bounds_centre[0] / HalfX() : kOne;
    EXPECT_EQ(Bits(Run()), Bits(expected)) << kind;
  }
  EXPECT_EQ(bounds_calls.size(), 3u);
  EXPECT_EQ(g.Read<u32>(result_record + 32), Bits(bounds_centre[2] * depth_scale));
}

TEST_F(ScreenQueryTest, MissingObjectCameraFrameOrVisibility) {
  Set(kScreenObjectSize);
  g.Write<u32>(query + offsetof(ObjectScreenQuery, camera) + 8, kNoCamera);
  EXPECT_EQ(Run(), 2.5f * 1.3f);  // the product needs no camera
  Set(kScreenX);
  EXPECT_EQ(Run(), kDefault);
  g.Write<u32>(query + offsetof(ObjectScreenQuery, camera) + 8, kViewCode);
  g.Write<u32>(query + offsetof(ObjectScreenQuery, object), 0);
  EXPECT_EQ(Run(), kDefault);
  Set(kScreenObjectSize);
  EXPECT_EQ(Run(), kDefault);
  EXPECT_TRUE(resets.empty());
  g.Write<u32>(query + offsetof(ObjectScreenQuery, object), object);

  // Behind the camera, then off the right edge: K0, nothing written.
  for (const Vec& at : {Vec{0, 0, -4, 1}, Vec{3000, 0, 10, 1}}) {
    AddPoint(object, "muzzle", 2, Identity(at));
    ASSERT_FALSE(Project({at[0], at[1], at[2] + height, 1}).second);
    Set(kScreenPoint);
    EXPECT_EQ(Run(), kZero);
    EXPECT_EQ(g.Read<u32>(result_record + 24), kUntouched);
  }
  AddPoint(object, "muzzle", 2, Identity(muzzle));
  bounds_visible = false;
  Set(kScreenAll);
  EXPECT_EQ(Run(), kZero);
  EXPECT_EQ(g.Read<u32>(result_record + 36), kUntouched);

  // Without a frame the results go nowhere and the answer is still K1.
  bounds_visible = true;
  NoFrame();
  for (const u32 kind : {kScreenPoint, kScreenAll}) {
    Set(kind);
    EXPECT_EQ(Run(), kOne);
  }
  EXPECT_EQ(g.Read<u32>(result_record + 24), kUntouched);
}

TEST_F(ScreenQueryTest, APointOnAVerticalEdgeIsOnTheScreen) {
  // w = z + kClipW = 4 and x kClipX = 4 put the point on the right edge; its
  // mirror on the left.
  g.Write<u32>(query + offsetof(ObjectScreenQuery, height), 0);
  for (const float side : {1.0f, -1.0f}) {
    AddPoint(object, "muzzle", 2, Identity({side * 4.0f / kClipX, 0, 4.0f - kClipW, 1}));
    Set(kScreenX, 1);
    EXPECT_EQ(Run(), side);
  }
}

TEST_F(ScreenQueryTest, WherePointSourceZeroTakesItsPoint) {
  // An empty name and a name the node does not hold both take the world
  // position (+304 row 3); the empty one asks the node nothing.
  const auto [world, on] = Project({-2.0f, 1.5f, 6.0f + height, 1});
  ASSERT_TRUE(on);
  Set(kScreenX);
  SetName(query + offsetof(ObjectScreenQuery, point_name), "");
  EXPECT_EQ(Bits(Run()), Bits(world[0]));
  EXPECT_TRUE(names_asked.empty());
  SetName(query + offsetof(ObjectScreenQuery, point_name), "nose");
  EXPECT_EQ(Bits(Run()), Bits(world[0]));
  EXPECT_EQ(names_asked, (std::vector<std::string>{"nose"}));
  EXPECT_TRUE(indexes_asked.empty());
  // Without a height element the point is not raised.
  g.Write<u32>(query + offsetof(ObjectScreenQuery, height), 0);
  SetName(query + offsetof(ObjectScreenQuery, point_name), "muzzle");
  EXPECT_EQ(Bits(Run()), Bits(Project(muzzle).first[0]));
}

TEST_F(ScreenQueryTest, PointSourceOneAimsAShotFromTheCamera) {
  const u32 motion = env.Alloc(16);
  PutVec(motion, {0.5f, -0.25f, 2.0f, 0});
  g.Write<u32>(query + offsetof(ObjectScreenQuery, speed), Element(40.0f));
  Set(kScreenY, 0, 0, 1);
  for (const bool moving : {false, true}) {
    g.Write<u32>(object + 748, moving ? motion : 0);
    EXPECT_EQ(Bits(Run()), Bits(Project(meet_point).first[1]));
    EXPECT_EQ(meet_args[0], eye);
    EXPECT_EQ(meet_args[1], (Vec{0, 0, 0, 0}));
    EXPECT_EQ(meet_args[2], muzzle);  // not raised
    EXPECT_EQ(meet_args[3], moving ? (Vec{0.5f, -0.25f, 2.0f, 0}) : (Vec{0, 0, 0, 0}));
    EXPECT_EQ(meet_speed, 40.0f);
  }
  // An empty name still goes to the node, and its index to slot 37 as it is.
  SetName(query + offsetof(ObjectScreenQuery, point_name), "");
  indexes_asked.clear();
  Run();
  EXPECT_EQ(names_asked.back(), "");
  EXPECT_EQ(indexes_asked, (std::vector<std::pair<u32, s32>>{{object, -1}}));
}

}  // namespace
}  // namespace corvale::guest::script::commands::testing
