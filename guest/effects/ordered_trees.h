#pragma once

#include "guest/kit/kit.h"

// The ordered trees' find-or-insert with rebalancing of the +16 and +20 link
// layouts (tree, record, overwrite flag, return-existing flag) -> node or 0.
namespace corvale::guest::effects {

u32 OrderedTree16FindOrInsertRebalance(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing);
u32 OrderedTree20FindOrInsertRebalance(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing);

}  // namespace corvale::guest::effects
