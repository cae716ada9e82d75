#pragma once

// The title's static initialisers as the platform start-up runs them, before
// the title's main function, on its main guest thread.

#include "guest/kit/kit.h"

namespace corvale::guest::init {

// The start-up registration rows in their order: each calls the type getter
// of one title class, or the type-slot getter of one typed-registry entry
// type, and stores what it returns in its word.
void RunRegistrationRows(Guest& g);

// The global objects in their order, each followed by its exit-time
// registration; then the start-up values, tables, rings, locks and the
// exit-only registrations.
void RunGlobalObjectInitialisers(Guest& g);

}  // namespace corvale::guest::init
