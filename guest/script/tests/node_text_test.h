#pragma once

// A class-row fixture for node tests that read and write guest texts and
// fake the text slots of members and elements.
#include <string>

#include "guest/core/routines.h"
#include "guest/kit/testing/class_row_test.h"

namespace corvale::guest::script::nodes {

class NodeTextTest : public guest::testing::ClassRowTest {
 protected:
  u32 Tell(u32 stream) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(stream)); }
  std::string Text(u32 at) {
    std::string out;
    for (u32 i = 0; g.Read<u8>(at + i) != 0; ++i) out.push_back(static_cast<char>(g.Read<u8>(at + i)));
    return out;
  }
  void Put(u32 at, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) g.Write<u8>(at + static_cast<u32>(i), static_cast<u8>(s.c_str()[i]));
  }
  // A vtable whose `slot` appends `text` to its second argument.
  u32 TextVtable(u32 slot, const std::string& text) {
    const u32 vtable = env.Alloc(4 * 32);
    guest::testing::FakeFunction& fake = env.AddFake("text slot");
    fake.Does([this, text](PPCContext& c, u8*) { Put(c.r4.u32 + static_cast<u32>(Text(c.r4.u32).size()), text); });
    g.Write<u32>(vtable + 4 * slot, fake.address());
    return vtable;
  }
};

}  // namespace corvale::guest::script::nodes
