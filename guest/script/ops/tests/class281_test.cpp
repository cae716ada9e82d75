// Class281: a fresh op's layout, its copy (flag bits and deep copies), its
// destruction with and without freeing (the heap checked), the member visit
// order, the sized pass order, the description's cases, the indexed name
// and the axis frame against a reference worked out in double precision
// with each single-precision step rounded.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {
namespace {

namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;

constexpr u32 kConstruct = 0x8220EFC0, kDestroyBody = 0x82210468, kDelete = 0x82210708, kAssign = 0x82210550,
              kVisit = 0x8220F7B8, kDescribe = 0x8220F320, kLoadSized = 0x82222270, kFormatIndexedName = 0x8220F298,
              kBuildAxisFrame = 0x8220F148;
constexpr u32 kSize = 324;
constexpr u32 kPoison = 0xA5A5A5A5;
constexpr u32 kElementVtable = 0x82007C00;
// The embedded records' vtables: reference pair, reference holder, list
// holder and the element reference at +272.
constexpr u32 kPairVtable = 0x82010548, kHolderVtable = 0x8200D4C4, kListVtable = 0x8200DA74,
              kElementRefVtable = 0x8200D544;
constexpr u32 kOwned[] = {224, 228, 232, 236, 240, 248, 252, 256, 260, 264, 268, 304, 308, 312, 316};

class Class281Test : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    arena = world.ArenaOf(heap);
    // Elements: the leaf's clone and delete; slot 11 notes the visit, slot
    // 13 answers the float at +16, slot 25 appends "e<value>".
    const u32 visit = env.AddFake().Does([this](PPCContext& c, u8*) {
      events.push_back(fmt::format("e{} from {}", g.Read<u32>(c.r3.u32 + 12), Where(c.r5.u32)));
    }).address();
    const u32 value = env.AddFake().Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 16); }).address();
    const u32 line = env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("e{}", g.Read<u32>(c.r3.u32 + 12)));
    }).address();
    env.PutTitleVtable(kElementVtable, {script::testing::kLeafGetType, script::testing::kLeafClone, 0, 0, 0, 0, 0, 0, 0,
                                        script::testing::kLeafDelete, 0, visit, 0, value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, line});
    // Records: slot 4 notes the sized load, slot 11 the visit, slot 14
    // appends "[pair]".
    const u32 sized = env.AddFake().Does([this](PPCContext& c, u8*) {
      events.push_back(fmt::format("record +{}{}", c.r3.u32 - op, c.r4.u32 == stream ? "" : " (other stream)"));
    }).address();
    const u32 record_visit = env.AddFake().Does([this](PPCContext& c, u8*) {
      events.push_back(fmt::format("record +{} from {}", c.r3.u32 - op, Where(c.r5.u32)));
    }).address();
    const u32 pair_text = env.AddFake().Does([this](PPCContext& c, u8*) { Append(c.r4.u32, "[pair]"); }).address();
    for (const u32 vtable : {kPairVtable, kHolderVtable, kListVtable, kElementRefVtable}) {
      env.PutTitleVtable(vtable, {0, 0, 0, 0, sized, 0, 0, 0, 0, 0, 0, record_visit, 0, 0, pair_text});
    }
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      events.push_back(fmt::format("callback {} {}", Where(c.r3.u32), Where(c.r4.u32)));
    }).address();
  }

  // A constructed op over poisoned memory.
  u32 NewClass281() {
    const u32 at = world.Alloc(arena, kSize);
    for (u32 b = 0; b < kSize; b += 4) g.Write<u32>(at + b, kPoison);
    EXPECT_EQ(env.Call<u32>(kConstruct, at, 0x5555u), at);
    return at;
  }
  // An element of `value` (96 bytes, room for a handle word at +68)
  // answering `f`.
  u32 Element(u32 value, float f = 0.0f) {
    const u32 e = world.Alloc(arena, 96);
    for (u32 b = 0; b < 96; b += 4) g.Write<u32>(e + b, 0);
    g.Write<u32>(e, kElementVtable);
    g.Write<u32>(e + 12, value);
    g.Write<float>(e + 16, f);
    return e;
  }
  // Each owned member of `at` holds an element whose value is its offset.
  void Fill(u32 at) {
    for (const u32 m : kOwned) g.Write<u32>(at + m, Element(m));
  }
  // A counted array of `n` 8-byte records in the heap, its count word `n | tag`.
  u32 Records(u32 n, u32 tag = 0) {
    const u32 block = world.Alloc(arena, 4 + 8 * n);
    g.Write<u32>(block, n | tag);
    for (u32 b = 0; b < 8 * n; b += 4) g.Write<u32>(block + 4 + b, 0);
    return block + 4;
  }
  bool Freed(u32 address) {
    for (const core::testing::BlockInfo& b : world.Blocks(arena)) {
      if (address >= b.address && address < b.address + b.size) return b.free;
    }
    return false;
  }
  std::string Where(u32 address) const {
    if (address == op) return "op";
    if (address == 0x7777) return "parent";
    return fmt::format("{:X}", address);
  }
  void Append(u32 text, const std::string& s) {
    char* t = reinterpret_cast<char*>(g.Host(text));
    std::strcat(t, s.c_str());
  }
  std::string Text(u32 at) { return reinterpret_cast<const char*>(g.Host(at)); }
  void SetName(u32 at, const std::string& text, u16 length) {
    std::memset(g.Host(op + at), 0, 36);
    std::memcpy(g.Host(op + at), text.data(), text.size());
    g.Write<u16>(op + at + 36, length);
  }

  u32 arena = 0, op = 0, stream = 0, callback = 0;
  std::vector<std::string> events;
};

