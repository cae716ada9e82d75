// The world entry services on a synthetic world: entries found by key, the
// GameScriptObject's gate and notification, the cinematic managers, records
// in the world's two heaps, and the world's own chunk read by the core
// runtime's real stream and chunk reader from images the core's archive
// writer makes. The services the bodies call are recording fakes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;

// Both values are exact in binary floating point, so they can be compared for equality after
// passing between float and double. They differ from 0 and 1 to show up a literal used in place of
// a title constant.
constexpr float kK0 = -0.125f;
constexpr float kK1 = 0.75f;

// The world's fields the services use.
constexpr u32 kFlags = 360, kCurrent = 896, kPending = 900, kSlots = 392;
// The low half, 7, is the index in the handle table; the whole word must also stand at +68 of the
// subject for the handle to resolve.
constexpr u32 kHandle = 0x00050007;

// Shared fixture of the world, a script object and one subject reachable by handle. Calls are
// recorded by name in one list and by their first two arguments in another, while float
// evaluations have a list of their own.
class WorldEntryTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
    world = Object(1000, {6, 10});
    g.Write<u32>(guest::core::title::kGlobalStateObject, world);
    script = env.Alloc(700);
    g.Write<u32>(guest::core::title::kCurrentSession, script);
    subject = env.Alloc(128);
    g.Write<u32>(subject + 68, kHandle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), subject);
    Journal(AddressOf(guest::script::routine::StepCineSwitch), "prepare");
    // Searches the map by the 64-bit key behind r3 and answers 0 for an unknown key, so a test
    // adds or removes an entry just by changing the map.
    env.FakeAt(AddressOf(guest::script::routine::ForEachWorldEntry), "find").Does([this](PPCContext& c, u8*) {
      const auto found = entries.find(g.Read<u64>(c.r3.u32));
      c.r3.u64 = found != entries.end() ? found->second : 0;
    });
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      const u32 holder = c.r3.u32, context = c.r4.u32;
      // The context is read during the call, because it belongs to the caller and need not outlive
      // it. Only the holder at script + 632, the gate, gets the chosen answer; others get 0.
      evaluations.push_back({holder, g.Read<u32>(context), g.Read<u8>(context + 24), g.Read<float>(c.r5.u32 + 8)});
      c.f[1] = holder == script + 632 ? gate_answer : 0.0;
    });
  }

  // An object whose virtual slots are fakes noting "<name> <slot>".
  u32 Object(u32 size, std::initializer_list<u32> slots, std::string name = "world") {
    const u32 vtable = env.Alloc(4 * 32);
    const u32 object = env.Alloc(size);
    // Only the listed slots are filled, so a test names in advance the virtual calls it expects on
    // the object.
    for (u32 slot : slots) g.Write<u32>(vtable + 4 * slot, Journal(0, name + " " + std::to_string(slot)).address());
    g.Write<u32>(object, vtable);
    return object;
  }
  // A fake (at `address`, or a spare one) that notes its name and first
  // two arguments, then runs `then`.
  FakeFunction& Journal(u32 address, std::string name, std::function<void(PPCContext&)> then = {}) {
    FakeFunction& fake = address != 0 ? env.FakeAt(address, name) : env.AddFake(name);
    fake.Does([this, name, then](PPCContext& c, u8*) {
      // Name and arguments are added together, so the same index in both lists describes the same
      // call. This happens before the extra action runs, which may overwrite r3 with a result.
      journal.push_back(name);
      arguments.push_back({c.r3.u32, c.r4.u32});
      if (then) then(c);
    });
    return fake;
  }
  u32 Entry(u64 key, u8 flag, u8 cine = 0) {
    // Keys appear in decimal in the journal, so the entry for key 0x11 notes its slot 7 as "entry
    // 17 7" and the one for 0x22 as "entry 34 7".
    const u32 entry = Object(64, {7}, "entry " + std::to_string(key));
    g.Write<u64>(entry + 8, key);
    g.Write<u32>(entry + 24, kHandle);
    g.Write<u8>(entry + 28, flag);
    g.Write<u8>(entry + 29, cine);
    entries[key] = entry;
    return entry;
  }
  // Puts the manager in the first table word and makes it current. The table keeps it until a test
  // clears that word, so a loop over cases has to do so before each one.
  u32 Manager(u64 key, u8 takes) {
    const u32 manager = env.Alloc(256);
    g.Write<u64>(manager + 48, key);
    g.Write<u8>(manager + 252, takes);
    g.Write<u32>(guest::core::title::kCineManagers, manager);
    g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
    return manager;
  }
  u32 Key(u64 value) {
    const u32 key = env.Alloc(16);
    g.Write<u64>(key, value);
    return key;
  }
  // Tells only that a call happened, not how often or when; tests that care about order compare
  // the whole journal.
  bool Noted(const std::string& name) const { return std::find(journal.begin(), journal.end(), name) != journal.end(); }

  struct Evaluation {
    u32 holder, subject;
    u8 flag;
    float first;
  };
  u32 world = 0, script = 0, subject = 0;
  double gate_answer = kK1;
  std::map<u64, u32> entries;
  std::vector<std::string> journal;
  std::vector<std::pair<u32, u32>> arguments;
  std::vector<Evaluation> evaluations;
};

