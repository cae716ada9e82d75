// The value-binding setters: the event is raised only when the table entry
// changed, with the binding's key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {
namespace {

class ValueBindingTest : public guest::testing::GuestTest {};

TEST_F(ValueBindingTest, SettersRaiseTheEventOnlyOnAChange) {
  std::vector<std::string> calls;
  u32 changed = 0;
  const u32 binding = env.Alloc(32), record = env.Alloc(32);
  env.FakeAt(AddressOf(guest::script::routine::SetFloatCell), "float").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    EXPECT_EQ(c.r4.u32, binding + 16);
    EXPECT_EQ(c.f[1], 1.5);
    calls.push_back("float");
    c.r3.u64 = changed;
  });
  env.FakeAt(AddressOf(guest::script::keys::routine::UpdateHandleTableEntry), "handle").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    EXPECT_EQ(c.r4.u32, binding + 16);
    EXPECT_EQ(c.r5.u32, 0x00210004u);
    EXPECT_EQ(c.r6.u32, 1u);
    calls.push_back("handle");
    c.r3.u64 = changed;
  });
  env.FakeAt(AddressOf(guest::script::routine::RaiseNodeEvent), "event").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    EXPECT_EQ(c.r4.u32, binding + 8);
    calls.push_back("event");
  });
  for (const u32 answer : {0u, 1u}) {
    changed = answer;
    calls.clear();
    env.Call(0x82229F38, binding, record, 1.5f);
    env.Call(0x82229F90, binding, record, 0x00210004u);
    const bool raised = (answer & 0xFF) != 0;
    EXPECT_EQ(calls, raised ? (std::vector<std::string>{"float", "event", "handle", "event"})
                            : (std::vector<std::string>{"float", "handle"}))
        << answer;
  }
}

}  // namespace
}  // namespace corvale::guest::script::tracks
