// The arrow marker's draw: the shaft and a head of four lines spread along
// the two axes across its direction, scaled by the head length.
#include "guest/world/arrow_marker.h"

#include "guest/math/routines.h"
#include "guest/world/float4.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::world {

namespace {

namespace draw = platform::dynamic_draw;
using platform::DynamicDraw;

// The ray's origin, direction and length lie at +0, +16 and +32 from kRay, the layout
// PointAlongRay reads, so self + kRay can be passed to it as a ray.
constexpr u32 kOriginColour = 96, kRay = 112, kDirection = 128, kLength = 144, kColour = 160;

using float4::AddScaled;
using float4::Load;
using float4::Store;
using float4::Vec;
}  // namespace

void PointAlongRay(Guest& g, u32 ray, u32 out) {
  const float length = g.Read<float>(ray + 32);
  // The direction is not normalised here: with direction (0, 0, 2) and length 3, the point is the
  // origin plus (0, 0, 6).
  const float l = length < g.Read<float>(guest::core::title::kFloatZero) ? g.Read<float>(guest::core::title::kMathConstFarDistance) : length;
  Store(g, out, AddScaled(Load(g, ray), l, Load(g, ray + 16)));
}

void ArrowMarkerDraw(Guest& g, u32 self, u32 draw_context) {
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 48 + 16 + sizeof(DynamicDraw));
  // Locals hold three 16-byte axis rows, then the tip at +48 and the draw request at +64.
  const u32 axes = frame.Locals(), tip = axes + 48, request = tip + 16;
  g.Call(guest::math::routine::FrameFromDirection, axes, self + kDirection);
  PointAlongRay(g, self + kRay, tip);
  const float length = g.Read<float>(self + kLength);
  // A negative or undefined length draws the head of the default length.
  const float head_length = length >= 0.0f ? length : g.Read<float>(guest::core::title::kMathConstFarDistance);
  const float h = g.Read<float>(guest::core::title::kDepthOffsetScale1) * head_length;
  draw::ClearCounts(g, request);
  // The stream pointers are read only once this call has returned nonzero.
  if (g.Call(guest::platform::routine::PrepareDrawCall, request, 4u, 5u, 0u, 5u, 1u) == 0) return;
  const Vec p = Load(g, tip), d = Load(g, self + kDirection), u = Load(g, axes), w = Load(g, axes + 32);
  // q lies behind the tip by h times the direction, so a longer direction vector also stretches
  // the head along the shaft.
  const Vec q = AddScaled(p, -h, d);
  const float a = g.Read<float>(guest::core::title::kFloatHalf) * h, b = g.Read<float>(guest::core::title::kDepthBias1) * h;
  // Vertices pair up as lines: origin to tip, then four head lines that each end at the tip, two
  // spread along w and two along u.
  const Vec positions[10] = {Load(g, self + kRay), p, AddScaled(q, a, w), p, AddScaled(q, b, w),
                             p,                    AddScaled(q, a, u), p, AddScaled(q, b, u), p};
  u32 at = g.Read<u32>(request + offsetof(DynamicDraw, stream_pointers)), colours = g.Read<u32>(request + offsetof(DynamicDraw, stream_pointers) + 8);
  const u32 colour = g.Read<u32>(self + kColour);
  for (u32 v = 0; v < 10; ++v) {
    Store(g, at, positions[v]);
    g.Write<u32>(colours, v == 0 ? g.Read<u32>(self + kOriginColour) : colour);
    at += 16;
    colours += 4;
  }
  // Ten vertices move the position pointer by 160 bytes and the colour pointer by 40; both go back
  // into the request before it is submitted.
  g.Write<u32>(request + offsetof(DynamicDraw, stream_pointers), at);
  g.Write<u32>(request + offsetof(DynamicDraw, stream_pointers) + 8, colours);
  g.Call(guest::platform::routine::SubmitDrawBatch, request, draw_context);
}

}  // namespace corvale::guest::world
