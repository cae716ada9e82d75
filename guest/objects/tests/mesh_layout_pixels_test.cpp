// Mesh incidence lists, layout anchors, the screen rectangle, tangent
// headings, two-dimensional sizes and the pixel kernels of multi-face images,
// each called at its guest address.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/varargs.h"
#include "guest/math/routines.h"
#include "guest/objects/objects_engine.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::objects {
namespace {

// ---------------------------------------------------------------------------
// Mesh incidence lists

class MeshTest : public guest::testing::GuestTest {
 protected:
  // A vertex is 32 zeroed bytes. The word at 0 heads its triangle list, the words at +4 and +8
  // point to its positions A and B, and the word at +16 heads its edge list.
  u32 Vertex() { return Zeroed(32); }
  // Only the two ends are filled in. The links for both sides and the twin start at zero, so a new
  // edge belongs to no list.
  u32 Edge(u32 end0, u32 end1) {
    const u32 e = Zeroed(48);
    g.At(Ptr<MeshEdge>(e)).ends[0] = end0;
    g.At(Ptr<MeshEdge>(e)).ends[1] = end1;
    return e;
  }
  u32 Triangle(u32 c0, u32 c1, u32 c2) {
    const u32 t = Zeroed(64);
    MeshTriangle& r = g.At(Ptr<MeshTriangle>(t));
    r.corners[0] = c0;
    r.corners[1] = c1;
    r.corners[2] = c2;
    return t;
  }
  // Zero is what ends a list, so records must start cleared: a stray link would send the list
  // walks to an arbitrary guest address.
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(base + at, 0, size);
    return at;
  }
  MeshEdge& E(u32 e) { return g.At(Ptr<MeshEdge>(e)); }
  MeshTriangle& T(u32 t) { return g.At(Ptr<MeshTriangle>(t)); }
  u32 Head(u32 v, bool edges) { return g.Read<u32>(v + (edges ? 16 : 0)); }
};

// An edge lies in the lists of both its end vertices at once, so it has one pair of links per
// side. In the list of v the side is the index of v among the ends: 0 for e1 and e3, 1 for e2.
TEST_F(MeshTest, EdgeListsThreadEachEdgeThroughItsOwnSide) {
  const u32 v = Vertex(), other = Vertex();
  const u32 e1 = Edge(v, other), e2 = Edge(other, v), e3 = Edge(v, other);
  E(e1).next[0] = 0xDEAD0;  // an empty list leaves the new head's next link as it was
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddEdge), v, e1);
  EXPECT_EQ(Head(v, true), e1);
  EXPECT_EQ(E(e1).next[0], 0xDEAD0u);
  // e1 is about to become the tail. Its planted link has to go first, or the search below for an
  // edge that is not listed would run on past it.
  E(e1).next[0] = 0;
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddEdge), v, e2);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddEdge), v, e3);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddEdge), v, e2);  // listed already: nothing changes
  // New edges go in at the head, so the order is e3, e2, e1. Each link is checked on the side its
  // own edge uses for v, which is why the indices alternate.
  EXPECT_EQ(Head(v, true), e3);
  EXPECT_EQ(E(e3).next[0], e2);
  EXPECT_EQ(E(e2).previous[1], e3);
  EXPECT_EQ(E(e2).next[1], e1);
  EXPECT_EQ(E(e1).previous[0], e2);
  for (const u32 e : {e1, e2, e3}) EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasEdge), v, e), 1u);
  // This new edge has the same ends as e1 and is still not found: membership goes by the record's
  // address, not by its ends.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasEdge), v, Edge(v, other)), 0u);

  // The middle edge uses side 1, its neighbours side 0.
  env.Call(AddressOf(guest::objects::routine::MeshVertexRemoveEdge), v, e2);
  // Removal joins the neighbours, each on its own side, and clears the links of the removed edge.
  // Removing the head afterwards moves the head to e1 and clears e1's previous link.
  EXPECT_EQ(E(e3).next[0], e1);
  EXPECT_EQ(E(e1).previous[0], e3);
  EXPECT_EQ(E(e2).next[1], 0u);
  EXPECT_EQ(E(e2).previous[1], 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasEdge), v, e2), 0u);
  env.Call(AddressOf(guest::objects::routine::MeshVertexRemoveEdge), v, e3);
  EXPECT_EQ(Head(v, true), e1);
  EXPECT_EQ(E(e1).previous[0], 0u);
}

TEST_F(MeshTest, AVertexThatIsNoEndChangesNothing) {
  const u32 v = Vertex(), a = Vertex(), b = Vertex();
  const u32 listed = Edge(v, a);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddEdge), v, listed);
  const u32 stranger = Edge(a, b);
  // Nonzero markers in the links show that neither adding nor removing writes to an edge that
  // lacks this vertex; zeros could not tell an untouched link from a cleared one.
  E(stranger).previous[0] = 0x1111;
  E(stranger).next[0] = 0x2222;
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddEdge), v, stranger);
  env.Call(AddressOf(guest::objects::routine::MeshVertexRemoveEdge), v, stranger);
  EXPECT_EQ(Head(v, true), listed);
  EXPECT_EQ(E(listed).previous[0], 0u);
  EXPECT_EQ(E(stranger).previous[0], 0x1111u);
  EXPECT_EQ(E(stranger).next[0], 0x2222u);
  // The vertex is no corner of this triangle, so there is no corner bit to set. The bits must stay
  // 0 even though the call passes 1.
  const u32 t = Triangle(a, b, a);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddTriangle), v, t, 1u);
  EXPECT_EQ(Head(v, false), 0u);
  EXPECT_EQ(T(t).position_bits, 0u);
}

