// The kind form of Class586's description and the target-pair op's, as
// exact texts: the texts are title data at test addresses with test
// strings, elements describe as marked texts, the handle names and the id
// pair's name come from fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/ops/unaddressed_op_describes.h"
#include "guest/script/tests/describe_texts_fixture.h"

namespace corvale::guest::script::ops {
namespace {

class UnaddressedOpDescribesTest : public DescribeTextsTest {
 protected:
  void SetUp() override {
    DescribeTextsTest::SetUp();
    // Elements' slot 25 appends "s<n>", n their +8; a number of 0 writes 300
    // characters.
    operand = &env.AddFake("slot 25").Does([this](PPCContext& c, u8*) {
      const u32 n = g.Read<u32>(c.r3.u32 + 8);
      std::strcat(Text(c.r4.u32), n == 0 ? std::string(300, 'y').c_str() : fmt::format("s{}", n).c_str());
    });
    g.Write<u32>(vtable + 4 * 25, operand->address());
    env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = env.AddText(fmt::format("h{:X}", g.Read<u32>(c.r3.u32)));
    });
    // The pair's name; "dirty" when the name record was not cleared.
    env.FakeAt(AddressOf(guest::core::routine::ObjectNameFormatFromPair)).Does([this](PPCContext& c, u8*) {
      bool clear = true;
      for (u32 i = 0; i < 40; ++i) clear = clear && g.Read<u8>(c.r4.u32 + i) == 0;
      std::strcpy(Text(c.r4.u32), clear ? fmt::format("{}.{}", g.Read<u32>(c.r3.u32), g.Read<u32>(c.r3.u32 + 4)).c_str() : "dirty");
    });
    op = env.Alloc(128);
  }
  template <class Texts>
  std::string Describe(void (*describe)(Guest&, u32, u32, const Texts&), const Texts& texts) {
    return Run([&](u32 out) { describe(g, op, out, texts); });
  }

  u32 op = 0;
  guest::testing::FakeFunction* operand = nullptr;
};

TEST_F(UnaddressedOpDescribesTest, Class586ShowsThePartItsKindPicks) {
  const Class586KindDescribeTexts texts{.label_format = Title("<586 %s"),
                                        .label_argument = Title("L"),
                                        .null_element = Title("null"),
                                        .named_format = Title(" %s=%s"),
                                        .separator = Title(","),
                                        .pair_tail_format = Title(" tail(%s)"),
                                        .null_sub_element = Title("-"),
                                        .second_suffix = Title(">")};
  const u32 marker = env.Alloc(4);
  g.Write<u32>(op + 16, 0xA1);
  g.Write<u32>(op + 20, 0xB2);
  g.Write<u32>(op + 24, 7);
  g.Write<u32>(op + 28, 9);
  g.Write<u32>(op + 32, Element(5));
  g.Write<u32>(op + 36, marker);
  g.Write<u32>(op + 44, Element(44));
  g.Write<u32>(op + 48, op | 1);
  struct Case {
    u32 kind;
    const char* text;
    bool element_asked;
  };
  for (const Case& c : std::vector<Case>{{0, "|<586 L hA1=e5>", true},
                                         {1, "|<586 L 7.9=e5>", true},
                                         {2, "|<586 L>", false},
                                         {3, "|<586 L hB2=e5>", true},
                                         {4, "|<586 Ls44,- tail(e5)>", true},
                                         {5, "|<586 L hA1=e5>", true},
                                         {6, "|<586 L hB2=e5>", true},
                                         {7, "|<586 Ls44,- tail(e5)>", true},
                                         {8, "|<586 Ls44,- tail(e5)>", true},
                                         {9, "|<586 L>", true}}) {
    g.Write<u32>(op + 12, c.kind);
    const size_t asked = element_describe->calls().size();
    EXPECT_EQ(Describe(&DescribeClass586ByKind, texts), c.text) << c.kind;
    EXPECT_EQ(element_describe->calls().size() - asked, c.element_asked ? 1u : 0u) << c.kind;
  }
  // The suffix: the separator while the word behind +36 is set.
  g.Write<u32>(op + 12, 2);
  g.Write<u32>(marker, 1);
  EXPECT_EQ(Describe(&DescribeClass586ByKind, texts), "|<586 L,");
  g.Write<u32>(op + 36, 0);
  EXPECT_EQ(Describe(&DescribeClass586ByKind, texts), "|<586 L>") << "no pointer at +36 reads as a zero word";

  // A borrowed or missing element is the null-element text, not asked.
  g.Write<u32>(op + 12, 0);
  for (const u32 word : {op | 1, 0u}) {
    g.Write<u32>(op + 32, word);
    const size_t asked = element_describe->calls().size();
    EXPECT_EQ(Describe(&DescribeClass586ByKind, texts), "|<586 L hA1=null>");
    EXPECT_EQ(element_describe->calls().size(), asked);
  }
  // Both sub-elements missing; an element text longer than the local is cut.
  g.Write<u32>(op + 12, 7);
  g.Write<u32>(op + 32, Element(0));
  g.Write<u32>(op + 44, 0);
  EXPECT_EQ(Describe(&DescribeClass586ByKind, texts), "|<586 L-,- tail(" + std::string(255, 'x') + ")>");
}

