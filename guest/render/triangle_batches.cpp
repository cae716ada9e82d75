// The triangle batch pass: every triangle of the batches on one slot of an
// object, placed by the matrix of the object that carries its node, with a
// tangent frame per corner and its node's fade, drawn as one triangle list.
#include <bit>

#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/math/vector_unit.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/platform_calls.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

namespace draw = platform::dynamic_draw;

// Turns linked lists of nodes and triangles into six parallel vertex streams and submits them as
// one draw. DrawTriangleBatches holds the object's striped lock throughout: it first sums the
// triangle counts to size the batch, then walks the same chain again to write the corners. For
// each node, NodeMatrix fills a matrix in the guest frame, Placement loads it, and NodeAlpha gives
// the factor for the colours. Corners leave the loop already placed, so the matrix set up for the
// draw carries no node placement.
inline constexpr u32 kSlots = 256;  // pass object: the batch slot array
inline constexpr u32 kSlotSize = 12, kSlotHandle = 0, kSlotNodeCount = 4, kSlotFirstNode = 8;
inline constexpr u32 kNodeTriangles = 0, kNodeTriangleCount = 4, kNodeAxis = 16, kNodeFadeCounter = 80,
                     kNodeFadeStart = 84, kNodeFadeLength = 88, kNodePlacer = 92, kNodeAttachment = 96,
                     kNodeNext = 100;
// Three corners lie side by side per field: positions from +0 and normals from +96 step by 16
// bytes, colours by 4, coordinates by 8. Corner 2's coordinates are thus at 60 + 16 = 76.
inline constexpr u32 kTriangleColours = 48, kTriangleCoordinates = 60, kTriangleNormals = 96, kTriangleNext = 144;
inline constexpr u32 kPlacerMatrices = 400, kPlacerRecords = 468, kPlacerRecordSize = 288, kRecordAttachment = 264;
inline constexpr u32 kAttachmentMatrix = 16, kAttachmentIndex = 128;
inline constexpr u32 kOwnRows = 16;  // any other placing object: its rows

inline constexpr u32 kStripeSectionSize = 28;
inline constexpr u32 kQueueBucketSets = 148;

// Bytes one corner takes in each stream, in the order position, coordinates, colour, normal,
// bitangent, tangent. The stores in the corner loop must match these widths, since the pointers
// advance by them.
inline constexpr u32 kStreamWidths[6] = {16, 8, 4, 16, 16, 16};

// The rows of the matrix that places the node's triangles, at `out`.
void NodeMatrix(Guest& g, u32 node, u32 out) {
  const u32 placer = g.Read<u32>(node + kNodePlacer);
  const u32 class45 = math::Call(g, guest::render::routine::Class45GetType);
  // The placer's type decides the path: this class goes through the node's attachment record to a
  // matrix chosen by index, and any other class supplies its rows directly.
  if (g.CallVirtual<u32>(placer, 0) == class45) {
    const u32 record = g.Read<u32>(placer + kPlacerRecords) + kPlacerRecordSize * g.Read<u32>(node + kNodeAttachment);
    const u32 attachment = g.Read<u32>(record + kRecordAttachment);
    const u32 matrix = g.Read<u32>(placer + kPlacerMatrices) + 64 * g.Read<u32>(attachment + kAttachmentIndex);
    math::Call(g, guest::math::routine::Mat44MultiplyAffine, out, matrix, attachment + kAttachmentMatrix);
    return;
  }
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, g.Read<u32>(placer + kOwnRows + i));
}

// The node's fade as an alpha byte: opaque unless it is fading in.
u32 NodeAlpha(Guest& g, u32 node) {
  const u32 counter = g.Read<u32>(node + kNodeFadeCounter);
  if (counter == 0) return 255;
  // The subtraction is unsigned, so a counter that has wrapped still gives the right distance:
  // counter 5 and start 0xFFFFFFFB give 10.
  const s32 elapsed = static_cast<s32>(counter - g.Read<u32>(node + kNodeFadeStart));
  const s32 length = g.Read<s32>(node + kNodeFadeLength);
  if (elapsed >= length) return 255;
  // A node without a fade length that is not yet due would divide by zero:
  // it is drawn as it is once faded in.
  if (length == 0) return 255;
  // The product is taken in 64 bits so that a large elapsed count cannot overflow. With elapsed 10
  // and length 40, 2550 / 40 gives 63.
  return static_cast<u32>(static_cast<s32>(static_cast<s64>(elapsed) * 255 / length)) & 0xFF;
}