// The last argument of an add is stored in the bit of the corner that holds the vertex, where 1
// means position B and 0 means position A. The same corner index picks the triangle's links, so
// each triangle below holds v at a different corner.
TEST_F(MeshTest, TriangleListsCountAndKeepTheirCornerBits) {
  const u32 v = Vertex(), a = Vertex(), b = Vertex();
  // An empty list counts as at most one triangle.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasAtMostOneTriangle), v), 1u);
  const u32 t1 = Triangle(a, v, b), t2 = Triangle(v, a, b), t3 = Triangle(a, b, v);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddTriangle), v, t1, 1u);
  EXPECT_EQ(T(t1).position_bits, 0x2u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasAtMostOneTriangle), v), 1u);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddTriangle), v, t1, 0u);  // listed: the bit stays
  EXPECT_EQ(T(t1).position_bits, 0x2u);
  // Starting with all three bits set shows that a 0 clears just the bit of corner 0: 0x7 becomes
  // 0x6, and the choices for the other two corners survive.
  T(t2).position_bits = 0x7;
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddTriangle), v, t2, 0u);
  EXPECT_EQ(T(t2).position_bits, 0x6u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasAtMostOneTriangle), v), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasThreeOrMoreTriangles), v), 0u);
  env.Call(AddressOf(guest::objects::routine::MeshVertexAddTriangle), v, t3, 1u);
  EXPECT_EQ(T(t3).position_bits, 0x4u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasThreeOrMoreTriangles), v), 1u);
  // The list now runs t3, t2, t1, with v at corners 2, 0 and 1, so following it means reading
  // next[2] and then next[0].
  EXPECT_EQ(T(t3).next[2], t2);
  EXPECT_EQ(T(t2).previous[0], t3);
  EXPECT_EQ(T(t2).next[0], t1);
  EXPECT_EQ(T(t1).previous[1], t2);
  for (const u32 t : {t1, t2, t3}) EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasTriangle), v, t), 1u);

  // t2 is in the middle, so t3 and t1 are joined through their own corner slots. The two removals
  // after it then take the head each time, the second one emptying the list.
  env.Call(AddressOf(guest::objects::routine::MeshVertexRemoveTriangle), v, t2);
  EXPECT_EQ(T(t3).next[2], t1);
  EXPECT_EQ(T(t1).previous[1], t3);
  env.Call(AddressOf(guest::objects::routine::MeshVertexRemoveTriangle), v, t3);
  env.Call(AddressOf(guest::objects::routine::MeshVertexRemoveTriangle), v, t1);  // the head of a one-entry list
  EXPECT_EQ(Head(v, false), 0u);
  EXPECT_EQ(T(t1).previous[1], 0u);
  EXPECT_EQ(T(t1).next[1], 0u);
}

// A triangle of the list that does not hold the vertex is followed through
// its word at +20, as the fan search of the controller elements walks it.
TEST_F(MeshTest, TriangleCountsFollowAStrangerThroughItsOutsideLink) {
  const u32 v = Vertex(), a = Vertex(), b = Vertex();
  const u32 first = Triangle(v, a, b), stranger = Triangle(a, b, a), third = Triangle(a, v, b);
  g.Write<u32>(v, first);
  T(first).next[0] = stranger;
  // With the link still zero the walk ends at the stranger, after two triangles. Once the link is
  // set the answer turns to yes, so the stranger itself is counted: first, stranger and third make
  // three.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasThreeOrMoreTriangles), v), 0u);
  T(stranger).previous[2] = third;  // +20
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasThreeOrMoreTriangles), v), 1u);
  // Starting at the stranger leaves two triangles on the path, one too many for the other query.
  g.Write<u32>(v, stranger);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshVertexHasAtMostOneTriangle), v), 0u);
}

// Equality ignores order. Two edges match whichever way round their ends are, and two triangles
// match under rotation and mirroring alike, as long as the same vertex addresses appear.
TEST_F(MeshTest, EqualityTwinsAndMatchingTriangles) {
  const u32 a = Vertex(), b = Vertex(), c = Vertex(), d = Vertex();
  const u32 ab = Edge(a, b);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshEdgeSameEnds), ab, Edge(b, a)), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshEdgeSameEnds), ab, Edge(a, b)), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshEdgeSameEnds), ab, Edge(a, c)), 0u);
  const u32 abc = Triangle(a, b, c);
  for (const u32 other : {Triangle(b, c, a), Triangle(c, a, b), Triangle(c, b, a), Triangle(a, c, b)}) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleSameCorners), abc, other), 1u);
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleSameCorners), abc, Triangle(a, b, d)), 0u);

  const u32 twin = Edge(b, a);
  // Three edge addresses in a row. The first shares only one end with ab, while the second and
  // third both match it, so the stored twin tells which match is taken.
  const u32 edges = Zeroed(12);
  g.Write<u32>(edges, Edge(a, c));
  g.Write<u32>(edges + 4, twin);
  g.Write<u32>(edges + 8, Edge(a, b));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshEdgeFindTwin), ab, edges), 1u);
  EXPECT_EQ(E(ab).twin, twin) << "the first match";
  const u32 lonely = Edge(c, d);
  // The marker shows that a failed search returns 0 and leaves an existing twin in place instead
  // of clearing it.
  E(lonely).twin = 0x5150;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshEdgeFindTwin), lonely, edges), 0u);
  EXPECT_EQ(E(lonely).twin, 0x5150u);

  // Opposite winding does not prevent a link. The match is checked on the triangle passed first;
  // when the corners differ the call returns 0 and that field keeps its value.
  const u32 mirror = Triangle(c, b, a);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleLinkIfSameCorners), abc, mirror), 1u);
  EXPECT_EQ(T(abc).match, mirror);
  const u32 abd = Triangle(a, b, d);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleLinkIfSameCorners), abd, mirror), 0u);
  EXPECT_EQ(T(abd).match, 0u);
}

