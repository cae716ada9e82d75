/*
 * Runs the guest routines of the collision shapes, containers, joint definitions and chunk loaders
 * against hand-laid guest memory and checks the words they leave behind. Objects are raw blocks
 * filled at fixed byte offsets, and a routine is reached either as a C++ function taking the Guest
 * or through its guest address with env.Call. Fakes stand at the addresses of the callees: they
 * record their argument registers, where r[0] is r3, and supply the result that steers the routine
 * under test. The fixtures build on one another, so a derived SetUp runs its base's first and then
 * adds its own vtables and fakes. Fakes have to be in place before the call that reaches them, and
 * their call lists keep growing within a test, which is why several tests compare counts taken
 * before and after.
 */
#include <array>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/world/collision_classes.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/tests/load_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/world/title_data.h"
#include "guest/core/ring.h"
#include "guest/input/rooms.h"

namespace corvale::guest::world::testing {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kHandleTable = guest::core::title::kHandleTable;

// Supplies a guest heap whose allocator is a fake, so a test can see what was asked for and make
// the request fail. It also replaces the shape base constructor with one that just stores the
// owner.
class CollisionClassTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    // The request is recorded before the outcome is chosen, so a refused allocation still adds an
    // entry to sizes. r4 carries the size and r5 the alignment; r3 answers 0 while fail_alloc is
    // set.
    alloc = &env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      sizes.push_back({c.r4.u32, c.r5.u32});
      c.r3.u64 = fail_alloc ? 0 : env.Alloc(c.r4.u32);
    });
    // The creators reach the allocator through a chain: the heap's word at +40 is the arena, the
    // arena's first word is its vtable, and the vtable's word at +16, slot 4, is the function
    // called.
    const u32 arena_vtable = env.Alloc(32), arena = env.Alloc(16);
    g.Write<u32>(arena_vtable + 16, alloc->address());
    g.Write<u32>(arena, arena_vtable);
    heap = env.Alloc(64);
    g.Write<u32>(heap + 40, arena);
    // r3 is left alone, so the fake hands back the object it was given, as a constructor does. The
    // owner at +4 is the sole trace it leaves, and the creator test reads it there.
    env.FakeAt(AddressOf(guest::objects::routine::Class551Construct), "shape base").Does([](PPCContext& c, u8* base) {
      Guest(c, base).Write<u32>(c.r3.u32 + 4, c.r4.u32);
    });
  }
  // An object with a live handle in slot `slot` of the handle table.
  u32 LiveObject(u32 slot, u32 size = 160) {
    const u32 object = env.Alloc(size);
    // The low half of a handle is the slot and the upper half is fixed at 1 here: slot 12 gives
    // 0x0001000C and the table entry at byte 48. The object's word at +68 and the table entry must
    // agree, and a test makes the handle stale by clearing the entry.
    const u32 handle = 0x00010000 | slot;
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(kHandleTable + 4 * slot, object);
    return object;
  }
  FakeFunction* alloc;
  // Size and alignment of each allocator request, in call order, failed ones included.
  std::vector<std::pair<u32, u32>> sizes;
  bool fail_alloc = false;
  u32 heap = 0;
};

