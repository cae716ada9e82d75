#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/kit/classes.h"
#include "guest/script/flow/flow.h"

namespace corvale::guest::script::flow {
namespace {

constexpr u32 kDerivedGetter = 0x823FE700;

class FlowClassesTest : public core::testing::HeapTest {
 protected:
  // A registered class with the given flags under SharedBase (or `parent`),
  // answered by a fake getter at `getter`.
  u32 Register(u32 getter, u32 id, u32 flags, u32 parent = 0) {
    if (parent == 0) parent = env.Call<u32>(core::address::kSharedBaseGetType);
    const u32 type = env.Call<u32>(core::address::kRegisterType, 0u, 0u, id, parent, 0u, 0u, 0u, flags);
    env.FakeAt(getter).Returns(type);
    return type;
  }
  u32 ObjectOf(u32 getter) {
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(vtable, getter);
    const u32 object = env.Alloc(96);
    g.Write<u32>(object, vtable);
    return object;
  }
};

TEST_F(FlowClassesTest, Class143TakesFlag0x10ExactlyWhenClass142IsOdd) {
  // Ids register once, so each round looks at the flags handed to the
  // registration itself.
  PPCFunc* body = env.LinkedBody(core::address::kRegisterType);
  std::vector<std::pair<u32, u32>> registered;  // id, flags
  env.FakeAt(core::address::kRegisterType).Does([&](PPCContext& ctx, u8* b) {
    registered.emplace_back(ctx.r5.u32, ctx.r10.u32);
    body(ctx, b);
  });
  for (const u32 flags : {0u, 1u, 2u, 5u}) {
    g.Write<u32>(globals::kClass143Type, 0);
    Register(address::kClass142GetType, 1420 + flags, flags);
    registered.clear();
    const u32 type = env.Call<u32>(address::kClass143GetType);
    ASSERT_NE(type, 0u);
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(registered.back().first, 143u);
    EXPECT_EQ(registered.back().second, (flags & 1) ? 0x10u : 0u) << flags;
    EXPECT_EQ(g.Read<u32>(globals::kClass143Type), type);
    registered.clear();
    EXPECT_EQ(env.Call<u32>(address::kClass143GetType), type);
    EXPECT_TRUE(registered.empty()) << "registered once";
  }
}

TEST_F(FlowClassesTest, GettersRegisterUnderTheirParentOnce) {
  const u32 b48 = Register(address::kClassB48D79DFGetType, 0xB48D79DF, 5);
  const u32 c7ab = Register(address::kClass7ABC85D2GetType, 0x7ABC85D2, 0);
  struct Case {
    u32 getter, cache, id, parent, creator;
  };
  const Case cases[] = {
      {address::kClass129GetType, globals::kClass129Type, 129, b48, address::kClass129Create},
      {address::kClass4FFA0C5BGetType, globals::kClass4FFA0C5BType, 0x4FFA0C5B, c7ab, address::kClass4FFA0C5BCreate},
      {address::kGameSessionGetType, globals::kGameSessionType, 100,
       env.Call<u32>(core::address::kCoreClassBGetType), address::kGameSessionCreate},
  };
  for (const Case& c : cases) {
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u);
    const auto& record = g.At<core::TypeDescriptor>(type);
    EXPECT_EQ(u32{record.id}, c.id);
    EXPECT_EQ(u32{record.parent}, c.parent) << std::hex << c.getter;
    EXPECT_EQ(u32{record.creator}, c.creator);
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
  }
}

TEST_F(FlowClassesTest, GameSessionRegistersWithFlag1AndItsTwoDescriptorWords) {
  const u32 type = env.Call<u32>(address::kGameSessionGetType);
  ASSERT_NE(type, 0u);
  const auto& record = g.At<core::TypeDescriptor>(type);
  EXPECT_EQ(u32{record.flags}, 1u);
  EXPECT_EQ(u32{record.word_a}, 0x82017E58u);
  EXPECT_EQ(u32{record.word_b}, 0x82017E54u);
}

TEST_F(FlowClassesTest, TypedReferenceClassesTakeFlag0x10FromTheirTarget) {
  PPCFunc* body = env.LinkedBody(core::address::kRegisterType);
  std::vector<std::pair<u32, u32>> registered;  // id, flags
  env.FakeAt(core::address::kRegisterType).Does([&](PPCContext& ctx, u8* b) {
    registered.emplace_back(ctx.r5.u32, ctx.r10.u32);
    body(ctx, b);
  });
  struct Case {
    u32 getter, cache, target, id;
  };
  const Case cases[] = {{address::kClass139GetType, globals::kClass139Type, address::kClassB48D79DFGetType, 139},
                        {address::kClass679GetType, globals::kClass679Type, address::kClass7ABC85D2GetType, 679},
                        {address::kClass141GetType, globals::kClass141Type, address::kClass140GetType, 141}};
  u32 id = 2000;
  for (const Case& c : cases) {
    for (const u32 flags : {4u, 5u}) {
      g.Write<u32>(c.cache, 0);
      Register(c.target, ++id, flags);
      registered.clear();
      ASSERT_NE(env.Call<u32>(c.getter), 0u);
      ASSERT_FALSE(registered.empty());
      EXPECT_EQ(registered.back(), (std::pair<u32, u32>{c.id, (flags & 1) ? 0x10u : 0u})) << c.id;
    }
  }
}

TEST_F(FlowClassesTest, Class143CopyFromCopiesOnlyFromAClass143) {
  const u32 type = Register(address::kClass143GetType, 143, 0);
  (void)type;
  const u32 unrelated_getter = 0x823FE720;
  Register(unrelated_getter, 7777, 0);
  const u32 self = ObjectOf(address::kClass143GetType);
  const u32 source = ObjectOf(address::kClass143GetType);
  g.Write<u8>(source + kTypedRefMode, 1);
  g.Write<u32>(source + kTypedRefWord, 0x1234);
  const u32 other = ObjectOf(unrelated_getter);
  g.Write<u8>(other + kTypedRefMode, 1);
  g.Write<u32>(other + kTypedRefWord, 0x9999);
  env.Call(address::kClass143CopyFrom, self, other);
  env.Call(address::kClass143CopyFrom, self, 0u);
  EXPECT_EQ(g.Read<u8>(self + kTypedRefMode), 0u);
  EXPECT_EQ(g.Read<u32>(self + kTypedRefWord), 0u);
  env.Call(address::kClass143CopyFrom, self, source);
  EXPECT_EQ(g.Read<u8>(self + kTypedRefMode), 1u);
  EXPECT_EQ(g.Read<u32>(self + kTypedRefWord), 0x1234u);
}

TEST_F(FlowClassesTest, TypedReferenceConstructorsWithForceZeroAndOne) {
  struct Case {
    u32 constructor, flag_method, getter, vtable, target_flags, force;
    u8 mode;
  };
  const Case cases[] = {
      {address::kClass139Construct, address::kClass139TargetFlag, address::kClassB48D79DFGetType, 0x82017D28, 5, 0, 0},
      {address::kClass139Construct, address::kClass139TargetFlag, address::kClassB48D79DFGetType, 0x82017D28, 5, 1, 1},
      {address::kClass679Construct, address::kClass679TargetFlag, address::kClass7ABC85D2GetType, 0x82017D70, 0, 0, 1},
      {address::kClass679Construct, address::kClass679TargetFlag, address::kClass7ABC85D2GetType, 0x82017D70, 1, 0x100, 0},
      {address::kClass141Construct, address::kClass141TargetFlag, address::kClass140GetType, 0x82017DB8, 3, 0, 0},
      {address::kClass141Construct, address::kClass141TargetFlag, address::kClass140GetType, 0x82017DB8, 2, 1, 1},
  };
  u32 id = 1000;
  for (const Case& c : cases) {
    Register(c.getter, ++id, c.target_flags);
    const u32 memory = env.Alloc(16);
    g.Write<u32>(memory + 12, 0xFFFFFFFF);
    EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x4444u, c.force), memory);
    EXPECT_EQ(g.Read<u32>(memory), c.vtable);
    EXPECT_EQ(g.Read<u32>(memory + kTypedRefOwner), 0x4444u);
    EXPECT_EQ(g.Read<u8>(memory + kTypedRefMode), c.mode) << std::hex << c.constructor << " " << c.target_flags;
    EXPECT_EQ(g.Read<u32>(memory + kTypedRefWord), 0u);
    EXPECT_EQ(env.Call<u32>(c.flag_method, memory), c.target_flags & 1) << std::hex << c.flag_method;
  }
}

