// Class220's name-and-element text with and without a name and an owned
// element, and its bound on an element text longer than a local text.
#include <cstring>
#include <string>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::script::oplike {
namespace {

constexpr u32 kDescribeNamedElement = 0x821DE310;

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
  std::string Describe(const std::string& name, bool owns) {
    std::memset(g.Host(op + 232), 0, 40);
    std::memcpy(g.Host(op + 232), name.c_str(), name.size());
    g.Write<u32>(op + 272, owns ? element : (op | 1));
    const u32 out = env.Alloc(1024);
    std::strcpy(reinterpret_cast<char*>(g.Host(out)), "T");
    env.Call(kDescribeNamedElement, op, out);
    return reinterpret_cast<const char*>(g.Host(out));
  }
  std::string element_text = "el";
  u32 element = 0, op = 0;
};

TEST_F(NamedElementTextTest, NameAndElementTextsExactly) {
  EXPECT_EQ(Describe("door", true), "T:doorel");
  EXPECT_EQ(Describe("door", false), "T:door") << "no element: the empty text, not the none text";
  EXPECT_EQ(Describe("", true), "T:el");
  EXPECT_EQ(Describe("", false), "T") << "nothing visible";
}

TEST_F(NamedElementTextTest, AnElementTextIsCutToALocalText) {
  element_text = std::string(600, 'x');
  EXPECT_EQ(Describe("", true), "T:" + std::string(255, 'x'));
}

}  // namespace
}  // namespace corvale::guest::script::oplike
