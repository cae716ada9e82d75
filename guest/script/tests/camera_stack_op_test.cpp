// Class169's op body over a camera-stack object of five stacks: every op
// code with value elements that name a stack, none or no valid one, and the
// attach and detach of a target to the last stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_fixture.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using testing::kTrue;
using Log = std::vector<std::string>;

constexpr u32 kStackSize = 18912;
constexpr u32 kInUse = 18896, kActive = 18897;

class CameraStackOpTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    stacks = env.Alloc(5 * kStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    for (u32 i = 0; i < 5; ++i) names[Stack(i) + 16] = "stack " + std::to_string(i);
    Logged(AddressOf(guest::script::routine::SetViewLayout), "layout").Does([this](PPCContext& c, u8*) {
      log.push_back("layout " + std::to_string(c.r3.u32));
    });
    Logged(AddressOf(guest::script::routine::ResetGlobalCamera), "mode").Does([this](PPCContext& c, u8*) {
      log.push_back("mode " + std::to_string(c.r3.u32));
    });
    Logged(AddressOf(guest::script::routine::SetProjectionMode), "view").Does([this](PPCContext& c, u8*) {
      log.push_back("view " + NameOf(c.r3.u32) + " " + std::to_string(c.r4.u32 & 0xFF));
    });
    Logged(AddressOf(guest::input::routine::Class85D09245DynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 != 0 && c.r3.u32 == castable ? c.r3.u32 : 0;
    });
    FakeFunction& evaluate = env.AddFake("value").Does([this](PPCContext& c, u8*) {
      log.push_back("value");
      c.f[1] = value;
    });
    element = Object({{13, &evaluate}});
    op = env.Alloc(28);
    g.Write<u32>(op, 0x8200BD80);
    g.Write<u32>(op + 16, 3);
    g.Write<u32>(op + 24, element);
  }
  u32 Stack(u32 i) const { return stacks + i * kStackSize; }
  // Runs the op; the log then holds its calls and the stack bytes it changed.
  float Run(u32 code) {
    g.Write<u32>(op + 12, code);
    for (u32 i = 0; i < 5; ++i) {
      g.Write<u8>(Stack(i) + kInUse, 7);
      g.Write<u8>(Stack(i) + kActive, 7);
    }
    log.clear();
    const float result = env.Call<float>(AddressOf(guest::script::routine::Class169Execute), op);
    for (u32 i = 0; i < 5; ++i) {
      for (const auto& [at, name] : {std::pair{kInUse, "in use"}, std::pair{kActive, "active"}}) {
        const u8 b = g.Read<u8>(Stack(i) + at);
        if (b != 7) log.push_back(std::string(name) + " " + std::to_string(i) + "=" + std::to_string(b));
      }
    }
    return result;
  }

  u32 stacks = 0, element = 0, op = 0, castable = 0;
  float value = 0.0f;
};

TEST_F(CameraStackOpTest, EveryCodeWithValuesNamingAStackOrNone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Value {
    float value;
    const char* stack;  // the stack it names, or nullptr
  };
  const Value values[] = {{2.9f, "2"}, {-0.5f, "0"}, {5.0f, nullptr}, {nan, nullptr}};
  for (const Value& v : values) {
    SCOPED_TRACE(v.value);
    value = v.value;
    const std::string s = v.stack != nullptr ? v.stack : "";
    auto on_stack = [&](Log with) { return v.stack != nullptr ? with : Log{"value"}; };
    const std::vector<Log> want = {
        {"layout 3"},
        {"mode 1"},
        {"mode 0"},
        {"in use 4=0"},  // no target
        on_stack({"value", "active " + s + "=1"}),
        on_stack({"value", "active " + s + "=0"}),
        on_stack({"value", "view stack " + s + " 1"}),
        on_stack({"value", "view stack " + s + " 0"}),
        {"in use 4=0"},
        {},
    };
    for (u32 code = 0; code < want.size(); ++code) {
      SCOPED_TRACE(code);
      EXPECT_EQ(Run(code), kTrue);
      EXPECT_EQ(log, want[code]);
    }
    EXPECT_EQ(Run(0xFFFFFFFF), kTrue);
    EXPECT_TRUE(log.empty());
  }

  SCOPED_TRACE("without a value element the neutral value names the stack");
  g.Write<u32>(op + 24, op | 1);
  env.PutTitle<float>(guest::core::title::kFloatZero, 1.5f);
  EXPECT_EQ(Run(4), kTrue);
  EXPECT_EQ(log, Log{"active 1=1"});
}

TEST_F(CameraStackOpTest, WithoutTheCameraStackObjectOnlyTheViewCodesAct) {
  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  value = 1.0f;
  const std::vector<Log> want = {{"layout 3"}, {"mode 1"}, {"mode 0"}, {}, {"value"}, {"value"}, {"value"}, {"value"}, {}};
  for (u32 code = 0; code < want.size(); ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run(code), kTrue);
    EXPECT_EQ(log, want[code]);
  }
}

TEST_F(CameraStackOpTest, AttachAndDetachATarget) {
  const u32 target = NewObject("target");
  g.Write<u32>(op + 20, Live(target, 12));
  const u32 record = Stack(4) + 4560;

  SCOPED_TRACE("a target of another class is not attached");
  g.Write<u32>(target + 108, 0x1234);
  EXPECT_EQ(Run(3), kTrue);
  EXPECT_EQ(log, Log{"in use 4=0"});
  EXPECT_EQ(g.Read<u32>(target + 108), 0x1234u);

  SCOPED_TRACE("attach, then detach");
  castable = target;
  EXPECT_EQ(Run(3), kTrue);
  EXPECT_EQ(log, Log{"in use 4=1"});
  EXPECT_EQ(g.Read<u32>(target + 108), record);
  EXPECT_EQ(Run(8), kTrue);
  EXPECT_EQ(log, Log{"in use 4=0"});
  EXPECT_EQ(g.Read<u32>(target + 108), 0u);

  SCOPED_TRACE("a stale handle names no target");
  g.Write<u32>(target + 108, record);
  g.Write<u32>(op + 20, g.Read<u32>(op + 20) + 0x10000);
  EXPECT_EQ(Run(8), kTrue);
  EXPECT_EQ(log, Log{"in use 4=0"});
  EXPECT_EQ(g.Read<u32>(target + 108), record);
}

}  // namespace
}  // namespace corvale::guest::script