// What a request does to the world, case by case: the key already pending,
// current or held by the current cinematic manager, the gate refusing, the
// idle and the busy world, and a pending request that keeps its place or
// gives it up.
TEST_F(WorldEntryTest, RequestWorldEntryCases) {
  constexpr u64 kWanted = 0x11, kOther = 0x22;
  enum Same { kNone, kPendingSame, kCurrentSame, kManagerSame };
  struct Case {
    const char* name;
    Same same;
    bool known;
    u8 flag;
    int gate;           // -1: no gate; else the gate's answer is K0 (0) or K1 (1)
    u32 flags;          // +360 before
    u64 pending;        // the pending key before
    int pending_flag;   // -1: the pending key names no entry; else that entry's +28
    bool prepared;
    bool current;       // F becomes the current entry
    u64 pending_after;
    u32 flags_after;
    int notified;       // -1: no notification; else its first float is K0 (0) or K1 (1)
  };
  // Bit 0x1000 marks the world busy and 0x4000 mirrors the flag at +28 of the last entry. An idle
  // world that takes a flagged entry goes from 0 to 0x5600, while one with 0x4000 set that takes
  // an unflagged entry ends at 0x1600. A busy world only parks the key, and adds 0x2000 when the
  // entry's flag is set. A notification goes out just where the mirror and the flag differ.
  const Case cases[] = {
      {"already pending", kPendingSame, true, 1, -1, 0, kWanted, -1, false, false, kWanted, 0, -1},
      {"already current", kCurrentSame, true, 1, -1, 0, 0, -1, false, false, 0, 0, -1},
      {"held by the manager", kManagerSame, true, 1, -1, 0, 0, -1, false, false, 0, 0, -1},
      {"no entry", kNone, false, 1, -1, 0, 0, -1, true, false, 0, 0, -1},
      {"the gate refuses", kNone, true, 1, 0, 0, 0, -1, true, false, 0, 0, -1},
      {"idle, flag set", kNone, true, 1, 1, 0, 0, -1, true, true, 0, 0x5600, 1},
      {"idle, flag clear", kNone, true, 0, -1, 0x4000, 0, -1, true, true, 0, 0x1600, 0},
      {"busy parks, mirror differs", kNone, true, 1, 1, 0x1000, 0, -1, true, false, kWanted, 0x3000, 1},
      {"busy parks, mirror equal", kNone, true, 1, -1, 0x5000, 0, -1, true, false, kWanted, 0x7000, -1},
      {"busy parks, flag clear", kNone, true, 0, -1, 0x1000, 0, -1, true, false, kWanted, 0x1000, -1},
      {"pending entry keeps its place", kNone, true, 1, -1, 0x200000, kOther, 1, true, false, kOther, 0x200000, -1},
      {"pending entry gives way", kNone, true, 1, -1, 0x200000, kOther, 0, true, true, 0, 0x5600, 1},
      {"pending key names nothing", kNone, true, 1, -1, 0x201000, kOther, -1, true, false, kWanted, 0x3000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entries.clear();
    journal.clear();
    evaluations.clear();
    // Removes the manager an earlier case installed, which would otherwise count as current in the
    // cases after it.
    g.Write<u32>(guest::core::title::kCineManagers, 0);
    const u32 entry = c.known ? Entry(kWanted, c.flag) : 0;
    const u32 current = c.same == kCurrentSame ? entry : 0;
    if (c.same == kManagerSame) Manager(kWanted, 1);
    if (c.pending_flag >= 0) Entry(kOther, static_cast<u8>(c.pending_flag));
    // A nonzero word here, 8 bytes into the holder at +632, makes the service evaluate the gate.
    // Zero means there is no gate and the request goes ahead.
    g.Write<u32>(script + 640, c.gate >= 0 ? 1 : 0);
    gate_answer = c.gate == 1 ? kK1 : kK0;
    g.Write<u32>(world + kFlags, c.flags);
    g.Write<u32>(world + kCurrent, current);
    g.Write<u64>(world + kPending, c.pending);

    env.Call(AddressOf(guest::script::routine::RequestWorldEntry), world, Key(kWanted));

    EXPECT_EQ(Noted("prepare"), c.prepared);
    // Slot 7 of the entry runs before the gate and the busy check, so it is expected even where
    // the request is then refused or parked.
    EXPECT_EQ(Noted("entry 17 7"), c.prepared && c.known);
    EXPECT_EQ(g.Read<u32>(world + kCurrent), c.current ? entry : current);
    EXPECT_EQ(g.Read<u64>(world + kPending), c.pending_after);
    EXPECT_EQ(g.Read<u32>(world + kFlags), c.flags_after);
    // Gate and notification go through the same evaluator, so the holder tells them apart: +632 is
    // the gate and +660 the notification.
    const u32 notices = static_cast<u32>(std::count_if(evaluations.begin(), evaluations.end(),
                                                       [&](const Evaluation& e) { return e.holder == script + 660; }));
    EXPECT_EQ(notices, c.notified >= 0 ? 1u : 0u);
    // Both kinds of evaluation must carry the subject resolved from the entry's handle at +24, and
    // a first float that follows the entry's flag: kK1 when set, kK0 when clear.
    for (const Evaluation& e : evaluations) {
      EXPECT_EQ(e.subject, subject);
      EXPECT_EQ(e.flag, 1);
      EXPECT_EQ(e.first, c.flag != 0 ? kK1 : kK0);
    }
    EXPECT_TRUE(env.traps().empty());
  }
}

// Settling a pending request: left alone under a current entry or without a
// pending key, dropped when its key names nothing, taken under a manager
// that lets it, taken by a busy world, asked again by an idle one.
TEST_F(WorldEntryTest, SettlePendingWorldEntryCases) {
  constexpr u64 kKey = 0x22;
  struct Case {
    const char* name;
    bool current;
    u64 pending;
    bool known;
    u8 flag, cine;
    int manager;  // -1: none; else the manager's byte +252
    u32 flags;
    bool taken, asked_again;
    u64 pending_after;
    u32 flags_after;
  };
  // Whenever the pending key is consumed or dropped, 0x200000 is cleared with it. Taking the entry
  // adds 0x200, so 0x204000 becomes 0x4200 under a manager and 0x201000 becomes 0x1200 in a busy
  // world. Under a manager three things must hold: its byte at +252, the entry's byte at +29, and
  // a mirror bit 0x4000 that equals the entry's flag.
  const Case cases[] = {
      {"a current entry", true, kKey, true, 0, 0, -1, 0x1000, false, false, kKey, 0x1000},
      {"nothing pending", false, 0, true, 0, 0, -1, 0x1000, false, false, 0, 0x1000},
      {"the key names nothing", false, kKey, false, 0, 0, -1, 0x201000, false, false, 0, 0x1000},
      {"the manager takes it", false, kKey, true, 1, 1, 1, 0x204000, true, false, 0, 0x4200},
      {"the manager does not take", false, kKey, true, 1, 1, 0, 0x204000, false, false, kKey, 0x204000},
      {"no entry for cinematics", false, kKey, true, 1, 0, 1, 0x204000, false, false, kKey, 0x204000},
      {"the mirror differs", false, kKey, true, 1, 1, 1, 0x200000, false, false, kKey, 0x200000},
      {"busy without a manager", false, kKey, true, 0, 0, -1, 0x201000, true, false, 0, 0x1200},
      {"idle without a manager", false, kKey, true, 0, 0, -1, 0x200000, false, true, 0, 0},
  };
  std::vector<std::pair<u64, u64>> again;  // (key asked for, pending key at the time)
  // Replaces the request so that only the asking is seen, together with the pending key at that
  // moment.
  env.FakeAt(AddressOf(guest::script::routine::RequestWorldEntry), "request").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, world);
    again.push_back({g.Read<u64>(c.r4.u32), g.Read<u64>(world + kPending)});
  });
  const u32 other = Entry(0x99, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    again.clear();
    entries.erase(kKey);
    const u32 entry = c.known ? Entry(kKey, c.flag, c.cine) : 0;
    g.Write<u32>(guest::core::title::kCineManagers, 0);
    // The manager's own key, 0x55, differs from the pending one, so it doesn't already hold the
    // entry being settled.
    if (c.manager >= 0) Manager(0x55, static_cast<u8>(c.manager));
    g.Write<u32>(world + kFlags, c.flags);
    g.Write<u32>(world + kCurrent, c.current ? other : 0);
    g.Write<u64>(world + kPending, c.pending);

    env.Call(AddressOf(guest::script::routine::SettlePendingWorldEntry), world);

    // The current entry changes only when the pending one is taken; otherwise it stays as the case
    // set it, either the other entry or none.
    EXPECT_EQ(g.Read<u32>(world + kCurrent), c.taken ? entry : c.current ? other : 0u);
    EXPECT_EQ(Noted("entry 34 7"), c.taken);
    EXPECT_EQ(g.Read<u64>(world + kPending), c.pending_after);
    EXPECT_EQ(g.Read<u32>(world + kFlags), c.flags_after);
    using Asks = std::vector<std::pair<u64, u64>>;
    // The pending key must already be 0 when the request is made, since a request for a key that
    // is still pending does nothing. The key passed must still read 0x22, so it can't be a pointer
    // to the field just cleared.
    EXPECT_EQ(again, (c.asked_again ? Asks{{kKey, 0}} : Asks{}));
  }
}

