// The pair events of a world tick, through the routine's address: the hook
// and the four floats each kind and subkind choose, the two sides' elements
// and the direction and marker in the context block, the events that run no hook, the
// count read again after each event, and the list empty afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace title = guest::core::title;

constexpr float kK0 = 0.25f, kK1 = 1.5f;
constexpr u32 kNoPair = 0xDEAD;

struct Event {
  s32 kind, subkind;
  u16 flags;
  float v1 = 2.0f, v2 = 3.0f, v3 = 5.0f;
  u32 key = 1;  // kNoPair: no pair record
};

class PairEventsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle(title::kFloatZero, kK0);
    env.PutTitle(title::kFloatOne, kK1);
    context = env.Alloc(64 + 96 * 16);
    world = env.Alloc(2048);
    g.Write<u32>(title::kCurrentSession, world);
    record_a = env.Alloc(8);
    record_b = env.Alloc(8);
    g.Write<u32>(record_a + 4, 0xA0A0);
    g.Write<u32>(record_b + 4, 0xB0B0);
    env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);
    env.FakeAt(AddressOf(guest::world::routine::KindEntryTableSuppressDuplicates)).Does([this](PPCContext& c, u8*) {
      log.push_back(fmt::format("prepass {}", c.r3.u32 == context));
    });
    // The two keys of the event, and the not-found flag cleared before the call.
    env.FakeAt(AddressOf(guest::input::routine::LookupPairRecord)).Does([this](PPCContext& c, u8*) {
      if (c.r4.u32 != c.r3.u32 + 8 || g.Read<u8>(c.r5.u32) != 0) log.push_back("lookup: key or flag wrong");
      c.r3.u64 = g.Read<u32>(c.r3.u32) == kNoPair ? 0 : 0x5000;
    });
    env.FakeAt(AddressOf(guest::math::routine::FrameFromDirection)).Does([this](PPCContext& c, u8*) {
      frame = c.r3.u32;
      direction_from = c.r4.u32;
    });
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      const u32 block = c.r4.u32, record = c.r5.u32;
      // The marker byte at +24, the rest of the block zero.
      const bool marked = g.Read<u32>(block + 24) == 0x01000000u && g.Read<u32>(block + 8) == 0 &&
                          g.Read<u32>(block + 12) == 0 && g.Read<u32>(block + 20) == 0;
      std::string line = fmt::format("hook {} {:X} {:X} {} {}", c.r3.u32 - world, g.Read<u32>(block), g.Read<u32>(block + 4),
                                     g.Read<u32>(block + 16) == frame ? "direction" : "?", marked ? "marked" : "?");
      for (u32 at = 8; at <= 20; at += 4) line += fmt::format(" {}", g.Read<float>(record + at));
      // The record's two values come from zeroed words.
      for (u32 at = offsetof(FloatParamRecord, value_a); at < sizeof(FloatParamRecord); at += 4) {
        if (g.Read<u32>(record + at) != 0) line += fmt::format(" +{}={:X}", at, g.Read<u32>(record + at));
      }
      log.push_back(line);
      if (grow) {
        grow = false;
        g.Write<s32>(context + 48, g.Read<s32>(context + 48) + 1);
      }
    });
  }
  void Put(const std::vector<Event>& events) {
    g.Write<s32>(context + 48, static_cast<s32>(events.size()));
    for (u32 i = 0; i < events.size(); ++i) Put(i, events[i]);
  }
  void Put(u32 i, const Event& e) {
    const u32 at = context + 64 + 96 * i;
    g.Write<u32>(at, e.key);
    g.Write<u32>(at + 16, record_a);
    g.Write<u32>(at + 20, record_b);
    g.Write<float>(at + 64, e.v1);
    g.Write<float>(at + 68, e.v2);
    g.Write<float>(at + 72, e.v3);
    g.Write<s32>(at + 80, e.kind);
    g.Write<s32>(at + 84, e.subkind);
    g.Write<u16>(at + 88, e.flags);
  }
  // The stack below the caller holds old bytes, as a running title's does:
  // what the routine does not write is not zero.
  void Run() {
    const u32 sp = env.ctx().r1.u32;
    for (u32 at = sp - 4096; at < sp; at += 4) g.Write<u32>(at, 0xA5A5A5A5);
    env.Call(AddressOf(guest::script::routine::ProcessPairEvents));
  }

  u32 context = 0, world = 0, record_a = 0, record_b = 0, frame = 0, direction_from = 0;
  bool grow = false;
  std::vector<std::string> log;
};

