// Blend-tree and track routines that the blend controller and the key-pair
// resolver call, in the least form their callers need: no tree is built or
// prepared, no leaf is set, nothing is blended, no event is written and no
// keyed element is found. Their own translation replaces them.
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

GUEST_NOT_TRANSLATED(0x820D16C0);  // BlendTree::Build: 0, no tree
GUEST_NOT_TRANSLATED(0x820D1AA0);  // BlendTree::Prepare: 0, not to be evaluated
GUEST_NOT_TRANSLATED(0x820D1C90);  // BlendPoses (bones, destination, source, f1 weight)
GUEST_NOT_TRANSLATED(0x820D12D0);  // BlendNode::SetLeaf (node, slot, record)

// (controller, count word, list, -, -, finished, f1 old, f2 new): no events;
// the count word says so.
void StepEventsStandIn(Guest& g, u32, u32 count_word) {
  least::NoteNotTranslated<0x820D1E80>();
  g.Write<u32>(count_word, 0);
}
GUEST_FUNCTION(0x820D1E80, StepEventsStandIn);

}  // namespace corvale::guest::world
