// An indexed triangle mesh drawn as a plain triangle list in untextured
// white under an object matrix, with the material binding set of a draw
// item filled earlier; and that binding-set step, which the spline strip
// shares.
#include "guest/core/memory.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/draw_item.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

// The mesh record: the fields the draw reads.
struct IndexedMesh {
  u8 pad0[16];
  be<u32> vertices;  // 16-byte positions
  be<u32> indices;   // counted array of u16; 0 = none
};
GUEST_OFFSET(IndexedMesh, vertices, 16);
GUEST_OFFSET(IndexedMesh, indices, 20);

void ApplyItemBindingSetMask(Guest& g, u32 context, u32 item_address, u32 list_mask) {
  const DrawItem& item = g.At(Ptr<DrawItem>(item_address));
  const u32 queue = item.queue;
  if (queue == 0) return;
  g.Call(guest::render::routine::ShaderParamSetApply, g.Read<u32>(queue + draw_queue::kSets + 4 * item.bucket), context,
         u32{item.drawn_object}, list_mask, u32{item.pass});
}

void ApplyItemBindingSet(Guest& g, u32 context, u32 item_address) {
  ApplyItemBindingSetMask(g, context, item_address, g.At(Ptr<DrawItem>(item_address)).list_mask | 4u);
}

namespace {
inline constexpr u32 kPositionStream = 1;
inline constexpr u32 kTriangleList = 3;
inline constexpr u32 kWhite = 0xFFFFFFFF;
}  // namespace

// (mesh, context, -, matrix, item). Indices are not checked against the
// vertex array, whose count the mesh record does not hold.
void DrawIndexedMesh(Guest& g, u32 mesh_address, u32 context, u32, u32 matrix, u32 item) {
  GuestFrame frame(g, 16 + sizeof(platform::DynamicDraw));
  const u32 vector = frame.Locals(), batch = vector + 16;
  for (u32 l = 0; l < 16; l += 4) g.Write<u32>(vector + l, g.Read<u32>(guest::core::title::kMatrixParamVector + l));
  g.Call(guest::render::routine::StoreMatrixParams, context, matrix, vector);
  const float c0 = g.Read<float>(guest::core::title::kFloatZero), c1 = g.Read<float>(guest::core::title::kFloatOne);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, c1, c1, c1, c0);
  g.Call(guest::render::routine::UnpackColor32, context, kWhite);
  for (u32 l = 0; l < 16; l += 4) {
    g.Write<u32>(context + draw_context::kLevelVector + l, g.Read<u32>(guest::render::title::kEffectRow + l));
  }
  ApplyItemBindingSet(g, context, item);
  const IndexedMesh& mesh = g.At(Ptr<IndexedMesh>(mesh_address));
  const u32 indices = mesh.indices, vertices = mesh.vertices;
  const u32 triangles = core::CountedArrayCount(g, indices) / 3;
  platform::dynamic_draw::ClearCounts(g, batch);
  if (g.Call(guest::platform::routine::PrepareDrawCall, batch, kTriangleList, triangles, 0u, kPositionStream, 0u) == 0) {
    return;
  }
  platform::DynamicDraw& draw = g.At(Ptr<platform::DynamicDraw>(batch));
  u32 out = draw.stream_pointers[0];
  for (u32 i = 0; i < 3 * triangles; ++i, out += 16) {
    const u32 from = vertices + 16 * u32{g.Read<u16>(indices + 2 * i)};
    for (u32 w = 0; w < 16; w += 4) g.Write<u32>(out + w, g.Read<u32>(from + w));
  }
  draw.stream_pointers[0] = out;
  g.Call(guest::platform::routine::SubmitDrawBatch, batch, context);
}
GUEST_FUNCTION(0x82135D90, DrawIndexedMesh);

}  // namespace corvale::guest::render
