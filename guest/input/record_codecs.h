#pragma once

// The two bit-stream record codecs and small routines of single callers:
// Class196's type thunk and copy, two clone creators, the release of a shared
// slot pair and a field trace.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// A record with four references into the fixed four-entry slot table.
struct SlotRecord {
  be<u32> value_a;
  be<u32> object;
  be<u32> value_b;
  be<u32> value_c;
  be<u32> slots[4];
};
GUEST_SIZE(SlotRecord, 32);

struct ObjectVectorRecord {
  be<u32> object;
  be<float> v[3];
};
GUEST_SIZE(ObjectVectorRecord, 16);

// The head of a link holder: the shared slot's records and its use count.
struct SlotPair {
  be<s32> node_record;  // index into the 10-entry node record table, -1 for none
  be<u32> word;
  be<s32> uses;
  be<s32> vector_node;  // index into the vector node array, -1 for none
};
GUEST_SIZE(SlotPair, 16);

inline constexpr u32 kRecordSlotSize = 28;
inline constexpr u32 kNodeRecordSize = 80;
inline constexpr u32 kNodeRecordCount = 10;

void SlotRecordWrite(Guest& g, u32 record, u32 stream);
void SlotRecordRead(Guest& g, u32 record, u32 stream);
void ObjectVectorRecordWrite(Guest& g, u32 record, u32 stream);
void ObjectVectorRecordRead(Guest& g, u32 record, u32 stream);

u32 Class196GetTypeThunk(Guest& g, u32 object);
u32 Class196DynamicCast(Guest& g, u32 object);
// Copies the three words at +8, +12 and +16 of a Class196 source; a source of
// another class copies nothing.
void Class196CopyFrom(Guest& g, u32 destination, u32 source);

u32 CloneObject144(Guest& g, u32 source);
u32 CloneObject176(Guest& g, u32 source);

void ReleaseSlotPair(Guest& g, u32 record);
void TraceObjectFields(Guest& g, u32 object, u32 stream);

}  // namespace corvale::guest::input
