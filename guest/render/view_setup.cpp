// Routines that the camera views and the render context call in
// neighbouring areas (render-context parameters, spatial nodes, renderable
// classes): the view entry block's set-up, the display scaling, the view
// defaults, the plane-set classification, the view record and the
// small-buffer set.
#include "guest/kit/instructions.h"
#include "guest/kit/log_once.h"
#include "guest/render/render_context.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
namespace cv = camera_view;

inline constexpr u32 kEntryCount = 8;
inline constexpr u32 kEntrySize = 20;
inline constexpr u32 kEntries = 32;  // from the block's start

// 32-bit signed product and quotient as the processor forms them.
s32 WrappingMul(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }
s32 WrappingDiv(s32 a, s32 b) { return static_cast<s32>(DivideWord(a, b)); }
}  // namespace

// (block): eight words 0, then eight entries {byte 0, K1, K0, 0, 0}.
void ViewEntryBlockInit(Guest& g, u32 block) {
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(block + i, 0);
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 i = 0; i < kEntryCount; ++i) {
    const u32 entry = block + kEntries + kEntrySize * i;
    g.Write<u8>(entry, 0);  // the flag byte; the three bytes after it are kept
    g.Write<u32>(entry + 4, k1);
    g.Write<u32>(entry + 8, k0);
    g.Write<u32>(entry + 12, 0);
    g.Write<u32>(entry + 16, 0);
  }
}
GUEST_FUNCTION(0x820B6110, ViewEntryBlockInit);

// (width, height, out width, out height): frame pixels to display pixels
// (the display size from the swap parameters; a widescreen display's width
// is its height x 16 / 9), with 32-bit products and quotients as the title
// computes them. A zero frame size, which the graphics set-up never leaves,
// is an error: logged, and the sizes pass unscaled rather than divided by 0.
void ScaleSizeToDisplay(Guest& g, s32 width, s32 height, u32 out_width, u32 out_height) {
  const s32 frame_width = g.Read<s32>(guest::core::title::kFrameWidth);
  const s32 frame_height = g.Read<s32>(guest::core::title::kFrameHeight);
  if (frame_width == 0 || frame_height == 0) {
    GUEST_LOG_ONCE(kError, "corvale: sizes scaled to the display before the frame size is set ({}x{}); passed on unscaled",
                   frame_width, frame_height);
    g.Write<s32>(out_width, width);
    g.Write<s32>(out_height, height);
    return;
  }
  const s32 display_height = g.Read<s32>(guest::core::title::kSwapParameters + 20);
  const s32 display_width = g.Read<u8>(guest::core::title::kFrontEndFlag) != 0 ? WrappingMul(display_height, 16) / 9
                                                                  : g.Read<s32>(guest::core::title::kSwapParameters + 16);
  g.Write<s32>(out_width, WrappingDiv(WrappingMul(width, display_width), frame_width));
  g.Write<s32>(out_height, WrappingDiv(WrappingMul(height, display_height), frame_height));
}
GUEST_FUNCTION(0x820BF500, ScaleSizeToDisplay);

// (view): a view's defaults: the stale flag, the colour and depth pair,
// the default vectors, the viewport from the title's default record, the
// projection from the camera settings (or the title's defaults without
// them) and the constant world matrix. Lane 3 of the four default vectors
// is the zero constant, the identity pattern's off-diagonal value (the title
// leaves whatever its scratch memory held there).
void CameraViewApplyDefaults(Guest& g, u32 view) {
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  const u32 side = g.Read<u32>(guest::core::title::kShapeInverseMass), far_depth = g.Read<u32>(guest::render::title::kDefaultFarDepth);
  g.Write<u32>(view + offsetof(CameraView, flags), cv::kFlagStale);
  g.Write<u32>(view + 4, 0);
  g.Write<u32>(view + offsetof(CameraView, zoom_ratio), k1);
  g.Write<u32>(view + offsetof(CameraView, zoom_ratio) + 4, k1);
  g.Write<u32>(view + offsetof(CameraView, defaults_index), 0xFFFFFFFF);  // the packed colour
  g.Write<u32>(view + 500, k0);                         // near and far depth
  g.Write<u32>(view + 504, far_depth);
  g.Write<u32>(view + 508, 0);
  g.Write<u32>(view + 512, k0);
  g.Write<u32>(view + 516, k0);
  g.Write<u32>(view + 520, g.Read<u32>(guest::core::title::kDefaultRange));
  const u32 vectors[4][2] = {{528, side}, {544, side}, {560, k0}, {576, k1}};
  for (const auto& [at, lane] : vectors) {
    for (u32 l = 0; l < 3; ++l) g.Write<u32>(view + at + 4 * l, lane);
    g.Write<u32>(view + at + 12, k0);
  }
  g.Write<u32>(view + 596, k0);
  for (size_t at : {offsetof(CameraView, tracked_in), offsetof(CameraView, tracked_object), size_t{808}}) g.Write<u32>(view + at, 0);
  g.Call(guest::render::routine::CopyFourWordRecord, view, 0u, 0u);  // CopyFourWordRecord: the title's default viewport
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const float angle = g.Read<float>(settings != 0 ? settings + offsetof(CameraSettings, reference_angle) : guest::render::title::kDefaultFieldOfView);
  const float near = g.Read<float>(settings != 0 ? settings + offsetof(CameraSettings, near) : guest::core::title::kJointShort);
  const float far = g.Read<float>(settings != 0 ? settings + offsetof(CameraSettings, far) : guest::render::title::kDefaultFar);
  g.Call(guest::render::routine::BuildCameraProjection, view, angle, near, far);
  {
    GuestFrame frame(g, 64);
    g.Call(guest::render::routine::GetVmxConstants, frame.Locals());
    g.Call(guest::render::routine::SetWorldMatrix, view, frame.Locals(), 1u);
  }
  for (u32 i = 0; i < kEntryCount; ++i) g.Write<u8>(view + offsetof(CameraView, entry_block) + kEntries + kEntrySize * i, 0);
}
GUEST_FUNCTION(0x82135F38, CameraViewApplyDefaults);

