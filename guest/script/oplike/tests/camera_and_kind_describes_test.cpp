// The describe texts of Class796 (per kind), Class714 (every kind) and
// Class645 (every mode, both heads), with live and dead handles and owned,
// borrowed and empty elements; Class285's and Class308's describes; Class113's
// describe, state code and copy; and the camera stack's colour fades on a
// camera stack in guest memory.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/ops/title_data.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {
namespace {

// The embedded record's vtable. The long-text test replaces slot 14 of it, because Class645 gets
// the record's text through that slot.
constexpr u32 kRecord645 = testing::kRecord645Vtable;
constexpr u32 kCreate285 = 0x82212850, kCreate308 = 0x82212A00, kCreate796 = 0x82212C88, kCreate714 = 0x82212F38,
              kCreate113 = 0x822131C0;
constexpr u32 kFadeStart = 0x82171CD0, kRateUpdate = 0x82168618, kFadeColourB = 0x821E9408;
constexpr u32 kColourScale = 0x82001A40;
constexpr u32 kLive = testing::kLiveHandle, kDead = testing::kStaleHandle;

// Gives the leaf's vtable slots fakes whose text carries the leaf's own value, so an expected
// string shows which member was read and through which slot: name70 is slot 7 of the leaf with
// value 70, d72 is slot 14 of the leaf with value 72.
class CameraAndKindDescribesTest : public testing::HolderAndSourceOpsTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so that the fakes below replace whatever it left in these slots
    // and not the reverse.
    HolderAndSourceOpsTest::SetUp();
    // A leaf's name (slot 7) and its formatted text.
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 7, env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("name{}", g.Read<u32>(c.r3.u32 + script::testing::kLeafValue)));
    }).address());
    // A leaf's full description (slot 14), and the object that numbers its
    // formatted description's prefix (slot 15).
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 14, env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("d{}", g.Read<u32>(c.r3.u32 + script::testing::kLeafValue)));
    }).address());
    // Slot 15 returns this block, and its word at +12 is the number put in the prefix: with the
    // format "#%u " the 7 gives "#7 ".
    const u32 numbered = env.Alloc(16);
    g.Write<u32>(numbered + 12, 7);
    env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 15, env.AddFake().Returns(numbered).address());
    // Class796 shows a handle by the characters at +8 of its object, while Class714 asks slot 7.
    // The same live object therefore reads as cam in one test and as name70 in the other.
    std::strcpy(reinterpret_cast<char*>(g.Host(live + 8)), "cam");
  }
  // Bit 0 marks a word that refers to an element without owning it. The describes treat such a
  // word as empty, so the value 99 must not turn up in an expected text.
  u32 Borrowed() { return NewLeaf(99) | 1; }
};

