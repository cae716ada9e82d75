// The tuning-constant op over a definition's group records: no object, a
// stale definition, a group or an entry the definition does not hold, and a
// value read afresh at each evaluation; the name's key record starts zeroed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {
namespace {

constexpr float kK0 = -0.25f;
// The low half of the entry word, 2, is the index of the float wanted, so the constant found is
// 12.0.
constexpr u32 kGroupKey = 0x00C0FFEE, kEntryWord = 0x00050002;

// Lays out the path from op to constant: the object holds its definition's handle at +88, the
// definition its group array at +152, and a group its key at +8 and its floats at +12. The two
// script evaluations are faked and write to a journal, so tests can check their order.
class TuningConstantOpTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    object = Live(0x00010007, 96);
    definition = Live(0x00020009, 160);
    g.Write<u32>(object + 88, 0x00020009);
    // Two groups; the second is the constant's, its floats 10, 11, 12.
    const u32 groups = env.Alloc(12) + 4;
    // The group count sits in the word before the first group pointer.
    g.Write<u32>(groups - 4, 2);
    g.Write<u32>(definition + 152, groups);
    floats = env.Alloc(12);
    for (u32 i = 0; i < 3; ++i) g.Write<float>(floats + 4 * i, 10.0f + i);
    // The first group has another key and no floats, so an op that took it without comparing keys
    // would not find 12.0.
    for (u32 i = 0; i < 2; ++i) {
      const u32 group = env.Alloc(16);
      g.Write<u32>(group + 8, i == 1 ? kGroupKey : 0x1234);
      g.Write<u32>(group + 12, i == 1 ? floats : 0);
      g.Write<u32>(groups + 4 * i, group);
    }
    env.FakeAt(AddressOf(guest::script::routine::EvaluateObjectRef), "object").Does([this](PPCContext& c, u8*) {
      journal.push_back("object " + std::to_string(c.r3.u32 - op) + " " + std::to_string(c.r4.u32));
      c.r3.u64 = answer;
    });
    // Logs the 64-bit record before writing the key into it; a journal entry ending in 0 proves
    // that the op had cleared it.
    env.FakeAt(AddressOf(guest::script::routine::ElementRefEvaluate), "name").Does([this](PPCContext& c, u8*) {
      journal.push_back("name " + std::to_string(c.r3.u32 - op) + " " + std::to_string(g.Read<u64>(c.r4.u32)));
      g.Write<u32>(c.r4.u32, key[0]);
      g.Write<u32>(c.r4.u32 + 4, key[1]);
    });
    // The entry index: the low half of word 1 while the key's target lives.
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset), "entry").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = entry_live ? static_cast<u64>(g.Read<u32>(c.r3.u32 + 4) & 0xFFFF) : ~u64{0};
    });
    op = env.Alloc(72);
    answer = object;
  }
  // An object is live when the table slot named by the handle's low half points to it and its own
  // word at +68 equals the whole handle.
  u32 Live(u32 handle, u32 size) {
    const u32 at = env.Alloc(size);
    g.Write<u32>(at + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), at);
    return at;
  }
  // Returns f1 from the context. It is set to 99 first, so an op that left it untouched would be
  // noticed.
  float Execute() {
    // Stack garbage where the key record goes.
    for (u32 at = ctx.r1.u32 - 512; at < ctx.r1.u32; at += 4) g.Write<u32>(at, 0xA5A5A5A5);
    ctx.f[1] = 99.0;
    env.Call(AddressOf(routine::TuningConstantOpExecute), op);
    return static_cast<float>(ctx.f[1]);
  }

  u32 op = 0, object = 0, definition = 0, floats = 0, answer = 0;
  u32 key[2] = {kGroupKey, kEntryWord};
  bool entry_live = true;
  std::vector<std::string> journal;
};

TEST_F(TuningConstantOpTest, TheNamedConstantOrK0) {
  struct Row {
    const char* what;
    bool object;
    u32 group_key;
    bool entry_live;
    bool stale_definition;
    float want;
  } rows[] = {
      {"a value", true, kGroupKey, true, false, 12.0f},
      {"no object", false, kGroupKey, true, false, kK0},
      {"the group absent", true, 0xBAD, true, false, kK0},
      {"the entry absent", true, kGroupKey, false, false, kK0},
      {"the definition's handle stale", true, kGroupKey, true, true, kK0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    journal.clear();
    answer = r.object ? object : 0;
    key[0] = r.group_key;
    entry_live = r.entry_live;
    // 0x00030009 still leads to table slot 9, but it differs from the handle 0x00020009 that the
    // object holds, so the definition counts as gone.
    g.Write<u32>(definition + 68, r.stale_definition ? 0x00030009 : 0x00020009);
    EXPECT_EQ(Execute(), r.want);
    // Without an object the op stops before it evaluates the name; in the other rows the name
    // comes second.
    std::vector<std::string> want = {"object 8 1"};
    if (r.object) want.push_back("name 52 0");  // the key record zeroed
    EXPECT_EQ(journal, want);
  }
}

TEST_F(TuningConstantOpTest, NothingIsCachedBetweenEvaluations) {
  EXPECT_EQ(Execute(), 12.0f);
  // Changes entry 2 in place, the one the key selects, and the next evaluation has to see it.
  g.Write<float>(floats + 8, 7.5f);
  EXPECT_EQ(Execute(), 7.5f);
  // With a low half of 0 the same group gives its first float, 10.0.
  key[1] = 0x00050000;
  EXPECT_EQ(Execute(), 10.0f);
}

}  // namespace
}  // namespace corvale::guest::script::commands
