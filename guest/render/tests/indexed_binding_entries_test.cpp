// The render context's indexed binding entries that a draw entry names,
// over recording fakes for the entry runner and the pending calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// The tests run DrawEntrySetWorldParams on a draw entry with four signed 16-bit indices at +32 and
// compare a log of the calls it makes. The fakes disturb the context as they run, which lets the
// tests see that each entry's pending calls are run and cleared and that the context word at +32
// is put back.
constexpr u32 kEntryFunction = 0x82345670, kSaved = 0x32323232;

class IndexedBindingEntriesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Room for eight 20-byte records from +14440, so 7 is the highest usable index.
    context = env.Alloc(14440 + 20 * 8);
    entry = env.Alloc(48);
    g.Write<u32>(context + 12, kEntryFunction);
    g.Write<u32>(context + 32, kSaved);
    g.Write<u32>(context + 10320, 0);
    // Each entry changes the context word +32 and leaves a call pending.
    env.FakeAt(AddressOf(routine::DeferredCallRecordInvoke)).Does([this](PPCContext& c, u8*) {
      // Works back from the record's address: 60 bytes past the first record is index 3.
      const u32 index = (c.r4.u32 - context - 14440) / 20;
      // The suffixes appear only for a wrong argument, so comparing the log checks the arguments
      // too.
      calls.push_back("run " + std::to_string(index) + (c.r3.u32 == context ? "" : " other context") +
                      (c.r5.u32 == kEntryFunction ? "" : " other function"));
      // Without a restore the word would end as 0xBAD00007 in the first test.
      g.Write<u32>(context + 32, 0xBAD00000 + index);
      g.Write<u32>(context + 10320, 0x4000 + index);
    });
    env.FakeAt(AddressOf(objects::routine::ForEachLinkedCall)).Does([this](PPCContext& c, u8*) {
      calls.push_back("pending " + std::to_string(c.r4.u32 - 0x4000) + (c.r3.u32 == context ? "" : " other context"));
    });
  }
  void Indices(std::initializer_list<s16> indices) {
    u32 at = entry + 32;
    for (const s16 i : indices) g.Write<u16>(at, static_cast<u16>(i)), at += 2;
  }

  u32 context = 0, entry = 0;
  std::vector<std::string> calls;
};

TEST_F(IndexedBindingEntriesTest, EachNamedEntryRunsThenItsPendingCallsAndTheContextWordComesBack) {
  Indices({3, -1, 0, 7});
  env.Call(AddressOf(routine::DrawEntrySetWorldParams), context, entry);
  // A -1 is skipped and does not end the list, and each entry's pending calls run before the next
  // entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"run 3", "pending 3", "run 0", "pending 0", "run 7", "pending 7"}));
  EXPECT_EQ(g.Read<u32>(context + 32), kSaved);
  EXPECT_EQ(g.Read<u32>(context + 10320), 0u) << "the pending list is cleared";
}

TEST_F(IndexedBindingEntriesTest, FourEmptyIndicesDoNothing) {
  Indices({-1, -1, -1, -1});
  // With no entry to run, calls that were already pending are neither run nor cleared.
  g.Write<u32>(context + 10320, 0x4444);
  env.Call(AddressOf(routine::DrawEntrySetWorldParams), context, entry);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(g.Read<u32>(context + 32), kSaved);
  EXPECT_EQ(g.Read<u32>(context + 10320), 0x4444u);
}

}  // namespace
}  // namespace corvale::guest::render
