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

// Every component: its owner and definition.
struct Component {
  u8 pad0[4];
  be<u32> owner;
  be<u32> definition;
};
GUEST_OFFSET(Component, owner, 4);
GUEST_OFFSET(Component, definition, 8);
// The forwarding component (ForwardComponentB).
struct ForwardComponent {
  // The same component address is read through both this struct and Component, so this padding
  // covers the owner at +4 and the definition at +8.
  u8 pad0[56];
  be<u32> target;
};
GUEST_OFFSET(ForwardComponent, target, 56);
// The positioning component and its definition.
struct PositioningComponent {
  u8 pad0[56];
  be<u32> target_b;  // ObjectHandle, mode 2
  be<u32> target_a;  // ObjectHandle, mode 1
  // Only 1, 2 and 3 place anything; with any other value the update returns after its tick call.
  be<u16> mode;
  be<s16> attach_point;
};
GUEST_OFFSET(PositioningComponent, target_b, 56);
GUEST_OFFSET(PositioningComponent, target_a, 60);
GUEST_OFFSET(PositioningComponent, mode, 64);
GUEST_OFFSET(PositioningComponent, attach_point, 66);
struct PositioningDefinition {
  u8 pad0[20];
  // Signed, so a definition can hold a negative index to name no entry.
  s8 entry_index;
};
GUEST_OFFSET(PositioningDefinition, entry_index, 20);
// The tracking component.
struct TrackingComponent {
  u8 pad0[12];
  be<u32> node;
  u8 pad16[20];
  be<u32> target_b;  // ObjectHandle, mode 1
  be<u32> target_a;  // ObjectHandle, mode 0
  be<u16> mode;
  be<s16> attach_point;
};
GUEST_OFFSET(TrackingComponent, node, 12);
GUEST_OFFSET(TrackingComponent, target_b, 36);
GUEST_OFFSET(TrackingComponent, target_a, 40);
GUEST_OFFSET(TrackingComponent, mode, 44);
GUEST_OFFSET(TrackingComponent, attach_point, 46);
// The tracking component's definition.
struct TrackingDefinition {
  u8 pad0[128];
  // Gates two things in the update: whether the target list is gathered, and whether the follow-up
  // may run.
  u8 list_enabled;
  u8 pad129[3];
  be<u32> word_a;
  u8 float_holder[28];
  be<u32> element_list;
  be<u32> word_b;
  be<u32> key_pair[2];
  be<u32> selectors;  // counted array of ObjectSelectors
};
GUEST_OFFSET(TrackingDefinition, list_enabled, 128);
GUEST_OFFSET(TrackingDefinition, word_a, 132);
GUEST_OFFSET(TrackingDefinition, float_holder, 136);
GUEST_OFFSET(TrackingDefinition, element_list, 164);
GUEST_OFFSET(TrackingDefinition, word_b, 168);
GUEST_OFFSET(TrackingDefinition, key_pair, 172);
GUEST_OFFSET(TrackingDefinition, selectors, 180);
// The driven node.
struct DrivenNode {
  u8 pad0[400];
  u8 matrix[64];
  u8 pad464[144];
  u8 list_enabled;
  u8 pad609[3];
  be<u32> word_a;
  u8 follow_up;
  u8 pad617[23];
  u8 follow_matrix[64];
  be<u32> record;
  be<u32> key_pair[2];
  // Set to 1 after a matrix has been copied. The tracking update does not reset it when a target
  // is gone, so the last copied matrix then stays marked as valid.
  u8 matrix_valid;
  u8 pad717[3];
  be<u32> word_b;
  be<u32> target_count;
  // Declared with one element but used as a trailing array: target i sits at 728 + 4 * i, so the
  // third one is at +736.
  be<u32> targets[1];  // target_count words
};
GUEST_OFFSET(DrivenNode, matrix, 400);
GUEST_OFFSET(DrivenNode, list_enabled, 608);
GUEST_OFFSET(DrivenNode, word_a, 612);
GUEST_OFFSET(DrivenNode, follow_up, 616);
GUEST_OFFSET(DrivenNode, follow_matrix, 640);
GUEST_OFFSET(DrivenNode, record, 704);
GUEST_OFFSET(DrivenNode, key_pair, 708);
GUEST_OFFSET(DrivenNode, matrix_valid, 716);
GUEST_OFFSET(DrivenNode, word_b, 720);
GUEST_OFFSET(DrivenNode, target_count, 724);
GUEST_OFFSET(DrivenNode, targets, 728);
// Node parts and their entries.
constexpr u32 kPartEntries = 684 - offsetof(WorldObject, part);  // u32: 32-byte node entries
constexpr u32 kNodeEntrySize = 32;
constexpr u32 kNodeEntryFlags = 24;  // u16
constexpr u32 kNodeEntryPlaced = 0x4;
constexpr u32 kPartChainStart = 548;  // of the object
constexpr u32 kNodeParent = 372;

