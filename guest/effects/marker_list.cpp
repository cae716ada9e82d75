// The global marker list (points and segments) turned into debug shapes and
// queued for drawing, each marker's alpha scaled by a fade factor.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {

// Each record is read in place from guest memory, and its kind byte picks a box built from two
// corners or a segment built from a start and the difference to its end. One shape buffer in the
// frame serves the whole walk, so a marker's shape is submitted before the next one overwrites it.
// The list itself is only read, and its count is left as it was.
struct Marker {
  be<float> position[4];  // a point, or the start of a segment
  be<float> end[4];
  u8 pad0[16];
  be<u32> colour;  // alpha in the top byte
  u8 kind;         // 0: point; else a segment
  u8 pad1[11];
};
// The walk steps by sizeof(Marker) and loads the end by raw offset, so the layout must match guest
// memory exactly.
GUEST_OFFSET(Marker, end, 16);
GUEST_OFFSET(Marker, colour, 48);
GUEST_OFFSET(Marker, kind, 52);
GUEST_SIZE(Marker, 64);

namespace {
inline constexpr u32 kShapeSize = 176;  // room for either debug shape
}  // namespace

// (f1 fade factor)
void DrawMarkerList(Guest& g, float fade) {
  EnterScalarFloatMode(g.ctx);
  if (g.Read<s32>(guest::render::title::kPendingListCount) <= 0) return;
  GuestFrame frame(g, 64 + 48 + kShapeSize);
  const u32 rows = frame.Locals(), corners = rows + 64, shape = corners + 48;
  g.Call(guest::render::routine::GetVmxConstants, rows);
  const float k1 = g.Read<float>(guest::core::title::kByteToUnit), k2 = g.Read<float>(guest::core::title::kMathConstUnitToByte);
  for (s32 i = 0; i < g.Read<s32>(guest::render::title::kPendingListCount); ++i) {
    const u32 at = guest::render::title::kPendingList + sizeof(Marker) * static_cast<u32>(i);
    const Marker& marker = g.At(Ptr<Marker>(at));
    // Set again on each pass, because the vector maths of the previous marker comes in between.
    math::Scalar(g);
    const u32 colour = marker.colour;
    const float x = ((static_cast<float>(colour >> 24) * k1) * fade) * k2;
    // The fraction is dropped and the low byte kept: 127.9 gives 127.
    const u32 alpha = static_cast<u8>(ConvertToDoublewordTruncated(x));
    const u32 faded = alpha << 24 | (colour & 0x00FFFFFF);
    const Vec128 position = math::Load(g, at);
    if (marker.kind == 0) {
      const Vec128 r = math::Splat(g.Read<float>(guest::effects::title::kMarkerHalfSize));
      const Vec128 low = math::Splat(g.Read<float>(guest::core::title::kBoxEmptyMin));
      const Vec128 high = math::Splat(g.Read<float>(guest::core::title::kBoxHigh));
      // Where the start values do not bind, a coordinate of 10 with r 0.5 spans 9.5 to 10.5.
      math::Store(g, corners, math::Sub(g, math::Min(g, low, position), r));
      math::Store(g, corners + 16, math::Add(g, math::Max(g, high, position), r));
      g.Call(guest::render::routine::DebugBoxShapeConstruct, shape, corners, rows, faded, 0u);
    } else {
      const Vec128 p = math::Load(g, guest::effects::title::kMarkerOffset);
      const Vec128 q = math::Load(g, guest::world::title::kThirdUnitAxis);
      // Both ends get the same offset, so the segment shifts without turning or stretching.
      const Vec128 start = math::MulAdd(g, p, q, position);
      const Vec128 end = math::MulAdd(g, q, p, math::Load(g, at + offsetof(Marker, end)));
      math::Store(g, corners, start);
      math::Store(g, corners + 16, math::Sub(g, end, start));
      // Normalize takes the difference by address, so the store above must come first.
      g.Write<float>(corners + 32, math::Normalize(g, corners + 16));
      g.Call(guest::render::routine::DebugSegmentShapeConstruct, shape, corners, faded, rows, faded, 0u);
    }
    g.Call(guest::input::routine::DebugShapeQueueSubmit, shape);
  }
}
GUEST_FUNCTION(0x82128FB0, DrawMarkerList);

}  // namespace corvale::guest::effects
