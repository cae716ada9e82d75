#pragma once

// Creators and a deleting destructor of the element classes that the title
// reaches through its class records and tables only; they run as host
// functions.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

// (heap, owner) -> a manager with flag word 0 (12688 bytes, 16-aligned), or 0.
u32 CreateElementManager(Guest& g, u32 heap, u32 owner);
// (heap, owner) -> an element view node (13088 bytes, 16-aligned), or 0.
u32 CreateElementViewNode(Guest& g, u32 heap, u32 owner);
// (heap, owner) -> a screen-size object (136 bytes, 4-aligned), or 0.
u32 CreateScreenSize(Guest& g, u32 heap, u32 owner);
// The static initialiser of the global element manager: owner 0, flag
// word 0.
void InitGlobalElementManager(Guest& g);
// (element, flags) -> element: the timed element's body, freed on flag bit 0.
u32 DeleteTimedElement(Guest& g, u32 element, u32 flags);

}  // namespace corvale::guest::script::elements
