// The path funnel.
#include "guest/input/path_funnel.h"

#include <cmath>

#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/typed_arrays.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {

namespace {


// The funnel's points are 32-byte records of the 256-record pool at +32,
// taken from it by the pool's allocation.
u32 Pool(u32 f) { return f + offsetof(PathFunnel, point_pool); }

// A point given back goes on the pool's free list.
void FreePoint(Guest& g, u32 f, u32 point) {
  auto& pool = g.At<platform::FixedPool32>(Pool(f));
  g.Write<u32>(point, pool.free_head);
  pool.free_head = point;
  pool.live = pool.live - 1;
}

float Distance(Guest& g, u32 a, u32 b) {
  const float dx = g.Read<float>(a + offsetof(FunnelPoint, position)) - g.Read<float>(b + offsetof(FunnelPoint, position));
  const float dy = g.Read<float>(a + offsetof(FunnelPoint, position) + 4) - g.Read<float>(b + offsetof(FunnelPoint, position) + 4);
  const float dz = g.Read<float>(a + offsetof(FunnelPoint, position) + 8) - g.Read<float>(b + offsetof(FunnelPoint, position) + 8);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The funnel's corners are a point trail of the spatial-node helpers: the
// path width is the trail's offset radius, a point's side its offset mode,
// and the angle between two sided points is the helpers' planar angle.
float Angle(Guest& g, u32 f, u32 from, s32 from_side, u32 to, s32 to_side) {
  const float a = g.Call(guest::render::routine::PlanarAngleBetween, f, from + offsetof(FunnelPoint, position),
                         static_cast<u32>(from_side), to + offsetof(FunnelPoint, position), static_cast<u32>(to_side));
  EnterScalarFloatMode(g.ctx);
  return a;
}

void Emit(Guest& g, u32 f, u32 point, s32 side, float direction) {
  g.Call(guest::render::routine::PointTrailAppend, f, point + offsetof(FunnelPoint, position), static_cast<u32>(side), direction);
  EnterScalarFloatMode(g.ctx);
}

// Extends the chain on side 1 (with `side` 1 or 0) or side 2. The funnel's
// tip of a side lies at the same offset as a point's link toward that side.
void Extend(Guest& g, u32 f, u32 n, s32 side) {
  const bool side2 = side == 2;
  const u32 out = side2 ? offsetof(FunnelPoint, toward_side2) : offsetof(FunnelPoint, toward_side1);  // toward this side's end
  const u32 in = side2 ? offsetof(FunnelPoint, toward_side1) : offsetof(FunnelPoint, toward_side2);   // toward the other end
  const s32 own = side2 ? 2 : 1;                        // side of this chain's points
  const s32 other = side2 ? 1 : 2;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float wrap_above = g.Read<float>(guest::core::title::kWrapHigh);
  const float wrap_at_or_below = g.Read<float>(guest::core::title::kWrapLow);
  const float turn_down = g.Read<float>(guest::input::title::kTurnDown);
  const float turn_up = g.Read<float>(guest::core::title::kFullTurn);

  while (g.Read<u32>(f + out) != g.Read<u32>(f + in)) {
    const u32 tip = g.Read<u32>(f + out);
    const u32 apex = g.Read<u32>(f + offsetof(PathFunnel, apex));
    const s32 apex_side = g.Read<s32>(f + offsetof(PathFunnel, apex_side));
    u32 a = 0, b = 0;
    s32 a_side = 0, b_side = 0;
    if (tip == apex) {
      a = apex;
      a_side = apex_side;
      b = g.Read<u32>(apex + in);
      b_side = other;
    } else {
      b = tip;
      b_side = own;
      a = g.Read<u32>(tip + in);
      a_side = a == apex ? apex_side : own;
    }
    const float a1 = Angle(g, f, a, a_side, b, b_side);
    const float d_ab = Distance(g, a, b);
    const float d_an = Distance(g, a, n);
    const float a2 = Angle(g, f, tip, tip == apex ? apex_side : own, n, side);
    float d = a1 - a2;
    if (d > wrap_above) {
      d = d + turn_down;
    } else if (d <= wrap_at_or_below) {
      d = d + turn_up;
    }
    // Side 2 keeps a point that turns one way, side 1 one that turns the
    // other way or not at all (NaN included).
    const bool keep = side2 ? d < zero : !(d < zero);
    if (keep) {
      g.Write<u32>(tip + out, n);
      g.Write<u32>(n + in, tip);
      g.Write<u32>(f + out, n);
      return;
    }
    if (tip == apex) {
      if (d_ab > d_an) {
        const float angle = Angle(g, f, apex, apex_side, n, side);
        Emit(g, f, apex, apex_side, angle);
        Emit(g, f, n, side, angle);
        g.Write<u32>(n + in, b);
        g.Write<u32>(b + out, n);
        FreePoint(g, f, apex);
        g.Write<u32>(f + offsetof(PathFunnel, apex), n);
        g.Write<s32>(f + offsetof(PathFunnel, apex_side), side);
        g.Write<u32>(f + out, n);
        return;
      }
      const float angle = Angle(g, f, apex, apex_side, b, other);
      Emit(g, f, apex, apex_side, angle);
      Emit(g, f, b, other, angle);
      g.Write<u32>(f + offsetof(PathFunnel, apex), b);
      g.Write<s32>(f + offsetof(PathFunnel, apex_side), other);
    }
    const u32 inner = g.Read<u32>(tip + in);
    g.Write<u32>(f + out, inner);
    g.Write<u32>(inner + out, 0);
    FreePoint(g, f, tip);
  }
  const u32 apex = g.Read<u32>(f + offsetof(PathFunnel, apex));
  g.Write<u32>(n + in, apex);
  g.Write<u32>(apex + out, n);
  g.Write<u32>(f + out, n);
}

u32 TakePoint(Guest& g, u32 f, u32 position) {
  const u32 point = g.Call(guest::platform::routine::FixedPool32Alloc, Pool(f));
  if (point == 0) return 0;
  g.Write<u32>(point + offsetof(FunnelPoint, toward_side2), 0);
  g.Write<u32>(point + offsetof(FunnelPoint, toward_side1), 0);
  for (u32 w = 0; w < 16; w += 4) g.Write<u32>(point + offsetof(FunnelPoint, position) + w, g.Read<u32>(position + w));
  return point;
}

}  // namespace

void PathFunnelBegin(Guest& g, u32 f, u32 start, float width) {
  g.Call(guest::world::routine::RecordPool256Init, Pool(f));
  const u32 point = TakePoint(g, f, start);
  g.Write<float>(f + offsetof(PathFunnel, width), width);
  g.Write<u32>(f + offsetof(PathFunnel, side2_tip), point);
  g.Write<u32>(f + offsetof(PathFunnel, side1_tip), point);
  g.Write<u32>(f + offsetof(PathFunnel, apex), point);
  g.Write<s32>(f + offsetof(PathFunnel, apex_side), 0);
  g.Write<u32>(f + offsetof(PathFunnel, corner_count), 0);
}
GUEST_FUNCTION(0x820F0240, PathFunnelBegin);

void PathFunnelAddPoint(Guest& g, u32 f, u32 position, s32 side) {
  if (g.Read<u32>(f + offsetof(PathFunnel, apex)) == 0) return;
  const u32 n = TakePoint(g, f, position);
  if (n == 0) return;
  EnterScalarFloatMode(g.ctx);
  Extend(g, f, n, side == 2 ? 2 : side);
  if (side != 0) return;
  // The goal: the corners along the side-1 chain from the apex to it.
  u32 p = g.Read<u32>(f + offsetof(PathFunnel, apex));
  while (p != n && p != 0) {
    const u32 q = g.Read<u32>(p + offsetof(FunnelPoint, toward_side1));
    if (q == 0) break;
    const s32 p_side = p == g.Read<u32>(f + offsetof(PathFunnel, apex)) ? g.Read<s32>(f + offsetof(PathFunnel, apex_side)) : 1;
    const s32 q_side = q == n ? 0 : 1;
    const float angle = Angle(g, f, p, p_side, q, q_side);
    Emit(g, f, p, p_side, angle);
    Emit(g, f, q, q_side, angle);
    p = q;
  }
}
GUEST_FUNCTION(0x820EFB90, PathFunnelAddPoint);

}  // namespace corvale::guest::input
