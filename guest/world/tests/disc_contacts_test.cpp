/*
 * Checks how a disc meets polygons, segments and lines, using a unit disc in the z = 0 plane so
 * that expected points can be worked out by hand. The fixture writes the disc into guest memory
 * before each test and Outline writes the other shape. The routine under test fills an array of
 * contacts and returns their number, and the keys and points are then read back. Tests may turn
 * the disc or change its kind, which lasts only for that test. The final test reaches the routines
 * through the pair table and by guest address, and checks that the output stays within its buffer.
 */
#include <cmath>
#include <string>
#include <vector>

#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"

namespace corvale::guest::world::testing {
namespace {

namespace sr = shape_record;
namespace fc = feature_contact;

constexpr u32 kDiscId = 5, kDiscKind = 3, kPolygonId = 7, kPolygonKind = 2;
// A feature key is kind * 4096 + id * 64 + index. The disc's is 3 * 4096 + 5 * 64 = 0x3140 and the
// polygon's is 0x21C0; rim point i adds i to both.
constexpr u32 kDiscKey = kDiscKind * 4096 + kDiscId * 64;
constexpr u32 kPolygonKey = kPolygonKind * 4096 + kPolygonId * 64;

struct Expected {
  u32 key_a, key_b;
  V4 point;  // the generated point
};

class DiscContactTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    disc = env.Alloc(sizeof(ShapeRecord));
    // Unit disc around the z axis through the origin.
    PutVec(disc + offsetof(ShapeRecord, disc_axis_a), {1, 0, 0, 0});
    PutVec(disc + offsetof(ShapeRecord, disc_axis_b), {0, 1, 0, 0});
    PutVec(disc + offsetof(ShapeRecord, disc_axis), {0, 0, 1, 0});
    PutVec(disc + offsetof(ShapeRecord, disc_centre), {0, 0, 0, 1});
    g.Write<float>(disc + offsetof(ShapeRecord, disc_radius), 1.0f);
    g.Write<u32>(disc + offsetof(ShapeRecord, feature_id), 64 + kDiscId);  // only the low 6 bits count
    g.Write<u32>(disc + offsetof(ShapeRecord, kind), 16 + kDiscKind);     // only the low 4 bits count
  }
  // A shape record whose outline runs through the given vertices in order
  // (vertex slot i at outline entry i unless entries are given).
  u32 Outline(const std::vector<V4>& vertices, s32 count, std::vector<u32> entries = {}) {
    // The count is passed apart from the vertices so that a test can make it disagree with them,
    // as the cases with 0, 34 and 70 do.
    const u32 record = env.Alloc(sizeof(ShapeRecord));
    for (u32 i = 0; i < vertices.size(); ++i) PutVec(record + 16 * i, vertices[i]);
    if (entries.empty()) {
      for (u32 i = 0; i < vertices.size(); ++i) entries.push_back(i);
    }
    // The outline holds vertex indices, not positions, so one vertex can appear in it several
    // times.
    for (u32 i = 0; i < entries.size(); ++i) g.Write<u32>(record + offsetof(ShapeRecord, outline) + 4 * i, entries[i]);
    g.Write<s32>(record + offsetof(ShapeRecord, count), count);
    g.Write<u32>(record + offsetof(ShapeRecord, feature_id), kPolygonId);
    g.Write<u32>(record + offsetof(ShapeRecord, kind), kPolygonKind);
    // One bit per edge, all on by default; a test that needs fewer edges passes or writes its own
    // mask.
    g.Write<u32>(record + offsetof(ShapeRecord, edge_mask), 0xFFFFFFFF);
    return record;
  }
  void ExpectContacts(u32 contacts, s32 n, const std::vector<Expected>& expected, u32 point_at, u32 projected_at,
                      float plane_z) {
    // A wrong count leaves this helper at once, so contacts that were never written are not
    // compared.
    ASSERT_EQ(n, s32(expected.size()));
    for (u32 i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("contact " + std::to_string(i));
      const u32 c = contacts + fc::kSize * i;
      EXPECT_EQ(g.Read<u16>(c + fc::kKeyA), expected[i].key_a);
      EXPECT_EQ(g.Read<u16>(c + fc::kKeyB), expected[i].key_b);
      EXPECT_EQ(g.Read<u32>(c + fc::kZero), 0u);
      ExpectNear(GetVec(c + point_at), expected[i].point, 1e-4f);
      // The partner point keeps x and y and takes the other surface's z, since both shapes lie
      // flat across the z axis.
      V4 projected = expected[i].point;
      projected[2] = plane_z;
      ExpectNear(GetVec(c + projected_at), projected, 1e-4f);
    }
  }
  u32 disc = 0;
};

