// Sphere and box queries against a target's Class556 object: the checks
// before the call, the refresh, the arguments passed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// Runs the sphere-hit and box-hit routines over one table of cases and checks which calls they
// make and with what arguments. The refresh and both queries are fakes that add their names to a
// shared journal, so the calls and their order are compared together. Each case describes guest
// memory that the loop builds afresh, and the arguments are checked only where a query is
// expected.
class TargetQueriesTest : public GuestTest {};

TEST_F(TargetQueriesTest, TargetQueriesCheckTheQueryAndTargetRefreshWhenAskedAndPassTheMatrix) {
  std::vector<std::string> journal;
  auto& sphere = env.FakeAt(AddressOf(guest::world::routine::SphereQueryClass556)).Does([&](PPCContext&, u8*) { journal.push_back("sphere"); });
  auto& box = env.FakeAt(AddressOf(guest::world::routine::BoxQueryClass556)).Does([&](PPCContext&, u8*) { journal.push_back("box"); });
  auto& refresh = env.AddFake("refresh").Does([&](PPCContext&, u8*) { journal.push_back("refresh"); });
  const u32 vtable = env.Alloc(128);
  // Entry 26 lies 104 bytes into the vtable. The refresh is reached through the instance's first
  // word, so it needs this table and not a fake at a fixed address.
  g.Write<u32>(vtable + 4 * 26, refresh.address());
  struct Case {
    const char* name;
    u32 flags;
    // The two "off" cases also ask for a refresh, so their empty lists show that the flags are
    // checked before it.
    bool record, handle, live, shapes, refresh;
    std::vector<std::string> calls;
  } cases[] = {
      {"off by 0x1", 0x1, true, true, true, true, true, {}},
      {"off by 0x100", 0x100, true, true, true, true, true, {}},
      {"no record", 0, false, true, true, true, false, {}},
      {"no handle", 0, true, false, true, true, false, {}},
      {"stale handle", 0, true, true, false, true, false, {}},
      {"no Class556 object", 0, true, true, true, false, false, {}},
      {"queried", 0, true, true, true, true, false, {"query"}},
      {"refreshed first", 0, true, true, true, true, true, {"refresh", "query"}},
  };
  for (const auto& [kind, routine] : {std::pair{"sphere", AddressOf(guest::render::routine::Class29OnSphereHit)},
                                      std::pair{"box", AddressOf(guest::render::routine::Class29OnBoxHit)}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << kind << ": " << c.name);
      journal.clear();
      const u32 query = env.Alloc(256), record = env.Alloc(96), target = env.Alloc(448), instance = env.Alloc(208), shapes = env.Alloc(16);
      g.Write<u32>(query + 136, c.flags);
      if (c.record) g.Write<u32>(query + 240, record);
      const u32 handle = 0x00030009;
      if (c.handle) g.Write<u32>(record + 88, handle);
      g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, target);
      // The low 16 bits pick slot 9. Adding 0x10000 gives 0x00040009, which has the same slot but
      // differs as a whole, so only a comparison of the full handle rejects it.
      g.Write<u32>(target + 68, c.live ? handle : handle + 0x10000);
      if (c.shapes) g.Write<u32>(target + 420, shapes);
      g.Write<u32>(instance, vtable);
      // Bit 0x4 asks for the refresh. The other value is 0x2 and not 0, so a test for any set bit
      // would fail here.
      g.Write<u16>(instance + 200, c.refresh ? 0x4 : 0x2);
      env.Call(routine, query, instance, 5u);
      std::vector<std::string> expected = c.calls;
      for (auto& e : expected) {
        if (e == "query") e = kind;
      }
      EXPECT_EQ(journal, expected);
      if (!c.calls.empty()) {
        // The recorded calls pile up over the cases, so the newest one belongs to this case.
        const auto& call = (std::string(kind) == "sphere" ? sphere : box).calls().back();
        EXPECT_EQ(call.r[0], query);
        EXPECT_EQ(call.r[1], instance);
        EXPECT_EQ(call.r[2], shapes);
        EXPECT_EQ(call.r[3], instance + 128);
        EXPECT_EQ(call.r[4], 5u);
        EXPECT_EQ(call.r[5], 0u);
        EXPECT_EQ(call.r[6], 1u);
      }
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render
