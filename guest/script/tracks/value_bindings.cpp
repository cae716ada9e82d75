// Value bindings: the setters that write a float or a handle into the bound
// record's value tables and announce a change as the binding's event, and
// the value classes by kind with the classes that mirror them.
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/script/classes/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {

namespace {

constexpr u32 kEventKey = 8, kDescriptor = 16;

// Value kinds: 16 is a two-word target, 17 and 18 are object handles, every
// other kind up to the last is a float.
constexpr u32 kTargetKind = 16, kFirstHandleKind = 17, kLastHandleKind = 18, kLastKind = 22;

}  // namespace

void ValueBindingSetFloat(Guest& g, u32 binding, u32 record, float value) {
  if ((g.Call(guest::script::routine::SetFloatCell, record, binding + kDescriptor, value, 1u) & 0xFF) != 0) {
    g.Call(guest::script::routine::RaiseNodeEvent, record, binding + kEventKey);
  }
}
GUEST_FUNCTION(0x82229F38, ValueBindingSetFloat);

void ValueBindingSetHandle(Guest& g, u32 binding, u32 record, u32 handle) {
  if ((g.Call(guest::script::keys::routine::UpdateHandleTableEntry, record, binding + kDescriptor, handle, 1u) & 0xFF) != 0) {
    g.Call(guest::script::routine::RaiseNodeEvent, record, binding + kEventKey);
  }
}
GUEST_FUNCTION(0x82229F90, ValueBindingSetHandle);

u32 ValueTypeForKind(Guest& g, u32 kind) {
  if (kind > kLastKind) return 0;
  if (kind == kTargetKind) return g.Call(guest::script::routine::Class33D8C4B1GetType);
  if (kind >= kFirstHandleKind && kind <= kLastHandleKind) return g.Call(guest::script::classes::routine::ClassD023D958GetType);
  return g.Call(guest::script::routine::Class8942980CGetType);
}
GUEST_FUNCTION(0x82228868, ValueTypeForKind);

// The mirror of the binding's value class: ClassAD48A8B4 for the float
// class, Class422CD051 for the handle class, Class05FD0C0A for the target
// class (or a class under one of them), else 0.
u32 ValueBindingGetMirrorType(Guest& g, u32 binding) {
  namespace sr = guest::script::routine;
  const u32 type = g.Call(routine::ValueTypeForKind, g.Read<u32>(binding + kDescriptor));
  if (type == 0) return 0;
  if (TypeDerivesFrom(g, type, g.Call(sr::Class8942980CGetType))) return g.Call(sr::ClassAD48A8B4GetType);
  if (TypeDerivesFrom(g, type, g.Call(guest::script::classes::routine::ClassD023D958GetType))) {
    return g.Call(sr::Class422CD051GetType);
  }
  if (TypeDerivesFrom(g, type, g.Call(sr::Class33D8C4B1GetType))) return g.Call(sr::Class05FD0C0AGetType);
  return 0;
}
GUEST_FUNCTION(0x82229FE8, ValueBindingGetMirrorType);

}  // namespace corvale::guest::script::tracks
