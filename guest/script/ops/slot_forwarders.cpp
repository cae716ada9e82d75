// The forwarders the world update calls to reach the object held in a
// holder's slot table: when that object is a Class563, one call of its
// virtual slot 42.
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

constexpr u32 kSlotTable = 176;
constexpr u32 kSlotApply = 42;

void ForwardToSlotObject(Guest& g, u32 holder, u32 which) {
  const u32 object = g.Call(guest::render::routine::GetSlotObject, holder + kSlotTable);
  if (object == 0) return;
  const u32 target = g.Call(guest::effects::routine::Class563DynamicCast, object);
  if (target != 0) g.CallVirtual(target, kSlotApply, which, 1u);
}

}  // namespace

// (ignored, holder): the first argument word is not read.
void ForwardToSlotObjectA(Guest& g, u32, u32 holder) { ForwardToSlotObject(g, holder, 0); }
void ForwardToSlotObjectB(Guest& g, u32, u32 holder) { ForwardToSlotObject(g, holder, 1); }
GUEST_FUNCTION(0x821D90B0, ForwardToSlotObjectA);
GUEST_FUNCTION(0x821D9100, ForwardToSlotObjectB);

}  // namespace corvale::guest::script::ops
