// Class125 and Class220: construction defaults, the version windows of their
// loads on archives from the archive writer (Class220's version-5 data with
// and without option bit 2), sized passes, walks, destruction, copies (the
// name block byte for byte), Class220's name store and the describe texts.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

using testing::kMarker;
using testing::kParent;
using testing::kRootVtable;
using testing::kSlotVtable;
using testing::Writer;

constexpr u32 kRecord319 = 0x8200D778, kListVtable = 0x8200DA74, kKindVtable = 0x82010848, kHolderVtable = 0x8200D4C4;
constexpr u32 kCreate125 = 0x82210C28, kSized125 = 0x821DD0A8, kLoad125 = 0x821DD168, kDelete125 = 0x821DD760;
constexpr u32 kCreate220 = 0x822112B0, kSized220 = 0x821DDF38, kLoad220 = 0x821DE0B8, kFormatName220 = 0x821DE3E0,
              kDescribe220 = 0x821DE490, kDelete220 = 0x821DF150;

class ManyMemberOpsTest : public testing::RecordOpsTest {
 protected:
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{kSlotVtable, "slot"}, {testing::kRefVtable, "ref"}, {kRecord319, "c319"},
            {kListVtable, "list"}, {kKindVtable, "kind"},          {kHolderVtable, "holder"}};
  }
  // A heap of 0 stands for the fixture's own heap. op follows the newest object, so a test that
  // creates two must keep the first address itself.
  u32 New(u32 creator, u32 in_heap = 0) { return op = env.Call<u32>(creator, in_heap != 0 ? in_heap : heap, 0x5555u); }
  void SetName(u32 at, const std::string& name, u16 length, u16 key) {
    // The 36 text bytes are filled before the name is copied in, so the bytes behind the
    // terminator are known and nonzero. The name may have at most 35 characters. Length and key
    // follow at +36 and +38, which makes the block 40 bytes.
    std::memset(g.Host(at), 0xEE, 36);
    std::memcpy(g.Host(at), name.c_str(), name.size() + 1);
    g.Write<u16>(at + 36, length);
    g.Write<u16>(at + 38, key);
  }
};

