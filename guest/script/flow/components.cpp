// Behaviour components of world objects, updated once per frame: the two
// forwarding components, the node-positioning component and the
// target-tracking record; the instance parameter's get and set.
#include <atomic>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

// Component fields.
constexpr u32 kComponentOwner = 4;
constexpr u32 kComponentDefinition = 8;
constexpr u32 kForwardTarget = 56;  // ForwardComponentB: u32
// The positioning component.
constexpr u32 kPositionTargetB = 56;  // ObjectHandle, mode 2
constexpr u32 kPositionTargetA = 60;  // ObjectHandle, mode 1
constexpr u32 kPositionMode = 64;     // u16
constexpr u32 kPositionAttachPoint = 66;  // s16
constexpr u32 kPositionEntryIndex = 20;   // definition: s8
// The tracking component.
constexpr u32 kTrackNode = 12;
constexpr u32 kTrackTargetB = 36;  // ObjectHandle, mode 1
constexpr u32 kTrackTargetA = 40;  // ObjectHandle, mode 0
constexpr u32 kTrackMode = 44;     // u16
constexpr u32 kTrackAttachPoint = 46;  // s16
// The tracking component's definition.
constexpr u32 kDefListEnabled = 128;  // u8
constexpr u32 kDefWordA = 132;
constexpr u32 kDefFloatHolder = 136;
constexpr u32 kDefElementList = 164;
constexpr u32 kDefWordB = 168;
constexpr u32 kDefKeyPair = 172;  // two words
constexpr u32 kDefSelectors = 180;  // counted array of ObjectSelectors
// The driven node.
constexpr u32 kNodeMatrix = 400;
constexpr u32 kNodeListEnabled = 608;  // u8
constexpr u32 kNodeWordA = 612;
constexpr u32 kNodeFollowUp = 616;  // u8
constexpr u32 kNodeFollowMatrix = 640;
constexpr u32 kNodeRecord = 704;
constexpr u32 kNodeKeyPair = 708;  // two words
constexpr u32 kNodeMatrixValid = 716;  // u8
constexpr u32 kNodeWordB = 720;
constexpr u32 kNodeTargetCount = 724;
constexpr u32 kNodeTargets = 728;
// Node parts and their entries.
constexpr u32 kPartEntries = 684 - kObjectPart;  // u32: 32-byte node entries
constexpr u32 kNodeEntrySize = 32;
constexpr u32 kNodeEntryFlags = 24;  // u16
constexpr u32 kNodeEntryPlaced = 0x4;
constexpr u32 kPartChainStart = 548;  // of the object
constexpr u32 kNodeParent = 372;

void CopyWords(const Guest& g, u32 to, u32 from, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// The attach point's 4x4 matrix of an object's part, into `out`.
void AttachPointMatrix(Guest& g, u32 object, s16 point, u32 out) {
  g.CallVirtual(object + kObjectPart, kSlotPartMarkerFrame, static_cast<u32>(static_cast<s32>(point)), out);
}

}  // namespace

// The last node of a chain linked through +372 (30,000 links at most).
u32 NodeChainRoot(Guest& g, u32 node) {
  for (u32 steps = 0; node != 0; ++steps) {
    const u32 parent = g.Read<u32>(node + kNodeParent);
    if (parent == 0) return node;
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: a node chain stopped at its bound (a cycle or a broken ring)");
      return node;
    }
    node = parent;
  }
  return node;
}

void ForwardComponentAUpdate(Guest& g, u32 component, s32 step) {
  g.Call(guest::script::routine::TickOwnerHookSlot, component, static_cast<u32>(step));
  g.Call(guest::script::routine::ComponentStepA, component);
}
GUEST_FUNCTION(0x822450A8, ForwardComponentAUpdate);

void ForwardComponentBUpdate(Guest& g, u32 component, s32 step) {
  g.Call(guest::script::routine::TickOwnerHookSlot, component, static_cast<u32>(step));
  if (const u32 target = g.Read<u32>(component + kForwardTarget)) {
    g.Call(guest::script::routine::ComponentStepB, target, g.Read<u32>(component + kComponentOwner), static_cast<u32>(step));
  }
}
GUEST_FUNCTION(0x822452F0, ForwardComponentBUpdate);

