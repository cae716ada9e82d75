// UpdateSkeletonPose against the same work as plain host code (see kAbout).
//   build/default/bench/corvale_bench_skeleton_pose [trials]
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/skeleton_pose.h"
#include "guest/world/animation.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// Poses one skeleton twice, through the guest routine on guest memory and through HostUpdate on
// native arrays, and compares the times. Both sides fill their pose from RestX and RestAngle, so
// they start from the same translations and quaternions. Run lays out the model, skeleton, bone
// definitions and matrix block in guest memory and keeps the same parents and root matrix for the
// host. The last bone's x must agree before timing.
constexpr u32 kBones = 125;

constexpr char kAbout[] =
    "UpdateSkeletonPose of a 125-bone model in guest memory, called through its guest address, against the\n"
    "same work written as plain host code: the rest pose written into a pose buffer, each bone's rotation\n"
    "rows from its quaternion and its world matrix as the row product with its parent's.\n"
    "Goal: at most 1.6 times the host peer.";

float RestX(u32 i) { return 0.5f + 0.01f * static_cast<float>(i); }
// Used as the half angle of the quaternion, so a bone turns by twice this value about z: bone 1 by
// 0.04 radians.
float RestAngle(u32 i) { return 0.02f * static_cast<float>(i); }

// The rest pose the skeleton gives (the neighbour's part of the update).
void BenchRestPose(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  for (u32 i = 0; i < ctx.r5.u32; ++i) {
    // r5 holds the number of bones and r7 the address of the pose buffer, with 64 bytes for each
    // entry.
    const u32 e = ctx.r7.u32 + 64 * i;
    // Clears the whole entry first, so the fields not written below read as zero, as they do in
    // the host's Entry{}.
    std::memset(base + e, 0, 64);
    g.Write<float>(e, RestX(i));
    // Offsets 24 and 28 are the z and w of the quaternion, q[2] and q[3] in Entry. With x and y
    // zero this is a turn about z.
    g.Write<float>(e + 24, std::sin(RestAngle(i)));
    g.Write<float>(e + 28, std::cos(RestAngle(i)));
  }
}
HOST_OVERRIDE(0x820D53F8, BenchRestPose);

// Four groups of four floats make 64 bytes, the same size and field order as a guest pose entry.
struct Entry {
  float t[4], q[4], scale[4], pad[4];
};
struct Matrix {
  float m[16];
};

void HostRestPose(std::array<Entry, kBones>& pose) {
  for (u32 i = 0; i < kBones; ++i) {
    pose[i] = Entry{};
    pose[i].t[0] = RestX(i);
    pose[i].q[2] = std::sin(RestAngle(i));
    pose[i].q[3] = std::cos(RestAngle(i));
  }
}

__attribute__((noinline)) void HostUpdate(std::array<Entry, kBones>& pose, const std::array<u32, kBones>& parents,
                                          std::array<Matrix, kBones>& world, const Matrix& own) {
  HostRestPose(pose);
  // Bone 0 takes the model's own matrix and its pose entry goes unused, so the loop starts at bone
  // 1.
  world[0] = own;
  // Needs each parent at a lower index than its child, since the parent's world matrix is read as
  // already finished.
  for (u32 i = 1; i < kBones; ++i) {
    const float x = pose[i].q[0], y = pose[i].q[1], z = pose[i].q[2], w = pose[i].q[3];
    // The three rotation rows of the unit quaternion, for row vectors. For a turn about z by angle
    // a, the first row is cos a, sin a, 0.
    const float l[12] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
                         2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
                         2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0};
    const float* p = world[parents[i]].m;
    float* out = world[i].m;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) out[4 * r + c] = l[4 * r] * p[c] + l[4 * r + 1] * p[4 + c] + l[4 * r + 2] * p[8 + c];
    }
    for (int c = 0; c < 4; ++c) {
      // The translation row has an implied 1 in its last column, which adds the parent's own
      // translation. Bone 1 lands at x = 0.51 + 5 = 5.51.
      out[12 + c] = pose[i].t[0] * p[c] + pose[i].t[1] * p[4 + c] + pose[i].t[2] * p[8 + c] + p[12 + c];
    }
  }
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  auto zeroed = [&](u32 size) {
    const u32 r = env.Alloc(size);
    std::memset(env.base() + r, 0, size);
    return r;
  };
  const u32 model = zeroed(600), skeleton = zeroed(512), resource = zeroed(256);
  g.Write<u32>(model + offsetof(AnimatedModel, render_resource), resource);
  // The matrices start 16 bytes into the block, and the bone count stands in the word just before
  // them.
  const u32 world_block = zeroed(16 + 64 * kBones);
  g.Write<u32>(world_block + 12, kBones);
  const u32 world = world_block + 16;
  g.Write<u32>(model + world::kBoneMatrices, world);
  const u32 definitions = zeroed(128 * kBones);
  std::array<u32, kBones> parents{};
  for (u32 i = 1; i < kBones; ++i) {
    // A binary tree: bones 1 and 2 hang from 0, bones 3 and 4 from 1. A parent's index is below
    // its child's, as HostUpdate needs.
    parents[i] = (i - 1) / 2;
    g.Write<u32>(definitions + 128 * i, parents[i]);
  }
  g.Write<u32>(skeleton + world::kSkeletonBones, definitions);
  // The identity moved by 5 along x, given to the guest model and the host alike.
  Matrix own{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}};
  for (u32 k = 0; k < 16; ++k) g.Write<float>(model + world::kNodeWorldMatrix + 4 * k, own.m[k]);

  std::array<Entry, kBones> pose{};
  std::array<Matrix, kBones> host_world{};
  auto guest_round = [&] { g.Call(guest::render::routine::UpdateSkeletonPose, model, skeleton, 1); };
  auto host_round = [&] { HostUpdate(pose, parents, host_world, own); };
  guest_round();
  host_round();
  // The x of the last bone's translation, at float 12 of its matrix. Its chain 124, 61, 30, 14, 6,
  // 2, 0 passes through six products, so an error higher up shows here too.
  const float guest_x = g.Read<float>(world + 64 * (kBones - 1) + 48);
  // A tolerance and not equal bits, because the two sides may round their products differently.
  if (std::fabs(guest_x - host_world[kBones - 1].m[12]) > 1e-3f) {
    std::fprintf(stderr, "the updates disagree: bone %u at x %f in guest memory, %f on the host\n", kBones - 1,
                 guest_x, host_world[kBones - 1].m[12]);
    return bench::kRunFailed;
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("UpdateSkeletonPose, %u bones: %10.1f ns per update\n", kBones, r.a_ns);
  std::printf("host matrix products:       %10.1f ns per update\n", r.b_ns);
  return bench::Report("guest update / host peer", r, bench::AtMost(1.6)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
