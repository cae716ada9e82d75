// Element state on bit streams: the path of an object (its persistent id, or
// for the bound record of a Class8CCAB06D element the ids of the elements
// that lead to it), the reading of a bound record (Class7ABC85D2) that peers
// and saves send, and the state writer of Class6B1A8F96.
//
// The bound record's stream comes from outside: its single bits go through
// TakeBit and its coded values through the stream readers, which all read
// zeros past the data.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::elements {

namespace {

using core::BitStream;
namespace cr = guest::core::routine;

Ptr<BitStream> Stream(u32 stream) { return Ptr<BitStream>(stream); }

// Objects a path passes through: their owner and own handle; the element's
// id and holder.
constexpr u32 kOwner = 4, kOwnHandle = 68;
constexpr u32 kElementId = 8, kElementHolder = 16;

// The bound record and the handler its +92 names.
constexpr u32 kRecordFlags = 88, kRecordHandler = 92, kRecordTree = 112;
constexpr u32 kFloatRows = 432, kValueRows = 436, kReferenceRows = 440, kReferenceRecord = 444;
constexpr u32 kHandlerFloatEntries = 108, kHandlerReferenceEntries = 116;
constexpr u32 kEntryTarget = 8, kEntryDefaults = 12;

// Class8CCAB06D's bound record.
constexpr u32 kBoundRecord = 304;

u32 At(Guest& g, u32 array, u32 index) { return g.Read<u32>(array + 4 * index); }

void WriteCompact(Guest& g, u32 stream, u32 value, s32 bits) {
  g.Call(cr::BitStreamWriteU32, Stream(stream), value, bits, u8{1});
}

// The target of a handler entry and the number of its slots, when the row
// holds as many values as the target's root counts; else 0.
u32 RowTarget(Guest& g, u32 entry, u32 row) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(entry + kEntryTarget));
  if (target == 0) return 0;
  if (g.Call(guest::world::routine::CountAtOwnerRoot, target) != CountedArrayCount(g, row)) return 0;
  return target;
}

bool SlotActive(Guest& g, u32 target, u32 slot) {
  return g.Call(cr::PartHostIsPartFlagged, target, static_cast<s32>(slot)) != 0;
}

// Floats: a changed bit per active slot, the value after a 1, the default
// after a 0. A slot past the defaults array keeps its value.
void ReadFloatRows(Guest& g, u32 record, u32 handler, u32 stream) {
  const u32 rows = g.Read<u32>(record + kFloatRows), entries = g.Read<u32>(handler + kHandlerFloatEntries);
  const u32 count = CountedArrayCount(g, rows);
  if (count != CountedArrayWord(g, entries)) return;
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = At(g, entries, i), row = At(g, rows, i);
    const u32 target = RowTarget(g, entry, row);
    if (target == 0) continue;
    const u32 defaults = g.Read<u32>(entry + kEntryDefaults);
    const u32 n = CountedArrayCount(g, row), known = CountedArrayCount(g, defaults);
    for (u32 j = 0; j < n; ++j) {
      if (!SlotActive(g, target, j)) continue;
      if (TakeBit(g, stream) != 0) {
        g.Call(cr::BitStreamReadFloat, Stream(stream), row + 4 * j, u8{1});
      } else if (j < known) {
        g.Write<u32>(row + 4 * j, g.Read<u32>(defaults + 4 * j));
      }
    }
  }
}

// References: one object reference per active slot, no changed bit.
void ReadReferenceRows(Guest& g, u32 record, u32 handler, u32 stream) {
  const u32 rows = g.Read<u32>(record + kReferenceRows), entries = g.Read<u32>(handler + kHandlerReferenceEntries);
  const u32 count = CountedArrayCount(g, rows);
  if (count != CountedArrayCount(g, entries)) return;
  for (u32 i = 0; i < count; ++i) {
    const u32 row = At(g, rows, i);
    const u32 target = RowTarget(g, At(g, entries, i), row);
    if (target == 0) continue;
    for (u32 j = 0; j < CountedArrayCount(g, row); ++j) {
      if (SlotActive(g, target, j)) g.Call(cr::BitStreamReadObjectRef, row + 4 * j, Stream(stream));
    }
  }
}

// 32-bit values: every element of every row, compactly coded.
void ReadValueRows(Guest& g, u32 record, u32 stream) {
  const u32 rows = g.Read<u32>(record + kValueRows);
  for (u32 i = 0; i < CountedArrayCount(g, rows); ++i) {
    const u32 row = At(g, rows, i);
    for (u32 j = 0; j < CountedArrayCount(g, row); ++j) g.Call(cr::ReadBitS32, row + 4 * j, stream);
  }
}

}  // namespace

