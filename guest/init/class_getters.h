#pragma once

// Type getters of title classes whose getters no other area builds, and the
// type-slot getter of the code-0 entry type. None has a guest address yet:
// the start-up rows call them as host getters.

#include "guest/kit/kit.h"

namespace corvale::guest::init {

u32 Class101GetType(Guest& g);
u32 Class190GetType(Guest& g);
u32 Class254GetType(Guest& g);
u32 Class255GetType(Guest& g);
u32 Class275GetType(Guest& g);
u32 Class339GetType(Guest& g);
u32 Class440GetType(Guest& g);
u32 Class446GetType(Guest& g);
u32 Class572GetType(Guest& g);
u32 Class649GetType(Guest& g);
u32 Class653GetType(Guest& g);
u32 ClassAC71CC61GetType(Guest& g);

}  // namespace corvale::guest::init