TEST_F(ManyMemberOpsTest, ConstructionDefaults) {
  // This bit marks an expected word as relative to the object: kSelf | 13 stands for op + 13,
  // which is the tagged address of the record at +12. It can share the word with plain values
  // because the table addresses and small numbers used here all have the bit clear.
  constexpr u32 kSelf = 0x40000000;
  struct Case {
    std::string name;
    u32 creator, vtable;
    std::vector<std::pair<u32, u32>> words;
  };
  std::vector<std::pair<u32, u32>> c220 = {
      {12, kSlotVtable}, {20, kSelf | 13}, {52, kSelf | 13}, {56, kKindVtable}, {60, kSelf}, {64, kSelf | 57}, {68, 7},
      {72, 0}, {76, kSlotVtable}, {80, kSelf}, {84, kSelf | 77}, {116, kSelf | 77}, {120, kHolderVtable}, {124, kSelf},
      {216, 0}, {220, 1}, {224, 2}, {228, 0}, {268, 0}, {272, kSelf | 1}};
  // The ten element words run from +176 to +212, and each starts as the object's own address with
  // the low bit set, which means empty.
  for (u32 k = 0; k < 10; ++k) c220.push_back({176 + 4 * k, kSelf | 1});
  for (const Case& c : {Case{"Class125", kCreate125, 0x82012060,
                             {{12, 6}, {16, kSlotVtable}, {20, kSelf}, {24, kSelf | 17}, {56, kSelf | 17}, {60, kRecord319},
                              {64, kSelf}, {68, kSelf | 61}, {72, 7}, {76, 0}, {80, kSelf | 1}, {84, kSelf | 1},
                              {88, kListVtable}, {92, kSelf}, {96, 0}, {100, kSelf | 88}, {104, 0x8200DF34}, {108, 0},
                              {112, 0}}},
                        Case{"Class220", kCreate220, 0x82012248, c220}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(New(c.creator), 0u);
    EXPECT_EQ(g.Read<u32>(op), c.vtable);
    EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
    EXPECT_EQ(g.Read<u32>(op + 8), 0u);
    for (const auto& [at, value] : c.words) {
      // A marked value is turned into an address before it is compared, so {272, kSelf | 1}
      // expects op | 1, while {220, 1} expects plain 1.
      EXPECT_EQ(g.Read<u32>(op + at), (value & kSelf) ? op + (value & ~kSelf) : value) << "+" << at;
    }
  }
  // After the loop op is the Class220 object, the last case, so these byte checks apply to that
  // class only.
  EXPECT_EQ(g.Read<u8>(op + 24), 1);
  EXPECT_EQ(g.Read<u8>(op + 88), 1) << "the second slot's flag bytes";
  EXPECT_EQ(g.Read<u8>(op + 232), 0);
  EXPECT_EQ(g.Read<u8>(op + 276), 0);
}

TEST_F(ManyMemberOpsTest, Class125TakesVersionTwoOnly) {
  for (const u32 version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    New(kCreate125);
    log.events.clear();
    const bool accepted = version == 2;
    EXPECT_EQ(Load(kLoad125, op, version, [&](Writer& w, u32) {
      w.Word(0x0E);
      w.Word(0x16);
      w.Word(0x60);
      MemberChunk(w, 80);
      MemberChunk(w, 84);
      w.Word(0x88);
    }), accepted ? 1u : 0u);
    std::vector<std::string> expected;
    if (accepted) {
      expected = {"slot loaded 16 +16", "c319 loaded 60 +60", "leaf 80 loaded", "leaf 84 loaded", "list loaded 88 +88"};
    }
    EXPECT_EQ(log.events, expected);
    // The constructor's 6 must survive a refused chunk, and the accepted one replaces it with the
    // archive's 0x0E.
    EXPECT_EQ(g.Read<u32>(op + 12), accepted ? 0x0Eu : 6u);
    EXPECT_EQ(Value(op, 84), accepted ? 84u : 0u);
  }
}

TEST_F(ManyMemberOpsTest, Class220ReadsVersionsFiveToSeven) {
  struct Case {
    u32 version, options;
    bool accepted;
  };
  // Version 5 appears twice because its result depends on bit 2 of the options: 4 has the bit and
  // 1 does not. Version 6 repeats the value 4 to show that the bit no longer decides what ends up
  // at +220.
  for (const Case& c : {Case{4, 0, false}, Case{5, 4, true}, Case{5, 1, true}, Case{6, 4, true}, Case{7, 0, true},
                        Case{8, 0, false}}) {
    SCOPED_TRACE(fmt::format("version {} options {}", c.version, c.options));
    New(kCreate220);
    log.events.clear();
    EXPECT_EQ(Load(kLoad220, op, c.version, [&](Writer& w, u32 v) {
      w.Word(0x12);
      w.Word(0x56);
      w.Word(0x76);
      // The first group leaves out +188, whose element is stored with the later group from version
      // 6 on. The archive order is therefore not the order of the offsets.
      for (const u32 at : {176, 180, 184, 192, 196, 200}) MemberChunk(w, at);
      w.Word(3);  // mode
      w.Word(c.options);
      w.Name("base");
      MemberChunk(w, 272);
      w.Byte(1);
      // Version 6 adds two words and four elements behind the byte, and version 7 adds only the
      // holder record after those.
      if (v >= 6) {
        w.Word(0x220);
        w.Word(0x224);
        for (const u32 at : {188, 204, 208, 212}) MemberChunk(w, at);
      }
      if (v == 7) w.Word(0x120);
    }), c.accepted ? 1u : 0u);
    if (!c.accepted) {
      EXPECT_TRUE(log.events.empty());
      // The mode word keeps the constructor's 0 although the body holds 3, so the refusal comes
      // before any member is read.
      EXPECT_EQ(g.Read<u32>(op + 216), 0u);
      continue;
    }
    std::vector<std::string> expected = {"slot loaded 12 +12", "kind loaded 56 +56", "slot loaded 76 +76"};
    for (const u32 at : {176, 180, 184, 192, 196, 200, 272}) expected.push_back(fmt::format("leaf {} loaded", at));
    if (c.version >= 6) {
      for (const u32 at : {188, 204, 208, 212}) expected.push_back(fmt::format("leaf {} loaded", at));
    }
    if (c.version == 7) expected.push_back("holder loaded 120 +120");
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(g.Read<u32>(op + 216), 3u);
    EXPECT_EQ(g.Read<u32>(op + 228), c.options);
    EXPECT_EQ(Read(op + 232), "base");
    EXPECT_EQ(g.Read<u8>(op + 276), 1);
    // For version 5, options 4 gives 0 and options 1 leaves the constructor's 1. From version 6
    // the archive's own 0x220 is stored, whatever the options are.
    const u32 b = c.version >= 6 ? 0x220 : (c.options & 4) != 0 ? 0 : 1;
    EXPECT_EQ(g.Read<u32>(op + 220), b) << "version 5 with option bit 2 clears +220";
    EXPECT_EQ(g.Read<u32>(op + 224), c.version >= 6 ? 0x224u : 2u);
    EXPECT_EQ(Value(op, 188), c.version >= 6 ? 188u : 0u);
  }
}

TEST_F(ManyMemberOpsTest, SizedPassesInTheirOrders) {
  New(kCreate125);
  // Only the element at +84 is filled in. The one at +80 keeps its tagged word and must not appear
  // in the events.
  g.Write<u32>(op + 84, NewLeaf(84, heap, op));
  EXPECT_EQ(SizedEvents([&](u32 h) { env.Call(kSized125, op, h); }),
            (std::vector<std::string>{"slot sized +16", "c319 sized +60", "leaf 84 sized", "list sized +88"}));
  New(kCreate220);
  // The pass follows the archive order: the element at +272 comes before the one at +212, because
  // +212 belongs to the group added with version 6.
  for (const u32 at : {176u, 212u, 272u}) g.Write<u32>(op + at, NewLeaf(at, heap, op));
  EXPECT_EQ(SizedEvents([&](u32 h) { env.Call(kSized220, op, h); }),
            (std::vector<std::string>{"slot sized +12", "kind sized +56", "slot sized +76", "leaf 176 sized",
                                      "leaf 272 sized", "leaf 212 sized", "holder sized +120"}));
}

TEST_F(ManyMemberOpsTest, WalksEnterEmbeddedMembersAndOwnedElementsOnly) {
  New(kCreate125);
  g.Write<u32>(op + 84, NewLeaf(84, heap, op));
  // With a report callback each member gives two events, first its own walk and then the report
  // naming its parent. The Class220 walks below pass 0 and give the walk events only.
  Class125VisitMembers(g, op, 0, kParent, report, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "slot walked +16", "report +16 from op",
                                                  "c319 walked +60", "report +60 from op", "leaf 84 walked",
                                                  "report leaf 84 from op", "list walked +88", "report +88 from op"}));
  New(kCreate220);
  log.events.clear();
  Class220VisitMembers(g, op, 0, kParent, 0, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "kind walked +56", "slot walked +76", "holder walked +120"}))
      << "a fresh op: the four embedded members, no owning word";
  g.Write<u32>(op + 180, NewLeaf(180, heap, op));
  // This element is owned just like the one at +180, yet it must stay out of the walk, although
  // the load and the sized pass both handle it.
  g.Write<u32>(op + 272, NewLeaf(272, heap, op));
  log.events.clear();
  Class220VisitMembers(g, op, 0, kParent, 0, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "kind walked +56", "slot walked +76",
                                                  "holder walked +120", "leaf 180 walked"}))
      << "the element of the name is not walked";
}