// Runs one op through its kinds by rewriting the kind word at +68. The expected text is the
// holder's prefix, the head {cam_}, the kind's tail and the closing dot. Kind 4 adds "<4> over
// null" because +76 holds leaf 4 and +80 is still empty.
TEST_F(CameraAndKindDescribesTest, Class796DescribesEachKindsMember) {
  New(kCreate796);
  const Class796Texts t{.head_format = Text("{%s%s}"), .label = Text("cam"), .filler = Text("_"),
                        .handle0_format = Text(" h0=%s"), .colour_format = Text(" c=%08X"), .separator = Text(" over "),
                        .handle_format = Text(" h=%s"), .null_text = Text("null"), .default_name = Text("nobody"),
                        .closing = Text(".")};
  // Taken from the routine itself, so the test fixes that the holder at +12 comes first without
  // fixing its wording.
  const std::string holder = Described([&](u32 out) { g.Call(guest::script::routine::DescribeChildOrNull, op + 12, out); });
  g.Write<u32>(op + 76, NewLeaf(4));
  // One live, one stale and one zero handle: kind 0 finds the live one and writes cam, while kinds
  // 7 and 12 meet a handle with no object and write nobody.
  g.Write<u32>(op + 88, kLive);
  g.Write<u32>(op + 92, kDead);
  g.Write<u32>(op + 96, 0);
  struct Case {
    u32 kind;
    std::string tail;
  };
  // FF808080 is the colour the creator leaves in the op, as nothing here writes one. Kind 13 has
  // no tail, so only the head and the closing dot follow the holder.
  for (const Case& c : std::vector<Case>{{0, " h0=camnull"}, {1, " c=FF808080null"}, {2, " c=FF808080null"},
                                         {11, " c=FF808080null"}, {4, "<4> over null"}, {10, "<4> over null"},
                                         {7, " h=nobody"}, {12, " h=nobody"}, {13, ""}}) {
    SCOPED_TRACE(c.kind);
    g.Write<u32>(op + 68, c.kind);
    EXPECT_EQ(Described([&](u32 out) { Class796Describe(g, op, out, t); }), holder + "{cam_}" + c.tail + ".");
  }
  // A live +96 names its object; an owned time element is written by kind 0.
  g.Write<u32>(op + 96, kLive);
  // Kind 0 appends the element at +80 after the handle's name, so its earlier null becomes <8>;
  // kind 12 does not show that element.
  g.Write<u32>(op + 80, NewLeaf(8));
  g.Write<u32>(op + 68, 12);
  EXPECT_EQ(Described([&](u32 out) { Class796Describe(g, op, out, t); }), holder + "{cam_} h=cam.");
  g.Write<u32>(op + 68, 0);
  EXPECT_EQ(Described([&](u32 out) { Class796Describe(g, op, out, t); }), holder + "{cam_} h0=cam<8>.");
}

// The colour 0x80FF0080 has 0x80 in its top byte, then FF, 00 and 80. The last three reach the
// colour record as 255, 0 and 128 times the scale, over 30 ticks. The top byte is passed on only
// by the fade with alpha, to a record of its own.
TEST_F(CameraAndKindDescribesTest, ColourFadesStartTheirRecordAndTheAlphaTakesItsValueAtOnce) {
  constexpr float kScale = 1.0f / 255;
  // The fades read their scale from title memory. With the same float in the expected products the
  // results can be compared exactly, without a tolerance.
  env.PutTitle<float>(kColourScale, kScale);
  struct Call {
    // The target's offset in the camera stack, which makes it comparable with the record offsets
    // in the table.
    u32 at;
    float value[4];
    s32 ticks;
  };
  std::vector<Call> fades, rates;
  // Captured by reference, because the fakes are installed before the block is allocated and
  // subtract its address only when they run.
  u32 stack = 0;
  env.FakeAt(kFadeStart).Does([&](PPCContext& c, u8*) {
    Call call{c.r3.u32 - stack, {}, static_cast<s32>(c.r5.u32)};
    // The floats are copied during the call: they lie in the fade's stack frame, which is gone
    // once the fade has returned.
    for (u32 i = 0; i < 4; ++i) call.value[i] = g.Read<float>(c.r4.u32 + 4 * i);
    fades.push_back(call);
  });
  env.FakeAt(kRateUpdate).Does([&](PPCContext& c, u8*) {
    // The float argument arrives in f1 and takes the place of r4, so the ticks are in r5.
    rates.push_back({c.r3.u32 - stack, {static_cast<float>(c.f[1])}, static_cast<s32>(c.r5.u32)});
  });
  stack = env.Alloc(4200);
  // Stale stack bytes where the colour record is built.
  auto poison = [&] {
    const u32 sp = static_cast<u32>(g.ctx.r1.u64);
    // Covers the 256 words from sp-4 down to sp-0x400 with a NaN pattern. A float of the record
    // that is left unwritten then reaches the fake as NaN and fails its comparison.
    for (u32 b = 4; b <= 0x400; b += 4) g.Write<u32>(sp - b, 0x7FC00001);
  };
  struct Case {
    std::string name;
    // Null selects the call through the guest address; the other fades are called as host
    // functions.
    void (*fade)(Guest&, u32, u32, s32);
    u32 record;
  };
  for (const Case& c : std::vector<Case>{{"A", CameraStackFadeColourA, 3744}, {"B", nullptr, 3808},
                                         {"C", CameraStackFadeColourC, 4016}, {"D", CameraStackFadeColourD, 3872},
                                         {"alpha", CameraStackFadeColourWithAlpha, 3616}}) {
    SCOPED_TRACE(c.name);
    fades.clear();
    rates.clear();
    // Repeated for each fade, since the previous call has written over this part of the stack.
    poison();
    if (c.fade != nullptr) {
      c.fade(g, stack, 0x80FF0080, 30);
    } else {
      env.Call(kFadeColourB, stack, 0x80FF0080u, 30u);
    }
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].at, c.record);
    EXPECT_EQ(fades[0].value[0], 255 * kScale);
    EXPECT_EQ(fades[0].value[1], 0.0f);
    EXPECT_EQ(fades[0].value[2], 128 * kScale);
    // Compared as bits, because -0.0f equals 0.0f and would pass a float comparison.
    EXPECT_EQ(std::bit_cast<u32>(fades[0].value[3]), 0u) << "the fourth float is written 0";
    EXPECT_EQ(fades[0].ticks, 30);
    if (c.name == "alpha") {
      ASSERT_EQ(rates.size(), 1u);
      EXPECT_EQ(rates[0].at, 3680u);
      EXPECT_EQ(rates[0].value[0], 128 * kScale);
      EXPECT_EQ(rates[0].ticks, 0) << "the alpha is set at once";
    } else {
      EXPECT_TRUE(rates.empty()) << "the alpha is left alone";
    }
  }
}

