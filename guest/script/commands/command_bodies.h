#pragma once

// The command bodies that host overrides run by name in place of a call
// through their guest address.
#include "guest/kit/guest.h"

namespace corvale::guest::script::commands {

// The camera float variables: (command) -> value; (command, value).
float ScriptFloatVarRead(Guest& g, u32 op);
void ScriptFloatVarWrite(Guest& g, u32 op, double value);
// (op) -> the op object's named tuning constant, K0 without one.
float TuningConstantOpExecute(Guest& g, u32 op);

}  // namespace corvale::guest::script::commands
