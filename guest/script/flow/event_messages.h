#pragma once

// The event message: one script event carried through a bit stream (its
// target, the event key, the float parameters and the event arguments), its
// writer and its reader, neither of which has a guest address of its own.
#include "guest/kit/guest.h"
#include "guest/kit/types.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script::flow {

struct EventMessage {
  be<u32> vtable;
  be<u32> target;       // the target object's handle
  be<u32> key[2];       // the event key: object handle, event code
  FloatParamRecord floats;
  be<u32> args[7];      // the event arguments (28 bytes)
};
GUEST_OFFSET(EventMessage, target, 4);
GUEST_OFFSET(EventMessage, key, 8);
GUEST_OFFSET(EventMessage, floats, 16);
GUEST_OFFSET(EventMessage, args, 100);
GUEST_SIZE(EventMessage, 128);

// (message, stream): the target reference, the event key, the float
// parameters and the event arguments, in the order the message's reader
// takes them back.
void EventMessageWrite(Guest& g, u32 message, u32 stream);

// (message, stream, a, b, context): the message's virtual read. Unless the
// global state is declined or flagged (then the stream's cursor moves to its
// end and nothing is read), reads the four fields in the writer's order into
// the message, the event arguments' scratch words (+16, +20) pointing into
// this call's frame (64 bytes for the transform, 256 for the text); then, when the target lives, sends it the attach message
// (not while the object filter is on without script code running) and
// delivers the event to it with handler entries enabled. a and b are not
// read.
void EventMessageReadAndDeliver(Guest& g, u32 message, u32 stream, u32 a, u32 b, u32 context);


}  // namespace corvale::guest::script::flow
