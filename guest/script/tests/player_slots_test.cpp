// The player slot step and the per-frame slot pass over eight synthetic slot
// records, with the registry, messages and hooks faked.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/script/tests/world_fixture.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using Log = std::vector<std::string>;
using testing::kDefault;

constexpr u32 kId = 0x0302;  // registry table 3, index 2

// Runs the real slot routines against guest memory while their callees are replaced by fakes. The
// fakes write to one shared log, so a test can check both which calls were made and their order.
// Tests start from a state in which the step may proceed, then spoil or extend it.
class PlayerSlotsTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    table = env.Alloc(68 * 8);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, table);
    state = env.Alloc(512);
    names[state] = "state";
    // The step goes ahead only with this word set as here; the "slots closed" case writes 0 and
    // expects it to wait.
    g.Write<u32>(state + 56, 0x10);
    // This value has to turn up again at offset 8 of the second notice, which the fake sender
    // checks.
    g.Write<u64>(state + 48, 0x1122334455667788ull);
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    holder = env.Alloc(1536);
    names[holder] = "holder";
    g.Write<u32>(guest::core::title::kCurrentSession, holder);
    // The three elements in each object lie 28 bytes apart. Naming their addresses lets the log
    // tell them apart: the first two pairs belong to the slot step, the last pair (328 and 1276)
    // to the retiring of a slot in the per-frame pass.
    for (u32 offset : {272u, 300u, 328u}) names[state + offset] = "state+" + std::to_string(offset);
    for (u32 offset : {1220u, 1248u, 1276u}) names[holder + offset] = "holder+" + std::to_string(offset);
    entry = env.Alloc(64);
    names[entry] = "entry";
    g.Write<u32>(entry + 40, 1);
    // An id that is not in the map yields 0, so leaving the map empty is how a test makes an entry
    // disappear.
    Logged(AddressOf(guest::app::routine::Lookup), "lookup").Does([this](PPCContext& c, u8*) {
      const auto it = entries.find(c.r3.u32);
      c.r3.u64 = it == entries.end() ? 0 : it->second;
    });
    Logged(AddressOf(guest::script::routine::IsGlobalStateFlagSetB), "flag B", 0, 0, 0);
    Logged(AddressOf(guest::script::routine::QueryGlobalStateObject), "query");
    Logged(AddressOf(guest::script::routine::KillObject), "kill", 0, 0, 2);
    Logged(AddressOf(guest::script::routine::SetFlagAndPackMessage), "set flag");
    Logged(AddressOf(guest::script::routine::BroadcastFrameNotice), "reset");
    // The log gets the first word of the notice instead of the arguments, because the two notices
    // of one step differ there. The checks in the body run on each send, whichever test caused it.
    Logged(AddressOf(guest::script::routine::PackMessageForEntries), "send").Does([this](PPCContext& c, u8*) {
      log.push_back("send notice " + std::to_string(g.Read<u32>(c.r6.u32)));
      EXPECT_EQ(c.r3.u32, 2u);
      EXPECT_EQ(c.r4.u32, 1u);
      EXPECT_EQ(g.Read<u32>(c.r5.u32), kId);
      EXPECT_EQ(g.Read<u8>(c.r6.u32 + 4), 1u);
      EXPECT_EQ(c.r7.u32, 1u);
      if (g.Read<u32>(c.r6.u32) == 0x82009210) {
        EXPECT_EQ(g.Read<u64>(c.r6.u32 + 8), 0x1122334455667788ull);
      }
    });
    Logged(AddressOf(guest::script::routine::SendMarkedObjectsToEntry), "send marked");
    Logged(AddressOf(guest::script::routine::BroadcastRegistryEntries), "broadcast");
    // The 40 bytes are copied during the call, so the tests can inspect them after the step has
    // returned without relying on the caller's buffer still holding them. A later pack overwrites
    // the earlier copy.
    Logged(AddressOf(guest::app::routine::PackMessage), "pack").Does([this](PPCContext& c, u8*) {
      log.push_back("pack " + NameOf(c.r3.u32));
      EXPECT_EQ(c.r4.u32, 2u);
      EXPECT_EQ(c.r6.u32, 1u);
      EXPECT_EQ(c.r7.u32, 0u);
      message.assign(base + c.r5.u32, base + c.r5.u32 + 40);
    });
    Logged(AddressOf(guest::app::routine::NetPeerSendLeave), "close");
    // The object and the parameters go into two parallel lists, one element per evaluation, so
    // index 2 in both means the third hook that ran. The result register f1 is set to 0 to give
    // the caller a defined float.
    Logged(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      log.push_back("evaluate " + NameOf(c.r3.u32));
      hook_objects.push_back(g.Read<u32>(c.r4.u32));
      hook_params.push_back({g.Read<float>(c.r5.u32 + 8), g.Read<float>(c.r5.u32 + 12), g.Read<float>(c.r5.u32 + 16)});
      c.f[1] = 0;
    });
  }
  // Records are 68 bytes long, so slot 3 starts 204 bytes into the table.
  u32 Slot(u32 s) const { return table + 68 * s; }
  // Slot s with a live object (flags as given) and a registry id.
  u32 SlotWithObject(u32 s, u32 flags = 0) {
    // The object's name and the second argument of Live both depend on s, which keeps several
    // slots in one test distinguishable.
    const u32 object = NewObject("object" + std::to_string(s), flags);
    g.Write<u32>(Slot(s) + 8, Live(object, 20 + s));
    g.Write<u32>(Slot(s) + 40, kId);
    return object;
  }

  u32 table = 0, state = 0, holder = 0, entry = 0;
  std::map<u32, u32> entries;
  std::vector<u8> message;
  std::vector<u32> hook_objects;
  std::vector<std::vector<float>> hook_params;
};