TEST_F(CameraAndKindDescribesTest, Class714DescribesEveryKind) {
  New(kCreate714);
  const Class714Texts t{.a = Text(" A%s"), .b = Text(" B%s%s"), .c = Text(" C(%s)"), .d = Text(" D%s%s"),
                        .e = Text(" E%s"), .f = Text(" F"), .g = Text(" G"), .h = Text(" H%s%s"), .filler = Text("_"),
                        .default_name = Text("nobody"), .closing = Text(".")};
  auto describe = [&] { return Described([&](u32 out) { Class714Describe(g, op, out, t); }); };
  g.Write<u32>(op + 60, kDead);
  g.Write<u32>(op + 64, kLive);
  struct Case {
    u32 kind;
    std::string text;
  };
  // Kinds 1 and 2 name the live +64 and kind 3 shows the stale +60 as nobody, before the slot's
  // text. Kinds 1 to 3 end with the closing dot, the others do not, and kind 8 writes nothing at
  // all.
  const std::vector<Case> empty = {
      {0, "[slot] A_ E_"},           {1, "[slot] A_ B_name70."}, {2, "[slot] A_ B_name70."},
      {3, " Dnobody_[slot]."},       {4, "[slot] E_"},          {5, "[slot] H_name70"},
      {6, "[slot] H_name70"},        {7, "[slot] E_"},          {8, ""}};
  // Three forms of a word that owns nothing: the op's address with bit 0 set, a borrowed leaf and
  // zero. They must give the same text.
  for (const u32 element : {op | 1, Borrowed(), 0u}) {
    g.Write<u32>(op + 68, element);
    g.Write<u32>(op + 72, element);
    for (const Case& c : empty) {
      SCOPED_TRACE(fmt::format("kind {} element {:X}", c.kind, element));
      g.Write<u32>(op + 12, c.kind);
      EXPECT_EQ(describe(), c.text);
    }
  }
  // Owned elements are shown by kinds 1, 2 (+72) and 3 (+68); a dead +64 by
  // the default name.
  g.Write<u32>(op + 68, NewLeaf(68));
  g.Write<u32>(op + 72, NewLeaf(72));
  g.Write<u32>(op + 64, kDead);
  g.Write<u32>(op + 12, 3);
  EXPECT_EQ(describe(), " Dnobody_[slot] F<68> G.");
  g.Write<u32>(op + 12, 1);
  // Kind 1 writes the full description of +72: "#7 " from slot 15's object, d72 from slot 14 and
  // the close text ~, all inside " C(%s)".
  env.PutTitleText(guest::script::ops::title::kPrefixFormat, "#%u ");
  env.PutTitleText(guest::script::title::kCloseText, "~");
  const std::string kind1 = describe();
  EXPECT_EQ(kind1, "[slot] A_ B_nobody C(#7 d72~).");
}

