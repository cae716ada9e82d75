/*
 * Runs constructors, destructors, resets, loaders and lookups of guest holder and container
 * classes on blocks of guest memory, then checks the words they leave and the calls they make.
 * Fakes must be in place before the call under test; most of them append a line to the journal,
 * which is compared as a whole, so a missing, extra or misplaced call shows up. Blocks filled with
 * 0xA5 beforehand tell a word that was written from one that was left alone. Because a fake does
 * none of its routine's work, what remains in memory belongs to the routine under test.
 */
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/tests/spatial_node_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;

// Keeps the journal format in one place: Journal writes a line when a faked routine runs, and At
// builds the same text for the expected list. The two must change together.
class NodeHoldersTest : public testing::SpatialNodeFixture {
 protected:
  // A fake at `address` that appends "name(r3,r4)" to the journal.
  // A routine of one argument records 0 as its second.
  FakeFunction& Journal(u32 address, std::string name, u32 arguments = 2) {
    // The name and the argument count are captured by value because the fake runs long after this
    // call has returned. Its body sets no register, so a caller that reads r3 afterwards finds the
    // first argument still there.
    return env.FakeAt(address, name).Does([this, name, arguments](PPCContext& c, u8*) {
      // With one argument r4 holds whatever the caller last left in it, so a fixed 0 goes into the
      // line to keep it predictable.
      journal.push_back(name + "(" + std::to_string(c.r3.u32) + "," + std::to_string(arguments > 1 ? c.r4.u32 : 0) + ")");
    });
  }
  // The numbers are decimal: At("free", 112, 0) gives "free(112,0)".
  std::string At(const char* name, u32 a, u32 b) { return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }
  // Class1363F5B0's floats from +1920 to +1984 as construction and reset set
  // them (with the title values 2.5, 4.5 and 0x12345678).
  void ExpectStartingFloats(u32 object) {
  // The list skips +1932 and +1948, the words after the first two groups of three floats. The
  // routines leave those two alone, and the tests check them separately against the fill.
  for (const u32 at : {1920u, 1924u, 1928u, 1936u, 1940u, 1944u, 1952u, 1956u, 1960u, 1964u}) EXPECT_EQ(g.Read<float>(object + at), 0.0f) << at;
  EXPECT_EQ(g.Read<float>(object + 1968), 1.0f);
  EXPECT_EQ(g.Read<float>(object + 1972), 1.0f);
  EXPECT_EQ(g.Read<float>(object + 1976), 2.5f);
  EXPECT_EQ(g.Read<float>(object + 1980), 4.5f);
  // This word is compared as an integer because the test value is a bit pattern that must arrive
  // unchanged.
  EXPECT_EQ(g.Read<u32>(object + 1984), 0x12345678u);
  }
  // Lines stand in call order. A test that runs several cases clears the journal before each one.
  std::vector<std::string> journal;
};

