// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/world/routines.h"

GUEST_NOT_TRANSLATED(0x820CD3E0);

// The world object registry's part of the state sync.
GUEST_NOT_TRANSLATED(0x820FD428);  // WriteNodePartState

// Class196's type getter: its cache word and texts are not known, so it
// registers the class by id under the root on every call (the registry
// answers the record already registered), with no creator.
namespace corvale::guest::world {
GUEST_TYPE_GETTER_BY_ID(0x820BA338, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 196});  // Class196
}  // namespace corvale::guest::world

GUEST_NOT_TRANSLATED(0x820D16C0);  // BlendTree::Build: 0, no tree
GUEST_NOT_TRANSLATED(0x820D1AA0);  // BlendTree::Prepare: 0, not to be evaluated
GUEST_NOT_TRANSLATED(0x820D1C90);  // BlendPoses (bones, destination, source, f1 weight)
GUEST_NOT_TRANSLATED(0x820D12D0);  // BlendNode::SetLeaf (node, slot, record)
// The contact solver of the collision layer: it solves nothing and answers 0.
GUEST_NOT_TRANSLATED(0x820C8440);  // SolveContactPair
// The shape's derived extents come from its own extent query, not translated yet.
GUEST_NOT_TRANSLATED(0x820CD568);  // ComputeFromShapeExtents (shape)
// The queries of a Class556 object's shapes run no test until their shapes
// are translated: no hit is recorded.
GUEST_NOT_TRANSLATED(0x820E57F8);  // SphereQueryClass556
GUEST_NOT_TRANSLATED(0x820E5BB0);  // BoxQueryClass556

namespace corvale::guest::world {

// The blend controller's event step (controller, count word, list, -, -,
// finished, f1 old, f2 new): no events; the count word says so.
void StepEventsStandIn(Guest& g, u32, u32 count_word) {
  least::NoteNotTranslated<AddressOf(guest::world::routine::StepEventsStandIn)>();
  g.Write<u32>(count_word, 0);
}
GUEST_FUNCTION(0x820D1E80, StepEventsStandIn);

}  // namespace corvale::guest::world

// The list member release that the effect definitions' buffer sets reach:
// the list stays in place (a leak, never a double free) until the registry's
// lists are translated.
GUEST_NOT_TRANSLATED(0x820E5098);  // ReleaseListMember

// A record's values to the trace hook, which keeps nothing.
GUEST_NO_EFFECT(0x820E6D20);  // TraceRecord