TEST_F(MeshTest, PositionsFollowTheCornerBits) {
  const auto vector = [&](float x, float y, float z, float w) {
    const u32 at = env.Alloc(16, 16);
    const float lanes[4] = {x, y, z, w};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, lanes[i]);
    return at;
  };
  u32 v[3];
  u32 pa[3], pb[3];
  // Position A of vertex i is (i, 0, 0) and position B is (0, i + 1, 2). No A vector equals a B
  // vector, so picking the wrong one for a corner changes the result.
  for (u32 i = 0; i < 3; ++i) {
    v[i] = Vertex();
    pa[i] = vector(static_cast<float>(i), 0, 0, 0);
    pb[i] = vector(0, static_cast<float>(i + 1), 2, 0);
    g.Write<u32>(v[i] + 4, pa[i]);
    g.Write<u32>(v[i] + 8, pb[i]);
  }
  const u32 t = Triangle(v[0], v[1], v[2]);
  T(t).position_bits = 0x5;  // corners 0 and 2 on position B
  const u32 out = env.Alloc(16, 16), expected = env.Alloc(16, 16);
  const float length = env.Call<float>(AddressOf(guest::objects::routine::MeshTriangleComputeNormal), t, out);
  // With bits 0x5 the corners are B of vertex 0, A of vertex 1 and B of vertex 2. Passing those
  // three vectors straight to the math routine must give the same length and the same sixteen
  // bytes of normal.
  EXPECT_EQ(length, env.CallAt<float>(AddressOf(guest::math::routine::TriangleNormal), expected, pb[0], pa[1], pb[2]));
  EXPECT_EQ(std::memcmp(base + out, base + expected, 16), 0);

  // The control keeps the point's w lane: x, y and z must match.
  for (u32 i = 0; i < 16; ++i) g.Write<u8>(guest::core::title::kCornerMixControl + i, static_cast<u8>(i < 12 ? i : 16 + i));
  // The point takes the first sixteen bytes, and the word at +32 receives the address of the
  // position that matched.
  const u32 point = env.Alloc(48, 16);
  const float wanted[4] = {0, 2, 2, 9};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(point + 4 * i, wanted[i]);
  g.Write<float>(pb[0] + 12, 5.0f);  // corner 0 (position B = (0, 1, 2)) misses
  T(t).position_bits = 0x6;          // corner 1 on B = (0, 2, 2); corner 2 on B = (0, 3, 2)
  // The wanted point is (0, 2, 2) with w = 9, while position B of corner 1 has w = 0. They match
  // all the same, since w takes no part in the comparison.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleFindCornerAt), point, t), 1u);
  EXPECT_EQ(g.Read<u32>(point + 32), pb[1]);
  g.Write<float>(pa[0] + 4, 2.0f);  // corner 0 on A = (0, 2, 0) misses in z
  g.Write<float>(pa[0] + 8, 2.0f);  // now (0, 2, 2): corner 0 wins
  // Bit 0 is clear, so corner 0 uses its A, now (0, 2, 2), while corner 1 still matches on B.
  // Corners are tried in order, so the address of pa[0] is returned.
  T(t).position_bits = 0x2;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleFindCornerAt), point, t), 1u);
  EXPECT_EQ(g.Read<u32>(point + 32), pa[0]);
  // Moving x to 42 leaves no corner that matches. The marker shows that the result word is written
  // on success only.
  g.Write<u32>(point + 32, 0x77);
  g.Write<float>(point, 42.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MeshTriangleFindCornerAt), point, t), 0u);
  EXPECT_EQ(g.Read<u32>(point + 32), 0x77u);
}

// ---------------------------------------------------------------------------
// Layout

class LayoutTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatHalf, kH);
    env.PutTitle<float>(guest::core::title::kDepthBias1, kN);
    env.PutTitle<float>(guest::core::title::kFloatZero, kZ);
    env.PutTitle<float>(guest::core::title::kFloatOne, kE);
    env.PutTitle<float>(guest::core::title::kFullTurn, 6.2831855f);
    env.PutTitle<float>(guest::core::title::kWrapHigh, 3.1415927f);
    env.PutTitle<float>(guest::core::title::kWrapLow, -3.1415927f);
  }
  // Space is rounded up to whole groups of four floats, so two values take 16 bytes and five take
  // 32. Callers pass an alignment of 16 for points that are handed over as vectors.
  u32 Floats(std::initializer_list<float> values, u32 align = 4) {
    const u32 at = env.Alloc(16 * static_cast<u32>((values.size() + 3) / 4), align);
    u32 i = 0;
    for (const float v : values) g.Write<float>(at + 4 * i++, v);
    return at;
  }
  float F(u32 at) { return g.Read<float>(at); }
  // These are deliberately not 0.5, -0.5, 0 and 1. A routine that had such a number built in,
  // instead of loading it from title data, would miss the expected values. All four are exact in
  // binary, so they add no rounding of their own.
  static constexpr float kH = 0.4375f, kN = -0.5625f, kZ = -0.125f, kE = 1.25f;
};

