// Class0B06E774 and Class283: construction (the word at +80 cleared, so a
// copy before the first load carries no heap bytes), the single-version
// windows of their loads on archives from the archive writer (trailing bytes
// after Class0B06E774's members skipped), sized passes, walks, copies of a
// stale handle and destruction of the owned element.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::oplike {
namespace {

using ops::testing::kMarker;
using ops::testing::Writer;

constexpr u32 kSlotVtable = 0x82010548, kRefVtable = 0x8200D490;
constexpr u32 kConstruct = 0x821E3F08, kCreate = 0x82212340, kCreate283 = 0x822125B0;
constexpr u32 kSized = 0x821E4018, kLoad = 0x821E40E8, kDelete = 0x821E46B8, kLoad283 = 0x821E48D0;
constexpr u32 kNoObject = 0xFFFF0000;  // an object record naming no object

class HandleTargetOpsTest : public ops::testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Both embedded record types get the same set of fakes, told apart by the name each lambda
    // captures by value. The name has to be a copy because the fakes run long after this loop has
    // ended.
    for (const auto& [vtable, name] : std::vector<std::pair<u32, std::string>>{{kSlotVtable, "slot"}, {kRefVtable, "ref"}}) {
      std::vector<u32> slots(12, 0);
      slots[0] = script::testing::kLeafGetType;
      slots[4] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Note(name + " sized", c.r3.u32); }).address();
      slots[5] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        const u32 record = c.r3.u32;
        // The load fake takes exactly one word from the stream into the record's +16. Each
        // embedded record therefore needs one word in the archive body, and a missing one would
        // shift all members after it.
        g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 16);
        Note(name + " loaded", record);
        c.r3.u64 = 1;
      }).address();
      slots[11] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Note(name + " walked", c.r3.u32); }).address();
      for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(vtable + 4 * i, slots[i]);
    }
  }
  // Events carry the distance from op, not the address, so the expected texts hold wherever the
  // heap places the object. A record at op + 56 logs as "+56".
  void Note(const std::string& what, u32 at) { log.events.push_back(fmt::format("{} +{}", what, at - op)); }
  // Note subtracts this, so a test must set it to the object under test before making any call
  // that can reach the fakes.
  u32 op = 0;
};

TEST_F(HandleTargetOpsTest, TheConstructorClearsTheWordAtEightySoAnEarlyCopyCarriesNoHeapBytes) {
  op = world.Alloc(world.ArenaOf(heap), 176);
  // Stale arena contents are imitated with a fixed pattern, so the zero expected at +80 can only
  // come from the constructor.
  for (u32 b = 0; b < 176; b += 4) g.Write<u32>(op + b, 0xABABABAB);
  EXPECT_EQ(env.Call<u32>(kConstruct, op, 0x5555u), op);
  EXPECT_EQ(g.Read<u32>(op), 0x82012968u);
  EXPECT_EQ(g.Read<u32>(op + 80), 0u);
  EXPECT_EQ(g.Read<u32>(op + 84), 0u);
  EXPECT_EQ(g.Read<u8>(op + 24), 1);
  EXPECT_EQ(g.Read<u8>(op + 100), 1);
  EXPECT_EQ(g.Read<u32>(op + 76), op | 1);
  EXPECT_EQ(g.Read<u8>(op + 132), 0);
  EXPECT_EQ(g.Read<u32>(op + 168), 0u) << "the name's length and key";
  EXPECT_EQ(g.Read<u32>(op + 172), op | 1);
  const u32 copy = env.Call<u32>(kCreate, heap, 0x6666u);
  // The destination gets a nonzero word first. Its own creator already cleared it, and without
  // this write a copy that skipped +80 would pass as well.
  g.Write<u32>(copy + 80, 0x12345678);
  Class0B06E774Assign(g, copy, op);
  EXPECT_EQ(g.Read<u32>(copy + 80), 0u);
  const u32 other = env.Call<u32>(kCreate283, heap, 0x5555u);
  EXPECT_EQ(g.Read<u32>(other), 0x820129D8u);
  EXPECT_EQ(g.Read<u32>(other + 80), 0u);
}

