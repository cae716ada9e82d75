// The sweep step of a query volume: after a sub-step's hit test it moves the
// volume as far as the first hit allows, or, when that is no distance and
// sliding is allowed, turns the rest of the displacement into a slide along
// the surfaces hit.
#include <cstddef>

#include "guest/effects/query_volumes.h"
#include "guest/effects/routines.h"
#include "guest/input/shapes/pair_tests.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using effects::QueryVolume;

inline constexpr u32 kTranslateSlot = 3;

}  // namespace

// r3 the volume, r4 non-zero to allow sliding; 1 when it moved, 0 when it slid.
u8 QueryVolumeAdvance(Guest& g, u32 volume, u8 slide) {
  auto& v = g.At(Ptr<QueryVolume>(volume));
  const s32 hits = v.hit_count;
  if (hits > 0) v.hit_flag = 1;
  math::Scalar(g);
  const float remaining = v.amount;
  float allowed = remaining;
  if (hits > 0) {
    const float first = v.hits[0].amount;
    if (first < remaining) allowed = first;
  }
  const u32 direction = volume + offsetof(QueryVolume, direction);
  if (std::fabs(allowed) <= g.Read<float>(guest::core::title::kDepthOffsetScale2) && slide != 0) {
    GuestFrame frame(g, 16 + sizeof(input::shapes::ContactForceSolver));
    const u32 s = frame.Locals(), work = s + 16;
    math::Store(g, s, math::Mul(g, math::Load(g, direction), math::Splat(remaining)));
    if (hits != 0) {
      g.Call(guest::effects::routine::ClipVectorAgainstPlanes, work, s, volume + offsetof(QueryVolume, hits), hits);
    }
    const float length = math::Normalize(g, s);
    math::Store(g, direction, math::Load(g, s));
    g.At(Ptr<QueryVolume>(volume)).amount = length;
    return 0;
  }
  GuestFrame frame(g, 16);
  const u32 m = frame.Locals();
  const Vec128 dir = math::Load(g, direction);
  const Vec128 move = math::Mul(g, math::Splat(allowed), dir);
  math::Store(g, m, move);
  g.CallVirtual(volume, kTranslateSlot, m);
  const u32 position = volume + offsetof(QueryVolume, position);
  const Vec128 moved = math::Add(g, math::Load(g, position), move);
  math::Store(g, position, moved);
  math::Scalar(g);
  const float left = remaining - allowed;
  g.At(Ptr<QueryVolume>(volume)).amount = left;
  math::Store(g, volume + offsetof(QueryVolume, ahead), math::MulAdd(g, math::Splat(left), dir, moved));
  return 1;
}
GUEST_FUNCTION(0x8213ADA0, QueryVolumeAdvance);

}  // namespace corvale::guest::render