TEST_F(LayoutTest, AnchorsFollowTheKeypad) {
  const float rx = 10.3f, ry = 20.7f, rw = 100.113701f, rh = 50.9410973f, sw = 30.3f, sh = 10.9f;
  const u32 rect = Floats({rx, ry, rw, rh}), size = Floats({sw, sh});
  // The centre is one fused step: the product of the spare width and kH is not rounded before rx
  // is added. The right edge adds first and subtracts second, and since results are compared bit
  // for bit, regrouping either expression could fail the test.
  const float left = rx, centre = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(rw - sw), kH, rx)),
              right = (rx + rw) - sw;
  const float top = ry, middle = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(rh - sh), kH, ry)),
              bottom = (ry + rh) - sh;
  EXPECT_NE(centre, rx + (rw - sw) * kH) << "the case must tell a fused step from two roundings";
  EXPECT_NE(middle, ry + (rh - sh) * kH);
  // Indexed by mode. Modes 1 to 3 are the bottom row, 4 to 6 the middle and 7 to 9 the top, each
  // from left to right; 0, 10 and 11 fall back to the top left corner. Y grows downwards, so
  // bottom is the larger value.
  const float xs[12] = {left, left, centre, right, left, centre, right, left, centre, right, left, left};
  const float ys[12] = {top, bottom, bottom, bottom, middle, middle, middle, top, top, top, top, top};
  // The offsets point inwards from the anchored side. Mode 1, bottom left, moves right by sw x kH
  // and up by sh x 0.5625. An axis that needs no move gets kZ rather than a literal zero.
  const float ox[12] = {kZ, sw * kH, kZ, sw * kN, sw * kH, kZ, sw * kN, sw * kH, kZ, sw * kN, kZ, kZ};
  const float oy[12] = {kZ, sh * kN, sh * kN, sh * kN, kZ, kZ, kZ, sh * kH, sh * kH, sh * kH, kZ, kZ};
  for (s32 mode = 0; mode < 12; ++mode) {
    const u32 out = Floats({0, 0});
    env.Call(AddressOf(guest::objects::routine::AnchorInRect), mode, size, rect, out);
    EXPECT_EQ(std::bit_cast<u32>(F(out)), std::bit_cast<u32>(xs[mode])) << mode;
    EXPECT_EQ(std::bit_cast<u32>(F(out + 4)), std::bit_cast<u32>(ys[mode])) << mode;
    env.Call(AddressOf(guest::objects::routine::AnchorOffset), mode, size, out);
    EXPECT_EQ(F(out), ox[mode]) << mode;
    EXPECT_EQ(F(out + 4), oy[mode]) << mode;
  }
  // An element exactly as large as its rectangle has no room to move, so the bottom right anchor
  // gives the rectangle's own origin: 10 + 100 - 100 = 10 and 20 + 50 - 50 = 20.
  const u32 box = Floats({10, 20, 100, 50}), full = Floats({100, 50}), out = Floats({0, 0});
  env.Call(AddressOf(guest::objects::routine::AnchorInRect), 3, full, box, out);
  EXPECT_EQ(F(out), 10.0f);
  EXPECT_EQ(F(out + 4), 20.0f);
}

TEST_F(LayoutTest, TheScreenRectangleIsDraggedFromItsFirstCorner) {
  const u32 record = guest::core::title::kGlobalStateRecord;
  // A nonzero value first, so that the check below can see the call clear this byte.
  g.Write<u8>(guest::core::title::kScreenRectByte, 7);
  env.Call(AddressOf(guest::objects::routine::ScreenRectBegin), Floats({3.0f, 4.0f}), 0xAAu, 0xBBu);
  EXPECT_EQ(g.Read<u8>(record + 127), 1u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kScreenRectByte), 0u);
  EXPECT_EQ(g.Read<u32>(record + 176), 0xAAu);
  EXPECT_EQ(g.Read<u32>(record + 180), 0xBBu);
  const u32 out = Floats({0, 0, 0, 0});
  // Before any drag both corners coincide, so the bounds are the starting point with zero size,
  // and that counts as small.
  env.Call(AddressOf(guest::objects::routine::ScreenRectGetBounds), out);
  EXPECT_EQ(F(out), 3.0f);
  EXPECT_EQ(F(out + 4), 4.0f);
  EXPECT_EQ(F(out + 8), 0.0f);
  EXPECT_EQ(F(out + 12), 0.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ScreenRectIsSmall)), 1u);
  // Each row gives the dragged corner, the expected x, y, width and height, and the small flag.
  // The first corner stays at (3, 4) and every drag replaces the second, so bounds never grow from
  // one row to the next. A size of 1 by 1.25 is still small, but 0 by 1.5 is not: one long side is
  // enough.
  struct Drag {
    float x, y;
    float bx, by, bw, bh;
    u32 small;
  } drags[] = {{1.0f, 1.0f, 1, 1, 2, 3, 0},    {5.0f, 1.0f, 3, 1, 2, 3, 0},  {1.0f, 9.0f, 1, 4, 2, 5, 0},
               {4.0f, 5.25f, 3, 4, 1, 1.25f, 1}, {3.0f, 2.5f, 3, 2.5f, 0, 1.5f, 0}};
  for (const Drag& d : drags) {
    env.Call(AddressOf(guest::objects::routine::ScreenRectSetCorner), Floats({d.x, d.y}));
    env.Call(AddressOf(guest::objects::routine::ScreenRectGetBounds), out);
    EXPECT_EQ(F(out), d.bx) << d.x << "," << d.y;
    EXPECT_EQ(F(out + 4), d.by);
    EXPECT_EQ(F(out + 8), d.bw);
    EXPECT_EQ(F(out + 12), d.bh);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ScreenRectIsSmall)), d.small) << d.x << "," << d.y;
  }
}

