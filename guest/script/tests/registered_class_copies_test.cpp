// The copy bodies of Class200 and Class717: their plain fields copied, their
// list records through the records' own assignment (never bytewise), and
// nothing else of the destination touched.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"

namespace corvale::guest::script::managed {
namespace {

using RegisteredClassCopiesTest = script::testing::ManagedObjectsTest;

TEST_F(RegisteredClassCopiesTest, PlainFieldsAreCopiedAndRecordsAssignedThroughTheirOwnCopy) {
  struct Case {
    const char* name;
    u32 copy, size;
    std::set<u32> bytes;      // offsets copied from the source
    std::vector<u32> records;  // records assigned, in order
    bool base;                // the managed-object base copied first
  };
  const auto range = [](u32 from, u32 to) {
    std::set<u32> s;
    for (u32 b = from; b < to; ++b) s.insert(b);
    return s;
  };
  std::set<u32> class717{88, 180, 181};
  for (const u32 at : {92u, 212u, 216u}) class717.merge(range(at, at + 4));
  std::set<u32> class200 = range(8, 48);
  class200.merge(range(76, 80));
  const Case cases[] = {
      {"Class200", AddressOf(routine::Class200Assign), 80, class200, {48}, false},
      {"Class717", AddressOf(routine::Class717Assign), 220, class717, {96, 124, 152, 184}, true},
  };
  Journal("record", AddressOf(script::routine::RefRecordDAssign), 2);
  Journal("base", AddressOf(guest::core::routine::ManagedObjectCopyFrom), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    const u32 to = New(c.size), from = New(c.size);
    for (u32 b = 0; b < c.size; ++b) {
      g.Write<u8>(to + b, 0xEE);
      g.Write<u8>(from + b, static_cast<u8>(b));
    }
    if (c.size > 96) g.Write<u32>(from + 92, 0x7FC00001);  // a NaN float keeps its bits
    EXPECT_EQ(env.Call<u32>(c.copy, to, from), to);
    std::vector<std::string> expected;
    if (c.base) expected.push_back(fmt::format("base {:X} {:X}", to, from));
    for (const u32 at : c.records) expected.push_back(fmt::format("record {:X} {:X}", to + at, from + at));
    EXPECT_EQ(journal, expected);
    for (u32 b = 0; b < c.size; ++b) {
      EXPECT_EQ(g.Read<u8>(to + b), c.bytes.contains(b) ? g.Read<u8>(from + b) : 0xEE) << "byte +" << b;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::managed
