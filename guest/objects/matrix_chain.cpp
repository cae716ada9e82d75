// The matrix chain: entries with world and relative matrices, their joint
// data and values, the blend into pose records, and two per-entry sums.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::objects {

namespace {

using C = MatrixChain;

float F(Guest& g, u32 address) { return g.Read<float>(address); }
float Zero(Guest& g) { return F(g, guest::core::title::kFloatZero); }

u32 ParentWorld(u32 chain, u32 k) { return k == 0 ? chain + C::kBaseMatrix : C::Entry(chain, k - 1) + C::kWorld; }

// The first three lanes of a vector permuted by a control of the title image:
// byte i of the result is byte (control[i] & 15) of the vector, in guest order.
std::array<float, 3> Permute3(Guest& g, u32 vector, u32 control) {
  u8 bytes[16];
  for (u32 i = 0; i < 16; ++i) bytes[i] = g.Read<u8>(vector + (g.Read<u8>(control + i) & 15));
  std::array<float, 3> lanes;
  for (u32 i = 0; i < 3; ++i) {
    u32 word = 0;
    for (u32 b = 0; b < 4; ++b) word = (word << 8) | bytes[4 * i + b];
    lanes[i] = std::bit_cast<float>(word);
  }
  return lanes;
}

}  // namespace

void MatrixChain::AddEntry(Guest& g, u32 chain, u32 matrix, u32 index) {
  const s32 count = g.Read<s32>(chain + kCount);
  if (count >= static_cast<s32>(kMaxEntries)) return;
  const u32 k = static_cast<u32>(count);
  const u32 entry = Entry(chain, k);
  g.Write<u32>(chain + kLastIndex, index);
  std::memmove(g.Host(entry + kWorld), g.Host(matrix), 64);
  g.Call(guest::math::routine::Mat44RelativeTransform, entry + kRelative, entry + kWorld, ParentWorld(chain, k));
  g.Write<u32>(entry + kIndexWord, index);
  g.Write<u32>(entry + kJointMode, 0);
  g.Write<s32>(chain + kCount, count + 1);
}
GUEST_FUNCTION(0x820AA2A0, MatrixChain::AddEntry);

// Works on the last added entry; a chain without one would be written before
// its first entry, so it is left alone.
void MatrixChain::SetLastJoint(Guest& g, u32 chain, u32 joint_a, u32 joint_b, u32 mode, u32 vector_a,
                               u32 vector_b) {
  const s32 count = g.Read<s32>(chain + kCount);
  if (count <= 0) return;
  const u32 entry = Entry(chain, static_cast<u32>(count - 1));
  g.Write<u32>(entry + kJointMode, mode == 0 ? 2 : (mode == 1 ? 1 : 0));
  std::memmove(g.Host(entry + kJointA), g.Host(joint_a), 64);
  std::memmove(g.Host(entry + kJointB), g.Host(joint_b), 64);
  std::memmove(g.Host(entry + kJointVectorA), g.Host(vector_a), 16);
  std::memmove(g.Host(entry + kJointVectorB), g.Host(vector_b), 16);
}
GUEST_FUNCTION(0x820AA380, MatrixChain::SetLastJoint);

// The chain has room for 50 entries; values for more would be written over
// the sums that follow the entries, so n is capped at 50.
void MatrixChain::SetEntryValues(Guest& g, u32 chain, u32 first, u32 second, s32 n) {
  EnterScalarFloatMode(g.ctx);
  float sum_a = Zero(g), sum_b = Zero(g);
  g.Write<float>(chain + kFirstSum, sum_a);
  g.Write<float>(chain + kSecondSum, sum_b);
  const s32 capped = std::min(n, static_cast<s32>(kMaxEntries));
  for (s32 k = 0; k < capped; ++k) {
    const u32 entry = Entry(chain, static_cast<u32>(k));
    const float a = F(g, first + 4 * static_cast<u32>(k)), b = F(g, second + 4 * static_cast<u32>(k));
    g.Write<float>(entry + kFirstValue, a);
    g.Write<float>(entry + kSecondValue, b);
    sum_a = sum_a + a;
    sum_b = sum_b + b;
    g.Write<float>(chain + kFirstSum, sum_a);
    g.Write<float>(chain + kSecondSum, sum_b);
  }
}
GUEST_FUNCTION(0x820AA450, MatrixChain::SetEntryValues);

