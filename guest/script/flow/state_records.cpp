// State records: sync record packing, float state record defaults and rate,
// the blend of two blend state records and the blend state set's copy.
#include "guest/script/flow/state_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/least_forms.h"
#include "guest/objects/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

using core::BitStream;

Ptr<BitStream> Stream(u32 stream) { return Ptr<BitStream>(stream); }
float C0(Guest& g) { return g.Read<float>(core::title::kFloatZero); }
float C1(Guest& g) { return g.Read<float>(core::title::kFloatOne); }

void PutBit(Guest& g, u32 stream, u32 at) { g.Call(core::routine::BitStreamPutBit, Stream(stream), g.Read<u8>(at)); }
void TakeBit(Guest& g, u32 stream, u32 at) { g.Write<u8>(at, core::ReadRawBit(g, Stream(stream)) != 0 ? 1 : 0); }
void PutFloat(Guest& g, u32 stream, u32 at) { g.Call(core::routine::BitStreamWriteFloat, Stream(stream), g.Read<float>(at), 1u); }
void TakeFloat(Guest& g, u32 stream, u32 at) { g.Call(core::routine::BitStreamReadFloat, Stream(stream), at, 1u); }

// d = b - a rounded to single, then a + d * u as one fused multiply-add.
float Lerp(float a, float b, float u) { return std::fmaf(b - a, u, a); }

// The sync state record's wire order, which the writer and the reader both
// follow: flag +8 comes twice, and the reader keeps the last copy.
enum class Field { kReference, kValue, kBit, kVectorPair, kFloat, kTransform };
struct Step {
  Field field;
  u32 at;
};
constexpr Step kSyncStateSteps[] = {
    {Field::kReference, 0},   {Field::kValue, 4},       {Field::kBit, 8},         {Field::kVectorPair, 12},
    {Field::kVectorPair, 36}, {Field::kFloat, 60},      {Field::kVectorPair, 72}, {Field::kFloat, 68},
    {Field::kTransform, 96},  {Field::kTransform, 160}, {Field::kTransform, 224}, {Field::kTransform, 288},
    {Field::kFloat, 352},     {Field::kFloat, 356},     {Field::kFloat, 360},     {Field::kBit, 9},
    {Field::kBit, 10},        {Field::kBit, 8},
};

// One of the record's three-angle sets blended from A's to B's along the
// unwrapped shortest path, B keeping the offset between them in its state
// block (+528, +544 or +560): the combined angles wrap their first and third
// lanes and clamp the second, as that interpolation does. Its first argument
// is not read.
void BlendAngleSet(Guest& g, u32 from, u32 to, u32 state, u32 result, float u) {
  g.Call(guest::script::routine::LerpAnglesUnwrapped, 0u, from, to, state, result, u);
}

}  // namespace

void SyncStateRecordWriteBits(Guest& g, u32 r, u32 s) {
  for (const Step& step : kSyncStateSteps) {
    const u32 at = r + step.at;
    switch (step.field) {
      case Field::kReference: g.Call(core::routine::BitStreamWriteObjectRef, at, Stream(s)); break;
      case Field::kValue: g.Call(core::routine::BitStreamWriteS32, Stream(s), g.Read<s32>(at), 32, 1u); break;
      case Field::kBit: PutBit(g, s, at); break;
      case Field::kVectorPair: WriteVec3Pair(g, at, s); break;
      case Field::kFloat: PutFloat(g, s, at); break;
      case Field::kTransform: WriteTransform(g, at, s); break;
    }
  }
}

void SyncStateRecordReadBits(Guest& g, u32 r, u32 s) {
  for (const Step& step : kSyncStateSteps) {
    const u32 at = r + step.at;
    switch (step.field) {
      case Field::kReference: g.Call(core::routine::BitStreamReadObjectRef, at, Stream(s)); break;
      case Field::kValue: g.Call(core::routine::BitStreamReadS32, Stream(s), at, 32, 1u); break;
      case Field::kBit: TakeBit(g, s, at); break;
      case Field::kVectorPair: ReadVec3Pair(g, at, s); break;
      case Field::kFloat: TakeFloat(g, s, at); break;
      case Field::kTransform: ReadTransform(g, at, s); break;
    }
  }
}

void SyncRefRecordWriteBits(Guest& g, u32 r, u32 s) {
  g.Call(core::routine::BitStreamWriteObjectRef, r + 8, Stream(s));
  PutFloat(g, s, r + 12);
  g.Call(core::routine::WriteBitS32, r + 16, s);
  g.Call(core::routine::WriteBitS32, r + 20, s);
  g.Call(core::routine::BitStreamWriteS32, Stream(s), g.Read<s32>(r + 24), 32, 1u);
  g.Call(core::routine::BitStreamWriteObjectRef, r + 60, Stream(s));
  g.Call(core::routine::BitStreamWriteObjectRef, r + 64, Stream(s));
  PutFloat(g, s, r + 68);
}

