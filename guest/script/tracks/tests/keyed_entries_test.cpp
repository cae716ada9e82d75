// Keyed entries, handle records and the world's entry-list hooks over the
// guest fixture: lookups and their condition lists, each entry kind, the
// count element's frame, the record's initialiser and its bit-stream forms
// through the core's real bit streams.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {
namespace {

using guest::testing::FakeFunction;
using Words = std::vector<u32>;

// Stored in the title's float-zero slot instead of 0, so a result of -7.5 shows that the code read
// that slot, while a literal zero would fail the comparison.
constexpr float kDefault = -7.5f;
// The lookups differ in the list they walk: kRunConditional reads the owner's list at +116 and
// kRunByKey the one at +60. kRunKeyed takes one entry directly.
constexpr u32 kRunConditional = 0x82208B08, kRunKeyed = 0x82208240, kRunByKey = 0x8221E528;
constexpr u32 kInit = 0x822084B0, kApplyHook = 0x82206C28;
constexpr u32 kResetIfCurrent = AddressOf(routine::ResetIndexTableIfCurrent);

// Fakes the calls an entry run makes and logs them in events, so a test compares both order and
// arguments. Logged addresses are relative to holder_base, which keeps the expected strings
// independent of where the allocator places things.
class KeyedEntryTest : public script::testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    // A factor of 1 leaves a count element's float unscaled. The count test replaces it for each
    // case.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 1);
    // Stands in for an evaluation: it logs the holder, writes evaluate_flag to the byte at +24 of
    // the arguments and returns 2.5. Kind 0 answers with that byte, so the flag must be set before
    // the call.
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      events.push_back("evaluate " + std::to_string(c.r3.u32 - holder_base));
      g.Write<u8>(c.r4.u32 + 24, evaluate_flag);
      c.f[1] = 2.5;
    });
    // Logs the address of the submitted pair, then the count as a signed number, so that "no
    // count" reads as -1, and last the word that tells kind 2 (0) from kind 3 (1).
    env.FakeAt(AddressOf(guest::script::elements::routine::BindReferenceData), "submit").Does([this](PPCContext& c, u8*) {
      events.push_back("submit " + std::to_string(c.r4.u32 - holder_base) + " " + std::to_string(c.r7.s32) + " " +
                       std::to_string(c.r8.u32));
    });
    // The argument is the address of a handle, not the handle itself. Only 0x1234 resolves, to
    // holder_base + 0x100; other handles give 0, which is the unresolved path of kind 0.
    env.FakeAt(AddressOf(guest::script::routine::HandleRefResolveAndCall), "resolve").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32) == 0x1234 ? holder_base + 0x100 : 0;
    });
    holder_base = env.Alloc(0x400);
    manager = env.Alloc(64);
    // The words at +8 and +12 form the manager's pair, which the condition lists are tested
    // against.
    g.Write<u32>(manager + 8, chain_handle);
    g.Write<u32>(manager + 12, 5);
    args = env.Alloc(32);
    params = env.Alloc(96);
    result = env.Alloc(8);
    found = env.Alloc(8);
  }
  // Builds a condition list whose count word, four bytes before the data, counts pairs and not
  // words: two pairs take four words, and the 4 is overwritten with 2. An empty list is a null
  // pointer, not an array of length zero.
  u32 Pairs(const std::vector<std::pair<u32, u32>>& pairs) {
    Words w;
    for (const auto& [a, b] : pairs) {
      w.push_back(a);
      w.push_back(b);
    }
    if (w.empty()) return 0;
    const u32 data = Counted(w);
    g.Write<u32>(data - 4, static_cast<u32>(pairs.size()));
    return data;
  }
  // Kind 4 is the default because it answers 1 without writing a result or calling out, so a
  // lookup test sees only which entry was chosen. Tests fill in +20 (target), +28 (holder) and +40
  // (count element) themselves when a kind needs them.
  u32 Entry(u32 key0, u32 kind = 4, std::vector<std::pair<u32, u32>> required = {},
            std::vector<std::pair<u32, u32>> excluding = {}) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + 8, key0);
    // Key() uses the same second word, so the first word alone decides whether an entry matches.
    g.Write<u32>(e + 12, 0x77);
    g.Write<u32>(e + 16, kind);
    g.Write<u32>(e + 48, Pairs(required));
    g.Write<u32>(e + 52, Pairs(excluding));
    return e;
  }
  // The offset decides which lookup sees the list: 116 for the conditional one, 60 for the plain
  // one.
  u32 Owner(u32 offset, const Words& entries) {
    const u32 owner = env.Alloc(160);
    g.Write<u32>(owner + offset, Counted(entries));
    return owner;
  }
  u32 Key(u32 key0) {
    const u32 k = env.Alloc(8);
    g.Write<u32>(k, key0);
    g.Write<u32>(k + 4, 0x77);
    return k;
  }
  Words Entries(u32 owner, u32 offset) {
    const u32 data = g.Read<u32>(owner + offset);
    Words out;
    // The top two bits of the count word are not part of the length, so they are masked off before
    // the loop.
    for (u32 i = 0; i < (g.Read<u32>(data - 4) & 0x3FFFFFFF); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  // A count element whose slot 13 answers `value` and checks the frame it runs in.
  u32 CountElement(float value) {
    // The body runs later, inside the entry run, so value is captured by copy, while outer_frame,
    // args and params are read through the fixture at that moment. The frame can only be checked
    // here, since it is unlinked again once the run returns.
    FakeFunction& evaluate = env.AddFake("count").Does([this, value](PPCContext& c, u8*) {
      const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
      EXPECT_NE(frame, outer_frame);
      EXPECT_EQ(g.Read<u32>(frame), outer_frame) << "the frame links to the one open before";
      EXPECT_EQ(g.Read<u32>(frame + 8), 0xABCDu) << "the frame takes the outer frame's holder word";
      EXPECT_EQ(g.Read<u32>(frame + 12), args);
      EXPECT_EQ(g.Read<u32>(frame + 16), params);
      // The test fills the word with 0xFFFFFFFF before each run, so 0xF8FFFFFF means that exactly
      // the three bits of 0x07000000 were cleared before the element ran.
      EXPECT_EQ(g.Read<u32>(params), 0xF8FFFFFFu) << "the stop bits are cleared";
      c.f[1] = value;
    });
    return Object({{13, &evaluate}}, 64);
  }

  std::vector<std::string> events;
  u8 evaluate_flag = 1;
  u32 chain_handle = 0x00210009;
  // outer_frame stays 0 except in the count test, which must set it before it runs a count
  // element.
  u32 holder_base = 0, manager = 0, args = 0, params = 0, result = 0, found = 0, outer_frame = 0;
};

// The key and the condition lists choose; the chosen entry moves one place
// toward the front and the found byte is set.
TEST_F(KeyedEntryTest, ConditionalLookupChoosesByKeyAndConditionLists) {
  const std::pair<u32, u32> in{chain_handle, 5}, out{0x00220001, 3};  // equal to the manager's pair, or stale
  struct Case {
    const char* what;
    std::vector<u32> keys;
    // Both are parallel to keys: element i holds the lists of entry i.
    std::vector<std::vector<std::pair<u32, u32>>> required, excluding;
    s32 chosen;  // index, or -1
  };
  // One matching pair is enough for a required list: {out, in} passes although out is stale. With
  // {2, 2} and a required list of {out} on the first entry, that entry is skipped and the search
  // goes on to index 1, so a failed condition does not end the lookup. An excluding list works the
  // other way round: a single match rejects the entry.
  const Case cases[] = {
      {"first key match", {1, 2, 2}, {{}, {}, {}}, {{}, {}, {}}, 1},
      {"no key", {1, 3}, {{}, {}}, {{}, {}}, -1},
      {"required met", {2}, {{out, in}}, {{}}, 0},
      {"required unmet, excluding ignored", {2, 2}, {{out}, {}}, {{}, {out}}, 1},
      {"excluding hit", {2, 2}, {{}, {}}, {{in}, {}}, 1},
      {"excluding passed", {2}, {{}}, {{out}}, 0},
      {"at index 3", {1, 1, 1, 2}, {{}, {}, {}, {}}, {{}, {}, {}, {}}, 3},
  };
  for (const Case& c : cases) {
    Words entries;
    for (size_t i = 0; i < c.keys.size(); ++i) entries.push_back(Entry(c.keys[i], 4, c.required[i], c.excluding[i]));
    const u32 owner = Owner(116, entries);
    // Both bytes are cleared for each case, so a 1 seen afterwards was written by this call and is
    // not left over from the case before.
    g.Write<u8>(found, 0);
    g.Write<u8>(args + 24, 0);
    const u32 answer = env.Call<u32>(kRunConditional, owner, Key(2), manager, args, params, result, found);
    // Expected even for "no key", where no entry runs, so the lookup itself sets this byte.
    EXPECT_EQ(g.Read<u8>(args + 24), 1u) << c.what;
    Words expected = entries;
    // A swap with the neighbour, not a move to the front: with index 3 chosen, e0 e1 e2 e3 becomes
    // e0 e1 e3 e2. An entry at index 0 stays where it is.
    if (c.chosen > 0) std::swap(expected[c.chosen], expected[c.chosen - 1]);
    EXPECT_EQ(Entries(owner, 116), expected) << c.what;
    EXPECT_EQ(answer, c.chosen >= 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(g.Read<u8>(found), c.chosen >= 0 ? 1u : 0u) << c.what;
  }
}

// The plain lookup on +60: moves toward the front, passes null entries.
TEST_F(KeyedEntryTest, LookupByKeyMovesTheFoundEntryForward) {
  // The first entry with key 2 is at index 3, behind a null at index 1. It trades places with
  // index 2, and the second match at index 4 must not move.
  const Words entries{Entry(1), 0, Entry(1), Entry(2), Entry(2)};
  const u32 owner = Owner(60, entries);
  EXPECT_EQ(env.Call<u32>(kRunByKey, owner, Key(2), manager, args, params, result, found), 1u);
  EXPECT_EQ(Entries(owner, 60), (Words{entries[0], 0, entries[3], entries[2], entries[4]}));
  EXPECT_EQ(g.Read<u8>(found), 1u);
  // The successful call left a 1 here; without the reset the miss below could not show that the
  // byte is left alone.
  g.Write<u8>(found, 0);
  EXPECT_EQ(env.Call<u32>(kRunByKey, owner, Key(9), manager, args, params, result, found), 0u);
  EXPECT_EQ(g.Read<u8>(found), 0u);
  // A match at index 0 has no neighbour to trade with. Both entries have key 2, so picking the
  // second one by mistake would swap them and show up in the order.
  const u32 front = Owner(60, {Entry(2), Entry(2)});
  const Words before = Entries(front, 60);
  EXPECT_EQ(env.Call<u32>(kRunByKey, front, Key(2), manager, args, params, result, found), 1u);
  EXPECT_EQ(Entries(front, 60), before);
}

// Both lookups run the chosen entry through the routine at the entry run's
// address, handing it (entry, manager, arguments, parameters, result), and
// answer what it answers.
TEST_F(KeyedEntryTest, LookupsRunTheChosenEntryThroughTheEntryRunsAddress) {
  std::vector<Words> heard;
  u32 answer = 0;
  // Takes the place of the entry run, so the lookup's own work is all that remains. It captures by
  // reference, which lets the loop change the answer between calls.
  env.FakeAt(AddressOf(routine::RunKeyedEntry), "run").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32});
    c.r3.u64 = answer;
  });
  for (const auto& [lookup, offset] : {std::pair{kRunByKey, 60u}, std::pair{kRunConditional, 116u}}) {
    // 0x5A tells an answer that is passed on from one reduced to 0 or 1.
    for (const u32 a : {0u, 1u, 0x5Au}) {
      heard.clear();
      answer = a;
      // The lookup reorders the guest's list, so each pass needs a new one. This local copy keeps
      // the original order, which is why entries[1] still names the chosen entry afterwards.
      const Words entries{Entry(1), Entry(2)};
      const u32 owner = Owner(offset, entries);
      EXPECT_EQ(env.Call<u32>(lookup, owner, Key(2), manager, args, params, result, found), a) << lookup;
      EXPECT_EQ(heard, (std::vector<Words>{{entries[1], manager, args, params, result}})) << lookup;
    }
  }
}

