// The versioned loads of Class524, Class420 and Class249 on archives from the
// archive writer (each version window: below, every accepted version,
// above), their copies and their destruction with owned, borrowed and empty
// members.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kLeafValue;
using testing::kMarker;
using testing::Writer;

constexpr u32 kNoObject = 0xFFFF0000;  // an object record naming no object
constexpr u32 kStale = 0x0BADBAD0;     // a word a refused chunk keeps

// For each op the table pointer and the guest addresses of its load, assign and destroy routines.
// The tests reach these routines by address through env, so a changed address here redirects each
// test that uses the constant.
constexpr u32 kClass524Vtable = 0x8200E6E0, kClass524Load = 0x821AEB00, kClass524Assign = 0x821AEDC8,
              kClass524Destroy = 0x821AEE38;
constexpr u32 kClass420Vtable = 0x8200E780, kClass420Load = 0x821AF098, kClass420Assign = 0x821AF308,
              kClass420Destroy = 0x821AF380, kClass420SetListHead = 0x821AEF98;
constexpr u32 kClass249Vtable = 0x8200E808, kClass249Load = 0x821AF578, kClass249Assign = 0x821AFCD8,
              kClass249Destroy = 0x821AFD78;
// The records' vtables: Class366's and Class508's OwnedRef, Class421's
// ElementRef.
constexpr u32 kRefRecordCVtable = 0x8200D9D8, kClass538RefVtable = 0x8200D8E8, kListHolderVtable = 0x8200DA74;
// These are the tables SetUp overwrites with fakes. A record whose table is not in that list would
// not reach the logging load and sized steps, and its events would be absent from the log.
constexpr u32 kClass516RecordVtable = 0x8200D988, kClass366Vtable = 0x8200D818, kClass508Vtable = 0x8200D7C8, kElementRefVtable = 0x8200D490;

// The fixture replaces the records' own load and sized routines, so a test sees which record an op
// reached, at which offset and in what order, without depending on the record's real stream form.
// In these streams a record that loads itself is therefore a single word.
class ParameterRecordOpsTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Each record loads one word into its +16.
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32;
      // The word lands at the record's offset plus 16. For Class524, with its record at +24, that
      // is op + 40; for Class420 and Class249, with theirs at +16, it is op + 32. The checks on
      // those offsets below rest on this sum.
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 16);
      // The offset is taken from `current`, so `current` must hold the op's address before the
      // routine under test runs. With a stale value the unsigned difference gives some other
      // number and the expected text does not match.
      log.events.push_back(fmt::format("record +{} loaded", record - current));
      // r3 carries the first argument on entry and the result on return, so the record's address
      // has to be taken before this write. The 1 reports a successful load to the op.
      c.r3.u64 = 1;
    }).address();
    // The sized fake logs and leaves the stream alone. SizedPass relies on that: whatever movement
    // of the reader it sees comes from the op's own pass.
    const u32 sized = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("record +{} sized", c.r3.u32 - current));
    }).address();
    for (const u32 vtable : {kClass366Vtable, kClass508Vtable, kElementRefVtable, kClass516RecordVtable, kRefRecordCVtable,
                             kClass538RefVtable, kListHolderVtable}) {
      // Slot 4 (byte 16 of the table) is the sized step and slot 5 (byte 20) the load. The order
      // must match what the ops call through. The slots left 0 have no fake behind them.
      env.PutTitleVtable(vtable, {script::testing::kLeafGetType, 0, 0, 0, sized, load});
    }
  }

  // Hides the base class's Load in order to set `current` first. It does not clear the log itself;
  // the tests do that after building the op, so that events from the setup do not count.
  u32 Load(u32 at, u32 op, u32 version, const std::function<void(Writer&, u32)>& body) {
    current = op;
    return OpLoadTest::Load(at, op, version, body);
  }
  // Picks the record events by their prefix, whether loaded, sized or copied, and keeps their
  // order. Leaf events start with another word and are left to Deletions and SizedPass.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const std::string& e : log.events) {
      if (e.starts_with("record")) out.push_back(e);
    }
    return out;
  }
  // An OwnedRef at `at` of `op` as the creators build it.
  void OwnedRefAt(u32 op, u32 at, u32 vtable) {
    // The record takes 20 bytes: table, holder, element slot, kind, and the word its load fills.
    // The op must be at least at + 20 bytes long.
    g.Write<u32>(op + at, vtable);
    g.Write<u32>(op + at + 4, op);
    // An empty slot holds its holder's address with bit 0 set, which word-aligned addresses leave
    // free. The holder of this element is the record and not the op: for an op at 0x1000 and a
    // record at 24 the slot reads 0x1019.
    g.Write<u32>(op + at + 8, (op + at) | 1);
    // Kind 7 is what a newly built OwnedRef carries. The load tests compare against it to see that
    // a record was left as constructed.
    g.Write<u32>(op + at + 12, 7);
    g.Write<u32>(op + at + 16, 0);
  }

  // Runs a sized pass over a stream holding a byte and then a marker after
  // the alignment: the pass's blocks end aligned, reading nothing. Answers
  // the sized steps logged, in order.
  std::vector<std::string> SizedPass(u32 pass, u32 op) {
    Writer w;
    w.Header();
    // One byte before the alignment puts the reader off a word boundary. With an already aligned
    // stream, a pass that forgot to align would go unnoticed.
    w.Byte(0x99);
    w.Align();
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_NE(handle, 0u);
    // Reading the byte here leaves the reader among the padding, so the pass's closing alignment
    // has to move it up to the marker.
    EXPECT_EQ(NextByte(handle), 0x99u);
    current = op;
    log.events.clear();
    env.Call(pass, op, handle);
    std::vector<std::string> seen;
    for (const std::string& e : log.events) {
      // Matches the ending, so both "record +16 sized" and "leaf 36 sized" are kept in one
      // sequence. The order between records and leaves can then be compared too.
      if (e.ends_with("sized")) seen.push_back(e);
    }
    // The marker is the next word only if the pass consumed nothing but the padding. One word too
    // many or a missing alignment would give another value here.
    EXPECT_EQ(NextWord(handle), kMarker) << "the blocks end aligned, reading nothing";
    Close(handle);
    return seen;
  }

  // The address of the op under test, from which the fakes compute the record offsets they log.
  // Load and SizedPass set it; a test that calls another routine directly and expects record
  // events must set it itself.
  u32 current = 0;
};