// ---------------------------------------------------------------------------
// The slot step

TEST_F(PlayerSlotsTest, TheStepWaitsWhileTheSessionCannotTakeTheSlot) {
  // Each field is one condition the step checks before it acts.
  struct Case {
    const char* name;
    bool state_object;
    u32 state_flags;
    u64 flag_b;
    bool entry_found;
    u32 entry_flags;
  };
  // Each row breaks exactly one condition and leaves the others at their passing values, so a
  // failure points to the check that was missed.
  const Case cases[] = {{"no state object", false, 0x10, 0, true, 1},
                        {"slots closed", true, 0x0, 0, true, 1},
                        {"state flag B", true, 0x10, 1, true, 1},
                        {"no entry", true, 0x10, 0, false, 1},
                        {"entry not open", true, 0x10, 0, true, 0}};
  // The slot has a live object, so the missing object cannot be the reason why nothing is sent.
  SlotWithObject(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    g.Write<u32>(guest::core::title::kGlobalStateObject, c.state_object ? state : 0);
    g.Write<u32>(state + 56, c.state_flags);
    Fake(AddressOf(guest::script::routine::IsGlobalStateFlagSetB)).Does([&](PPCContext& ctx, u8*) { ctx.r3.u64 = c.flag_b; });
    entries.clear();
    if (c.entry_found) entries[kId] = entry;
    g.Write<u32>(entry + 40, c.entry_flags);
    // Byte 53 marks a slot that still waits for its step. It is set again for each case and must
    // still be 1 afterwards, so that a later frame can try again; a completed step clears it.
    g.Write<u8>(Slot(1) + 53, 1);
    env.Call(AddressOf(guest::script::routine::RunPlayerSlotStep), Slot(1));
    EXPECT_TRUE(Only("send").empty() && Only("pack").empty() && Only("set flag").empty());
    EXPECT_EQ(g.Read<u8>(Slot(1) + 53), 1u);
  }
}

