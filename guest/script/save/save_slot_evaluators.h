#pragma once

// The float evaluators of the save-slot query node (Class436), the key test
// node (Class307) and the parameter-post op. Each answers the title's
// handled-result float when it acted or its test holds, else the default
// float.
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

// Queries the save-data element that the node's slot selector (or the
// session save context's current slot) picks, by the query kind at +8.
float Class436Evaluate(Guest& g, u32 node);
// Whether the element at +8 holds the key that the reference at +12 names.
float Class307Evaluate(Guest& g, u32 node);
// Evaluates the four float arguments and the element list into a parameter
// record and posts them, with the innermost frame's context, to `receiver`
// (the title's parameter receiver; the default float without one).
float FloatParamPostOpEvaluate(Guest& g, u32 op, u32 receiver);

}  // namespace corvale::guest::script::save