TEST_F(HandleTargetOpsTest, EachClassTakesOnlyItsVersionAndEndsAtTheChunkEnd) {
  struct Case {
    u32 creator, load, version;
    bool accepted;
  };
  // Each class is tried at its one accepted version and at both neighbours: 0, 1, 2 for the first
  // and 1, 2, 3 for the second. Version 1 is taken by one and refused by the other, and so is
  // version 2.
  for (const Case& c : {Case{kCreate, kLoad, 0, false}, Case{kCreate, kLoad, 1, true}, Case{kCreate, kLoad, 2, false},
                        Case{kCreate283, kLoad283, 1, false}, Case{kCreate283, kLoad283, 2, true},
                        Case{kCreate283, kLoad283, 3, false}}) {
    const bool owns = c.creator == kCreate;
    SCOPED_TRACE(fmt::format("{} version {}", owns ? "Class0B06E774" : "Class283", c.version));
    op = env.Call<u32>(c.creator, heap, 0x5555u);
    log.events.clear();
    // The body follows the read order: slot at +12, ref at +56, the word for +80, the object
    // record, slot at +88, then the name. Only Class0B06E774 has an element at +172 after them.
    EXPECT_EQ(Load(c.load, op, c.version, [&](Writer& w, u32) {
      w.Word(0x12);
      w.Word(0x56);
      w.Word(0x80808080);
      w.Word(kNoObject);
      w.Word(0x88);
      w.Name("target");
      if (owns) {
        MemberChunk(w, 172);
        w.Word(0xDEADBEEF);  // bytes after the members
      }
    }), c.accepted ? 1u : 0u);
    std::vector<std::string> expected;
    if (c.accepted) expected = {"slot loaded +12", "ref loaded +56", "slot loaded +88"};
    if (c.accepted && owns) expected.push_back("leaf 172 loaded");
    EXPECT_EQ(log.events, expected);
    // A refused chunk leaves the constructor's zero here and an empty name below, while an
    // accepted one brings both in from the archive.
    EXPECT_EQ(g.Read<u32>(op + 80), c.accepted ? 0x80808080u : 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(op + 132))), c.accepted ? "target" : "");
  }
}

TEST_F(HandleTargetOpsTest, SizedPassesSkipTheWordAndText) {
  for (const bool owns : {true, false}) {
    SCOPED_TRACE(owns ? "Class0B06E774" : "Class283");
    op = env.Call<u32>(owns ? kCreate : kCreate283, heap, 0x5555u);
    // The element is given a value of its own so that its event can be told from the records.
    // Class283 has no element to size, and its expected list ends with the slot at +88.
    if (owns) g.Write<u32>(op + 172, NewLeaf(3, heap, op));
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    log.events.clear();
    if (owns) {
      env.Call(kSized, op, handle);
    } else {
      // Class283's pass is called as a host function, with the same object and handle that the
      // other class receives through its guest address.
      Class283LoadSized(g, op, handle);
    }
    std::vector<std::string> expected = {"slot sized +12", "ref sized +56", "slot sized +88"};
    if (owns) expected.push_back("leaf 3 sized");
    EXPECT_EQ(log.events, expected);
    // The word at +80 and the text are stored by value, and the pass must take nothing from the
    // stream for them, so the marker is still the next word.
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
}

TEST_F(HandleTargetOpsTest, WalksSkipTheEmptyHandleAndTaggedElementAndCopiesKeepAStaleHandle) {
  op = env.Call<u32>(kCreate, heap, 0x5555u);
  Class0B06E774VisitMembers(g, op, 0, 0, 0, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "ref walked +56", "slot walked +88"}));
  log.events.clear();
  // The Class283 walk runs on the same Class0B06E774 object. That works here because the three
  // records it enters lie at the same offsets in both classes.
  Class283VisitMembers(g, op, 0, 0, 0, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "ref walked +56", "slot walked +88"}));

  const u32 copy = env.Call<u32>(kCreate283, heap, 0x6666u);
  g.Write<u32>(op + 84, 0x00070042);  // a handle no table entry carries
  // The name starts at +132 and is empty, so this byte lies beyond its terminator. A copy that
  // stopped at the end of the string would lose it.
  g.Write<u8>(op + 140, 'x');
  Class283Assign(g, copy, op);
  EXPECT_EQ(g.Read<u32>(copy + 84), 0x00070042u);
  EXPECT_EQ(g.Read<u8>(copy + 140), 'x') << "the text is copied byte for byte";
}

TEST_F(HandleTargetOpsTest, DestructionDeletesTheOwnedElementOnce) {
  op = env.Call<u32>(kCreate, heap, 0x5555u);
  g.Write<u32>(op + 172, NewLeaf(8, heap, op));
  log.events.clear();
  // The flag is 0 here and the object is read again afterwards: its first word must hold the base
  // table left by the last destructor step. The Class283 call passes 1, and its object is not read
  // after that.
  EXPECT_EQ(env.Call<u32>(kDelete, op, 0u), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 8 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), 0x820009D4u);
  op = env.Call<u32>(kCreate283, heap, 0x5555u);
  log.events.clear();
  EXPECT_EQ(Class283Delete(g, op, 1), op);
  EXPECT_TRUE(Deletions().empty());
}

}  // namespace
}  // namespace corvale::guest::script::oplike
