#pragma once

// The title's start as the platform runs it: the title's initialiser table,
// then its main function, then the exit-time table.

#include <span>

#include "guest/console/platform_start.h"
#include "guest/kit/kit.h"

namespace corvale::guest::init {

// The title's initialiser table in its order. The title interleaves the
// registration rows with the other initialisers by guest address; here every
// class and entry type is registered before the first global object is
// built, so that no worker thread those objects start can ask for a type
// whose row has not run (registration takes no lock). The platform-services
// set-up (guest/platform) comes last.
std::span<const console::Initialiser> TitleInitialisers();

// The platform start-up of the title with the launch text: the initialisers,
// the title's main function, the exit-time table; answers the main function's
// result.
u32 RunTitle(Guest& g, u32 launch_text);

}  // namespace corvale::guest::init
