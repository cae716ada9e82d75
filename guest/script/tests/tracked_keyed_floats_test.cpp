// Keyed floats of BaseClassA objects: the target query's refusals, its
// depth and scratch record across nesting and the nesting bound; the
// entries and the target query behind them; the climb up the owners; the
// integer form; the refresh and its child walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {
namespace {

namespace title = guest::core::title;

// The address serves two roles: the query tests call the routine through it, and the keyed-entry
// test puts a fake there to see when the query is reached.
constexpr u32 kEvaluateFloat = AddressOf(guest::script::routine::TargetQueryEvaluateFloat);
// The keyed float is the element base's event handler, at its own address.
constexpr u32 kKeyed = AddressOf(guest::script::routine::BaseClassAEvaluateKeyedFloat);
constexpr u32 kUpChain = 0x823F5DC4, kWithInteger = 0x823F5DC8, kRefresh = 0x823F5DCC;
GUEST_FUNCTION(0x823F5DC4, BaseClassAEvaluateUpChain);
GUEST_FUNCTION(0x823F5DC8, SlotTableObjectEvaluateWithInteger);
GUEST_FUNCTION(0x823F5DCC, BaseClassARefresh);
// No GUEST_FUNCTION stands behind these two addresses; SetUp gives them their behaviour through
// fakes and places them in the shared vtable.
constexpr u32 kSlot19 = 0x823F5DD0, kSlot23 = 0x823F5DD4;

// An == comparison cannot tell -0.0f from 0.0f, so the tests also check std::signbit wherever a
// plain zero would be a wrong answer.
constexpr float kNeutral = -0.0f;  // the title's neutral float, told apart from 0 by its sign

class KeyedFloatsTest : public guest::testing::ClassRowTest {
 protected:
  // The defaults let an evaluation go through: run mode 1, a passing key test and live handles. A
  // test then breaks one condition at a time.
  void SetUp() override {
    env.PutTitle<float>(title::kFloatZero, kNeutral);
    g.Write<u32>(title::kScriptRunMode, 1);
    // The world's comparison key of mode m is {0xC0, m}.
    F(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).Does([this](PPCContext& c, u8*) {
      // r3 is the address the key is written to and r5 the mode. The counter shows how far an
      // evaluation got: two keys when it runs, none when it is refused at the start.
      g.Write<u32>(c.r3.u32, 0xC0);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
      ++world_keys;
    });
    Answer(AddressOf(guest::core::routine::HandleRefHasPart), 1);
    Track(AddressOf(guest::render::routine::DescribeObjectPath), 1);
    // Slot 19 answers the float at +200 of the object asked.
    F(kSlot19).Does([this](PPCContext& c, u8*) {
      // The order of objects in asked is what the climb and refresh tests check, while the float
      // at +200 lets each object give its own answer.
      asked.push_back(c.r3.u32);
      c.f[1] = g.Read<float>(c.r3.u32 + 200);
    });
    Track(kSlot23, 4);
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * 19, kSlot19);
    g.Write<u32>(vtable + 4 * 23, kSlot23);
    record = env.Alloc(32);
    g.Write<u32>(record, 0xABC);
    // 7 is neither 0 nor 1, so a success byte that was overwritten and not restored shows up in
    // the comparisons.
    g.Write<u8>(record + 24, 7);
  }
  // Registers the object under a handle that holds its table index in the low half, so Live(0x40)
  // gets 0x00D10040. The handle is stored both ways: at +68 of the object and as the object's
  // place in the table. Using an index again replaces the earlier object in the table.
  u32 Live(u32 index) {
    const u32 o = env.Alloc(256);
    g.Write<u32>(o, vtable);
    g.Write<u32>(o + 68, 0x00D10000 | index);
    g.Write<u32>(title::kHandleTable + 4 * index, o);
    return o;
  }
  u32 Handle(u32 o) { return g.Read<u32>(o + 68); }
  // Returns the address of the first element, with the count in the word just before it. Array({0,
  // entry}) therefore has 2 at -4, a null at +0 and entry at +4.
  u32 Array(const std::vector<u32>& words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * i, words[i]);
    return block + 4;
  }
  u32 Pair(u32 a, u32 b) {
    const u32 p = env.Alloc(8);
    g.Write<u32>(p, a);
    g.Write<u32>(p + 4, b);
    return p;
  }
  // A query whose target holds an entry with id 5.
  u32 Query() {
    // The null placed before the entry makes the search by id step over an empty element. The
    // query finds the target through its handle at +0 and the entry through the id at +8.
    const u32 target = Live(0x40), entry = env.Alloc(64);
    g.Write<u32>(entry + 52, 5);
    g.Write<u32>(target + 96, Array({0, entry}));
    const u32 q = env.Alloc(24);
    g.Write<u32>(q, Handle(target));
    g.Write<u32>(q + 8, 5);
    return q;
  }
  // Joins the nesting depth at +5, the scratch record address at +16 and the record's success
  // byte, so one string comparison covers all the state an evaluation has to put back.
  std::string QueryState(u32 q) {
    return Hex(g.Read<u8>(q + 5)) + " " + Hex(g.Read<u32>(q + 16)) + " success " + Hex(g.Read<u8>(record + 24));
  }
  // 0x4F00 is a marker passed through as the last argument; the dispatch and switch fakes check
  // that it arrives unchanged.
  float Evaluate(u32 q, u32 pair, u32 key) { return env.Call<float>(kEvaluateFloat, q, pair, key, record, 0x4F00u); }
  u32 vtable = 0, record = 0;
  int world_keys = 0;
  std::vector<u32> asked;
};