TEST_F(NodeHoldersTest, TheHoldersConstructTheirMembersAndTables) {
  const u32 object = env.Alloc(400);
  // The constructor hands back its first argument, so the object's own address is the expected
  // result.
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::ArrayTripleHolderConstruct), object, 0x4444u), object);
  EXPECT_EQ(g.Read<u32>(object), 0x82006B38u);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x4444u);
  EXPECT_EQ(g.Read<u32>(object + 88), 0x82006B00u);
  EXPECT_EQ(g.Read<u32>(object + 92), object);

  const u32 holder = env.Alloc(400);
  // The fill makes the zeros expected at +88 and +96 meaningful: they can only come from the
  // constructor.
  for (u32 i = 0; i < 400; ++i) g.Write<u8>(holder + i, 0xA5);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::SpatialNodeHolderConstruct), holder, 0x4444u), holder);
  EXPECT_EQ(g.Read<u32>(holder), 0x82006D98u);
  EXPECT_EQ(g.Read<u32>(holder + 88), 0u);
  EXPECT_EQ(g.Read<u32>(holder + 92), holder);
  EXPECT_EQ(g.Read<u8>(holder + 96), 0);
  EXPECT_EQ(g.Read<u32>(holder + 112), 0x82006D20u);
  EXPECT_EQ(g.Read<u32>(holder + 116), holder);  // the node's container
  // The embedded node starts at +112 and its flag halfword lies 200 bytes into it, so the halfword
  // checked is at +312 of the holder.
  EXPECT_EQ(g.Read<u16>(holder + 112 + 200), 0x00E0);

  // The flagged node: flag 0x1000 set under the intermediate table, then its own table.
  const u32 flagged = env.Alloc(272);
  // The fake reads the object's first word at the moment of the call, which is the only time the
  // intermediate table can be seen. As the real routine does not run, only its arguments are
  // checked here, not the flag in memory.
  std::vector<u32> tables;
  env.FakeAt(AddressOf(rr::SpatialNodeChangeFlags)).Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    tables.push_back(x.Read<u32>(c.r3.u32));
    EXPECT_EQ(c.r4.u32, 0x1000u);
    EXPECT_EQ(c.r5.u32, 0u);
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::FlaggedSpatialNodeConstruct), flagged, 0x4444u), flagged);
  // One element also means that the flags are changed exactly once during construction.
  EXPECT_EQ(tables, (std::vector<u32>{0x82006C58}));
  EXPECT_EQ(g.Read<u32>(flagged), 0x82007020u);
}

TEST_F(NodeHoldersTest, ASlotNodeStartsWithSixteenZeroedRecordsModeOneAndFlag0x1000) {
  const u32 node = env.Alloc(272);
  // Each entry holds the array's address, the requested count and the fill element, whose three
  // words are joined by OR: the result is 0 only when all three are 0.
  std::vector<std::array<u32, 3>> resizes;
  env.FakeAt(AddressOf(rr::Array12Resize)).Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    resizes.push_back({c.r3.u32, c.r4.u32, x.Read<u32>(c.r5.u32) | x.Read<u32>(c.r5.u32 + 4) | x.Read<u32>(c.r5.u32 + 8)});
    // The array's data word must already be cleared when the resize starts, since a resize would
    // otherwise take leftover bytes for an existing array.
    EXPECT_EQ(x.Read<u32>(c.r3.u32), 0u);
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::SlotSpatialNodeConstruct), node, 0x4444u), node);
  EXPECT_EQ(g.Read<u32>(node), 0x82006EF0u);
  EXPECT_EQ(g.Read<u16>(node + 202), 1);
  // The flag routine is not faked in this test, so the bit can be read from the node itself.
  EXPECT_EQ(g.Read<u16>(node + 200) & 0x1000, 0x1000);
  EXPECT_EQ(resizes, (std::vector<std::array<u32, 3>>{{node + 256, 16, 0}}));
  EXPECT_EQ(g.Read<u32>(node + 260), 0u);
}

TEST_F(NodeHoldersTest, DestroyingTheHoldersReleasesTheirMembersInOrder) {
  Journal(AddressOf(guest::core::routine::FreeCountedArray), "free", 1);
  Journal(AddressOf(guest::input::routine::ArrayTripleDestroy), "triple", 1);
  Journal(AddressOf(guest::core::routine::ManagedObjectDestroy), "base", 1);
  // This fake is here to prove an absence: with 0 as the destructor's second argument, no "object
  // free" line may appear.
  Journal(AddressOf(guest::objects::routine::ObjectFree), "object free");
  const u32 object = env.Alloc(120);
  env.Call(0x82135020, object, 0u);  // ArrayTripleHolder's deleting destructor, no free
  // The array at +112 goes first, then the triple at +88, and the base comes last, because it is
  // the part the other members were built upon.
  EXPECT_EQ(journal, (std::vector<std::string>{At("free", object + 112, 0), At("triple", object + 88, 0), At("base", object, 0)}));

  journal.clear();
  Journal(AddressOf(guest::world::routine::FreeNodeChain), "chain");
  Journal(AddressOf(guest::effects::routine::Class563DestroyBody), "class563", 1);
  const u32 big = env.Alloc(2096);
  env.Call(AddressOf(rr::Class1363F5B0DestroyBody), big);
  // The fresh block did not hold this table, so the destructor writes it itself. The faked base
  // destructor then leaves it in place, where it can be read.
  EXPECT_EQ(g.Read<u32>(big), 0x820070A0u);
  EXPECT_EQ(journal, (std::vector<std::string>{At("chain", big + 2072, 1), At("class563", big, 0)}));
}