struct PolygonCase {
  const char* name;
  std::vector<V4> vertices;
  s32 count;
  u32 mask;
  std::vector<u32> entries;
  std::vector<Expected> expected;
  // Height of the polygon's plane, where the projected points must land; it differs from 0 only
  // when the polygon is lifted off the disc.
  float face_z = 0;
};

TEST_F(DiscContactTest, PolygonCases) {
  // Half the chord that the line y = 0.5 cuts from the unit disc: sqrt(1 - 0.25), about 0.866.
  const float h = std::sqrt(0.75f);
  // Rim points come in the order +b, -b, +a, -a of the disc's axes, so index 0 is (0, 1).
  // Crossings precede them, keyed 0x1000 on the way in and 0x1001 on the way out, with the edge
  // number times 64 in the other key. In the last case the closing entries 0, 1 run the crossing
  // edge again, beyond edge 31, and add no contact.
  const std::vector<PolygonCase> cases = {
      {"count 0 gives the four rim points, projected on the face",
       {{-3, -3, 0.5f, 1}, {3, -3, 0.5f, 1}, {3, 3, 0.5f, 1}},
       0,
       0xFFFFFFFF,
       {},
       {{kPolygonKey + 0, kDiscKey + 0, {0, 1, 0}},
        {kPolygonKey + 1, kDiscKey + 1, {0, -1, 0}},
        {kPolygonKey + 2, kDiscKey + 2, {1, 0, 0}},
        {kPolygonKey + 3, kDiscKey + 3, {-1, 0, 0}}},
       0.5f},
      {"an edge through the disc with both ends outside: two crossings, then the inside rim point",
       {{-3, 0.5f, 0, 1}, {3, 0.5f, 0, 1}, {0, 5, 0, 1}},
       3,
       0xFFFFFFFF,
       {},
       {{0x1000 + kDiscId * 64, 0x1000 + 0 * 64 + 1, {-h, 0.5f, 0}},
        {0x1001 + kDiscId * 64, 0x1000 + 0 * 64 + 1, {h, 0.5f, 0}},
        {kPolygonKey + 0, kDiscKey + 0, {0, 1, 0}}}},
      {"mask 0: no crossings, rim points stay",
       {{-3, 0.5f, 0, 1}, {3, 0.5f, 0, 1}, {0, 5, 0, 1}},
       3,
       0,
       {},
       {{kPolygonKey + 0, kDiscKey + 0, {0, 1, 0}}}},
      {"crossings with t_in at 0 and t_out at the edge's length count",
       {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 3, 0, 1}},
       3,
       0x1,
       {},
       {{0x1000 + kDiscId * 64, 0x1000 + 0 * 64 + 1, {-1, 0, 0}},
        {0x1001 + kDiscId * 64, 0x1000 + 0 * 64 + 1, {1, 0, 0}},
        {kPolygonKey + 0, kDiscKey + 0, {0, 1, 0}},
        {kPolygonKey + 2, kDiscKey + 2, {1, 0, 0}},
        {kPolygonKey + 3, kDiscKey + 3, {-1, 0, 0}}}},
      {"edges 32 and up give no crossings whatever the mask",
       {{-3, 0.5f, 0, 1}, {3, 0.5f, 0, 1}, {0, 5, 0, 1}},
       34,
       0xFFFFFFFF,
       {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {{0x1000 + kDiscId * 64, 0x1000 + 0 * 64 + 1, {-h, 0.5f, 0}},
        {0x1001 + kDiscId * 64, 0x1000 + 0 * 64 + 1, {h, 0.5f, 0}}}},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 polygon = Outline(c.vertices, c.count, c.entries);
    const u32 contacts = env.Alloc(fc::kSize * 132);
    const s32 n = ClipPolygonAgainstDisc(g, polygon, disc, contacts, c.mask);
    // The generated point is in the second slot and its projection in the first; the segment
    // routine has them the other way round.
    ExpectContacts(contacts, n, c.expected, fc::kSecond, fc::kFirst, c.face_z);
  }
}