TEST_F(ManyMemberOpsTest, DestructionReleasesEveryOwnedMember) {
  New(kCreate125);
  // This leaf belongs to the record at +60 and not to the op itself, so it is deleted with that
  // record, after the op's own elements.
  g.Write<u32>(op + 68, NewLeaf(1, heap, op + 60));
  g.Write<u32>(op + 80, NewLeaf(2, heap, op));
  g.Write<u32>(op + 84, NewLeaf(3, heap, op));
  // The list is the last member and is released first, front to back: 4, 5. The elements at +84
  // and +80 follow, and the record at +60 comes last, the reverse of the member order.
  g.Write<u32>(op + 96, Chain({4, 5}));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kDelete125, op, 0u), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 4 deleted", "leaf 5 deleted", "leaf 3 deleted", "leaf 2 deleted",
                                                   "leaf 1 deleted"}));
  // Reading the object after its destruction relies on the flag 0 passed above. Both the embedded
  // record and the op must end with the root table.
  EXPECT_EQ(g.Read<u32>(op + 60), kRootVtable);
  EXPECT_EQ(g.Read<u32>(op), kRootVtable);

  New(kCreate220);
  for (const u32 at : {176u, 200u, 212u, 272u}) g.Write<u32>(op + at, NewLeaf(at, heap, op));
  g.Write<u32>(op + 64, NewLeaf(64, heap, op + 56));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kDelete220, op, 1u), op);
  // Class220 also releases from the back: the name's element, the element words from the highest
  // offset down, then the word inside the record at +56.
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 272 deleted", "leaf 212 deleted", "leaf 200 deleted",
                                                   "leaf 176 deleted", "leaf 64 deleted"}));
}