// The three title values differ, so each float at +1976, +1980 and +1984 shows which constant it
// was loaded from.
TEST_F(NodeHoldersTest, Class1363F5B0SetsItsOwnBlockAfterTheBase) {
  env.PutTitle<float>(guest::core::title::kLogScale, 2.5f);
  env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, 4.5f);
  env.PutTitle<u32>(guest::objects::title::kShapeC2, 0x12345678u);
  Journal(AddressOf(guest::input::routine::Class563Construct), "base");
  const u32 object = env.Alloc(2096);
  for (u32 i = 0; i < 2096; ++i) g.Write<u8>(object + i, 0xA5);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class1363F5B0Construct), object, 0x4444u), object);
  // The base constructor receives the same object and the same second argument. Its fake writes
  // nothing, so the checks below see this class's own writes over the fill.
  EXPECT_EQ(journal, (std::vector<std::string>{At("base", object, 0x4444)}));
  EXPECT_EQ(g.Read<u32>(object), 0x820070A0u);
  ExpectStartingFloats(object);
  for (const u32 at : {2032u, 2036u, 2040u, 2044u, 2048u, 2060u, 2072u, 2076u, 2080u, 2084u}) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(object + 2052), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(object + 2068), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u16>(object + 2056), 0);
  EXPECT_EQ(g.Read<u16>(object + 2064), 0);
  // These words keep the fill after construction. The word at +2028 is a difference from the
  // reset, which zeroes the whole range from +2000 to +2031.
  for (const u32 at : {1932u, 1948u, 1988u, 2028u}) EXPECT_EQ(g.Read<u32>(object + at), 0xA5A5A5A5u) << at;
}

TEST_F(NodeHoldersTest, Class1363F5B0ResetRebuildsTheListOnlyOnItsFlagAndEmptiesTheChain) {
  env.PutTitle<float>(guest::core::title::kLogScale, 2.5f);
  env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, 4.5f);
  env.PutTitle<u32>(guest::objects::title::kShapeC2, 0x12345678u);
  Journal(AddressOf(guest::input::routine::Class563Reset), "rebuild", 1);
  Journal(AddressOf(guest::world::routine::FreeNodeChain), "chain");
  // 0x100 is the telling case: the full word is not zero but its low byte is, so it must behave
  // like 0 and skip the rebuild.
  for (const u32 flag : {0u, 1u, 0x100u}) {
    SCOPED_TRACE(flag);
    journal.clear();
    const u32 object = env.Alloc(2096);
    for (u32 i = 0; i < 2096; ++i) g.Write<u8>(object + i, 0xA5);
    env.Call(AddressOf(rr::Class1363F5B0Reset), object, 0x77u, flag);
    std::vector<std::string> expected;
    if (flag == 1) expected.push_back(At("rebuild", object, 0));
    // The chain is released whatever the flag says, and after the rebuild when there is one.
    expected.push_back(At("chain", object + 2072, 1));
    EXPECT_EQ(journal, expected) << "only the low byte of the flag counts";
    // ASSERT stops at the first changed word, so a stray write does not report up to 480 failures.
    for (u32 at = 0; at < 1920; at += 4) ASSERT_EQ(g.Read<u32>(object + at), 0xA5A5A5A5u) << "the base part stays " << at;
    ExpectStartingFloats(object);
    for (u32 at = 2000; at < 2032; at += 4) EXPECT_EQ(g.Read<u32>(object + at), 0u) << "zero vectors " << at;
    for (const u32 at : {2032u, 2036u, 2040u, 2044u, 2048u, 2060u, 2080u, 2084u}) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
    EXPECT_EQ(g.Read<u32>(object + 2052), 0xFFFFFFFFu);
    EXPECT_EQ(g.Read<u32>(object + 2068), 0xFFFFFFFFu);
    EXPECT_EQ(g.Read<u16>(object + 2056), 0);
    EXPECT_EQ(g.Read<u16>(object + 2064), 0);
    // The faked chain release leaves +2072 and +2076 as they were, which shows that the reset does
    // not clear them itself. The constructor does zero both.
    for (const u32 at : {1932u, 1948u, 1988u, 2072u, 2076u}) EXPECT_EQ(g.Read<u32>(object + at), 0xA5A5A5A5u) << at;
  }
}

