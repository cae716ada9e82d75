// Overrides of tracked-element subclasses that extend the base snapshot, two
// float channels read through a handle target and their bit-stream sync, the
// pointer test of a whole subtree, the layout of an element's children, and
// the sized loads of three definition levels.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/model/model.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kDefinition = 12, kFlags = 24, kFirstChild = 28, kNext = 36, kOpacity = 176;
constexpr u32 kMatrixBytes = 64;

void CopyWord(Guest& g, u32 element, u32 to, u32 from) { g.Write<u32>(element + to, g.Read<u32>(element + from)); }

}  // namespace

// The live pairs at +304/+308 and +320/+324 are each kept eight bytes further on, once the base
// snapshot is taken.
void DoublePairElementCommitSnapshot(Guest& g, u32 element) {
  g.Call(routine::TrackedElementCommitSnapshot, element);
  CopyWord(g, element, 312, 304), CopyWord(g, element, 316, 308);
  CopyWord(g, element, 328, 320), CopyWord(g, element, 332, 324);
}

// The single float at +304 is kept at +308, and the pair at +312/+316 at +320/+324. The
// double-pair element uses some of these offsets for other values, so the two layouts cannot share
// constants.
void SplitFloatElementCommitSnapshot(Guest& g, u32 element) {
  g.Call(routine::TrackedElementCommitSnapshot, element);
  CopyWord(g, element, 308, 304);
  CopyWord(g, element, 320, 312), CopyWord(g, element, 324, 316);
}

// A linked element whose node changed (0x400) or whose subtree did (0x2000)
// has its node refreshed, and this element's own change mark goes.
void LinkedNodeElementCommitSnapshot(Guest& g, u32 element) {
  // The linked element's node sits inside it at +112, so the flags word at +136 is the node's own
  // +24, the place kFlags has in an element.
  constexpr u32 kLinked = 304, kNode = 112, kNodeFlags = 136, kNodeChanged = 0x400, kSubtreeChanged = 0x2000;
  g.Call(routine::TrackedElementCommitSnapshot, element);
  const u32 linked = g.Read<u32>(element + kLinked);
  if (linked == 0 || (g.Read<u32>(linked + kNodeFlags) & (kNodeChanged | kSubtreeChanged)) == 0) return;
  g.Call(guest::script::routine::RefreshSubtree, linked + kNode);
  // The flags are read after the refresh, so a bit it changed is kept. The base snapshot was taken
  // earlier and still holds the mark if it was set.
  g.Write<u32>(element + kFlags, g.Read<u32>(element + kFlags) & ~kSubtreeChanged);
}

// Each channel reads its selector at +200 or +204, turns it into a kind and stores the value at
// +312 or +316. The width-fixed bit holds channel 0 and the height-fixed bit channel 1; a held
// channel keeps its value.
void HandleFloatElementUpdateChannels(Guest& g, u32 element) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  const u32 flags = g.Read<u32>(element + kFlags);
  for (u32 channel = 0; channel < 2; ++channel) {
    if ((flags & (channel == 0 ? kElementWidthFixed : kElementHeightFixed)) != 0) continue;
    const u32 target = guest::core::ResolveHandle(g, g.Read<u32>(element + 304));
    const float selector = g.Read<float>(definition + 200 + 4 * channel);
    const u32 kind = static_cast<u32>(g.Call(guest::script::routine::FloatLevelIndex, selector));
    // The channel pair at +312 is the value array and the channel its index,
    // so a selector of kind 0 keeps the channel's own value.
    const u32 value = element + 312 + 4 * channel;
    g.Write<float>(value, g.Call(routine::TrackedElementReadFloatSource, element, kind, channel, element + 312, target));
  }
}

// The object reference goes first, then both channels as one vector. A bit stream carries no field
// names, so HandleFloatElementReadSync must take them in this same order.
void HandleFloatElementWriteSync(Guest& g, u32 element, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, element + 304, Ptr<guest::core::BitStream>(stream));
  g.Call(guest::script::routine::BitSyncWriteVec2, element + 312, stream, 0, 0, u8{0});
}

void HandleFloatElementReadSync(Guest& g, u32 element, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, element + 304, Ptr<guest::core::BitStream>(stream));
  g.Call(guest::script::routine::BitSyncReadVec2, element + 312, stream, 0, 0, u8{0});
}