TEST_F(PlayerSlotsTest, TheStepHandsALiveSlotToItsParticipant) {
  const u32 object = SlotWithObject(3);
  entries[kId] = entry;
  // This word travels in the slot message at offset 4, while the float at 56 becomes the second
  // hook parameter.
  g.Write<u32>(Slot(3) + 36, 0xABCD);
  g.Write<float>(Slot(3) + 56, 2.5f);
  g.Write<u8>(Slot(3) + 53, 1);
  const char name[] = "Player Three";
  std::memcpy(base + Slot(3) + 12, name, sizeof name);
  env.Call(AddressOf(guest::script::routine::RunPlayerSlotStep), Slot(3));

  // The order matters here: the object's flag is first set with zeros, then the notices and the
  // first pair of hooks go out, and only then is the object flagged for its participant. The slot
  // message follows that, and the second pair of hooks comes last.
  const Log expected = {"set flag object3",         "reset holder",          "send notice " + std::to_string(0x82009164),
                        "send notice " + std::to_string(0x82009210), "evaluate holder+1220", "evaluate state+272",
                        "send marked " + std::to_string(kId),        "set flag object3",      "pack entry",
                        "broadcast 1",              "evaluate holder+1248",  "evaluate state+300"};
  Log seen;
  // Lookups and flag queries are dropped from the comparison, so the test does not fix how often
  // or at which point the step asks for them.
  for (const auto& e : log) {
    if (!e.starts_with("lookup") && !e.starts_with("flag B")) seen.push_back(e);
  }
  EXPECT_EQ(seen, expected);
  const auto& set_flag = Fake(AddressOf(guest::script::routine::SetFlagAndPackMessage)).calls();
  EXPECT_EQ(set_flag[0].r[1], 0u);
  EXPECT_EQ(set_flag[0].r[2], 0u);
  EXPECT_EQ(set_flag[1].r[1], 3u);  // the registry index plus 1
  EXPECT_EQ(set_flag[1].r[2], kId);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::BroadcastFrameNotice)).calls()[0].r[1], 2u);
  // The slot message.
  ASSERT_EQ(message.size(), 40u);
  // Putting the bytes back into guest memory lets g.Read apply the guest's byte order to the
  // words.
  const u32 at = env.Alloc(40);
  std::memcpy(base + at, message.data(), 40);
  EXPECT_EQ(g.Read<u32>(at), 0x82009228u);
  EXPECT_EQ(g.Read<u32>(at + 4), 0xABCDu);
  EXPECT_EQ(g.Read<u32>(at + 8), 3u);
  EXPECT_EQ(g.Read<u32>(at + 12), g.Read<u32>(Slot(3) + 8));
  EXPECT_STREQ(reinterpret_cast<const char*>(base + at + 16), name);
  // Hooks: the slot's object, a = the slot number, b = the record's value.
  ASSERT_EQ(hook_objects.size(), 4u);
  EXPECT_EQ(hook_objects[0], object);
  EXPECT_EQ(hook_params[0], (std::vector<float>{3.0f, 2.5f, kDefault}));
  EXPECT_EQ(g.Read<u8>(Slot(3) + 53), 0u);
}

TEST_F(PlayerSlotsTest, AMarkedSlotObjectIsRemovedAndTheEntryClosed) {
  const u32 object = SlotWithObject(0, flow::kObjectMarked);
  entries[kId] = entry;
  g.Write<u8>(Slot(0) + 53, 1);
  env.Call(AddressOf(guest::script::routine::RunPlayerSlotStep), Slot(0));
  // With the object marked, the step kills it and clears the slot's handle. No slot message is
  // packed and the entry is closed instead, yet the first pair of hooks still runs and the slot
  // stops waiting.
  EXPECT_EQ(Only("kill"), (Log{"kill object0 0"}));
  EXPECT_EQ(g.Read<u32>(Slot(0) + 8), 0u);
  EXPECT_TRUE(Only("pack").empty());
  EXPECT_TRUE(Only("send marked").empty());
  EXPECT_EQ(Only("close"), (Log{"close entry"}));
  EXPECT_EQ(Only("evaluate"), (Log{"evaluate holder+1220", "evaluate state+272"}));
  EXPECT_EQ(hook_objects[0], 0u);  // resolved again: gone
  EXPECT_EQ(g.Read<u8>(Slot(0) + 53), 0u);
  (void)object;
}

