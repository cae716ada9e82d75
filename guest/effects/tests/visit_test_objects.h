#pragma once

// Objects for the member-visit tests: each with its table (slot 11 the
// visitor under test), flag word and own handle registered in the handle
// table; the SharedBase cast a fake that accepts the objects of a set; a
// callback that records (parent, child, cookie).

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects::testing {

class VisitTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([this](PPCContext& x, u8*) {
      x.r3.u64 = shared.count(x.r3.u32) ? x.r3.u32 : 0;
    });
    callback = &env.AddFake("callback").Does([this](PPCContext& x, u8*) { reports.emplace_back(x.r3.u32, x.r4.u32, x.r5.u32); });
  }

  // An object visited by `visitor`, with its flags and own handle.
  u32 Object(u32 visitor, u32 flags, bool is_shared) {
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * 11, visitor);
    const u32 object = env.Alloc(128);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 56, flags);
    const u32 handle = 0x00010000 | next_index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * next_index++, object);
    g.Write<u32>(object + 68, handle);
    if (is_shared) shared.insert(object);
    return object;
  }
  u32 HandleOf(u32 object) { return g.Read<u32>(object + 68); }

  std::set<u32> shared;
  std::vector<std::tuple<u32, u32, u32>> reports;  // (parent, child, cookie)
  guest::testing::FakeFunction* callback = nullptr;
  u32 next_index = 1;
};

}  // namespace corvale::guest::effects::testing