// Every word the constructor writes, and the bytes it leaves.
TEST_F(Class281Test, AFreshOpHoldsModeOneEmptyNamesAndOnlyTaggedOwnedWords) {
  op = NewClass281();
  constexpr u32 kSelf = 0xFFFFFFFF, kSelfTag = 0xFFFFFFFE;  // the containing object, | 1
  struct Word {
    u32 at, value, container = 0;  // container: offset of the member a self value names
  };
  const std::vector<Word> words = {
      {0, tt::kClass281Vtable}, {4, 0x5555}, {8, 0},
      // The list holder: its vtable, owner, empty list, its own address and class word.
      {92, kListVtable}, {96, kSelf}, {100, 0}, {104, kSelf, 92}, {108, 0x82013A00}, {112, 0}, {116, 0},
      // The reference pair and its element reference.
      {120, kPairVtable}, {124, kSelf}, {128, kSelfTag, 120}, {136, 0}, {140, 0x8200D490}, {144, kSelf, 120},
      {152, 0}, {156, 0}, {160, kSelfTag, 120},
      // The reference holder.
      {164, kHolderVtable}, {168, kSelf}, {172, 0}, {176, kPairVtable}, {180, kSelf, 164},
      {220, 1}, {244, 0},
      // The element reference +272.
      {272, kElementRefVtable}, {276, kSelf}, {284, 0}, {288, 0}, {292, kSelfTag}};
  for (const Word& w : words) {
    const u32 container = op + w.container;
    const u32 expected = w.value == kSelf ? container : w.value == kSelfTag ? (container | 1) : w.value;
    EXPECT_EQ(g.Read<u32>(op + w.at), expected) << "+" << w.at;
  }
  EXPECT_EQ(g.Read<u32>(op + 296), 0xFFFFFFFFu);
  for (const u32 at : kOwned) EXPECT_EQ(g.Read<u32>(op + at), op | 1) << "+" << at;
  struct Byte {
    u32 at;
    u8 value;
  };
  const Byte bytes[] = {{12, 0}, {52, 0},  {132, 1}, {133, 0}, {134, 0}, {280, 0},
                        {281, 0}, {300, 0}, {301, 0}, {302, 0}, {303, 0xA5}, {320, 0}, {321, 0xA5}, {323, 0xA5},
                        {13, 0xA5}};
  for (const Byte& b : bytes) EXPECT_EQ(g.Read<u8>(op + b.at), b.value) << "+" << b.at;
  for (const u32 at : {48u, 50u, 88u, 90u}) EXPECT_EQ(g.Read<u16>(op + at), 0) << "+" << at;

  // It visits only its four embedded members and reports only itself.
  env.Call(kVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(events, (std::vector<std::string>{"callback parent op", "record +92 from op", "record +120 from op",
                                              "record +164 from op", "record +272 from op"}));
}

// The flag bits 0 and 1 come from the source, the rest stay; names, words
// and bytes are copied; each owned member is cloned (the destination's old
// members deleted), and the source keeps its own.
TEST_F(Class281Test, CopyMovesTheFlagBitsAndDeepCopiesOwnedMembers) {
  const u32 source = NewClass281();
  op = NewClass281();
  g.Write<u32>(source + 8, 0x3);
  g.Write<u32>(op + 8, 0x104);
  std::memcpy(g.Host(source + 12), "first", 6);
  g.Write<u16>(source + 48, 5);
  g.Write<u32>(source + 220, 5);
  g.Write<u32>(source + 296, 0x1234);
  g.Write<u8>(source + 301, 7);
  g.Write<u8>(source + 320, 9);
  for (const u32 at : {224u, 252u, 316u}) g.Write<u32>(source + at, Element(at));
  const u32 old = Element(999);
  g.Write<u32>(op + 252, old);
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kAssign, op, source), op);
  EXPECT_EQ(g.Read<u32>(op + 8), 0x107u);
  EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u) << "the owner stays";
  EXPECT_EQ(Text(op + 12), "first");
  EXPECT_EQ(g.Read<u16>(op + 48), 5);
  EXPECT_EQ(g.Read<u32>(op + 220), 5u);
  EXPECT_EQ(g.Read<u32>(op + 296), 0x1234u);
  EXPECT_EQ(g.Read<u8>(op + 301), 7);
  EXPECT_EQ(g.Read<u8>(op + 320), 9);
  for (const u32 at : {224u, 252u, 316u}) {
    const u32 copy = g.Read<u32>(op + at), original = g.Read<u32>(source + at);
    ASSERT_TRUE(copy != 0 && (copy & 1) == 0) << "+" << at;
    EXPECT_NE(copy, original) << "+" << at << " is a copy, not shared";
    EXPECT_EQ(g.Read<u32>(copy + 12), at);
    EXPECT_EQ(g.Read<u32>(original + 12), at) << "the source keeps its member";
  }
  EXPECT_EQ(g.Read<u32>(op + 228), op | 1) << "an empty source member leaves the destination empty";
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 999 deleted"}));
}