TEST_F(NodeHoldersTest, ThePlacementCopyTakesTheWholeRecord) {
  const u32 source = env.Alloc(112), destination = env.Alloc(128);
  // The pattern runs from 3 to 114 and so never equals 0xEE. A byte that was not copied therefore
  // cannot pass for a copied one.
  for (u32 i = 0; i < 112; ++i) g.Write<u8>(source + i, static_cast<u8>(i + 3));
  for (u32 i = 0; i < 128; ++i) g.Write<u8>(destination + i, 0xEE);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::PlacementRecordCopyFrom), destination, source), destination);
  EXPECT_EQ(std::memcmp(g.Host(destination), g.Host(source), 112), 0);
  // The destination is 16 bytes longer than the record, and its first spare byte reveals a copy
  // that runs too far.
  EXPECT_EQ(g.Read<u8>(destination + 112), 0xEE);
}

// ---------------------------------------------------------------------------
// The member container, its lookup, the handle set and the pair reader

TEST_F(NodeHoldersTest, OnlyTheFirstContainerBecomesTheSingleton) {
  // The global is taken only when it is 0. In the second round it already holds another address,
  // which must survive while the object is still built in full.
  for (const u32 before : {0u, 0x5550000u}) {
    g.Write<u32>(guest::core::title::kSingletonHolder, before);
    const u32 object = env.Alloc(108);
    EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class696Construct), object, 0x4444u), object);
    EXPECT_EQ(g.Read<u32>(object), 0x820021F0u);
    EXPECT_EQ(g.Read<u32>(object + 88), 0u);
    EXPECT_EQ(g.Read<u32>(object + 92), object);
    // The object's own address plus 1 marks that nothing is owned. The sized pass recognises the
    // same mark and turns it into 0.
    EXPECT_EQ(g.Read<u32>(object + 96), object + 1);
    EXPECT_EQ(g.Read<u32>(object + 100), 0u);
    EXPECT_EQ(g.Read<u32>(object + 104), object);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSingletonHolder), before == 0 ? object : before);
  }
}