// Versions 1 and 2: the mode, the word and the handle's object; the record
// only from version 2.
TEST_F(ParameterRecordOpsTest, Class524LoadsItsWordsAndHandleAndFromVersionTwoItsRecord) {
  for (const u32 version : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    const u32 op = NewOp(44, kClass524Vtable, {});
    OwnedRefAt(op, 24, kClass366Vtable);
    // The stale words tell a refused chunk from one that stored something: versions 0 and 3 must
    // leave both in place. The word at +16 is not primed and stays 0 when refused.
    g.Write<u32>(op + 12, kStale);
    g.Write<u32>(op + 20, kStale);
    log.events.clear();
    const bool accepted = version == 1 || version == 2;
    EXPECT_EQ(Load(kClass524Load, op, version, [](Writer& w, u32 v) {
      w.Word(3);
      w.Word(0xC0DE0016);
      w.Word(kNoObject);
      // A version-1 chunk ends after the third word. The record's word is written from version 2,
      // which is also when the load reads it.
      if (v >= 2) w.Word(0xC0DE0040);
    }), accepted ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 12), accepted ? 3u : kStale);
    EXPECT_EQ(g.Read<u32>(op + 16), accepted ? 0xC0DE0016u : 0u);
    // The stream's 0xFFFF0000 does not reach the op as such: a reference that names no object is
    // stored as handle 0.
    EXPECT_EQ(g.Read<u32>(op + 20), accepted ? 0u : kStale);
    EXPECT_EQ(Records(), version == 2 ? std::vector<std::string>{"record +24 loaded"} : std::vector<std::string>{});
    EXPECT_EQ(g.Read<u32>(op + 40), version == 2 ? 0xC0DE0040u : 0u) << "a version-1 record stays as constructed";
    // This is the record's kind, at 24 + 12. The faked load writes just the word at +40, so 7 must
    // remain in every version, refused or accepted.
    EXPECT_EQ(g.Read<u32>(op + 36), 7u);
  }
}

// Version 2: the record loads itself. Version 1: the record's object only,
// into its word +12, and its kind becomes 1; its element stays.
TEST_F(ParameterRecordOpsTest, Class420LoadsItsReferenceRecordAndList) {
  for (const u32 version : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    // The slots at 12 and 36 start empty, marked with the op's address, and the list at 40 starts
    // without objects. The slot at 36 belongs to the record at 16, being its word +20.
    const u32 op = NewOp(48, kClass420Vtable, {12, 36}, {40});
    g.Write<u32>(op + 16, kElementRefVtable);
    g.Write<u32>(op + 20, op);
    // The record's word +12. Priming it separates the two accepted versions: version 1 stores the
    // object here, while version 2 hands over to the record's load, whose fake does not touch it.
    g.Write<u32>(op + 28, kStale);
    log.events.clear();
    const bool accepted = version == 1 || version == 2;
    EXPECT_EQ(Load(kClass420Load, op, version, [](Writer& w, u32 v) {
      LeafObject(w, 12);
      // The same place in the stream has two forms: one word for the record's own load from
      // version 2, a bare object reference before it. Both are one word long, so only the
      // destination shows which path was taken.
      if (v >= 2) {
        w.Word(0xC0DE0032);
      } else {
        w.Word(kNoObject);
      }
      // The list sits in a block of its own: a count, then that many objects.
      const size_t list = w.Begin(1);
      w.Word(1);
      LeafObject(w, 41);
      w.End(list);
    }), accepted ? 1u : 0u);
    EXPECT_EQ(Value(op, 12), accepted ? 12u : 0u);
    EXPECT_EQ(Records(), version == 2 ? std::vector<std::string>{"record +16 loaded"} : std::vector<std::string>{});
    EXPECT_EQ(g.Read<u32>(op + 32), version == 2 ? 0xC0DE0032u : 0u);
    // The kind is a byte at the record's +8. Version 1 has the op set it to 1 itself; in version 2
    // that would be the record's load, and its fake leaves the 0.
    EXPECT_EQ(g.Read<u8>(op + 24), version == 1 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 28), version == 1 ? 0u : kStale) << "the record's object";
    // Unlike the OwnedRef above, this record's empty element is marked with the op's address and
    // not with the record's.
    EXPECT_EQ(g.Read<u32>(op + 36), op | 1) << "the record's element stays";
    EXPECT_EQ(Values(g.Read<u32>(op + 40)), accepted ? std::vector<u32>{41} : std::vector<u32>{});
  }
  const u32 op = NewOp(48, kClass420Vtable, {12, 36}, {40});
  // The middle argument has no influence: even with 0xFFFFFFFF the third one is stored as the list
  // head at +40. The value 0x1240 is just a number here and is never followed as an object.
  env.Call(kClass420SetListHead, op, 0xFFFFFFFFu, 0x1240u);
  EXPECT_EQ(g.Read<u32>(op + 40), 0x1240u);
}

