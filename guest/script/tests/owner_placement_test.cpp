// A world object moved to a new placement: the trigger sweeps around the
// node change, the motion record's resets on request, an owner without a
// motion record, the camera and link refreshes, a placement read from a bit
// stream; the owner's angles blended for an element across the wrap-around
// against an independent single-precision computation; and a motion of the
// owner started from a source.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/base/fused_multiply_add.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/placement/motion_sources.h"
#include "guest/render/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/placement/owner_placement.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"

namespace corvale::guest::script::testing {
namespace {

using Log = std::vector<std::string>;

constexpr u32 kNode = 176, kMotion = 748, kFlags = 140, kLinkChain = 720;
constexpr float kK0 = 0.0625f, kK1 = 1.0f;

class LinkedObjectsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
    // The node's matrix compare: x, y and z of each row, w ignored.
    for (u32 byte = 0; byte < 16; ++byte) env.PutTitle<u8>(guest::core::title::kCornerMixControl + byte, u8(byte < 12 ? byte : 16 + byte));
    owner = env.Alloc(1024);
    motion = env.Alloc(256);
    matrix = env.Alloc(64);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(matrix + 4 * i, 0.5f * static_cast<float>(i) - 2.0f);
    const u32 node_table = env.Alloc(4 * 40);
    g.Write<u32>(owner + kNode, node_table);
    auto logged = [this](const char* name) {
      return [this, name](PPCContext&, u8*) { log.emplace_back(name); };
    };
    store = &env.AddFake("store");
    store->Does([this](PPCContext& c, u8*) {
      log.emplace_back("store");
      std::memcpy(g.Host(c.r3.u32 + 128), g.Host(c.r4.u32), 64);
    });
    g.Write<u32>(node_table + 4 * 25, store->address());
    g.Write<u32>(node_table + 4 * 26, env.AddFake("node").Does(logged("node")).address());
    env.FakeAt(AddressOf(routine::GetRefreshedSubobject), "subobject").Does([this](PPCContext& c, u8*) {
      log.emplace_back("subobject");
      c.r3.u64 = owner + 304;
    });
    frame = &env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "frame").Does(logged("frame"));
    cameras = &env.FakeAt(AddressOf(routine::FindCameraStackForObject), "cameras").Does([this](PPCContext& c, u8*) {
      log.emplace_back("cameras");
      c.r3.u64 = 0;  // no camera stack follows the owner
    });
    env.FakeAt(AddressOf(routine::CameraStackRecordReset), "camera refresh").Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("camera refresh {:#x}", c.r3.u32));
    });
    // A sweep asks whether the owner is active first: each sweep names the
    // owner and the translation it sweeps at (the node's as it then stands).
    env.FakeAt(AddressOf(routine::IsObjectActive), "active").Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("sweep {:#x} {}", c.r3.u32, g.Read<float>(owner + kNode + 128 + 48)));
      c.r3.u64 = 1;
    });
    env.FakeAt(AddressOf(routine::ComputePointPositions), "link chain").Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("link chain {:#x} {:#x} {:#x}", c.r3.u32, c.r4.u32, c.r5.u32));
    });
  }
  // The owner's sweep at translation x.
  std::string Sweep(float x) const { return fmt::format("sweep {:#x} {}", owner, x); }
  void Refresh(u32 clear_vector, u32 clear_state) {
    log.clear();
    env.Call(AddressOf(routine::RefreshLinkedObjects), owner, matrix, clear_vector, clear_state);
  }

  Log log;
  u32 owner = 0, motion = 0, matrix = 0;
  guest::testing::FakeFunction* store = nullptr;
  guest::testing::FakeFunction* frame = nullptr;
  guest::testing::FakeFunction* cameras = nullptr;
};