// Flags 0 release every member (last first, the element reference's own
// member after +304, the array after +248) and keep the object; flags 1
// also free it. A handle-record word of 0 frees no array.
TEST_F(Class281Test, DestroyReleasesMembersInOrderAndFreesOnlyWithFlagOne) {
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    for (const bool with_array : {true, false}) {
      op = NewClass281();
      Fill(op);
      g.Write<u32>(op + 292, Element(292));
      const u32 records = with_array ? Records(2) : 0;
      g.Write<u32>(op + 244, records);
      log.events.clear();
      EXPECT_EQ(env.Call<u32>(kDelete, op, flags), op);
      std::vector<std::string> expected;
      for (const u32 at : {316, 312, 308, 304, 292, 268, 264, 260, 256, 252, 248, 240, 236, 232, 228, 224}) {
        expected.push_back(fmt::format("leaf {} deleted", at));
      }
      EXPECT_EQ(Deletions(), expected);
      if (flags == 0) {  // a freed block's words belong to the heap
        EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
        EXPECT_EQ(g.Read<u32>(op + 272), guest::core::title::kRootVtable);
        EXPECT_EQ(g.Read<u32>(op + 244), 0u);
      }
      if (with_array) {
        EXPECT_TRUE(Freed(records));
      }
      EXPECT_EQ(Freed(op), flags == 1);
      EXPECT_EQ(world.Check(arena), "");
    }
  }
}

