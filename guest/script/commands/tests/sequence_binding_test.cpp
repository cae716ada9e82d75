// Sequence target binding over a synthetic binding list: the two references
// bound to a key's target (or the target object's) and unbound, their
// defaults from the definition, entries created for objects not yet in the
// list, and the cases that bind only one reference or none.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

namespace r = guest::script::routine;
namespace ct = guest::core::title;

constexpr float kK0 = 0.25f;
// Objects by handle: O1 and O2 (the references' objects), O3 (the default
// pair's), O4 (the definition's second pair), T (the target), U (its own).
constexpr u32 kO1 = 0x00010001, kO2 = 0x00020002, kO3 = 0x00030003, kO4 = 0x00040004, kT = 0x00050005,
              kU = 0x00060006;

// Runs ApplyBindings against fakes for the routines it calls. The bind, default and create fakes
// append to the journal, so a test checks calls, arguments and order with one comparison; the
// typed, find and slot fakes only answer from the tables built here.
class SequenceBindingTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(ct::kFloatZero, kK0);
    for (const auto& [handle, name] : std::vector<std::pair<u32, std::string>>{
             {kO1, "O1"}, {kO2, "O2"}, {kO3, "O3"}, {kO4, "O4"}, {kT, "T"}, {kU, "U"}}) {
      const u32 o = env.Alloc(160);
      g.Write<u32>(o + 68, handle);
      // The low 16 bits of a handle pick the table word, so 0x00050005 sits at offset 20. The full
      // handle at object + 68 tells a current handle from a stale one that shares the slot.
      g.Write<u32>(ct::kHandleTable + 4 * (handle & 0xFFFF), o);
      names[o] = name;
      objects[name] = o;
    }
    player = env.Alloc(64);
    definition = env.Alloc(128);
    key = env.Alloc(64);
    target_object = env.Alloc(160);
    g.Write<u32>(player + 4, definition);
    // Create lines show this owner as O4 in the record's second word. That word is looked up by
    // address, so the handle must have been resolved before the record was filled.
    g.Write<u32>(player + 8, kO4);  // the owner
    // The typed resolution: a pair with a non-zero second word gives its
    // object's sub-object, here the object itself.
    env.FakeAt(AddressOf(r::ObjectHandleTableResolveTyped), "typed").Does([this](PPCContext& c, u8*) {
      const u32 handle = g.Read<u32>(c.r3.u32), second = g.Read<u32>(c.r3.u32 + 4);
      const u32 object = g.Read<u32>(ct::kHandleTable + 4 * (handle & 0xFFFF));
      // Both words must be non-zero and the object must carry the same full handle. For example
      // 0x00050004 reaches O4 through slot 4, but O4 holds 0x00040004, so the answer is 0.
      c.r3.u64 = handle != 0 && second != 0 && object != 0 && g.Read<u32>(object + 68) == handle ? object : 0;
    });
    env.FakeAt(AddressOf(r::FindHandleInList), "find").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, ct::kWaitScreenSource);
      const auto it = entries.find(names[c.r4.u32]);
      c.r3.u64 = it != entries.end() ? it->second : 0;
    });
    env.FakeAt(AddressOf(r::IdTableFind), "slot").Does([this](PPCContext& c, u8*) {
      // The slot address encodes the id as entry + 0x100 + id, which lets the bind fake recover
      // both. A missing_id of 0 hides no non-zero id.
      c.r3.u64 = missing_id == c.r4.u32 ? 0 : c.r3.u32 + 0x100 + c.r4.u32;
    });
    env.FakeAt(AddressOf(guest::script::elements::routine::ResolveAndQueryTarget), "bind").Does([this](PPCContext& c, u8*) {
      const u32 slot = c.r3.u32;
      std::string entry = "?";
      for (const auto& [name, at] : entries) {
        // Finds the entry whose slot range holds the address, for ids up to 0xFFFF. With entries
        // at least 0x10000 apart the ranges stay distinct: id 0 of an entry 0x10000 higher lies at
        // offset 0x10100, past this one's limit of 0x100FF.
        if (slot > at && slot <= at + 0x100 + 0xFFFF) entry = name;
      }
      // A line such as "bind O1#5 (T,1) 0 -1" reads entry, slot id, target pair, then the two last
      // arguments. The pair is read during the call, so later changes to that memory do not
      // matter; an unbind shows (0,0).
      journal.push_back(fmt::format("bind {}#{} {} {} {}", entry, slot - entries[entry] - 0x100, Pair(c.r4.u32), c.r5.u32, c.r6.s32));
    });
    env.FakeAt(AddressOf(r::GetObjectWorldKey), "default").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, definition);
      journal.push_back("default");
      g.Write<u32>(c.r3.u32, kO3);
      g.Write<u32>(c.r3.u32 + 4, 21);
    });
    env.FakeAt(AddressOf(r::SpawnFromTemplate), "create").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r7.u32, params = c.r8.u32;
      bool defaults = g.Read<u32>(params) == 0;
      // The expected parameter block is 84 bytes: a zero word, ten floats equal to kK0, then ten
      // zero words.
      for (u32 at = 4; at < 44; at += 4) defaults = defaults && g.Read<float>(params + at) == kK0;
      for (u32 at = 44; at < 84; at += 4) defaults = defaults && g.Read<u32>(params + at) == 0;
      journal.push_back(fmt::format("create {} {} {} record {} {} {} {} {} {} {} params {}", c.r3.u32 == ct::kWaitScreenSource,
                                    names[c.r4.u32], c.r5.u32, g.Read<u32>(record), names[g.Read<u32>(record + 4)],
                                    g.Read<u32>(record + 8), g.Read<u32>(record + 12), g.Read<u32>(record + 16),
                                    g.Read<u32>(record + 20), g.Read<u8>(record + 24), defaults ? "default" : "changed"));
      // Registering the new entry by name lets the bind that follows be traced to it. On failure
      // nothing is registered and the caller gets 0, though the attempt is already in the journal.
      if (!create_fails) entries[names[c.r4.u32]] = env.Alloc(16, 0x10000);
      c.r3.u64 = create_fails ? 0 : entries[names[c.r4.u32]];
    });
  }
  // Looks up the name by table slot without comparing the full handle, and prints the second word
  // even when the handle is 0, so an empty pair can read (0,5).
  std::string Pair(u32 at) {
    const u32 handle = g.Read<u32>(at);
    const u32 object = handle != 0 ? g.Read<u32>(ct::kHandleTable + 4 * (handle & 0xFFFF)) : 0;
    return fmt::format("({},{})", handle == 0 ? "0" : names[object], g.Read<u32>(at + 4));
  }
  void SetPair(u32 at, u32 handle, u32 second) {
    g.Write<u32>(at, handle);
    g.Write<u32>(at + 4, second);
  }
  // The object's entry in the binding list.
  void Listed(const std::string& object) { entries[object] = env.Alloc(16, 0x10000); }

  u32 player = 0, definition = 0, key = 0, target_object = 0, missing_id = 0;
  bool create_fails = false, with_object = true;
  std::map<u32, std::string> names;
  std::map<std::string, u32> objects, entries;
  std::vector<std::string> journal;
};

