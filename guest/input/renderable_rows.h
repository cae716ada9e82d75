#pragma once

// The renderable classes' registration and creation of Class776 and Class556,
// and Class558's checked copy (its virtual has no known guest address).

#include "guest/kit/kit.h"

namespace corvale::guest::input::renderable {

namespace address {
inline constexpr u32 kClass556GetType = 0x82136B70;
inline constexpr u32 kClass556Create = 0x82136B08;
inline constexpr u32 kClass556Construct = 0x8212C3F8;
inline constexpr u32 kClass558Cast = 0x82134480;
}  // namespace address

// Casts the other object to Class558 and copies it member by member; another
// class copies nothing. Returns the object.
u32 Class558CopyFrom(Guest& g, u32 object, u32 other);

}  // namespace corvale::guest::input::renderable
