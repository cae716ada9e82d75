// Class274's and Class307's descriptions and the composite record's, as
// exact texts: the class formats are title data at test addresses with test
// strings, the title's placeholder a test string at its address, and the
// describe routines they call fakes that write marked texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/unaddressed_node_describes.h"
#include "guest/script/routines.h"
#include "guest/script/tests/describe_texts_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

class UnaddressedNodeDescribesTest : public DescribeTextsTest {
 protected:
  void SetUp() override {
    DescribeTextsTest::SetUp();
    env.PutTitleText(guest::script::title::kPlaceholderText, "?");
    // Writes the member's offset from the object and the mode it was called with, so the final
    // text shows which member was described and how. The fake is kept in a member because one test
    // swaps its behaviour.
    reference = &env.FakeAt(AddressOf(guest::script::model::routine::ElementRefDescribe)).Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), fmt::format("ref+{}/m{}", c.r3.u32 - object, c.r5.u32).c_str());
    });
    env.FakeAt(AddressOf(guest::script::routine::DescribeElementRef)).Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), fmt::format("value+{}", c.r3.u32 - object).c_str());
    });
    env.FakeAt(AddressOf(guest::script::routine::DescribeVariantValueA)).Does([this](PPCContext& c, u8*) {
      std::strcat(Text(c.r4.u32), fmt::format("target+{}", c.r3.u32 - object).c_str());
    });
    // Allocated after the fakes are set up, which works because they read the member when called,
    // not when installed.
    object = env.Alloc(128);
  }

  u32 object = 0;
  guest::testing::FakeFunction* reference = nullptr;
};

TEST_F(UnaddressedNodeDescribesTest, Class274DescribesItsPartThenItsReferenceInMode1) {
  const Class274DescribeTexts texts{.format = Title(" {%s}")};
  // The part embedded at +8 has a vtable of its own; its number is at +8 within the part, thus at
  // +16 in the object, and shows up as e8.
  g.Write<u32>(object + 8, vtable);
  g.Write<u32>(object + 16, 8);  // the embedded part's number
  EXPECT_EQ(Run([&](u32 out) { DescribeClass274(g, object, out, texts); }), "|e8 {ref+52/m1}");
  // The reference's text is cut to the local's 255 characters.
  reference->Does([this](PPCContext& c, u8*) { std::strcat(Text(c.r4.u32), std::string(300, 'r').c_str()); });
  // The closing brace still follows the 255 characters, so the limit holds for the inserted text
  // and not for the whole description.
  EXPECT_EQ(Run([&](u32 out) { DescribeClass274(g, object, out, texts); }), "|e8 {" + std::string(255, 'r') + "}");
}

TEST_F(UnaddressedNodeDescribesTest, Class307ShowsThePlaceholderForAZeroOrTaggedWord) {
  const Class307DescribeTexts texts{.element_format = Title("(%s)"), .reference_format = Title("[%s]")};
  struct Case {
    u32 word;
    std::string text;
  };
  // A normal element is described, while 0 and a word with its low bit set both give the
  // placeholder. The reference at +12 must follow in mode 0 in each row, even after the
  // 255-character element text.
  for (const Case& c : std::vector<Case>{{Element(9), "|(e9)[ref+12/m0]"},
                                         {object | 1, "|(?)[ref+12/m0]"},
                                         {0, "|(?)[ref+12/m0]"},
                                         {Element(0), "|(" + std::string(255, 'x') + ")[ref+12/m0]"}}) {
    g.Write<u32>(object + 8, c.word);
    EXPECT_EQ(Run([&](u32 out) { DescribeClass307(g, object, out, texts); }), c.text) << c.word;
  }
}

TEST_F(UnaddressedNodeDescribesTest, CompositeRecordShortAndLongForms) {
  const CompositeRecordDescribeTexts texts{.separator = Title(" / ")};
  struct Case {
    u8 short_form, kind;
    const char* text;
  };
  // A non-zero short form, 1 or 0xFF, gives the value alone whatever the kind. In the long form
  // kind 7 gives value, separator and target; kinds 3 and 0 give the target alone.
  for (const Case& c : std::vector<Case>{{1, 7, "|value+28"},
                                         {1, 0, "|value+28"},
                                         {0xFF, 3, "|value+28"},
                                         {0, 7, "|value+28 / target+12"},
                                         {0, 3, "|target+12"},
                                         {0, 0, "|target+12"}}) {
    g.Write<u8>(object + 16, c.kind);
    EXPECT_EQ(Run([&](u32 out) { DescribeCompositeRecord(g, object, out, c.short_form, texts); }), c.text)
        << int{c.short_form} << " " << int{c.kind};
  }
}

}  // namespace
}  // namespace corvale::guest::script::nodes
