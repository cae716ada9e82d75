// Zone volumes against host ray-sphere and ray-box references, their full
// lists, construction and copy, and the release of a link owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/render/zone_volumes.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
using math::testing::Vec4;

// Each list has 32 four-byte slots: entered at 188, inside at 316 and left at 444, so the last one
// ends at 444 + 128 = 572, where the guard begins. The three counts sit at 176, 180 and 184.
constexpr u32 kQuerySize = 572 + 16;  // the three lists and a guard
constexpr u32 kGuard = 0x6A6A6A6A;
constexpr float kRadiusDefault = 3.0f;

struct Lists {
  std::vector<u32> entered, inside, left;
};

// The helpers build and read guest records by raw offset, so a change to the layout of the volume
// or the query has to be made here as well.
class ZoneVolumesTest : public math::testing::MathTest {
 protected:
  ZoneVolumesTest() {
    // These constants live in title memory and have to be in place before a test body makes its
    // first guest call.
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
    env.PutTitle<float>(guest::render::title::kZoneVolumeRadius, kRadiusDefault);
  }

  // A volume of a kind at a place, its axes the rows of `axes`.
  u32 Volume(u32 kind, const Vec4& position, float radius, const Vec4& extents,
             const std::array<Vec4, 3>& axes = {Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}}) {
    // The constructor runs first because it writes its own kind, radius, extents, axes and
    // position; called after the writes below, it would replace them with defaults.
    const u32 v = env.Alloc(sizeof(ZoneVolume));
    env.Call(AddressOf(rr::ZoneVolumeConstruct), v, 0x1234u);
    g.Write<u32>(v + 8, kind);
    g.Write<float>(v + 12, radius);
    WriteVector(v + 16, extents);
    for (u32 i = 0; i < 3; ++i) WriteVector(v + 48 + 16 * i, axes[i]);
    WriteVector(v + 96, position);
    return v;
  }

  // A query whose ray runs from p0 to p1 (unit direction, the segment's length).
  u32 Query(const Vec4& p0, const Vec4& p1, u32 flags) {
    // The counts at 176, 180 and 184 are not written here, and the routine adds to them instead of
    // resetting them, so this depends on Alloc returning zeroed memory.
    const u32 q = env.Alloc(kQuerySize);
    for (u32 at = 572; at < kQuerySize; at += 4) g.Write<u32>(q + at, kGuard);
    WriteVector(q, p0);
    WriteVector(q + 16, p1);
    g.Write<u32>(q + 32, flags);
    const double d[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    WriteVector(q + 64, {p0[0], p0[1], p0[2], 1});
    if (n > 0) WriteVector(q + 80, {float(d[0] / n), float(d[1] / n), float(d[2] / n), 0});
    g.Write<float>(q + 96, float(n));
    return q;
  }

  // The count is taken as found. Were it above 32, the loop would read on into the next list or
  // the guard, and the comparison would fail on length.
  std::vector<u32> List(u32 q, u32 count_at, u32 list_at) {
    std::vector<u32> out;
    for (u32 i = 0; i < g.Read<u32>(q + count_at); ++i) out.push_back(W(q + list_at + 4 * i));
    return out;
  }
  Lists Classify(u32 v, u32 q) {
    env.Call(AddressOf(rr::ZoneVolumeClassifySegment), v, q);
    return {List(q, 176, 188), List(q, 180, 316), List(q, 184, 444)};
  }
};