// Recomputes on the host the heading from P along a tangent to a circle of radius r around Q. The
// direction to Q is turned by atan(r / t), where t is the tangent length. From the origin to (3,
// 4) with r = 1: d = 5, t = sqrt(24) = 4.899, the turn is 0.201 and the direction 0.927, giving
// 1.129 for side 0 and 0.726 for side 1.
float ReferenceHeading(float px, float py, float qx, float qy, float r, bool scaled, u32 side, bool fused = true) {
  const float d = static_cast<float>(std::sqrt(static_cast<double>((px - qx) * (px - qx) + (py - qy) * (py - qy))));
  const float k = scaled ? d * 0.4375f : d;
  // Only r x r is rounded to single before the subtraction; k x k goes in exact. The other branch
  // rounds both products and exists so that callers can show the difference matters.
  const float l = fused ? static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(k), k, -static_cast<double>(r * r)))
                        : k * k - r * r;
  // When P is well inside the circle there is no tangent, and the length falls back to kE. With d
  // = 5 and r = 10 the difference is -75, so t becomes 1.25.
  const float t = l > -0.125f ? static_cast<float>(std::sqrt(static_cast<double>(l))) : 1.25f;
  const float a = static_cast<float>(std::atan(static_cast<double>(r / t)));
  const float h = static_cast<float>(std::atan2(static_cast<double>(qy - py), static_cast<double>(qx - px)));
  float result = side == 0 ? h + a : h - a;
  // A single turn is enough, since the sum leaves the range by less than that. The lower test is
  // negated so that a result equal to the lower bound is also moved up, while one equal to the
  // upper bound stays.
  if (result > 3.1415927f) {
    result -= 6.2831855f;
  } else if (!(result > -3.1415927f)) {
    result += 6.2831855f;
  }
  return result;
}

TEST_F(LayoutTest, TangentHeadingsTurnBothWaysAndWrapAtBothBounds) {
  // The third case has the radius larger than the distance and so takes the fallback length. The
  // cases with a negative x and a small y lie close to the half turn, where adding or subtracting
  // the angle crosses a bound.
  struct Case {
    float qx, qy, r;
  } cases[] = {{3, 4, 1}, {3, 4, 0.3f}, {3, 4, 10}, {-3, 0.5f, 1}, {-3, -0.5f, 1}, {0.5f, -3, 0.7f},
               {1.1f, 2.3f, 0.37f}, {-1.7f, 0.9f, 0.61f}};
  int fused_differs = 0;
  for (const Case& c : cases) {
    // The routine finds the radius in the fifth float, at +16. The first four are zero here and do
    // not enter the reference.
    const u32 circle = Floats({0, 0, 0, 0, c.r});
    const u32 p = Floats({0, 0, 0, 1}, 16), q = Floats({c.qx, c.qy, 0, 1}, 16);
    for (const bool scaled : {false, true}) {
      for (const u32 side : {0u, 1u}) {
        const float got = env.Call<float>(scaled ? AddressOf(guest::objects::routine::TangentHeadingScaled) : AddressOf(guest::objects::routine::TangentHeading), circle, p,
                                          q, side);
        const float want = ReferenceHeading(0, 0, c.qx, c.qy, c.r, scaled, side);
        EXPECT_EQ(std::bit_cast<u32>(got), std::bit_cast<u32>(want)) << c.qx << "," << c.qy << " r " << c.r;
        // Counts the inputs where separate rounding would give another answer. Were it zero, the
        // exact comparison above could not tell the two ways of computing apart.
        fused_differs += want != ReferenceHeading(0, 0, c.qx, c.qy, c.r, scaled, side, false);
      }
    }
  }
  EXPECT_GT(fused_differs, 0) << "the cases must tell a fused step from two roundings";
  // Past the upper bound a turn is taken off, past the lower one added.
  const u32 circle1 = Floats({0, 0, 0, 0, 1}), origin = Floats({0, 0, 0, 1}, 16);
  // The direction to (-3, 0.5) is 2.976 and the turn 0.335. Their sum 3.311 is past the upper
  // bound, so it becomes 3.311 - 6.283 = -2.972; the next check is its mirror image.
  EXPECT_LT(env.CallAt<float>(AddressOf(guest::objects::routine::TangentHeading), circle1, origin, Floats({-3, 0.5f, 0, 1}, 16), 0u), 0.0f);
  EXPECT_GT(env.CallAt<float>(AddressOf(guest::objects::routine::TangentHeading), circle1, origin, Floats({-3, -0.5f, 0, 1}, 16), 1u), 0.0f);
  // Side 0 and side 1 lie symmetric about the direction from P to Q.
  const u32 circle = Floats({0, 0, 0, 0, 1}), p = Floats({0, 0, 0, 1}, 16), q = Floats({3, 4, 0, 1}, 16);
  const float h = std::atan2(4.0f, 3.0f);
  const float s0 = env.Call<float>(AddressOf(guest::objects::routine::TangentHeading), circle, p, q, 0u);
  const float s1 = env.Call<float>(AddressOf(guest::objects::routine::TangentHeading), circle, p, q, 1u);
  EXPECT_NEAR(s0 - h, h - s1, 1e-6f);
  EXPECT_GT(s0, h);
}