// With bit 0x1 of the owner's flags, its triggers are swept before the node
// takes the matrix and again after its subtree is brought up to date, each at
// the translation as it then stands; the sweep itself runs only for an owner
// whose sweeps are on (0x100). Without 0x1 there is none. A matrix equal to
// the node's own is not stored, and every other step still runs: the flag
// bits, the sweeps, the motion frame, the camera search.
TEST_F(LinkedObjectsTest, SweepsFrameTheNodeChangeAndAnEqualMatrixSkipsOnlyTheStore) {
  g.Write<u32>(owner + kMotion, motion);
  struct Case {
    u32 flags;
    bool equal;
    Log want;
  };
  const Case cases[] = {
      {0x0, false, {"store", "node", "subobject", "frame", "cameras"}},
      {0x100, false, {"store", "node", "subobject", "frame", "cameras"}},
      {0x1, false, {"subobject", "store", "node", "subobject", "subobject", "frame", "cameras"}},
      {0x101, false, {"subobject", Sweep(0), "store", "node", "subobject", Sweep(4), "subobject", "frame", "cameras"}},
      {0x101, true, {"subobject", Sweep(4), "node", "subobject", Sweep(4), "subobject", "frame", "cameras"}},
      {0x0, true, {"node", "subobject", "frame", "cameras"}},
  };
  for (const Case& c : cases) {
    std::memset(g.Host(owner + kNode + 128), 0, 64);
    if (c.equal) std::memcpy(g.Host(owner + kNode + 128), g.Host(matrix), 64);
    g.Write<u32>(owner + kFlags, c.flags);
    g.Write<u16>(owner + kNode + 370, 0);
    std::memset(g.Host(motion), 0, 256);
    Refresh(0, 0);
    EXPECT_EQ(log, c.want) << c.flags << " " << c.equal;
    EXPECT_EQ(g.Read<u32>(owner + kFlags), c.flags | 0x20);
    EXPECT_EQ(g.Read<u16>(owner + kNode + 370) & 0x40, 0x40);
    EXPECT_EQ(std::memcmp(g.Host(owner + kNode + 128), g.Host(matrix), 64), 0);
    EXPECT_EQ(std::memcmp(g.Host(motion + 16), g.Host(matrix + 48), 16), 0);
    EXPECT_EQ(frame->calls().back().r[0], owner + 304);
    EXPECT_EQ(frame->calls().back().r[1], motion + 32);
    EXPECT_EQ(cameras->calls().back().r[0], owner);
  }
}

// The motion state and the motion vector are reset only on request; other
// motion flags and fields stay.
TEST_F(LinkedObjectsTest, MotionResetsRunOnlyOnRequest) {
  g.Write<u32>(owner + kMotion, motion);
  for (const u32 clear_vector : {0u, 1u}) {
    for (const u32 clear_state : {0u, 1u}) {
      std::memset(g.Host(motion), 0xA5, 256);
      g.Write<u32>(motion + 96, 0xFFFFFFFF);
      Refresh(clear_vector, clear_state);
      const std::string at = std::to_string(clear_vector) + std::to_string(clear_state);
      for (u32 i = 0; i < 16; i += 4) {
        EXPECT_EQ(g.Read<u32>(motion + i), clear_vector ? std::bit_cast<u32>(kK0) : 0xA5A5A5A5u) << at << " " << i;
      }
      EXPECT_EQ(g.Read<u32>(motion + 96), clear_state ? 0xFFFFFE9Fu : 0xFFFFFFFFu) << at;
      EXPECT_EQ(g.Read<u16>(motion + 100), 0xA5A5u) << at;
      EXPECT_EQ(g.Read<u16>(motion + 102), clear_state ? 0xFFFFu : 0xA5A5u) << at;
      EXPECT_EQ(g.Read<u32>(motion + 104), clear_state ? 0u : 0xA5A5A5A5u) << at;
      EXPECT_EQ(g.Read<u32>(motion + 176), clear_state ? 0u : 0xA5A5A5A5u) << at;
      EXPECT_EQ(g.Read<u32>(motion + 108), 0xA5A5A5A5u) << at;
    }
  }
}

// Without a motion record the resets and the motion frame are skipped; the
// node, the sweeps and the camera search are not.
TEST_F(LinkedObjectsTest, AnOwnerWithoutMotionRecordStillPlacesItsNode) {
  g.Write<u32>(owner + kFlags, 0x101);
  g.Write<u32>(owner + kLinkChain, 0);
  Refresh(1, 1);
  EXPECT_EQ(log, (Log{"subobject", Sweep(0), "store", "node", "subobject", Sweep(4), "cameras"}));
  EXPECT_TRUE(frame->calls().empty());
  EXPECT_EQ(g.Read<u32>(owner + kFlags), 0x121u);
  EXPECT_EQ(std::memcmp(g.Host(owner + kNode + 128), g.Host(matrix), 64), 0);
}

