#pragma once

// Declarations of the element-tree routines: the update marks of BaseClassA
// nodes and their float setters, the bound record of Class8CCAB06D, the
// child rebuild and the definition refresh; and the neighbours they call
// that no other folder declares.
#include "guest/kit/routine.h"

namespace corvale::guest::script::elements::routine {

// Update marks, each (node): C on the node; A and C on the subtree; B and C
// on the subtree; B on the node and A and C on the subtree. Every one marks
// the ancestors and queues the node's screen object.
GUEST_ROUTINE(PropagateFlagCToAncestors, 0x8220CAD8, void(u32));
GUEST_ROUTINE(PropagateFlagsToChildrenC, 0x8220CB68, void(u32));
GUEST_ROUTINE(PropagateFlagsToChildren, 0x8220CC10, void(u32));
GUEST_ROUTINE(PropagateFlagsToChildrenB, 0x8220CCA8, void(u32));
// (node, bit stream): the state of the node and its subtree, pre-order.
GUEST_ROUTINE(ReadNodeTreeState, 0x8220CDF0, void(u32, u32));

// (code, node, value); (node, value) -> stored; (node, pair) -> stored.
GUEST_ROUTINE(SetNodeFloatParameter, 0x8221F188, void(u32, u32, float));
GUEST_ROUTINE(SetNodeClampedScalar, 0x8221B0B0, u32(u32, float));
GUEST_ROUTINE(Class6B1A8F96SetFloatPairAt356, 0x8221BF10, u32(u32, u32));
GUEST_ROUTINE(Class6B1A8F96SetFloatPairAt364, 0x8221BF78, u32(u32, u32));
GUEST_ROUTINE(Class4FDAC398SetFloatPairAt320, 0x8221F798, u32(u32, u32));

// The bound record (Class7ABC85D2): (record); (reference record, event
// record); (record, a, b); (record); (record, a, b).
GUEST_ROUTINE(Class7ABC85D2Update, 0x8220C270, void(u32));
GUEST_ROUTINE(Class7ABC85D2FirePendingReference, 0x8220C090, void(u32, u32));
GUEST_ROUTINE(Class7ABC85D2Refresh, 0x8220C2F0, void(u32, u32, u32));
GUEST_ROUTINE(RefreshIfFlagged, 0x8220C408, void(u32));
GUEST_ROUTINE(Class7ABC85D2Activate, 0x822206D8, void(u32, u32, u32));

// (element, heap): the children brought in line with the definition.
GUEST_ROUTINE(BaseClassARebuildChildren, 0x8220C910, void(u32, u32));
// (element, context); (element) -> changed, twice.
GUEST_ROUTINE(BaseClassAApplyDefinition, 0x822215F8, void(u32, u32));
GUEST_ROUTINE(BaseClassAUpdateCombinedFlag1, 0x822217F0, u32(u32));
GUEST_ROUTINE(BaseClassAUpdateCombinedFlag4, 0x82221990, u32(u32));
// (element): bit 0x200 of +304 from the text target; (element, handle) ->
// changed.
GUEST_ROUTINE(BaseClassAUpdateFlag200FromTarget, 0x82221148, void(u32));
GUEST_ROUTINE(BaseClassASetLinkedHandle, 0x822211A0, u32(u32, u32));

// Neighbours. (element, a, b, flags) -> 1: event 26, then slot 23 of the children.
GUEST_ROUTINE(ClassC3E82354Refresh, 0x821D5DC8, u32(u32, u32, u32, u32));
// (element, with children): the element's box from its content.
GUEST_ROUTINE(RecomputeElementBounds, 0x821D5F78, void(u32, u32));
// (handle-array member, reader): the sized pass of a handle array.
GUEST_ROUTINE(HandleArrayLoadSized, 0x821C5608, void(u32, u32));

}  // namespace corvale::guest::script::elements::routine
