// Body groups (body sets): the activation of a state, which gives the node's
// records of that state to the group and works out which of them may collide;
// the collision group; the state switch, the rebuild and the placement of a
// link's record; the per-step pass over the group's contact pairs; the guarded
// selection of a unique item; the world pass that updates the groups' bodies;
// the integration step; the world advance with its sub-steps and track values; and the destructor
// of the member-block holder.
#include "guest/effects/body_groups.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/console/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {

using body_groups::BodyLink;
using body_groups::Connection;
using body_groups::ContactPair;
using body_groups::StateEntry;
using broad_phase::Body;
using broad_phase::ResetFatBox;
namespace slot = body_groups::slot;
namespace pair = body_groups::pair;

namespace {

constexpr u32 kMaxStates = 4;
constexpr u32 kHeld = 0x2, kSelected = 0x4, kLive = 0x40, kLocked = 0x0800, kJoined = 0x8000;
constexpr u32 kNeverWake = 0x10000, kWakeable = 0x20000;
constexpr u32 kSubShapes = 208;           // counted array of a compound shape's sub-shapes
constexpr u32 kDefaultOwner = 488;        // of the slotted node
constexpr u32 kConnections = 476, kConnectionCount = 484;
constexpr u32 kNodeFlags = 200;
constexpr u16 kNodeInWorld = 0x2;
constexpr u32 kDefinitionStates = 8;      // the definition's state-entry array
constexpr u32 kAssemblyDefinition = 240;  // of an assembly
constexpr u32 kRestThreshold = 124;       // of the assembly's definition
constexpr u32 kGroupAssembly = 12;        // of a group
constexpr u32 kWorldSecondRing = 16;     // the world's ring of groups filed by slot 66
constexpr u32 kSetActivateFlag = 0x4, kSetInGroup = 0x02, kSetToWorld = 0x20;

u32 World(const Guest& g) { return g.Read<u32>(core::title::kGlobalContext); }

BodySet& Set(Guest& g, u32 set) { return g.At(Ptr<BodySet>(set)); }

// The definition's state entries: the array and its count, read whole (the
// array keeps no header bits).
u32 States(const Guest& g, u32 set) {
  const u32 definition = g.Read<u32>(set + offsetof(BodySet, definition));
  return definition == 0 ? 0 : g.Read<u32>(definition + kDefinitionStates);
}
s32 StateCount(const Guest& g, u32 states) { return states == 0 ? 0 : static_cast<s32>(CountedArrayWord(g, states)); }

s32 LinkCount(Guest& g, u32 set) { return g.CallVirtual<s32>(set, slot::kItemCount); }
u32 LinkAt(Guest& g, u32 set, s32 j) { return g.CallVirtual<u32>(set, slot::kItem, static_cast<u32>(j)); }
u32 RecordOf(const Guest& g, u32 link) { return link == 0 ? 0 : g.Read<u32>(link + offsetof(BodyLink, record)); }

u32 Flags(const Guest& g, u32 body) { return g.Read<u32>(body + offsetof(Body, flags)); }
void SetFlags(Guest& g, u32 body, u32 flags) { g.Write<u32>(body + offsetof(Body, flags), flags); }

bool IsClass727(Guest& g, u32 shape) {
  return g.CallVirtual<u32>(shape, 0) == g.Call(guest::effects::routine::Class727GetType);
}

// Bit `index` of a sibling mask; a shift of 32 or more gives no bit (the
// title's shift gives 0 there, the host's is undefined).
u32 SiblingBit(u32 index) { return index < 32 ? 1u << index : 0u; }

void StartLink(Guest& g, u32 link, u32 record, s32 state) {
  g.Write<u32>(link + offsetof(BodyLink, record), record);
  g.Write<s32>(link + offsetof(BodyLink, state), state);
  g.Write<s32>(link + offsetof(BodyLink, rest_limit), body_groups::kRestLimit);
  g.Write<s32>(link + offsetof(BodyLink, rest_frames), 0);
}

void GiveGroup(Guest& g, u32 set, u32 record) {
  if (record == 0) return;
  g.Write<u32>(record + offsetof(Body, group), g.Read<u32>(set + offsetof(BodySet, collision_group)));
  g.Write<u32>(record + offsetof(Body, mask), g.Read<u32>(set + offsetof(BodySet, collision_mask)));
}

// A new body link in the pool's heap; 0 (logged) when the heap has no room.
u32 NewBodyLink(Guest& g) {
  const u32 link = classes::AllocateInHeap(g, core::title::kTreeNodeHeap, sizeof(BodyLink), body_groups::kBodyLinkAlignment);
  if (link == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a body link; the body set activates without it");
    return 0;
  }
  g.Call(guest::world::routine::ArticulatedPartInit, link);
  return link;
}

// A record handed back to the node: default owner, released flags, no pairs.
void ReleaseToNode(Guest& g, u32 record, u32 node) {
  SetFlags(g, record, (Flags(g, record) & ~(kHeld | kSelected)) | kLive);
  g.Write<u8>(record + offsetof(Body, link_index), 0);
  g.Write<u32>(record + offsetof(Body, owner), g.Read<u32>(node + kDefaultOwner));
  g.Call(guest::world::routine::SyncPairLinkLists, record);
}

// The links of the activation, placed into the link array in state order:
// one for a plain shape, one per resolved sub-shape of a compound shape.
void CreateLinks(Guest& g, u32 set, u32 node, u32 states, s32 n) {
  const u32 holder = set + offsetof(BodySet, links);
  u32 k = 0;
  auto place = [&](u32 record_or_zero, s32 state) -> u32 {
    const u32 array = g.Read<u32>(holder);
    if (k >= core::CountedArrayCount(g, array)) return 0;
    const u32 link = NewBodyLink(g);
    if (link == 0) return 0;
    g.Write<u32>(array + 4 * k, link);
    ++k;
    StartLink(g, link, record_or_zero, state);
    return link;
  };
  for (s32 i = 0; i < n; ++i) {
    const u32 entry = g.Read<u32>(states + 4 * static_cast<u32>(i));
    if (entry == 0) continue;
    const u32 record = g.Call(guest::effects::routine::FindLinkedRecord, set, entry + offsetof(StateEntry, key));
    if (record == 0) continue;
    const u32 shape = g.Read<u32>(record + offsetof(Body, shape));
    if (shape == 0) continue;
    if (!IsClass727(g, shape)) {
      GiveGroup(g, set, record);
      place(record, i);
      continue;
    }
    const u32 subs = g.Read<u32>(shape + kSubShapes);
    for (u32 s = 0; s < core::CountedArrayCount(g, subs); ++s) {
      // The title allocates a link before resolving its sub-shape and leaves
      // an unresolved one in the slot the next link overwrites; a link is made
      // here only for a resolved sub-shape.
      const s32 index = g.Call(guest::render::routine::FindNodeRecordIndexForDefinition, node, static_cast<s32>(g.Read<u32>(subs + 4 * s)));
      if (index < 0) continue;
      const u32 link = place(0, i);
      if (link == 0) continue;
      g.Call(guest::render::routine::ResolveLinkedHandle, node, static_cast<u32>(index), link + offsetof(BodyLink, record));
      GiveGroup(g, set, RecordOf(g, link));
    }
  }
}

}  // namespace

