// The largest value among an element's active targets, over a handle table
// in guest memory and host queries that note what they are asked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/active_targets.h"

namespace corvale::guest::script {
namespace {

// The queries' view of the targets: each object's condition and value.
struct Target {
  bool passes;
  float value;
};
std::map<u32, Target>* g_targets = nullptr;
std::vector<u32>* g_asked = nullptr;

bool Condition(Guest&, u32 object, u32 context) {
  EXPECT_EQ(context, 0xC0u);
  g_asked->push_back(object);
  return g_targets->at(object).passes;
}
float Value(Guest&, u32 object, u32) { return g_targets->at(object).value; }

class ActiveTargetsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    g_targets = &targets;
    g_asked = &asked;
  }
  void TearDown() override {
    g_targets = nullptr;
    g_asked = nullptr;
  }
  // A live object under handle slot `slot`.
  u32 Live(u32 slot, Target t) {
    const u32 object = env.Alloc(96), handle = 0x00010000 | slot;
    g.Write<u32>(object + members::kObjectHandleOffset, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    targets[object] = t;
    return handle;
  }
  // An element whose +92 holds these handles (no array at all for nullopt).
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

  static constexpr TargetQueries kQueries{.floor = 0.5f, .condition = Condition, .value = Value};
  std::map<u32, Target> targets;
  std::vector<u32> asked;
};

TEST_F(ActiveTargetsTest, TheBestPassingValueAboveTheFloorElseTheFloor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const u32 high = Live(1, {true, 3.0f}), low = Live(2, {true, 0.25f}), at_floor = Live(3, {true, 0.5f});
  const u32 refused = Live(4, {false, 9.0f}), not_a_number = Live(5, {true, nan}), mid = Live(6, {true, 2.0f});
  // A stale handle (its slot now holds another object) and one whose slot is empty.
  const u32 stale = (Live(7, {true, 8.0f}) & 0xFFFF) | 0x00020000;
  const u32 empty = 0x00010000 | 9;
  const struct {
    const char* name;
    std::vector<u32> handles;
    bool array;
    float expected;
  } cases[] = {
      {"no array", {}, false, 0.5f},
      {"no handles", {}, true, 0.5f},
      {"the best of several", {low, high, mid}, true, 3.0f},
      {"equal to the floor", {at_floor}, true, 0.5f},
      {"below the floor", {low}, true, 0.5f},
      {"a refused target does not count", {refused, mid}, true, 2.0f},
      {"NaN never replaces", {not_a_number}, true, 0.5f},
      {"NaN before a value", {not_a_number, mid}, true, 2.0f},
      {"stale and empty handles are skipped", {stale, empty, 0, low}, true, 0.5f},
  };
  for (const auto& c : cases) {
    asked.clear();
    const float got = MaxOfActiveTargets(g, Element(c.handles, c.array), 0xC0, kQueries);
    EXPECT_EQ(got, c.expected) << c.name;
    for (const u32 object : asked) EXPECT_NE(object, 0u) << c.name << ": the condition is asked about objects only";
  }
  asked.clear();
  MaxOfActiveTargets(g, Element({stale, empty, 0, mid}), 0xC0, kQueries);
  EXPECT_EQ(asked.size(), 1u) << "only the live handle reaches the condition";
}

}  // namespace
}  // namespace corvale::guest::script