// Records in the world's two heaps: the slot mask of k = 0 and 1, the flag
// byte that keeps a record out of its slot, a heap with no room, the zero
// key, a record found by key, one that fails its validation, and the pair.
class WorldRecordTest : public WorldEntryTest {
 protected:
  void SetUp() override {
    WorldEntryTest::SetUp();
    // A new record has to carry this word at its own +104, which the creation test checks.
    g.Write<u32>(world + 104, 0x1040);
    for (u32 k = 0; k < 2; ++k) {
      const u32 allocator = env.Alloc(16);
      const u32 vtable = env.Alloc(32);
      g.Write<u32>(allocator, vtable);
      // Allocation goes through word 4 of the allocator's vtable. The size must be 216 bytes, and
      // the answer is 0 when a test says there is no room.
      g.Write<u32>(vtable + 16, env.AddFake("allocate").Does([this, k](PPCContext& c, u8*) {
                                       EXPECT_EQ(c.r4.u32, 216u);
                                       EXPECT_EQ(c.r5.u32, 4u);
                                       c.r3.u64 = room ? env.Alloc(216) : 0;
                                       // This line goes to the journal only, so from here on the
                                       // argument list is shorter than the journal. Tests on this
                                       // fixture therefore use just the first or the last
                                       // arguments.
                                       journal.push_back("allocate " + std::to_string(k));
                                     }).address());
      // The two allocators lie 216 bytes apart in the world, at +440 and +656, chosen by k.
      g.Write<u32>(world + 440 + 216 * k, allocator);
    }
    record_vtable = env.Alloc(4 * 32);
    // Word 15 of a record's vtable validates it and word 9 deletes it. The validation adds nothing
    // to the journal, so its effect shows only through the delete call and the result.
    g.Write<u32>(record_vtable + 4 * 15, env.AddFake("validate").Does([this](PPCContext& c, u8*) { c.r3.u64 = valid; }).address());
    g.Write<u32>(record_vtable + 4 * 9, Journal(0, "delete").address());
    Journal(AddressOf(guest::script::routine::Class102Construct), "construct", [this](PPCContext& c) {
      EXPECT_EQ(c.r4.u32, world);
      // The faked constructor must install the vtable, because validation and deletion are called
      // through it on the new record.
      g.Write<u32>(c.r3.u32, record_vtable);
    });
    Journal(AddressOf(guest::script::routine::UnloadChild), "release");
    Journal(AddressOf(guest::script::routine::UnloadBothChildren), "release both");
    // Only key 0x77 is known. The answer 0x7700 must come back to the caller unchanged, without a
    // construction.
    Journal(AddressOf(guest::script::routine::FindListEntryByKey), "lookup",
            [this](PPCContext& c) { c.r3.u64 = g.Read<u64>(c.r4.u32) == 0x77 ? 0x7700 : 0; });
  }
  u32 record_vtable = 0;
  bool room = true;
  u64 valid = 1;
};

