// The op classes' registration rows through their guest addresses, over a
// recording registry and arena: the five getters and creators, the nine
// casts, type virtuals and copies, the adapters, ClassAA37A917's deleting
// destructor and the reset override.
#include <array>
#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
namespace r = guest::script::routine;

// One getter's row. The journal check ties the fields to the registration call's arguments in this
// order: text, second, id, the parent's descriptor, creator, then three zeros. The cache field is
// the guest address of the word where the getter keeps its answer.
struct GetterCase {
  const char* name;
  u32 getter, cache, id, parent, creator, text, second;
};
// Classes 517 and 127 share the parent getter of Class513, and classes 371 and 191 that of
// Class512, so a getter wired to the wrong parent fails on the journal's first line.
constexpr GetterCase kGetters[] = {
    {"ClassAA37A917", 0x82251F10, 0x824FE260, 0xAA37A917, AddressOf(r::Class133GetType), 0x82251EA8, 0x82018278, 0x8201826C},
    {"Class517", 0x82252050, 0x824FE7D8, 517, AddressOf(r::Class513GetType), 0x82251FD0, 0x82018290, 0x82018284},
    {"Class127", 0x82252148, 0x824FE604, 127, AddressOf(r::Class513GetType), 0x822520C0, 0x820182A8, 0x8201829C},
    {"Class371", 0x82252268, 0x824FDA0C, 371, AddressOf(r::Class512GetType), 0x82252200, 0x820182C4, 0x820182B8},
    {"Class191", 0x82252388, 0x824FE624, 191, AddressOf(r::Class512GetType), 0x82252320, 0x820182DC, 0x820182D0},
};

// The nine classes of the casts, type virtuals and copies: their getters
// and each routine's guest address. `assign` is the copy's member routine
// (0: the byte at +8 and the word at +12); `tail` copies the words +192 and
// +196 after it.
struct UsedCase {
  const char* name;
  u32 getter, cast, type_virtual, copy, assign;
  bool tail;
};
// The three rows with assign 0 expect the copy to move fields itself. The two rows with a tail
// both go through CompositeRecordAssign, which is why the tail words are checked apart from the
// member routine.
constexpr UsedCase kUsed[] = {
    {"Class139", AddressOf(r::Class139GetType), 0x8224F2A8, 0x8224F948, 0x8224F908, 0, false},
    {"Class679", AddressOf(r::Class679GetType), 0x8224F2F8, 0x8224F990, 0x8224F950, 0, false},
    {"Class141", AddressOf(r::Class141GetType), 0x8224F348, 0x8224F9D8, 0x8224F998, 0, false},
    {"Class133", AddressOf(r::Class133GetType), 0x8224F398, 0x8224FA38, 0x8224F9E0, AddressOf(r::CompositeRecordAssign), true},
    {"Class6111CCDB", AddressOf(r::Class6111CCDBGetType), 0x8224F3E8, 0x8224FA80, 0x8224FA40, AddressOf(r::Class6111CCDBAssign), false},
    {"Class512", AddressOf(r::Class512GetType), 0x8224F4D0, 0x8224FF88, 0x8224FF48, AddressOf(r::Class512Assign), false},
    {"Class513", AddressOf(r::Class513GetType), 0x8224F818, 0x82251FC8, 0x82251F88, AddressOf(r::Class513Assign), false},
    {"Class134", AddressOf(r::Class134GetType), 0x8224F868, 0x82252318, 0x822522D8, AddressOf(r::Class134Assign), false},
    {"Class617A8A92", AddressOf(r::Class617A8A92GetType), 0x8224F8B8, 0x82252450, 0x822523F8, AddressOf(r::CompositeRecordAssign), true},
};

// Handed to the creators as their second argument, and expected unchanged as the second argument
// of the constructor they call.
constexpr u32 kOwner = 0x4F000000;

class OpClassRowsTest : public guest::testing::ClassRowTest {
 protected:
  // The registry's kind test: true for an object of `kind` only.
  void KindOf(u32 kind, u32 type) {
    // The fake checks both the object and the descriptor, so a routine that asks about the right
    // object with another class's type is answered 0 too. Both values are captured by copy because
    // the fake outlives this helper's parameters.
    F(AddressOf(guest::core::routine::IsKindOf)).Does([kind, type](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == kind && c.r4.u32 == type ? 1 : 0;
    });
  }
};