// After the element level come a word, the handle target and the two selectors that
// HandleFloatElementUpdateChannels reads. The base level is given the stream itself, the handle
// target the block's reader.
void HandleDefinitionLoadSized(Guest& g, u32 definition, u32 stream) {
  SizedBlock block(g, stream, 8);
  g.Call(routine::ElementDefinitionLoadSized, definition, stream);
  block.Trace(g.Read<u32>(definition + 192));
  g.Call(guest::core::routine::SerializeHandleTarget, definition + 196, block.reader());
  block.Trace(g.Read<u32>(definition + 200));
  block.Trace(g.Read<u32>(definition + 204));
}

void HandleListDefinitionLoadSized(Guest& g, u32 definition, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(routine::ElementDefinitionLoadSized, definition, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, definition + 192, block.reader());
  g.Call(guest::core::routine::LoadPolymorphicArray, definition + 196, block.reader());
}

// This level has no fields of its own; its block only wraps the size level, which opens another
// block inside it.
void WrappedDefinitionLoadSized(Guest& g, u32 definition, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(routine::SizeDefinitionLoadSized, definition, stream);
}

// An inactive element, or one whose opacity times the inherited factor is exactly zero, cuts off
// its whole subtree. Opacity 0.5 under a factor of 0.5 hands 0.25 to the children.
void TrackedElementTestPointersTree(Guest& g, u32 element, u32 parent_matrix, float factor) {
  if ((g.Read<u32>(element + kFlags) & kElementActive) == 0) return;
  const float s = g.Read<float>(element + kOpacity) * factor;
  if (s == g.Read<float>(guest::core::title::kFloatZero)) return;
  GuestFrame frame(g, 2 * kMatrixBytes);
  const u32 local = frame.Locals(), combined = local + kMatrixBytes;
  // Computing the local matrix also clears the element's matrix-dirty mark.
  g.Call(routine::TrackedElementComputeLocalMatrix, local, element, u8{1});
  // Vectors are rows here, so the local matrix comes first; swapped, the parent's transform would
  // be applied before the element's own.
  g.Call(guest::math::routine::Mat44MultiplyAffine, combined, local, parent_matrix);
  g.Call(routine::TrackedElementTestPointers, element, combined);
  // Each child's slot 24 comes back here one level deeper.
  const ElementDepthGuard depth;
  // The element itself has been tested by now, so the depth cap drops only its children.
  if (!depth.within()) return;
  // `combined` lives in this call's frame: a child may use it during the call but must not keep
  // its address.
  ForEachElementChild(g, element, [&](u32 child) { g.CallVirtual(child, 24, combined, s); });
}

// Marks are cleared after each axis, so axis 1 lays out every child even
// when all of them came in marked (the driver of the layout pass works this
// way; only axis 0 then calls nothing).
void TrackedElementLayoutChildren(Guest& g, u32 element) {
  for (u32 axis = 0; axis < 2; ++axis) {
    ForEachElementChild(g, element, [&](u32 child) {
      // Laying out one child can first lay out a sibling it is anchored to, which marks that
      // sibling; the check keeps it from being done twice on one axis.
      if ((g.Read<u32>(child + kFlags) & kElementLaidOut) == 0) g.Call(routine::TrackedElementLayoutAxis, child, axis);
    });
    // The marks go in a second walk because a later child may be anchored to an earlier one; if
    // they were cleared in the first walk, the earlier one would be laid out again.
    ForEachElementChild(g, element, [&](u32 child) {
      g.Write<u32>(child + kFlags, g.Read<u32>(child + kFlags) & ~kElementLaidOut);
    });
  }
}

