#pragma once

// Routines and texts of the script layer that only the op classes name: the
// describers of an element array and of a bit mask, the scene entry reset,
// a name formatted with a number and the closing text after an element's
// description.
#include "guest/kit/routine.h"

namespace corvale::guest::script::routine {

// (array holder, text, separator byte) -> a byte: the entries' descriptions
// appended; (mask address, text) the set bits described; (scene object,
// entry index) the entry reset.
GUEST_ROUTINE(DescribeElementArrayAt, 0x821CA820, u32(u32, u32, u32));
GUEST_ROUTINE(DescribeBitMask, 0x821D7A10, void(u32, u32));
GUEST_ROUTINE(ResetSceneEntry, 0x8218AE40, void(u32, u32));

}  // namespace corvale::guest::script::routine

namespace corvale::guest::script::title {

// A text and an integer; the closing text after an element's description.
GUEST_TITLE_DATA(kNameNumberFormat, 0x82011814);
GUEST_TITLE_DATA(kElementCloseText, 0x82011A1C);

}  // namespace corvale::guest::script::title