// A zero key unbinds. The first reference uses its own id 5, while the second uses the
// definition's 11 instead of its own 9, and the player's pair still reads (O2,9) afterwards.
TEST_F(SequenceBindingTest, UnbindUsesTheDefinitionsSecondId) {
  SetPair(player + 40, kO1, 5);
  SetPair(player + 48, kO2, 9);
  SetPair(definition + 108, kO4, 11);
  Listed("O1");
  Listed("O2");
  SetPair(key + 48, kT, 1);  // not read: no key
  env.Call(AddressOf(r::ApplyBindings), player, 0u, target_object);
  EXPECT_EQ(journal, (std::vector<std::string>{"bind O1#5 (0,0) 0 -1", "bind O2#11 (0,0) 0 -1"}));
  EXPECT_EQ(Pair(player + 48), "(O2,9)");
  // Unlisted objects and empty references unbind nothing.
  journal.clear();
  // With the key zero, an unlisted object leads to neither a default nor a created entry, unlike
  // when binding.
  entries.erase("O2");
  SetPair(player + 40, 0, 5);
  env.Call(AddressOf(r::ApplyBindings), player, 0u, 0u);
  EXPECT_TRUE(journal.empty());
}

// The first reference gets the target pair and the second gets the pair at the target's + 8. With
// the usual setup that is (T,1), then T's (U,2); on the fallback it is (O2,3), then O2's (O3,4).
TEST_F(SequenceBindingTest, Binding) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> want;
    std::string first, second;  // the player's pairs afterwards
  };
  // Each arrange step changes the setup the loop has just restored. The expected pairs show what
  // is written back: a default replaces the first pair even if creation then fails, while an empty
  // second pair stays (0,0) when the definition's pair is stale or repeats the first handle.
  const std::vector<Case> cases = {
      {"both listed, the key's target", [] {}, {"bind O1#5 (T,1) 0 -1", "bind O2#9 (U,2) 0 -1"}, "(O1,5)", "(O2,9)"},
      {"the target object's when the key's does not resolve",
       [this] { SetPair(key + 48, kT, 0); },
       {"bind O1#5 (O2,3) 0 -1", "bind O2#9 (O3,4) 0 -1"}, "(O1,5)", "(O2,9)"},
      {"neither target resolves", [this] { SetPair(key + 48, 0, 1); with_object = false; }, {}, "(O1,5)", "(O2,9)"},
      {"the target's own reference does not resolve", [this] { SetPair(objects["T"] + 8, kU, 0); },
       {"bind O1#5 (T,1) 0 -1"}, "(O1,5)", "(O2,9)"},
      {"the first reference unlisted: the default's entry created",
       [this] { entries.erase("O1"); },
       {"default", "create true O3 0 record 0 O4 0 0 0 0 1 params default", "bind O3#21 (T,1) 0 -1",
        "bind O2#9 (U,2) 0 -1"},
       "(O3,21)", "(O2,9)"},
      {"the second reference empty: the definition's pair copied",
       [this] { SetPair(player + 48, 0, 0); },
       {"bind O1#5 (T,1) 0 -1", "create true O4 0 record 0 O4 0 0 0 0 1 params default", "bind O4#12 (U,2) 0 -1"},
       "(O1,5)", "(O4,12)"},
      {"the second reference empty, the definition's pair the first's handle",
       [this] { SetPair(player + 48, 0, 0); SetPair(definition + 108, kO1, 12); },
       {"bind O1#5 (T,1) 0 -1"}, "(O1,5)", "(0,0)"},
      {"the second reference empty, the definition's pair stale",
       [this] { SetPair(player + 48, 0, 0); SetPair(definition + 108, kO4 + 0x10000, 12); },
       {"bind O1#5 (T,1) 0 -1"}, "(O1,5)", "(0,0)"},
      {"creation failing leaves the other reference bound",
       [this] { entries.erase("O1"); create_fails = true; },
       {"default", "create true O3 0 record 0 O4 0 0 0 0 1 params default", "bind O2#9 (U,2) 0 -1"},
       "(O3,21)", "(O2,9)"},
      {"a slot id the entry does not hold", [this] { missing_id = 5; }, {"bind O2#9 (U,2) 0 -1"}, "(O1,5)", "(O2,9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries created by an earlier case must go, or a leftover O3 would be found and the later
    // failing creation would not be attempted.
    entries.clear();
    Listed("O1");
    Listed("O2");
    journal.clear();
    missing_id = 0;
    create_fails = false;
    with_object = true;
    SetPair(player + 40, kO1, 5);
    SetPair(player + 48, kO2, 9);
    SetPair(definition + 108, kO4, 12);
    SetPair(key + 48, kT, 1);
    SetPair(target_object + 120, kO2, 3);
    SetPair(objects["T"] + 8, kU, 2);
    SetPair(objects["O2"] + 8, kO3, 4);
    // Must follow the resets above, which would otherwise overwrite the case's changes.
    c.arrange();
    env.Call(AddressOf(r::ApplyBindings), player, key, with_object ? target_object : 0u);
    // Whole-list equality also fails on an extra call or a changed order.
    EXPECT_EQ(journal, c.want);
    EXPECT_EQ(Pair(player + 40), c.first);
    EXPECT_EQ(Pair(player + 48), c.second);
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
