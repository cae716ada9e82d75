// Single routines of the range's classes: the current array entry of a
// selectable object when it is of a given class, and the game application's
// heap walk step.
#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kCurrentIndex = 148;  // s8, -1 = none
constexpr u32 kEntries = 724;       // counted array of element pointers

// The entry at the object's current index when it is of the class the
// getter names; 0 for a negative index (the array is then not read), a
// missing array, an index at or past the count, an empty entry or another
// class.
template <u32 kGetType>
u32 CurrentEntryOfClass(Guest& g, u32 object) {
  const s32 index = g.Read<s8>(object + kCurrentIndex);
  if (index < 0) return 0;
  const u32 entries = g.Read<u32>(object + kEntries);
  const s32 count = entries == 0 ? 0 : g.Read<s32>(entries - 4);
  if (index >= count) return 0;
  const u32 entry = g.Read<u32>(entries + 4 * static_cast<u32>(index));
  if (entry == 0) return 0;
  return classes::DynamicCast<kGetType>(g, entry);
}

}  // namespace

// Class242 (getter 0x821AC440) and Class187 (getter 0x821DC1C8).
u32 GetCurrentClass242Entry(Guest& g, u32 object) {
  return CurrentEntryOfClass<0x821AC440>(g, object);
}
GUEST_FUNCTION(0x821FFD48, GetCurrentClass242Entry);

u32 GetCurrentClass187Entry(Guest& g, u32 object) {
  return CurrentEntryOfClass<0x821DC1C8>(g, object);
}
GUEST_FUNCTION(0x82201F18, GetCurrentClass187Entry);

// One step of the walk over the object's pending batch (+2104 its count
// word, +84 its requests); a result whose low byte is 0 sets the done flag.
u32 RunHeapWalkStep(Guest& g, u32 object) {
  const u32 result = g.Call(guest::script::routine::AcquireObjectBatch, g.Read<s32>(object + 2104), object + 84);
  if ((result & 0xFF) == 0) g.Write<u8>(object + 2116, 1);
  return result;
}
GUEST_FUNCTION(0x822038B8, RunHeapWalkStep);

}  // namespace corvale::guest::script