// In a run mode other than 1 the node gets the caller's argument as it is. In mode 1 the argument
// is unused: the node gets an event record made from this element, and the switch slot is handled
// around that run.
void SwitchingElementRun(Guest& g, u32 element, u32 argument) {
  constexpr u32 kNode = 112, kSlot = 444, kRunSlot = 20, kRecordBytes = kElementEventRecordBytes;
  const u32 node = element + kNode;
  if (g.Read<u32>(guest::core::title::kScriptRunMode) != 1) {
    g.CallVirtual(node, kRunSlot, argument);
    return;
  }
  GuestFrame frame(g, 2 * kRecordBytes + 4 + sizeof(FloatParamRecord) + 32);
  const u32 first = frame.Locals(), second = first + kRecordBytes, params = second + kRecordBytes + 4;
  const u32 zeros = params + sizeof(FloatParamRecord);
  WriteElementEventRecord(g, first, element);
  // The slot's linked word is refreshed before the node runs and the pending switch applied after
  // it. The switch gets a record of its own, so whatever the run does to the first record does not
  // reach it.
  g.Call(routine::RefreshLinkedWord, element + kSlot);
  g.CallVirtual(node, kRunSlot, first);
  InitElementFloatParams(g, params, zeros, g.Read<float>(guest::core::title::kFloatZero));
  WriteElementEventRecord(g, second, element);
  g.Call(guest::script::routine::SwitchSlotApplyPending, element + kSlot, second, params);
}

GUEST_FUNCTION(0x821A9B78, SwitchingElementRun);

namespace {
// The script element's base execute step, whose result nobody reads.
void ScriptElementExecuteBase(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kInfo, "corvale: a script element's base execute step is not translated yet; nothing done");
}
GUEST_HOST_LEAST_FORM(ScriptElementExecuteBase, "asked for by the unary element classes' linked node element, whose execute runs it first (each override there names its base); the script object model core names it (element, argument) but gives neither its address nor its body, nor the slot the linked element's execute overrides; the linked element is a tracked element (BaseClassA, one registration 0x1EC64893), so its base is a tracked element virtual: searched by name, by the execute slot 13 of the element classes (the ops' executes take the op alone and answer a float; Class119's, which passes a second word on, is an op's own), by the tracked element virtual slots the pieces give (17, 19, 20, 22, 24 to 27, 30 to 34, 36, 37: a vector, events, the node run, activation, pointer test, flag changes, bounds, draw, refresh, packing, text, draw record), and by the script object model core's tree-node routines: the nearest is the child-ring pass 0x8216BC50, which runs slot 20 (the slot the switching element's node is run through with an event record) on every child, but it takes the node alone and hands the children no argument, while the linked execute hands its argument on, and no piece says the linked execute is slot 20 (the subtree refresh 0x8216BFA8 runs slot 33); the empty virtual bodies 0x8216BD5C, 0x8216BDAC and 0x8216BE00 among the tree-node routines are named for no class or slot; also searched by the linked element +304 and its node +112: none is said to be the base of this execute");
}  // namespace

// (element, argument): the base step, then the linked switching element's
// run with the same argument when there is one.
void LinkedNodeElementExecute(Guest& g, u32 element, u32 argument) {
  constexpr u32 kLinked = 304;
  ScriptElementExecuteBase(g, element, argument);
  // The argument reaches the linked node only outside run mode 1; in mode 1 SwitchingElementRun
  // puts its own record in its place.
  if (const u32 linked = g.Read<u32>(element + kLinked)) g.Call(routine::SwitchingElementRun, linked, argument);
}
GUEST_FUNCTION(0x821A9ED0, LinkedNodeElementExecute);
GUEST_FUNCTION(0x821A86B0, DoublePairElementCommitSnapshot);
GUEST_FUNCTION(0x821A8860, SplitFloatElementCommitSnapshot);
GUEST_FUNCTION(0x821A9F10, LinkedNodeElementCommitSnapshot);
GUEST_FUNCTION(0x821A8780, HandleFloatElementUpdateChannels);
GUEST_FUNCTION(0x821A88A8, HandleFloatElementWriteSync);
GUEST_FUNCTION(0x821A8900, HandleFloatElementReadSync);
GUEST_FUNCTION(0x821A8700, HandleDefinitionLoadSized);
GUEST_FUNCTION(0x821A9E60, HandleListDefinitionLoadSized);
GUEST_FUNCTION(0x821A8658, WrappedDefinitionLoadSized);
GUEST_FUNCTION(0x821AAD20, TrackedElementTestPointersTree);
GUEST_FUNCTION(0x821AAC98, TrackedElementLayoutChildren);

}  // namespace corvale::guest::script::elements