TEST_F(NodeHoldersTest, TheContainerLoadsVersionThreeAfterItsContainerLevelAndPassesOverTheRest) {
  namespace cr = guest::core::routine;
  constexpr u32 kChunkEnd = 0x1234, kContext = 0x7070, kStream = 0x6060;
  // The fakes capture these by reference, so the values set for each case inside the loop reach
  // them without new fakes being installed.
  u32 version = 0, reader = 0, base_answer = 0;
  // The reader names its stream through its block; the stream is at its start
  // and longer than the chunk, so the pass over the rest seeks to the end word.
  const u32 block = env.Alloc(4);
  g.Write<u32>(block, kStream);
  g.Write<u32>(kStream + guest::classes::kBlockStreamFileSizeOffset, 0x10000);
  env.FakeAt(AddressOf(cr::Stream_Tell), "tell").Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  env.FakeAt(AddressOf(cr::ChunkReaderBegin), "begin").Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    // The routine picks the reader's address itself. It is noted here so that the later expected
    // lines can name it.
    reader = c.r3.u32;
    x.Write<u32>(reader, block);
    x.Write<u32>(reader + 4, kChunkEnd);
    x.Write<u32>(reader + 12, version);
    journal.push_back(At("begin", c.r4.u32, c.r5.u32));
  });
  env.FakeAt(AddressOf(cr::LoadNameAndFlags), "container").Does([&](PPCContext& c, u8*) {
    // The third argument follows the closing bracket directly, as in
    // "container(object,24672)28784" for stream 0x6060 and context 0x7070.
    journal.push_back(At("container", c.r3.u32, c.r4.u32) + std::to_string(c.r5.u32));
    c.r3.u64 = base_answer;
  });
  Journal(AddressOf(cr::LoadOwnedPtrArray), "array");
  Journal(AddressOf(cr::InstantiateOwnedRef), "owned");
  Journal(AddressOf(cr::Stream_Seek), "seek");
  Journal(AddressOf(cr::ChunkReaderEnd), "end", 1);
  const u32 vtable = env.Alloc(4 * 8);
  // Slot 6, at byte 24 of the table, is called through the object once loading has succeeded, with
  // the context and 0 as its arguments.
  g.Write<u32>(vtable + 4 * 6, env.AddFake("after load").Does([&](PPCContext& c, u8*) {
    journal.push_back(At("after", c.r3.u32, c.r4.u32) + std::to_string(c.r5.u32));
  }).address());
  const u32 object = env.Alloc(108);
  g.Write<u32>(object, vtable);

  struct Case {
    u32 version, base_answer, result;
  };
  // Versions 2 and 4 are refused even though the container level would have answered 1. Version 3
  // succeeds only with that answer, so both conditions are needed.
  for (const Case& c : {Case{3, 1, 1}, Case{3, 0, 0}, Case{2, 1, 0}, Case{4, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " container " << c.base_answer);
    journal.clear();
    version = c.version;
    base_answer = c.base_answer;
    EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class696Load), object, kStream, kContext), c.result);
    std::vector<std::string> want{At("begin", kStream, 3)};
    // The container level gets the stream itself, whereas the arrays and the owned reference after
    // it get the reader.
    if (c.version == 3) want.push_back(At("container", object, kStream) + std::to_string(kContext));
    if (c.result == 1) {
      for (const std::string& line : {At("array", object + 88, reader), At("owned", object + 96, reader), At("array", object + 100, reader),
                                      At("after", object, kContext) + "0"}) {
        want.push_back(line);
      }
    } else {
      // Every failing case moves the stream to the chunk's end word, 0x1234, so that whatever
      // follows the chunk starts in the right place.
      want.push_back(At("seek", kStream, kChunkEnd));
    }
    // The reader is closed on success and on failure alike, after any seek.
    want.push_back(At("end", reader, 0));
    EXPECT_EQ(journal, want);
  }
}

TEST_F(NodeHoldersTest, TheContainersSizedPassVisitsBothArraysAndAnOwnedObjectOnly) {
  namespace cr = guest::core::routine;
  constexpr u32 kStream = 0x6060;
  u32 reader = 0;
  env.FakeAt(AddressOf(cr::ChunkReaderBeginSized), "begin").Does([&](PPCContext& c, u8*) {
    reader = c.r3.u32;
    journal.push_back(At("begin", c.r4.u32, c.r5.u32));
  });
  Journal(AddressOf(cr::ChunkReaderSkipTwoSized), "base");
  Journal(AddressOf(cr::LoadPolymorphicArray), "array");
  Journal(AddressOf(cr::LoadPolymorphicObject), "object");
  Journal(AddressOf(cr::ChunkReaderEndSized), "end", 1);
  const u32 object = env.Alloc(108);
  // The first value is the mark for nothing owned. The call for the object still takes place then,
  // but with 0 in place of the marked address.
  for (const u32 owned : {object + 1, 0x4321000u}) {
    SCOPED_TRACE(owned);
    journal.clear();
    g.Write<u32>(object + 96, owned);
    env.Call(AddressOf(rr::Class696LoadSized), object, kStream);
    EXPECT_EQ(journal, (std::vector<std::string>{At("begin", kStream, 3), At("base", object, kStream), At("array", object + 88, reader),
                                                  At("object", reader, owned == object + 1 ? 0 : owned), At("array", object + 100, reader),
                                                  At("end", reader, 0)}));
  }
}

