// Typed references: the element path (asked for the class, answered as it
// comes), the literal path (the holder, or the member its element reference
// names), and the thin methods over a resolved container.
#include <string>
#include <vector>

#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/camera_dialog_fixture.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;

constexpr u32 kType7 = 0x40770000, kType4 = 0x40440000;
// Plain markers that are passed along and compared. The routines that would read through them are
// fakes, so no memory needs to stand behind them.
constexpr u32 kHolder = 0x40A00000, kElementAnswer = 0x40E00000, kEntry = 0x40F00000;

// Fakes everything the typed references call and gives each step its own answer: the holder, the
// element's object, the table entry and the two casts. The returned value alone then tells which
// path was taken and how far it went.
class TypedReferencesTest : public testing::CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    env.FakeAt(AddressOf(sr::Class7ABC85D2GetType)).Returns(kType7);
    env.FakeAt(AddressOf(sr::Class4FFA0C5BGetType)).Returns(kType4);
    holder7 = &env.FakeAt(AddressOf(sr::ResolveSelectorContext), "holder").Returns(kHolder);
    holder4 = &env.FakeAt(AddressOf(sr::ResolveSelectorAsClass4FFA0C5B), "holder 4").Returns(kHolder);
    // Stands for the member reference of a literal. The handle it gives is set per test; 0 or a
    // stale one means that no member is picked.
    member_ref = &env.FakeAt(AddressOf(sr::ElementRefEvaluate), "member ref").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the value record is cleared first";
      g.Write<u32>(c.r4.u32, member_handle);
      g.Write<u32>(c.r4.u32 + 4, 0x77);
    });
    // The query returns its two indexes through pointers in r6 and r7; 3 and 9 must turn up
    // unchanged in the lookup.
    indexes = &env.FakeAt(AddressOf(er::ResolveHandleFromQuery), "indexes").Does([this](PPCContext& c, u8*) {
      g.Write<s32>(c.r6.u32, 3);
      g.Write<s32>(c.r7.u32, 9);
    });
    lookup = &env.FakeAt(AddressOf(er::LookupTwoLevelTableEntry), "lookup").Returns(kEntry);
    cast7 = &env.FakeAt(AddressOf(sr::Class7ABC85D2DynamicCast), "cast 7").Returns(0x40C70000);
    cast4 = &env.FakeAt(AddressOf(sr::Class4FFA0C5BDynamicCast), "cast 4").Returns(0x40C40000);
    record = env.Alloc(64);
    // The element's own evaluate method, reached through its vtable slot. It notes the element,
    // the flag and the type asked for.
    auto& evaluate = env.AddFake("element").Does([this](PPCContext& c, u8*) {
      element_args.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      c.r3.u64 = kElementAnswer;
    });
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * testing::kEvaluateSlot, evaluate.address());
    element = env.Alloc(16);
    g.Write<u32>(element, vtable);
  }

  FakeFunction *holder7 = nullptr, *holder4 = nullptr, *member_ref = nullptr, *indexes = nullptr, *lookup = nullptr;
  FakeFunction *cast7 = nullptr, *cast4 = nullptr;
  std::vector<std::vector<u32>> element_args;
  u32 record = 0, element = 0, member_handle = 0;
};

struct Evaluator {
  const char* name;
  u32 address;
  u32 type;
};
// The first evaluator stops at the holder, while the other two go on to look for a member; they
// differ in the class they cast it to.
const Evaluator kEvaluators[] = {
    {"EvaluateTypedRef7ABC85D2", AddressOf(routine::EvaluateTypedRef7ABC85D2), kType7},
    {"ResolveRef7ABC85D2", AddressOf(sr::EvaluateObjectRefInTable), kType7},
    {"ResolveRef4FFA0C5B", AddressOf(sr::EvaluatePlayerRef), kType4},
};

