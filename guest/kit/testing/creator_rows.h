#pragma once

// The creator rows of the program under test, run over tables of the test's
// own. The program runs each row only over its own data, so the row of a
// class whose table is not known makes nothing there; a test gives the
// table and sees what the row makes once it is known: the block asked of the
// heap, the constructor's call, the stores.
#include <optional>
#include <span>

#include "guest/kit/classes.h"

namespace corvale::guest::testing {

std::span<const classes::CreatorRowRecord> LinkedCreatorRows();

// The row bound at `creator`, or nothing when no creator row is bound there.
const classes::CreatorRowRecord* CreatorRowAt(u32 creator);

// Runs the row bound at `creator` (heap, owner) over `table` and, for a row
// that names a member record's table, `member_table`; nullopt when no creator
// row is bound at that address.
std::optional<u32> CreateOverTables(Guest& g, u32 creator, u32 table, u32 member_table, u32 heap, u32 owner);

}  // namespace corvale::guest::testing
