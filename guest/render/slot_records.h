#pragma once

// The slot record: one per object attached to a slot of a Class45 node's
// slot table. A slot's records form a ring through +4 (next) and +8
// (previous), newest first; a record whose link is 0 is on no ring.

#include "guest/core/ring.h"
#include "guest/kit/kit.h"

namespace corvale::guest::render {

struct SlotRecord {
  be<u32> handle;  // the attached object
  be<u32> next;
  be<u32> previous;
  be<float> start;
  be<float> rate;
  be<float> weight;
  be<u32> value;     // from the slot's evaluation
  be<u32> elements;  // counted array of 12-byte elements
  u8 flags;
  u8 unused_33[3];
};
GUEST_OFFSET(SlotRecord, next, 4);
GUEST_OFFSET(SlotRecord, previous, 8);
GUEST_OFFSET(SlotRecord, start, 12);
GUEST_OFFSET(SlotRecord, rate, 16);
GUEST_OFFSET(SlotRecord, weight, 20);
GUEST_OFFSET(SlotRecord, value, 24);
GUEST_OFFSET(SlotRecord, elements, 28);
GUEST_OFFSET(SlotRecord, flags, 32);
GUEST_SIZE(SlotRecord, 36);

// Record flags.
inline constexpr u8 kRecordHead = 0x01;
inline constexpr u8 kRecordLeft = 0x02;
inline constexpr u8 kRecordLeftMarks = 0x06;

using SlotRingLinks = core::FieldLinks<&SlotRecord::next, &SlotRecord::previous>;

}  // namespace corvale::guest::render
