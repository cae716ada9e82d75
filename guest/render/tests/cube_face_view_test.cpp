// The cube-face view pass (depth constants with the fused step, the face
// camera moved to the object) and the target rendered once.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

inline constexpr u32 kCubePass = 0x82154988, kOnce = 0x82156178;
inline constexpr float kNear = 0.1f, kBias = 0.001f, kAngle = 1.5f;

// Comparing bit patterns makes the depth constants match to the last bit and also keeps +0.0 apart
// from -0.0, which == on floats treats as equal.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// The routines that the two entry points call are replaced by fakes that check their registers and
// append a line to log. A test can then compare the order of the calls as well as their arguments,
// and an empty log means that no logging fake was reached.
class CubeFaceViewTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(0x8200294C, kNear);
    env.PutTitle<float>(0x82002134, kBias);
    env.PutTitle<float>(0x82004444, kAngle);
    // The once test expects the low half of this word, 0x1234, in the u16 at object + 96.
    env.PutTitle<u32>(0x82411678, 0x00031234);
    // The name is captured by value because the fake runs after this lambda and its parameters are
    // gone.
    const auto track = [this](u32 at, std::string name) {
      env.FakeAt(at).Does([this, name](PPCContext&, u8*) { log.push_back(name); });
    };
    track(0x820E2F10, "bind");
    track(0x820AD3E0, "apply");
    track(0x820EB138, "transform");
    env.FakeAt(0x82125BE8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      log.push_back("viewport " + std::to_string(guest.Read<u32>(c.r4.u32 + 8)) + "x" +
                    std::to_string(guest.Read<u32>(c.r4.u32 + 12)) + " " + std::to_string(c.r5.u32));
    });
    // The faked face vector is 2, 3, 4, 5, different in each lane so that a swapped or dropped
    // lane shows up in the sum that the "world" fake checks.
    env.FakeAt(0x820E07C0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r5.u32 + 4 * l, 2.0f + static_cast<float>(l));
      log.push_back("face " + std::to_string(c.r3.u32));
    });
    // The matrix row at byte 48 must be the face vector plus the object's position, lane by lane.
    // Lane 0 gives 2 + 10 = 12 and lane 3, at byte 60, gives 5 + 13 = 18.
    env.FakeAt(0x8210E5E8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, camera);
      EXPECT_EQ(guest.Read<float>(c.r4.u32 + 48), 2.0f + 10.0f);
      EXPECT_EQ(guest.Read<float>(c.r4.u32 + 60), 5.0f + 13.0f);
      log.push_back("world");
    });
    env.FakeAt(0x822622E8).Does([this](PPCContext& c, u8*) {
      // Floats widen to double exactly, so plain equality holds for the registers. The fourth
      // value is the float that SetUp puts at object + 96.
      EXPECT_EQ((std::vector<double>{c.f[1], c.f[2], c.f[3], c.f[4]}),
                (std::vector<double>{kAngle, kAngle, kNear, 36.9068565f}));
      log.push_back("perspective");
    });
    env.FakeAt(0x820E9480).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, pass);
      log.push_back("view record");
    });
    env.FakeAt(0x82121578).Does([this](PPCContext& c, u8*) {
      log.push_back("create " + std::to_string(c.r4.u32) + "x" + std::to_string(c.r5.u32) + " format " +
                    std::to_string(c.r7.u32));
      EXPECT_EQ((std::vector<u32>{c.r3.u32, c.r6.u32, c.r8.u32}), (std::vector<u32>{0, 0, 1}));
      // A case sets created to 0 to make this creation fail.
      c.r3.u64 = created;
    });
    env.FakeAt(0x82150E70).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, pass);
      EXPECT_EQ((std::vector<u32>{c.r8.u32, c.r9.u32, c.r10.u32}), (std::vector<u32>{0, 1, 2}));
      EXPECT_EQ(guest.Read<u32>(c.r1.u32 + 92), 0u);
      // Both 64-byte blocks passed in r6 and r7 must be all zero, and so must the stack word at r1
      // + 92.
      for (u32 i = 0; i < 64; i += 4) {
        EXPECT_EQ(guest.Read<u32>(c.r6.u32 + i), 0u);
        EXPECT_EQ(guest.Read<u32>(c.r7.u32 + i), 0u);
      }
      log.push_back("render into " + std::to_string(guest.Read<u32>(c.r1.u32 + 84)));
    });
    context = env.Alloc(sizeof(RenderContext));
    camera = env.Alloc(960);
    object = env.Alloc(256);
    // The cube pass reads offset 96 as the float far distance, while the once routine stores a u16
    // at the same offset, so the two tests use this field differently.
    g.Write<float>(object + 96, 36.9068565f);
    for (u32 l = 0; l < 4; ++l) g.Write<float>(object + 64 + 4 * l, 10.0f + static_cast<float>(l));
    pass = env.Alloc(32);
    record = env.Alloc(32);
    g.Write<u32>(pass + 12, record);
  }
  // Eight arguments fill r3 to r10. The camera and the surface are the ninth and tenth, so they go
  // into the caller's frame at r1 + 84 and r1 + 92 and must be written before the call.
  u32 CubePass(u32 surface, u32 face = 3) {
    g.Write<u32>(ctx.r1.u32 + 84, camera);
    g.Write<u32>(ctx.r1.u32 + 92, surface);
    return env.Call<u32>(kCubePass, object, context, 0x11u, 1u, 0u, 0u, face, 64u);
  }
  std::vector<std::string> log;
  u32 context = 0, camera = 0, object = 0, pass = 0, record = 0, created = 0x40C00000;
};