TEST_F(ZoneVolumesTest, EndPointsAndRayTestsListTheVolume) {
  struct Case {
    const char* what;
    u32 kind, flags;
    Vec4 p0, p1;
    bool entered, inside, left;
  };
  const Vec4 in = {0.2f, -0.3f, 0.1f, 0}, in2 = {-0.4f, 0.2f, 0.3f, 0}, out = {5, 0, 0, 0}, out2 = {-5, 0.1f, 0, 0};
  const Vec4 miss1 = {5, 4, 0, 0}, miss2 = {-5, 4, 0, 0};
  // A segment ending exactly on the sphere, 2 from its centre, counts as ending inside, so it
  // enters without leaving. For a segment wholly inside the box the flags choose the lists: 0
  // gives inside, 1 gives inside and entered, 3 gives entered and left. For the rectangle the
  // direction decides: from +y to -y enters, the reverse leaves. Kind 3 is expected in no list.
  const Case cases[] = {
      {"sphere entering", 0, 0, out, in, true, false, false},
      {"sphere leaving", 0, 0, in, out, false, false, true},
      {"sphere inside", 0, 0, in, in2, false, true, false},
      {"sphere crossing", 0, 0, out, out2, true, false, true},
      {"sphere missing", 0, 0, miss1, miss2, false, false, false},
      {"sphere end on the surface", 0, 0, out, {2, 0, 0, 0}, true, false, false},
      {"box entering", 1, 0, out, in, true, false, false},
      {"box leaving", 1, 0, in, out, false, false, true},
      {"box inside, flags 0", 1, 0, in, in2, false, true, false},
      {"box inside, flags 1", 1, 1, in, in2, true, true, false},
      {"box inside, flags 3", 1, 3, in, in2, true, false, true},
      {"box crossing", 1, 0, out, out2, true, false, true},
      {"box missing", 1, 0, miss1, miss2, false, false, false},
      {"rectangle entered from above", 2, 0, {0.1f, 2, 0.1f, 0}, {0.1f, -2, 0.1f, 0}, true, false, false},
      {"rectangle left from below", 2, 0, {0.1f, -2, 0.1f, 0}, {0.1f, 2, 0.1f, 0}, false, false, true},
      {"rectangle hit outside its extents", 2, 0, {0.9f, 2, 0.1f, 0}, {0.9f, -2, 0.1f, 0}, false, false, false},
      {"rectangle plane not reached", 2, 0, {0.1f, 4, 0.1f, 0}, {0.1f, 2, 0.1f, 0}, false, false, false},
      {"kind 3", 3, 3, out, in, false, false, false},
  };
  for (const Case& c : cases) {
    // A sphere of radius 2, a box of half sizes (1, 1, 1), a rectangle of 1 x 1.
    const Vec4 extents = c.kind == 2 ? Vec4{1, 1, 0, 0} : Vec4{2, 2, 2, 0};
    // Extents are full sizes: the rectangle's 1 reaches 0.5 from its centre, so the crossing at x
    // = 0.9 belongs in no list.
    const u32 v = Volume(c.kind, {0, 0, 0, 1}, 2.0f, extents);
    const Lists l = Classify(v, Query(c.p0, c.p1, c.flags));
    EXPECT_EQ(l.entered, c.entered ? std::vector<u32>{v} : std::vector<u32>{}) << c.what;
    EXPECT_EQ(l.inside, c.inside ? std::vector<u32>{v} : std::vector<u32>{}) << c.what;
    EXPECT_EQ(l.left, c.left ? std::vector<u32>{v} : std::vector<u32>{}) << c.what;
  }
}

