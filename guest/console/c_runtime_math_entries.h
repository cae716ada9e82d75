#pragma once

// The C runtime math entries that the script math node calls by name
// (CrtMathFa to CrtMathFf with one argument, CrtMathG with two). The title's
// data name none of them; each is read from how the node uses it: the three
// that take an angle scaled by the unit-to-radian factor are the sine, cosine
// and tangent, the one whose result is scaled by the radian-to-unit factor is
// the arc tangent, the ones applied to results are the floor and ceiling, and
// the two-argument one is the floating remainder. Where the C runtime's
// stand-in has an address, the entry calls it through its declaration (so a
// host override or a test's fake there is what runs); the floor has none and
// is computed here.
#include <cmath>

#include "guest/console/routines.h"
#include "guest/kit/kit.h"

namespace corvale::guest::console {

inline double CrtMathFa(Guest& g, double x) { return g.Call(routine::Cosine, x); }
inline double CrtMathFb(Guest&, double x) { return std::floor(x); }
inline double CrtMathFc(Guest& g, double x) { return g.Call(routine::Ceiling, x); }
inline double CrtMathFd(Guest& g, double x) { return g.Call(routine::Sine, x); }
inline double CrtMathFe(Guest& g, double x) { return g.Call(routine::Tangent, x); }
inline double CrtMathFf(Guest& g, double x) { return g.Call(routine::ArcTangent, x); }
inline double CrtMathG(Guest& g, double x, double y) { return g.Call(routine::Remainder, x, y); }

}  // namespace corvale::guest::console
