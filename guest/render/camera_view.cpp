// Camera views: the view volume in camera and world space, the angle pair
// that fits a viewport, perspective and box volumes, the world matrix, the
// projection of a point to the screen, and the reset of a view record.
#include <bit>
#include <cmath>

#include "guest/kit/hook_sites.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;

// Keeps a camera view record consistent while its volume, its world matrix or its viewport
// changes. The perspective and box builders make six planes in a temporary frame and hand them to
// SetTransform, which stores them and derives the world volume. SetWorldMatrix does the same from
// the matrix side. Both set the stale flag, and ProjectPointToScreen has the matrices updated when
// it finds that flag. RefreshProjection reads the shape of the volume back from the stored planes,
// so a view needs a volume before it can be refitted.
float TitleFloat(Guest& g, u32 at) { return g.Read<float>(at); }
float PlaneD(Guest& g, u32 view, u32 row) { return g.Read<float>(view + offsetof(CameraView, local_volume) + 16 * row + 12); }

// Copies whole words upwards, so float bit patterns arrive unchanged. The size must be a multiple
// of four, or the last step runs past it.
void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// Takes the raw bits of four floats, not values to be converted.
void WriteRow(Guest& g, u32 at, u32 a, u32 b, u32 c, u32 d) {
  g.Write<u32>(at, a);
  g.Write<u32>(at + 4, b);
  g.Write<u32>(at + 8, c);
  g.Write<u32>(at + 12, d);
}

// single(single(atan(value) x KB) x KC): the arc tangent through the C runtime.
float ArcTangentScaled(Guest& g, float value) {
  const double angle = g.Call(guest::console::routine::ArcTangent, static_cast<double>(value));
  const float scaled = static_cast<float>(angle * static_cast<double>(TitleFloat(g, guest::core::title::kMathConstInvAngleFactor)));
  return scaled * TitleFloat(g, guest::core::title::kFloatTwo);
}

}  // namespace

// The local volume has to be copied first, because the world volume is derived from the copy in
// the record.
void SetTransform(Guest& g, u32 view, u32 volume) {
  CopyWords(g, view + offsetof(CameraView, local_volume), volume, kVolumeSize);
  g.Call(guest::render::routine::TransformBoundsByMatrix, view + offsetof(CameraView, world_volume), view + offsetof(CameraView, local_volume), view + offsetof(CameraView, world_matrix));
  g.Write<u32>(view + offsetof(CameraView, flags), g.Read<u32>(view + offsetof(CameraView, flags)) | cv::kFlagStale);
  g.Call(guest::render::routine::RenderViewUpdateDistanceScale, view);
}
GUEST_FUNCTION(0x820EB138, SetTransform);

// The aspect is compared as IEEE floats: a viewport of height 0 and width 0
// (aspect NaN) keeps the angle across the height; one of height 0 and a
// non-zero width has an infinite aspect, which is greater than one and keeps
// the angle across the width (the other angle becomes 0).
void ComputeViewAngles(Guest& g, u32 view, u32, u32 out_a, u32 out_b, float angle, float scale) {
  // The given angle belongs to the longer side of the viewport, and the shorter side gets a
  // smaller one. With aspect 2, a half-angle tangent of 1 and scale 0.5, the extent is 0.5, half
  // of it is 0.25, and dividing by the scale leaves a tangent of 0.5, or about 53 degrees against
  // 90. The scale cancels out apart from rounding, but must not be zero.
  s32 width = g.Read<s32>(view + offsetof(CameraView, viewport.width));
  s32 height = g.Read<s32>(view + offsetof(CameraView, viewport.height));
  // Sizes of a view with this flag go through the display scaling first, so the aspect is that of
  // the scaled size.
  if ((g.Read<u32>(view + offsetof(CameraView, flags)) & cv::kFlagDisplayPixels) != 0) {
    GuestFrame frame(g, 8);
    const u32 out = frame.Locals();
    g.Call(guest::render::routine::ScaleSizeToDisplay, width, height, out, out + 4);
    width = g.Read<s32>(out);
    height = g.Read<s32>(out + 4);
  }
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float argument = angle * TitleFloat(g, guest::render::title::kKA);
  const double t = g.Call(guest::console::routine::Tangent, static_cast<double>(argument));
  const float extent = static_cast<float>(t * static_cast<double>(scale));
  if (aspect > TitleFloat(g, guest::core::title::kFloatOne)) {
    g.Write<float>(out_a, angle);
    g.Write<float>(out_b, ArcTangentScaled(g, (extent / aspect) / scale));
  } else {
    g.Write<float>(out_b, angle);
    g.Write<float>(out_a, ArcTangentScaled(g, (extent * aspect) / scale));
  }
}
GUEST_FUNCTION(0x820EB1B0, ComputeViewAngles);

namespace {
// A perspective volume from an angle fitted to the viewport.
void BuildPerspective(Guest& g, u32 view, float angle, float near, float far) {
  GuestFrame frame(g, 8 + kVolumeSize);
  const u32 angles = frame.Locals();
  const u32 volume = angles + 16;
  g.Call(guest::render::routine::ComputeViewAngles, view, 0u, angles, angles + 4, angle, near);
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, volume, g.Read<float>(angles), g.Read<float>(angles + 4), near, far);
  g.Call(guest::render::routine::SetTransform, view, volume);
}
}  // namespace

