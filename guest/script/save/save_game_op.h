#pragma once

// The save/profile op: scripts create profiles, save, load, list and check
// save data through it; each call picks a save-data element and runs one
// save step, never waiting for the save manager.
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

// (op) -> the handled-result constant when a step ran or the op code is
// outside the table, the default constant when the op did nothing.
float SaveGameOpExecute(Guest& g, u32 op);

}  // namespace corvale::guest::script::save
