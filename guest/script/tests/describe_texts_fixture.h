#pragma once

// Describe routines' exact texts: title texts at test addresses, elements
// whose slot 14 appends "e<n>" (n their +8; 300 characters for n = 0), and
// an output that starts as "|". The guest stack below the caller is dirtied,
// so that a local a describe forgets to clear shows.
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::script {

class DescribeTextsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    element_describe = &env.AddFake("slot 14").Does([this](PPCContext& c, u8*) {
      const u32 n = g.Read<u32>(c.r3.u32 + 8);
      std::strcat(Text(c.r4.u32), n == 0 ? std::string(300, 'x').c_str() : fmt::format("e{}", n).c_str());
    });
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * 14, element_describe->address());
    for (u32 i = 1; i <= 0x2000; ++i) g.Write<u8>(ctx.r1.u32 - i, 0x5A);
  }
  char* Text(u32 at) { return reinterpret_cast<char*>(g.Host(at)); }
  // A title text at the next test address.
  u32 Title(const char* text) {
    const u32 at = next_title;
    env.PutTitleText(at, text);
    next_title += 32;
    return at;
  }
  u32 Element(u32 number) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, vtable);
    g.Write<u32>(e + 8, number);
    return e;
  }
  // The text `describe` (given the output's address) writes after "|".
  template <class Describe>
  std::string Run(Describe describe) {
    const u32 out = env.Alloc(2048);
    std::strcpy(Text(out), "|");
    describe(out);
    return Text(out);
  }

  u32 next_title = 0x82018000;
  u32 vtable = 0;
  guest::testing::FakeFunction* element_describe = nullptr;
};

}  // namespace corvale::guest::script
