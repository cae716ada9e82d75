// Least forms of the neighbouring routines that the focus hosts, their nodes
// and the attachment holders call and whose guest addresses are not known
// (see focus_neighbours.h).
#include "guest/script/ui/focus_neighbours.h"

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

// Virtual table index, not a byte offset; BindToTemplate dispatches through it as its last step.
constexpr u32 kSlotAttach = 6;
// kDeclarations is a byte offset in the object and kDeclaredId one in a declaration entry.
// kDefaultId is an id that HasDeclaredId accepts without looking at the array.
constexpr u32 kDeclarations = 136, kDeclaredId = 56, kDefaultId = 0x7FFFFFFF;
// The offset belongs to the bound object, while the flag goes into its ManagedObject flags word;
// BindToTemplate sets both.
constexpr u32 kTemplateHandleWord = 64, kTemplatedFlag = 0x10;
constexpr u32 kPairHandle = 312;
// A bit of the element flags separate from element::kActive: RecordActiveState tests kActive but
// changes only this one.
constexpr u32 kActiveRecord = 0x40;

// The journal pointer is thread-local and null by default, so an ordinary call costs one branch.
// The vector belongs to whoever set the pointer, who must reset it before the vector dies. The
// name is copied into a new string.
inline void Note(const char* name) {
  if (focus_neighbour_calls != nullptr) [[unlikely]] focus_neighbour_calls->push_back(name);
}

// Logs once per routine that it ran without doing its work.
#define FOCUS_NOT_TRANSLATED(name)                                                                          \
  do {                                                                                                      \
    Note(name);                                                                                             \
    GUEST_LOG_ONCE(kWarning, "corvale: {} is not translated yet; nothing is done", name);                 \
  } while (false)

}  // namespace

// The macro adds a journal line on every call but logs only the first one, so a test can count
// calls and their order while the log stays short.
void FocusHostActivationPass(Guest&, u32) { FOCUS_NOT_TRANSLATED("FocusHost::ActivationPass"); }
void FocusHostStartMembers(Guest&, u32) { FOCUS_NOT_TRANSLATED("FocusHost::StartMembers"); }

// Callers can rely on one effect, bit 0x02 of the host flags; the OR keeps the others, so 0x09
// becomes 0x0B. The bit is part of kSavedFlags in focus_host_state.cpp, so a host's stream record
// carries it and reading one can set or clear it again.
void FocusHostRunActivation(Guest& g, u32 host, u32, u32) {
  g.Write<u32>(host + widget::kFlags, g.Read<u32>(host + widget::kFlags) | 0x02);
  FOCUS_NOT_TRANSLATED("FocusHost::RunActivation");
}

void FocusHostFinishUpdate(Guest&, u32, u32, u32) { FOCUS_NOT_TRANSLATED("FocusHost::FinishUpdate"); }

// The journal line comes first, so the call is recorded whichever way the answer is chosen.
float FocusHostComputeOffset(Guest& g, u32, u32) {
  Note("FocusHost::ComputeOffset");
  // A chosen answer returns before the warning, so runs that supply answers neither log nor use up
  // the one-time message.
  if (focus_neighbour_answers != nullptr) return focus_neighbour_answers->offset;
  GUEST_LOG_ONCE(kWarning, "corvale: FocusHost::ComputeOffset is not translated yet; no offset");
  // Neutral reads the title's default float through the guest, which is why this routine names its
  // Guest parameter.
  return Neutral(g);
}

void FocusHostUpdatePass(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("FocusHost::UpdatePass"); }
void FocusHostUpdateChildren(Guest&, u32) { FOCUS_NOT_TRANSLATED("FocusHost::UpdateChildren"); }

// The result is a yes or no for the caller: 0 keeps the update from going on to the parent host. A
// test can choose another value through check_forward.
u32 FocusHostCheckForward(Guest&, u32) {
  Note("FocusHost::CheckForward");
  if (focus_neighbour_answers != nullptr) return focus_neighbour_answers->check_forward;
  GUEST_LOG_ONCE(kWarning, "corvale: FocusHost::CheckForward is not translated yet; nothing is forwarded");
  return 0;
}

