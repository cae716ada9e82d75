// The versioned loads of Class115, Class362, Class338 and Class340 on
// archives from the archive writer (each class's version window: below,
// every accepted version, above), Class338's obsolete member of version 5,
// Class340's copy and destruction and Class208's copy into clones.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kLeafValue;
using testing::kMarker;
using testing::Writer;

constexpr u32 kNoObject = 0xFFFF0000;  // an object record naming no object
constexpr u32 kStale = 0x0BADBAD0;     // a handle word a refused chunk keeps

constexpr u32 kClass115Create = 0x821ACDD8, kClass115Load = 0x821ACF38;
constexpr u32 kClass362Create = 0x821AFDC8, kClass362Load = 0x821AFF68;
constexpr u32 kClass338Create = 0x821B09A8, kClass338Load = 0x821B0BC8;
constexpr u32 kClass340Load = 0x821B1990, kClass340Assign = 0x821B1A60, kClass340Destroy = 0x821B1AC8;
constexpr u32 kElementRefVtable = 0x8200D490;

class HandleOpLoadsTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // The ElementRef parameter of Class340 loads one word into its +12.
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), c.r3.u32 + 12);
      log.events.push_back("record loaded");
      c.r3.u64 = 1;
    }).address();
    // The load routine sits at index 5, which is byte +20 with four-byte entries, so the zeros
    // before it only hold its place.
    env.PutTitleVtable(kElementRefVtable, {script::testing::kLeafGetType, 0, 0, 0, 0, load});
  }

  // Writes the count word, then that many leaves whose values carry their index: n = 2 gives 100
  // and 101. A test can therefore tell which stored entry ended up in which slot.
  static void Array(Writer& w, u32 n) {
    w.Word(n);
    for (u32 i = 0; i < n; ++i) LeafObject(w, 100 + i);
  }
};

TEST_F(HandleOpLoadsTest, Class115TakesVersionTwoOnlyAndEndsWithFourArrayEntries) {
  struct Case {
    u32 version, stored;
    std::vector<std::string> deleted;
  };
  // Six stored entries overfill the four slots, so 104 and 105 are still read and then deleted.
  // Two stored entries leave the last two slots null. Versions 1 and 3 bracket the accepted one.
  for (const Case& c : {Case{1, 2, {}}, Case{2, 6, {"leaf 104 deleted", "leaf 105 deleted"}}, Case{2, 2, {}}, Case{3, 2, {}}}) {
    SCOPED_TRACE(fmt::format("version {} with {}", c.version, c.stored));
    const u32 op = env.Call<u32>(kClass115Create, heap, 0x5555u);
    // The chunk holds a record naming no object, which loads as 0. Without a non-zero word planted
    // first, a loaded null could not be told from a word that was never written.
    g.Write<u32>(op + 12, kStale);
    log.events.clear();
    const bool accepted = c.version == 2;
    // The body is the same for every version, so a refusal comes from the version number and not
    // from a different layout.
    EXPECT_EQ(Load(kClass115Load, op, c.version, [&](Writer& w, u32) {
      w.Word(kNoObject);
      Array(w, c.stored);
      LeafObject(w, 24);
    }), accepted ? 1u : 0u);
    EXPECT_EQ(Deletions(), c.deleted);
    EXPECT_EQ(g.Read<u32>(op + 12), accepted ? 0u : kStale);
    EXPECT_EQ(Value(op, 24), accepted ? 24u : 0u);
    // Checked for refused versions too: the op has its four-slot array even when nothing was
    // loaded into it.
    const u32 data = g.Read<u32>(op + 16);
    ASSERT_NE(data, 0u);
    // The element count lives in the word just before the data, sharing it with other bits that
    // the mask removes.
    EXPECT_EQ(g.Read<u32>(data - 4) & kArrayCountMask, 4u);
    for (u32 i = 0; i < 4; ++i) {
      const u32 e = g.Read<u32>(data + 4 * i);
      // A null slot counts as 0 instead of being dereferenced. Two stored entries give 100, 101,
      // 0, 0; six give 100 to 103; a refused chunk gives four zeros.
      EXPECT_EQ(e == 0 ? 0 : g.Read<u32>(e + kLeafValue), accepted && i < c.stored ? 100 + i : 0) << i;
    }
  }
}

