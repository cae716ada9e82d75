// The descriptions of Class413, of the targeted op and of the value-list op,
// exactly, with the title's texts at test values; Class223's op body and the
// timed element it starts and stops.
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

// Runs title routines by address on one 256-byte guest block, `op`, whose fields each test writes,
// and compares the resulting text or float exactly. SetUp plants short texts at the title
// addresses and puts fakes in place of the helpers. Several of these fakes print their pointer
// arguments as offsets from `op`, so an expected string shows which field went where and in what
// order. The last two tests run the Class223 entry behind a faked gate and resolver, first with
// the apply routine faked and then with the real one acting on an element.
constexpr u32 kClass413Describe = 0x82223228, kTargetedDescribe = 0x822235C0, kClass223Execute = 0x82223898,
              kValuesDescribe = 0x822239D8, kForward461 = 0x82224E40;
// Callees that SetUp or a single test replaces. kApply221 is faked only in the gate test; the
// start and stop test needs the real one.
constexpr u32 kDescribeTarget = 0x82213500, kNameByHandle = 0x8209E068, kFormatFromPair = 0x82095E48,
              kValueList = 0x8221C6F8, kRefDescribe = 0x821C7878, kElementArray = 0x821CA820,
              kStateGate = 0x8217ADF8, kResolve221 = 0x82218348, kApply221 = 0x8217D320, kResolve461 = 0x822182B8;

class TargetedOpDescribesTest : public ::corvale::guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    // No two of these texts are equal, so the output tells which address was read. Those with %s
    // are formats that take one text.
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x82016F8C, "["}, {0x82016F80, "|"}, {0x82016F6C, " f40"}, {0x82016F58, " f8"}, {0x820120CC, " w"},
             {0x8200907C, ">"}, {0x8201701C, "<op "}, {0x82017010, " ("}, {0x8200A348, "?"}, {0x8200E874, ")"},
             {0x82016FB8, " a=%s"}, {0x82016FC8, " b=%s"}, {0x82016FE0, " key=%s"}, {0x82016FF8, " pair "},
             {0x82008C6C, ","}, {0x82000C90, " in "}, {0x82017028, " ref=%s"}}) {
      env.PutTitleText(at, t);
    }
    // Builds a fake that appends a fixed text to the buffer in r4. Only the pointer `what` is
    // captured, so pass string literals or something else that outlives the fake.
    const auto append = [this](const char* what) {
      return [this, what](PPCContext& c, u8*) { std::strcat(Text(c.r4.u32), what); };
    };
    // Elements describe as their number (slot 25) and name themselves "N<number>" (slot 7).
    auto& operand = env.AddFake().Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), std::to_string(g.Read<u32>(c.r3.u32 + 8)).c_str());
    });
    auto& name = env.AddFake().Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), fmt::format("N{}", g.Read<u32>(c.r3.u32 + 8)).c_str());
    });
    auto& record = env.AddFake().Does(append("rec"));
    // Room for 32 slots of 4 bytes; the highest one filled, slot 25, sits at byte 100. Slot 14
    // serves the record embedded in the op, the other two serve elements.
    vtable = env.Alloc(128);
    g.Write<u32>(vtable + 4 * 25, operand.address());
    g.Write<u32>(vtable + 4 * 7, name.address());
    g.Write<u32>(vtable + 4 * 14, record.address());
    // r5 is printed as it is and r6 to r8 as offsets, so T0:72:80:160 means the call got 0, op+72,
    // op+80 and op+160.
    env.FakeAt(kDescribeTarget).Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), fmt::format("T{}:{}:{}:{}", c.r5.u32, c.r6.u32 - op, c.r7.u32 - op, c.r8.u32 - op).c_str());
    });
    // r3 points at the handle rather than holding it: the word 0xA1 comes back as the text "hA1".
    env.FakeAt(kNameByHandle).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = env.AddText(fmt::format("h{:X}", g.Read<u32>(c.r3.u32)));
    });
    // Overwrites its buffer where the describing fakes append, so it must be given a buffer of its
    // own and not the description so far.
    env.FakeAt(kFormatFromPair).Does([this](PPCContext& c, u8*) {
      std::strcpy(Text(c.r4.u32), fmt::format("{}.{}", g.Read<u32>(c.r3.u32), g.Read<u32>(c.r3.u32 + 4)).c_str());
    });
    env.FakeAt(kValueList).Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), fmt::format("values+{}x{}", c.r3.u32 - op, c.r5.u32 & 0xFF).c_str());
    });
    // The 300 filler characters make the reference text longer than the description keeps, which
    // forces the cut that the value-list test measures.
    env.FakeAt(kRefDescribe).Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), (fmt::format("r+{}/", c.r3.u32 - op) + std::string(300, 'x')).c_str());
    });
    env.FakeAt(kElementArray).Does(append(" [arr]"));
    // The fakes read `op` when they are called, so it may be set after they are installed, but it
    // must be set before any routine runs.
    op = env.Alloc(256);
  }
  char* Text(u32 at) { return reinterpret_cast<char*>(g.Host(at)); }
  u32 Element(u32 number) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, vtable);
    g.Write<u32>(e + 8, number);
    return e;
  }
  // Takes a new buffer for each call, so text from an earlier case cannot leak into the next.
  std::string Describe(u32 at) {
    const u32 out = env.Alloc(1024);
    env.Call(at, op, out);
    return Text(out);
  }

  u32 vtable = 0, op = 0;
};