// Every kind: its answer, its result and what it calls.
// The condition lists are tested by the chain test at its own address,
// handed (owner, the manager's pair, the listed pair); its low byte decides.
TEST_F(KeyedEntryTest, ConditionListsAskTheChainTestAtItsAddress) {
  std::vector<Words> heard;
  env.FakeAt(AddressOf(routine::HandleRefChainContains), "chain").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, g.Read<u32>(c.r5.u32)});
    // The word is nonzero but its low byte is 0. Code that tested the whole word would take the
    // required list as met and answer 1.
    c.r3.u64 = 0x100;  // only the low byte answers: not in the chain
  });
  // Neither pair is found, so both must be asked about, in list order, before the entry is given
  // up.
  const u32 owner = Owner(116, {Entry(2, 4, {{0x31, 1}, {0x32, 2}})});
  EXPECT_EQ(env.Call<u32>(kRunConditional, owner, Key(2), manager, args, params, result, found), 0u);
  EXPECT_EQ(heard, (std::vector<Words>{{owner, manager + 8, 0x31}, {owner, manager + 8, 0x32}}));
}

TEST_F(KeyedEntryTest, EntryKindsAnswerResultAndCalls) {
  struct Case {
    u32 kind;
    u32 target, holder;
    u8 flag;  // the arguments' byte after an evaluation
    u32 answer;
    float result;  // 99 = not written
    std::vector<std::string> events;
  };
  // Kind 0 evaluates at +48 of the resolved object, 0x100 + 48 = 304, and answers with the flag;
  // an unresolved target gives 0 and the default. Kind 1 takes its holder directly, and a holder
  // of 0 or 1 counts as unset: answer 1, result untouched. Kinds 2 and 3 submit a count of -1 when
  // there is no count element. Kind 4 only answers 1, and the kinds above it answer 0 with the
  // default.
  const Case cases[] = {
      {0, 0x1234, 0, 0, 0, 2.5f, {"evaluate 304"}},
      {0, 0x1234, 0, 1, 1, 2.5f, {"evaluate 304"}},
      {0, 0x9999, 0, 1, 0, kDefault, {}},
      {1, 0, 0, 1, 1, 99.0f, {}},
      {1, 0, 1, 1, 1, 99.0f, {}},
      {1, 0, 0x40, 1, 1, 2.5f, {"evaluate 64"}},
      {2, 0, 0, 1, 1, kDefault, {"submit -32 -1 0"}},
      {3, 0, 0, 1, 1, kDefault, {"submit -32 -1 1"}},
      {4, 0, 0, 1, 1, 99.0f, {}},
      {5, 0, 0, 1, 0, kDefault, {}},
      {9, 0, 0, 1, 0, kDefault, {}},
  };
  for (const Case& c : cases) {
    events.clear();
    evaluate_flag = c.flag;
    const u32 entry = Entry(1, c.kind);
    g.Write<u32>(entry + 20, c.target);
    // 0 and 1 are stored as they are because they mean an unset holder; other values are offsets
    // that become real addresses.
    g.Write<u32>(entry + 28, c.holder == 0 || c.holder == 1 ? c.holder : holder_base + c.holder);
    g.Write<u8>(args + 24, 1);
    // 99 is neither the default nor the evaluated 2.5, so finding it afterwards proves that
    // nothing was written.
    g.Write<float>(result, 99.0f);
    const u32 answer = env.Call<u32>(kRunKeyed, entry, manager, args, params, result);
    EXPECT_EQ(answer & 0xFF, c.answer) << c.kind;
    EXPECT_EQ(g.Read<float>(result), c.result) << c.kind;
    // Submit's pair is entry + 32: shown relative to the holder base, fixed below.
    std::vector<std::string> expected = c.events;
    for (auto& e : expected) {
      // The ten characters of "submit -32" are replaced by the entry's real offset and the rest,
      // such as " -1 0", is kept. It has to happen here because the entry's address is not known
      // when the table is built.
      if (e.rfind("submit -32", 0) == 0) e = "submit " + std::to_string(entry + 32 - holder_base) + e.substr(10);
    }
    EXPECT_EQ(events, expected) << c.kind;
  }
}

