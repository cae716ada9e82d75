// The state switch of a stateful object (the queued state replaces the
// current one between a leave step and an enter step) and the refresh of
// the member links of a group's element nodes.
#include "guest/script/services/pending_state.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

bool IsSet(Guest& g, u32 pair) { return g.Read<u32>(pair) != 0 || g.Read<u32>(pair + 4) != 0; }

// One step: the object's parameter block copied (the event block, then its
// float parameter record through the record copy), or the defaults.
void RunStep(Guest& g, u32 object, u32 reference, u32 default_params, u32 default_block) {
  const u32 block = g.Read<u32>(object + offsetof(PendingStateObject, parameters));
  if (block == 0) {
    g.Call(guest::script::routine::EvaluateInWorldContext, object, reference, default_block, default_params);
    return;
  }
  GuestFrame frame(g, kStateEventBlockSize + sizeof(FloatParamRecord));
  const u32 event = frame.Locals();
  const u32 params = event + kStateEventBlockSize;
  std::memcpy(g.Host(event), g.Host(block), kStateEventBlockSize);
  g.Call(guest::script::routine::FloatParamRecordAssign, params, block + kStateEventBlockSize);
  g.Call(guest::script::routine::EvaluateInWorldContext, object, reference, event, params);
}

inline constexpr u32 kGroup = 108;
inline constexpr u32 kNotified = 112;
inline constexpr u32 kHolder = 116;
inline constexpr u32 kGroupElements = 92;
inline constexpr u32 kElementKey = 48;
inline constexpr u32 kElementOwner = 256;  // handle
inline constexpr u32 kElementNode = 260;   // pointer
inline constexpr u32 kNodePair = 256;
inline constexpr u32 kOwnerTarget = 88;    // handle
inline constexpr u32 kTargetValue = 116;
inline constexpr u32 kMemberBound = 32;
inline constexpr u32 kNotifySlot = 6;

}  // namespace

void ApplyPendingState(Guest& g, u32 object, u32 default_params, u32 default_block) {
  GuestFrame frame(g, 16);
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 enter = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame.Locals(), session, kStateEnterCode);
  const u32 leave = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame.Locals() + 8, session, kStateLeaveCode);
  auto& o = g.At(Ptr<PendingStateObject>(object));
  // An enter step may queue the next state; a chain of states that never
  // settles is cut after a bounded number of rounds.
  for (u32 round = 0; IsSet(g, object + offsetof(PendingStateObject, pending)); ++round) {
    if (round == kMaxStateRounds) {
      GUEST_LOG_ONCE(kWarning, "corvale: a state switch queued a new state in each of {} rounds; the rest stays pending",
                     kMaxStateRounds);
      return;
    }
    if (IsSet(g, object + offsetof(PendingStateObject, current))) RunStep(g, object, leave, default_params, default_block);
    o.current[0] = o.pending[0].value();
    o.current[1] = o.pending[1].value();
    o.pending[0] = 0;
    o.pending[1] = 0;
    o.current_value = static_cast<u32>(o.pending_value.value());
    o.pending_value = -1;
    o.flags = static_cast<u8>(o.flags & ~kStateChangeOutstanding);
    RunStep(g, object, enter, default_params, default_block);
  }
}

void RefreshMemberLinks(Guest& g, u32 object, u32 argument) {
  const u32 group = members::LiveHandleTarget(g, g.Read<u32>(object + kGroup));
  const u32 holder = members::LiveHandleTarget(g, g.Read<u32>(object + kHolder));
  const u32 elements = group != 0 ? g.Read<u32>(group + kGroupElements) : 0;
  const u32 n = elements != 0 ? core::CountedArrayCount(g, elements) : 0;
  GuestFrame frame(g, 8);
  for (u32 i = 0; i < n; ++i) {
    // An element whose chain breaks (no element, owner, target or node)
    // is skipped: its node keeps its pair.
    const u32 e = members::LiveHandleTarget(g, g.Read<u32>(elements + 4 * i));
    const u32 f = e != 0 ? members::LiveHandleTarget(g, g.Read<u32>(e + kElementOwner)) : 0;
    const u32 h = f != 0 ? members::LiveHandleTarget(g, g.Read<u32>(f + kOwnerTarget)) : 0;
    const u32 node = h != 0 ? g.Read<u32>(e + kElementNode) : 0;
    if (node == 0) continue;
    if (holder != 0) {
      g.Call(guest::render::routine::MemberContainerFindMemberByKey, frame.Locals(), holder, e + kElementKey,
             g.Read<u32>(h + kTargetValue));
    } else {
      g.Write<u64>(frame.Locals(), 0);
    }
    g.Write<u64>(node + kNodePair, g.Read<u64>(frame.Locals()));
    // HandleRef::ResolveMember: the element the pair names, 0 for a dead
    // handle or a zero key.
    const u32 member = g.Call(guest::script::routine::HandleRefResolve, Ptr<core::HandleRef>(node + kNodePair), 0);
    if (member != 0) g.Write<u8>(member + kMemberBound, 1);
  }
  // The members that no node marked as kept are released.
  if (holder != 0) g.Call(guest::render::routine::MemberContainerReleaseUnflaggedMembers, holder);
  if (const u32 notified = g.Read<u32>(object + kNotified)) g.CallVirtual(notified, kNotifySlot, argument, 1u);
}

}  // namespace corvale::guest::script
