// Random directions within a cone around +y: the polar angle a random
// fraction of the maximum, the azimuth a random fraction of a full turn.
#include "guest/math/vector_unit.h"
#include "guest/core/routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// Draws one direction with the given random routines and writes x, y and z.
template <class RandomFloat, class RandomInt>
void ConeDirection(Guest& g, u32 out, float max_angle, const RandomFloat& random_float, const RandomInt& random_int) {
  GuestFrame frame(g, 16);
  const u32 s_theta = frame.Locals(), c_theta = s_theta + 4, s_phi = s_theta + 8, c_phi = s_theta + 12;
  const float theta = Call(g, random_float) * max_angle;
  Call(g, guest::math::routine::SinCos, theta, s_theta, c_theta);
  const float u = static_cast<float>(Call(g, random_int));
  Call(g, guest::math::routine::SinCos, Constant(g, guest::math::title::kMathConstRandomAngleScale) * u, s_phi, c_phi);
  StoreFloat(g, out + 4, LoadFloat(g, c_theta));
  StoreFloat(g, out, LoadFloat(g, c_phi) * LoadFloat(g, s_theta));
  StoreFloat(g, out + 8, LoadFloat(g, s_theta) * LoadFloat(g, s_phi));
}

// void RandomConeDirection(float out[3], float max_angle): the seeded generator.
void RandomConeDirection(Guest& g, u32 out, float max_angle) {
  ConeDirection(g, out, max_angle, guest::core::routine::RandomFloat, guest::core::routine::RandomInt);
}

// void RandomConeDirectionUnseeded(float out[3], float max_angle).
void RandomConeDirectionUnseeded(Guest& g, u32 out, float max_angle) {
  ConeDirection(g, out, max_angle, guest::core::routine::RandomFloatUnseeded, guest::core::routine::RandomIntUnseeded);
}

}  // namespace

GUEST_FUNCTION(0x82261290, RandomConeDirection);
GUEST_FUNCTION(0x822611f0, RandomConeDirectionUnseeded);

}  // namespace corvale::guest::math
