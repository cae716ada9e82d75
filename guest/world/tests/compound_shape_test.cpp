// The compound shape's children: the accessors, the copy, pair collision
// through one child and the swapped entry.
#include <string>
#include <vector>

#include "guest/objects/routines.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"

namespace corvale::guest::world::testing {
namespace {

using guest::testing::FakeFunction;
namespace routine = guest::world::routine;

// Calls the guest routines on a compound built in guest memory whose children share one fake pair
// routine. A test sets hit and contacts before a call to choose what the fake reports. The seen_
// fields hold the arguments of the latest fake call only.
class CompoundShapeTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();  // the frame product's controls
    // Takes the pair routine's arguments from the registers: r5 and r6 are the part words, r7 the
    // first matrix and r9 the contact list. The position is copied while the call runs, so the
    // checks do not depend on that matrix outliving the routine.
    child_pair = &env.AddFake("child pair").Does([this](PPCContext& c, u8* base) {
      Guest guest(c, base);
      seen_matrix = u32(c.r7.u64);
      seen_position = {guest.Read<float>(seen_matrix + 48), guest.Read<float>(seen_matrix + 52),
                       guest.Read<float>(seen_matrix + 56), 1};
      seen_parts = {u32(c.r5.u64), u32(c.r6.u64)};
      const u32 list = c.r9.u32;
      for (u32 i = 0; i < contacts; ++i) {
        // Appends at the list's current count and has no limit of its own, so any cap on the final
        // count that a test sees comes from the routine under test.
        const u32 count = guest.Read<u32>(list + offsetof(ContactList, count));
        const u32 contact = list + offsetof(ContactList, contacts) + sizeof(ListedContact) * count;
        // Gives the contact the vector (0, 0, 1), which differs from the (0, 1, 0) of the contacts
        // tests add beforehand, so the two kinds can be told apart.
        for (u32 lane = 0; lane < 4; ++lane) guest.Write<float>(contact + 4 * lane, lane == 2 ? 1.0f : 0.0f);
        // Fills four bytes with 0x77, so a later check can see which tag byte the routine rewrote
        // and which it left alone.
        guest.Write<u32>(contact + offsetof(ListedContact, tag_a), 0x77777777);
        guest.Write<u32>(list + offsetof(ContactList, count), count + 1);
      }
      c.r3.u64 = hit;
    });
    compound = env.Alloc(256);
  }
  // A compound of `count` children, child i placed at (i, 0, 0).
  void Children(u32 count) {
    const u32 children = CountedWords(count);
    for (u32 i = 0; i < count; ++i) {
      // Each child dispatches slot 24 to the same fake, so its call list counts the calls of all
      // children together.
      const u32 child = ObjectWithSlots({{24, child_pair->address()}});
      // The child's matrix starts at +16: three identity axes, then the position at +64. That is
      // 48 bytes into the matrix, the same place where the fake reads its position.
      PutVec(child + 16, {1, 0, 0, 0});
      PutVec(child + 32, {0, 1, 0, 0});
      PutVec(child + 48, {0, 0, 1, 0});
      PutVec(child + 64, {float(i), 0, 0, 1});
      g.Write<u32>(children + 4 * i, child);
    }
    g.Write<u32>(compound + offsetof(CompoundShape, parts), children);
  }
  // The part word for the other shape is fixed at 9, so a test can tell it from the child index
  // passed before it.
  u32 Collide(s32 index, u32 list) {
    return env.Call<u32>(AddressOf(routine::CompoundShapeCollideChild), compound, other, index, 9u, matrix_a,
                         matrix_b, list);
  }
  FakeFunction* child_pair;
  u32 compound = 0, other = 0x40001000, matrix_a = 0, matrix_b = 0, hit = 1, contacts = 2, seen_matrix = 0;
  V4 seen_position{};
  std::pair<u32, u32> seen_parts{};
};

