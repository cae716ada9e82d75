// The largest value among an element's active targets, over a handle table
// in guest memory: the condition test at its address answers per object and
// the value's least form notes what it is asked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/active_targets.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kContext = 0xC0;
constexpr float kDefault = 0.5f;

class ActiveTargetsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.FakeAt(AddressOf(guest::script::routine::EvaluateConditionA)).Does([this](PPCContext& c, u8*) {
      asked.push_back(fmt::format("condition {:X} {:X}", c.r3.u32, c.r4.u32));
      c.r3.u64 = passes.at(c.r3.u32) ? 1 : 0;
    });
    active_target_value_calls = &asked;
  }
  void TearDown() override { active_target_value_calls = nullptr; }
  // A live object under handle slot `slot`, passing its condition or not.
  u32 Live(u32 slot, bool pass, u32* object_out = nullptr) {
    const u32 object = env.Alloc(96), handle = 0x00010000 | slot;
    g.Write<u32>(object + members::kObjectHandleOffset, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    passes[object] = pass;
    if (object_out != nullptr) *object_out = object;
    return handle;
  }
  // An element whose +92 holds these handles (no array at all for `array`
  // false).
  u32 Element(const std::vector<u32>& handles, bool array = true) {
    const u32 element = env.Alloc(96);
    u32 data = 0;
    if (array) {
      data = env.Alloc(4 + 4 * static_cast<u32>(handles.size()) + 4) + 4;
      g.Write<u32>(data - 4, static_cast<u32>(handles.size()));
      for (size_t i = 0; i < handles.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), handles[i]);
    }
    g.Write<u32>(element + kActiveTargetHandlesOffset, data);
    return element;
  }

  std::map<u32, bool> passes;
  std::vector<std::string> asked;
};

// Each live target is asked its condition with the context, in order; only
// those that pass are asked their value. The floor and the values are the
// least forms' stand-in, the title's default float, so the floor stands.
TEST_F(ActiveTargetsTest, OnlyLiveTargetsAreTestedAndOnlyPassingOnesValued) {
  u32 a = 0, refused = 0, b = 0, stale_object = 0;
  const u32 first = Live(1, true, &a), no = Live(2, false, &refused), second = Live(3, true, &b);
  // A stale handle (its slot now holds another object) and one whose slot is empty.
  const u32 stale = (Live(7, true, &stale_object) & 0xFFFF) | 0x00020000;
  const u32 empty = 0x00010000 | 9;
  EXPECT_EQ(MaxOfActiveTargets(g, Element({stale, first, empty, 0, no, second}), kContext), kDefault);
  EXPECT_EQ(asked, (std::vector<std::string>{fmt::format("condition {:X} C0", a), fmt::format("value {:X} C0", a),
                                             fmt::format("condition {:X} C0", refused), fmt::format("condition {:X} C0", b),
                                             fmt::format("value {:X} C0", b)}));
  asked.clear();
  EXPECT_EQ(MaxOfActiveTargets(g, Element({}, false), kContext), kDefault) << "no array";
  EXPECT_EQ(MaxOfActiveTargets(g, Element({}), kContext), kDefault) << "no handles";
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace corvale::guest::script