TEST_F(ManyMemberOpsTest, CopiesCloneIntoTheDestinationsHeapAndCopyTheNameByteForByte) {
  // A second heap makes it visible where the clones are allocated. With one heap, a clone placed
  // in the source's heap would go unnoticed.
  const u32 other = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 source = New(kCreate220);
  g.Write<u32>(source + 8, 0xF1);
  g.Write<u32>(source + 180, NewLeaf(180, heap, source));
  // The low bit makes this a reference without ownership. The copy must keep it tagged and must
  // not create a leaf for it.
  g.Write<u32>(source + 184, NewLeaf(184, heap) | 1);  // borrowed
  // Each word gets a value of its own, such as 0x10D8 at +216, so a copy that swapped two of the
  // four would be caught.
  for (const u32 at : {216u, 220u, 224u, 228u}) g.Write<u32>(source + at, 0x1000 + at);
  SetName(source + 232, "gate", 4, 0xBEEF);
  g.Write<u32>(source + 272, NewLeaf(272, heap, source));
  g.Write<u8>(source + 276, 1);
  const u32 destination = New(kCreate220, other);
  g.Write<u32>(destination + 8, 0x0C);
  Class220Assign(g, destination, source);
  // Only bit 0 comes over from the source, and the destination keeps its own bits: 0x0C with bit 0
  // of 0xF1 gives 0x0D. The source's 0xF0 is left behind.
  EXPECT_EQ(g.Read<u32>(destination + 8), 0x0Du);
  // The 40 bytes include the filler behind "gate", so a copy that stopped at the terminator would
  // fail here.
  EXPECT_EQ(std::memcmp(g.Host(destination + 232), g.Host(source + 232), 40), 0) << "text, length and key";
  for (const u32 at : {216u, 220u, 224u, 228u}) EXPECT_EQ(g.Read<u32>(destination + at), 0x1000 + at);
  EXPECT_EQ(g.Read<u8>(destination + 276), 1);
  for (const u32 at : {180u, 272u}) {
    EXPECT_EQ(Value(destination, at), at);
    EXPECT_NE(g.Read<u32>(destination + at), g.Read<u32>(source + at));
    // The clone must live in the heap of the op that owns it, which is found by looking up the
    // heap of the new element's address.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), g.Read<u32>(destination + at)), other);
  }
  EXPECT_NE(g.Read<u32>(destination + 184) & 1, 0u) << "a borrowed element is not cloned";
  EXPECT_EQ(g.Read<u32>(destination + 176), destination | 1) << "an empty word stays empty";

  const u32 from = New(kCreate125);
  g.Write<u32>(from + 12, 0xE);
  g.Write<u32>(from + 80, NewLeaf(80, heap, from));
  g.Write<u32>(from + 96, Chain({96}));
  const u32 to = New(kCreate125, other);
  Class125Assign(g, to, from);
  EXPECT_EQ(g.Read<u32>(to + 12), 0xEu);
  EXPECT_EQ(Value(to, 80), 80u);
  EXPECT_EQ(Values(g.Read<u32>(to + 96)), (std::vector<u32>{96}));
  // The empty word refers to the destination. Copying the source's word unchanged would leave from
  // | 1 here, an address in another object.
  EXPECT_EQ(g.Read<u32>(to + 84), to | 1);
}

TEST_F(ManyMemberOpsTest, Class220StoresItsNameWithOrWithoutTheElementsValue) {
  New(kCreate220);
  env.PutTitleText(0x82011814, "%s-%d");
  SetName(op + 232, "door", 4, 0);
  const u32 name = env.Alloc(40);
  // The first call runs with the element word still tagged, so the name is stored as it is and the
  // format text is not used.
  env.Call(kFormatName220, op, name);
  EXPECT_EQ(Read(name), "door");
  g.Write<u32>(op + 272, NewLeaf(2, heap, op));  // evaluates to 0
  env.Call(kFormatName220, op, name);
  EXPECT_EQ(Read(name), "door-0");
}

