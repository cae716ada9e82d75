// The effect node base's routines that the effect group and leaf nodes call:
// the group node's construction, the finishing step, the base part of a
// node's replicated state and a leaf's template.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/effect_records.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

using effects::EffectGroupNode;
using effects::EffectNode;

}  // namespace

// The node base (linked into the parent's ring), the group's own virtual
// table, then the group's members.
void EffectGroupNodeConstruct(Guest& g, u32 node, u32 owner, u32 parent, s32 id, u32 templ) {
  g.Call(guest::objects::routine::TimedNodeConstruct, node, owner, parent, static_cast<u32>(id), templ);
  g.Write<u32>(node, title::kPlaybackGroupVtable);
  EffectGroupNode& n = g.At<EffectGroupNode>(node);
  const u32 target = templ == 0 ? 0 : core::ResolveHandle(g, g.At<effects::EffectTemplate>(templ).target);
  n.definition = target == 0 ? 0u : g.At<core::ManagedObject>(target).handle.value();
  n.first_child = 0;
  for (auto& p : n.parameters) p = 0.0f;
}
GUEST_FUNCTION(0x820BCF08, EffectGroupNodeConstruct);

// The template at the leaf's id in its parent's definition; 0 without a
// parent, without a live definition or past the template array.
u32 GetLeafTemplate(Guest& g, u32 node) {
  const u32 parent = g.At<EffectNode>(node).parent;
  if (parent == 0) return 0;
  const u32 definition = core::ResolveHandle(g, g.At<EffectGroupNode>(parent).definition);
  if (definition == 0) return 0;
  return effects::TemplateAt(g, definition, g.At<EffectNode>(node).id);
}
GUEST_FUNCTION(0x820BCFA8, GetLeafTemplate);

// The base part as the group's packet carries it: the flags (32 bits,
// compact), state, delay and the three counters (each 32 bits, compact) and
// the float at +40.
void EffectNodeUnpackBase(Guest& g, u32 node, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.Call(guest::core::routine::BitStreamReadU32, bits, node + u32{offsetof(EffectNode, flags)}, 32, 1u);
  for (const u32 field : {u32{offsetof(EffectNode, state)}, u32{offsetof(EffectNode, delay)}, u32{offsetof(EffectNode, counter)},
                          u32{offsetof(EffectNode, start_step)}, u32{offsetof(EffectNode, finishing)}}) {
    g.Call(guest::core::routine::BitStreamReadS32, bits, node + field, 32, 1u);
  }
  g.Call(guest::core::routine::BitStreamReadFloat, bits, node + u32{offsetof(EffectNode, radius)}, 1u);
}
GUEST_FUNCTION(0x820BD0B0, EffectNodeUnpackBase);

// Its writer: the same fields in the same order and codings.
void PlaybackNodeWriteState(Guest& g, u32 node, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.Call(guest::core::routine::BitStreamWriteU32, bits, g.At<EffectNode>(node).flags.value(), 32, 1u);
  g.Call(guest::core::routine::BitStreamWriteS32, bits, g.Read<s32>(node + u32{offsetof(EffectNode, state)}), 32, 1u);
  for (const u32 field : {u32{offsetof(EffectNode, delay)}, u32{offsetof(EffectNode, counter)},
                          u32{offsetof(EffectNode, start_step)}, u32{offsetof(EffectNode, finishing)}}) {
    g.Call(guest::core::routine::WriteBitS32, node + field, stream);
  }
  g.Call(guest::core::routine::BitStreamWriteFloat, bits, g.Read<float>(node + u32{offsetof(EffectNode, radius)}), 1u);
}
GUEST_FUNCTION(0x820BD010, PlaybackNodeWriteState);

// The children step on; once none of them is active the node stops.
void EffectNodeFinishStep(Guest& g, u32 node, s32 steps) {
  g.Call(guest::objects::routine::TimedNodeUpdateTree, node, static_cast<u32>(steps));
  const u32 active = core::RingFind(g, node + u32{offsetof(EffectGroupNode, first_child)}, effects::EffectChildLinks{},
                                    [&](u32 child) { return g.At<EffectNode>(child).state != effects::kNodeIdle; });
  if (active == 0) g.CallVirtual(node, effects::kSlotNodeStop, 1u);
}
GUEST_FUNCTION(0x820BD150, EffectNodeFinishStep);

}  // namespace corvale::guest::render