// Versions 8 and 9 stop after the mode and the record (the rest of the chunk
// passed over); version 10 holds no A and deletes an owned one; version 11
// holds all four members and the target kind.
TEST_F(ParameterRecordOpsTest, Class249ReadsItsMembersByVersion) {
  struct Case {
    u32 version;
    char a;  // 'o' owned, 'b' borrowed, 'e' empty
    u32 result;
    std::vector<std::string> deleted;
  };
  // Versions 7 and 12 lie just outside the window of 8 to 11. The refused and the short versions
  // start with an owned A, so that a release by mistake would show up as a deletion of leaf 99.
  for (const Case& c : {Case{7, 'o', 0, {}}, Case{8, 'o', 1, {}}, Case{9, 'o', 1, {}}, Case{10, 'o', 1, {"leaf 99 deleted"}},
                        Case{10, 'b', 1, {}}, Case{10, 'e', 1, {}}, Case{11, 'e', 1, {}}, Case{12, 'o', 0, {}}}) {
    SCOPED_TRACE(fmt::format("version {} with A {}", c.version, c.a));
    const u32 op = NewOp(56, kClass249Vtable, {40, 44, 48});
    OwnedRefAt(op, 16, kClass508Vtable);
    const u32 leaf = NewLeaf(99, heap, op);
    // The three states of a slot: a plain pointer is owned, the same pointer with bit 0 set is
    // borrowed, and the holder's own address with bit 0 set is empty.
    const u32 a = c.a == 'o' ? leaf : c.a == 'b' ? leaf | 1 : op | 1;
    g.Write<u32>(op + 36, a);
    g.Write<u32>(op + 12, kStale);
    log.events.clear();
    EXPECT_EQ(Load(kClass249Load, op, c.version, [](Writer& w, u32 v) {
      w.Word(4);
      w.Word(0xC0DE0032);
      // A is written for version 11 alone. In version 10 the next chunk belongs to the member at
      // 40, so a load that still expected A would shift every later member by one.
      if (v == 11) MemberChunk(w, 36);
      MemberChunk(w, 40);
      MemberChunk(w, 44);
      MemberChunk(w, 48);
      w.Byte(1);
    }), c.result);
    EXPECT_EQ(Deletions(), c.deleted);
    // Versions 8 and 9 are given the same member chunks as version 10, yet the slots must stay
    // empty. The load still answers 1 for them, so the result alone does not tell that the members
    // were read.
    const bool full = c.version == 10 || c.version == 11;
    EXPECT_EQ(g.Read<u32>(op + 12), c.result == 1 ? 4u : kStale);
    EXPECT_EQ(g.Read<u32>(op + 32), c.result == 1 ? 0xC0DE0032u : 0u);
    if (c.version == 11) {
      EXPECT_EQ(Value(op, 36), 36u);
    } else if (c.version == 10) {
      // Dropping an owned A needs both steps, the deletion and the empty mark; with the old
      // pointer left in place, destruction would release the leaf a second time. A borrowed A
      // belongs to someone else and stays as it was.
      EXPECT_EQ(g.Read<u32>(op + 36), c.a == 'b' ? a : op | 1) << "an owned A becomes its holder, marked";
    } else {
      EXPECT_EQ(g.Read<u32>(op + 36), a);
    }
    for (const u32 at : {40u, 44u, 48u}) EXPECT_EQ(Value(op, at), full ? at : 0u) << at;
    EXPECT_EQ(g.Read<u8>(op + 52), full ? 1u : 0u);
  }
}

// The copies move flag bits 0 and 1 (the others kept), the words and the
// records (through their own copies); an owned element is cloned into the
// destination's heap.
TEST_F(ParameterRecordOpsTest, CopiesMoveFlagBitsWordsAndRecords) {
  // The fake logs the destination record and copies nothing, so for Class420 the test checks that
  // the record's copy is called, and for which record, but not what that copy moves.
  env.FakeAt(AddressOf(guest::script::routine::ElementRefAssign)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("record +{} from source", c.r3.u32 - current));
  });
  {
    const u32 op = NewOp(44, kClass524Vtable, {}), source = NewOp(44, kClass524Vtable, {});
    OwnedRefAt(op, 24, kClass366Vtable);
    OwnedRefAt(source, 24, kClass366Vtable);
    g.Write<u32>(op + 8, 0xF1);
    // The low two bits come from the source and the rest from the destination: 0xF1 without bits 0
    // and 1 is 0xF0, 0x0E gives 2, and the result is 0xF2.
    g.Write<u32>(source + 8, 0x0E);
    for (const u32 at : {12u, 16u, 20u}) g.Write<u32>(source + at, 0xC0DE0000 + at);
    // The record's element, at 24 + 8. Being unmarked it is owned, so the copy must clone it.
    g.Write<u32>(source + 32, NewLeaf(32, heap, source));
    g.Write<u32>(source + 36, 3);
    EXPECT_EQ(env.Call<u32>(kClass524Assign, op, source), op);
    EXPECT_EQ(g.Read<u32>(op + 8), 0xF2u);
    for (const u32 at : {12u, 16u, 20u}) EXPECT_EQ(g.Read<u32>(op + at), 0xC0DE0000 + at);
    EXPECT_EQ(g.Read<u32>(op + 36), 3u);
    const u32 clone = g.Read<u32>(op + 32);
    ASSERT_TRUE(Owns(clone));
    // Each op releases its owned elements when destroyed. If the copy shared the source's pointer,
    // the same leaf would be released twice.
    EXPECT_NE(clone, g.Read<u32>(source + 32));
    EXPECT_EQ(g.Read<u32>(clone + kLeafValue), 32u);
  }
  {
    const u32 op = NewOp(48, kClass420Vtable, {12, 36}, {40}), source = NewOp(48, kClass420Vtable, {12, 36}, {40});
    g.Write<u32>(source + 8, 0x01);
    g.Write<u32>(source + 12, NewLeaf(12, heap, source));
    g.Write<u32>(source + 40, Chain({41, 42}, heap));
    // This block calls the assign routine directly instead of going through Load, so the base for
    // the logged offsets is set by hand.
    current = op;
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kClass420Assign, op, source), op);
    EXPECT_EQ(g.Read<u32>(op + 8), 0x01u);
    EXPECT_EQ(Value(op, 12), 12u);
    EXPECT_NE(g.Read<u32>(op + 12), g.Read<u32>(source + 12));
    EXPECT_EQ(Records(), (std::vector<std::string>{"record +16 from source"}));
    EXPECT_EQ(Values(g.Read<u32>(op + 40)), (std::vector<u32>{41, 42}));
  }
  {
    const u32 op = NewOp(56, kClass249Vtable, {36, 40, 44, 48}), source = NewOp(56, kClass249Vtable, {36, 40, 44, 48});
    OwnedRefAt(op, 16, kClass508Vtable);
    OwnedRefAt(source, 16, kClass508Vtable);
    // The destination starts with an element of its own at 40 while the source has none there. The
    // copy must release the old one rather than overwrite it.
    g.Write<u32>(op + 40, NewLeaf(1, heap, op));
    g.Write<u32>(source + 12, 5);
    g.Write<u32>(source + 36, NewLeaf(36, heap, source));
    g.Write<u32>(source + 44, NewLeaf(44, heap, source) | 1);  // borrowed
    g.Write<u8>(source + 52, 1);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kClass249Assign, op, source), op);
    EXPECT_EQ(g.Read<u32>(op + 12), 5u);
    EXPECT_EQ(Value(op, 36), 36u);
    EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 1 deleted"})) << "B's old element, replaced by the source's none";
    // The empty mark is built from the destination's address. Taking over the source's word would
    // leave a pointer to a leaf that this op neither owns nor borrowed.
    EXPECT_EQ(g.Read<u32>(op + 44), op | 1) << "a borrowed source element is not taken";
    EXPECT_EQ(g.Read<u8>(op + 52), 1u);
  }
}

