/*
 * Runs the single-entry release and the release-all routine over small rings built by hand in
 * guest memory, then reads that memory back. The fixture fakes the size computation and the
 * unbinding, so what stays under test is the list work, the byte total and the choice of entries
 * acted on. Ring writes the entries and the head word but not the total, which a test sets for
 * itself. The unbind fake's call list grows for a whole test, so a later count includes the
 * earlier calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

inline constexpr u32 kHead = 0x8244DEAC, kTotal = 0x8244DEB0;

// Each surface's size is its width, so the sizes the cache is told of are
// visible in the byte total; the unbinding is counted.
class SurfaceCacheTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    size = &env.FakeAt(AddressOf(guest::platform::routine::SurfaceSetMemorySize)).Does([](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32;
    });
    unbind = &env.FakeAt(AddressOf(guest::platform::routine::UnbindTextureSlots));
  }

  // In the first test the six fields hold distinct values, so a swapped argument in the size call
  // would show: words 764, 748, 752, byte 744 and words 756, 760 must arrive as {2, 4096, 720, 1,
  // 5, 6}.
  u32 Surface(u32 bytes) {
    const u32 s = env.Alloc(800);
    g.Write<u32>(s + 764, 2);
    g.Write<u32>(s + 748, bytes);
    g.Write<u32>(s + 752, 720);
    g.Write<u8>(s + 744, 1);
    g.Write<u32>(s + 756, 5);
    g.Write<u32>(s + 760, 6);
    return s;
  }

  // A ring of entries in the given order, the first at the head.
  std::vector<u32> Ring(const std::vector<u32>& sizes) {
    // At least one size is needed, since front() on an empty vector is undefined. A size of 0
    // makes an entry with no surface.
    std::vector<u32> e;
    for (u32 bytes : sizes) {
      e.push_back(env.Alloc(16));
      g.Write<u32>(e.back(), bytes ? Surface(bytes) : 0);
    }
    for (size_t i = 0; i < e.size(); ++i) {
      // Word +8 links back and +12 links on. Adding the size before taking 1 keeps the unsigned
      // index from wrapping: for i = 0 of 3, (0 + 3 - 1) % 3 is 2, the last entry. A single entry
      // links to itself.
      g.Write<u32>(e[i] + 8, e[(i + e.size() - 1) % e.size()]);
      g.Write<u32>(e[i] + 12, e[(i + 1) % e.size()]);
    }
    g.Write<u32>(kHead, e.front());
    return e;
  }

  FakeFunction* size = nullptr;
  FakeFunction* unbind = nullptr;
};

TEST_F(SurfaceCacheTest, ReleasingEntriesUnlinksThemAndTakesTheirSizesOffTheTotal) {
  g.Write<u32>(kTotal, 10000);
  const std::vector<u32> one = Ring({4096});
  const u32 surface = g.Read<u32>(one[0]);
  g.Call(guest::render::routine::SurfaceCacheEntryRelease, one[0]);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(g.Read<u32>(one[0]), 0u);
  EXPECT_EQ(g.Read<u32>(one[0] + 8), 0u);
  EXPECT_EQ(g.Read<u32>(one[0] + 12), 0u);
  EXPECT_EQ(g.Read<u32>(kTotal), 10000u - 4096u);
  ASSERT_EQ(size->calls().size(), 1u);
  EXPECT_EQ(std::vector<u64>(size->calls()[0].r.begin(), size->calls()[0].r.begin() + 6),
            (std::vector<u64>{2, 4096, 720, 1, 5, 6}))
      << "kind, width, height, flags byte, the two formats";
  ASSERT_EQ(unbind->calls().size(), 1u);
  EXPECT_EQ(unbind->calls()[0].r[0], surface);

  // The head now points at a new ring while the total stays at 5904, so the release of 100 must
  // leave 5804.
  const std::vector<u32> three = Ring({100, 200, 300});
  g.Call(guest::render::routine::SurfaceCacheEntryRelease, three[0]);
  EXPECT_EQ(g.Read<u32>(kHead), three[1]);
  EXPECT_EQ(g.Read<u32>(three[1] + 12), three[2]);
  EXPECT_EQ(g.Read<u32>(three[1] + 8), three[2]);
  EXPECT_EQ(g.Read<u32>(three[2] + 12), three[1]);
  EXPECT_EQ(g.Read<u32>(three[2] + 8), three[1]);
  EXPECT_EQ(g.Read<u32>(kTotal), 10000u - 4096u - 100u);

  // A middle entry leaves the head where it is.
  const std::vector<u32> again = Ring({1, 2, 3});
  g.Call(guest::render::routine::SurfaceCacheEntryRelease, again[1]);
  EXPECT_EQ(g.Read<u32>(kHead), again[0]);
  EXPECT_EQ(g.Read<u32>(again[0] + 12), again[2]);
  EXPECT_EQ(g.Read<u32>(again[2] + 8), again[0]);
}

TEST_F(SurfaceCacheTest, AnEntryWithoutSurfaceOrLinksChangesNothing) {
  g.Write<u32>(kTotal, 5);
  const std::vector<u32> ring = Ring({0, 7});
  // This entry is linked but its surface word is 0.
  g.Call(guest::render::routine::SurfaceCacheEntryRelease, ring[0]);
  const u32 loose = env.Alloc(16);
  // The opposite case: a surface, but no link written, so the entry counts as outside the ring and
  // keeps its surface.
  g.Write<u32>(loose, Surface(64));
  g.Call(guest::render::routine::SurfaceCacheEntryRelease, loose);
  EXPECT_EQ(g.Read<u32>(kHead), ring[0]);
  EXPECT_EQ(g.Read<u32>(ring[0] + 12), ring[1]);
  EXPECT_NE(g.Read<u32>(loose), 0u);
  EXPECT_EQ(g.Read<u32>(kTotal), 5u);
  EXPECT_TRUE(size->calls().empty());
  EXPECT_TRUE(unbind->calls().empty());
}

TEST_F(SurfaceCacheTest, ReleaseAllEmptiesTheRingAndTheTotalWraps) {
  // The u32 total goes 500, 200, 0 and then past zero to 0xFFFFFF9C; it is not clamped.
  g.Write<u32>(kTotal, 500);
  const std::vector<u32> ring = Ring({300, 200, 100});
  g.Call(guest::render::routine::SurfaceCacheReleaseAll);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(g.Read<u32>(kTotal), 0xFFFFFFFFu - 99u) << "500 - 600 wraps";
  EXPECT_EQ(unbind->calls().size(), 3u);
  for (u32 e : ring) EXPECT_EQ(g.Read<u32>(e), 0u);
}

TEST_F(SurfaceCacheTest, ReleaseAllEndsOnADamagedHead) {
  // A head without a surface before two good entries, and a lone head whose
  // links point at itself but has no surface.
  const std::vector<u32> ring = Ring({0, 40, 2});
  // 42 is 40 + 2, so a total of 0 shows that the empty head did not cut the walk short.
  g.Write<u32>(kTotal, 42);
  g.Call(guest::render::routine::SurfaceCacheReleaseAll);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(g.Read<u32>(kTotal), 0u);
  EXPECT_EQ(unbind->calls().size(), 2u);

  const std::vector<u32> lone = Ring({0});
  g.Call(guest::render::routine::SurfaceCacheReleaseAll);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(g.Read<u32>(lone[0] + 8), 0u);

  const u32 unlinked = env.Alloc(16);
  g.Write<u32>(unlinked, Surface(8));
  g.Write<u32>(kHead, unlinked);
  g.Call(guest::render::routine::SurfaceCacheReleaseAll);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(unbind->calls().size(), 2u) << "an unlinked head is dropped, not released";
}

}  // namespace
}  // namespace corvale::guest::render