namespace body_groups {

void BodyAssemblyWakeBodies(Guest& g, u32 assembly, u8 flag) {
  for (s32 i = 0; i < g.Read<s32>(assembly + offsetof(BodyAssembly, record_count)); ++i) {
    const u32 record = g.Read<u32>(assembly + offsetof(BodyAssembly, records)) + sizeof(Body) * static_cast<u32>(i);
    ResetFatBox(g, record);
    g.Call(guest::effects::routine::VmxObjectUpdate, record, flag);
  }
}

}  // namespace body_groups

using namespace body_groups;

// ---------------------------------------------------------------------------
// Activation and the collision group.

// BodySet::ActivateState (set, node): the link array rebuilt for the
// definition's states, the records of the selected state given to the set,
// the others handed back to the node, sibling masks and connections worked
// out, the set filed in the world and woken when its state asks.
void BodySetActivateState(Guest& g, u32 set, u32 node) {
  const u32 states = States(g, set);
  const s32 n = StateCount(g, states);
  const s32 selected = Set(g, set).state;
  if (states == 0 || n < 1 || n > static_cast<s32>(kMaxStates) || selected < 0 || selected >= n) return;

  Set(g, set).activating = 1;
  g.CallVirtual(set, slot::kBeforeRebuildA, 0u);
  Set(g, set).cleared_1856 = 0;
  g.CallVirtual(set, slot::kBeforeRebuildB);
  const u32 holder = set + offsetof(BodySet, links);
  g.Call(guest::world::routine::FreeObjectArray, holder);

  s32 total = 0;
  for (s32 i = 0; i < n; ++i) {
    const u32 entry = g.Read<u32>(states + 4 * static_cast<u32>(i));
    if (entry == 0) continue;
    const u32 record = g.Call(guest::effects::routine::FindLinkedRecord, set, entry + offsetof(StateEntry, key));
    const u32 shape = record == 0 ? 0 : g.Read<u32>(record + offsetof(Body, shape));
    if (shape == 0) continue;
    total += IsClass727(g, shape) ? static_cast<s32>(core::CountedArrayCount(g, g.Read<u32>(shape + kSubShapes))) : 1;
  }
  g.Call(guest::world::routine::ResizeOwnedObjectArray, holder, total);
  CreateLinks(g, set, node, states, n);

  // The records to the set or back to the node.
  const u32 entry = g.Read<u32>(states + 4 * static_cast<u32>(selected));
  const u32 options = entry == 0 ? 0 : g.Read<u32>(entry + offsetof(StateEntry, options));
  Set(g, set).link_count = 0;
  Set(g, set).flags = static_cast<u16>(Set(g, set).flags | kSetActivateFlag);
  for (s32 j = 0; j < LinkCount(g, set); ++j) {
    const u32 link = LinkAt(g, set, j);
    const u32 record = RecordOf(g, link);
    if (record == 0) continue;
    if (g.Read<s32>(link + offsetof(BodyLink, state)) == selected) {
      Set(g, set).link_count = Set(g, set).link_count + 1;
      g.Write<s32>(link + offsetof(BodyLink, rest_frames), 0);
      g.Write<s32>(link + offsetof(BodyLink, rest_limit), kRestLimit);
      g.Write<u32>(record + offsetof(Body, owner), set);
      g.Write<u8>(record + offsetof(Body, link_index), static_cast<u8>(j));
      u32 flags = Flags(g, record) | kLive | kHeld;
      if (options & kOptionPairs) flags |= 0x200;
      if (options & kOptionB) flags |= 0x100;
      if (options & kOptionWake) flags |= 0x1000;
      SetFlags(g, record, flags);
    } else {
      ReleaseToNode(g, record, node);
    }
    ResetFatBox(g, record);
    g.Call(guest::effects::routine::VmxObjectUpdate, record, u8{0});
  }

  // Sibling masks: every other record's link-index bit.
  const s32 links = LinkCount(g, set);
  for (s32 a = 0; a < links; ++a) {
    const u32 record = RecordOf(g, LinkAt(g, set, a));
    if (record == 0) continue;
    u32 mask = 0;
    for (s32 b = 0; b < links; ++b) {
      const u32 other = b == a ? 0 : RecordOf(g, LinkAt(g, set, b));
      if (other != 0) mask |= SiblingBit(g.Read<u8>(other + offsetof(Body, link_index)));
    }
    g.Write<u32>(record + offsetof(Body, sibling_mask), mask);
  }

  // Connections: records joined by a connection do not collide.
  Set(g, set).flags = static_cast<u16>(Set(g, set).flags & ~(kSetInGroup | kSetToWorld));
  for (s32 c = 0; c < g.Read<s32>(node + kConnectionCount); ++c) {
    const u32 connection = g.Read<u32>(g.Read<u32>(node + kConnections) + 4 * static_cast<u32>(c));
    const u32 definition = g.Read<u32>(connection + offsetof(Connection, definition));
    s32 first = -1, second = -1;
    for (s32 j = 0; j < links; ++j) {
      const u32 record = RecordOf(g, LinkAt(g, set, j));
      if (record == 0 || g.Read<u32>(record + offsetof(Body, owner)) == 0) continue;
      u16 set_flags = static_cast<u16>(Set(g, set).flags | kSetInGroup);
      if (g.Read<s32>(definition + kConnectionSecondEnd) == -1) set_flags |= kSetToWorld;
      Set(g, set).flags = set_flags;
      if (g.Read<u32>(definition + kConnectionFlags) & 0x1) continue;
      const s32 index = g.Read<u8>(record + offsetof(Body, hierarchy_index));
      if (g.Read<s32>(connection + offsetof(Connection, first)) == index) {
        first = j;
        SetFlags(g, record, Flags(g, record) | kJoined);
      }
      if (g.Read<s32>(connection + offsetof(Connection, second)) == index) {
        second = j;
        SetFlags(g, record, Flags(g, record) | kJoined);
      }
    }
    if (first < 0 || second < 0) continue;
    const u32 a = RecordOf(g, LinkAt(g, set, first)), b = RecordOf(g, LinkAt(g, set, second));
    g.Write<u32>(a + offsetof(Body, sibling_mask), g.Read<u32>(a + offsetof(Body, sibling_mask)) & ~SiblingBit(static_cast<u32>(second)));
    g.Write<u32>(b + offsetof(Body, sibling_mask), g.Read<u32>(b + offsetof(Body, sibling_mask)) & ~SiblingBit(static_cast<u32>(first)));
  }

  g.CallVirtual(set, slot::kAfterRebuild, 0u, 0u);
  Set(g, set).activated = 1;
  if ((g.CallVirtual<u32>(set, slot::kInWorld) & 0xFF) == 0 && (g.Read<u16>(node + kNodeFlags) & kNodeInWorld) != 0) {
    g.Call(guest::render::routine::SceneRecordAddObject, World(g), set);
  }

  bool wake = (options & kOptionWake) != 0;
  for (s32 j = 0; !wake && j < LinkCount(g, set); ++j) {
    const u32 link = LinkAt(g, set, j);
    const u32 record = RecordOf(g, link);
    if (record == 0 || g.Read<s32>(link + offsetof(BodyLink, state)) != selected) continue;
    EnterScalarFloatMode(g.ctx);
    const Body& r = g.At(Ptr<Body>(record));
    const float x = r.velocity[0], y = r.velocity[1], z = r.velocity[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    wake = length > g.Read<float>(core::title::kFloatEpsilon);
  }
  if (wake) g.CallVirtual(set, slot::kWake, 0u, 1u);
}
GUEST_FUNCTION(0x8215E4E8, BodySetActivateState);

// BodySet::SetGroup (set, group): the group stored and every record of the
// set given it and re-registered.
void BodySetSetGroup(Guest& g, u32 set, u32 group) {
  Set(g, set).collision_group = group;
  for (s32 j = 0; j < LinkCount(g, set); ++j) {
    const u32 record = RecordOf(g, LinkAt(g, set, j));
    if (record == 0) continue;
    g.Write<u32>(record + offsetof(Body, group), group);
    ResetFatBox(g, record);
    g.Call(guest::effects::routine::VmxObjectUpdate, record, u8{0});
  }
}
GUEST_FUNCTION(0x8215F078, BodySetSetGroup);

// ---------------------------------------------------------------------------
// State switch, rebuild and link placement.

// BodySet::SwitchState (set, n, offset vector, wake) -> 1 when the set is in
// state n afterwards, 0 for a state out of range.
u32 BodySetSwitchState(Guest& g, u32 set, s32 n, u32 offset, u8 wake) {
  if (n < 0 || n >= StateCount(g, States(g, set))) return 0;
  const s32 old = Set(g, set).state;
  if (n == old) return 1;
  const u32 node = Set(g, set).node;
  for (s32 j = 0; j < LinkCount(g, set); ++j) {
    const u32 link = LinkAt(g, set, j);
    const u32 record = RecordOf(g, link);
    if (record != 0 && g.Read<s32>(link + offsetof(BodyLink, state)) == old) ReleaseToNode(g, record, node);
  }
  Set(g, set).state = n;
  Set(g, set).link_count = 0;
  for (s32 j = 0; j < LinkCount(g, set); ++j) {
    const u32 link = LinkAt(g, set, j);
    const u32 record = RecordOf(g, link);
    if (record == 0 || g.Read<s32>(link + offsetof(BodyLink, state)) != n) continue;
    Set(g, set).link_count = Set(g, set).link_count + 1;
    g.Write<s32>(link + offsetof(BodyLink, rest_limit), kRestLimit);
    g.Write<s32>(link + offsetof(BodyLink, rest_frames), 0);
    SetFlags(g, record, Flags(g, record) | kHeld);
    g.Write<u32>(record + offsetof(Body, owner), set);
    g.Write<u8>(record + offsetof(Body, link_index), static_cast<u8>(j));
    const bool c1 = (g.CallVirtual<u32>(set, slot::kSecondRing) & 0xFF) != 0;
    const bool c2 = (g.CallVirtual<u32>(set, slot::kSecondRing) & 0xFF) != 0;
    u32 flags = Flags(g, record);
    if (!c1) flags &= ~kLive;
    if (c2) flags |= kLive;
    SetFlags(g, record, flags);
    EnterScalarFloatMode(g.ctx);
    Body& r = g.At(Ptr<Body>(record));
    for (u32 lane = 0; lane < 4; ++lane) {
      r.position[lane] = static_cast<float>(r.position[lane]) + g.Read<float>(offset + 4 * lane);
    }
    g.Call(guest::effects::routine::VmxObjectUpdate, record, u8{0});
  }
  if (wake != 0) g.CallVirtual(set, slot::kWake, 0u, 1u);
  return 1;
}
GUEST_FUNCTION(0x821629B0, BodySetSwitchState);

// BodySet::Rebuild (set, node): the full activation, the node chain freed,
// and for a keyed set the key link (the last link of the selected state),
// the state's value and the key record's selected flag.
void BodySetRebuild(Guest& g, u32 set, u32 node) {
  g.Call(guest::effects::routine::BodySetActivateState, set, node);
  g.Call(guest::world::routine::FreeNodeChain, set + offsetof(BodySet, node_chain), 1u);
  Set(g, set).activated = 0;
  if (g.CallVirtual<u32>(set, slot::kKeyMode) != 1) return;
  Set(g, set).key_link = -1;
  const s32 selected = Set(g, set).state;
  for (s32 j = 0; j < LinkCount(g, set); ++j) {
    const u32 link = LinkAt(g, set, j);
    if (RecordOf(g, link) != 0 && g.Read<s32>(link + offsetof(BodyLink, state)) == selected) Set(g, set).key_link = j;
  }
  const u32 states = States(g, set);
  if (selected >= 0 && selected < StateCount(g, states)) {
    // A state entry of another class has no value: the old one is kept.
    const u32 entry = g.Call(guest::render::routine::ClassAE393073DynamicCast, g.Read<u32>(states + 4 * static_cast<u32>(selected)));
    if (entry != 0) Set(g, set).state_value = g.Read<float>(entry + offsetof(StateEntry, value));
  }
  // No link of the selected state: no key record to flag.
  const s32 key = Set(g, set).key_link;
  if (key < 0) return;
  const u32 record = RecordOf(g, LinkAt(g, set, key));
  if (record != 0) SetFlags(g, record, Flags(g, record) | kSelected);
}
GUEST_FUNCTION(0x821626F0, BodySetRebuild);

// BodySet::SetLinkPosition (set, link index, position vector).
void BodySetSetLinkPosition(Guest& g, u32 set, s32 j, u32 position) {
  const u32 record = RecordOf(g, LinkAt(g, set, j));
  if (record == 0) return;
  std::memcpy(g.Host(record + offsetof(Body, position)), g.Host(position), 16);
  g.Call(guest::effects::routine::VmxObjectUpdate, record, u8{0});
}
GUEST_FUNCTION(0x82162C20, BodySetSetLinkPosition);

// ---------------------------------------------------------------------------
// Integration.

namespace {

using Lanes = std::array<float, 4>;

Lanes Load(const Guest& g, u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }
void Store(Guest& g, u32 at, const Lanes& v) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
}
float Dot3(const Lanes& a, const Lanes& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
float Length3(const Lanes& a) { return std::sqrt(Dot3(a, a)); }
Lanes Scaled(const Lanes& a, float k) { return {a[0] * k, a[1] * k, a[2] * k, a[3] * k}; }
Lanes Sum(const Lanes& a, const Lanes& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
Lanes Product(const Lanes& a, const Lanes& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }

constexpr u32 kSimulated = 0x1, kIntegrated = 0x80;
constexpr u32 kCarrierFlags = 200, kCarrierActive = 204, kCarrierRefreshSlot = 26;
constexpr u16 kCarrierRefresh = 0x4;
constexpr u32 kDefinitionSpeedSlot = 22, kDefinitionAngle = 136, kDefinitionAngularBudget = 140, kDefinitionGravity = 144;
constexpr u32 kForces = 160, kImpulses = 176, kTorques = 192;
constexpr u32 kWorldAxisScale = 24;
constexpr u32 kSlotExtraTerm = 27, kSlotBeforeMove = 49, kSlotAfterStep = 72;

}  // namespace

// BodySet::Integrate (set, dt): every simulated, not resting record of the
// selected state moved by its velocity, forces and an acceleration term,
// turned by its angular velocity, re-registered, and slowed along the set's
// axis by the push that it took there; the accumulators cleared.
void BodySetIntegrate(Guest& g, u32 set, float dt) {
  EnterScalarFloatMode(g.ctx);
  const float e = g.Read<float>(core::title::kFloatEpsilon);
  if (dt <= e) return;
  const u32 world = World(g);
  const s32 links = LinkCount(g, set);
  for (s32 j = 0; j < links; ++j) {
    const u32 link = LinkAt(g, set, j);
    const u32 record = RecordOf(g, link);
    if (record == 0 || g.Read<s32>(link + offsetof(BodyLink, state)) != Set(g, set).state) continue;
    if ((Flags(g, record) & (kSimulated | kLive)) != kSimulated) continue;
    SetFlags(g, record, Flags(g, record) | kIntegrated);
    const u32 carrier = g.Read<u32>(record + offsetof(Body, carrier));
    if (g.Read<u16>(carrier + kCarrierFlags) & kCarrierRefresh) g.CallVirtual(carrier, kCarrierRefreshSlot);
    if (g.Read<u32>(carrier + kCarrierActive) == 0) {
      Store(g, record + offsetof(Body, velocity), {});
      Store(g, record + offsetof(Body, angular_velocity), {});
      g.Call(guest::world::routine::ArticulatedPartUpdateMonitors, link);
      continue;
    }
    std::memcpy(g.Host(record + 64), g.Host(record), 64);
    GuestFrame frame(g, 7 * 16);
    const u32 q_at = frame.Locals(), r_at = q_at + 16, a_at = q_at + 32, b_at = q_at + 48;
    const u32 v1 = q_at + 64, v2 = q_at + 80, temp = q_at + 96;

    // The angular speed limit.
    const u32 definition = g.Read<u32>(record + offsetof(Body, shape));
    const float x = g.CallVirtual<float>(definition, kDefinitionSpeedSlot);
    const float a = static_cast<float>(g.Call(guest::console::routine::ArcTangent2, g.Read<float>(definition + kDefinitionAngle), x));
    EnterScalarFloatMode(g.ctx);
    const float lim_a = g.Read<float>(core::title::kFloatTwo), lim_b = g.Read<float>(core::title::kMathConstInvAngleFactor);
    const float h = g.Read<float>(core::title::kFloatHalf), k1 = g.Read<float>(core::title::kFloatOne);
    const float limit = (static_cast<float>(g.Read<s32>(world)) * ((a * lim_b) * lim_a)) * h;
    Lanes w = Load(g, record + offsetof(Body, angular_velocity));
    if (const float speed = Length3(w); speed > limit && speed > e) {
      w = Scaled(w, limit / speed);
      Store(g, record + offsetof(Body, angular_velocity), w);
    }
    g.CallVirtual(set, kSlotBeforeMove, record);

    // Position: velocity and forces, then the acceleration term.
    EnterScalarFloatMode(g.ctx);
    const Lanes v = Load(g, record + offsetof(Body, velocity));
    Lanes p = Sum(Load(g, record + offsetof(Body, position)),
                  Scaled(Sum(Sum(v, Load(g, record + kForces)), Load(g, record + kImpulses)), dt));
    const float k = ((g.Read<float>(definition + kDefinitionGravity) * dt) * dt) * h;
    p = Sum(p, Scaled(Load(g, link), k));

    // Orientation: q' = q + dt (w' q~), with the extra term when the link's
    // factors are not all small.
    g.Call(guest::math::routine::MatrixToQuat, record, q_at);
    EnterScalarFloatMode(g.ctx);
    const Lanes q = Load(g, q_at), lanes = Load(g, title::kQuaternionLaneFactors);
    const Lanes torque = Load(g, record + kTorques);
    w = Load(g, record + offsetof(Body, angular_velocity));
    Store(g, a_at, {w[0] + torque[0], w[1] + torque[1], w[2] + torque[2], k1});
    Store(g, b_at, Product(lanes, q));
    g.Call(guest::math::routine::QuatMultiply, r_at, a_at, b_at);
    EnterScalarFloatMode(g.ctx);
    const Lanes r = Load(g, r_at);
    Lanes q2 = Sum(q, Scaled(r, dt));
    const Lanes factors = Load(g, link + 16);
    bool extra = false;
    for (u32 lane = 0; lane < 4; ++lane) {
      const u32 bits = g.Read<u32>(link + 16 + 4 * lane) & ~g.Read<u32>(core::title::kSignMask + 4 * lane);
      extra = extra || std::bit_cast<float>(bits) >= g.Read<float>(guest::objects::title::kDuplicateTolerance + 4 * lane);
    }
    if (extra) {
      g.CallVirtual(set, kSlotExtraTerm, static_cast<u32>(j), v1, v2);
      EnterScalarFloatMode(g.ctx);
      const Lanes f = Product(factors, Load(g, v2));
      const float rr = ((r[0] * r[0] + r[1] * r[1]) + r[2] * r[2]) + r[3] * r[3];
      Store(g, a_at, {f[0], f[1], f[2], rr * g.Read<float>(core::title::kReflection)});
      Store(g, b_at, Product(lanes, q));
      g.Call(guest::math::routine::QuatMultiply, temp, a_at, b_at);
      EnterScalarFloatMode(g.ctx);
      q2 = Sum(q2, Scaled(Load(g, temp), (dt * dt) * h));
    }
    Store(g, q_at, q2);
    g.Call(guest::math::routine::Vec4Normalize, q_at);
    g.Call(guest::math::routine::QuatToMatrix, record, q_at);
    Store(g, record + offsetof(Body, position), p);
    g.Call(guest::effects::routine::VmxObjectUpdate, record, u8{0});

    // The push along the axis takes velocity out: linear first, the rest of
    // the budget from the angular velocity.
    EnterScalarFloatMode(g.ctx);
    const Lanes axis = Load(g, set + offsetof(BodySet, axis));
    const float k0 = g.Read<float>(core::title::kFloatZero);
    const float s = -(Dot3(Load(g, record + kImpulses), axis) * dt);
    if (s > k0) {
      float budget = std::sqrt((g.Read<float>(world + kWorldAxisScale) * (s * h)) * lim_a);
      Lanes vel = Load(g, record + offsetof(Body, velocity));
      const Lanes vn = Scaled(axis, Dot3(axis, vel));
      if (const float along = Length3(vn); along > e) {
        float take = budget;
        // Only a component smaller than the budget leaves some of it for the
        // angular part; a larger one takes the budget and leaves it as it is.
        if (along < budget) {
          take = along;
          budget = budget - along;
        }
        Store(g, temp, vn);
        g.Call(guest::math::routine::Vec3Normalize, temp);
        EnterScalarFloatMode(g.ctx);
        const Lanes unit = Load(g, temp);
        vel = {vel[0] - take * unit[0], vel[1] - take * unit[1], vel[2] - take * unit[2], vel[3] - take * unit[3]};
        Store(g, record + offsetof(Body, velocity), vel);
      }
      w = Load(g, record + offsetof(Body, angular_velocity));
      const float spin = Length3(w);
      if (budget > k0 && spin > e) {
        budget = ((g.Read<float>(definition + kDefinitionAngularBudget) * budget) * budget) * h;
        g.CallVirtual(set, kSlotExtraTerm, static_cast<u32>(g.Read<u8>(record + offsetof(Body, link_index))), v1, v2);
        EnterScalarFloatMode(g.ctx);
        const Lanes inertia = Load(g, v2);
        const Lanes inverse = {k1 / inertia[0], k1 / inertia[1], k1 / inertia[2], 0.0f};
        const float c = std::fabs(Dot3(inverse, w) / spin);
        const float energy = (((c * spin) * spin) * h) * g.Read<float>(core::title::kCubeNear);
        if (energy <= budget) budget = energy;
        Store(g, temp, w);
        g.Call(guest::math::routine::Vec3Normalize, temp);
        EnterScalarFloatMode(g.ctx);
        const float take = std::sqrt((budget / c) * lim_a);
        const Lanes unit = Load(g, temp);
        w = {w[0] - take * unit[0], w[1] - take * unit[1], w[2] - take * unit[2], w[3] - take * unit[3]};
        Store(g, record + offsetof(Body, angular_velocity), w);
      }
    }
    g.Call(guest::world::routine::ArticulatedPartUpdateMonitors, link);
    for (const u32 at : {kForces, kImpulses, kTorques}) Store(g, record + at, {});
  }
  g.CallVirtual(set, kSlotAfterStep);
}
GUEST_FUNCTION(0x82162C80, BodySetIntegrate);

// ---------------------------------------------------------------------------
// Contact pairs.

namespace {

bool PostsNewTouch(s32 state) { return state == 1 || state == 4 || state == 5; }

// The rest threshold of the assembly that owns `group`.
float ThresholdOfGroup(Guest& g, u32 group) {
  const u32 assembly = g.Read<u32>(group + kGroupAssembly);
  return g.Read<float>(g.Read<u32>(assembly + kAssemblyDefinition) + kRestThreshold);
}

void Post(Guest& g, s32 kind, u32 assembly, u32 record) {
  g.Call(guest::world::routine::KindEntryTableAdd, World(g), kind, assembly, record, u16{0});
}

// A stack copy of the pair with its state and flags changed, posted.
void PostCopy(Guest& g, u32 at, s32 kind, u32 assembly, s32 state, u16 set_flags, u16 clear_flags) {
  GuestFrame frame(g, sizeof(ContactPair));
  const u32 copy = frame.Locals();
  g.Call(guest::world::routine::KindSourceRecordCopyFrom, copy, at);
  ContactPair& c = g.At(Ptr<ContactPair>(copy));
  c.state = state;
  c.flags = static_cast<u16>((c.flags | set_flags) & ~clear_flags);
  Post(g, kind, assembly, copy);
}

// Pass 1 for one pair: stepped (the collision code's joint update, which
// evaluates and measures the pair as a joint and marks it stepped), and the
// assemblies of its bodies woken by an impulse at or above their thresholds.
void StepAndWake(Guest& g, u32 group, u32 at, float step_time) {
  if ((g.At(Ptr<ContactPair>(at)).flags & pair::kStepped) == 0) {
    g.Call(guest::objects::routine::BodyJointUpdate, at, step_time);
  }
  const ContactPair& p = g.At(Ptr<ContactPair>(at));
  if ((p.flags & (pair::kTouching | pair::kWasTouching)) == 0) return;
  const u32 first = p.first, second = p.second;
  const bool first_wakeable = (Flags(g, first) & kWakeable) != 0;
  const bool second_wakeable = second != 0 && (Flags(g, second) & kWakeable) != 0;
  if (!first_wakeable && !second_wakeable) return;
  if ((p.flags & pair::kNoImpulseTest) != 0 || p.points == 0) return;
  const u32 a = g.Read<u32>(group + kGroupAssembly);
  EnterScalarFloatMode(g.ctx);
  const float threshold_a = ThresholdOfGroup(g, group);
  const u32 b_group = second_wakeable ? g.Read<u32>(second + offsetof(Body, owner)) : 0;
  float sum = g.Read<float>(core::title::kFloatZero);
  for (s32 i = 0; i < p.point_count; ++i) {
    const u32 point = p.points + kContactPointSize * static_cast<u32>(i);
    sum = sum + g.Read<float>(g.Read<u32>(point + kContactPointImpulse));
  }
  bool woke_a = false, woke_b = false;
  if (first_wakeable && !(threshold_a > sum) && (Flags(g, first) & kNeverWake) == 0) {
    BodyAssemblyWakeBodies(g, a, 1);
    woke_a = true;
  }
  if (second_wakeable) {
    EnterScalarFloatMode(g.ctx);
    const float threshold_b = ThresholdOfGroup(g, b_group);
    if (!(threshold_b > sum) && (Flags(g, second) & kNeverWake) == 0) {
      BodyAssemblyWakeBodies(g, g.Read<u32>(b_group + kGroupAssembly), 1);
      woke_b = true;
    }
  }
  if (!woke_a && !woke_b) return;
  const u16 woke = static_cast<u16>((woke_a ? pair::kWokeFirst : 0) | (woke_b ? pair::kWokeSecond : 0));
  PostCopy(g, at, 1, a, 4, woke, 0);
}

// Pass 2 for one live pair: its event state rules, the event posted and the
// frame counters.
void UpdatePairState(Guest& g, u32 at, u32 a) {
  ContactPair& p = g.At(Ptr<ContactPair>(at));
  const bool touching = (p.flags & pair::kTouching) != 0, was = (p.flags & pair::kWasTouching) != 0;
  if (touching && PostsNewTouch(p.state)) {
    Post(g, 4, a, at);
    return;
  }
  s32 kind = 0;
  if (p.flags & pair::kReportOnce) {
    PostCopy(g, at, 4, a, 1, 0, pair::kChangesAllowed);
    p.flags = static_cast<u16>(p.flags & ~pair::kReportOnce);
  }
  const bool changes = (p.flags & pair::kChangesAllowed) != 0;
  auto end = [&] { p.flags = static_cast<u16>(p.flags & ~pair::kLive); };
  if (!touching && was) {
    if (p.frames_in_contact >= 4) kind = changes ? 2 : 1;
    const s32 pending = p.pending, old = p.state;
    if (old == pending) {
      p.frames_pending = 0;
    } else if (old == 0) {
      if (changes) {
        p.state = pending;
        kind = 3;
      } else {
        end();
      }
    } else if (p.frames_pending < 4) {
      p.state = pending;
      p.frames_pending = static_cast<u16>(p.frames_pending + 1);
    } else if (changes) {
      p.state = pending;
      Post(g, 3, a, at);
      if (PostsNewTouch(pending)) {
        end();
      } else {
        p.state = old;
        kind = 1;
        p.flags = static_cast<u16>(p.flags & ~(pair::kChangesAllowed | pair::kEnded));
      }
    } else {
      end();
    }
  } else if (!touching && !was) {
    if (p.state == 0) {
      end();
    } else if (p.frames_apart >= 6) {
      if (changes) {
        kind = 3;
      } else {
        end();
      }
    }
  }
  if ((p.flags & pair::kLive) != 0 && p.state != 0 && kind != 0) Post(g, kind, a, at);
  g.Call(guest::objects::routine::BodyJointCountHoldFrames, at);
  p.flags = static_cast<u16>(p.flags & ~(pair::kTouching | pair::kWasTouching));
}

bool KeysMatch(const ContactPair& p, const ContactPair& q) {
  for (u32 i = 0; i < 5; ++i) {
    if (p.keys[i] != q.keys[i]) return false;
  }
  return p.state == q.state;
}

}  // namespace

// BodyGroup::UpdateContactPairs (group, step time): every pair stepped and
// its assemblies woken by impulse, duplicates merged, events posted, and the
// pairs that ended (all of them with contacts disabled) unlinked and freed.
void BodyGroupUpdateContactPairs(Guest& g, u32 group, float step_time) {
  const u32 head = g.Read<u32>(group + offsetof(BodyGroup, pairs));
  if (head == 0) return;
  std::vector<u32> ring;
  for (u32 at = head; at != 0;) {
    ring.push_back(at);
    at = g.Read<u32>(at + offsetof(ContactPair, next));
    if (at == head) break;
  }
  for (const u32 at : ring) StepAndWake(g, group, at, step_time);

  std::vector<u32> released;
  if (g.Call(guest::world::routine::TestIndexedEntryFlag, group) == 0) {
    released = ring;
  } else {
    constexpr u16 kLiveTouching = pair::kLive | pair::kTouching;
    for (size_t i = 0; i < ring.size(); ++i) {
      ContactPair& p = g.At(Ptr<ContactPair>(ring[i]));
      if ((p.flags & kLiveTouching) != kLiveTouching) continue;
      for (size_t j = i + 1; j < ring.size(); ++j) {
        ContactPair& q = g.At(Ptr<ContactPair>(ring[j]));
        if ((q.flags & kLiveTouching) != kLiveTouching || !KeysMatch(p, q)) continue;
        g.Call(guest::world::routine::KindSourceRecordMergeFrom, ring[i], ring[j]);
        q.flags = static_cast<u16>(q.flags & ~pair::kLive);
        break;
      }
    }
    const u32 a = g.Read<u32>(group + kGroupAssembly);
    for (const u32 at : ring) {
      if (g.At(Ptr<ContactPair>(at)).flags & pair::kLive) UpdatePairState(g, at, a);
      const u16 flags = g.At(Ptr<ContactPair>(at)).flags;
      if ((flags & pair::kLive) == 0 || (flags & pair::kEnded) != 0) released.push_back(at);
    }
  }

  for (const u32 at : released) {
    ContactPair& p = g.At(Ptr<ContactPair>(at));
    if (p.next != 0 && p.previous != 0) {
      const u32 next = p.next, previous = p.previous;
      g.Write<u32>(previous + offsetof(ContactPair, next), next);
      g.Write<u32>(next + offsetof(ContactPair, previous), previous);
      if (g.Read<u32>(group + offsetof(BodyGroup, pairs)) == at) {
        g.Write<u32>(group + offsetof(BodyGroup, pairs), next == at ? 0 : next);
      }
      p.next = 0;
      p.previous = 0;
    }
    g.Call(guest::objects::routine::ObjectFree, at);
    g.Write<s32>(group + offsetof(BodyGroup, pair_count), g.Read<s32>(group + offsetof(BodyGroup, pair_count)) - 1);
  }
}
GUEST_FUNCTION(0x82163A80, BodyGroupUpdateContactPairs);

// ---------------------------------------------------------------------------
// Item selection and the world pass.

// BodyGroup::SelectUniqueItem (group, index, offset, wake) -> 1 when the item
// with that entry index is, or becomes, the current one; the selection fails
// unless exactly one item carries the index.
u32 BodyGroupSelectUniqueItem(Guest& g, u32 group, s32 index, u32 offset, u32 wake) {
  if (index < 0 || index >= StateCount(g, States(g, group))) return 0;
  if (Set(g, group).state == index) return 1;
  Set(g, group).key_link = -1;
  s32 matches = 0;
  for (s32 i = 0; i < LinkCount(g, group); ++i) {
    const u32 item = LinkAt(g, group, i);
    if (RecordOf(g, item) != 0 && g.Read<s32>(item + offsetof(BodyLink, state)) == index) {
      Set(g, group).key_link = i;
      ++matches;
    }
  }
  if (matches != 1) return 0;
  if (g.Call(guest::effects::routine::BodySetSwitchState, group, index, offset, static_cast<u8>(wake)) == 0) return 0;
  const u32 record = RecordOf(g, LinkAt(g, group, Set(g, group).key_link));
  if (record != 0) SetFlags(g, record, Flags(g, record) | kSelected);
  return 1;
}
GUEST_FUNCTION(0x82164F90, BodyGroupSelectUniqueItem);

// BodyWorld::UpdateGroupBodies (world): the live, unlocked bodies of the
// groups in the world's second ring updated, the pass ending at the second
// update of a group.
void BodyWorldUpdateGroupBodies(Guest& g, u32 world) {
  const u32 head = g.Read<u32>(world + kWorldSecondRing);
  for (u32 group = head; group != 0;) {
    s32 updated = 0;
    for (s32 i = 0; i < LinkCount(g, group); ++i) {
      const u32 record = RecordOf(g, LinkAt(g, group, i));
      if (record == 0 || (Flags(g, record) & (kLive | kLocked)) != kLive) continue;
      g.Call(guest::effects::routine::VmxObjectUpdate, record, u8{1});
      if (++updated == 2) return;
    }
    group = g.Read<u32>(group + offsetof(BodyGroup, ring));
    if (group == head) break;
  }
}
GUEST_FUNCTION(0x82164E68, BodyWorldUpdateGroupBodies);

// ---------------------------------------------------------------------------
// The world advance.

namespace {

constexpr u32 kSubsteps = 0, kStepWordA = 4, kStepWordB = 8, kTrackRing = 20, kBroadPhase = 28;
constexpr u32 kEnabled = 40, kStepping = 41, kStepBuffer = 44;
constexpr u32 kBufferWordC = 1312044;
constexpr u32 kTrackNext = 2080, kTrackValue = 1952, kTrackBase = 1960, kTrackOffset = 1964;

}  // namespace

// BodySet::UpdateTrackValue (set, dt): the key body posed, and the key body's
// speed along the set's axis, offset and clamped, stored as the track value.
void BodySetUpdateTrackValue(Guest& g, u32 set, float) {
  g.Call(guest::effects::routine::BodySetPoseKeyBody, set);
  if ((g.CallVirtual<u32>(set, slot::kSecondRing) & 0xFF) != 0) return;
  const u32 record = RecordOf(g, LinkAt(g, set, Set(g, set).key_link));
  EnterScalarFloatMode(g.ctx);
  const Body& r = g.At(Ptr<Body>(record));
  const BodySet& s = Set(g, set);
  const float d = static_cast<float>(static_cast<float>(s.axis[0]) * static_cast<float>(r.velocity[0]) +
                                     static_cast<float>(s.axis[1]) * static_cast<float>(r.velocity[1])) +
                  static_cast<float>(s.axis[2]) * static_cast<float>(r.velocity[2]);
  const float a = g.Read<float>(set + kTrackBase), b = g.Read<float>(set + kTrackOffset);
  const float k = g.Read<float>(core::title::kFloatZero);
  float x = (d - b) + a;
  g.Write<float>(set + kTrackValue, x);
  if (a > k) {
    x = x <= k ? k : x >= a ? a : x;
  } else {
    x = x <= a ? a : x >= 0.0f ? k : x;
  }
  g.Write<float>(set + kTrackValue, x);
}
GUEST_FUNCTION(0x821628D0, BodySetUpdateTrackValue);

// PhysicsWorld::UpdateTrackValues (world, dt): every body set of the track
// ring once, from its head.
void PhysicsWorldUpdateTrackValues(Guest& g, u32 world, float dt) {
  const u32 head = g.Read<u32>(world + kTrackRing);
  for (u32 set = head; set != 0;) {
    g.Call(guest::effects::routine::BodySetUpdateTrackValue, set, dt);
    set = g.Read<u32>(set + kTrackNext);
    if (set == head) break;
  }
}
GUEST_FUNCTION(0x82164F28, PhysicsWorldUpdateTrackValues);

// PhysicsWorld::Substep (world, dt): the step buffer's words cleared, then
// the world's thirteen phases in their order.
void PhysicsWorldSubstep(Guest& g, u32 world, float dt) {
  const u32 buffer = g.Read<u32>(world + kStepBuffer);
  for (const u32 word : {0u, 4u, kBufferWordC}) g.Write<u32>(buffer + word, 0);
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesD, world, dt);  // slot 62
  g.Call(guest::effects::routine::WakeQueuedBoxes, world);
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesA, world, buffer, dt);  // slot 53
  g.Call(guest::render::routine::CollisionWorldStepPairs, world, buffer, dt);
  // The object ring's step reads dt from f1.
  g.ctx.f[1] = dt;
  g.Call(guest::render::routine::StepObjectRing, world);
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesG, world, dt);          // slot 54
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesB, world, buffer, dt);  // slot 65
  g.Call(guest::world::routine::SolveConstraintPool, buffer, g.Read<s32>(world + kStepWordA), g.Read<s32>(world + kStepWordB));
  g.Call(guest::effects::routine::PhysicsWorldUpdateTrackValues, world, dt);
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesC, world, dt);  // slot 78
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesF, world, dt);  // slots 47 and 51
  g.Call(guest::objects::routine::PhysicsWorldStepEntitiesE, world, dt);  // slot 52
  g.Call(guest::objects::routine::PhysicsWorldNotifyRestingGroups, world);
}
GUEST_FUNCTION(0x82165D38, PhysicsWorldSubstep);