// Turned and moved spheres and boxes, both ends outside: the volume is listed
// as entered and left exactly when the host's double-precision test finds the
// segment crossing it.
TEST_F(ZoneVolumesTest, CrossingsMatchHostRayTests) {
  std::mt19937 random(161);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int crossings = 0, misses = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    double q[4] = {unit(random), unit(random), unit(random), unit(random)};
    const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= qn;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // The rows are the x, y and z axes after the rotation, the form in which Volume stores them.
    // For a quarter turn about z, w = z = 0.7071 and row 0 becomes (0, 1, 0).
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    std::array<Vec4, 3> axes;
    for (u32 i = 0; i < 3; ++i) axes[i] = {float(m[i][0]), float(m[i][1]), float(m[i][2]), 0};
    const Vec4 t = {float(3 * unit(random)), float(3 * unit(random)), float(3 * unit(random)), 1};
    const u32 kind = trial % 2;
    const float radius = float(1.0 + 0.5 * unit(random));
    const Vec4 extents = {float(2.5 + unit(random)), float(2.5 + unit(random)), float(2.5 + unit(random)), 0};
    Vec4 p[2];
    for (Vec4& e : p) e = {float(t[0] + 6 * unit(random)), float(t[1] + 6 * unit(random)), float(t[2] + 6 * unit(random)), 0};

    // The host's view in the volume's frame, with the float axes as stored.
    double lp[2][3];
    for (u32 e = 0; e < 2; ++e) {
      for (u32 i = 0; i < 3; ++i) {
        lp[e][i] = 0;
        for (u32 j = 0; j < 3; ++j) lp[e][i] += double(axes[i][j]) * (double(p[e][j]) - t[j]);
      }
    }
    // Entry and exit of the segment's parameter s in [0, 1], and how far the
    // end points lie from the surface, to skip cases too close to call.
    double enter = 0, leave = 1, margin = 1e30;
    bool outside[2];
    if (kind == 0) {
      double a = 0, b = 0, c = 0;
      for (u32 i = 0; i < 3; ++i) {
        const double d = lp[1][i] - lp[0][i];
        // Putting lp[0] + s * d into |p|^2 = r^2 gives a * s^2 + b * s + c = 0. From (4, 0, 0) to
        // (-4, 0, 0) with radius 1: a = 64, b = -64 and c = 16 - 1 = 15.
        a += d * d, b += 2 * d * lp[0][i], c += lp[0][i] * lp[0][i];
      }
      c -= double(radius) * radius;
      for (u32 e = 0; e < 2; ++e) {
        double r2 = 0;
        for (u32 i = 0; i < 3; ++i) r2 += lp[e][i] * lp[e][i];
        outside[e] = r2 > double(radius) * radius;
        margin = std::min(margin, std::fabs(std::sqrt(r2) - radius));
      }
      // The same example gives 4096 - 3840 = 256, so the roots are (64 - 16) / 128 = 0.375 and (64
      // + 16) / 128 = 0.625.
      const double disc = b * b - 4 * a * c;
      if (disc < 0) {
        // A value above leave, which is still 1, marks a miss. The margin disc / (4a) is r^2 less
        // the squared distance from the centre to the line, so near-tangent lines are dropped on
        // both sides.
        enter = 2;
        margin = std::min(margin, std::fabs(disc) / (4 * a));
      } else {
        enter = std::max(enter, (-b - std::sqrt(disc)) / (2 * a));
        leave = std::min(leave, (-b + std::sqrt(disc)) / (2 * a));
        margin = std::min(margin, disc / (4 * a));
      }
    } else {
      for (u32 e = 0; e < 2; ++e) {
        outside[e] = false;
        for (u32 i = 0; i < 3; ++i) {
          const double h = 0.5 * extents[i];
          outside[e] = outside[e] || std::fabs(lp[e][i]) > h;
          margin = std::min(margin, std::fabs(std::fabs(lp[e][i]) - h));
        }
      }
      for (u32 i = 0; i < 3; ++i) {
        const double h = 0.5 * extents[i], d = lp[1][i] - lp[0][i];
        const double s0 = (-h - lp[0][i]) / d, s1 = (h - lp[0][i]) / d;
        // The segment is in the box while it lies between the planes on all three axes, so the
        // latest entry and the earliest exit count. With h = 1 and a run from 3 to -3, s0 = 0.667
        // and s1 = 0.333; min and max put them in order when d is negative.
        enter = std::max(enter, std::min(s0, s1));
        leave = std::min(leave, std::max(s0, s1));
      }
    }
    if (!outside[0] || !outside[1]) continue;
    // If the shape lies beyond the far end, enter passes 1 while leave stays capped at 1; if it
    // lies behind the start, leave goes negative while enter stays 0. Both fail enter <= leave.
    const bool crosses = enter <= leave && enter <= 1;
    // For a crossing this is the distance in s to the nearest change of result; for a miss, the
    // amount by which the range is empty.
    const double gap = enter <= leave ? std::min({std::fabs(enter - leave), std::fabs(1 - enter), std::fabs(leave)})
                                      : std::fabs(enter - leave);
    if (margin < 1e-3 || gap < 1e-3) continue;
    crosses ? ++crossings : ++misses;

    const u32 v = Volume(kind, t, radius, extents, axes);
    const Lists l = Classify(v, Query(p[0], p[1], 0));
    const std::vector<u32> want = crosses ? std::vector<u32>{v} : std::vector<u32>{};
    EXPECT_EQ(l.entered, want) << trial;
    EXPECT_EQ(l.left, want) << trial;
    EXPECT_TRUE(l.inside.empty()) << trial;
  }
  // Many trials may be skipped above, so these floors ensure that both outcomes were tested; a
  // loop that skipped everything would otherwise pass.
  EXPECT_GT(crossings, 60);
  EXPECT_GT(misses, 60);
}

