// Ramp values that step towards a target, and the bit-stream forms of the
// ramp, of a vector with a scalar and of a record of two table references
// with a ramp; the snapshot of two references and a gain.
#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

constexpr u8 kCompact = 1;
constexpr u32 kIndexWidth = 32;

void WriteFloat(Guest& g, u32 stream, u32 at) {
  EnterScalarFloatMode(g.ctx);
  g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(at), kCompact);
}
void ReadFloat(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamReadFloat, stream, at, kCompact); }
void WriteWord(Guest& g, u32 stream, u32 value) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, value, kIndexWidth, kCompact);
}
void ReadWord(Guest& g, u32 stream, u32 at) {
  g.Call(guest::core::routine::BitStreamReadU32, stream, at, kIndexWidth, kCompact);
}

u32 EntryIndex(u32 entry) {
  if (entry == 0) return kNoTableEntry;
  return static_cast<u32>(static_cast<s32>(entry - guest::objects::title::kEntryTable) >> 5);
}
u32 EntryOf(u32 index) { return index == kNoTableEntry ? 0 : guest::objects::title::kEntryTable + kTableEntrySize * index; }

}  // namespace

// Advances an active ramp by `steps` times its rate (one fused multiply-add,
// rounded to single); a positive rate is done at or above the target, any
// other at or below it. A finished ramp sits on its target, inactive.
u32 VectorStepB(Guest& g, u32 ramp, s32 steps) {
  RampValue& r = g.At<RampValue>(ramp);
  if (r.active == 0) return 0;
  EnterScalarFloatMode(g.ctx);
  const double rate = r.rate;
  const float value = static_cast<float>(MultiplyAddSingle(RoundToSingle(static_cast<double>(steps)), rate, r.value));
  r.value = value;
  const bool rising = rate > g.Read<float>(guest::core::title::kFloatZero);
  const float target = r.target;
  const bool done = rising ? value >= target : value <= target;
  if (!done) return 0;
  r.value = target;
  r.active = 0;
  return 1;
}
GUEST_FUNCTION(0x820A28A8, VectorStepB);

void RampValueWrite(Guest& g, u32 ramp, u32 stream) {
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{g.At<RampValue>(ramp).active});
  for (u32 at = offsetof(RampValue, value); at < sizeof(RampValue); at += 4) WriteFloat(g, stream, ramp + at);
}
GUEST_FUNCTION(0x820A2928, RampValueWrite);

// The flag bit comes straight from the buffer (least significant bit first).
// A bit at or past the capacity reads as 0 and marks the stream overflowed
// rather than reading past the buffer.
void RampValueRead(Guest& g, u32 ramp, u32 stream) {
  core::BitStream& s = g.At<core::BitStream>(stream);
  const s32 cursor = s.cursor;
  u8 bit = 0;
  if (cursor < 0 || (cursor >> 3) >= s.capacity) {
    s.overflow = 1;
  } else {
    bit = (g.Read<u8>(s.buffer + static_cast<u32>(cursor >> 3)) >> (cursor & 7)) & 1;
  }
  s.cursor = cursor + 1;
  g.At<RampValue>(ramp).active = bit;
  for (u32 at = offsetof(RampValue, value); at < sizeof(RampValue); at += 4) ReadFloat(g, stream, ramp + at);
}
GUEST_FUNCTION(0x820A2998, RampValueRead);

void TableRefRecordWrite(Guest& g, u32 record, u32 stream) {
  WriteWord(g, stream, EntryIndex(g.At<TableRefRecord>(record).first));
  WriteWord(g, stream, EntryIndex(g.At<TableRefRecord>(record).second));
  g.Call(guest::objects::routine::RampValueWrite, record + offsetof(TableRefRecord, ramp), stream);
  WriteWord(g, stream, g.At<TableRefRecord>(record).value);
}
GUEST_FUNCTION(0x820A2AC0, TableRefRecordWrite);

void TableRefRecordRead(Guest& g, u32 record, u32 stream) {
  GuestFrame frame(g, 16);
  const u32 index = frame.Locals();
  ReadWord(g, stream, index);
  g.At<TableRefRecord>(record).first = EntryOf(g.Read<u32>(index));
  ReadWord(g, stream, index);
  g.At<TableRefRecord>(record).second = EntryOf(g.Read<u32>(index));
  g.Call(guest::objects::routine::RampValueRead, record + offsetof(TableRefRecord, ramp), stream);
  ReadWord(g, stream, record + offsetof(TableRefRecord, value));
}
GUEST_FUNCTION(0x820A2B60, TableRefRecordRead);

namespace {
constexpr u32 kVecScalarFields[] = {0, 4, 8, offsetof(Vec3AndScalar, scalar)};
}  // namespace

void Vec3AndScalarWrite(Guest& g, u32 record, u32 stream) {
  for (const u32 at : kVecScalarFields) WriteFloat(g, stream, record + at);
}
GUEST_FUNCTION(0x820A3910, Vec3AndScalarWrite);

void Vec3AndScalarRead(Guest& g, u32 record, u32 stream) {
  for (const u32 at : kVecScalarFields) ReadFloat(g, stream, record + at);
}
GUEST_FUNCTION(0x820A3960, Vec3AndScalarRead);

// {first word of the first record or -1, first word of the second record
// when that one's kind word is 1 or -1, the gain of the source's level}.
void MakeRefSnapshot(Guest& g, u32 source, u32 snapshot) {
  const u32 first = g.Read<u32>(source);
  g.Write<u32>(snapshot, first != 0 ? g.Read<u32>(first) : kNoTableEntry);
  const float gain = g.Call(guest::objects::routine::EvalFloatWithCrtMath, source + kSnapshotSourceLevel);
  g.Write<float>(snapshot + 8, gain);
  const u32 second = g.Read<u32>(source + 4);
  const bool takes_part = second != 0 && g.Read<u32>(second + kSnapshotSecondKind) == 1;
  g.Write<u32>(snapshot + 4, takes_part ? g.Read<u32>(second) : kNoTableEntry);
}
GUEST_FUNCTION(0x820A2A38, MakeRefSnapshot);

}  // namespace corvale::guest::objects