// (object, stream): the holder's steps first, then 1 and this level's id (an
// element's id, or the root object's persistent id). A chain deeper than
// kMaxTreeDepth levels is cut there (logged): its outer levels are left out.
void WriteElementPathSteps(Guest& g, u32 object, u32 stream) {
  thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: an element path deeper than {} levels is written from that level on", kMaxTreeDepth);
    return;
  }
  const u32 element = g.Call(guest::script::routine::Class8CCAB06DDynamicCast, g.Read<u32>(object + kOwner));
  if (element != 0) {
    g.Call(routine::WriteElementPathSteps, g.Read<u32>(element + kElementHolder), stream);
    g.Call(cr::BitStreamPutBit, Stream(stream), u8{1});
    WriteCompact(g, stream, g.Read<u32>(element + kElementId), 32);
    return;
  }
  g.Call(cr::BitStreamPutBit, Stream(stream), u8{1});
  g.Call(cr::BitStreamWriteObjectRef, object + kOwnHandle, Stream(stream));
}
GUEST_FUNCTION(0x822208B8, WriteElementPathSteps);

// (stream, object or 0): the steps, then 0; for none a single 0, which the
// path's readers take as no path. (The empty reference, the compact id 0,
// before the 0 would read as "a path follows" and put every reader of the
// fields after it out of step.)
void WriteElementPath(Guest& g, u32 stream, u32 object) {
  if (object != 0) g.Call(routine::WriteElementPathSteps, object, stream);
  g.Call(cr::BitStreamPutBit, Stream(stream), u8{0});
}
GUEST_FUNCTION(0x82220938, WriteElementPath);

// (record, stream): nothing is read for a record whose handler is gone; the
// float and reference blocks only when their row counts match the handler's
// entries; the values, the reference record and the embedded tree always.
void Class7ABC85D2ReadStateDelta(Guest& g, u32 record, u32 stream) {
  const u32 handler = core::ResolveHandle(g, g.Read<u32>(record + kRecordHandler));
  if (handler == 0) return;
  g.Call(cr::BitStreamReadU32, Stream(stream), record + kRecordFlags, 32, u8{1});
  ReadFloatRows(g, record, handler, stream);
  ReadReferenceRows(g, record, handler, stream);
  ReadValueRows(g, record, stream);
  g.Call(routine::ReadEntryKey, record + kReferenceRecord, stream);
  g.Call(routine::ReadNodeTreeState, record + kRecordTree, stream);
}
GUEST_FUNCTION(0x82220AA8, Class7ABC85D2ReadStateDelta);

void Class8CCAB06DReadState(Guest& g, u32 element, u32 stream) {
  const u32 record = g.Read<u32>(element + kBoundRecord);
  if (record != 0) g.Call(routine::Class7ABC85D2ReadStateDelta, record, stream);
}
GUEST_FUNCTION(0x82221130, Class8CCAB06DReadState);

// (element, stream): the state block after the BaseClassA part, field by
// field, every value compactly coded.
void Class6B1A8F96WriteState(Guest& g, u32 element, u32 stream) {
  WriteCompact(g, stream, g.Read<u16>(element + 304), 16);
  WriteCompact(g, stream, g.Read<u8>(element + 306), 8);
  g.Call(cr::BitStreamWriteObjectRef, element + 308, Stream(stream));
  g.Call(guest::script::routine::HandleRefWriteBits, Stream(stream), element + 312);
  g.Call(guest::script::routine::WriteU16Array, element + 320, stream);
  g.Call(guest::script::routine::WriteFloatArray, element + 324, stream);
  g.Call(guest::script::routine::WriteU16ArrayArray, element + 328, Stream(stream));
  g.Call(guest::script::routine::WriteObjectRefArray, element + 332, Stream(stream));
  for (u32 at = 336; at <= 352; at += 4) WriteCompact(g, stream, g.Read<u32>(element + at), 32);
  for (u32 at : {356u, 364u, 372u}) g.Call(guest::script::routine::BitSyncWriteVec2, element + at, stream, 0, 0, u8{0});
  g.Call(guest::script::routine::Vec2QuadRecordWrite, element + 380, stream);
}
GUEST_FUNCTION(0x8220C638, Class6B1A8F96WriteState);

}  // namespace corvale::guest::script::elements
