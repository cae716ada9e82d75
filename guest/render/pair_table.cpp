// A table of records for unordered pairs of keys, sorted by (smaller key,
// larger key) as signed words and searched by bisection.
#include <utility>

#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
constexpr u32 kRecords = 100;
constexpr u32 kSmallKey = 24, kLargeKey = 28;
}  // namespace

s32 PairTableIndexOf(Guest& g, u32 table, s32 a, s32 b) {
  if (a > b) std::swap(a, b);
  const u32 records = g.Read<u32>(table + kRecords);
  s32 lo = 0, hi = static_cast<s32>(core::CountedArrayCount(g, records)) - 1;
  while (lo <= hi) {
    const s32 mid = (lo + hi) >> 1;  // counts keep to 30 bits: no overflow
    const u32 r = g.Read<u32>(records + 4 * static_cast<u32>(mid));
    const std::pair<s32, s32> key{g.Read<s32>(r + kSmallKey), g.Read<s32>(r + kLargeKey)}, wanted{a, b};
    if (key < wanted) {
      lo = mid + 1;
    } else if (wanted < key) {
      hi = mid - 1;
    } else {
      return mid;
    }
  }
  return -1;
}
GUEST_FUNCTION(0x820BF398, PairTableIndexOf);

u32 PairTableFind(Guest& g, u32 table, s32 a, s32 b) {
  if (a < 0 || b < 0) return 0;
  const s32 i = g.Call(guest::render::routine::PairTableIndexOf, table, a, b);
  return i == -1 ? 0 : g.Read<u32>(g.Read<u32>(table + kRecords) + 4 * static_cast<u32>(i));
}
GUEST_FUNCTION(0x820BF488, PairTableFind);

}  // namespace corvale::guest::render
