// A textured rectangle in the plane y = C0 of an object's space, drawn as
// one quad or covered by a grid of quads whose texture coordinates repeat
// per tile.
#include <limits>

#include "guest/core/objects.h"
#include "guest/math/vector_unit.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/draw_item.h"
#include "guest/render/vertex_streams.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

// The quad descriptor: the fields the draws read.
struct QuadDesc {
  u8 pad0[88];
  be<float> tile_width;
  be<float> tile_depth;
  be<float> origin_x;
  be<float> origin_z;
  be<u32> queue_handle;
  be<float> u_start;
  be<float> v_start;
  be<float> u_end;
  be<float> v_end;
  be<u32> uv_orientation;
};
GUEST_OFFSET(QuadDesc, tile_width, 88);
GUEST_OFFSET(QuadDesc, tile_depth, 92);
GUEST_OFFSET(QuadDesc, origin_x, 96);
GUEST_OFFSET(QuadDesc, origin_z, 100);
GUEST_OFFSET(QuadDesc, queue_handle, 104);
GUEST_OFFSET(QuadDesc, u_start, 108);
GUEST_OFFSET(QuadDesc, v_start, 112);
GUEST_OFFSET(QuadDesc, u_end, 116);
GUEST_OFFSET(QuadDesc, v_end, 120);
GUEST_OFFSET(QuadDesc, uv_orientation, 124);

namespace {

inline constexpr u32 kStackedArguments = 84;  // the ninth argument; the tenth 8 bytes on
inline constexpr u32 kWhite = 0xFFFFFFFF;
inline constexpr u32 kQuadStreams = 7;  // positions, texture coordinates, colours

struct QuadArgs {
  u32 desc, context, drawn_object, matrix, size, offset;
  float level;
};

// The stack of a quad draw: the item, the batch, the parameter vector and
// the four corner pairs (the texture size pair after them).
struct QuadFrame {
  explicit QuadFrame(Guest& g)
      : frame(g, sizeof(DrawItem) + sizeof(platform::DynamicDraw) + 16 + 32 + 8),
        item(frame.Locals()),
        batch(item + sizeof(DrawItem)),
        vector(batch + sizeof(platform::DynamicDraw)),
        corners(vector + 16),
        texels(corners + 32) {}
  GuestFrame frame;
  u32 item, batch, vector, corners, texels;
};

// The size pair (the descriptor's tile size without one) when the quad is
// drawn at all: both sides above C0 and the level not C0.
bool QuadSize(Guest& g, const QuadArgs& a, float& w, float& d) {
  const u32 pair = a.size != 0 ? a.size : a.desc + offsetof(QuadDesc, tile_width);
  w = g.Read<float>(pair);
  d = g.Read<float>(pair + 4);
  const float c0 = g.Read<float>(guest::core::title::kFloatZero);
  return w > c0 && d > c0 && !(a.level == c0);
}

// The rectangle's anchor corner, moved by the offset when one is given.
void Anchor(Guest& g, const QuadArgs& a, float w, float d, float& x0, float& z0) {
  const QuadDesc& desc = g.At(Ptr<QuadDesc>(a.desc));
  const float k = g.Read<float>(guest::core::title::kDepthBias1);
  x0 = k * w + desc.origin_x;
  z0 = k * d + desc.origin_z;
  if (a.offset != 0) {
    x0 = x0 + g.Read<float>(a.offset);
    z0 = z0 + g.Read<float>(a.offset + 4);
  }
}

// The common set-up: item, state, parameter rows and material, then room
// for `count` quads. True when the vertices may be written.
bool SetUp(Guest& g, const QuadFrame& f, const QuadArgs& a, u32 queue, u32 count) {
  const u32 c0 = g.Read<u32>(guest::core::title::kFloatZero), c1 = g.Read<u32>(guest::core::title::kFloatOne);
  u32 texture = g.Read<u32>(a.context + draw_context::kTexture);
  if (texture == 0) texture = core::ResolveHandle(g, g.Read<u32>(queue + draw_queue::kTextureHandle));
  g.Write<u32>(f.frame.StackPointer() + kStackedArguments, 7);
  g.Write<u32>(f.frame.StackPointer() + kStackedArguments + 8, 0);
  g.Call(guest::platform::routine::DrawCommandSubmit, f.item, a.context, a.drawn_object, queue,
         g.Read<u32>(a.context + draw_context::kBucket), 0u, 0u, texture);
  g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), 1u);
  g.Call(guest::render::routine::SetMatrixFromFloats, a.context, std::bit_cast<float>(c1), std::bit_cast<float>(c1),
         std::bit_cast<float>(c1), std::bit_cast<float>(c0));
  for (u32 l = 0; l < 16; l += 4) g.Write<u32>(f.vector + l, g.Read<u32>(guest::core::title::kMatrixParamVector + l));
  g.Call(guest::render::routine::StoreMatrixParams, a.context, a.matrix, f.vector);
  g.Write<float>(a.context + draw_context::kLevelVector, a.level);
  for (u32 l = 4; l < 16; l += 4) g.Write<u32>(a.context + draw_context::kLevelVector + l, c0);
  g.Call(guest::render::routine::UnpackColor32, a.context, kWhite);
  g.Call(guest::render::routine::ApplyMaterialPass, a.context, f.item);
  platform::dynamic_draw::ClearCounts(g, f.batch);
  const bool prepared =
      g.Call(guest::platform::routine::PrepareDrawCall, f.batch, 0u, count, 0u, kQuadStreams, 0u) != 0;
  EnterScalarFloatMode(g.ctx);
  return prepared;
}

