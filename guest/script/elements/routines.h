#pragma once

// Declarations of the routines that the element classes' own code calls by
// name and that no other folder declares.
#include "guest/kit/routine.h"

namespace corvale::guest::core {
struct HandleRef;
}  // namespace corvale::guest::core

namespace corvale::guest::script::elements::routine {

// The copy of the float-pair level of the tracked elements (ClassC3E82354):
// the base block, then the floats +304..+316; (this, source) -> this.
GUEST_ROUTINE(ClassC3E82354Assign, 0x821D35F8, u32(u32, u32));

// Class194's constructor (object, owner) -> the object: its four empty
// entries; its destructor body (object).
GUEST_ROUTINE(Class194Construct, 0x821AB210, u32(u32, u32));
GUEST_ROUTINE(Class194DestroyBody, 0x821AB620, void(u32));

// (target node) -> 1 when the node may settle now: its target is live, it is
// not settled, all its children are and no ancestor is. The screen's focus
// asks it of a widget (its low byte: the widget may take the focus).
GUEST_ROUTINE(TargetNodeCanSettle, 0x8219AC98, u32(u32));

// Element paths and bound state on bit streams: (stream, object or 0);
// (object, stream); (bound record, stream); (reference record, stream)
// twice, its object reference and words +8 and +12; (pending entry, stream)
// twice.
GUEST_ROUTINE(WriteElementPath, 0x82220938, void(u32, u32));
GUEST_ROUTINE(WriteElementPathSteps, 0x822208B8, void(u32, u32));
GUEST_ROUTINE(Class7ABC85D2ReadStateDelta, 0x82220AA8, void(u32, u32));
GUEST_ROUTINE(WriteEntryKey, 0x821A9900, void(u32, u32));
GUEST_ROUTINE(ReadEntryKey, 0x821A9960, void(u32, u32));
// (out pair, handle reference) -> out[1]: {the reference's live object or 0,
// its key's low half, or -1 without an object} (HandleRef::ToObjectAndIndex).
GUEST_ROUTINE(ResolveHandlePair, 0x8217BF10, s32(u32, u32));
// (owner, bit stream): the owner's +92 element array, its count and per
// element a presence bit and the element's own state write (slot 13) or
// read (slot 14); the read answers 0 where the stream disagrees with the
// owner's array.
GUEST_ROUTINE(WriteElementArray, 0x8217CDD0, void(u32, u32));
GUEST_ROUTINE(ReadElementArray, 0x8217CE88, u32(u32, u32));
// (destination, source) -> destination: the link record's copy (Class181's):
// its name, id and link, then its owned array cloned.
GUEST_ROUTINE(LinkRecordAssign, 0x821A4490, u32(u32, u32));
GUEST_ROUTINE(PendingEntryWriteBits, 0x82228AC8, void(u32, u32));
GUEST_ROUTINE(PendingEntryReadBits, 0x82228B60, void(u32, u32));
GUEST_ROUTINE(PendingEntryQueueWriteBits, 0x82228BF8, void(u32, u32));
GUEST_ROUTINE(PendingEntryQueueReadBits, 0x82228C58, void(u32, u32));  // ReadEntryList
// Handler trees (Class132): (handler), out of its owner's ring and its
// root's id table, its owner cleared; (element, other, link slot 0 or 1) ->
// 1 when the other may fill the slot; (element, link slot), cleared when its
// element is gone or not allowed; (handler, root object), stored in the
// subtree.
GUEST_ROUTINE(Class132RemoveFromParent, 0x821AA960, void(u32));
GUEST_ROUTINE(SlotLinkElementIsLinkAllowed, 0x821AAA08, u32(u32, u32, u32));
GUEST_ROUTINE(SlotLinkElementValidateSlot, 0x821AAAA0, void(u32, u32));
GUEST_ROUTINE(Class132PropagateRoot, 0x821D59A8, void(u32, u32));
// (handler, argument): the handler reset, its two bindings resolved again,
// then each child's set-up (slot 6) with (argument, 1).
GUEST_ROUTINE(Class132SetupTree, 0x8220C7D8, void(u32, u32));
// Class512's sized load, the element base part of two element classes'
// (object, stream handle), and the base bounds update (object).
GUEST_ROUTINE(Class512LoadSized, 0x821D52D0, void(u32, u32));
GUEST_ROUTINE(ElementBoundsBaseUpdate, 0x821D56A0, void(u32));  // AddHalfExtentBounds
// The list element's destructor body (element).
GUEST_ROUTINE(Class9313D8A8DestroyBody, 0x821D3718, void(u32));
// FloatPairRecord::Load (DefinitionBase::Load, the definitions' shared
// versioned load): (record, stream handle, heap) -> 1 when read.
GUEST_ROUTINE(FloatPairRecordLoad, 0x822299F0, u32(u32, u32, u32));
// AttachChild (Class132::AddChild): (parent, child), the child moved into the
// parent's child ring and given the parent's owner.
GUEST_ROUTINE(AttachChild, 0x8220C878, void(u32, u32));

// (parent, child): moves the child into the parent's child ring and the
// parent's slot table.
GUEST_ROUTINE(BaseClassAAddChild, 0x821D5EE0, void(u32, u32));

// (holder, reference pair, type, index) -> 1 when the text reference
// holder's reference or one of its texts changed.
GUEST_ROUTINE(ResolveAndQueryTarget, 0x821D53C0, u32(u32, u32, u32, s32));

// (device, index): draws camera stack `index`'s view when the stack is active.
GUEST_ROUTINE(DrawCameraStackView, 0x821D62A0, void(u32, u32));

// (query, element reference, unused, row out, column out): the reference's
// row in one list of the table that the query's handle +92 names (+116 keys,
// +108 keyed objects, +124 keys) and its column; both -1 when not found.
GUEST_ROUTINE(ResolveHandleFromQuery, 0x821A9D10, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(ResolveHandleFromQueryB, 0x821A9C60, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(ResolveHandleFromQueryC, 0x821A9DC0, void(u32, u32, u32, u32, u32));
// (query, i, j) -> the object of cell [i][j] of the query's two-level table.
GUEST_ROUTINE(LookupTwoLevelTableEntry, 0x82180A50, u32(u32, s32, s32));
// (query, key, maximum, out) -> the cells of the key's row written to out;
// (query, key) -> 1 when the query's linked table has the key.
GUEST_ROUTINE(CollectTwoLevelTableRow, 0x82180B18, s32(u32, u32, s32, u32));
GUEST_ROUTINE(LinkedTableHasKey, 0x821809C0, u32(u32, u32));

// TrackedElement: (this, parent) -> this; (this, text); (pair); (this);
// (this, index); (this) -> index or -1; (this) -> ancestor or 0.
GUEST_ROUTINE(TrackedElementConstruct, 0x82180FD0, u32(u32, u32));
GUEST_ROUTINE(TrackedElementGetDefinitionName, 0x821810D8, void(u32, u32));
GUEST_ROUTINE(InitFloatPair, 0x82181100, void(u32));
GUEST_ROUTINE(TrackedElementUnlink, 0x82181388, void(u32));
GUEST_ROUTINE(TrackedElementSetChildIndex, 0x82181430, void(u32, s32));
GUEST_ROUTINE(TrackedElementGetChildIndex, 0x82181590, s32(u32));
GUEST_ROUTINE(TrackedElementFindTopFlaggedAncestor, 0x82181608, u32(u32));
// (this); (definition, stream handle).
GUEST_ROUTINE(TrackedElementDestroy, 0x821AAC48, void(u32));
GUEST_ROUTINE(ElementDefinitionLoadSized, 0x82180E68, void(u32, u32));
// (out, element, with extra) -> out; (out, element) -> out; (this).
GUEST_ROUTINE(TrackedElementComputeLocalMatrix, 0x82181698, u32(u32, u32, u8));
GUEST_ROUTINE(TrackedElementComputeWorldMatrix, 0x82181770, u32(u32, u32));
GUEST_ROUTINE(TrackedElementCommitSnapshot, 0x82181FD0, void(u32));
// (element, axis); (element); (element, world matrix).
GUEST_ROUTINE(TrackedElementLayoutAxis, 0x82181858, void(u32, u32));
GUEST_ROUTINE(TrackedElementUpdatePivotFromAnchor, 0x82181AA8, void(u32));
GUEST_ROUTINE(TrackedElementTestPointers, 0x82181C60, void(u32, u32));
// (element, argument) -> handled; (element, kind, index, values, object) ->
// float; (element, bit stream).
GUEST_ROUTINE(TrackedElementRaiseEventA, 0x82181118, u32(u32, u32));
GUEST_ROUTINE(TrackedElementRaiseEventB, 0x82181250, u32(u32, u32));
GUEST_ROUTINE(TrackedElementReadFloatSource, 0x82181B80, float(u32, u32, u32, u32, u32));
GUEST_ROUTINE(TrackedElementPackState, 0x82182060, void(u32, u32));
// (object, key) -> whether an entry of the counted array at +100 (at +72)
// carries the key with a source that is set; (object) -> the same on the
// array at +72 for the world's comparison key of code 27 (26).
GUEST_ROUTINE(HasUsableSourceAt100, 0x821A9AD8, u32(u32, u32));
GUEST_ROUTINE(HasUsableSourceAt72, 0x821AAB10, u32(u32, u32));
GUEST_ROUTINE(HasUsableSourceForCode27, 0x821AABB8, u32(u32));
GUEST_ROUTINE(HasUsableSourceForCode26, 0x821AAC00, u32(u32));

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
// The handler objects' sized form (handler, stream handle): the level that
// the target-holder classes' sized forms run first.
GUEST_ROUTINE(WidgetHandlerLoadSized, 0x8220C170, void(u32, u32));
GUEST_ROUTINE(Class7ABC85D2Activate, 0x822206D8, void(u32, u32, u32));
// (element): Class8CCAB06D's destructor body; the bound record goes with it.
GUEST_ROUTINE(Class8CCAB06DDestroyBody, 0x821D4FB8, void(u32));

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

// ClassC3E82354's refresh: (element, a, b, flags) -> 1: event 26, then slot
// 23 of the children.
GUEST_ROUTINE(ClassC3E82354Refresh, 0x821D5DC8, u32(u32, u32, u32, u32));
// (element, with children): the element's box from its content.
GUEST_ROUTINE(RecomputeElementBounds, 0x821D5F78, void(u32, u32));  // BaseClassA::UpdateBounds
// (handle-array member, reader): the sized pass of a handle array.
GUEST_ROUTINE(HandleArrayLoadSized, 0x821C5608, void(u32, u32));

// Sized elements: (element); (element); (definition, stream handle) twice;
// (element); (element, argument) -> handled, twice.
GUEST_ROUTINE(UpdateElementSize, 0x821A7DF0, void(u32));
GUEST_ROUTINE(CommitSizedSnapshot, 0x821A7EF0, void(u32));
GUEST_ROUTINE(SizeDefinitionLoadSized, 0x821A7D88, void(u32, u32));
GUEST_ROUTINE(PaddedDefinitionLoadSized, 0x821A7F30, void(u32, u32));
GUEST_ROUTINE(FitElementBoxToContent, 0x821A7560, void(u32));
GUEST_ROUTINE(ForwardEventA, 0x821A7FB0, u32(u32, u32));
GUEST_ROUTINE(ForwardEventB, 0x821A80A8, u32(u32, u32));
GUEST_ROUTINE(ClipPanelElementExtendBox, 0x8217FC38, void(u32));
// Draw overrides: (element, frame record, view, matrix, opacity).
GUEST_ROUTINE(BoxTargetElementDraw, 0x8217E8C0, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(ClipPanelElementDraw, 0x8217FAD8, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(LinkedTargetElementDraw, 0x8217FCB8, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(AttachedRootElementDraw, 0x82180CC0, void(u32, u32, u32, u32, float));
// Sheet frames: (element, a, b, matrix, value); the draw record's builder
// and the draw virtual that runs it before the children.
GUEST_ROUTINE(SheetFrameElementDrawFrame, 0x821AA340, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(SheetFrameElementDraw, 0x821AA628, void(u32, u32, u32, u32, float));
// (element): measures the sheet's frames, keeps the first that fits and
// writes the layout block +372..+398 and the chosen index +306.
GUEST_ROUTINE(FittingSheetElementFitFrames, 0x821A9F70, void(u32));

// Text, caret and input state.
GUEST_ROUTINE(ReplaceElementText, 0x82180D18, u32(u32, u32, s32));
GUEST_ROUTINE(SetCaretPosition, 0x8217F360, void(u32, s32));
GUEST_ROUTINE(HasFlaggedActiveChild, 0x8217EC08, u32(u32));
GUEST_ROUTINE(IsFrontElementReady, 0x8217ECB0, u32(u32));
GUEST_ROUTINE(HasActivePadForElement, 0x8217EE80, u32(u32));
GUEST_ROUTINE(ReadFourWayInput, 0x8217EF80, s32(u32));
GUEST_ROUTINE(SetStateBitAndNotify, 0x8217E9F8, void(u32, u8));

// (record): a live object of the handle at +0 gives its word +92 to +12.
GUEST_ROUTINE(RefreshLinkedWord, 0x82180348, void(u32));
// (element, argument): runs the node at +112, switching sources in when
// the script run mode is 1.
GUEST_ROUTINE(SwitchingElementRun, 0x821A9B78, void(u32, u32));

// Subclass overrides and definition levels.
GUEST_ROUTINE(DoublePairElementCommitSnapshot, 0x821A86B0, void(u32));
GUEST_ROUTINE(SplitFloatElementCommitSnapshot, 0x821A8860, void(u32));
GUEST_ROUTINE(LinkedNodeElementCommitSnapshot, 0x821A9F10, void(u32));
GUEST_ROUTINE(HandleFloatElementUpdateChannels, 0x821A8780, void(u32));
GUEST_ROUTINE(HandleFloatElementWriteSync, 0x821A88A8, void(u32, u32));
GUEST_ROUTINE(HandleFloatElementReadSync, 0x821A8900, void(u32, u32));
GUEST_ROUTINE(HandleDefinitionLoadSized, 0x821A8700, void(u32, u32));
GUEST_ROUTINE(HandleListDefinitionLoadSized, 0x821A9E60, void(u32, u32));
GUEST_ROUTINE(WrappedDefinitionLoadSized, 0x821A8658, void(u32, u32));
// (element, parent matrix, opacity factor); (element).
GUEST_ROUTINE(TrackedElementTestPointersTree, 0x821AAD20, void(u32, u32, float));
GUEST_ROUTINE(TrackedElementLayoutChildren, 0x821AAC98, void(u32));

// (destination, source) -> destination: the keyed source set's and host's
// member copies (the copy-froms of ClassB1D5EE4C and Class1DD1E51D call them).
GUEST_ROUTINE(KeyedSourceSetAssign, 0x8217FE10, u32(u32, u32));
GUEST_ROUTINE(KeyedSourceHostAssign, 0x8217FF68, u32(u32, u32));
// (destination, source): the member copies of Class278 and Class293 that
// their copy-froms call.
GUEST_ROUTINE(Class278Assign, 0x82179AC0, u32(u32, u32));
GUEST_ROUTINE(Class293Assign, 0x82178FB0, u32(u32, u32));
// (destination, source) -> destination: the timeline's member copy, which
// ClassA28D1B71's type-tested copy-from calls after its cast.
GUEST_ROUTINE(TimelineCopyFrom, 0x8217E288, u32(u32, u32));
// (object, owner) -> object: the timeline's constructor, which ClassA28D1B71's
// creator runs.
GUEST_ROUTINE(TimelineConstruct, 0x8217E228, u32(u32, u32));
// The key searches of the keyed tracks: (owner, key array member, time) ->
// the index of the float key equal to the time, or -1; (owner, key array
// member, time, period, loop byte, lo out, hi out) -> the fraction between
// the keys around the time, their indices written out.
GUEST_ROUTINE(FindFloatKeyIndex, 0x8217DD70, s32(u32, u32, s32));
GUEST_ROUTINE(FindKeySegment, 0x8217DE40, float(u32, u32, s32, s32, u8, u32, u32));
// Class534's destructor body: (object).
GUEST_ROUTINE(Class534DestroyMembers, 0x821D2630, void(u32));
// The two-member node's destructor body: (node).
GUEST_ROUTINE(DualMemberNodeDestroyBody, 0x821A5E90, void(u32));

// (observer, event key, arguments record, parameter record): the observer's
// bindings of the key, until one handles the event.
GUEST_ROUTINE(DispatchByKeyPair, 0x821A7900, float(u32, u32, u32, u32));
// An element's properties by code: (code, element) -> the float of codes
// 0..22 (the default constant past them); (code, element, 16-bit buffer,
// size in units): the text of code 16, nothing for the others; (out word,
// kind, source) -> out: the handle of kinds 17 and 18, else 0.
GUEST_ROUTINE(GetElementChannel, 0x821A6F40, float(u32, u32));
GUEST_ROUTINE(GetElementChannelText, 0x821A7088, void(u32, u32, u32, s32));
GUEST_ROUTINE(ReadReferenceValue, 0x8217DD00, u32(u32, u32, u32));
// Class221::GetType, the getter the world sections walk its elements by.
GUEST_ROUTINE(Class221GetType, 0x821CBD58, u32());

// The target reference record, the Class217 part that Class209, Class217
// and Class218 carry: its sized block of version 5 (record, stream handle)
// and its version-5 chunk (record, stream handle, heap) -> 1 when loaded,
// else 0 with the chunk skipped.
GUEST_ROUTINE(TargetRefRecordLoadSized, 0x821D0900, void(u32, u32));
GUEST_ROUTINE(TargetRefRecordLoad, 0x821D09F8, u32(u32, u32, u32));

// A binding record (a state record: +0 the owner object, +8 the current
// reference, +16 the pending one, +24 and +28 their values, +32 the data
// block). (record, reference, out) -> 1 when the owner's line of parents
// holds the reference's element and the owner's own reference for it,
// written into out, resolves; out is {0, 0} otherwise.
GUEST_ROUTINE(ResolveReferenceForOwner, 0x821D0C60, u32(u32, Ptr<::corvale::guest::core::HandleRef>,
                                                         Ptr<::corvale::guest::core::HandleRef>));
// (record, reference, 28-byte source block or 0, float parameter record,
// value, force): binds the owner's reference as the pending one with the
// value and copies the source block and the parameters into the data block;
// the current reference again without force clears the pending one.
GUEST_ROUTINE(BindReferenceData, 0x821D0CF8, void(u32, Ptr<::corvale::guest::core::HandleRef>, u32, u32, u32, u32));

}  // namespace corvale::guest::script::elements::routine
