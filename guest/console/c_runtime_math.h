#pragma once

// The C runtime's power and logarithm to its fixed base. They have no bound
// address of their own: the title's bodies call them by name.
#include <cmath>

#include "guest/kit/kit.h"
#include "guest/console/title_data.h"

namespace corvale::guest::console {

// pow(x, exponent) in double precision.
inline double Power(Guest&, double x, double exponent) { return std::pow(x, exponent); }

// The natural logarithm times the runtime's factor.
inline double LogarithmFixedBase(Guest& g, double x) { return std::log(x) * g.Read<double>(guest::console::title::kLogarithmBaseFactor); }

}  // namespace corvale::guest::console
