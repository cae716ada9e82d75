// Split view set-up: shared split parameters, one matrix, distance and pair
// per split for at most four splits, the split source's world plane, and no
// split list at all.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

inline constexpr u32 kSetUp = 0x8214CBF8;
inline constexpr float kBound = -2.0f, kHalf = 0.5f;

// Compares floats by bit pattern, so a difference in the last place or in the sign of a zero shows
// up; plain equality would accept 0.0 for -0.0.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// Runs the routine at kSetUp in emulated guest memory with its callees replaced by fakes. The
// fakes append names to log, which gives the tests the call order, and the matrix multiply writes
// numbered patterns instead of real products.
class SplitViewsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kHalf);
    env.PutTitle<float>(0x82003650, kBound);
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(0x82002700 + 4 * i, 0x27000000 + i);
      env.PutTitle<u32>(0x82004B30 + 4 * i, 0x4B300000 + i);
      env.PutTitle<u32>(0x820017C0 + 4 * i, 0xFFFFFFFFu);
    }
    // The name is captured by value because the fake runs long after this lambda has returned.
    const auto track = [this](u32 at, std::string name) {
      env.FakeAt(at).Does([this, name](PPCContext&, u8*) { log.push_back(name); });
    };
    track(0x820D7F78, "base");
    track(0x82143D10, "reset");
    track(0x8210E5E8, "world");
    track(0x820EB138, "transform");
    track(0x820B3360, "invert");
    env.FakeAt(0x8209E2A0).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, context + 18592);
      EXPECT_EQ(c.f[1], 0.25);
      EXPECT_EQ(c.f[2], 0.75);
      log.push_back("direction");
    });
    env.FakeAt(0x82107058).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, 128u);
      log.push_back("projection");
    });
    // The count goes up before the write, so product n fills its target with 0x5A000000 + 16n + i.
    // The first starts at 0x5A000010, and no two products share a word, so a stored matrix tells
    // which call made it. The inputs are ignored and nothing is logged.
    env.FakeAt(0x8209E9D0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      ++multiplies;
      for (u32 i = 0; i < 16; ++i) guest.Write<u32>(c.r3.u32 + 4 * i, 0x5A000000u + 16 * multiplies + i);
    });
    context = env.Alloc(sizeof(RenderContext));
    camera = env.Alloc(960);
    object = env.Alloc(960);
    settings = env.Alloc(256);
    const u32 table = env.Alloc(256);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 240, settings);
    // The four floats written through r4 must match r in SharedParametersAndTheSourcePlane, which
    // recomputes the plane from them.
    g.Write<u32>(table + 160, env.AddFake().Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const float r[4] = {0.5f, -1.25f, 2.0f, 0.3f};
      for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r4.u32 + 4 * l, r[l]);
      log.push_back("source");
    }).address());
    g.Write<u32>(table + 188, env.AddFake().Does([this](PPCContext& c, u8*) {
      log.push_back("split " + std::to_string(c.r5.u32));
    }).address());
    g.Write<float>(object + 548, 3.0f);
    g.Write<float>(camera + 512, 0.7f);
    g.Write<float>(camera + 516, 0.25f);
    g.Write<float>(camera + 520, 0.75f);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(camera + 576 + 4 * i, 1.1f + static_cast<float>(i));
    for (u32 i = 0; i < 16; ++i) g.Write<float>(camera + 240 + 4 * i, 0.3f * static_cast<float>(i) - 1.7f);
    g.Write<s32>(settings + 100, 128);
    g.Write<float>(settings + 124, 3.0f);
    Sentinels();
  }
  // Refills the four 8-byte pairs and the word at 18672. The context is reused between cases, so
  // without this a value left by an earlier case could pass for a fresh write.
  void Sentinels() {
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(context + 19216 + i, 0xEEEEEEEE);
    g.Write<u32>(context + 18672, 0xEEEEEEEE);
  }
  // Stores the list as a count word followed by the floats, with settings + 120 pointing at the
  // first float, not at the count. Two distances give a count word of 0x40000002, so the high bit
  // must be dropped to arrive at two splits. An empty list is a null pointer with no count word at
  // all.
  void Distances(const std::vector<float>& d) {
    if (d.empty()) {
      g.Write<u32>(settings + 120, 0);
      return;
    }
    const u32 array = env.Alloc(4 + 4 * static_cast<u32>(d.size())) + 4;
    g.Write<u32>(array - 4, 0x40000000u | static_cast<u32>(d.size()));
    for (u32 i = 0; i < d.size(); ++i) g.Write<float>(array + 4 * i, d[i]);
    g.Write<u32>(settings + 120, array);
  }
  float Slot(u32 at) const { return g.Read<float>(context + at); }

  std::vector<std::string> log;
  u32 context = 0, camera = 0, object = 0, settings = 0, multiplies = 0;
};