TEST_F(DiscContactTest, VertexJustInsideComesFirstThenItsEdgeThenLaterEdges) {
  // Vertex 0 is inside because 0.99 squared is below 1. The edge between the other two lies at x =
  // 4 and misses the disc, so only edges 0 and 2 give crossings.
  const u32 polygon = Outline({{0.99f, 0, 0, 1}, {4, -2, 0, 1}, {4, 2, 0, 1}}, 3);
  const u32 contacts = env.Alloc(fc::kSize * 132);
  const s32 n = ClipPolygonAgainstDisc(g, polygon, disc, contacts, 0xFFFFFFFF);
  ASSERT_EQ(n, 4);
  // The order matters as much as the content. Rim point 2 at (1, 0) closes the list because it is
  // the only one of the four that falls inside this triangle.
  const std::vector<std::pair<u32, u32>> keys = {{0x4000 + kDiscId * 64, 0},                  // vertex 0
                                                 {0x4000 + kDiscId * 64, 0x1000 + 0 * 64 + 1},  // edge 0 leaves
                                                 {0x4000 + kDiscId * 64, 0x1000 + 2 * 64 + 0},  // edge 2 enters
                                                 {kPolygonKey + 2, kDiscKey + 2}};
  for (u32 i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(g.Read<u16>(contacts + fc::kSize * i + fc::kKeyA), keys[i].first) << i;
    EXPECT_EQ(g.Read<u16>(contacts + fc::kSize * i + fc::kKeyB), keys[i].second) << i;
  }
  ExpectNear(GetVec(contacts + fc::kSecond), {0.99f, 0, 0});
  // The edge leaves the disc on its rim.
  const V4 leave = GetVec(contacts + fc::kSize + fc::kSecond);
  // Checking the distance from the axis is enough here and avoids working out where the slanted
  // edge meets the rim.
  EXPECT_NEAR(leave[0] * leave[0] + leave[1] * leave[1], 1.0f, 1e-5f);
}

TEST_F(DiscContactTest, VertexAtExactlyRIsOutsideJustBelowInside) {
  // Rim points turned away from the triangle, so only the vertex can touch.
  PutVec(disc + offsetof(ShapeRecord, disc_axis_a), {0.6f, 0.8f, 0, 0});
  PutVec(disc + offsetof(ShapeRecord, disc_axis_b), {-0.8f, 0.6f, 0, 0});
  // The comparison with the radius is strict: at 1.0 nothing is reported, at 0.999 the vertex and
  // its two edges give three contacts.
  for (const auto& [x, expected] : std::vector<std::pair<float, s32>>{{1.0f, 0}, {0.999f, 3}}) {
    SCOPED_TRACE(x);
    const u32 polygon = Outline({{x, 0, 0, 1}, {4, -2, 0, 1}, {4, 2, 0, 1}}, 3);
    const u32 contacts = env.Alloc(fc::kSize * 132);
    ASSERT_EQ(ClipPolygonAgainstDisc(g, polygon, disc, contacts, 0xFFFFFFFF), expected);
    if (expected != 0) {
      EXPECT_EQ(g.Read<u16>(contacts + fc::kKeyA), 0x4000 + kDiscId * 64);
      EXPECT_EQ(g.Read<u16>(contacts + fc::kKeyB), 0u);
    }
  }
}

