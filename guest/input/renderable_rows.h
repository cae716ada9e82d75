#pragma once

// The renderable classes' registration and creation of Class776 and Class556,
// and Class558's checked copy (its virtual has no known guest address).

#include "guest/kit/kit.h"

namespace corvale::guest::input::renderable {

// Casts the other object to Class558 and copies it member by member; another
// class copies nothing. Returns the object.
u32 Class558CopyFrom(Guest& g, u32 object, u32 other);

}  // namespace corvale::guest::input::renderable