TEST_F(HandleOpLoadsTest, Class362ReadsEachMemberFromItsVersion) {
  for (const u32 version : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(version);
    const u32 op = env.Call<u32>(kClass362Create, heap, 0x5555u);
    g.Write<u32>(op + 16, kStale);
    g.Write<u32>(op + 20, kStale);
    const bool accepted = version >= 2 && version <= 5;
    // The writer must follow the stream order, which is neither offset order nor version order at
    // the end: the +44 member, present from version 5, comes before the +48 member, present from
    // version 4.
    EXPECT_EQ(Load(kClass362Load, op, version, [](Writer& w, u32 v) {
      w.Word(0xC0DE0012);
      w.Word(kNoObject);
      if (v >= 3) w.Word(kNoObject);
      w.Word(0xC0DE0024);
      w.Word(0xC0DE0028);
      LeafObject(w, 32);
      Array(w, 1);
      if (v >= 5) MemberChunk(w, 44);
      if (v >= 4) MemberChunk(w, 48);
    }), accepted ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 12), accepted ? 0xC0DE0012u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 16), accepted ? 0u : kStale);
    // A version 2 chunk has no record for +20, so the planted word must survive even though the
    // load succeeds.
    EXPECT_EQ(g.Read<u32>(op + 20), accepted && version >= 3 ? 0u : kStale);
    EXPECT_EQ(g.Read<u32>(op + 24), accepted ? 0xC0DE0024u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 28), accepted ? 0xC0DE0028u : 0u);
    EXPECT_EQ(Value(op, 32), accepted ? 32u : 0u);
    const u32 data = g.Read<u32>(op + 36);
    // Both the array pointer and its first slot may be null after a refused load, so each is
    // tested before it is followed.
    EXPECT_EQ(data != 0 && g.Read<u32>(data) != 0 ? g.Read<u32>(g.Read<u32>(data) + kLeafValue) : 0, accepted ? 100u : 0u);
    EXPECT_EQ(Value(op, 44), accepted && version >= 5 ? 44u : 0u);
    EXPECT_EQ(Value(op, 48), accepted && version >= 4 ? 48u : 0u);
  }
}

class Class338LoadTest : public HandleOpLoadsTest {
 protected:
  // Version 5 holds an obsolete member (leaf 77) and an object record.
  static void Body(Writer& w, u32 v) {
    w.Name("gate");
    // The flag at +56 is 1 on a new op, so a stored 0 is what makes the load visible.
    w.Byte(0);
    if (v >= 2) {
      w.Word(0xC0DE0060);
      w.Word(kNoObject);
      w.Word(kNoObject);
      w.Word(0xC0DE0072);
      w.Word(0xC0DE0076);
      LeafObject(w, 80);
      MemberChunk(w, 84);
    }
    // This member precedes the version 3 members in the stream although it appears only from
    // version 4; swapping the two blocks would misalign versions 4 to 6.
    if (v >= 4) MemberChunk(w, 88);
    if (v >= 3) {
      MemberChunk(w, 92);
      LeafObject(w, 52);
    }
    // An exact match, unlike the tests above: version 6 no longer holds these two entries.
    if (v == 5) {
      MemberChunk(w, 77);
      w.Word(kNoObject);
    }
  }
};