void InitStateRecordDefaults(Guest& g, u32 r) {
  const u32 zero = g.Read<u32>(core::title::kFloatZero), one = g.Read<u32>(core::title::kFloatOne);
  for (const u32 row : {0u, 16u, 32u, 48u}) {
    for (const u32 lane : {0u, 4u, 8u}) g.Write<u32>(r + row + lane, zero);
  }
  for (const u32 at : {64u, 68u, 72u, 76u}) g.Write<u32>(r + at, zero);
  g.Write<u32>(r + 80, one);
  g.Write<u32>(r + 84, one);
  g.Write<float>(r + 88, StateDefaultFloatC(g));
  g.Write<float>(r + 92, StateDefaultFloatD(g));
  g.Write<u32>(r + 96, 0);
  g.Write<u8>(r + 100, 0);
  g.Write<u16>(r + 102, 0xFFFF);
  g.Write<u32>(r + 104, 0);
  g.Write<u32>(r + 176, 0);
  g.Write<u32>(r + 180, 0);
  for (const u32 at : {184u, 188u, 192u}) g.Write<u32>(r + at, zero);
  for (const u32 at : {196u, 200u, 204u}) g.Write<u32>(r + at, 0);
  g.Write<u32>(r + 212, one);
}

float StateDefaultFloatC(const Guest&) { return 0.0f; }
GUEST_HOST_LEAST_FORM(StateDefaultFloatC, "asked for by the element record helpers' state record defaults, which a world entity's motion record takes when the save-data element classes' attach makes it; the element record helpers name the title float stored at +88 (the motion record's smoothing factor) but give no address for it, so 0 stands in, as the record's clear gave before; searched by name (SharedFloatC), by the record helpers' other title floats (the default float, the word after it and the extent scale before them, whose addresses are given) by the motion state record's own description (+88 its smoothing factor; its setters write the attachment, velocity and angles, never +88), by the motion component's smoothing step, which reads +88 and names no constant, and by the attachment's making of the record (224 bytes, then these defaults): no description gives its address");
float StateDefaultFloatD(const Guest&) { return 0.0f; }
GUEST_HOST_LEAST_FORM(StateDefaultFloatD, "asked for by the element record helpers' state record defaults, which a world entity's motion record takes when the save-data element classes' attach makes it; the element record helpers name the title float stored at +92 but give no address for it, so 0 stands in, as the record's clear gave before; searched by name (SharedFloatD), by the record helpers' other title floats (the default float, the word after it and the extent scale before them) and by the motion record's readers and setters (its attachment, velocity, angle sync, path, smoothing and trigger steps, none of which reads or writes +92; the motion state record's description leaves +92 out): no description gives its address");

SubRecordRate RateOfCount(Guest& g, s32 count, const StateRecordConstants& k) {
  const float rate =
      static_cast<float>(static_cast<double>(static_cast<float>(count)) * static_cast<double>(g.Read<float>(k.rate_scale)));
  return {rate, C1(g) / rate};
}

// The sub-record at +96 is an angle follower (its value the offsets that the
// combined angles add): one step of it by the count's (rate, quotient), the
// step factors that the camera modes hand their followers.
void SetSubRecordRate(Guest& g, u32 r, s32 count, const StateRecordConstants& k) {
  const SubRecordRate rate = RateOfCount(g, count, k);
  g.Call(guest::script::routine::StepAngleFollower, r + 96, rate.rate, rate.quotient);
  g.Call(guest::script::routine::ComposeCameraAngles, r);
}