TEST_F(CompoundShapeTest, ChildCountAndChildOnlyInsideTheArray) {
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::CompoundShapeGetChildCount), compound), 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeGetChild), compound, 0), 0u) << "no array";
  Children(3);
  EXPECT_EQ(env.Call<s32>(AddressOf(routine::CompoundShapeGetChildCount), compound), 3);
  const u32 children = g.Read<u32>(compound + offsetof(CompoundShape, parts));
  for (const s32 index : {0, 2}) {
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeGetChild), compound, index),
              g.Read<u32>(children + 4 * u32(index)));
  }
  // Index 3 is the first one past three children. An upper bound alone would let -1 through in a
  // signed comparison, and the word before the array would be read as a child.
  for (const s32 index : {3, 300, -1}) {
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeGetChild), compound, index), 0u) << index;
  }
}

TEST_F(CompoundShapeTest, ChildContactsCarryTheIndexAndFollowEarlierOnes) {
  // 301 children make index 300 valid, an index too large for one byte: 300 - 256 = 44 is what its
  // tag must hold.
  Children(301);
  matrix_a = Frame({0, 5, 0, 1});
  matrix_b = Frame();
  const u32 list = List();
  AddContact(list, {0, 1, 0, 0});
  EXPECT_EQ(Collide(300, list), 1u);
  ExpectNear(seen_position, {300, 5, 0});  // the child's frame placed by A's
  // The child index has been used up in choosing the child, so the child sees part 0, while the
  // other shape's 9 passes through unchanged.
  EXPECT_EQ(seen_parts, (std::pair<u32, u32>{0, 9}));
  // One contact added beforehand plus two from the fake.
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 3u);
  ExpectNear(GetVec(Contact(list, 0)), {0, 1, 0});
  for (u32 i = 1; i < 3; ++i) {
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_a)), 44u) << "300, low 8 bits";
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_b)), 0x77u);
    ExpectNear(GetVec(Contact(list, i)), {0, 0, 1});
  }
  // The entry that only branches to it.
  const u32 fresh = List();
  // Index 7 fits in a byte and so is stored unchanged. The list is new, so the child's first
  // contact is entry 0.
  EXPECT_EQ(env.Call<u32>(0x820C6FC8, compound, other, 7, 9u, matrix_a, matrix_b, fresh), 1u);
  EXPECT_EQ(g.Read<u8>(Contact(fresh, 0) + offsetof(ListedContact, tag_a)), 7u);
}

TEST_F(CompoundShapeTest, ChildCollisionEdgeCases) {
  Children(2);
  matrix_a = Frame();
  matrix_b = Frame();
  // The first four values set up the call: the child index, what the fake returns, how many
  // contacts it writes and how many the list already holds. The last three are the expected return
  // value, number of fake calls and list count.
  struct Case {
    const char* name;
    s32 index;
    u32 hit, contacts, earlier;
    u32 result, calls, final_count;
  };
  // A hit is reported even when no contact can be stored: the full list row returns 1 with its
  // count still 32, although the fake writes two contacts. The rows with a bad index expect 0 and
  // no child call at all.
  const std::vector<Case> cases = {
      {"a hit without contacts", 1, 1, 0, 0, 1, 1, 0},
      {"no hit: its contacts are not taken", 1, 0, 2, 0, 0, 1, 0},
      {"a full list keeps its 32", 0, 1, 2, 32, 1, 1, 32},
      {"index past the array", 2, 1, 2, 0, 0, 0, 0},
      {"negative index", -1, 1, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hit = c.hit;
    contacts = c.contacts;
    // The fake is shared by all rows and keeps its calls, so each row compares against the number
    // before its own call.
    const size_t before = child_pair->calls().size();
    const u32 list = List();
    for (u32 i = 0; i < c.earlier; ++i) AddContact(list, {0, 1, 0, 0});
    EXPECT_EQ(Collide(c.index, list), c.result);
    EXPECT_EQ(child_pair->calls().size() - before, c.calls);
    EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), c.final_count);
  }
}