TEST_F(ZoneVolumesTest, FullListsKeepTheirFirstThirtyTwo) {
  const Vec4 in = {0.1f, 0, 0, 0}, in2 = {-0.1f, 0, 0, 0}, out = {5, 0, 0, 0}, out2 = {-5, 0, 0, 0};
  struct Case {
    const char* what;
    u32 flags;
    Vec4 p0, p1;
  };
  for (const Case c : {Case{"crossing (entered and left)", 0, out, out2}, Case{"inside, flags 1 (inside and entered)", 1, in, in2},
                       Case{"inside, flags 3 (entered and left)", 3, in, in2}}) {
    // One query takes all 40 volumes, so its lists grow from call to call until their 32 slots are
    // full; the last eight volumes should change neither counts nor slots.
    const u32 q = Query(c.p0, c.p1, c.flags);
    std::vector<u32> volumes;
    for (int i = 0; i < 40; ++i) {
      volumes.push_back(Volume(0, {0, 0, 0, 1}, 1.0f, {0, 0, 0, 0}));
      env.Call(AddressOf(rr::ZoneVolumeClassifySegment), volumes.back(), q);
    }
    const std::vector<u32> first(volumes.begin(), volumes.begin() + 32);
    const bool inside = c.flags == 1, left = c.flags != 1;
    EXPECT_EQ(List(q, 176, 188), first) << c.what;
    EXPECT_EQ(List(q, 180, 316), inside ? first : std::vector<u32>{}) << c.what;
    EXPECT_EQ(List(q, 184, 444), left ? first : std::vector<u32>{}) << c.what;
    // The guard follows the left list directly, so a 33rd entry there would overwrite its first
    // word.
    for (u32 at = 572; at < kQuerySize; at += 4) EXPECT_EQ(W(q + at), kGuard) << c.what;
  }
}