TEST_F(Class338LoadTest, VersionsOneToSixReadTheirMembersAndVersionFiveDropsItsObsoleteMember) {
  for (const u32 version : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
    SCOPED_TRACE(version);
    const u32 op = env.Call<u32>(kClass338Create, heap, 0x5555u);
    g.Write<u32>(op + 64, kStale);
    log.events.clear();
    const bool accepted = version >= 1 && version <= 6;
    EXPECT_EQ(Load(kClass338Load, op, version, Body), accepted ? 1u : 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(op + 12))), accepted ? "gate" : "");
    EXPECT_EQ(g.Read<u8>(op + 56), accepted ? 0u : 1u) << "the flag starts at 1";
    const bool v2 = accepted && version >= 2, v3 = accepted && version >= 3;
    EXPECT_EQ(g.Read<u32>(op + 60), v2 ? 0xC0DE0060u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 64), v2 ? 0u : kStale);
    EXPECT_EQ(g.Read<u32>(op + 72), v2 ? 0xC0DE0072u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 76), v2 ? 0xC0DE0076u : 0u);
    EXPECT_EQ(Value(op, 80), v2 ? 80u : 0u);
    EXPECT_EQ(Value(op, 84), v2 ? 84u : 0u);
    EXPECT_EQ(Value(op, 88), accepted && version >= 4 ? 88u : 0u);
    EXPECT_EQ(Value(op, 92), v3 ? 92u : 0u);
    EXPECT_EQ(Value(op, 52), v3 ? 52u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 96), op | 1) << "no load fills +96";
    EXPECT_EQ(Deletions(), version == 5 ? std::vector<std::string>{"leaf 77 deleted"} : std::vector<std::string>{});
  }
}

// Without a cell for the obsolete member the rest of the chunk is passed
// over: the members before it are loaded and the load succeeds.
TEST_F(Class338LoadTest, VersionFiveWithAFailingAllocatorPassesOverTheObsoleteMember) {
  const u32 refusing = env.AddFake().Does([](PPCContext& c, u8*) { c.r3.u64 = 0; }).address();
  // A minimal heap whose allocations fail: heap +40 leads to the arena, the arena's first word to
  // its table, and table +16 to the routine that answers 0.
  const u32 table = env.Alloc(32), arena = env.Alloc(16), failing = env.Alloc(64);
  g.Write<u32>(table + 16, refusing);
  g.Write<u32>(arena, table);
  g.Write<u32>(failing + 40, arena);
  // The op itself comes from the working heap; only the load is given the failing one.
  const u32 op = env.Call<u32>(kClass338Create, heap, 0x5555u);
  log.events.clear();
  EXPECT_EQ(Load(kClass338Load, op, 5, Body, failing), 1u);
  // This leaf is the last entry written before the obsolete member, so its value shows that
  // reading got that far.
  EXPECT_EQ(Value(op, 52), 52u);
  EXPECT_EQ(Value(op, 92), 92u);
  EXPECT_TRUE(Deletions().empty()) << "the obsolete member is never made";
}

TEST_F(HandleOpLoadsTest, Class340LoadsItsParameterAndFromVersionTwoItsWord) {
  for (const u32 version : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    const u32 op = NewOp(40, 0x8200E970, {});
    g.Write<u32>(op + 12, kElementRefVtable);
    g.Write<u32>(op + 16, op);
    // Bit 0 marks the element word as not owned; the destruction test below relies on the same
    // tag.
    g.Write<u32>(op + 32, op | 1);
    g.Write<u32>(op + 36, kStale);
    log.events.clear();
    const bool accepted = version == 1 || version == 2;
    EXPECT_EQ(Load(kClass340Load, op, version, [](Writer& w, u32 v) {
      w.Word(0xC0DE0024);
      if (v >= 2) w.Word(0xC0DE0036);
    }), accepted ? 1u : 0u);
    // The parameter starts at +12 and its fake load fills the parameter's own +12, hence op +24.
    EXPECT_EQ(g.Read<u32>(op + 24), accepted ? 0xC0DE0024u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 36), accepted && version == 2 ? 0xC0DE0036u : kStale);
  }
}