void FocusHostForwardUpdate(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("FocusHost::ForwardUpdate"); }
// Writes its own journal line instead of going through the macro, because the line holds values of
// this call. The formatting runs only when a journal is set.
void FocusHostStart(Guest& g, u32 host, u32, u32, u32) {
  // The journal line names the host and the scope it starts in.
  if (focus_neighbour_calls != nullptr) {
    // Holder and run mode are read at the moment of the call, so the line shows the scope that was
    // in force then. Host 0x1234 started outside a holder in mode 1 gives "FocusHost::Start
    // 00001234 under 00000000 run mode 1".
    focus_neighbour_calls->push_back(fmt::format("FocusHost::Start {:08X} under {:08X} run mode {}", host,
                                                 CurrentAttachmentHolder(), g.Read<s32>(guest::core::title::kScriptRunMode)));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: FocusHost::Start is not translated yet; nothing is done");
}
void ApplyHostEntry(Guest&, u32, u32, u32, u32, u32) { FOCUS_NOT_TRANSLATED("ApplyHostEntry"); }
void ProcessPendingList(Guest&, u32, u32, u32, u32) { FOCUS_NOT_TRANSLATED("ProcessPendingList"); }
void UpdateEventEntries(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("UpdateEventEntries"); }
void ReleaseEventEntries(Guest&, u32) { FOCUS_NOT_TRANSLATED("ReleaseEventEntries"); }
void RemoveHostReferences(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("RemoveHostReferences"); }

// Builds a temporary float record in guest memory and hands it to the same target walk that
// DeliverToTargets uses. The record lives in this call's guest frame, so its address is valid only
// until the function returns.
void RaiseDefaultEvent(Guest& g, u32 host, u32 args, u32, u32 key) {
  // One block holds the record and, right behind it, two 8-byte zero areas; the extra 16 bytes are
  // those two areas.
  GuestFrame frame(g, sizeof(FloatParamRecord) + 16);
  const u32 record = frame.Locals(), zeros = record + sizeof(FloatParamRecord);
  const float k = Neutral(g);
  // Both areas must be zero before FloatParamRecordInit is given their addresses.
  g.Write<u64>(zeros, 0);
  g.Write<u64>(zeros + 8, 0);
  // The four floats all get the title's default constant; the last two arguments are guest
  // addresses, not values.
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), k, k, k, k, zeros, zeros + 8);
  g.Call(model::routine::ForEachTargetEntry, host, key, args, record);
}

void PrepareHolderUpdate(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("PrepareHolderUpdate"); }
void UpdateHolderRecord(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("UpdateHolderRecord"); }

void RefreshNodeAttachment(Guest&, u32) { FOCUS_NOT_TRANSLATED("RefreshNodeAttachment"); }

// Unlike RaiseDefaultEvent, the float record is the caller's own and is passed on unchanged.
void DeliverToTargets(Guest& g, u32 node, u32 key, u32 args, u32 floats) {
  g.Call(model::routine::ForEachTargetEntry, node, key, args, floats);
}

void ApplyActiveState(Guest&, u32, u32) { FOCUS_NOT_TRANSLATED("ApplyActiveState"); }

// Changes bit 0x40 and leaves the active bit 0x20 alone. With `on` set, flags 0x20 become 0x60;
// with `on` 0, flags 0x60 become 0x20.
void RecordActiveState(Guest& g, u32 node, u32 on) {
  const u32 flags = g.Read<u32>(node + element::kFlags);
  // Turning on an element that is not active writes nothing, so a 0x40 left from before stays.
  // Turning off has no such condition.
  if (on != 0 && (flags & element::kActive) == 0) return;
  g.Write<u32>(node + element::kFlags, on != 0 ? flags | kActiveRecord : flags & ~kActiveRecord);
}

// True lets the derived node's step run on, false stops it; callers must test the result before
// doing their own part.
bool FocusNodeStep(Guest&, u32, u32, u32, u32) {
  Note("FocusNode::Step");
  if (focus_neighbour_answers != nullptr) return focus_neighbour_answers->node_step;
  GUEST_LOG_ONCE(kWarning, "corvale: FocusNode::Step is not translated yet; the step goes on");
  return true;
}