TEST_F(ZoneVolumesTest, ConstructCopyAndDestroy) {
  // The checks below expect this memory filled with 0x7F bytes, so a word the routine does not
  // write stays 0x7F7F7F7F and can be told from one set to 0.
  const u32 v = Scratch(sizeof(ZoneVolume));
  env.Call(AddressOf(rr::ZoneVolumeConstruct), v, 0x4321u);
  EXPECT_EQ(W(v), guest::render::title::kZoneVolumeVtable);
  EXPECT_EQ(W(v + 4), 0x4321u);
  EXPECT_EQ(W(v + 8), 2u);
  EXPECT_EQ(F(v + 12), kRadiusDefault);
  EXPECT_EQ(ReadXyz(v + 16), (math::testing::Vec3{1, 1, 0}));
  EXPECT_EQ(ReadXyz(v + 48), (math::testing::Vec3{1, 0, 0}));
  EXPECT_EQ(ReadXyz(v + 64), (math::testing::Vec3{0, 1, 0}));
  EXPECT_EQ(ReadXyz(v + 80), (math::testing::Vec3{0, 0, 1}));
  EXPECT_EQ(ReadVector(v + 96), (Vec4{0, 0, 0, 0}));
  for (const u32 at : {32u, 36u, 112u, 120u, 124u, 128u}) EXPECT_EQ(W(at + v), 0u) << at;
  EXPECT_EQ(g.Read<u16>(v + 116), 0u);
  EXPECT_EQ(W(v + 132), 0x7F7F7F7Fu);  // the stamp is left alone

  // Copy: every word from +8 to +135 but +40/+44 (of +116 its first two
  // bytes); not the vtable or owner.
  const u32 src = env.Alloc(sizeof(ZoneVolume)), dst = Scratch(sizeof(ZoneVolume));
  for (u32 at = 0; at < sizeof(ZoneVolume); at += 4) g.Write<u32>(src + at, 0x1000 + at);
  env.Call(AddressOf(rr::ZoneVolumeCopyShape), dst, src);
  for (u32 at = 0; at < sizeof(ZoneVolume); at += 4) {
    const bool copied = at >= 8 && at < 136 && at != 40 && at != 44;
    // At 116 the source word is 0x1074. Guest memory is big-endian, so its first two bytes are the
    // upper half, 0x0000, and the lower half keeps the fill: 0x00007F7F.
    const u32 want = at == 116 ? ((0x1000 + at) & 0xFFFF0000u) | 0x7F7Fu : copied ? 0x1000 + at : 0x7F7F7F7Fu;
    EXPECT_EQ(W(dst + at), want) << at;
  }

  // Destroy: a ring owner is left; a link owner's links are detached instead.
  auto& detach = env.FakeAt(AddressOf(guest::objects::routine::DetachAllOwnerLinks));
  auto& remove = env.FakeAt(AddressOf(guest::objects::routine::ObjectRing5Remove));
  g.Write<u32>(v + 32, 0x5000);
  env.Call(AddressOf(rr::ZoneVolumeDestruct), v);
  ASSERT_EQ(remove.calls().size(), 1u);
  EXPECT_EQ(remove.calls()[0].r[0], 0x5000u);
  EXPECT_EQ(remove.calls()[0].r[1], v);
  EXPECT_EQ(W(v), guest::core::title::kRootVtable);
  // The same volume is destroyed a second time, now with a link owner at +36. The count of remove
  // calls stays at one from the first time, so a link owner takes the place of leaving the ring.
  g.Write<u32>(v + 36, 0x6000);
  env.Call(AddressOf(rr::ZoneVolumeDestruct), v);
  ASSERT_EQ(detach.calls().size(), 1u);
  EXPECT_EQ(detach.calls()[0].r[0], 0x6000u);
  EXPECT_EQ(detach.calls()[0].r[1], v) << "the volume's own ring is drained";
  EXPECT_EQ(W(v + 36), 0u);
  EXPECT_EQ(remove.calls().size(), 1u);
}

// Builds the owner's two kinds of ring by hand, entries naming nodes and links to volumes, and
// fakes the routines that the release calls, so that the calls and their order can be checked.
class LinkOwnerTest : public ZoneVolumesTest {
 protected:
  static constexpr u32 kOwnerRing = 308, kVolumeRing = 128;