TEST_F(CollisionClassTest, GettersRegisterOnce) {
  // One answer serves all registrations, the parent class's included, so the calls are told apart
  // by the class id in their third argument.
  FakeFunction& reg = env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Returns(0x40000100);
  struct Case {
    u32 (*getter)(Guest&);
    u32 id, cache, name, sort, creator;
  };
  // Only Class555's creator has an address; the others register their
  // creators' data, which stand at 0.
  const std::vector<Case> cases = {{Class553GetType, 553, 0x824BCE24, 0x82005254, 0x82005248, 0},
                                   {Class554GetType, 554, 0x824BAA30, 0x82005270, 0x82005260, 0},
                                   {Class557GetType, 557, 0x82450C68, 0x82005290, 0x82005280, 0},
                                   {Class475GetType, 475, 0x824B96C0, 0x820052B4, 0x820052A0, 0},
                                   {Class555GetType, 555, 0x82450928, 0x820052DC, 0x820052CC, 0x820F6C90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto count = [&] {
      size_t n = 0;
      for (const auto& call : reg.calls()) n += u32(call.r[2]) == c.id;
      return n;
    };
    // The first call registers and stores the descriptor in the class's cache word; the second
    // must be answered from that word, so the count for this id stays at one.
    EXPECT_EQ(c.getter(g), 0x40000100u);
    EXPECT_EQ(c.getter(g), 0x40000100u);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(g.Read<u32>(c.cache), 0x40000100u);
    for (const auto& call : reg.calls()) {
      if (u32(call.r[2]) == c.id) {
        // Under Class551, whose getter the fake answers too.
        EXPECT_EQ((std::array<u32, 8>{u32(call.r[0]), u32(call.r[1]), u32(call.r[2]), u32(call.r[3]), u32(call.r[4]),
                                      u32(call.r[5]), u32(call.r[6]), u32(call.r[7])}),
                  (std::array<u32, 8>{c.name, c.sort, c.id, 0x40000100, c.creator, 0, 0, 0}));
      }
    }
  }
  // The world classes' registration stage reaches them.
  const size_t before = reg.calls().size();
  // A zero cache word means not yet registered. Without clearing the five words the getters would
  // answer from their caches and the stage would add no calls for them.
  for (const u32 cache : {0x824BCE24u, 0x824BAA30u, 0x82450C68u, 0x824B96C0u, 0x82450928u}) g.Write<u32>(cache, 0);
  RegisterCollisionClasses(g);
  // A lower bound, since the stage may register other classes besides these five.
  EXPECT_GE(reg.calls().size() - before, 5u);
}

TEST_F(CollisionClassTest, CreatorsAllocateAndBuild) {
  struct Case {
    const char* name;
    std::function<u32(Guest&, u32, u32)> create;
    u32 size, vtable;
  };
  // The first four creators are called as C++ functions and the last through its guest address;
  // the lambda gives it the same signature, so one loop serves both.
  const std::vector<Case> cases = {
      {"box", Class553Create, 224, guest::core::title::kBoxVtable},
      {"capsule", Class554Create, 224, guest::world::title::kCapsuleVtable},
      {"compound", Class557Create, 256, guest::world::title::kCompoundVtable},
      {"sphere chain", Class475Create, 288, guest::world::title::kSphereChainVtable},
      {"Class555", [this](Guest&, u32 h, u32 o) { return env.Call<u32>(0x820F6C90, h, o); }, 224, 0x82003E98},
  };
  // The constant is given a value other than 1.0, so a field that reads 1.5 must have been loaded
  // from title data and not written as a literal.
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused allocation must give 0 before any constructor runs on a null object. The failed
    // and the successful attempt each leave one request, hence the two equal entries expected in
    // sizes: for the box, {224, 16} twice.
    fail_alloc = true;
    sizes.clear();
    EXPECT_EQ(c.create(g, heap, 0x0A0A0A0A), 0u);
    fail_alloc = false;
    const u32 object = c.create(g, heap, 0x0A0A0A0A);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(sizes, (std::vector<std::pair<u32, u32>>{{c.size, 16}, {c.size, 16}}));
    EXPECT_EQ(g.Read<u32>(object), c.vtable);
    EXPECT_EQ(g.Read<u32>(object + 4), 0x0A0A0A0Au) << "the owner reached the shape base";
  }
  // The compound's array is a pair of words, the data pointer at +208 and the owner at +212. It
  // starts empty, with the compound itself as owner.
  const u32 compound = Class557Create(g, heap, 0);
  EXPECT_EQ(g.Read<u32>(compound + 208), 0u);
  EXPECT_EQ(g.Read<u32>(compound + 212), compound);
  const u32 capsule = Class554Create(g, heap, 0);
  EXPECT_FLOAT_EQ(g.Read<float>(capsule + 208), 1.5f);
  EXPECT_FLOAT_EQ(g.Read<float>(capsule + 212), 1.5f);
  const u32 chain = Class475Create(g, heap, 0);
  EXPECT_EQ(g.Read<s32>(chain + 216), 0);
  EXPECT_FLOAT_EQ(g.Read<float>(chain + 208), 1.5f);
  const u32 c555 = env.Call<u32>(0x820F6C90, heap, 0u);
  EXPECT_FLOAT_EQ(g.Read<float>(c555 + 212), 1.5f);
  EXPECT_EQ(g.Read<u32>(c555 + 216), 0u);
}

TEST_F(CollisionClassTest, SphereAssignCopiesOnlyFromSpheres) {
  FakeFunction& kind = env.FakeAt(AddressOf(guest::core::routine::IsKindOf));
  FakeFunction& copy = env.FakeAt(0x820A8DC0, "shape base copy");
  env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Returns(0x40000200);
  const u32 sphere = env.Alloc(208), other = env.Alloc(224);
  // The answer of IsKindOf alone decides: with 0 the base copy must not be reached, with 1 it gets
  // destination and source in that order.
  kind.Returns(0);
  Class552AssignFrom(g, sphere, other);
  EXPECT_TRUE(copy.calls().empty());
  kind.Returns(1);
  Class552AssignFrom(g, sphere, other);
  ASSERT_EQ(copy.calls().size(), 1u);
  EXPECT_EQ(u32(copy.calls()[0].r[0]), sphere);
  EXPECT_EQ(u32(copy.calls()[0].r[1]), other);
  // The sphere's type is the getter bound at its address.
  EXPECT_EQ(g.Call(guest::world::routine::Class552GetType), 0x40000200u);
}

TEST_F(CollisionClassTest, CompoundAndClass126Destructors) {
  // The three fakes write to one journal, so the test checks the order of the calls as well as
  // their arguments.
  std::vector<std::string> journal;
  env.FakeAt(AddressOf(guest::core::routine::DeleteOwnedPtrArray)).Does([&](PPCContext& c, u8*) {
    journal.push_back("delete " + std::to_string(c.r3.u32));
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) {
    journal.push_back("free " + std::to_string(c.r3.u32));
  });
  env.FakeAt(0x8209CA70).Does([&](PPCContext& c, u8*) { journal.push_back("base " + std::to_string(c.r3.u32)); });
  // Bit 0 of the flags asks for the memory to be freed. With 2 the object is destroyed but not
  // freed; with 3 the free comes after the destruction, since the destructor still needs the
  // block.
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(flags);
    journal.clear();
    const u32 compound = env.Alloc(256);
    Class557DeletingDestructor(g, compound, flags);
    std::vector<std::string> expected{"delete " + std::to_string(compound + 208)};
    if (flags & 1) expected.push_back("free " + std::to_string(compound));
    EXPECT_EQ(journal, expected);
    // Destruction ends with the root class's vtable in the object. The word can still be read
    // after flags 1 and 3 because the free is a fake that releases nothing.
    EXPECT_EQ(g.Read<u32>(compound), guest::core::title::kRootVtable);
    journal.clear();
    const u32 c126 = env.Alloc(108);
    Class126DeletingDestructor(g, c126, flags);
    expected = {"base " + std::to_string(c126)};
    if (flags & 1) expected.push_back("free " + std::to_string(c126));
    EXPECT_EQ(journal, expected);
  }
  // Built through the address its creator calls.
  const u32 block = env.Alloc(108);
  const u32 c126 = env.Call<u32>(0x820F5ED0, block, 0x0A0A0A0Au);
  EXPECT_EQ(c126, block);
  EXPECT_EQ(g.Read<u32>(c126), 0x82003D90u);
  EXPECT_EQ(g.Read<u32>(c126 + 4), 0x0A0A0A0Au) << "the owner reached the managed-object base";
  EXPECT_EQ(g.Read<u32>(c126 + 88), 1u);
  EXPECT_EQ(g.Read<u32>(c126 + 92), 0xFFA0A0A0u);
}