TEST_F(OpClassRowsTest, GettersRegisterOnceAfterTheirParentWithTheirRows) {
  for (const GetterCase& c : kGetters) {
    SCOPED_TRACE(c.name);
    const u32 parent = Descriptor(0), type = Descriptor(0);
    journal.clear();
    // The second argument of Track is how many argument registers go into the journal line: none
    // for the parent getter, eight for the registration.
    Track(c.parent, 0, parent);
    Track(AddressOf(guest::core::routine::RegisterType), 8, type);
    // A zero cache word means not registered yet. A value left there would let the getter answer
    // without touching the registry, and the journal would stay empty.
    g.Write<u32>(c.cache, 0);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    // This second call must be answered from the cache, so the journal below still holds only the
    // two lines of the first call.
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    const std::vector<std::string> registration{
        Line(c.parent, {}),
        Line(AddressOf(guest::core::routine::RegisterType), {c.text, c.second, c.id, parent, c.creator, 0, 0, 0}),
    };
    EXPECT_EQ(journal, registration) << "the parent first, then one registration";
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    // A full pool: 0 answered and cached as 0, so the next call registers again.
    g.Write<u32>(c.cache, 0);
    Track(AddressOf(guest::core::routine::RegisterType), 8, 0);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.getter), 0u);
    EXPECT_EQ(g.Read<u32>(c.cache), 0u);
    EXPECT_EQ(env.Call<u32>(c.getter), 0u);
    // Zero stands both for a failed registration and for an empty cache, so two failed calls give
    // four lines: parent, registration, parent, registration.
    std::vector<std::string> twice = registration;
    twice.insert(twice.end(), registration.begin(), registration.end());
    EXPECT_EQ(journal, twice);
  }
}

// Class513's getter runs for real here instead of being tracked, so the test covers the chain of
// two getters; only the getter above it, that of Class132, is faked.
TEST_F(OpClassRowsTest, RegisteringClass517FirstRegistersClass513First) {
  const u32 root = Descriptor(0);
  Answer(AddressOf(r::Class132GetType), root);
  std::vector<u32> ids;
  // The id is the third argument, hence r5. The fake answers a fresh descriptor per call, which
  // lets both getters finish and cache a nonzero type.
  F(AddressOf(guest::core::routine::RegisterType)).Does([&](PPCContext& c, u8*) {
    ids.push_back(c.r5.u32);
    c.r3.u64 = Descriptor(0);
  });
  // Both caches must be empty. With Class513's word still set, its getter would skip the
  // registration and ids would hold 517 alone.
  g.Write<u32>(0x824FE7D8, 0);
  g.Write<u32>(0x824FE36C, 0);  // Class513's cache
  EXPECT_NE(env.Call<u32>(0x82252050), 0u);
  EXPECT_EQ(ids, (std::vector<u32>{513, 517}));
}

TEST_F(OpClassRowsTest, CreatorsAllocateConstructAndStoreTheirClassesTables) {
  struct Case {
    const char* name;
    u32 creator, size, constructor;
    u32 vtable;        // stored after the constructor, 0: none
    bool clears_208;   // u32 +208 cleared
    bool constructors;  // answers the constructor's r3
  } cases[] = {
      {"ClassAA37A917", 0x82251EA8, 240, AddressOf(r::ConstructHandleParam), 0, false, true},
      {"Class517", 0x82251FD0, 208, AddressOf(r::ConstructClass513), 0x82018118, false, false},
      {"Class127", 0x822520C0, 224, AddressOf(r::ConstructClass513), 0x82018160, true, false},
      {"Class371", 0x82252200, 256, AddressOf(r::ConstructHalfTickParam), 0, false, true},
      {"Class191", 0x82252320, 272, AddressOf(r::ConstructTickRateParam), 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 block = env.Alloc(c.size, 16);
    // The fill pattern makes stray or absent writes visible: the constructor is faked here, so
    // whatever differs from 0xA5A5A5A5 afterwards was written by the creator itself.
    for (u32 at = 0; at < c.size; at += 4) g.Write<u32>(block + at, 0xA5A5A5A5);
    journal.clear();
    // The constructor answers another address, which only some creators pass on.
    Track(c.constructor, 2, 0x40001000);
    const u32 made = env.Call<u32>(c.creator, Heap(block), kOwner);
    // For example, the Class517 creator answers the block although its constructor answered
    // 0x40001000, while the Class371 creator passes 0x40001000 on.
    EXPECT_EQ(made, c.constructors ? 0x40001000u : block);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 16, 0, 0}), Line(c.constructor, {block, kOwner})}));
    // Creators without a table of their own leave the first word to the constructor, so under the
    // fake it keeps the fill pattern.
    EXPECT_EQ(g.Read<u32>(block), c.vtable != 0 ? c.vtable : 0xA5A5A5A5);
    // Class517's block is exactly 208 bytes, so a word at +208 would lie past its end.
    if (c.size > 208) {
      EXPECT_EQ(g.Read<u32>(block + 208), c.clears_208 ? 0u : 0xA5A5A5A5u);
    }
    journal.clear();
    // With an allocation that answers 0 the creator must answer 0 too; the single journal line is
    // the allocation attempt.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), kOwner), 0u);
    EXPECT_EQ(journal.size(), 1u) << "no constructor without a block";
  }
}

