// Class220's name-and-element text and the same text for any name and
// member word, with and without a name and an owned element, and its bound
// on an element text longer than a local text.
#include <cstring>
#include <string>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::script::oplike {
namespace {

constexpr u32 kDescribeNamedElement = 0x821DE310, kDescribeNamedMember = 0x821E65A8;

class NamedElementTextTest : public ::corvale::guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitleText(0x82009EDC, "%s%s");
    env.PutTitleText(0x82000EFC, ":");
    env.PutTitleText(0x82000E3C, "");
    env.PutTitleText(0x8200A348, "?");
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(vtable + 4 * 25, env.AddFake().Does([this](PPCContext& c, u8*) {
      std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), element_text.c_str());
    }).address());
    element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    op = env.Alloc(280);
  }
  // Through Class220's form, or the free form given the same name and word.
  std::string Describe(const std::string& name, bool owns, bool free_form = false) {
    std::memset(g.Host(op + 232), 0, 40);
    std::memcpy(g.Host(op + 232), name.c_str(), name.size());
    g.Write<u32>(op + 272, owns ? element : (op | 1));
    const u32 out = env.Alloc(1024);
    std::strcpy(reinterpret_cast<char*>(g.Host(out)), "T");
    if (free_form) {
      env.Call(kDescribeNamedMember, 0u, out, op + 232, op + 272);
    } else {
      env.Call(kDescribeNamedElement, op, out);
    }
    return reinterpret_cast<const char*>(g.Host(out));
  }
  std::string element_text = "el";
  u32 element = 0, op = 0;
};

TEST_F(NamedElementTextTest, NameAndElementTextsExactly) {
  for (const bool free_form : {false, true}) {
    SCOPED_TRACE(free_form);
    EXPECT_EQ(Describe("door", true, free_form), "T:doorel");
    EXPECT_EQ(Describe("door", false, free_form), "T:door") << "no element: the empty text, not the none text";
    EXPECT_EQ(Describe("", true, free_form), "T:el");
    EXPECT_EQ(Describe("", false, free_form), "T") << "nothing visible";
  }
}

TEST_F(NamedElementTextTest, AnElementTextIsCutToALocalText) {
  element_text = std::string(600, 'x');
  EXPECT_EQ(Describe("", true), "T:" + std::string(255, 'x'));
}

}  // namespace
}  // namespace corvale::guest::script::oplike
