// The probe op over the world's probe queries: the ray and sweep queries,
// their ignore lists and casts are the world's own; the world they search is
// a synthetic one, a set of spheres the cell walks test the query against
// (nearest hit first, ignored ids left out). Objects, attach points, the
// camera stacks and the evaluation frame come from the query fixture.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/tests/query_fixture.h"
#include "guest/script/ops/routines.h"

namespace corvale::guest::script::commands::testing {
namespace {

namespace sr = ::corvale::guest::script::routine;

// Op fields.
constexpr u32 kSourceName = 12, kTargetName = 52, kResultElement = 100, kSourceObject = 120, kCameraCode = 172,
              kMode = 220, kMaxDistance = 224, kYawOffset = 228, kPitchOffset = 232, kTarget = 236, kReactions = 240,
              kIgnored = 244, kOffsetX = 248, kOffsetY = 252, kOffsetZ = 256, kTargetX = 260, kFilter = 296,
              kRayByte = 300, kTwoSided = 301, kByte302 = 302, kSourceIndex = 304, kRadius = 312, kSweepWord = 316,
              kContactDistance = 320;
// These go into title memory in SetUp and the expected values rest on them: a pitch of -90 is held
// at kFloor, -80, and a target 5 units away gives a length of 5 plus kMargin.
constexpr float kUpper = 180.0f, kMargin = 0.001f, kFloor = -80.0f, kCeiling = 80.0f;

// The cast query the world's walks receive.
constexpr u32 kExclusionCount = 96, kQueryFlags = 136, kHitFlag = 160, kHitBlock = 164, kStart = 176, kDirection = 192, kLength = 208,
              kCastRadius = 224;

// `id` and `object` are separate because an ignore list does not name an object by its address but
// by a node belonging to it, while the hit leads back to the object itself.
struct Body {
  u32 id;      // what an ignore list names
  u32 object;  // the hit record's object
  Vec centre;
  float radius;
  s32 part;
};

// A copy of one query as the walk received it, taken at call time so that a test can inspect it
// after the op has returned.
struct Cast {
  bool sphere;
  Vec start, direction;
  float length, radius;
  std::vector<u32> ignored;
  u32 flags;
};

// Runs the real op and query code and fakes only what lies around them. The fakes record what they
// were asked in the vectors below and answer from members that a test may change between runs.
class ProbeOpTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1.0e30f);
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, kUpper);
    env.PutTitle<float>(guest::script::title::kLowestPitch, kFloor);
    env.PutTitle<float>(guest::script::title::kHighestPitch, kCeiling);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, kMargin);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale2, 0.001f);

    // The physics world whose broad phase the casts search.
    const u32 world = env.Alloc(sizeof(objects::physics::PhysicsWorld));
    g.Write<u32>(world + offsetof(objects::physics::PhysicsWorld, pair_links), env.Alloc(256));
    g.Write<u32>(guest::core::title::kGlobalContext, world);
    for (const u32 walk : {AddressOf(guest::render::routine::QuerySegmentHits), AddressOf(guest::render::routine::QueryCapsuleHits)}) {
      // One Walk serves both shapes. The flag is captured by value, as the loop variable is gone
      // by the time the walk is called.
      const bool sphere = walk == AddressOf(guest::render::routine::QueryCapsuleHits);
      env.FakeAt(walk, sphere ? "sphere walk" : "ray walk").Does([this, sphere](PPCContext& c, u8*) { Walk(c.r3.u32, sphere); });
    }

    env.FakeAt(AddressOf(guest::console::routine::AtExit), "at exit");  // the type getters' registrations
    // The platform's arc tangent, as the C library gives it.
    env.FakeAt(AddressOf(guest::console::routine::ArcTangent2), "atan2").Does([](PPCContext& c, u8*) { c.f[1] = std::atan2(c.f[1], c.f[2]); });
    env.FakeAt(AddressOf(sr::IsObjectActive), "active").Does([this](PPCContext& c, u8*) { c.r3.u64 = inactive.count(c.r3.u32) ? 0 : 1; });
    // Follows the layout Ignore writes: the object's address is in the entry's second word.
    env.FakeAt(AddressOf(sr::ResolveObjectSelector), "ignore entry").Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32 + 4); });
    // Leaves r3 as it came in, so the cast answers the very pointer it was given.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast), "shared cast").Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(guest::render::routine::ViewUnprojectOffset), "view point").Does([this](PPCContext& c, u8*) {
      view_points.push_back({g.Read<float>(c.r4.u32), g.Read<float>(c.r4.u32 + 4)});
      PutVec(c.r5.u32, view_world);
    });
    // Records the node and part that were asked about and stores linked_word as the answer, from
    // which the hit test expects a sub-index.
    env.FakeAt(AddressOf(guest::render::routine::ResolveLinkedHandle), "linked handle").Does([this](PPCContext& c, u8*) {
      linked_asked.push_back({c.r3.u32, static_cast<s32>(c.r4.u32)});
      g.Write<u32>(c.r5.u32, linked_word);
    });
    env.FakeAt(AddressOf(sr::ElementRefEvaluateIndexed), "pair keys").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r4.u32, 0x51);
      g.Write<u32>(c.r4.u32 + 4, 0x52);
    });
    // Copies all four key words, the two evaluated ones and the two from the hit, before
    // answering. A pair_record of 0 means no record was found.
    env.FakeAt(AddressOf(guest::input::routine::LookupPairRecord), "pair record").Does([this](PPCContext& c, u8*) {
      pair_keys = {g.Read<u32>(c.r3.u32), g.Read<u32>(c.r3.u32 + 4), g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)};
      c.r3.u64 = pair_record;
    });
    // The two getters write different pairs, 0xA0 and 0xA1 against 0xB0 and 0xB1, so a swapped
    // order in the reaction's parameters would be seen.
    for (const auto& [range, first] : {std::pair{AddressOf(guest::input::routine::HandleLinkGetRangeA), 0xA0u},
                                       std::pair{AddressOf(guest::input::routine::HandleLinkGetRangeB), 0xB0u}}) {
      env.FakeAt(range, "range").Does([this, first](PPCContext& c, u8*) {
        g.Write<u32>(c.r3.u32, first);
        g.Write<u32>(c.r3.u32 + 4, first + 1);
      });
    }
    env.FakeAt(AddressOf(sr::EvaluateEachInList), "reactions").Does([this](PPCContext& c, u8*) {
      // Everything is copied during the call because the arguments are guest addresses whose
      // contents need not outlast it. Context word 4 points to the hit frame, whose position is
      // the row at +48 and whose second row is at +16.
      reactions.push_back({c.r3.u32, Words(c.r4.u32, 7), Floats(c.r5.u32 + 8, 4), Words(c.r5.u32 + 68, 4), GetVec(g.Read<u32>(c.r4.u32 + 16) + 48),
                           GetVec(g.Read<u32>(c.r4.u32 + 16) + 16)});
      EXPECT_EQ(c.r7.u32, 256u);
    });
    env.FakeAt(AddressOf(sr::EvaluateFloatElement), "result").Does([this](PPCContext& c, u8*) {
      results.push_back(c.r3.u32);
      c.f[1] = 42.5;
    });

    // Objects answer their type through slot 0.
    object_vtable = env.Alloc(4 * 64);
    FakeFunction& type = env.AddFake("type");
    // An object without an entry in `types` answers type 0.
    type.Does([this](PPCContext& c, u8*) { c.r3.u64 = types.count(c.r3.u32) ? types[c.r3.u32] : 0; });
    g.Write<u32>(object_vtable, type.address());
    object_element_vtable = env.Alloc(4 * 16);
    FakeFunction& object_value = env.AddFake("object element");
    // Entry 13 of this table returns the element's own word at +8, which is where ObjectParam
    // stores the object.
    object_value.Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32 + 8); });
    g.Write<u32>(object_element_vtable + 4 * 13, object_value.address());
    // Asks the guest getter itself, so the tests need no copy of the type's value.
    entity_type = g.Call(sr::Class140GetType);

    // The source stands at (1, 2, 3) with an identity matrix and so aims along +y. Most expected
    // distances are measured from there: a sphere of radius 2 centred at y = 12 is met after 8.
    source = Entity(Identity({1, 2, 3, 1}));
    op = env.Alloc(336);
    g.Write<u32>(op + kSourceObject, source);
    g.Write<u32>(op + kCameraCode, kViewCode);
    g.Write<u32>(op + kFilter, 0x77);
  }

  // A world object of the Class140 kind.
  u32 Entity(const Matrix& world) {
    const u32 object = NewObject(world);
    g.Write<u32>(object, object_vtable);
    types[object] = entity_type;
    return object;
  }
  void Param(u32 field, float value) { g.Write<u32>(op + field, Element(value)); }
  void ObjectParam(u32 field, u32 object) {
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, object_element_vtable);
    g.Write<u32>(element + 8, object);
    g.Write<u32>(op + field, element);
  }
  // The ignore array: 8-byte entries naming their objects in word +4.
  void Ignore(const std::vector<u32>& objects) {
    // The first 8 bytes leave room for the count in the word before the first entry. The count
    // carries its two top bits set beside the number of objects.
    const u32 array = env.Alloc(8 + 8 * static_cast<u32>(objects.size())) + 8;
    g.Write<u32>(array - 4, 0xC0000000u | static_cast<u32>(objects.size()));
    for (u32 i = 0; i < objects.size(); ++i) g.Write<u32>(array + 8 * i + 4, objects[i]);
    g.Write<u32>(op + kIgnored, array);
  }
  void AddBody(u32 object, const Vec& centre, float radius, s32 part) {
    // By default an entity is ignored through its node at +176. A test whose object is ignored
    // through another node must change `id` after this call.
    bodies.push_back({object + 176, object, centre, radius, part});
    const u32 record = env.Alloc(16);
    g.Write<u32>(record + 4, object);
    records[object] = record;
  }
  // Only the casts are cleared here. Reactions, results and the other records add up over the runs
  // of a test, so their expected sizes count every run so far.
  float Run(s32 mode) {
    g.Write<s32>(op + kMode, mode);
    casts.clear();
    return g.Call(routine::ProbeOpExecute, op);
  }

  std::vector<u32> Words(u32 at, u32 n) {
    std::vector<u32> w;
    for (u32 i = 0; i < n; ++i) w.push_back(g.Read<u32>(at + 4 * i));
    return w;
  }
  std::vector<float> Floats(u32 at, u32 n) {
    std::vector<float> f;
    for (u32 i = 0; i < n; ++i) f.push_back(g.Read<float>(at + 4 * i));
    return f;
  }

  // The synthetic world: the nearest sphere the segment (or the swept
  // sphere) meets, past the ignored ids; the walk of each tree runs, the
  // first writes the hit.
  void Walk(u32 q, bool sphere) {
    // The radius is read only for a swept sphere; a ray counts as radius 0, which lets the same
    // intersection code serve both.
    Cast cast{sphere, GetVec(q + kStart), GetVec(q + kDirection), g.Read<float>(q + kLength), sphere ? g.Read<float>(q + kCastRadius) : 0.0f, {},
              g.Read<u32>(q + kQueryFlags)};
    // Exclusion entries are 12 bytes apart and the id is the first word of each.
    for (s32 i = 0; i < g.Read<s32>(q + kExclusionCount); ++i) cast.ignored.push_back(g.Read<u32>(q + 12 * static_cast<u32>(i)));
    casts.push_back(cast);
    // Relies on Run clearing the casts: the first walk of a run is then number 1 and may hit, the
    // second is number 2 and finds nothing.
    if (casts.size() % 2 == 0) return;  // the second tree holds nothing
    const u32 block = g.Read<u32>(q + kHitBlock);
    std::optional<Body> best;
    double best_t = 0;
    for (const Body& b : bodies) {
      if (std::find(cast.ignored.begin(), cast.ignored.end(), b.id) != cast.ignored.end()) continue;
      // Sweeping a sphere equals casting a ray at a body grown by the sweep radius. From (1, 2, 3)
      // along +y with radius 0.5 against radius 2 at y = 12: r = 2.5, bq = -10, cq = 93.75, disc =
      // 6.25, so t = 10 - 2.5 = 7.5.
      const double r = static_cast<double>(b.radius) + cast.radius;
      double oc[3], bq = 0, cq = -r * r;
      for (int i = 0; i < 3; ++i) {
        oc[i] = static_cast<double>(cast.start[i]) - b.centre[i];
        bq += oc[i] * cast.direction[i];
        cq += oc[i] * oc[i];
      }
      const double disc = bq * bq - cq;
      if (disc < 0) continue;
      const double t = -bq - std::sqrt(disc);
      // A body behind the start, or one that contains it, gives a negative t and is passed over. A
      // negative length means no limit, and of two equal distances the first body added wins.
      if (t < 0 || (cast.length >= 0 && t > cast.length) || (best && t >= best_t)) continue;
      best = b;
      best_t = t;
    }
    if (!best) return;
    g.Write<u8>(q + kHitFlag, 1);
    Vec point{}, normal{};
    double n2 = 0;
    for (int i = 0; i < 3; ++i) {
      const double centre = cast.start[i] + best_t * cast.direction[i];
      // The normal runs from the body's centre to the centre of the swept sphere at the moment of
      // contact.
      normal[i] = static_cast<float>(centre - best->centre[i]);
      n2 += static_cast<double>(normal[i]) * normal[i];
    }
    for (int i = 0; i < 3; ++i) {
      normal[i] = R(normal[i] / std::sqrt(n2));
      // The point lies on the body's real surface, not on the grown one, so for a sweep it is
      // farther along than the distance travelled.
      point[i] = R(best->centre[i] + static_cast<double>(best->radius) * normal[i]);
    }
    g.Write<float>(block, R(best_t));
    PutVec(block + 16, point);
    PutVec(block + 32, normal);
    g.Write<s32>(block + 52, best->part);
    // The hit names the object indirectly, through a record whose +4 word holds it. The two words
    // at +64 and +68 must come back as the last two keys of the pair lookup.
    g.Write<u32>(block + 60, records[best->object]);
    g.Write<u32>(block + 64, 0x61);
    g.Write<u32>(block + 68, 0x62);
    // Kept so that a test can compare the reaction's frame with exactly the values written here.
    hit_point = point;
    hit_normal = normal;
  }

  // Works in double and returns a w of 0. The vector must not have zero length, as the length is
  // the divisor.
  static Vec Normalize(const Vec& v) {
    const double l = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] + static_cast<double>(v[2]) * v[2]);
    return {R(v[0] / l), R(v[1] / l), R(v[2] / l), 0};
  }
  // Compares x, y and z only; w is not looked at.
  static void ExpectNear(const Vec& a, const Vec& b, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 2e-6) << what << " lane " << i;
  }

  struct Reaction {
    u32 list;
    std::vector<u32> context;
    std::vector<float> params;
    std::vector<u32> ranges;
    Vec frame_position, frame_row1;
  };
  u32 op = 0, source = 0, object_vtable = 0, object_element_vtable = 0, entity_type = 0;
  u32 linked_word = 0, pair_record = 0;
  std::map<u32, u32> types, records;
  std::set<u32> inactive;
  std::vector<Body> bodies;
  std::vector<Cast> casts;
  std::vector<std::pair<float, float>> view_points;
  std::vector<std::pair<u32, s32>> linked_asked;
  std::vector<u32> pair_keys;
  std::vector<Reaction> reactions;
  std::vector<u32> results;
  Vec view_world{4, 5, 6, 1};
  Vec hit_point{}, hit_normal{};
};