TEST_F(CompoundShapeTest, SwappedEntryExchangesThePairAndTurnsEveryStoredContact) {
  std::vector<u32> args;
  FakeFunction& entry = env.AddFake("slot 25").Does([&](PPCContext& c, u8* base) {
    args = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32};
    Guest guest(c, base);
    const u32 list = c.r9.u32, count = guest.Read<u32>(list + offsetof(ContactList, count));
    // The last two calls pass a list whose count says 40. Without this check the fake would write
    // an entry beyond the list's 32.
    if (count < 32) {
      // Only the third float is written, so the expected (0, 0, -1) relies on the rest of the
      // entry being zero.
      guest.Write<float>(list + offsetof(ContactList, contacts) + sizeof(ListedContact) * count + 8, 1.0f);
      guest.Write<u32>(list + offsetof(ContactList, count), count + 1);
    }
    c.r3.u64 = hit;
  });
  const u32 b = ObjectWithSlots({{25, entry.address()}});
  const u32 list = List();
  AddContact(list, {0, 1, 0, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeCollideSwapped), compound, b, 1u, 2u, 0x100u, 0x200u, list),
            1u);
  // B becomes the object called and the compound its argument. Parts 1, 2 arrive as 2, 1 and the
  // matrices 0x100, 0x200 as 0x200, 0x100, while the list stays last. The matrix values are mere
  // markers that the fake does not read.
  EXPECT_EQ(args, (std::vector<u32>{b, compound, 2, 1, 0x200, 0x100, list}));
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 2u);
  ExpectNear(GetVec(Contact(list, 0)), {0, -1, 0});  // an earlier contact is turned too
  ExpectNear(GetVec(Contact(list, 1)), {0, 0, -1});
  // A stored count past the list's 32 turns the 32 only; no hit turns nothing.
  const u32 full = List();
  for (u32 i = 0; i < 32; ++i) AddContact(full, {1, 0, 0, 0});
  g.Write<u32>(full + offsetof(ContactList, count), 40);
  // Entry 32 is the first beyond the list's array. A loop that ran to the stored 40 would turn it
  // to (-1, 0, 0).
  const u32 past = Contact(full, 32);
  PutVec(past, {1, 0, 0, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeCollideSwapped), compound, b, 0u, 0u, 0u, 0u, full), 1u);
  ExpectNear(GetVec(Contact(full, 31)), {-1, 0, 0});
  ExpectNear(GetVec(past), {1, 0, 0});
  hit = 0;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompoundShapeCollideSwapped), compound, b, 0u, 0u, 0u, 0u, full), 0u);
  // The vector is still the -1 left by the previous call; turning it again without a hit would
  // have brought it back to 1.
  ExpectNear(GetVec(Contact(full, 31)), {-1, 0, 0});
}

// The other swapped entries: each target gets the pair exchanged, and on
// contact every stored contact (earlier ones too) is turned; the chain's pair
// entry only drops the sub-part words.
TEST_F(CompoundShapeTest, SwappedAndForwardingEntriesAsATable) {
  std::vector<u32> args;
  const auto target = [&](PPCContext& c, u8* base) {
    args = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32};
    c.r3.u64 = hit;
    (void)base;
  };
  // A row with a nonzero slot reaches its target through B's slots; the others have faked set and
  // reach it at a fixed address. pair_form means the target takes the two part words as well,
  // seven arguments instead of five. negates marks the entries that turn the contacts.
  struct Case {
    const char* name;
    u32 entry, slot, faked;  // a slot of B, or a routine faked at its address
    bool pair_form, negates;
  };
  const Case cases[] = {
      {"slot 30", AddressOf(routine::SwappedVirtualPairTest), 30, 0, true, true},
      {"slot 24", AddressOf(routine::CollideSwappedViaSlot24), 24, 0, true, true},
      {"slot 27", AddressOf(routine::CollideSwappedViaSlot27), 27, 0, true, true},
      {"slot 29", AddressOf(routine::CollideSwappedViaSlot29), 29, 0, true, true},
      {"compound child", AddressOf(routine::CompoundShapeCollideChildSwapped), 0, AddressOf(routine::CompoundShapeCollideChild), true, true},
      {"sphere chain", AddressOf(routine::CollideSphereChainSwapped), 0, AddressOf(routine::CollideSphereChain), false, true},
      {"chain entry", AddressOf(routine::CollideSphereChainEntry), 0, AddressOf(routine::CollideSphereChain), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFunction& fake = c.faked != 0 ? env.FakeAt(c.faked) : env.AddFake("slot");
    fake.Does(target);
    const u32 b = ObjectWithSlots({{c.slot, c.slot != 0 ? fake.address() : 0u}}), a = env.Alloc(16), list = List();
    AddContact(list, {0, 1, 0, 0});
    // Both passes share one list. The first turns the contact from 1 to -1; the second returns
    // 0x100, whose low byte is 0, so a turning entry must report 0 and leave it at -1.
    for (const u32 h : {1u, 0x100u}) {  // only the result's low byte counts
      hit = h;
      args.clear();
      // The chain's pair entry passes the result on as it is.
      EXPECT_EQ(env.Call<u32>(c.entry, a, b, 11u, 22u, 0x100u, 0x200u, list), !c.negates ? h : h == 1 ? 1u : 0u);
      // The five-argument forms are padded with two zeros only to give all the lists the same
      // length.
      const std::vector<u32> expected =
          !c.negates ? std::vector<u32>{a, b, 0x100, 0x200, list, 0, 0}
          : c.pair_form ? std::vector<u32>{b, a, 22, 11, 0x200, 0x100, list}
                        : std::vector<u32>{b, a, 0x200, 0x100, list, 0, 0};
      // A five-argument target leaves r8 and r9 without meaning, so those two recorded words are
      // cut off before comparing.
      args.resize(c.pair_form ? 7 : 5);
      EXPECT_EQ(args, std::vector<u32>(expected.begin(), expected.begin() + args.size()));
      ExpectNear(GetVec(Contact(list, 0)), {0, c.negates ? -1.0f : 1.0f, 0});  // turned once, on the hit only
    }
  }
}