TEST_F(KeyedFloatsTest, TargetQueryRefusalsAnswerTheNeutralFloatAndLeaveTheQuery) {
  struct Case {
    const char* name;
    u32 run_mode;
    bool dead_target;
    bool key_test_fails;
    u32 entry_id;
    bool described;
  } cases[] = {
      {"run mode 2", 2, false, false, 5, false},
      {"run mode 0", 0, false, false, 5, false},
      {"dead target", 1, true, false, 5, false},
      {"key test fails: the path is described", 1, false, true, 5, true},
      {"no entry with the id", 1, false, false, 6, false},
  };
  for (const Case& k : cases) {
    // The cases share one fixture, so the journal and the counter must start empty or a call from
    // the previous case would be counted again.
    journal.clear();
    world_keys = 0;
    const u32 q = Query();
    g.Write<u32>(title::kScriptRunMode, k.run_mode);
    // Same table index 0x40 as the live handle 0x00D10040 but a different upper half, so the
    // object found there does not carry this handle and the target counts as dead.
    if (k.dead_target) g.Write<u32>(q, 0x00D20040);
    g.Write<u32>(q + 8, k.entry_id);
    // Set again for every case because a fake's answer stays in force; without this the last case
    // would inherit the failing key test.
    Answer(AddressOf(guest::core::routine::HandleRefHasPart), k.key_test_fails ? 0 : 1);
    // Taken after the case's own writes, so the comparison below sees just what the evaluation
    // changed.
    const std::string before = QueryState(q);
    const float r = Evaluate(q, Pair(0, 0), Pair(1, 2));
    EXPECT_TRUE(r == kNeutral && std::signbit(r)) << k.name;
    EXPECT_EQ(QueryState(q), before) << k.name;
    EXPECT_EQ(journal.size(), k.described ? 1u : 0u) << k.name;
    // The run mode is tested before any world key is built, which a count of 0 proves.
    if (k.run_mode != 1) {
      EXPECT_EQ(world_keys, 0) << k.name << ": nothing looked at";
    }
  }
}

TEST_F(KeyedFloatsTest, TheOutermostEvaluationOwnsTheScratchRecordAndNestingIsBounded) {
  const u32 q = Query();
  struct Case {
    // The depth byte must come back as it went in. At 63 (0x3F) the evaluation still runs as the
    // 64th; at 64 (0x40) it is turned away before it builds a world key.
    const char* name;
    u8 depth;
    u32 scratch;
    std::string after;
  } cases[] = {
      {"outermost: its scratch record is cleared when it ends", 0, 0, "00000000 00000000 success 00000007"},
      {"nested: the outer scratch record stays", 1, 0x4E00, "00000001 00004E00 success 00000007"},
      {"63 running: one more runs", 63, 0x4E00, "0000003F 00004E00 success 00000007"},
      {"64 running: refused", 64, 0x4E00, "00000040 00004E00 success 00000007"},
  };
  for (const Case& k : cases) {
    world_keys = 0;
    g.Write<u8>(q + 5, k.depth);
    g.Write<u32>(q + 16, k.scratch);
    const float r = Evaluate(q, Pair(Handle(Live(0x41)), 9), Pair(1, 2));
    EXPECT_TRUE(r == kNeutral && std::signbit(r)) << k.name;  // the set and the host hold no sources
    EXPECT_EQ(QueryState(q), k.after) << k.name;
    EXPECT_EQ(world_keys, k.depth >= 64 ? 0 : 2) << k.name;
  }
}

