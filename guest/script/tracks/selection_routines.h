#pragma once

// The routines that the selectors, the world-context evaluation, the item
// list and the handle-list classes call and that no other folder declares:
// one declaration each.
#include "guest/kit/routine.h"

namespace corvale::guest::core {
struct HandleRef;
}  // namespace corvale::guest::core

namespace corvale::guest::script::tracks::routine {

GUEST_ROUTINE(Class718DynamicCast, 0x82225340, u32(u32));
GUEST_ROUTINE(HandleRefResolve, 0x82197FF0, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(RunElementForTarget, 0x8221E6A0, float(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(OwnedRefResolveAs, 0x82224E48, u32(u32, u32));

}  // namespace corvale::guest::script::tracks::routine

namespace corvale::guest::script::tracks::routine {

GUEST_ROUTINE(Class534GetType, 0x82206210, u32());

}  // namespace corvale::guest::script::tracks::routine

namespace corvale::guest::script::tracks::title {

// The second words of the handle-list classes' element records.
GUEST_TITLE_DATA(kClass718ElementDescriptor, 0x820151F0);
GUEST_TITLE_DATA(kClass712ElementDescriptor, 0x8200DB74);
// The text slot object's table.
GUEST_TITLE_DATA(kTextSlotVtable, 0x8201111C);

}  // namespace corvale::guest::script::tracks::title

namespace corvale::guest::script::tracks::routine {

GUEST_ROUTINE(Class181Construct, 0x821A4408, u32(u32, u32));
GUEST_ROUTINE(Class182DestroyMembers, 0x821D1400, void(u32));
GUEST_ROUTINE(Class182BuildElementTable, 0x821D1580, void(u32));
GUEST_ROUTINE(TextSlotSetText, 0x821D1E88, void(u32, u32));

}  // namespace corvale::guest::script::tracks::routine

namespace corvale::guest::script::tracks::routine {

GUEST_ROUTINE(Class217VisitMembers, 0x821A4958, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class217DestroyMembers, 0x821A4E58, void(u32));

}  // namespace corvale::guest::script::tracks::routine

namespace corvale::guest::script::tracks::title {

GUEST_TITLE_DATA(kClass217Vtable, 0x8200DE8C);

}  // namespace corvale::guest::script::tracks::title
