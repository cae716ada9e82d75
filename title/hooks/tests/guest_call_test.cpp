/*
 * Checks that DescribeGuestObject runs a guest object's describe method on the guest stack and
 * returns the text it wrote. Describer builds the object: its first word points to a vtable whose
 * describe slot holds a fake routine. That routine gets the object in r3 and the buffer's address
 * in r4, fills the buffer and then disturbs some registers. The tests set r1 first, because the
 * stack pointer decides where the buffer lies and whether the call is made at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest/kit/testing/guest_test.h"
#include "title/hooks/guest_call.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;

class GuestCallTest : public guest::testing::GuestTest {
 protected:
  // An object whose describe method writes `text` (up to the buffer's end).
  u32 Describer(std::string text) {
    // The text is captured by value because the routine runs after Describer has returned. A text
    // longer than the buffer leaves no terminating zero in it, so the reader must stop by itself.
    auto& fake = env.AddFake("describe").Does([text](guest::PPCContext& c, guest::u8* b) {
      std::memset(b + c.r4.u32, 0x55, kGuestTextBufferSize);  // past the end of a short text too
      std::memcpy(b + c.r4.u32, text.data(), std::min<size_t>(text.size() + 1, kGuestTextBufferSize));
      // A routine changes what it likes.
      c.r5.u64 = 0xDEAD;
      c.f[1] = 2.5;
      c.r31.u64 = 7;
    });
    describe = &fake;
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(vtable + kDescribeSlotOffset, fake.address());
    const u32 object = env.Alloc(16);
    g.Write<u32>(object, vtable);
    return object;
  }
  // Set by Describer, so a test must call that before it looks at the recorded calls.
  guest::testing::FakeFunction* describe = nullptr;
};

TEST_F(GuestCallTest, TheTextComesBackAndTheContextIsRestored) {
  const u32 object = Describer("DG_MainMenu");
  ctx.r1.u64 = guest::testing::GuestEnvironment::kStackBase + 0x8008;
  ctx.r5.u64 = 1;
  ctx.f[1] = 1.0;
  const guest::PPCContext before = ctx;
  EXPECT_EQ(DescribeGuestObject(ctx, base, object), "DG_MainMenu");
  ASSERT_EQ(describe->calls().size(), 1u);
  const guest::testing::FakeCall& call = describe->calls()[0];
  EXPECT_EQ(call.r[0], object);
  // The buffer is placed from the stack pointer rounded down, 0x8008 to 0x8000, whereas the
  // routine's own r1 is the unrounded value less the drop.
  EXPECT_EQ(call.r[1], guest::testing::GuestEnvironment::kStackBase + 0x8000 - kGuestTextBufferDepth);
  EXPECT_EQ(call.r1, guest::testing::GuestEnvironment::kStackBase + 0x8008 - kGuestTextStackDrop);
  EXPECT_EQ(std::memcmp(&ctx, &before, 2672), 0) << "the context's first 2,672 bytes";
}

TEST_F(GuestCallTest, AtMost767BytesAreKept) {
  const u32 object = Describer(std::string(900, 'x'));
  EXPECT_EQ(DescribeGuestObject(ctx, base, object), std::string(767, 'x'));
}

TEST_F(GuestCallTest, NearTheStackBottomNothingRuns) {
  const u32 object = Describer("DG_YesNo");
  // The second value is one byte short of the room needed, and 100 lies below the stack
  // altogether.
  for (u32 sp : {guest::testing::GuestEnvironment::kStackBase + 2000,
                 guest::testing::GuestEnvironment::kStackBase + kGuestTextStackDrop - 1, 100u}) {
    ctx.r1.u64 = sp;
    EXPECT_EQ(DescribeGuestObject(ctx, base, object), "") << sp;
    EXPECT_EQ(ctx.r1.u64, sp);
  }
  EXPECT_TRUE(describe->calls().empty());
  ctx.r1.u64 = guest::testing::GuestEnvironment::kStackBase + kGuestTextStackDrop;
  EXPECT_EQ(DescribeGuestObject(ctx, base, object), "DG_YesNo") << "the lowest stack pointer that fits";
}

}  // namespace
}  // namespace corvale::title::hooks
