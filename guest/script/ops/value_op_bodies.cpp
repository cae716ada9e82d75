// The evaluate bodies of the pad-mode op (claiming, releasing and assigning
// controller slots and storing a value per slot), of Class312 (one element's
// object result handed to another) and of Class231 (which finds nothing to
// act on).
#include <utility>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

constexpr u32 kPadSlots = 8;
constexpr u32 kSlotHandResult = 14;

float Default(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float Acted(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

enum PadMode : u32 { kNothing = 0, kClaim = 1, kResetAll = 2, kStoreValue = 3, kResetButFirst = 4, kAssignOwner = 5 };

}  // namespace

// (op) mode +12; the value element +32 is evaluated before the slot element +16.
float EvaluatePadModeOp(Guest& g, u32 op) {
  const auto values = [&] {
    const float value = ValueOrUnset(g, g.Read<u32>(op + 32), Default(g));
    const float slot = ValueOrUnset(g, g.Read<u32>(op + 16), Default(g));
    return std::pair{value, ToInt(slot)};
  };
  switch (g.Read<u32>(op + 12)) {
    case kNothing: return Default(g);
    case kClaim: return static_cast<float>(g.Call(guest::script::routine::ClaimPadSlot, op));
    case kResetAll: g.Call(guest::script::routine::ResetPlayerSlots, u8{0}); break;
    case kStoreValue: {
      const auto [value, slot] = values();
      // The table holds one float per pad slot: an index outside it stores
      // nothing.
      if (slot >= 0 && static_cast<u32>(slot) < kPadSlots) {
        g.Write<float>(guest::script::title::kSlotFloats + 4 * static_cast<u32>(slot), value);
      }
      break;
    }
    case kResetButFirst: g.Call(guest::script::routine::ResetPlayerSlots, u8{1}); break;
    case kAssignOwner: {
      const auto [value, slot] = values();
      g.Call(guest::script::routine::SetPadOwner, slot, ToInt(value));
      break;
    }
    default: break;
  }
  return Acted(g);
}
GUEST_FUNCTION(0x821B06B8, EvaluatePadModeOp);

// (op) the source's object result (0 without an owned source) handed to the
// owned target; nothing without one.
float Class312Execute(Guest& g, u32 op) {
  const u32 target = g.Read<u32>(op + 12);
  if (!Owns(target)) return Default(g);
  const u32 source = g.Read<u32>(op + 16);
  const u32 result = Owns(source) ? g.CallVirtual<u32>(source, kSlotEvaluate, 0u) : 0;
  const u32 object = result == 0 ? 0 : g.Call(guest::core::routine::SharedBaseDynamicCast, result);
  g.CallVirtual(target, kSlotHandResult, object);
  return Acted(g);
}
GUEST_FUNCTION(0x821B1FB0, Class312Execute);

// Class231 acts on an object that its query never gives, as the targetless
// ops do: nothing is read or done.
GUEST_FUNCTION(0x821B2AC0, TargetlessOpExecute);

}  // namespace corvale::guest::script::ops