void FocusNodePadStep(Guest&, u32) { FOCUS_NOT_TRANSLATED("FocusNode::PadStep"); }
void FocusNodeActiveStepA(Guest&, u32) { FOCUS_NOT_TRANSLATED("FocusNode::ActiveStepA"); }
void FocusNodeActiveStepB(Guest&, u32) { FOCUS_NOT_TRANSLATED("FocusNode::ActiveStepB"); }

// The links are handles, not addresses, and reach two levels up: if the template's handle is H1
// and its own handler word is H0, the object gets H1 as handler and H0 at +64. `object` and
// `templ` must both be live, since they are accessed without a null check.
void BindToTemplate(Guest& g, u32 object, u32 templ, u32 context) {
  auto& o = g.At<core::ManagedObject>(object);
  const auto& t = g.At<core::ManagedObject>(templ);
  g.Write<u32>(object + widget::kHandler, t.handle);
  g.Call(guest::core::routine::ObjectNameMakeUnique, object, templ + offsetof(core::ManagedObject, name));
  g.Write<u32>(object + kTemplateHandleWord, g.Read<u32>(templ + widget::kHandler));
  // The flags are read after the naming call, so a change that call makes to them is kept.
  o.flags = o.flags | kTemplatedFlag;
  // Attach runs last so that the class's override finds the handler, the name, the template word
  // and the flag already in place.
  g.CallVirtual(object, kSlotAttach, context, 1u);
}

// The low 16 bits of an id pick the array entry and the whole id must then match it. Id 0x00030002
// looks at entry 2 and succeeds only if that entry holds 0x00030002; 0x00040002 reaches the same
// entry and fails.
bool HasDeclaredId(Guest& g, u32 object, u32 id) {
  if (id == 0) return false;
  // Has to come before the lookup, which would otherwise take 0xFFFF as the index.
  if (id == kDefaultId) return true;
  const u32 declarations = g.Read<u32>(object + kDeclarations);
  const u32 index = id & 0xFFFF;
  // The bound is checked before the entry is read: with two declarations, index 1 passes and index
  // 2 is refused.
  if (index >= CountedArrayCount(g, declarations)) return false;
  const u32 entry = g.Read<u32>(declarations + 4 * index);
  // An empty entry counts as undeclared, and the test also keeps the id from being read through
  // address 0.
  return entry != 0 && g.Read<u32>(entry + kDeclaredId) == id;
}

// Maps a kind to a fixed field of the element. Kinds 0 to 2 are the floats at +80, +84 and +88;
// kinds matched by no range fall through to the default constant, so an unknown kind is no error.
float GetPropertyFloat(Guest& g, u32 kind, u32 element) {
  // The fields the property setter stores the value in.
  if (kind < 3) return g.Read<float>(element + 80 + 4 * kind);
  // Kinds 3 to 11 form three rows of three floats, each row 16 bytes after the last, so the fourth
  // word of a row is never addressed. Kind 7 is row 1, column 1: 96 + 16 + 4 = +116. Kind 11 ends
  // at +136.
  if (kind < 12) return g.Read<float>(element + 96 + 16 * ((kind - 3) / 3) + 4 * ((kind - 3) % 3));
  if (kind >= 20 && kind <= 22) return g.Read<float>(element + 160 + 4 * (kind - 20));
  if (kind == 14) return g.Read<float>(element + 176);
  // These four kinds are journaled and logged before they take the default; 16 to 18 and 23
  // upwards take it silently.
  if (kind == 12 || kind == 13 || kind == 15 || kind == 19) {
    Note("GetPropertyFloat");
    GUEST_LOG_ONCE(kWarning, "corvale: float properties 12, 13, 15 and 19 are not translated yet; the default value");
  }
  return Neutral(g);
}

// The result word is written on every call, so the caller reads a null handle and not an earlier
// value.
void GetPropertyHandle(Guest& g, u32 result, u32, u32) {
  g.Write<u32>(result, 0);
  FOCUS_NOT_TRANSLATED("GetPropertyHandle");
}

// False tells the caller that the property did not change.
bool SetPropertyHandle(Guest&, u32, u32, u32) {
  FOCUS_NOT_TRANSLATED("SetPropertyHandle");
  return false;
}