// Places the owner's node entry that the definition names: at a target's
// attach point (mode 1), at a target's position (mode 2) or ahead of the
// owner's own attach point (mode 3). An owner without node entries or a
// negative entry index places nothing.
void PositionNodeComponentUpdate(Guest& g, u32 component, s32 step) {
  g.Call(guest::script::routine::TickOwnerHookSlot, component, static_cast<u32>(step));
  const u32 owner = g.Read<u32>(component + kComponentOwner);
  const s8 index = g.Read<s8>(g.Read<u32>(component + kComponentDefinition) + kPositionEntryIndex);
  const u32 entries = g.Read<u32>(owner + kObjectPart + kPartEntries);
  const u16 mode = g.Read<u16>(component + kPositionMode);
  if (entries == 0 || index < 0 || mode < 1 || mode > 3) return;
  const u32 entry = entries + kNodeEntrySize * static_cast<u32>(index);
  const s16 point = g.Read<s16>(component + kPositionAttachPoint);
  GuestFrame frame(g, 64);
  const u32 m = frame.Locals();
  if (mode == 3) {
    AttachPointMatrix(g, owner, point, m);
    const float reach = g.Read<float>(guest::core::title::kMathConstFarDistance);
    for (u32 lane = 0; lane < 4; ++lane) {
      const float ahead = reach * g.Read<float>(m + 16 + 4 * lane);
      g.Write<float>(entry + 4 * lane, g.Read<float>(m + 48 + 4 * lane) + ahead);
    }
  } else {
    const u32 target = LiveObject(g, g.Read<u32>(component + (mode == 1 ? kPositionTargetA : kPositionTargetB)));
    if (target == 0) {
      const float c = g.Read<float>(guest::core::title::kFloatZero);
      g.Call(guest::script::routine::ComponentNoTargetStep, component, c, c);
      return;
    }
    if (mode == 1) {
      AttachPointMatrix(g, target, point, m);
      CopyWords(g, entry, m + 48, 16);
    } else {
      CopyWords(g, entry, target + kObjectPosition, 16);
    }
  }
  g.Write<u16>(entry + kNodeEntryFlags, g.Read<u16>(entry + kNodeEntryFlags) | kNodeEntryPlaced);
}
GUEST_FUNCTION(0x822450E0, PositionNodeComponentUpdate);

namespace {

void TrackTargetMatrix(Guest& g, u32 component, u32 node) {
  const u16 mode = g.Read<u16>(component + kTrackMode);
  if (mode == 0) {
    const u32 target = LiveObject(g, g.Read<u32>(component + kTrackTargetA));
    if (target == 0 || (g.Read<u32>(target + kObjectFlags) & kFlagAttachPending) != 0) return;
    GuestFrame frame(g, 64);
    AttachPointMatrix(g, target, g.Read<s16>(component + kTrackAttachPoint), frame.Locals());
    CopyWords(g, node + kNodeMatrix, frame.Locals(), 64);
  } else if (mode == 1) {
    const u32 target = LiveObject(g, g.Read<u32>(component + kTrackTargetB));
    if (target == 0) return;
    CopyWords(g, node + kNodeMatrix, target + kObjectMatrix, 64);
  } else {
    return;
  }
  g.Write<u8>(node + kNodeMatrixValid, 1);
}

void GatherTargets(Guest& g, u32 definition, u32 node) {
  if (g.Read<u8>(definition + kDefListEnabled) == 0) {
    g.Write<u8>(node + kNodeListEnabled, 0);
    g.Write<u32>(node + kNodeWordA, 0);
    g.Write<u32>(node + kNodeWordB, 0);
    g.Write<u32>(node + kNodeTargetCount, 0);
    return;
  }
  std::vector<u32> targets;
  const u32 selectors = g.Read<u32>(definition + kDefSelectors);
  for (u32 i = 0, count = core::CountedArrayCount(g, selectors); i < count; ++i) {
    const u32 object = g.Call(guest::script::routine::ResolveObjectSelector, selectors + 8 * i, 1u);
    if (object == 0) continue;
    const u32 start = g.Read<u32>(object + kPartChainStart);
    targets.push_back(start == 0 ? object + kObjectPart : NodeChainRoot(g, start));
  }
  g.Write<u32>(node + kNodeTargetCount, static_cast<u32>(targets.size()));
  g.Write<u32>(node + kNodeWordB, g.Read<u32>(definition + kDefWordB));
  g.Write<u32>(node + kNodeWordA, g.Read<u32>(definition + kDefWordA));
  g.Write<u8>(node + kNodeListEnabled, g.Read<u8>(definition + kDefListEnabled));
  for (u32 i = 0; i < targets.size(); ++i) g.Write<u32>(node + kNodeTargets + 4 * i, targets[i]);
}

void RunFollowUp(Guest& g, u32 component, u32 definition, u32 node) {
  constexpr u32 kMatrix = 0, kContext = 64, kKeys = 96, kParams = 112, kZero = 112 + 96;
  GuestFrame frame(g, kZero + 16);
  const u32 at = frame.Locals();
  CopyWords(g, at + kMatrix, node + kNodeFollowMatrix, 64);
  const u32 record = g.Read<u32>(node + kNodeRecord);
  u32 second = record != 0 ? g.Read<u32>(record + 4) : 0;
  if ((g.CallAt<u32>(core::address::kIsKindOf, second, g.Call(guest::script::routine::Class140GetType)) & 0xFF) == 0) second = 0;
  const u32 context = at + kContext;
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(context + i, 0);
  g.Write<u32>(context, g.Read<u32>(component + kComponentOwner));
  g.Write<u32>(context + 4, second);
  g.Write<u32>(context + 16, at + kMatrix);
  g.Write<u8>(context + 24, 1);
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  const u32 params = at + kParams;
  g.Write<u64>(at + kZero, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, params, c, c, c, c, at + kZero, at + kZero);
  CopyWords(g, at + kKeys, definition + kDefKeyPair, 8);
  CopyWords(g, at + kKeys + 8, node + kNodeKeyPair, 8);
  if (const u32 pair = g.Call(guest::input::routine::LookupPairRecord, at + kKeys, at + kKeys + 8, 0u)) {
    g.Call(guest::input::routine::HandleLinkGetRangeB, params + 68, pair);
    g.Call(guest::input::routine::HandleLinkGetRangeA, params + 76, pair);
  }
  if (const u32 list = OwnedElement(g, definition + kDefElementList)) {
    g.Call(guest::script::routine::EvaluateEachInList, list, context, params);
  }
  g.Call(guest::script::routine::EvaluateFloatElement, definition + kDefFloatHolder, context, params);
}

}  // namespace

