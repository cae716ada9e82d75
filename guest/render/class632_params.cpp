// Class632's render parameters: its placement, colour, angle, range, handle
// and switch terms, its resource's values, and three results of its own view
// (the camera-to-object-clip matrix, the object view matrix, its first view
// plane in world space), written into the render context's parameter block.
// Arithmetic is single precision; the range term and factor pair are fused.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;

// Class632 fields.
inline constexpr u32 kWorld = 16;
// Rows of the matrix at kWorld, not separate fields: 16 + 16 = 32 is its row 1, and 16 + 48 = 64
// its translation row.
inline constexpr u32 kWorldRow1 = 32;
inline constexpr u32 kPosition = 64;
inline constexpr u32 kResource = 240;
inline constexpr u32 kRange = 400;
inline constexpr u32 kRangeFactor = 404;
inline constexpr u32 kSwitch = 408;
inline constexpr u32 kHandle = 416;
inline constexpr u32 kIntensity = 548;
inline constexpr u32 kColourBytes = 552;  // w, x, y, z
inline constexpr u32 kAngle = 712;
inline constexpr u32 kFactors = 716;
inline constexpr u32 kVolume = 736;  // six plane rows
inline constexpr u32 kLocalOffset = 928;

// Render context slots.
inline constexpr u32 kPositionSlot = 0x4890;
inline constexpr u32 kRow1Slot = 0x48A0;
inline constexpr u32 kColourSlot = 0x48B0;
inline constexpr u32 kPlaneSlot = 0x48D0;
inline constexpr u32 kHandleSlot = 0x48E0;
inline constexpr u32 kRangeSlot = 0x48F0;
// This slot and kClipSlot each take a whole 64-byte matrix, so this one runs from 0x4910 through
// 0x494F.
inline constexpr u32 kObjectViewSlot = 0x4910;
inline constexpr u32 kClipSlot = 0x4960;
inline constexpr u32 kResourceValuesSlot = 0x4A90;
inline constexpr u32 kSwitchSlot = 0x4AD0;
inline constexpr u32 kScreenVectorSlot = 0x4B50;

constexpr auto F = view_params::Float;
constexpr auto Copy = view_params::CopyWords;
constexpr auto Row = view_params::StoreRow;

}  // namespace