TEST_F(WorldRecordTest, CreateWorldRecordMasksAndSlots) {
  struct Case {
    u32 k, flag;
    bool room;
    u32 mask;
    bool stored;
  };
  // The mask is 0x400000 shifted left by k, so heap 1 gives 0x800000. A nonzero flag keeps the
  // record out of its slot but doesn't change the mask, and with no room the result is 0 and the
  // slot stays empty.
  const Case cases[] = {{0, 0, true, 0x400000, true}, {1, 0, true, 0x800000, true}, {1, 1, true, 0x800000, false}, {0, 0, false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "k " << c.k << " flag " << c.flag << " room " << c.room);
    journal.clear();
    arguments.clear();
    room = c.room;
    g.Write<u64>(world + kSlots, 0);
    const u32 record = env.Call<u32>(AddressOf(routine::CreateWorldRecord), world, Key(0x1234'0000'5678ull), c.k, c.flag);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], "release");
    // The old occupant of slot k is released before anything is allocated, even when the
    // allocation then fails.
    EXPECT_EQ(arguments[0], (std::pair<u32, u32>{world, c.k}));
    EXPECT_EQ(journal.back(), c.room ? "construct" : "allocate " + std::to_string(c.k));
    EXPECT_EQ(g.Read<u32>(world + kSlots + 4 * c.k), c.stored ? record : 0u);
    // The slot of the other heap must not be touched.
    EXPECT_EQ(g.Read<u32>(world + kSlots + 4 * (1 - c.k)), 0u);
    // Without a record there are no fields to read, so the checks below would look at address 0.
    if (!c.room) {
      EXPECT_EQ(record, 0u);
      continue;
    }
    ASSERT_NE(record, 0u);
    EXPECT_EQ(g.Read<u64>(record + 48), 0x1234'0000'5678ull);
    EXPECT_EQ(g.Read<u32>(record + 92), c.mask);
    EXPECT_EQ(g.Read<u32>(record + 104), 0x1040u);
  }
}

