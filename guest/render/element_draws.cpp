// Draws of two renderable node classes: Class791's indexed quad mesh, whose
// quads index a table of corner positions, and Class48's pooled elements,
// whose vertices the shared element builder writes under the striped lock.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/routines.h"
#include "guest/render/draw_item.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/stripe_scope.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kWhite = 0xFFFFFFFF;
inline constexpr u32 kQuadList = 0;
inline constexpr u32 kNodeSlotTint = 32;
inline constexpr u32 kNodeDefinition = 240;

struct Class791 {
  SpatialNode node;
  u8 pad252[36];
  be<u32> corners;  // Array16 of positions
  be<u32> packed;   // released only
  be<u32> quads;    // Array32 of quad records, corner indices in bytes 0..3
};
GUEST_OFFSET(Class791, corners, 288);
GUEST_OFFSET(Class791, packed, 292);
GUEST_OFFSET(Class791, quads, 296);
GUEST_SIZE(Class791, 300);
inline constexpr u32 kQuadRecordBytes = 32;
inline constexpr u16 kNodeHeld = 0x1000;
inline constexpr u16 kNodeDrawn = 0x0100;

// Class48's fields and its definition's.
inline constexpr u32 kClass48Translation = 64;
inline constexpr u32 kClass48Chain = 400;
inline constexpr u32 kClass48Block = 416;
inline constexpr u32 kDefinitionFlags = 92;
inline constexpr u32 kDefinitionBlock = 544;
inline constexpr u32 kDefinitionChain = 660;
inline constexpr u16 kSharedChain = 0x0001;
inline constexpr u16 kTranslationOnly = 0x0002;

void WriteVector(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x);
  g.Write<float>(at + 4, y);
  g.Write<float>(at + 8, z);
  g.Write<float>(at + 12, w);
}

}  // namespace

// The node's tint (its slot 32) into the render context's screen vector.
void StoreNodeTint(Guest& g, u32 node, u32 context) {
  GuestFrame frame(g, 16);
  g.CallVirtual(node, kNodeSlotTint, frame.Locals());
  std::memmove(g.Host(context + offsetof(RenderContext, screen_vector)), g.Host(frame.Locals()), 16);
}

// (node, owner) -> the node.
u32 Class791Construct(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::SpatialNodeConstruct, node, owner);
  g.At<Class791>(node).node.vtable = guest::render::title::kSpatialNodeMidVtable;
  g.Call(guest::render::routine::SpatialNodeChangeFlags, node, u32{kNodeHeld}, u32{0});
  Class791& c = g.At<Class791>(node);
  c.node.vtable = guest::render::title::kClass791Vtable;
  c.corners = 0;
  c.packed = 0;
  c.quads = 0;
  g.Call(guest::render::routine::SpatialNodeChangeFlags, node, u32{kNodeDrawn}, u32{0});
  return node;
}
GUEST_FUNCTION(0x8213E098, Class791Construct);

// (node): the quads, the packed array and the corners, then the spatial node.
void Class791DestroyBody(Guest& g, u32 node) {
  g.At<Class791>(node).node.vtable = guest::render::title::kClass791Vtable;
  g.Call(guest::world::routine::FreeAlignedCountedArray, node + offsetof(Class791, quads));
  g.Call(guest::core::routine::FreeCountedArray, node + offsetof(Class791, packed));
  g.Call(guest::world::routine::FreeAlignedCountedArray, node + offsetof(Class791, corners));
  g.At<Class791>(node).node.vtable = guest::render::title::kSpatialNodeMidVtable;
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, node);
}
GUEST_FUNCTION(0x8213E490, Class791DestroyBody);

