// What channel nodes write into the render context's parameter block: one
// pointer per slot of the linked object, the slot readiness test, the
// render-test virtual, and the render parameters of Class627Node and of the
// colour volume node. Arithmetic is single precision; the range term is one
// fused multiply-subtract.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {

namespace {

namespace title = guest::core::title;

// Render context fields written here (see RenderContext).
inline constexpr u32 kSlotPointers = offsetof(RenderContext, matrix_slot_words);
inline constexpr u32 kContextFlags = offsetof(RenderContext, option_o2);
inline constexpr u32 kTakesChannelNodes = 0x20;
// The shared render state's handle that must be live for a node to draw.
inline constexpr u32 kSharedDrawHandle = 236;
// The linked object's three parameters.
inline constexpr u32 kLinkedParameters = 108;
// Virtual slot of the context's resource provider: whether it takes draws.
inline constexpr u32 kProviderSlotReady = 4;

float F(const Guest& g, u32 at) { return g.Read<float>(at); }

void Row(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x);
  g.Write<float>(at + 4, y);
  g.Write<float>(at + 8, z);
  g.Write<float>(at + 12, w);
}

void CopyVector(Guest& g, u32 to, u32 from) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

s32 Query(Guest& g, u32 node, s32 slot, u32 passed) {
  return g.CallAt<s32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), node, slot, passed);
}

bool EntryComplete(const Guest& g, u32 node, u32 slot) {
  const ChannelSlotEntry& e = g.At<ChannelNode>(node).slots[slot];
  return e.pointer != 0 && e.word_a != 0 && e.word_b != 0;
}

// The render parameters both node classes write, after their slot pointers:
// colour by intensity, switch vector, matrix rows, screen vector, position,
// range terms, the linked object's parameters (none without a linked object)
// and the source handle. The colour volume node adds its second matrix row.
void StoreChannelRenderParams(Guest& g, u32 node, u32 context, bool second_row) {
  const float c0 = F(g, title::kFloatZero), c1 = F(g, title::kFloatOne);
  {
    const ChannelNode& n = g.At<ChannelNode>(node);
    const float k = F(g, title::kByteToUnit), intensity = n.intensity;
    const auto lane = [&](u32 byte) { return static_cast<float>(n.colour[byte]) * k * intensity; };
    Row(g, context + offsetof(RenderContext, scaled_vectors), lane(1), lane(2), lane(3), lane(0));
    Row(g, context + offsetof(RenderContext, vector_d), n.definition_switch != 0 ? c0 : c1, c0, c0, c0);
  }
  {
    GuestFrame frame(g, 16);
    CopyVector(g, frame.Locals(), title::kMatrixParamVector);
    g.Call(guest::render::routine::StoreMatrixParams, context, node + kTransformBlockA, frame.Locals());
  }
  CopyVector(g, context + offsetof(RenderContext, screen_vector), title::kScreenVectorValue);
  CopyVector(g, context + offsetof(RenderContext, point), node + kTransformBlockA + 48);
  if (second_row) CopyVector(g, context + offsetof(RenderContext, direction), node + kTransformBlockA + 16);
  const ChannelNode& n = g.At<ChannelNode>(node);
  const float a = n.linked.node.block_a_scalars[1];
  const float q = n.definition_b;
  const float range = qel::FusedMultiplyAdd(a, q, -a);  // rounded once, to single
  const float bound = F(g, title::kRangeBound);
  const float r = range < bound ? range : bound;  // the bound when the term is not a number
  Row(g, context + offsetof(RenderContext, vector_a), c1 / a, a, c1 / r, c0);
  if (const u32 linked = n.linked.node.linked_object; linked != 0) {
    for (u32 i = 0; i < 12; i += 4) g.Write<u32>(context + offsetof(RenderContext, scalars) + i, g.Read<u32>(linked + kLinkedParameters + i));
  }
  g.Write<u32>(context + offsetof(RenderContext, texture_object), g.At<ChannelNode>(node).source);
}

}  // namespace

