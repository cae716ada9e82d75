#pragma once

// The state switch and the member-link refresh of the script layer's
// stateful objects (an event runner among them: the dispatch drains its
// queued state through the switch). Neither routine is known by its title
// address.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// The stateful object of the state switch.
struct PendingStateObject {
  u8 pad0[4];
  u8 flags;  // kStateChangeOutstanding
  u8 pad5[3];
  be<u32> current[2];
  be<u32> pending[2];
  be<u32> current_value;
  be<s32> pending_value;  // -1: none
  be<u32> parameters;     // 28-byte event block, a float parameter record at +28; or 0
};
GUEST_OFFSET(PendingStateObject, flags, 4);
GUEST_OFFSET(PendingStateObject, current, 8);
GUEST_OFFSET(PendingStateObject, pending, 16);
GUEST_OFFSET(PendingStateObject, current_value, 24);
GUEST_OFFSET(PendingStateObject, pending_value, 28);
GUEST_OFFSET(PendingStateObject, parameters, 32);
inline constexpr u8 kStateChangeOutstanding = 0x02;
inline constexpr u32 kStateEventBlockSize = 28;
inline constexpr u32 kMaxStateRounds = 64;

// The event codes of a state's enter and leave steps: the world keys of
// codes 0 and 1, formed in that order, as the switch slot's pending apply
// forms them for its enter and leave notices (and the two codes the event
// dispatch treats as its standard events).
inline constexpr u32 kStateEnterCode = 0;
inline constexpr u32 kStateLeaveCode = 1;

// (object, default float parameter record, default event block): the
// defaults stand for the two records of a step, the event block and its
// float parameter record (the third and fourth arguments of the world-context
// evaluation), when the object has no parameter block of its own.
void ApplyPendingState(Guest& g, u32 object, u32 default_params, u32 default_block);

// (object, argument): re-points the member pairs of the nodes of the
// object's group elements at the members of its member container, then
// releases the container's members that no node kept.
void RefreshMemberLinks(Guest& g, u32 object, u32 argument);

}  // namespace corvale::guest::script
