#pragma once

// The link vectors of the live object a link record names, one 16-byte
// vector per object of its +124 array, written from `output` on.
#include <string>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::script {

void UpdateLinkChain(Guest& g, u32 record, u32 object, u32 output);

// When set, each call adds one line naming its arguments (tests follow the
// calls through it).
inline thread_local std::vector<std::string>* link_chain_calls = nullptr;

}  // namespace corvale::guest::script