// The query's entry is the target's source set of its current key, the
// target a keyed source host: the set's group dispatch (with a live handle
// pair) or entry dispatch answers first, the host's only when the set
// fails and the key is not a world key; the outermost evaluation applies a
// pending source switch with its parameter block set up.
TEST_F(KeyedFloatsTest, TheSourceSetAnswersFirstThenTheHostAndAPendingSwitchIsApplied) {
  const u32 q = Query();
  const u32 target = g.Read<u32>(title::kHandleTable + 4 * 0x40);
  // The second element of the array at target+96, past the null, is the entry that Query built;
  // here it plays the source set.
  const u32 set = g.Read<u32>(g.Read<u32>(target + 96) + 4);
  const u32 live = Pair(Handle(Live(0x41)), 9), dead = Pair(0, 0);
  // The guest stack grows downwards, so anything in the evaluation's own frame lies below the
  // stack pointer held before the call. The fakes use this to check that the 176 bytes of the
  // block end at or below it.
  const u32 caller_sp = g.ctx.r1.u32;
  // The fakes are installed once and read these variables when called, so each case changes the
  // expected arguments and the answers by assigning here.
  u32 pair = 0, key = 0, set_answer = 0, host_answer = 0;
  std::vector<std::string> calls;
  // (container, [pair,] key, record, argument, result): each notes itself,
  // writes its float and answers.
  auto dispatch = [&](const char* name, u32 container, bool with_pair, float value, const u32& answer) {
    // The value parameters are copied into the lambda because they end when dispatch returns. The
    // answer is a reference to set_answer or host_answer, so the lambda sees the value of the
    // current case.
    return [&, name, container, with_pair, value](PPCContext& c, u8*) {
      calls.push_back(name);
      const u32 r[] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32};
      // The entry dispatch takes no handle pair, which moves its later arguments down one
      // register: the key is in r5 with a pair and in r4 without one.
      const u32 at = with_pair ? 1 : 0;
      EXPECT_EQ(r[0], container) << name;
      if (with_pair) {
        EXPECT_EQ(r[1], pair) << name;
      }
      EXPECT_EQ(r[at + 1], key) << name;
      EXPECT_EQ(r[at + 2], record) << name;
      EXPECT_EQ(r[at + 3], 0x4F00u) << name;
      // The parameter block lies whole (with its matrix room) in the
      // evaluation's frame.
      EXPECT_LE(g.Read<u32>(q + 16) + 176, caller_sp) << name;
      // The float is written even when the answer is 0. A failed dispatch therefore leaves its
      // value behind, which is why the world key case still yields 1.5.
      g.Write<float>(r[at + 4], value);
      c.r3.u64 = answer;
    };
  };
  F(AddressOf(guest::script::routine::KeyedSourceSetDispatchGroups)).Does(dispatch("set groups", set, true, 1.5f, set_answer));
  F(AddressOf(guest::script::routine::KeyedSourceSetDispatchEntries)).Does(dispatch("set entries", set, false, 1.5f, set_answer));
  F(AddressOf(guest::script::routine::KeyedSourceHostDispatchGroups)).Does(dispatch("host groups", target, true, 2.5f, host_answer));
  F(AddressOf(guest::script::routine::KeyedSourceHostDispatchEntries)).Does(dispatch("host entries", target, false, 2.5f, host_answer));
  std::vector<std::string> applied;
  F(AddressOf(guest::script::routine::SwitchSlotApplyPending)).Does([&](PPCContext& c, u8*) {
    // The block has to be read during the call, because the outermost evaluation clears +16 when
    // it ends.
    const u32 block = g.Read<u32>(q + 16);
    applied.push_back(Hex(c.r3.u32 - q) + " " + Hex(c.r4.u32 - record) + " " + Hex(c.r5.u32) + " block " +
                      Hex(g.Read<u32>(block)) + " " + Hex(g.Read<u8>(block + 24)) + " " + Hex(g.Read<u32>(block + 4)));
  });

  struct Case {
    const char* name;
    bool live_pair;
    u32 key_code;  // the key's second word; the world keys are {0xC0, 0} and {0xC0, 1}
    u32 set_answer, host_answer;
    std::vector<std::string> calls;
    float result;
  } cases[] = {
      {"a live pair: the set's groups answer", true, 2, 1, 0, {"set groups"}, 1.5f},
      {"no pair: the set's entries answer", false, 2, 1, 0, {"set entries"}, 1.5f},
      {"a live pair, the set fails: the host's groups", true, 2, 0, 1, {"set groups", "host groups"}, 2.5f},
      {"no pair, the set fails: the host's entries", false, 2, 0, 1, {"set entries", "host entries"}, 2.5f},
      {"a world key is not asked of the host", false, 1, 0, 1, {"set entries"}, 1.5f},
      {"only the low byte answers", false, 2, 0x100, 0, {"set entries", "host entries"}, 2.5f},
  };
  for (const Case& k : cases) {
    calls.clear();
    applied.clear();
    pair = k.live_pair ? live : dead;
    // Just the case without a live pair and with code 1 gets {0xC0, 1}, which equals a world key;
    // the others get {3, 2}, which matches neither.
    key = Pair(k.live_pair || k.key_code != 1 ? 3 : 0xC0, k.key_code);
    set_answer = k.set_answer;
    host_answer = k.host_answer;
    g.Write<u32>(q + 12, 0);
    EXPECT_EQ(env.Call<float>(kEvaluateFloat, q, pair, key, record, 0x4F00u), k.result) << k.name;
    EXPECT_EQ(calls, k.calls) << k.name;
    EXPECT_EQ(QueryState(q), "00000000 00000000 success 00000007") << k.name;
    EXPECT_TRUE(applied.empty()) << k.name << ": nothing pending";
  }

  // A pending switch: applied by the outermost evaluation only, with the
  // query as the slot and the block it set up (the record's object, the
  // produced byte, the cleared words).
  pair = dead;
  key = Pair(3, 2);
  set_answer = 1;
  // Any non-zero word at +12 marks a switch as pending; the loop above kept it at 0.
  g.Write<u32>(q + 12, 0x77);
  env.Call<float>(kEvaluateFloat, q, pair, key, record, 0x4F00u);
  EXPECT_EQ(applied, (std::vector<std::string>{"00000000 00000000 00004F00 block 00000ABC 00000001 00000000"}));
  EXPECT_EQ(g.Read<u32>(q + 16), 0u);
  applied.clear();
  // Depth 1 makes the next call a nested one, with 0x4E00 standing for the outer evaluation's
  // scratch record.
  g.Write<u8>(q + 5, 1);
  g.Write<u32>(q + 16, 0x4E00);
  env.Call<float>(kEvaluateFloat, q, pair, key, record, 0x4F00u);
  EXPECT_TRUE(applied.empty()) << "a nested evaluation leaves it to the outer one";
}

