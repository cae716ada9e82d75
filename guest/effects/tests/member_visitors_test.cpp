#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "guest/effects/tests/visit_test_objects.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kVisitHandles = 0x82124EB0;
constexpr u32 kVisitPairs = 0x82125110;
constexpr u32 kCategory = 0x00400000;  // a category bit of the flag word and the mask

// Objects with a member array of handles at +88, their slot 11 the visitor
// under test, registered in the handle table; the SharedBase cast is a fake
// that accepts the objects of a set.
class MemberVisitorsTest : public testing::VisitTest {
 protected:
  // Sets the member array of `object` to the given handles (stride 4 or 8).
  void Members(u32 object, std::vector<u32> handles, u32 stride) {
    const u32 block = env.Alloc(4 + stride * static_cast<u32>(handles.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) g.Write<u32>(block + 4 + stride * static_cast<u32>(i), handles[i]);
    g.Write<u32>(object + 88, handles.empty() ? 0 : block + 4);
  }
  void Visit(u32 object, u32 with_callback = 1) {
    env.Call(g.Read<u32>(g.Read<u32>(object) + 44), object, kCategory, 0u, with_callback ? callback->address() : 0u, 0xC00C1Eu,
             0u);
  }
};

TEST_F(MemberVisitorsTest, MatchingMembersAreReportedAndOthersEntered) {
  for (const auto& [visitor, stride] : {std::pair{kVisitHandles, 4u}, std::pair{kVisitPairs, 8u}}) {
    SCOPED_TRACE(stride);
    reports.clear();
    const u32 root = Object(visitor, 0, true);
    const u32 match = Object(visitor, kCategory, true);             // reported, not entered
    const u32 hidden = Object(visitor, kCategory, true);            // a member of `match`
    const u32 plain = Object(visitor, kCategory, false);            // not a SharedBase: entered
    const u32 inner = Object(visitor, kCategory, true);             // a member of `plain`
    const u32 other = Object(visitor, 0x00100000, true);            // another category: entered
    const u32 stale = Object(visitor, kCategory, true);
    const u32 stale_handle = HandleOf(stale) ^ 0x00FF0000;          // no longer its handle
    Members(root, {HandleOf(match), 0, stale_handle, HandleOf(plain), HandleOf(other)}, stride);
    Members(match, {HandleOf(hidden)}, stride);
    Members(plain, {HandleOf(inner)}, stride);
    Visit(root);
    const std::vector<std::tuple<u32, u32, u32>> want = {
        {0, root, 0xC00C1E},  {root, match, 0xC00C1E},  {root, plain, 0xC00C1E},
        {plain, inner, 0xC00C1E}, {root, other, 0xC00C1E}};
    EXPECT_EQ(reports, want);
    // The self reports marked the objects with their own handles.
    EXPECT_NE(g.Read<u32>(root + 56) & kCategory, 0u);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(MemberVisitorsTest, NullCallbackNeitherReportsNorEntersMatches) {
  const u32 root = Object(kVisitHandles, 0, true);
  const u32 match = Object(kVisitHandles, kCategory, true);
  const u32 hidden = Object(kVisitHandles, 0, false);
  Members(root, {HandleOf(match)}, 4);
  Members(match, {HandleOf(hidden)}, 4);
  Visit(root, 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(g.Read<u32>(hidden + 56), 0u);  // never entered, so never marked
  const u32 lone = Object(kVisitPairs, 0, true);
  Visit(lone);  // no member array: only the self report
  EXPECT_EQ(reports, (std::vector<std::tuple<u32, u32, u32>>{{0, lone, 0xC00C1E}}));
}

TEST_F(MemberVisitorsTest, ACycleOfUnmarkedObjectsEndsAtTheNestingCap) {
  const u32 a = Object(kVisitHandles, 0, false), b = Object(kVisitPairs, 0, false);
  Members(a, {HandleOf(b)}, 4);
  Members(b, {HandleOf(a)}, 8);
  Visit(a);
  EXPECT_GT(reports.size(), 1000u);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
