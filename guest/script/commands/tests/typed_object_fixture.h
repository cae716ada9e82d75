#pragma once

// The guest world of the typed-object command tests: on top of the object
// command fixture, target references that give their object only when it is
// of the class asked for (as the typed evaluation of a target reference
// does), and a record of which words of an object a call changed.
#include <map>
#include <set>
#include <vector>

#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands::testing {

class TypedObjectTest : public ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    typed = &env.FakeAt(AddressOf(guest::script::routine::ResolveObjectParam), "typed target")
                 .Does([this](PPCContext& c, u8*) {
                   const auto it = offered.find(c.r3.u32);
                   const bool of_class = it != offered.end() && it->second.classes.contains(c.r4.u32);
                   c.r3.u64 = of_class && c.r5.u32 == 1 ? it->second.object : 0;
                 });
  }

  // The target reference at `record` names `object`, whose class (with its
  // bases) is `classes`.
  void Offers(u32 record, u32 object, std::set<u32> classes) { offered[record] = {object, std::move(classes)}; }

  // The 4-byte words of [object, object + size) as they are now.
  std::vector<u32> Words(u32 object, u32 size) const {
    std::vector<u32> words(size / 4);
    for (u32 i = 0; i < size / 4; ++i) words[i] = g.Read<u32>(object + 4 * i);
    return words;
  }
  // The offsets of the words that differ from `before`.
  std::set<u32> Changed(u32 object, const std::vector<u32>& before) const {
    std::set<u32> changed;
    for (u32 i = 0; i < before.size(); ++i)
      if (g.Read<u32>(object + 4 * i) != before[i]) changed.insert(4 * i);
    return changed;
  }

  struct Offer {
    u32 object;
    std::set<u32> classes;
  };
  guest::testing::FakeFunction* typed = nullptr;
  std::map<u32, Offer> offered;
};

}  // namespace corvale::guest::script::commands::testing
