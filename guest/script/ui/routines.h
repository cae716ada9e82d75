#pragma once

// Declarations of the script UI routines that the UI code calls by name: the
// list element's (Class9313D8A8) and the widget event raisers.
#include "guest/kit/routine.h"

namespace corvale::guest::script::ui::routine {

// (element, requested row) -> 1 when the row's value changed and was
// reported; (element, child or 0); (element, input slot, -1 the shared one).
GUEST_ROUTINE(ListElementSelectRow, 0x8220BB60, u32(u32, s32));
GUEST_ROUTINE(ListElementSetCurrentItem, 0x8220BAB0, void(u32, u32));
GUEST_ROUTINE(ListElementHandleActivateInput, 0x82220298, void(u32, s32));
// (element, context, refresh flag): the element's definition refresh when
// the flag's low byte is set, then the definition's two floats +192/+196
// into the element's +304/+308.
GUEST_ROUTINE(ApplyDefinitionAndFloats, 0x82229A88, void(u32, u32, u32));

// (widget, new current item, old item): event 28.
GUEST_ROUTINE(WidgetRaiseCurrentItemChanged, 0x8220A978, void(u32, u32, u32));

}  // namespace corvale::guest::script::ui::routine