// The projection_build site runs before anything else and may change f1.
void BuildCameraProjection(PPCContext& ctx, u8* base) {
  // The angle crosses the site as the raw bits of a double and is narrowed to single only
  // afterwards. The other registers are also read after the site has run.
  ctx.f[1] = std::bit_cast<double>(
      CallHookSite(ctx, base, HookSiteName::kProjectionBuild, std::bit_cast<u64>(ctx.f[1])));
  Guest g(ctx, base);
  EnterScalarFloatMode(ctx);
  const u32 view = ctx.r3.u32;
  const float angle = static_cast<float>(ctx.f[1]);
  const float near = static_cast<float>(ctx.f[2]);
  const float far = static_cast<float>(ctx.f[3]);
  BuildPerspective(g, view, angle, near, far);
}
GUEST_FUNCTION(0x8210E450, BuildCameraProjection);

// Replaces the width and height of the volume but keeps the near and far distances already stored,
// so a volume must have been set before. The size goes to the longer side: size 10 gives 10 by 5
// at aspect 2, and 5 by 10 at aspect 0.5.
void SetOrthoVolume(Guest& g, u32 view, float size) {
  const float near = PlaneD(g, view, 0);
  // The far plane stores its distance negated, hence the sign change on the next line.
  const float far = -PlaneD(g, view, 1);
  const s32 width = g.Read<s32>(view + offsetof(CameraView, viewport.width));
  const s32 height = g.Read<s32>(view + offsetof(CameraView, viewport.height));
  float x, y;
  // With this flag the size argument is ignored and the box measures one unit per viewport pixel.
  if ((g.Read<u32>(view + offsetof(CameraView, flags)) & cv::kFlagPixelBox) != 0) {
    x = static_cast<float>(width);
    y = static_cast<float>(height);
  } else {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > TitleFloat(g, guest::core::title::kFloatOne)) {
      x = size;
      y = size * (TitleFloat(g, guest::core::title::kFloatOne) / aspect);
    } else {
      x = aspect * size;
      y = size;
    }
  }
  const float kl = TitleFloat(g, guest::core::title::kDepthBias1), kh = TitleFloat(g, guest::core::title::kFloatHalf);
  GuestFrame frame(g, kVolumeSize);
  const u32 volume = frame.Locals();
  g.Call(guest::math::routine::OrthoFrustumPlanes, volume, near, far, kl * x, kh * x, kh * y, kl * y);
  g.Call(guest::render::routine::SetTransform, view, volume);
}
GUEST_FUNCTION(0x820EB300, SetOrthoVolume);

// Fits the present volume to the viewport again, for instance after the viewport has changed
// shape. The larger extent or angle is kept because both builders give their argument to the
// longer side: a 10 by 5 box in a viewport of aspect 0.5 becomes 5 by 10.
void RefreshProjection(Guest& g, u32 view) {
  if (g.Call(guest::render::routine::Mat44RowDotNear, view + offsetof(CameraView, local_volume)) != 0) {
    // Opposite planes face each other, so their distances sum to minus the width: a sum of -10
    // means a box 10 wide.
    const float across = -(PlaneD(g, view, 2) + PlaneD(g, view, 3));
    const float down = -(PlaneD(g, view, 4) + PlaneD(g, view, 5));
    g.Call(guest::render::routine::SetOrthoVolume, view, across > down ? across : down);
    return;
  }
  const float near = PlaneD(g, view, 0);
  const float far = -PlaneD(g, view, 1);
  float angle;
  {
    GuestFrame frame(g, 8);
    const u32 angles = frame.Locals();
    g.Call(guest::math::routine::FrustumViewAngles, view + offsetof(CameraView, local_volume), angles, angles + 4);
    const float a = g.Read<float>(angles), b = g.Read<float>(angles + 4);
    angle = a > b ? a : b;  // b when either is not a number
  }
  // Going straight to BuildPerspective keeps the projection_build site from running again on an
  // angle it may already have changed.
  BuildPerspective(g, view, angle, near, far);
}
GUEST_FUNCTION(0x8210E4C0, RefreshProjection);

