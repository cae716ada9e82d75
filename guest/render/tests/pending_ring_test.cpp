/*
 * Calls two guest routines by address on a ring of 320-byte entries in guest memory, each with its
 * flags as a u16 at +8, a back link at +300 and a forward link at +304. Bit 0x0001 of the flags
 * goes with a place on the ring, so the tests check flag words and links together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kChangeFlags = 0x820BC3E8;
constexpr u32 kClearPendingFlagList = 0x820BCD98;
constexpr u32 kHead = 0x8244DDC0;

class PendingRingTest : public guest::testing::GuestTest {
 protected:
  // Follows the forward links until they return to the head, reach 0 or give eight entries, so a
  // broken ring cannot hang the test.
  std::vector<u32> Ring() {
    std::vector<u32> out;
    const u32 head = g.Read<u32>(kHead);
    for (u32 e = head; e != 0 && out.size() < 8;) {
      out.push_back(e);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(e + 304) + 300), e) << "links agree";
      e = g.Read<u32>(e + 304);
      if (e == head) break;
    }
    return out;
  }
};

TEST_F(PendingRingTest, TheFlagBitKeepsTheRingAndTheClearEmptiesIt) {
  g.Write<u32>(kHead, 0);
  std::vector<u32> e;
  for (u32 i = 0; i < 3; ++i) {
    e.push_back(env.Alloc(320));
    g.Write<u16>(e[i] + 8, 0x0100);
    env.Call(kChangeFlags, e[i], 0x0005u, 0u);
  }
  EXPECT_EQ(Ring(), (std::vector<u32>{e[0], e[1], e[2]}));
  env.Call(kChangeFlags, e[1], 0x0001u, 0x0004u);  // already pending: not linked twice
  EXPECT_EQ(Ring(), (std::vector<u32>{e[0], e[1], e[2]}));
  // Setting 0x0005 on 0x0100 gave 0x0105; clearing 0x0004 leaves 0x0101.
  EXPECT_EQ(g.Read<u16>(e[1] + 8), 0x0101);
  env.Call(kChangeFlags, e[0], 0u, 0x0001u);
  EXPECT_EQ(Ring(), (std::vector<u32>{e[1], e[2]}));
  EXPECT_EQ(g.Read<u32>(e[0] + 304), 0u);
  env.Call(kClearPendingFlagList);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_EQ(g.Read<u16>(e[1] + 8), 0x0100);
  EXPECT_EQ(g.Read<u16>(e[2] + 8), 0x0100) << "leaving the ring frees the entry";
}

TEST_F(PendingRingTest, AHeadThatCannotLeaveEndsTheClear) {
  const u32 entry = env.Alloc(320);
  g.Write<u16>(entry + 8, 0x0001);
  g.Write<u32>(kHead, entry);  // on the ring by its head only: its links are 0
  env.Call(kClearPendingFlagList);
  EXPECT_EQ(g.Read<u32>(kHead), entry);
  EXPECT_EQ(g.Read<u16>(entry + 8), 0);
}

}  // namespace
}  // namespace corvale::guest::render