// The word at +16 picks the head and the word at +20 the body that follows it, so the bodies are
// checked under the first head and one of them again under the second.
TEST_F(CameraAndKindDescribesTest, Class645DescribesEveryModeWithBothHeads) {
  New(create645);
  const Class645Texts t{.a = Text("A(%s,%s)"), .b = Text("B(%s,%s,%s)"), .c = Text(" C(%s)"), .d = Text(" D(%s,%s)"),
                        .e = Text(" E(%s,%s,%s,%s,%s,%s)"), .f = Text(" F(%s,%s,%s,%s,%s)"), .on24 = Text("on24"),
                        .on25 = Text("on25"), .off = Text("off"), .null_text = Text("null"), .placeholder = Text("ph"),
                        .filler = Text("_"),
                        .bits = {.separator = Text(","), .empty = Text(""), .none_selected = Text("none"),
                                 .number_format = Text("%d")}};
  auto describe = [&] { return Described([&](u32 out) { Class645Describe(g, op, out, t); }); };
  EXPECT_EQ(describe(), "A(_,none) D(null,null)") << "a new op: switch 1, mode 2, no bits";
  struct Case {
    u32 mode;
    std::string body;
  };
  // The set bits are listed by number, counted from 1: 0x5 has bits 0 and 2 and reads 1,3.
  g.Write<u32>(op + 12, 0x5);
  g.Write<u32>(op + 100, Borrowed());  // E2 borrowed
  g.Write<u32>(op + 104, 0);           // E3 empty
  g.Write<u32>(op + 96, NewLeaf(1));   // E1 owned
  // Only +25 is cleared. The byte at +24 keeps what the creator gave it, so the bodies read on24
  // and then off.
  g.Write<u8>(op + 25, 0);
  for (const Case& c : std::vector<Case>{{0, " C(<1>)"}, {1, " C(<1>)"}, {4, " C(<1>)"}, {2, " D(null,<1>)"},
                                         {3, " E([c645],ph,ph,on24,off,<1>)"}, {5, " F([c645],ph,on24,off,<1>)"},
                                         {6, ""}, {7, ""}}) {
    SCOPED_TRACE(c.mode);
    g.Write<u32>(op + 20, c.mode);
    EXPECT_EQ(describe(), "A(_,1,3)" + c.body);
  }
  // The second head: the slot's text, E5's text and the filler.
  g.Write<u32>(op + 16, 0);
  g.Write<u32>(op + 112, NewLeaf(5));
  // With +108 owned, the second ph of mode 3 becomes <4> while the first one stays.
  g.Write<u32>(op + 108, NewLeaf(4));
  g.Write<u32>(op + 20, 3);
  EXPECT_EQ(describe(), "B([slot],<5>,_) E([c645],ph,<4>,on24,off,<1>)");
}

