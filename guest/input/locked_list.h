#pragma once

// The locked value list: values asked of record objects, appended to one
// static list under one lock that is set up on first use.

#include "guest/kit/kit.h"

namespace corvale::guest::input::locked_list {

// Appends the value of the record's virtual slot 1; a list that cannot grow
// gets nothing.
void AppendFrom(Guest& g, u32 record);

}  // namespace corvale::guest::input::locked_list
