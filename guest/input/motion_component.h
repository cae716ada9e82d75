#pragma once

// Starting the motion component of a world object's motion record (at the
// record's +180), which no address names.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::input {

// (motion component, source object handle, address of the owner's
// translation, four words, two floats). A least form: the component's start
// is not translated yet; logs once and starts nothing.
void StartMotionComponent(Guest& g, u32 component, u32 source_handle, u32 translation, u32 first, u32 second, u32 third,
                          u32 fourth, float x, float y);

// When set, each call adds one line naming its arguments (tests follow the
// calls through it).
inline thread_local std::vector<std::string>* motion_component_calls = nullptr;

}  // namespace corvale::guest::input