TEST_F(CameraAndKindDescribesTest, LongTextsInLocalTextsAreCutTo255Characters) {
  const std::string long_text(600, 'x');
  auto writes_long = [&] {
    return env.AddFake().Does([this, long_text](PPCContext& c, u8*) { Append(c.r4.u32, long_text); }).address();
  };
  // None of the formats or other texts contains an x, so the count is exactly what is left of the
  // 600 characters.
  auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), 'x'); };
  // Class714's handle name (the object's slot 7).
  env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 7, writes_long());
  New(kCreate714);
  const Class714Texts t714{.a = Text("A"), .b = Text("B%s%s"), .c = Text(""), .d = Text(""), .e = Text(""), .f = Text(""),
                           .g = Text(""), .h = Text("H%s%s"), .filler = Text("_"), .default_name = Text("-"),
                           .closing = Text(".")};
  g.Write<u32>(op + 12, 5);
  g.Write<u32>(op + 64, kLive);
  EXPECT_EQ(count(Described([&](u32 out) { Class714Describe(g, op, out, t714); })), 255);
  // Class645's record text (its slot 14) and an element's text (slot 25).
  env.PutTitle<u32>(kRecord645 + 4 * 14, writes_long());
  env.PutTitle<u32>(script::testing::kLeafVtable + 4 * 25, writes_long());
  New(create645);
  const Class645Texts t645{.a = Text("%s%s"), .c = Text("%s"), .e = Text("%s%s%s%s%s%s"), .on24 = Text(""), .off = Text(""),
                           .null_text = Text(""), .placeholder = Text(""), .filler = Text(""),
                           .bits = {.separator = Text(","), .empty = Text(""), .none_selected = Text(""),
                                    .number_format = Text("%d")}};
  // In mode 3 the elements are still empty, so the whole count comes from the record. Mode 0 then
  // leaves the record out and shows only E1.
  g.Write<u32>(op + 20, 3);
  EXPECT_EQ(count(Described([&](u32 out) { Class645Describe(g, op, out, t645); })), 255) << "the record's text";
  g.Write<u32>(op + 20, 0);
  g.Write<u32>(op + 96, NewLeaf(1));
  EXPECT_EQ(count(Described([&](u32 out) { Class645Describe(g, op, out, t645); })), 255) << "E1's text";
}

TEST_F(CameraAndKindDescribesTest, Class285AndClass308Describes) {
  New(kCreate285);
  const Class285Texts t285{.first = Text(" first "), .second = Text(" second")};
  g.Write<u8>(op + 80, 1);
  EXPECT_EQ(Described([&](u32 out) { Class285Describe(g, op, out, t285); }), "[slot] second");
  g.Write<u8>(op + 80, 0);
  const std::string clear = Described([&](u32 out) { Class285Describe(g, op, out, t285); });
  // Searching backwards from position 0 only asks whether the text starts with this prefix; what
  // follows " first " is not fixed here.
  EXPECT_EQ(clear.rfind("[slot] first ", 0), 0u) << clear;
  EXPECT_EQ(clear.find("second"), std::string::npos);

  env.PutTitleText(0x8200907C, ")");
  env.PutTitleText(0x82008C6C, ",");
  New(kCreate308);
  const Class308Texts t308{.label = Text(" L:"), .none = Text("-")};
  // The describe shows +128, +136 and then +132, not the order in which they lie in the op. The
  // borrowed +132 gives the dash at the end.
  g.Write<u32>(op + 128, NewLeaf(128));
  g.Write<u32>(op + 132, Borrowed());
  g.Write<u32>(op + 136, NewLeaf(136));
  g.Write<u32>(op + 60, NewLeaf(60));
  struct Case {
    u32 selector;
    std::string source;
  };
  for (const Case& c : std::vector<Case>{{0, "<60>"}, {1, "[slot]"}, {2, "[c308]"}, {3, ""}}) {
    SCOPED_TRACE(c.selector);
    g.Write<u32>(op + 56, c.selector);
    EXPECT_EQ(Described([&](u32 out) { Class308Describe(g, op, out, t308); }), "[slot] L:" + c.source + ",<128>,<136>,-)");
  }
}