// PhysicsWorld::Advance (world, elapsed ticks): the elapsed time in equal
// sub-steps, each stamped, then the finishing pass over the groups' bodies.
// Before the scene record exists the global context is 0: there is no world
// to advance, and the words at guest address 0 are not one.
void PhysicsWorldAdvance(Guest& g, u32 world, s32 ticks) {
  if (world == 0 || g.Read<u8>(world + kEnabled) == 0) return;
  const u32 broad_phase = g.Read<u32>(world + kBroadPhase);
  if (g.Read<u32>(world + offsetof(BodyWorld, entities)) == 0 && g.Read<u32>(world + kTrackRing) == 0 &&
      (broad_phase == 0 || g.Read<u32>(broad_phase) == 0)) {
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const float scaled = g.Read<float>(core::title::kTickScale) * static_cast<float>(ticks);
  const float dt = scaled / static_cast<float>(g.Read<s32>(world + kSubsteps));
  g.Write<u8>(world + kStepping, 1);
  for (s32 i = 0; i < g.Read<s32>(world + kSubsteps); ++i) {
    u16 stamp = static_cast<u16>(g.Read<u16>(guest::render::title::kFrameCounter) + 1);
    if (stamp == 0) stamp = 1;
    g.Write<u16>(guest::render::title::kFrameCounter, stamp);
    g.Call(guest::effects::routine::PhysicsWorldSubstep, world, dt);
  }
  g.Write<u8>(world + kStepping, 0);
  g.Call(guest::effects::routine::BodyWorldUpdateGroupBodies, world);
}
GUEST_FUNCTION(0x82166EE8, PhysicsWorldAdvance);

// Class758::~Class758 (object): its member block released between its own
// table and the root's.
void Class758Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::world::title::kClass758Vtable);
  g.Call(guest::effects::routine::Class758ReleaseRecord, object);
  g.Write<u32>(object, core::title::kRootVtable);
}
GUEST_FUNCTION(0x821644A8, Class758Destroy);

}  // namespace corvale::guest::effects