TEST_F(PlayerSlotsTest, AQuietFilterSendsOnlyTheSlotMessage) {
  SlotWithObject(2);
  entries[kId] = entry;
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterQuiet);
  env.Call(AddressOf(guest::script::routine::RunPlayerSlotStep), Slot(2));
  EXPECT_TRUE(Only("send").empty());
  EXPECT_EQ(Only("pack"), (Log{"pack entry"}));
}

TEST_F(PlayerSlotsTest, ALongNameIsCutToWhatTheRecordHolds) {
  SlotWithObject(4);
  entries[kId] = entry;
  // 24 characters fill the name's room with no terminator; the word after
  // it holds more text.
  const std::string name(24, 'n');
  // The name's room runs from offset 12 to 35, and the word at 36 follows directly. A copy that
  // looked only for a terminator would run on into that word.
  std::memcpy(base + Slot(4) + 12, name.data(), name.size());
  g.Write<u32>(Slot(4) + 36, 0x41414141);
  env.Call(AddressOf(guest::script::routine::RunPlayerSlotStep), Slot(4));
  ASSERT_EQ(message.size(), 40u);
  // The message has 40 - 16 = 24 bytes for the name, so 23 characters and the terminator fit.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data() + 16)), std::string(23, 'n'));
}

// ---------------------------------------------------------------------------
// The per-frame pass

class SlotPassTest : public PlayerSlotsTest {
 protected:
  // The step itself is faked as well, so these tests see only which slots the pass hands to it,
  // and changes to a slot come from the pass alone.
  void SetUp() override {
    PlayerSlotsTest::SetUp();
    Logged(AddressOf(guest::script::routine::RunPlayerSlotStep), "slot step");
  }
  void Run(s32 step) { env.Call(AddressOf(guest::script::routine::UpdatePlayerSlots), static_cast<u32>(step)); }
};

TEST_F(SlotPassTest, WithoutTheSlotFilterOnlyTheStepCountersAdvance) {
  SlotWithObject(0);
  // Slot 1 waits and has an id but no object, so the pass must neither count it nor touch its
  // waiting byte.
  g.Write<u8>(Slot(1) + 53, 1);
  g.Write<u32>(Slot(1) + 40, kId);
  g.Write<s32>(Slot(0) + 44, 100);
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterOn);
  Run(7);
  EXPECT_TRUE(Only("slot step").empty() && Only("kill").empty());
  // The step is added to what the counter held: 100 + 7 = 107.
  EXPECT_EQ(g.Read<s32>(Slot(0) + 44), 107);
  EXPECT_EQ(g.Read<s32>(Slot(1) + 44), 0);  // an empty slot
  EXPECT_EQ(g.Read<u8>(Slot(1) + 53), 1u);
}

TEST_F(SlotPassTest, TheCountersHoldWhileTheSessionSaysSo) {
  SlotWithObject(0);
  Fake(AddressOf(guest::script::routine::IsGlobalStateFlagSetB)).Returns(1).Does(nullptr);
  Run(5);
  EXPECT_TRUE(Only("query").empty());
  Fake(AddressOf(guest::script::routine::IsGlobalStateFlagSetB)).Returns(0);
  // The query answers as the callee does for an active state object: always
  // when asked without the key match (0), and with it (1) only when the
  // object's key pair is the session's.
  bool active = true, keys_match = true;
  Fake(AddressOf(guest::script::routine::QueryGlobalStateObject)).Does([&](PPCContext& c, u8*) {
    log.push_back("query " + std::to_string(c.r3.u32));
    c.r3.u64 = active && (keys_match || c.r3.u32 == 0) ? 1 : 0;
  });
  Run(5);
  EXPECT_EQ(g.Read<s32>(Slot(0) + 44), 0) << "the keys match";
  keys_match = false;
  Run(5);
  EXPECT_EQ(g.Read<s32>(Slot(0) + 44), 5) << "active, but another session's keys";
  active = false;
  Run(5);
  EXPECT_EQ(g.Read<s32>(Slot(0) + 44), 10);
  // Each of the three runs asks once, with the key match. Asking with 0 would get 1 from any
  // active object and hold the counter in the second run too, where it has to go from 0 to 5.
  EXPECT_EQ(Only("query"), (Log{"query 1", "query 1", "query 1"}));
}

