// Small accessors of the target-set and element-array ops: Class345's store
// into its target's word array, Class346's list-head setter and Class192's
// array entry getter.
#include "guest/kit/members.h"
#include "guest/script/oplike/oplike.h"

namespace corvale::guest::script::oplike {

namespace {

constexpr u32 kTargetSetFlag = 12, kSlotIndex = 100, kListHead = 100, kTargetWords = 48;
constexpr u32 kEntries = 80;

}  // namespace

// With the flag at +12 set and the value equal to the compare value: 1,
// nothing stored. Otherwise the value goes to word `index` (+100) of the
// word array at +48 of the record the holder names, and the answer is 0. A
// null holder, a null target or a negative index stores nothing.
u32 Class345Store(Guest& g, u32 op, u32 holder, u32 value, u32 compare) {
  if (g.Read<u32>(op + kTargetSetFlag) != 0 && value == compare) return 1;
  const s32 index = g.Read<s32>(op + kSlotIndex);
  if (holder == 0 || index < 0) return 0;
  const u32 target = g.Read<u32>(holder);
  if (target == 0) return 0;
  g.Write<u32>(target + kTargetWords + 4 * static_cast<u32>(index), value);
  return 0;
}

void Class346SetListHead(Guest& g, u32 op, u32, u32 value) { g.Write<u32>(op + kListHead, value); }

// Entry `index` of the array at +80 as stored; 0 for an index outside
// 0..count-1 or with no array.
u32 Class192Entry(Guest& g, u32 op, s32 index) {
  const u32 data = g.Read<u32>(op + kEntries);
  if (data == 0 || index < 0) return 0;
  const s32 count = g.Read<s32>(data - 4);
  if (index >= count) return 0;
  return g.Read<u32>(data + 4 * static_cast<u32>(index));
}

}  // namespace corvale::guest::script::oplike
