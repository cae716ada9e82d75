// The value-forwarding node's step and the op that switches the active flag
// of Class155 elements (one referenced element, or every one under the
// current world).
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/entry_references.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_events.h"
#include "guest/script/model/routines.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

// ValueForwardNode: the value reference (an element with bit 0 clear, whose
// +20 word is the value) and the target node.
constexpr u32 kValueRef = 324, kTarget = 332, kRefValue = 20;
constexpr u32 kSlotUpdate = 22;
// Class155ActiveOp: its element reference, mode and requested state; the
// world's two further roots.
constexpr u32 kOpElement = 12, kOpMode = 36, kOpState = 40;
constexpr u32 kAllUnderWorld = 1;
constexpr u32 kWorldRoots[] = {392, 396};
constexpr u32 kChildren = 96;

bool Active(Guest& g, u32 node) { return HasBits(g, node + element::kFlags, element::kActive); }

// Every object below `root` (depth first over the child arrays at +96,
// `root` itself left out) that is of `type`, at most kMaxTreeDepth levels
// down.
void CollectOfType(Guest& g, u32 root, u32 type, std::vector<u32>& out, u32 depth = 1) {
  if (depth > kMaxTreeDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: an object tree nests deeper than {} levels; the deeper objects are not visited",
                   kMaxTreeDepth);
    return;
  }
  const u32 children = g.Read<u32>(root + kChildren);
  for (u32 i = 0; i < CountedArrayCount(g, children); ++i) {
    const u32 child = g.Read<u32>(children + 4 * i);
    if (child == 0) continue;
    if ((g.Call(guest::core::routine::IsKindOf, child, type) & 0xFF) != 0) out.push_back(child);
    CollectOfType(g, child, type, out, depth + 1);
  }
}

}  // namespace

bool ValueForwardNodeUpdate(Guest& g, u32 node, u32 arg, u32 x, u32 y) {
  // The base step of slot 22 (ClassC3E82354's), its children left to this
  // step.
  if (g.Call(model::routine::MarkAndVisitSubtree, node, arg, x, y | 1) == 0) return false;
  s32 value = 0;
  if (const u32 ref = g.Read<u32>(node + kValueRef); ref != 0 && (ref & 1) == 0) {
    // The routine called here is the list element's row selection (node,
    // row), not a float evaluation: it is given the reference's word and the
    // word it leaves there (the row selected) is read back as the value.
    g.Call(routine::ListElementSelectRow, node, g.Read<s32>(ref + kRefValue));
    value = g.Read<s32>(ref + kRefValue);
  }
  if (const u32 target = g.Read<u32>(node + kTarget); target != 0 && Active(g, target)) {
    FocusEventRecords r(g, 0);
    EnterScalarFloatMode(g.ctx);
    r.Params(static_cast<float>(value));
    g.CallVirtual(target, kSlotUpdate, arg, r.params, 0u);
  }
  // The list element's three input steps in their order: the activation
  // poll (the pad step), then, for an active node, the jumps and the one-row
  // steps.
  g.Call(routine::ListElementPollActivateInput, node);
  if (Active(g, node)) {
    g.Call(routine::ListElementHandleJumpInput, node);
    g.Call(routine::ListElementHandleStepInput, node);
  }
  return true;
}

float Class155ActiveOpExecute(Guest& g, u32 op) {
  const float none = Neutral(g);
  if ((g.Call(guest::script::routine::CheckStateGate) & 0xFF) == 0) return none;
  const u8 on = g.Read<u8>(op + kOpState);
  if (g.Read<u32>(op + kOpMode) == kAllUnderWorld) {
    const u32 world = g.Read<u32>(title::kGlobalStateObject);
    if (world == 0) return none;
    const u32 type = g.Call(guest::script::routine::Class155GetType);
    std::vector<u32> roots{world};
    for (const u32 at : kWorldRoots) {
      if (const u32 root = g.Read<u32>(world + at); root != 0) roots.push_back(root);
    }
    for (const u32 root : roots) {
      std::vector<u32> found;
      CollectOfType(g, root, type, found);
      for (const u32 e : found) g.Call(guest::script::routine::SetActiveFlag, e, on);
    }
    return g.Read<float>(title::kFloatOne);
  }
  const u32 element = ElementRefGetAsClass155(g, op + kOpElement, 1);
  if (element == 0) return none;
  g.Call(guest::script::routine::SetActiveFlag, element, on);
  return g.Read<float>(title::kFloatOne);
}

}  // namespace corvale::guest::script::ui