TEST_F(TargetedOpDescribesTest, Class413DescribesBothTargetsUnlessSuppressed) {
  // Placing the vtable at +16 turns that part of the op into the embedded record, whose slot 14
  // writes "rec".
  g.Write<u32>(op + 16, vtable);
  g.Write<u32>(op + 64, 0);
  g.Write<u32>(op + 68, 1);
  struct Case {
    u32 flags, word184;
    const char* text;
  };
  // Flag 0x40 adds " f40", flag 0x08 adds " f8" and a nonzero word at +184 adds " w". With 0x48
  // and 1 all three appear, in that order, after the second target.
  for (const Case& c : std::vector<Case>{{0, 0, "rec[T0:72:80:160|T1:76:120:164>"},
                                         {0x48, 1, "rec[T0:72:80:160|T1:76:120:164 f40 f8 w>"},
                                         {0x40, 0, "rec[T0:72:80:160|T1:76:120:164 f40>"}}) {
    g.Write<u32>(op + 12, c.flags);
    g.Write<u32>(op + 184, c.word184);
    EXPECT_EQ(Describe(kClass413Describe), c.text);
  }
  g.Write<u32>(op + 60, 1);
  EXPECT_EQ(Describe(kClass413Describe), "") << "+60 set: no text, not even the embedded record's";
}

TEST_F(TargetedOpDescribesTest, TargetedOpDescribesByKind) {
  // The %s in the inline text must come out unchanged: it shows that the text is passed as an
  // argument and never used as a format.
  std::strcpy(Text(op + 12), "inline%s");
  g.Write<u32>(op + 64, 0xA1);
  g.Write<u32>(op + 68, 0xB2);
  g.Write<u32>(op + 72, 7);
  g.Write<u32>(op + 76, 9);
  g.Write<u32>(op + 88, Element(88));
  // A set low bit marks a borrowed element. It is shown as "?", which gives "88,?" next to the
  // owned element at +88.
  g.Write<u32>(op + 92, op | 1);
  struct Case {
    u32 kind, target, element96;
    const char* text;
  };
  const u32 target = Element(5);
  // An owned target gives its name, while a borrowed or null one falls back to the inline text at
  // +12. At +96 an owned element shows in brackets, a borrowed one as "(?)" and zero as nothing.
  // The kind then picks the tail: 1 the handle at +64, 2 the handle at +68, 3 the pair at +72, 4
  // to 6 the elements at +88 and +92, and 0 and 7 none.
  const std::vector<Case> cases{
      {0, target, 0, "<op N5>"},
      {1, target, Element(96), "<op N5 (96) a=hA1>"},
      {2, op | 1, 0, "<op inline%s b=hB2>"},
      {3, 0, op | 1, "<op inline%s (?) key=7.9>"},
      {4, target, 0, "<op N5 pair 88,?>"},
      {5, target, 0, "<op N5 pair 88,?>"},
      {6, target, 0, "<op N5 pair 88,?>"},
      {7, target, Element(96), "<op N5 (96)>"},
  };
  for (const Case& c : cases) {
    g.Write<u32>(op + 60, c.kind);
    g.Write<u32>(op + 52, c.target);
    g.Write<u32>(op + 96, c.element96);
    EXPECT_EQ(Describe(kTargetedDescribe), c.text) << c.kind;
  }
}