// The count: the element's float times K, truncated; 0 stores 1, kinds 2 and
// 3 pass it on, and the frame chain is as before afterwards.
TEST_F(KeyedEntryTest, CountElementRunsInItsOwnFrame) {
  outer_frame = env.Alloc(32);
  g.Write<u32>(outer_frame + 8, 0xABCD);
  // The outer frame must be on the stack before any run, since the count element compares its own
  // frame's link and holder word with it.
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, outer_frame);
  struct Case {
    float value;
    s32 k;
    u32 kind;
    s32 stored;  // manager +24
    std::string submit;
  };
  // Truncation is toward zero: -2.5 gives -2, and 1.75 times 2 is 3.5 and gives 3. A value too
  // large for 32 bits sticks at 0x7FFFFFFF and a NaN gives INT32_MIN. Kinds 2 and 3 submit the
  // count and leave the manager's word at 77; there -0.5 is passed on as 0 and is not raised to 1.
  const Case cases[] = {
      {0.0f, 1, 4, 1, ""},         {-2.5f, 1, 4, -2, ""},      {1.75f, 2, 0, 3, ""},
      {3e9f, 1, 1, 0x7FFFFFFF, ""}, {std::bit_cast<float>(0x7FC00000u), 1, 4, INT32_MIN, ""},
      {4.9f, 1, 2, 77, " 4 0"},      {-0.5f, 1, 3, 77, " 0 1"},
  };
  for (const Case& c : cases) {
    events.clear();
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, c.k);
    // Each run clears the stop bits, so they are set again for the check inside the count element.
    g.Write<u32>(params, 0xFFFFFFFF);
    g.Write<s32>(manager + 24, 77);
    const u32 entry = Entry(1, c.kind);
    g.Write<u32>(entry + 40, CountElement(c.value));
    env.Call<u32>(kRunKeyed, entry, manager, args, params, result);
    EXPECT_EQ(g.Read<s32>(manager + 24), c.stored) << c.value;
    EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), outer_frame) << c.value;
    if (!c.submit.empty()) {
      EXPECT_EQ(events, std::vector<std::string>{"submit " + std::to_string(entry + 32 - holder_base) + c.submit}) << c.value;
    }
  }
  // An unset element (bit 0) is not evaluated and stores nothing.
  g.Write<s32>(manager + 24, 77);
  const u32 entry = Entry(1, 4);
  // The set low bit alone marks the element as unset. No object exists at this address, so a run
  // that followed it would not find a slot to call.
  g.Write<u32>(entry + 40, 0x1001);
  env.Call<u32>(kRunKeyed, entry, manager, args, params, result);
  EXPECT_EQ(g.Read<s32>(manager + 24), 77);
}

