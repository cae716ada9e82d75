#pragma once

// Declarations of the script UI's routines (widgets, their screens, list and
// text elements) that code calls by name.
#include "guest/kit/routine.h"

namespace corvale::guest::script::ui::routine {

// Widget events. (widget, new item, old item): event 28; (widget): events 20,
// 21, 24 (focus gained) and 25 (focus lost); (widget, arguments record,
// parameter record): event 23; (widget, entry index or -1, event, target or 0,
// delivery mode byte): an indexed event.
GUEST_ROUTINE(WidgetRaiseCurrentItemChanged, 0x8220A978, void(u32, u32, u32));
GUEST_ROUTINE(WidgetRaiseEvent20, 0x8220AEC8, void(u32));
GUEST_ROUTINE(WidgetRaiseEvent21, 0x8220B0B0, void(u32));
GUEST_ROUTINE(WidgetRaiseEvent23, 0x8220B3E0, void(u32, u32, u32));
GUEST_ROUTINE(WidgetRaiseFocusGained, 0x8220B500, void(u32));
GUEST_ROUTINE(WidgetRaiseFocusLost, 0x8220B5A0, void(u32));
GUEST_ROUTINE(WidgetRaiseIndexedEvent, 0x8220B298, void(u32, s32, u32, u32, u8));
// (node, event key, arguments record, parameter record) -> the answer of the
// first node up the parent chain that handles the event.
GUEST_ROUTINE(WidgetDispatchUpward, 0x821D5BE0, float(u32, u32, u32, u32));

// The widget tree: (widget, parent or 0); (widget); (widget); (bit stream,
// screen, parent or 0).
GUEST_ROUTINE(WidgetAttachToParent, 0x8220AAE0, void(u32, u32));
GUEST_ROUTINE(WidgetDetach, 0x8220ACD8, void(u32));
GUEST_ROUTINE(WidgetBringToFront, 0x8220A790, void(u32));
GUEST_ROUTINE(WidgetReadTree, 0x8220B640, void(u32, u32, u32));

// The screen's focus ring: (screen, widget) both.
GUEST_ROUTINE(WidgetScreenSetFocus, 0x8221EFD0, void(u32, u32));
GUEST_ROUTINE(WidgetScreenRemoveFromFocusRing, 0x8221F0D0, void(u32, u32));
// (screen, address of a three-word message {code, word 1, word 2}); (screen,
// word): the queued messages that name the word blanked.
GUEST_ROUTINE(WidgetScreenQueueMessage, 0x82209A68, void(u32, u32));
GUEST_ROUTINE(WidgetScreenRemoveMessagesFor, 0x82209B28, void(u32, u32));

// The focus on a widget's elements (whether a widget may take the screen's
// focus is elements::routine::TargetNodeCanSettle). (widget, element or 0)
// -> 1 unless the element cannot be selected; (widget, element, old flags,
// new flags); (widget, entry index, element losing the focus, element
// getting it) -> their common ancestor; (widget) -> the focus change's answer
// or 0.
GUEST_ROUTINE(FocusHostSetSelected, 0x8221FB18, u32(u32, u32));  // Widget::SetFocus
GUEST_ROUTINE(WidgetOnElementFlagsChanged, 0x8221FC28, void(u32, u32, u32, u32));
GUEST_ROUTINE(WidgetNotifyFocusLeave, 0x8221FDD8, u32(u32, s32, u32, u32));
GUEST_ROUTINE(WidgetFocusDefaultElement, 0x82228E68, u32(u32));

// Focus changes: (widget, pad user, -1 the shared record) -> 1 when the
// user's activation was held by the focused element: the user's pending
// focus change applied and the user's pad events posted; (widget) -> 1 when
// one of its users' changes answered 1 (FocusHost::ApplyAllFocusChanges).
GUEST_ROUTINE(FocusHostApplyFocusChange, 0x8221FED0, u32(u32, s32));  // Widget::HandleSlotActivation
GUEST_ROUTINE(WidgetPollSlotActivation, 0x82229198, u32(u32));
// (widget, address of a counted-array member or 0, the two words handed to
// event 23).
GUEST_ROUTINE(WidgetClose, 0x822295D8, void(u32, u32, u32, u32));
// (text element, count, position or -1 the cursor): deletes count characters
// (the selection op's StartEntry with count 1).
GUEST_ROUTINE(TextElementDeleteChars, 0x822298B0, void(u32, s32, s32));
// (text entry, 16-bit text, position or -1 the cursor): inserts the text
// when it fits the entry's buffer whole.
GUEST_ROUTINE(TextEntryInsertText, 0x82229768, void(u32, u32, s32));
// (text node, 16-bit text): the text appended to the node's current text.
GUEST_ROUTINE(Class6B1A8F96AppendText, 0x82234100, void(u32, u32));

// Constructors (object, owner) -> object: the bound record Class7ABC85D2 and
// the text node Class6B1A8F96.
GUEST_ROUTINE(Class7ABC85D2Construct, 0x82234930, u32(u32, u32));
GUEST_ROUTINE(Class6B1A8F96Construct, 0x82234C08, u32(u32, u32));

// The list element (Class9313D8A8).
// (element, requested row) -> 1 when the row's value changed and was
// reported; (element, child or 0); (element, input slot, -1 the shared one).
GUEST_ROUTINE(ListElementSelectRow, 0x8220BB60, u32(u32, s32));
GUEST_ROUTINE(ListElementSetCurrentItem, 0x8220BAB0, void(u32, u32));
GUEST_ROUTINE(ListElementHandleActivateInput, 0x82220298, void(u32, s32));
// (element): the jump input (six rows or to an end); the one-row step in the
// direction read for the owning widget.
GUEST_ROUTINE(ListElementHandleJumpInput, 0x82220458, void(u32));
GUEST_ROUTINE(ListElementHandleStepInput, 0x822205B8, void(u32));
// (element): the per-frame poll that hands the shared slot's and the pads'
// activations to the activation handler (bit 0x80 of +24 enables it).
GUEST_ROUTINE(ListElementPollActivateInput, 0x82229E10, void(u32));
// LinkedPairLevel2::Update: (element, context, refresh flag): the element's
// definition refresh when the flag's low byte is set, then the definition's
// two floats +192/+196 into the element's +304/+308.
GUEST_ROUTINE(ApplyDefinitionAndFloats, 0x82229A88, void(u32, u32, u32));

// (state synchroniser, record form): the attached hosts of the global
// holder, then of each camera stack's, written or read.
GUEST_ROUTINE(SyncCameraAttachments, 0x8223C250, void(u32, s32));

}  // namespace corvale::guest::script::ui::routine