// ---- Class406 ----------------------------------------------------------------

class Class406Test : public CollisionClassTest {
 protected:
  void SetUp() override {
    CollisionClassTest::SetUp();
    // The cast succeeds by returning its argument. Listing an address in not_shared makes the cast
    // of that one element answer null, which sends the walk down its other branch.
    shared = &env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = not_shared.count(c.r3.u32) ? 0 : c.r3.u32;
    });
    callback = &env.AddFake("callback");
    visit = &env.AddFake("slot 11");
    const u32 vtable = env.Alloc(64);
    // Byte offset 44 is slot 11, the method a walk calls to enter a nested element.
    g.Write<u32>(vtable + 44, visit->address());
    element_vtable = vtable;
  }
  u32 Element(u32 flags) {
    const u32 e = env.Alloc(160);
    g.Write<u32>(e, element_vtable);
    g.Write<u32>(e + 56, flags);
    return e;
  }
  // Lays out the words the way the container's arrays expect them. The address returned is that of
  // the first element, so it can be stored directly as an array's data pointer; a zero element
  // stands for an empty place.
  u32 Array(const std::vector<u32>& elements) {
    const u32 data = CountedWords(u32(elements.size()));
    for (u32 i = 0; i < elements.size(); ++i) g.Write<u32>(data + 4 * i, elements[i]);
    return data;
  }
  FakeFunction *shared, *callback, *visit;
  std::set<u32> not_shared;
  u32 element_vtable = 0;
};

TEST_F(Class406Test, ConstructCopyAndDestroy) {
  const u32 object = Class406Construct(g, env.Alloc(156), 0x0C0C0C0C);
  EXPECT_EQ(g.Read<u32>(object), 0x82005438u);
  // Seven arrays of two words each lie from +88 to +143, data pointer first and owner second. The
  // last one, k = 6, has its data pointer at +136 and its owner at +140.
  for (u32 k = 0; k < 7; ++k) {
    EXPECT_EQ(g.Read<u32>(object + 88 + 8 * k), 0u);
    EXPECT_EQ(g.Read<u32>(object + 92 + 8 * k), object);
  }
  std::vector<u32> cloned, deleted;
  // Both fakes note their first argument, the address of the array pair inside the object, so the
  // lists show which arrays were handled and in what order.
  env.FakeAt(AddressOf(guest::core::routine::CloneOwnedPtrArray)).Does([&](PPCContext& c, u8*) { cloned.push_back(c.r3.u32); });
  env.FakeAt(AddressOf(guest::core::routine::DeleteOwnedPtrArray)).Does([&](PPCContext& c, u8*) { deleted.push_back(c.r3.u32); });
  FakeFunction& base_destroy = env.FakeAt(0x8209CA70);

  const u32 source = Class406Construct(g, env.Alloc(156), 0);
  // Slot 7 of the handle table is empty in this test, so the handle resolves to nothing; the copy
  // must carry over the word itself without needing the object.
  g.Write<u32>(source + 144, 0x00050007);  // no live object behind it
  g.Write<u32>(source + 148, 0x14814814);
  g.Write<u8>(source + 152, 0x52);
  g.Write<u8>(source + 153, 0x53);
  g.Write<u16>(source + 154, 0x5454);
  env.Call(0x820FAC80, object, source);
  EXPECT_EQ(g.Read<u32>(object + 144), 0x00050007u) << "a stale handle is copied as it stands";
  EXPECT_EQ(g.Read<u32>(object + 148), 0x14814814u);
  EXPECT_EQ(g.Read<u16>(object + 154), 0x5454u);
  std::vector<u32> forward, backward;
  for (u32 k = 0; k < 7; ++k) forward.push_back(object + 88 + 8 * k);
  // The copy clones the arrays upward from +88 to +136. Destruction takes the same addresses in
  // reverse, from +136 down to +88, and then runs the base destructor once.
  backward.assign(forward.rbegin(), forward.rend());
  EXPECT_EQ(cloned, forward);

  env.Call(0x820FB378, object);
  EXPECT_EQ(deleted, backward) << "the last array first";
  ASSERT_EQ(base_destroy.calls().size(), 1u);
}

