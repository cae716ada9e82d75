/*
 * Checks the guest routines that answer questions about an entity or make small updates to it.
 * Each test starts from one entity built by the fixture, writes raw fields at fixed offsets, calls
 * a routine and looks at the return value and the memory it touched. Parts hang off a pointer
 * array at entity + 104, and several routines walk that array to reach the bodies. Where a routine
 * calls out to other code, a fake stands in and records the arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/objects/physics/tests/entity_fixture.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {
namespace {

class EntityQueryTest : public testing::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    entity = Ring(1)[0];
  }
  u32 entity = 0;
  // Reads up to the first zero byte, so the guest buffer must hold a terminated string.
  std::string Text(u32 at) { return reinterpret_cast<const char*>(g.Host(at)); }
};

TEST_F(EntityQueryTest, StatePredicates) {
  struct Case {
    u16 flags;
    float value;
    bool a, b;
  };
  // Both predicates need a value above zero in these cases. Flag 2 selects B, even together with
  // flag 1, A needs both flags clear, and flag 1 alone satisfies neither.
  const Case cases[] = {{0, 0.5f, true, false}, {0, 0.0f, false, false}, {1, 0.5f, false, false},
                        {2, 0.5f, false, true}, {3, 0.5f, false, true},  {2, -1.0f, false, false}};
  for (const Case& c : cases) {
    g.Write<u16>(entity + 2064, c.flags);
    g.Write<float>(entity + 1956, c.value);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityIsActiveA), entity) != 0, c.a) << c.flags << " " << c.value;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityIsActiveB), entity) != 0, c.b) << c.flags << " " << c.value;
  }
  // The result is exactly 1 rather than the masked 4, and the lower bits in 3 do not count.
  g.Write<u16>(entity + 1904, 4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityTestFlag4), entity), 1u);
  g.Write<u16>(entity + 1904, 3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityTestFlag4), entity), 0u);
}

TEST_F(EntityQueryTest, NextFlaggedBodyResumesAfterTheMatch) {
  g.Write<s32>(entity + 40, 1);
  const u32 cursor = env.Alloc(4);
  // The cursor holds the index of the last match, and -1 starts the search at part 0.
  g.Write<s32>(cursor, -1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityNextFlaggedBody), entity, cursor), 0u) << "no parts";
  EXPECT_EQ(g.Read<s32>(cursor), -1);
  AddBody(entity, 0x01);                               // other part set
  const u32 b1 = AddBody(entity, 0x01);
  AddBody(entity, 0x21);                               // 0x20 excludes
  AddBody(entity, 0x02);                               // lacks 0x01
  const u32 b4 = AddBody(entity, 0x03);
  // Part 0 is moved to set 0 while the entity's current set is 1. That leaves parts 1 to 4 with
  // flags 0x01, 0x21, 0x02 and 0x03, of which 1 and 4 qualify.
  for (u32 i = 0; i < 5; ++i) g.Write<s32>(g.Read<u32>(entity + 104 + 4 * i) + 180, i == 0 ? 0 : 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityNextFlaggedBody), entity, cursor), b1);
  EXPECT_EQ(g.Read<s32>(cursor), 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityNextFlaggedBody), entity, cursor), b4);
  EXPECT_EQ(g.Read<s32>(cursor), 4);
  // Nothing follows part 4, so the call returns 0 and puts the cursor back to -1, ready for a new
  // pass.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityNextFlaggedBody), entity, cursor), 0u);
  EXPECT_EQ(g.Read<s32>(cursor), -1);
}

TEST_F(EntityQueryTest, FindPartByShapeNameTakesTheLowestMatch) {
  // Names are reduced to their first word here, so a plain number can serve as a name in this
  // test.
  auto& equals = env.FakeAt(AddressOf(guest::core::routine::ObjectNameEquals), "ObjectName::Equals").Does([](PPCContext& ctx, u8* base) {
    Guest gg(ctx, base);
    ctx.r3.u64 = gg.Read<u32>(ctx.r3.u32) == gg.Read<u32>(ctx.r4.u32) ? 1 : 0;
  });
  // Parts 0, 1 and 2 get keys 5, 7 and 7. Looking for 7 must give 1, the first of the two matches.
  for (u32 key : {5u, 7u, 7u}) {
    const u32 body = AddBody(entity, 0), shape = env.Alloc(208);
    g.Write<u32>(body + 264, shape);
    g.Write<u32>(shape + 84, key);
  }
  const u32 name = env.Alloc(40);
  g.Write<u32>(name, 7);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::PhysicsEntityFindPartByShapeName), entity, name), 1);
  // The name being looked for goes in as the first argument of the comparison, ahead of the
  // shape's own name.
  EXPECT_EQ(equals.calls().back().r[0], name);
  g.Write<u32>(name, 9);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::PhysicsEntityFindPartByShapeName), entity, name), -1);
}

TEST_F(EntityQueryTest, EntryKeysFlagsUserWordAndValues) {
  // Entries are 112 bytes apart from entity + 124, so this is the key of entry 1. It is found with
  // a count of 2 and ignored with a count of 1.
  g.Write<u32>(entity + 124 + 112, 0xABCD);
  g.Write<s32>(entity + 1856, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityHasEntryKey), entity, 0xABCDu), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityHasEntryKey), entity, 0xABCEu), 0u);
  g.Write<s32>(entity + 1856, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityHasEntryKey), entity, 0xABCDu), 0u) << "entry 1 not in use";
  // A negative count behaves like an empty list.
  g.Write<s32>(entity + 1856, -3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityHasEntryKey), entity, 0u), 0u);

  const u32 b0 = AddBody(entity, 0x2), b1 = AddBody(entity, 0x2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityAnyBodyHasFlag10), entity), 0u);
  // 0x12 is 0x10 plus the 0x2 already there. One flagged body is enough, even when it is not the
  // first.
  g.Write<u32>(b1 + 248, 0x12);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::PhysicsEntityAnyBodyHasFlag10), entity), 1u);

  // The word is stored in the entity and also pushed down to the bodies of its parts.
  env.Call(AddressOf(guest::objects::routine::PhysicsEntitySetUserWord), entity, 0x77u);
  EXPECT_EQ(g.Read<u32>(entity + 36), 0x77u);
  EXPECT_EQ(g.Read<u32>(b0 + 272), 0x77u);
  EXPECT_EQ(g.Read<u32>(b1 + 272), 0x77u);

  for (u32 i = 0; i < 2; ++i) g.Write<float>(g.Read<u32>(entity + 104 + 4 * i) + 32, 9.0f);
  env.Call(AddressOf(guest::objects::routine::PhysicsEntityResetPartValues), entity);
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(g.Read<float>(g.Read<u32>(entity + 104 + 4 * i) + 32), 0.0f);
  g.Write<u32>(entity + 24, 5);
  env.Call(AddressOf(guest::objects::routine::PhysicsEntityResetValues), entity);
  EXPECT_EQ(g.Read<u32>(entity + 24), 0u);
  EXPECT_EQ(g.Read<float>(entity + 20), 1.0f);
}

TEST_F(EntityQueryTest, ApplyCurrentSetNeedsAValidSet) {
  const u32 holder = env.Alloc(16), sets = env.Alloc(32);
  // The holder points 4 bytes into the block, just past the count, so the routine has to look one
  // word back to read it.
  g.Write<u32>(holder + 8, sets + 4);
  struct Case {
    bool holder;
    s32 count, index;
    bool applies;
  };
  // A set applies when there is a holder, the count is from 1 to 4 and the index lies from 0 to
  // count - 1. Count 4 with index 3 passes, while count 5 fails even for index 0.
  const Case cases[] = {{false, 2, 0, false}, {true, 2, 1, true}, {true, 2, 2, false}, {true, 5, 0, false},
                        {true, 4, 3, true},   {true, 1, -1, false}, {true, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.holder << " " << c.count << " " << c.index);
    g.Write<u32>(entity + 8, c.holder ? holder : 0);
    g.Write<s32>(sets, c.count);
    g.Write<s32>(entity + 40, c.index);
    // A non-zero start value shows whether the word was cleared, and a refused call must leave it
    // at 3.
    g.Write<s32>(entity + 1856, 3);
    // Recorded calls pile up over the loop, so each case counts its own by difference.
    const size_t before = slots[61]->calls().size();
    env.Call(AddressOf(guest::objects::routine::PhysicsEntityApplyCurrentSet), entity);
    EXPECT_EQ(slots[61]->calls().size() - before, c.applies ? 1u : 0u);
    EXPECT_EQ(g.Read<s32>(entity + 1856), c.applies ? 0 : 3);
    if (c.applies) {
      EXPECT_EQ(slots[61]->calls().back().r[1], 0u);
    }
  }
}

TEST_F(EntityQueryTest, DescribeUsesTheDisplayNameOrTheTypeText) {
  env.PutTitleText(guest::objects::title::kDescribeNoOwner, "none");
  env.PutTitleText(guest::objects::title::kDescribeFormat, "[%s]");
  const u32 out = env.Alloc(256);
  env.Call(AddressOf(guest::objects::routine::PhysicsEntityDescribe), entity, out);
  EXPECT_EQ(Text(out), "none");

  // The fake captures this string by reference, so assigning to it later changes what the next
  // call writes.
  std::string display;
  auto& name = env.AddFake("display name").Does([&](PPCContext& ctx, u8* base) {
    std::memcpy(base + ctx.r4.u32, display.c_str(), display.size() + 1);
  });
  const u32 descriptor = env.Alloc(32), type = env.AddFake("type").Returns(descriptor).address();
  // The type text is reached through slot 0 of the object's table, which returns the descriptor,
  // and then the pointer at descriptor + 12.
  g.Write<u32>(descriptor + 12, env.AddText("TypeText"));
  const u32 table = env.Alloc(32), object = env.Alloc(16), link = env.Alloc(8);
  g.Write<u32>(table, type);
  // Offset 28 is slot 7, the call that writes the display name into the buffer passed in r4.
  g.Write<u32>(table + 28, name.address());
  g.Write<u32>(object, table);
  g.Write<u32>(link + 4, object);
  g.Write<u32>(entity + 12, link);
  display = "Crate";
  env.Call(AddressOf(guest::objects::routine::PhysicsEntityDescribe), entity, out);
  EXPECT_EQ(Text(out), "[Crate]");
  display = "";
  env.Call(AddressOf(guest::objects::routine::PhysicsEntityDescribe), entity, out);
  EXPECT_EQ(Text(out), "[TypeText]");
}

}  // namespace
}  // namespace corvale::guest::objects::physics