// The hooks: the index table is reset only for the record's current entry
// and a world object; the float hook evaluates the world's holder always.
TEST_F(KeyedEntryTest, WorldHooksResetForTheCurrentEntry) {
  std::vector<u32> resets;
  env.FakeAt(AddressOf(guest::script::routine::ResetIndexTable), "reset").Does([&](PPCContext& c, u8*) { resets.push_back(c.r3.u32); });
  const u32 world_object = env.Alloc(0x300), instance = env.Alloc(0x200);
  const u32 element = 0x4242, record = env.Alloc(128);
  // Two entries with the tested element at index 1, so the record's index at +52 must be 1 for it
  // to be current.
  g.Write<u32>(record + 84, Counted({0x1111, element}));
  struct Case {
    s32 current;
    u32 instance;
    bool reset;
  };
  // Index 0 names the other entry, while -1 and 2 lie just outside the list and must match
  // nothing. The last case has the right index but no instance to reset.
  for (const Case& c : {Case{1, instance, true}, Case{0, instance, false}, Case{-1, instance, false},
                        Case{2, instance, false}, Case{1, 0, false}}) {
    // The float hook must reset under the same conditions as the direct call; the only difference
    // is its evaluation.
    for (const bool hook : {false, true}) {
      resets.clear();
      events.clear();
      g.Write<s32>(record + 52, c.current);
      g.Write<u32>(guest::core::title::kGlobalStateObject, c.instance);
      g.Write<u32>(guest::core::title::kCurrentSession, world_object);
      // Moving the base makes the fake log the holder as its offset in the world object, which is
      // the 548 expected below.
      holder_base = world_object;
      if (hook) {
        env.Call(kApplyHook, record, element, 3.0f);
        EXPECT_EQ(events, std::vector<std::string>{"evaluate 548"}) << c.current;
      } else {
        env.Call(kResetIfCurrent, record, element);
      }
      EXPECT_EQ(resets, c.reset ? Words{c.instance} : Words{}) << c.current << " " << hook;
    }
  }
  // No world object: the float hook does nothing; a null record resets nothing.
  resets.clear();
  events.clear();
  g.Write<s32>(record + 52, 1);
  g.Write<u32>(guest::core::title::kGlobalStateObject, instance);
  // The index is current and the instance is set, so the zero here is the only thing that can stop
  // the hook from resetting and evaluating.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  env.Call(kApplyHook, record, element, 3.0f);
  env.Call(kResetIfCurrent, 0u, element);
  EXPECT_TRUE(resets.empty());
  EXPECT_TRUE(events.empty());
}