// The closing steps: the batch submitted when it was prepared, then the
// queue's own draws for the item.
void Finish(Guest& g, const QuadFrame& f, const QuadArgs& a, bool prepared) {
  if (prepared) g.Call(guest::platform::routine::SubmitDrawBatch, f.batch, a.context);
  const DrawItem& item = g.At(Ptr<DrawItem>(f.item));
  const u32 queue = item.queue;
  if (queue != 0 && g.Read<u8>(queue + draw_queue::kRunsBucket) != 0) {
    g.Call(guest::platform::routine::DrawQueueRunBucket, queue, u32{item.bucket}, u32{item.pass});
  }
}

// ceil(quotient) as the title converts it: truncated toward zero, saturated.
s32 TileCount(Guest& g, float quotient) {
  const double up = g.Call(guest::console::routine::Ceiling, static_cast<double>(quotient));
  EnterScalarFloatMode(g.ctx);
  return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(up)));
}

}  // namespace

// (desc, context, drawn object, matrix, size or 0, offset or 0; f1 level)
void DrawQuad(Guest& g, u32 desc, u32 context, u32 drawn_object, u32 matrix, u32 size, u32 offset, float level) {
  EnterScalarFloatMode(g.ctx);
  const QuadArgs a{desc, context, drawn_object, matrix, size, offset, level};
  const u32 queue = core::ResolveHandle(g, g.At(Ptr<QuadDesc>(desc)).queue_handle);
  if (queue == 0) return;
  float w = 0, d = 0;
  if (!QuadSize(g, a, w, d)) return;
  float x0 = 0, z0 = 0;
  Anchor(g, a, w, d, x0, z0);
  QuadFrame f(g);
  const bool prepared = SetUp(g, f, a, queue, 1);
  if (prepared) {
    // An orientation past 2 names no corner assignment and leaves the pairs
    // unwritten; they are cleared first so such a quad carries zeros.
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(f.corners + i, 0);
    g.Call(guest::objects::routine::RectElementGetCorners, desc, f.corners, f.corners + 8, f.corners + 16,
           f.corners + 24);
    EnterScalarFloatMode(g.ctx);
    const float c0 = g.Read<float>(guest::core::title::kFloatZero);
    const auto corner = [&](u32 i, u32 lane) { return g.Read<float>(f.corners + 8 * i + 4 * lane); };
    const float x1 = x0 + w, z1 = z0 + d;
    VertexStreams out(g, f.batch);
    const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
    const u32 pairs[4] = {0, 1, 3, 2};  // A, B, D, C
    for (u32 v = 0; v < 4; ++v) {
      out.Position(xs[v], c0, zs[v]);
      out.Coordinates(corner(pairs[v], 0), corner(pairs[v], 1));
      out.Colour(kWhite);
    }
    out.Store();
  }
  Finish(g, f, a, prepared);
}
GUEST_FUNCTION(0x82138468, DrawQuad);