TEST_F(CompoundShapeTest, CopyTakesTheBaseClonesOfTheChildrenAndTheTwoVectors) {
  std::vector<std::string> journal;
  // Both helpers are replaced by fakes that only log their arguments. The journal therefore proves
  // the order, base copy first and then the child array at +208, and nothing but the routine
  // itself can change the vectors checked below.
  env.FakeAt(AddressOf(guest::objects::routine::Class551CopyFrom)).Does([&](PPCContext& c, u8*) {
    journal.push_back("base " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::CloneOwnedPtrArray)).Does([&](PPCContext& c, u8*) {
    journal.push_back("clone " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  });
  const u32 source = env.Alloc(256);
  PutVec(source + 224, {1, 2, 3, 4});
  PutVec(source + 240, {5, 6, 7, 8});
  // With the base copy faked, these nines must survive. If the routine copied this vector itself,
  // they would be overwritten from the source.
  PutVec(compound + 192, {9, 9, 9, 9});  // the base's, left to its own copy
  env.Call(AddressOf(routine::CompoundShapeCopyFrom), compound, source);
  EXPECT_EQ(journal, (std::vector<std::string>{"base " + std::to_string(compound) + " " + std::to_string(source),
                                                "clone " + std::to_string(compound + 208) + " " +
                                                    std::to_string(source + 208)}));
  EXPECT_EQ(GetVec(compound + 224), (V4{1, 2, 3, 4}));
  EXPECT_EQ(GetVec(compound + 240), (V4{5, 6, 7, 8}));
  EXPECT_EQ(GetVec(compound + 192), (V4{9, 9, 9, 9}));
}

TEST_F(CompoundShapeTest, IntervalGoesThroughAStandInBoxWithTheCompoundsBlock) {
  std::vector<std::vector<u32>> calls;
  u32 box_vtable = 0;
  env.FakeAt(AddressOf(guest::objects::routine::ApplyShapeOffset)).Does([&](PPCContext& c, u8*) {
    calls.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32});
  });
  env.FakeAt(AddressOf(guest::objects::routine::BoxProjectOntoAxis)).Does([&](PPCContext& c, u8* base) {
    // Read during the call, since the box is a temporary that need not outlive the routine.
    box_vtable = Guest(c, base).Read<u32>(c.r3.u32);
    calls.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32});
  });
  env.Call(AddressOf(routine::CompoundShapeStepViaTemporary), compound, 0x100u, 0x200u, 0x300u, 0x400u);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], compound);
  EXPECT_EQ(calls[0][1], 0x200u);
  // The routine picks the two output addresses itself, so the second call is checked against the
  // first: the third argument there returns as the box, and the fourth takes the place of 0x200.
  EXPECT_EQ(calls[1], (std::vector<u32>{calls[0][2], 0x100u, calls[0][3], 0x300u, 0x400u}));
  EXPECT_EQ(box_vtable, guest::core::title::kBoxVtable);
}

}  // namespace
}  // namespace corvale::guest::world::testing