// The objects as the creators leave them with the classes' constructors
// (the shared record base faked): the table words and the fields of each
// layout, the title's words at test values.
TEST_F(OpClassRowsTest, CreatedObjectsHaveTheirClassesLayouts) {
  // The shared base does nothing here, so the words compared below come from the classes' own
  // constructors and creators, and the rest keeps the fill pattern.
  F(AddressOf(r::CompositeRecordConstruct)).Does([](PPCContext&, u8*) {});
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x80000000);  // a negative zero: copied, not converted
  // An odd negative count pins the rounding of the halved value: Class371 expects -3 at +244,
  // where an arithmetic shift right would give -4.
  env.PutTitle<s32>(guest::script::title::kTickCount, -7);
  env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 0x0BEBC200);
  // The two periods differ in their last bits, so swapping them between +252 and +256 in Class191
  // would be noticed.
  env.PutTitle<u32>(guest::script::title::kPeriodA, 0x3F000001);
  env.PutTitle<u32>(guest::core::title::kPeriodB, 0x3F000002);
  struct Case {
    const char* name;
    u32 creator, size;
    std::vector<std::pair<u32, u32>> words;  // (offset, word)
  } cases[] = {
      {"ClassAA37A917", 0x82251EA8, 240,
       {{0, 0x820180B8}, {208, 0}, {212, 0x80000000}, {216, 0x80000000}, {220, 0x80000000}, {224, 0x80000000},
        {228, 0x80000000}, {232, 0x80000000}, {236, 0}}},
      {"Class517", 0x82251FD0, 208, {{0, 0x82018118}, {192, 0}, {196, 0}}},
      {"Class127", 0x822520C0, 224, {{0, 0x82018160}, {192, 0}, {208, 0}, {212, 0xA5A5A5A5}}},
      {"Class371", 0x82252200, 256, {{0, 0x820181A8}, {240, 0}, {244, static_cast<u32>(-3)}}},
      {"Class191", 0x82252320, 272, {{0, 0x82018208}, {244, 0x0BEBC200}, {248, 32}, {252, 0x3F000001}, {256, 0x3F000002}}},
  };
  // Unlike the test above, the real constructors run, so the creators answer the block itself.
  // Class127's word at +212 is listed with the fill pattern to show that it stays unwritten.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 block = env.Alloc(c.size, 16);
    for (u32 at = 0; at < c.size; at += 4) g.Write<u32>(block + at, 0xA5A5A5A5);
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(block), kOwner), block);
    for (const auto& [at, word] : c.words) EXPECT_EQ(g.Read<u32>(block + at), word) << at;
  }
}

TEST_F(OpClassRowsTest, CastsAnswerObjectsOfTheirClassAndAskNoGetterForNull) {
  const u32 object = env.Alloc(16), foreign = env.Alloc(16);
  for (const UsedCase& c : kUsed) {
    SCOPED_TRACE(c.name);
    const u32 type = Descriptor(0);
    journal.clear();
    Track(c.getter, 0, type);
    KindOf(object, type);
    // The null cast has to come first: the two casts after it do ask the getter and would leave
    // lines in the journal.
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u);
    EXPECT_TRUE(journal.empty()) << "no getter for a null object";
    EXPECT_EQ(env.Call<u32>(c.cast, object), object);
    EXPECT_EQ(env.Call<u32>(c.cast, foreign), 0u);
  }
}

TEST_F(OpClassRowsTest, TypeVirtualsAndAdaptersContinueWithTheirRegistersUnchanged) {
  struct Target {
    const char* name;
    u32 at, target;
  };
  std::vector<Target> targets;
  for (const UsedCase& c : kUsed) targets.push_back({c.name, c.type_virtual, c.getter});
  targets.push_back({"object reference", 0x8224F158, AddressOf(r::EvaluateObjectRef)});
  targets.push_back({"typed element reference", 0x8224F160, AddressOf(r::GetAsClassB48D79DF)});
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    journal.clear();
    // Three argument registers are logged, so a routine that changed r3, r4 or r5 on the way would
    // show in the line, and the target's answer must come back as it is.
    Track(t.target, 3, 0x40000100);
    EXPECT_EQ(env.Call<u32>(t.at, 0x40000200u, 0x11u, 0x22u), 0x40000100u);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(t.target, {0x40000200, 0x11, 0x22})}));
  }
}