// The camera stack that follows the owner is refreshed through its record;
// the link chain is brought up to date only while its first link's handle
// names a live object.
TEST_F(LinkedObjectsTest, CamerasAndLinksAreRefreshedOnlyWhenTheyAreThere) {
  const u32 stack = env.Alloc(64), target = env.Alloc(128), link = env.Alloc(64);
  const u32 handle = EnterLive(g, target, 5);
  struct Case {
    const char* what;
    u32 stack, chain, link_handle;
    Log refreshes;
  };
  const Case cases[] = {
      {"none", 0, 0, 0, {}},
      {"a following camera stack", stack, 0, 0, {fmt::format("camera refresh {:#x}", stack + 16)}},
      {"a live first link", 0, link, handle, {fmt::format("link chain {:#x} {:#x} {:#x}", link, owner, link + 32)}},
      {"a stale first link", 0, link, handle + (1u << 17), {}},
      {"an empty first link", 0, link, 0, {}},
      {"both", stack, link, handle,
       {fmt::format("camera refresh {:#x}", stack + 16), fmt::format("link chain {:#x} {:#x} {:#x}", link, owner, link + 32)}},
  };
  for (const Case& c : cases) {
    cameras->Does([&](PPCContext& ctx, u8*) {
      log.emplace_back("cameras");
      ctx.r3.u64 = c.stack;
    });
    g.Write<u32>(owner + kLinkChain, c.chain);
    g.Write<u32>(link, c.link_handle);
    Refresh(0, 0);
    Log refreshes;
    for (const std::string& line : log) {
      if (line.starts_with("camera refresh") || line.starts_with("link chain")) refreshes.push_back(line);
    }
    EXPECT_EQ(refreshes, c.refreshes) << c.what;
    EXPECT_EQ(log.back(), c.refreshes.empty() ? "cameras" : c.refreshes.back()) << c.what;
  }
}

// A placement read from a bit stream moves the owner through the placement
// above: the node takes the read translation, the read motion vector stays
// (it is not cleared) and the motion state is reset unless it is kept.
TEST_F(LinkedObjectsTest, AReadPlacementMovesTheOwnerAndKeepsTheReadMotionVector) {
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "angles");
  g.Write<u32>(owner + kMotion, motion);
  const u32 element = env.Alloc(16);
  g.Write<u32>(element + 4, owner);
  for (const u8 keep : {u8{0}, u8{1}}) {
    std::memset(g.Host(motion), 0xA5, 256);
    g.Write<u32>(motion + 96, 0xFFFFFFFF);
    const u32 stream = NewStream(env, g, 256);
    auto fixed = [&](float v, u32 e, u32 f, u32 escape) {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, v, e, f, escape);
    };
    for (const float v : {1.5f, -2.0f, 3.0f}) fixed(v, 14, 11, 0);
    for (const float v : {0.25f, 0.5f, 0.75f}) fixed(v, 9, 2, 1);
    for (const float v : {0.5f, -0.25f, 2.0f}) fixed(v, 12, 10, 1);
    g.At<core::BitStream>(stream).cursor = 0;
    placement::ReadOwnerPlacement(g, element, stream, keep);
    const u32 row3 = owner + kNode + 128 + 48;
    EXPECT_EQ((std::vector<float>{g.Read<float>(row3), g.Read<float>(row3 + 4), g.Read<float>(row3 + 8), g.Read<float>(row3 + 12)}),
              (std::vector<float>{1.5f, -2.0f, 3.0f, kK1}));
    EXPECT_EQ((std::vector<float>{g.Read<float>(motion), g.Read<float>(motion + 4), g.Read<float>(motion + 8), g.Read<float>(motion + 12)}),
              (std::vector<float>{0.5f, -0.25f, 2.0f, kK0}));
    EXPECT_EQ(std::memcmp(g.Host(motion + 16), g.Host(row3), 16), 0);
    EXPECT_EQ(g.Read<u32>(motion + 96), keep ? 0xFFFFFFFFu : 0xFFFFFE9Fu);
    EXPECT_EQ(g.Read<u32>(motion + 104), keep ? 0xA5A5A5A5u : 0u);
    EXPECT_EQ(g.Read<u32>(owner + kFlags) & 0x20, 0x20u);
  }
}