TEST_F(CameraAndKindDescribesTest, Class113DescribeStateCodeAndCopy) {
  for (const auto& [at, text] : std::vector<std::pair<u32, const char*>>{{0x82000ACC, "<"}, {0x82013174, "long:"},
                                                                         {0x82000E3C, "(none)"}, {0x82000C8C, "'"},
                                                                         {0x82008C6C, ",more"}, {0x8200907C, ")"},
                                                                         {0x82009550, "off "}}) {
    env.PutTitleText(at, text);
  }
  New(kCreate113);
  auto describe = [&] { return Described([&](u32 out) { env.Call(0x821ECE60, op, out); }); };
  auto state = [&] { return env.Call<u32>(0x821ECF98, op); };
  EXPECT_EQ(describe(), "(none)") << "a fresh op is disabled";
  g.Write<u32>(op + 8, 0);
  EXPECT_EQ(describe(), "off (none)");
  const u32 text = env.Alloc(16) + 4;
  // The length is kept in the word before the first character; its low part is 4, for "name".
  g.Write<u32>(text - 4, 0xC0000004);
  std::strcpy(reinterpret_cast<char*>(g.Host(text)), "name");
  g.Write<u32>(op + 16, text);
  g.Write<u32>(op + 12, 1);
  EXPECT_EQ(describe(), "<long:name')");
  EXPECT_EQ(state(), 8u) << "no first entry";
  const u32 array = g.Read<u32>(op + 20);
  // The array's count lies in the word before it. Filling entry 0 turns the closing ) into ,more
  // and adds 2 to the state, which goes from 8 to 10 while +12 is set.
  g.Write<u32>(array, NewLeaf(3));
  EXPECT_EQ(describe(), "<long:name',more");
  EXPECT_EQ(state(), 10u);
  g.Write<u32>(op + 12, 0);
  EXPECT_EQ(state(), 8u) << "the switch clear";

  const u32 source = op;
  const u32 copy = env.Call<u32>(kCreate113, heap, 0x6666u);
  // The source's word at +8 is 0, so the copy must bring no flag over and leave this 0x10 as it
  // is.
  g.Write<u32>(copy + 8, 0x10);
  EXPECT_EQ(env.Call<u32>(0x821ED158, copy, source), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x10u);
  EXPECT_EQ(g.Read<u32>(copy + 24), copy) << "the copy keeps its own address";
  const u32 cloned = g.Read<u32>(copy + 20);
  ASSERT_NE(cloned, 0u);
  EXPECT_EQ(g.Read<u32>(cloned - 4), 3u);
  EXPECT_NE(g.Read<u32>(cloned), g.Read<u32>(array));
  // A new leaf with the same value: the copy clones the element and does not share the source's
  // pointer.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(cloned) + script::testing::kLeafValue), 3u);
}

// A text whose counted bytes hold no terminator ends with its count; an op
// without an element array (a copy of an empty one) has no first entry.
TEST_F(CameraAndKindDescribesTest, Class113ReadsNoByteOrEntryItsArraysDoNotHold) {
  for (const auto& [at, text] : std::vector<std::pair<u32, const char*>>{{0x82000ACC, "<"}, {0x82013174, "long:"},
                                                                         {0x82000E3C, "(none)"}, {0x82000C8C, "'"},
                                                                         {0x82008C6C, ",more"}, {0x8200907C, ")"}}) {
    env.PutTitleText(at, text);
  }
  New(kCreate113);
  auto describe = [&] { return Described([&](u32 out) { env.Call(0x821ECE60, op, out); }); };
  const u32 text = env.Alloc(16) + 4;
  g.Write<u32>(text - 4, 0xC0000004);
  // The zero comes only after all eight bytes. A reader that looks for the terminator would show
  // nameTAIL; one that keeps to the count of 4 shows name.
  std::memcpy(g.Host(text), "nameTAIL", 8);
  g.Write<u32>(text + 8, 0);
  g.Write<u32>(op + 16, text);
  EXPECT_EQ(describe(), "name") << "the short form";
  g.Write<u32>(op + 12, 1);
  EXPECT_EQ(describe(), "<long:name')");
  g.Write<u32>(op + 20, 0);
  EXPECT_EQ(describe(), "<long:name')") << "no array: no first entry";
  EXPECT_EQ(env.Call<u32>(0x821ECF98, op), 8u);
}

}  // namespace
}  // namespace corvale::guest::script::oplike
