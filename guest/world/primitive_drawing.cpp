// Coloured primitives drawn through the generic draw path: a box as twelve
// edges or six lit faces, a triangle list with per-triangle colours, both
// with an optional edge overlay, written straight into the batch's streams.
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/world/float4.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

namespace draw = platform::dynamic_draw;
using platform::DynamicDraw;

// Byte offsets into the primitive's object. Offset 112 serves two layouts: the box drawers take it
// as the box itself, the triangle drawer as a pointer to its triangles with the count after it.
constexpr u32 kFlags = 16, kAxes = 32, kColour = 96, kOverlayColour = 100, kOverlayWeight = 104, kBox = 112,
              kTriangles = 112, kTriangleCount = 116;
constexpr u32 kEdgesOnly = 0x1, kShaded = 0x10, kOverlay = 0x20;
constexpr u32 kPosition = 0, kColourStream = 2, kNormal = 3, kCorners = 6, kCornerColours = 9;
// One bit per stream written: 0xD is streams 0, 2 and 3, and 0xFCD adds 6 to 11 for the overlay's
// corners and their colours.
constexpr u32 kMaskPlain = 0xD, kMaskOverlay = 0xFCD;
// Three 16-byte corners, the triangle's colour at +48, three overlay colours from +52 and three
// weights from +64.
constexpr u32 kTriangleSize = 80;

using float4::Load;
using float4::Vec;

float Dot3(const Vec& a, const Vec& b) { return (a.v[0] * b.v[0] + a.v[1] * b.v[1]) + a.v[2] * b.v[2]; }

// (b1 s, b2 s, b3 s, b0 s) of the colour word b0 b1 b2 b3.
Vec ColourVector(const Guest& g, u32 word) {
  // Word 0x80FF4020 gives lanes (0xFF, 0x40, 0x20, 0x80), each times s: the top byte moves to lane
  // 3.
  const float s = g.Read<float>(guest::core::title::kByteToUnit);
  return {{static_cast<float>((word >> 16) & 0xFF) * s, static_cast<float>((word >> 8) & 0xFF) * s,
           static_cast<float>(word & 0xFF) * s, static_cast<float>(word >> 24) * s}};
}

// The batch's write pointers, advanced as vertices are written and stored
// back before the submit.
class Streams {
 public:
  // Copies the pointers once, so construct it after Prepare has succeeded; later changes to the
  // batch's own pointers are not seen.
  Streams(Guest& g, u32 batch) : g_(g), batch_(batch) {
    for (u32 k = 0; k < 12; ++k) at_[k] = g.Read<u32>(batch + offsetof(DynamicDraw, stream_pointers) + 4 * k);
  }
  void Put(u32 k, const Vec& x) {
    for (u32 l = 0; l < 4; ++l) g_.Write<float>(at_[k] + 4 * l, x.v[l]);
    at_[k] += 16;
  }
  void PutWord(u32 k, u32 word) {
    g_.Write<u32>(at_[k], word);
    at_[k] += 4;
  }
  // The mask must be the one given to Prepare. Pointers of streams outside it stay as they were in
  // the batch.
  void StoreBack(u32 mask) {
    for (u32 k = 0; k < 12; ++k) {
      if ((mask & (1u << k)) != 0) g_.Write<u32>(batch_ + offsetof(DynamicDraw, stream_pointers) + 4 * k, at_[k]);
    }
  }

 private:
  Guest& g_;
  u32 batch_;
  u32 at_[12] = {};
};

// The direction at 0x82413250 in the object's frame.
Vec LocalDirection(const Guest& g, u32 object) {
  // Dotting with the three axis rows applies the transpose of the object's rotation, which equals
  // the inverse only while the rows are orthonormal.
  const Vec d = Load(g, guest::world::title::kDirection);
  return {{Dot3(Load(g, object + kAxes), d), Dot3(Load(g, object + kAxes + 16), d), Dot3(Load(g, object + kAxes + 32), d),
           0.0f}};
}

