// The key table's member visit over a synthetic table whose members record
// their visits.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/members.h"
#include "guest/script/keys/key_tables.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kMark = 0x00100000;

class KeyTableVisitTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
    callback = &env.AddFake("callback");
    callback->Does([this](PPCContext& c, u8*) { log.push_back("report " + Name(c.r3.u32) + ">" + Name(c.r4.u32)); });
    member = &env.AddFake("member visit");
    member->Does([this](PPCContext& c, u8*) { log.push_back("enter " + Name(c.r3.u32)); });
    table_visit = &env.AddFake("table visit");
    table_visit->Does([this](PPCContext& c, u8*) {
      log.push_back("enter " + Name(c.r3.u32));
      keys::KeyTableVisitMembers(g, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32);
    });
    // A member that visits back into the table that names it.
    back = &env.AddFake("visits back");
    back->Does([this](PPCContext& c, u8*) {
      log.push_back("enter " + Name(c.r3.u32));
      members::VisitTarget(g, c.r3.u32, table, {c.r4.u32, c.r6.u32, c.r7.u32, c.r8.u32});
    });
    table = Named("T", table_visit);
    names[0] = "0";
  }
  u32 Named(const std::string& name, FakeFunction* visit) {
    const u32 o = Object({{11, visit}});
    names[o] = name;
    return o;
  }
  std::string Name(u32 o) const {
    const auto it = names.find(o);
    return it != names.end() ? it->second : "?";
  }
  void Walk(u32 mask, bool with_callback = true) {
    log.clear();
    keys::KeyTableVisitMembers(g, table, mask, 0, with_callback ? callback->address() : 0, 0, 0);
  }
  FakeFunction *callback = nullptr, *member = nullptr, *table_visit = nullptr, *back = nullptr;
  std::map<u32, std::string> names;
  std::vector<std::string> log;
  u32 table = 0;
};

TEST_F(KeyTableVisitTest, MembersAreVisitedInOffsetOrderAfterTheHandlesAt96And88) {
  Live(table, 100);
  u32 slot = 101;
  const auto live = [&](const std::string& name) { return Live(Named(name, member), slot++); };
  const u32 stale = live("stale") + 0x20000;
  g.Write<u32>(table + 96, live("h96"));
  g.Write<u32>(table + 88, live("h88"));
  g.Write<u32>(table + 124, stale);
  g.Write<u32>(table + 100, Counted({0, Named("p100", member)}));
  g.Write<u32>(table + 108, Counted({Named("p108", member)}));
  g.Write<u32>(table + 116, Counted({Named("p116", member)}));
  g.Write<u32>(table + 132, Counted({Named("p132", member)}));
  g.Write<u32>(table + 140, Counted({Named("p140", member)}));
  g.Write<u32>(table + 152, Counted({Named("p152", member)}));
  g.Write<u32>(table + 160, Counted({0, Named("p160", member)}));
  // A handle array whose count word carries the top bit is walked with the
  // bits cleared; a pointer array with that count word yields nothing.
  g.Write<u32>(table + 168, Counted({live("w168"), stale}, 0x80000000));
  g.Write<u32>(table + 172, Counted({live("w172")}));
  const u32 signed_pointers = Counted({Named("never", member)}, 0x80000000);
  g.Write<u32>(table + 176, Counted({live("pair"), 9, stale, 9}));
  g.Write<u32>(g.Read<u32>(table + 176) - 4, 2);
  g.Write<u32>(table + 180, Counted({0, Counted({live("d0"), stale, live("d1")})}));
  const std::vector<std::string> order = {"report 0>T",  "enter h96",  "enter h88",  "enter p100", "enter p108",
                                          "enter p116", "enter p132", "enter p140", "enter p152", "enter p160",
                                          "enter w168", "enter w172", "enter pair", "enter d0",   "enter d1"};
  Walk(0);
  EXPECT_EQ(log, order);
  EXPECT_EQ(g.Read<u32>(table + 56), 0u) << "mask 0 marks nothing";
  g.Write<u32>(table + 108, signed_pointers);
  Walk(0, false);
  EXPECT_EQ(std::count(log.begin(), log.end(), "enter never"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "enter p108"), 0);
}

TEST_F(KeyTableVisitTest, MarksStopAThirdMeetingAndAnUnregisteredTableIsNotMarked) {
  const u32 h = Named("H", back);
  g.Write<u32>(table + 100, Counted({h}));
  // Unregistered: reported, not marked, so the way back enters it again
  // until the visit's nesting cap ends the cycle.
  Walk(kMark);
  EXPECT_EQ(g.Read<u32>(table + 56), 0u);
  EXPECT_GT(std::count(log.begin(), log.end(), "enter T"), 100);
  // Registered: the first walk marks the table, and H's way back reports it
  // in place of entering it.
  Live(table, 120);
  Walk(kMark);
  EXPECT_EQ(g.Read<u32>(table + 56) & 0xFFF00000, kMark);
  EXPECT_EQ(log, (std::vector<std::string>{"report 0>T", "enter H", "report H>T"}));
  // Mask 0 marks nothing: the cycle is ended by the nesting cap.
  g.Write<u32>(table + 56, 0);
  Walk(0);
  EXPECT_EQ(g.Read<u32>(table + 56), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "enter T"), std::count(log.begin(), log.end(), "enter H"));
  EXPECT_GT(std::count(log.begin(), log.end(), "enter T"), 100);
}

}  // namespace
}  // namespace corvale::guest::script
