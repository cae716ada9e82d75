// Deferred events: queued as bit-stream records on one of two streams and
// replayed a pass later from the other.
#include "guest/script/flow/deferred_events.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/script/flow/event_messages.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

using core::BitStream;
namespace cr = guest::core::routine;
namespace sr = guest::script::routine;

constexpr u32 kOwnHandle = 68, kDefinition = 88;

// The replay's locals: its reader, the event key, the event arguments with
// their two scratch areas (the 64-byte transform and the wide text of at
// most 128 units), and the float parameter record with its zero source
// vectors.
constexpr u32 kArgsSize = 28, kArgsFirstScratch = 16, kArgsSecondScratch = 20, kArgsMarked = 24;
constexpr u32 kTransformBytes = 64, kTextBytes = 256;
constexpr u32 kReader = 0;
constexpr u32 kKey = kReader + sizeof(BitStream);
constexpr u32 kArgs = kKey + 8;
constexpr u32 kScratchA = kArgs + kArgsSize + 4;
constexpr u32 kScratchB = kScratchA + kTransformBytes;
constexpr u32 kFloats = kScratchB + kTextBytes;
constexpr u32 kZeroVectors = kFloats + sizeof(FloatParamRecord);
constexpr u32 kLocalsSize = kZeroVectors + 16;

Ptr<BitStream> Stream(u32 stream) { return Ptr<BitStream>(stream); }

void Zero(Guest& g, u32 at, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(at + i, 0);
}

s32 RoundedUp(s32 cursor) { return static_cast<s32>((static_cast<u32>(cursor) + 7) & ~7u); }

void PrepareLocals(Guest& g, u32 locals) {
  Zero(g, locals, kLocalsSize);
  g.Write<u32>(locals + kArgs + kArgsFirstScratch, locals + kScratchA);
  g.Write<u32>(locals + kArgs + kArgsSecondScratch, locals + kScratchB);
  g.Write<u8>(locals + kArgs + kArgsMarked, 1);
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(locals + kFloats), c, c, c, c, locals + kZeroVectors,
         locals + kZeroVectors + 8);
}

// One record from the reader, up to its padding.
void ReadRecord(Guest& g, u32 locals, u32& target, u8& flag) {
  const u32 reader = locals + kReader;
  GuestFrame frame(g, 16);
  g.Call(cr::BitStreamReadObjectRef, frame.Locals(), Stream(reader));
  target = g.Read<u32>(frame.Locals());
  flag = static_cast<u8>(TakeBit(g, reader));
  g.Call(sr::HandleRefReadBits, Stream(reader), locals + kKey);
  g.Call(sr::ReadRefTransformRecord, locals + kArgs, reader);
  g.Call(sr::FloatParamRecordReadBits, Ptr<FloatParamRecord>(locals + kFloats), Stream(reader));
  BitStream& r = g.At<BitStream>(reader);
  r.cursor = RoundedUp(r.cursor);
}

}  // namespace

void QueueDeferredEvent(Guest& g, u32 target, u8 flag, u32 key, u32 args, u32 floats) {
  if (core::ResolveHandle(g, g.Read<u32>(target + kDefinition)) == 0) return;
  if ((g.Call(sr::IsObjectActive, target) & 0xFF) == 0) return;
  const u32 stream = g.Read<u32>(title::kDeferredEventWriteStream);
  const s32 start = g.At<BitStream>(stream).cursor;
  g.Call(cr::BitStreamWriteObjectRef, target + kOwnHandle, Stream(stream));
  g.Call(cr::BitStreamPutBit, Stream(stream), flag);
  g.Call(sr::HandleRefWriteBits, Stream(stream), key);
  PackTransformRecord(g, args, stream);
  g.Call(sr::FloatParamRecordWriteBits, Ptr<FloatParamRecord>(floats), Stream(stream));
  g.Call(cr::BitStreamUpdateChecksum, Stream(stream));
  BitStream& s = g.At<BitStream>(stream);
  s.cursor = RoundedUp(s.cursor);
  s.checksum_position = s.cursor;
  if (s.overflow != 0) {
    // Dropped whole: the overflow mark stays, the bits past the cursor are
    // written over by later events.
    g.Call(cr::BitStreamUpdateChecksum, Stream(stream));
    g.At<BitStream>(stream).cursor = start;
    return;
  }
  g.Write<u32>(title::kDeferredEventCount, g.Read<u32>(title::kDeferredEventCount) + 1);
}
GUEST_FUNCTION(0x82223C30, QueueDeferredEvent);

void ReplayDeferredEventsOver(Guest& g, u32 streams) {
  GuestFrame frame(g, kLocalsSize);
  const u32 locals = frame.Locals();
  PrepareLocals(g, locals);

  const u32 old_stream = g.Read<u32>(title::kDeferredEventWriteStream);
  const u32 new_stream = old_stream == streams ? streams + sizeof(BitStream) : streams;
  g.Write<u32>(title::kDeferredEventWriteStream, new_stream);
  BitStream& reader = g.At<BitStream>(locals + kReader);
  reader.buffer = g.At<BitStream>(old_stream).buffer;
  reader.capacity = g.At<BitStream>(old_stream).capacity;
  reader.cursor = 0;

  g.Call(cr::BitStreamUpdateChecksum, Stream(new_stream));
  BitStream& fresh = g.At<BitStream>(new_stream);
  fresh.cursor = 0;
  fresh.checksum_position = 0;
  // An emptied stream takes events again: the mark of an event dropped on
  // its last turn would otherwise drop every later one for good (a marked
  // stream takes no write), where the queue's own step has the bits past its
  // cursor written over by later events.
  fresh.overflow = 0;

  u32 n = g.Read<u32>(title::kDeferredEventCount);
  g.Write<u32>(title::kDeferredEventCount, 0);
  for (; n > 0; --n) {
    u32 reference = 0;
    u8 flag = 0;
    ReadRecord(g, locals, reference, flag);
    if (reference == 0) continue;
    const u32 object = core::ResolveHandle(g, reference);
    if (object == 0) continue;
    if ((g.Call(cr::HandleRefHasPart, Ptr<core::HandleRef>(locals + kKey), 0) & 0xFF) == 0) continue;
    g.Call(sr::ResolveHandleAt88, object, flag, locals + kKey, locals + kArgs, locals + kFloats);
  }
}

// Without the pair's address the stream that is not being written is not
// known: the queue is left as it stands (its write stream, its records and
// its count) for a replay that knows the pair.
void ReplayDeferredEvents(Guest& g) {
  if (title::kDeferredEventStreams == 0) return;
  ReplayDeferredEventsOver(g, title::kDeferredEventStreams);
}
GUEST_FUNCTION(0x8222D9A0, ReplayDeferredEvents);

}  // namespace corvale::guest::script::flow