// The element's value goes through a saturating truncation: NaN and values
// out of range give the edge words, never host undefined behaviour.
TEST_F(ManyMemberOpsTest, Class220NamesSaturateTheElementsValue) {
  New(kCreate220);
  env.PutTitleText(0x82011814, "%s=%d");
  SetName(op + 232, "n", 1, 0);
  float value = 0;
  const u32 vtable = 0x82007E00;
  // The lambda captures value by reference, so each round of the loop below can change what the
  // element evaluates to without a new fake.
  env.PutTitle<u32>(vtable + 4 * 13, env.AddFake().Does([&value](PPCContext& c, u8*) { c.f[1] = value; }).address());
  // A bare block with only its table word set is enough, because storing the name calls nothing on
  // the element but the evaluate entry.
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, vtable);
  g.Write<u32>(op + 272, element);
  const u32 name = env.Alloc(40);
  // NaN and -3e9 give the lowest word and 3e9 the highest. -2.75 is cut toward zero to -2, and
  // 2147483520, the largest float below 2^31, is in range and must come through unchanged.
  for (const auto& [v, text] : std::vector<std::pair<float, std::string>>{
           {std::numeric_limits<float>::quiet_NaN(), "n=-2147483648"}, {3e9f, "n=2147483647"},
           {-3e9f, "n=-2147483648"}, {-2.75f, "n=-2"}, {2147483520.0f, "n=2147483520"}}) {
    value = v;
    env.Call(kFormatName220, op, name);
    EXPECT_EQ(Read(name), text) << v;
  }
}

TEST_F(ManyMemberOpsTest, DescribeTextsExactly) {
  const Class125Texts t125{.short_text = Text(" short"), .record_format = Text(" rec(%s)"), .second_text = Text(" +list"),
                           .closing = Text(".")};
  New(kCreate125);
  // The lambda reads op when it is called, so the same helper describes the object again after
  // each change to its words.
  const auto describe125 = [&] { return Described([&](u32 out) { Class125Describe(g, op, out, t125); }); };
  EXPECT_EQ(describe125(), "[slot] rec(c319).") << "bit set 6: the long form";
  g.Write<u32>(op + 96, Chain({1}));
  EXPECT_EQ(describe125(), "[slot] rec(c319) +list.") << "a non-empty list adds the second text";
  // The list is still filled at this point, so the missing " +list" shows that bit 3 alone selects
  // the short form, which also leaves out the closing text.
  g.Write<u32>(op + 12, 6 | 8);
  EXPECT_EQ(describe125(), "[slot] short") << "bit 3: the slot text and the short text only";

  for (const auto& [at, text] : std::vector<std::pair<u32, const char*>>{
           {0x820122EC, "{%s%s}"}, {0x820122F4, "sw"}, {0x820122F8, "b"}, {0x82012300, "v"}, {0x82000E3C, ""},
           {0x820122B4, " R:"}, {0x820122C0, " B:"}, {0x820122D0, " fixed"}, {0x820122E0, " H:"}, {0x8200907C, ";"},
           {0x82011A28, " ("}, {0x82011A1C, ")"}, {0x8200A348, "?"}}) {
    env.PutTitleText(at, text);
  }
  env.FakeAt(AddressOf(routine::Class220DescribeNamedElement)).Does([this](PPCContext& c, u8*) { Append(c.r4.u32, "<name>"); });
  // The child text is faked, but the fake still checks its argument: any address other than the
  // holder record at +120 puts "<wrong>" into the output.
  env.FakeAt(AddressOf(guest::script::routine::DescribeChildOrNull)).Does([this](PPCContext& c, u8*) {
    Append(c.r4.u32, c.r3.u32 == op + 120 ? "<child>" : "<wrong>");
  });
  New(kCreate220);
  struct Case {
    u32 mode, options;
    u8 switch_byte;
    bool element;
    std::string text;
  };
  // The mode selects the middle part, and mode 5 selects none. The switch byte puts "sw" into the
  // braces. Option bit 0 turns "b" into "v" and adds the element at +176 in parentheses, or "?"
  // when the word is empty. Options 5 sets bits 0 and 2 and gives the same form as 1.
  for (const Case& c : {Case{0, 0, 0, false, "[slot]{b} R:[kind];"}, Case{1, 0, 1, false, "[slot]{swb} B:[slot]<name>;"},
                        Case{2, 0, 0, false, "[slot]{b} fixed"}, Case{3, 0, 0, false, "[slot]{b} H:<child>;"},
                        Case{5, 0, 0, false, "[slot]{b}"}, Case{5, 1, 0, false, "[slot]{v} (?)"},
                        Case{2, 5, 0, true, "[slot]{v} fixed (<9>)"}}) {
    SCOPED_TRACE(c.text);
    g.Write<u32>(op + 216, c.mode);
    g.Write<u32>(op + 228, c.options);
    g.Write<u8>(op + 276, c.switch_byte);
    // All cases share one op, so the element word is written back to its empty form op | 1 in each
    // case without an element, and no case depends on the one before it.
    g.Write<u32>(op + 176, c.element ? NewLeaf(9, heap, op) : op | 1);
    EXPECT_EQ(Described([&](u32 out) { env.Call(kDescribe220, op, out); }), c.text);
  }
}

}  // namespace
}  // namespace corvale::guest::script::oplike
