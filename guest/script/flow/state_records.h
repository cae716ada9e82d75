#pragma once

// The state records of the camera stacks and the objects they follow: the
// bit-stream packing of the sync state and reference records, the defaults
// and rate of a float state record, the blend of two blend state records and
// the copy of a whole blend state set. None has a guest address of its own.
#include "guest/kit/kit.h"

namespace corvale::guest::script::flow {

// (record, stream): the sync state record in wire order; flag +8 goes out
// twice (after +4 and as the last bit) and +64 is not packed.
void SyncStateRecordWriteBits(Guest& g, u32 record, u32 stream);
// (record, stream): the mirror of the writer; flag +8 ends as the last bit
// read, each flag stored as 1 or 0.
void SyncStateRecordReadBits(Guest& g, u32 record, u32 stream);
// (record, stream): the sync reference record's writer.
void SyncRefRecordWriteBits(Guest& g, u32 record, u32 stream);

// (record): the defaults of a world entity's motion record (its velocity,
// position and angles, smoothed value, attachment and progress fields);
// the words it does not name keep what they held.
void InitStateRecordDefaults(Guest& g, u32 record);
// The two title floats of the defaults at +88 and +92, whose addresses no
// area gives: 0 stands in for each.
float StateDefaultFloatC(const Guest& g);
float StateDefaultFloatD(const Guest& g);

// The title's float constant that scales the rate's count (the address of
// an f32 value).
struct StateRecordConstants {
  u32 rate_scale = 0;
};
// The rate of a count: x = the count rounded to single times the scale (the
// product rounded to single), and the quotient 1 / x; a count of 0 gives 0
// and the infinity of a division by zero, handed on unchanged.
struct SubRecordRate {
  float rate;
  float quotient;
};
SubRecordRate RateOfCount(Guest& g, s32 count, const StateRecordConstants& constants);
// (record, count): one step of the angle follower at +96 by the count's
// rate and quotient, then the record's combined angles.
void SetSubRecordRate(Guest& g, u32 record, s32 count, const StateRecordConstants& constants);

// (result, from, to, value): the result record blended from `from` to `to`
// by the to-record's progress; `value` is only an end of the linked case's
// extra value.
void BlendStateRecords(Guest& g, u32 result, u32 from, u32 to, float value);

// (destination, source): the member-wise copy of a blend state set; the
// alignment gaps between members keep the destination's bytes.
void BlendStateSetAssign(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::script::flow
