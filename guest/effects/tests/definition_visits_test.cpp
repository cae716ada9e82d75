// The member visits of the definition classes that refer to other objects
// by handle: Class64's reference list, Class69's three lists, Class77's list
// and Class761's one referenced object. Matches are reported and not
// entered, a null callback neither reports nor enters them, stale handles
// are passed by, a cycle ends at the nesting cap, and Class761 (no flag
// word) is never marked.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "guest/effects/tests/visit_test_objects.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kCategory = 0x00400000;
constexpr u32 kCookie = 0xC00C1E;

struct Visitor {
  const char* name;
  u32 visit;
  std::vector<u32> lists;  // offsets of the handle lists; empty: one handle at +12
};
const Visitor kListVisitors[] = {
    {"Class64", 0x82127E50, {92}},
    {"Class69", 0x82126AA8, {88, 92, 96}},
    {"Class77", 0x8212AC20, {108}},
};
constexpr u32 kClass761Visit = 0x8212CE70;

class DefinitionVisitsTest : public testing::VisitTest {
 protected:
  void List(u32 object, u32 offset, std::vector<u32> handles) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(handles.size()));
    g.Write<u32>(block, static_cast<u32>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), handles[i]);
    g.Write<u32>(object + offset, handles.empty() ? 0 : block + 4);
  }
  // The handles spread over the visitor's lists in order, the last list
  // taking the rest.
  void Members(const Visitor& v, u32 object, std::vector<u32> handles) {
    for (size_t l = 0; l < v.lists.size(); ++l) {
      const bool last = l + 1 == v.lists.size();
      const size_t take = last ? handles.size() : std::min<size_t>(2, handles.size());
      List(object, v.lists[l], std::vector<u32>(handles.begin(), handles.begin() + static_cast<long>(take)));
      handles.erase(handles.begin(), handles.begin() + static_cast<long>(take));
    }
  }
  void Visit(u32 object, bool with_callback = true) {
    env.Call(g.Read<u32>(g.Read<u32>(object) + 44), object, kCategory, 0u, with_callback ? callback->address() : 0u, kCookie,
             0u);
  }
};

TEST_F(DefinitionVisitsTest, ListMembersAreReportedWhenTheyMatchAndEnteredOtherwise) {
  for (const Visitor& v : kListVisitors) {
    SCOPED_TRACE(v.name);
    reports.clear();
    const u32 root = Object(v.visit, 0, true);
    const u32 match = Object(v.visit, kCategory, true);   // reported, not entered
    const u32 hidden = Object(v.visit, kCategory, true);  // a member of `match`
    const u32 plain = Object(v.visit, kCategory, false);  // not a SharedBase: entered
    const u32 inner = Object(v.visit, kCategory, true);   // a member of `plain`
    const u32 other = Object(v.visit, 0x00100000, true);  // another category: entered
    const u32 stale = Object(v.visit, kCategory, true);
    Members(v, root, {HandleOf(match), 0, HandleOf(stale) ^ 0x00FF0000, HandleOf(plain), HandleOf(other)});
    Members(v, match, {HandleOf(hidden)});
    Members(v, plain, {HandleOf(inner)});
    Members(v, other, {});
    Visit(root);
    const std::vector<std::tuple<u32, u32, u32>> want = {{0, root, kCookie},    {root, match, kCookie},
                                                         {root, plain, kCookie}, {plain, inner, kCookie},
                                                         {root, other, kCookie}};
    EXPECT_EQ(reports, want);
    EXPECT_NE(g.Read<u32>(root + 56) & kCategory, 0u);  // the self report marks an object with a handle

    // A null callback neither reports nor enters a match; others are still
    // entered (and so marked).
    reports.clear();
    g.Write<u32>(other + 56, 0x00100000);
    g.Write<u32>(inner + 56, 0);
    g.Write<u32>(hidden + 56, 0);
    Visit(root, false);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(g.Read<u32>(hidden + 56), 0u);  // behind a match: never entered
    EXPECT_EQ(g.Read<u32>(inner + 56), kCategory);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(DefinitionVisitsTest, ACycleEndsAtTheNestingCap) {
  for (const Visitor& v : kListVisitors) {
    SCOPED_TRACE(v.name);
    reports.clear();
    const u32 a = Object(v.visit, 0, false), b = Object(kClass761Visit, 0, false);
    Members(v, a, {HandleOf(b)});
    g.Write<u32>(b + 12, HandleOf(a));
    Visit(a);
    EXPECT_GT(reports.size(), 1000u);
    EXPECT_LT(reports.size(), 2100u);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(DefinitionVisitsTest, Class761ReportsItselfUnmarkedAndFollowsItsOneHandle) {
  const u32 object = Object(kClass761Visit, 0, false);
  const u32 match = Object(kClass761Visit, kCategory, true);
  const u32 other = Object(kClass761Visit, 0, true);
  g.Write<u32>(match + 12, 0);
  g.Write<u32>(other + 12, 0);
  const u32 parent = 0x0BADCAFE;
  const auto visit = [&](bool with_callback) {
    env.Call(kClass761Visit, object, kCategory, parent, with_callback ? callback->address() : 0u, kCookie, 0u);
  };
  g.Write<u32>(object + 12, HandleOf(match));
  visit(true);
  EXPECT_EQ(reports, (std::vector<std::tuple<u32, u32, u32>>{{parent, object, kCookie}, {object, match, kCookie}}));
  EXPECT_EQ(g.Read<u32>(object + 56), 0u);  // no flag word to mark
  reports.clear();
  g.Write<u32>(object + 12, HandleOf(other));
  visit(true);
  EXPECT_EQ(reports, (std::vector<std::tuple<u32, u32, u32>>{{parent, object, kCookie}, {object, other, kCookie}}));
  reports.clear();
  g.Write<u32>(object + 12, HandleOf(match) ^ 0x00020000);  // stale
  visit(true);
  EXPECT_EQ(reports, (std::vector<std::tuple<u32, u32, u32>>{{parent, object, kCookie}}));
  reports.clear();
  g.Write<u32>(object + 12, HandleOf(match));
  visit(false);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
