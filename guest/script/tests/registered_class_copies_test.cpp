// The copy bodies of Class200, Class717 and Class137 and the copy-from
// virtuals of FamilyF11Base and Class161: their plain fields copied, their
// records through the records' own assignment (never bytewise), nothing else
// of the destination touched, and nothing at all from another class.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/registered_class_methods.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"

namespace corvale::guest::script::managed {
namespace {

using RegisteredClassCopiesTest = script::testing::ManagedObjectsTest;

TEST_F(RegisteredClassCopiesTest, PlainFieldsAreCopiedAndRecordsAssignedThroughTheirOwnCopy) {
  // The copy-froms' casts accept exactly the sources whose class type is
  // asked for: the fake getters answer their class's id as its type.
  env.FakeAt(AddressOf(script::routine::FamilyF11BaseGetType)).Returns(160);
  env.FakeAt(AddressOf(script::routine::Class161GetType)).Returns(161);
  u32 source_type = 0;
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == source_type; });
  using Copy = std::function<u32(u32, u32)>;
  const auto guest_copy = [this](u32 at) { return Copy([this, at](u32 to, u32 from) { return env.Call<u32>(at, to, from); }); };
  const auto copy_from = [this](void (*f)(Guest&, u32, u32)) {
    return Copy([this, f](u32 to, u32 from) { f(g, to, from); return to; });
  };
  struct Case {
    const char* name;
    Copy copy;
    u32 size, type;
    std::set<u32> bytes;              // offsets copied from the source
    std::vector<std::string> records;  // records assigned, in order ("kind +offset")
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
  std::set<u32> family_f11 = range(8, 56);
  family_f11.merge(range(64, 113));
  const Case cases[] = {
      {"Class200", guest_copy(AddressOf(routine::Class200Assign)), 80, 0, class200, {"record +48"}},
      {"Class717", guest_copy(AddressOf(routine::Class717Assign)), 220, 0, class717,
       {"base +0", "record +96", "record +124", "record +152", "record +184"}},
      {"Class137", Copy([this](u32 to, u32 from) { return Class137Assign(g, to, from); }), 68, 0, range(8, 20),
       {"owned-ref +20", "element-ref +40", "owned +64"}},
      {"FamilyF11Base", copy_from(FamilyF11BaseCopyFrom), 128, 160, family_f11, {}},
      {"Class161", copy_from(Class161CopyFrom), 60, 161, range(8, 58), {}},
  };
  u32 to = 0;
  const auto note = [this, &to](std::string kind) {
    return [this, &to, kind](PPCContext& c, u8*) { journal.push_back(fmt::format("{} +{}", kind, c.r3.u32 - to)); };
  };
  env.FakeAt(AddressOf(script::routine::RefRecordDAssign)).Does(note("record"));
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom)).Does(note("base"));
  env.FakeAt(AddressOf(script::routine::OwnedRefAssign)).Does(note("owned-ref"));
  env.FakeAt(AddressOf(script::routine::ElementRefAssign)).Does(note("element-ref"));
  env.FakeAt(AddressOf(guest::objects::routine::OwnedPtrAssign)).Does(note("owned"));
  for (const Case& c : cases) {
    // A copy-from is also tried from an element of another class.
    for (const bool same_class : {true, false}) {
      if (!same_class && c.type == 0) continue;
      SCOPED_TRACE(fmt::format("{} {}", c.name, same_class ? "from its own class" : "from another class"));
      journal.clear();
      to = New(c.size);
      const u32 from = New(c.size);
      for (u32 b = 0; b < c.size; ++b) {
        g.Write<u8>(to + b, 0xEE);
        g.Write<u8>(from + b, static_cast<u8>(b));
      }
      if (c.size > 96) g.Write<u32>(from + 92, 0x7FC00001);  // a NaN float keeps its bits
      source_type = same_class ? c.type : 999;
      EXPECT_EQ(c.copy(to, from), to);
      EXPECT_EQ(journal, same_class ? c.records : std::vector<std::string>{});
      for (u32 b = 0; b < c.size; ++b) {
        EXPECT_EQ(g.Read<u8>(to + b), same_class && c.bytes.contains(b) ? g.Read<u8>(from + b) : 0xEE) << "byte +" << b;
      }
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::managed
