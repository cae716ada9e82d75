// Float parameters of BaseClassA nodes set by number (codes 0..22), the
// clamped scalar at +176 and the float-pair setters of Class6B1A8F96 and
// Class4FDAC398 nodes, and the one-branch entries into two of them.
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kScalar = 176;

// Codes 0..11 and 20..22: the field and its mark.
struct StoredParameter {
  u32 offset;
  bool subtree_c;  // PropagateFlagsToChildrenC, else PropagateFlagsToChildrenB
};
constexpr StoredParameter StoredField(u32 code) {
  if (code < 3) return {80 + 4 * code, true};
  if (code < 12) return {96 + 16 * ((code - 3) / 3) + 4 * ((code - 3) % 3), false};
  return {160 + 4 * (code - 20), true};
}

// Stores the pair when either value differs (ordered comparisons, so a NaN
// always differs) and propagates B and C.
u32 SetFloatPair(Guest& g, u32 node, u32 stored, u32 pair) {
  if (g.Read<float>(stored) == g.Read<float>(pair) && g.Read<float>(stored + 4) == g.Read<float>(pair + 4)) return 0;
  g.Write<float>(stored, g.Read<float>(pair));
  g.Write<float>(stored + 4, g.Read<float>(pair + 4));
  g.Call(routine::PropagateFlagsToChildren, node);
  return 1;
}

}  // namespace

void SetNodeFloatParameter(Guest& g, u32 code, u32 node, float value) {
  if (code >= 23) return;
  if (code < 12 || code >= 20) {
    const StoredParameter field = StoredField(code);
    g.Write<float>(node + field.offset, value);
    if (field.subtree_c) {
      g.Call(routine::PropagateFlagsToChildrenC, node);
    } else {
      g.Call(routine::PropagateFlagsToChildrenB, node);
    }
    return;
  }
  switch (code) {
    case 12:
      g.Call(model::routine::SetFirstOfPair, node, value);
      return;
    case 13:
      g.Call(guest::script::routine::SetPairSecond, node, value);
      return;
    case 14:
      g.Call(routine::SetNodeClampedScalar, node, value);
      return;
    case 15:
      g.Call(routine::TrackedElementSetChildIndex, node,
             static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(value))));
      return;
    case 19:
      // An unordered comparison is not equal: a NaN sets the bit.
      g.Call(guest::script::routine::SetFlagBit1AndNotify, node,
             u8{value == g.Read<float>(title::kFloatZero) ? u8{0} : u8{1}});
      return;
    default:  // 16, 17, 18
      return;
  }
}
GUEST_FUNCTION(0x8221F188, SetNodeFloatParameter);

u32 SetNodeClampedScalar(Guest& g, u32 node, float value) {
  // The unclamped value is compared: one outside the range whose clamped
  // form is already stored still stores and marks.
  if (g.Read<float>(node + kScalar) == value) return 0;
  const float low = g.Read<float>(title::kFloatZero), high = g.Read<float>(title::kFloatOne);
  if (!(low < value)) {
    value = low;
  } else if (!(high > value)) {
    value = high;
  }
  g.Write<float>(node + kScalar, value);
  g.Call(routine::PropagateFlagCToAncestors, node);
  return 1;
}
GUEST_FUNCTION(0x8221B0B0, SetNodeClampedScalar);

u32 Class6B1A8F96SetFloatPairAt356(Guest& g, u32 node, u32 pair) { return SetFloatPair(g, node, node + 356, pair); }
u32 Class6B1A8F96SetFloatPairAt364(Guest& g, u32 node, u32 pair) { return SetFloatPair(g, node, node + 364, pair); }
u32 Class4FDAC398SetFloatPairAt320(Guest& g, u32 node, u32 pair) { return SetFloatPair(g, node, node + 320, pair); }
GUEST_FUNCTION(0x8221BF10, Class6B1A8F96SetFloatPairAt356);
GUEST_FUNCTION(0x8221BF78, Class6B1A8F96SetFloatPairAt364);
GUEST_FUNCTION(0x8221F798, Class4FDAC398SetFloatPairAt320);
// Entries elsewhere in the image that branch into the +320 and +356 setters
// with the caller's registers.
GUEST_FORWARDER(0x82228DB0, AddressOf(routine::Class4FDAC398SetFloatPairAt320));
GUEST_FORWARDER(0x82234D58, AddressOf(routine::Class6B1A8F96SetFloatPairAt356));

}  // namespace corvale::guest::script::elements