TEST_F(UnaddressedOpDescribesTest, TargetPairOpShowsTheTargetsItsModeUses) {
  const TargetPairOpDescribeTexts texts{.label_format = Title("[%s"),
                                        .label_argument = Title("P"),
                                        .part_format = Title(" %s%s"),
                                        .null_element = Title("null"),
                                        .connective_a = Title("&"),
                                        .connective_b = Title("/"),
                                        .closing = Title(" ]"),
                                        .line_end = Title(";")};
  g.Write<u32>(op + 24, 1);
  g.Write<u32>(op + 28, 2);
  g.Write<u32>(op + 40, 3);
  g.Write<u32>(op + 44, 4);
  struct Case {
    u32 mode;
    u8 first_by_element, second_by_element;
    u32 first, second, extra1, extra2;
    const char* text;
  };
  const u32 e20 = Element(20), e36 = Element(36), e48 = Element(48), e52 = Element(52);
  const std::vector<Case> cases{
      // By name: the first target's name before connective A, the second's after B.
      {0, 0, 0, 0, 0, 0, 0, "|[P 1.2& /3.4 ];"},
      {1, 0, 0, e20, e36, 0, 0, "|[P 1.2& /3.4 ];"},
      // By element: the element's own text, a borrowed or missing one the null text.
      {0, 1, 1, e20, e36, 0, 0, "|[P s20& /s36 ];"},
      {1, 1, 1, op | 1, 0, 0, 0, "|[P null& /null ];"},
      // The extra elements after B; a borrowed one is skipped.
      {0, 0, 1, 0, e36, e48, e52, "|[P 1.2& /s36 /s48 /s52 ];"},
      {1, 1, 0, e20, 0, op | 1, e52, "|[P s20& /3.4 /s52 ];"},
      // Mode 2 and any other mode: the second target after A, the extras after B.
      {2, 1, 0, e20, 0, 0, 0, "|[P &3.4 ];"},
      {2, 1, 1, e20, e36, e48, 0, "|[P &s36 /s48 ];"},
      {7, 0, 0, 0, 0, 0, e52, "|[P &3.4 /s52 ];"},
      // Mode 3: no targets; the extras after A and the closing only with one.
      {3, 1, 1, e20, e36, 0, 0, "|[P;"},
      {3, 1, 1, e20, e36, op | 1, op | 1, "|[P;"},
      {3, 0, 0, 0, 0, e48, e52, "|[P &s48 &s52 ];"},
      {3, 0, 0, 0, 0, 0, e52, "|[P &s52 ];"},
  };
  for (const Case& c : cases) {
    g.Write<u32>(op + 12, c.mode);
    g.Write<u8>(op + 16, c.first_by_element);
    g.Write<u32>(op + 20, c.first);
    g.Write<u8>(op + 32, c.second_by_element);
    g.Write<u32>(op + 36, c.second);
    g.Write<u32>(op + 48, c.extra1);
    g.Write<u32>(op + 52, c.extra2);
    EXPECT_EQ(Describe(&DescribeTargetPairOp, texts), c.text) << c.mode << " " << c.text;
  }
  // Each part's text keeps at most 255 characters.
  g.Write<u32>(op + 12, 2);
  g.Write<u8>(op + 32, 1);
  g.Write<u32>(op + 36, Element(0));
  g.Write<u32>(op + 48, 0);
  g.Write<u32>(op + 52, Element(0));
  EXPECT_EQ(Describe(&DescribeTargetPairOp, texts), "|[P &" + std::string(255, 'y') + " /" + std::string(255, 'y') + " ];");
}

}  // namespace
}  // namespace corvale::guest::script::ops
