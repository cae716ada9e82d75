#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/members.h"
#include "guest/kit/references.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest {
namespace {

ReferenceRecord Getter(u32 row, u32 cache, u32 id) { return {row, 0, cache, id, ReferenceKind::kGetter, {}, "getter"}; }
ReferenceRecord Ref(u32 row, ReferenceKind kind, u32 target, const char* what) {
  return {row, target, 0, 0, kind, {}, what};
}

// The generator's checks of the class rows' references, one case per fault.
TEST(ReferenceCheck, RefusesRowsThatReferToNothingOrToNonGetters) {
  constexpr u32 kGetterA = 0x82100000, kGetterB = 0x82100010, kBody = 0x82100020, kCast = 0x82100030;
  const std::vector<ResolvedBinding> bindings = {
      {kGetterA, 0, nullptr, "a", "getter a", BindingKind::kBody},
      {kGetterB, 0, nullptr, "b", "getter b", BindingKind::kBody},
      {kBody, 0, nullptr, "c", "plain body", BindingKind::kBody},
      {kCast, 0, nullptr, "d", "cast", BindingKind::kBody},
  };
  const ReferenceRecord a = Getter(kGetterA, 0x82400000, 7);
  const ReferenceRecord b = Getter(kGetterB, 0x82400004, 8);
  struct Case {
    const char* what;
    std::vector<ReferenceRecord> records;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"sound rows",
       {a, b, Ref(kGetterB, ReferenceKind::kParentGetter, kGetterA, "parent getter"),
        Ref(kGetterA, ReferenceKind::kParentGetter, 0, "parent getter"),
        Ref(kCast, ReferenceKind::kGetterTarget, kGetterB, "type getter"),
        Ref(kGetterA, ReferenceKind::kCreator, kBody, "creator")},
       ""},
      {"declared neighbour, platform routine and title data",
       {a, Ref(kGetterA, ReferenceKind::kCreator, 0x82300000, "creator"),
        Ref(0x82300000, ReferenceKind::kDeclared, 0x82300000, "neighbour's routine"),
        Ref(kCast, ReferenceKind::kRoutine, 0x822DE328, "free routine"),
        Ref(0x822DE328, ReferenceKind::kDeclared, 0x822DE328, "platform routine")},
       ""},
      {"declared getter as parent, cast target and holder partner",
       {a, Ref(kGetterA, ReferenceKind::kParentGetter, 0x82300040, "parent getter"),
        Ref(kCast, ReferenceKind::kGetterTarget, 0x82300040, "type getter"),
        Ref(0x82300040, ReferenceKind::kDeclaredGetter, 0x82300040, "type getter")},
       ""},
      {"a declared routine is no getter",
       {a, Ref(kGetterA, ReferenceKind::kParentGetter, 0x82300000, "parent getter"),
        Ref(0x82300000, ReferenceKind::kDeclared, 0x82300000, "neighbour's routine")},
       "row 82100000 names 82300000 as its parent getter, which is no type getter"},
      {"creator bound nowhere",
       {a, Ref(kGetterA, ReferenceKind::kCreator, 0x82300000, "creator")},
       "row 82100000 calls 82300000 as its creator, which nothing binds and nothing declares as title data, "
       "platform or neighbour"},
      {"destructor body bound nowhere",
       {Ref(kBody, ReferenceKind::kDestructorBody, 0x82300010, "destructor body")},
       "row 82100020 calls 82300010 as its destructor body, which nothing binds"},
      {"parent is no getter",
       {a, b, Ref(kGetterB, ReferenceKind::kParentGetter, kBody, "parent getter")},
       "row 82100010 names 82100020 as its parent getter, which is no type getter"},
      {"parent is bound nowhere",
       {a, Ref(kGetterA, ReferenceKind::kParentGetter, 0x82300020, "parent getter")},
       "row 82100000 names 82300020 as its parent getter, which is no type getter"},
      {"cast of a non-getter",
       {a, Ref(kCast, ReferenceKind::kGetterTarget, kBody, "type getter")},
       "row 82100030 names 82100020 as its type getter, which is no type getter"},
      {"shared cache global",
       {a, Getter(kGetterB, 0x82400000, 8)},
       "type getters 82100000 and 82100010 share the cache global 82400000"},
      {"shared registration id",
       {a, Getter(kGetterB, 0x82400004, 7)},
       "type getters 82100000 and 82100010 share the registration id 7"},
      {"constructor and copy bound later, still unbound",
       {a, Ref(kGetterA, ReferenceKind::kCreator, 0x82300050, "creator"),
        Ref(0x82300050, ReferenceKind::kBoundLater, 0x82300050, "routine bound later"),
        Ref(kCast, ReferenceKind::kCopy, 0x82300060, "copy"),
        Ref(0x82300060, ReferenceKind::kBoundLater, 0x82300060, "routine bound later")},
       ""},
      {"bound and still listed as bound later",
       {a, Ref(kBody, ReferenceKind::kBoundLater, kBody, "routine bound later")},
       "82100020 is bound and still listed as bound later"},
  };
  for (const Case& c : cases) {
    const auto checked = CheckReferences(bindings, c.records);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_NE(checked.error().message.find(c.message), std::string::npos) << c.what << ": " << checked.error().message;
    }
  }
}