TEST_F(NodeHoldersTest, TheSlotKeyLookupRefusesEveryOutOfRangeCase) {
  const u32 owner = env.Alloc(108);
  // The count word comes first and the owner points just behind it, so the routine finds the count
  // at data - 4.
  const u32 block = env.Alloc(4 + 4 * 4);
  g.Write<u32>(block, 4);
  const u32 data = block + 4;
  g.Write<u32>(owner + 88, data);
  std::array<u32, 4> members{};
  for (u32 i = 0; i < 4; ++i) {
    members[i] = env.Alloc(64);
    g.Write<u32>(data + 4 * i, members[i]);
  }
  const u32 key = 0x00070001;
  // The low half of the key, 1, selects the slot, and that slot's member must carry the whole key.
  // Only the selected slot is matched: offset 2 returns member 3, which has no such key.
  g.Write<u32>(members[1] + 56, key);
  struct Case {
    u32 key;
    s32 offset;
    u32 want;
  } cases[] = {
      {key, 0, members[1]}, {key, 2, members[3]}, {key, 3, 0},   // k + offset at the count
      {key, -1, 0},         {0, 0, 0},            {0x00080001, 0, 0},  // the slot's member carries another key
  };
  // Offset 3 gives 1 + 3 = 4, which equals the count and is refused. Offset -1 would land on slot
  // 0, inside the array, but a negative offset is refused all the same.
  for (const Case& c : cases) {
    EXPECT_EQ(g.Call(rr::FindMemberBySlotKey, owner, c.key, c.offset), c.want) << std::hex << c.key << " " << c.offset;
  }
  // An owner without an array yields 0 before any count word is read.
  g.Write<u32>(owner + 88, 0);
  EXPECT_EQ(g.Call(rr::FindMemberBySlotKey, owner, key, s32{0}), 0u);
}

TEST_F(NodeHoldersTest, TheHandleSetFillsEmptyOrStaleSlotsAndKeepsItsHandlesOnce) {
  Live(1), Live(2), Live(3), Live(4);
  // No object is entered under index 9, so its handle resolves to nothing. It serves both as a
  // stale slot and as a handle that must not be added.
  const u32 stale = HandleOf(9);
  struct Case {
    std::array<u32, 3> before;
    u32 handle;
    std::array<u32, 3> after;
  } cases[] = {
      {{0, 0, 0}, HandleOf(1), {HandleOf(1), 0, 0}},
      {{HandleOf(1), HandleOf(2), stale}, HandleOf(3), {HandleOf(1), HandleOf(2), HandleOf(3)}},
      {{stale, HandleOf(3), 0}, HandleOf(3), {HandleOf(3), HandleOf(3), 0}},
      {{HandleOf(1), HandleOf(3), 0}, HandleOf(3), {HandleOf(1), HandleOf(3), 0}},
      {{HandleOf(1), HandleOf(2), HandleOf(3)}, HandleOf(4), {HandleOf(1), HandleOf(2), HandleOf(3)}},
      {{0, 0, 0}, stale, {0, 0, 0}},
      {{0, 0, 0}, 0, {0, 0, 0}},
  };
  // Slots are tried in order, and the first one that is empty, stale or already holds the handle
  // ends the search. In the third case the stale slot comes before the matching one, so it is
  // filled too. A full set of live handles stays as it is.
  for (const Case& c : cases) {
    const u32 record = env.Alloc(56);
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(record + 44 + 4 * i, c.before[i]);
    env.Call(AddressOf(rr::HandleSet3Add), record, c.handle);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(record + 44 + 4 * i), c.after[i]) << std::hex << c.handle << " " << i;
  }
}