// (desc, context, drawn object, matrix, size or 0, offset or 0; f1 level)
void DrawTiledQuad(Guest& g, u32 desc, u32 context, u32 drawn_object, u32 matrix, u32 size, u32 offset, float level) {
  EnterScalarFloatMode(g.ctx);
  const QuadArgs a{desc, context, drawn_object, matrix, size, offset, level};
  const u32 queue = core::ResolveHandle(g, g.At(Ptr<QuadDesc>(desc)).queue_handle);
  if (queue == 0) return;
  float w = 0, d = 0;
  if (!QuadSize(g, a, w, d)) return;
  QuadFrame f(g);
  if (g.Call(guest::input::routine::GetLinkedImageSize, desc, f.texels) == 0) {
    g.Call(guest::render::routine::DrawQuad, desc, context, drawn_object, matrix, size, offset, level);
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const float ta = g.Read<float>(f.texels), tb = g.Read<float>(f.texels + 4);
  const QuadDesc& dsc = g.At(Ptr<QuadDesc>(desc));
  const float c0 = g.Read<float>(guest::core::title::kFloatZero), c1 = g.Read<float>(guest::core::title::kFloatOne);
  const float u_start = dsc.u_start, v_start = dsc.v_start, u_end = dsc.u_end, v_end = dsc.v_end;
  const float span_u = (u_end - u_start) * ta, span_v = (v_end - v_start) * tb;
  if (!(span_u > c0 && span_v > c0)) return;
  float x0 = 0, z0 = 0;
  Anchor(g, a, w, d, x0, z0);
  const float x_end = x0 + w, z_end = z0 + d;
  const float minus = g.Read<float>(guest::core::title::kFloatMinusOne);
  const float step_u = span_u >= 0.0f ? c1 : minus, step_v = span_v >= 0.0f ? c1 : minus;
  const float tile_w = dsc.tile_width, tile_d = dsc.tile_depth;
  const s32 columns = TileCount(g, w / tile_w), rows = TileCount(g, d / tile_d);
  // A tile size of zero, near zero or negative asks for no, a saturated or a
  // negative count: the grid is counted in 64 bits and drawn only when it
  // has tiles and its vertex count fits the batch's 32-bit count.
  if (columns <= 0 || rows <= 0) return;
  const u64 quads = u64(columns) * u64(rows);
  if (quads > std::numeric_limits<u32>::max() / 4) {
    GUEST_LOG_ONCE(kWarning, "corvale: a tiled quad of {} x {} tiles does not fit one draw batch; not drawn", columns,
                   rows);
    return;
  }
  const bool prepared = SetUp(g, f, a, queue, static_cast<u32>(quads));
  if (prepared) {
    VertexStreams out(g, f.batch);
    const float per_u = c1 / ta, per_v = c1 / tb;
    float z = z0;
    for (s32 r = 0; r < rows; ++r) {
      const float z_next = z + tile_d;
      const float z_top = z_next < z_end ? z_next : z_end;
      const float v_reach = z + span_v;
      const float t = ((v_reach < z_end ? v_reach : z_end) - z) * per_v;
      const float v_top = math::Fnms(t, step_v, v_end);
      float x = x0;
      for (s32 c = 0; c < columns; ++c) {
        const float x_next = x + tile_w;
        const float x_right = x_next < x_end ? x_next : x_end;
        const float u_reach = x + span_u;
        const float s = ((u_reach < x_end ? u_reach : x_end) - x) * per_u;
        const float u_right = math::Fma(s, step_u, u_start);
        out.Position(x, c0, z);
        out.Coordinates(u_start, v_end);
        out.Colour(kWhite);
        out.Position(x_right, c0, z);
        out.Coordinates(u_right, v_end);
        out.Colour(kWhite);
        out.Position(x_right, c0, z_top);
        out.Coordinates(u_right, v_top);
        out.Colour(kWhite);
        out.Position(x, c0, z_top);
        out.Coordinates(u_start, v_top);
        out.Colour(kWhite);
        x = x_next;
      }
      z = z_next;
    }
    out.Store();
  }
  Finish(g, f, a, prepared);
}
GUEST_FUNCTION(0x821387C8, DrawTiledQuad);

}  // namespace corvale::guest::render