// Places rows x, y, z of `v` by the matrix: x R0 + y R1 + z R2 (+ R3 for a point).
class Placement {
 public:
  // Rows and splat controls are copied here, so the matrix must be complete before construction;
  // later writes to it have no effect on this object.
  Placement(Guest& g, u32 matrix) : g_(g) {
    for (u32 r = 0; r < 4; ++r) rows_[r] = math::Load(g, matrix + 16 * r);
    for (u32 l = 0; l < 3; ++l) {
      direction_[l] = math::Load(g, math::SplatControlA[l]);
      point_[l] = math::Load(g, math::SplatControlB[l]);
    }
  }
  // Row 3 is left out, so normals and axes turn with the matrix but do not take its translation.
  Vec128 Direction(Vec128 v) const { return Place(v, direction_); }
  Vec128 Point(Vec128 v) const { return math::Add(g_, Place(v, point_), rows_[3]); }

 private:
  Vec128 Place(Vec128 v, const Vec128 (&splat)[3]) const {
    Vec128 sum = math::Mul(g_, VectorPermute(v, v, splat[0]), rows_[0]);
    sum = math::MulAdd(g_, VectorPermute(v, v, splat[1]), rows_[1], sum);
    return math::MulAdd(g_, VectorPermute(v, v, splat[2]), rows_[2], sum);
  }
  Guest& g_;
  Vec128 rows_[4];
  Vec128 direction_[3], point_[3];
};

}  // namespace

