// Cube mip chains: six levels per face from the read-back faces, halved bytes
// against a host reference, a discarded result clearing the texture's
// readiness, slots not pending left alone and a missing read-back image.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::world {
namespace {

inline constexpr u32 kProcess = 0x82104DD8;
// Each level's finished pixels are expected at this one guest address before the write routine
// runs, so a level lasts only until the next one replaces it.
inline constexpr u32 kStaging = 0x824BD5B8;

using Image = std::vector<std::array<u8, 4>>;

// The host reference: each 2x2 block's bytes 1-3 averaged (sum >> 2), byte 0
// the level times 16.
Image Halve(const Image& in, u32 edge, u32 level) {
  // The edge passed in is the input's and must be even; the level is the output's.
  Image out((edge / 2) * (edge / 2));
  for (u32 y = 0; y < edge / 2; ++y) {
    for (u32 x = 0; x < edge / 2; ++x) {
      auto& o = out[y * (edge / 2) + x];
      // Byte 0 is set from the level alone (level 5 gives 80), so the source's 0xEE must not reach
      // any mip.
      o[0] = static_cast<u8>(level * 16);
      for (u32 c = 1; c < 4; ++c) {
        u32 sum = 0;
        for (u32 dy = 0; dy < 2; ++dy) {
          for (u32 dx = 0; dx < 2; ++dx) sum += in[(2 * y + dy) * edge + 2 * x + dx][c];
        }
        // Four bytes sum to at most 1020, so the shift always fits a byte; it rounds down, so
        // 1+1+1+0 gives 0.
        o[c] = static_cast<u8>(sum >> 2);
      }
    }
  }
  return out;
}

Image Source(u32 face) {
  Image image(128 * 128);
  for (u32 i = 0; i < image.size(); ++i) {
    // Byte 2 changes only per row of 128 while bytes 1 and 3 also depend on the face, so swapped
    // channels, rows or faces would show up as mismatches.
    image[i] = {0xEE, static_cast<u8>(i * 7 + face), static_cast<u8>((i >> 7) * 3), static_cast<u8>(i ^ (face * 40))};
  }
  return image;
}

class CubeMipBuilderTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    builder = env.Alloc(240);
    texture = env.Alloc(128);
    for (u32 f = 0; f < 6; ++f) images[f] = env.Alloc(65536);
    env.FakeAt(0x820E13E0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 f = c.r4.u32;
      EXPECT_EQ(c.r3.u32, Slot(0) + 12);
      const Image image = Source(f);
      for (u32 i = 0; i < image.size(); ++i) {
        for (u32 k = 0; k < 4; ++k) guest.Write<u8>(images[f] + 4 * i + k, image[i][k]);
      }
      // This word is the image pointer at slot + 16. A missing face gets 0 there, though its
      // pixels were written to memory all the same.
      guest.Write<u32>(c.r3.u32 + 4, f == missing_face ? 0u : images[f]);
      // State 3 becomes 4 while the last face is being read, which is after the work on this slot
      // has begun.
      if (f == 5 && discard) guest.Write<u32>(Slot(0), 4);
    });
    env.FakeAt(0x820DD9C8).Does([this](PPCContext& c, u8*) {
      seams.push_back(std::to_string(c.r6.u32) + "/" + std::to_string(c.r7.u32));
      EXPECT_EQ(c.r5.u32, 4096u);
    });
    env.FakeAt(0x820AE520).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, texture);
      EXPECT_EQ(guest.Read<u32>(texture + 60), kStaging);
      const u32 f = c.r4.u32, level = c.r5.u32, edge = 64u >> level;
      Image got(edge * edge);
      for (u32 i = 0; i < got.size(); ++i) {
        for (u32 k = 0; k < 4; ++k) got[i][k] = guest.Read<u8>(kStaging + 4 * i + k);
      }
      // The pixels are copied out at once because the next level reuses the staging memory.
      written[f].push_back(got);
    });
    g.Write<u32>(Slot(0), 3);
    g.Write<u32>(Slot(0) + 8, texture);
    // A marker that is neither 0 nor a plausible leftover, so the tests can tell a fresh write
    // from an untouched word.
    g.Write<u32>(texture + 80, 0x77);
  }
  u32 Slot(u32 k) const { return builder + 36 + 48 * k; }
  // 99 matches no face, so by default all six are present.
  u32 builder = 0, texture = 0, missing_face = 99;
  bool discard = false;
  std::array<u32, 6> images{};
  std::array<std::vector<Image>, 6> written;
  std::vector<std::string> seams;
};

TEST_F(CubeMipBuilderTest, SixLevelsPerFaceMatchTheHostReference) {
  missing_face = 2;
  // None of the states 4, 0 and 7 is the pending value 3.
  for (u32 k = 1; k < 4; ++k) g.Write<u32>(Slot(k), k == 1 ? 4 : k == 2 ? 0 : 7);
  env.Call(kProcess, builder);
  // Six entries for six faces: the seam step runs once per level, with the edge and level as its
  // arguments.
  EXPECT_EQ(seams, (std::vector<std::string>{"64/0", "32/1", "16/2", "8/3", "4/4", "2/5"}));
  for (u32 f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(written[f].size(), 6u) << "64 down to 2, no 1x1 level";
    // A missing face is expected as zero colour, but Halve still puts the level tag in byte 0.
    Image level = Halve(f == missing_face ? Image(128 * 128, {0, 0, 0, 0}) : Source(f), 128, 0);
    for (u32 l = 0; l < 6; ++l) {
      EXPECT_EQ(written[f][l], level) << "level " << l;
      // Each level is halved from the rounded bytes of the one before, not from the source. The
      // 1x1 image made on the last pass is never compared.
      level = Halve(level, 64u >> l, l + 1);
    }
  }
  EXPECT_EQ(g.Read<u32>(Slot(0)), 0u);
  EXPECT_EQ(g.Read<u32>(Slot(0) + 16), 0u);
  EXPECT_NE(g.Read<u32>(texture + 80), 0x77u);
  EXPECT_NE(g.Read<u32>(texture + 80), 0u) << "ready";
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(Slot(1)), g.Read<u32>(Slot(2)), g.Read<u32>(Slot(3))}),
            (std::vector<u32>{4, 0, 7}))
      << "slots not pending are left alone";
}

TEST_F(CubeMipBuilderTest, AResultDiscardedDuringTheWorkClearsTheTexture) {
  discard = true;
  env.Call(kProcess, builder);
  // The discard does not cut the work short: face 0 still gets its six levels, and only the final
  // readiness differs.
  EXPECT_EQ(written[0].size(), 6u);
  EXPECT_EQ(g.Read<u32>(Slot(0)), 0u);
  EXPECT_EQ(g.Read<u32>(texture + 80), 0u) << "readiness cleared";
}

}  // namespace
}  // namespace corvale::guest::world
