/*
 * Drives the reference-parameter routines at their guest addresses while their neighbours are
 * replaced by fakes, and checks which source of an object wins for a given input. The fakes read
 * the fixture's members at the moment they are called, so a test steers them by assigning a member
 * and calling again. Parameter blocks, objects and a vtable are laid out in guest memory by
 * offset, and handles resolve through a table at a fixed address that the fixture fills and
 * clears. Beyond object references, the tests cover typed slots, selector contexts and small
 * methods that pass a resolved object on to a query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {
namespace {

// One word per index, the index being a handle's low 16 bits. The object stored there also keeps
// its full handle, which is how a stale handle is told from a live one.
constexpr u32 kHandleTable = 0x82420300;
constexpr u32 kElementSlot13 = 0x823FE740;

// Reference parameters over faked neighbours: an element whose slot 13
// answers `element_answer`, a selector answering `selector_answer`, an
// expression that evaluates to `expression_handle` and an instance lookup
// answering `instance`.
class ReferenceTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    // The requested type arrives in r5 and is recorded before the answer is given, so a test can
    // check what the element was asked for as well as what came back.
    env.FakeAt(kElementSlot13).Does([this](PPCContext& ctx, u8*) {
      slot13_types.push_back(ctx.r5.u32);
      ctx.r3.u64 = element_answer;
    });
    env.FakeAt(AddressOf(guest::script::routine::ResolveObjectSelector)).Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = selector_answer; });
    // The expression hands its result back through memory at the address in r4, not in r3, so this
    // fake writes a word there. The pointer is kept because the tests count its calls.
    evaluate = &env.FakeAt(AddressOf(guest::script::routine::ElementRefEvaluate)).Does([this](PPCContext& ctx, u8* base) {
      (void)base;
      g.Write<u32>(ctx.r4.u32, expression_handle);
    });
    // The key needs no particular value, because the lookup fake below answers without looking at
    // its arguments.
    env.FakeAt(AddressOf(guest::script::routine::GetInstanceKey));
    lookup = &env.FakeAt(AddressOf(guest::script::routine::LookupInstanceObject)).Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = instance; });
    // A pass-through cast that refuses exactly one object. With not_class140 left at 0 each
    // non-null object passes, and null gives 0 either way.
    env.FakeAt(AddressOf(guest::script::routine::Class140DynamicCast)).Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = ctx.r3.u32 == not_class140 ? 0 : ctx.r3.u32;
    });
    // The three type words differ from one another, so a recorded type shows which getter the
    // routine consulted.
    env.FakeAt(AddressOf(guest::script::routine::Class140GetType)).Returns(0x1400);
    env.FakeAt(AddressOf(guest::script::routine::ClassB48D79DFGetType)).Returns(0xB480);
    env.FakeAt(AddressOf(guest::script::routine::Class142GetType)).Returns(0x1420);
    // 64 bytes hold sixteen slots, enough for slot 13 at byte 52.
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * kSlotResolveAs, kElementSlot13);
    element = env.Alloc(32);
    g.Write<u32>(element, vtable);
    live = Object(0x20011);
  }
  // Index 0x11 is the entry SetUp fills for 0x20011. A test that enters a handle with another
  // index has to clear that entry itself.
  void TearDown() override { g.Write<u32>(kHandleTable + 4 * 0x11, 0); }
  // Enters an object under its handle on both sides: the table points to the object and the object
  // holds the handle at +68. For 0x20011 the entry is index 0x11, at table +0x44. A handle such as
  // 0x30011 reaches the same entry but does not match the word at +68.
  u32 Object(u32 handle) {
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  u32 Param(u32 element_word) {
    const u32 param = env.Alloc(64);
    g.Write<u32>(param + offsetof(RefParamBlock, element), element_word);
    return param;
  }

  u32 element = 0, live = 0;
  u32 element_answer = 0, selector_answer = 0, expression_handle = 0, instance = 0, not_class140 = 0;
  std::vector<u32> slot13_types;
  testing::FakeFunction* evaluate = nullptr;
  testing::FakeFunction* lookup = nullptr;
};

// Walks the order of the sources. An element's answer ends the search; otherwise the selector must
// name an object, or the result is 0 and the expression is not evaluated. A live handle from the
// expression then replaces the selector's object with its instance, even when that leaves 0, while
// a zero or stale handle keeps the selector's object.
TEST_F(ReferenceTest, EvaluateObjectRefEdges) {
  const u32 target = 0x82500000, element_target = 0x82500100, inst = 0x82500200;
  struct Case {
    std::string what;
    u32 element_word;  // 0, 1 or the element
    // These become the fakes' answers for the case; not140 is the object the Class140 cast
    // refuses.
    u32 selector, handle, found, not140;
    u32 expected;
    bool evaluated;
  };
  const Case cases[] = {
      {"element target is final", 1, 0, 0x20011, inst, 0, element_target, false},
      {"borrowed +8 falls back to the selector", 0x1001, target, 0, inst, 0, target, true},
      {"empty +8, handle 0", 0, target, 0, inst, 0, target, true},
      {"stale handle", 0, target, 0x30011, inst, 0, target, true},
      {"live handle, instance", 0, target, 0x20011, inst, 0, inst, true},
      {"live handle, no instance", 0, target, 0x20011, 0, 0, 0, true},
      {"live handle, instance not Class140", 0, target, 0x20011, inst, inst, 0, true},
      {"no target", 0, 0, 0x20011, inst, 0, 0, false},
  };
  for (const Case& c : cases) {
    element_answer = element_target;
    selector_answer = c.selector;
    expression_handle = c.handle;
    instance = c.found;
    not_class140 = c.not140;
    // A 1 in the table is swapped for the address of the fixture's element; 0 and 0x1001 are
    // stored as they are. 0x1001 is odd, and the routine is expected to pass over it and go on to
    // the selector.
    const u32 word = c.element_word == 1 ? element : c.element_word;
    // The fake's call list grows over all cases, so only the growth during this one call tells
    // whether the expression ran.
    const size_t before = evaluate->calls().size();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EvaluateObjectRef), Param(word), 1u), c.expected) << c.what;
    EXPECT_EQ(evaluate->calls().size() > before, c.evaluated) << c.what;
  }
  ASSERT_FALSE(slot13_types.empty());
  EXPECT_EQ(slot13_types.back(), 0x1400u) << "the element is asked for a Class140";
}

// An element is asked first, with the wanted type. Without one, the slot's kind and handle go to
// ResolveRefAsType together with that type and the caller's argument.
TEST_F(ReferenceTest, TypedSlotsAndClass142Refs) {
  std::vector<std::vector<u32>> as_type;
  env.FakeAt(AddressOf(guest::script::routine::ResolveRefAsType)).Does([&](PPCContext& ctx, u8*) {
    as_type.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32});
    // Differs from the element's 0x99, so the returned value alone shows which way was taken.
    ctx.r3.u64 = 0x77;
  });
  element_answer = 0x99;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetAsClassB48D79DF), Param(element), 5u), 0x99u);
  EXPECT_EQ(slot13_types.back(), 0xB480u);
  const u32 block = Param(0);
  g.Write<u32>(block + offsetof(RefSlotBlock, slot.kind), 7);
  g.Write<u32>(block + offsetof(RefSlotBlock, slot.handle), 0x1234);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetAsClassB48D79DF), block, 5u), 0x77u);
  EXPECT_EQ(as_type.back(), (std::vector<u32>{7, 0x1234, 0xB480, 5}));
  // The same block through the Class142 entry changes only the type passed on, 0x1420 in place of
  // 0xB480.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EvaluateClass142Ref), block, 5u), 0x77u);
  EXPECT_EQ(as_type.back()[2], 0x1420u);

  // Through the parameter at +20: the live group object of its result.
  const u32 with_param = Param(0);
  const u32 inner = Param(0);
  // A non-zero word here replaces the slot route: the inner parameter resolves to an object, and
  // that object's attached handle is looked up in the handle table.
  g.Write<u32>(with_param + offsetof(Class142Block, ref_param), inner);
  const u32 object = env.Alloc(128);
  selector_answer = object;
  g.Write<u32>(object + offsetof(WorldObject, attached), 0x20011);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EvaluateClass142Ref), with_param, 5u), live);
  // 0x30011 has the same index 0x11 as the live object, whose own handle is 0x20011, so the
  // mismatch must give 0 and not that object.
  g.Write<u32>(object + offsetof(WorldObject, attached), 0x30011);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EvaluateClass142Ref), with_param, 5u), 0u) << "stale group";
  selector_answer = 0;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::EvaluateClass142Ref), with_param, 5u), 0u) << "no object";
}

// Modifier 1 moves from an object to its owner by one of two routes: the owner word of a
// Class4FFA0C5B, or the object's +4 word, cast to Class8CCAB06D, and then that object's +16 word.
// Modifiers 2 and 0xFFFFFFFF return the object unchanged.
TEST_F(ReferenceTest, ModifierAndSelectorContexts) {
  const u32 typed4ff = env.Alloc(600), plain = env.Alloc(64), owner = env.Alloc(64);
  g.Write<u32>(typed4ff + offsetof(Class4FFA0C5B, owner), 0x4444);
  g.Write<u32>(plain + 4, owner);
  g.Write<u32>(owner + 16, 0x5555);
  env.FakeAt(AddressOf(guest::script::routine::Class4FFA0C5BDynamicCast)).Does([&](PPCContext& ctx, u8*) {
    ctx.r3.u64 = ctx.r3.u32 == typed4ff ? typed4ff : 0;
  });
  // Captured by reference, so setting it to 0 later makes the cast refuse the owner without
  // installing another fake.
  u32 owner_class = owner;
  env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Does([&](PPCContext& ctx, u8*) {
    ctx.r3.u64 = ctx.r3.u32 == owner_class ? owner_class : 0;
  });
  struct Case {
    u32 modifier, object, expected;
  };
  const Case cases[] = {{1, typed4ff, 0x4444}, {1, plain, 0x5555}, {2, plain, plain}, {0xFFFFFFFF, typed4ff, typed4ff}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ApplySelectorModifier), 0u, c.modifier, c.object), c.expected) << c.modifier;
  }
  owner_class = 0;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ApplySelectorModifier), 0u, 1u, plain), plain) << "neither kind";

  // ResolveObjectParam passes a context only for primary kind 7.
  std::vector<u32> contexts;
  env.FakeAt(AddressOf(guest::script::routine::ResolveSelectorAs)).Does([&](PPCContext& ctx, u8*) {
    contexts.push_back(ctx.r4.u32);
    ctx.r3.u64 = 0;
  });
  // The context routine would answer 0x6666 for any block, so the 0 recorded for kind 3 shows that
  // its answer is not passed on there.
  env.FakeAt(AddressOf(guest::script::routine::ResolveSelectorContext)).Returns(0x6666);
  const u32 block = env.Alloc(48);
  g.Write<u8>(block + offsetof(ObjectParamBlock, primary.kind), 3);
  env.Call<u32>(AddressOf(guest::script::routine::ResolveObjectParam), block, 0u, 0u);
  g.Write<u8>(block + offsetof(ObjectParamBlock, primary.kind), 7);
  env.Call<u32>(AddressOf(guest::script::routine::ResolveObjectParam), block, 0u, 0u);
  EXPECT_EQ(contexts, (std::vector<u32>{0, 0x6666}));
}

// Each method resolves its object first. With none it returns 0 and leaves the query uncalled;
// with one it returns the query's answer, here 3, and passes 11 on as the query's second argument.
TEST_F(ReferenceTest, ForwardersWithAndWithoutAnObject) {
  const u32 value = env.Alloc(8);
  g.Write<u32>(value, 0x20011);
  struct Case {
    u32 method, query;
    int args;
  };
  const Case cases[] = {{0x82246B48, AddressOf(guest::script::routine::GroupHasHandlePair), 1},
                        {0x82246B88, AddressOf(guest::script::routine::GatherMemberInstances), 3},
                        {0x82246D58, AddressOf(guest::script::routine::HasHandlePair), 1},
                        {0x82246D98, AddressOf(guest::script::routine::LookupMemberEntry), 3}};
  // Closes the typed-slot route, so a Param(0) block really ends without an object.
  env.FakeAt(AddressOf(guest::script::routine::ResolveRefAsType)).Returns(0);
  const u32 holder = env.Alloc(128);
  // Methods that want the group follow this handle to the live object, while the others use the
  // holder itself.
  g.Write<u32>(holder + offsetof(WorldObject, attached), 0x20011);
  for (const Case& c : cases) {
    testing::FakeFunction& query = env.FakeAt(c.query).Returns(3);
    selector_answer = 0;
    EXPECT_EQ(env.Call<u32>(c.method, Param(0), 11u, 12u, 13u), 0u) << std::hex << c.method;
    EXPECT_TRUE(query.calls().empty());
    selector_answer = holder;
    element_answer = holder;
    const u32 param = Param(element);
    // With both the element word and this one set, the block yields an object whichever of the two
    // a method reads.
    g.Write<u32>(param + offsetof(Class142Block, ref_param), element);
    EXPECT_EQ(env.Call<u32>(c.method, param, 11u, 12u, 13u), 3u) << std::hex << c.method;
    ASSERT_EQ(query.calls().size(), 1u);
    EXPECT_EQ(query.calls()[0].r[1], 11u);
  }
  // Membership, and with the flag whether an instance exists.
  testing::FakeFunction& member = env.FakeAt(AddressOf(guest::script::routine::IsGroupMember)).Returns(1);
  selector_answer = 0x82500000;
  instance = 0;
  EXPECT_EQ(env.Call<u32>(0x82246AC0, Param(0), value, 0u), 1u);
  // The method loads the word that `value` points to and passes that handle, not the pointer.
  EXPECT_EQ(member.calls().back().r[1], 0x20011u);
  // The flag adds a second condition: the handle is still a member, but without an instance the
  // answer drops to 0.
  EXPECT_EQ(env.Call<u32>(0x82246AC0, Param(0), value, 1u), 0u);
  instance = 0x82500200;
  EXPECT_EQ(env.Call<u32>(0x82246AC0, Param(0), value, 1u), 1u);
  selector_answer = 0;
  EXPECT_EQ(env.Call<u32>(0x82246AC0, Param(0), value, 0u), 0u);
  // Index in the word array.
  const u32 param = Param(0);
  g.Write<u32>(param + offsetof(Class142Block, ref_param), element);
  selector_answer = holder;
  // 0xFFFFFFFF is the not-found index and must turn into 0. A found index, 2 below, is reduced to
  // 1 and not returned as it is.
  testing::FakeFunction& index = env.FakeAt(AddressOf(guest::script::routine::FindWordIndexInArray)).Returns(0xFFFFFFFF);
  EXPECT_EQ(env.Call<u32>(0x82246CC8, param, value, 0u), 0u);
  index.Returns(2);
  EXPECT_EQ(env.Call<u32>(0x82246CC8, param, value, 0u), 1u);
  instance = 0;
  EXPECT_EQ(env.Call<u32>(0x82246CC8, param, value, 1u), 0u);
  instance = 0x82500200;
  EXPECT_EQ(env.Call<u32>(0x82246CC8, param, value, 1u), 1u);
}

}  // namespace
}  // namespace corvale::guest::script::flow
