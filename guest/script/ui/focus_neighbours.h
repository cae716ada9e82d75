#pragma once

// Routines of the neighbouring script classes that the focus hosts, their
// nodes and the attachment holders call and whose guest addresses are not
// known: host functions, registered nowhere, as far as their callers rely on
// them. Those whose work is not known yet log once that they ran and do
// nothing (an answer of "no"); the rest do what the callers rely on.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::ui {

// --- Focus hosts -------------------------------------------------------------

// (host): the activation pass over the host's entries. Not translated yet.
void FocusHostActivationPass(Guest& g, u32 host);
// (host): runs the element at +444. Not translated yet.
void FocusHostStartMembers(Guest& g, u32 host);
// (host, context, float record): sets the host's active bit (0x02 of +464);
// the notice and the delivery to its targets are not translated yet.
void FocusHostRunActivation(Guest& g, u32 host, u32 args, u32 record);
// (host, ticks, float record): the end-of-update event delivery. Not
// translated yet.
void FocusHostFinishUpdate(Guest& g, u32 host, u32 ticks, u32 record);
// (host, which) -> the offset from the host's vector pair and its holder's
// float state; the title's default float constant (nothing is known of the
// computation yet).
float FocusHostComputeOffset(Guest& g, u32 host, u32 which);
// (host, u): the update pass of the host's own class. Not translated yet.
void FocusHostUpdatePass(Guest& g, u32 host, u32 u);
// (host): the per-update pass over the host's children. Not translated yet.
void FocusHostUpdateChildren(Guest& g, u32 host);
// (host) -> non-zero when the update goes on to the parent host: 0 (not
// translated yet).
u32 FocusHostCheckForward(Guest& g, u32 host);
// (holder, host): the forwarded update. Not translated yet.
void FocusHostForwardUpdate(Guest& g, u32 holder, u32 host);
// (host, arg, args, record): starts a focus host. Not translated yet.
void FocusHostStart(Guest& g, u32 host, u32 arg, u32 args, u32 record);
// (host, entry word, host, 0, 0): the layout object's entry applied. Not
// translated yet.
void ApplyHostEntry(Guest& g, u32 host, u32 entry, u32 target, u32 a, u32 b);
// (list slot, key, args, floats): the pending list processed with the update
// event. Not translated yet.
void ProcessPendingList(Guest& g, u32 list, u32 key, u32 args, u32 floats);
// (entries, ticks) and (entries): the event-entry ring's update and release.
// Not translated yet.
void UpdateEventEntries(Guest& g, u32 entries, u32 ticks);
void ReleaseEventEntries(Guest& g, u32 entries);
// (holder, host): clears the holder's reference records that name the host.
// Not translated yet.
void RemoveHostReferences(Guest& g, u32 holder, u32 host);
// (host, a, b, key): the key delivered to the host's targets with a default
// float record.
void RaiseDefaultEvent(Guest& g, u32 host, u32 args, u32 b, u32 key);

// --- Attachment holders and frames -------------------------------------------

// (holder, argument): prepares the holder before its hosts update; (record,
// ticks): one of its two state records for the frame. Not translated yet.
void PrepareHolderUpdate(Guest& g, u32 holder, u32 argument);
void UpdateHolderRecord(Guest& g, u32 record, u32 ticks);

// --- Focus nodes ---------------------------------------------------------------

// (node): re-attaches the node to its owner after a flag change. Not
// translated yet.
void RefreshNodeAttachment(Guest& g, u32 node);
// (node, key, args, floats): the delivery through the node's handler
// targets.
void DeliverToTargets(Guest& g, u32 node, u32 key, u32 args, u32 floats);
// (node, value): the activation value of a latching node. Not translated yet.
void ApplyActiveState(Guest& g, u32 node, u32 value);
// (node, on): bit 0x40 of +24 follows `on` when `on` is 0 or bit 0x20 is
// set.
void RecordActiveState(Guest& g, u32 node, u32 on);
// (node, arg, x, y) -> the base node step of slot 22 (false stops the
// derived step): true (not translated yet). (node) three times: the node
// steps after value forwarding. Not translated yet.
bool FocusNodeStep(Guest& g, u32 node, u32 arg, u32 x, u32 y);
void FocusNodePadStep(Guest& g, u32 node);
void FocusNodeActiveStepA(Guest& g, u32 node);
void FocusNodeActiveStepB(Guest& g, u32 node);
// (object, template, context): the object bound to a template: its +92 the
// template's handle, a unique name from the template's, its +64 the
// template's +92, bit 0x10 of +56, then its attach (slot 6) with (context, 1).
void BindToTemplate(Guest& g, u32 object, u32 templ, u32 context);

// --- Properties ------------------------------------------------------------------

// (object, id) -> declared: 0 for id 0, 1 for 0x7FFFFFFF, else 1 when index
// id & 0xFFFF lies inside the declaration array at +136 and that entry
// carries the id at +56.
bool HasDeclaredId(Guest& g, u32 object, u32 id);
// (kind, element) -> the float property: the fields that the property setter
// stores (kinds 0..11, 14 and 20..22); the default float constant for kinds
// 16..18 and 23 on; kinds 12, 13, 15 and 19 are not translated yet (the
// default, logged once).
float GetPropertyFloat(Guest& g, u32 kind, u32 element);
// (result, kind, element): 0 into the result word (not translated yet).
void GetPropertyHandle(Guest& g, u32 result, u32 kind, u32 element);
// (kind, element, value) -> changed: false (not translated yet).
bool SetPropertyHandle(Guest& g, u32 kind, u32 element, u32 value);
// (kind, element, buffer, size): for kind 16 an empty text (not translated
// yet); nothing for the other kinds.
void GetPropertyString(Guest& g, u32 kind, u32 element, u32 buffer, s32 size);
// (element, out): the first two words of the object that the handle at +312
// names, or two zeros.
void GetPropertyPair(Guest& g, u32 element, u32 out);

// When set, every routine above that is not translated yet adds one line
// naming it (tests follow the calls through it); FocusHost::Start's line
// names the host, the current attachment holder and the script run mode.
inline thread_local std::vector<std::string>* focus_neighbour_calls = nullptr;
// When set, the answers of the routines above whose answer tests choose.
struct FocusNeighbourAnswers {
  float offset = 0.0f;
  bool node_step = true;
  u32 check_forward = 0;
};
inline thread_local const FocusNeighbourAnswers* focus_neighbour_answers = nullptr;

}  // namespace corvale::guest::script::ui
