// The compound shape's queries over its children and those forwarded to one
// child, against the children's own answers. The children are stand-ins whose
// answers come from their own words (+160 on), so one table serves them all.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"

namespace corvale::guest::world::testing {
namespace {

using guest::testing::FakeFunction;
namespace routine = guest::world::routine;

// A stand-in child's answers.
constexpr u32 kRadius = 160, kVolume = 164, kTriangles = 168, kWeight = 172, kHit = 176, kInertia = 192,
              kExtreme = 208, kCentre = 224;

// Builds one compound over fake children that share a single method table. A test adds children,
// writes their answers into their own words, calls Attach, then calls a compound routine; the
// fakes compute from those words and note in `seen` what they were handed, so a test can check
// both the arguments going down and the results coming back.
class CompoundQueryTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    env.PutTitle<float>(guest::core::title::kBoxHigh, -1.0e30f);
    const auto self = [](PPCContext& c) { return c.r3.u32; };
    const auto fake = [&](const char* name, std::function<void(PPCContext&, Guest&)> act) {
      // `act` is captured by value because the fake runs long after SetUp's locals are gone.
      return env.AddFake(name).Does([act](PPCContext& c, u8* base) {
                 Guest guest(c, base);
                 act(c, guest);
               }).address();
    };
    std::vector<std::pair<u32, u32>> slots = {
        {22, fake("radius", [=, this](PPCContext& c, Guest& m) { c.f[1] = m.Read<float>(self(c) + kRadius); })},
        {34, fake("volume", [=, this](PPCContext& c, Guest& m) { c.f[1] = m.Read<float>(self(c) + kVolume); })},
        // out = mass * the child's own vector
        {33, fake("inertia",
                  [=, this](PPCContext& c, Guest& m) {
                    // Lanes 0 to 2 are written and lane 3 is left alone, so the 42 the inertia
                    // test plants there can survive.
                    for (u32 i = 0; i < 3; ++i) {
                      m.Write<float>(c.r5.u32 + 4 * i, float(c.f[1]) * m.Read<float>(self(c) + kInertia + 4 * i));
                    }
                  })},
        // a cube of half-size `radius` about the world position
        {23, fake("bounds",
                  [=, this](PPCContext& c, Guest& m) {
                    const float r = m.Read<float>(self(c) + kRadius);
                    for (u32 i = 0; i < 3; ++i) {
                      // The frame's position is its fourth row, at +48. The box's low corner goes
                      // to +0 and its high corner to +16.
                      const float p = m.Read<float>(c.r5.u32 + 48 + 4 * i);
                      m.Write<float>(c.r4.u32 + 4 * i, p - r);
                      m.Write<float>(c.r4.u32 + 16 + 4 * i, p + r);
                    }
                  })},
        // the world position plus the child's own offset
        {39, fake("extreme",
                  [=, this](PPCContext& c, Guest& m) {
                    seen.push_back(c.r4.u32);
                    for (u32 i = 0; i < 4; ++i) {
                      // The offset is added without being turned by the frame, so the expected
                      // points are plain sums.
                      m.Write<float>(c.r6.u32 + 4 * i, m.Read<float>(c.r5.u32 + 48 + 4 * i) +
                                                           m.Read<float>(self(c) + kExtreme + 4 * i));
                    }
                  })},
        // n triangles (t, 0, 0), (0, 1, 0), (0, 0, 1) in the child's frame
        {35, fake("triangles",
                  [=, this](PPCContext& c, Guest& m) {
                    seen.push_back(c.r5.u32);
                    const u32 buffer = c.r4.u32;
                    const s32 n = m.Read<s32>(self(c) + kTriangles);
                    for (s32 t = 0; t < n; ++t) {
                      // Triangles start at +80 and take 48 bytes: three 16-byte vertices. The fake
                      // fills from index 0 whatever the buffer held before.
                      const u32 at = buffer + 80 + 48 * u32(t);
                      for (u32 k = 0; k < 12; ++k) m.Write<float>(at + 4 * k, 0.0f);
                      m.Write<float>(at, float(t));
                      m.Write<float>(at + 16 + 4, 1.0f);
                      m.Write<float>(at + 32 + 8, 1.0f);
                    }
                    // The count is stored, not added to, so two children writing straight into one
                    // buffer would leave the second's count alone; merging is the compound's work.
                    m.Write<s32>(buffer + 68, n);
                    m.Write<float>(c.r7.u32, m.Read<float>(self(c) + kWeight));
                    for (u32 i = 0; i < 4; ++i) m.Write<float>(c.r8.u32 + 4 * i, m.Read<float>(self(c) + kCentre + 4 * i));
                  })},
        // ray: point = the local start, normal (1, 0, 0), parameter 0.25
        {18, fake("ray",
                  [=, this](PPCContext& c, Guest& m) {
                    // Raw words are kept so that floats and the query's address fit one vector; F
                    // turns the float entries back.
                    seen = {m.Read<u32>(c.r4.u32), m.Read<u32>(c.r4.u32 + 4), m.Read<u32>(c.r4.u32 + 8),
                            m.Read<u32>(c.r4.u32 + 32), c.r5.u32};
                    Answer(m, c.r4.u32, c.r6.u32, c.r7.u32, c.r8.u32);
                    // The hit word is returned as it stands, so a test can give a value other than
                    // 1 and see what the compound makes of it.
                    c.r3.u64 = m.Read<u32>(self(c) + kHit);
                  })},
        {19, fake("sweep",
                  [=, this](PPCContext& c, Guest& m) {
                    seen = {m.Read<u32>(c.r4.u32), m.Read<u32>(c.r4.u32 + 4), m.Read<u32>(c.r4.u32 + 8),
                            m.Read<u32>(c.r4.u32 + 12), m.Read<u32>(c.r5.u32), m.Read<u32>(c.r5.u32 + 48), c.r6.u32};
                    Answer(m, c.r5.u32, c.r7.u32, c.r8.u32, c.r9.u32);
                    c.r3.u64 = m.Read<u32>(self(c) + kHit);
                  })},
        // batch: notes the spheres' x, the motions' start x and the context's
        // position, then scribbles over the context's matrix
        {20, fake("batch",
                  [=, this](PPCContext& c, Guest& m) {
                    // The context's matrix begins at +32, so its position row is at +80: entries 1
                    // and 2 are that position's x and y.
                    seen = {c.r4.u32, m.Read<u32>(c.r8.u32 + 80), m.Read<u32>(c.r8.u32 + 84), c.r7.u32};
                    for (u32 i = 0; i < c.r4.u32; ++i) {
                      seen.push_back(m.Read<u32>(c.r5.u32 + 16 * i));
                      seen.push_back(m.Read<u32>(c.r6.u32 + 64 * i));
                    }
                    // The overwrite comes after the matrix has been noted. It makes the later byte
                    // comparison depend on the compound restoring the matrix itself.
                    for (u32 k = 0; k < 16; ++k) m.Write<float>(c.r8.u32 + 32 + 4 * k, 99.0f);
                    c.r3.u64 = m.Read<u32>(self(c) + kHit);
                  })},
    };
    const u32 one = ObjectWithSlots(slots);
    // This first object serves just to get a table built; AddChild points its children at the same
    // table.
    child_table = g.Read<u32>(one);
    // Slot 34 of the compound's own table leads to the real volume routine, so a call through it
    // yields the children's sum.
    compound = ObjectWithSlots({{34, AddressOf(routine::CompoundShapeGetVolume)}}, 256);
  }
  // The fakes call this on a miss as well, so the miss cases also check that the compound keeps a
  // child's leftovers out of the caller's outputs.
  static void Answer(Guest& m, u32 record, u32 point, u32 normal, u32 parameter) {
    for (u32 i = 0; i < 3; ++i) m.Write<float>(point + 4 * i, m.Read<float>(record + 4 * i));
    for (u32 i = 0; i < 3; ++i) m.Write<float>(normal + 4 * i, i == 0 ? 1.0f : 0.0f);
    m.Write<float>(parameter, 0.25f);
  }
  static float F(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // A child at `position`; `turned` turns its frame a quarter about z
  // (x goes to y).
  u32 AddChild(const V4& position, bool turned = false) {
    const u32 child = env.Alloc(288);
    g.Write<u32>(child, child_table);
    // The rows are the images of the child's axes, so a turned child at p takes local (x, y) to
    // (p.x - y, p.y + x). At (10, 0, 0), local (3, 0, 0) becomes (10, 3, 0).
    PutVec(child + 16, turned ? V4{0, 1, 0, 0} : V4{1, 0, 0, 0});
    PutVec(child + 32, turned ? V4{-1, 0, 0, 0} : V4{0, 1, 0, 0});
    PutVec(child + 48, {0, 0, 1, 0});
    // The fourth lane is set to 1 here whatever the caller gave.
    PutVec(child + 64, {position[0], position[1], position[2], 1});
    children.push_back(child);
    return child;
  }
  // Takes a snapshot of `children`: adding to or clearing the list changes nothing in the compound
  // until this runs again.
  void Attach() {
    const u32 array = CountedWords(u32(children.size()));
    for (u32 i = 0; i < children.size(); ++i) g.Write<u32>(array + 4 * i, children[i]);
    g.Write<u32>(compound + offsetof(CompoundShape, parts), array);
  }
  u32 Query(s32 index) {
    const u32 query = env.Alloc(16);
    // The child's index sits at +8 and is signed, which lets a test ask for -1.
    g.Write<s32>(query + 8, index);
    return query;
  }
  u32 child_table = 0, compound = 0;
  std::vector<u32> children;
  // Some fakes append to this and others replace it, so tests that make several calls clear it
  // before each one.
  std::vector<u32> seen;
};

TEST_F(CompoundQueryTest, RadiusVolumeInertiaAndBoundsCombineTheChildren) {
  // No children: zero radius and volume, the empty box.
  Attach();
  EXPECT_EQ(env.Call<float>(AddressOf(routine::CompoundShapeGetBoundingRadius), compound), 0.0f);
  EXPECT_EQ(env.Call<float>(AddressOf(routine::CompoundShapeGetVolume), compound), 0.0f);
  const u32 box = env.Alloc(32);
  env.Call(AddressOf(routine::CompoundShapeGetBounds), compound, box, Frame());
  // With no children the box is inside out, low above high, so a minimum and maximum taken against
  // a real box would give that box.
  ExpectNear(GetVec(box), {1e30f, 1e30f, 1e30f});
  ExpectNear(GetVec(box + 16), {-1e30f, -1e30f, -1e30f});

  children.clear();
  const struct {
    V4 position;
    float radius, volume;
    V4 inertia;
  } parts[] = {{{3, 4, 0}, 1, 2, {1, 2, 3}}, {{0, 0, -7}, 0.5f, 6, {4, 5, 6}}, {{1, 0, 0}, 2, 4, {0, 0, 1}}};
  for (const auto& p : parts) {
    const u32 child = AddChild(p.position);
    g.Write<float>(child + kRadius, p.radius);
    g.Write<float>(child + kVolume, p.volume);
    PutVec(child + kInertia, p.inertia);
  }
  Attach();
  // The reach of a child is its distance from the origin plus its radius: 5 + 1 = 6, 7 + 0.5 = 7.5
  // and 1 + 2 = 3. The largest wins.
  EXPECT_FLOAT_EQ(env.Call<float>(AddressOf(routine::CompoundShapeGetBoundingRadius), compound), 7.5f);
  EXPECT_FLOAT_EQ(env.Call<float>(AddressOf(routine::CompoundShapeGetVolume), compound), 12.0f);

  const u32 inertia = env.Alloc(16);
  g.Write<float>(inertia + 12, 42.0f);
  env.Call(AddressOf(routine::CompoundShapeComputeInertia), compound, 0u, inertia, 24.0f);
  V4 expected{0, 0, 0, 42};
  for (const auto& p : parts) {
    // The mass of 24 is shared out by volume as 4, 12 and 8. A lane adds the mass times the square
    // of the same position lane, so lane 0 is (4 + 36) + (48 + 0) + (0 + 8) = 96.
    const float m = p.volume / 12.0f * 24.0f;
    for (u32 i = 0; i < 3; ++i) expected[i] += m * p.inertia[i] + m * p.position[i] * p.position[i];
  }
  ExpectNear(GetVec(inertia), expected, 1e-3f);
  EXPECT_EQ(g.Read<float>(inertia + 12), 42.0f) << "lane 3 untouched";

  env.Call(AddressOf(routine::CompoundShapeGetBounds), compound, box, Frame({10, 0, 0, 1}));
  // The frame moves the centres to (13, 4, 0), (10, 0, -7) and (11, 0, 0). The low x of 9 comes
  // from the third child (11 - 2) and the low z of -7.5 from the second, so the union has to look
  // at more than one child.
  ExpectNear(GetVec(box), {9, -2, -7.5f});
  ExpectNear(GetVec(box + 16), {14, 5, 2});
}

TEST_F(CompoundQueryTest, ExtremeChildPointKeepsTheSmallestProjection) {
  struct Case {
    const char* name;
    std::vector<V4> offsets;  // each child at the origin, its point at the offset
    V4 expected;
  };
  // The direction is +z, so z alone decides. In the tie both points have z = 5 and the x of 6
  // shows the first was kept. In the last case a running minimum that started at zero would take
  // neither offset, 4 or 6.
  const std::vector<Case> cases = {
      {"no children: the world position", {}, {5, 6, 7}},
      {"the smallest projection wins", {{0, 0, 3, 0}, {0, 0, -2, 0}, {0, 0, 1, 0}}, {5, 6, 5}},
      {"a tie keeps the earlier child", {{1, 0, -2, 0}, {2, 0, -2, 0}}, {6, 6, 5}},
      {"child 0 is taken even above zero", {{0, 0, 4, 0}, {0, 0, 6, 0}}, {5, 6, 11}},
  };
  const u32 direction = env.Alloc(16);
  PutVec(direction, {0, 0, 1, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    children.clear();
    for (const V4& offset : c.offsets) PutVec(AddChild({0, 0, 0, 1}) + kExtreme, offset);
    Attach();
    const u32 out = env.Alloc(16);
    env.Call(AddressOf(routine::CompoundShapeExtremeChildPoint), compound, direction, Frame({5, 6, 7, 1}), out);
    ExpectNear(GetVec(out), c.expected);
  }
}

TEST_F(CompoundQueryTest, CollectedTrianglesStopAt256AndEveryWeightCounts) {
  const u32 a = AddChild({0, 0, 0, 1}), b = AddChild({10, 0, 0, 1}, true);
  g.Write<s32>(a + kTriangles, 200);
  g.Write<s32>(b + kTriangles, 100);
  g.Write<float>(a + kWeight, 1.0f);
  g.Write<float>(b + kWeight, 3.0f);
  PutVec(a + kCentre, {4, 0, 0, 0});
  PutVec(b + kCentre, {0, 8, 0, 0});
  Attach();
  // Room for 256 triangles and one more, where the marker shows whether a 257th was written.
  const u32 buffer = env.Alloc(80 + 48 * 256 + 48), total = env.Alloc(16), centre = env.Alloc(16);
  g.Write<u32>(buffer + 80 + 48 * 256, 0xABCDEF01);  // just past the buffer's room
  env.Call(AddressOf(routine::CompoundShapeCollectTriangles), compound, buffer, 77u, Frame(), total, centre);
  // 200 + 100 is cut to 256, so 56 of b's triangles fit.
  EXPECT_EQ(g.Read<s32>(buffer + 68), 256);
  EXPECT_EQ(g.Read<u32>(buffer + 80 + 48 * 256), 0xABCDEF01u);
  EXPECT_EQ(seen, (std::vector<u32>{77, 77})) << "the pass-through argument";
  // Triangle 199 is a's last; 200 is b's first, (0,0,0),(0,1,0),(0,0,1) turned
  // a quarter and moved by 10 along x.
  ExpectNear(GetVec(buffer + 80 + 48 * 199), {199, 0, 0});
  ExpectNear(GetVec(buffer + 80 + 48 * 201), {10, 1, 0});
  // Vertex 1 of b's first triangle is (0, 1, 0); the quarter turn makes it (-1, 0, 0) and the
  // shift makes it (9, 0, 0).
  ExpectNear(GetVec(buffer + 80 + 48 * 200 + 16), {9, 0, 0});
  ExpectNear(GetVec(buffer + 80 + 48 * 200 + 32), {10, 0, 1});
  EXPECT_FLOAT_EQ(g.Read<float>(total), 4.0f);
  // The weighted mean of the centres as the children wrote them, without b's turn or shift: x = (1
  // * 4 + 3 * 0) / 4 = 1 and y = (3 * 8) / 4 = 6. b counts with its full weight of 3 although its
  // triangles were cut.
  ExpectNear(GetVec(centre), {1, 6, 0});

  // Past 256 children the weights have no room: the first 256 are taken.
  children.clear();
  for (u32 i = 0; i < 257; ++i) g.Write<float>(AddChild({0, 0, 0, 1}) + kWeight, 1.0f);
  Attach();
  // Clears the 256 left by the first call, so the second begins with an empty buffer.
  g.Write<s32>(buffer + 68, 0);
  env.Call(AddressOf(routine::CompoundShapeCollectTriangles), compound, buffer, 77u, Frame(), total, centre);
  EXPECT_FLOAT_EQ(g.Read<float>(total), 256.0f);
}

TEST_F(CompoundQueryTest, RayAndSweepGoToTheNamedChildInItsFrame) {
  // A child at index 0 that is not asked for: going to it instead would leave the points unturned
  // and unshifted.
  AddChild({0, 0, 0, 1});
  const u32 child = AddChild({10, 0, 0, 1}, true);
  Attach();
  const u32 ray = env.Alloc(48), sphere = env.Alloc(16), motion = env.Alloc(64);
  PutVec(ray, {10, 3, 0, 1});  // local (3, 0, 0)
  PutVec(ray + 16, {0, 1, 0, 0});
  g.Write<float>(ray + 32, 5.0f);
  PutVec(sphere, {10, 2, 0, 0.5f});  // local (2, 0, 0), radius 0.5
  PutVec(motion, {10, 4, 0, 1});     // local (4, 0, 0)
  g.Write<float>(motion + 48, 6.0f);
  struct Case {
    const char* name;
    bool sweep;
    s32 index;
    u32 hit, result;
  };
  // The refused cases keep the hit word at 1, so a stray call would show in the result as well as
  // in `seen`. Index 2 equals the number of children, the first one out of range. The sweep's 7
  // must come back as 1.
  const std::vector<Case> cases = {
      {"ray hit", false, 1, 1, 1},       {"ray miss", false, 1, 0, 0},
      {"ray past the array", false, 2, 1, 0}, {"ray negative", false, -1, 1, 0},
      {"sweep hit", true, 1, 7, 1},      {"sweep miss", true, 1, 0, 0},
      {"sweep past the array", true, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(child + kHit, c.hit);
    seen.clear();
    const u32 query = Query(c.index), point = env.Alloc(16), normal = env.Alloc(16), parameter = env.Alloc(16);
    // Values no answer here produces, so an output written on a miss or a refusal is noticed.
    PutVec(point, {-1, -1, -1, -1});
    PutVec(normal, {-1, -1, -1, -1});
    g.Write<float>(parameter, -1.0f);
    const u32 result =
        c.sweep ? env.Call<u32>(AddressOf(routine::CompoundShapeSweepChild), compound, sphere, motion, query, point,
                                normal, parameter)
                : env.Call<u32>(AddressOf(routine::CompoundShapeRayCastChild), compound, ray, query, point, normal,
                                parameter);
    EXPECT_EQ(result, c.result);
    if (c.index != 1) {
      EXPECT_TRUE(seen.empty()) << "no call";
    } else if (c.sweep) {
      ASSERT_EQ(seen.size(), 7u);
      EXPECT_FLOAT_EQ(F(seen[0]), 2.0f);
      EXPECT_NEAR(F(seen[1]), 0.0f, 1e-6f);
      EXPECT_FLOAT_EQ(F(seen[3]), 0.5f) << "radius";
      EXPECT_FLOAT_EQ(F(seen[4]), 4.0f) << "motion start";
      EXPECT_FLOAT_EQ(F(seen[5]), 6.0f) << "motion length";
      EXPECT_EQ(seen[6], query);
    } else {
      ASSERT_EQ(seen.size(), 5u);
      EXPECT_FLOAT_EQ(F(seen[0]), 3.0f);
      EXPECT_FLOAT_EQ(F(seen[3]), 5.0f);
      EXPECT_EQ(seen[4], query);
    }
    if (c.result == 1) {
      // The child's local answer (its start, normal x) back in the compound's frame.
      ExpectNear(GetVec(point), c.sweep ? V4{10, 4, 0} : V4{10, 3, 0});
      // The normal is turned but not shifted: local (1, 0, 0) becomes (0, 1, 0), whereas the point
      // also takes the 10 along x.
      ExpectNear(GetVec(normal), {0, 1, 0});
      EXPECT_EQ(g.Read<float>(parameter), 0.25f);
    } else {
      ExpectNear(GetVec(point), {-1, -1, -1});
      ExpectNear(GetVec(normal), {-1, -1, -1});
      EXPECT_EQ(g.Read<float>(parameter), -1.0f);
    }
  }
}

TEST_F(CompoundQueryTest, BatchPutsTheContextsMatrixBackAndTakesAtMostFourItems) {
  AddChild({0, 0, 0, 1});
  const u32 child = AddChild({10, 0, 0, 1}, true);
  Attach();
  // There is room for five items although four is the limit, so the refused case still describes
  // real memory.
  const u32 spheres = env.Alloc(16 * 5), motions = env.Alloc(64 * 5), context = env.Alloc(128);
  for (u32 i = 0; i < 5; ++i) {
    PutVec(spheres + 16 * i, {10, float(i), 0, 1});
    PutVec(motions + 64 * i, {10, float(i) + 1, 0, 1});
  }
  const u32 place = Frame({0, 20, 0, 1});
  std::vector<u8> before(64);
  // Kept as bytes because the check is exact: undoing the child's transform by arithmetic could
  // leave rounding behind.
  std::memcpy(before.data(), g.Host(place), 64);
  std::memcpy(g.Host(context + 32), before.data(), 64);
  struct Case {
    const char* name;
    s32 index, count;
    u32 hit, result;
  };
  const std::vector<Case> cases = {
      {"four items, a hit", 1, 4, 5, 1}, {"a miss", 1, 2, 0, 0}, {"five items refused", 1, 5, 1, 0},
      {"index past the array", 2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(child + kHit, c.hit);
    seen.clear();
    const u32 query = Query(c.index);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeBatchQueryChild), compound, c.count, spheres, motions,
                            query, context),
              c.result);
    // Checked ahead of the early `continue`, so the refused calls must leave the matrix as it was
    // too.
    EXPECT_EQ(std::memcmp(g.Host(context + 32), before.data(), 64), 0) << "the context's matrix restored";
    if (c.count > 4 || c.index != 1) {
      EXPECT_TRUE(seen.empty()) << "no call";
      continue;
    }
    // Four leading entries, then a sphere x and a motion x per item: 12 entries for four items.
    ASSERT_EQ(seen.size(), 4u + 2 * u32(c.count));
    EXPECT_EQ(seen[0], u32(c.count));
    EXPECT_FLOAT_EQ(F(seen[1]), 10.0f) << "the child's place within the context's";
    // The context stands at (0, 20, 0) and the child at (10, 0, 0) within it, so the child is
    // handed a matrix at (10, 20, 0).
    EXPECT_FLOAT_EQ(F(seen[2]), 20.0f);
    EXPECT_EQ(seen[3], query);
    for (u32 i = 0; i < u32(c.count); ++i) {
      // Sphere i stands at (10, i, 0), which the quarter turn and shift bring to local (i, 0, 0);
      // its motion starts one further along, at i + 1.
      EXPECT_NEAR(F(seen[4 + 2 * i]), float(i), 1e-6f) << "sphere " << i << " in the child's frame";
      EXPECT_NEAR(F(seen[5 + 2 * i]), float(i) + 1, 1e-6f) << "motion " << i;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