TEST_F(WorldRecordTest, FindOrCreateWorldRecordCases) {
  struct Case {
    const char* name;
    u64 key;
    u64 valid;
    bool created, kept;
  };
  // The zero key ends the call before the lookup. A key that is found skips construction, while
  // one that isn't is created and then validated; a failed validation deletes the record and gives
  // 0.
  const Case cases[] = {
      {"zero key", 0, 1, false, false},
      {"found by key", 0x77, 1, false, true},
      {"created and valid", 0x78, 1, true, true},
      {"created, fails validation", 0x79, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    valid = c.valid;
    g.Write<u64>(world + kSlots, 0);
    const u32 record = env.Call<u32>(AddressOf(guest::script::routine::FindOrCreateWorldRecord), world, Key(c.key), 1u, 0u);
    EXPECT_EQ(Noted("lookup"), c.key != 0);
    EXPECT_EQ(Noted("construct"), c.created);
    EXPECT_EQ(Noted("delete"), c.created && !c.kept);
    if (c.key == 0x77) {
      EXPECT_EQ(record, 0x7700u);
    }
    EXPECT_EQ(record != 0, c.kept);
    // A record that failed is deleted with r4 = 1 and leaves no slot behind.
    EXPECT_EQ(g.Read<u32>(world + kSlots + 4), c.created && c.kept ? record : 0u);
    if (Noted("delete")) {
      // Deletion is the last call noted, so its arguments are at the back of the list even though
      // the allocation added none.
      EXPECT_EQ(arguments.back().second, 1u);
    }
  }

  // The pair: both slots released first, then key 0 in heap 0 and key 1 in
  // heap 1, neither stored in its slot.
  journal.clear();
  // The last case above left validation failing, so it is switched back on before the pair is
  // created.
  valid = 1;
  const u32 keys = env.Alloc(16);
  g.Write<u64>(keys, 0x31);
  g.Write<u64>(keys + 8, 0x32);
  env.Call(AddressOf(guest::script::routine::CreateWorldRecordPair), world, keys);
  // The release of both slots comes first, and each creation still releases its own slot again
  // before it allocates.
  EXPECT_EQ(journal, (std::vector<std::string>{"release both", "lookup", "release", "allocate 0", "construct", "lookup",
                                               "release", "allocate 1", "construct"}));
  // One 64-bit read covers both 32-bit slots.
  EXPECT_EQ(g.Read<u64>(world + kSlots), 0u);
}

// Activation raises the global context's counter, prepares it, activates
// both records, clears the camera words, and lowers the counter again only
// when the core activated the world.
TEST_F(WorldEntryTest, ActivateWorldBothWays) {
  // The allocation reaches past offset 98368, where the context keeps its counter.
  const u32 context = env.Alloc(98372 + 16);
  env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);
  Journal(AddressOf(guest::script::routine::KillMarkedObjects), "prepare context");
  // The faked core clears bit 0 of the word at +100, as a successful activation would. If the bit
  // was already clear, nothing changes and the service must report 0.
  Journal(AddressOf(guest::script::routine::DeactivateObjectGroup), "core",
          [this](PPCContext& c) { g.Write<u32>(c.r3.u32 + 100, g.Read<u32>(c.r3.u32 + 100) & ~1u); });
  const u32 stacks = env.Alloc(elements::kCameraStackCount * elements::kCameraStackSize);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  for (u32 activation : {1u, 0u}) {
    SCOPED_TRACE(activation);
    journal.clear();
    g.Write<u32>(context + 98368, 7);
    g.Write<u32>(world + 100, activation);
    // One slot holds a record and the other is empty, so the service must activate the first
    // through its slot 21 and skip the null one.
    g.Write<u32>(world + kSlots, Object(64, {21}, "record a"));
    g.Write<u32>(world + kSlots + 4, 0);
    for (u32 i = 0; i < elements::kCameraStackCount; ++i) {
      // Filled with ones beforehand, so the zeros expected below can only come from the service.
      g.Write<u64>(stacks + elements::kCameraStackSize * i + elements::kCameraStackRecord + 5152, ~0ull);
    }
    g.Write<u32>(guest::script::title::kCameraOwnerWord, 5);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ActivateWorld), world), activation);
    EXPECT_EQ(journal, (std::vector<std::string>{"prepare context", "record a 21", "core"}));
    // The counter starts at 7 and is raised to 8. It returns to 7 if the world was activated and
    // stays at 8 otherwise.
    EXPECT_EQ(g.Read<u32>(context + 98368), activation ? 7u : 8u);
    for (u32 i = 0; i < elements::kCameraStackCount; ++i) {
      EXPECT_EQ(g.Read<u64>(stacks + elements::kCameraStackSize * i + elements::kCameraStackRecord + 5152), 0u) << i;
    }
    EXPECT_EQ(g.Read<u32>(guest::script::title::kCameraOwnerWord), 0u);

    // The float form evaluates the world's element only when it can act.
    journal.clear();
    evaluations.clear();
    // The core fake cleared the bit in the call above, so it has to be set again for the float
    // form.
    g.Write<u32>(world + 100, activation);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ActivateWorldWithFloat), world), activation);
    // With the bit clear, the float form returns 0 without evaluating the element or calling the
    // core. With it set, it makes one evaluation, on the holder at world + 188 with no subject,
    // and then one core call.
    EXPECT_EQ(journal, activation ? std::vector<std::string>{"core"} : std::vector<std::string>{});
    ASSERT_EQ(evaluations.size(), activation);
    if (activation) {
      EXPECT_EQ(evaluations[0].holder, world + 188);
      EXPECT_EQ(evaluations[0].subject, 0u);
      EXPECT_EQ(evaluations[0].flag, 1);
      EXPECT_EQ(evaluations[0].first, kK0);
    }
  }
}