void BlendStateRecords(Guest& g, u32 R, u32 A, u32 B, float t) {
  g.Call(guest::script::routine::InitFloatRecordWithSub, R);
  const s32 progress = g.Read<s32>(B + 80), total = g.Read<s32>(B + 84);
  // The kernel's x is the progress ratio itself (a total of 0 hands it the
  // infinity or NaN of the division); the total only enters through it.
  const float ratio = static_cast<float>(std::min(progress, total)) / static_cast<float>(total);
  const float u = g.Call(core::routine::FloatRatioKernel, ratio, C0(g), C1(g));
  EnterScalarFloatMode(g.ctx);
  const auto lerp_field = [&](u32 at) { g.Write<float>(R + at, Lerp(g.Read<float>(A + at), g.Read<float>(B + at), u)); };

  const u32 target = g.Read<u32>(B + 160);
  if (core::ResolveHandle(g, target) != 0 && g.Read<u8>(B + 4) != 0) {
    g.Write<u32>(R, 4);
    for (const u32 at : {232u, 172u, 196u}) lerp_field(at);
    BlendAngleSet(g, A + 256, B + 256, B + 544, R + 256, u);
    g.Write<u32>(R + 160, target);
    g.Write<u32>(R + 164, g.Read<u32>(B + 164));
    g.Write<u8>(R + 4, 1);
    g.Write<u8>(R + 5, g.Read<u8>(B + 5));
    GuestFrame frame(g, 16);
    const u32 zero_vector = frame.Locals();
    std::memset(g.Host(zero_vector), 0, 16);
    g.Call(guest::script::routine::ComputeFloatRecordA, R + 160, R + 16, R + 32, 0u, zero_vector);
    BlendAngleSet(g, A + 96, B + 96, B + 560, R + 96, u);
    g.Call(guest::script::routine::ComposeCameraAngles, R);
    // The orientation rebuilt from the combined angles and the value is a
    // camera entry's follow: byte +5 is the follow flag and `t` the follow
    // distance, so the result is placed behind its target by the blended
    // distance (0 from an end that does not follow).
    const float x0 = g.Read<u8>(A + 5) != 0 ? t : C0(g);
    const float x1 = g.Read<u8>(B + 5) != 0 ? t : C0(g);
    g.Call(guest::script::model::routine::PlaceBehindAlongAngles, R, Lerp(x0, x1, u));
    return;
  }
  g.Write<u32>(R, 1);
  const float factors[4] = {u, u, u, C1(g)};
  for (u32 lane = 0; lane < 4; ++lane) {
    const u32 at = 48 + 4 * lane;  // lane by lane, each one multiply-add
    g.Write<float>(R + at, Lerp(g.Read<float>(A + at), g.Read<float>(B + at), factors[lane]));
  }
  BlendAngleSet(g, A + 64, B + 64, B + 528, R + 64, u);
}

namespace {

enum class Copy { kBytes, kRecord, kCameraView, kTrailing };

// One copy group of a blend state set: `count` members of `size` bytes every
// `stride` bytes from `offset`, or one call of a record copy.
struct Group {
  u32 offset;
  u32 size;
  u32 count = 1;
  u32 stride = 0;
  Copy copy = Copy::kBytes;
};

constexpr u32 kVector = 16, kWord = 4, kBlock = 24;

// In the order the members are copied. The bytes +3612..+3615 are copied by
// no group (after the fourth 24-byte block), like the listed gaps.
constexpr Group kSetGroups[] = {
    {0, kVector, 2, kVector},
    {32, kWord},
    {48, 576, 6, 576, Copy::kRecord},
    {3504, kWord, 3, kWord},
    {3516, kBlock, 4, kBlock},
    {3616, kVector, 3, kVector},
    {3664, kWord, 3, kWord},
    {3680, kBlock, 2, kBlock},
    {3728, kWord, 2, kWord},
    {3744, kVector, 3, kVector},
    {3792, kWord, 3, kWord},
    {3808, kVector, 3, kVector},
    {3856, kWord, 3, kWord},
    {3872, kVector, 3, kVector},
    {3920, kWord, 3, kWord},
    {3936, kBlock, 3, kBlock},
    {4016, kVector, 3, kVector},
    {4064, kWord, 3, kWord},
    {4080, kWord},
    {4084, kBlock, 16, kBlock},
    {4468, kWord, 16, kWord},
    {4532, 1, 5, 1},
    {4544, 816, 2, 816, Copy::kCameraView},
    {6176, kWord},
    {6192, 0, 1, 0, Copy::kTrailing},
};

}  // namespace

void BlendStateSetAssign(Guest& g, u32 destination, u32 source) {
  for (const Group& group : kSetGroups) {
    for (u32 i = 0; i < group.count; ++i) {
      const u32 at = group.offset + group.stride * i;
      switch (group.copy) {
        case Copy::kBytes: std::memmove(g.Host(destination + at), g.Host(source + at), group.size); break;
        case Copy::kRecord: g.Call(guest::script::routine::FloatRecordWithSubAssign, destination + at, source + at); break;
        case Copy::kCameraView: g.Call(guest::objects::routine::CameraViewCopyFrom, destination + at, source + at); break;
        case Copy::kTrailing: g.Call(guest::script::routine::CopyTwoBlockRecord, destination + at, source + at); break;
      }
    }
  }
}

}  // namespace corvale::guest::script::flow
