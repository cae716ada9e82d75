// Class52, a node that keeps a short list of sample points and draws them as
// one textured triangle strip along a uniform cubic B-spline: a ribbon
// between two edge curves or a band turned toward the camera, fading in with
// the object's age and along the strip.
#include <limits>

#include "guest/math/vector_unit.h"
#include "guest/objects/objects.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/draw_item.h"
#include "guest/render/vertex_streams.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// The strip node past its linked spatial-node part.
struct Class52 {
  u8 pad0[240];
  be<u32> definition;
  u8 pad1[400 - 244];
  be<s32> point_count;  // n
  be<s32> point_counter;
  be<u32> points;  // n records {vector A, vector B}
  be<s32> age;
};
GUEST_OFFSET(Class52, definition, 240);
GUEST_OFFSET(Class52, point_count, 400);
GUEST_OFFSET(Class52, point_counter, 404);
GUEST_OFFSET(Class52, points, 408);
GUEST_OFFSET(Class52, age, 412);

// The strip's definition.
struct StripDefinition {
  u8 pad0[96];
  be<s32> kind;  // 1: ribbon; else a band facing the camera
  be<s32> max_points;
  be<s32> samples;  // per segment
  be<float> width;
  be<float> tail;
  u8 u_mode;  // nonzero: u from Z in steps of 1/samples
  u8 pad1[3];
  be<s32> fade_in;
};
GUEST_OFFSET(StripDefinition, kind, 96);
GUEST_OFFSET(StripDefinition, max_points, 100);
GUEST_OFFSET(StripDefinition, samples, 104);
GUEST_OFFSET(StripDefinition, width, 108);
GUEST_OFFSET(StripDefinition, tail, 112);
GUEST_OFFSET(StripDefinition, u_mode, 116);
GUEST_OFFSET(StripDefinition, fade_in, 120);

namespace {

inline constexpr u32 kPointStride = 32;
inline constexpr u32 kStripeSectionSize = 28;
inline constexpr u32 kTriangleStrip = 1;
inline constexpr u32 kStripStreams = 7;
inline constexpr u32 kWhite = 0xFFFFFFFF;
inline constexpr u32 kRibbon = 1;
inline constexpr u32 kViewCamera = 288;      // the view's camera position
inline constexpr u32 kLevel = 20;            // f32 of the level record
inline constexpr u32 kContextTint = 19280;   // the vector of virtual slot 32
inline constexpr u32 kTintSlot = 32;

u8 LowByte(float value) { return static_cast<u8>(ConvertToDoublewordTruncated(value)); }

}  // namespace