// Copies the target's matrix into the driven node, gathers the target list
// and runs the follow-up elements, then the ramp step. Nothing without a
// driven node.
void TrackTargetComponentUpdate(Guest& g, u32 component, s32 step) {
  const u32 node = g.Read<u32>(component + kTrackNode);
  if (node == 0) return;
  const u32 definition = g.Read<u32>(component + kComponentDefinition);
  TrackTargetMatrix(g, component, node);
  GatherTargets(g, definition, node);
  if (g.Read<u8>(definition + kDefListEnabled) != 0 && g.Read<u8>(node + kNodeFollowUp) != 0) {
    RunFollowUp(g, component, definition, node);
  }
  g.Call(guest::script::routine::RampRecordUpdate, component, static_cast<u32>(step));
}
GUEST_FUNCTION(0x82244C90, TrackTargetComponentUpdate);

namespace {

constexpr u32 kInstanceKey = 8;        // ElementRef
constexpr u32 kInstanceSelector = 32;  // ObjectSelector

}  // namespace

// (parameter, context, type): the group's instance for the key, when it is
// of the type.
u32 InstanceRefParamGetTarget(Guest& g, u32 param, u32 context, u32 type) {
  const u32 group = g.Call(guest::script::routine::ResolveObjectSelector, param + kInstanceSelector, context);
  if (group == 0) return 0;
  GuestFrame frame(g, 8);
  const u32 value = frame.Locals();
  g.Write<u64>(value, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, param + kInstanceKey, value);
  const u32 instance = LookUpInstance(g, group, value);
  return (g.CallAt<u32>(core::address::kIsKindOf, instance, type) & 0xFF) != 0 ? instance : 0;
}
GUEST_FUNCTION(0x822448B0, InstanceRefParamGetTarget);

// (parameter, object): stores the object as the active group's instance for
// the key.
void InstanceRefParamSetTarget(Guest& g, u32 param, u32 object) {
  const u32 group = g.Call(guest::script::routine::ResolveObjectSelector, param + kInstanceSelector, 1u);
  if (group == 0 || (g.Call(guest::script::routine::IsObjectActive, group) & 0xFF) == 0) return;
  GuestFrame frame(g, 8);
  const u32 value = frame.Locals();
  g.Write<u64>(value, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, param + kInstanceKey, value);
  g.Call(guest::script::routine::SetGroupInstance, group, value, object);
}
GUEST_FUNCTION(0x82244948, InstanceRefParamSetTarget);

}  // namespace corvale::guest::script::flow
