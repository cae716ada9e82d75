// Closest points of two lines, of a segment to a point, and of a triangle to
// a point with the feature it lies on.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// u32 ClosestPointsOfTwoLines(const Vector4* p0, const Vector4* p1,
// const Vector4* q0, const Vector4* q1, Vector4* on_p, Vector4* on_q,
// float* s, float* t, float tolerance): the lines are infinite; 0 and nothing
// written for (near-)parallel lines. Nine arguments: the tolerance comes in
// f1 after eight integer registers.
void ClosestPointsOfTwoLines(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 p0 = ctx.r3.u32, p1 = ctx.r4.u32, q0 = ctx.r5.u32, q1 = ctx.r6.u32;
  const u32 on_p = ctx.r7.u32, on_q = ctx.r8.u32, s_out = ctx.r9.u32, t_out = ctx.r10.u32;
  Scalar(g);
  const float tolerance = static_cast<float>(ctx.f[1]);

  const Vec128 start_p = Load(g, p0), start_q = Load(g, q0);
  const Vec128 d1 = Sub(g, Load(g, p1), start_p);
  const Vec128 d2 = Sub(g, Load(g, q1), start_q);
  const Vec128 r = Sub(g, start_p, start_q);
  const float a = Dot3(g, d1, d1);
  const float b = Dot3(g, d1, d2);
  const float c = Dot3(g, d1, r);
  const float e = Dot3(g, d2, d2);
  const float f = Dot3(g, d2, r);
  const float den = Fms(a, e, b * b);
  if (!(std::fabs(den) > tolerance)) {
    ctx.r3.u64 = 0;
    return;
  }
  StoreFloat(g, s_out, Fms(b, f, c * e) / den);
  StoreFloat(g, t_out, Fma(LoadFloat(g, s_out), b, f) / e);
  Store(g, on_p, MulAdd(g, Splat(LoadFloat(g, s_out)), d1, start_p));
  Store(g, on_q, MulAdd(g, Splat(LoadFloat(g, t_out)), d2, start_q));
  ctx.r3.u64 = 1;
}

// u32 ClosestPointOnSegment(const Vector4* a, const Vector4* b, const Vector4* p,
// Vector4* out, float length): 1 when the point lies strictly inside the
// segment, 0 when it is clamped to an end. The caller gives the length.
u32 ClosestPointOnSegment(Guest& g, u32 a, u32 b, u32 p, u32 out, float length) {
  GuestFrame frame(g, 16);
  const u32 direction = frame.Locals();
  const Vec128 start = Load(g, a);
  Store(g, direction, Sub(g, Load(g, b), start));
  Normalize(g, direction);
  const Vec128 u = Load(g, direction);
  const float d = Dot3(g, Sub(g, Load(g, p), start), u);
  if (!(d > Constant(g, guest::core::title::kFloatZero))) {
    Store(g, out, Load(g, a));
    return 0;
  }
  if (!(length > d)) {
    Store(g, out, Load(g, b));
    return 0;
  }
  Store(g, out, MulAdd(g, Splat(d), u, start));
  return 1;
}

// Feature codes of a triangle.
constexpr u32 kFace = 1;
constexpr u32 kEdgeAB = 2, kEdgeBC = 4, kEdgeCA = 8;
constexpr u32 kVertexA = 16, kVertexB = 32, kVertexC = 64;
constexpr u32 kDegenerate = 255;

// The point of the edge from start to end nearest to p (the projection on
// the edge's line, clamped to the ends) and its feature code.
u32 ClosestOnEdge(Guest& g, u32 start, u32 end, u32 p, u32 out, u32 start_code, u32 end_code, u32 edge_code) {
  GuestFrame frame(g, 16);
  const u32 direction = frame.Locals();
  const Vec128 s = Load(g, start);
  Store(g, direction, Sub(g, Load(g, end), s));
  const float length = Normalize(g, direction);
  const Vec128 u = Load(g, direction);
  const float d = Dot3(g, Sub(g, Load(g, p), s), u);
  if (!(d > Constant(g, guest::core::title::kFloatZero))) {
    Store(g, out, s);
    return start_code;
  }
  if (!(length > d)) {
    Store(g, out, Load(g, end));
    return end_code;
  }
  Store(g, out, MulAdd(g, Splat(d), u, s));
  return edge_code;
}

// u32 ClosestPointOnTriangle(const Vector4 tri[3], const Vector4* p,
// const Vector4* q, Vector4* out, u8* degenerate): the feature nearest to q
// by its barycentric weights; edges clamp p. 255 for a degenerate triangle,
// out then unwritten.
u32 ClosestPointOnTriangle(Guest& g, u32 tri, u32 p, u32 q, u32 out, u32 degenerate_out) {
  GuestFrame frame(g, 16);
  const u32 wa = frame.Locals(), wb = wa + 4, wc = wa + 8;
  const u32 ok = Call(g, guest::math::routine::TriangleBarycentric, tri, q, wa, wb, wc);
  g.Write<u8>(degenerate_out, ok == 0 ? 1 : 0);
  if (ok == 0) return kDegenerate;

  const u32 a = tri, b = tri + 16, c = tri + 32;
  float la = LoadFloat(g, wa), lb = LoadFloat(g, wb), lc = LoadFloat(g, wc);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (lb < zero && la > zero && lc > zero) return ClosestOnEdge(g, c, a, p, out, kVertexC, kVertexA, kEdgeCA);
  if (la < zero && lb > zero && lc > zero) return ClosestOnEdge(g, b, c, p, out, kVertexB, kVertexC, kEdgeBC);
  if (lc < zero && la > zero && lb > zero) return ClosestOnEdge(g, a, b, p, out, kVertexA, kVertexB, kEdgeAB);

  if (la < zero) la = zero;
  if (lb < zero) lb = zero;
  if (lc < zero) lc = zero;
  const float k = Constant(g, guest::core::title::kFloatOne) / ((la + lb) + lc);
  la = k * la;
  lb = lb * k;
  lc = lc * k;
  Vec128 point = Mul(g, Splat(lc), Load(g, c));
  point = MulAdd(g, Splat(lb), Load(g, b), point);
  point = MulAdd(g, Splat(la), Load(g, a), point);
  Store(g, out, point);
  Scalar(g);
  if (lb == zero && lc == zero) return kVertexA;
  if (la == zero && lc == zero) return kVertexB;
  if (la == zero && lb == zero) return kVertexC;
  return kFace;
}

}  // namespace

GUEST_FUNCTION(0x822624c0, ClosestPointsOfTwoLines);
GUEST_FUNCTION(0x822625b8, ClosestPointOnSegment);
GUEST_FUNCTION(0x82263268, ClosestPointOnTriangle);

}  // namespace corvale::guest::math