// The sized passes: the owned elements and the record's own pass in order,
// the list's elements; the stream ends where the writer's block ends.
TEST_F(ParameterRecordOpsTest, SizedPassesVisitTheirRecordsAndOwnedMembersInOrder) {
  struct Case {
    const char* name;
    u32 size, vtable, pass, record, record_vtable;
    // `leaves` and `listed` name the op's own members. Elements inside a record, such as the one
    // at 36 of Class420, are left out because the record's pass is faked and does not visit them.
    std::vector<u32> leaves, listed;
    std::vector<std::string> expected;
  };
  for (const Case& c :
       {Case{"Class524", 44, kClass524Vtable, 0x821AEA70, 24, kClass366Vtable, {}, {}, {"record +24 sized"}},
        Case{"Class420", 48, kClass420Vtable, 0x821AEFA0, 16, kElementRefVtable, {12}, {40},
             {"leaf 12 sized", "record +16 sized", "leaf 240 sized", "leaf 241 sized"}},
        Case{"Class249", 56, kClass249Vtable, 0x821AF4C0, 16, kClass508Vtable, {36, 40, 44, 48}, {},
             {"record +16 sized", "leaf 36 sized", "leaf 40 sized", "leaf 44 sized", "leaf 48 sized"}}}) {
    SCOPED_TRACE(c.name);
    const u32 op = NewOp(c.size, c.vtable, {});
    // The table pointer is enough to build the record here, since the faked sized step reads
    // nothing else from it.
    g.Write<u32>(op + c.record, c.record_vtable);
    for (const u32 at : c.leaves) g.Write<u32>(op + at, NewLeaf(at, heap, op));
    for (const u32 at : c.listed) {
      // The values are the list's offset plus 200 and 201, so a list at 40 holds 240 and 241 and
      // cannot be confused with leaves named after their slot.
      g.Write<u32>(op + at, Chain({200 + at, 201 + at}, heap));
      // The word after the list head names the list's holder.
      g.Write<u32>(op + at + 4, op);
    }
    EXPECT_EQ(SizedPass(c.pass, op), c.expected);
  }
}