// An untagged pointer at record + 8 selects the element path. The returned value must be the
// element's own answer, which differs from both cast answers, so an extra cast would show.
TEST_F(TypedReferencesTest, AnElementIsAskedForTheClassAndItsAnswerComesBackUncast) {
  g.Write<u32>(record + 8, element);
  LiveObject(0x00030005);
  member_handle = 0x00030005;  // a member that would resolve
  for (const Evaluator& e : kEvaluators) {
    SCOPED_TRACE(e.name);
    element_args.clear();
    EXPECT_EQ(env.Call<u32>(e.address, record, 0u), kElementAnswer);
    EXPECT_EQ(element_args, (std::vector<std::vector<u32>>{{element, 0u, e.type}})) << "the flag is handed on";
  }
  EXPECT_TRUE(holder7->calls().empty());
  EXPECT_TRUE(holder4->calls().empty());
  EXPECT_TRUE(member_ref->calls().empty()) << "an element's object is not searched for a member";
  EXPECT_TRUE(cast7->calls().empty());
  EXPECT_TRUE(cast4->calls().empty());
}

TEST_F(TypedReferencesTest, ALiteralGivesItsHolderOrTheMemberItsReferenceNames) {
  LiveObject(0x00030005);
  struct Case {
    std::string name;
    u32 element_word, handle, holder;
    u32 expect7, expect4;  // ResolveRef7ABC85D2, ResolveRef4FFA0C5B
  };
  // Bit 0 set in the element word makes it count as empty, like 0. A member needs a live handle
  // and a holder; 0x00040005 shares its low half with the live 0x00030005 but is stale, so the
  // holder comes back.
  const Case cases[] = {
      {"no member reference: the holder", 0, 0, kHolder, kHolder, kHolder},
      {"a tagged element word is a literal", 1, 0, kHolder, kHolder, kHolder},
      {"a stale handle: the holder", 0, 0x00040005, kHolder, kHolder, kHolder},
      {"a live handle: the member, cast", 0, 0x00030005, kHolder, 0x40C70000, 0x40C40000},
      {"no holder", 0, 0x00030005, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(record + 8, c.element_word);
    member_handle = c.handle;
    // The two classes have separate holder routines, so both fakes must follow the row.
    holder7->Returns(c.holder);
    holder4->Returns(c.holder);
    // Taken before the plain evaluator runs, because the two evaluators after it may add lookups
    // of their own.
    const size_t lookups = lookup->calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::EvaluateTypedRef7ABC85D2), record, 1u), c.holder);
    EXPECT_EQ(lookup->calls().size(), lookups) << "the plain evaluator picks no member";
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::EvaluateObjectRefInTable), record, 1u), c.expect7);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::EvaluatePlayerRef), record, 1u), c.expect4);
  }
  // In a literal record the holder part starts at +12 and the member reference at +20.
  EXPECT_EQ(holder7->calls().back().r[0], record + 12);
  EXPECT_EQ(holder4->calls().back().r[0], record + 12);
  EXPECT_EQ(member_ref->calls().back().r[0], record + 20);
  // The pick: the holder, the value record and the flag to the index query;
  // the holder and both indexes to the lookup; its entry to the cast.
  ASSERT_EQ(indexes->calls().size(), 2u);
  EXPECT_EQ(indexes->calls()[0].r[0], kHolder);
  // The second argument points to the value record, whose first word is the member's handle.
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(indexes->calls()[0].r[1])), 0x00030005u);
  EXPECT_EQ(indexes->calls()[0].r[2], 1u);
  // Two calls in all: of the five cases only the live handle with a holder gets this far, once for
  // each member-picking evaluator.
  ASSERT_EQ(lookup->calls().size(), 2u);
  EXPECT_EQ(lookup->calls()[0].r[0], kHolder);
  EXPECT_EQ(lookup->calls()[0].r[1], 3u);
  EXPECT_EQ(lookup->calls()[0].r[2], 9u);
  EXPECT_EQ(cast7->calls().back().r[0], kEntry);
  EXPECT_EQ(cast4->calls().back().r[0], kEntry);
}