// The world's chunk, read by the real stream and chunk reader: the object
// readers, lists and lower levels are fakes that read their own words.
class WorldLoadTest : public WorldEntryTest {
 protected:
  void SetUp() override {
    WorldEntryTest::SetUp();
    ASSERT_TRUE(files.ready());
    Journal(AddressOf(guest::core::routine::LoadVersion1Container), "container",
            [this](PPCContext& c) { c.r3.u64 = container_loads; });
    Journal(AddressOf(guest::script::routine::DestroyCineManager), "release step");
    // Reads one word from the real stream into the field it was given. A wrong field or a wrong
    // stream position then shows up as a wrong value at world + 108 or world + 116.
    Journal(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object", [this](PPCContext& c) {
      env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), c.r4.u32, c.r3.u32);
    });
    Journal(AddressOf(guest::render::routine::HandleSet3Add), "attach");
    Journal(AddressOf(guest::core::routine::LoadObjectList), "object list");
    Journal(AddressOf(guest::core::routine::ReadObjectFromHeap), "heap object");
    // Builds the one-element array the old layout asks for, with the count in the word before the
    // data. The element is null unless a test supplies an old one to be replaced.
    Journal(AddressOf(guest::core::routine::ResizeOwnedPtrArray), "resize", [this](PPCContext& c) {
      const u32 data = env.Alloc(16) + 4;
      g.Write<u32>(data - 4, 1);
      g.Write<u32>(data, old_element);
      g.Write<u32>(c.r3.u32, data);
    });
    Journal(AddressOf(guest::core::routine::LoadOwnedPtrArray), "entries", [this](PPCContext& c) {
      const u32 word = env.Alloc(4);
      env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), c.r4.u32, word);
      // The chunk stores 3 as the entries' count, so any field skipped or read twice before this
      // point makes the check fail.
      EXPECT_EQ(g.Read<u32>(word), 3u);
    });
    Journal(AddressOf(guest::core::routine::ObjectNameFormat), "name");
    // Fills word 13 of the class's own vtable, since the loader builds the old-layout element
    // itself and calls it through that table.
    env.PutTitle<u32>(guest::script::nodes::title::kClass276Vtable + 4 * 13, Journal(0, "element 13").address());
    heap = env.Alloc(64);
    const u32 allocator = env.Alloc(16);
    const u32 vtable = env.Alloc(32);
    g.Write<u32>(allocator, vtable);
    g.Write<u32>(vtable + 16, env.AddFake("allocate").Does([this](PPCContext& c, u8*) {
                                     // The old-layout element takes 56 bytes from the allocator at
                                     // heap + 40. The answer is 0 when a test says there is no
                                     // room.
                                     EXPECT_EQ(c.r4.u32, 56u);
                                     c.r3.u64 = room ? env.Alloc(56) : 0;
                                   }).address());
    g.Write<u32>(heap + 40, allocator);
    g.Write<u32>(world + 104, 0x1040);
    g.Write<u32>(world + 112, Object(64, {5}, "optional"));
  }
  // The handle points to a word that holds the stream, so it is read once before the position is
  // asked for.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }

  // A world chunk of `version` with what that version holds; `end` is the
  // trailing word's position. A sentinel word follows the chunk.
  u32 WorldChunk(u32 version, u32* end, u32 optional_count = 2) {
    core::testing::Writer image;
    image.Header();
    const size_t end_word = image.Begin(version);
    // The version decides the layout. Above 7 an object word comes first, below 4 a counted list
    // replaces the second object, versions 7 and 8 add two words after the entries' count, and
    // version 11 adds one byte.
    if (version > 7) image.Word(0x116);
    if (version < 4) {
      image.Word(optional_count);
      // Two words are written whatever the count claims, so a larger count describes data the
      // chunk doesn't have.
      for (u32 i = 0; i < 2; ++i) image.Word(0xFFFFFFFF);
    } else {
      image.Word(0x108);
    }
    image.Word(3);  // the entries' count
    if (version == 7 || version == 8) {
      image.Word(0x7A);
      image.Word(0x7B);
    }
    if (version == 11) image.Byte(1);
    image.End(end_word);
    *end = static_cast<u32>(image.bytes.size()) - 4;
    // Follows the chunk, so a stream left at end + 4 stands exactly on this word and anything read
    // after the chunk would still be in step.
    image.Word(0xFEEDFACE);
    return files.OpenArchive(image.bytes);
  }
  u32 Load(u32 handle) { return env.Call<u32>(AddressOf(guest::script::routine::GlobalStateObjectLoad), world, handle, heap); }
  void Reset() {
    journal.clear();
    arguments.clear();
    // Clears the fields a load fills, so values left by the previous version can't pass as this
    // one's. The container's answer and the room flag are not reset here.
    for (u32 offset : {108u, 116u, 120u}) g.Write<u32>(world + offset, 0);
  }

  core::testing::ArchiveFiles files{env, "world-entry-loads"};
  u64 container_loads = 1;
  bool room = true;
  u32 heap = 0;
  u32 old_element = 0;
};