TEST(ReferenceCheck, ReportsEveryFault) {
  const std::vector<ReferenceRecord> records = {Ref(0x82100000, ReferenceKind::kCopy, 0x82300000, "assignment"),
                                                Ref(0x82100010, ReferenceKind::kBase, 0x82300010, "base visit")};
  const auto checked = CheckReferences({}, records);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("82300000 as its assignment"), std::string::npos);
  EXPECT_NE(checked.error().message.find("\nrow 82100010 calls 82300010 as its base visit"), std::string::npos);
}

// Title data declared with GUEST_TITLE_DATA needs no reference declaration
// beside it; a routine's declaration is no stand-in for its binding.
TEST(ReferenceCheck, DeclaredTitleDataCountsAsDeclared) {
  const std::vector<ReferenceRecord> records = {Ref(0x82100000, ReferenceKind::kRoutine, 0x82000A0C, "default"),
                                                Ref(0x82100000, ReferenceKind::kCreator, 0x82300000, "creator")};
  const std::vector<DeclarationRecord> declarations = {
      {0x82000A0C, 3, DeclarationKind::kTitleData, {}, "kZero", "guest/area/title_data.h", nullptr},
      {0x82300000, 4, DeclarationKind::kRoutine, {}, "Create", "guest/area/routines.h", "u32()"}};
  EXPECT_FALSE(CheckReferences({}, {records.data(), 1}));
  EXPECT_TRUE(CheckReferences({}, {records.data(), 1}, declarations));
  const auto checked = CheckReferences({}, records, declarations);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("calls 82300000 as its creator, which nothing binds"), std::string::npos)
      << checked.error().message;
  EXPECT_EQ(checked.error().message.find("82000A0C"), std::string::npos) << checked.error().message;
}

// Rows over a table refer to the routines their members' kinds need.
GUEST_MEMBER_TABLE(kListTable, {.size = 24, .members = {{{12, members::Kind::kObjectList},
                                                         {20, members::Kind::kElementSlot}}}});
GUEST_MEMBER_ASSIGN(0x82100100, kListTable, {});
GUEST_MEMBER_DESTRUCTOR(0x82100110, kListTable, {});

TEST(ReferenceCheck, MemberRowsReferToTheRoutinesOfTheirKinds) {
  std::vector<std::pair<u32, u32>> uses;
  for (const ReferenceRecord& r : LinkedReferences()) {
    if ((r.row == 0x82100100 || r.row == 0x82100110) && r.target != 0) uses.emplace_back(r.row, r.target);
  }
  std::sort(uses.begin(), uses.end());  // the linker orders the section
  EXPECT_EQ(uses, (std::vector<std::pair<u32, u32>>{{0x82100100, AddressOf(::corvale::guest::objects::routine::OwnedPtrAssign)},
                                                    {0x82100100, AddressOf(::corvale::guest::script::routine::AssignObjectList)},
                                                    {0x82100110, AddressOf(::corvale::guest::core::routine::OwnedPtrReset)},
                                                    {0x82100110, AddressOf(::corvale::guest::script::routine::DeleteObjectList)}}));
  // Here nothing binds them: the generator would stop.
  const auto checked = CheckReferences({}, LinkedReferences());
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("row 82100100 calls 82174E30 as its list assignment"), std::string::npos);
}

}  // namespace
}  // namespace corvale::guest