// (object, context, -, pass arguments, draw command)
void DrawTriangleBatches(Guest& g, u32 object, u32 context, u32, u32 pass_args, u32 command) {
  // The sizes follow the order of the locals below: lock, matrix, identity, scratch, batch. A new
  // local needs its bytes added here too.
  GuestFrame frame(g, 16 + 64 + 64 + 16 + sizeof(platform::DynamicDraw));
  const u32 lock = frame.Locals(), matrix = lock + 16, identity = matrix + 64, scratch = identity + 64,
            batch = scratch + 16;
  g.Call(guest::objects::routine::StripedLockEnter, lock, object);
  // Every exit after the lock is taken must go through this; the stripe index at lock + 4 picks
  // the section to leave.
  const auto leave = [&] {
    g.Call(guest::platform::routine::RtlLeaveCriticalSection, guest::core::title::kStripeSections + kStripeSectionSize * g.Read<u32>(lock + 4));
  };
  const u32 slot = g.Read<u32>(object + kSlots) + kSlotSize * g.Read<u32>(pass_args + 28);
  const u32 first = g.Read<u32>(slot + kSlotFirstNode);
  const u32 handle = g.Read<u32>(slot + kSlotHandle);
  if (first == 0 || handle == 0 || core::ResolveHandle(g, handle) == 0) return leave();
  // A chain that ends before the slot's count stops at its 0 link.
  const s32 node_count = g.Read<s32>(slot + kSlotNodeCount);
  // This walk must stop under the same conditions as the writing loop below, because its total
  // sizes the streams that loop fills.
  u32 primitives = 0;
  // The address is held signed, so high guest addresses are negative; the test is therefore
  // against 0, not for a positive value.
  for (s32 i = 0, node = static_cast<s32>(first); i < node_count && node != 0; ++i) {
    primitives += g.Read<u32>(static_cast<u32>(node) + kNodeTriangleCount);
    node = g.Read<s32>(static_cast<u32>(node) + kNodeNext);
  }
  if (static_cast<u8>(math::Call(g, guest::platform::routine::PrepareDrawCall, batch, 3u, primitives, 0u, 63u, 0u)) == 0) return leave();
  u32 out[6];
  // The write positions are kept in host locals during the loop and stored back into the batch
  // afterwards.
  for (u32 s = 0; s < 6; ++s) out[s] = g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_pointers) + 4 * s);
  u32 node = first;
  for (s32 i = 0; i < node_count && node != 0; ++i, node = g.Read<u32>(node + kNodeNext)) {
    NodeMatrix(g, node, matrix);
    const u32 alpha = NodeAlpha(g, node);
    const Placement place(g, matrix);
    const math::CrossProduct cross(g);
    const Vec128 axis = place.Direction(math::Load(g, node + kNodeAxis));
    u32 triangle = g.Read<u32>(node + kNodeTriangles);
    const s32 triangles = g.Read<s32>(node + kNodeTriangleCount);
    // The count alone ends this loop, so a node's triangle count must not exceed the length of its
    // chain.
    for (s32 t = 0; t < triangles; ++t, triangle = g.Read<u32>(triangle + kTriangleNext)) {
      for (u32 k = 0; k < 3; ++k) {
        const Vec128 normal = place.Direction(math::Load(g, triangle + kTriangleNormals + 16 * k));
        // Normalize works on guest memory, so the cross product passes through the scratch vector
        // and is loaded back.
        math::Store(g, scratch, cross(axis, normal));
        math::Normalize(g, scratch);
        const Vec128 tangent = math::Load(g, scratch);
        // The placed normal is not normalised again, so any scale in the matrix carries into the
        // bitangent's length.
        const Vec128 bitangent = cross(normal, tangent);
        const Vec128 position = place.Point(math::Load(g, triangle + 16 * k));
        const u32 colour = g.Read<u32>(triangle + kTriangleColours + 4 * k);
        // Only the top byte is scaled. Colour 0x80112233 with alpha 63 gives 128 * 63 / 255 = 31,
        // hence 0x1F112233.
        const u32 faded = ((colour >> 24) * alpha / 255) << 24 | (colour & 0x00FFFFFF);
        math::Store(g, out[0], position);
        g.Write<u32>(out[1], g.Read<u32>(triangle + kTriangleCoordinates + 8 * k));
        g.Write<u32>(out[1] + 4, g.Read<u32>(triangle + kTriangleCoordinates + 8 * k + 4));
        g.Write<u32>(out[2], faded);
        math::Store(g, out[3], normal);
        math::Store(g, out[4], bitangent);
        math::Store(g, out[5], tangent);
        for (u32 s = 0; s < 6; ++s) out[s] += kStreamWidths[s];
      }
    }
  }
  math::Scalar(g);
  // The batch must hold the advanced end pointers before it is submitted.
  for (u32 s = 0; s < 6; ++s) g.Write<u32>(batch + offsetof(platform::DynamicDraw, stream_pointers) + 4 * s, out[s]);

  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 r = 0; r < 4; ++r) {
    // Rows 0-2 carry k1 on the diagonal and k0 elsewhere; row 3 is four zero words.
    for (u32 l = 0; l < 4; ++l) g.Write<u32>(identity + 16 * r + 4 * l, r == 3 ? 0 : (r == l ? k1 : k0));
  }
  // Scratch is free for reuse only because the corner loop has finished with it.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(scratch + i, g.Read<u32>(guest::core::title::kMatrixParamVector + i));
  g.Call(guest::render::routine::StoreMatrixParams, context, identity, scratch);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(context + offsetof(RenderContext, screen_vector) + i, g.Read<u32>(guest::core::title::kScreenVectorValue + i));
  const float one = std::bit_cast<float>(k1), zero = std::bit_cast<float>(k0);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, one, one, one, zero);
  g.Call(guest::render::routine::UnpackColor32, context, 0xFFFFFFFFu);
  g.Write<u32>(context + offsetof(RenderContext, effect_float), g.Read<u32>(pass_args + 20));
  for (u32 l = 1; l < 4; ++l) g.Write<u32>(context + offsetof(RenderContext, effect_float) + 4 * l, k0);
  // A zero first word in the command skips the parameter set, but the batch is still submitted.
  if (const u32 queue = g.Read<u32>(command); queue != 0) {
    const u32 set = g.Read<u32>(queue + kQueueBucketSets + 4 * g.Read<u32>(command + 4));
    g.Call(guest::render::routine::ShaderParamSetApply, set, context, g.Read<u32>(command + 20), g.Read<u32>(command + 24) | 4u,
           g.Read<u32>(command + 8));
  }
  // The batch lives in this guest frame, and the lock is released only after the submit returns.
  g.Call(guest::platform::routine::SubmitDrawBatch, batch, context);
  leave();
}
GUEST_FUNCTION(0x82145720, DrawTriangleBatches);

}  // namespace corvale::guest::render