// Copies whole 32-bit words in ascending order, so a float's bit pattern passes through unchanged.
// The size should be a multiple of 4, since 6 would copy 8 bytes; the callers here pass 8, 16 and
// 64.
void CopyWords(const Guest& g, u32 to, u32 from, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// The attach point's 4x4 matrix of an object's part, into `out`.
void AttachPointMatrix(Guest& g, u32 object, s16 point, u32 out) {
  // The virtual call goes to the part inside the object, not to the object. The point is
  // sign-extended on the way, so -1 arrives as 0xFFFFFFFF and not as 0x0000FFFF.
  g.CallVirtual(object + offsetof(WorldObject, part), kSlotPartMarkerFrame, static_cast<u32>(static_cast<s32>(point)), out);
}

}  // namespace

// The last node of a chain linked through +372 (30,000 links at most).
u32 NodeChainRoot(Guest& g, u32 node) {
  for (u32 steps = 0; node != 0; ++steps) {
    const u32 parent = g.Read<u32>(node + kNodeParent);
    if (parent == 0) return node;
    // Tested after the end-of-chain test, so a chain with exactly kMaxWalkSteps links still gives
    // its true last node. Past that the walk gives the node it has reached, which keeps a cycle
    // from hanging the frame.
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: a node chain stopped at its bound (a cycle or a broken ring)");
      return node;
    }
    node = parent;
  }
  // Reached only when the caller passed 0, because the loop moves on to non-zero parents alone.
  return node;
}

// The tick call comes first, then the constraint step, which rebuilds the target matrix and pushes
// it on the owner node's blend stack. The step count goes to the tick call only.
void ForwardComponentAUpdate(Guest& g, u32 component, s32 step) {
  g.Call(guest::script::routine::TickOwnerHookSlot, component, static_cast<u32>(step));
  g.Call(guest::script::routine::ApplyConstraintTarget, component);
}
GUEST_FUNCTION(0x822450A8, ForwardComponentAUpdate);

void ForwardComponentBUpdate(Guest& g, u32 component, s32 step) {
  g.Call(guest::script::routine::TickOwnerHookSlot, component, static_cast<u32>(step));
  // Read after the tick call, so the target used is the one the field holds once that call has
  // returned. Zero means there is nothing to forward to.
  if (const u32 target = g.Read<u32>(component + offsetof(ForwardComponent, target))) {
    g.Call(guest::script::routine::CollectBatchHits, target, g.Read<u32>(component + offsetof(Component, owner)), static_cast<u32>(step));
  }
}
GUEST_FUNCTION(0x822452F0, ForwardComponentBUpdate);