// The edges-only bit matters for triangle lists, which have no edge path: there it just turns
// per-face normals off.
bool Shaded(u32 flags) { return (flags & kShaded) != 0 && (flags & kEdgesOnly) == 0; }

Vec WithW(const Vec& x, float w) { return {{x.v[0], x.v[1], x.v[2], w}}; }

// Reserves the batch on the stack frame; false when no draw can be prepared.
bool Prepare(Guest& g, u32 batch, u32 kind, s32 count, u32 mask) {
  // The count is in primitives, not vertices: 12 edges take 24 vertices, 12 triangles take 36.
  draw::ClearCounts(g, batch);
  return g.Call(guest::platform::routine::PrepareDrawCall, batch, kind, count, 0u, mask, 1u) != 0;
}

}  // namespace

void BoxPrimitiveDrawEdges(Guest& g, u32 object, u32 target) {
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 8 * 16 + sizeof(DynamicDraw));
  const u32 corners = frame.Locals(), batch = corners + 8 * 16;
  g.Call(guest::math::routine::BoxCorners, object + kBox, corners);
  // Mask 0x5 is position and colour; lines carry no normal. On failure nothing has been written
  // and nothing is submitted.
  if (!Prepare(g, batch, 4, 12, 0x5)) return;
  Streams s(g, batch);
  const u32 colour = g.Read<u32>(object + kColour);
  // Two table entries per edge, 12 * 2 = 24, each a 16-bit index into the eight corners.
  for (u32 e = 0; e < 24; ++e) {
    const s32 corner = g.Read<s16>(guest::world::title::kEdgeTable + 2 * e);
    s.Put(kPosition, Load(g, corners + 16 * static_cast<u32>(corner)));
    s.PutWord(kColourStream, colour);
  }
  // The batch still holds the starting pointers until this runs, so it must come before the
  // submit.
  s.StoreBack(0x5);
  g.Call(guest::platform::routine::SubmitDrawBatch, batch, target);
}
GUEST_FUNCTION(0x82103DF8, BoxPrimitiveDrawEdges);

void BoxPrimitiveDrawFaces(Guest& g, u32 object, u32 target) {
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 8 * 16 + 16 + sizeof(DynamicDraw));
  const u32 corners = frame.Locals(), normal = corners + 8 * 16, batch = normal + 16;
  g.Call(guest::math::routine::BoxCorners, object + kBox, corners);
  const u32 flags = g.Read<u32>(object + kFlags);
  const bool overlay = (flags & kOverlay) != 0;
  const u32 mask = overlay ? kMaskOverlay : kMaskPlain;
  if (!Prepare(g, batch, 3, 12, mask)) return;
  const Vec local = LocalDirection(g, object);
  const bool shaded = Shaded(flags);
  const Vec overlay_colour = overlay ? ColourVector(g, g.Read<u32>(object + kOverlayColour)) : Vec{};
  const float weight = g.Read<float>(object + kOverlayWeight), middle = g.Read<float>(guest::core::title::kFloatZero);
  const u32 colour = g.Read<u32>(object + kColour);
  Streams s(g, batch);
  for (u32 f = 0; f < 6; ++f) {
    Vec c[4];
    u32 at[4];
    for (u32 k = 0; k < 4; ++k) {
      // A face takes 8 bytes of the table: four 16-bit corner indices.
      at[k] = corners + 16 * static_cast<u32>(g.Read<u16>(guest::world::title::kFaceTable + 8 * f + 2 * k));
      c[k] = Load(g, at[k]);
    }
    // Unshaded faces all carry the local direction as their normal, so their orientation makes no
    // difference to it.
    Vec n = local;
    if (shaded) {
      // Three corners suffice because the face is flat; both of its triangles share the result.
      g.Call(guest::math::routine::TriangleNormal, normal, at[0], at[1], at[2]);
      n = Load(g, normal);
    }
    // The quad is split along corners 1 and 3, with the same winding in both halves. In each, t[1]
    // and t[2] are the diagonal's ends, so the weights below fit both; reordering the corners
    // would move the zero weight.
    const Vec* triangles[2][3] = {{&c[0], &c[1], &c[3]}, {&c[2], &c[3], &c[1]}};
    for (const auto& t : triangles) {
      for (const Vec* v : t) {
        s.Put(kPosition, *v);
        s.Put(kNormal, n);
        s.PutWord(kColourStream, colour);
        if (!overlay) continue;
        // Each vertex repeats all three corners of its triangle, with the weight replacing lane 3.
        s.Put(kCorners, WithW(*t[0], weight));
        s.Put(kCorners + 1, WithW(*t[1], middle));
        s.Put(kCorners + 2, WithW(*t[2], weight));
        for (u32 k = 0; k < 3; ++k) s.Put(kCornerColours + k, overlay_colour);
      }
    }
  }
  s.StoreBack(mask);
  g.Call(guest::platform::routine::SubmitDrawBatch, batch, target);
}
GUEST_FUNCTION(0x82103930, BoxPrimitiveDrawFaces);