// Three calls go one step further each time: surface 0 returns 0 with nothing logged, a surface
// with the byte at object + 208 clear stops after "bind", and with that byte set the whole camera
// sequence runs.
TEST_F(CubeFaceViewTest, TheCubeFacePassPlacesTheCameraAndStoresTheDepthConstants) {
  EXPECT_EQ(CubePass(0), 0u);
  EXPECT_TRUE(log.empty()) << "the family's set-up refused";
  EXPECT_EQ(CubePass(0x40A00000), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"bind"})) << "the set-up is off";
  log.clear();
  g.Write<u8>(object + 208, 1);
  EXPECT_EQ(CubePass(0x40A00000), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"bind", "face 3", "world", "perspective", "transform", "viewport 64x64 0",
                                           "apply"}));
  const float f = 36.9068565f, n = kNear;
  // With f = 36.9068565 and n = 0.1, h is about 0.02717 and z3 about 0.002717. The product h * f -
  // z3 is then close to 1, so the first constant ends up close to h.
  const float h = 1.0f / (f - n);
  const float z3 = h * n;
  const float p = qel::FusedMultiplyAdd(h, f, -z3);
  const u32 z = context + 0x4B80;
  EXPECT_EQ(Bits(g.Read<float>(z + 4)), Bits(1.0f / f - kBias));
  EXPECT_EQ(Bits(g.Read<float>(z + 12)), Bits(z3));
  // Algebraically this is 1 / n, here about 10, but the order of the operations decides the last
  // bits, so the expression must keep this form.
  EXPECT_EQ(Bits(g.Read<float>(z + 8)), Bits(f / ((f - n) * n) - h));
  EXPECT_EQ(Bits(g.Read<float>(z)), Bits(h * p));
  // This guards the check above: if both ways of rounding gave the same bits for these inputs, a
  // pass without the fused step would go unnoticed. It needs the compiler to keep the multiply and
  // the subtract separate here, because contracting them would make the two values equal.
  const float separate = h * (h * f - z3);
  EXPECT_NE(Bits(separate), Bits(h * p)) << "the inputs tell the fused step from two roundings";
}

// Each case makes one first call, which must return 1 even when the target is not wanted or its
// creation fails, and then two more, which must return 0 and log nothing.
TEST_F(CubeFaceViewTest, TheTargetIsMadeAndRenderedOnlyOnTheFirstCall) {
  struct Case {
    u32 enabled, kind, settings_byte;
    bool settings;
    // What the faked creation returns; with 0 the "render into" line must be missing, while object
    // + 112 still receives the 0.
    u32 made;
    std::vector<std::string> first;
  };
  // Format 1 is expected when a settings object exists and its byte at 48 is 0. No settings
  // object, or a byte of 5, gives format 4. Kinds 64 and 2, or a cleared enabled word, log nothing
  // at all.
  const std::vector<Case> cases = {
      {1, 7, 0, false, 0x40C00000, {"view record", "viewport 320x200 1", "create 320x200 format 4", "render into 1086324736"}},
      {1, 7, 0, true, 0x40C00000, {"view record", "viewport 320x200 1", "create 320x200 format 1", "render into 1086324736"}},
      {1, 7, 5, true, 0, {"view record", "viewport 320x200 1", "create 320x200 format 4"}},
      {1, 64, 0, false, 0x40C00000, {}},
      {1, 2, 0, false, 0x40C00000, {}},
      {0, 7, 0, false, 0x40C00000, {}},
  };
  const u32 settings = env.Alloc(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.settings);
    log.clear();
    // Clearing this word makes the next call count as a first call again, since the object is
    // reused from case to case.
    g.Write<u32>(object + 92, 0);
    // The marker 0xEEEE shows that the word was really overwritten, even by a 0.
    g.Write<u32>(object + 112, 0xEEEE);
    g.Write<u32>(object + 108, c.enabled);
    g.Write<u16>(object + 104, 320);
    g.Write<u16>(object + 106, 200);
    g.Write<u8>(object + 240, 1);
    g.Write<u32>(record + 20, c.kind);
    g.Write<u8>(settings + 48, static_cast<u8>(c.settings_byte));
    g.Write<u32>(0x8244DD9C, c.settings ? settings : 0);
    created = c.made;
    EXPECT_EQ(env.Call<u32>(kOnce, object, pass), 1u);
    EXPECT_EQ(log, c.first);
    EXPECT_EQ(g.Read<u16>(object + 96), 0x1234);
    if (!c.first.empty()) {
      EXPECT_EQ(g.Read<u32>(object + 112), c.made);
    }
    log.clear();
    // The global word changes between the calls, so a later call that copied it again would leave
    // 0x5678 in the object.
    g.Write<u32>(0x82411678, 0x00035678);
    EXPECT_EQ(env.Call<u32>(kOnce, object, pass), 0u);
    EXPECT_EQ(env.Call<u32>(kOnce, object, pass), 0u);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g.Read<u32>(object + 92), 3u);
    EXPECT_EQ(g.Read<u16>(object + 96), 0x1234) << "taken on the first call only";
    // The next case expects 0x1234 again, so the word has to be put back.
    g.Write<u32>(0x82411678, 0x00031234);
  }
}

}  // namespace
}  // namespace corvale::guest::render
