#pragma once

// What a world object's motion start asks of other areas that no address
// names: the start of the motion component of its motion record (at the
// record's +180). A least form beside its only caller (the owner placement):
// it logs once and does nothing; tests follow the calls.

#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::placement {

// (motion component, source object handle, address of the owner's
// translation, four words, two floats): nothing started.
void StartMotionComponent(Guest& g, u32 component, u32 source_handle, u32 translation, u32 first, u32 second, u32 third,
                          u32 fourth, float x, float y);

// When set, each call adds one line naming its arguments.
inline thread_local std::vector<std::string>* motion_source_calls = nullptr;

}  // namespace corvale::guest::script::placement
