/*
 * These tests run guest routines of the script flow classes on a simulated heap and check type
 * registration, casts, constructors, destructors, assignments, member visits and forwarding calls.
 * A test registers descriptors, lays out objects by hand as words at fixed offsets, replaces the
 * callees with fakes, calls a routine by address and then reads back guest memory and the recorded
 * arguments. Three fixtures build on one another: the first makes types and objects, the second
 * adds records, world objects and the handle table, the third adds the chain from a parameter to
 * an entry. Fakes and title data must be in place before the call that meets them, and a getter's
 * cache word must be cleared before it will register again.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/creator_rows.h"
#include "guest/script/flow/flow.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

// Serves as the type getter of whichever derived class a cast test is working on. Each round
// registers a new class at this address, so objects built on it take the type registered last.
constexpr u32 kDerivedGetter = 0x823FE700;

// Register makes a descriptor and lets a fake getter answer it. ObjectOf makes an object whose
// type query reaches that getter. Together they let a routine under test find an object's class as
// it would in the guest.
class FlowClassesTest : public core::testing::HeapTest {
 protected:
  // A registered class with the given flags under SharedBase (or `parent`),
  // answered by a fake getter at `getter`.
  u32 Register(u32 getter, u32 id, u32 flags, u32 parent = 0) {
    // A parent of 0 stands for SharedBase's descriptor, so the helper cannot be used to register a
    // class without a parent.
    if (parent == 0) parent = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
    // The arguments fill r3 to r10 in order, which puts the id in r5 and the flags in r10. The
    // wrapping fakes further down read exactly these two registers.
    const u32 type = env.Call<u32>(core::address::kRegisterType, 0u, 0u, id, parent, 0u, 0u, 0u, flags);
    // The fake goes in after the registration, so from here on code that asks this getter for its
    // type receives the new descriptor and the getter's own body no longer runs.
    env.FakeAt(getter).Returns(type);
    return type;
  }
  // Builds a bare object: its first word points to a vtable whose slot 0 holds the getter. The
  // rest is left as allocated, and a test fills in the fields it needs.
  u32 ObjectOf(u32 getter) {
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(vtable, getter);
    const u32 object = env.Alloc(96);
    g.Write<u32>(object, vtable);
    return object;
  }
};

// Class143 looks at bit 0 of Class142's flags when it registers. The flags 0, 1, 2 and 5 should
// give 0, 0x10, 0 and 0x10, so 2 and 5 show that the other bits have no influence.
TEST_F(FlowClassesTest, Class143TakesFlag0x10ExactlyWhenClass142IsOdd) {
  // Ids register once, so each round looks at the flags handed to the
  // registration itself.
  PPCFunc* body = env.LinkedBody(core::address::kRegisterType);
  std::vector<std::pair<u32, u32>> registered;  // id, flags
  // Wraps the registration rather than replacing it: the fake notes id and flags, then runs the
  // linked body so that a real descriptor still comes back. The body has to be fetched before the
  // fake takes over the address.
  env.FakeAt(core::address::kRegisterType).Does([&](PPCContext& ctx, u8* b) {
    registered.emplace_back(ctx.r5.u32, ctx.r10.u32);
    body(ctx, b);
  });
  for (const u32 flags : {0u, 1u, 2u, 5u}) {
    // A filled cache would make the getter answer at once without registering, so the word is
    // cleared for each round.
    g.Write<u32>(guest::script::title::kClass143Type, 0);
    // The id follows the flags (1420, 1421, 1422, 1425), which keeps it unique across the rounds.
    Register(AddressOf(guest::script::routine::Class142GetType), 1420 + flags, flags);
    // Register goes through the same wrapped routine, so its own entry is dropped before the
    // getter is watched.
    registered.clear();
    const u32 type = env.Call<u32>(AddressOf(guest::script::routine::Class143GetType));
    ASSERT_NE(type, 0u);
    ASSERT_FALSE(registered.empty());
    // Only the last entry is examined, which leaves room for the getter to register other classes
    // before its own.
    EXPECT_EQ(registered.back().first, 143u);
    EXPECT_EQ(registered.back().second, (flags & 1) ? 0x10u : 0u) << flags;
    EXPECT_EQ(g.Read<u32>(guest::script::title::kClass143Type), type);
    // With the log empty and the cache filled, a second call must give the same descriptor and
    // leave the log empty.
    registered.clear();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Class143GetType)), type);
    EXPECT_TRUE(registered.empty()) << "registered once";
  }
}

// Checks the descriptor a getter leaves behind: id, parent and creator, the cache word that holds
// its address, and the same address on a second call.
TEST_F(FlowClassesTest, GettersRegisterUnderTheirParentOnce) {
  // The first two parents are put behind fake getters, so the expected parent addresses are known
  // before the classes below them register. GameSession's parent comes from its own getter
  // instead.
  const u32 b48 = Register(AddressOf(guest::script::routine::ClassB48D79DFGetType), 0xB48D79DF, 5);
  const u32 c7ab = Register(AddressOf(guest::script::routine::Class7ABC85D2GetType), 0x7ABC85D2, 0);
  struct Case {
    u32 getter, cache, id, parent, creator;
  };
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class129GetType), guest::script::title::kClass129Type, 129, b48, AddressOf(guest::script::routine::Class129Create)},
      {AddressOf(guest::script::routine::Class4FFA0C5BGetType), guest::script::title::kClass4FFA0C5BType, 0x4FFA0C5B, c7ab, AddressOf(guest::script::routine::Class4FFA0C5BCreate)},
      {AddressOf(guest::script::routine::GameSessionGetType), guest::script::title::kGameSessionType, 100,
       env.Call<u32>(AddressOf(guest::core::routine::CoreClassBGetType)), AddressOf(guest::script::routine::GameSessionCreate)},
  };
  for (const Case& c : cases) {
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u);
    // The descriptor is viewed in place in guest memory, so the fields compared are the ones the
    // registration wrote there.
    const auto& record = g.At<core::TypeDescriptor>(type);
    EXPECT_EQ(u32{record.id}, c.id);
    EXPECT_EQ(u32{record.parent}, c.parent) << std::hex << c.getter;
    EXPECT_EQ(u32{record.creator}, c.creator);
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
  }
}

// The flags and both descriptor words are compared as raw numbers, so a change in what GameSession
// hands to its registration shows up here.
TEST_F(FlowClassesTest, GameSessionRegistersWithFlag1AndItsTwoDescriptorWords) {
  const u32 type = env.Call<u32>(AddressOf(guest::script::routine::GameSessionGetType));
  ASSERT_NE(type, 0u);
  const auto& record = g.At<core::TypeDescriptor>(type);
  EXPECT_EQ(u32{record.flags}, 1u);
  EXPECT_EQ(u32{record.word_a}, 0x82017E58u);
  EXPECT_EQ(u32{record.word_b}, 0x82017E54u);
}

// The same rule as for Class143, checked on three more classes that each read the flags of their
// own target. Flags 4 and 5 differ in bit 0 alone, so 4 must give 0 and 5 must give 0x10.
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
  const Case cases[] = {{AddressOf(guest::script::routine::Class139GetType), guest::script::title::kClass139Type, AddressOf(guest::script::routine::ClassB48D79DFGetType), 139},
                        {AddressOf(guest::script::routine::Class679GetType), guest::script::title::kClass679Type, AddressOf(guest::script::routine::Class7ABC85D2GetType), 679},
                        {AddressOf(guest::script::routine::Class141GetType), guest::script::title::kClass141Type, AddressOf(guest::script::routine::Class140GetType), 141}};
  // Counts up across both loops, giving the six registrations the ids 2001 to 2006, since an id
  // can be registered once.
  u32 id = 2000;
  for (const Case& c : cases) {
    for (const u32 flags : {4u, 5u}) {
      // Each class is registered twice, once for each flag value, and that only happens if its
      // cache is emptied first.
      g.Write<u32>(c.cache, 0);
      // Replaces the target's getter answer, so the class under test sees a target with the flags
      // of this round.
      Register(c.target, ++id, flags);
      registered.clear();
      ASSERT_NE(env.Call<u32>(c.getter), 0u);
      ASSERT_FALSE(registered.empty());
      EXPECT_EQ(registered.back(), (std::pair<u32, u32>{c.id, (flags & 1) ? 0x10u : 0u})) << c.id;
    }
  }
}

// A copy needs a source of the right class. The null and the unrelated source are tried first,
// while the destination is still untouched, and the matching source comes last.
TEST_F(FlowClassesTest, Class143CopyFromCopiesOnlyFromAClass143) {
  const u32 type = Register(AddressOf(guest::script::routine::Class143GetType), 143, 0);
  (void)type;
  const u32 unrelated_getter = 0x823FE720;
  Register(unrelated_getter, 7777, 0);
  const u32 self = ObjectOf(AddressOf(guest::script::routine::Class143GetType));
  const u32 source = ObjectOf(AddressOf(guest::script::routine::Class143GetType));
  // The matching source and the unrelated object carry different words, 0x1234 and 0x9999, so the
  // word found in the destination tells which of them was copied.
  g.Write<u8>(source + offsetof(TypedRef, mode), 1);
  g.Write<u32>(source + offsetof(TypedRef, word), 0x1234);
  const u32 other = ObjectOf(unrelated_getter);
  g.Write<u8>(other + offsetof(TypedRef, mode), 1);
  g.Write<u32>(other + offsetof(TypedRef, word), 0x9999);
  env.Call(AddressOf(guest::script::routine::Class143CopyFrom), self, other);
  env.Call(AddressOf(guest::script::routine::Class143CopyFrom), self, 0u);
  // Nothing has written to the destination yet, so both fields must still hold the zeros of fresh
  // memory after the two refused copies.
  EXPECT_EQ(g.Read<u8>(self + offsetof(TypedRef, mode)), 0u);
  EXPECT_EQ(g.Read<u32>(self + offsetof(TypedRef, word)), 0u);
  env.Call(AddressOf(guest::script::routine::Class143CopyFrom), self, source);
  EXPECT_EQ(g.Read<u8>(self + offsetof(TypedRef, mode)), 1u);
  EXPECT_EQ(g.Read<u32>(self + offsetof(TypedRef, word)), 0x1234u);
}

// The rows show how mode is chosen: it becomes 1 when the target's bit 0 is clear or when force is
// set, and 0 otherwise. Target flags 5 with force 0 give 0, the same flags with force 1 give 1,
// and flags 0 with force 0 give 1.
TEST_F(FlowClassesTest, TypedReferenceConstructorsWithForceZeroAndOne) {
  struct Case {
    u32 constructor, flag_method, getter, vtable, target_flags, force;
    u8 mode;
  };
  // A force of 0x100 leaves mode at 0 for an odd target, so only the low byte of that argument
  // counts.
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class139Construct), AddressOf(guest::script::routine::Class139TargetFlag), AddressOf(guest::script::routine::ClassB48D79DFGetType), 0x82017D28, 5, 0, 0},
      {AddressOf(guest::script::routine::Class139Construct), AddressOf(guest::script::routine::Class139TargetFlag), AddressOf(guest::script::routine::ClassB48D79DFGetType), 0x82017D28, 5, 1, 1},
      {AddressOf(guest::script::routine::Class679Construct), AddressOf(guest::script::routine::Class679TargetFlag), AddressOf(guest::script::routine::Class7ABC85D2GetType), 0x82017D70, 0, 0, 1},
      {AddressOf(guest::script::routine::Class679Construct), AddressOf(guest::script::routine::Class679TargetFlag), AddressOf(guest::script::routine::Class7ABC85D2GetType), 0x82017D70, 1, 0x100, 0},
      {AddressOf(guest::script::routine::Class141Construct), AddressOf(guest::script::routine::Class141TargetFlag), AddressOf(guest::script::routine::Class140GetType), 0x82017DB8, 3, 0, 0},
      {AddressOf(guest::script::routine::Class141Construct), AddressOf(guest::script::routine::Class141TargetFlag), AddressOf(guest::script::routine::Class140GetType), 0x82017DB8, 2, 1, 1},
  };
  u32 id = 1000;
  for (const Case& c : cases) {
    // The target is registered anew for each row because the constructor reads its flags through
    // the getter.
    Register(c.getter, ++id, c.target_flags);
    const u32 memory = env.Alloc(16);
    // Starts the last word as all ones instead of the zero of fresh memory, so a zero found there
    // later must have been written.
    g.Write<u32>(memory + 12, 0xFFFFFFFF);
    // The constructor answers the address it was given, and its second argument ends up in the
    // owner field.
    EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x4444u, c.force), memory);
    EXPECT_EQ(g.Read<u32>(memory), c.vtable);
    EXPECT_EQ(g.Read<u32>(memory + offsetof(TypedRef, owner)), 0x4444u);
    EXPECT_EQ(g.Read<u8>(memory + offsetof(TypedRef, mode)), c.mode) << std::hex << c.constructor << " " << c.target_flags;
    EXPECT_EQ(g.Read<u32>(memory + offsetof(TypedRef, word)), 0u);
    // The flag method reports the target's bit 0 and ignores force: the row with flags 5 and force
    // 1 has mode 1 and still answers 1.
    EXPECT_EQ(env.Call<u32>(c.flag_method, memory), c.target_flags & 1) << std::hex << c.flag_method;
  }
}

// When the allocator answers 0, a creator must answer 0 too and must not run a constructor on the
// null address.
TEST_F(FlowClassesTest, CreatorsWithAFailingAllocatorWriteNothing) {
  const u32 arena = env.Alloc(64);
  const u32 vtable = env.Alloc(64);
  // The allocator is found by a chain: heap to arena, arena to vtable, vtable to the allocation
  // slot. The next lines build that chain with a slot that answers 0.
  env.FakeAt(0x823FE710).Returns(0);
  g.Write<u32>(vtable + 4 * classes::kArenaAllocSlot, 0x823FE710);
  g.Write<u32>(arena, vtable);
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + classes::kHeapArenaOffset, arena);
  for (const u32 creator : {AddressOf(guest::script::routine::Class143Create), AddressOf(guest::script::routine::Class129Create), AddressOf(guest::script::routine::Class4FFA0C5BCreate),
                            AddressOf(guest::script::routine::GameSessionCreate), 0x822460B8u, 0x82246198u, 0x82246278u}) {
    // The constructors are faked together in every round, not just the one that belongs to the
    // creator, so a call to a wrong one is noticed as well.
    testing::FakeFunction* constructors[] = {
        &env.FakeAt(AddressOf(guest::script::routine::Class143Construct)), &env.FakeAt(AddressOf(guest::script::routine::Class129Construct)),
        &env.FakeAt(AddressOf(guest::script::routine::FocusHostConstruct)), &env.FakeAt(AddressOf(guest::app::routine::ConstructGameSession)),
        &env.FakeAt(AddressOf(guest::script::routine::Class139Construct)), &env.FakeAt(AddressOf(guest::script::routine::Class679Construct)),
        &env.FakeAt(AddressOf(guest::script::routine::Class141Construct))};
    EXPECT_EQ(env.Call<u32>(creator, heap, 0x4444u), 0u);
    for (auto* c : constructors) EXPECT_TRUE(c->calls().empty()) << std::hex << creator;
  }
}

// Fixes the four outcomes of a cast: null gives 0, an unrelated class gives 0, and an object of
// the class or of a class derived from it gives back its own address.
TEST_F(FlowClassesTest, CastsOfNullUnrelatedExactAndDerivedObjects) {
  struct Case {
    u32 cast, getter, id;
  };
  const Case cases[] = {
      {AddressOf(guest::script::routine::ClassB48D79DFDynamicCast), AddressOf(guest::script::routine::ClassB48D79DFGetType), 0xB48D79DF},
      {AddressOf(guest::script::routine::Class502DynamicCast), AddressOf(guest::script::routine::Class502GetType), 502},
      {AddressOf(guest::script::routine::Class435DynamicCast), AddressOf(guest::script::routine::Class435GetType), 435},
      {AddressOf(guest::script::routine::Class6B1A8F96DynamicCast), AddressOf(guest::script::routine::Class6B1A8F96GetType), 0x6B1A8F96},
      {AddressOf(guest::script::routine::Class140DynamicCast), AddressOf(guest::script::routine::Class140GetType), 140},
      {AddressOf(guest::script::routine::Class582DynamicCast), AddressOf(guest::script::routine::Class582GetType), 582},
      {AddressOf(guest::script::routine::Class7ABC85D2DynamicCast), AddressOf(guest::script::routine::Class7ABC85D2GetType), 0x7ABC85D2},
  };
  const u32 unrelated_getter = 0x823FE720;
  // Class 7777 sits directly under SharedBase, so its parent chain meets none of the classes being
  // cast to.
  Register(unrelated_getter, 7777, 0);
  const u32 unrelated = ObjectOf(unrelated_getter);
  for (const Case& c : cases) {
    const u32 type = Register(c.getter, c.id, 0);
    // The derived class names the tested class as its parent, so the last check below passes only
    // if the cast climbs from the object's own type to that parent.
    Register(kDerivedGetter, c.id + 1, 0, type);
    const u32 exact = ObjectOf(c.getter);
    const u32 derived = ObjectOf(kDerivedGetter);
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u);
    EXPECT_EQ(env.Call<u32>(c.cast, unrelated), 0u) << std::hex << c.cast;
    EXPECT_EQ(env.Call<u32>(c.cast, exact), exact) << std::hex << c.cast;
    EXPECT_EQ(env.Call<u32>(c.cast, derived), derived) << std::hex << c.cast;
  }
}

// The routine at 0x82240C40 checks the source's class before it hands over to the copy routine.
// For an unrelated or null source it must answer 0 and not reach the copy.
TEST_F(FlowClassesTest, TypedSetOfAnotherClassCopiesNothing) {
  Register(AddressOf(guest::script::routine::Class140GetType), 140, 0);
  const u32 unrelated_getter = 0x823FE720;
  Register(unrelated_getter, 7777, 0);
  // The fake answers 1, which sets an answer that came from the copy apart from the 0 of a
  // refusal.
  testing::FakeFunction& copy = env.FakeAt(0x8222C3F0).Returns(1);
  const u32 self = ObjectOf(AddressOf(guest::script::routine::Class140GetType));
  const u32 source = ObjectOf(AddressOf(guest::script::routine::Class140GetType));
  EXPECT_EQ(env.Call<u32>(0x82240C40, self, ObjectOf(unrelated_getter)), 0u);
  EXPECT_EQ(env.Call<u32>(0x82240C40, self, 0u), 0u);
  EXPECT_TRUE(copy.calls().empty());
  // With a matching source both objects are passed on unchanged and the copy's answer comes back
  // as the result.
  EXPECT_EQ(env.Call<u32>(0x82240C40, self, source), 1u);
  ASSERT_EQ(copy.calls().size(), 1u);
  EXPECT_EQ(copy.calls()[0].r[0], self);
  EXPECT_EQ(copy.calls()[0].r[1], source);
}

// The set copies the word at +8 itself and leaves the part from +12 on to CopyRecordAt12. That
// helper is faked, so only the addresses it gets and the passing on of its answer 7 are checked.
TEST_F(FlowClassesTest, Class582SetCopiesWordAndRecord) {
  Register(AddressOf(guest::script::routine::Class582GetType), 582, 0);
  testing::FakeFunction& record = env.FakeAt(AddressOf(guest::script::routine::CopyRecordAt12)).Returns(7);
  const u32 self = ObjectOf(AddressOf(guest::script::routine::Class582GetType));
  const u32 source = ObjectOf(AddressOf(guest::script::routine::Class582GetType));
  g.Write<u32>(source + 8, 0x1234);
  EXPECT_EQ(env.Call<u32>(0x82241980, self, source), 7u);
  EXPECT_EQ(g.Read<u32>(self + 8), 0x1234u);
  ASSERT_EQ(record.calls().size(), 1u);
  // The helper receives the addresses of the inner records, object plus 12 on both sides, not the
  // objects themselves.
  EXPECT_EQ(record.calls()[0].r[0], self + 12);
  EXPECT_EQ(record.calls()[0].r[1], source + 12);
}

// Each forwarder keeps its first argument, puts 0 in second place and replaces the object by the
// word at +160. For an object holding 0xABCD there, the target sees (0x5555, 0, 0xABCD).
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

// ---------------------------------------------------------------------------
// The parameter records.

class ParameterRecordTest : public FlowClassesTest {
 protected:
  // The title's default float is set to a nonzero value on purpose. A field loaded from it then
  // reads 2.5 and can be told from a field that the constructor stores as plain 0.
  static constexpr float kDefault = 2.5f;
  // Plants the title constants the record constructors load and replaces the SharedBase cast, so
  // world objects need no registered type of their own.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.PutTitle<float>(guest::script::title::kClass513Default, 7.25f);
    // The cast succeeds just for addresses entered in the shared set and answers 0 for the others.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = shared.count(ctx.r3.u32) ? ctx.r3.u32 : 0;
    });
  }
  // A record's memory with garbage in it, so that every written field shows.
  u32 Memory(u32 size = 272) {
    const u32 memory = env.Alloc(size);
    // Fills whole words, so the size has to be a multiple of 4. The assignment test depends on
    // this pattern when it works out which byte an untouched offset must hold.
    for (u32 at = 0; at < size; at += 4) g.Write<u32>(memory + at, 0xDEADBEEF);
    return memory;
  }
  // A world object under `handle`, live in the handle table, whose slot 9
  // and slot 11 are the given fakes.
  u32 WorldObject(u32 handle, u32 category, testing::FakeFunction* slot11 = nullptr,
                  testing::FakeFunction* slot9 = nullptr) {
    const u32 vtable = env.Alloc(64);
    // Slots are 4 bytes wide, so slot 9 is at +36 and slot 11 at +44. A slot without a fake keeps
    // the zero of fresh memory.
    if (slot9) g.Write<u32>(vtable + 36, slot9->address());
    if (slot11) g.Write<u32>(vtable + 44, slot11->address());
    const u32 object = env.Alloc(128);
    g.Write<u32>(object, vtable);
    // A visit compares this word with its mask to decide between reporting the object and
    // descending into it.
    g.Write<u32>(object + 56, category);
    // The object carries its full handle. A handle whose table entry leads to an object with a
    // different value here counts as stale.
    g.Write<u32>(object + 68, handle);
    // The low 16 bits of the handle pick the table entry, so 0x10001 goes to entry 1. Handle 0
    // means the object is in no table and can be reached only by its address.
    if (handle != 0) g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    // Without this entry the faked SharedBase cast would answer 0 for the object.
    shared.insert(object);
    return object;
  }
  // A counted array of words; the count word may carry flag bits.
  u32 CountedArray(std::initializer_list<u32> words, u32 flag_bits = 0) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    // The count sits in the word before the elements. Four elements with the flag bits 0xC0000000
    // store 0xC0000004, so a reader has to mask the flags off before it counts.
    g.Write<u32>(block, static_cast<u32>(words.size()) | flag_bits);
    u32 i = 0;
    for (const u32 w : words) g.Write<u32>(block + 4 + 4 * i++, w);
    // The array's address is that of its first element, so the count is found at address minus 4.
    // This is the value a record member holds.
    return block + 4;
  }
  // Guest addresses that the faked SharedBase cast accepts. WorldObject adds to it and nothing
  // removes an entry during a test.
  std::set<u32> shared;
};

// Runs each constructor over garbage, so a listed field that is not written keeps the fill and
// does not match. The base constructor is faked, so what the record holds afterwards comes from
// the constructor under test.
TEST_F(ParameterRecordTest, ConstructorsSetTheirTableAndMembers) {
  // The floats are compared as bit patterns because fields are read back as plain integers of
  // their size.
  const u32 d = std::bit_cast<u32>(kDefault), c513 = std::bit_cast<u32>(7.25f);
  struct Field {
    u32 offset, size, value;  // value ~0: the record's own address, ~1: that | 1
  };
  struct Case {
    u32 constructor, vtable;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {AddressOf(guest::script::routine::ConstructClass133), 0x82017588, {{192, 4, d}, {196, 4, d}}},
      {AddressOf(guest::script::routine::ConstructClass134), 0x82017E90, {{192, 4, d}, {196, 4, d}, {208, 4, 0}, {212, 4, ~1u}}},
      {AddressOf(guest::script::routine::ConstructClass513), 0x82017F48, {{192, 4, 0}, {196, 4, 0}, {200, 4, c513}, {204, 4, c513}}},
      {AddressOf(guest::script::routine::ConstructClass6111CCDB), 0x82017F90, {{192, 4, 0}, {196, 4, 0}, {200, 4, ~0u}}},
      {AddressOf(guest::script::routine::ConstructClass512), 0x82017FD8,
       {{192, 2, 0}, {194, 1, 4}, {196, 4, 0}, {200, 4, 0}, {204, 4, 0}, {208, 2, 0}, {210, 1, 0}, {211, 1, 0},
        {212, 4, 0}, {216, 4, 0}, {220, 4, d}, {224, 4, d}, {228, 4, d}, {232, 4, d}}},
      {AddressOf(guest::script::routine::ConstructHandleParam), 0x820180B8,
       {{192, 4, d}, {196, 4, d}, {208, 4, 0}, {212, 4, d}, {216, 4, d}, {220, 4, d}, {224, 4, d}, {228, 4, d},
        {232, 4, d}, {236, 4, 0}}},
  };
  // The fake leaves the record alone, so the table word found later was stored by the derived
  // constructor.
  testing::FakeFunction& base = env.FakeAt(AddressOf(guest::script::routine::CompositeRecordConstruct));
  for (const Case& c : cases) {
    const u32 memory = Memory();
    // The fake's call log grows over the rows, so each row compares against the count before its
    // own call and expects exactly one more.
    const size_t before = base.calls().size();
    EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x4444u), memory);
    ASSERT_EQ(base.calls().size(), before + 1) << std::hex << c.constructor;
    EXPECT_EQ(base.calls().back().r[0], memory);
    EXPECT_EQ(base.calls().back().r[1], 0x4444u) << "the base part takes the owner";
    EXPECT_EQ(g.Read<u32>(memory), c.vtable) << std::hex << c.constructor;
    for (const Field& f : c.fields) {
      // Two marker values stand for results that depend on where the record lies: ~0 becomes its
      // address and ~1 its address with bit 0 set, which is how Class134 marks a borrowed slot at
      // +212.
      const u32 want = f.value == ~0u ? memory : f.value == ~1u ? (memory | 1) : f.value;
      // Reads just the field's own width. In Class512 the halfword at +192 is 0 while the byte
      // next to it at +194 is 4, and a wider read would mix them.
      const u32 got = f.size == 4 ? g.Read<u32>(memory + f.offset)
                      : f.size == 2 ? g.Read<u16>(memory + f.offset)
                                    : g.Read<u8>(memory + f.offset);
      EXPECT_EQ(got, want) << std::hex << c.constructor << " +" << std::dec << f.offset;
    }
  }
}

// Covers two constructors built on Class512. One stores half the tick count at +244, the other
// stores the timebase frequency and the two periods.
TEST_F(ParameterRecordTest, DerivedClass512ConstructorsHalveTowardZeroAndReadTheTickRate) {
  env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 60);
  env.PutTitle<float>(guest::script::title::kPeriodA, 0.75f);
  env.PutTitle<float>(guest::core::title::kPeriodB, -3.0f);
  // Halving rounds toward zero: -7 gives -3 and -1 gives 0, where an arithmetic shift would give
  // -4 and -1. The two extremes check that the halving does not overflow.
  for (const auto& [ticks, half] : {std::pair{-7, -3}, std::pair{7, 3}, std::pair{-1, 0},
                                    std::pair{INT32_MIN, INT32_MIN / 2}, std::pair{INT32_MAX, INT32_MAX / 2}}) {
    env.PutTitle<s32>(guest::script::title::kTickCount, ticks);
    const u32 memory = Memory();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ConstructHalfTickParam), memory, 0u), memory);
    // The record ends up with the derived table, although the Class512 part was built in the same
    // call.
    EXPECT_EQ(g.Read<u32>(memory), 0x820181A8u);
    EXPECT_EQ(g.Read<u8>(memory + 194), 4u) << "the Class512 part is built first";
    EXPECT_EQ(g.Read<u32>(memory + 240), 0u);
    EXPECT_EQ(g.Read<s32>(memory + 244), half) << ticks;
  }
  // A second record with fresh garbage for the other constructor, so that nothing written by the
  // rounds above can pass for its work.
  const u32 memory = Memory();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ConstructTickRateParam), memory, 0u), memory);
  EXPECT_EQ(g.Read<u32>(memory), 0x82018208u);
  // This default belongs to the Class512 part, so it shows that the shared construction ran here
  // as well.
  EXPECT_EQ(g.Read<u32>(memory + 220), std::bit_cast<u32>(kDefault));
  // The frequency is stored whole as an integer, 60 as planted above, with no halving as in the
  // other constructor.
  EXPECT_EQ(g.Read<u32>(memory + 244), 60u);
  EXPECT_EQ(g.Read<u32>(memory + 248), 32u);
  EXPECT_EQ(g.Read<float>(memory + 252), 0.75f);
  EXPECT_EQ(g.Read<float>(memory + 256), -3.0f);
}

// A new Class134 record holds its own address with bit 0 set at +212. The destructor must read
// that bit as borrowed, because deleting through the slot would delete the record that is already
// being destroyed.
TEST_F(ParameterRecordTest, FreshClass134DestroyedDoesNotDeleteItselfThroughItsSlot) {
  testing::FakeFunction& base = env.FakeAt(AddressOf(guest::script::routine::ElementWithArrayDestroy));
  testing::FakeFunction& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  testing::FakeFunction& self_delete = env.AddFake("Class134 slot 9");
  // The record's title table gets a fake in slot 9, so an attempt by the record to delete itself
  // would be logged there.
  env.PutTitleVtable(0x82017E90, {0, 0, 0, 0, 0, 0, 0, 0, 0, self_delete.address()});
  for (const u32 flags : {0u, 1u}) {
    const u32 record = env.Call<u32>(AddressOf(guest::script::routine::ConstructClass134), Memory(), 0u);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Class134Destroy), record, flags), record);
    EXPECT_TRUE(self_delete.calls().empty());
    EXPECT_EQ(g.Read<u32>(record + 212), record | 1) << "a borrowed slot stays as it is";
    ASSERT_FALSE(base.calls().empty());
    EXPECT_EQ(base.calls().back().r[0], record);
    // The log is shared by both rounds: no call after flags 0 and one in total after flags 1, so
    // the count equals the flags value.
    EXPECT_EQ(free.calls().size(), flags) << "freed only with bit 0";
  }
  // An owned object at +212 is deleted through its slot 9.
  testing::FakeFunction& owned_delete = env.AddFake("owned slot 9");
  // Handle 0 keeps this object out of the handle table, so the destructor can reach it only
  // through the slot.
  const u32 owned = WorldObject(0, 0, nullptr, &owned_delete);
  const u32 record = env.Call<u32>(AddressOf(guest::script::routine::ConstructClass134), Memory(), 0u);
  // A plain address has bit 0 clear, which marks the object as owned by the record.
  g.Write<u32>(record + 212, owned);
  env.Call(AddressOf(guest::script::routine::Class134Destroy), record, 0u);
  ASSERT_EQ(owned_delete.calls().size(), 1u);
  EXPECT_EQ(owned_delete.calls()[0].r[0], owned);
  // Only bit 0 of the flags handed to slot 9 is checked, the bit that asks for the memory to be
  // freed as well.
  EXPECT_EQ(owned_delete.calls()[0].r[1] & 1, 1u);
}

// Members must go before the base part, and the memory must be freed last. The fakes write a
// common log, so the order across different routines can be compared.
TEST_F(ParameterRecordTest, DestructorsReleaseTheirArraysBeforeTheBase) {
  std::vector<std::pair<char, u32>> order;
  auto track = [&](u32 at, char tag) {
    // The tag is captured by value because it is a parameter of the helper and is gone by the time
    // the fake runs.
    env.FakeAt(at).Does([&order, tag](PPCContext& ctx, u8*) { order.emplace_back(tag, ctx.r3.u32); });
  };
  track(AddressOf(guest::core::routine::DeleteOwnedPtrArray), 'D');
  track(AddressOf(guest::core::routine::FreeCountedArray), 'F');
  track(AddressOf(guest::script::routine::ElementWithArrayDestroy), 'B');
  track(AddressOf(guest::objects::routine::ObjectFree), 'O');
  // Garbage is enough for this record, since the faked helpers receive addresses and do not follow
  // the members.
  const u32 record = Memory();
  env.Call(AddressOf(guest::script::routine::Class6111CCDBDestroy), record, 1u);
  EXPECT_EQ(order, (std::vector<std::pair<char, u32>>{{'D', record + 196}, {'B', record}, {'O', record}}));
  order.clear();
  // Flags 2 leave bit 0 clear, so no free is expected. The two arrays are released from the higher
  // offset to the lower, +216 before +212.
  env.Call(AddressOf(guest::script::routine::Class512Destroy), record, 2u);
  EXPECT_EQ(order, (std::vector<std::pair<char, u32>>{{'F', record + 216}, {'F', record + 212}, {'B', record}}));
}

// Assignment is checked byte by byte: copied bytes must match the source, kept bytes must still
// show the destination's fill, and array members must go through PointerArrayAssign.
TEST_F(ParameterRecordTest, AssignmentsCopyTheBaseThenTheirMembers) {
  std::vector<std::pair<u32, u32>> pointer_arrays;
  env.FakeAt(AddressOf(guest::script::routine::PointerArrayAssign)).Does([&](PPCContext& ctx, u8*) {
    pointer_arrays.emplace_back(ctx.r3.u32, ctx.r4.u32);
  });
  testing::FakeFunction& composite = env.FakeAt(AddressOf(guest::script::routine::CompositeRecordAssign));
  struct Case {
    u32 assign;
    std::vector<u32> copied;    // bytes copied from the source
    std::vector<u32> kept;      // bytes the destination keeps
    std::vector<u32> arrays;    // PointerArray::Assign member offsets
  };
  // Lists the plain bytes of Class512: 192 to 211 without 195, then 220 to 235. The gap from 212
  // to 219 holds the two array members, which are assigned by a routine and not copied as words.
  std::vector<u32> all512;
  for (u32 at = 192; at < 212; ++at) {
    if (at != 195) all512.push_back(at);  // +195 is padding
  }
  for (u32 at = 220; at < 236; ++at) all512.push_back(at);
  // The rows other than Class512 pick sample bytes, mostly the edges of a field, such as 192 and
  // 195 for one word.
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class513Assign), {192, 195, 196, 199, 200, 204, 207}, {208}, {}},
      {AddressOf(guest::script::routine::Class512Assign), all512, {195, 212, 216, 236}, {212, 216}},
      {AddressOf(guest::script::routine::HandleParamAssign), {192, 196, 208, 212, 232, 236, 239}, {200, 204}, {}},
  };
  for (const Case& c : cases) {
    const u32 to = Memory(), from = Memory();
    // Each source byte holds the low byte of its own offset, so the byte at +200 is 200 and a copy
    // from a wrong place gives a wrong number.
    for (u32 at = 192; at < 272; ++at) g.Write<u8>(from + at, static_cast<u8>(at));
    pointer_arrays.clear();
    const size_t before = composite.calls().size();
    EXPECT_EQ(env.Call<u32>(c.assign, to, from), to);
    ASSERT_EQ(composite.calls().size(), before + 1);
    EXPECT_EQ(composite.calls().back().r[0], to);
    EXPECT_EQ(composite.calls().back().r[1], from);
    for (const u32 at : c.copied) EXPECT_EQ(g.Read<u8>(to + at), static_cast<u8>(at)) << std::hex << c.assign << " +" << std::dec << at;
    // Works out the fill byte for an offset in big-endian order. For +212 the remainder is 0, the
    // shift 24 and the byte 0xDE; for +195 the remainder is 3, the shift 0 and the byte 0xEF.
    for (const u32 at : c.kept) EXPECT_EQ(g.Read<u8>(to + at), static_cast<u8>(0xDEADBEEFu >> (24 - 8 * (at % 4)))) << std::hex << c.assign << " +" << std::dec << at;
    std::vector<std::pair<u32, u32>> want;
    // Arrays are expected in the order of the list, each as the address of the member in the
    // destination and in the source.
    for (const u32 at : c.arrays) want.emplace_back(to + at, from + at);
    EXPECT_EQ(pointer_arrays, want);
  }
}

// The constructor stores the record's own address at +200. Assignment must leave that word alone,
// since a copied one would make the destination point into the source.
TEST_F(ParameterRecordTest, Class6111CCDBAssignmentKeepsTheDestinationsSelfPointer) {
  env.FakeAt(AddressOf(guest::script::routine::CompositeRecordAssign));
  const u32 to = env.Call<u32>(AddressOf(guest::script::routine::ConstructClass6111CCDB), Memory(), 0u);
  const u32 from = env.Call<u32>(AddressOf(guest::script::routine::ConstructClass6111CCDB), Memory(), 0u);
  // A value that both records do not share after construction, so its arrival in the destination
  // shows that the word at +192 is copied.
  g.Write<u32>(from + 192, 0x00030007);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Class6111CCDBAssign), to, from), to);
  EXPECT_EQ(g.Read<u32>(to + 192), 0x00030007u);
  EXPECT_EQ(g.Read<u32>(to + 200), to);
  EXPECT_EQ(g.Read<u32>(to + 196), 0u) << "an empty source array copies as empty";
}

// The Class512 part is faked, which leaves the five words from +240 to +256 as the wide record's
// own share. The word at +260 must keep its fill, which marks the end of the copy.
TEST_F(ParameterRecordTest, WideAssignmentRunsClass512AssignFirst) {
  testing::FakeFunction& base = env.FakeAt(AddressOf(guest::script::routine::Class512Assign));
  const u32 to = Memory(), from = Memory();
  for (u32 at = 240; at < 260; at += 4) g.Write<u32>(from + at, at);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::WideParamAssign), to, from), to);
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[0], to);
  for (u32 at = 240; at < 260; at += 4) EXPECT_EQ(g.Read<u32>(to + at), at);
  EXPECT_EQ(g.Read<u32>(to + 260), 0xDEADBEEFu);
}

// What a visit did: callbacks (record, object, user) and descents into
// members (object, mask, parent, callback, user, extra).
struct VisitLog {
  std::vector<std::array<u32, 3>> reported;
  std::vector<std::array<u32, 6>> entered;
};

// A visit resolves each handle member. If the object's category shares a bit with the mask, the
// callback gets it; otherwise the visit goes on through the object's slot 11. Null and stale
// handles are passed over.
TEST_F(ParameterRecordTest, VisitsReportMatchingMembersAndDescendIntoOthers) {
  VisitLog log;
  testing::FakeFunction& callback = env.AddFake("callback").Does([&](PPCContext& ctx, u8*) {
    log.reported.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32});
  });
  testing::FakeFunction& descend = env.AddFake("slot 11").Does([&](PPCContext& ctx, u8*) {
    log.entered.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32});
  });
  testing::FakeFunction& base_visit = env.FakeAt(AddressOf(guest::script::routine::ElementDefinitionVisitMembers));
  // Category 0x00100000 has a bit in common with this mask and is reported. Category 0x00400000
  // has none and is entered.
  constexpr u32 kMask = 0x00300000;
  // Handles count up from 0x10001, so each object gets its own table entry: 1, 2, 3 and so on.
  u32 next_handle = 0x10001;
  auto matching = [&] { return WorldObject(next_handle++, 0x00100000, &descend); };
  auto other = [&] { return WorldObject(next_handle++, 0x00400000, &descend); };
  auto stale = [&] {
    const u32 object = WorldObject(next_handle++, 0x00100000, &descend);
    // Changes the object's own handle while the table entry still leads to it. The entry is found,
    // but the comparison of handles fails, and that is what makes the handle stale.
    g.Write<u32>(object + 68, 0x7777);
    // The object no longer holds the handle it was made with, so the helper returns it from the
    // counter, after checking that the table entry really leads to this object.
    return g.Read<u32>(guest::core::title::kHandleTable + 4 * ((next_handle - 1) & 0xFFFF)) == object ? next_handle - 1 : 0;
  };
  // Reads the handle from the object itself, which works for live objects but not for one made by
  // stale.
  auto handle_of = [&](u32 object) { return g.Read<u32>(object + 68); };

  // Class512: +200, +196, then the array at +216 (count word with flag bits).
  const u32 m1 = matching(), o1 = other(), m2 = matching(), o2 = other();
  const u32 record = Memory();
  g.Write<u32>(record + 196, handle_of(o1));
  g.Write<u32>(record + 200, handle_of(m1));
  // This array is not part of the walk. Its element m2 is also in the array at +216, so a visit
  // that went through both would report m2 twice.
  g.Write<u32>(record + 212, CountedArray({handle_of(m2)}));
  // Mixes the four kinds of element behind a count word of 0xC0000004: a match, a null, a stale
  // handle and an object to enter.
  g.Write<u32>(record + 216, CountedArray({handle_of(m2), 0, stale(), handle_of(o2)}, 0xC0000000));
  env.Call(AddressOf(guest::script::routine::VisitClass512), record, kMask, 0x5555u, callback.address(), 0x11u, 0x22u);
  ASSERT_EQ(base_visit.calls().size(), 1u);
  EXPECT_EQ(base_visit.calls()[0].r[0], record);
  EXPECT_EQ(base_visit.calls()[0].r[1], kMask);
  // The expected order is the order of the walk: m1 from +200 first, then m2 from the array at
  // +216.
  EXPECT_EQ(log.reported,
            (std::vector<std::array<u32, 3>>{{record, m1, 0x11}, {record, m2, 0x11}}));
  // Members are given the record as their parent, not the 0x5555 that the record itself was called
  // with. Mask, callback, user word and extra word go through unchanged.
  EXPECT_EQ(log.entered, (std::vector<std::array<u32, 6>>{{o1, kMask, record, callback.address(), 0x11, 0x22},
                                                          {o2, kMask, record, callback.address(), 0x11, 0x22}}));

  // A zero callback skips a matching member and goes on; others are entered.
  log = {};
  env.Call(AddressOf(guest::script::routine::VisitClass512), record, kMask, 0u, 0u, 0x11u, 0x22u);
  EXPECT_TRUE(log.reported.empty());
  EXPECT_EQ(log.entered.size(), 2u);

  // The handle members of the other records, stale ones skipped.
  struct Case {
    u32 visit;
    std::vector<std::pair<u32, u32>> handles;  // offset, handle
    u32 base;
  };
  const u32 m3 = matching(), o3 = other();
  const u32 stale_handle = stale();
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class513Visit), {{196, handle_of(m3)}}, AddressOf(guest::script::routine::ElementDefinitionVisitMembers)},
      {AddressOf(guest::script::routine::Class6111CCDBVisit), {{192, handle_of(o3)}}, AddressOf(guest::script::routine::ElementDefinitionVisitMembers)},
      {AddressOf(guest::script::routine::HandleParamVisit), {{236, stale_handle}}, AddressOf(guest::script::routine::ElementDefinitionVisitMembers)},
      {AddressOf(guest::script::routine::HandleParamVisit), {{236, handle_of(m3)}}, AddressOf(guest::script::routine::ElementDefinitionVisitMembers)},
      {AddressOf(guest::script::routine::WideParamVisit), {{240, stale_handle}}, AddressOf(guest::script::routine::VisitClass512)},
      {AddressOf(guest::script::routine::WideParamVisit), {{240, handle_of(o3)}}, AddressOf(guest::script::routine::VisitClass512)},
  };
  // Faked only now, because the calls above needed the real Class512 visit. From here on it stands
  // for the base part of the wide record.
  testing::FakeFunction& class512_visit = env.FakeAt(AddressOf(guest::script::routine::VisitClass512));
  for (const Case& c : cases) {
    log = {};
    const u32 r = Memory();
    // The garbage fill would be read as handles, so the member area is cleared and only the one
    // handle of the row is set.
    for (u32 at = 192; at < 272; at += 4) g.Write<u32>(r + at, 0);
    for (const auto& [offset, handle] : c.handles) g.Write<u32>(r + offset, handle);
    testing::FakeFunction& base = c.base == AddressOf(guest::script::routine::VisitClass512) ? class512_visit : base_visit;
    const size_t before = base.calls().size();
    env.Call(c.visit, r, kMask, 0u, callback.address(), 0x11u, 0x22u);
    EXPECT_EQ(base.calls().size(), before + 1) << std::hex << c.visit;
    const u32 handle = c.handles[0].second;
    // The stale handle is known to lead nowhere. The others are resolved through the table and
    // then compared with m3 to choose the expected outcome.
    const u32 target = handle == stale_handle ? 0 : LiveObject(g, handle);
    if (target == 0) {
      EXPECT_TRUE(log.reported.empty() && log.entered.empty()) << "stale handle skipped " << std::hex << c.visit;
    } else if (target == m3) {
      EXPECT_EQ(log.reported, (std::vector<std::array<u32, 3>>{{r, m3, 0x11}})) << std::hex << c.visit;
    } else {
      ASSERT_EQ(log.entered.size(), 1u) << std::hex << c.visit;
      EXPECT_EQ(log.entered[0][0], target);
    }
  }
}

// The slot at +212 counts as a member only while bit 0 is clear. A new record refers to itself
// there with the bit set, and following it would bring the visit back to the same record.
TEST_F(ParameterRecordTest, Class134VisitsItsSlotOnlyWhenOwned) {
  testing::FakeFunction& descend = env.AddFake("slot 11");
  env.FakeAt(AddressOf(guest::script::routine::ElementDefinitionVisitMembers));
  const u32 record = env.Call<u32>(AddressOf(guest::script::routine::ConstructClass134), Memory(), 0u);
  env.Call(AddressOf(guest::script::routine::Class134Visit), record, 0xFFF00000u, 0u, 0u, 0u, 0u);
  EXPECT_TRUE(descend.calls().empty()) << "the borrowed self-reference is no member";
  // Category 0 shares no bit with any mask, so the object is entered through slot 11 even under
  // the wide mask used here.
  const u32 owned = WorldObject(0, 0, &descend);
  g.Write<u32>(record + 212, owned);
  env.Call(AddressOf(guest::script::routine::Class134Visit), record, 0xFFF00000u, 0u, 0u, 0u, 0u);
  ASSERT_EQ(descend.calls().size(), 1u);
  EXPECT_EQ(descend.calls()[0].r[0], owned);
}

// Checks id, parent and creator of the record classes. Their parents are a family class behind a
// fake getter, Class132 through its own getter, and Class133 for the rows with parent 0.
TEST_F(ParameterRecordTest, GettersRegisterUnderTheirParents) {
  const u32 family = Register(AddressOf(guest::script::routine::Class6B1A8F96GetType), 0x6B1A8F96, 0);
  const u32 class132 = env.Call<u32>(AddressOf(guest::script::routine::Class132GetType));
  ASSERT_NE(class132, 0u);
  struct Case {
    u32 getter, id, creator, name;
    u32 parent;  // 0: Class133's descriptor
  };
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class7F6A2594GetType), 0x7F6A2594, 0x82242968, 0x82017E7C, family},
      {AddressOf(guest::script::routine::ClassD908849FGetType), 0xD908849F, 0x82242C80, 0x82017EE8, family},
      {AddressOf(guest::script::routine::Class133GetType), 133, 0x822463A0, 0x82018068, class132},
      {AddressOf(guest::script::routine::Class6111CCDBGetType), 0x6111CCDB, 0x82246478, 0x82018088, class132},
      {AddressOf(guest::script::routine::Class512GetType), 512, 0x822465F0, 0x820180A8, class132},
      {AddressOf(guest::script::routine::Class513GetType), 513, 0x822484A0, 0x82018108, class132},
      {AddressOf(guest::script::routine::Class134GetType), 134, 0x82248888, 0x820181F8, 0},
      {AddressOf(guest::script::routine::Class617A8A92GetType), 0x617A8A92, 0x82248E60, 0x8201825C, 0},
  };
  // Class133 is also one of the rows. Its descriptor is fetched beforehand because the two rows
  // that derive from it are compared with its address.
  const u32 class133 = env.Call<u32>(AddressOf(guest::script::routine::Class133GetType));
  for (const Case& c : cases) {
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u) << std::hex << c.getter;
    const auto& record = g.At<core::TypeDescriptor>(type);
    EXPECT_EQ(u32{record.id}, c.id);
    EXPECT_EQ(u32{record.parent}, c.parent != 0 ? c.parent : class133) << std::hex << c.getter;
    EXPECT_EQ(u32{record.creator}, c.creator);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
  }
  // The type thunks answer their getter's descriptor.
  for (const auto& [thunk, getter] : {std::pair{0x82242D60u, AddressOf(guest::script::routine::ClassD908849FGetType)},
                                      std::pair{0x822485B8u, AddressOf(guest::script::routine::Class7F6A2594GetType)}}) {
    EXPECT_EQ(env.Call<u32>(thunk), env.Call<u32>(getter)) << std::hex << thunk;
  }
}

// Takes each creator through a failed and a successful allocation. On failure the constructor must
// not run; on success it must get the new memory and the owner word, and the creator must answer
// that memory.
TEST_F(ParameterRecordTest, CreatorsConstructOrWriteNothing) {
  const u32 arena = env.Alloc(64);
  const u32 vtable = env.Alloc(64);
  // The fake allocator reads this variable on each call, so the test switches between failure and
  // success by assigning it.
  u32 answer = 0;
  std::vector<std::array<u32, 3>> allocations;  // size, alignment, answer
  testing::FakeFunction& alloc = env.AddFake("alloc").Does([&](PPCContext& ctx, u8*) {
    // Size and alignment arrive in r4 and r5, and the allocator's answer goes back in r3.
    allocations.push_back({ctx.r4.u32, ctx.r5.u32, answer});
    ctx.r3.u64 = answer;
  });
  g.Write<u32>(vtable + 4 * classes::kArenaAllocSlot, alloc.address());
  g.Write<u32>(arena, vtable);
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + classes::kHeapArenaOffset, arena);
  struct Case {
    u32 creator, size, constructor, vtable;  // vtable 0: the constructor's own
    u32 table = 0;  // a class whose table is not known: the test's table the row runs over
  };
  // The text node classes and the focus host make nothing while their tables
  // are not known; the test runs their rows over tables of its own.
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class7F6A2594Create), 528, AddressOf(guest::script::routine::Class7F6A2594Construct), 0, 0x82007200},
      {AddressOf(guest::script::routine::ClassD908849FCreate), 528, AddressOf(guest::script::routine::ClassD908849FConstruct), 0, 0x82007300},
      {AddressOf(guest::script::routine::Class4FFA0C5BCreate), 720, AddressOf(guest::script::routine::FocusHostConstruct), 0, 0x82007380},
      {0x822463A0, 208, AddressOf(guest::script::routine::ConstructClass133), 0},
      {0x82246478, 208, AddressOf(guest::script::routine::ConstructClass6111CCDB), 0},
      {0x822465F0, 240, AddressOf(guest::script::routine::ConstructClass512), 0},
      {0x822484A0, 208, AddressOf(guest::script::routine::ConstructClass513), 0},
      {0x82248888, 224, AddressOf(guest::script::routine::ConstructClass134), 0},
      {0x82248E60, 208, AddressOf(guest::script::routine::ConstructClass133), 0x82017F00},
  };
  for (const Case& c : cases) {
    testing::FakeFunction& constructor = env.FakeAt(c.constructor);
    // Rows with a table of their own are run through CreateOverTables. The others call the creator
    // directly.
    const auto create = [&] {
      return c.table != 0 ? testing::CreateOverTables(g, c.creator, c.table, 0, heap, 0x4444u).value()
                          : env.Call<u32>(c.creator, heap, 0x4444u);
    };
    // Memory is on offer here, so the 0 expected from a creator without a known table is not due
    // to a failed allocation. The empty log confirms that it does not even ask.
    answer = Memory();
    allocations.clear();
    if (c.table != 0) {
      EXPECT_EQ(env.Call<u32>(c.creator, heap, 0x4444u), 0u);
      EXPECT_TRUE(allocations.empty()) << std::hex << c.creator;
    }
    answer = 0;
    EXPECT_EQ(create(), 0u);
    EXPECT_TRUE(constructor.calls().empty()) << std::hex << c.creator;
    // The one logged request belongs to the failed attempt just made, and it must already carry
    // the full size and an alignment of 16.
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0][0], c.size) << std::hex << c.creator;
    EXPECT_EQ(allocations[0][1], 16u);
    answer = Memory();
    EXPECT_EQ(create(), answer);
    ASSERT_EQ(constructor.calls().size(), 1u);
    EXPECT_EQ(constructor.calls()[0].r[0], answer);
    EXPECT_EQ(constructor.calls()[0].r[1], 0x4444u);
    // The constructor is faked and writes nothing, so a table word found in the memory was stored
    // by the creator itself. This applies to the last row, which builds on Class133's constructor
    // and then sets its own table.
    if (c.vtable != 0) {
      EXPECT_EQ(g.Read<u32>(answer), c.vtable);
    }
    // Class133's constructor serves two rows, so each round puts the linked body back and leaves
    // no fake behind for the next.
    env.RestoreLinked(c.constructor);
  }
}

// Covers casts together with the set routines that use them. A set casts its argument and hands
// the result to a setter, whether the cast succeeded or not.
TEST_F(ParameterRecordTest, CastsAndTypedSetsOfTheNewClasses) {
  const u32 unrelated_getter = 0x823FE720;
  Register(unrelated_getter, 7777, 0);
  const u32 unrelated = ObjectOf(unrelated_getter);
  struct Case {
    u32 cast, getter, id, set, setter;
  };
  const Case cases[] = {
      {AddressOf(guest::script::routine::Class7F6A2594DynamicCast), AddressOf(guest::script::routine::Class7F6A2594GetType), 0x7F6A2594, 0x82248578, 0x8223B6B8},
      {AddressOf(guest::script::routine::ClassD908849FDynamicCast), AddressOf(guest::script::routine::ClassD908849FGetType), 0xD908849F, 0x82248960, 0x8223B9F8},
      {0x82245A80, AddressOf(guest::script::routine::Class129GetType), 129, 0x82246558, 0x8223B3B0},
      {AddressOf(guest::script::routine::Class4FFA0C5BDynamicCast), AddressOf(guest::script::routine::Class4FFA0C5BGetType), 0x4FFA0C5B, 0x822465A0, 0x82233520},
  };
  for (const Case& c : cases) {
    const u32 type = Register(c.getter, c.id, 0);
    Register(kDerivedGetter, c.id + 1, 0, type);
    const u32 exact = ObjectOf(c.getter), derived = ObjectOf(kDerivedGetter);
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u);
    EXPECT_EQ(env.Call<u32>(c.cast, unrelated), 0u) << std::hex << c.cast;
    EXPECT_EQ(env.Call<u32>(c.cast, exact), exact);
    EXPECT_EQ(env.Call<u32>(c.cast, derived), derived);
    // The setter takes the cast object, 0 for another class.
    testing::FakeFunction& setter = env.FakeAt(c.setter).Returns(5);
    // The derived object passes the cast and reaches the setter as it is. The unrelated one
    // reaches it as 0, and both times the setter's answer 5 is returned.
    EXPECT_EQ(env.Call<u32>(c.set, 0x6666u, derived), 5u);
    EXPECT_EQ(env.Call<u32>(c.set, 0x6666u, unrelated), 5u);
    ASSERT_EQ(setter.calls().size(), 2u);
    EXPECT_EQ(setter.calls()[0].r[0], 0x6666u);
    EXPECT_EQ(setter.calls()[0].r[1], derived);
    EXPECT_EQ(setter.calls()[1].r[1], 0u) << std::hex << c.set;
  }
  // Calls the real getter once so that the class is registered before an object of it is cast. No
  // fake is placed on it in this test.
  const u32 session_type = env.Call<u32>(AddressOf(guest::script::routine::GameSessionGetType));
  (void)session_type;
  const u32 session = ObjectOf(AddressOf(guest::script::routine::GameSessionGetType));
  // Here no setter is involved: the routine answers the cast object itself, or 0 for another
  // class, and the first argument has no effect on the result.
  EXPECT_EQ(env.Call<u32>(0x822465E0, 0x6666u, session), session);
  EXPECT_EQ(env.Call<u32>(0x822465E0, 0x6666u, unrelated), 0u);
}

// ---------------------------------------------------------------------------
// Forwarding methods.

class ParameterForwardTest : public ParameterRecordTest {
 protected:
  // The entry resolution of a parameter whose object, owner and entry exist
  // as asked.
  void World(bool object, bool owner, bool entry) {
    env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DGetType)).Returns(0x1234);
    // The fake outlives this call, so the condition is captured by value. It logs the arguments
    // and answers the parameter's object or 0.
    env.FakeAt(AddressOf(guest::script::routine::ResolveObjectParam)).Does([=, this](PPCContext& ctx, u8*) {
      resolved.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32});
      ctx.r3.u64 = object ? param_object : 0;
    });
    // The owner is read from the object at +304, and a 0 there ends the resolution after the
    // object was found.
    g.Write<u32>(param_object + 304, owner ? owner_record : 0);
    // The owner names its table object by handle. The low 16 bits of 0x20042 pick entry 0x42,
    // where the next line puts that object.
    g.Write<u32>(owner_record + 92, 0x20042);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 0x42, table_object);
    // Stands in for the evaluation that yields the two-word key of the wanted entry, here 0xAAAA
    // and 0xBBBB, written to the address in r4.
    env.FakeAt(AddressOf(guest::script::routine::ElementRefEvaluate)).Does([](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      g.Write<u32>(ctx.r4.u32, 0xAAAA);
      g.Write<u32>(ctx.r4.u32 + 4, 0xBBBB);
    });
    // The list starts with a null element, so the search has to step over it before it meets the
    // one real entry.
    g.Write<u32>(table_object + 128, CountedArray({0, entry ? entry_object : other_entry}));
    g.Write<u32>(entry_object + 8, 0xAAAA);
    g.Write<u32>(entry_object + 12, 0xBBBB);
    // This entry has the first key word right and the second wrong, so it is turned down only if
    // both words are compared.
    g.Write<u32>(other_entry + 8, 0xAAAA);
    g.Write<u32>(other_entry + 12, 0xCCCC);
  }
  // Collects the arguments of each resolution over the whole test, so the checks look at the last
  // element.
  std::vector<std::array<u32, 3>> resolved;
  // These blocks live as long as the fixture and are used again by every call of World. That is
  // why World rewrites the owner word and the entry list each time, even when they are meant to be
  // missing.
  const u32 param_object = env.Alloc(512), owner_record = env.Alloc(128), table_object = env.Alloc(256);
  const u32 entry_object = env.Alloc(64), other_entry = env.Alloc(64);
};

// Removes one link of the chain at a time: the object, then the owner, then the entry. Only with
// the three in place may the answer be true.
TEST_F(ParameterForwardTest, EntryResolutionNeedsObjectOwnerAndEntry) {
  struct Case {
    bool object, owner, entry;
  };
  for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false},
                       Case{true, true, true}}) {
    World(c.object, c.owner, c.entry);
    const u32 self = Memory(), out = env.Alloc(8);
    // Both outputs start with a value that no step produces, so a result that was not written does
    // not pass for a 0.
    g.Write<u32>(out, 0x9999);
    g.Write<u32>(out + 4, 0x9999);
    const bool ok = c.object && c.owner && c.entry;
    // Only the low byte of the answer is the truth value, so the rest of the register is masked
    // off.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveParamEntry), self, out, out + 4) & 0xFF, ok ? 1u : 0u);
    EXPECT_EQ(resolved.back(), (std::array<u32, 3>{self + 32, 0x1234, 1}));
    // The outputs tell how far the resolution came. No owner gives 0 in the first word; an owner
    // without an entry gives the owner there and 0 in the second. Without an object the test makes
    // no statement about them.
    if (c.object) {
      EXPECT_EQ(g.Read<u32>(out), c.owner ? owner_record : 0u);
    }
    if (c.object && c.owner) {
      EXPECT_EQ(g.Read<u32>(out + 4), ok ? entry_object : 0u);
    }
  }
}

// Both routines resolve the entry first and answer 0 without it. One passes an object's handle to
// slot 20. The other asks slot 19 for a handle and turns it into an object of the wanted type.
TEST_F(ParameterForwardTest, EntryForwardersCallTheEntryOrAnswerZero) {
  testing::FakeFunction& bind = env.AddFake("slot 20").Returns(3);
  const u32 result = env.Alloc(8);
  // The lookup answers an address, not a handle. The test changes the handle by writing to that
  // address.
  testing::FakeFunction& lookup = env.AddFake("slot 19").Returns(result);
  const u32 vtable = env.Alloc(128);
  // Byte offsets 80 and 76 are slots 20 and 19 at 4 bytes each.
  g.Write<u32>(vtable + 80, bind.address());
  g.Write<u32>(vtable + 76, lookup.address());
  g.Write<u32>(entry_object, vtable);
  const u32 target = WorldObject(0x30077, 0);
  const u32 type = Register(0x823FE730, 8888, 0);
  // Gives the target a type by placing the getter in slot 0 of its vtable, so that the routine's
  // type check can succeed.
  g.Write<u32>(g.Read<u32>(target), 0x823FE730);
  const u32 self = Memory();
  for (const bool ok : {false, true}) {
    World(true, true, ok);
    EXPECT_EQ(env.Call<u32>(0x82248C50, self, target), ok ? 3u : 0u);
    // A null object is not a refusal: the entry is still called, with handle 0.
    EXPECT_EQ(env.Call<u32>(0x82248C50, self, 0u), ok ? 3u : 0u);
    g.Write<u32>(result, 0x30077);
    EXPECT_EQ(env.Call<u32>(0x82248B88, self, 0x55u, type), ok ? target : 0u);
    EXPECT_EQ(env.Call<u32>(0x82248B88, self, 0x55u, Register(0x823FE740, 8889, 0)), 0u) << "another type";
    // Picks the same table entry 0x77, but the object there carries 0x30077, so the handle does
    // not match and the answer is 0.
    g.Write<u32>(result, 0x40077);
    EXPECT_EQ(env.Call<u32>(0x82248B88, self, 0x55u, type), 0u) << "a stale handle";
  }
  // Two calls in total, both from the round with an entry, so the round without one did not reach
  // the slot.
  ASSERT_EQ(bind.calls().size(), 2u);
  EXPECT_EQ(bind.calls()[0].r[0], entry_object);
  EXPECT_EQ(bind.calls()[0].r[1], owner_record);
  EXPECT_EQ(bind.calls()[0].r[2], 0x30077u);
  EXPECT_EQ(bind.calls()[1].r[2], 0u);
  ASSERT_FALSE(lookup.calls().empty());
  EXPECT_EQ(lookup.calls()[0].r[1], owner_record);
  EXPECT_EQ(lookup.calls()[0].r[2], 0x55u);
}

// Each method resolves a variable, then calls one fixed slot of the target with the owner and the
// output address. If the resolution fails or gives no target, it answers 0 and leaves its own
// default in the output.
TEST_F(ParameterForwardTest, TargetForwardersCallTheirSlotOrWriteTheirDefaults) {
  const u32 target = env.Alloc(64), vtable = env.Alloc(128);
  g.Write<u32>(target, vtable);
  struct Case {
    u32 method, slot;
    bool two;
  };
  // The last row is the one whose slot also receives the count as a fourth argument.
  const Case cases[] = {{0x82248D48, 21, false}, {0x82248DB0, 24, false}, {0x82248E08, 23, false},
                        {0x82248CC8, 22, true}};
  for (const Case& c : cases) {
    testing::FakeFunction& slot = env.AddFake().Returns(0x77);
    g.Write<u32>(vtable + 4 * c.slot, slot.address());
    // Refused, resolved with no entry for the key (entry 0: the default as
    // for a refusal), resolved with the entry.
    for (const int resolved : {0, 1, 2}) {
      const bool ok = resolved == 2;
      // In the refused round the target is still written while the answer is 0, so a method that
      // looked only at the output and not at the answer would call the slot.
      env.FakeAt(AddressOf(guest::script::routine::ResolveObjectVariable)).Does([=, this](PPCContext& ctx, u8*) {
        g.Write<u32>(ctx.r4.u32, 0xCAFE);
        g.Write<u32>(ctx.r5.u32, resolved == 1 ? 0 : target);
        ctx.r3.u64 = resolved != 0 ? 1 : 0;
      });
      const u32 out = env.Alloc(8);
      // All ones in both words make a default of 0 visible and also show which words were left
      // alone.
      g.Write<u32>(out, 0xFFFFFFFF);
      g.Write<u32>(out + 4, 0xFFFFFFFF);
      EXPECT_EQ(env.Call<u32>(c.method, 0x1111u, out, 2u), ok ? 0x77u : 0u) << std::hex << c.method;
      if (ok) {
        ASSERT_EQ(slot.calls().size(), 1u);
        EXPECT_EQ(slot.calls()[0].r[0], target);
        EXPECT_EQ(slot.calls()[0].r[1], 0xCAFEu);
        EXPECT_EQ(slot.calls()[0].r[2], out);
        if (c.two) {
          EXPECT_EQ(slot.calls()[0].r[3], 2u);
        }
        continue;
      }
      EXPECT_TRUE(slot.calls().empty());
      // The method at 0x82248D48 clears both words on failure. For the others the second word must
      // stay as it was.
      const u32 written = c.method == 0x82248D48 ? 0u : 0xFFFFFFFFu;
      EXPECT_EQ(g.Read<u32>(out + 4), written) << std::hex << c.method;
      if (c.method == 0x82248CC8) {
        // With a count of 2 this method clears the first halfword, while the word at +4 keeps its
        // fill.
        EXPECT_EQ(g.Read<u16>(out), 0u);
        // Sets the word back to all ones, since the call before has already cleared part of it.
        g.Write<u32>(out, 0xFFFFFFFF);
        env.Call<u32>(c.method, 0x1111u, out, 0u);
        EXPECT_EQ(g.Read<u32>(out), 0xFFFFFFFFu) << "a count of 0 writes nothing";
      } else {
        EXPECT_EQ(g.Read<u32>(out), written);
      }
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::flow