// The op, the list holder, the pair, the holder, +224..+236, the element
// reference +272, +240, the live handle records (count bits 30 and 31
// cleared, a stale handle passed by), the rest; a member in a category of
// the mask is reported and not entered, or skipped without a callback.
TEST_F(Class281Test, VisitOrderPutsTheElementReferenceBetween236And240) {
  op = NewClass281();
  Fill(op);
  const u32 records = Records(3, 0xC0000000);
  const u32 live = Element(1000), stale = Element(1001);
  constexpr u32 kLive = 0x00010005, kStale = 0x00020006;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, live);
  g.Write<u32>(live + 68, kLive);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 6, stale);
  g.Write<u32>(stale + 68, kStale + 0x10000);
  // Each record's handle is its second word.
  g.Write<u32>(records + 4, kLive);
  g.Write<u32>(records + 12, kStale);
  g.Write<u32>(records + 20, 0);
  g.Write<u32>(op + 244, records);
  std::vector<std::string> expected = {"callback parent op", "record +92 from op", "record +120 from op",
                                       "record +164 from op"};
  for (const u32 at : {224, 228, 232, 236}) expected.push_back(fmt::format("e{} from op", at));
  expected.push_back("record +272 from op");
  expected.push_back("e240 from op");
  expected.push_back("e1000 from op");
  for (const u32 at : {248, 252, 256, 260, 264, 268, 304, 308, 312, 316}) expected.push_back(fmt::format("e{} from op", at));
  env.Call(kVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(events, expected);

  // +232 is a shared object marked with the mask's category bit.
  const u32 marked = g.Read<u32>(op + 232);
  world.shared_base_objects.insert(marked);
  g.Write<u32>(marked + 56, 0x00100000);
  events.clear();
  env.Call(kVisit, op, 0x00100000u, 0x7777u, callback, 0u, 0u);
  std::vector<std::string> reported = expected;
  reported[6] = fmt::format("callback op {:X}", marked);
  EXPECT_EQ(events, reported);
  events.clear();
  env.Call(kVisit, op, 0x00100000u, 0x7777u, 0u, 0u, 0u);
  std::vector<std::string> skipped(expected.begin() + 1, expected.end());
  skipped.erase(skipped.begin() + 5);
  EXPECT_EQ(events, skipped);
}

