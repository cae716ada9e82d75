// Class165 built by its creator in a binned heap, loaded from archive
// images of every version, walked, copied, destroyed and described with
// title texts at test values.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

// Calls Class165's routines at their title addresses and checks the op's words, its return values
// and an event log. Fakes planted in two vtables append to that log, so it shows which sub-objects
// a routine reached and in what order. Slots at +12, +52, +60 and +64 hold a member pointer whose
// bit 0 tells ownership: clear means owned, set means borrowed, and the op's own address with bit
// 0 set means empty. Tests clear the log after building their op, so it holds just the events of
// the call under test.
constexpr u32 kCreate = 0x821D8AB8, kDestroy = 0x821ABEF8, kSized = 0x821ABB48, kLoad = 0x821ABC48,
              kDescribe = 0x821ABDD0, kVisit = 0x821ABF48, kAssign = 0x821AC2C0;
// Vtable of the record embedded at +32 of the op. Its +16 word is therefore the op's +48, which
// the load and describe tests use.
constexpr u32 kRecordVtable = 0x8200D818;
constexpr u32 kElementVtable = 0x82007F40;
constexpr u32 kLeafValue = testing::kLeafValue;

class Class165Test : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Pieces the description is put together from. "?" stands for an empty member.
    for (const auto& [at, s] : std::vector<std::pair<u32, std::string>>{
             {0x8200E344, "C165("}, {0x8200E33C, "opt "}, {0x82009080, "{"}, {0x82008C6C, ","}, {0x8200907C, "}"},
             {0x8200A348, "?"}}) {
      env.PutTitleText(at, s);
    }
    // The OwnedRef's slots note what they are asked; its load reads one word
    // into its +16.
    const u32 sized = env.AddFake().Does([this](PPCContext&, u8*) { log.events.push_back("ref sized"); }).address();
    const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), c.r3.u32 + 16);
      log.events.push_back(fmt::format("ref loaded in {:X}", c.r5.u32));
      c.r3.u64 = 1;
    }).address();
    const u32 visit = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("ref visited from {:X}", c.r5.u32));
    }).address();
    const u32 text = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(fmt::format("[ref {}]", g.Read<u32>(c.r3.u32 + 16))));
    }).address();
    // Position is the slot number: 4 sized pass, 5 load, 11 visit, 14 text. Moving an entry would
    // make the op call the wrong fake.
    env.PutTitleVtable(kRecordVtable, {script::testing::kLeafGetType, 0, 0, 0, sized, load, 0, 0, 0, 0, 0, visit, 0, 0, text});
    // Elements: leaves that also walk and describe themselves.
    const u32 element_visit = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("e{} visited from {:X}", g.Read<u32>(c.r3.u32 + kLeafValue), c.r5.u32));
    }).address();
    const u32 element_text = env.AddFake().Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(fmt::format("e{}", g.Read<u32>(c.r3.u32 + kLeafValue))));
    }).address();
    // Slots 0 to 11 follow the record's numbering, with clone at 1 and delete at 9, but an
    // element's text sits in slot 25, not 14, hence the run of zeros.
    env.PutTitleVtable(kElementVtable, {script::testing::kLeafGetType, script::testing::kLeafClone, 0, 0, script::testing::kLeafSized,
                                        script::testing::kLeafLoad, 0, 0, 0, script::testing::kLeafDelete, 0, element_visit, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, element_text});
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("callback {:X} {:X}", c.r3.u32, c.r4.u32));
    }).address();
  }

  u32 NewOp() { return env.Call<u32>(kCreate, heap, 0x5555u); }
  // A leaf with its vtable word replaced, so that it still clones and deletes as a leaf but can
  // also be visited and described.
  u32 Element(u32 value, u32 owner) {
    const u32 e = NewLeaf(value, heap, owner);
    g.Write<u32>(e, kElementVtable);
    return e;
  }
  // Valid for an owned member only: the slot word is followed as it stands, so a set bit 0 would
  // shift the read by one byte.
  u32 ValueAt(u32 op, u32 at) { return g.Read<u32>(g.Read<u32>(op + at) + kLeafValue); }

  // Writes the fields in archive order. The bytes are the opposite of a fresh op's (+28, +56, +68
  // and +69 start at 1, +57 at 0), so a byte that was not loaded shows up.
  static void OpChunk(Writer& w, u32 version) {
    const size_t c = w.Begin(version);
    OpBase(w);
    w.Byte(0);  // +28
    if (version >= 4) {
      MemberChunk(w, 12);
      w.Word(0xB0B0);
      w.Word(0xC0C0);
    } else {
      w.Word(0x3333);  // the single word of version 3, dropped
    }
    if (version >= 5) w.Word(0xD0D0);
    w.Word(0x4242);  // the OwnedRef's word
    MemberChunk(w, 52);
    // In order: +56, +57, the member at +60, an empty member for +64, then +68 and +69.
    if (version >= 4) {
      w.Byte(0);
      w.Byte(1);
      MemberChunk(w, 60);
      NoMemberChunk(w);
      w.Byte(0);
      w.Byte(0);
    }
    w.End(c);
  }

  u32 callback = 0;
};