TEST_F(Class406Test, WalkCases) {
  const u32 object = Class406Construct(g, env.Alloc(156), 0);
  // Against the mask 0x00300000 the flags of meets share bits and those of apart share none. The
  // flags of foreign would match too, but its cast fails, so it is entered instead of reported.
  const u32 meets = Element(0x00300000), apart = Element(0x00C00000), foreign = Element(0x00300000);
  not_shared.insert(foreign);
  g.Write<u32>(object + 88, Array({meets, 0, apart}));
  // The first and the last array are used, with a null element in the first, so the walk has to
  // pass over empty arrays and empty places to reach foreign.
  g.Write<u32>(object + 136, Array({foreign}));
  const u32 target = LiveObject(9);
  g.Write<u32>(target, element_vtable);
  g.Write<u32>(target + 56, 0x00C00000);
  // The object behind the handle at +144 is visited like an element, after the arrays. Its flags
  // miss the mask, so it is entered, which makes it the last of the three.
  g.Write<u32>(object + 144, g.Read<u32>(target + 68));

  env.Call(0x820FAD38, object, 0x00300000u, 0x0B0B0B0Bu, callback->address(), 0x0C0Cu, 0x0E0Eu);
  ASSERT_EQ(callback->calls().size(), 2u);  // the base step's report, then the member that meets the mask
  EXPECT_EQ(u32(callback->calls()[1].r[1]), meets);
  std::vector<u32> entered;
  for (const auto& call : visit->calls()) entered.push_back(u32(call.r[0]));
  EXPECT_EQ(entered, (std::vector<u32>{apart, foreign, target}));
  EXPECT_EQ(u32(visit->calls()[0].r[2]), object) << "the container is the parent of the nested walk";

  // A null callback skips the member that meets the mask; a stale handle is ignored.
  g.Write<u32>(kHandleTable + 4 * 9, 0);
  const size_t before = visit->calls().size();
  env.Call(0x820FAD38, object, 0x00300000u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(visit->calls().size() - before, 2u);
}

TEST_F(Class406Test, AContainerHoldingItselfStopsAtTheNestingCap) {
  const u32 object = Class406Construct(g, env.Alloc(156), 0);
  const u32 vtable = env.Alloc(64);
  // Slot 11 is the walk routine itself. Together with the failed cast this makes the object enter
  // itself again and again until the nesting cap ends the recursion.
  g.Write<u32>(vtable + 44, 0x820FAD38);
  g.Write<u32>(object, vtable);
  not_shared.insert(object);
  g.Write<u32>(object + 96, Array({object}));
  // The base step runs once in each walk, so its calls count the walks. Being a fake it reports
  // nothing itself, which leaves the callback for the member beyond the cap.
  FakeFunction& base = env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag));
  env.Call(0x820FAD38, object, 0x00100000u, 0u, callback->address(), 0u, 0u);
  // The outermost walk and kVisitNestingCap nested ones. The next level is not entered; its member
  // goes to the callback instead, so nothing recurses further.
  EXPECT_EQ(base.calls().size(), members::kVisitNestingCap + 1);
  ASSERT_EQ(callback->calls().size(), 1u) << "the member past the cap is reported";
}

// ---- Linked shapes --------------------------------------------------------------

class LinkedShapeTest : public CollisionClassTest {
 protected:
  void SetUp() override {
    CollisionClassTest::SetUp();
    // Title constants the routines load: the lower limit for an empty box, zero as the extent of
    // an unresolved link, and the vector (0, 0, 1, 0).
    env.PutTitle<float>(0x82003304, -1.0e30f);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(0x82001760 + 4 * i, i == 2 ? 1.0f : 0.0f);
    bounds = &env.AddFake("bounds");
    // The result goes out through the pointer in r6. It is negative on purpose: the extent
    // expected back is 2.5, so the routine has to change the sign.
    project = &env.AddFake("project").Does([](PPCContext& c, u8* base) {
      Guest(c, base).Write<float>(c.r6.u32, -2.5f);
    });
    const u32 vtable = env.Alloc(160);
    g.Write<u32>(vtable + 4 * 23, bounds->address());
    g.Write<u32>(vtable + 4 * 36, project->address());
    shape_vtable = vtable;
    Reset();
  }
  // A freshly linked shape: entry 1 names the second attachment record.
  void Reset() {
    // Two chains meet here. From the shape, +8 leads to the link, its array and the entry at index
    // 1, which carries a name at +8. From +12, the host leads through its holder's handle to the
    // linked object, its two records of 288 bytes and, at +264 of the second, the attached shape.
    // The link resolves when the entry's name equals the word at +84 of that shape.
    attached = env.Alloc(224);
    g.Write<u32>(attached, shape_vtable);
    g.Write<u32>(attached + 84, 0x4E414D45);

    linked = LiveObject(12, 480);
    records = env.Alloc(288 * 2);
    g.Write<u32>(records + 288 + 264, attached);
    g.Write<u32>(linked + 468, records);
    g.Write<u32>(linked + 472, 2);
    const u32 holder = env.Alloc(96);
    g.Write<u32>(holder + 92, g.Read<u32>(linked + 68));
    host = env.Alloc(256);
    g.Write<u32>(host + 240, holder);

    entry = env.Alloc(16);
    g.Write<u32>(entry + 8, 0x4E414D45);
    link = env.Alloc(16);
    // The array holds two words, so index 1 is the last valid one; 2 and -1 are the nearest values
    // on either side of the range.
    entries = CountedWords(2);
    g.Write<u32>(entries + 4, entry);
    g.Write<u32>(link + 8, entries);
    shape = env.Alloc(64);
    g.Write<u32>(shape + 8, link);
    g.Write<u32>(shape + 12, host);
    g.Write<s32>(shape + 28, 1);
  }
  FakeFunction *bounds, *project;
  u32 shape_vtable = 0;
  u32 attached = 0, linked = 0, records = 0, host = 0, entry = 0, link = 0, entries = 0, shape = 0;
};