// Places the owner's node entry that the definition names: at a target's
// attach point (mode 1), at a target's position (mode 2) or ahead of the
// owner's own attach point (mode 3). An owner without node entries or a
// negative entry index places nothing.
void PositionNodeComponentUpdate(Guest& g, u32 component, s32 step) {
  g.Call(guest::script::routine::TickOwnerHookSlot, component, static_cast<u32>(step));
  const u32 owner = g.Read<u32>(component + offsetof(Component, owner));
  const s8 index = g.Read<s8>(g.Read<u32>(component + offsetof(Component, definition)) + offsetof(PositioningDefinition, entry_index));
  // kPartEntries has the part's offset already subtracted, so this sum is simply owner + 684.
  const u32 entries = g.Read<u32>(owner + offsetof(WorldObject, part) + kPartEntries);
  const u16 mode = g.Read<u16>(component + offsetof(PositioningComponent, mode));
  // This must come before the entry address is formed: a negative index cast to u32 would point
  // far outside the table. Index 3, for example, gives entries + 96.
  if (entries == 0 || index < 0 || mode < 1 || mode > 3) return;
  const u32 entry = entries + kNodeEntrySize * static_cast<u32>(index);
  const s16 point = g.Read<s16>(component + offsetof(PositioningComponent, attach_point));
  GuestFrame frame(g, 64);
  const u32 m = frame.Locals();
  if (mode == 3) {
    AttachPointMatrix(g, owner, point, m);
    const float reach = g.Read<float>(guest::core::title::kMathConstFarDistance);
    // Computes row 3 + reach * row 1 of the attach point's matrix, in all four lanes. With row 3
    // starting (5, 2, 7) and row 1 starting (0, 1, 0), the entry starts (5, 2 + reach, 7).
    for (u32 lane = 0; lane < 4; ++lane) {
      const float ahead = reach * g.Read<float>(m + 16 + 4 * lane);
      g.Write<float>(entry + 4 * lane, g.Read<float>(m + 48 + 4 * lane) + ahead);
    }
  } else {
    const u32 target = LiveObject(g, g.Read<u32>(component + (mode == 1 ? offsetof(PositioningComponent, target_a) : offsetof(PositioningComponent, target_b))));
    if (target == 0) {
      // The component falls back to the values (0, 0) with no target. The
      // call names no snap byte: it is taken as clear, so that the entry's
      // kept copies (+16, +20) stay as they were while the update keeps
      // finding no target, frame after frame.
      const float c = g.Read<float>(guest::core::title::kFloatZero);
      // Besides the two values, Class270SetValues writes 0 to this component's mode and both
      // target handles and clears the entry's 0x4 flag. Later updates therefore stop at the mode
      // test until a target is set again. The return below keeps the flag from being set once
      // more.
      g.Call(guest::script::routine::Class270SetValues, component, c, c, u8{0});
      return;
    }
    if (mode == 1) {
      AttachPointMatrix(g, target, point, m);
      // Only row 3 of the matrix, its translation, is taken; the rotation is not used.
      CopyWords(g, entry, m + 48, 16);
    } else {
      CopyWords(g, entry, target + offsetof(MatrixTarget, matrix[12]), 16);
    }
  }
  // Set last, once the four position words are in place, and ORed in so that the other flags
  // survive: 0x1 becomes 0x5. SetNodeEntryFirstValue and SetNodeEntrySecondValue test this bit to
  // know that the words held a position, and then zero the value they are not setting.
  g.Write<u16>(entry + kNodeEntryFlags, g.Read<u16>(entry + kNodeEntryFlags) | kNodeEntryPlaced);
}
GUEST_FUNCTION(0x822450E0, PositionNodeComponentUpdate);