// The sized pass: block version 21, the op base level, then the members in
// archive order; names hand their address to the hook, plain members their
// value; +236 owns nothing (tagged) and loads nothing, +240 loads in place.
TEST_F(Class281Test, SizedPassVisitsTheMembersInArchiveOrder) {
  op = NewClass281();
  stream = 0x4E4E0000;
  u32 reader = 0;
  const auto note = [this](const std::string& s) { events.push_back(s); };
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&, note](PPCContext& c, u8*) {
    reader = c.r3.u32;
    note(fmt::format("begin {}{}", c.r5.u32, c.r4.u32 == stream ? "" : " (other stream)"));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&, note](PPCContext& c, u8*) {
    note(c.r3.u32 == reader ? "end" : "end (other reader)");
  });
  env.FakeAt(AddressOf(guest::script::routine::ScriptOpLoadSizedBase)).Does([&, note](PPCContext& c, u8*) {
    note(c.r3.u32 == op && c.r4.u32 == stream ? "base" : "base (other arguments)");
  });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&, note](PPCContext& c, u8*) {
    if (c.r3.u32 == reader) {
      note(fmt::format("hook {:X}", c.r4.u32));
    } else {
      note(fmt::format("name +{}{}", c.r3.u32 - op, c.r4.u32 == reader ? "" : " (other reader)"));
    }
  });
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([&, note](PPCContext& c, u8*) {
    note(fmt::format("member +{}{}", c.r3.u32 - op, c.r4.u32 == reader ? "" : " (other reader)"));
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([&, note](PPCContext& c, u8*) {
    note(fmt::format("object {}", c.r4.u32 == 0 ? 0u : g.Read<u32>(c.r4.u32 + 12)));
  });
  env.FakeAt(AddressOf(guest::script::routine::HandleFlagsRecordArrayLoadSized)).Does([&, note](PPCContext& c, u8*) {
    note(fmt::format("records +{}", c.r3.u32 - op));
  });
  g.Write<u32>(op + 220, 3);
  g.Write<u32>(op + 240, Element(240));
  g.Write<u32>(op + 296, 0x12345678);
  for (const auto& [at, v] : {std::pair{300u, 0x30u}, {301u, 0x31u}, {302u, 0x32u}, {320u, 0x20u}}) g.Write<u8>(op + at, v);
  env.Call(kLoadSized, op, stream);
  const std::vector<std::string> expected = {
      "begin 21", "base", "record +120", "name +12", "record +164", "member +224", "record +92", "hook 3",
      "member +228", "member +232", "object 0", "name +52", "object 240", "records +244", "member +248",
      "member +252", "member +256", "member +260", "member +264", "member +268", "hook 12345678", "hook 30",
      "member +304", "member +308", "member +312", "member +316", "hook 20", "hook 31", "hook 32", "record +272",
      "end"};
  EXPECT_EQ(events, expected);
}

class Class281DescribeTest : public Class281Test {
 protected:
  void SetUp() override {
    Class281Test::SetUp();
    env.PutTitleText(tt::kClass281TargetFormat, "T(%s)");
    env.PutTitleText(tt::kClass281TargetSet, "on");
    env.PutTitleText(tt::kClass281TargetUnset, "off");
    env.PutTitleText(tt::kClass281ModeText, "M");
    env.PutTitleText(st::kPlaceholderText, "null");
    env.PutTitleText(tt::kClass281FirstSeparator, "|");
    env.PutTitleText(tt::kKindThreeText, "F(%s)");
    env.PutTitleText(tt::kClass281FlagClear, "c");
    env.PutTitleText(tt::kClass281FlagSet, "s");
    env.PutTitleText(tt::kClass281CountFormat, "#%d");
    env.PutTitleText(tt::kClass281PairOpen, "P<");
    env.PutTitleText(tt::kClass281PairSeparator, ",");
    env.PutTitleText(tt::kClass281ListMark, "L%%");
    env.PutTitleText(st::kCloseText, ")");
    env.PutTitleText(tt::kClass281SecondOpen, "A:");
    env.PutTitleText(tt::kClass281ThirdOpen, "B:");
    env.PutTitleText(guest::core::title::kPathIndexStop, ";");
    env.PutTitleText(tt::kClass281FourthOpen, "D:");
    env.PutTitleText(st::kNodeFixedSelectionText, "six");
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    // The neighbours note their arguments.
    env.FakeAt(AddressOf(guest::script::routine::DescribeChildOrNull)).Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("<child +{}>", c.r3.u32 - op));
    });
    env.FakeAt(AddressOf(guest::script::routine::DescribeWithPrefix)).Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("<pfx e{} {}>", g.Read<u32>(c.r3.u32 + 12), c.r5.u32 & 0xFF));
    });
    env.FakeAt(AddressOf(guest::script::oplike::routine::DescribeNamedMember)).Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("<named {} +{}>", Text(c.r5.u32), c.r6.u32 - op));
    });
  }
  std::string Describe() {
    const u32 out = env.Alloc(2048);
    g.Write<u8>(out, 0);
    env.Call(kDescribe, op, out);
    return Text(out);
  }
};

