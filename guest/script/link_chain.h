#pragma once

// The link vectors of the live object a link record names, one 16-byte
// vector per object of its +124 array, written from `output` on.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

void UpdateLinkChain(Guest& g, u32 record, u32 object, u32 output);

}  // namespace corvale::guest::script