TEST_F(KeyedFloatsTest, KeyedEvaluationTriesTheKeyedEntriesThenTheTargetQuery) {
  const u32 slot_table = env.Alloc(480), list = env.Alloc(80), object = Live(0x50), list_object = Live(0x51);
  const u32 key = Pair(3, 4);
  // The first pair differs from the key in its second word alone, so its entry must be skipped.
  // The other three hold equal keys, and the answering fake decides where the search stops.
  const u32 other = Pair(3, 5), fails = Pair(3, 4), answers = Pair(3, 4), after = Pair(3, 4);
  auto entry = [&](u32 key_pair) {
    const u32 e = env.Alloc(32);
    g.Write<u32>(e + 8, g.Read<u32>(key_pair));
    g.Write<u32>(e + 12, g.Read<u32>(key_pair + 4));
    return e;
  };
  const u32 e_other = entry(other), e_fails = entry(fails), e_answers = entry(answers), e_after = entry(after);
  std::vector<u32> stepped;
  u32 answering = e_answers;
  F(AddressOf(guest::script::routine::EvaluateFloatSource)).Does([&](PPCContext& c, u8*) {
    stepped.push_back(c.r3.u32);
    g.Write<u8>(c.r4.u32 + 24, 0x55);  // scratch use of the success byte
    g.Write<float>(c.r6.u32, 2.5f);
    c.r3.u64 = c.r3.u32 == answering ? 1 : 0;
  });
  std::vector<std::string> queried;
  F(kEvaluateFloat).Does([&](PPCContext& c, u8*) {
    // The query is embedded in the slot table at +444, hence the offset 000001BC. Its pair is
    // built from the list: the handle of the object at +48 and the word at +56.
    queried.push_back(Hex(c.r3.u32 - slot_table) + " " + Hex(g.Read<u32>(c.r4.u32)) + " " + Hex(g.Read<u32>(c.r4.u32 + 4)));
    g.Write<u8>(c.r6.u32 + 24, 0x66);
    c.f[1] = 8.0;
  });
  g.Write<u32>(object + 12, list);
  g.Write<u32>(object + 16, slot_table);
  g.Write<u32>(list + 72, Array({e_other, 0, e_fails, e_answers, e_after}));
  g.Write<u32>(list + 48, list_object);
  g.Write<u32>(list + 56, 0x77);
  g.Write<u32>(slot_table + 444, Handle(Live(0x52)));

  EXPECT_EQ(env.Call<float>(kKeyed, object, key, record, 0u), 2.5f);
  // The null element and the entry with the other key are passed over, and the entry after the
  // answering one is never tried.
  EXPECT_EQ(stepped, (std::vector<u32>{e_fails, e_answers}));
  EXPECT_TRUE(queried.empty());
  EXPECT_EQ(g.Read<u8>(record + 24), 7u);

  // With no entry answering, all three matching entries are tried before the target query supplies
  // 8.0.
  answering = 0;
  stepped.clear();
  EXPECT_EQ(env.Call<float>(kKeyed, object, key, record, 0u), 8.0f);
  EXPECT_EQ(stepped.size(), 3u);
  EXPECT_EQ(queried, (std::vector<std::string>{"000001BC " + Hex(Handle(list_object)) + " 00000077"}));
  EXPECT_EQ(g.Read<u8>(record + 24), 7u);

  queried.clear();
  g.Write<u32>(slot_table + 444, 0x00D30052);  // a dead target
  EXPECT_EQ(env.Call<float>(kKeyed, object, key, record, 0u), 2.5f) << "what the last entry wrote";
  EXPECT_TRUE(queried.empty());
  // Without a slot table at +16 the result is neutral at once, and not even the matching entries
  // are tried.
  g.Write<u32>(object + 16, 0);
  stepped.clear();
  EXPECT_TRUE(std::signbit(env.Call<float>(kKeyed, object, key, record, 0u)));
  EXPECT_TRUE(stepped.empty());
}

