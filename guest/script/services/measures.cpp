// Extents and positions of views, boxes and marked points, and the switch
// between a view's two projection builders. Single precision throughout.
#include "guest/script/services/measures.h"

#include "guest/core/objects.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/services.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::script {

// Turns handles, boxes, views and markers into object addresses, sizes, positions and projections,
// working on guest memory throughout. The low 16 bits of a handle pick its table slot;
// LiveHandleObject adds a check of the whole handle, while GetMarkerPosition takes the slot's
// object directly. The two view routines share the projection block inside a CameraController.
u32 HandleSlotObject(Guest& g, u32 handle) {
  const u32 index = handle & 0xFFFF;
  return index < core::kHandleSlots ? g.Read<u32>(guest::core::title::kHandleTable + 4 * index) : 0;
}

u32 LiveHandleObject(Guest& g, u32 handle) {
  if (handle == 0) return 0;
  const u32 object = HandleSlotObject(g, handle);
  // The upper half of the handle matters here: 0x00020005 and 0x00030005 share slot 5, but only
  // the one equal to the object's word at +68 gets the object, the other gets 0.
  return object != 0 && g.Read<u32>(object + 68) == handle ? object : 0;
}

void GetBoundsExtent(Guest& g, u32 out, u32 bounds) {
  EnterScalarFloatMode(g.ctx);
  bool empty = true;
  for (u32 lane = 0; lane < 3; ++lane) {
    // One lane with minimum <= maximum, or with a NaN, makes the box count as non-empty. Minimum
    // (5, 5, 0) with maximum (1, 1, 2) therefore gives the extent (-4, -4, 2), not zero.
    if (!(g.Read<float>(bounds + 48 + 4 * lane) > g.Read<float>(bounds + 64 + 4 * lane))) empty = false;
  }
  if (empty) {
    StoreVector(g.base, out, FloatsInGuestOrder(0.0f, 0.0f, 0.0f, 0.0f));
    return;
  }
  StoreVector(g.base, out,
              VectorSubtractFloat(g.ctx, LoadVector(g.base, bounds + 64), LoadVector(g.base, bounds + 48)));
}
GUEST_FUNCTION(0x82170880, GetBoundsExtent);

// Squares drop the sign of the extents, so the larger of each opposite pair gives the farthest
// corner: -3, 3 and -4, 4 give sqrt(9 + 16) = 5. The first extent can raise that, and `floor` is
// the least result; a NaN radius also ends as `floor`.
float ComputeViewCornerRadius(Guest& g, u32 view, float floor) {
  GuestFrame frame(g, 32);
  const u32 o = frame.Locals();
  g.Call(guest::math::routine::FrustumExtentsPerspective, view + offsetof(CameraController, projection.view_matrix), o,
         o + 4, o + 8, o + 12, o + 16, o + 20);
  EnterScalarFloatMode(g.ctx);
  const auto square = [&](u32 i) {
    const float v = g.Read<float>(o + 4 * i);
    return v * v;
  };
  const auto larger = [](float a, float b) { return a > b ? a : b; };
  const float sum = larger(square(2), square(3)) + larger(square(4), square(5));
  const float r = static_cast<float>(SquareRootSingle(sum));
  const float o1 = g.Read<float>(o);
  const float best = o1 > r ? o1 : r;
  return best > floor ? best : floor;
}
GUEST_FUNCTION(0x82172450, ComputeViewCornerRadius);

// The world object is taken from the handle table without a generation
// check; an empty entry (or one past the table) leaves the output as it was.
void GetMarkerPosition(Guest& g, u32 marker, u32 out) {
  const u32 object = HandleSlotObject(g, g.Read<u32>(marker));
  if (object == 0) return;
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  g.CallVirtual(object + 176, 37, g.Read<u32>(marker + 4), matrix);
  EnterScalarFloatMode(g.ctx);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, g.Read<u32>(matrix + 48 + i));
  // Must follow the copy of matrix row 3, since it adds the marker's offset to the third component
  // just written.
  g.Write<float>(out + 8, g.Read<float>(out + 8) + g.Read<float>(marker + 12));
}
GUEST_FUNCTION(0x82172190, GetMarkerPosition);

void SetProjectionMode(Guest& g, u32 view, u8 mode) {
  // An unchanged mode byte returns before the matrix is looked at, so nothing is rebuilt.
  if (g.Read<u8>(view + offsetof(CameraController, orthographic)) == mode) return;
  g.Write<u8>(view + offsetof(CameraController, orthographic), mode);
  // The matrix itself decides whether a rebuild is needed: a nonzero low byte counts as already
  // orthographic. Switching to mode 1 then leaves it alone, while switching to mode 0 rebuilds the
  // perspective one.
  const bool row_near =
      (g.Call(guest::render::routine::Mat44RowDotNear, view + offsetof(CameraController, projection.view_matrix)) &
       0xFF) != 0;
  if (mode != 0) {
    if (!row_near) {
      g.Call(guest::render::routine::SetOrthoVolume, view + offsetof(CameraController, projection),
             g.Read<float>(view + offsetof(CameraController, ortho_size)));
    }
  } else if (row_near) {
    const u32 platform = g.Read<u32>(guest::core::title::kCameraSettings);
    g.Call(guest::render::routine::BuildCameraProjection, view + offsetof(CameraController, projection),
           g.Read<float>(view + offsetof(CameraController, field_of_view)), g.Read<float>(platform + 84),
           g.Read<float>(platform + 88));
  }
}
GUEST_FUNCTION(0x821726D0, SetProjectionMode);

}  // namespace corvale::guest::script
