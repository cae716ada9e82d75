// The bit-stream writer of an event message.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/script/flow/event_messages.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"

namespace corvale::guest::script::flow {

// The event key goes through the handle reference writer (its object
// reference, then its event code as a compact 32-bit word), the float
// parameters through the record's own bit writer, the event arguments as a
// reference-and-transform record.
void EventMessageWrite(Guest& g, u32 message, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, message + offsetof(EventMessage, target), bits);
  g.Call(guest::script::routine::HandleRefWriteBits, bits, message + offsetof(EventMessage, key));
  g.Call(guest::script::routine::FloatParamRecordWriteBits, Ptr<FloatParamRecord>(message + offsetof(EventMessage, floats)), bits);
  PackTransformRecord(g, message + offsetof(EventMessage, args), stream);
}

}  // namespace corvale::guest::script::flow