TEST_F(WorldLoadTest, EachVersionReadsItsFieldsAndEndsAtTheChunksEnd) {
  // The range includes one version below and one above those that load. Versions 2 and 12 must
  // answer 0 without calling a reader, and the stream must still move past their chunk.
  for (u32 version = 2; version <= 12; ++version) {
    SCOPED_TRACE(version);
    Reset();
    u32 end = 0;
    const u32 handle = WorldChunk(version, &end);
    ASSERT_NE(handle, 0u);
    const bool loaded = version >= 3 && version <= 11;
    EXPECT_EQ(Load(handle), loaded ? 1u : 0u);
    EXPECT_EQ(Tell(handle), end + 4);
    if (!loaded) {
      EXPECT_TRUE(journal.empty());
      continue;
    }
    // Builds the expected calls in the order of the fields. The owned heap object belongs to
    // versions 5 to 9, the old-layout element to those below 6, and slot 5 of the optional object
    // to version 11 alone.
    std::vector<std::string> expected{"container", "release step"};
    if (version > 7) expected.push_back("object");
    for (const char* step : {"attach", "object list"}) expected.push_back(step);
    if (version >= 4) expected.push_back("object");
    if (version >= 5 && version <= 9) expected.push_back("heap object");
    if (version < 6) for (const char* step : {"resize", "name", "element 13"}) expected.push_back(step);
    expected.push_back("entries");
    if (version == 11) expected.push_back("optional 5");
    expected.push_back("world 6");
    EXPECT_EQ(journal, expected);
    const u32 array = g.Read<u32>(world + 120);
    const u32 element = version < 6 ? g.Read<u32>(array) : 0;
    EXPECT_EQ(g.Read<u32>(world + 116), version > 7 ? 0x116u : 0u);
    EXPECT_EQ(g.Read<u32>(world + 108), version >= 4 ? 0x108u : 0u);
    // Gives the arguments of the first call with that name, which must be in the journal. The
    // reader named "object" can run twice in one load, so its fields are checked through the world
    // instead.
    const auto at = [&](const std::string& name) { return arguments[std::find(journal.begin(), journal.end(), name) - journal.begin()]; };
    EXPECT_EQ(at("container").first, world);
    EXPECT_EQ(at("release step").first, world);
    EXPECT_EQ(at("attach"), (std::pair<u32, u32>{0x1040u, version > 7 ? 0x116u : 0u}));
    EXPECT_EQ(at("world 6").second, heap);
    if (version >= 5 && version <= 9) {
      EXPECT_EQ(at("heap object").second, heap);
    }
    if (version < 6) {
      ASSERT_NE(element, 0u);
      // In the old layout the entries belong to a new element rather than to the world. The
      // element points back to the world at +4 and to itself at +52, is named at +8 and keeps the
      // entries at +48.
      EXPECT_EQ(g.Read<u32>(element), guest::script::nodes::title::kClass276Vtable);
      EXPECT_EQ(g.Read<u32>(element + 4), world);
      EXPECT_EQ(g.Read<u32>(element + 52), element);
      EXPECT_EQ(at("name"), (std::pair<u32, u32>{element + 8, guest::app::title::kNestedEntryNameFormat}));
      EXPECT_EQ(at("entries").first, element + 48);
    } else {
      EXPECT_EQ(at("entries").first, world + 120);
    }
    // Each version opens its own archive, so its stream is closed before the next one.
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

TEST_F(WorldLoadTest, DamageAndNoRoomKeepTheStreamInStep) {
  struct Case {
    const char* name;
    u32 version, optional_count;
    u64 container;
    bool room;
    u32 answer;
    bool entries_loaded;
  };
  // A count of 0x40000000 words is 0x100000000 bytes, which wraps to 0 in 32 bits, so the size
  // check mustn't multiply in that width. A count of 4 is one more than the three words left: the
  // two written for the list and the entries' count. Lack of room for the element is not damage,
  // so that load still answers 1, without its entries.
  const Case cases[] = {
      {"the container fails", 9, 2, 0, true, 0, false},
      {"a count the chunk cannot hold", 3, 0x40000000, 1, true, 0, false},
      {"a count one past what it holds", 3, 4, 1, true, 0, false},
      {"no room for the old entry", 5, 2, 1, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    container_loads = c.container;
    room = c.room;
    u32 end = 0;
    const u32 handle = WorldChunk(c.version, &end, c.optional_count);
    EXPECT_EQ(Load(handle), c.answer);
    // Whatever goes wrong, the stream must end just past the chunk, or the next read would start
    // in the middle of this one.
    EXPECT_EQ(Tell(handle), end + 4);
    EXPECT_EQ(Noted("entries"), c.entries_loaded);
    EXPECT_EQ(Noted("world 6"), c.answer == 1);
    if (c.version < 6 && c.answer == 1) {
      // When the element can't be allocated, the array keeps a null in its place and nothing is
      // named.
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(world + 120)), 0u);
      EXPECT_FALSE(Noted("name"));
    }
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

// The old layout deletes the element the array held before.
TEST_F(WorldLoadTest, OldLayoutDeletesThePreviousElement) {
  old_element = Object(64, {9}, "old");
  u32 end = 0;
  // Version 4 has the old layout, so the load has to deal with the element already in the array
  // that the resize fake produced.
  EXPECT_EQ(Load(WorldChunk(4, &end)), 1u);
  const auto deleted = std::find(journal.begin(), journal.end(), "old 9");
  ASSERT_NE(deleted, journal.end());
  // Slot 9 is called with 1 as its second argument, as in the deletion of a record that failed
  // validation.
  EXPECT_EQ(arguments[deleted - journal.begin()].second, 1u);
  EXPECT_NE(g.Read<u32>(g.Read<u32>(world + 120)), old_element);
}

// Teardown in its order, with the world's own vtable from the start and the
// global cleared before the owned array goes.
TEST_F(WorldEntryTest, DestructorOrder) {
  const u32 owned = env.Alloc(16);
  // The world owns the object at +104: teardown must free it and clear the word, which is checked
  // at the end.
  g.Write<u32>(world + 104, owned);
  std::vector<u32> vtables, globals;
  const auto named = [&](u32 address, std::string name) {
    // Samples the world's vtable and the global at the moment of each call, since their final
    // values wouldn't show when they changed.
    Journal(address, name, [this, &vtables, &globals](PPCContext&) {
      vtables.push_back(g.Read<u32>(world));
      globals.push_back(g.Read<u32>(guest::core::title::kGlobalStateObject));
    });
  };
  named(AddressOf(guest::script::routine::UnloadBothChildren), "release slots");
  named(AddressOf(guest::core::routine::DeleteChildObjects), "children");
  named(AddressOf(guest::objects::routine::ObjectFree), "free");
  named(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "array");
  named(AddressOf(guest::core::routine::HeapArenaDestroy), "allocator");
  named(AddressOf(guest::core::routine::HeapDestroy), "heap");
  named(AddressOf(guest::core::routine::FreeCountedArray), "counted");
  named(AddressOf(guest::script::routine::ListHolderDestroy), "list");
  named(AddressOf(guest::script::routine::Class179DestroyMembers), "base");

  env.Call(AddressOf(guest::script::routine::GlobalStateObjectDestructor), world);

  const std::vector<std::string> order{"release slots", "children", "free", "array", "allocator", "heap", "allocator", "heap",
                                       "counted", "counted", "list", "list", "list", "list", "list", "list", "list", "base"};
  EXPECT_EQ(journal, order);
  // Only the first argument is compared, so the zeros in second place mean nothing. Members go
  // from the highest offset down: the array at +832, then two allocator and heap pairs 216 bytes
  // apart, then two counted arrays, then seven lists 28 bytes apart from +328 to +160.
  const std::vector<std::pair<u32, u32>> expected{
      {world, 0},       {world, 0},       {owned, 0},       {world + 832, 0}, {world + 772, 0}, {world + 616, 0},
      {world + 556, 0}, {world + 400, 0}, {world + 380, 0}, {world + 376, 0}, {world + 328, 0}, {world + 300, 0},
      {world + 272, 0}, {world + 244, 0}, {world + 216, 0}, {world + 188, 0}, {world + 160, 0}, {world, 0}};
  ASSERT_EQ(arguments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(arguments[i].first, expected[i].first) << journal[i];
  // SetUp gave the world a different vtable, so the destructor must have stored its own class's
  // before the first of these calls.
  for (u32 vtable : vtables) EXPECT_EQ(vtable, guest::script::title::kClass101Vtable);
  // The first three calls still see the world in the global; from the array on it is 0, so later
  // steps can't reach a half-destroyed world through it.
  EXPECT_EQ(globals, (std::vector<u32>{world, world, world, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(g.Read<u32>(world + 104), 0u);
}

// The two services over the cinematic managers.
class CineManagerTest : public WorldEntryTest {
 protected:
  void SetUp() override {
    WorldEntryTest::SetUp();
    for (u32 i = 0; i < 2; ++i) {
      managers[i] = env.Alloc(256);
      // The word at +4 and the heap found for the manager's address get different values, 0xA000 +
      // i and 0xB000 + i, so a test can tell which of them a call received.
      g.Write<u32>(managers[i] + 4, 0xA000 + i);
      g.Write<u32>(guest::core::title::kCineManagers + 4 * i, managers[i]);
    }
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == managers[0] ? 0xB000 : c.r3.u32 == managers[1] ? 0xB001 : 0;
    });
    Journal(AddressOf(guest::script::routine::DestroyCineManager), "release step");
    Journal(AddressOf(guest::script::routine::KillContainerObjects), "step a");
    Journal(AddressOf(guest::script::routine::ReleaseHeapElements), "step b");
    Journal(AddressOf(guest::world::routine::ReleaseHeapObjectsC), "step c");
  }
  u32 managers[2] = {};
};

TEST_F(CineManagerTest, ReleaseCineManagerHeapsForTestsEachManagersHeap) {
  std::vector<std::vector<u32>> tests;
  // Only the heap 0xA001 claims the pointer, so the first manager must be tested and left alone
  // while the second is released.
  env.FakeAt(AddressOf(guest::core::routine::HeapOwnsPointer)).Does([&](PPCContext& c, u8*) {
    tests.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    c.r3.u64 = c.r3.u32 == 0xA001 ? 1 : 0;
  });
  env.Call(AddressOf(guest::script::routine::ReleaseCineManagerHeapsFor), world, 0xC000u, 0x3u);
  EXPECT_EQ(tests, (std::vector<std::vector<u32>>{{0xA000, 0xC000, 3}, {0xA001, 0xC000, 3}}));
  EXPECT_EQ(journal, (std::vector<std::string>{"world 10", "release step"}));
  ASSERT_EQ(arguments.size(), 2u);
  // The world's slot 10 receives the heap that contains the manager, 0xB001, while the release
  // step sees the manager's own word, 0xA001.
  EXPECT_EQ(arguments[0], (std::pair<u32, u32>{world, 0xB001}));
  EXPECT_EQ(arguments[1].first, 0xA001u);

  // A missing manager is not tested.
  tests.clear();
  // With the first table word null, only the second manager is left, so one ownership test is
  // expected.
  g.Write<u32>(guest::core::title::kCineManagers, 0);
  env.Call(AddressOf(guest::script::routine::ReleaseCineManagerHeapsFor), world, 0xC000u, 0x3u);
  EXPECT_EQ(tests.size(), 1u);
}

TEST_F(CineManagerTest, StepCurrentCineManagerCases) {
  struct Case {
    const char* name;
    u32 index;
    u8 step, release;
    u32 answer;
    std::vector<std::string> calls;
  };
  // Index 2 is out of range for two managers. When the bytes at +253 and +254 are both set, the
  // heap steps go first and the answer is 0; the release runs only in a call that finds +253
  // clear, and that call answers 1.
  const Case cases[] = {
      {"no current manager", 2, 1, 1, 0, {}},
      {"nothing to do", 1, 0, 0, 0, {}},
      {"the heap steps", 1, 1, 1, 0, {"step a", "step b", "step c"}},
      {"the release", 1, 0, 1, 1, {"world 10", "release step"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    arguments.clear();
    g.Write<u32>(guest::core::title::kCineManagerIndex, c.index);
    g.Write<u8>(managers[1] + 253, c.step);
    g.Write<u8>(managers[1] + 254, c.release);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StepCurrentCineManager)), c.answer);
    EXPECT_EQ(journal, c.calls);
    if (c.index == 1 && c.step) {
      // The step byte is cleared by the call, so the three heap steps run once for each time it is
      // set.
      EXPECT_EQ(g.Read<u8>(managers[1] + 253), 0);
      for (const auto& [r3, r4] : arguments) EXPECT_EQ(r3, 0xB001u);
    }
    if (c.answer == 1) {
      ASSERT_EQ(arguments.size(), 2u);
      EXPECT_EQ(arguments[0], (std::pair<u32, u32>{world, 0xB001}));
      // Here the release step is called with 0, unlike the release by pointer above, which passes
      // the manager's word at +4.
      EXPECT_EQ(arguments[1].first, 0u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