// (node, context, passed on): one word per slot of the linked object, the
// entry's pointer when the slot answers and its entry is complete, else 0.
// The node has five entries: a linked object reporting more slots publishes
// five (the parameter block holds more, the node does not).
void FillSlotPointers(Guest& g, u32 node, u32 context, u32 passed) {
  for (u32 i = 0;; ++i) {
    const u32 linked = g.At<SpatialNode>(node).linked_object;
    const s32 count = linked != 0 ? g.CallVirtual<s32>(linked, kLinkedSlotCount) : 0;
    if (static_cast<s32>(i) >= count) return;
    if (i == kChannelSlotEntries) {
      GUEST_LOG_ONCE(kWarning, "corvale: a channel node's linked object reports {} slots; the node has {}", count,
                     kChannelSlotEntries);
      return;
    }
    const s32 q = Query(g, node, static_cast<s32>(i), passed);
    const u32 value = q != 0 && EntryComplete(g, node, i) ? static_cast<u32>(g.At<ChannelNode>(node).slots[i].pointer) : 0u;
    g.Write<u32>(context + kSlotPointers + 4 * i, value);
  }
}
GUEST_FUNCTION(0x820D7F78, FillSlotPointers);

// (node, slot, passed on) -> 1 when the slot answers 1 with an incomplete
// entry, or answers 2 when asked again. A slot outside the node's five
// entries, or a node without a linked object, is not pending.
u32 IsSlotPending(Guest& g, u32 node, s32 slot, u32 passed) {
  if (slot < 0 || slot >= static_cast<s32>(kChannelSlotEntries) || g.At<SpatialNode>(node).linked_object == 0) return 0;
  if (Query(g, node, slot, passed) == 1 && !EntryComplete(g, node, static_cast<u32>(slot))) return 1;
  return Query(g, node, slot, passed) == 2 ? 1 : 0;
}
GUEST_FUNCTION(0x820D7D98, IsSlotPending);

// (node, context, record) -> 1 when the context takes channel nodes, its
// provider is ready, the record's kind bits are clear, the node has a linked
// object and passes its own tests, its intensity is not the title's 0 and the
// shared state's draw handle is live.
u32 ChannelNodePassesRenderTests(Guest& g, u32 node, u32 context, u32 record) {
  if ((g.Read<u32>(context + kContextFlags) & kTakesChannelNodes) == 0) return 0;
  // A context without a provider (the pickers allow one) takes nothing.
  const u32 provider = g.At<RenderContext>(context).option_o1;
  if (provider == 0 || (g.CallVirtual<u32>(provider, kProviderSlotReady) & 0xFF) == 0) return 0;
  if (((g.Read<u32>(record + 4) >> 3) & 3) != 0) return 0;
  if (g.At<SpatialNode>(node).linked_object == 0) return 0;
  if (g.CallVirtual<u32>(node, kChannelSlotTakesPart, context, record) == 0) return 0;
  if (!(g.At<ChannelNode>(node).intensity != F(g, title::kFloatZero))) return 0;
  const u32 shared = g.Read<u32>(title::kSceneServices);
  if (shared == 0 || core::ResolveHandle(g, g.Read<u32>(shared + kSharedDrawHandle)) == 0) return 0;
  return (g.CallVirtual<u32>(node, kChannelSlotAcceptsRecord, record) & 0xFF) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820D7E70, ChannelNodePassesRenderTests);

// (node, context, passed on to the slot pointers).
void Class627NodeStoreRenderParams(Guest& g, u32 node, u32 context, u32 passed) {
  g.CallBody<&FillSlotPointers>(guest::render::routine::FillSlotPointers, node, context, passed);
  StoreChannelRenderParams(g, node, context, false);
}
GUEST_FUNCTION(0x820D9E30, Class627NodeStoreRenderParams);

// (node, context, passed on): as Class627Node's, with block A's second row.
void ColourVolumeNodeStoreRenderParams(Guest& g, u32 node, u32 context, u32 passed) {
  g.CallBody<&FillSlotPointers>(guest::render::routine::FillSlotPointers, node, context, passed);
  StoreChannelRenderParams(g, node, context, true);
}
GUEST_FUNCTION(0x820DCC70, ColourVolumeNodeStoreRenderParams);

}  // namespace corvale::guest::render