TEST_F(FlowClassesTest, CreatorsWithAFailingAllocatorWriteNothing) {
  const u32 arena = env.Alloc(64);
  const u32 vtable = env.Alloc(64);
  env.FakeAt(0x823FE710).Returns(0);
  g.Write<u32>(vtable + 4 * classes::kArenaAllocSlot, 0x823FE710);
  g.Write<u32>(arena, vtable);
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + classes::kHeapArenaOffset, arena);
  for (const u32 creator : {address::kClass143Create, address::kClass129Create, address::kClass4FFA0C5BCreate,
                            address::kGameSessionCreate, 0x822460B8u, 0x82246198u, 0x82246278u}) {
    testing::FakeFunction* constructors[] = {
        &env.FakeAt(address::kClass143Construct), &env.FakeAt(address::kClass129Construct),
        &env.FakeAt(address::kClass4FFA0C5BConstruct), &env.FakeAt(address::kGameSessionConstruct),
        &env.FakeAt(address::kClass139Construct), &env.FakeAt(address::kClass679Construct),
        &env.FakeAt(address::kClass141Construct)};
    EXPECT_EQ(env.Call<u32>(creator, heap, 0x4444u), 0u);
    for (auto* c : constructors) EXPECT_TRUE(c->calls().empty()) << std::hex << creator;
  }
}

