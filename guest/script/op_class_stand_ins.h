#pragma once

// Routines of the script op and node classes that the element layer calls
// and whose guest addresses are not known: host functions, as far as their
// callers rely on them.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script {

// (object, active): lets the armed watchers of the world object table react
// to the object's new state; the watchers' reaction is not translated yet
// (logged once).
void NotifyActivationWatchers(Guest& g, u32 object, u8 active);
// The member visitor of the FamilyF6Base part, run first by its subclasses;
// not translated yet (logged once): it reports and visits nothing.
void FamilyF6BaseVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// When set, each call of the routines above adds one line naming it and its
// arguments (tests follow the calls through it).
inline thread_local std::vector<std::string>* op_class_stand_in_calls = nullptr;

}  // namespace corvale::guest::script