// Points off the origin and off the z = 0 plane: each row's heading changes
// when one named single-precision rounding is left out (k = d x H, r x r,
// each difference of Q - P, the sum h +- a). Expectations from a reference
// rounding at exactly those steps.
TEST_F(LayoutTest, TangentHeadingsRoundEachNamedStep) {
  // Inputs and expected headings are kept as bit patterns, because a difference in the last bit
  // decides these rows and a shortened decimal could lose it. The step text only labels a failure.
  struct Case {
    const char* step;
    u32 p[3], q[3], r;
    bool scaled;
    u32 side, heading;
  } cases[] = {
      {"k", {0x4062347C, 0xC0507AE2, 0x40339B6A}, {0x404787D4, 0x3FEB7BD0, 0x3FDAE468}, 0x3FC853BF, true, 1,
       0x3F663454},
      {"r x r", {0xC0311228, 0x3F984AA0, 0x3EE937D0}, {0xBED5EDE8, 0x401DCDA0, 0x3ECF6B50}, 0x3F7411C0, true, 1,
       0xBEE91CAA},
      {"Q.y - P.y", {0xC03A1EB4, 0xBFE505D2, 0xC035CD1E}, {0x4056F0CE, 0x405BF534, 0xBF6AF78C}, 0x3FE98078, true, 1,
       0x3E32B85C},
      {"Q.x - P.x", {0xBFAD961A, 0x4017E510, 0x3F92596C}, {0x40681B54, 0xBFDD2972, 0xC048F446}, 0x3F1D7EDE, true, 0,
       0xBF018EE2},
      {"h - a", {0x40539D5E, 0xBFF03B72, 0x3F43F1F8}, {0x3DED6400, 0xBFF51E16, 0xBEE2B3B8}, 0x3FBC5EF7, true, 1,
       0x3FE01D04},
      {"h + a", {0x3FBD7FEC, 0xBF075DB4, 0xBFCDBB4E}, {0xBEA3DBC0, 0xBEE3D880, 0x402C2D04}, 0x3FE27ABB, true, 0,
       0xC008C8E2},
  };
  for (const Case& c : cases) {
    const auto point = [&](const u32 (&v)[3]) {
      return Floats({std::bit_cast<float>(v[0]), std::bit_cast<float>(v[1]), std::bit_cast<float>(v[2]), 1}, 16);
    };
    const u32 circle = Floats({0, 0, 0, 0, std::bit_cast<float>(c.r)});
    const float got = env.Call<float>(c.scaled ? AddressOf(guest::objects::routine::TangentHeadingScaled) : AddressOf(guest::objects::routine::TangentHeading), circle,
                                      point(c.p), point(c.q), c.side);
    EXPECT_EQ(std::bit_cast<u32>(got), c.heading) << c.step;
  }
}

// The larger of the two sizes is taken on each axis and raised to at least one cell, whose width
// and height sit at +88 and +92 of the element. With the flag set the result is also rounded up to
// whole cells: 3 / 2.5 becomes 2 cells, or 5, and 9 / 4 becomes 3 cells, or 12.
TEST_F(LayoutTest, SizesMergeRoundToCellsAndScaleToCover) {
  const u32 element = env.Alloc(128);
  g.Write<float>(element + 88, 2.5f);
  g.Write<float>(element + 92, 4.0f);
  const u32 a = Floats({3.0f, 1.0f}), b = Floats({1.0f, 9.0f}), out = Floats({0, 0});
  env.Call(AddressOf(guest::objects::routine::SizedElementMergeSize), element, a, b, 0u, out);
  EXPECT_EQ(F(out), 3.0f);
  EXPECT_EQ(F(out + 4), 9.0f);
  env.Call(AddressOf(guest::objects::routine::SizedElementMergeSize), element, a, b, 1u, out);
  EXPECT_EQ(F(out), 5.0f);
  EXPECT_EQ(F(out + 4), 12.0f);
  env.Call(AddressOf(guest::objects::routine::SizedElementMergeSize), element, Floats({1, 1}), Floats({0.5f, 2}), 0u, out);
  EXPECT_EQ(F(out), 2.5f) << "never below a cell";
  EXPECT_EQ(F(out + 4), 4.0f);
  // Neither the 3 in a nor the minimum of one cell replaces the NaN, so the order of operands in
  // the comparisons matters.
  env.Call(AddressOf(guest::objects::routine::SizedElementMergeSize), element, a, Floats({NAN, 9}), 0u, out);
  EXPECT_TRUE(std::isnan(F(out))) << "a NaN in b wins";
  // The quotient rounds to single before the ceiling: 0.3f / 0.1f is
  // 3.00000006, which rounds to 3 (4 cells unrounded).
  g.Write<float>(element + 88, 0.1f);
  g.Write<float>(element + 92, 0.1f);
  env.Call(AddressOf(guest::objects::routine::SizedElementMergeSize), element, Floats({0.3f, 0.3f}), Floats({0, 0}), 1u, out);
  EXPECT_EQ(F(out), 0.3f);
  g.Write<float>(element + 88, 2.5f);
  g.Write<float>(element + 92, 4.0f);

  // W and H are the area to cover, w and h the size that is rewritten in place. The larger of the
  // two scales wins and fractions are cut: 1280 x 720 over 640 x 480 scales by 480 / 720, so the
  // width 853.3 becomes 853. If either side is zero, both stay as they were.
  struct Cover {
    s32 W, H, w, h, want_w, want_h;
  } covers[] = {{100, 100, 50, 100, 100, 200}, {100, 100, 200, 100, 200, 100}, {100, 50, 40, 20, 100, 50},
                {7, 3, 2, 1, 7, 3},          {3, 7, 1, 2, 3, 7},           {640, 480, 1280, 720, 853, 480},
                {100, 100, 50, 0, 50, 0},    {100, 100, 0, 30, 0, 30}};
  for (const Cover& c : covers) {
    const u32 w = env.Alloc(4), h = env.Alloc(4);
    g.Write<s32>(w, c.w);
    g.Write<s32>(h, c.h);
    env.Call(AddressOf(guest::objects::routine::ScaleToCover), c.W, c.H, w, h);
    EXPECT_EQ(g.Read<s32>(w), c.want_w) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
    EXPECT_EQ(g.Read<s32>(h), c.want_h) << c.W << "x" << c.H << " " << c.w << "x" << c.h;
  }
}