TEST_F(LinkedShapeTest, ResolvedAndUnresolvedLinks) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"resolved", [] {}},
      {"index equal to the count", [this] { g.Write<s32>(shape + 28, 2); }},
      {"negative index", [this] { g.Write<s32>(shape + 28, -1); }},
      {"no entry array", [this] { g.Write<u32>(link + 8, 0); }},
      {"stale host object", [this] { g.Write<u32>(kHandleTable + 4 * 12, 0); }},
      {"null entry", [this] { g.Write<u32>(entries + 4, 0); }},
      {"no member of that name", [this] { g.Write<u32>(entry + 8, 0x4F544852); }},
      {"record without a shape", [this] { g.Write<u32>(records + 288 + 264, 0); g.Write<u32>(records + 264, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages one step of the chain, so the chain is rebuilt first. This also puts a
    // live object back into slot 12, which the stale case clears.
    Reset();
    c.spoil();
    const size_t bounds_before = bounds->calls().size(), project_before = project->calls().size();
    const bool resolved = std::string(c.name) == "resolved";
    const u32 box = env.Alloc(32), frame = Frame();
    env.Call(0x820F8A50, shape, box, frame);
    // The box is first turned inside out, with +1e30 in its lower corner and -1e30 in its upper
    // one, and that happens for unresolved links too. The bounds fake writes nothing, so these
    // values remain even when it is called.
    EXPECT_FLOAT_EQ(g.Read<float>(box), 1.0e30f);
    EXPECT_FLOAT_EQ(g.Read<float>(box + 24), -1.0e30f);
    ASSERT_EQ(bounds->calls().size() - bounds_before, resolved ? 1u : 0u);
    if (resolved) {
      EXPECT_EQ(u32(bounds->calls().back().r[0]), attached);
      EXPECT_EQ(u32(bounds->calls().back().r[1]), box);
    }
    const float extent = env.Call<float>(0x820F8B58, shape);
    EXPECT_FLOAT_EQ(extent, resolved ? 2.5f : 0.0f);
    if (resolved) {
      ASSERT_EQ(project->calls().size() - project_before, 1u);
      // The projection is given the address of the attached shape's data at +16, not the linking
      // shape's own.
      EXPECT_EQ(u32(project->calls().back().r[2]), attached + 16);
    }
  }
}

// ---- Small methods -----------------------------------------------------------------

// A portal that takes a room in a slot without a live one tells the room on
// its other side, which marks the viewers the portal overlaps as moved.
TEST_F(CollisionClassTest, ARoomFollowsItsPortal) {
  namespace in = guest::input;
  using RoomRing = core::OffsetLinks<offsetof(in::RoomLink, room_next), offsetof(in::RoomLink, room_previous)>;
  std::vector<std::pair<u32, u32>> overlaps;  // (portal, bounds) asked
  env.FakeAt(AddressOf(guest::world::routine::SphereTouchesNodeRectangle), "portal overlaps")
      .Does([&](PPCContext& c, u8*) {
        overlaps.push_back({c.r3.u32, c.r4.u32});
        c.r3.u64 = 1;
      });

  // Three live handles in separate slots. room_a is the side that gets told: it has the change
  // flag set and one viewer in its ring, while the portal starts with room_a live in its first
  // slot and a stale handle in its second.
  const u32 room_a = LiveObject(20, 320), room_b = LiveObject(21, 320), portal = LiveObject(22, 256);
  g.Write<u32>(room_a + offsetof(in::Room, handles_portal_changes), 1);
  FakeFunction& mark = env.AddFake("mark changed");
  const u32 viewer = ObjectWithSlots({{in::rooms::kSlotMarkChanged, mark.address()}}, 256);
  const u32 link = env.Alloc(sizeof(in::RoomLink));
  g.Write<u32>(link + offsetof(in::RoomLink, object), viewer);
  g.Write<u32>(link + offsetof(in::RoomLink, room), room_a);
  // The link joins viewer and room. It has to hang in the room's viewer ring, because that ring is
  // how the room finds the viewers to test against the portal.
  core::RingInsertTail(g, room_a + offsetof(in::Room, viewer_ring0), link, RoomRing{});
  g.Write<u32>(portal + offsetof(in::Portal, first_room), g.Read<u32>(room_a + 68));  // live
  g.Write<u32>(portal + offsetof(in::Portal, second_room), 0x00090044);               // stale

  // The last argument picks the slot by its low byte, zero for the first. This call and the next,
  // with 0x100, both aim at the first slot, whose handle is live, so no handle changes and no room
  // is told.
  env.Call(0x820F9900, portal, 0x00070007u, 0u);
  EXPECT_EQ(g.Read<u32>(portal + offsetof(in::Portal, first_room)), g.Read<u32>(room_a + 68))
      << "a live handle is never replaced";
  env.Call(0x820F9900, portal, g.Read<u32>(room_b + 68), 0x100u);  // low byte 0: the first slot
  EXPECT_EQ(g.Read<u32>(portal + offsetof(in::Portal, second_room)), 0x00090044u);
  EXPECT_TRUE(overlaps.empty());
  EXPECT_TRUE(mark.calls().empty());

  // A low byte of 1 picks the second slot. Its handle 0x00090044 has no object behind it, so
  // room_b takes its place, and room_a on the other side tests its viewer against the portal and
  // marks it.
  env.Call(0x820F9900, portal, g.Read<u32>(room_b + 68), 1u);
  EXPECT_EQ(g.Read<u32>(portal + offsetof(in::Portal, second_room)), g.Read<u32>(room_b + 68))
      << "a stale handle is replaced";
  ASSERT_EQ(overlaps.size(), 1u);
  EXPECT_EQ(overlaps[0], (std::pair<u32, u32>{portal, viewer + u32{offsetof(in::PlacedViewer, bounds)}}));
  ASSERT_EQ(mark.calls().size(), 1u);
  EXPECT_EQ(u32(mark.calls()[0].r[0]), viewer);
  EXPECT_EQ(u32(mark.calls()[0].r[1]), in::rooms::kMarkMoved);
}

// The weld definition's type slot continues in its getter as its two
// siblings do; the hinge and weld copies take the joint definition's base
// (the hinge its own fields too) from a source of their class only.
TEST_F(CollisionClassTest, JointDefinitionTypeSlotsAndCopies) {
  for (const auto& [slot, getter, descriptor] : std::vector<std::tuple<u32, u32, u32>>{
           {0x820FAA10, AddressOf(guest::world::routine::BallJointDefGetType), 0x40000731},
           {0x820FAA58, AddressOf(guest::world::routine::HingeJointDefGetType), 0x40000732},
           {0x820FAAA0, AddressOf(guest::world::routine::WeldJointDefGetType), 0x40000740}}) {
    SCOPED_TRACE(slot);
    // These getter fakes stay in place after the loop: the copies below ask the same getters for
    // their type, which is where the descriptors expected in tested come from.
    env.FakeAt(getter).Returns(descriptor);
    EXPECT_EQ(env.Call<u32>(slot, 0x1000u), descriptor);
  }

  u32 kind = 0, tested = 0;
  // Records the descriptor the source is tested against, so that a copy which checks for the wrong
  // class fails even when the words match.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) {
    tested = c.r4.u32;
    c.r3.u64 = kind;
  });
  struct Case {
    const char* name;
    u32 copy, descriptor;
    bool own_fields;  // +208..+255
  };
  for (const Case& c : {Case{"hinge", 0x820FAA18, 0x40000732, true}, Case{"weld", 0x820FAA60, 0x40000740, false}}) {
    for (const u32 k : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (k ? "" : ", refused"));
      kind = k;
      const u32 object = env.Alloc(256), source = env.Alloc(256);
      for (u32 at = 0; at < 256; at += 4) {
        g.Write<u32>(object + at, 0xD0D0D0D0);
        // Each source word names its own offset, 0x5008 at +8 for instance, so a word taken from
        // the wrong place shows as clearly as one not copied.
        g.Write<u32>(source + at, 0x5000 + at);
      }
      env.Call(c.copy, object, source);
      EXPECT_EQ(tested, c.descriptor);
      for (u32 at = 0; at < 256; at += 4) {
        // The base copy covers +8 to +55 and +64 to +199. The words at +0, +4, +56, +60, +200 and
        // +204 keep the object's own values in both classes, and from +208 on only the hinge
        // copies. A refused source changes nothing.
        const bool base = (at >= 8 && at < 56) || (at >= 64 && at < 200);
        const bool copied = k != 0 && (base || (c.own_fields && at >= 208));
        EXPECT_EQ(g.Read<u32>(object + at), copied ? 0x5000 + at : 0xD0D0D0D0u) << at;
      }
    }
  }
}