TEST_F(OpClassRowsTest, CopiesCopyFromASourceOfTheirClassAndNothingFromAForeignOne) {
  for (const UsedCase& c : kUsed) {
    SCOPED_TRACE(c.name);
    const u32 self = env.Alloc(208), same = env.Alloc(208), foreign = env.Alloc(208);
    // Each source word carries its own offset, so a copied word tells which object and which place
    // it came from. A word read from +196 is 0x220000C4, for example.
    for (u32 at = 0; at < 208; at += 4) {
      g.Write<u32>(self + at, 0x11111111);
      g.Write<u32>(same + at, 0x22000000 + at);
      g.Write<u32>(foreign + at, 0x33000000 + at);
    }
    const u32 type = Descriptor(0);
    Answer(c.getter, type);
    KindOf(same, type);
    journal.clear();
    // The member routine is faked and copies nothing, so words that change in self were written by
    // the copy routine directly.
    if (c.assign != 0) Track(c.assign, 2, self);
    env.Call(c.copy, self, same);
    std::vector<u32> want(52, 0x11111111);
    if (c.assign == 0) {
      // Guest memory is big-endian, so the byte at +8 is the top byte of word 2: 0x22 from
      // 0x22000008 replaces the first 0x11 of 0x11111111.
      want[2] = 0x22111111;  // the byte at +8
      want[3] = 0x2200000C;
      EXPECT_TRUE(journal.empty());
    } else {
      EXPECT_EQ(journal, (std::vector<std::string>{Line(c.assign, {self, same})}));
    }
    if (c.tail) {
      // Word 48 is offset 192, or 0xC0, and word 49 is offset 196.
      want[48] = 0x220000C0;
      want[49] = 0x220000C4;
    }
    std::vector<u32> words;
    for (u32 at = 0; at < 208; at += 4) words.push_back(g.Read<u32>(self + at));
    EXPECT_EQ(words, want);
    // A foreign source and no source copy nothing.
    for (u32 at = 0; at < 208; at += 4) g.Write<u32>(self + at, 0x11111111);
    journal.clear();
    // The kind test answers 0 for the foreign object, and the empty journal shows that the member
    // routine isn't reached for either source.
    env.Call(c.copy, self, foreign);
    env.Call(c.copy, self, 0u);
    words.clear();
    for (u32 at = 0; at < 208; at += 4) words.push_back(g.Read<u32>(self + at));
    EXPECT_EQ(words, std::vector<u32>(52, 0x11111111));
    EXPECT_TRUE(journal.empty());
  }
}

TEST_F(OpClassRowsTest, TheDeletingDestructorFreesOnlyWithFlagBitZero) {
  const u32 object = env.Alloc(240);
  // Flags 2 and 3 show that bit 0 alone decides: 2 destroys without freeing, 3 does both.
  for (u32 flags : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(flags);
    journal.clear();
    Track(AddressOf(r::CineElementDestroy), 1, 0);
    Track(AddressOf(guest::objects::routine::ObjectFree), 1, 0);
    // The object's address is answered in both cases, even when the free routine has been called.
    EXPECT_EQ(env.Call<u32>(0x82251E58, object, flags), object);
    std::vector<std::string> want = {Line(AddressOf(r::CineElementDestroy), {object})};
    if (flags & 1) want.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {object}));
    EXPECT_EQ(journal, want);
  }
}

TEST_F(OpClassRowsTest, TheResetOverrideRunsTheBaseResetThenClearsThreeWords) {
  const u32 object = env.Alloc(600);
  for (u32 at = 0; at < 600; at += 4) g.Write<u32>(object + at, 0xA5A5A5A5);
  // The fake base reset also logs the word at +592 as it finds it. The fill pattern there proves
  // that the base runs before the override clears the word.
  F(AddressOf(r::RebuildInstanceTables)).Does([&](PPCContext& c, u8*) {
    journal.push_back(Line(AddressOf(r::RebuildInstanceTables), {c.r3.u32, c.r4.u32, c.r5.u32}) + " " +
                      Hex(g.Read<u32>(object + 592)));
    c.r3.u64 = 0x40000300;
  });
  EXPECT_EQ(env.Call<u32>(0x822521B8, object, 0x44u, 0x55u), 0x40000300u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(r::RebuildInstanceTables), {object, 0x44, 0x55}) + " A5A5A5A5"}));
  // The sweep covers the whole 600 bytes, so a clear at a wrong offset fails twice: once where it
  // landed and once where it was due.
  for (u32 at = 0; at < 600; at += 4) {
    EXPECT_EQ(g.Read<u32>(object + at), at == 592 || at == 516 || at == 520 ? 0u : 0xA5A5A5A5u) << at;
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