TEST_F(LayoutTest, RectangleCornersByOrientation) {
  const float x0 = 1, y0 = 2, x1 = 3, y1 = 4;
  struct Orientation {
    // The four output points in order, as x and y pairs. Orientations 1 and 2 are quarter turns of
    // orientation 0 in opposite directions; 3 is not handled, so its outputs keep the -1 they were
    // filled with.
    float p[8];
  } orientations[] = {{{x0, y1, x1, y1, x0, y0, x1, y0}},
                      {{x1, y1, x1, y0, x0, y1, x0, y0}},
                      {{x0, y0, x0, y1, x1, y0, x1, y1}},
                      {{-1, -1, -1, -1, -1, -1, -1, -1}}};
  for (u32 o = 0; o < 4; ++o) {
    const u32 element = env.Alloc(128);
    g.Write<float>(element + 108, x0);
    g.Write<float>(element + 112, y0);
    g.Write<float>(element + 116, x1);
    g.Write<float>(element + 120, y1);
    g.Write<u32>(element + 124, o);
    u32 outs[4];
    for (u32& out : outs) out = Floats({-1, -1});
    env.Call(AddressOf(guest::objects::routine::RectElementGetCorners), element, outs[0], outs[1], outs[2], outs[3]);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(F(outs[i]), orientations[o].p[2 * i]) << "orientation " << o << " corner " << i;
      EXPECT_EQ(F(outs[i] + 4), orientations[o].p[2 * i + 1]) << "orientation " << o << " corner " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Pixel kernels over a six-face image

class PixelKernelTest : public guest::testing::GuestTest {
 protected:
  // Builds six square faces of four-byte pixels in guest memory, with an identical copy on the
  // host. A test applies the expected change to the copy and compares all six faces, so a write
  // outside the intended pixels is caught too. The fixed seed makes each run see the same bytes.
  void Image(u32 width) {
    width_ = width;
    face_ = width * width;
    image_ = env.Alloc(6 * face_ * 4);
    host_.resize(6 * face_ * 4);
    u32 seed = 12345;
    for (auto& byte : host_) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<u8>(seed >> 16);
    }
    std::memcpy(base + image_, host_.data(), host_.size());
  }
  u32 Point(s32 x, s32 y) {
    const u32 at = env.Alloc(8);
    g.Write<s32>(at, x);
    g.Write<s32>(at + 4, y);
    return at;
  }
  // The first eight arguments of a call travel in registers, so the ninth belongs in slot 8 of the
  // parameter save area, with eight bytes per slot. This has to run before the call it serves.
  void StackArguments(std::initializer_list<u32> words) {
    u32 k = 8;
    for (const u32 word : words) g.Write<u64>(ctx.r1.u32 + kParameterSaveOffset + 8 * k++, word);
  }
  u8* HostPixel(u32 face, s32 x, s32 y) { return &host_[4 * (face * face_ + static_cast<u32>(x) + static_cast<u32>(y) * width_)]; }
  void ExpectSame() { EXPECT_EQ(std::memcmp(base + image_, host_.data(), host_.size()), 0); }

  u32 width_ = 0, face_ = 0, image_ = 0;
  std::vector<u8> host_;
};

TEST_F(PixelKernelTest, DownsampleAveragesEachBlockIntoTheNextLevel) {
  // Width 1 halves to 0 and must write nothing. Width 3 halves to 1, so just the top left block is
  // averaged and the odd last row and column are ignored.
  for (const s32 w : {1, 3, 64}) {
    Image(static_cast<u32>(w));
    const u32 source = image_ + 4 * face_ * 2, destination = image_ + 4 * face_ * 4;
    env.Call(AddressOf(guest::objects::routine::DownsampleBox2x2), 0u, source, destination, w, 15u);
    const s32 half = w / 2;
    for (s32 j = 0; j < half; ++j) {
      for (s32 i = 0; i < half; ++i) {
        // The smaller level is packed at its own width, hence j x half + i and not the row length
        // of the face. Byte 0 is not averaged: it takes the fill value shifted into the high four
        // bits, so 15 gives 0xF0.
        u8* out = &host_[4 * (4 * face_ + static_cast<u32>(j * half + i))];
        out[0] = 0xF0;
        for (u32 c = 1; c < 4; ++c) {
          out[c] = static_cast<u8>((HostPixel(2, 2 * i, 2 * j)[c] + HostPixel(2, 2 * i + 1, 2 * j)[c] +
                                    HostPixel(2, 2 * i, 2 * j + 1)[c] + HostPixel(2, 2 * i + 1, 2 * j + 1)[c]) >> 2);
        }
      }
    }
    ExpectSame();
  }
  Image(2);
  // The leading 0x99 must not show up in the result. The third byte sums to 5, and 5 >> 2 is 1, so
  // the average is cut and not rounded.
  for (u32 i = 0; i < 4; ++i) std::memcpy(base + image_ + 4 * i, "\x99\x01\x01\x01", 4);
  g.Write<u8>(image_ + 4 * 3 + 2, 2);
  env.Call(AddressOf(guest::objects::routine::DownsampleBox2x2), 0u, image_, image_ + 4 * 4, 2, 16u);
  EXPECT_EQ(g.Read<u32>(image_ + 16), 0x00010101u) << "1 + 1 + 1 + 2 gives 1; fill 16 gives 0";
}

TEST_F(PixelKernelTest, EdgeBlendWritesBothFacesBetweenTheCorners) {
  for (const u32 w : {3u, 64u}) {
    Image(w);
    const s32 last = static_cast<s32>(w) - 1;
    // Face 0's top row left to right against face 5's right column bottom to top.
    const u32 sa = Point(0, 0), ea = Point(last, 0), sb = Point(last, last), eb = Point(last, 0);
    if (w == 3) {
      // Width 3 leaves one pixel between the corners, so its values are set by hand, in guest and
      // host alike. 255 + 0 halves to 127 and 255 + 1 to 128, which shows the sum is formed wider
      // than a byte.
      std::memcpy(base + image_ + 4 * 1, "\x00\xFF\xFF\x00", 4);
      std::memcpy(base + image_ + 4 * (5 * face_ + 2 + 1 * 3), "\x00\x00\x01\xFF", 4);
      std::memcpy(HostPixel(0, 1, 0), "\x00\xFF\xFF\x00", 4);
      std::memcpy(HostPixel(5, 2, 1), "\x00\x00\x01\xFF", 4);
    }
    // The second face and its two end points do not fit in registers. The ends run from bottom to
    // top, so step k along face 0 meets row last - k of face 5.
    StackArguments({5u, sb, eb});
    env.Call(AddressOf(guest::objects::routine::BlendFaceEdge), 0u, image_, face_, static_cast<s32>(w), 15u, 0u, sa, ea);
    // The corner pixels at both ends are left out, as three faces meet there and another routine
    // averages them.
    for (s32 k = 1; k <= last - 1; ++k) {
      u8* a = HostPixel(0, k, 0);
      u8* b = HostPixel(5, last, last - k);
      u8 blend[4] = {0xF0};
      for (u32 c = 1; c < 4; ++c) blend[c] = static_cast<u8>((a[c] + b[c]) >> 1);
      std::memcpy(a, blend, 4);
      std::memcpy(b, blend, 4);
    }
    ExpectSame();
    if (w == 3) {
      EXPECT_EQ(g.Read<u32>(image_ + 4), 0xF07F807Fu) << "255 and 0 give 127";
    }
  }
  // An edge two pixels long consists of its corners alone, so the image must come back unchanged.
  Image(2);
  StackArguments({1u, Point(0, 0), Point(1, 0)});
  env.Call(AddressOf(guest::objects::routine::BlendFaceEdge), 0u, image_, face_, 2, 15u, 0u, Point(0, 0), Point(0, 1));
  ExpectSame();
}

TEST_F(PixelKernelTest, CornerAverageWritesAllThreePixels) {
  Image(16);
  // One pixel from each of the three faces that meet. The sums divide by three and drop the
  // remainder: 10 + 10 + 11 = 31 gives 10, 0 + 1 + 2 gives 1, and 255 + 255 + 254 = 764 gives 254.
  std::memcpy(HostPixel(0, 0, 0), "\x00\x0A\x00\xFF", 4);
  std::memcpy(HostPixel(3, 15, 0), "\x00\x0A\x01\xFF", 4);
  std::memcpy(HostPixel(4, 0, 15), "\x00\x0B\x02\xFE", 4);
  std::memcpy(base + image_, host_.data(), host_.size());
  // The arguments continue across the register limit: face 3 is the last one in a register, and
  // its point comes first on the stack, followed by face 4 and that face's point.
  StackArguments({Point(15, 0), 4u, Point(0, 15)});
  env.Call(AddressOf(guest::objects::routine::AverageFaceCorner), 0u, image_, face_, 16, 16u, 0u, Point(0, 0), 3u);
  for (u8* pixel : {HostPixel(0, 0, 0), HostPixel(3, 15, 0), HostPixel(4, 0, 15)}) {
    std::memcpy(pixel, "\x00\x0A\x01\xFE", 4);
  }
  ExpectSame();
}

}  // namespace
}  // namespace corvale::guest::objects