  // A link record from owner to volume, appended to both rings.
  u32 Link(u32 owner, u32 volume) {
    // The record holds the volume at +0 and the owner at +4, then the previous and next links of
    // the owner's ring at +8 and +12 and of the volume's ring at +16 and +20.
    const u32 r = env.Alloc(24);
    g.Write<u32>(r, volume);
    g.Write<u32>(r + 4, owner);
    Append(owner + kOwnerRing, r, 8);
    Append(volume + kVolumeRing, r, 16);
    return r;
  }
  // The `links` argument is the offset of the link pair to use, and the head's previous link is
  // the tail. Adding r2 to a ring of r1 alone, last is r1, so both links of r2 point to r1 and
  // both of r1's to r2. The tail has to be read before the head's previous link is replaced.
  void Append(u32 head_at, u32 r, u32 links) {
    const u32 head = W(head_at);
    if (head == 0) {
      g.Write<u32>(r + links, r), g.Write<u32>(r + links + 4, r), g.Write<u32>(head_at, r);
      return;
    }
    const u32 last = W(head + links);
    g.Write<u32>(r + links, last), g.Write<u32>(r + links + 4, head);
    g.Write<u32>(last + links + 4, r), g.Write<u32>(head + links, r);
  }
  // A node whose slot 13 is the dirty fake, owned by `node_owner`.
  u32 Node(u32 node_owner) {
    const u32 node = env.Alloc(256), vtable = env.Alloc(64);
    g.Write<u32>(node, vtable);
    g.Write<u32>(vtable + 4 * 13, dirty.address());
    g.Write<u32>(node + 244, node_owner);
    return node;
  }
  // A ring of entries naming the nodes.
  u32 Entries(std::initializer_list<u32> nodes) {
    // The list must not be empty, since front() would have nothing to return. The modulo below
    // ties the last entry to the first, and a single entry to itself.
    std::vector<u32> e;
    for (const u32 n : nodes) {
      e.push_back(env.Alloc(16));
      g.Write<u32>(e.back(), n);
    }
    for (size_t i = 0; i < e.size(); ++i) g.Write<u32>(e[i] + 12, e[(i + 1) % e.size()]);
    return e.front();
  }

  guest::testing::FakeFunction& dirty = env.AddFake("slot 13");
  guest::testing::FakeFunction& queue = env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing));
  guest::testing::FakeFunction& free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  // The links that the volumes' drains free, through the heap that holds them.
  guest::testing::FakeFunction& drained = env.AddFake("free a drained link");
  guest::testing::FakeFunction& init = env.FakeAt(AddressOf(guest::objects::routine::ObjectRing5AppendIfEnabled));
  std::vector<u32> init_volumes;
  std::vector<u32> frees_at_init;
  void SetUp() override {
    // Links freed by a volume's drain go through the heap's own table: heap + 40 to the arena, the
    // arena to the table, the table to its free slot. Building that chain lets `drained` count
    // them apart from `free`.
    const u32 heap = env.Alloc(64), arena = env.Alloc(16), table = env.Alloc(4 * 8);
    g.Write<u32>(heap + 40, arena);
    g.Write<u32>(arena, table);
    g.Write<u32>(table + 4 * core::kArenaSlotFree, drained.address());
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    // The second argument is the volume and the third points to its position with the radius in w,
    // so volumes in these tests need position (1, 2, 3) and radius 0.75. The number of frees so
    // far is noted to check that set-up follows the release.
    init.Does([this](PPCContext& c, u8*) {
      init_volumes.push_back(c.r4.u32);
      EXPECT_EQ(ReadVector(c.r5.u32), (Vec4{1, 2, 3, 0.75f}));
      frees_at_init.push_back(static_cast<u32>(free.calls().size()));
    });
  }
};