TEST_F(Class165Test, VersionsThreeToFiveLoadTheirMembersAndOthersAreSkippedToTheChunkEnd) {
  struct Case {
    u32 version;
    bool loads;
  };
  // 2 and 6 lie just outside the accepted range. Their chunks still carry a full body, version 2
  // that of version 3 and version 6 that of version 5, so it is the number that rejects them.
  for (const Case c : {Case{2, false}, Case{3, true}, Case{4, true}, Case{5, true}, Case{6, false}}) {
    SCOPED_TRACE(c.version);
    Writer w;
    w.Header();
    OpChunk(w, c.version);
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    const u32 op = NewOp();
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(kLoad, op, handle, heap), c.loads ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
    Close(handle);
    const bool v4 = c.loads && c.version >= 4;
    EXPECT_EQ(g.Read<u8>(op + 28), c.loads ? 0u : 1u);
    if (v4) {
      EXPECT_EQ(ValueAt(op, 12), 12u);
    } else {
      // The empty state: the op's own address with bit 0 set, as creation left it.
      EXPECT_EQ(g.Read<u32>(op + 12), op | 1);
    }
    EXPECT_EQ(g.Read<u32>(op + 16), v4 ? 0xB0B0u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 20), v4 ? 0xC0C0u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 24), c.loads && c.version == 5 ? 0xD0D0u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 48), c.loads ? 0x4242u : 0u);
    if (c.loads) {
      EXPECT_EQ(ValueAt(op, 52), 52u);
      EXPECT_NE(std::find(log.events.begin(), log.events.end(), fmt::format("ref loaded in {:X}", heap)), log.events.end())
          << "the record loads in its own heap";
    } else {
      EXPECT_EQ(g.Read<u32>(op + 52), op | 1);
      // A rejected version starts no member or record load at all.
      EXPECT_TRUE(log.events.empty());
    }
    EXPECT_EQ(g.Read<u8>(op + 56), v4 ? 0u : 1u);
    EXPECT_EQ(g.Read<u8>(op + 57), v4 ? 1u : 0u);
    if (v4) {
      EXPECT_EQ(ValueAt(op, 60), 60u);
    } else {
      EXPECT_EQ(g.Read<u32>(op + 60), op | 1);
    }
    // Empty for every version: 4 and 5 store an explicit empty member, and the others leave the
    // slot as created.
    EXPECT_EQ(g.Read<u32>(op + 64), op | 1);
    EXPECT_EQ(g.Read<u8>(op + 68), v4 ? 0u : 1u);
    EXPECT_EQ(g.Read<u8>(op + 69), v4 ? 0u : 1u);
  }
}