// (node, context, -, -, request): every quad as four vertices of a quad list
// under the node matrix, with the fill-mode byte put back afterwards. A
// corner index outside the corner table (negative, or at or past its count)
// writes the zero vector, never a read outside the table.
void Class791Draw(Guest& g, u32 node, u32 context, u32, u32, u32 request) {
  g.Call(guest::render::routine::StoreMatrixParams, context, node + offsetof(SpatialNode, world_matrix), guest::core::title::kMatrixParamVector);
  std::memmove(g.Host(context + offsetof(RenderContext, screen_vector)), g.Host(guest::core::title::kScreenVectorValue), 16);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, one, one, one, zero);
  const u32 quads = CountedArrayCount(g, g.At<Class791>(node).quads);
  GuestFrame frame(g, sizeof(platform::DynamicDraw));
  const u32 record = frame.Locals();
  platform::dynamic_draw::ClearCounts(g, record);
  if (g.Call(guest::platform::routine::PrepareDrawCall, record, kQuadList, quads, 0u, 1u, 0u) == 0) return;
  u32 out = g.At(Ptr<platform::DynamicDraw>(record)).stream_pointers[0];
  // The count is read again before every quad, as the title does, and never
  // past the quads the vertex memory was reserved for.
  for (u32 i = 0; i < quads && i < CountedArrayCount(g, g.At<Class791>(node).quads); ++i) {
    const u32 quad = g.At<Class791>(node).quads + kQuadRecordBytes * i;
    const u32 corners = g.At<Class791>(node).corners;
    for (u32 j = 0; j < 4; ++j, out += 16) {
      const s32 k = static_cast<s8>(g.Read<u8>(quad + j));
      if (k < 0 || static_cast<u32>(k) >= CountedArrayCount(g, corners)) {
        GUEST_LOG_ONCE(kWarning, "corvale: a quad of node {:08X} names corner {} outside its corner table; zero is drawn", node, k);
        std::memset(g.Host(out), 0, 16);
      } else {
        std::memmove(g.Host(out), g.Host(corners + 16 * static_cast<u32>(k)), 16);
      }
    }
  }
  g.At(Ptr<platform::DynamicDraw>(record)).stream_pointers[0] = out;
  const u8 fill = g.At<RenderContext>(context).option_o4;
  g.Call(guest::platform::routine::SetFillMode, context, u8{0});
  ApplyItemBindingSet(g, context, request);
  g.Call(guest::platform::routine::SubmitDrawBatch, record, context);
  g.Call(guest::platform::routine::SetFillMode, context, fill);
}
GUEST_FUNCTION(0x8213E4F0, Class791Draw);

// (node, context, view, fade record, request): the element chain (the
// definition's when its flags ask, then also locked on the definition) built
// by the shared builder under an identity or translation-only matrix.
void Class48Draw(Guest& g, u32 node, u32 context, u32 view, u32 fade, u32 request) {
  const u32 definition = g.Read<u32>(node + kNodeDefinition);
  const u16 flags = g.Read<u16>(definition + kDefinitionFlags);
  const bool shared = (flags & kSharedChain) != 0;
  StripeScope stripe(g, shared ? definition : node);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 64 + 16 + sizeof(platform::DynamicDraw));
  const u32 matrix = frame.Locals(), scale = matrix + 64, record = scale + 16;
  for (u32 row = 0; row < 3; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) g.Write<float>(matrix + 16 * row + 4 * lane, row == lane ? one : zero);
  }
  if ((flags & kTranslationOnly) != 0) {
    std::memmove(g.Host(matrix + 48), g.Host(node + kClass48Translation), 16);
  } else {
    WriteVector(g, matrix + 48, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  std::memmove(g.Host(scale), g.Host(guest::core::title::kMatrixParamVector), 16);
  g.Call(guest::render::routine::StoreMatrixParams, context, matrix, scale);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, one, one, one, zero);
  g.Call(guest::render::routine::UnpackColor32, context, kWhite);
  WriteVector(g, context + draw_context::kLevelVector, g.Read<float>(fade + 20), zero, zero, zero);
  StoreNodeTint(g, node, context);
  ApplyItemBindingSet(g, context, request);
  platform::dynamic_draw::ClearCounts(g, record);
  const u32 chain = shared ? g.Read<u32>(definition + kDefinitionChain) : g.Read<u32>(node + kClass48Chain);
  const u32 block = shared ? definition + kDefinitionBlock : node + kClass48Block;
  if (g.Call(guest::render::routine::BuildElementGeometry, node, record, view, fade, definition, chain, block, kWhite) != 0) {
    g.Call(guest::platform::routine::SubmitDrawBatch, record, context);
  }
}
GUEST_FUNCTION(0x8213E988, Class48Draw);

}  // namespace corvale::guest::render