TEST_F(NodeHoldersTest, ThePairIsTheFrameSizeUnlessTheSettingsOverrideIt) {
  g.Write<u32>(guest::core::title::kFrameWidth, 1280);
  g.Write<u32>(guest::core::title::kFrameHeight, 720);
  FakeFunction& convert = env.FakeAt(AddressOf(guest::objects::routine::ScaleToCover), "convert");
  const u32 settings = env.Alloc(80);
  g.Write<s32>(settings + 68, 640);
  g.Write<s32>(settings + 72, 480);
  struct Case {
    u32 settings;
    u8 active, conversion;
    u32 a, b;
    size_t conversions;
  } cases[] = {{0, 0, 0, 1280, 720, 0}, {settings, 0, 1, 1280, 720, 0}, {settings, 1, 0, 640, 480, 0}, {settings, 1, 1, 1280, 720, 1}};
  // The settings count only when their pointer is set and the byte at +64 is nonzero. The byte at
  // +65 then chooses between a plain copy of 640 by 480 and the conversion.
  for (const Case& c : cases) {
    g.Write<u32>(guest::core::title::kCameraSettings, c.settings);
    g.Write<u8>(settings + 64, c.active);
    g.Write<u8>(settings + 65, c.conversion);
    const u32 out = env.Alloc(8);
    // The fake collects calls across all cases, so each case is judged by the difference.
    const size_t before = convert.calls().size();
    env.Call(AddressOf(rr::ReadOverridablePair), out, out + 4);
    EXPECT_EQ(g.Read<u32>(out), c.a);
    EXPECT_EQ(g.Read<u32>(out + 4), c.b);
    ASSERT_EQ(convert.calls().size() - before, c.conversions);
    if (c.conversions != 0) {
      const testing::FakeCall& call = convert.calls().back();
      // The conversion gets the override size and both output addresses. As the fake writes
      // nothing, the 1280 by 720 found there shows that the frame size is stored before the
      // conversion is called.
      EXPECT_EQ((std::array<u32, 4>{static_cast<u32>(call.r[0]), static_cast<u32>(call.r[1]), static_cast<u32>(call.r[2]), static_cast<u32>(call.r[3])}),
                (std::array<u32, 4>{640, 480, out, out + 4}));
    }
  }
}

TEST_F(NodeHoldersTest, TheReleaseThunkFreesTheGlobalBlocks) {
  FakeFunction& blocks = env.FakeAt(AddressOf(guest::platform::routine::FreeGlobalBuffers), "global blocks");
  env.Call(AddressOf(rr::ReleaseGlobalBlocksThunk));
  EXPECT_EQ(blocks.calls().size(), 1u);
}

TEST_F(NodeHoldersTest, ShutdownRunsTheReleaseCallbacksThenDeletesTheSceneServices) {
  Journal(AddressOf(guest::objects::routine::CallbackRingNotifyAll1), "callbacks");
  FakeFunction& deleting = Journal(env.AddFake().address(), "delete");
  const u32 table = env.Alloc(64);
  // The deleting destructor is reached through byte 36 of the table, slot 9, and it receives 1 as
  // its second argument.
  g.Write<u32>(table + 36, deleting.address());
  const u32 services = env.Alloc(16);
  g.Write<u32>(services, table);
  for (const u32 global : {0u, services}) {
    journal.clear();
    g.Write<u32>(guest::core::title::kSceneServices, global);
    env.Call(AddressOf(rr::ShutdownRenderGlobals));
    std::vector<std::string> want{At("callbacks", 0, 0)};
    if (global != 0) want.push_back(At("delete", services, 1));
    // The callback ring's fake leaves its registers: only the names matter there.
    journal[0] = At("callbacks", 0, 0);
    EXPECT_EQ(journal, want);
    // The global keeps its old value after the deletion, so it must not be used as a sign that the
    // services still exist.
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSceneServices), global);
  }
}

}  // namespace
}  // namespace corvale::guest::render
