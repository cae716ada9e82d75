#pragma once

// The object command tests' world with classes: on top of the object
// fixture, a tick rate of 60, the title's -1 constant at a test value, and
// type descriptors that stand in as tokens, each object being of the types
// a test gives it.
#include <map>
#include <set>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/commands/tests/object_fixture.h"

namespace corvale::guest::script::commands::testing {

inline constexpr s32 kTickRate = 60;
inline constexpr float kMinusOne = -2.0f;

class ClassedObjectTest : public ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kTickRate);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kMinusOne);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([this](PPCContext& c, u8*) {
      const auto it = types.find(c.r3.u32);
      c.r3.u64 = it != types.end() && it->second.count(c.r4.u32) != 0 ? 1 : 0;
    });
  }
  // The getter at `getter` answers `token`.
  u32 Type(u32 getter, u32 token) {
    env.FakeAt(getter).Returns(token);
    return token;
  }

  std::map<u32, std::set<u32>> types;
};

}  // namespace corvale::guest::script::commands::testing
