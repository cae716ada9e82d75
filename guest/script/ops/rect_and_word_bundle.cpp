// Two routines of the script command handlers: the point-in-rectangle test
// and the constructor of the word-record bundle they build on their stack.
#include "guest/console/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

constexpr u32 kBundleOwner = 4, kBundlePair = 8, kBundleRecord = 16, kBundleBlock = 100;
constexpr u32 kBundleBlockSize = 28;

}  // namespace

// (rectangle {left, top, width, height}, point {x, y}) -> 1 inside. The
// left and top edges belong to the rectangle, the right and bottom edges do
// not; the far edges are the single-precision sums. Every compare is
// ordered, so a NaN anywhere answers 0.
u32 PointInRect(Guest& g, u32 rect, u32 point) {
  const float left = g.Read<float>(rect), top = g.Read<float>(rect + 4);
  const float x = g.Read<float>(point), y = g.Read<float>(point + 4);
  if (left > x) return 0;
  if (top > y) return 0;
  const float right = left + g.Read<float>(rect + 8);
  if (!(right > x)) return 0;
  const float bottom = top + g.Read<float>(rect + 12);
  return bottom > y ? 1 : 0;
}
GUEST_FUNCTION(0x821DD7B0, PointInRect);

// (bundle, owner, word pair, 28-byte block, word record) -> the bundle.
u32 WordRecordBundleConstruct(Guest& g, u32 bundle, u32 owner, u32 pair, u32 block, u32 record) {
  g.Write<u32>(bundle + kBundleOwner, owner);
  g.Write<u32>(bundle, guest::script::title::kParamObjectVtable);
  g.Write<u32>(bundle + kBundlePair, g.Read<u32>(pair));
  g.Write<u32>(bundle + kBundlePair + 4, g.Read<u32>(pair + 4));
  g.Call(guest::script::routine::FloatParamRecordAssign, bundle + kBundleRecord, record);
  g.Call(guest::console::routine::CopyMemory, bundle + kBundleBlock, block, kBundleBlockSize);
  return bundle;
}
GUEST_FUNCTION(0x821E1538, WordRecordBundleConstruct);

}  // namespace corvale::guest::script::ops
