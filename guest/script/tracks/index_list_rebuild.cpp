// The rebuild of an item list's ordered list of item numbers: the rows that
// a first filter keeps, sorted by the sort keys that two element arrays give,
// then thinned by a second filter.
#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/model.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/item_lists.h"

namespace corvale::guest::script::tracks {

namespace {

namespace sr = guest::script::routine;

constexpr u32 kSlotUsable = 15;
constexpr u32 kArgsSize = 28;
// The sort context: the list, the key count, criterion numbers, directions,
// the arguments record and the comparison holder.
constexpr u32 kKeyList = 0, kKeyCount = 4, kKeyCriteria = 8, kKeyDirections = 408, kKeyArgs = 808, kKeyComparison = 812;
constexpr u32 kKeyTableSize = 816;
// The frame: arguments, parameter record, zero vector, sort context.
constexpr u32 kArgs = 0, kParams = 32, kZero = kParams + 96, kTable = kZero + 16;

s32 IntegerOf(Guest& g, u32 element) { return nodes::operands::ToIntSaturating(g.CallVirtual<float>(element, kSlotEvaluate)); }

}  // namespace

// Arrays A and B are walked up to the shorter one's count; a null element
// gives no key, and keys beyond the table's 100 are dropped (logged).
void RebuildIndexList(Guest& g, u32 list, u32 a_member, u32 b_member, u32 first_filter, u32 second_filter,
                      u32 comparison) {
  const u32 numbers = g.Read<u32>(list + kListNumbers);
  const u32 rows = core::CountedArrayCount(g, numbers);
  if (rows == 0) return;
  GuestFrame frame(g, kTable + kKeyTableSize);
  const u32 at = frame.Locals();
  const u32 args = at + kArgs, params = at + kParams, table = at + kTable;
  for (u32 i = 0; i < 24; i += 4) g.Write<u32>(args + i, 0);
  g.Write<u8>(args + 24, 1);
  if (const u32 head = g.Read<u32>(title::kScriptFrameStackHead)) {
    if (const u32 outer = g.At<EvaluationFrame>(head).args) {
      for (u32 i = 0; i < kArgsSize; ++i) g.Write<u8>(args + i, g.Read<u8>(outer + i));
    }
  }
  g.Write<u32>(args + 4, list);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(at + kZero + i, 0);
  const float z = g.Read<float>(guest::core::title::kFloatZero);
  const auto kept = [&](u32 holder, u32 row) {
    g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), static_cast<float>(row), z, z, z, at + kZero,
           at + kZero);
    return !(g.Call(sr::EvaluateFloatElement, holder, args, params) == z);
  };

  g.Write<u32>(list + kListValid, 0);
  if (g.Read<u32>(first_filter + 8) == 0) {
    g.Write<u32>(list + kListValid, rows);
    for (u32 i = 0; i < rows; ++i) g.Write<u32>(numbers + 4 * i, i);
  } else {
    for (u32 i = 0; i < rows; ++i) {
      if (!kept(first_filter, i)) continue;
      const u32 n = g.Read<u32>(list + kListValid);
      g.Write<u32>(numbers + 4 * n, i);
      g.Write<u32>(list + kListValid, n + 1);
    }
  }

  if (core::CountedArrayCount(g, g.Read<u32>(a_member)) != 0) {
    g.Write<u32>(table + kKeyList, list);
    g.Write<u32>(table + kKeyCount, 0);
    g.Write<u32>(table + kKeyArgs, args);
    g.Write<u32>(table + kKeyComparison, comparison);
    for (u32 j = 0; j < core::CountedArrayCount(g, g.Read<u32>(a_member)) &&
                    j < core::CountedArrayCount(g, g.Read<u32>(b_member));
         ++j) {
      const u32 a = g.Read<u32>(g.Read<u32>(a_member) + 4 * j);
      const u32 b = g.Read<u32>(g.Read<u32>(b_member) + 4 * j);
      if (a == 0 || b == 0) continue;
      const s32 direction = IntegerOf(g, b);
      if (direction == 0) continue;
      const s32 number = IntegerOf(g, a);
      const u32 items = g.Read<u32>(list + kListItems);
      if (number < 0 || static_cast<u32>(number) >= core::CountedArrayCount(g, items)) continue;
      const u32 criterion = g.Read<u32>(items + 4 * static_cast<u32>(number));
      if (criterion == 0 || (g.CallVirtual<u32>(criterion, kSlotUsable) & 0xFF) == 0) continue;
      const u32 k = g.Read<u32>(table + kKeyCount);
      if (k >= kMaxSortKeys) {
        GUEST_LOG_ONCE(kWarning, "corvale: an item list sorts by its first {} keys; further ones are dropped",
                       kMaxSortKeys);
        continue;
      }
      g.Write<s32>(table + kKeyCriteria + 4 * k, number);
      g.Write<s32>(table + kKeyDirections + 4 * k, direction);
      g.Write<u32>(table + kKeyCount, k + 1);
    }
    g.Call(sr::SortWordRange, numbers, 0, g.Read<s32>(list + kListValid), table);
  }

  if (g.Read<u32>(second_filter + 8) != 0 && g.Read<s32>(list + kListValid) > 0) {
    u32 kept_count = 0;
    for (u32 i = 0; i < g.Read<u32>(list + kListValid); ++i) {
      const u32 row = g.Read<u32>(numbers + 4 * i);
      if (!kept(second_filter, row)) continue;
      g.Write<u32>(numbers + 4 * kept_count++, row);
    }
    g.Write<u32>(list + kListValid, kept_count);
  }
}
GUEST_FUNCTION(0x8221EBC0, RebuildIndexList);

}  // namespace corvale::guest::script::tracks