TEST_F(TargetedOpDescribesTest, ValueListDescriptionCutsTheReferenceText) {
  g.Write<u8>(op + 84, 3);
  const u32 first = env.Alloc(8);
  // " [arr]" needs an owned element at +80; zero and a borrowed one both leave it out. The ending
  // depends on the word that +72 points to: "," when it is nonzero, " in " when it is zero.
  for (const auto& [array, first_word, tail] : std::vector<std::tuple<u32, u32, const char*>>{
           {0, 1, ","}, {op | 1, 0, " in "}, {Element(1), 1, " [arr],"}}) {
    g.Write<u32>(op + 80, array);
    g.Write<u32>(first, first_word);
    g.Write<u32>(op + 72, first);
    const std::string text = Describe(kValuesDescribe);
    // The prefix "r+48/" is 5 characters, so 250 fillers make the 255 that survive the cut.
    const std::string ref = "r+48/" + std::string(250, 'x');
    EXPECT_EQ(text, "values+12x3 ref=" + ref + tail);
  }
  g.Write<u32>(op + 72, 0);
  g.Write<u32>(op + 80, 0);
  EXPECT_EQ(Describe(kValuesDescribe).substr(0, 12), "values+12x3 ");
  EXPECT_TRUE(Describe(kValuesDescribe).ends_with(" in ")) << "no pointer at +72 reads as a zero word";
}

TEST_F(TargetedOpDescribesTest, Class223RunsItsTimedElementBehindTheGate) {
  auto& gate = env.FakeAt(kStateGate);
  auto& resolve = env.FakeAt(kResolve221);
  auto& apply = env.FakeAt(kApply221);
  g.Write<u8>(op + 32, 2);
  g.Write<u8>(op + 33, 1);
  struct Case {
    u32 gate, object;
    float result;
    // Running totals, not counts per case, because the fakes keep their call lists through the
    // loop. The third case therefore expects 2 resolves, one of them from the second case.
    size_t resolves, applies;
  };
  for (const Case& c : std::vector<Case>{{0x100, 0x82400000, 0.0f, 0, 0},  // a closed gate (low byte 0)
                                         {1, 0, 0.0f, 1, 0},               // nothing resolves
                                         {1, 0x82400000, 1.0f, 2, 1}}) {
    gate.Returns(c.gate);
    resolve.Returns(c.object);
    EXPECT_EQ(env.Call<float>(kClass223Execute, op), c.result);
    EXPECT_EQ(resolve.calls().size(), c.resolves);
    EXPECT_EQ(apply.calls().size(), c.applies);
  }
  EXPECT_EQ(resolve.calls().back().r[0], op + 12);
  EXPECT_EQ(resolve.calls().back().r[1], 1u);
  EXPECT_EQ(apply.calls()[0].r[0], 0x82400000u);
  // The bytes at +32 and +33 were given different values, 2 and 1, so swapped arguments would fail
  // here.
  EXPECT_EQ(apply.calls()[0].r[1], 2u);
  EXPECT_EQ(apply.calls()[0].r[2], 1u);

  // The forwarding entry continues in the Class461 resolver with its arguments.
  auto& resolve461 = env.FakeAt(kResolve461).Returns(0x4610);
  EXPECT_EQ(env.Call<u32>(kForward461, 0x1234u, 0x5678u), 0x4610u);
  ASSERT_EQ(resolve461.calls().size(), 1u);
  EXPECT_EQ(resolve461.calls()[0].r[0], 0x1234u);
  EXPECT_EQ(resolve461.calls()[0].r[1], 0x5678u);
}

// The op runs its timed element's own run switch: a start (with the restart
// byte) enters it in the running table and fires its start action, a stop
// fires its stop action.
TEST_F(TargetedOpDescribesTest, Class223StartsAndStopsItsTimedElement) {
  env.FakeAt(kStateGate).Returns(1);
  const u32 element = env.Alloc(212);
  // The running flags at +200 must start clear, or the exact flag values checked below would not
  // hold.
  std::memset(g.Host(element), 0, 212);
  // A nonzero start value, so that the 0 read after the start proves the restart byte took effect.
  g.Write<s32>(element + 204, 7);
  env.FakeAt(kResolve221).Returns(element);
  std::vector<u32> fired;
  // Notes which action was evaluated by its offset in the element: 88 for the start action, 144
  // for the stop action.
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8*) {
    fired.push_back(c.r3.u32 - element);
  });
  g.Write<u8>(op + 32, 1);
  g.Write<u8>(op + 33, 1);
  EXPECT_EQ(env.Call<float>(kClass223Execute, op), 1.0f);
  EXPECT_EQ(g.Read<u32>(element + 200), 0x1u | 0x8) << "running, in the running table";
  EXPECT_EQ(g.Read<s32>(element + 204), 0) << "restarted";
  g.Write<u8>(op + 32, 0);
  EXPECT_EQ(env.Call<float>(kClass223Execute, op), 1.0f);
  // The stop clears only bit 0x1; bit 0x8 stays set after it.
  EXPECT_EQ(g.Read<u32>(element + 200), 0x8u);
  EXPECT_EQ(fired, (std::vector<u32>{88, 144})) << "the start, then the stop action";
}

}  // namespace
}  // namespace corvale::guest::script::ops