// Kinds other than 16 leave the buffer untouched and add no journal line, so the caller must not
// expect a terminated text for them.
void GetPropertyString(Guest& g, u32 kind, u32, u32 buffer, s32 size) {
  if (kind != 16) return;
  // The terminator is one 16-bit unit; a zero or negative size writes nothing.
  if (size > 0) g.Write<u16>(buffer, 0);
  FOCUS_NOT_TRANSLATED("GetPropertyString");
}

// The handle is resolved once, so both words come from the same object. When it names no live
// object, `out` still gets its full eight bytes, as zeros.
void GetPropertyPair(Guest& g, u32 element, u32 out) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(element + kPairHandle));
  g.Write<u32>(out, target != 0 ? g.Read<u32>(target) : 0);
  g.Write<u32>(out + 4, target != 0 ? g.Read<u32>(target + 4) : 0);
}



// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(FocusHostActivationPass, "asked for by the fourth script node and op classes' focus hosts; the third script op classes name FocusHost::ActivationPass but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusHostStartMembers, "asked for by the fourth script node and op classes' node activation; no area gives FocusHost::StartMembers' address or body");
// Being listed here does not mean having no effect: this one still sets the active bit, and
// GetPropertyFloat below still reads most of its kinds from the element.
GUEST_HOST_LEAST_FORM(FocusHostRunActivation, "asked for by the fourth script node and op classes' node activation; the third script op classes outline FocusHost::RunActivation but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusHostFinishUpdate, "asked for by the fourth script node and op classes' focus host update; the third script op classes name FocusHost::FinishUpdate but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusHostComputeOffset, "asked for by the save-data element classes' focus hosts; the unary element classes outline FocusHost::ComputeOffset but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusHostUpdatePass, "asked for by the fourth script node and op classes' focus host update; no area gives FocusHost::UpdatePass' address or body");
GUEST_HOST_LEAST_FORM(FocusHostUpdateChildren, "asked for by the fourth script node and op classes' focus host update; the unary element classes name FocusHost::UpdateChildren but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusHostCheckForward, "asked for by the fourth script node and op classes' focus host update; the element record helpers name FocusHost::CheckForward but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusHostForwardUpdate, "asked for by the fourth script node and op classes' focus host update; no area gives FocusHost::ForwardUpdate's address or body");
GUEST_HOST_LEAST_FORM(FocusHostStart, "asked for by the save-data element classes' focus hosts; the fourth script node and op classes outline FocusHost::Start but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(ApplyHostEntry, "asked for by the fourth script node and op classes' focus hosts; the unary element classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(ProcessPendingList, "asked for by the fourth script node and op classes' focus hosts; the unary element classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(UpdateEventEntries, "asked for by the save-data element classes' focus hosts; the unary element classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(ReleaseEventEntries, "asked for by the save-data element classes' focus hosts; the unary element classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(RemoveHostReferences, "asked for by the save-data element classes' focus hosts; the third script op classes outline it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(PrepareHolderUpdate, "asked for by the save-data element classes' attachment holders; the element record helpers name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(UpdateHolderRecord, "asked for by the save-data element classes' attachment holders; the unary element classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(RefreshNodeAttachment, "asked for by the fourth script node and op classes' focus nodes; the third script op classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(ApplyActiveState, "asked for by the fourth script node and op classes' latching nodes; the third script op classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusNodeStep, "asked for by the save-data element classes' focus nodes; the element record helpers name FocusNode::Step but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusNodePadStep, "asked for by the save-data element classes' focus nodes; the fourth script node and op classes name FocusNode::PadStep but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusNodeActiveStepA, "asked for by the save-data element classes' focus nodes; the fourth script node and op classes name FocusNode::ActiveStepA but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(FocusNodeActiveStepB, "asked for by the save-data element classes' focus nodes; the fourth script node and op classes name FocusNode::ActiveStepB but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(GetPropertyFloat, "asked for by the save-data element classes' property reads; the unary element classes outline it but give neither its address nor its per-kind body");
// The zero written to the result word is something callers depend on and has to survive any change
// to the body.
GUEST_HOST_LEAST_FORM(GetPropertyHandle, "asked for by the save-data element classes' property reads; the unary element classes outline it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(SetPropertyHandle, "asked for by the save-data element classes' property writes; the fourth script node and op classes name it but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(GetPropertyString, "asked for by the save-data element classes' property reads; the unary element classes outline it but give neither its address nor its body");

}  // namespace corvale::guest::script::ui