void BoxPrimitiveDraw(Guest& g, u32 object, u32 target) {
  // Edges win over the other flags: the edge path reads neither the shaded nor the overlay bit.
  if ((g.Read<u32>(object + kFlags) & kEdgesOnly) != 0) {
    BoxPrimitiveDrawEdges(g, object, target);
  } else {
    BoxPrimitiveDrawFaces(g, object, target);
  }
}
GUEST_FUNCTION(0x82103ED0, BoxPrimitiveDraw);

void TrianglePrimitiveDraw(Guest& g, u32 object, u32 target) {
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, 16 + sizeof(DynamicDraw));
  const u32 normal = frame.Locals(), batch = normal + 16;
  const u32 flags = g.Read<u32>(object + kFlags);
  const bool overlay = (flags & kOverlay) != 0;
  const u32 mask = overlay ? kMaskOverlay : kMaskPlain;
  const s32 count = g.Read<s32>(object + kTriangleCount);
  if (!Prepare(g, batch, 3, count, mask)) return;
  const Vec local = LocalDirection(g, object);
  const bool shaded = Shaded(flags);
  const u32 array = g.Read<u32>(object + kTriangles);
  Streams s(g, batch);
  for (s32 i = 0; i < count; ++i) {
    const u32 t = array + kTriangleSize * static_cast<u32>(i);
    Vec n = local;
    if (shaded) {
      g.Call(guest::math::routine::TriangleNormal, normal, t, t + 16, t + 32);
      n = Load(g, normal);
    }
    Vec colours[3] = {};
    Vec corners[3];
    for (u32 j = 0; j < 3; ++j) {
      // The weight replaces lane 3 in the overlay copy only; the position stream gets the corner
      // as stored.
      corners[j] = WithW(Load(g, t + 16 * j), g.Read<float>(t + 64 + 4 * j));
      if (overlay) colours[j] = ColourVector(g, g.Read<u32>(t + 52 + 4 * j));
    }
    const u32 colour = g.Read<u32>(t + 48);
    for (u32 j = 0; j < 3; ++j) {
      s.Put(kPosition, Load(g, t + 16 * j));
      s.PutWord(kColourStream, colour);
      s.Put(kNormal, n);
      if (!overlay) continue;
      // Same layout as the box's overlay, but with a colour and weight per corner instead of one
      // colour for the whole object.
      for (u32 k = 0; k < 3; ++k) {
        s.Put(kCorners + k, corners[k]);
        s.Put(kCornerColours + k, colours[k]);
      }
    }
  }
  s.StoreBack(mask);
  g.Call(guest::platform::routine::SubmitDrawBatch, batch, target);
}
GUEST_FUNCTION(0x82104138, TrianglePrimitiveDraw);

}  // namespace corvale::guest::world
