// The member walks of the small op classes: each class's members reported
// in address order through a recording callback, borrowed and empty
// members passed by, and the walk without a callback.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

constexpr u32 kElementVtable = 0x82007F40;

class OpMemberWalksTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    const u32 visit = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("e{} from {:X}", g.Read<u32>(c.r3.u32 + testing::kLeafValue), c.r5.u32));
    }).address();
    env.PutTitleVtable(kElementVtable, {script::testing::kLeafGetType, 0, 0, 0, 0, 0, 0, 0, 0,
                                        script::testing::kLeafDelete, 0, visit, 0, 0, 0, 0, 0, 0, 0, 0,
                                        AddressOf(guest::script::routine::ElementGetNext)});
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("callback {:X} {:X}", c.r3.u32, c.r4.u32));
    }).address();
  }
  u32 Element(u32 value) {
    const u32 e = NewLeaf(value, heap);
    g.Write<u32>(e, kElementVtable);
    return e;
  }
  // A zeroed op with its slots empty and its lists owned by it.
  u32 Op(u32 size, const std::vector<u32>& slots, const std::vector<u32>& lists) {
    const u32 op = NewOp(size, 0x82007F80, {});
    for (const u32 at : slots) g.Write<u32>(op + at, op | 1);
    for (const u32 at : lists) g.Write<u32>(op + at + 4, op);
    return op;
  }
  u32 callback = 0;
};

