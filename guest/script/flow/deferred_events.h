#pragma once

// Deferred events: a script event handed to an object one pass later. Each
// event is queued as a record on the write stream (kDeferredEventWriteStream)
// and counted (kDeferredEventCount); once per pass the replay makes the
// other stream of the pair the write stream, empties it, and delivers the
// records of the old one to the targets that are still alive.
//
// A record, byte-aligned at its end: the target's own handle (an object
// reference), the flag bit, the event key (HandleRefWriteBits), the event
// arguments (a reference-and-transform record: PackTransformRecord and
// ReadRefTransformRecord) and the float parameter record
// (FloatParamRecordWriteBits).
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// (target, flag, key, args, float parameters): nothing is queued for a
// target whose definition (the handle at +88) is gone or that is not active.
// An event that does not fit is dropped whole: the cursor goes back to where
// it began and the count stays. Bound at its address (routines.h).
void QueueDeferredEvent(Guest& g, u32 target, u8 flag, u32 key, u32 args, u32 floats);

// (streams): the address of the first of the two 24-byte bit streams, the
// second directly after it. Swaps the write stream to the other one and
// empties it (its overflow mark cleared too), then reads back as many
// records of the old stream as were counted and delivers each whose target
// and key handle still live through ResolveHandleAt88.
void ReplayDeferredEventsOver(Guest& g, u32 streams);
// The replay bound at its address (routines.h), over the pair at
// kDeferredEventStreams; while that address is not known, it leaves the
// queue as it stands.
void ReplayDeferredEvents(Guest& g);

}  // namespace corvale::guest::script::flow
