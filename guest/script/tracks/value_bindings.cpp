// Value bindings: the setters that write a float or a handle into the bound
// record's value tables and announce a change as the binding's event.
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {

namespace {

constexpr u32 kEventKey = 8, kDescriptor = 16;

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


}  // namespace corvale::guest::script::tracks