TEST_F(DiscContactTest, OutlineCountPastTheRecordIsCutAt64Edges) {
  const u32 polygon = Outline({{-3, 0.5f, 0, 1}, {3, 0.5f, 0, 1}, {0, 5, 0, 1}}, 70);
  // Room for exactly 32 contacts, followed by 16 marker words that any further contact would
  // overwrite.
  const u32 contacts = env.Alloc(fc::kSize * 32 + 64);
  const u32 guard = contacts + fc::kSize * 32;
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(guard + 4 * i, 0xDEADBEEF);
  const s32 n = ClipPolygonAgainstDisc(g, polygon, disc, contacts, 0xFFFFFFFF);
  // Only the bounds are checked, because the point of the test is where the writes stop and not
  // which contacts come out.
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 32);  // the pair dispatch's buffer
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(guard + 4 * i), 0xDEADBEEFu) << i;
}

struct SegmentCase {
  const char* name;
  V4 a, b;
  u32 mask;
  std::vector<Expected> expected;  // the point written at +0
};

TEST_F(DiscContactTest, SegmentCases) {
  // Kind 2 with edge 0 and end 1, which is 0x2001. The id 7 that Outline stores does not appear in
  // it.
  const u32 segment_key = kPolygonKind * 4096 + 0 * 64 + 1;
  // An end of the segment inside the disc, or exactly on the rim where it enters, is reported as
  // itself with the plain disc key. An end outside is clipped to the rim and keyed 0x1000 or
  // 0x1001. From -1 to 3 the start is therefore an end point, and the exit at x = 1 is a crossing.
  const std::vector<SegmentCase> cases = {
      {"mask 0 gives nothing", {-3, 0, 0.5f, 1}, {3, 0, 0.5f, 1}, 0, {}},
      {"a miss gives nothing", {-3, 2, 0, 1}, {3, 2, 0, 1}, 1, {}},
      {"tangent to the rim line: one contact, key A without the kind",
       {-2, 1, 0, 1},
       {2, 1, 0, 1},
       1,
       {{0 * 64 + 1, kDiscKey, {0, 1, 0}}}},
      {"both crossings inside the segment are clipped",
       {-3, 0, 0.5f, 1},
       {3, 0, 0.5f, 1},
       1,
       {{segment_key, 0x1000 + kDiscId * 64, {-1, 0, 0.5f}}, {segment_key, 0x1001 + kDiscId * 64, {1, 0, 0.5f}}}},
      {"both ends inside: the end points",
       {-0.5f, 0, 0, 1},
       {0.5f, 0, 0, 1},
       1,
       {{segment_key, kDiscKey, {-0.5f, 0, 0}}, {segment_key, kDiscKey, {0.5f, 0, 0}}}},
      {"t_in exactly at the zero level takes the end point",
       {-1, 0, 0, 1},
       {3, 0, 0, 1},
       1,
       {{segment_key, kDiscKey, {-1, 0, 0}}, {segment_key, 0x1001 + kDiscId * 64, {1, 0, 0}}}},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 segment = Outline({c.a, c.b}, 2);
    // Replaces the full mask from Outline, since this routine takes its mask from the record and
    // not as an argument.
    g.Write<u32>(segment + offsetof(ShapeRecord, edge_mask), c.mask);
    const u32 contacts = env.Alloc(fc::kSize * 2);
    const s32 n = PairSegmentDisc(g, segment, disc, contacts);
    ExpectContacts(contacts, n, c.expected, fc::kFirst, fc::kSecond, 0.0f);
    if (c.expected.empty()) {
      // With no contacts the key word must still be zero, so nothing may be written there before
      // the result is known.
      EXPECT_EQ(g.Read<u32>(contacts + fc::kKeyA), 0u);
    }
  }
}

struct CylinderCase {
  const char* name;
  V4 origin, direction;
  u32 hit;
  // Distances along the line, compared only when a hit is expected.
  float t_in, t_out;
};

