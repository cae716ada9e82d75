// Narrowing a view frustum to what it sees of a planar quad: the visible part
// of the quad (clipped by the side planes, or the whole quad when an
// orthographic volume's box meets it), the smallest rectangle in the quad's
// axes that holds it, new side planes through the eye and that rectangle's
// edges, and optionally the screen rectangle narrowed to its projection.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;

inline constexpr u32 kCorners = 96;  // four corner points
// The two axes must be unit length and at right angles: extents measured by dot products with them
// are later multiplied back along them, which returns the same points only then.
inline constexpr u32 kAxisA = 176;
inline constexpr u32 kAxisB = 208;
inline constexpr u32 kMaxPoints = 8;  // room of each clipping buffer

constexpr auto F = view_params::Float;

// Truncation toward zero; NaN gives the lowest value, out of range saturates.
s32 ToS32(float v) {
  // NaN must be caught first, since it fails both comparisons below and would reach a cast that is
  // undefined for it.
  if (std::isnan(v)) return std::numeric_limits<s32>::min();
  if (v >= 2147483647.0f) return std::numeric_limits<s32>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(v);
}

}  // namespace

// (quad, view, eye, -, input frustum, flag, output frustum, screen rectangle
// or 0) -> 1 when some of the quad is visible.
u32 NarrowFrustumToQuad(Guest& g, u32 quad, u32 view, u32 eye, u32, u32 in, u32 flag, u32 out, u32 rect) {
  // The 512 bytes cover, in order, two 128-byte point buffers, the count slot, eight volume
  // corners, a box, the rectangle and one projected point; a change to one size must be made in
  // the offsets below too.
  GuestFrame frame(g, 2 * kMaxPoints * 16 + 16 + 8 * 16 + 32 + 4 * 16 + 16);
  const u32 first = frame.Locals(), second = first + kMaxPoints * 16, count_at = second + kMaxPoints * 16,
            corners = count_at + 16, box = corners + 8 * 16, rectangle = box + 32, projected = rectangle + 4 * 16;
  u32 polygon = quad + kCorners, count = 4;
  if ((g.Call(guest::render::routine::Mat44RowDotNear, in) & 0xFF) == 0) {
    // Clipping works on a copy, so the quad's own corners stay intact for the origin read further
    // down.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(first + i, g.Read<u32>(quad + kCorners + i));
    u32 from = first, to = second;
    for (u32 plane = 2; plane < 6; ++plane) {
      if ((g.Call(guest::world::routine::ClipPolygonByPlane, quad, in + 16 * plane, from, count, to, count_at) & 0xFF) == 0) return 0;
      count = g.Read<u32>(count_at);
      // The buffers hold eight points: a larger count cannot be trusted.
      if (count > kMaxPoints) return 0;
      // Each pass reads what the previous one wrote, so after the swap `from` names the newest
      // polygon; four passes end back in `first`.
      std::swap(from, to);
    }
    polygon = from;
  } else {
    g.Call(guest::math::routine::FrustumCornersFromPlanes, corners, in);
    for (u32 l = 0; l < 16; l += 4) {
      g.Write<u32>(box + l, g.Read<u32>(guest::core::title::kBoxEmptyMin));
      g.Write<u32>(box + 16 + l, g.Read<u32>(guest::core::title::kBoxHigh));
    }
    g.Call(guest::math::routine::BoxExtendByPoints, box, 8u, corners, 16u);
    if ((g.Call(guest::world::routine::QuadBoundsOverlapBox, quad, box) & 0xFF) == 0) return 0;
  }

  // Negating the first axis mirrors the rectangle's corner order, which turns round the normals
  // built from its edges.
  const u32 flip = (flag & 0xFF) == 0 ? 0x80000000u : 0u;
  float a_axis[4], b_axis[4], origin[4];
  for (u32 l = 0; l < 4; ++l) {
    const u32 mask = flip != 0 ? g.Read<u32>(guest::core::title::kSignMask + 4 * l) : 0u;
    a_axis[l] = std::bit_cast<float>(g.Read<u32>(quad + kAxisA + 4 * l) ^ mask);
    b_axis[l] = F(g, quad + kAxisB + 4 * l);
    origin[l] = F(g, quad + kCorners + 4 * l);
  }
  // An extent keeps its seed unless some vertex passes it, so the seeds must lie beyond any real
  // coordinate.
  float min_a = F(g, guest::core::title::kFlatDamping), min_b = min_a, max_a = F(g, guest::render::title::kExtentMax), max_b = max_a;
  for (u32 i = 0; i < count; ++i) {
    float d[3];
    for (u32 l = 0; l < 3; ++l) d[l] = F(g, polygon + 16 * i + 4 * l) - origin[l];
    const float a = (d[0] * a_axis[0] + d[1] * a_axis[1]) + d[2] * a_axis[2];
    const float b = (d[0] * b_axis[0] + d[1] * b_axis[1]) + d[2] * b_axis[2];
    min_a = a < min_a ? a : min_a;
    max_a = a > max_a ? a : max_a;
    min_b = b < min_b ? b : min_b;
    max_b = b > max_b ? b : max_b;
  }
  const float k1 = F(g, guest::core::title::kFloatOne);
  // Neighbours in this list share an edge. Extents of 1 to 3 along the first axis and 0 to 2 along
  // the second give (1,0), (3,0), (3,2), (1,2).
  const float extents[4][2] = {{min_a, min_b}, {max_a, min_b}, {max_a, max_b}, {min_a, max_b}};
  for (u32 c = 0; c < 4; ++c) {
    for (u32 l = 0; l < 4; ++l) {
      const float placed = origin[l] * k1 + a_axis[l] * extents[c][0];
      g.Write<float>(rectangle + 16 * c + 4 * l, placed + b_axis[l] * extents[c][1]);
    }
  }
  const u32 c0 = rectangle, c1 = rectangle + 16, c2 = rectangle + 32, c3 = rectangle + 48;
  // Planes 2 and 3 take the opposite edges at the lowest and highest second coordinate, 4 and 5
  // those at the highest and lowest first coordinate.
  const std::pair<u32, std::pair<u32, u32>> sides[4] = {{2, {c0, c1}}, {4, {c1, c2}}, {3, {c2, c3}}, {5, {c3, c0}}};
  for (const auto& [plane, edge] : sides) {
    const u32 at = out + 16 * plane;
    g.Call(guest::math::routine::TriangleNormal, at, eye, edge.first, edge.second);
    // The fourth word is the normal's dot product with the eye, not its negative: normal (0,0,1)
    // and eye (0,0,5) store 5.
    const float d = (F(g, at) * F(g, eye) + F(g, at + 4) * F(g, eye + 4)) + F(g, at + 8) * F(g, eye + 8);
    g.Write<float>(at + 12, d);
  }
  // Planes 0 and 1 pass through unchanged. Every earlier return of 0 leaves the output frustum
  // unwritten.
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(out + i, g.Read<u32>(in + i));
  if (rect == 0) return 1;

  const s32 width = g.Read<s32>(view + offsetof(CameraView, viewport.width)), height = g.Read<s32>(view + offsetof(CameraView, viewport.height));
  const float kh = F(g, guest::core::title::kFloatHalf), k0 = F(g, guest::core::title::kFloatZero);
  const float half_w = static_cast<float>(width) * kh, half_h = static_cast<float>(height) * kh;
  float min_x = F(g, guest::core::title::kBoxEmptyMin), min_y = min_x, max_x = F(g, guest::core::title::kBoxHigh), max_y = max_x;
  for (u32 c = 0; c < 4; ++c) {
    if ((g.Read<u32>(view + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, view);
    // `m` points at the fourth column of the matrix, whose elements lie 16 bytes apart; the last
    // one is added as is because the point's own w counts as 1.
    const u32 p = rectangle + 16 * c, m = view + offsetof(CameraView, world_to_clip) + 12;
    float w = F(g, p) * F(g, m);
    w = w + F(g, p + 4) * F(g, m + 16);
    w = w + F(g, p + 8) * F(g, m + 32);
    w = w + F(g, m + 48);
    // A corner with w at or below zero, or NaN, has no usable projection: the quad still counts as
    // visible and the screen rectangle keeps its old values.
    if (!(w > k0)) return 1;
    g.Call(guest::render::routine::ProjectPointToScreen, view, p, projected, width, height);
    // The projection is centred with y upward; this moves it to a top-left origin with y downward.
    // In a 640 by 480 viewport, (-100, 50) becomes (220, 190).
    const float x = F(g, projected) + half_w;
    const float y = static_cast<float>(height) - (F(g, projected + 4) + half_h);
    min_x = x < min_x ? x : min_x;
    max_x = x > max_x ? x : max_x;
    min_y = y < min_y ? y : min_y;
    max_y = y > max_y ? y : max_y;
  }
  const s32 x = g.Read<s32>(rect), y = g.Read<s32>(rect + 4);
  const s32 left = std::max(x, ToS32(min_x)), top = std::max(y, ToS32(min_y));
  // Adding as unsigned makes an overflowing sum wrap, where a signed one would be undefined.
  const auto add = [](s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); };
  // The old width and height are read before the writes below replace them. A rectangle at x 100,
  // 200 wide, against projected x from 150.7 to 400.2 gives left 150, right 300 and width 150.
  const s32 right = std::min(add(x, g.Read<s32>(rect + 8)), ToS32(max_x));
  const s32 bottom = std::min(add(y, g.Read<s32>(rect + 12)), ToS32(max_y));
  g.Write<s32>(rect, left);
  g.Write<s32>(rect + 4, top);
  const s32 w = add(right, -left), h = add(bottom, -top);
  g.Write<s32>(rect + 8, w);
  g.Write<s32>(rect + 12, h);
  // An empty intersection answers 0 although the output planes and the rectangle, with its zero or
  // negative size, are already written.
  return w <= 0 || h <= 0 ? 0 : 1;
}
GUEST_FUNCTION(0x821540B0, NarrowFrustumToQuad);

}  // namespace corvale::guest::render