// The entry map stays empty, so the lookup fails for each of the three slots. They differ in their
// object: a plain one, a marked one, and one already retired, which must not be killed a second
// time.
TEST_F(SlotPassTest, RetiresTheObjectOfASlotWhoseEntryHasGone) {
  const u32 kept = SlotWithObject(1);
  const u32 marked = SlotWithObject(5, flow::kObjectMarked);
  const u32 done = SlotWithObject(6);
  g.Write<u8>(Slot(6) + 52, 1);  // retired before
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterOn | flow::kFilterSlots);
  Run(3);
  EXPECT_EQ(Only("kill"), (Log{"kill object1 0", "kill object5 0"}));
  // Retiring evaluates the state object's element before the holder's, the reverse of the order in
  // the slot step.
  EXPECT_EQ(Only("evaluate"),
            (Log{"evaluate state+328", "evaluate holder+1276", "evaluate state+328", "evaluate holder+1276"}));
  EXPECT_EQ(hook_objects[0], kept);
  EXPECT_EQ(hook_params[0], (std::vector<float>{1.0f, kDefault, kDefault}));
  // Each retired slot adds two hook records, so index 2 is the first one of slot 5.
  EXPECT_EQ(hook_params[2][0], 5.0f);
  for (u32 s : {1u, 5u}) {
    EXPECT_EQ(g.Read<u8>(Slot(s) + 52), 1u);
    EXPECT_EQ(g.Read<s32>(Slot(s) + 36), -1);
  }
  EXPECT_EQ(g.Read<s8>(kept + offsetof(flow::WorldObject, state_byte)), -1);
  EXPECT_NE(g.Read<u32>(Slot(1) + 8), 0u);  // unmarked: keeps its handle and counts on
  EXPECT_EQ(g.Read<s32>(Slot(1) + 44), 3);
  EXPECT_EQ(g.Read<u32>(Slot(5) + 8), 0u);
  // Slot 5 lost its handle in this same pass and ends it with a counter of 0, while slot 1 went up
  // by the step of 3.
  EXPECT_EQ(g.Read<s32>(Slot(5) + 44), 0);
  EXPECT_EQ(g.Read<s8>(done + offsetof(flow::WorldObject, state_byte)), 0);
  (void)marked;
}

// Both slots wait without an object, and only the lookup result separates them: slot 2's id finds
// an entry, slot 4's does not.
TEST_F(SlotPassTest, WaitingSlotsGetTheStepOnlyWithAnEntry) {
  entries[kId] = entry;
  g.Write<u32>(Slot(2) + 40, kId);
  g.Write<u8>(Slot(2) + 53, 1);
  g.Write<u32>(Slot(4) + 40, 0x0399);  // no entry
  g.Write<u8>(Slot(4) + 53, 1);
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterOn | flow::kFilterSlots);
  Run(1);
  ASSERT_EQ(Fake(AddressOf(guest::script::routine::RunPlayerSlotStep)).calls().size(), 1u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RunPlayerSlotStep)).calls()[0].r[0], Slot(2));
  // A waiting slot whose entry is gone stops waiting and ends up like a retired one, with byte 52
  // set and -1 at offset 36.
  EXPECT_EQ(g.Read<u8>(Slot(4) + 53), 0u);
  EXPECT_EQ(g.Read<u8>(Slot(4) + 52), 1u);
  EXPECT_EQ(g.Read<s32>(Slot(4) + 36), -1);
}

}  // namespace
}  // namespace corvale::guest::script