// Adds what the bit-stream forms need: a stream in guest memory and a lookup from ids to objects,
// so that a reference can be written as an id and found again when it is read.
class HandleRecordTest : public KeyedEntryTest {
 protected:
  void SetUp() override {
    KeyedEntryTest::SetUp();
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "by id").Does([this](PPCContext& c, u8*) {
      const auto it = by_id.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    stream = env.Alloc(sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = env.Alloc(256);
    g.At<core::BitStream>(stream).capacity = 256;
  }
  // Creates an object that can be reached both by its handle and by the id at +48. The by_id entry
  // must agree with that word, or unpacking could not find the object that packing named.
  u32 Target(u32 slot, u32 id) {
    const u32 object = env.Alloc(160);
    const u32 handle = Live(object, slot);
    g.Write<u32>(object + 48, id);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    by_id[id] = object;
    return handle;
  }
  std::map<u32, u32> by_id;
  u32 stream = 0;
};

TEST_F(HandleRecordTest, PackThenUnpackRestoresTheRecord) {
  const u32 h = Target(30, 700), other = Target(31, 701);
  const u32 object = core::ResolveHandle(g, h);
  // This is the target's own pair. The first case uses the same pair as its reference, the second
  // a different one and the third none at all.
  g.Write<u32>(object + 92, h);
  g.Write<u32>(object + 96, 4);
  struct Case {
    u32 ref, ref_word, pair, pair_word, a, b;
    u8 flags;
  };
  for (const Case& c : {Case{h, 4, other, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0x01}, Case{other, 9, h, 0, 0, 123456, 0x02},
                        Case{0, 0, 0, 0, 1, 0xFFFFFFFF, 0x03}}) {
    const u32 record = env.Alloc(32), back = env.Alloc(32);
    const Words fields{object, c.flags, c.ref, c.ref_word, c.pair, c.pair_word, c.a, c.b};
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(record + 4 * i, fields[i]);
    // The flags are a single byte at +4, so they are written again as a byte after the loop has
    // stored them as a word.
    g.Write<u8>(record + 4, c.flags);
    // Unpacking needs the target in place beforehand, since a record without one reads nothing.
    g.Write<u32>(back, object);
    // 0xF6 has bit 0 clear and bit 1 set, the reverse of what the first case expects. Flags of
    // 0x01 must turn it into 0xF5 and flags of 0x02 into 0xF4.
    g.Write<u8>(back + 4, 0xF6);
    g.At<core::BitStream>(stream).cursor = 0;
    env.Call(AddressOf(routine::PackHandleRecord), record, stream);
    // Packing leaves the cursor after the last bit written, so it is rewound for unpacking to
    // start at the same place.
    g.At<core::BitStream>(stream).cursor = 0;
    env.Call(AddressOf(routine::UnpackHandleRecord), back, stream);
    for (const u32 at : {8u, 12u, 16u, 20u, 24u, 28u}) EXPECT_EQ(g.Read<u32>(back + at), g.Read<u32>(record + at)) << at;
    EXPECT_EQ(g.Read<u8>(back + 4), static_cast<u8>(0xF4 | (c.flags & 1))) << "bit 0 read, bit 1 cleared, others kept";
  }
  // Without a target object nothing is written or read.
  const u32 empty = env.Alloc(32);
  g.At<core::BitStream>(stream).cursor = 0;
  env.Call(AddressOf(routine::PackHandleRecord), empty, stream);
  env.Call(AddressOf(routine::UnpackHandleRecord), empty, stream);
  EXPECT_EQ(g.At<core::BitStream>(stream).cursor, 0);
}

TEST_F(HandleRecordTest, UnpackPastTheStreamsEndReadsZeroBits) {
  const u32 h = Target(30, 700);
  const u32 object = core::ResolveHandle(g, h);
  const u32 record = env.Alloc(32);
  g.Write<u32>(record, object);
  g.Write<u8>(record + 4, 0x03);
  // With no capacity the very first read is already past the end. Bit 0 must then come back as 0,
  // not keep its old 1, and the stream records the overflow.
  g.At<core::BitStream>(stream).capacity = 0;
  env.Call(AddressOf(routine::UnpackHandleRecord), record, stream);
  EXPECT_EQ(g.Read<u8>(record + 4), 0u);
  EXPECT_NE(g.At<core::BitStream>(stream).overflow, 0u);
}

// The pair: the key pair when it resolves, else the target's own pair; the
// resolution step runs unless the target has no pair array.
// The key pair is tested by the handle reference's resolve at its own
// address, handed (key pair, 0): its answer alone chooses the key pair.
TEST_F(HandleRecordTest, TheInitialiserTestsTheKeyPairByTheResolvesAddress) {
  std::vector<Words> heard;
  env.FakeAt(AddressOf(guest::script::routine::HandleRefResolve), "resolve").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    // Any nonzero answer counts as resolved, even though the handle in the key names no object.
    c.r3.u64 = 0x4000;
  });
  const u32 key = env.Alloc(8), record = env.Alloc(32);
  g.Write<u32>(key, 0x00AA0008);  // names nothing: only the fake's answer counts
  g.Write<u32>(key + 4, 0x50000);
  const u32 bare = Live(env.Alloc(160), 43);  // a target without pairs: the key pair stands
  env.Call(kInit, record, bare, key);
  EXPECT_EQ(heard, (std::vector<Words>{{key, 0}}));
  EXPECT_EQ(g.Read<u32>(record + 16), 0x00AA0008u);
  EXPECT_EQ(g.Read<u32>(record + 20), 0x50000u);
}