TEST_F(TypedReferencesTest, MembershipAsksTheTableOnlyWhenTheFlagIsSet) {
  // The container comes from the element path, so that no member pick runs.
  auto& has_key = env.FakeAt(AddressOf(er::LinkedTableHasKey), "has key");
  // The element path also keeps the index query free for the membership test itself, so its last
  // call can be checked at the end.
  g.Write<u32>(record + 8, element);
  const u32 handle = env.Alloc(8);
  g.Write<u32>(handle, 0x00090001);
  struct Case {
    std::string name;
    u32 container, member, flag, entry, expect;
    size_t lookups;
  };
  // Just the flag's low byte counts, so 0x100 is unset and key membership alone gives 1. With the
  // flag set, a member also needs a table entry: with none the answer falls to 0.
  const Case cases[] = {
      {"no container", 0, 1, 1, kEntry, 0, 0},
      {"not a member", kElementAnswer, 0, 1, kEntry, 0, 0},
      {"a member, flag byte 0", kElementAnswer, 1, 0x100, 0, 1, 0},
      {"a member with an entry", kElementAnswer, 1, 1, kEntry, 1, 1},
      {"a member without an entry", kElementAnswer, 1, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t lookups = lookup->calls().size();
    auto& evaluate = env.AddFake().Returns(c.container);
    // Each row puts a fresh evaluate method in the element's vtable slot, which changes the
    // container without touching the record.
    g.Write<u32>(g.Read<u32>(element) + 4 * testing::kEvaluateSlot, evaluate.address());
    has_key.Returns(c.member);
    lookup->Returns(c.entry);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::RefContainsHandle), record, handle, c.flag), c.expect);
    EXPECT_EQ(lookup->calls().size() - lookups, c.lookups);
    if (c.container != 0) {
      EXPECT_EQ(has_key.calls().back().r[0], kElementAnswer);
      EXPECT_EQ(has_key.calls().back().r[1], 0x00090001u) << "the handle itself, not its address";
    }
  }
  EXPECT_EQ(indexes->calls().back().r[1], handle) << "the index query takes the handle's address";
}

TEST_F(TypedReferencesTest, TheThinMethodsHandTheirArgumentsOn) {
  auto& collect = env.FakeAt(AddressOf(er::CollectTwoLevelTableRow), "collect").Returns(4);
  g.Write<u32>(record + 8, element);
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::RefMemberQuery), record, 0x1111u, 7u, 0x2222u), 4);
  ASSERT_EQ(collect.calls().size(), 1u);
  EXPECT_EQ(collect.calls()[0].r[0], kElementAnswer);
  EXPECT_EQ(collect.calls()[0].r[1], 0x1111u);
  EXPECT_EQ(collect.calls()[0].r[2], 7u);
  EXPECT_EQ(collect.calls()[0].r[3], 0x2222u);
  // With no element and no holder there is no container; the query answers 0 and the collect
  // routine is not called a second time.
  holder7->Returns(0);
  g.Write<u32>(record + 8, 0);
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::RefMemberQuery), record, 0x1111u, 7u, 0x2222u), 0);
  EXPECT_EQ(collect.calls().size(), 1u);

  env.FakeAt(AddressOf(sr::BaseClassAGetType)).Returns(0x40BA0000);
  auto& copy = env.FakeAt(AddressOf(sr::ResolveObjectParam), "copy").Returns(0x40CC0000);
  // The record is handed on as it is, with BaseClassA's type and the flag; there is no element or
  // holder step of its own.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::CopyEvaluatedAsBaseClassA), record, 1u), 0x40CC0000u);
  EXPECT_EQ(copy.calls()[0].r[0], record);
  EXPECT_EQ(copy.calls()[0].r[1], 0x40BA0000u);
  EXPECT_EQ(copy.calls()[0].r[2], 1u);

  auto& referenced = env.FakeAt(AddressOf(sr::EvaluateClass142Ref), "referenced").Returns(0x40DD0000);
  // A pure forward: the record and the flag go in unchanged and the answer comes back unchanged.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::EvaluateElementRefThunk), record, 0u), 0x40DD0000u);
  EXPECT_EQ(referenced.calls()[0].r[0], record);
  EXPECT_EQ(referenced.calls()[0].r[1], 0u);
}

}  // namespace
}  // namespace corvale::guest::script::commands