// Chains camera matrix, the view's world-to-clip and the projection, in row-vector order. Each
// product goes to its own scratch matrix, so no multiply overwrites an input, and out is written
// only at the end.
void StoreCameraToViewClip(Guest& g, u32 camera, u32 view, u32 projection, u32 out) {
  GuestFrame frame(g, 64 * 4);
  const u32 copy = frame.Locals(), n = copy + 64, p = n + 64, q = p + 64;
  // The refresh must come before the copy, or a stale camera would hand over old matrix words.
  if ((g.Read<u32>(camera + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, camera);
  Copy(g, copy, camera + offsetof(CameraView, third_matrix), 64);
  g.Call(guest::render::routine::VmxMaskedPermute, n, copy);
  // i & 15 picks the mask word by column: i = 20 is row 1, column 1, and uses the word at
  // kLaneMask + 4. The last column is then set to 0, 0, 0, 1, which makes the matrix affine.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(n + i, g.Read<u32>(n + i) & g.Read<u32>(guest::core::title::kLaneMask + (i & 15)));
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne);
  for (u32 row = 0; row < 3; ++row) g.Write<float>(n + 16 * row + 12, k0);
  g.Write<float>(n + 60, k1);
  if ((g.Read<u32>(view + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, view);
  g.Call(guest::math::routine::Mat44Multiply, p, n, view + offsetof(CameraView, world_to_clip));
  g.Call(guest::math::routine::Mat44Multiply, q, p, projection);
  Copy(g, out, q, 64);
}

// Builds a pure translation by the offset in rows, then multiplies it by world. The offset is
// therefore taken along the object's own axes: the result keeps world's rotation, with its origin
// at the transformed offset. The caller supplies rows as 64 bytes of scratch.
void PlaceAtLocalOffset(Guest& g, u32 out, u32 rows, u32 offset, u32 world) {
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne);
  Row(g, rows, k1, k0, k0, k0);
  Row(g, rows + 16, k0, k1, k0, k0);
  Row(g, rows + 32, k0, k0, k1, k0);
  Copy(g, rows + 48, offset, 16);
  g.Call(guest::math::routine::Mat44MultiplyAffine, out, rows, world);
}

// Turns the plane's normal by the matrix's upper three rows, then shifts its distance by the
// translation's dot product with the new normal. Adding suits planes written as n.p = d and a
// matrix without scale: (0, 0, 1, 5) under a translation of (0, 0, 10) becomes (0, 0, 1, 15).
void StoreWorldPlane(Guest& g, u32 out, u32 matrix, u32 plane) {
  const float a = F(g, plane), b = F(g, plane + 4), c = F(g, plane + 8), d = F(g, plane + 12);
  float normal[3];
  for (u32 i = 0; i < 3; ++i) {
    normal[i] = (a * F(g, matrix + 4 * i) + b * F(g, matrix + 16 + 4 * i)) + c * F(g, matrix + 32 + 4 * i);
  }
  const float e = (F(g, matrix + 48) * normal[0] + F(g, matrix + 52) * normal[1]) + F(g, matrix + 56) * normal[2];
  Row(g, out, normal[0], normal[1], normal[2], e + d);
}

// (context; f1 angle): {cos(angle * scale), K0, K0, K0} at +0x4880.
void StoreAngleCosine(Guest& g, u32 context) {
  // The angle arrives in guest register f1, not as a parameter, so a caller must load f1 right
  // before the call.
  const float angle = static_cast<float>(g.ctx.f[1]);
  const float scaled = angle * F(g, guest::render::title::kKA);
  const float c = static_cast<float>(g.Call(guest::console::routine::Cosine, static_cast<double>(scaled)));
  const float k0 = F(g, guest::core::title::kFloatZero);
  Row(g, context + 0x4880, c, k0, k0, k0);
}
GUEST_FUNCTION(0x820B5088, StoreAngleCosine);

// (out): the constant matrix with the half at [0][0], [3][0], [3][1] and the
// title's second diagonal entry at [1][1].
void BuildTextureBiasMatrix(Guest& g, u32 out) {
  // Has to run first, since the four writes below replace single entries of the matrix it sets.
  // They copy raw words, so the constants' bits stay unchanged.
  g.Call(guest::world::routine::SetConstantMatrix, out);
  const u32 kh = g.Read<u32>(guest::core::title::kFloatHalf);
  g.Write<u32>(out, kh);
  g.Write<u32>(out + 20, g.Read<u32>(guest::core::title::kDepthBias1));
  g.Write<u32>(out + 48, kh);
  g.Write<u32>(out + 52, kh);
}
GUEST_FUNCTION(0x82107008, BuildTextureBiasMatrix);

// (object, context, camera view)
void Class632ApplyRenderParams(Guest& g, u32 object, u32 context, u32 camera) {
  g.Call(guest::render::routine::FillSlotPointers, object, context, camera);
  GuestFrame frame(g, 64 * 4 + 16 * 2 + sizeof(CameraView));
  // t serves twice: it holds the bias matrix until the clip matrix is stored, then goes to
  // BuildViewportProjection and is copied out as the object view matrix. w stays intact to the
  // end, where the plane needs it.
  const u32 m = frame.Locals(), w = m + 64, t = w + 64, built = t + 64, vector = built + 64, pair = vector + 16,
            view = pair + 16;
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne), kh = F(g, guest::core::title::kFloatHalf);
  PlaceAtLocalOffset(g, w, m, object + kLocalOffset, object + kWorld);

  Copy(g, context + kPositionSlot, object + kPosition, 16);
  Copy(g, context + kRow1Slot, object + kWorldRow1, 16);
  const float s = F(g, guest::core::title::kByteToUnit), intensity = F(g, object + kIntensity);
  const auto lane = [&](u32 byte) { return static_cast<float>(g.Read<u8>(object + kColourBytes + byte)) * s; };
  // The bytes are stored w first, so 10, 20, 30, 40 give lanes scaled from 20, 30, 40, 10.
  // Intensity later multiplies all four, w included.
  const float colour[4] = {lane(1), lane(2), lane(3), lane(0)};

  g.ctx.f[1] = F(g, object + kAngle);
  g.Call(guest::render::routine::StoreAngleCosine, context);

  const float r = F(g, object + kRange);
  // This is (factor - 1) * r with one rounding. With r = 10 and factor 0.5, x is -5; if the bound
  // lies above that, the slot receives 0.1, 10, -0.2, 0.
  const float x = qel::FusedMultiplyAdd(F(g, object + kRangeFactor), r, -r);
  const float bound = F(g, guest::core::title::kRangeBound);
  const float k = bound > x ? x : bound;  // the bound when x is not a number
  Row(g, context + kRangeSlot, k1 / r, r, k1 / k, k0);
  Row(g, context + kColourSlot, colour[0] * intensity, colour[1] * intensity, colour[2] * intensity,
      colour[3] * intensity);

  const u32 resource = g.Read<u32>(object + kResource);
  const u32 handle = g.Read<u32>(object + kHandle);
  // A handle that is zero or no longer resolves is replaced by the resource's own word at +124.
  const bool live = handle != 0 && core::ResolveHandle(g, handle) != 0;
  g.Write<u32>(context + kHandleSlot, live ? handle : g.Read<u32>(resource + 124));
  // The switch is inverted: a zero byte stores 1, any other value 0.
  const float on = g.Read<u8>(object + kSwitch) == 0 ? k1 : k0;
  Row(g, context + kSwitchSlot, on, k0, k0, k0);
  // Copies three words only; the slot's fourth word keeps what it held.
  Copy(g, context + kResourceValuesSlot, resource + 108, 12);

  Copy(g, vector, guest::core::title::kMatrixParamVector, 16);
  g.Call(guest::render::routine::StoreMatrixParams, context, object + kWorld, vector);
  Copy(g, context + kScreenVectorSlot, guest::core::title::kScreenVectorValue, 16);

  // The local view must be reset, placed at w and given its volume before StoreCameraToViewClip
  // reads it; that call also refreshes its matrices if they are flagged stale.
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Call(guest::render::routine::SetWorldMatrix, view, w, 1u);
  g.Call(guest::render::routine::SetTransform, view, object + kVolume);
  g.Call(guest::render::routine::BuildTextureBiasMatrix, t);

  StoreCameraToViewClip(g, camera, view, t, context + kClipSlot);

  // Each entry is (factor - 1) / 2, so a factor of 1 gives 0 and a factor of 3 gives 1. Only the
  // first two words of pair are filled.
  g.Write<float>(pair, qel::FusedMultiplyAdd(F(g, object + kFactors), kh, -kh));
  g.Write<float>(pair + 4, qel::FusedMultiplyAdd(F(g, object + kFactors + 4), kh, -kh));
  g.Call(guest::render::routine::BuildViewportProjection, t, built, camera + offsetof(CameraView, world_matrix), w, object + kVolume,
         static_cast<u32>(g.Read<u8>(resource + 120)), pair, pair);
  Copy(g, context + kObjectViewSlot, t, 64);

  // Passing the start of kVolume selects the first of the six plane rows.
  StoreWorldPlane(g, context + kPlaneSlot, w, object + kVolume);
}
GUEST_FUNCTION(0x8214B898, Class632ApplyRenderParams);

}  // namespace corvale::guest::render