// ---------------------------------------------------------------------------
// Sources

TEST_F(ProbeOpTest, EachModeCastsFromItsSource) {
  const float s90 = R(std::sin(90.0 * kRadians)), c90 = R(std::cos(90.0 * kRadians));
  const u32 target = Entity(Identity({4, 6, 3, 1}));  // (3, 4, 0) from the source
  // The second row is doubled on purpose. An offset of 2 must move the origin from y = -2 to 0,
  // along the unit direction; using the row unscaled would give 2. The index row passes 5.7, which
  // has to select this point 5.
  AddPoint(source, "gun", 5, Matrix{Vec{1, 0, 0, 0}, Vec{0, 2, 0, 0}, Vec{0, 0, 1, 0}, Vec{-1, -2, -3, 1}});
  struct Row {
    const char* what;
    s32 mode;
    std::function<void()> set;
    Vec origin, direction;
    float length;
  };
  const std::vector<Row> rows = {
      {"object, its world matrix, yaw 0 wrapped up and down once", 1, [] {}, {1, 2, 3, 1}, {0, 1, 0, 0}, 50},
      {"object, 90 degrees of yaw offset", 1, [&] { Param(kYawOffset, 90); }, {1, 2, 3, 1}, {-s90, c90, 0, 0}, 50},
      {"object, attach point by name, offset along the direction", 1,
       [&] {
         SetName(op + kSourceName, "gun");
         Param(kOffsetY, 2);
       },
       {-1, 0, -3, 1}, {0, 1, 0, 0}, 50},
      {"object, attach point by index", 1, [&] { Param(kSourceIndex, 5.7f); }, {-1, -2, -3, 1}, {0, 1, 0, 0}, 50},
      {"camera, offset in world axes", 2,
       [&] {
         // The vector at +16 holds yaw first and pitch second, in degrees.
         PutVec(camera + 16, {90, 0, 0, 0});
         Param(kOffsetX, 0.5f);
       },
       {eye[0] + 0.5f, eye[1], eye[2], 1}, {-s90, c90, 0, 0}, 50},
      {"pitch below the floor is the floor", 2,
       [&] {
         PutVec(camera + 16, {0, -70, 0, 0});
         // -70 and -20 add up to -90, which has to be held at the floor of -80.
         Param(kPitchOffset, -20);
       },
       {eye[0], eye[1], eye[2], 1},
       {0, R(std::cos(kFloor * kRadians)), R(std::sin(kFloor * kRadians)), 0}, 50},
      {"object to a Class140 target, no distance: the target's plus the margin", 3,
       [&] {
         ObjectParam(kTarget, target);
         // A maximum of 0 counts as none given, so the length comes from the target's distance.
         Param(kMaxDistance, 0);
       },
       {1, 2, 3, 1}, {0.6f, 0.8f, 0, 0}, 5.0f + kMargin},
      {"camera to the target, a shorter distance stays", 4,
       [&] {
         ObjectParam(kTarget, target);
         Param(kMaxDistance, 2);
       },
       {eye[0], eye[1], eye[2], 1}, Normalize(Sub({4, 6, 3, 1}, eye)), 2},
      {"view point, towards it from the camera", 5, [] {}, view_world, Normalize(Sub(view_world, eye)), -1},
      {"view point, along the camera's view direction", 5,
       [&] {
         // This byte switches the direction from the line between camera and view point to the
         // vector stored at +4800. In both cases the expected length is -1, although the maximum
         // distance is 50.
         g.Write<u8>(camera + 4535, 1);
         PutVec(camera + 4800, {0, 0.6f, 0.8f, 0});
       },
       view_world, {0, 0.6f, 0.8f, 0}, -1},
      {"the context's matrix", 6, [] {}, frame_axes[3], {-s90, c90, 0, 0}, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows share one op and one camera, so whatever an earlier row set has to be undone before the
    // next one's own settings are applied.
    for (const u32 f : {kYawOffset, kPitchOffset, kOffsetX, kOffsetY, kSourceIndex, kTarget}) g.Write<u32>(op + f, 0);
    SetName(op + kSourceName, "");
    PutVec(camera + 16, {0, 0, 0, 0});
    g.Write<u8>(camera + 4535, 0);
    Param(kMaxDistance, 50);
    row.set();
    EXPECT_EQ(Run(row.mode), kZero) << "nothing in the world";
    ASSERT_EQ(casts.size(), 2u) << "both trees walked";
    EXPECT_FALSE(casts[0].sphere);
    ExpectNear(casts[0].start, row.origin, "origin");
    ExpectNear(casts[0].direction, row.direction, "direction");
    EXPECT_EQ(casts[0].length, row.length);
  }
  // The view point is unprojected with an offset of zero on both axes.
  EXPECT_EQ(view_points.back(), (std::pair{kZero, kZero}));
}

TEST_F(ProbeOpTest, TargetFramesByClassAndOffsetsAlongTheirRows) {
  // A Class67 and a Class155 with the same frame: rows x and y swapped.
  const Matrix frame{Vec{0, 1, 0, 0}, Vec{1, 0, 0, 0}, Vec{0, 0, 1, 0}, Vec{10, 2, 3, 1}};
  const u32 class67 = env.Alloc(160), class155 = env.Alloc(320), other = env.Alloc(320);
  for (u32 r = 0; r < 4; ++r) {
    // The same frame lies at +96 in one class and at +256 in the other, so reading a target at the
    // wrong class's offset finds zeros instead.
    PutVec(class67 + 96 + 16 * r, frame[r]);
    PutVec(class155 + 256 + 16 * r, frame[r]);
  }
  for (const u32 o : {class67, class155, other}) g.Write<u32>(o, object_vtable);
  types[class67] = g.Call(guest::input::routine::Class67GetType);
  types[class155] = g.Call(sr::Class155GetType);
  types[other] = g.Call(guest::script::ops::routine::Class323GetType);
  Param(kTargetX, 2);  // along row 0 = +y
  Param(kMaxDistance, 50);
  for (const u32 t : {class67, class155}) {
    ObjectParam(kTarget, t);
    EXPECT_EQ(Run(3), kZero);
    ASSERT_EQ(casts.size(), 2u);
    // The offset follows the target's own row 0: (10, 2, 3) plus 2 along +y is (10, 4, 3). Taken
    // in world axes it would have been (12, 2, 3).
    ExpectNear(casts[0].direction, Normalize(Sub({10, 4, 3, 1}, {1, 2, 3, 1})), "to the offset point");
  }
  // A target of another class, or none: no probe.
  ObjectParam(kTarget, other);
  EXPECT_EQ(Run(3), kZero);
  // A word with bit 0 set is no element, which stands for an op without a target.
  g.Write<u32>(op + kTarget, 1);
  EXPECT_EQ(Run(4), kZero);
  EXPECT_TRUE(casts.empty());
}

TEST_F(ProbeOpTest, MissingSourcesCastNothing) {
  struct Row {
    const char* what;
    s32 mode;
    std::function<void()> set;
  };
  const u32 target = Entity(Identity({4, 6, 3, 1}));
  const std::vector<Row> rows = {
      {"no source object", 1, [&] { g.Write<u32>(op + kSourceObject, 0); }},
      {"an inactive source object", 3, [&] { inactive.insert(source); }},
      {"a negative attach-point index", 1, [&] { Param(kSourceIndex, -1); }},
      {"a NaN attach-point index (the lowest integer)", 1, [&] { Param(kSourceIndex, std::numeric_limits<float>::quiet_NaN()); }},
      {"no camera for a camera's aim", 2, [&] { g.Write<u32>(op + kCameraCode, kNoCamera); }},
      {"no camera for the line to a target", 4, [&] { g.Write<u32>(op + kCameraCode, kNoCamera); }},
      {"no camera for a view point", 5, [&] { g.Write<u32>(op + kCameraCode, kNoCamera); }},
      {"no evaluation frame", 6, [&] { NoFrame(); }},
      {"a frame without a matrix", 6, [&] { g.Write<u32>(frame_args + 16, 0); }},
      {"mode 0", 0, [] {}},
      {"mode 7", 7, [] {}},
  };
  // The sphere lies straight along the source's default aim, 7 units away to its surface, so a
  // probe made in spite of a missing source would find something.
  AddBody(target, {1, 10, 3, 1}, 1, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Restores each thing that some row takes away, so every row fails for its own reason alone.
    g.Write<u32>(op + kSourceObject, source);
    g.Write<u32>(op + kSourceIndex, 0);
    g.Write<u32>(op + kCameraCode, kViewCode);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(frame_args + 16, frame_matrix);
    inactive.clear();
    ObjectParam(kTarget, target);
    Param(kMaxDistance, 50);
    row.set();
    EXPECT_EQ(Run(row.mode), kZero);
    // Demands that no query was started at all, which is stricter than a query that hit nothing.
    EXPECT_TRUE(casts.empty());
    EXPECT_TRUE(reactions.empty());
  }
}

// ---------------------------------------------------------------------------
// Casts and hits

TEST_F(ProbeOpTest, NineIgnoredObjectsKeepTheFirstEight) {
  std::vector<u32> ignored;
  for (int i = 0; i < 9; ++i) ignored.push_back(Entity(Identity({1, 2, 3, 1})));
  // The third one leaves out the end of its node chain instead.
  const u32 chain = env.Alloc(400), end = env.Alloc(400);
  g.Write<u32>(chain + 372, end);
  g.Write<u32>(ignored[2] + 548, chain);
  // Later entities are nearer: the first is at y = 20 and the ninth at y = 12. Were the ninth
  // ignored too, nothing would be left to hit and the result would be zero.
  for (int i = 0; i < 9; ++i) AddBody(ignored[static_cast<size_t>(i)], {1, 20.0f - static_cast<float>(i), 3, 1}, 0.5f, 0);
  bodies[2].id = end;
  Ignore(ignored);
  Param(kMaxDistance, 50);
  // The ninth sphere's surface is at 12 - 0.5 = 11.5 and the source at y = 2, which gives 9.5.
  EXPECT_EQ(Run(1), R(20.0 - 8 - 2 - 0.5));
  ASSERT_FALSE(casts.empty());
  std::vector<u32> expected;
  // The chained entity appears as its end node itself, without the 176 that is added for the
  // others.
  for (int i = 0; i < 8; ++i) expected.push_back(i == 2 ? end : ignored[static_cast<size_t>(i)] + 176);
  EXPECT_EQ(casts[0].ignored, expected) << "the ninth, nearest, was hit";
}

TEST_F(ProbeOpTest, HitsRunTheReactionsWithTheHitAndAnswerTheDistanceOrTheResult) {
  const u32 entity = Entity(Identity({1, 12, 3, 1}));
  const u32 plain = env.Alloc(1024);  // not a Class140
  g.Write<u32>(plain, object_vtable);
  types[plain] = g.Call(guest::input::routine::Class67GetType);
  const u32 linked_object = env.Alloc(256);
  // The sub-index is reached in two steps: the linked word's +264 gives this object, whose +128
  // gives the 7.
  g.Write<s32>(linked_object + 128, 7);
  linked_word = env.Alloc(512);
  g.Write<u32>(linked_word + 264, linked_object);
  pair_record = env.Alloc(64);
  g.Write<u32>(op + kReactions, 0x9000);  // any element address
  Param(kMaxDistance, 50);

  // The Class140: its part resolves to sub-index 7; a pair record gives the
  // ranges.
  AddBody(entity, {1, 12, 3, 1}, 2, 3);
  EXPECT_EQ(Run(1), 8.0f) << "the hit distance";
  ASSERT_EQ(reactions.size(), 1u);
  const Reaction& r = reactions[0];
  EXPECT_EQ(r.list, 0x9000u);
  EXPECT_EQ(r.context[0], source);
  EXPECT_EQ(r.context[1], entity);
  EXPECT_EQ(r.context[2], 0u);
  EXPECT_EQ(r.context[3], 0u);
  EXPECT_NE(r.context[4], 0u);
  EXPECT_EQ(r.context[5], 0u);
  EXPECT_EQ(r.context[6] >> 24, 1u);
  // The ray goes along +y and meets the sphere's lower side, where the normal is -y, so their dot
  // product is -1.
  EXPECT_EQ(r.params, (std::vector<float>{8.0f, -1.0f, 3.0f, 7.0f})) << "distance, direction . normal, part, sub-index";
  EXPECT_EQ(r.ranges, (std::vector<u32>{0xB0, 0xB1, 0xA0, 0xA1}));
  EXPECT_EQ(pair_keys, (std::vector<u32>{0x51, 0x52, 0x61, 0x62}));
  EXPECT_EQ(linked_asked, (std::vector<std::pair<u32, s32>>{{entity + 176, 3}}));
  EXPECT_EQ(r.frame_position, hit_point);
  EXPECT_EQ(r.frame_row1, hit_normal) << "the hit frame's second row is the normal";

  // The result element answers when there is one.
  g.Write<u32>(op + kResultElement, 0x9100);
  EXPECT_EQ(Run(1), 42.5f);
  ASSERT_EQ(results.size(), 1u);
  // The routine is handed the address 8 bytes before the word that was just set at +100.
  EXPECT_EQ(results[0], op + 92);

  // Another object: no hit object, sub-index -1, no ranges without a pair record.
  g.Write<u32>(op + kResultElement, 0);
  bodies.clear();
  pair_record = 0;
  AddBody(plain, {1, 7, 3, 1}, 1, 4);
  EXPECT_EQ(Run(1), 4.0f);
  // Three runs have hit so far, each adding one reaction; the run that answered with the result
  // element ran its reactions as well.
  ASSERT_EQ(reactions.size(), 3u);
  EXPECT_EQ(reactions[2].context[1], 0u);
  EXPECT_EQ(reactions[2].params[3], -1.0f);
  EXPECT_EQ(reactions[2].ranges, (std::vector<u32>{0, 0, 0, 0}));
  // Still the two questions from the entity's runs, so the plain object was never asked for a
  // linked part.
  EXPECT_EQ(linked_asked.size(), 2u);

  // Past the maximum distance: no hit, no reaction.
  Param(kMaxDistance, 3);
  EXPECT_EQ(Run(1), kZero);
  EXPECT_EQ(reactions.size(), 3u);
}

TEST_F(ProbeOpTest, APositiveRadiusSweepsASphereEvaluatedTwice) {
  const u32 entity = Entity(Identity({1, 12, 3, 1}));
  AddBody(entity, {1, 12, 3, 1}, 2, 0);
  Param(kMaxDistance, 50);
  g.Write<u8>(op + kTwoSided, 1);
  // Zero is not positive and a comparison with NaN is false, so both must fall back to the ray and
  // its distance of 8.
  for (const float radius : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Param(kRadius, radius);
    EXPECT_EQ(Run(1), 8.0f);
    ASSERT_FALSE(casts.empty());
    EXPECT_FALSE(casts[0].sphere) << radius;
  }
  // The element's address is kept because `evaluations` counts by it.
  const u32 radius = Element(0.5f);
  g.Write<u32>(op + kRadius, radius);
  evaluations.clear();
  EXPECT_EQ(Run(1), 7.5f);
  EXPECT_EQ(evaluations[radius], 2) << "once to choose, once for the sweep";
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_TRUE(casts[0].sphere);
  EXPECT_EQ(casts[0].radius, 0.5f);
  EXPECT_EQ(casts[0].start, (Vec{1, 2, 3, 1}));
  ExpectNear(casts[0].direction, {0, 1, 0, 0}, "sweep direction");
  EXPECT_EQ(casts[0].length, 50.0f);

  // Reporting the contact point: the hit point less the radius along the
  // normal, its distance from the start.
  g.Write<u8>(op + kContactDistance, 1);
  g.Write<u32>(op + kReactions, 0x9000);
  // The sphere is met at (1, 10, 3) with normal -y. Taking off 0.5 times the normal gives (1,
  // 10.5, 3), so the answer is 8.5 and neither the swept 7.5 nor the surface's 8.
  const float got = Run(1);
  ASSERT_EQ(reactions.size(), 1u);
  Vec contact{};
  for (int i = 0; i < 3; ++i) contact[i] = hit_point[i] - 0.5f * hit_normal[i];
  // The w is carried over from the hit point because the frame's position is compared whole, not
  // just in x, y and z.
  contact[3] = hit_point[3];
  const Vec d = Sub(Vec{1, 2, 3, 1}, contact);
  EXPECT_EQ(got, std::sqrt(Dot3(d, d)));
  EXPECT_EQ(reactions[0].frame_position, contact);
  EXPECT_EQ(reactions[0].params[0], got);

  // The sweep's word from +316 as an integer: 1 takes the gathering path.
  auto& gather = env.FakeAt(AddressOf(guest::render::routine::QuerySphereHits), "gather");
  env.FakeAt(AddressOf(guest::effects::routine::SphereQueryVolumeConstruct), "solver");
  env.FakeAt(AddressOf(guest::render::routine::RunSweepStep), "solve");
  Param(kSweepWord, 1.9f);
  EXPECT_EQ(Run(1), kZero);
  EXPECT_TRUE(casts.empty());
  // Both trees are gathered from, just as both are walked on the ordinary path.
  EXPECT_EQ(gather.calls().size(), 2u);
}

TEST_F(ProbeOpTest, TheOpsBytesSetTheQueryOptions) {
  Param(kMaxDistance, 50);
  struct Row {
    u8 ray, two_sided, byte302;
    u32 flags;  // 0x04 one-sided, 0x08 the ray's option, 0x20 from +302
  };
  // The last row sets only the two-sided byte and expects no bits at all, which shows that this
  // byte clears 0x04 and that 0x08 and 0x20 come from the other two.
  for (const Row row : {Row{0, 0, 0, 0x04}, Row{1, 1, 1, 0x28}, Row{0, 1, 0, 0}}) {
    g.Write<u8>(op + kRayByte, row.ray);
    g.Write<u8>(op + kTwoSided, row.two_sided);
    g.Write<u8>(op + kByte302, row.byte302);
    Run(1);
    ASSERT_FALSE(casts.empty());
    // The mask 0x2C is 0x04, 0x08 and 0x20 together; other bits of the query's flags are left out
    // of the comparison.
    EXPECT_EQ(casts[0].flags & 0x2C, row.flags) << int{row.ray} << int{row.two_sided} << int{row.byte302};
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands::testing