// ---------------------------------------------------------------------------
// The owner's angles blended for an element.

constexpr float kLimit = 3.0f, kStep = 6.0f, kSnap = 1.0f;

// The blend as the title computes it, in single precision throughout with
// one fused multiply-add.
float Reference(float a, float b, float c) {
  float d = a - b;
  if (std::fabs(d) > kLimit) d = d < kK0 ? d + kStep : d - kStep;
  if (std::fabs(d) >= kSnap) return a;
  // The exact software form: the C library's fmaf of the Windows toolchain
  // is not exact.
  return b + qel::SoftwareFusedMultiplyAdd(kK1 - c, d, c * kK0);
}
// Two wrong roundings: a separate multiply and add, and no rounding until
// the end.
float Unfused(float a, float b, float c) {
  float d = a - b;
  if (std::fabs(d) > kLimit) d = d < kK0 ? d + kStep : d - kStep;
  return b + ((kK1 - c) * d + c * kK0);
}
float Unrounded(float a, float b, float c) {
  double d = static_cast<double>(a) - b;
  if (std::fabs(d) > kLimit) d = d < kK0 ? d + kStep : d - kStep;
  return static_cast<float>(b + ((static_cast<double>(kK1) - c) * d + static_cast<double>(c) * kK0));
}

class BlendOwnerAnglesTest : public LinkedObjectsTest {
 protected:
  void SetUp() override {
    LinkedObjectsTest::SetUp();
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, kLimit);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, kStep);
    snap = env.Alloc(4);
    g.Write<float>(snap, kSnap);
    element = env.Alloc(16);
    g.Write<u32>(element + 4, owner);
    g.Write<u32>(owner + kMotion, motion);
    output = (env.Alloc(32) + 15) & ~15u;
    cast = &env.FakeAt(AddressOf(classes::routine::FamilyF12BaseDynamicCast), "cast").Returns(owner);
  }
  // The three axes: the motion frame's angles, the current angles that the
  // node's matrix gives, the blend factors.
  void Axes(const float (&a)[3], const float (&b)[3], const float (&c)[3]) {
    for (u32 i = 0; i < 3; ++i) {
      g.Write<float>(motion + 32 + 4 * i, a[i]);
      g.Write<float>(motion + 48 + 4 * i, c[i]);
    }
    g.Write<float>(motion + 44, 7.0f);
    frame->Does([this, b](PPCContext& ctx, u8*) {
      log.emplace_back("frame");
      EXPECT_EQ(ctx.r3.u32, owner + kNode + 128);
      for (u32 i = 0; i < 3; ++i) g.Write<float>(ctx.r4.u32 + 4 * i, b[i]);
      g.Write<u32>(ctx.r4.u32 + 12, 0);
    });
  }
  void Blend() {
    log.clear();
    std::memset(g.Host(output), 0xEE, 16);
    placement::BlendOwnerAngles(g, element, output, snap);
  }

  u32 element = 0, output = 0, snap = 0;
  guest::testing::FakeFunction* cast = nullptr;
};