TEST_F(Class165Test, SizedPassEntersOwnedMembersAndTheRecordAndEndsAtTheWritersBlockEnd) {
  Writer w;
  w.Header();
  w.BeginSized();
  w.BeginSized();  // the op base's block
  w.EndSized();
  w.EndSized();
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 op = NewOp();
  // +52 stays empty, so the pass has an owned, an empty, a borrowed and another owned slot to tell
  // apart.
  g.Write<u32>(op + 12, Element(1, op));
  g.Write<u32>(op + 60, Element(2, op) | 1);  // borrowed: passed by
  g.Write<u32>(op + 64, Element(3, op));
  log.events.clear();
  env.Call(kSized, op, handle);
  EXPECT_EQ(NextWord(handle), kMarker);
  Close(handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 sized", "ref sized", "leaf 3 sized"}));
}

TEST_F(Class165Test, WalkReportsItselfThenOwnedMembersAndTheRecordInAddressOrder) {
  const u32 op = NewOp();
  g.Write<u32>(op + 12, Element(1, op));
  g.Write<u32>(op + 52, Element(2, op) | 1);  // borrowed: skipped
  g.Write<u32>(op + 60, Element(3, op));
  g.Write<u32>(op + 64, Element(4, op));
  // A null callback drops the op's own report but must not stop the walk into its members.
  for (const u32 cb : {callback, 0u}) {
    SCOPED_TRACE(cb);
    log.events.clear();
    env.Call(kVisit, op, 0u, 0x7777u, cb, 0u, 0u);
    // Members are given the op as their parent, while 0x7777, the op's own parent, reaches just
    // the callback.
    std::vector<std::string> expected{fmt::format("e1 visited from {:X}", op), fmt::format("ref visited from {:X}", op),
                                      fmt::format("e3 visited from {:X}", op), fmt::format("e4 visited from {:X}", op)};
    if (cb != 0) expected.insert(expected.begin(), fmt::format("callback 7777 {:X}", op));
    EXPECT_EQ(log.events, expected);
  }
}

TEST_F(Class165Test, AssignCopiesFlagBitsAndMembersAndDestructionReleasesOwnedOnesInReverseOrder) {
  const u32 source = NewOp(), copy = NewOp();
  // Bits 0 and 1 come from the source and the rest stay: 0xF05 without its low two bits is 0xF04,
  // and the source's 2 makes 0xF06.
  g.Write<u32>(source + 8, 0xF0F0'0002);
  g.Write<u32>(copy + 8, 0x0000'0F05);
  g.Write<u32>(source + 12, Element(12, source));
  const u32 borrowed = Element(52, source) | 1;
  g.Write<u32>(source + 52, borrowed);
  g.Write<u32>(source + 64, Element(64, source));
  // Each word and byte gets a value made from its offset, such as 0x110 at +16, so two swapped
  // fields would be noticed.
  for (u32 at = 16; at <= 24; at += 4) g.Write<u32>(source + at, 0x100 + at);
  for (const u32 at : {28u, 56u, 57u, 68u, 69u}) g.Write<u8>(source + at, static_cast<u8>(at));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kAssign, copy, source), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x0000'0F06u);
  EXPECT_EQ(ValueAt(copy, 12), 12u);
  EXPECT_NE(g.Read<u32>(copy + 12), g.Read<u32>(source + 12));
  EXPECT_EQ(g.Read<u32>(copy + 52), copy | 1) << "a borrowed member is neither cloned nor taken over";
  EXPECT_EQ(g.Read<u32>(copy + 60) & 1, 1u);
  EXPECT_EQ(ValueAt(copy, 64), 64u);
  for (u32 at = 16; at <= 24; at += 4) EXPECT_EQ(g.Read<u32>(copy + at), 0x100 + at);
  for (const u32 at : {28u, 56u, 57u, 68u, 69u}) EXPECT_EQ(g.Read<u8>(copy + at), at);
  EXPECT_EQ(g.Read<u32>(copy + 32), kRecordVtable);
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 12", "clone 64"}));

  log.events.clear();
  // With flag 0 the object's memory stays readable, which the vtable checks below rely on. After
  // the call with flag 1 further down, the op's words are not read again.
  EXPECT_EQ(env.Call<u32>(kDestroy, copy, 0u), copy);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 64 deleted", "leaf 12 deleted"})) << "the borrowed member lives on";
  // Both the op and its embedded record end with the root vtable.
  EXPECT_EQ(g.Read<u32>(copy), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(copy + 32), guest::core::title::kRootVtable);
  log.events.clear();
  const u32 fresh = NewOp();
  EXPECT_EQ(env.Call<u32>(kDestroy, fresh, 1u), fresh);
  EXPECT_TRUE(log.events.empty()) << "empty slots delete nothing";
}

TEST_F(Class165Test, DescribeShowsMembersIAndJOnlyWithFlagHSet) {
  const u32 op = NewOp();
  g.Write<u32>(op + 48, 7);
  g.Write<u32>(op + 60, Element(60, op));
  struct Case {
    u8 flag;
    const char* text;
  };
  // With the byte at +57 set, "opt " and both later members appear: e60 from the element at +60
  // and "?" for the empty +64. With it clear, even the owned +60 is left out.
  for (const Case c : {Case{0, "C165({[ref 7]}"}, Case{1, "C165(opt {[ref 7],e60,?}"}}) {
    SCOPED_TRACE(c.flag);
    g.Write<u8>(op + 57, c.flag);
    const u32 out = env.Alloc(256);
    // The text is appended to what the buffer holds, so it must start as an empty string.
    g.Write<u8>(out, 0);
    env.Call(kDescribe, op, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), c.text);
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