namespace {

// Each early return leaves the node's matrix and its valid byte as they were, so a lost target
// freezes the node at its last matrix.
void TrackTargetMatrix(Guest& g, u32 component, u32 node) {
  const u16 mode = g.Read<u16>(component + offsetof(TrackingComponent, mode));
  if (mode == 0) {
    const u32 target = LiveObject(g, g.Read<u32>(component + offsetof(TrackingComponent, target_a)));
    // A target whose attachment is still pending is skipped for this frame, just like a dead one.
    if (target == 0 || (g.Read<u32>(target + offsetof(WorldObject, flags)) & kFlagAttachPending) != 0) return;
    GuestFrame frame(g, 64);
    AttachPointMatrix(g, target, g.Read<s16>(component + offsetof(TrackingComponent, attach_point)), frame.Locals());
    CopyWords(g, node + offsetof(DrivenNode, matrix), frame.Locals(), 64);
  } else if (mode == 1) {
    const u32 target = LiveObject(g, g.Read<u32>(component + offsetof(TrackingComponent, target_b)));
    if (target == 0) return;
    CopyWords(g, node + offsetof(DrivenNode, matrix), target + offsetof(MatrixTarget, matrix), 64);
  } else {
    return;
  }
  g.Write<u8>(node + offsetof(DrivenNode, matrix_valid), 1);
}

void GatherTargets(Guest& g, u32 definition, u32 node) {
  if (g.Read<u8>(definition + offsetof(TrackingDefinition, list_enabled)) == 0) {
    g.Write<u8>(node + offsetof(DrivenNode, list_enabled), 0);
    g.Write<u32>(node + offsetof(DrivenNode, word_a), 0);
    g.Write<u32>(node + offsetof(DrivenNode, word_b), 0);
    // A count of 0 is enough to empty the list; the old target words stay in memory behind it.
    g.Write<u32>(node + offsetof(DrivenNode, target_count), 0);
    return;
  }
  // Collected here first, so the node keeps its previous list until every selector has been
  // resolved.
  std::vector<u32> targets;
  const u32 selectors = g.Read<u32>(definition + offsetof(TrackingDefinition, selectors));
  for (u32 i = 0, count = core::CountedArrayCount(g, selectors); i < count; ++i) {
    const u32 object = g.Call(guest::script::routine::ResolveObjectSelector, selectors + 8 * i, 1u);
    // Unresolved selectors leave no gap: if the second of four gives no object, the count is 3 and
    // the fourth selector's target lands at index 2. A target's index is thus not its selector's
    // index. Duplicates are kept.
    if (object == 0) continue;
    const u32 start = g.Read<u32>(object + kPartChainStart);
    // An object with no chain start stands for itself through its own part; otherwise the last
    // node of its chain is stored.
    targets.push_back(start == 0 ? object + offsetof(WorldObject, part) : NodeChainRoot(g, start));
  }
  g.Write<u32>(node + offsetof(DrivenNode, target_count), static_cast<u32>(targets.size()));
  g.Write<u32>(node + offsetof(DrivenNode, word_b), g.Read<u32>(definition + offsetof(TrackingDefinition, word_b)));
  g.Write<u32>(node + offsetof(DrivenNode, word_a), g.Read<u32>(definition + offsetof(TrackingDefinition, word_a)));
  g.Write<u8>(node + offsetof(DrivenNode, list_enabled), g.Read<u8>(definition + offsetof(TrackingDefinition, list_enabled)));
  for (u32 i = 0; i < targets.size(); ++i) g.Write<u32>(node + offsetof(DrivenNode, targets) + 4 * i, targets[i]);
}

void RunFollowUp(Guest& g, u32 component, u32 definition, u32 node) {
  // Byte offsets in one scratch frame: the matrix takes 0 to 63, the 28-byte context starts at 64,
  // the two key pairs at 96, the 96-byte parameter record at 112 and the zero source at 208.
  constexpr u32 kMatrix = 0, kContext = 64, kKeys = 96, kParams = 112, kZero = 112 + 96;
  GuestFrame frame(g, kZero + 16);
  const u32 at = frame.Locals();
  CopyWords(g, at + kMatrix, node + offsetof(DrivenNode, follow_matrix), 64);
  const u32 record = g.Read<u32>(node + offsetof(DrivenNode, record));
  u32 second = record != 0 ? g.Read<u32>(record + 4) : 0;
  // Only the low byte of the result counts. An object of another type is treated as absent, so the
  // context never carries it.
  if ((g.CallAt<u32>(core::address::kIsKindOf, second, g.Call(guest::script::routine::Class140GetType)) & 0xFF) == 0) second = 0;
  const u32 context = at + kContext;
  // All 28 bytes are cleared first because only +0, +4, +16 and +24 are filled below; the rest
  // must read as 0.
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(context + i, 0);
  g.Write<u32>(context, g.Read<u32>(component + offsetof(Component, owner)));
  g.Write<u32>(context + 4, second);
  // The context points at the copy in this frame, so it is valid only until this method returns.
  g.Write<u32>(context + 16, at + kMatrix);
  g.Write<u8>(context + 24, 1);
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  const u32 params = at + kParams;
  g.Write<u64>(at + kZero, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, params, c, c, c, c, at + kZero, at + kZero);
  CopyWords(g, at + kKeys, definition + offsetof(TrackingDefinition, key_pair), 8);
  CopyWords(g, at + kKeys + 8, node + offsetof(DrivenNode, key_pair), 8);
  // Looks up a record by the definition's pair and the node's pair. Without one, the parameters
  // keep their initial values; with one, its ranges overwrite +68 and +76, which is why the record
  // is initialised earlier.
  if (const u32 pair = g.Call(guest::input::routine::LookupPairRecord, at + kKeys, at + kKeys + 8, 0u)) {
    g.Call(guest::input::routine::HandleLinkGetRangeB, params + 68, pair);
    g.Call(guest::input::routine::HandleLinkGetRangeA, params + 76, pair);
  }
  if (const u32 list = OwnedElement(g, definition + offsetof(TrackingDefinition, element_list))) {
    g.Call(guest::script::routine::EvaluateEachInList, list, context, params, 0u, 0u);
  }
  // Runs even when there is no element list, and after it when there is one, with the same context
  // and parameters.
  g.Call(guest::script::routine::EvaluateFloatElement, definition + offsetof(TrackingDefinition, float_holder), context, params);
}

}  // namespace