TEST_F(SplitViewsTest, EachSplitUpToFourGetsItsMatrixDistanceAndPair) {
  struct Case {
    std::vector<float> distances;
    u32 used;
  };
  // No list, a partly filled one, and one past the limit: five distances still give four splits,
  // while 500.0 remains the last distance.
  const std::vector<Case> cases = {{{}, 0}, {{10.0f, 35.5f}, 2}, {{10.0f, 35.5f, 70.0f, 120.0f, 500.0f}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distances.size());
    log.clear();
    multiplies = 0;
    Sentinels();
    Distances(c.distances);
    env.Call(kSetUp, object, context, camera);
    // These four calls are expected even when there are no splits.
    std::vector<std::string> expected = {"base", "direction", "source", "projection"};
    for (u32 i = 0; i < c.used; ++i) {
      for (const char* step : {"split", "reset", "world", "transform", "invert"}) {
        // The std::string makes this compare text; two const char pointers would compare
        // addresses.
        expected.push_back(step == std::string("split") ? "split " + std::to_string(i) : step);
      }
    }
    EXPECT_EQ(log, expected);
    for (u32 i = 0; i < c.used; ++i) {
      const float d = c.distances[i];
      EXPECT_EQ(Slot(19200 + 4 * i), d);
      // The arithmetic follows a fixed order because the results are matched bit for bit. For d =
      // 10, t is about 1.667, a about 8.333 and b = 1 / (11.667 - 8.333), about 0.3; shortening b
      // to 1 / (2t) could round differently.
      const float t = kHalf * (d / 3.0f);
      const float a = d - t;
      const float b = 1.0f / ((t + d) - a);
      const u32 at = (i < 2 ? 19216 : 19232) + 8 * (i % 2);
      EXPECT_EQ(Bits(Slot(at)), Bits(a)) << i;
      EXPECT_EQ(Bits(Slot(at + 4)), Bits(b)) << i;
      // Each split takes two multiplies and keeps the later one, so split i holds product 2i + 2.
      // Split 1 holds product 4, whose first word is 0x5A000040.
      EXPECT_EQ(g.Read<u32>(context + 18784 + 64 * i), 0x5A000000u + 16 * (2 * i + 2)) << "the second product";
    }
    if (c.used == 2) {
      for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(context + 19232 + i), 0xEEEEEEEEu) << "third and fourth pairs";
    }
    // The first unused distance slot keeps its word from the title table, 0x27000002 after two
    // splits. With four splits there is no such slot, as 19216 already belongs to the first pair.
    if (c.used < 4) {
      EXPECT_EQ(g.Read<u32>(context + 19200 + 4 * c.used), 0x27000000u + c.used);
    }
    if (c.distances.empty()) {
      EXPECT_EQ(g.Read<u32>(context + 18672), 0xEEEEEEEEu) << "no last distance to read";
    } else {
      const float last = c.distances.back();
      EXPECT_EQ(Bits(Slot(18672)), Bits(1.0f / last));
      EXPECT_EQ(Slot(18676), last);
      EXPECT_EQ(Slot(18680), 1.0f / kBound);
    }
    // 18784 + 4 * 64 is 19040, so a fifth matrix would overwrite this value.
    if (c.used == 4) {
      EXPECT_EQ(Slot(19040), 1.0f / 128.0f) << "the fourth matrix ends where the texel vector starts";
    }
  }
}

TEST_F(SplitViewsTest, SharedParametersAndTheSourcePlane) {
  Distances({10.0f});
  g.Write<u32>(settings + 108, 0x01020304);
  env.Call(kSetUp, object, context, camera);
  const float s = 3.0f * 0.7f;
  // Only three lanes are scaled; the fourth, at 18620, holds the scale itself rather than a
  // product with 4.1.
  for (u32 l = 0; l < 3; ++l) EXPECT_EQ(Bits(Slot(18608 + 4 * l)), Bits(s * (1.1f + static_cast<float>(l))));
  EXPECT_EQ(Slot(18620), s);
  EXPECT_EQ(g.Read<u32>(context + 19152 + 8), 0x4B300002u);
  EXPECT_EQ(g.Read<u32>(context + 19088), 0x01020304u);
  EXPECT_EQ(Bits(Slot(19040)), Bits(1.0f / 128.0f));
  EXPECT_EQ(Slot(19048), 0.0f);
  const float r[4] = {0.5f, -1.25f, 2.0f, 0.3f};
  float v[3];
  const auto cam = [&](u32 at) { return g.Read<float>(camera + at); };
  // Multiplies r by the three camera rows, which lie 16 bytes apart from 240. Lane 0 is 0.5 * -1.7
  // + -1.25 * -0.5 + 2.0 * 0.7, about 1.175. The x and y terms are summed before z because float
  // addition depends on order.
  for (u32 l = 0; l < 3; ++l) {
    const float xy = r[0] * cam(240 + 4 * l) + r[1] * cam(256 + 4 * l);
    v[l] = xy + r[2] * cam(272 + 4 * l);
    EXPECT_EQ(Bits(Slot(18640 + 4 * l)), Bits(v[l])) << l;
  }
  // The plane's last term is the camera row at 288 dotted with the rotated vector v, not with r,
  // plus the source's own fourth value.
  const float dot = (cam(288) * v[0] + cam(292) * v[1]) + cam(296) * v[2];
  EXPECT_EQ(Bits(Slot(18652)), Bits(dot + r[3]));
}

}  // namespace
}  // namespace corvale::guest::render
