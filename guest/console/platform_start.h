#pragma once

// The platform's start of the title, as the title image's start-up code runs
// it on the title's main guest thread: the title's initialisers one after
// another in the order of its initialiser table, then the title's main
// function with the launch text, then the exit-time table at the title's end.

#include <span>

#include "guest/kit/kit.h"

namespace corvale::guest::console {

// One entry of the title's initialiser table.
using Initialiser = void (*)(Guest&);

// Runs `initialisers` in order, then the routine at `main_routine`
// (u32(u32 launch text), called through its guest address so that whatever
// is bound there runs), then the exit-time table, and answers what the main
// function answered. When the main function ends the title's run through the
// runtime library's exit (or the launch of a new image), the exit-time table
// runs before the thread's end goes on to the caller.
u32 StartTitle(Guest& g, std::span<const Initialiser> initialisers, u32 main_routine, u32 launch_text);

}  // namespace corvale::guest::console