TEST_F(HandleRecordTest, InitialiserPaths) {
  std::vector<Words> resolved;
  u32 answer = 0;
  // Writes its output pair even when it answers 0, so the refused cases show that the answer, and
  // not the written pair, decides what the record keeps.
  env.FakeAt(AddressOf(guest::script::elements::routine::ResolveReferenceForOwner), "target pair").Does([&](PPCContext& c, u8*) {
    resolved.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)});
    g.Write<u32>(c.r5.u32, 0xC1);
    g.Write<u32>(c.r5.u32 + 4, 0xC2);
    c.r3.u64 = answer;
  });
  const u32 key_target = env.Alloc(160);
  const u32 key_handle = Live(key_target, 40);
  const u32 member = env.Alloc(64);
  // Matches the second word of the key. The member is in the target's list at +100, so the key
  // pair resolves through the resolve routine itself, which this test does not fake.
  g.Write<u32>(member + 48, 0x50000);
  g.Write<u32>(key_target + 100, Counted({member}));
  const u32 with_pairs = env.Alloc(160), bare = env.Alloc(160);
  const u32 h_pairs = Live(with_pairs, 41), h_bare = Live(bare, 42);
  for (const u32 o : {with_pairs, bare}) {
    g.Write<u32>(o + 92, 0xA1);
    g.Write<u32>(o + 96, 0xA2);
  }
  // Only this target gets a pair array at +124; its absence on the other one is what lets the
  // resolution step be skipped.
  g.Write<u32>(with_pairs + 124, Counted({1, 2}));
  struct Case {
    const char* what;
    u32 handle;
    bool key_resolves;
    u32 answer;
    Words pair;
    bool asked;
  };
  // The step is skipped only for a target that exists and has no pair array. A handle that names
  // nothing still asks, so "no target, no key" ends with 0xC1, 0xC2. When the step refuses, the
  // pair becomes 0, 0, even if the key pair had resolved.
  const Case cases[] = {
      {"key pair, bare target", h_bare, true, 0, {key_handle, 0x50000}, false},
      {"key pair, target with pairs", h_pairs, true, 1, {0xC1, 0xC2}, true},
      {"own pair, bare target", h_bare, false, 1, {0xA1, 0xA2}, false},
      {"own pair, refused", h_pairs, false, 0, {0, 0}, true},
      {"no target, no key", 0x00AA0007, false, 1, {0xC1, 0xC2}, true},
      {"key pair, no target", 0, true, 0, {0, 0}, true},
  };
  for (const Case& c : cases) {
    resolved.clear();
    answer = c.answer;
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, c.key_resolves ? key_handle : 0x00AA0008);
    g.Write<u32>(key + 4, 0x50000);
    const u32 record = env.Alloc(32);
    // The filler differs from the expected values, so each field compared below must have been
    // written by the initialiser, the zeros included.
    for (u32 b = 0; b < 32; b += 4) g.Write<u32>(record + b, 0xEEEEEEEE);
    env.Call(kInit, record, c.handle, key);
    EXPECT_EQ(g.Read<u32>(record), core::ResolveHandle(g, c.handle)) << c.what;
    EXPECT_EQ((Words{g.Read<u8>(record + 4), g.Read<u8>(record + 5), g.Read<u32>(record + 8), g.Read<u32>(record + 12),
                     g.Read<u32>(record + 24), g.Read<u32>(record + 28)}),
              (Words{0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}))
        << c.what;
    EXPECT_EQ((Words{g.Read<u32>(record + 16), g.Read<u32>(record + 20)}), c.pair) << c.what;
    EXPECT_EQ(resolved.size(), c.asked ? 1u : 0u) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::script::tracks
