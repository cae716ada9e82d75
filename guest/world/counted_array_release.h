#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::world {

// (address of a u32 slot): frees the aligned counted array the slot holds
// through the heap that holds it, and clears the slot.
void FreeAlignedCountedArray(Guest& g, u32 slot);

}  // namespace corvale::guest::world
