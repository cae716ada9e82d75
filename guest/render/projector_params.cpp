// The projector volume's render parameters: its view-target words, colour
// scaled by two intensities, two range records, handle and switch words, a
// clip plane and two matrices (camera to projector clip, and the projector's
// own), written into the render context's parameter block. Single precision,
// each product and sum rounded on its own.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/render/view_targets.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;
namespace vt = view_targets;

// Object fields.
inline constexpr u32 kWorld = 16, kRow32 = 32, kRow64 = 64, kDefinition = 240, kRange = 400, kSwitch = 408,
                     kHandle = 416, kIntensity = 548, kColourBytes = 552, kAngle = 712, kScalePair = 716,
                     kSecondIntensity = 724, kSecondRange = 728, kViewRows = 736, kTranslation = 1024;

// Context rows.
inline constexpr u32 kRow64Slot = 18576, kRow32Slot = 18592, kColourSlot = 18608, kSecondColourSlot = 18624,
                     kPlaneSlot = 18640, kPlaneDistance = 18652, kHandleSlot = 18656, kRangeSlot = 18672,
                     kSecondRangeSlot = 18688, kProjectorSlot = 18704, kClipSlot = 18784, kDefinitionWords = 19088,
                     kSwitchSlot = 19152, kScreenVectorSlot = 19280;

constexpr auto F = view_params::Float;
constexpr auto Copy = view_params::CopyWords;
constexpr auto Row = view_params::StoreRow;

// (1 / r, r, 1 / min(cap, r (k - 1)), K0) of the range pair (r, k) at `at`.
void StoreRange(Guest& g, u32 out, u32 at, float one, float k0) {
  // With r = 10 and k = 1.5, x is 5; as long as the cap is above 5 the row becomes (0.1, 10, 0.2,
  // k0).
  const float r = F(g, at), k = F(g, at + 4);
  const float x = r * (k - one);
  const float cap = F(g, guest::core::title::kRangeBound);
  const float limited = cap > x ? x : cap;  // the cap when x is not a number
  Row(g, out, one / r, r, one / limited, k0);
}
}  // namespace

// (object, context, camera view)
void ProjectorVolumePassSetRenderParams(Guest& g, u32 object, u32 context, u32 camera) {
  EnterScalarFloatMode(g.ctx);
  vt::StoreViewTargetWords(g, object, context, camera);
  // The sum matches the offsets below: four 64-byte matrices, the 16-byte pair and the CameraView
  // last. A new local has to grow the sum and shift every offset after it.
  GuestFrame frame(g, 64 * 4 + 16 + sizeof(CameraView));
  const u32 rows = frame.Locals(), m1 = rows + 64, bias = m1 + 64, built = bias + 64, pair = built + 64,
            view = pair + 16;
  const float a = F(g, guest::core::title::kFloatOne), b = F(g, guest::core::title::kFloatZero), h = F(g, guest::core::title::kFloatHalf);

  // Has to run first: m1 feeds the view, the viewport projection and the plane below. What this
  // leaves in rows is not read again here, so rows can serve as scratch later.
  PlaceAtLocalOffset(g, m1, rows, object + kTranslation, object + kWorld);

  Copy(g, context + kRow64Slot, object + kRow64, 16);
  Copy(g, context + kRow32Slot, object + kRow32, 16);
  const float k = F(g, guest::core::title::kByteToUnit);
  // Byte 0 goes to the last lane: bytes 10, 20, 30, 40 become (20k, 30k, 40k, 10k).
  const auto lane = [&](u32 byte) { return k * static_cast<float>(g.Read<u8>(object + kColourBytes + byte)); };
  const float colour[4] = {lane(1), lane(2), lane(3), lane(0)};
  const float i1 = F(g, object + kIntensity), i2 = F(g, object + kSecondIntensity);
  float c1[4], c2[4];
  // The second colour carries both intensities, and the fourth lane is scaled like the others. A
  // lane of 0.5 with intensities 2 and 0.25 gives 1 and then 0.25.
  for (u32 l = 0; l < 4; ++l) {
    c1[l] = colour[l] * i1;
    c2[l] = c1[l] * i2;
  }
  vt::StoreSineParam(g, context, F(g, object + kAngle));
  StoreRange(g, context + kRangeSlot, object + kRange, a, b);
  StoreRange(g, context + kSecondRangeSlot, object + kSecondRange, a, b);
  Row(g, context + kColourSlot, c1[0], c1[1], c1[2], c1[3]);
  Row(g, context + kSecondColourSlot, c2[0], c2[1], c2[2], c2[3]);

  const u32 definition = g.Read<u32>(object + kDefinition);
  const u32 handle = g.Read<u32>(object + kHandle);
  // A handle that is zero or no longer resolves is replaced by the definition's word at +128. The
  // slot receives the handle itself, not the object it resolves to.
  const bool live = handle != 0 && core::ResolveHandle(g, handle) != 0;
  g.Write<u32>(context + kHandleSlot, live ? handle : g.Read<u32>(definition + 128));
  // The sense is inverted: a zero switch byte stores one in the first lane, any other value stores
  // zero.
  Row(g, context + kSwitchSlot, g.Read<u8>(object + kSwitch) == 0 ? a : b, b, b, b);
  Copy(g, context + kDefinitionWords, definition + 116, 12);

  g.Call(guest::render::routine::CameraViewReset, view);
  g.Call(guest::render::routine::SetWorldMatrix, view, m1, 1u);
  g.Call(guest::render::routine::SetTransform, view, object + kViewRows);
  g.Call(guest::render::routine::BuildTextureBiasMatrix, bias);
  StoreCameraToViewClip(g, camera, view, bias, context + kClipSlot);

  // BuildViewportProjection adds this pair to a half on the diagonal and subtracts it from a half
  // in the translation. A scale of 1 gives 0, leaving 0.5 and 0.5; a scale of 2 gives 0.5, so 1
  // and 0.
  g.Write<float>(pair, h * (F(g, object + kScalePair) - a));
  g.Write<float>(pair + 4, h * (F(g, object + kScalePair + 4) - a));
  // The pair serves as both scale and offset, rows takes the rebuilt projection, and the zero flag
  // leaves the third column as the product made it.
  g.Call(guest::render::routine::BuildViewportProjection, built, rows, camera + offsetof(CameraView, world_matrix), m1, object + kViewRows, 0u, pair, pair);
  Copy(g, context + kProjectorSlot, built, 64);

  StoreWorldPlane(g, context + kPlaneSlot, m1, object + kViewRows);
  g.Write<u32>(context + kPlaneDistance, g.Read<u32>(context + kPlaneSlot + 12));

  // The pair's 16 bytes are reused as the parameter vector, which is possible only once the
  // projection above has read the scale values. The matrix passed next is the object's own, not
  // m1.
  Copy(g, pair, guest::core::title::kMatrixParamVector, 16);
  g.Call(guest::render::routine::StoreMatrixParams, context, object + kWorld, pair);
  Copy(g, context + kScreenVectorSlot, guest::core::title::kScreenVectorValue, 16);
}
GUEST_FUNCTION(0x8214C028, ProjectorVolumePassSetRenderParams);

}  // namespace corvale::guest::render
