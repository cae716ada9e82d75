// The routines of the focus hosts' neighbours that have no guest address
// (see unaddressed_focus_routines.h): three bodies and a least form.
#include "guest/script/ui/unaddressed_focus_routines.h"

#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

constexpr u32 kSlotAttach = 6;
// The flag belongs to the ManagedObject's own flag word, not to the widget words at +88 or +464.
constexpr u32 kTemplateHandleWord = 64, kTemplatedFlag = 0x10;
constexpr u32 kActiveRecord = 0x40;

}  // namespace

// Works like the widget raisers' neutral parameters, but the caller supplies the argument record
// and the answer of ForEachTargetEntry is dropped, so no default handler follows.
void RaiseDefaultEvent(Guest& g, u32 host, u32 args, u32, u32 key) {
  GuestFrame frame(g, sizeof(FloatParamRecord) + 16);
  // The 16 bytes past the record hold the two zero u64 values that the init call takes by address,
  // so they must be cleared before it.
  const u32 record = frame.Locals(), zeros = record + sizeof(FloatParamRecord);
  const float k = Neutral(g);
  g.Write<u64>(zeros, 0);
  g.Write<u64>(zeros + 8, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), k, k, k, k, zeros, zeros + 8);
  // The key goes before the args here, the reverse of this function's own parameter order.
  g.Call(model::routine::ForEachTargetEntry, host, key, args, record);
}

void RecordActiveState(Guest& g, u32 node, u32 on) {
  const u32 flags = g.Read<u32>(node + element::kFlags);
  // Setting needs kActive, clearing does not. With on = 1, flags 0x35 become 0x75, while 0x15 stay
  // 0x15; with on = 0, 0x75 go back to 0x35.
  if (on != 0 && (flags & element::kActive) == 0) return;
  g.Write<u32>(node + element::kFlags, on != 0 ? flags | kActiveRecord : flags & ~kActiveRecord);
}

void BindToTemplate(Guest& g, u32 object, u32 templ, u32 context) {
  auto& o = g.At<core::ManagedObject>(object);
  const auto& t = g.At<core::ManagedObject>(templ);
  // A handle is stored rather than the address, so HandlerOf can resolve it later and gives 0 once
  // it is stale.
  g.Write<u32>(object + widget::kHandler, t.handle);
  g.Call(guest::core::routine::ObjectNameMakeUnique, object, templ + offsetof(core::ManagedObject, name));
  // This copies the template's own handler handle, one level further up than the handle stored at
  // +92.
  g.Write<u32>(object + kTemplateHandleWord, g.Read<u32>(templ + widget::kHandler));
  o.flags = o.flags | kTemplatedFlag;
  // The attach runs last, so the object's override already finds the handles, the name and the
  // flag in place.
  g.CallVirtual(object, kSlotAttach, context, 1u);
}

void ApplyActiveState(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: a latching focus node's activation value is a least form; nothing is applied");
}
GUEST_HOST_LEAST_FORM(ApplyActiveState, "asked for by the latching focus nodes' activation (guest/script/ui); the third script op classes name ApplyActiveState (node, value) among their services but give neither its address nor its body, and their own descriptions (registrations, the start-up step, the global managers, Class179, the handle lists, the widget events, tree and screen queue, the list node's selection, keyed tracks, the node update marks and float pairs, Class8CCAB06D's bound record, the child rebuild, the handler tree, the state writer, the camera stacks and the op classes) hold no routine of a node and a value; searched by name, by the latch value +336 and the latch word +320, by the latch nodes' updates (+336 = 0, or bit 0 of the definition's +208) and by the setters of a node's state: the state elements' bit switch 0x8217E9F8 compares its byte with bit 0x1 of the node's own +336 and sets that bit, so handed that word it would never act on activation, and the object model's SetFlagBit1AndNotify 0x8216BD10 (bit 0x2 of +24) takes a bool and is named under its own name by the same callers' other descriptions");

}  // namespace corvale::guest::script::ui
