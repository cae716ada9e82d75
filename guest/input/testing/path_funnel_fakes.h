#pragma once

// The path funnel's angle and trail routines, faked at their addresses for
// tests that run the real funnel: the planar angle through the points (atan2
// in radians), and the trail, which keeps each corner's point with the
// direction in its fourth lane, so that the corners are the corridor's
// centre-line turns.

#include <cmath>
#include <cstddef>

#include "guest/input/path_funnel.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::testing {

inline void FakeFunnelAngleAndTrail(guest::testing::GuestEnvironment& env) {
  env.FakeAt(AddressOf(guest::render::routine::PlanarAngleBetween), "PlanarAngle").Does([](PPCContext& c, u8* b) {
    Guest g(c, b);
    const double dx = double{g.Read<float>(c.r6.u32)} - g.Read<float>(c.r4.u32);
    const double dy = double{g.Read<float>(c.r6.u32 + 4)} - g.Read<float>(c.r4.u32 + 4);
    c.f[1] = static_cast<float>(std::atan2(dy, dx));
  });
  env.FakeAt(AddressOf(guest::render::routine::PointTrailAppend), "PointTrailAppend").Does([](PPCContext& c, u8* b) {
    Guest g(c, b);
    const u32 funnel = c.r3.u32, count = g.Read<u32>(funnel + offsetof(PathFunnel, corner_count));
    const u32 entry = funnel + offsetof(PathFunnel, corners) + 16 * count;
    for (u32 w = 0; w < 12; w += 4) g.Write<u32>(entry + w, g.Read<u32>(c.r4.u32 + w));
    g.Write<float>(entry + 12, static_cast<float>(c.f[1]));
    g.Write<u32>(funnel + offsetof(PathFunnel, corner_count), count + 1);
  });
}

}  // namespace corvale::guest::input::testing