TEST_F(OpMemberWalksTest, EachClassWalksItsOwnedMembersInAddressOrder) {
  struct Case {
    const char* name;
    u32 visit, size;
    std::vector<u32> slots;  // owned members, in address order
    std::vector<u32> lists;  // object lists, after the slots
  };
  const std::vector<Case> cases = {
      {"IfOp", 0x821ACC58, 32, {12}, {16, 24}},
      {"Class479", 0x821AB770, 36, {20, 24, 28, 32}, {}},
      {"Class178", 0x821AD508, 56, {20, 36, 48, 52}, {}},
      {"Class394", 0x821ADB20, 20, {16}, {}},
      {"Class499", 0x821ADE08, 24, {20}, {}},
      {"Class385", 0x821AE120, 28, {16, 20, 24}, {}},
      {"Class291", 0x821AE480, 44, {20, 24, 28, 32, 36, 40}, {}},
      {"Class423", 0x821B1610, 32, {16, 20, 24, 28}, {}},
      {"Class312", 0x821B2078, 20, {12, 16}, {}},
      {"Class971FC82D", 0x821B3498, 40, {12, 16, 24, 28, 32}, {}},
      {"Class465", 0x821B76E0, 24, {12}, {16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u32> owned;
    const u32 op = Op(c.size, c.slots, c.lists);
    const u32 empty = Op(c.size, c.slots, c.lists);
    std::vector<std::string> expected;
    for (const u32 at : c.slots) {
      g.Write<u32>(op + at, Element(at));
      expected.push_back(fmt::format("e{} from {:X}", at, op));
    }
    for (const u32 at : c.lists) {
      const u32 first = Element(at), second = Element(at + 1);
      g.Write<u32>(first + 8, second);
      g.Write<u32>(op + at, first);
      expected.push_back(fmt::format("e{} from {:X}", at, op));
      expected.push_back(fmt::format("e{} from {:X}", at + 1, op));
    }
    log.events.clear();
    env.Call(c.visit, op, 0u, 0x7777u, 0u, 0u, 0u);
    EXPECT_EQ(log.events, expected) << "without a callback every member is still entered";
    expected.insert(expected.begin(), fmt::format("callback 7777 {:X}", op));
    log.events.clear();
    env.Call(c.visit, op, 0u, 0x7777u, callback, 0u, 0u);
    EXPECT_EQ(log.events, expected);

    // Borrowed members (bit 0 set) are passed by: the callback sees the op.
    g.Write<u32>(op + c.slots.front(), g.Read<u32>(op + c.slots.front()) | 1);
    log.events.clear();
    env.Call(c.visit, op, 0u, 0x7777u, callback, 0u, 0u);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(log.events, expected);
    log.events.clear();
    env.Call(c.visit, empty, 0u, 0x7777u, callback, 0u, 0u);
    EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 7777 {:X}", empty)}));
  }
}

// Walks over handles and pointer arrays beside owned members: a handle is
// followed while its object's own handle word names it, an array's null
// elements are passed by, and Class208 (a node without a flag word) starts
// at +8.
TEST_F(OpMemberWalksTest, HandlesAndArraysAreWalkedInAddressOrderAndStaleHandlesPassedBy) {
  enum Kind { kSlot, kHandle, kArray };
  struct Member {
    u32 at;
    Kind kind;
  };
  struct Case {
    const char* name;
    u32 visit, size;
    std::vector<Member> members;  // in walk order
  };
  const std::vector<Case> cases = {
      {"Class115", 0x821ACFF0, 28, {{12, kHandle}, {16, kArray}, {24, kSlot}}},
      {"Class362", 0x821B0078, 52, {{16, kHandle}, {20, kHandle}, {32, kSlot}, {36, kArray}, {44, kSlot}, {48, kSlot}}},
      {"Class338", 0x821B0D78, 100,
       {{52, kSlot}, {64, kHandle}, {68, kHandle}, {80, kSlot}, {84, kSlot}, {88, kSlot}, {92, kSlot}, {96, kSlot}}},
      {"Class201", 0x821B2470, 32, {{12, kHandle}, {20, kArray}, {28, kSlot}}},
      {"Class208", 0x821B2FB8, 16, {{8, kArray}}},
  };
  u32 next_handle = 0x00210040;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 op = Op(c.size, {}, {});
    std::vector<std::string> live, fresh;
    std::vector<u32> handled;
    for (const Member& m : c.members) {
      const u32 value = m.at;
      switch (m.kind) {
        case kSlot:
          g.Write<u32>(op + m.at, Element(value));
          live.push_back(fmt::format("e{} from {:X}", value, op));
          fresh.push_back(live.back());
          break;
        case kHandle: {
          // An object with room for its own handle word at +68.
          const u32 e = env.Alloc(80), handle = next_handle++;
          for (u32 b = 0; b < 80; b += 4) g.Write<u32>(e + b, 0);
          g.Write<u32>(e, kElementVtable);
          g.Write<u32>(e + testing::kLeafValue, value);
          g.Write<u32>(e + 68, handle);
          g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), e);
          g.Write<u32>(op + m.at, handle);
          handled.push_back(e);
          live.push_back(fmt::format("e{} from {:X}", value, op));
          break;
        }
        case kArray:
          g.Write<u32>(op + m.at + 4, op);
          env.Call(AddressOf(guest::core::routine::ResizeOwnedPtrArray), op + m.at, 3u);
          for (const u32 i : {0u, 2u}) {
            g.Write<u32>(g.Read<u32>(op + m.at) + 4 * i, Element(value + i));
            live.push_back(fmt::format("e{} from {:X}", value + i, op));
            fresh.push_back(live.back());
          }
          break;
      }
    }
    live.insert(live.begin(), fmt::format("callback 7777 {:X}", op));
    fresh.insert(fresh.begin(), live.front());
    log.events.clear();
    env.Call(c.visit, op, 0u, 0x7777u, callback, 0u, 0u);
    EXPECT_EQ(log.events, live);
    // Handles whose object now answers to another handle resolve to nothing.
    for (const u32 e : handled) g.Write<u32>(e + 68, g.Read<u32>(e + 68) + 0x10000);
    log.events.clear();
    env.Call(c.visit, op, 0u, 0x7777u, callback, 0u, 0u);
    EXPECT_EQ(log.events, fresh);
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