// The routine answers 1 when the object is its holder's current entry: bit 1 of the holder's flags
// at +200 is set, the table at +492 exists, the signed index at +500 is not negative, and the
// table's word at that index is the object.
TEST_F(CollisionClassTest, HolderEntryTest) {
  struct Case {
    const char* name;
    bool holder;
    u16 flags;
    s8 index;
    bool table;
    u32 expected;
  };
  const std::vector<Case> cases = {
      {"current entry", true, 0x0002, 1, true, 1},   {"other entry", true, 0x0002, 0, true, 0},
      {"no holder", false, 0x0002, 1, true, 0},      {"flag clear", true, 0x0001, 1, true, 0},
      {"index -1", true, 0x0002, -1, true, 0},       {"index -5", true, 0x0002, -5, true, 0},
      {"no table", true, 0x0002, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = env.Alloc(16), holder = env.Alloc(512), table = env.Alloc(16);
    g.Write<u32>(table + 4, object);
    // With the object also standing just before the table, a routine that skipped the sign check
    // would answer 1 for index -1 and fail the case.
    g.Write<u32>(table - 4, object);  // what an index of -1 would reach
    g.Write<u16>(holder + 200, c.flags);
    g.Write<s8>(holder + 500, c.index);
    g.Write<u32>(holder + 492, c.table ? table : 0);
    g.Write<u32>(object + 12, c.holder ? holder : 0);
    EXPECT_EQ(env.Call<u32>(0x820FA878, object), c.expected);
  }
}

TEST_F(CollisionClassTest, CreatorsOfTheSmallClasses) {
  env.PutTitle<float>(0x82001A34, 0.25f);
  struct Case {
    u32 creator, size, vtable;
  };
  // These creators ask for an alignment of 4, where the shapes ask for 16. sizes is cleared after
  // the failed attempt, so a single request is expected.
  for (const Case& c : std::vector<Case>{{0x820F8860, 32, 0x82003F40},
                                         {0x820F8960, 48, 0x82003FEC},
                                         {0x820F9448, 32, 0x8200244C},
                                         {0x820F96E8, 56, 0x8200413C}}) {
    SCOPED_TRACE(c.creator);
    fail_alloc = true;
    EXPECT_EQ(env.Call<u32>(c.creator, heap, 7u), 0u);
    fail_alloc = false;
    sizes.clear();
    const u32 object = env.Call<u32>(c.creator, heap, 7u);
    EXPECT_EQ(sizes, (std::vector<std::pair<u32, u32>>{{c.size, 4}}));
    EXPECT_EQ(g.Read<u32>(object), c.vtable);
    EXPECT_EQ(g.Read<u32>(object + 4), 7u);
    if (c.creator == 0x820F9448) {
      EXPECT_EQ(g.Read<u32>(object + 12), object) << "the array names the object as its owner";
      EXPECT_EQ(g.Read<u32>(object + 16), 1u);
    }
    if (c.creator == 0x820F96E8) {
      EXPECT_FLOAT_EQ(g.Read<float>(object + 52), 0.25f);
    }
  }
}

TEST_F(CollisionClassTest, CopiesCastTheirSourceFirst) {
  // Faked getters give the copies fixed descriptors without going through registration.
  env.FakeAt(0x820CC4D0).Returns(0x40000575);  // Class575's getter
  env.FakeAt(0x820CFE08).Returns(0x40000731);  // Class731's getter
  u32 kind = 0;
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) { c.r3.u64 = kind; });
  FakeFunction& body = env.FakeAt(AddressOf(guest::world::routine::BallJointDefCopyFrom), "ball joint definition copy");
  const u32 object = env.Alloc(64), source = env.Alloc(64);
  for (u32 at = 8; at < 52; at += 4) g.Write<u32>(source + at, 0x1000 + at);
  for (const u32 k : {0u, 1u}) {
    SCOPED_TRACE(k);
    kind = k;
    env.Call(0x820F93E8, object, source);
    // The first routine moves the eleven words from +8 to +48 itself. In the refused pass they
    // must still be zero, as allocated, which also leaves the object unwritten for the accepted
    // pass.
    for (u32 at = 8; at < 52; at += 4) EXPECT_EQ(g.Read<u32>(object + at), k ? 0x1000 + at : 0u) << at;
    env.Call(0x820FA9D0, object, source);
    // The second routine hands over to a shared copy body. The count is 0 after the refused pass
    // and 1 after the accepted one, so it equals k both times.
    EXPECT_EQ(body.calls().size(), k);
  }
  EXPECT_EQ(u32(body.calls()[0].r[0]), object);
  EXPECT_EQ(u32(body.calls()[0].r[1]), source);
}