TEST_F(PairEventsTest, EachKindAndSubkindRunsItsHookWithItsFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Event event;
    std::string hook;  // empty: no hook runs
  } cases[] = {
      {"kind 4, mode 3", {4, 9, 0x3}, "hook 968 A0A0 B0B0 direction marked 0.25 2 3 3"},
      {"kind 4, mode 1", {4, 0, 0x1}, "hook 968 A0A0 B0B0 direction marked 0.25 2 3 1"},
      {"kind 4, mode 1 beside both ignore bits", {4, 0, 0xD}, "hook 968 0 0 direction marked 0.25 2 3 1"},
      {"subkind 1", {2, 1, 0}, "hook 968 A0A0 B0B0 direction marked 2 2 5 3"},
      {"subkind 4", {7, 4, 0}, "hook 968 A0A0 B0B0 direction marked 7 2 5 3"},
      {"subkind 2", {2, 2, 0}, "hook 996 A0A0 B0B0 direction marked 2 2 5 3"},
      {"subkind 3, the first side ignored", {2, 3, 0x4}, "hook 1024 0 B0B0 direction marked 2 0.25 1.5 0.25"},
      {"subkind 3, the second side ignored", {2, 3, 0x8}, "hook 1024 A0A0 0 direction marked 2 1.5 0.25 0.25"},
      {"subkind 5", {3, 5, 0}, "hook 1052 A0A0 B0B0 direction marked 0.25 0.25 0.25 0.25"},
      {"another subkind", {2, 6, 0}, ""},
      {"kind 1 with value 2 the default constant", {1, 1, 0, 2.0f, kK0}, ""},
      {"kind 2 with value 2 the default constant", {2, 1, 0, 2.0f, kK0}, "hook 968 A0A0 B0B0 direction marked 2 2 5 0.25"},
      {"kind 1 with a NaN value 2", {1, 1, 0, 2.0f, nan}, "hook 968 A0A0 B0B0 direction marked 1 2 5 nan"},
      {"no pair record", {2, 1, 0, 2.0f, 3.0f, 5.0f, kNoPair}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    Put({k.event});
    Run();
    std::vector<std::string> want{"prepass true"};
    if (!k.hook.empty()) want.push_back(k.hook);
    EXPECT_EQ(log, want);
    if (!k.hook.empty()) {
      EXPECT_EQ(direction_from, context + 64 + 48) << "the direction comes from the second vector";
    }
    EXPECT_EQ(g.Read<s32>(context + 48), 0) << "the list is empty afterwards";
  }
}

TEST_F(PairEventsTest, AnEventAddedByAHookIsOfferedInTheSameCall) {
  Put({{2, 1, 0}});
  Put(1, {3, 5, 0});
  grow = true;
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"prepass true", "hook 968 A0A0 B0B0 direction marked 2 2 5 3",
                                           "hook 1052 A0A0 B0B0 direction marked 0.25 0.25 0.25 0.25"}));
  EXPECT_EQ(g.Read<s32>(context + 48), 0);
  // A side without a record has no element (whatever the word at 4 holds).
  log.clear();
  Put({{2, 1, 0}});
  g.Write<u32>(context + 64 + 20, 0);
  g.Write<u32>(4, 0xBAD);
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"prepass true", "hook 968 A0A0 0 direction marked 2 2 5 3"}));
}

}  // namespace
}  // namespace corvale::guest::script