TEST_F(BlendOwnerAnglesTest, BlendsAcrossTheWrapAroundWithOneFusedMultiplyAdd) {
  struct Row {
    const char* what;
    float a, b, c;
    bool rounding_shows;  // the wrong roundings give other bits
  };
  const Row rows[] = {
      {"wrapped up by a step", -0x1.6d3a1ap+1f, 0x1.2511cp+1f, 0x1.536baap-3f, true},
      {"wrapped down by a step", 0x1.2200d8p+1f, -0x1.6693e2p+1f, 0x1.38d72ep-1f, true},
      {"wrapped, still past the snap", 2.5f, -2.0f, 0.5f, false},
      {"unwrapped, exactly at the snap", 1.25f, 0.25f, 0.5f, false},
      {"unwrapped, below the snap", 0.75f, 0.125f, 0.25f, false},
      {"unwrapped, past the snap", -1.0f, 1.75f, 0.5f, false},
      {"wrapped up, past the snap", -1.0f, 2.5f, 0.5f, false},
  };
  for (const Row& r : rows) {
    const float want = Reference(r.a, r.b, r.c);
    if (r.rounding_shows) {
      ASSERT_NE(std::bit_cast<u32>(want), std::bit_cast<u32>(Unfused(r.a, r.b, r.c))) << r.what;
      ASSERT_NE(std::bit_cast<u32>(want), std::bit_cast<u32>(Unrounded(r.a, r.b, r.c))) << r.what;
    }
    Axes({r.a, 0.5f, 0.5f}, {r.b, 0.5f, 0.5f}, {r.c, 0.0f, 0.0f});
    Blend();
    EXPECT_EQ(g.Read<u32>(output), std::bit_cast<u32>(want)) << r.what;
    EXPECT_EQ(g.Read<u32>(output + 12), 0xEEEEEEEEu) << r.what;
  }
  // Each axis takes its own factor.
  Axes({0x1.59b21p+1f, 0x1.16ed6p+1f, -0x1.5e86fcp+1f}, {-0x1.699772p+1f, -0x1.7af306p+1f, 0x1.5f242p+1f},
       {0x1.bce536p-2f, 0x1.ab4e46p-4f, 0x1.2d3066p-3f});
  Blend();
  EXPECT_EQ(g.Read<u32>(output + 0), std::bit_cast<u32>(Reference(0x1.59b21p+1f, -0x1.699772p+1f, 0x1.bce536p-2f)));
  EXPECT_EQ(g.Read<u32>(output + 4), std::bit_cast<u32>(Reference(0x1.16ed6p+1f, -0x1.7af306p+1f, 0x1.ab4e46p-4f)));
  EXPECT_EQ(g.Read<u32>(output + 8), std::bit_cast<u32>(Reference(-0x1.5e86fcp+1f, 0x1.5f242p+1f, 0x1.2d3066p-3f)));
}

// An owner that is not a FamilyF12Base gets its motion frame whole; a node
// whose update is pending is brought up to date before its matrix is read.
TEST_F(BlendOwnerAnglesTest, ANonFollowingOwnerGetsItsMotionFrameAndAPendingNodeIsRefreshedFirst) {
  Axes({0.5f, 1.5f, 2.5f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
  cast->Returns(0);
  for (const u16 pending : {u16{0}, u16{0x0004}}) {
    g.Write<u16>(owner + kNode + 200, pending);
    Blend();
    EXPECT_EQ(log, pending ? (Log{"node", "frame"}) : (Log{"frame"}));
    EXPECT_EQ(std::memcmp(g.Host(output), g.Host(motion + 32), 16), 0);
  }
}

// ---------------------------------------------------------------------------
// A motion of the owner started from a source.

class StartOwnerMotionTest : public LinkedObjectsTest {
 protected:
  void SetUp() override {
    LinkedObjectsTest::SetUp();
    placement::motion_source_calls = &log;
    element = env.Alloc(16);
    g.Write<u32>(element + 4, owner);
    g.Write<u32>(owner + kMotion, motion);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(owner + 304 + 4 * i, static_cast<float>(i) + 0.5f);
    source = env.Alloc(128);
    g.Write<u32>(source + 68, 0x00230007);
    g.Write<u32>(source + 88, testing::CountedWords(env, g, {0x1234}));
    refresh = &env.FakeAt(AddressOf(routine::RefreshLinkedObjects), "refresh").Does([this](PPCContext& c, u8*) {
      placed.assign(4, 0.0f);
      for (u32 i = 0; i < 4; ++i) placed[i] = g.Read<float>(c.r4.u32 + 48 + 4 * i);
    });
    env.FakeAt(AddressOf(guest::render::routine::EvaluateLinkedFloatVector), "lift").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, owner + kNode);
      c.f[1] = 0.25;
    });
    env.FakeAt(AddressOf(guest::render::routine::KeyPathSampleOrientation), "orientation").Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("orientation {:#x} {:#x} {} {}", c.r3.u32, c.r5.u32, c.r6.u32, c.f[1]));
    });
    // The source's point at the time fills the whole translation row.
    env.FakeAt(AddressOf(guest::render::routine::PolylinePointAtParam), "point").Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("translation {:#x} {:#x} {}", c.r3.u32, c.r4.u32, c.f[1]));
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, 7.0f + static_cast<float>(i));
    });
  }
  void TearDown() override {
    placement::motion_source_calls = nullptr;
    LinkedObjectsTest::TearDown();
  }
  void Start(u32 from, u8 refresh_after, u8 lift, u8 record_bit, u32 record) {
    log.clear();
    placement::StartOwnerMotion(g, element, from, 0xDEAD, 0x11, 0x22, refresh_after, lift, 1.5f, -2.5f, record_bit, record);
  }

  u32 element = 0, source = 0;
  std::vector<float> placed;
  guest::testing::FakeFunction* refresh = nullptr;
};