// (this, context, view, level record, draw item)
void Class52DrawStrip(Guest& g, u32 self, u32 context, u32 view, u32 level_record, u32 item) {
  // Stack: the lock, six vectors, the constant rows and the batch.
  GuestFrame frame(g, 16 + 6 * 16 + 64 + sizeof(platform::DynamicDraw));
  const u32 lock = frame.Locals(), first = lock + 16, second = first + 16, point = second + 16, ahead = point + 16,
            tangent = ahead + 16, facing = tangent + 16, rows = facing + 16, batch = rows + 64;
  g.Call(guest::objects::routine::StripedLockEnter, Ptr<objects::StripedLock>(lock), self);
  const auto leave = [&] {
    g.Call(guest::platform::routine::RtlLeaveCriticalSection,
           guest::core::title::kStripeSections + kStripeSectionSize * g.At(Ptr<objects::StripedLock>(lock)).stripe);
  };
  EnterScalarFloatMode(g.ctx);
  const Class52& node = g.At(Ptr<Class52>(self));
  const s32 n = node.point_count;
  if (n < 2) return leave();
  const StripDefinition& def = g.At(Ptr<StripDefinition>(node.definition));
  const float Z = g.Read<float>(guest::core::title::kFloatZero), E = g.Read<float>(guest::core::title::kFloatOne);
  const float R = g.Read<float>(guest::core::title::kTickScale);
  const float N = g.Read<float>(guest::core::title::kFloatMinusOne);
  const float B1 = g.Read<float>(guest::core::title::kMathConstUnitToByte);
  const float B2 = g.Read<float>(guest::core::title::kByteToUnit);
  const s32 max_points = def.max_points, samples = def.samples, fade_in = def.fade_in;
  const float M = static_cast<float>(max_points), S = static_cast<float>(samples), F = def.tail;
  const bool u_steps = def.u_mode != 0;
  const float du0 = u_steps ? E : E / M;
  float u = u_steps ? Z : E - static_cast<float>(n) / (M + E);
  float a = E;
  if (fade_in != 0) {
    const float q = (static_cast<float>(node.age) * R) / (R * static_cast<float>(fade_in));
    a = !(q > Z) ? Z : (!(q < E) ? E : q);
  }
  const s32 m = std::min<s32>(node.point_counter, max_points);
  const float q = M * (E - F);
  const float tail = (static_cast<float>(m) - q) / static_cast<float>(n);
  const float over = static_cast<float>(static_cast<s32>(static_cast<u32>(m) - static_cast<u32>(n)));
  if (over > q) a = (E - (over - q) / (M - q)) * a;
  const float step = F == Z ? Z : N / (M * F);
  const float per_sample = E / S;
  const float da = per_sample * step;
  // A strip of 2 (n + 1) S + 2 vertices, counted in 64 bits: fewer than one
  // sample a segment leaves the first pair alone, and a strip whose vertex
  // count does not fit the batch's 32-bit count is not drawn.
  const u64 segments_samples = samples >= 1 ? u64(n + 1) * u64(samples) : 0;
  const u64 primitives = 2 * segments_samples;
  if (primitives > std::numeric_limits<u32>::max() - 2u) {
    GUEST_LOG_ONCE(kWarning, "corvale: a spline strip of {} points and {} samples a segment does not fit one draw batch",
                   n, samples);
    return leave();
  }
  const float inv = E / static_cast<float>(static_cast<s32>(static_cast<u32>(n - 1) * static_cast<u32>(samples)));
  const float du = du0 * per_sample;
  platform::dynamic_draw::ClearCounts(g, batch);
  if (g.Call(guest::platform::routine::PrepareDrawCall, batch, kTriangleStrip, static_cast<u32>(primitives), 0u,
             kStripStreams, 0u) == 0) {
    return leave();
  }
  EnterScalarFloatMode(g.ctx);

  const u32 points = node.points;
  const bool ribbon = def.kind == static_cast<s32>(kRibbon);
  const float w = g.Read<float>(guest::core::title::kFloatHalf) * def.width;
  const float level = g.Read<float>(level_record + kLevel);
  const Vec128 camera = math::Load(g, view + kViewCamera);
  const math::CrossProduct cross(g);
  VertexStreams out(g, batch);
  const auto curve = [&](u32 at, s32 segment, float t, u32 to) {
    g.Call(guest::math::routine::EvaluateSpline, t, segment, 0, at, n, static_cast<s32>(kPointStride), to);
  };
  // The band's edges around P: P -/+ w x (T x Vw), T and Vw normalised.
  const auto band = [&](Vec128 p, Vec128 towards_t, Vec128 facing_point) {
    math::Store(g, tangent, towards_t);
    math::Normalize(g, tangent);
    math::Store(g, facing, math::Sub(g, facing_point, camera));
    math::Normalize(g, facing);
    const Vec128 side = math::Mul(g, math::Splat(w), cross(math::Load(g, tangent), math::Load(g, facing)));
    math::Store(g, first, math::Sub(g, p, side));
    math::Store(g, second, math::Add(g, p, side));
  };
  const auto sample = [&](u32 j, s32 segment, float t) {
    if (ribbon) {
      curve(points, segment, t, first);
      curve(points + 16, segment, t, second);
    } else if (j == 0) {
      curve(points, 0, per_sample, ahead);
      const Vec128 p = math::Load(g, points);
      const Vec128 next = math::Load(g, ahead);
      band(p, math::Sub(g, next, p), next);
      math::Store(g, point, p);
    } else {
      const Vec128 previous = math::Load(g, point);
      curve(points, segment, t, point);
      const Vec128 p = math::Load(g, point);
      band(p, math::Sub(g, p, previous), p);
    }
    math::Scalar(g);
    const float c = !(a > Z) ? Z : (!(a < E) ? E : a);
    const u32 b1 = LowByte(B1 * c);
    u32 alpha = LowByte(((static_cast<float>(b1) * B2) * level) * B1);
    if (!ribbon && j == 0) alpha = 0;
    const u32 colour = alpha << 24 | 0x00FFFFFF;
    if (!(tail > math::Fnms(inv, static_cast<float>(j), E))) a = a + da;
    out.PositionFrom(first);
    out.Colour(colour);
    out.Coordinates(u, Z);
    out.PositionFrom(second);
    out.Colour(colour);
    out.Coordinates(u, E);
    u = u + du;
  };
  sample(0, 0, Z);
  if (samples >= 1) {
    u32 j = 1;
    for (s32 s = 0; s <= n; ++s) {
      float t = Z;
      for (s32 k = 1; k <= samples; ++k, ++j) {
        t = t + per_sample;
        sample(j, s, t);
      }
    }
  }
  out.Store();

  g.Call(guest::render::routine::GetVmxConstants, rows);
  for (u32 l = 0; l < 16; l += 4) g.Write<u32>(ahead + l, g.Read<u32>(guest::core::title::kMatrixParamVector + l));
  g.Call(guest::render::routine::StoreMatrixParams, context, rows, ahead);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, E, E, E, Z);
  g.Call(guest::render::routine::UnpackColor32, context, kWhite);
  g.Write<float>(context + draw_context::kLevelVector, level);
  for (u32 l = 4; l < 16; l += 4) g.Write<float>(context + draw_context::kLevelVector + l, Z);
  g.CallVirtual<void>(self, kTintSlot, tangent);
  for (u32 l = 0; l < 16; l += 4) g.Write<u32>(context + kContextTint + l, g.Read<u32>(tangent + l));
  ApplyItemBindingSet(g, context, item);
  g.Call(guest::platform::routine::SubmitDrawBatch, batch, context);
  leave();
}
GUEST_FUNCTION(0x8213D380, Class52DrawStrip);

// (this): the class's table, the point array released, then the linked
// spatial node's own body.
void Class52DestroyBody(Guest& g, u32 self) {
  g.Write<u32>(self, guest::render::title::kClass52Vtable);
  g.Call(guest::world::routine::FreeAlignedCountedArray, self + offsetof(Class52, points));
  g.CallAt<void>(AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody), self);
}
GUEST_FUNCTION(0x8213D338, Class52DestroyBody);

}  // namespace corvale::guest::render
