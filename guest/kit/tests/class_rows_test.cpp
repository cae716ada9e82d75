// The further class row forms of classes.h, bound on synthetic classes at
// test addresses, with recording fakes for everything they call.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/classes.h"
#include "guest/kit/testing/creator_rows.h"
#include "guest/kit/testing/log_lines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest {
namespace {

using namespace classes;

// What the rows call: fakes bound at these addresses by each test.
constexpr u32 kCast = 0x82101000;        // (object) -> object, 0 for kForeign
constexpr u32 kMemberCopy = 0x82101008;  // (this, source)
constexpr u32 kGetter = 0x82101010;      // () -> descriptor
constexpr u32 kConstructor = 0x82101018; // (object, owner, ...) -> r3
constexpr u32 kBodyA = 0x82101020;
constexpr u32 kBodyB = 0x82101028;
constexpr u32 kFree = 0x82101030;
constexpr u32 kTarget = 0x82101038;
constexpr u32 kAllocate = 0x82101048;    // (size, alignment) -> block
constexpr u32 kForeign = 0x40F00000;     // an object of another class
constexpr u32 kCache = 0x83000000;       // cache word of the flagged getter
constexpr u32 kName = 0x82000100;
constexpr u32 kTableA = 0x82007000;
constexpr u32 kTableB = 0x82007100;

// Numbers enter the journal in decimal, so an owner of 0x55 appears as "85" in the expected lines.
std::string S(u32 v) { return std::to_string(v); }

// A member routine with no guest address, recorded by the host.
std::vector<std::string>* g_journal = nullptr;
// Writes through g_journal, which points at a vector only between the fixture's SetUp and
// TearDown; run outside a test it would go through a null pointer.
void HostAssign(Guest&, u32 destination, u32 source) {
  g_journal->push_back("host " + std::to_string(destination) + " " + std::to_string(source));
}

// With no offset given, the member copy works on the two objects themselves, while the host step
// gets both addresses advanced by 88. The byte, word and vector steps use one offset for source
// and destination alike, so CopyVector(16) moves bytes 16 to 31.
GUEST_COPY_FROM(0x82100100, {.cast = kCast,
                             .steps = {CopyCall(kMemberCopy), CopyHost(&HostAssign, 88), CopyByte(8), CopyWord(12),
                                       CopyVector(16)}});
// Answers 0 when the getter has no descriptor; otherwise the word at kTypeWordB, where the row at
// 0x82100160 answers that word's address.
GUEST_TYPE_WORD(0x82100108, kGetter, kTypeWordB);
// Answers bit 0 of the descriptor's flags alone: flags of 6 give 0.
GUEST_TYPE_FLAG(0x82100110, kGetter);
// The value to cast comes in r4; r3 is ignored.
GUEST_ARGUMENT_CAST(0x82100118, kCast);
GUEST_PARENT_FLAG_TYPE_GETTER(0x82100120, {.cache = kCache, .parent = kGetter, .id = 70, .creator = 0x82100128,
                                           .name = kName});
// Each entry of words is an offset and a value: 7 goes to object + 20 and 9 to object + 24. No
// alignment is named, and the allocation then asks for 16.
GUEST_STORING_CREATOR(0x82100128, {.size = 704, .constructor = kConstructor, .vtable = kTableA,
                                   .words = {{20, 7}, {24, 9}}});
// zero_args adds one 0 after the owner, in r5, and constructor_result makes the creator answer the
// constructor's r3 in place of the block.
GUEST_STORING_CREATOR(0x82100130, {.size = 16, .alignment = 4, .constructor = kConstructor, .zero_args = 1,
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x82100138, {.size = 32, .alignment = 4, .vtable = kTableB});
GUEST_TYPE_WORD_ADDRESS(0x82100160, kGetter, kTypeWordB);
GUEST_STORING_CREATOR(0x82100168, {.size = 128, .constructor = kConstructor, .allocate = kAllocate});
// The flag travels in r5, behind the object and the owner. Unlike the storing creators, this form
// asks for alignment 4 when the row names none.
GUEST_CREATOR(0x82100170, {.size = 16, .constructor = kConstructor, .flag_argument = true, .flag = 1});
// With flag left out the constructor still gets a third argument, and it is 0.
GUEST_CREATOR(0x82100178, {.size = 16, .constructor = kConstructor, .flag_argument = true});
// Creators that ask for their class's table (and a member record's) first.
GUEST_CREATOR(0x82100180, {.size = 24, .constructor = kConstructor, .table = {kTableA, "RowClassA"},
                           .member_table = {kTableB, "RowClassA"}});
GUEST_CREATOR(0x82100188, {.size = 24, .constructor = kConstructor, .table = {kNoTable, "RowClassB"}});
// Its own table is known, yet the unknown member table alone is enough to make the creator refuse.
GUEST_CREATOR(0x82100190, {.size = 24, .constructor = kConstructor, .table = {kTableA, "RowClassC"},
                           .member_table = {kNoTable, "RowClassC"}});
// An inline creator row of a class whose table is not known, with one store
// of each kind.
GUEST_INLINE_CREATOR(0x82100198, {.size = 36, .alignment = 16, .base_constructor = kBodyA,
                                  .stores = {stores::Owner(4), stores::Table(0), stores::Word(8, 0x1234), stores::Half(12, 0xABCD),
                                             stores::Byte(14, 0x7F), stores::Self(16, 8), stores::Tagged(20, 4),
                                             stores::TitleWord(24, kName), stores::Construct(28, kConstructor)},
                                  .table = {kNoTable, "RowClassE"}});
// The bodies run in the order listed, and kFree comes last, only when bit 0 of the flags argument
// is set.
GUEST_BODY_DESTRUCTOR(0x82100140, {.vtable = kTableB, .bodies = {kBodyA, kBodyB}, .free = kFree});
GUEST_HOLDER_CONSTRUCTOR(0x82100148, {.vtable = kTableA, .partner = kGetter});
// Positions count arguments from one, so to = 3 is r5 and from = 5 is r7: r7, r8 and r9 move to
// r5, r6 and r7, and the registers above keep their values.
GUEST_SHIFTING_FORWARDER(0x82100150, {.target = kTarget, .to = 3, .from = 5, .count = 3});
GUEST_SHIFTING_FORWARDER(0x82100158, {.target = kTarget, .to = 3, .from = 4, .count = 4});
// The CLASS_ROUTINE forms carry no guest address; tests call them directly as host functions that
// take the guest first.
CLASS_ROUTINE(UnboundCopy, CopyFrom, CopyRow, {.cast = kCast, .steps = {CopyWord(12)}});
CLASS_ROUTINE(UnboundHolder, HolderConstructor, HolderRow, {.vtable = kTableB, .partner = kGetter});

// The fakes made by Track and the host copy step all append to one journal, so comparing it with a
// list checks which calls ran, their arguments and their order at once. Fakes bound with plain
// Returns leave no line there.
class ClassRowsTest : public testing::GuestTest {
 protected:
  void SetUp() override { g_journal = &journal; }
  void TearDown() override { g_journal = nullptr; }

  // A fake that notes "name r3 r4 ..." (the first `args` registers) in the
  // journal and answers `result` (or r3 when result is kEcho).
  static constexpr u64 kEcho = ~u64{0};
  // The fake is handed back so that a caller can take its address or give it another behaviour; a
  // later Does replaces the journalling one, which must then be written out again if it is wanted.
  testing::FakeFunction& Track(u32 address, std::string name, unsigned args, u64 result = kEcho) {
    // The name, count and result are captured by value because the lambda runs long after Track
    // has returned.
    return env.FakeAt(address, name).Does([this, name, args, result](PPCContext& c, u8*) {
      std::string line = name;
      for (unsigned i = 0; i < args; ++i) line += " " + std::to_string(c.Gpr(3 + i).u32);
      journal.push_back(line);
      // The line is noted before r3 changes, so it shows the incoming argument. With kEcho r3
      // stays as it came, and the fake answers its first argument.
      if (result != kEcho) c.r3.u64 = result;
    });
  }
  void FakeCast() {
    // Leaves r3 alone for other objects, so the cast answers the object it was given.
    env.FakeAt(kCast, "cast").Does([](PPCContext& c, u8*) {
      if (c.r3.u32 == kForeign) c.r3.u64 = 0;
    });
  }
  // A descriptor whose flags word and extra word B are given.
  u32 Descriptor(u32 flags, u32 word_b = 0) {
    const u32 d = env.Alloc(32);
    g.Write<u32>(d, flags);
    g.Write<u32>(d + kTypeWordB, word_b);
    return d;
  }
  // A heap whose arena answers `block` from slot 4, noting the request.
  u32 Heap(u32 block) {
    // Builds the chain an allocation follows: the heap's word at kHeapArenaOffset leads to the
    // arena, the arena's first word to a table, and the table's slot to the function to call.
    const u32 heap = env.Alloc(64);
    const u32 arena = env.Alloc(16);
    const u32 table = env.Alloc(32);
    g.Write<u32>(heap + kHeapArenaOffset, arena);
    g.Write<u32>(arena, table);
    // Slots are four-byte guest addresses, hence the factor 4. Every heap shares the fake at
    // 0x82101040, so the latest call of Heap decides the block that earlier heaps answer too.
    g.Write<u32>(table + 4 * kArenaAllocSlot, Track(0x82101040, "alloc", 5, block).address());
    return heap;
  }
  u32 Alloc(u32 size) { return env.Alloc(size); }

  std::vector<std::string> journal;
};

TEST_F(ClassRowsTest, CopyFromRunsItsStepsOnTheCastSourceAndCopiesNothingFromAnotherClass) {
  FakeCast();
  Track(kMemberCopy, "copy", 2);
  const u32 object = Alloc(128), source = Alloc(128);
  // Byte i holds 0xA0 + i, which makes a misplaced copy show its source offset: the word at 12
  // must read 0xACADAEAF in the guest's big-endian order.
  for (u32 i = 0; i < 32; ++i) g.Write<u8>(source + i, static_cast<u8>(0xA0 + i));

  EXPECT_EQ(env.Call<u32>(0x82100100, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{"copy " + S(object) + " " + S(source),
                                               "host " + S(object + 88) + " " + S(source + 88)}));
  EXPECT_EQ(g.Read<u8>(object + 8), 0xA8);
  EXPECT_EQ(g.Read<u8>(object + 9), 0) << "a byte copy takes one byte";
  EXPECT_EQ(g.Read<u32>(object + 12), 0xACADAEAFu);
  EXPECT_EQ(std::memcmp(g.Host(object + 16), g.Host(source + 16), 16), 0);
  EXPECT_EQ(g.Read<u32>(object + 32), 0u);

  journal.clear();
  const u32 untouched = Alloc(128);
  // The cast answers 0 for kForeign, and the routine still returns its destination, not 0.
  EXPECT_EQ(env.Call<u32>(0x82100100, untouched, kForeign), untouched);
  EXPECT_TRUE(journal.empty()) << "a refused source runs no member copy";
  for (u32 i = 0; i < 32; ++i) EXPECT_EQ(g.Read<u8>(untouched + i), 0);

  // The unbound form works the same as a named host function.
  UnboundCopy(g, untouched, source);
  // UnboundCopy has a single step, the word at 12, which was 0 until now because the refused copy
  // left it alone.
  EXPECT_EQ(g.Read<u32>(untouched + 12), 0xACADAEAFu);
}

TEST_F(ClassRowsTest, TypeWordsFlagsAndArgumentCasts) {
  FakeCast();
  struct Case {
    u32 flags;
    u32 word_b;
    bool registered;
  };
  // The second case has bit 0 clear beside other set bits, and the third gives a nonzero word B
  // that must not show, because its getter answers 0.
  for (const Case c : {Case{1, 0x1234, true}, Case{6, 0, true}, Case{1, 5, false}}) {
    env.FakeAt(kGetter).Returns(c.registered ? Descriptor(c.flags, c.word_b) : 0);
    // Asks the fake itself for the descriptor, whose address the word-address row is then measured
    // against.
    const u32 descriptor = env.Call<u32>(kGetter);
    EXPECT_EQ(env.Call<u32>(0x82100108), c.registered ? c.word_b : 0u);
    EXPECT_EQ(env.Call<u32>(0x82100160), c.registered ? descriptor + kTypeWordB : 0u)
        << "the address of the word, not the word";
    EXPECT_EQ(env.Call<u32>(0x82100110), c.registered ? (c.flags & 1) : 0u);
  }
  const u32 object = Alloc(16);
  // The 0x777 in r3 is no object; a row that cast r3 would answer it here.
  EXPECT_EQ(env.Call<u32>(0x82100118, 0x777u, object), object);
  EXPECT_EQ(env.Call<u32>(0x82100118, object, kForeign), 0u);
}

TEST_F(ClassRowsTest, ParentFlagGetterTakesFlagsFromItsParentAndRegistersOnce) {
  struct Case {
    u32 parent_flags;
    u32 expected_flags;
  };
  // Bit 0 of the parent's flags becomes 0x10 in the new type's flags. The parent's 0x20 has bit 0
  // clear, so it gives 0 and is not passed on.
  for (const Case c : {Case{1, 0x10}, Case{0x20, 0}}) {
    // The cache word outlives a pass of the loop; unless it is cleared, the second case would
    // answer the first one's descriptor and never register.
    g.Write<u32>(kCache, 0);
    const u32 parent = Descriptor(c.parent_flags);
    auto& getter = env.FakeAt(kGetter).Returns(parent);
    // Stands in for the kit's own registration routine at its bound address, so its arguments can
    // be read. Binding the fake anew in each pass also starts its list of calls afresh.
    auto& reg = env.FakeAt(AddressOf(::corvale::guest::core::routine::RegisterType)).Returns(0x40E00000);
    EXPECT_EQ(env.Call<u32>(0x82100120), 0x40E00000u);
    EXPECT_EQ(env.Call<u32>(0x82100120), 0x40E00000u);
    ASSERT_EQ(reg.calls().size(), 1u) << "the second call answers the cached descriptor";
    EXPECT_EQ(getter.calls().size(), 1u);
    const auto& r = reg.calls()[0].r;
    // r[0] to r[7] are r3 to r10: the name, 0, the id, the parent's descriptor, the creator's
    // address, two zeros and the flags.
    EXPECT_EQ((std::array<u64, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
              (std::array<u64, 8>{kName, 0, 70, parent, 0x82100128, 0, 0, c.expected_flags}));
  }
  // A parent that answers no descriptor: flags 0, nothing cached, asked again.
  g.Write<u32>(kCache, 0);
  auto& getter = env.FakeAt(kGetter).Returns(0);
  auto& reg = env.FakeAt(AddressOf(::corvale::guest::core::routine::RegisterType)).Returns(0x40E00100);
  // Registration still runs and answers a nonzero descriptor, but that answer is not kept, so a
  // parent registered later can still supply its flags.
  env.Call<u32>(0x82100120);
  EXPECT_EQ(reg.calls().at(0).r[7], 0u);
  EXPECT_EQ(g.Read<u32>(kCache), 0u);
  env.Call<u32>(0x82100120);
  EXPECT_EQ(getter.calls().size(), 2u);
}

TEST_F(ClassRowsTest, StoringCreatorsConstructStoreAndAnswerAsTheirRowSays) {
  const u32 block = Alloc(704);
  // The constructor writes over the words that the row stores afterwards.
  Track(kConstructor, "construct", 2, 0x40D00000).Does([this](PPCContext& c, u8*) {
    journal.push_back("construct " + S(c.r3.u32) + " " + S(c.r4.u32));
    // Spoils the table word and the word at 20; reading kTableA and 7 afterwards proves that the
    // row's stores come after the constructor.
    g.Write<u32>(c.r3.u32, 0xC0C0);
    g.Write<u32>(c.r3.u32 + 20, 0xC0C0);
    // Differs from the block, so a creator that wrongly passed on the constructor's result would
    // be noticed.
    c.r3.u64 = 0x40D00000;
  });

  // Constructor, then the table and the words; the object is the answer.
  u32 heap = Heap(block);
  EXPECT_EQ(env.Call<u32>(0x82100128, heap, 0x55u), block);
  // The allocation's first argument is the arena, read back from the heap at offset 40. Size and
  // alignment follow, then two zeros.
  EXPECT_EQ(journal, (std::vector<std::string>{"alloc " + S(g.Read<u32>(heap + 40)) + " 704 16 0 0",
                                               "construct " + S(block) + " 85"}));
  EXPECT_EQ(g.Read<u32>(block), kTableA);
  EXPECT_EQ(g.Read<u32>(block + 20), 7u);
  EXPECT_EQ(g.Read<u32>(block + 24), 9u);

  // The constructor's result is the answer; a zero argument follows the owner.
  journal.clear();
  // Replaces the journalling fake; from here on the constructor's calls are counted through ctor.
  auto& ctor = env.FakeAt(kConstructor).Returns(0x40D00000);
  heap = Heap(block);
  EXPECT_EQ(env.Call<u32>(0x82100130, heap, 0x56u), 0x40D00000u);
  ASSERT_EQ(ctor.calls().size(), 1u);
  // r[2] is r5, the first argument after the object and the owner.
  EXPECT_EQ(ctor.calls()[0].r[2], 0u);

  // No constructor: the stores alone.
  const u32 plain = Alloc(32);
  // A nonzero start value shows that the table word is stored and not merely left over.
  g.Write<u32>(plain, 0xDEAD);
  EXPECT_EQ(env.Call<u32>(0x82100138, Heap(plain), 0x57u), plain);
  EXPECT_EQ(g.Read<u32>(plain), kTableB);
  EXPECT_EQ(ctor.calls().size(), 1u);

  // A failed allocation constructs and stores nothing.
  for (u32 creator : {0x82100128u, 0x82100130u, 0x82100138u}) {
    // Heap(0) makes the arena answer 0, and each creator must pass that 0 on before it constructs
    // or stores; storing would write at guest address 0.
    EXPECT_EQ(env.Call<u32>(creator, Heap(0), 0x58u), 0u);
  }
  EXPECT_EQ(ctor.calls().size(), 1u);
}

TEST_F(ClassRowsTest, CreatorWithAFlagArgumentPassesItsFlagAfterTheOwner) {
  auto& ctor = env.FakeAt(kConstructor).Returns(0x40D00000);
  for (const auto& [creator, flag] : {std::pair{0x82100170u, 1u}, std::pair{0x82100178u, 0u}}) {
    const u32 block = Alloc(16);
    journal.clear();
    const u32 heap = Heap(block);
    EXPECT_EQ(env.Call<u32>(creator, heap, 0x55u), block) << "the object, not the constructor's answer";
    EXPECT_EQ(journal, (std::vector<std::string>{"alloc " + S(g.Read<u32>(heap + 40)) + " 16 4 0 0"}));
    ASSERT_FALSE(ctor.calls().empty());
    // One fake collects the calls of both creators, so the last entry belongs to the creator just
    // run.
    EXPECT_EQ((std::array<u64, 3>{ctor.calls().back().r[0], ctor.calls().back().r[1], ctor.calls().back().r[2]}),
              (std::array<u64, 3>{block, 0x55, flag}));
  }
  // A failed allocation constructs nothing.
  const size_t calls = ctor.calls().size();
  EXPECT_EQ(env.Call<u32>(0x82100170u, Heap(0), 0x55u), 0u);
  EXPECT_EQ(ctor.calls().size(), calls);
}

// A class makes objects only once its table is known: its creator asks for
// the class's table and a member record's before allocating; the first
// refusal of each class is logged.
TEST_F(ClassRowsTest, ACreatorMakesNothingWhileItsClassOrMemberTableIsNotKnown) {
  // The capture has to be in place before the first refusal, since later refusals of the same
  // class are silent.
  testing::LogLines log;
  auto& ctor = env.FakeAt(kConstructor);
  const u32 block = Alloc(24);
  EXPECT_EQ(env.Call<u32>(0x82100180u, Heap(block), 0x55u), block) << "both tables known";
  EXPECT_EQ(ctor.calls().size(), 1u);
  for (const u32 creator : {0x82100188u, 0x82100190u}) {
    // The second round must refuse just like the first but add no log line, which the count of two
    // at the end checks.
    for (int twice = 0; twice < 2; ++twice) {
      journal.clear();
      EXPECT_EQ(env.Call<u32>(creator, Heap(block), 0x55u), 0u);
      EXPECT_TRUE(journal.empty()) << "no allocation";
    }
  }
  EXPECT_EQ(ctor.calls().size(), 1u);
  EXPECT_TRUE(MakesObjects(kTableA, "RowClassD"));
  // RowClassB was already refused through its creator, so this refusal adds no third line.
  EXPECT_FALSE(MakesObjects(kNoTable, "RowClassB"));
  ASSERT_EQ(log.lines.size(), 2u) << "once per class";
  EXPECT_NE(log.lines[0].find("RowClassB"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[1].find("RowClassC"), std::string::npos) << log.lines[1];
}

// A test runs a row over tables of its own: what the row makes once its
// class's table (and its member record's) is known. The program's binding
// of the same row makes nothing.
TEST_F(ClassRowsTest, ATestRunsACreatorRowOverTablesOfItsOwn) {
  // Builds the expected allocation line from the heap in use, because every Heap call makes a new
  // arena with a new address.
  const auto alloc = [this](u32 heap, u32 size, u32 alignment) {
    return "alloc " + S(g.Read<u32>(heap + kHeapArenaOffset)) + " " + S(size) + " " + S(alignment) + " 0 0";
  };
  Track(kConstructor, "construct", 2);
  const u32 block = Alloc(48);
  u32 heap = Heap(block);
  // The two tables passed in take the place of the row's own, so the unknown member table in the
  // row no longer stops the creation.
  EXPECT_EQ(testing::CreateOverTables(g, 0x82100190, kTableA, kTableB, heap, 0x55u), block);
  EXPECT_EQ(journal, (std::vector<std::string>{alloc(heap, 24, 4), "construct " + S(block) + " 85"}));
  journal.clear();
  EXPECT_EQ(testing::CreateOverTables(g, 0x82100190, kTableA, kNoTable, Heap(block), 0x55u), 0u) << "no member table";
  EXPECT_TRUE(journal.empty());

  // The inline row: its base constructor, then its stores in order, the
  // table store writing the table the creation is over.
  std::memset(g.Host(block), 0xEE, 48);
  // TitleWord(24, kName) stores the word found at guest address kName, so that word must be set
  // before the row runs.
  g.Write<u32>(kName, 0x600DF00D);
  Track(kBodyA, "base", 2);
  heap = Heap(block);
  journal.clear();
  EXPECT_EQ(env.Call<u32>(0x82100198u, heap, 0x55u), 0u) << "the binding runs over the row's datum";
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(testing::CreateOverTables(g, 0x82100198, kTableB, 0, heap, 0x55u), block);
  // Construct(28, ...) calls the constructor on the member at block + 28 with the object itself as
  // second argument, after the base constructor has had the object and its owner.
  EXPECT_EQ(journal, (std::vector<std::string>{alloc(heap, 36, 16), "base " + S(block) + " 85",
                                               "construct " + S(block + 28) + " " + S(block)}));
  // The word at 28 is left out because it belongs to the constructed member. No store touches the
  // word at 32, which must keep the 0xEE fill.
  const std::array<u32, 8> words = {g.Read<u32>(block),      g.Read<u32>(block + 4),  g.Read<u32>(block + 8),
                                    g.Read<u32>(block + 12), g.Read<u32>(block + 16), g.Read<u32>(block + 20),
                                    g.Read<u32>(block + 24), g.Read<u32>(block + 32)};
  // 0xABCD7FEE is the half at 12, the byte at 14 and one byte of fill. Self(16, 8) stores the
  // address block + 8, and Tagged(20, 4) stores block + 4 with bit 0 set.
  EXPECT_EQ(words, (std::array<u32, 8>{kTableB, 0x55, 0x1234, 0xABCD7FEE, block + 8, (block + 4) | 1, 0x600DF00D, 0xEEEEEEEE}));
  heap = Heap(0);
  journal.clear();
  EXPECT_EQ(testing::CreateOverTables(g, 0x82100198, kTableB, 0, heap, 0x55u), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{alloc(heap, 36, 16)})) << "a failed allocation stores nothing";

  // The address holds a storing creator, which this lookup does not cover; nullopt tells that
  // apart from the 0 of a refused or failed creation.
  EXPECT_EQ(testing::CreateOverTables(g, 0x82100128, kTableA, 0, Heap(block), 0x55u), std::nullopt) << "no creator row there";
}

TEST_F(ClassRowsTest, StoringCreatorWithAnAllocationRoutineTakesItsBlockFromThereNotTheHeap) {
  const u32 block = Alloc(128);
  auto& allocate = env.FakeAt(kAllocate).Returns(block);
  auto& ctor = env.FakeAt(kConstructor).Returns(0x40D00000);
  const u32 heap = Heap(0xBAD0);  // its arena would answer a bad block
  EXPECT_EQ(env.Call<u32>(0x82100168, heap, 0x59u), block);
  ASSERT_EQ(allocate.calls().size(), 1u);
  EXPECT_EQ(allocate.calls()[0].r[0], 128u);
  // The row names no alignment, so the routine is asked for 16, as the arena is for the other
  // storing creators.
  EXPECT_EQ(allocate.calls()[0].r[1], 16u);
  ASSERT_EQ(ctor.calls().size(), 1u);
  EXPECT_EQ(ctor.calls()[0].r[0], block);
  EXPECT_EQ(ctor.calls()[0].r[1], 0x59u);
  EXPECT_TRUE(journal.empty()) << "the heap's arena is not asked";

  env.FakeAt(kAllocate).Returns(0);
  EXPECT_EQ(env.Call<u32>(0x82100168, heap, 0x59u), 0u);
  EXPECT_EQ(ctor.calls().size(), 1u) << "a failed allocation constructs nothing";
}

TEST_F(ClassRowsTest, BodyDestructorStoresItsTableRunsItsBodiesAndFreesOnBitZeroOnly) {
  Track(kBodyA, "a", 1);
  Track(kBodyB, "b", 1);
  Track(kFree, "free", 1);
  // Flags of 2 must not free while 3 must, which shows that bit 1 has no part in the choice.
  for (u32 flags : {0u, 1u, 2u, 3u}) {
    journal.clear();
    const u32 object = Alloc(32);
    g.Write<u32>(object, kTableA);
    EXPECT_EQ(env.Call<u32>(0x82100140, object, flags), object);
    std::vector<std::string> expected{"a " + S(object), "b " + S(object)};
    if (flags & 1) expected.push_back("free " + S(object));
    EXPECT_EQ(journal, expected) << "flags " << flags;
    // The object started with kTableA, so the destructor itself stored this. It can still be read
    // after the free because the fake releases nothing.
    EXPECT_EQ(g.Read<u32>(object), kTableB);
  }
}

TEST_F(ClassRowsTest, HolderConstructorSetsItsFlagFromTheArgumentOrThePartnerBit) {
  struct Case {
    u8 flag;
    u32 partner_flags;
    bool partner_registered;
    u8 expected;
  };
  // The stored flag is 0 only when the argument's low byte is 0 and a registered partner has bit 0
  // set. A clear bit or a missing partner gives 1, and an argument of 2 is stored as 1.
  for (const Case c : {Case{0, 1, true, 0}, Case{0, 0, true, 1}, Case{2, 1, true, 1}, Case{0, 1, false, 1}}) {
    env.FakeAt(kGetter).Returns(c.partner_registered ? Descriptor(c.partner_flags) : 0);
    const u32 memory = Alloc(kHolderSize);
    // Fills the last word so that the zero expected there must have been written by the
    // constructor.
    g.Write<u32>(memory + 12, 0xFFFFFFFF);
    // The added 0x100 would turn every case into a nonzero flag if the whole register were tested.
    EXPECT_EQ(env.Call<u32>(0x82100148, memory, 0x99u, u32{c.flag} | 0x100u), memory) << "only the low byte counts";
    EXPECT_EQ(g.Read<u32>(memory), kTableA);
    EXPECT_EQ(g.Read<u32>(memory + 4), 0x99u);
    EXPECT_EQ(g.Read<u8>(memory + 8), c.expected) << int(c.flag) << " " << c.partner_flags;
    EXPECT_EQ(g.Read<u32>(memory + 12), 0u);
  }
  const u32 memory = Alloc(kHolderSize);
  EXPECT_EQ(UnboundHolder(g, memory, 1, 1), memory);
  EXPECT_EQ(g.Read<u32>(memory), kTableB);
}

TEST_F(ClassRowsTest, ShiftingForwardersMoveArgumentsDownAndContinueAtTheirTarget) {
  auto& target = env.FakeAt(kTarget).Returns(0x11);
  struct Case {
    u32 entry;
    std::array<u64, 8> expected;  // r3..r10 seen by the target
  };
  // In the second row, arguments 4 to 7 move to positions 3 to 6, giving 1 2 4 5 6 7 and then the
  // untouched 7 and 8.
  for (const Case& c : {Case{0x82100150, {1, 2, 5, 6, 7, 6, 7, 8}}, Case{0x82100158, {1, 2, 4, 5, 6, 7, 7, 8}}}) {
    for (unsigned i = 0; i < 8; ++i) ctx.Gpr(3 + i).u64 = i + 1;
    ctx.lr.u64 = 0x82100AAC;
    env.Call(c.entry, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u);
    EXPECT_EQ(target.calls().back().r, c.expected);
    // The link register is unchanged on arrival, so the forwarder jumps to its target and makes no
    // call of its own.
    EXPECT_EQ(target.calls().back().lr, 0x82100AACu) << "the target returns to the forwarder's caller";
    EXPECT_EQ(ctx.r3.u64, 0x11u);
  }
}

}  // namespace
}  // namespace corvale::guest

namespace corvale::guest {
namespace {

using namespace classes;

TEST_F(ClassRowsTest, CountedArrayAssignmentReallocatesInTheDestinationsHeapOrKeepsTheDestination) {
  // Source: three 8-byte elements (flag bits above the count); destination: one.
  const u32 from = Alloc(64) + 4, old = Alloc(64) + 4;
  g.Write<u32>(from - 4, 0x80000003);
  for (u32 i = 0; i < 24; ++i) g.Write<u8>(from + i, static_cast<u8>(i + 1));
  g.Write<u32>(old - 4, 1);
  const u32 destination = Alloc(8), source = Alloc(8);
  g.Write<u32>(source, from);

  const u32 block = Alloc(64);
  auto& find_heap = env.FakeAt(AddressOf(::corvale::guest::core::routine::FindHeapForPointer));
  Track(AddressOf(::corvale::guest::core::routine::FreeCountedArray), "free", 1);
  // The failing case runs first, and the destination is reset to the old array in each pass, so
  // both start from the same state.
  for (const bool room : {false, true}) {
    journal.clear();
    g.Write<u32>(destination, old);
    const u32 heap = Heap(room ? block : 0);
    find_heap.Returns(heap);
    AssignCountedArray(g, destination, source, 8);
    if (!room) {
      EXPECT_EQ(g.Read<u32>(destination), old) << "no room: the destination is kept whole";
      EXPECT_EQ(journal.size(), 1u) << "only the allocation was asked";
      continue;
    }
    // 28 bytes are the count word and three elements of 8 bytes: 4 + 3 * 8.
    EXPECT_EQ(journal.at(0), "alloc " + S(g.Read<u32>(heap + kHeapArenaOffset)) + " 28 0 0 0");
    // The routine that frees is given the address of the destination member, not of the array it
    // points to.
    EXPECT_EQ(journal.at(1), "free " + S(destination)) << "the old array is freed after the new one is had";
    EXPECT_EQ(g.Read<u32>(destination), block + 4);
    // The source's count word was 0x80000003; the copy takes the count and drops the flag bit.
    EXPECT_EQ(g.Read<u32>(block), 3u);
    EXPECT_EQ(std::memcmp(g.Host(block + 4), g.Host(from), 24), 0);
  }
  EXPECT_EQ(find_heap.calls().back().r[0], destination) << "the heap that holds the destination member";

  // An empty source empties the destination without allocating.
  journal.clear();
  g.Write<u32>(source, 0);
  AssignCountedArray(g, destination, source, 8);
  // The fake only notes its call and changes no memory, so the zero here was written by
  // AssignCountedArray.
  EXPECT_EQ(g.Read<u32>(destination), 0u);
  EXPECT_EQ(journal, std::vector<std::string>{"free " + S(destination)});
}

}  // namespace
}  // namespace corvale::guest