TEST_F(KeyedFloatsTest, TheUpChainClimbsOwnersToTheFirstSlotTableObject) {
  // Every non-zero owner with +204 set is a BaseClassA.
  F(AddressOf(guest::script::routine::BaseClassADynamicCast)).Does([this](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 != 0 && g.Read<u32>(c.r3.u32 + 204) != 0 ? c.r3.u32 : 0;
  });
  std::vector<u32> walked;
  F(AddressOf(model::routine::ForEachTargetEntry)).Does([&](PPCContext& c, u8*) {
    walked.push_back(c.r3.u32);
    EXPECT_EQ(g.Read<u32>(c.r5.u32), c.r3.u32) << "the record names the slot-table object";
    c.f[1] = 4.0;
  });
  const u32 a = Live(0x60), b = Live(0x61), c = Live(0x62), slot_table = env.Alloc(480);
  for (const u32 o : {a, b, c}) g.Write<u32>(o + 204, 1);
  // Owners are linked through +4, so the climb runs from a to b to c. It goes on while slot 19
  // answers the neutral float.
  g.Write<u32>(a + 4, b);
  g.Write<u32>(b + 4, c);
  g.Write<float>(a + 200, kNeutral);
  g.Write<float>(b + 200, kNeutral);
  g.Write<float>(c + 200, 6.0f);
  EXPECT_EQ(env.Call<float>(kUpChain, a, 0u, record, 0u), 6.0f);
  EXPECT_EQ(asked, (std::vector<u32>{a, b, c}));
  // The record is repointed during the climb and ends up naming the object that gave the answer.
  EXPECT_EQ(g.Read<u32>(record), c);

  g.Write<float>(c + 200, kNeutral);
  // Now c is neutral as well but has a slot table at +16, so the result comes from the walk over
  // that table.
  g.Write<u32>(c + 16, slot_table);
  asked.clear();
  EXPECT_EQ(env.Call<float>(kUpChain, a, 0u, record, 0u), 4.0f);
  EXPECT_EQ(walked, (std::vector<u32>{slot_table}));

  g.Write<float>(b + 200, std::numeric_limits<float>::quiet_NaN());
  asked.clear();
  EXPECT_TRUE(std::isnan(env.Call<float>(kUpChain, a, 0u, record, 0u))) << "an unordered answer ends the climb";
  EXPECT_EQ(asked, (std::vector<u32>{a, b}));

  // An owner cycle is cut.
  g.Write<u32>(b + 4, a);
  g.Write<float>(b + 200, kNeutral);
  asked.clear();
  EXPECT_TRUE(std::signbit(env.Call<float>(kUpChain, a, 0u, record, 0u)));
  // The starting object is asked once and then 30000 steps up are allowed, which gives 30001
  // questions before the neutral float is returned.
  EXPECT_EQ(asked.size(), 30001u);
}