TEST_F(FlowClassesTest, CastsOfNullUnrelatedExactAndDerivedObjects) {
  struct Case {
    u32 cast, getter, id;
  };
  const Case cases[] = {
      {address::kClassB48D79DFDynamicCast, address::kClassB48D79DFGetType, 0xB48D79DF},
      {address::kClass502DynamicCast, address::kClass502GetType, 502},
      {address::kClass435DynamicCast, address::kClass435GetType, 435},
      {address::kClass6B1A8F96DynamicCast, address::kClass6B1A8F96GetType, 0x6B1A8F96},
      {address::kClass140DynamicCast, address::kClass140GetType, 140},
      {address::kClass582DynamicCast, address::kClass582GetType, 582},
      {address::kClass7ABC85D2DynamicCast, address::kClass7ABC85D2GetType, 0x7ABC85D2},
  };
  const u32 unrelated_getter = 0x823FE720;
  Register(unrelated_getter, 7777, 0);
  const u32 unrelated = ObjectOf(unrelated_getter);
  for (const Case& c : cases) {
    const u32 type = Register(c.getter, c.id, 0);
    Register(kDerivedGetter, c.id + 1, 0, type);
    const u32 exact = ObjectOf(c.getter);
    const u32 derived = ObjectOf(kDerivedGetter);
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u);
    EXPECT_EQ(env.Call<u32>(c.cast, unrelated), 0u) << std::hex << c.cast;
    EXPECT_EQ(env.Call<u32>(c.cast, exact), exact) << std::hex << c.cast;
    EXPECT_EQ(env.Call<u32>(c.cast, derived), derived) << std::hex << c.cast;
  }
}

TEST_F(FlowClassesTest, TypedSetOfAnotherClassCopiesNothing) {
  Register(address::kClass140GetType, 140, 0);
  const u32 unrelated_getter = 0x823FE720;
  Register(unrelated_getter, 7777, 0);
  testing::FakeFunction& copy = env.FakeAt(0x8222C3F0).Returns(1);
  const u32 self = ObjectOf(address::kClass140GetType);
  const u32 source = ObjectOf(address::kClass140GetType);
  EXPECT_EQ(env.Call<u32>(0x82240C40, self, ObjectOf(unrelated_getter)), 0u);
  EXPECT_EQ(env.Call<u32>(0x82240C40, self, 0u), 0u);
  EXPECT_TRUE(copy.calls().empty());
  EXPECT_EQ(env.Call<u32>(0x82240C40, self, source), 1u);
  ASSERT_EQ(copy.calls().size(), 1u);
  EXPECT_EQ(copy.calls()[0].r[0], self);
  EXPECT_EQ(copy.calls()[0].r[1], source);
}

TEST_F(FlowClassesTest, Class582SetCopiesWordAndRecord) {
  Register(address::kClass582GetType, 582, 0);
  testing::FakeFunction& record = env.FakeAt(address::kCopyRecordAt12).Returns(7);
  const u32 self = ObjectOf(address::kClass582GetType);
  const u32 source = ObjectOf(address::kClass582GetType);
  g.Write<u32>(source + 8, 0x1234);
  EXPECT_EQ(env.Call<u32>(0x82241980, self, source), 7u);
  EXPECT_EQ(g.Read<u32>(self + 8), 0x1234u);
  ASSERT_EQ(record.calls().size(), 1u);
  EXPECT_EQ(record.calls()[0].r[0], self + 12);
  EXPECT_EQ(record.calls()[0].r[1], source + 12);
}

TEST_F(FlowClassesTest, ForwardersPassTheWordAt160) {
  for (const auto& [method, target] : {std::pair{0x82240C80u, 0x82238830u}, std::pair{0x82240C90u, 0x822386B0u}}) {
    testing::FakeFunction& fake = env.FakeAt(target).Returns(9);
    const u32 object = env.Alloc(256);
    g.Write<u32>(object + 160, 0xABCD);
    EXPECT_EQ(env.Call<u32>(method, 0x5555u, object), 9u);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0].r[0], 0x5555u);
    EXPECT_EQ(fake.calls()[0].r[1], 0u);
    EXPECT_EQ(fake.calls()[0].r[2], 0xABCDu);
  }
}

}  // namespace
}  // namespace corvale::guest::script::flow