TEST_F(Class281DescribeTest, TextsByModeAndMembers) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    u32 mode;
    std::vector<std::pair<u32, float>> owned;  // members owned, each answering its float
    std::string expected;
    u16 first_length = 0;  // of the first name "gate"
    std::string second_name = {};
    bool list = false;
    u8 byte320 = 0;
  };
  const std::vector<Case> cases = {
      {"fresh", 1, {}, "[pair]T(off)null|)"},
      {"mode 4", 4, {}, "<child +164>T(off)Mnull|)"},
      {"mode 6", 6, {}, "sixT(off)Mnull|)"},
      {"mode 5 without its pair", 5, {}, "<child +164>T(off)null|P<null,null)"},
      {"mode 5 with its pair", 5, {{248, 0}, {252, 0}}, "<child +164>T(off)null|P<e248,e252)"},
      {"target, count 2.9", 1, {{312, 0}, {316, 2.9f}}, "[pair]T(on)null|F(c)#2)"},
      {"target, count at K", 1, {{312, 0}, {316, 0.0f}}, "[pair]T(on)null|F(c))"},
      {"target, count below K", 1, {{312, 0}, {316, -1.0f}}, "[pair]T(on)null|F(c))"},
      {"target, count NaN", 1, {{312, 0}, {316, kNaN}}, "[pair]T(on)null|F(c))"},
      {"target, no count", 1, {{312, 0}}, "[pair]T(on)null|F(c))"},
      {"target, count saturated, flag set", 1, {{312, 0}, {316, 3.0e9f}}, "[pair]T(on)null|F(s)#2147483647)", 0, {},
       false, 1},
      {"mode 3, first name", 3, {{224, 0}, {304, 0}}, "[pair]<named gate +304>T(off)Me224|)", 4},
      {"mode 3, first name of length 0", 3, {{304, 0}}, "[pair]T(off)Mnull|)", 0},
      {"list", 1, {}, "[pair]T(off)null|L%)", 0, {}, true},
      {"mode 2, second and third", 2, {{228, 0}, {232, 0}}, "<child +164>T(off)null|)A:e228;B:e232;"},
      {"mode 4, second and third not shown", 4, {{228, 0}, {232, 0}}, "<child +164>T(off)Mnull|)"},
      {"fourth with second name", 1, {{236, 0}, {308, 0}}, "[pair]T(off)null|)D:<pfx e236 1><named exit +308>)", 0,
       "exit"},
      {"fourth without second name", 1, {{236, 0}}, "[pair]T(off)null|)D:<pfx e236 1>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op = NewClass281();
    g.Write<u32>(op + 220, c.mode);
    for (const auto& [at, f] : c.owned) g.Write<u32>(op + at, Element(at, f));
    SetName(12, "gate", c.first_length);
    SetName(52, c.second_name, static_cast<u16>(c.second_name.size()));
    if (c.list) g.Write<u32>(op + 100, Element(1));
    g.Write<u8>(op + 320, c.byte320);
    EXPECT_EQ(Describe(), c.expected);
  }
}

// A text formatted in the local text keeps 255 characters.
TEST_F(Class281DescribeTest, AFormattedTextIsCutToTheLocalText) {
  env.PutTitleText(tt::kClass281TargetSet, std::string(300, 'x'));
  op = NewClass281();
  g.Write<u32>(op + 312, Element(312));
  EXPECT_EQ(Describe(), "[pair]T(" + std::string(253, 'x') + "null|F(c))");
}

TEST_F(Class281Test, FormatIndexedNameTakesTheBaseLiterallyOrAppendsTheSaturatedValue) {
  env.PutTitleText(tt::kNameNumberFormat, "%s_%d");
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* base;
    int member;  // 0: word 0, 1: tagged word, 2: owned element
    float value;
    std::string expected;
  };
  const std::string long_base(40, 'n');
  const std::vector<Case> cases = {
      {"a%db", 0, 0, "a%db"},
      {"a%db", 1, 0, "a%db"},
      {long_base.c_str(), 1, 0, std::string(35, 'n')},
      {"door", 2, -1.5f, "door_-1"},
      {"door", 2, 2.9f, "door_2"},
      {"door", 2, 3.0e9f, "door_2147483647"},
      {"door", 2, -3.0e9f, "door_-2147483648"},
      {"door", 2, kNaN, "door_-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const u32 name = env.Alloc(40), base = env.AddText(c.base), word = env.Alloc(16);
    for (u32 b = 0; b < 40; b += 4) g.Write<u32>(name + b, kPoison);
    g.Write<u32>(word, c.member == 0 ? 0u : c.member == 1 ? (word | 1) : Element(1, c.value));
    env.Call(kFormatIndexedName, 0u, name, base, word);
    EXPECT_EQ(Text(name), c.expected);
    EXPECT_EQ(g.Read<u16>(name + 36), c.expected.size());
  }
}

// ---------------------------------------------------------------------------
// The axis frame. The reference: the cross product lane by lane in double
// precision, each product and the difference rounded to single.

using Lanes = std::array<float, 4>;

float Rounded(double x) { return static_cast<float>(x); }