// Destruction releases owned members only, leaves the root vtable on the
// records and the object, and frees the object for flag bit 0.
TEST_F(ParameterRecordOpsTest, DestructionReleasesOwnedMembersOnly) {
  struct Case {
    const char* name;
    u32 size, vtable, destroy;
    // `slots` includes the elements inside the records: 32 is 24 + 8 for Class524, 36 is 16 + 20
    // for Class420 and 24 is 16 + 8 for Class249. Destroying the op must release those as well.
    std::vector<u32> slots, records;
  };
  for (const Case& c : {Case{"Class524", 44, kClass524Vtable, kClass524Destroy, {32}, {24}},
                        Case{"Class420", 48, kClass420Vtable, kClass420Destroy, {12, 36}, {16}},
                        Case{"Class249", 56, kClass249Vtable, kClass249Destroy, {24, 36, 40, 44, 48}, {16}}}) {
    for (const bool owned : {false, true}) {
      SCOPED_TRACE(fmt::format("{} owned {}", c.name, owned));
      const u32 op = NewOp(c.size, c.vtable, {}, c.vtable == kClass420Vtable ? std::initializer_list<u32>{40} : std::initializer_list<u32>{});
      std::vector<std::string> expected;
      for (const u32 at : c.slots) {
        const u32 leaf = NewLeaf(at, heap, op);
        g.Write<u32>(op + at, owned ? leaf : leaf | 1);
        if (owned) expected.push_back(fmt::format("leaf {} deleted", at));
      }
      if (c.vtable == kClass420Vtable) {
        // Listed objects carry no borrowed mark. Leaf 41 is therefore expected to go in both
        // rounds, even when every slot is borrowed.
        g.Write<u32>(op + 40, Chain({41}, heap));
        expected.insert(expected.begin(), "leaf 41 deleted");
      }
      log.events.clear();
      // With flag bit 0 clear the object's memory is kept, which is what allows the checks below
      // to read the op after its destruction.
      EXPECT_EQ(env.Call<u32>(c.destroy, op, 0u), op);
      std::vector<std::string> deleted = Deletions();
      // Both sides are sorted, so this test fixes which leaves are released but not in which
      // order.
      std::sort(deleted.begin(), deleted.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(deleted, expected);
      for (const u32 at : c.records) EXPECT_EQ(g.Read<u32>(op + at), guest::core::title::kRootVtable);
      EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
    }
  }
}

// Class516: built with its record, B in use; loads version 4 only; copies
// and destroys its record and elements.
TEST_F(ParameterRecordOpsTest, Class516IsBuiltLoadsVersionFourAndCopiesItsMembers) {
  constexpr u32 kConstruct = 0x821B4AE8, kLoad = 0x821B4D98, kAssign = 0x821B51B0, kDestroy = 0x821B5238;
  // Allocates the 72 bytes in the heap's arena and runs the constructor on them. The second
  // argument ends up unchanged at +4.
  const auto make = [&] {
    const u32 op = world.Alloc(world.ArenaOf(heap), 72);
    EXPECT_EQ(env.Call<u32>(kConstruct, op, 0x5555u), op);
    return op;
  };
  const u32 fresh = make();
  // The record at 12 contains an ElementRef at 32, and both mark their empty elements with the
  // record's address, while the op's own slots use the op's. For an op at 0x1000 the words at 20
  // and 52 read 0x100D, those at 60 and 64 read 0x1001.
  for (const auto& [at, value] : std::vector<std::pair<u32, u32>>{{0, 0x8200ED98}, {4, 0x5555}, {8, 0}, {12, kClass516RecordVtable},
                                                                  {16, fresh}, {20, (fresh + 12) | 1}, {28, 0}, {32, kElementRefVtable},
                                                                  {36, fresh + 12}, {52, (fresh + 12) | 1}, {56, 0}, {60, fresh | 1},
                                                                  {64, fresh | 1}}) {
    EXPECT_EQ(g.Read<u32>(fresh + at), value) << at;
  }
  EXPECT_EQ(g.Read<u8>(fresh + 24), 1u);
  EXPECT_EQ(g.Read<u8>(fresh + 68), 1u);

  for (const u32 version : {3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    const u32 op = make();
    g.Write<u32>(op + 56, kStale);
    log.events.clear();
    EXPECT_EQ(Load(kLoad, op, version, [](Writer& w, u32) {
      w.Word(0xC0DE0028);
      w.Word(kNoObject);
      MemberChunk(w, 60);
      MemberChunk(w, 64);
      // The constructor sets this byte to 1, so the stream holds 0: a load that skipped the byte
      // would leave the 1 and fail.
      w.Byte(0);
    }), version == 4 ? 1u : 0u);
    EXPECT_EQ(Records(), version == 4 ? std::vector<std::string>{"record +12 loaded"} : std::vector<std::string>{});
    EXPECT_EQ(g.Read<u32>(op + 56), version == 4 ? 0u : kStale);
    EXPECT_EQ(Value(op, 60), version == 4 ? 60u : 0u);
    EXPECT_EQ(Value(op, 64), version == 4 ? 64u : 0u);
    EXPECT_EQ(g.Read<u8>(op + 68), version == 4 ? 0u : 1u);
  }

  const u32 op = make(), source = make();
  g.Write<u32>(source + 8, 0x2);
  g.Write<u32>(source + 56, 0x00012345);
  g.Write<u32>(source + 60, NewLeaf(60, heap, source));
  g.Write<u8>(source + 68, 0);
  EXPECT_EQ(env.Call<u32>(kAssign, op, source), op);
  EXPECT_EQ(g.Read<u32>(op + 8), 0x2u);
  EXPECT_EQ(g.Read<u32>(op + 56), 0x00012345u);
  EXPECT_EQ(Value(op, 60), 60u);
  EXPECT_NE(g.Read<u32>(op + 60), g.Read<u32>(source + 60));
  EXPECT_EQ(g.Read<u32>(op + 64), op | 1);
  EXPECT_EQ(g.Read<u8>(op + 68), 0u);
  // The slot was empty after the copy, so a borrowed leaf can be put in without losing anything.
  // Destruction must then delete the clone at 60 and leave this leaf alone.
  g.Write<u32>(op + 64, NewLeaf(64, heap, op) | 1);  // borrowed
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kDestroy, op, 0u), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 60 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
}

// The RefRecordC ops' copies keep flag bits 2-31, take bits 0-1, the record
// and their words and clone owned elements into the destination's heap;
// their deleting destructors release owned elements only.
TEST_F(ParameterRecordOpsTest, RefRecordOpsCopyAndDestroyTheirMembers) {
  struct Case {
    const char* name;
    u32 size, vtable, assign, destroy;
    // `words` are offsets of plain words that are copied as they are, `slots` those of elements
    // that are cloned. A `destroy` of 0 means the case ends after the copy.
    std::vector<u32> words, slots;
  };
  for (const Case& c : {Case{"Class372", 60, 0x8200ECA8, 0x821B4668, 0x821B46E8, {48}, {52, 56}},
                        Case{"Class478", 56, 0x8200ED20, 0x821B4A20, 0x821B4A98, {52}, {48}},
                        Case{"Class236", 52, 0x8200EEB0, 0x821B5AC8, 0, {48}, {}},
                        Case{"Class506", 56, 0x8200F020, 0x821B6578, 0x821B65E8, {48, 52}, {}}}) {
    SCOPED_TRACE(c.name);
    const auto make = [&] {
      const u32 o = NewOp(c.size, c.vtable, {});
      // NewOp gets no slots here, so the record and the empty marks are put in by hand. Without
      // the marks the slots would not read as empty when the copy replaces them.
      BuildEmptyRefRecordC(g, o + 12, o);
      for (const u32 at : c.slots) g.Write<u32>(o + at, o | 1);
      return o;
    };
    const u32 op = make(), source = make();
    g.Write<u32>(op + 8, 0xF1);
    g.Write<u32>(source + 8, 0x0E);
    g.Write<u32>(source + 24, 0xC0DE0024);  // the record's word +12
    for (const u32 at : c.words) g.Write<u32>(source + at, 0xC0DE0000 + at);
    for (const u32 at : c.slots) g.Write<u32>(source + at, NewLeaf(at, heap, source));
    EXPECT_EQ(env.Call<u32>(c.assign, op, source), op);
    EXPECT_EQ(g.Read<u32>(op + 8), 0xF2u) << "bit 1 set and bit 0 cleared, the others kept";
    EXPECT_EQ(g.Read<u32>(op + 24), 0xC0DE0024u);
    for (const u32 at : c.words) EXPECT_EQ(g.Read<u32>(op + at), 0xC0DE0000 + at) << at;
    for (const u32 at : c.slots) {
      EXPECT_EQ(Value(op, at), at);
      EXPECT_NE(g.Read<u32>(op + at), g.Read<u32>(source + at));
    }
    if (c.destroy == 0) continue;
    std::vector<std::string> expected;
    // Members are released from the last to the first, so the expected list runs backwards through
    // the slots.
    for (size_t i = c.slots.size(); i-- > 0;) expected.push_back(fmt::format("leaf {} deleted", c.slots[i]));
    if (!c.slots.empty()) g.Write<u32>(op + c.slots.front(), NewLeaf(1, heap, op) | 1);  // borrowed
    // The first slot was just made borrowed, and in the reversed list its entry is the last. For
    // Class372, with slots 52 and 56, the list is first 56, 52 and then 56 alone; for Class478 it
    // becomes empty.
    if (!expected.empty()) expected.pop_back();
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(c.destroy, op, 0u), op);
    EXPECT_EQ(Deletions(), expected);
    EXPECT_EQ(g.Read<u32>(op + 12), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
  }
}

// Class514: built with four empty array slots; get and set inside the array
// (a set overwrites without releasing), 0 and no store outside it; its copy
// clones the array into the destination's heap; destruction releases only
// owned entries.
TEST_F(ParameterRecordOpsTest, Class514HoldsFourSlotsReadAndWrittenInRangeOnly) {
  constexpr u32 kConstruct = 0x821B5288, kGet = 0x821B5418, kSet = 0x821B5428, kAssign = 0x821B5730, kDestroy = 0x821B57C0;
  const auto make = [&] {
    const u32 op = world.Alloc(world.ArenaOf(heap), 88);
    EXPECT_EQ(env.Call<u32>(kConstruct, op, 0x5555u), op);
    return op;
  };
  const u32 op = make();
  EXPECT_EQ(g.Read<u32>(op), 0x8200EE40u);
  EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(op + 12), 0x8200D9D8u);
  EXPECT_EQ(g.Read<u32>(op + 20), (op + 12) | 1);
  EXPECT_EQ(g.Read<u32>(op + 48), kElementRefVtable);
  EXPECT_EQ(g.Read<u32>(op + 68), op | 1);
  EXPECT_EQ(g.Read<u32>(op + 76), op);
  EXPECT_EQ(g.Read<u32>(op + 80), op | 1);
  const u32 data = g.Read<u32>(op + 72);
  ASSERT_NE(data, 0u);
  // The count is kept in the word just before the first entry, sharing it with other bits that the
  // mask removes.
  EXPECT_EQ(g.Read<u32>(data - 4) & kArrayCountMask, 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(env.Call<u32>(kGet, op, i), 0u) << i;

  // Four entries of 4 bytes end at data + 16, so this is the word that a store to index 4 would
  // hit if the range were not checked.
  const u32 guard = g.Read<u32>(data + 16), before = g.Read<u32>(data - 8);
  const u32 first = NewLeaf(1, heap, op), last = NewLeaf(3, heap, op);
  env.Call(kSet, op, 0u, first);
  env.Call(kSet, op, 3u, last);
  env.Call(kSet, op, 4u, 0xDEAD0004u);
  env.Call(kSet, op, 0xFFFFFFFFu, 0xDEAD0001u);
  EXPECT_EQ(env.Call<u32>(kGet, op, 0u), first);
  EXPECT_EQ(env.Call<u32>(kGet, op, 3u), last);
  EXPECT_EQ(env.Call<u32>(kGet, op, 4u), 0u);
  // An index of 0xFFFFFFFF counts as past the end and answers 0; it does not reach back to the
  // word before the first entry.
  EXPECT_EQ(env.Call<u32>(kGet, op, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(g.Read<u32>(data + 16), guard) << "nothing stored past the array";
  EXPECT_EQ(g.Read<u32>(data - 8), before) << "nothing stored before it";
  log.events.clear();
  env.Call(kSet, op, 3u, first);
  EXPECT_EQ(Deletions(), std::vector<std::string>{}) << "a set releases nothing";
  // Puts the overwritten leaf back. Otherwise entries 0 and 3 would both own the first leaf, and
  // destruction would come upon it twice.
  env.Call(kSet, op, 3u, last);

  const u32 copy = make();
  g.Write<u32>(op + 8, 0x3);
  g.Write<u8>(op + 84, 7);
  EXPECT_EQ(env.Call<u32>(kAssign, copy, op), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x3u);
  EXPECT_EQ(g.Read<u8>(copy + 84), 7u);
  const u32 copies = g.Read<u32>(copy + 72);
  ASSERT_NE(copies, 0u);
  EXPECT_EQ(g.Read<u32>(copies - 4) & kArrayCountMask, 4u);
  // Entries 1 and 2 are empty in the source, so there is nothing to clone for them.
  for (const u32 i : {0u, 3u}) {
    const u32 e = g.Read<u32>(copies + 4 * i);
    ASSERT_TRUE(Owns(e));
    EXPECT_NE(e, g.Read<u32>(data + 4 * i));
    EXPECT_EQ(g.Read<u32>(e + kLeafValue), i == 0 ? 1u : 3u);
  }

  // Entry 3 emptied: entry 0 and the element go.
  g.Write<u32>(data + 12, 0);
  g.Write<u32>(op + 80, NewLeaf(80, heap, op));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kDestroy, op, 0u), op);
  // The element at 80 goes before the array at 72, again from the last member to the first. Leaf 3
  // is absent because its entry was cleared beforehand.
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 80 deleted", "leaf 1 deleted"}));
  EXPECT_EQ(g.Read<u32>(op + 48), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(op + 12), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
}

// The ops built by their creators: a counted pointer array of leaves.
class RecordOpMembersTest : public ParameterRecordOpsTest {
 protected:
  u32 Create(u32 creator) { return env.Call<u32>(creator, heap, 0x4444u); }
  // The resize must come first, since it provides the data block that the entries are written to.
  // The new leaves are plain pointers, so the array owns them.
  void PointerArray(u32 op, u32 at, const std::vector<u32>& values) {
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + at, static_cast<u32>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) g.Write<u32>(g.Read<u32>(op + at) + 4 * static_cast<u32>(i), NewLeaf(values[i], heap, op));
  }
  std::vector<u32> ArrayValues(u32 data) {
    std::vector<u32> out;
    // An array without data has no count word in front of it, so the null check has to come before
    // the count is read. An empty entry is reported as 0 and keeps its place.
    for (u32 i = 0; data != 0 && i < CountedArrayCount(g, data); ++i) {
      const u32 e = g.Read<u32>(data + 4 * i);
      out.push_back(e != 0 ? g.Read<u32>(e + testing::kLeafValue) : 0);
    }
    return out;
  }
};

// Class336, Class367, Class466, Class538 and Class253: their records, owned
// members, arrays and lists in the order of the pass; each pass ends where
// its block ends.
TEST_F(RecordOpMembersTest, SizedPassesVisitTheirRecordsAndMembersInOrder) {
  struct Case {
    const char* name;
    u32 creator, pass;
    std::function<void(u32)> fill;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Class336", 0x821F28F0, 0x821B66E0, [&](u32 op) { g.Write<u32>(op + 48, NewLeaf(48, heap, op)); },
       {"record +12 sized", "leaf 48 sized", "record +52 sized"}},
      {"Class367", 0x821F2228, 0x821B5C38, [](u32) {}, {"record +12 sized", "record +48 sized"}},
      {"Class466", 0x821F3588, 0x821B6B88, [&](u32 op) { g.Write<u32>(op + 48, Chain({248, 249}, heap)); },
       {"record +12 sized", "leaf 248 sized", "leaf 249 sized"}},
      {"Class538", 0x821EFBA0, 0x821B3910,
       [&](u32 op) {
         PointerArray(op, 32, {32});
         PointerArray(op, 40, {40, 41});
       },
       {"record +12 sized", "leaf 32 sized", "leaf 40 sized", "leaf 41 sized", "record +48 sized", "record +76 sized",
        "record +104 sized"}},
      {"Class253", 0x821F23E0, 0x821F24B8,
       [&](u32 op) {
         // The pass visits 64, 72 and then 68, which is the order the members have in a stored
         // chunk and not that of their offsets.
         for (const u32 at : {64u, 68u, 72u}) g.Write<u32>(op + at, NewLeaf(at, heap, op));
       },
       {"record +20 sized", "leaf 64 sized", "leaf 72 sized", "leaf 68 sized"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The creator installs the records' real table addresses, and SetUp has put the fakes behind
    // them. No table pointer needs to be written by hand here.
    const u32 op = Create(c.creator);
    c.fill(op);
    EXPECT_EQ(SizedPass(c.pass, op), c.expected);
  }
}

// Copies take flag bits 0-1 and keep the others, copy the records' words
// and plain words, clone owned members, arrays and lists into the
// destination's heap; destruction releases owned members (a borrowed one
// stays), every array entry and listed object, and leaves the root vtable.
TEST_F(RecordOpMembersTest, CopiesCloneAndDestructionReleasesOwnedMembersOnly) {
  // Class538: the OwnedRef's kind word, both arrays, the holders' lists and words.
  {
    const u32 op = Create(0x821EFBA0), source = Create(0x821EFBA0);
    g.Write<u32>(op + 8, 0xF1);
    g.Write<u32>(source + 8, 0x0E);
    // The OwnedRef begins at 12, so its kind is at 24. A value no constructor sets shows that the
    // word was copied and not just built alike in both ops.
    g.Write<u32>(source + 24, 0xC0DE0024);
    PointerArray(source, 32, {1, 2});
    PointerArray(source, 40, {3});
    // The first holder begins at 48, with its list head at +8 and its word at +16, hence 56 and
    // 64.
    g.Write<u32>(source + 56, Chain({56}, heap));
    g.Write<u32>(source + 64, 0xC0DE0064);
    EXPECT_EQ(env.Call<u32>(0x821B3F20, op, source), op);
    EXPECT_EQ(g.Read<u32>(op + 8), 0xF2u);
    EXPECT_EQ(g.Read<u32>(op + 24), 0xC0DE0024u);
    EXPECT_EQ(ArrayValues(g.Read<u32>(op + 32)), (std::vector<u32>{1, 2}));
    EXPECT_EQ(ArrayValues(g.Read<u32>(op + 40)), (std::vector<u32>{3}));
    EXPECT_NE(g.Read<u32>(op + 32), g.Read<u32>(source + 32));
    EXPECT_EQ(Values(g.Read<u32>(op + 56)), (std::vector<u32>{56}));
    EXPECT_NE(g.Read<u32>(op + 56), g.Read<u32>(source + 56));
    EXPECT_EQ(g.Read<u32>(op + 64), 0xC0DE0064u);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(0x821EFDB8, op, 0u), op);
    std::vector<std::string> deleted = Deletions();
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted", "leaf 3 deleted", "leaf 56 deleted"}));
    // The op, its OwnedRef at 12 and the three holders, which follow each other every 28 bytes
    // from 48.
    for (const u32 at : {0u, 12u, 48u, 76u, 104u}) EXPECT_EQ(g.Read<u32>(op + at), guest::core::title::kRootVtable) << at;
  }
  // Class253: its words, the record's word, the three elements.
  {
    const u32 op = Create(0x821F23E0), source = Create(0x821F23E0);
    for (const u32 at : {12u, 16u, 56u, 60u, 76u}) g.Write<u32>(source + at, 0xC0DE0000 + at);
    g.Write<u32>(source + 32, 0xC0DE0000 + 32);  // the record's word +12
    for (const u32 at : {64u, 68u, 72u}) g.Write<u32>(source + at, NewLeaf(at, heap, source));
    EXPECT_EQ(env.Call<u32>(0x821B6378, op, source), op);
    for (const u32 at : {12u, 16u, 32u, 56u, 60u, 76u}) EXPECT_EQ(g.Read<u32>(op + at), 0xC0DE0000 + at) << at;
    for (const u32 at : {64u, 68u, 72u}) {
      EXPECT_EQ(Value(op, at), at);
      EXPECT_NE(g.Read<u32>(op + at), g.Read<u32>(source + at));
    }
    // Setting bit 0 turns the clone the op owned into a borrowed element. Destruction must now
    // pass it over, which leaves 72 and then 64.
    g.Write<u32>(op + 68, g.Read<u32>(op + 68) | 1);  // borrowed
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(0x821F26A8, op, 0u), op);
    EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 72 deleted", "leaf 64 deleted"}));
    EXPECT_EQ(g.Read<u32>(op + 20), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
  }
  // Class336, Class367 and Class466: the OwnedRef's kind word, the element
  // or the list.
  struct Case {
    const char* name;
    // An offset of 0 stands for a member the class does not have. That is free to use, since
    // offset 0 of an op is its table pointer.
    u32 creator, assign, destroy, owned_ref, slot, list;
  };
  for (const Case& c : {Case{"Class336", 0x821F28F0, 0x821B6A48, 0x821B6AC0, 52, 48, 0},
                        Case{"Class367", 0x821F2228, 0x821B5E48, 0x821B5EB8, 48, 0, 0},
                        Case{"Class466", 0x821F3588, 0x821B6D20, 0x821B6D90, 0, 0, 48}}) {
    SCOPED_TRACE(c.name);
    const u32 op = Create(c.creator), source = Create(c.creator);
    g.Write<u32>(source + 8, 0x3);
    g.Write<u32>(source + 24, 0xC0DE0024);
    if (c.owned_ref != 0) {
      EXPECT_EQ(g.Read<u32>(op + c.owned_ref + 12), 7u) << "a new OwnedRef's kind";
      g.Write<u32>(source + c.owned_ref + 12, 0xC0DE0012);
    }
    if (c.slot != 0) g.Write<u32>(source + c.slot, NewLeaf(c.slot, heap, source));
    if (c.list != 0) g.Write<u32>(source + c.list, Chain({c.list}, heap));
    EXPECT_EQ(env.Call<u32>(c.assign, op, source), op);
    EXPECT_EQ(g.Read<u32>(op + 8), 0x3u);
    // The record at 12 is present in all three classes, and this is its word +12.
    EXPECT_EQ(g.Read<u32>(op + 24), 0xC0DE0024u);
    if (c.owned_ref != 0) {
      EXPECT_EQ(g.Read<u32>(op + c.owned_ref + 12), 0xC0DE0012u);
    }
    if (c.slot != 0) {
      EXPECT_EQ(Value(op, c.slot), c.slot);
      EXPECT_NE(g.Read<u32>(op + c.slot), g.Read<u32>(source + c.slot));
    }
    if (c.list != 0) {
      EXPECT_EQ(Values(g.Read<u32>(op + c.list)), std::vector<u32>{c.list});
      EXPECT_NE(g.Read<u32>(op + c.list), g.Read<u32>(source + c.list));
    }
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(c.destroy, op, 0u), op);
    // Each case has an element or a list or neither, never both, so one leaf at most is released.
    // For Class367 the value is 0 and no deletion is expected.
    const u32 released = c.slot != 0 ? c.slot : c.list;
    EXPECT_EQ(Deletions(), released != 0 ? std::vector<std::string>{fmt::format("leaf {} deleted", released)} : std::vector<std::string>{});
    if (c.owned_ref != 0) {
      EXPECT_EQ(g.Read<u32>(op + c.owned_ref), guest::core::title::kRootVtable);
    }
    EXPECT_EQ(g.Read<u32>(op + 12), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