TEST_F(HandleOpLoadsTest, Class340CopiesFlagBitsItsParameterAndWordAndDestroysOnlyWhatItOwns) {
  const u32 op = NewOp(40, 0x8200E970, {}), source = NewOp(40, 0x8200E970, {});
  // Source bits 2 and 3 are set as well, so a copy of the whole word or of too many bits would not
  // give 0xF2.
  g.Write<u32>(op + 8, 0xF1);
  g.Write<u32>(source + 8, 0x0E);
  g.Write<u32>(source + 36, 0x36);
  env.FakeAt(AddressOf(guest::script::routine::ElementRefAssign)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("record {:X} from {:X}", c.r3.u32, c.r4.u32));
  });
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kClass340Assign, op, source), op);
  EXPECT_EQ(g.Read<u32>(op + 8), 0xF2u) << "bit 1 set and bit 0 cleared, the others kept";
  EXPECT_EQ(g.Read<u32>(op + 36), 0x36u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("record {:X} from {:X}", op + 12, source + 12)}));

  // A borrowed element is not deleted; an owned one is.
  for (const bool owned : {false, true}) {
    const u32 o = NewOp(40, 0x8200E970, {});
    const u32 leaf = NewLeaf(owned ? 5 : 6, heap, o);
    g.Write<u32>(o + 32, owned ? leaf : leaf | 1);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kClass340Destroy, o, 0u), o);
    EXPECT_EQ(Deletions(), owned ? std::vector<std::string>{"leaf 5 deleted"} : std::vector<std::string>{});
    // Both the parameter embedded at +12 and the op itself end with the root vtable, whether or
    // not an element was deleted.
    EXPECT_EQ(g.Read<u32>(o + 12), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
  }
}

// Class208's creator builds a node without a flag word; its copy gives the
// object clones of the source's bounds, which outlive the source; a source
// of another class copies nothing.
TEST_F(HandleOpLoadsTest, Class208IsANodeWithoutAFlagWordAndCopiesIntoClones) {
  constexpr u32 kCreate = 0x821B2EE0, kCopyFrom = 0x821EFAC8, kCast = 0x821C4888;
  const u32 object = env.Call<u32>(kCreate, heap, 0x5555u), source = env.Call<u32>(kCreate, heap, 0x5555u);
  // A script node: no flag word, so the array of two null bounds is at +8
  // and its holder at +12.
  EXPECT_EQ(g.Read<u32>(object), 0x8200BB28u);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(object + 12), object);
  const u32 fresh = g.Read<u32>(object + 8);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(g.Read<u32>(fresh - 4) & kArrayCountMask, 2u);
  EXPECT_EQ(g.Read<u32>(fresh) | g.Read<u32>(fresh + 4), 0u);
  const u32 bounds = g.Read<u32>(source + 8);
  g.Write<u32>(bounds, NewLeaf(1, heap, source));
  g.Write<u32>(bounds + 4, NewLeaf(2, heap, source));
  // The empty fake leaves r3 as it was, so the cast answers its own argument. The later fake
  // answers 0, a failed cast.
  env.FakeAt(kCast).Does([](PPCContext&, u8*) {});  // the source is a Class208
  EXPECT_EQ(env.Call<u32>(kCopyFrom, object, source), object);
  // Deleting the source's array before the copies are read exposes any pointer that was shared
  // instead of cloned.
  env.Call(AddressOf(guest::core::routine::DeleteOwnedPtrArray), source + 8);
  const u32 copies = g.Read<u32>(object + 8);
  ASSERT_NE(copies, 0u);
  for (u32 i = 0; i < 2; ++i) {
    const u32 e = g.Read<u32>(copies + 4 * i);
    ASSERT_TRUE(Owns(e));
    EXPECT_EQ(g.Read<u32>(e + kLeafValue), i + 1);
  }
  env.FakeAt(kCast).Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  const u32 other = env.Call<u32>(kCreate, heap, 0x5555u);
  g.Write<u32>(g.Read<u32>(other + 8), NewLeaf(3, heap, other));
  EXPECT_EQ(env.Call<u32>(kCopyFrom, object, other), object);
  // The array's address is compared, so replacing it with an equal copy would fail as well.
  EXPECT_EQ(g.Read<u32>(object + 8), copies) << "nothing copied from another class";
}

}  // namespace
}  // namespace corvale::guest::script::ops