TEST_F(KeyedFloatsTest, TheIntegerFormStartsAFreshRecord) {
  std::vector<std::string> seen;
  F(AddressOf(model::routine::ForEachTargetEntry)).Does([&](PPCContext& c, u8*) {
    // The record's first word is the object and its success byte starts at 1. The integer -3
    // arrives as a float at +8 of the block in r6.
    seen.push_back(Hex(c.r3.u32) + " " + Hex(c.r4.u32) + " " + Hex(g.Read<u32>(c.r5.u32)) + " " +
                   Hex(g.Read<u8>(c.r5.u32 + 24)) + " " + std::to_string(g.Read<float>(c.r6.u32 + 8)));
    c.f[1] = 1.5;
  });
  EXPECT_EQ(env.Call<float>(kWithInteger, 0x5000u, 0x1111u, -3, 0x6000u), 1.5f);
  EXPECT_EQ(seen, (std::vector<std::string>{"00005000 00006000 00005000 00000001 -3.000000"}));
}

TEST_F(KeyedFloatsTest, RefreshEvaluatesTheObjectThenVisitsItsChildren) {
  const u32 object = Live(0x70), a = Live(0x71), b = Live(0x72);
  // The first child hangs at +28 and siblings are linked through +36 in a ring; the walk ends when
  // it is back at a.
  g.Write<u32>(object + 28, a);
  g.Write<u32>(a + 36, b);
  g.Write<u32>(b + 36, a);
  // Children are visited when bit 0 of the object's word at +24 is set and bit 0 of the flags is
  // clear. Flag value 2 swaps slot 19 for the keyed evaluation and leaves the child walk as it is.
  struct Case {
    const char* name;
    u32 own_flags, flags;
    size_t asked, children;
  } cases[] = {
      {"flags 0, children flagged", 1, 0, 1, 2},
      {"flags 1: no children", 1, 1, 1, 0},
      {"object bit 0 clear: no children", 0, 0, 1, 0},
      {"flags 2: the keyed evaluation, not slot 19", 1, 2, 0, 2},
  };
  for (const Case& k : cases) {
    asked.clear(), journal.clear();
    g.Write<u32>(object + 24, k.own_flags);
    EXPECT_EQ(env.Call<u32>(kRefresh, object, 0x11u, 0x22u, k.flags), 1u) << k.name;
    EXPECT_EQ(asked.size(), k.asked) << k.name;
    ASSERT_EQ(journal.size(), k.children) << k.name;
    if (k.children > 0) {
      // Both middle arguments are handed on unchanged, but a child gets flags 0 even when the
      // parent was called with 2.
      EXPECT_EQ(journal[0], Line(kSlot23, {a, 0x11, 0x22, 0})) << k.name;
      EXPECT_EQ(journal[1], Line(kSlot23, {b, 0x11, 0x22, 0})) << k.name;
    }
  }
  // A ring that never comes back to its first child is cut.
  g.Write<u32>(b + 36, b);
  journal.clear();
  g.Write<u32>(object + 24, 1);
  env.Call<u32>(kRefresh, object, 0u, 0u, 0u);
  // With b linked to itself, a is visited once and b 29999 times before the bound stops the walk.
  EXPECT_EQ(journal.size(), 30000u);
}

}  // namespace
}  // namespace corvale::guest::script::elements
