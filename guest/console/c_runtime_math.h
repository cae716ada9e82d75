#pragma once

// The C runtime's power and logarithm to its fixed base. They have no bound
// address of their own: the title's bodies call them by name.
#include <cmath>

#include "guest/kit/kit.h"

namespace corvale::guest::console {

inline constexpr u32 kLogarithmBaseFactor = 0x82041250;  // f64 of the runtime's data

// pow(x, exponent) in double precision.
inline double Power(Guest&, double x, double exponent) { return std::pow(x, exponent); }

// The natural logarithm times the runtime's factor.
inline double LogarithmFixedBase(Guest& g, double x) { return std::log(x) * g.Read<double>(kLogarithmBaseFactor); }

}  // namespace corvale::guest::console