// Copies the target's matrix into the driven node, gathers the target list
// and runs the follow-up elements, then the ramp step. Nothing without a
// driven node.
void TrackTargetComponentUpdate(Guest& g, u32 component, s32 step) {
  const u32 node = g.Read<u32>(component + offsetof(TrackingComponent, node));
  // This return also skips the ramp step at the end.
  if (node == 0) return;
  const u32 definition = g.Read<u32>(component + offsetof(Component, definition));
  TrackTargetMatrix(g, component, node);
  GatherTargets(g, definition, node);
  // The node's follow-up byte alone is not enough: the definition must have its list enabled too.
  // The targets are gathered before this, so the follow-up runs with the node's list up to date.
  if (g.Read<u8>(definition + offsetof(TrackingDefinition, list_enabled)) != 0 && g.Read<u8>(node + offsetof(DrivenNode, follow_up)) != 0) {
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
  // Cleared so that the key has a defined value whatever the evaluation writes.
  g.Write<u64>(value, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, param + kInstanceKey, value);
  const u32 instance = LookUpInstance(g, group, value);
  // A failed lookup gives 0 on either branch, so callers need to test for 0 only.
  return (g.CallAt<u32>(core::address::kIsKindOf, instance, type) & 0xFF) != 0 ? instance : 0;
}
GUEST_FUNCTION(0x822448B0, InstanceRefParamGetTarget);

// (parameter, object): stores the object as the active group's instance for
// the key.
void InstanceRefParamSetTarget(Guest& g, u32 param, u32 object) {
  // Resolved with the fixed context 1, whereas the getter uses its caller's context.
  const u32 group = g.Call(guest::script::routine::ResolveObjectSelector, param + kInstanceSelector, 1u);
  // An inactive group ends the call before the key is evaluated, and nothing is stored.
  if (group == 0 || (g.Call(guest::script::routine::IsObjectActive, group) & 0xFF) == 0) return;
  GuestFrame frame(g, 8);
  const u32 value = frame.Locals();
  g.Write<u64>(value, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, param + kInstanceKey, value);
  // The object is passed on without a type test; the type is checked when the getter reads it
  // back.
  g.Call(guest::script::routine::SetHandleCell, group, value, object);
}
GUEST_FUNCTION(0x82244948, InstanceRefParamSetTarget);

}  // namespace corvale::guest::script::flow