// X(a, b) = a.yzx * b.zxy - a.zxy * b.yzx, each step rounded.
Lanes Cross(const Lanes& a, const Lanes& b, bool fused = false) {
  const int p1[] = {1, 2, 0, 3}, p2[] = {2, 0, 1, 3};
  Lanes out{};
  for (int i = 0; i < 4; ++i) {
    const double l = double(a[p1[i]]) * double(b[p2[i]]), r = double(a[p2[i]]) * double(b[p1[i]]);
    out[i] = fused ? Rounded(l - r) : Rounded(double(Rounded(l)) - double(Rounded(r)));
  }
  return out;
}

constexpr float kNormalizeScale = 0.3f;  // the fake normalise scales lanes 0-2 by it

TEST_F(Class281Test, BuildAxisFrameMatchesTheSingleStepReferenceForEachReferenceAxis) {
  constexpr float kTolerance = 0.25f;
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
  env.PutTitle<float>(guest::core::title::kDepthOffsetScale2, kTolerance);
  // The lane controls: (y, z, x, w) and (z, x, y, w).
  const auto control = [&](u32 at, std::array<u32, 4> lanes) {
    for (u32 i = 0; i < 4; ++i) {
      const u32 l = lanes[i] * 4;
      env.PutTitle<u32>(at + 4 * i, (l << 24) | ((l + 1) << 16) | ((l + 2) << 8) | (l + 3));
    }
  };
  control(guest::core::title::kRotateYzx, {1, 2, 0, 3});
  control(guest::core::title::kRotateZxy, {2, 0, 1, 3});
  const u32 direction = env.Alloc(16, 16), frame = env.Alloc(48, 16);
  Lanes before{}, reference_axis{};
  env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, frame);
    for (u32 i = 0; i < 4; ++i) {
      before[i] = g.Read<float>(frame + 4 * i);
      reference_axis[i] = g.Read<float>(frame + 32 + 4 * i);
    }
    for (u32 i = 0; i < 3; ++i) g.Write<float>(frame + 4 * i, g.Read<float>(frame + 4 * i) * kNormalizeScale);
  });
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float y;
    Lanes axis;  // x, y, z of the reference axis
  };
  const Case cases[] = {
      {"y at 1", 1.0f, {0, 0, -1, 0}},
      {"y within the tolerance of 1 (equal)", 0.75f, {0, 0, -1, 0}},
      {"y NaN", kNaN, {0, 0, -1, 0}},
      {"y past the tolerance of 1 and -1", 0.7f, {0, -1, 0, 0}},
      {"y just past the tolerance of -1", -0.7f, {0, -1, 0, 0}},
      {"y at -1", -1.0f, {0, 0, 1, 0}},
      {"y within the tolerance of -1 (equal)", -0.75f, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Lanes d = {0.91f, c.y, 0.3f, 5.5f};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(direction + 4 * i, d[i]);
    for (u32 b = 0; b < 48; b += 4) g.Write<u32>(frame + b, 0);
    env.Call(kBuildAxisFrame, 0u, direction, frame);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<u32>(reference_axis[i]), std::bit_cast<u32>(c.axis[i])) << i;
    if (std::isnan(c.y)) continue;
    const Lanes raw = Cross(reference_axis, d);
    Lanes row0 = raw;
    for (u32 i = 0; i < 3; ++i) row0[i] = raw[i] * kNormalizeScale;
    const Lanes row2 = Cross(d, row0);
    bool single_steps_matter = false;
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(std::bit_cast<u32>(before[i]), std::bit_cast<u32>(raw[i])) << "row 0 before normalising, lane " << i;
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(frame + 4 * i)), std::bit_cast<u32>(row0[i])) << "row 0 lane " << i;
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(frame + 32 + 4 * i)), std::bit_cast<u32>(row2[i])) << "row 2 lane " << i;
      single_steps_matter |= Cross(d, row0, true)[i] != row2[i];
    }
    EXPECT_TRUE(single_steps_matter) << "a product rounded on its own changes the bits of row 2";
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(frame + 16 + 4 * i)), std::bit_cast<u32>(d[i])) << "row 1 is D, lane " << i;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
