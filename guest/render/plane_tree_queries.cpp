// Plane-tree queries: whether a point ends in a front cell, which cells a
// shape reaches, and where a segment first enters a back cell nearest to a
// reference point.
#include <cstring>

#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

using namespace math;

constexpr u32 kTreeNodes = 8, kTreePlanes = 12;
constexpr u16 kBackCell = 0xFFFF, kFrontCell = 0xFFFE;
constexpr u32 kShapePlaneRange = 37;  // (shape, plane, context, &lo, &hi)
// Far above any real tree: a walk past this many steps, or a recursion past
// this depth, follows links that loop.
constexpr u32 kPointSteps = 65536;
constexpr u32 kDepthLimit = 1024;

struct PlaneNode {
  u16 plane, back, front;
};

PlaneNode ReadNode(const Guest& g, u32 tree, u32 k) {
  const u32 at = g.Read<u32>(tree + kTreeNodes) + 6 * k;
  return {g.Read<u16>(at), g.Read<u16>(at + 2), g.Read<u16>(at + 4)};
}
u32 PlaneAt(const Guest& g, u32 tree, u32 p) { return g.Read<u32>(tree + kTreePlanes) + 16 * p; }
float Threshold(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// The signed side of a point: dot3(normal, point) - w.
float Side(Guest& g, u32 plane, Vec128 point) {
  const float d = Dot3(g, Load(g, plane), point);
  Scalar(g);
  return d - g.Read<float>(plane + 12);
}

// A recursion also counts its visits: a loop that branches would take
// exponential time within the depth limit.
bool TooDeep(u32 depth, u32& visits, const char* what) {
  if (depth < kDepthLimit && ++visits <= kPointSteps) return false;
  GUEST_LOG_ONCE(kWarning, "corvale: a plane tree's {} went more than {} levels deep or {} steps long (its links loop); it ends there",
                 what, kDepthLimit, kPointSteps);
  return true;
}

void Classify(Guest& g, u32 tree, u32 k, u32 shape, u32 context, u32 back_flag, u32 front_flag, u32 lo_hi, u32 depth, u32& visits) {
  if (TooDeep(depth, visits, "shape classification")) return;
  const PlaneNode n = ReadNode(g, tree, k);
  const u32 plane = PlaneAt(g, tree, n.plane);
  g.CallVirtual(shape, kShapePlaneRange, plane, context, lo_hi, lo_hi + 4);
  Scalar(g);
  const float lo = g.Read<float>(lo_hi), hi = g.Read<float>(lo_hi + 4), w = g.Read<float>(plane + 12);
  const bool front_only = !(w > lo) && !(w > hi);
  const bool back_only = !front_only && !(w < lo) && !(w < hi);
  if (!back_only) {
    if (n.front == kFrontCell) {
      g.Write<u8>(front_flag, 1);
    } else {
      Classify(g, tree, n.front, shape, context, back_flag, front_flag, lo_hi, depth + 1, visits);
    }
  }
  if (!front_only) {
    if (n.back == kBackCell) {
      g.Write<u8>(back_flag, 1);
    } else {
      Classify(g, tree, n.back, shape, context, back_flag, front_flag, lo_hi, depth + 1, visits);
    }
  }
}

struct Trace {
  Guest& g;
  u32 tree, reference, hit_flag, best, out_plane;
  u32 visits = 0;

  void Record(Vec128 point, u32 p) {
    const Vec128 d = Sub(g, Load(g, reference), point);
    const float d2 = Dot3(g, d, d);
    Scalar(g);
    if (!(d2 < g.Read<float>(best))) return;
    g.Write<float>(best, d2);
    std::memmove(g.Host(out_plane), g.Host(PlaneAt(g, tree, p)), 16);
    g.Write<u8>(hit_flag, 1);
  }

  void Visit(u32 k, Vec128 s, Vec128 e, s32 s_plane, s32 e_plane, u32 depth) {
    if (TooDeep(depth, visits, "segment trace")) return;
    const PlaneNode n = ReadNode(g, tree, k);
    const u32 plane = PlaneAt(g, tree, n.plane);
    const float ss = Side(g, plane, s), se = Side(g, plane, e), K = Threshold(g);
    const s32 here = n.plane;
    if (!(ss < K) && !(se < K)) {
      if (n.front != kFrontCell) Visit(n.front, s, e, s_plane, e_plane, depth + 1);
      return;
    }
    if (ss > K || se > K) {
      const Vec128 d = Sub(g, s, e);
      const float along = Dot3(g, Load(g, plane), d);
      Scalar(g);
      const float t = -(ss / along);
      const Vec128 x = MulAdd(g, Splat(t), d, s);
      // The front part, then the back part; X takes this node's plane.
      const bool start_in_front = ss > K;
      if (n.front != kFrontCell) {
        start_in_front ? Visit(n.front, s, x, s_plane, here, depth + 1) : Visit(n.front, x, e, here, e_plane, depth + 1);
      }
      if (n.back == kBackCell) {
        Record(x, n.plane);
      } else {
        start_in_front ? Visit(n.back, x, e, here, e_plane, depth + 1) : Visit(n.back, s, x, s_plane, here, depth + 1);
      }
      return;
    }
    if (n.back != kBackCell) {
      Visit(n.back, s, e, s_plane, e_plane, depth + 1);
      return;
    }
    if (s_plane != -1) Record(s, static_cast<u32>(s_plane));
    if (e_plane != -1) Record(e, static_cast<u32>(e_plane));
  }
};

}  // namespace

// (tree, point): 1 when the walk from node 0 ends in a front cell.
u32 BspTreeContainsPoint(Guest& g, u32 tree, u32 point) {
  const Vec128 p = Load(g, point);
  u32 k = 0;
  for (u32 step = 0; step < kPointSteps; ++step) {
    const PlaneNode n = ReadNode(g, tree, k);
    if (Side(g, PlaneAt(g, tree, n.plane), p) < Threshold(g)) {
      if (n.back == kBackCell) return 0;
      k = n.back;
    } else {
      if (n.front == kFrontCell) return 1;
      k = n.front;
    }
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a plane tree's point walk took {} steps (its links loop); the point counts as outside", kPointSteps);
  return 0;
}
GUEST_FUNCTION(0x820B5C48, BspTreeContainsPoint);

// (tree, node, shape, context, back flag, front flag): the flags of the cells
// the shape's plane ranges reach, front children first.
void QueryFlagBytes(Guest& g, u32 tree, u32 node, u32 shape, u32 context, u32 back_flag, u32 front_flag) {
  GuestFrame frame(g, 8);
  u32 visits = 0;
  Classify(g, tree, node, shape, context, back_flag, front_flag, frame.Locals(), 0, visits);
}
GUEST_FUNCTION(0x820B5CC8, QueryFlagBytes);

// (tree, node, reference, S, E, plane of S, plane of E, hit flag; on the
// stack: best squared distance, output plane).
void BspTreeTraceSegment(Guest& g, u32 tree, u32 node, u32 reference, u32 start, u32 end, s32 start_plane, s32 end_plane,
                         u32 hit_flag) {
  const u32 best = ReadStackArgument(g, 8), out_plane = ReadStackArgument(g, 9);
  Trace trace{g, tree, reference, hit_flag, best, out_plane};
  trace.Visit(node, Load(g, start), Load(g, end), start_plane, end_plane, 0);
}
GUEST_FUNCTION(0x820B5DE8, BspTreeTraceSegment);

}  // namespace corvale::guest::render
