// The volume pass's screen rectangle: the bounds' eight corners projected to
// the screen and clamped to the context's viewport.
#include <algorithm>

#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"

namespace corvale::guest::render {

namespace {
namespace rc = render_context;
namespace cv = camera_view;

inline constexpr u32 kVolumeCorners = 0x822635D0;  // (six planes, eight corners)
inline constexpr u32 kScissorMinimum = 0x820019CC;  // f32: start of the minimum accumulation
inline constexpr u32 kScissorMaximum = 0x82003304;  // f32: start of the maximum accumulation

s32 TruncateToWord(float x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }
s32 WrappingAdd(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
}  // namespace

// (context, view, world volume, out rectangle {x, y, width, height}): the
// context's viewport block B unless every corner lies in front of the eye
// and the projected bounds overlap it.
void ComputeVolumeScissor(Guest& g, u32 context, u32 view, u32 volume, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const u32 block = context + rc::kViewportCacheB;
  s32 bx = g.Read<s32>(block), by = g.Read<s32>(block + 4);
  s32 bw = g.Read<s32>(block + 8), bh = g.Read<s32>(block + 12);
  g.Write<s32>(out, bx);
  g.Write<s32>(out + 4, by);
  g.Write<s32>(out + 8, bw);
  g.Write<s32>(out + 12, bh);
  GuestFrame frame(g, 8 * 16 + 16);
  const u32 corners = frame.Locals(), projected = corners + 8 * 16;
  g.Call(kVolumeCorners, volume, corners);
  float min_x = g.Read<float>(kScissorMinimum), min_y = min_x;
  float max_x = g.Read<float>(kScissorMaximum), max_y = max_x;
  const float kh = g.Read<float>(title::kKH), w_min = g.Read<float>(title::kK0);
  const s32 width = g.Read<s32>(view + cv::kWidth), height = g.Read<s32>(view + cv::kHeight);
  const float half_w = static_cast<float>(width) * kh, half_h = static_cast<float>(height) * kh;
  for (u32 i = 0; i < 8; ++i) {
    if ((g.Read<u32>(view + cv::kFlags) & cv::kFlagStale) != 0) g.Call(address::kUpdateMatrices, view);
    const u32 c = corners + 16 * i, m = view + cv::kWorldToClip;
    float w = g.Read<float>(c) * g.Read<float>(m + 12);
    w = w + g.Read<float>(c + 4) * g.Read<float>(m + 28);
    w = w + g.Read<float>(c + 8) * g.Read<float>(m + 44);
    w = w + g.Read<float>(m + 60);
    if (!(w > w_min)) return;  // at or behind the eye: no usable bounds
    g.Call(address::kProjectPointToScreen, view, c, projected, width, height);
    const float x = g.Read<float>(projected) + half_w;
    const float y = static_cast<float>(height) - (g.Read<float>(projected + 4) + half_h);
    min_x = x < min_x ? x : min_x;
    min_y = y < min_y ? y : min_y;
    max_x = x > max_x ? x : max_x;
    max_y = y > max_y ? y : max_y;
  }
  const s32 left = std::max(bx, TruncateToWord(min_x)), top = std::max(by, TruncateToWord(min_y));
  const s32 right = std::min(WrappingAdd(bx, bw), TruncateToWord(max_x));
  const s32 bottom = std::min(WrappingAdd(by, bh), TruncateToWord(max_y));
  const s32 out_w = WrappingAdd(right, -left), out_h = WrappingAdd(bottom, -top);
  if (out_w <= 0 || out_h <= 0) return;
  g.Write<s32>(out, left);
  g.Write<s32>(out + 4, top);
  g.Write<s32>(out + 8, out_w);
  g.Write<s32>(out + 12, out_h);
}
GUEST_FUNCTION(0x82154B60, ComputeVolumeScissor);

}  // namespace corvale::guest::render