TEST_F(DiscContactTest, LineCylinderCrossings) {
  // For the tilted line x grows by 0.6 per unit, so it goes from -3 to -1 in 2 / 0.6 = 10/3 and
  // reaches 1 at 20/3. A tangent counts as a hit with both values equal, while a line parallel to
  // the axis is no hit even when it runs through the middle.
  const std::vector<CylinderCase> cases = {
      {"through the axis", {-3, 0, 7, 1}, {1, 0, 0, 0}, 1, 2, 4},
      {"tilted line: parameters along the line", {-3, 0, 0, 1}, {0.6f, 0, 0.8f, 0}, 1, 10.0f / 3, 20.0f / 3},
      {"tangent", {-3, 1, 0, 1}, {1, 0, 0, 0}, 1, 3, 3},
      {"passes by", {-3, 1.5f, 0, 1}, {1, 0, 0, 0}, 0, 0, 0},
      {"along the axis", {0, 0, -3, 1}, {0, 0, 1, 0}, 0, 0, 0},
  };
  const u32 axis = env.Alloc(16), point = env.Alloc(16), origin = env.Alloc(16), direction = env.Alloc(16),
            out = env.Alloc(16);
  PutVec(axis, {0, 0, 1, 0});
  PutVec(point, {0, 0, 0, 1});
  for (const CylinderCase& c : cases) {
    SCOPED_TRACE(c.name);
    PutVec(origin, c.origin);
    PutVec(direction, c.direction);
    EXPECT_EQ(g.Call(guest::world::routine::DiscChordInterval, axis, point, 0u, origin, direction, out, out + 4, 1.0f),
              c.hit);
    if (c.hit) {
      EXPECT_NEAR(g.Read<float>(out), c.t_in, 1e-5f);
      EXPECT_NEAR(g.Read<float>(out + 4), c.t_out, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing

namespace corvale::guest::world::testing {
namespace {

TEST_F(DiscContactTest, TheBoundRoutinesServeThePairTableWithinItsBuffer) {
  for (u32 entry = 0; entry < 25; ++entry) {
    // The pair dispatch finds its routine through this table in guest memory, so the table must be
    // filled before CollideShapePair is called.
    env.PutTitle<u32>(guest::effects::title::kPairTestTable + 4 * entry, guest::effects::routine::kPairTests[entry]);
  }
  // A disc against a segment: the mirrored entry, the segment's points first.
  g.Write<u32>(disc + offsetof(ShapeRecord, kind), 4);
  const u32 segment = Outline({{-3, 0, 0.5f, 1}, {3, 0, 0.5f, 1}}, 2);
  g.Write<u32>(segment + offsetof(ShapeRecord, kind), 1);
  const u32 list = List(), normal = env.Alloc(16), identity = Frame();
  env.Call(AddressOf(guest::world::routine::CollideShapePair), disc, segment, list, normal, 0u, 0u, identity, 0.25f);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 2u);
  // The disc was passed first, yet the first point is the segment's, at its height of 0.5; the
  // second point lies on the disc at z = 0.
  ExpectNear(GetVec(Contact(list, 0) + offsetof(ListedContact, first_point)), {-1, 0, 0.5f});
  ExpectNear(GetVec(Contact(list, 1) + offsetof(ListedContact, second_point)), {1, 0, 0});

  // A zigzag outline in and out of the disc gives more points than the
  // buffer of 32 holds: 32 are written, the words after them stay.
  std::vector<V4> zigzag;
  for (u32 i = 0; i < 40; ++i) {
    // Radii alternate between 0.5 and 1.5, so every edge crosses the rim once. Edges 0 to 31 alone
    // offer 32 crossings, and 16 inner vertices come on top of them.
    const double a = 2 * 3.14159265358979 * i / 40, r = i % 2 == 0 ? 0.5 : 1.5;
    zigzag.push_back({float(r * std::cos(a)), float(r * std::sin(a)), 0, 1});
  }
  const u32 polygon = Outline(zigzag, 40);
  const u32 results = env.Alloc(fc::kSize * 32 + 64), guard = results + fc::kSize * 32;
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(guard + 4 * i, 0xDEADBEEF);
  EXPECT_EQ(env.Call<s32>(AddressOf(guest::world::routine::ClipPolygonAgainstDisc), polygon, disc, results, 0xFFFFFFFFu),
            32);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(guard + 4 * i), 0xDEADBEEFu) << i;
}

}  // namespace
}  // namespace corvale::guest::world::testing
