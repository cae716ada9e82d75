// The keyed record lookup over the world's element arrays: the world
// object's own array first, then the global state object's and those of its
// three child containers.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::keys {

namespace {

constexpr u32 kWorldElements = 6432;  // of the world object
constexpr u32 kStateElements = 120;   // of the global state object and its children
constexpr u32 kStateChildren[] = {392, 396, 400};
constexpr u32 kElementRecords = 48;   // of an element: records keyed by +8, +12

// The record of the element's +48 array whose words +8 and +12 are the key's.
u32 FindKeyedRecord(Guest& g, u32 element, u32 a, u32 b) {
  const u32 records = g.Read<u32>(element + kElementRecords);
  for (u32 i = 0; i < CountedArrayCount(g, records); ++i) {
    const u32 record = g.Read<u32>(records + 4 * i);
    if (record != 0 && g.Read<u32>(record + 8) == a && g.Read<u32>(record + 12) == b) return record;
  }
  return 0;
}

// The first keyed record of the non-null elements of the array at the field,
// in index order (the element count is the whole word before the data).
u32 FindKeyedRecordInArray(Guest& g, u32 field, u32 a, u32 b) {
  const u32 elements = g.Read<u32>(field);
  for (u32 i = 0; i < CountedArrayWord(g, elements); ++i) {
    const u32 element = g.Read<u32>(elements + 4 * i);
    if (element == 0) continue;
    if (const u32 record = FindKeyedRecord(g, element, a, b)) return record;
  }
  return 0;
}

}  // namespace

// (key) -> the first record keyed by the key's two words, or 0; nothing is
// searched without a world object.
u32 FindWorldRecord(Guest& g, u32 key) {
  const u32 a = g.Read<u32>(key), b = g.Read<u32>(key + 4);
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0) return 0;
  if (const u32 record = FindKeyedRecordInArray(g, world + kWorldElements, a, b)) return record;
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (state == 0) return 0;
  if (const u32 record = FindKeyedRecordInArray(g, state + kStateElements, a, b)) return record;
  for (const u32 child_at : kStateChildren) {
    const u32 child = g.Read<u32>(state + child_at);
    if (child == 0) continue;
    if (const u32 record = FindKeyedRecordInArray(g, child + kStateElements, a, b)) return record;
  }
  return 0;
}
GUEST_FUNCTION(0x821CD4F0, FindWorldRecord);  // ForEachWorldEntry

}  // namespace corvale::guest::script::keys
