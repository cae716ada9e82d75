/*
 * Tests two checks over reference records, which say which routine or data a row at one guest
 * address uses at another. CheckReferences accepts a called target that is bound or declared,
 * demands type getters where a getter is named, and keeps getters' cache globals and ids unique.
 * CheckRowCallsBound is stricter: a declaration only adds detail to its message, and the call
 * still needs a binding. Both yield a result that tests false on a fault and then carries one
 * message for all faults. Most records are built by hand; the last test reads those that the
 * member-table macros put into this binary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/members.h"
#include "guest/kit/references.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest {
namespace {

// A getter record has target 0, as it refers to nothing; its cache global and registration id are
// what the uniqueness checks compare.
ReferenceRecord Getter(u32 row, u32 cache, u32 id) { return {row, 0, cache, id, ReferenceKind::kGetter, {}, "getter"}; }
// Cache and id stay 0 here, since only getter records carry them. `what` is the wording that the
// checks put into their messages, as in "as its creator".
ReferenceRecord Ref(u32 row, ReferenceKind kind, u32 target, const char* what) {
  return {row, target, 0, 0, kind, {}, what};
}

// One case of a check over reference records: accepted when `message` is
// empty, else refused with a message that holds it.
struct CheckCase {
  // Names the case in a failure's output; the checks never see it.
  const char* what;
  std::vector<ReferenceRecord> records;
  // Matched as a substring, so a case may leave out the start or the end of the real message.
  std::string message;
};
// Must return void, as ASSERT_FALSE returns from the function it stands in. A case that is
// accepted against expectation therefore ends the loop, and the cases after it don't run; a failed
// EXPECT lets them go on.
template <class Check>
void ExpectEach(std::span<const CheckCase> cases, Check check) {
  for (const CheckCase& c : cases) {
    const auto checked = check(c.records);
    // The error is streamed only when the check failed, so error() is not read from a good result.
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_NE(checked.error().message.find(c.message), std::string::npos) << c.what << ": " << checked.error().message;
    }
  }
}

// The generator's checks of the class rows' references, one case per fault.
TEST(ReferenceCheck, RefusesRowsThatReferToNothingOrToNonGetters) {
  constexpr u32 kGetterA = 0x82100000, kGetterB = 0x82100010, kBody = 0x82100020, kCast = 0x82100030;
  // All four are bound with the same kind, so a binding doesn't tell a getter from a plain body.
  // What makes kGetterA a getter is a kGetter record with it as the row, which is why the cases
  // below put `a` or `b` in their records.
  const std::vector<ResolvedBinding> bindings = {
      {kGetterA, 0, nullptr, "a", "getter a", BindingKind::kBody},
      {kGetterB, 0, nullptr, "b", "getter b", BindingKind::kBody},
      {kBody, 0, nullptr, "c", "plain body", BindingKind::kBody},
      {kCast, 0, nullptr, "d", "cast", BindingKind::kBody},
  };
  // Two getters that differ in both cache global and id, so they pass together. The last two cases
  // each replace `b` by a getter that repeats just one of a's values, so that each fault shows
  // alone.
  const ReferenceRecord a = Getter(kGetterA, 0x82400000, 7);
  const ReferenceRecord b = Getter(kGetterB, 0x82400004, 8);
  // In the sound rows, a parent getter of 0 stands for no parent and is accepted. A declaration is
  // a record whose row and target are the same address: kDeclared lets 82300000 be called as a
  // creator, but only kDeclaredGetter lets an address serve as a parent or type getter.
  const CheckCase cases[] = {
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
  };
  // The declarations argument is left out, so what counts as declared comes from the records
  // alone.
  ExpectEach(cases, [&](std::span<const ReferenceRecord> records) { return CheckReferences(bindings, records); });
}

TEST(ReferenceCheck, ReportsEveryFault) {
  // Two rows with one fault each; with no bindings and no declarations, neither target can be
  // resolved.
  const std::vector<ReferenceRecord> records = {Ref(0x82100000, ReferenceKind::kCopy, 0x82300000, "assignment"),
                                                Ref(0x82100010, ReferenceKind::kBase, 0x82300010, "base visit")};
  const auto checked = CheckReferences({}, records);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("82300000 as its assignment"), std::string::npos);
  // The leading newline shows that the second fault starts a line of its own after the first,
  // instead of replacing it.
  EXPECT_NE(checked.error().message.find("\nrow 82100010 calls 82300010 as its base visit"), std::string::npos);
}

// A declaration says what an address is; a call lands only where something
// is bound. Each unbound call is named with its row's body and place and
// with how the routine is declared.
TEST(ReferenceCheck, RowCallsLandOnlyOnBoundRoutines) {
  constexpr u32 kRow = 0x82100040, kCopy = 0x82100050, kTitle = 0x82000A0C;
  static const BindingRecord kRowBody = {kRow, BindingKind::kBody, {}, 0, 40, nullptr, "row", "CopyRow<0x82100040>",
                                         "../../guest/area/rows.cpp", nullptr, nullptr};
  // kCopy has no binding record, so its row is named as "82100050 (copy)" without a file and line.
  // A row that isn't bound at all, such as 82100060 below, appears as a bare address.
  const std::vector<ResolvedBinding> bindings = {
      {kRow, 0, nullptr, "row", "CopyRow<0x82100040>", BindingKind::kBody, &kRowBody},
      {kCopy, 0, nullptr, "copy", "copy", BindingKind::kBody},
  };
  // Declarations on their own are no calls: the first case holds all three and passes although
  // nothing binds their addresses.
  const ReferenceRecord neighbour = Ref(0x82300000, ReferenceKind::kDeclared, 0x82300000, "neighbour's routine");
  const ReferenceRecord platform = Ref(0x822DE328, ReferenceKind::kDeclared, 0x822DE328, "platform routine");
  const ReferenceRecord title = Ref(kTitle, ReferenceKind::kDeclared, kTitle, "title data");
  // A target of 0 is no call either, which is why the "checked cast" record passes. The refused
  // cases differ in how the target is declared: with a declaration its wording follows the address
  // in brackets, while the undeclared constructor gets the advice to bind a body.
  const CheckCase cases[] = {
      {"bound calls, declarations alone and title data read by no call",
       {neighbour, platform, title, Ref(kRow, ReferenceKind::kCopy, kCopy, "member copy"),
        Ref(kRow, ReferenceKind::kRoutine, 0, "checked cast"), Getter(kRow, 0x82400000, 9)},
       ""},
      {"a declared neighbour's routine that nothing binds",
       {neighbour, Ref(kRow, ReferenceKind::kCopy, 0x82300000, "member copy")},
       "row 82100040 (CopyRow<0x82100040> at guest/area/rows.cpp:40) calls 82300000 (declared as neighbour's routine) "
       "as its member copy, which nothing binds"},
      {"a platform routine that nothing binds, called by a row bound nowhere",
       {platform, Ref(0x82100060, ReferenceKind::kRoutine, 0x822DE328, "free routine")},
       "row 82100060 calls 822DE328 (declared as platform routine) as its free routine, which nothing binds"},
      {"a getter declared by hand that nothing binds",
       {Ref(0x82300040, ReferenceKind::kDeclaredGetter, 0x82300040, "type getter"),
        Ref(kRow, ReferenceKind::kGetterTarget, 0x82300040, "type getter")},
       "calls 82300040 (declared as type getter) as its type getter, which nothing binds"},
      {"a constructor declared nowhere",
       {Ref(kRow, ReferenceKind::kConstructor, 0x82300080, "constructor")},
       "row 82100040 (CopyRow<0x82100040> at guest/area/rows.cpp:40) calls 82300080 as its constructor, which "
       "nothing binds: bind its body, or a least form"},
  };
  ExpectEach(cases, [&](std::span<const ReferenceRecord> records) { return CheckRowCallsBound(bindings, records); });
  // Every unbound call is listed, each row's call of one routine once.
  const std::vector<ReferenceRecord> two = {Ref(kRow, ReferenceKind::kCopy, 0x82300000, "member copy"),
                                            Ref(kRow, ReferenceKind::kCopy, 0x82300000, "member copy"),
                                            Ref(kCopy, ReferenceKind::kBase, 0x82300010, "base assignment")};
  const auto checked = CheckRowCallsBound(bindings, two);
  ASSERT_FALSE(checked);
  // Two faults make two lines and so one newline. Were the repeated call listed twice, there would
  // be two newlines.
  EXPECT_EQ(std::count(checked.error().message.begin(), checked.error().message.end(), '\n'), 1)
      << checked.error().message;
  EXPECT_NE(checked.error().message.find("\nrow 82100050 (copy) calls 82300010 as its base assignment"), std::string::npos)
      << checked.error().message;
}

// Title data declared with GUEST_TITLE_DATA needs no reference declaration
// beside it; a routine's declaration is no stand-in for its binding.
TEST(ReferenceCheck, DeclaredTitleDataCountsAsDeclared) {
  // The first record refers to title data and the second to a routine, so passing a span of length
  // 1 tests the title data alone.
  const std::vector<ReferenceRecord> records = {Ref(0x82100000, ReferenceKind::kRoutine, 0x82000A0C, "default"),
                                                Ref(0x82100000, ReferenceKind::kCreator, 0x82300000, "creator")};
  // Both targets are declared here, but with different kinds, and only the kTitleData entry
  // settles its reference.
  const std::vector<DeclarationRecord> declarations = {
      {0x82000A0C, 3, DeclarationKind::kTitleData, {}, "kZero", "guest/area/title_data.h", nullptr},
      {0x82300000, 4, DeclarationKind::kRoutine, {}, "Create", "guest/area/routines.h", "u32()"}};
  // The same single record is refused without the declarations and accepted with them, so the
  // declaration is what makes the difference.
  EXPECT_FALSE(CheckReferences({}, {records.data(), 1}));
  EXPECT_TRUE(CheckReferences({}, {records.data(), 1}, declarations));
  const auto checked = CheckReferences({}, records, declarations);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("calls 82300000 as its creator, which nothing binds"), std::string::npos)
      << checked.error().message;
  // The message must not mention the title data: only the creator's line is left once the
  // declarations are passed.
  EXPECT_EQ(checked.error().message.find("82000A0C"), std::string::npos) << checked.error().message;
}

// Rows over a table refer to the routines their members' kinds need.
GUEST_MEMBER_TABLE(kListTable, {.size = 24, .members = {{{12, members::Kind::kObjectList},
                                                         {20, members::Kind::kElementSlot}}}});
// These two rows exist for their reference records, which the last test finds by the addresses
// 82100100 and 82100110. The list needs one routine and the element slot another, so each row
// should refer to two.
GUEST_MEMBER_ASSIGN(0x82100100, kListTable, {});
GUEST_MEMBER_DESTRUCTOR(0x82100110, kListTable, {});

TEST(ReferenceCheck, MemberRowsReferToTheRoutinesOfTheirKinds) {
  std::vector<std::pair<u32, u32>> uses;
  // The linked records cover whatever else is in the binary, so they are filtered by row. Records
  // with target 0 name no routine and are skipped.
  for (const ReferenceRecord& r : LinkedReferences()) {
    if ((r.row == 0x82100100 || r.row == 0x82100110) && r.target != 0) uses.emplace_back(r.row, r.target);
  }
  std::sort(uses.begin(), uses.end());  // the linker orders the section
  // Pairs sort by row and then by target address, so within a row the expected routines must be
  // listed by ascending address, not in member order. The comparison also fails on a routine
  // referred to twice.
  EXPECT_EQ(uses, (std::vector<std::pair<u32, u32>>{{0x82100100, AddressOf(::corvale::guest::objects::routine::OwnedPtrAssign)},
                                                    {0x82100100, AddressOf(::corvale::guest::script::routine::AssignObjectList)},
                                                    {0x82100110, AddressOf(::corvale::guest::core::routine::OwnedPtrReset)},
                                                    {0x82100110, AddressOf(::corvale::guest::script::routine::DeleteObjectList)}}));
  // Here nothing binds them: the generator would stop.
  const auto checked = CheckReferences({}, LinkedReferences());
  ASSERT_FALSE(checked);
  // 82174E30 is the address of AssignObjectList, the routine that the list member at offset 12
  // needs.
  EXPECT_NE(checked.error().message.find("row 82100100 calls 82174E30 as its list assignment"), std::string::npos);
}

}  // namespace
}  // namespace corvale::guest
