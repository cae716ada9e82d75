// Record-level routines kept with the world registry: the sound channel
// records' initialiser, reset and per-frame step, one fader of a fader block,
// a link record written to and a marker record read from a bit stream, and
// the folding of two result flags into a three-way answer.

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/world/world_records.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

namespace bits = core::address;

float Title(const Guest& g, u32 at) { return g.Read<float>(at); }

void Interpolate(Guest& g, u32 fader, u32 index, u32 count, float value) {
  g.CallAt(AddressOf(guest::render::routine::InterpolateTransform), fader, index, count, u8{0}, value);
}

}  // namespace

u32 SoundChannelInit(Guest& g, u32 record) {
  auto& r = g.At<SoundChannelRecord>(record);
  r.state = 0;
  r.voice_word = 0;
  g.Call(guest::render::routine::ConvertedFloatPairInit, record + sound::kFaderA);
  g.Call(guest::render::routine::ConvertedFloatPairInit, record + sound::kFaderB);
  const float start = Title(g, guest::core::title::kFloatMinusOne);
  r.start_a = start;
  r.start_b = start;
  for (auto& word : r.words) word = 0;
  Interpolate(g, record + sound::kFaderB, 0, 0, Title(g, guest::core::title::kFloatZero));
  Interpolate(g, record + sound::kFaderA, 0, 0, Title(g, guest::core::title::kFloatOne));
  return record;
}
GUEST_FUNCTION(0x820EA620, SoundChannelInit);

// The channel index comes from the record's place in the static table; a
// record that is not one of the ten would index past the voice table, so it
// is left alone (logged once).
void SoundChannelReset(Guest& g, u32 record) {
  const u32 offset = record - guest::core::title::kSubmixChannelRecords;
  if (record < guest::core::title::kSubmixChannelRecords || offset >= sound::kChannels * sound::kRecordSize || offset % sound::kRecordSize != 0) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: a sound channel reset for {:#x}, outside the channel table, was ignored", record);
    return;
  }
  auto& r = g.At<SoundChannelRecord>(record);
  g.CallAt(AddressOf(guest::objects::routine::ReleaseBindingSlots), offset / sound::kRecordSize, u32{r.voice_word});
  r.state = 0;
  r.voice_word = 0;
  const float one = Title(g, guest::core::title::kFloatOne);
  Interpolate(g, record + sound::kFaderB, 0, 1, one);
  Interpolate(g, record + sound::kFaderA, 0, 1, one);
  for (auto& word : r.words) word = 0;
}
GUEST_FUNCTION(0x820EAB08, SoundChannelReset);

// (record, elapsed): both faders stepped, the second first; their levels,
// when either differs from the pair last handed on, go to the channel's
// effect group with its index, its count and its handles, and are kept.
void StepRecord80(Guest& g, u32 record, s32 elapsed) {
  g.Call(guest::objects::routine::VectorStepB, record + sound::kFaderB, elapsed);
  g.Call(guest::objects::routine::VectorStepB, record + sound::kFaderA, elapsed);
  const float b = g.Call(guest::objects::routine::EvalFloatWithCrtMath, record + sound::kFaderB + sound::kFaderValue);
  const float a = g.Call(guest::objects::routine::EvalFloatWithCrtMath, record + sound::kFaderA + sound::kFaderValue);
  auto& r = g.At<SoundChannelRecord>(record);
  // The kept pair: +40 holds the second fader's level, +44 the first's.
  if (b == r.start_a && a == r.start_b) return;
  const s32 index = static_cast<s32>((record - guest::core::title::kSubmixChannelRecords) / sound::kRecordSize);
  g.Call(guest::world::routine::EffectGroupApplyLevels, index, u32{r.voice_word}, record + u32{offsetof(SoundChannelRecord, words)}, b, a);
  auto& kept = g.At<SoundChannelRecord>(record);
  kept.start_a = b;
  kept.start_b = a;
}
GUEST_FUNCTION(0x820EABB0, StepRecord80);

void FaderBlockSetFader(Guest& g, u32 block, u32 index, u32, u32 count, u8 latch, float value) {
  Interpolate(g, block + 16 * index, index, count, value);
  if (index == 2 && count != 0) g.Write<u8>(block + 48, latch);
}
GUEST_FUNCTION(0x820EA9E8, FaderBlockSetFader);

void WriteLinkRecord(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::BitStreamPutBit, stream, u32{g.Read<u8>(record)});
  g.Call(guest::core::routine::BitStreamWriteS32, stream, g.Read<u32>(record + 4), 32u, 1u);
  g.Call(guest::objects::routine::RampValueWrite, record + 24, stream);
  g.Call(guest::objects::routine::RampValueWrite, record + 8, stream);
  for (u32 i = 0; i < g.Read<u32>(record + 4); ++i) g.Call(guest::core::routine::BitStreamWriteObjectRef, record + 48 + 4 * i, stream);
}
GUEST_FUNCTION(0x820EACD8, WriteLinkRecord);

void ReadMarkerRecord(Guest& g, u32 record, Ptr<core::BitStream> stream) {
  g.Write<u8>(record, static_cast<u8>(core::ReadRawBit(g, stream)));
  g.Call(guest::core::routine::BitStreamReadFixed, stream, record + 4, 2u, 10u, 1u);
  g.Call(guest::core::routine::BitStreamReadFixed, stream, record + 8, 2u, 10u, 1u);
  g.Call(guest::core::routine::ReadBitS32, record + 12, stream);
  g.Call(guest::core::routine::BitStreamReadObjectRef, record + 16, stream);
}
GUEST_FUNCTION(0x820EC348, ReadMarkerRecord);

u32 QueryFlagPair(Guest& g, u32 object, u32 first, u32 second) {
  GuestFrame frame(g, 16);
  const u32 b = frame.Locals();
  const u32 a = b + 1;
  g.Write<u8>(a, 0);
  g.Write<u8>(b, 0);
  g.Call(guest::render::routine::QueryFlagBytes, object, 0u, first, second, b, a);
  if (g.Read<u8>(a) == 0) return 2;
  return g.Read<u8>(b) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820EAD60, QueryFlagPair);

}  // namespace corvale::guest::world
