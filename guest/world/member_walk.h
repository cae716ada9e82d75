#pragma once

#include "guest/kit/members.h"

// The nesting of member walks (the slot-11 visits) on one guest thread. Each
// entered member nests one guest call, and members that are not marked on
// the way (not SharedBase, or visitors that report without marking) are
// entered at every reference, so a cycle among them or a very long chain
// would use up the host stack. Every member visit of the render and world
// classes enters its members through `VisitMemberGuarded`, which enters none
// past `kMemberWalkCap` nested walks: it reports that edge through the
// callback instead and logs once.
namespace corvale::guest::world {

inline constexpr unsigned kMemberWalkCap = 1024;

// Nested walks running on the calling thread now.
unsigned MemberWalkDepth();

// (object, its member target): reported when it is a SharedBase carrying a
// category bit of the mask, else entered through its slot 11 with the object
// as parent, unless the cap is reached.
void VisitMemberGuarded(Guest& g, u32 object, u32 target, const members::VisitCall& call);

}  // namespace corvale::guest::world