// A null source, one without its array and one whose array counts nothing
// (the top two bits of the count are flags) start nothing.
TEST_F(StartOwnerMotionTest, ANullOrEmptySourceStartsNothing) {
  const u32 bare = env.Alloc(128), empty = env.Alloc(128);
  g.Write<u32>(empty + 88, testing::CountedWords(env, g, {}, 0xC0000000));
  for (const u32 from : {0u, bare, empty}) {
    g.Write<u32>(motion + 96, 0x1234);
    Start(from, 1, 1, 1, 0);
    EXPECT_EQ(log, Log{}) << from;
    EXPECT_EQ(g.Read<u32>(motion + 96), 0x1234u) << from;
    EXPECT_TRUE(refresh->calls().empty()) << from;
  }
}

TEST_F(StartOwnerMotionTest, StartsTheComponentSetsTheFlagsAndPlacesTheOwnerFromTheSource) {
  const u32 kept = env.Alloc(16), idle = env.Alloc(16);
  g.Write<u32>(kept + 8, 1);
  struct Case {
    u8 refresh, lift, record_bit;
    u32 record, want_record;
    float start_time, time;
    u32 want_flags;
  };
  const Case cases[] = {
      {1, 1, 1, kept, kept, 1.0f, 2.0f, 0xF203},
      {1, 0, 0, idle, 0, 2.0f, 2.0f, 0xF001},
      {0, 1, 0, 0, 0, 3.0f, 2.0f, 0xF003},
      {0, 0, 1, kept, kept, 0.0f, 2.0f, 0xF201},
  };
  for (const Case& c : cases) {
    const std::string at = fmt::format("{} {} {} {:#x}", c.refresh, c.lift, c.record_bit, c.record);
    // Bits 0x02 and 0x200 start opposite to what is asked, bit 0x01 clear.
    g.Write<u32>(motion + 96, 0xF000 | (c.lift ? 0 : 0x2) | (c.record_bit ? 0 : 0x200));
    g.Write<float>(motion + 188, c.start_time);
    g.Write<float>(motion + 192, c.time);
    g.Write<u32>(motion + 196, 0xBAD);
    const size_t placed_before = refresh->calls().size();
    Start(source, c.refresh, c.lift, c.record_bit, c.record);
    std::erase(log, "subobject");
    ASSERT_EQ(log.size(), 3u) << at;
    EXPECT_EQ(log[0], fmt::format("motion {:#x} 0x230007 {:#x} 0x11 0x22 0x22 0x0 1.5 -2.5", motion + 180, owner + 352)) << at;
    EXPECT_TRUE(log[1].starts_with(fmt::format("orientation {:#x} ", source))) << at;
    EXPECT_TRUE(log[1].ends_with(fmt::format(" {} 2", c.time > c.start_time ? 1 : 0))) << at;
    EXPECT_TRUE(log[2].starts_with(fmt::format("translation {:#x} ", source))) << at;
    EXPECT_EQ(g.Read<u32>(motion + 96), c.want_flags) << at;
    EXPECT_EQ(g.Read<u32>(motion + 196), c.want_record) << at;
    ASSERT_EQ(refresh->calls().size(), placed_before + c.refresh) << at;
    if (c.refresh == 0) continue;
    const auto& call = refresh->calls().back();
    EXPECT_EQ(call.r[0], owner) << at;
    EXPECT_EQ(log[1], fmt::format("orientation {:#x} {:#x} {} 2", source, call.r[1], c.time > c.start_time ? 1 : 0)) << at;
    EXPECT_EQ(log[2], fmt::format("translation {:#x} {:#x} 2", source, call.r[1] + 48)) << at;
    EXPECT_EQ(call.r[2], 1u) << at;
    EXPECT_EQ(call.r[3], 1u) << at;
    // The source's point, lifted by the linked float when asked.
    EXPECT_EQ(placed, (std::vector<float>{7.0f, 8.0f, c.lift ? 9.25f : 9.0f, 10.0f})) << at;
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