// ---- The loader-only class over chunk files -------------------------------------------

TEST_F(CollisionClassTest, Class559CopyClonesTheArrayAndTakesThreeWords) {
  auto& clone = env.FakeAt(AddressOf(guest::core::routine::CloneOwnedPtrArray), "clone");
  const u32 to = env.Alloc(64), from = env.Alloc(64);
  // The destination holds 1 to 7 and the source 11 to 17, so a word's value tells which object it
  // came from.
  for (u32 i = 0; i < 7; ++i) {
    g.Write<u32>(to + 4 * i, i + 1);
    g.Write<u32>(from + 4 * i, i + 11);
  }
  env.Call(0x820CB4A8, to, from);
  ASSERT_EQ(clone.calls().size(), 1u);
  EXPECT_EQ(u32(clone.calls()[0].r[0]), to + 8);
  EXPECT_EQ(u32(clone.calls()[0].r[1]), from + 8);
  // The array pair at +8 and +12 keeps 3 and 4, because the faked clone writes nothing; a plain
  // copy would leave 13 and 14 there and make two objects own one array. The three words from +16
  // come from the source as 15, 16 and 17.
  for (const auto& [at, word] : std::vector<std::pair<u32, u32>>{{0, 1}, {4, 2}, {8, 3}, {12, 4}, {16, 15}, {20, 16}, {24, 17}}) {
    EXPECT_EQ(g.Read<u32>(to + at), word) << at << ": the array is not shared";
  }
}

// The contact normal row builder against a full pool: no row, the counts and
// the bodies as they were, nothing called past the pool.
TEST_F(CollisionClassTest, ContactNormalRowOnAFullPoolAnswersZero) {
  const u32 pool = env.Alloc(sizeof(objects::physics::TwoEndedRecordPool));
  g.Write<u32>(pool, 4000);
  g.Write<u32>(pool + 4, 1000);
  const u32 a = env.Alloc(0x120), b = env.Alloc(0x120), vector = env.Alloc(16), material = env.Alloc(0x30);
  // The frame has to stay alive across the call, since it holds the guest stack space the
  // routine's arguments use. The float argument is set in the register directly because env.Call
  // is passed integers here.
  GuestFrame frame(g, StackArgumentFrameLocals(11));
  env.ctx().f[2] = 2.0;
  EXPECT_EQ(env.Call<u32>(0x820C8440, pool, a, b, material, vector, vector, vector, 0u), 0u);
  EXPECT_EQ(g.Read<u32>(pool), 4000u);
  EXPECT_EQ(g.Read<u32>(pool + 4), 1000u);
  EXPECT_EQ(g.Read<u32>(a + 0x104), 0u);
  EXPECT_TRUE(env.traps().empty());
}

// Writes small chunk files and opens them as streams, so that a loader's result, the fields it
// fills and the position it stops at can be checked together.
class LinkRecordLoadTest : public ChunkLoadTest {
 protected:
  // A chunk of `version` holding `format`'s fields, then a word past it: the
  // stream's handle, with where the chunk ends in `after`.
  u32 OpenChunk(u32 version, std::span<const FormatField> format, u32& after) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    Body(w, format, version);
    w.End(end);
    // Taken after the chunk is closed and before the extra word, so it is the exact offset of the
    // chunk's end. The extra word gives an overlong read something to consume, which shows as a
    // position beyond after.
    after = static_cast<u32>(w.bytes.size());
    w.Word(0xFEEDFACE);
    return Open(w);
  }
};

