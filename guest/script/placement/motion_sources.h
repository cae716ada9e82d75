#pragma once

// What a world object's motion start asks of other areas that no address
// names: the start of the motion component of its motion record (at the
// record's +180) and the orientation taken from a source object at a time.
// Least forms beside their only caller (the owner placement): each logs once
// and does nothing; tests follow the calls.

#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::placement {

// (motion component, source object handle, address of the owner's
// translation, four words, two floats): nothing started.
void StartMotionComponent(Guest& g, u32 component, u32 source_handle, u32 translation, u32 first, u32 second, u32 third,
                          u32 fourth, float x, float y);
// The orientation rows of `matrix` from `source` at `time` (`flag` set when
// the time runs forward): the matrix is left as it is.
void BuildOrientationAt(Guest& g, u32 source, u32 matrix, u8 flag, float time);

// When set, each call adds one line naming its arguments.
inline thread_local std::vector<std::string>* motion_source_calls = nullptr;

}  // namespace corvale::guest::script::placement
