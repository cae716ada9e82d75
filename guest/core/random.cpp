// Counter-based random generators: every draw hashes a call counter with a
// seed, so a sequence is fixed by its (seed, counter) pair and replays.
#include "guest/platform/platform_calls.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

// Each draw reads a counter from guest memory, stores it back plus one and hashes the old value
// with a seed. Title data holds two such states. RandomInt fills the seed of one from Time on its
// first call, while SeedRandom sets the other, which RandomIntUnseeded draws from. Passing the
// values from GetRandomState back to SeedRandom resumes that sequence where it stood. The float
// and id-pair functions go through the integer draws, so each result also moves a counter.
u32 RandomHash(u32 n, u32 s) {
  u32 x = s + 59 * (n + s);
  x ^= x << 13;
  // The final OR keeps the divisor odd and so never zero. Counter 0 gives 1, and counters 1 and 2
  // both give 3; with n and s both 0, x is 0 and the result is 0x5208F10F itself.
  const u32 d = ((n + 1) & 0x000FFFFE) | 1;
  const u32 q = 0x5208F10F / d;
  return q + x * (x * x * 15731 + 790753);
}

namespace {

u32 Draw(Guest& g, u32 counter, u32 seed) {
  const u32 n = g.Read<u32>(counter);
  g.Write<u32>(counter, n + 1);
  return RandomHash(n, seed);
}

// K1 - r * KS with one rounding, then to single precision.
float ToUnitFloat(Guest& g, u32 r) {
  EnterScalarFloatMode(g.ctx);
  // Single precision keeps 24 significant bits, so large draws that differ only in their low bits
  // give the same float.
  const double u = static_cast<float>(r);
  const double scale = g.Read<float>(guest::core::title::kRandomScale);
  const double one = g.Read<float>(guest::core::title::kFloatOne);
  return static_cast<float>(NegativeMultiplySubtractSingle(u, scale, one));
}

}  // namespace

u32 RandomInt(Guest& g) {
  const u32 guard = g.Read<u32>(guest::core::title::kTimeGuard);
  // Bit 0 of the guard records that the seed has been taken; the other bits are kept.
  if (!(guard & 1)) {
    g.Write<u32>(guest::core::title::kTimeGuard, guard | 1);
    g.Write<u32>(guest::core::title::kTimeSeed, static_cast<u32>(g.Call(guest::console::routine::Time, 0u)));
  }
  return Draw(g, guest::core::title::kTimeCounter, g.Read<u32>(guest::core::title::kTimeSeed));
}
GUEST_FUNCTION(0x82094078, RandomInt);

u32 RandomIntUnseeded(Guest& g) { return Draw(g, guest::core::title::kSeededCounter, g.Read<u32>(guest::core::title::kSeededSeed)); }
GUEST_FUNCTION(0x82090EE8, RandomIntUnseeded);

u32 RandomIntFrom(Guest& g, u32 counter, u32 seed) { return Draw(g, counter, seed); }
GUEST_FUNCTION(0x82090E90, RandomIntFrom);

void SeedRandom(Guest& g, u32 seed, u32 counter) {
  g.Write<u32>(guest::core::title::kSeededSeed, seed);
  g.Write<u32>(guest::core::title::kSeededCounter, counter);
}
GUEST_FUNCTION(0x82090F70, SeedRandom);

void GetRandomState(Guest& g, u32 seed_out, u32 counter_out) {
  g.Write<u32>(seed_out, g.Read<u32>(guest::core::title::kSeededSeed));
  g.Write<u32>(counter_out, g.Read<u32>(guest::core::title::kSeededCounter));
}
GUEST_FUNCTION(0x82090F50, GetRandomState);

float RandomFloat(Guest& g) { return ToUnitFloat(g, g.Call(guest::core::routine::RandomInt)); }
GUEST_FUNCTION(0x8209E190, RandomFloat);

float RandomFloatUnseeded(Guest& g) { return ToUnitFloat(g, g.Call(guest::core::routine::RandomIntUnseeded)); }
GUEST_FUNCTION(0x8209E148, RandomFloatUnseeded);

void MakeRandomIdPair(Guest& g, u32 destination) {
  g.Write<u32>(destination, 0);
  g.Write<u32>(destination + 4, 0);
  g.Write<u32>(destination, g.Call(guest::core::routine::RandomInt));
  g.Write<u32>(destination + 4, g.Call(guest::core::routine::RandomInt));
}
GUEST_FUNCTION(0x82096C98, MakeRandomIdPair);

float FloatRatioKernel(Guest& g, float x, float a, float b) {
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  // Equal bounds leave here, before b - a could become a zero divisor.
  if (a == b) return zero;
  // Written as a negated test so that a NaN x also gives zero.
  if (!(x > a)) return zero;
  if (x >= b) return one;
  const double t = DivideSingle(SubtractSingle(x, a), SubtractSingle(b, a));
  const double v = MultiplySubtractSingle(t, g.Read<float>(guest::core::title::kFloatTwo), g.Read<float>(guest::core::title::kSmoothStepC3));
  return static_cast<float>(MultiplySingle(t, MultiplySingle(t, -v)));
}
GUEST_FUNCTION(0x8209E0E8, FloatRatioKernel);

}  // namespace corvale::guest::core