TEST_F(LinkRecordLoadTest, EveryVersion) {
  const FormatField format[] = {{8, 4, 0, 0xFFFF, FormatField::kRef}, {12}, {16}, {20}, {24}};
  // Only version 1 is loaded. Versions 0 and 2 answer 0 and leave the fields alone, yet the stream
  // must still end at the chunk's end, so that whatever follows can be read.
  for (u32 version = 0; version <= 2; ++version) {
    SCOPED_TRACE(version);
    u32 after = 0;
    const u32 handle = OpenChunk(version, format, after);
    ASSERT_NE(handle, 0u);
    const u32 object = Object(32);
    EXPECT_EQ(env.Call<u32>(0x820FAB20, object, handle, 0u), version == 1 ? 1u : 0u);
    ExpectFields(object, format, version, version == 1, "link record");
    EXPECT_EQ(Tell(handle), after);
    Close(handle);
  }
}

// Each class's chunk holds its parent level's chunk and then its own
// fields: the string level (Class613's parent), the flag-word level over it
// (ClassAE393073's, then a float at +52 from version 2), the owned array with
// its words (Class569's) and the scale level over that (ClassA16918A3's). A
// version the class does not take, or a parent chunk its level refuses,
// skips the class's chunk to its end.
TEST_F(LinkRecordLoadTest, ParentLevelsReadTheirChunksFirst) {
  // The owned array: a count word and nothing else here.
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([](PPCContext& c, u8* base) {
    Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  // Which parent level is written inside the class's chunk. The flag-word level wraps a string
  // level and the scale level wraps an array level, so those two nest three chunks deep.
  enum class Parent { kString, kFlagWord, kArray, kScale };
  struct Case {
    const char* name;
    u32 load, version;
    Parent parent;
    u32 parent_version;  // 0: a version the parent level refuses
    u32 loaded;
    std::vector<std::pair<u32, u32>> words;  // what the object holds afterwards
  };
  // Words still equal to kUntouched show how far a refused load got: with a wrong class version
  // even the parent's fields stay as they were, as +48 does for version 3 of ClassAE393073.
  const std::vector<Case> cases = {
      {"Class613", 0x820F8C98, 1, Parent::kString, 1, 1, {}},
      {"Class613 v2", 0x820F8C98, 2, Parent::kString, 1, 0, {}},
      {"Class613 over a refused string level", 0x820F8C98, 1, Parent::kString, 0, 0, {}},
      {"ClassAE393073 v1", 0x820F9D48, 1, Parent::kFlagWord, 9, 1, {{48, 0x48484848}, {52, kUntouched}}},
      {"ClassAE393073 v2", 0x820F9D48, 2, Parent::kFlagWord, 9, 1, {{48, 0x48484848}, {52, 0x52525252}}},
      {"ClassAE393073 v3", 0x820F9D48, 3, Parent::kFlagWord, 9, 0, {{48, kUntouched}, {52, kUntouched}}},
      {"Class569", 0x820F8DC8, 1, Parent::kArray, 7, 1, {{8, 0xA8A8A8A8}, {16, 0x16161616}, {20, 0x20202020}}},
      {"Class569 over a refused array level", 0x820F8DC8, 1, Parent::kArray, 0, 0, {{16, kUntouched}}},
      {"ClassA16918A3", 0x820F9EA0, 1, Parent::kScale, 7, 1, {{8, 0xA8A8A8A8}, {28, 0x3F800000}}},
      {"ClassA16918A3 v0", 0x820F9EA0, 0, Parent::kScale, 7, 0, {{8, kUntouched}, {28, kUntouched}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    w.Header();
    // The outer chunk stays open while the parent's chunk is written and is closed after the
    // class's own fields, which gives the nesting the loaders read.
    const size_t own = w.Begin(c.version);
    const auto string_level = [&](u32 version) {
      const size_t end = w.Begin(version);
      w.Name("cue");
      w.End(end);
    };
    const auto array_level = [&](u32 version) {
      const size_t end = w.Begin(version);
      w.Word(0xA8A8A8A8);
      w.Word(0x16161616);
      w.Word(0x20202020);
      w.End(end);
    };
    switch (c.parent) {
      case Parent::kString:
        string_level(c.parent_version);
        break;
      case Parent::kFlagWord: {
        const size_t end = w.Begin(c.parent_version);
        string_level(1);
        w.Word(0x48484848);
        w.End(end);
        break;
      }
      case Parent::kArray:
        // The array level is refused here through version 2, so the 0 in the case list is
        // translated; the string level gets its 0 written as it is.
        array_level(c.parent_version == 0 ? 2 : c.parent_version);
        break;
      case Parent::kScale: {
        const size_t end = w.Begin(c.parent_version);
        array_level(7);
        w.Word(0x3F800000);
        w.End(end);
        break;
      }
    }
    // From version 2 on the chunk has one more word. Version 2 of ClassAE393073 loads it to +52;
    // the refused versions that carry it have to skip it with the rest of the chunk.
    if (c.version >= 2) w.Word(0x52525252);
    w.End(own);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0xFEEDFACE);
    const u32 handle = Open(w), object = Object(64);
    EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0x5000u), c.loaded);
    EXPECT_EQ(Tell(handle), after) << "the chunk's end, no more";
    if (c.parent == Parent::kString || c.parent == Parent::kFlagWord) {
      const bool named = c.loaded != 0;
      // With a refused chunk both sides are empty strings, so the name at +8 is compared after a
      // successful load only; its length field must then read 3.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(object + 8)), named ? 3 : 0), named ? "cue" : "");
      if (named) {
        EXPECT_EQ(g.Read<s16>(object + 8 + offsetof(core::ObjectName, length)), 3);
      }
    }
    for (const auto& [at, word] : c.words) EXPECT_EQ(g.Read<u32>(object + at), word) << at;
    Close(handle);
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
