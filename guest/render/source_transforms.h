#pragma once

// A placement taken from a source object at a time: the orientation rows and
// the translation row of a matrix, which no address names.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::render {

// (source object, matrix, flag, time): the matrix's orientation rows from the
// source at the time. A least form: logs once and leaves the matrix.
void BuildOrientationAt(Guest& g, u32 source, u32 matrix, u8 flag, float time);
// (source object, translation row, time): the row from the source at the
// time. A least form: logs once and leaves the row.
void ComputeFloatBlend(Guest& g, u32 source, u32 row, float time);

// When set, each call adds one line naming its arguments (tests follow the
// calls through it).
inline thread_local std::vector<std::string>* source_transform_calls = nullptr;

}  // namespace corvale::guest::render
