/*
 * Plants a small world in guest memory and checks that selectors resolve to the planted objects.
 * The selector's kind byte picks the source: the running frame's arguments, its parameter record,
 * a player slot, the selector's own handle or the session's handle; up to two modifiers then step
 * on from the object found. Slots, session and stored object are reached by handle through the
 * shared handle table, so each handle needs its own index and teardown clears the entries. A
 * derived fixture reuses this world for ResolveSelectorAs, where a record narrows a referenced
 * object or searches a context by id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

constexpr u32 kHandleTable = 0x82420300;
// Sits in vtable slot 0 of the objects that must not count as Class140.
constexpr u32 kOtherGetter = 0x823FE730;

// A running frame with an argument block and a parameter record, eight
// player slots, a session, and objects of Class140 and of another class.
class SelectorTest : public core::testing::HeapTest {
 protected:
  // Both types are registered through the real routine with the same shared base, so they are
  // siblings and an object of one fails a test for the other. The getters then have to answer the
  // registered values, since made-up ones would mean nothing to the type check.
  void SetUp() override {
    const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
    class140 = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 140u, shared, 0u, 0u, 0u, 0u);
    const u32 other = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 7777u, shared, 0u, 0u, 0u, 0u);
    env.FakeAt(AddressOf(guest::script::routine::Class140GetType)).Returns(class140);
    env.FakeAt(kOtherGetter).Returns(other);
    BuildWorld();
  }
  // Runs again before each case of the kinds test. It allocates everything afresh and rewrites the
  // global pointers, which undoes whatever link the previous case cut. The handles repeat, so the
  // newest objects take over the same table entries.
  void BuildWorld() {
    frame = env.Alloc(32);
    arguments = env.Alloc(16);
    params = env.Alloc(80);
    g.Write<u32>(frame + offsetof(EvaluationFrame, args), arguments);
    g.Write<u32>(frame + offsetof(EvaluationFrame, record), params);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    // These objects carry no handle; the frame reaches them by pointer.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(arguments + 4 * i, args[i] = Object(AddressOf(guest::script::routine::Class140GetType), 0));
    // Six words from +44 to +64, since 44 + 4 * 5 = 64.
    for (u32 i = 0; i < 6; ++i) g.Write<u32>(params + 44 + 4 * i, param_objects[i] = Object(AddressOf(guest::script::routine::Class140GetType), 0));
    slot_table = env.Alloc(kPlayerSlotRecordSize * kPlayerSlotCount);
    for (u32 i = 0; i < kPlayerSlotCount; ++i) {
      // Slot handles run from 0x3000A to 0x30011, taking indexes 10 to 17. The session object uses
      // index 0x20 and the stored one 0x30. An overlap would let one object push another out of
      // the table.
      slots[i] = Object(kOtherGetter, 0x30000 + 10 + i);
      g.Write<u32>(slot_table + kPlayerSlotRecordSize * i + offsetof(PlayerSlotRecord, handle), 0x30000 + 10 + i);
    }
    g.Write<u32>(guest::core::title::kPlayerSlotTable, slot_table);
    session = env.Alloc(400);
    session_object = Object(kOtherGetter, 0x40020);
    g.Write<u32>(session + offsetof(Session, selected_handle), 0x40020);
    g.Write<u32>(guest::core::title::kGlobalStateObject, session);
    stored = Object(kOtherGetter, 0x50030);
  }
  void TearDown() override {
    // An index may be listed several times after repeated builds; clearing it twice does no harm.
    for (u32 index : used_indexes) g.Write<u32>(kHandleTable + 4 * index, 0);
  }
  // An object whose slot 0 is `getter`, entered under `handle` when non-zero.
  u32 Object(u32 getter, u32 handle) {
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(vtable, getter);
    // Large enough for the links at +760 and +780 that the modifier test writes.
    const u32 object = env.Alloc(800);
    g.Write<u32>(object, vtable);
    // Handle 0 means the object is not entered, so it can be found by pointer but not through the
    // table.
    if (handle != 0) {
      g.Write<u32>(object + offsetof(WorldObject, own_handle), handle);
      g.Write<u32>(kHandleTable + 4 * (handle & 0xFFFF), object);
      used_indexes.push_back(handle & 0xFFFF);
    }
    return object;
  }
  u32 Selector(u8 kind, s8 first = 0, s8 second = 0, u32 handle = 0) {
    const u32 selector = env.Alloc(8);
    g.Write<u8>(selector + offsetof(ObjectSelector, kind), kind);
    // Modifiers are signed bytes in the test and are stored bit for bit.
    g.Write<u8>(selector + offsetof(ObjectSelector, modifiers[0]), static_cast<u8>(first));
    g.Write<u8>(selector + offsetof(ObjectSelector, modifiers[1]), static_cast<u8>(second));
    g.Write<u32>(selector + offsetof(ObjectSelector, handle), handle);
    return selector;
  }

  u32 class140 = 0, frame = 0, arguments = 0, params = 0, slot_table = 0, session = 0, session_object = 0, stored = 0;
  u32 args[4] = {}, param_objects[6] = {}, slots[8] = {};
  std::vector<u32> used_indexes;
};

// Names the one link that a case cuts. kNotClass140 cuts nothing but puts objects of the other
// class where Class140 is required.
enum class World { kFull, kNoFrame, kNoParams, kNoArguments, kNoSlotTable, kNoSession, kNotClass140 };

// Kinds 1 to 4 name arguments and 5 to 8 the first four player slots. 9 uses the selector's
// handle, 10 and the related kinds read parameter objects, 13 to 15 with 19 and 20 take a slot
// number from a float, and 21 asks the session. The remaining kinds tried, 0, 22 and 255, give 0.
TEST_F(SelectorTest, EveryKindAndEdge) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    u8 kind;
    World world;
    float slot_float;  // written to every float slot index of the parameter record
    int expect;        // -1: 0; 0-3 argument; 10-15 parameter object; 20-27 slot; 30 session; 31 stored
    std::string what;
  };
  // The float is cut toward zero before the range check: 7.9 becomes 7 and -0.5 becomes 0, both
  // valid, while 8.0 and -1.0 fall outside slots 0 to 7. NaN and 3e9 must give no object either.
  // Without a parameter record a float kind falls back to slot 0, whereas a parameter-object kind
  // gives 0.
  const Case cases[] = {
      {0, World::kFull, 0, -1, "kind 0"},
      {1, World::kFull, 0, 0, "argument 0"},
      {4, World::kFull, 0, 3, "argument 3"},
      {2, World::kNoFrame, 0, -1, "no frame"},
      {3, World::kNoArguments, 0, -1, "no argument block"},
      {1, World::kNotClass140, 0, -1, "argument of another class"},
      {5, World::kFull, 0, 20, "slot 0"},
      {8, World::kFull, 0, 23, "slot 3"},
      {6, World::kNoSlotTable, 0, -1, "slot kind without a slot table"},
      {9, World::kFull, 0, 31, "stored handle"},
      {10, World::kFull, 0, 10, "parameter +44"},
      {12, World::kFull, 0, 12, "parameter +52"},
      {16, World::kFull, 0, 13, "parameter +56"},
      {18, World::kFull, 0, 15, "parameter +64"},
      {11, World::kNoParams, 0, -1, "no parameter record"},
      {17, World::kNoParams, 0, -1, "no parameter record"},
      {10, World::kNotClass140, 0, -1, "parameter of another class"},
      {13, World::kFull, 7.9f, 27, "7.9 takes slot 7"},
      {14, World::kFull, -0.5f, 20, "-0.5 takes slot 0"},
      {15, World::kFull, 8.0f, -1, "8.0 is past the slots"},
      {19, World::kFull, -1.0f, -1, "-1.0 is before the slots"},
      {20, World::kFull, nan, -1, "NaN"},
      {20, World::kFull, 3e9f, -1, "too large"},
      {13, World::kNoParams, 7.9f, 20, "no parameter record takes slot 0"},
      {13, World::kNoSlotTable, 1.0f, -1, "no slot table"},
      {21, World::kFull, 0, 30, "session's handle"},
      {21, World::kNoSession, 0, -1, "no session"},
      {22, World::kFull, 0, -1, "kind 22"},
      {255, World::kFull, 0, -1, "kind 255"},
  };
  for (const Case& c : cases) {
    // Has to come before the expected value is worked out, because it refills args, param_objects
    // and slots with new addresses.
    BuildWorld();
    // All five words get the same value, so a case need not know which of them its kind reads.
    for (const u32 word : {24u, 28u, 32u, 36u, 40u}) g.Write<float>(params + word, c.slot_float);
    switch (c.world) {
      case World::kNoFrame:
        g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
        break;
      case World::kNoParams:
        g.Write<u32>(frame + offsetof(EvaluationFrame, record), 0);
        break;
      case World::kNoArguments:
        g.Write<u32>(frame + offsetof(EvaluationFrame, args), 0);
        break;
      case World::kNoSlotTable:
        g.Write<u32>(guest::core::title::kPlayerSlotTable, 0);
        break;
      case World::kNoSession:
        g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
        break;
      case World::kNotClass140:
        // Only argument 0 and the object at +44 change class; they are the ones kinds 1 and 10
        // read.
        g.Write<u32>(arguments, Object(kOtherGetter, 0));
        g.Write<u32>(params + 44, Object(kOtherGetter, 0));
        break;
      case World::kFull:
        break;
    }
    // The tens digit picks the group and the rest the entry: 12 is param_objects[2], 27 is
    // slots[7]. An expect of -1 matches none of the tests and leaves 0.
    u32 expected = 0;
    if (c.expect >= 0 && c.expect < 4) expected = args[c.expect];
    if (c.expect >= 10 && c.expect < 16) expected = param_objects[c.expect - 10];
    if (c.expect >= 20 && c.expect < 28) expected = slots[c.expect - 20];
    if (c.expect == 30) expected = session_object;
    if (c.expect == 31) expected = stored;
    // Each selector carries the stored handle, so a kind other than 9 that wrongly used it would
    // return `stored` and fail.
    const u32 selector = Selector(c.kind, 0, 0, 0x50030);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelectorKind), selector, 0u), expected) << c.what;
    // With both modifiers 0 the full resolver must give the same object as the kind step alone.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelector), selector, 0u), expected) << c.what;
  }
}

// A handle resolves only when the object at its index holds that same handle. 0x60030 shares index
// 0x30 with the stored 0x50030 and so gives 0.
TEST_F(SelectorTest, StaleAndZeroHandlesNameNothing) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelectorKind), Selector(9, 0, 0, 0), 0u), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelectorKind), Selector(9, 0, 0, 0x60030), 0u), 0u)
      << "same index, another handle";
  // Points slot 0's record at index 0x9999, which this fixture does not fill.
  g.Write<u32>(slot_table + offsetof(PlayerSlotRecord, handle), 0x99999);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelectorKind), Selector(5), 0u), 0u);
}

// Modifier 1 follows the pointer at +780 and modifier 2 resolves the handle at +760. The pair {1,
// 2} therefore goes from stored to linked to owner.
TEST_F(SelectorTest, BothModifiersApplyAndZeroSkipsOnlyItsStep) {
  const u32 owner = Object(kOtherGetter, 0x70040);
  const u32 linked = Object(kOtherGetter, 0);
  g.Write<u32>(stored + 780, linked);
  g.Write<u32>(linked + 760, 0x70040);
  struct Case {
    s8 first, second;
    u32 expected;
  };
  // {0, 1} shows that a zero first modifier does not stop the second. {2, 0} gives 0 because
  // stored has no handle at +760, and the unknown modifier 3 leaves the object as it is.
  const Case cases[] = {{1, 0, linked}, {0, 1, linked}, {1, 2, owner}, {2, 0, 0}, {3, 0, stored}, {0, 0, stored}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelector), Selector(9, c.first, c.second, 0x50030), 0u),
              c.expected)
        << int{c.first} << " " << int{c.second};
  }
  // Installed after the loop, which needs the real step. The first step now loses the object, so
  // the second modifier must not be applied to null.
  testing::FakeFunction& step = env.FakeAt(AddressOf(guest::script::routine::ApplySelectorStep)).Returns(0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveObjectSelector), Selector(9, 1, 1, 0x50030), 0u), 0u);
  EXPECT_EQ(step.calls().size(), 1u) << "no step on a lost object";
}

// ResolveSelectorAs over a faked element-reference resolution.
class SelectorAsTest : public SelectorTest {
 protected:
  // Group and id default to 0 for the tests where kind and sub alone decide.
  u32 Record(u8 kind, u8 sub, u32 group = 0, u32 id = 0) {
    const u32 record = env.Alloc(16);
    g.Write<u8>(record + offsetof(SelectorAsRecord, kind), kind);
    g.Write<u8>(record + offsetof(SelectorAsRecord, sub), sub);
    g.Write<u32>(record + offsetof(SelectorAsRecord, group), group);
    g.Write<u32>(record + offsetof(SelectorAsRecord, id), id);
    return record;
  }
};

// Sub 0 and 7 keep the referenced object, 1 takes its +4 word, 3 goes through +16 and then +4, and
// 4 to 6 take +28, +32 and +36; sub 2 gives 0 here. The result must then pass the type test.
TEST_F(SelectorAsTest, SubSelectorsNarrowTheReferencedObject) {
  // o: a BaseClassA whose +4 and +16 chains and +28..+36 words name objects.
  const u32 o = Object(kOtherGetter, 0);
  const u32 at4 = Object(kOtherGetter, 0);
  const u32 q = Object(kOtherGetter, 0);
  const u32 q4 = Object(kOtherGetter, 0);
  g.Write<u32>(o + 4, at4);
  g.Write<u32>(o + 16, q);
  g.Write<u32>(q + 4, q4);
  const u32 o28 = Object(kOtherGetter, 0), o32 = Object(kOtherGetter, 0), o36 = Object(kOtherGetter, 0);
  g.Write<u32>(o + 28, o28);
  g.Write<u32>(o + 32, o32);
  g.Write<u32>(o + 36, o36);
  env.FakeAt(0x82168D00).Returns(o);
  // The cast fails at first, so the object is handled as a BaseClassA and its sub-selector counts.
  env.FakeAt(AddressOf(guest::script::routine::Class7ABC85D2DynamicCast)).Returns(0);
  env.FakeAt(AddressOf(guest::script::routine::BaseClassADynamicCast)).Does([&](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32; });
  env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Does([&](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32; });
  std::vector<u32> kind_of_asked;
  // Looks only at the type asked for, so with 0xBBBB each sub must end in 0 however well its chain
  // resolved.
  env.FakeAt(core::address::kIsKindOf).Does([&](PPCContext& ctx, u8*) {
    kind_of_asked.push_back(ctx.r3.u32);
    ctx.r3.u64 = ctx.r4.u32 == 0xAAAA ? 1 : 0;
  });
  const u32 expected[] = {o, at4, 0, q4, o28, o32, o36, o};
  for (u8 sub = 0; sub < 8; ++sub) {
    kind_of_asked.clear();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectorAs), Record(3, sub), 0u, 0xAAAAu, 1u), expected[sub])
        << int{sub};
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectorAs), Record(3, sub), 0u, 0xBBBBu, 0u), 0u)
        << "another type, sub " << int{sub};
  }
  // A Class7ABC85D2 names its owner's Class8CCAB06D.
  const u32 typed = Object(kOtherGetter, 0);
  const u32 owner = Object(kOtherGetter, 0);
  g.Write<u32>(typed + 4, owner);
  // Now the cast succeeds, and the result comes from the typed object's +4 word, not from any
  // chain of `o`.
  env.FakeAt(AddressOf(guest::script::routine::Class7ABC85D2DynamicCast)).Returns(typed);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectorAs), Record(7, 7), 0u, 0xAAAAu, 0u), owner);
}

// The record's group handle and the context's must both be live and name the same group. Only then
// is the record's id, 42, looked up in the context.
TEST_F(SelectorAsTest, ContextFormNeedsTheContextsOwnGroup) {
  // Creating the object enters 0x80050 in the handle table, which is what makes that handle live.
  const u32 group = Object(kOtherGetter, 0x80050);
  const u32 context = Object(kOtherGetter, 0);
  g.Write<u32>(context + offsetof(SelectorContext, group_handle), 0x80050);
  const u32 entry = Object(kOtherGetter, 0);
  testing::FakeFunction& find = env.FakeAt(AddressOf(guest::script::routine::IdTableFind)).Returns(entry);
  // Any object passes the type test, so the zeros expected below cannot come from it.
  env.FakeAt(core::address::kIsKindOf).Returns(1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectorAs), Record(7, 0, 0x80050, 42), context, 1u, 0u), entry);
  ASSERT_EQ(find.calls().size(), 1u);
  EXPECT_EQ(find.calls()[0].r[0], context);
  EXPECT_EQ(find.calls()[0].r[1], 42u);
  (void)group;
  struct Case {
    u32 handle, context_group, context;
    std::string what;
  };
  const u32 other_group = 0x90060;
  // This group is live as well, so its case fails on the comparison and not on a stale handle.
  Object(kOtherGetter, other_group);
  // 0x81050 has index 0x1050, an entry the test leaves unfilled, so it names no object on either
  // side.
  const Case cases[] = {{0, 0x80050, context, "no group handle"},
                        {0x81050, 0x80050, context, "stale group handle"},
                        {0x80050, 0x81050, context, "context's group handle stale"},
                        {0x80050, other_group, context, "another group"},
                        {0x80050, 0x80050, 0, "no context"}};
  for (const Case& c : cases) {
    // Written for each case, because an earlier one may have left a different group in the
    // context.
    g.Write<u32>(context + offsetof(SelectorContext, group_handle), c.context_group);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectorAs), Record(7, 0, c.handle, 42), c.context, 1u, 0u), 0u) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::script::flow
