#include "guest/world/world_queries.h"

#include <gtest/gtest.h>

#include <map>

#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/world_classes.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

constexpr u32 kPrimaryHandle = 0x10000012;
constexpr u32 kFallbackHandle = 0x10000013;
constexpr u32 kElementHandle = 0x10000014;
constexpr u32 kDeadHandle = 0x77770015;  // slot 0x15 holds an object with another handle
constexpr u32 kTargetHandle = 0x10000016;
constexpr u32 kKey = 0x00300001;

class WorldQueriesTest : public guest::testing::GuestTest {
 protected:
  std::pair<u32, u32> RefAt(u32 object, s32 index) {
    const u32 out = env.Alloc(8);
    g.Write<u32>(out, 0xDEADBEEF);
    GetMemberRefAt(g, out, object, index);
    return {g.Read<u32>(out), g.Read<u32>(out + 4)};
  }

  testing::WorldObjects objects{env};
};

// The template's primary source offers element references; a slot whose
// element or whose element's reference no longer resolves falls back to the
// fallback source's record at the same index.
TEST_F(WorldQueriesTest, MemberRefComesFromThePrimarySlotOrFallsBack) {
  const u32 templ = env.Alloc(112);
  const u32 object = env.Alloc(256);
  g.Write<u32>(object + 240, templ);
  const u32 primary = objects.Object(kPrimaryHandle);
  const u32 fallback = objects.Object(kFallbackHandle);
  g.Write<u32>(templ + 100, kPrimaryHandle);
  g.Write<u32>(templ + 96, kFallbackHandle);
  // The element offers (target, kKey); the target has a member under kKey.
  const u32 target = objects.Object(kTargetHandle);
  const u32 member = env.Alloc(64);
  g.Write<u32>(member + kMemberKey, kKey);
  g.Write<u32>(member + kGroupKey, kKey);
  g.Write<u32>(target + kMemberTable, objects.Array({0, member}));  // the key's low half is the slot
  const u32 element = objects.Object(kElementHandle);
  g.Write<u32>(element + 100, kTargetHandle);
  g.Write<u32>(element + 104, kKey);
  // A registered element whose reference does not resolve.
  const u32 orphan = objects.Object(0x10000017);
  g.Write<u32>(orphan + 100, kDeadHandle);
  g.Write<u32>(orphan + 104, kKey);
  objects.Register(env.Alloc(112), 0x55550015);
  g.Write<u32>(primary + 88, objects.Array({kElementHandle, 0, kDeadHandle, 0x10000017}));
  // Fallback records: five 8-byte records (index i holds (0xF0 + i, 0xE0 + i)).
  const u32 records = env.Alloc(4 + 40);
  g.Write<u32>(records, 5);
  for (u32 i = 0; i < 5; ++i) {
    g.Write<u32>(records + 4 + 8 * i, 0xF0 + i);
    g.Write<u32>(records + 8 + 8 * i, 0xE0 + i);
  }
  g.Write<u32>(fallback + 88, records + 4);

  struct Case {
    const char* what;
    s32 index;
    u32 handle, key;
  };
  const Case cases[] = {
      {"primary element resolves", 0, kTargetHandle, kKey},
      {"element handle 0", 1, 0xF1, 0xE1},
      {"element handle dead", 2, 0xF2, 0xE2},
      {"element's own reference dead", 3, 0xF3, 0xE3},
      {"index equal to the primary count", 4, 0xF4, 0xE4},
      {"index past both arrays", 5, 0, 0},
      {"negative index", -1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefAt(object, c.index), std::make_pair(c.handle, c.key)) << c.what;
  }

  // A dead primary source falls back; a dead fallback gives (0, 0).
  g.Write<u32>(templ + 100, kDeadHandle);
  EXPECT_EQ(RefAt(object, 0), std::make_pair(0xF0u, 0xE0u));
  g.Write<u32>(templ + 96, 0);
  EXPECT_EQ(RefAt(object, 0), std::make_pair(0u, 0u));
  // No template.
  g.Write<u32>(object + 240, 0);
  EXPECT_EQ(RefAt(object, 0), std::make_pair(0u, 0u));
}

TEST_F(WorldQueriesTest, FocusRelationByFocusObjectOrPartnerLinks) {
  constexpr u32 kType615 = 0x615, kType616 = 0x616;
  env.FakeAt(AddressOf(guest::world::routine::Class615GetType)).Returns(kType615);
  env.FakeAt(AddressOf(guest::world::routine::Class616GetType)).Returns(kType616);
  std::map<u32, u32> kinds;  // object -> type it is a kind of
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& x, u8*) {
    const auto it = kinds.find(x.r3.u32);
    x.r3.u64 = it != kinds.end() && it->second == x.r4.u32 ? 1 : 0;
  });
  constexpr u32 kObjectHandle = 0x10000021, kPartnerHandle = 0x10000022, kFocusHandle = 0x10000023;
  const u32 object = objects.Object(kObjectHandle);
  objects.Object(kPartnerHandle);
  objects.Object(kFocusHandle);
  const u32 link615 = env.Alloc(16), link616 = env.Alloc(16), plain = env.Alloc(16);
  kinds[link615] = kType615;
  kinds[link616] = kType616;
  const u32 out = env.Alloc(4);
  auto handle_of = [&](u32 o) { return g.Read<u32>(FocusRelatedHandle(g, out, 1, 2, o)); };

  // The object itself is the focus: related without links.
  g.Write<u32>(guest::world::title::kFocusObjectHandle, kObjectHandle);
  EXPECT_TRUE(IsFocusRelated(g, object));
  EXPECT_EQ(handle_of(object), kObjectHandle);
  EXPECT_EQ(handle_of(0), 0u);

  g.Write<u32>(guest::world::title::kFocusObjectHandle, kFocusHandle);
  g.Write<u32>(guest::world::title::kFocusPartnerHandle, kPartnerHandle);
  struct Case {
    const char* what;
    u32 link;
    u32 link_handle;
    bool related;
  };
  const Case cases[] = {
      {"Class615 link to the partner", link615, kPartnerHandle, true},
      {"Class616 link to the partner", link616, kPartnerHandle, true},
      {"other class linking to the partner", plain, kPartnerHandle, false},
      {"link to another object", link615, kFocusHandle, false},
      {"link handle 0", link616, 0, false},
  };
  for (const Case& c : cases) {
    g.Write<u32>(c.link + 8, c.link_handle);
    g.Write<u32>(object + 124, objects.Array({plain, c.link}));
    EXPECT_EQ(IsFocusRelated(g, object), c.related) << c.what;
    EXPECT_EQ(handle_of(object), c.related ? kObjectHandle : 0u) << c.what;
  }
  g.Write<u32>(object + 124, 0);
  EXPECT_FALSE(IsFocusRelated(g, object)) << "no link array";

  // A dead partner counts for nothing, even when the link holds its value.
  g.Write<u32>(link615 + 8, kPartnerHandle);
  g.Write<u32>(object + 124, objects.Array({link615}));
  objects.Register(env.Alloc(112), 0x99990022);  // slot 0x22 now holds another object
  EXPECT_FALSE(IsFocusRelated(g, object));
  g.Write<u32>(guest::world::title::kFocusPartnerHandle, 0);
  EXPECT_FALSE(IsFocusRelated(g, object));
}

}  // namespace
}  // namespace corvale::guest::world
