// The bit-stream writer of an event message.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/flow/event_messages.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

// The event key goes through the handle reference writer (its object
// reference, then its event code as a compact 32-bit word), the float
// parameters through the record's own bit writer.
void EventMessageWrite(Guest& g, u32 message, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, message + offsetof(EventMessage, target), bits);
  g.Call(guest::script::routine::HandleRefWriteBits, bits, message + offsetof(EventMessage, key));
  g.Call(guest::script::routine::FloatParamRecordWriteBits, Ptr<FloatParamRecord>(message + offsetof(EventMessage, floats)), bits);
  WriteEventArgs(g, message + offsetof(EventMessage, args), stream);
}

void WriteEventArgs(Guest& /*g*/, u32 args, u32 /*stream*/) {
  GUEST_LOG_ONCE(kWarning, "corvale: the event arguments at {:08X} are not written: their bit form is not translated yet", args);
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(WriteEventArgs, "asked for by the fourth script node and op classes' event messages and deferred events; the element record helpers name it but give neither its address nor its bit layout; searched by name, by its object reference, flag bit, two packed floats and u32 pair, by the pending entry and queue writers 0x82228B60 and 0x82228BF8, and by the small-record and linked-slot coders (the slot coder 0x820EC2C0 packs two floats but writes a 20-byte slot): no piece gives it");

}  // namespace corvale::guest::script::flow
