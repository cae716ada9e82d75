#pragma once

#include "guest/kit/kit.h"

// Stand-ins for routines of the effect definitions and material binding sets
// that the render classes call before that area is translated. Each does what
// its callers rely on, or, where it cannot, logs once and does nothing.
namespace corvale::guest::effects {

// (destination member, source member): copy-assigns a counted array of
// 8-byte elements. No guest address yet: a host function registered nowhere.
void PairArrayAssignB(Guest& g, u32 destination, u32 source);

namespace address {
// Member copies (object, other of the same class); their members are not known
// here, so the stand-ins copy nothing and log once.
inline constexpr u32 kClass602CopyMembers = 0x821250A0;
inline constexpr u32 kClass776CopyMembers = 0x82125628;
inline constexpr u32 kClass44CopyMembers = 0x82127090;
inline constexpr u32 kClass556CopyMembers = 0x821271D8;
inline constexpr u32 kClass64CopyMembers = 0x821282B0;
inline constexpr u32 kClassD7E6D82ACopyMembers = 0x821285F8;
}  // namespace address

}  // namespace corvale::guest::effects