// Entries run in order, so each parent is final before its child uses it.
void MatrixChain::BlendToPose(Guest& g, u32 chain, u32 pose, u32 out, float weight) {
  EnterScalarFloatMode(g.ctx);
  const s32 count = g.Read<s32>(chain + kCount);
  if (!(weight > Zero(g)) || count <= 0) return;
  const bool blend = weight < F(g, guest::core::title::kFloatOne);
  GuestFrame frame(g, 32);
  const u32 entry_quat = frame.Locals(), blended = frame.Locals() + 16;
  for (u32 i = 0; i < static_cast<u32>(count); ++i) {
    const u32 entry = Entry(chain, i);
    const u32 n = g.Read<u32>(entry + kIndexWord) & kPoseIndexMask;
    if (blend) {
      g.Call(guest::math::routine::MatrixToQuat, entry + kRelative, entry_quat);
      g.Call(guest::math::routine::QuatSlerp, blended, entry_quat, pose + kPoseSize * n + kPoseRotation, weight);
      g.Call(guest::math::routine::QuatToMatrix, entry + kRelative, blended);
      g.Call(guest::math::routine::Mat44MultiplyAffine, entry + kWorld, entry + kRelative, ParentWorld(chain, i));
    }
    std::memmove(g.Host(out + 64 * n), g.Host(entry + kWorld), 64);
  }
}
GUEST_FUNCTION(0x820AA618, MatrixChain::BlendToPose);

void MatrixChain::MeasureAxisDistance(Guest& g, u32 chain, u32 index) {
  const u32 entry = Entry(chain, index);
  const u32 zero_bits = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(entry + kCleared, zero_bits);
  g.Write<u32>(entry + kAxisDistance, zero_bits);
  EnterScalarFloatMode(g.ctx);
  const float zero = Zero(g);
  if (F(g, chain + kDistanceGate) == zero || !(F(g, entry + kSecondValue) > zero)) return;
  // d = chain point - the entry's translation; c = d x axis, lane-wise
  // d.yzx * D.zxy - d.zxy * D.yzx.
  GuestFrame frame(g, 16);
  const u32 d = frame.Locals();
  for (u32 lane = 0; lane < 4; ++lane) {
    g.Write<float>(d + 4 * lane, F(g, chain + kChainPoint + 4 * lane) - F(g, entry + kWorld + 48 + 4 * lane));
  }
  const u32 axis = entry + kAxis;
  const auto d_yzx = Permute3(g, d, guest::core::title::kRotateYzx), d_zxy = Permute3(g, d, guest::core::title::kRotateZxy);
  const auto a_yzx = Permute3(g, axis, guest::core::title::kRotateYzx), a_zxy = Permute3(g, axis, guest::core::title::kRotateZxy);
  float square = 0.0f;
  for (u32 lane = 0; lane < 3; ++lane) {
    const float c = d_yzx[lane] * a_zxy[lane] - d_zxy[lane] * a_yzx[lane];
    square = lane == 0 ? c * c : square + c * c;
  }
  const float r = std::sqrt(square);
  g.Write<float>(entry + kAxisDistance, r);
  g.Write<float>(chain + kDistanceTotal, F(g, chain + kDistanceTotal) + r);
}
GUEST_FUNCTION(0x820AA4B8, MatrixChain::MeasureAxisDistance);

// Every product and quotient is rounded to single precision at once; a zero
// sum gives the division's infinity or NaN.
void MatrixChain::ComputeShare(Guest& g, u32 chain, u32 index) {
  EnterScalarFloatMode(g.ctx);
  const u32 entry = Entry(chain, index);
  const float zero = Zero(g);
  const float x = F(g, entry + kShareInput);
  const float second_input = F(g, entry + kSecondShareInput);
  if (x > zero && second_input > zero) return;
  float share;
  if (x > zero) {
    share = (((F(g, entry + kFirstValue) / F(g, chain + kFirstSum)) * F(g, chain + kShareFactors)) *
             F(g, entry + kShareWeight)) *
            x;
    g.Write<float>(entry + kShareInput, share);
  } else {
    const float factor = F(g, chain + kShareFactors + 4) + F(g, chain + kShareFactors + 8);
    share = second_input *
            (((F(g, entry + kSecondValue) / F(g, chain + kSecondSum)) * factor) * F(g, entry + kSecondShareWeight));
    g.Write<float>(entry + kSecondShareInput, share);
  }
  g.Write<float>(chain + kShareTotal, F(g, chain + kShareTotal) + share);
}
GUEST_FUNCTION(0x820AA580, MatrixChain::ComputeShare);

}  // namespace corvale::guest::objects
