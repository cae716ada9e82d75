#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest {
namespace {

using StackArgumentsTest = testing::GuestTest;

// The caller's side is written with literal offsets: the ninth argument's
// word at the calling frame's r1 + 84, each further one 8 bytes on. A
// variadic callee spills r3..r10 below it and walks on into them, and the
// back chains of the calling frame and of the frame above stay as they were.
TEST_F(StackArgumentsTest, AVariadicCalleeReadsTheNinthArgumentFromTheCallersR1Plus84) {
  std::vector<u32> seen;
  u32 callee_r1 = 0;
  auto& callee = env.AddFake("variadic").Does([&](PPCContext& c, u8* b) {
    callee_r1 = c.r1.u32;
    GuestArgList args(b, SpillVariadicArguments(c, b, 0));
    for (int i = 0; i < 12; ++i) seen.push_back(args.NextU32());
  });

  const u32 outer = ctx.r1.u32;
  const u32 outer_chain = 0xC4A1C4A1;
  g.Write<u32>(outer, outer_chain);
  u32 sp = 0;
  {
    GuestFrame frame(g, 0);
    sp = frame.StackPointer();
    const u32 stacked[4] = {0x909, 0xA0A, 0xB0B, 0xC0C};
    for (u32 k = 0; k < 4; ++k) g.Write<u32>(sp + 84 + 8 * k, stacked[k]);
    g.CallAt(callee.address(), 0x303u, 0x404u, 0x505u, 0x606u, 0x707u, 0x808u, 0x888u, 0x8A8u);
    ASSERT_EQ(callee_r1, sp);
    EXPECT_EQ(g.Read<u32>(sp), outer) << "the back chain at r1 + 0 is not a spill slot";
    EXPECT_EQ(g.Read<u64>(sp + 16), 0x303u) << "r3 spills to r1 + 16";
    EXPECT_EQ(g.Read<u64>(sp + 72), 0x8A8u) << "r10 spills to r1 + 72, just below the ninth argument";
  }
  EXPECT_EQ(seen, (std::vector<u32>{0x303, 0x404, 0x505, 0x606, 0x707, 0x808, 0x888, 0x8A8, 0x909, 0xA0A, 0xB0B,
                                    0xC0C}));
  EXPECT_EQ(g.Read<u32>(outer), outer_chain) << "four stacked arguments fit in the calling frame";
}

// The kit's own reader and writer agree with the literal layout, and a
// caller that passes more than four stacked arguments opens a frame whose
// locals hold the slots past the linkage area.
TEST_F(StackArgumentsTest, WrittenArgumentsLieAt84Plus8kAndLongListsStayInsideTheFrame) {
  std::vector<u32> read;
  auto& callee = env.AddFake("reader").Does([&](PPCContext& c, u8* b) {
    const Guest callee_g(c, b);
    for (unsigned position = 8; position < 16; ++position) read.push_back(ReadStackArgument(callee_g, position));
  });

  const u32 outer = ctx.r1.u32;
  g.Write<u32>(outer, 0x5EA1);
  {
    GuestFrame frame(g, StackArgumentFrameLocals(15));
    const u32 sp = frame.StackPointer();
    for (unsigned position = 8; position < 16; ++position) WriteStackArgument(g, frame, position, 0x100 * position);
    EXPECT_EQ(g.Read<u32>(sp + 84), 0x800u);
    EXPECT_EQ(g.Read<u32>(sp + 92), 0x900u);
    g.CallAt(callee.address());
  }
  EXPECT_EQ(read, (std::vector<u32>{0x800, 0x900, 0xA00, 0xB00, 0xC00, 0xD00, 0xE00, 0xF00}));
  EXPECT_EQ(g.Read<u32>(outer), 0x5EA1u) << "the sixteenth argument's slot stays inside the frame";
}

}  // namespace
}  // namespace corvale::guest