void SetWorldMatrix(Guest& g, u32 view, u32 matrix, u8 force) {
  CopyWords(g, view + offsetof(CameraView, world_matrix), matrix, 64);
  g.Call(guest::render::routine::TransformBoundsByMatrix, view + offsetof(CameraView, world_volume), view + offsetof(CameraView, local_volume), view + offsetof(CameraView, world_matrix));
  // This flag is only ever set here, so it records that some call was forced, while the one
  // written at the end follows the latest call.
  if (force != 0) g.Write<u32>(view + offsetof(CameraView, flags), g.Read<u32>(view + offsetof(CameraView, flags)) | cv::kFlagForcedOnce);
  // The search gets the previous object and the translation row of the new matrix, and its answer
  // replaces the previous object. A view with nothing in tracked_in skips it.
  if (const u32 tracked = g.Read<u32>(view + offsetof(CameraView, tracked_in)); tracked != 0) {
    g.Write<u32>(view + offsetof(CameraView, tracked_object), g.Call(guest::input::routine::QueryFirstLiveObject, tracked,
                                                        g.Read<u32>(view + offsetof(CameraView, tracked_object)), matrix + 48));
  }
  // The flags are read again after the calls above, so a change those calls make to them is not
  // overwritten.
  u32 flags = g.Read<u32>(view + offsetof(CameraView, flags)) | cv::kFlagStale;
  flags = force != 0 ? flags | cv::kFlagForcedLast : flags & ~cv::kFlagForcedLast;
  g.Write<u32>(view + offsetof(CameraView, flags), flags);
}
GUEST_FUNCTION(0x8210E5E8, SetWorldMatrix);

// The clip position is x R0 + y R1 + z R2 + R3, each product and sum rounded
// to single, summed in that order. A comparison with NaN rejects nothing.
u32 ProjectPointToScreen(Guest& g, u32 view, u32 point, u32 out, s32 width, s32 height) {
  if ((g.Read<u32>(view + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, view);
  const float x = g.Read<float>(point), y = g.Read<float>(point + 4), z = g.Read<float>(point + 8);
  float clip[4];
  for (u32 lane = 0; lane < 4; ++lane) {
    const u32 m = view + offsetof(CameraView, world_to_clip) + 4 * lane;
    float sum = x * g.Read<float>(m);
    sum = sum + y * g.Read<float>(m + 16);
    sum = sum + z * g.Read<float>(m + 32);
    clip[lane] = sum + g.Read<float>(m + 48);
  }
  float w, h;
  if (width >= 0 && height >= 0) {
    w = static_cast<float>(width);
    h = static_cast<float>(height);
  } else {
    // A negative width or height asks for the size to be measured: a temporary view is reset,
    // given its volume from this one, and its side planes supply the extents.
    GuestFrame frame(g, sizeof(CameraView));
    const u32 attached = frame.Locals();
    g.Call(guest::render::routine::CameraViewReset, attached);
    g.Call(guest::effects::routine::SetViewProjectionFromExtents, attached, view);
    w = std::fabs(PlaneD(g, attached, 2) + PlaneD(g, attached, 3));
    h = std::fabs(PlaneD(g, attached, 4) + PlaneD(g, attached, 5));
  }
  const float kh = TitleFloat(g, guest::core::title::kFloatHalf);
  const float q = TitleFloat(g, guest::core::title::kFloatOne) / clip[3];
  const float half_w = w * kh, half_h = kh * h;
  const float sx = (clip[0] * q) * half_w;
  const float sy = (clip[1] * q) * half_h;
  g.Write<float>(out, sx);
  g.Write<float>(out + 4, sy);
  g.Write<float>(out + 8, clip[2]);
  // A negative reciprocal means a negative clip w, a point behind the camera, whose divided x and
  // y could still fall inside the screen.
  if (q < TitleFloat(g, guest::core::title::kFloatZero)) return 0;
  if (sx < -half_w || sx > half_w || sy < -half_h || sy > half_h) return 0;
  return 1;
}
GUEST_FUNCTION(0x8214E4F0, ProjectPointToScreen);

// The view record sits 16 bytes into the holder and is reset in place. The stores made here skip
// bytes 944 to 967 and 977 to 979.
u32 CameraViewHolderInit(Guest& g, u32 holder) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(holder + i, 0);
  g.Call(guest::render::routine::CameraViewReset, holder + 16);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(holder + 928 + i, 0);
  for (u32 at : {968u, 972u, 980u, 984u}) g.Write<u32>(holder + at, 0);
  g.Write<u8>(holder + 976, 0);
  return holder;
}
GUEST_FUNCTION(0x82150D60, CameraViewHolderInit);

// The fourth lane of the three rotation rows is K0 (the defaults overwrite
// them right after).
void CameraViewReset(Guest& g, u32 view) {
  for (u32 at : {offsetof(CameraView, defaults_index), offsetof(CameraView, cleared_a), offsetof(CameraView, cleared_b), offsetof(CameraView, cleared_c)}) g.Write<u32>(view + at, 0);
  g.Call(guest::render::routine::ViewEntryBlockInit, view + offsetof(CameraView, entry_block));
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  WriteRow(g, view + offsetof(CameraView, world_matrix), k1, k0, k0, k0);
  WriteRow(g, view + offsetof(CameraView, world_matrix) + 16, k0, k1, k0, k0);
  WriteRow(g, view + offsetof(CameraView, world_matrix) + 32, k0, k0, k1, k0);
  WriteRow(g, view + offsetof(CameraView, world_matrix) + 48, 0, 0, 0, 0);
  // The defaults come last, since the identity rows written above would otherwise undo what they
  // set in the matrix.
  g.Call(guest::render::routine::CameraViewApplyDefaults, view);
}
GUEST_FUNCTION(0x82143D10, CameraViewReset);

}  // namespace corvale::guest::render
