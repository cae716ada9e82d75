#pragma once

// Title data that the operand nodes read: their virtual tables, describe
// texts and the math node's constants (values from the title image).
#include "guest/kit/routine.h"

namespace corvale::guest::script::title {

GUEST_TITLE_DATA(kClass111Vtable, 0x8200C2A8);
// The random value node's texts: the opening, mode 1's and mode 2's.
GUEST_TITLE_DATA(kRandomNodeText, 0x8200CC64);
GUEST_TITLE_DATA(kRandomBetweenText, 0x8200CC54);
GUEST_TITLE_DATA(kRandomPlusText, 0x8200CC5C);
// The text comparison node's formats (two texts): equality and comparison.
GUEST_TITLE_DATA(kTextEqualFormat, 0x8200CE1C);
GUEST_TITLE_DATA(kTextCompareFormat, 0x8200CE04);
// The math node's f64 D and its factor K(0x8200CF38).
GUEST_TITLE_DATA(kMathNodeDouble, 0x8200CF30);
GUEST_TITLE_DATA(kMathNodeScale, 0x8200CF38);

}  // namespace corvale::guest::script::title