TEST_F(LinkOwnerTest, ReleasesNodesAndLinksAndSetsUpVolumesLeftWithoutLinks) {
  const u32 owner = env.Alloc(320), context = env.Alloc(64);
  const u32 a = Volume(0, {1, 2, 3, 1}, 0.75f, {}), b = Volume(0, {1, 2, 3, 1}, 0.75f, {});
  const u32 n1 = Node(0x7000), n2 = Node(0), n3 = Node(0x7100);
  g.Write<u32>(owner + 300, Entries({n1, n2}));
  g.Write<u32>(owner + 304, Entries({n3}));
  // This order makes the owner's ring r1, r2, r3, while a's ring holds r1 and r3 and b's holds r2
  // alone; the releases expected below follow from it.
  const u32 r1 = Link(owner, a), r2 = Link(owner, b), r3 = Link(owner, a);

  g.Write<u32>(owner + 288, 0);  // no context: nothing at all
  env.Call(AddressOf(rr::LinkOwnerReleaseLinks), owner);
  EXPECT_TRUE(dirty.calls().empty());
  EXPECT_EQ(W(owner + kOwnerRing), r1);

  g.Write<u32>(owner + 288, context);
  env.Call(AddressOf(rr::LinkOwnerReleaseLinks), owner);
  ASSERT_EQ(dirty.calls().size(), 3u);
  for (const auto& call : dirty.calls()) {
    EXPECT_EQ(call.r[1], 0x400u);
    EXPECT_EQ(call.r[2], 0u);
  }
  ASSERT_EQ(queue.calls().size(), 2u);  // n2 has no owner
  EXPECT_EQ(queue.calls()[0].r[0], 0x7000u);
  EXPECT_EQ(queue.calls()[0].r[1], n1);
  EXPECT_EQ(queue.calls()[1].r[0], 0x7100u);
  EXPECT_EQ(queue.calls()[1].r[1], n3);
  // r1 and r2 are released from the owner's ring; a's second link, r3, goes
  // with the drain of a's ring that follows r1, so it never comes round.
  ASSERT_EQ(free.calls().size(), 2u);
  EXPECT_EQ(free.calls()[0].r[0], r1);
  EXPECT_EQ(free.calls()[1].r[0], r2);
  ASSERT_EQ(drained.calls().size(), 1u);
  EXPECT_EQ(drained.calls()[0].r[1], r3);
  // a once both its links are gone (after the first release), b after its one.
  EXPECT_EQ(init_volumes, (std::vector<u32>{a, b}));
  EXPECT_EQ(frees_at_init, (std::vector<u32>{1, 2}));
  EXPECT_EQ(W(owner + kOwnerRing), 0u);
  EXPECT_EQ(W(a + kVolumeRing), 0u);
  EXPECT_EQ(W(b + kVolumeRing), 0u);
  EXPECT_EQ(W(a + 36), 0u);
  for (const u32 r : {r1, r2, r3}) {
    for (const u32 at : {8u, 12u, 16u, 20u}) EXPECT_EQ(W(r + at), 0u);
  }
}

TEST_F(LinkOwnerTest, DamagedRingsEnd) {
  const u32 owner = env.Alloc(320), context = env.Alloc(64);
  g.Write<u32>(owner + 288, context);
  // A node ring that never comes back to its head: the first entry is left
  // behind by the others, which go round among themselves.
  const u32 n = Node(0);
  const u32 head = Entries({n}), loop = Entries({n, n});
  g.Write<u32>(head + 12, loop);
  g.Write<u32>(owner + 300, head);
  // A link record whose owner-side links are 0: it never leaves the head.
  const u32 a = Volume(0, {1, 2, 3, 1}, 0.75f, {});
  const u32 r = Link(owner, a);
  // The link at +12 still points to the record itself, so a zero in the previous link alone is
  // enough to keep the record in place.
  g.Write<u32>(r + 8, 0);
  env.Call(AddressOf(rr::LinkOwnerReleaseLinks), owner);
  // The walk stops after 65536 entries, the head included, with one call per entry although all
  // three entries name the same node.
  EXPECT_EQ(dirty.calls().size(), 65536u);
  // The record is still the head of the owner's ring, so it must not be freed: the owner would be
  // left pointing at released memory.
  EXPECT_EQ(W(owner + kOwnerRing), r);
  EXPECT_TRUE(free.calls().empty());
  EXPECT_EQ(W(a + kVolumeRing), 0u);  // it did leave the volume's ring
}

}  // namespace
}  // namespace corvale::guest::render::testing