// (planes, count, points, n, margin) with d = n.p - plane d for each plane
// and point (single steps): 0x80000 when no d is above -margin (also for no
// planes or no points), else 0 when every plane has all n points above
// margin, else 0x100000. Counts are signed: 0 or below tests nothing.
u32 PlaneSetClassify(Guest& g, u32 planes, s32 count, u32 points, s32 n, float margin) {
  EnterScalarFloatMode(g.ctx);
  bool all_below = true, all_above = true;
  for (s32 i = 0; i < count; ++i) {
    const u32 plane = planes + 16 * static_cast<u32>(i);
    s32 above = 0;
    for (s32 p = 0; p < n; ++p) {
      const u32 point = points + 16 * static_cast<u32>(p);
      float d = g.Read<float>(plane) * g.Read<float>(point);
      d = d + g.Read<float>(plane + 4) * g.Read<float>(point + 4);
      d = d + g.Read<float>(plane + 8) * g.Read<float>(point + 8);
      d = d - g.Read<float>(plane + 12);
      if (d > margin) ++above;
      if (d > -margin) all_below = false;  // a NaN distance leaves it set
    }
    if (above != n) all_above = false;
  }
  if (all_below) return 0x80000;
  return all_above ? 0 : 0x100000;
}
GUEST_FUNCTION(0x820D9628, PlaneSetClassify);

}  // namespace corvale::guest::render

namespace corvale::guest::render {

namespace {
inline constexpr u32 kStackedArguments = 84;   // the ninth argument; the next 8 bytes on
}  // namespace

// (out, viewport, source view, six planes, position, word, word, byte;
// stacked: word, word) -> out: the 988-byte view record, field by field:
// the viewport, the view body copied from the source view, the planes, the
// position, six zero words and the argument words. The stacked words are
// the ninth and tenth arguments (r1+84 and r1+92).
u32 BuildViewRecord(Guest& g, u32 out, u32 viewport, u32 source, u32 planes, u32 position, u32 word6, u32 word7,
                    u32 byte8) {
  const u32 ninth = g.Read<u32>(g.ctx.r1.u32 + kStackedArguments);
  const u32 tenth = g.Read<u32>(g.ctx.r1.u32 + kStackedArguments + 8);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, g.Read<u32>(viewport + i));
  g.Call(guest::world::routine::BuildPassViewRecord, out + 16, source);
  for (u32 i = 0; i < 96; i += 4) g.Write<u32>(out + 832 + i, g.Read<u32>(planes + i));
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + 928 + i, g.Read<u32>(position + i));
  for (u32 i = 944; i < 968; i += 4) g.Write<u32>(out + i, 0);
  g.Write<u32>(out + 968, word6);
  g.Write<u32>(out + 972, word7);
  g.Write<u8>(out + 976, static_cast<u8>(byte8));
  g.Write<u32>(out + 980, ninth);
  g.Write<u32>(out + 984, tenth);
  return out;
}
GUEST_FUNCTION(0x8210D6F0, BuildViewRecord);

// The text measuring and printing passes (0x82110BA0, 0x82110828) are
// guest/input's `LayoutTextItem` and `PrintText`.

}  // namespace corvale::guest::render

namespace corvale::guest::render {

// (word address) -> 1: a 128 x 128 buffer, or 0 when none could be made,
// into the word.
u32 CreateSmallRenderBuffer(Guest& g, u32 word) {
  g.Write<u32>(word, g.Call(guest::render::routine::CreateRenderSurface, 1u, 128u, 128u, 0u, 1u, 1u));
  return 1;
}
GUEST_FUNCTION(0x82133268, CreateSmallRenderBuffer);

// (record) -> 1: the four small buffers at +48, +96, +144 and +192 (a
// buffer that cannot be made leaves 0 and the rest are still made).
u8 CreateSmallBufferSet(Guest& g, u32 record) {
  for (u32 i = 0; i < 4; ++i) {
    if (g.Call(guest::render::routine::CreateSmallRenderBuffer, record + 48 + 48 * i) == 0) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x8213F2D0, CreateSmallBufferSet);

}  // namespace corvale::guest::render

