// The world entity's set-up, start and enabled state, the entity update
// table, termination, fading, detaching and re-parenting, over synthetic
// entity trees whose neighbours journal their calls.
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <map>

#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/world.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

using W = flow::WorldObject;
namespace sr = ::corvale::guest::script::routine;
namespace st = ::corvale::guest::script::title;

// Entities take their indices from 100 upward and single tests use 50, 60 and 70, so 9 keeps the
// owner apart from the other objects made live here.
constexpr u32 kOwnerIndex = 9;
// Set while the entity stands in the update table. It moves separately from 0x1, effective: an
// entity that finds the table full is effective without it, and a disabled one can keep it until
// the purge.
constexpr u32 kListedBit = 0x8;

// Each fake appends one line to `calls`, and the tests compare those lines literally, often as a
// whole journal. The wording and number format of a fake's line are therefore part of the
// expectations, and a new fake that writes a line can break tests that compare the entire list.
class EntityStateTest : public WorldEntityWorld {
 public:
  // The base comes first because it prepares the environment used below. The owner must be live
  // and the tables built before the first Entity call, since Entity copies the owner's handle and
  // the table addresses into the new object.
  void SetUp() override {
    WorldEntityWorld::SetUp();
    owner = env.Alloc(256);
    owner_handle = Live(owner, kOwnerIndex);
    // A line reads "event", the entity, the code, then the parts that differ from the plain case:
    // "quiet" when r4 is 0, "from" with the object in the second record, and the first argument
    // when it isn't the default. Leaving P gives "event B 9 quiet from P"; an entry flag with
    // index 3 gives "event E 51 3".
    env.FakeAt(AddressOf(sr::ResolveHandleAt88)).Does([this](PPCContext& c, u8*) {
      const u32 entity = c.r3.u32, code = g.Read<u32>(c.r5.u32 + 4);
      std::string line = fmt::format("event {} {}", Name(entity), code);
      if (c.r4.u32 == 0) line += " quiet";
      if (const u32 second = g.Read<u32>(c.r6.u32 + 4)) line += " from " + Name(second);
      const float first = g.Read<float>(c.r7.u32 + 8);  // the record's first argument
      if (first != kDefault) line += fmt::format(" {}", first);
      calls.push_back(line);
      // Runs inside the event call, while the walk that raised the event is still under way, so a
      // test can change the tree between two children. The line is already in the journal by then,
      // which keeps it ahead of whatever the hook causes.
      if (on_event) on_event(entity, code);
    });
    // The call passes the address 12 bytes into the element, so 12 is taken off to journal the
    // address the test allocated. r5 points at a word that holds the entity, hence the extra read.
    env.FakeAt(AddressOf(sr::EvaluateInWorldContext)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("element {:X} {} for {}", c.r3.u32 - 12, g.Read<u32>(c.r4.u32 + 4), Name(g.Read<u32>(c.r5.u32))));
    });
    // The spatial node sits 176 bytes into its entity. Taking 176 off a node's address gives the
    // entity's, which is the key `names` knows; the slot is printed signed so that -1 reads as -1.
    env.FakeAt(AddressOf(guest::render::routine::LinkedSpatialNodeLinkTo)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("link {} under {} slot {}", Name(c.r4.u32 - 176), Name(c.r3.u32 - 176), static_cast<s32>(c.r5.u32)));
    });
    matrix = env.Alloc(64);
    env.FakeAt(AddressOf(sr::GetRefreshedSubobject)).Returns(matrix);
    env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink)).Does([this](PPCContext& c, u8*) {
      calls.push_back("sync " + Name(c.r3.u32 - 176));
    });
    // Besides journalling, this one applies the change, because callers and tests read the flags
    // afterwards. The bits in r4 are set first and those in r5 cleared after: 0x31 with 0 set and
    // 32 cleared becomes 0x11, and clearing 16 next leaves 0x1.
    env.FakeAt(AddressOf(guest::render::routine::FlaggedEntryChangeFlags)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("entry {:X} {} {}", c.r3.u32, c.r4.u32, c.r5.u32));
      g.Write<u16>(c.r3.u32 + 8, static_cast<u16>((g.Read<u16>(c.r3.u32 + 8) | c.r4.u32) & ~c.r5.u32));
    });
    env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("named {:X}", c.r4.u32));
    });
    env.FakeAt(AddressOf(sr::EnterGlobalObjectRing)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("ring {} {}", Name(c.r3.u32), c.r4.u32));
    });
    env.FakeAt(AddressOf(sr::PackMessageForGlobalEntry)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("pack {:X}", g.Read<u32>(c.r4.u32 + 4)));
    });
    // The message is copied while the call is running, so a test can take its bytes apart after
    // the routine has returned, whatever becomes of that guest memory. Only the word at +4 goes
    // into the journal line.
    env.FakeAt(AddressOf(sr::LookupRegisteredAndCall)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("notice {:X}", g.Read<u32>(c.r4.u32 + 4)));
      posted.assign(g.Host(c.r4.u32), g.Host(c.r4.u32) + sizeof(AttachMessage));
      posted_except = c.r6.u32;
    });
    // The deferred-delete ring.
    env.FakeAt(AddressOf(sr::LinkIntoObjectRing)).Does([this](PPCContext& c, u8*) { calls.push_back("deferred delete " + Name(c.r3.u32)); });
    env.FakeAt(AddressOf(sr::SetFlagAndPackMessage)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("group {} {} {:X}", Name(c.r3.u32), c.r4.u32, c.r5.u32));
    });
    env.FakeAt(AddressOf(guest::app::routine::RegistryInstance)).Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, 0x5E55); });
    // The answer only has to be zero or not. With registry_present false an attach across groups
    // takes the local path instead of sending messages; the flag is read at the call, so a test
    // may flip it midway.
    env.FakeAt(AddressOf(guest::app::routine::LookupInTable)).Does([this](PPCContext& c, u8*) { c.r3.u64 = registry_present ? 0x1234 : 0; });
    // The result is written through r3 and carries the index asked for, so the journal shows which
    // one it was: 7702 in the attach test means index 2.
    env.FakeAt(AddressOf(guest::app::routine::GetByIndex)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0x7700 + c.r5.u32);
    });
    env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Returns(0);
    // Presence of the key decides, not the mapped bool: an entry stored as false would still count
    // as owned. Tests clear the map to empty the scope.
    env.FakeAt(AddressOf(guest::core::routine::HeapOwnsPointer)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = owned.count(c.r3.u32) != 0 ? 1 : 0;
    });
    const u32 node_flags = env.AddFake("node flags").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("node {} flags {} {}", Name(c.r3.u32 - 176), c.r4.u32, c.r5.u32));
    }).address();
    // Tells the two cases apart by address alone. Any pointer other than matrix_arg is journalled
    // as "identity"; its contents are not looked at.
    const u32 node_matrix = env.AddFake("node matrix").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("node {} matrix {}", Name(c.r3.u32 - 176), c.r4.u32 == matrix_arg ? "given" : "identity"));
    }).address();
    // Answers with the first word of the name record it is given, so a test picks the slot that a
    // name resolves to by writing that word.
    const u32 node_find = env.AddFake("node find").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("find {:X}", c.r4.u32));
      c.r3.u64 = g.Read<u32>(c.r4.u32);
    }).address();
    const u32 node_advance = env.AddFake("node advance").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("advance {} {}", Name(c.r3.u32 - 176), static_cast<s32>(c.r4.u32)));
    }).address();
    // Fills the output with 0x100 times the requested channel plus the word's index. Channel 4
    // gives 0x400 to 0x40F, so an entry's matrix shows which channel it came from and whether its
    // words are in order.
    const u32 node_transform = env.AddFake("node transform").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 16; ++i) g.Write<u32>(c.r5.u32 + 4 * i, 0x100 * c.r4.u32 + i);
    }).address();
    // The numbers are virtual slots, so a slot's byte offset is four times its number. The node
    // table and the entity table are separate because an entity holds two table pointers, one at
    // +0 and one at +176.
    node_table = Table({{13, node_flags}, {30, node_advance}, {35, node_matrix}, {36, node_find}, {37, node_transform}});
    const u32 attach = env.AddFake("attach").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("attach {} {:X} {}", Name(c.r3.u32), c.r4.u32, c.r5.u32));
    }).address();
    const u32 update = env.AddFake("update").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("update {} {} {}", Name(c.r3.u32), c.r4.u32, c.r5.u32));
    }).address();
    // Slot 6 is read back by the spawn fixture at byte offset 24 to build the table of a
    // constructed entity, so moving the attach here means changing that offset too.
    entity_table = Table({{6, attach}, {10, update}});
    group_table = Table({{20, env.AddFake("group enter").Does([this](PPCContext&, u8*) { calls.push_back("group element enter"); }).address()},
                         {21, env.AddFake("group leave").Does([this](PPCContext&, u8*) { calls.push_back("group element leave"); }).address()}});
    matrix_arg = env.Alloc(64);
    // This routine is reached both with an entity's node and with a player object. Players are
    // registered in `names` under their own address and are taken as they are; any other address
    // is treated as a node and has 176 taken off.
    env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner)).Does([this](PPCContext& c, u8*) {
      calls.push_back("to owner " + Name(c.r3.u32 - (names.count(c.r3.u32) ? 0 : 176)));
    });
  }

  // An entity with its tables, a handle and the live owner; enabled when
  // asked (not yet effective).
  u32 Entity(const std::string& name, bool enabled = true) {
    // The entity starts with 0x2 at most and without 0x1, so the first enabled change on it has
    // something to do. Tests that need an entity already effective write the flags themselves.
    const u32 e = env.Alloc(flow::kEntitySize);
    std::memset(g.Host(e), 0, flow::kEntitySize);
    g.Write<u32>(e, entity_table);
    g.Write<u32>(e + 176, node_table);
    Live(e, next_index++);
    Set(e, offsetof(W, attached), owner_handle);
    // The zeroed block would read as slot 0 and as the first child record, both of which are valid
    // choices, so the two fields need an explicit -1 for none.
    g.Write<s16>(e + offsetof(W, slot), -1);
    g.Write<s8>(e + offsetof(W, selected_child), -1);
    if (enabled) Set(e, offsetof(W, flags), 0x2);
    names[e] = name;
    return e;
  }
  // Links `child` at the end of the parent's child ring.
  void Link(u32 parent, u32 child) {
    // Writes the links only: no event, no placement of the node and no fade state. The word at 788
    // is the previous sibling, and the first child's previous is the last one, which is how the
    // end is found without a walk. The child must not stand in another ring, as its old neighbours
    // are not patched.
    Set(child, offsetof(W, parent), parent);
    const u32 first = Word(parent, offsetof(W, first_child));
    if (first == 0) {
      Set(parent, offsetof(W, first_child), child);
      Set(child, 788, child);
      Set(child, offsetof(W, next_sibling), child);
      return;
    }
    // With A and B in the ring and C coming in, `last` is B: C gets B before it and A after it,
    // then B's next and A's previous both become C. `last` has to be read before A's previous word
    // is overwritten.
    const u32 last = Word(first, 788);
    Set(child, 788, last);
    Set(child, offsetof(W, next_sibling), first);
    Set(last, offsetof(W, next_sibling), child);
    Set(first, 788, child);
  }
  std::vector<std::string> RingNames(u32 parent) {
    std::vector<std::string> out;
    const u32 first = Word(parent, offsetof(W, first_child));
    // Ends when the walk is back at the first child, at a 0 link, or after 16 names. The cap turns
    // a ring that never returns to its start into a failed comparison instead of a hang.
    for (u32 c = first; c != 0 && out.size() < 16;) {
      out.push_back(Name(c));
      c = Word(c, offsetof(W, next_sibling));
      if (c == first) break;
    }
    return out;
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    // The count is signed, so a negative one gives an empty list here. A test that cares about the
    // count going below zero has to check it separately.
    for (s32 i = 0; i < g.Read<s32>(st::kWorldObjectCount); ++i) out.push_back(Name(g.Read<u32>(st::kWorldObjectTable + 4 * i)));
    return out;
  }
  // Sets the table and its count but not bit 0x8 of the entities, which a test sets itself where
  // it matters. Entries past the new count keep their old contents.
  void SetListed(const std::vector<u32>& entities) {
    for (size_t i = 0; i < entities.size(); ++i) g.Write<u32>(st::kWorldObjectTable + 4 * static_cast<u32>(i), entities[i]);
    g.Write<s32>(st::kWorldObjectCount, static_cast<s32>(entities.size()));
  }
  // The lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : calls) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // Prefixes are not whole words: "advance E 0" is used that way to leave out "advance E 1".
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  u32 Flags(u32 e) { return Word(e, offsetof(W, flags)); }
  std::string Name(u32 object) {
    const auto it = names.find(object);
    // An object without a name is printed as its hex address, so a line about an unexpected object
    // still says which one it was.
    return it != names.end() ? it->second : fmt::format("{:X}", object);
  }
  u32 Word(u32 object, size_t offset) { return g.Read<u32>(object + static_cast<u32>(offset)); }
  void Set(u32 object, size_t offset, u32 value) { g.Write<u32>(object + static_cast<u32>(offset), value); }

  void Terminate(u32 e, u32 cause = 0) { env.Call(AddressOf(sr::KillObject), e, cause); }
  void Enable(u32 e, u32 on) { env.Call(AddressOf(sr::SetObjectStateBit), e, on); }
  // Always hands over matrix_arg. A test of an attach without a matrix has to call the routine
  // itself.
  void Attach(u32 e, u32 parent, s32 slot, u32 enable_after = 0) {
    env.Call(AddressOf(sr::LinkObjects), e, parent, static_cast<u32>(slot), matrix_arg, enable_after);
  }

  u32 owner = 0, owner_handle = 0, matrix = 0, matrix_arg = 0;
  u32 node_table = 0, entity_table = 0, group_table = 0;
  u32 next_index = 100;
  bool registry_present = true;
  std::map<u32, std::string> names;
  std::map<u32, bool> owned;
  std::vector<u8> posted;  // the bytes of the last message posted to every entry
  u32 posted_except = 0;   // and the entry it leaves out
  std::function<void(u32 entity, u32 code)> on_event;
};

// ---------------------------------------------------------------------------
// Enabled state

TEST_F(EntityStateTest, EnablingARootReachesEveryEnabledLevelAndStopsBelowADisabledOne) {
  // In the second case B is enabled but hangs below the disabled A, so the walk must stop at A and
  // leave B alone. R is left out of the struct because each case starts it disabled and enables it
  // through the call under test.
  struct Case {
    const char* name;
    bool a_enabled, b_enabled;
    std::vector<std::string> effective;
  };
  const Case cases[] = {
      {"all enabled", true, true, {"R", "A", "B"}},
      {"a disabled child under an enabled parent", false, true, {"R"}},
      {"a disabled leaf", true, false, {"R", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // The entities of the case before are still in the table at this point and would show up in
    // the comparison with Listed.
    SetListed({});
    const u32 r = Entity("R", false), a = Entity("A", c.a_enabled), b = Entity("B", c.b_enabled);
    Link(r, a);
    Link(a, b);
    Enable(r, 1);
    std::vector<std::string> effective;
    for (const u32 e : {r, a, b}) {
      if (Flags(e) & 0x1) effective.push_back(Name(e));
      // With room in the table the effective bit and the listed bit have to agree on each level,
      // including the levels that stay off.
      EXPECT_EQ((Flags(e) & 0x8) != 0, (Flags(e) & 0x1) != 0) << Name(e);
    }
    EXPECT_EQ(effective, c.effective);
    EXPECT_EQ(Listed(), c.effective);
    std::vector<std::string> raised;
    for (const auto& name : c.effective) raised.push_back("event " + name + " 10");
    EXPECT_EQ(Lines("event"), raised);
    // Switched off again: each effective level leaves with event 11.
    calls.clear();
    // Disabling also goes from the parent down: "event R 11", then A, then B. Only 0x1 is checked
    // afterwards; taking ineffective entities out of the table is the purge's work and has its own
    // test.
    Enable(r, 0);
    for (const u32 e : {r, a, b}) EXPECT_EQ(Flags(e) & 0x1, 0u) << Name(e);
    raised.clear();
    for (const auto& name : c.effective) raised.push_back("event " + name + " 11");
    EXPECT_EQ(Lines("event"), raised);
  }
}

TEST_F(EntityStateTest, BecomingEffectiveUnderAParentPlacesTheNodeThenRaisesTheEvent) {
  const u32 r = Entity("R"), a = Entity("A");
  // R is put straight into the enabled and effective state, so that A can become effective below
  // it and the journal holds nothing of R's.
  Set(r, offsetof(W, flags), 0x3);
  Link(r, a);
  g.Write<s16>(a + offsetof(W, slot), 4);
  const u32 element = env.Alloc(64);
  g.Write<u32>(element, group_table);
  // The record at index 0 is empty and the selected index is 1, so the element's call shows that
  // the index is honoured.
  Set(a, offsetof(W, child_records), Counted({0, element}));
  g.Write<s8>(a + offsetof(W, selected_child), 1);
  flow::WorldEntityOnEnabledChanged(g, a);
  EXPECT_EQ(calls, (std::vector<std::string>{"node A matrix identity", "link A under R slot 4", "node A flags 0 3", "group element enter",
                                             "event A 10"}));
  // An entity without a parent skips the node steps but raises the event;
  // a group slot past the list calls no element.
  calls.clear();
  const u32 top = Entity("T");
  // Index 2 in a list of two records is one past the end, the first value that must not be used.
  g.Write<s8>(top + offsetof(W, selected_child), 2);
  Set(top, offsetof(W, child_records), Counted({0, element}));
  flow::WorldEntityOnEnabledChanged(g, top);
  EXPECT_EQ(calls, (std::vector<std::string>{"event T 10"}));
  // Leaving: bits 0x1 and 0x200 cleared, the group element's leave, event 11.
  calls.clear();
  // The bits are changed by hand to leave the entity effective but no longer enabled, the mismatch
  // the change function acts on. Bit 0x200 is added to show that leaving drops it along with 0x1.
  Set(a, offsetof(W, flags), Flags(a) | 0x200);
  Set(a, offsetof(W, flags), Flags(a) & ~0x2u);
  flow::WorldEntityOnEnabledChanged(g, a);
  EXPECT_EQ(Flags(a) & 0x201, 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"group element leave", "event A 11"}));
}

TEST_F(EntityStateTest, AFullUpdateTableLeavesTheEntityEffectiveButUnlisted) {
  // One entity repeated 1000 times is enough, since it is the count that makes the table full.
  std::vector<u32> full(1000, Entity("X", false));
  SetListed(full);
  const u32 e = Entity("E");
  flow::WorldEntityOnEnabledChanged(g, e);
  // The mask covers effective (0x1) and listed (0x8): becoming effective does not depend on
  // finding room in the table.
  EXPECT_EQ(Flags(e) & 0x9, 0x1u);
  EXPECT_EQ(g.Read<s32>(st::kWorldObjectCount), 1000);
}

TEST_F(EntityStateTest, AChildMovedAwayDuringTheHandlersIsSkipped) {
  const u32 r = Entity("R", false), c1 = Entity("C1"), c2 = Entity("C2"), other = Entity("P");
  Link(r, c1);
  Link(r, c2);
  on_event = [&](u32 entity, u32 code) {
    // Only the parent word changes. C2 still stands in R's sibling ring, so the walk does meet it
    // and has to compare its parent with R before going on.
    if (entity == c1 && code == 10) Set(c2, offsetof(W, parent), other);
  };
  Enable(r, 1);
  EXPECT_EQ(Lines("event"), (std::vector<std::string>{"event R 10", "event C1 10"}));
  EXPECT_EQ(Flags(c2) & 0x1, 0u);
}

TEST_F(EntityStateTest, SetEnabledNeedsALiveOwnerAndNoTermination) {
  struct Case {
    const char* name;
    bool stale_owner, terminated, enabled_before;
    u32 enable;
    u32 want_enabled;
    size_t events;
  };
  // The fifth case shows that termination blocks enabling but not disabling. It raises no event
  // because the entity was enabled without being effective. In the last case 0x100 has a low byte
  // of 0, so the call is a disable on an entity that is already disabled.
  const Case cases[] = {
      {"enable", false, false, false, 1, 0x2, 1},
      {"a stale owner", true, false, false, 1, 0, 0},
      {"terminated", false, true, false, 1, 0, 0},
      {"already enabled", false, false, true, 1, 0x2, 0},
      {"disable a terminated entity", false, true, true, 0, 0, 0},
      {"a byte argument of 0x100 is 0", false, false, false, 0x100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const u32 e = Entity("E", c.enabled_before);
    // The handle's index stays the same and only its upper part changes, so it names the owner's
    // place but not the object that lives there now.
    if (c.stale_owner) Set(e, offsetof(W, attached), owner_handle + 0x20000);
    if (c.terminated) Set(e, offsetof(W, flags), Flags(e) | 0x4);
    Enable(e, c.enable);
    EXPECT_EQ(Flags(e) & 0x2, c.want_enabled);
    // Having no parent, the entity becomes effective as soon as it is enabled, which is the one
    // event of the first case.
    EXPECT_EQ(Lines("event").size(), c.events);
  }
}

// ---------------------------------------------------------------------------
// Set-up, start, entry-flag events

TEST_F(EntityStateTest, SetupBindsOwnerReferenceNameGroupAndSectionThenStarts) {
  g.Write<u32>(owner + 92, 0xABCD);
  // The default group is the low byte of this word: 0x105 gives group 5, which is what the case
  // with group -1 expects at +150.
  g.Write<u32>(st::kLocalParticipant, 0x105);
  const u32 world = env.Alloc(1024);
  // Comes back as the number in "ring E 7", which shows that the ring is chosen from the global
  // state object.
  g.Write<u32>(world + 104, 7);
  g.Write<u32>(guest::core::title::kGlobalStateObject, world);
  const u32 ref = env.Alloc(8);
  g.Write<u32>(ref, 0x11);
  g.Write<u32>(ref + 4, 0x22);
  struct Case {
    const char* name;
    u32 owner;
    s32 group;
    u32 world_flags;
    u8 want_group;
    u32 want_word64;
    u32 want_suppressed;
  };
  // Entity stores the live owner's handle in each new entity, so the last case also shows that an
  // owner argument of 0 overwrites it. Without an owner there is nothing to read 0xABCD from, and
  // the word at +64 stays 0.
  const Case cases[] = {
      {"the default group", owner_handle, -1, 0, 5, 0xABCD, 0},
      {"a given group", owner_handle, 3, 0, 3, 0xABCD, 0},
      {"the global state flag", owner_handle, 3, 0x6000, 3, 0xABCD, 0x40000},
      {"no owner", 0, 3, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    g.Write<u32>(world + 360, c.world_flags);
    const u32 e = Entity("E", false);
    flow::WorldEntitySetup(g, e, c.owner, 0xC0C0, 0xBA5E, ref, c.group);
    EXPECT_EQ(Word(e, offsetof(W, attached)), c.owner);
    EXPECT_EQ(Word(e, offsetof(W, target_ref)), 0x11u);
    EXPECT_EQ(Word(e, offsetof(W, target_ref_word)), 0x22u);
    // Compares the whole flags word, which works because the entity was made disabled: any other
    // bit the set-up raised would fail here.
    EXPECT_EQ(Flags(e), 0x80 | c.want_suppressed);
    EXPECT_EQ(g.Read<u8>(e + 150), c.want_group);
    EXPECT_EQ(Word(e, 56) & 0x10, 0x10u);
    EXPECT_EQ(Word(e, 64), c.want_word64);
    // The order matters: the attach, name and ring steps come before event 6, so a handler of that
    // event finds the entity complete.
    EXPECT_EQ(calls, (std::vector<std::string>{"attach E C0C0 1", "named BA5E", "ring E 7",
                                               "event E 6"}));
  }
}

TEST_F(EntityStateTest, StartRaisesEventSixUnlessTheHandlePairPasses) {
  const u32 target = env.Alloc(256), entry = env.Alloc(128);
  const u32 key = 0x00010000;
  // The pair passes when the handle at +100 resolves to a live object and one of the entries in
  // that object's list at +108 carries, at +76, the key the entity holds at +104.
  g.Write<u32>(entry + 76, key);
  g.Write<u32>(target + 108, Counted({entry}));
  const u32 target_handle = Live(target, 50);
  for (const bool passes : {false, true}) {
    SCOPED_TRACE(passes);
    calls.clear();
    const u32 e = Entity("E");
    Set(e, 100, target_handle);
    // One more than the key is enough to miss the only entry, so the handle itself resolves in
    // both runs and the key alone decides.
    Set(e, 104, passes ? key : key + 1);
    const u32 child = env.Alloc(64);
    g.Write<u32>(child + 4, e);
    // The empty entry in the middle must be stepped over, and the same element listed twice is
    // evaluated twice, not once.
    Set(e, offsetof(W, elements), Counted({child, 0, child}));
    flow::WorldEntityStart(g, e);
    if (passes) {
      EXPECT_TRUE(calls.empty());
    } else {
      const std::string line = fmt::format("element {:X} 6 for E", child);
      EXPECT_EQ(calls, (std::vector<std::string>{"event E 6", line, line}));
    }
  }
}

TEST_F(EntityStateTest, EntryFlagEventsCarryTheIndex) {
  const u32 e = Entity("E");
  // The first argument picks the code, 0 for 51 and 1 for 52. The index travels as the event's
  // float argument, and -2 shows that its sign survives.
  flow::NotifyEntryFlagEvent(g, 0, e, 3);
  flow::NotifyEntryFlagEvent(g, 1, e, -2);
  EXPECT_EQ(calls, (std::vector<std::string>{"event E 51 3", "event E 52 -2"}));
}

// ---------------------------------------------------------------------------
// Termination

// The cause is the length of the fade out that the termination starts on
// each entity of the tree; without one every entity is switched off at once.
TEST_F(EntityStateTest, TerminationFadesOutOrSwitchesOffEveryEntityOfTheTree) {
  struct Case {
    u32 cause;
    std::vector<std::string> events;
    u32 state;  // the low flags after it
  };
  // Without a fade the parent's 7 comes first, each child then raises its 7 and 11 together, and
  // the parent's own 11 comes last, after its children. With a length of 5 there is no 11 yet, and
  // the entities keep 0x1 and 0x2 until the fade has run out.
  const Case cases[] = {
      {0, {"event R 7", "event A 7", "event A 11", "event B 7", "event B 11", "event R 11"}, 0x4 | 0x8},
      {5, {"event R 7", "event A 7", "event B 7"}, 0x4 | 0x8 | 0x2 | 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const u32 r = Entity("R", false), a = Entity("A"), b = Entity("B");
    Link(r, a);
    Link(r, b);
    Enable(r, 1);
    // Enabling has put the three into the table. Emptying it and clearing their listed bits means
    // that the entries found after the termination were made by the termination.
    SetListed({});
    for (const u32 e : {r, a, b}) Set(e, offsetof(W, flags), Flags(e) & ~kListedBit);
    calls.clear();
    Terminate(r, c.cause);
    EXPECT_EQ(Lines("event"), c.events);
    for (const u32 e : {r, a, b}) {
      EXPECT_EQ(Flags(e) & 0xF, c.state) << Name(e);
      EXPECT_EQ(Flags(e) & 0xC00, c.cause != 0 ? 0x800u : 0u) << Name(e) << ": fading out";
      EXPECT_EQ(g.Read<s32>(e + 168), static_cast<s32>(c.cause)) << Name(e) << ": the fade length";
    }
    EXPECT_EQ(Listed(), (std::vector<std::string>{"R", "A", "B"}));
  }
}

TEST_F(EntityStateTest, TerminatingAgainRunsOnlyWithAFadeLength) {
  // The first call marks the entity and its lines are dropped; the second is the one measured.
  // With length 0 it does nothing, with 10 it raises event 7 again.
  for (const s32 fade : {0, 10}) {
    SCOPED_TRACE(fade);
    calls.clear();
    const u32 e = Entity("E");
    Terminate(e, static_cast<u32>(fade));
    calls.clear();
    Terminate(e, static_cast<u32>(fade));
    EXPECT_EQ(Lines("event").size(), fade == 0 ? 0u : 1u);
    // With a fade the entity stays enabled until the fade ends.
    EXPECT_EQ(Flags(e) & 0x2, fade == 0 ? 0u : 0x2u);
  }
}

// The fade is set on each entity by its own termination: a child that has
// ended already, without a fade, is not started again by its parent's.
TEST_F(EntityStateTest, AChildThatHasEndedKeepsItsEndWhenItsParentFadesOut) {
  const u32 r = Entity("R"), c = Entity("C");
  Link(r, c);
  Terminate(c);
  calls.clear();
  Terminate(r, 5);
  EXPECT_EQ(Lines("event"), (std::vector<std::string>{"event R 7"}));
  // Stays at the 0 that C's own termination gave it; had the parent's call gone through to C, it
  // would read 5.
  EXPECT_EQ(g.Read<s32>(c + 168), 0);
  EXPECT_EQ(Flags(c) & 0xC00, 0u);
  EXPECT_EQ(g.Read<s32>(r + 168), 5);
}

TEST_F(EntityStateTest, AChildMovedAwayBeforeItsTurnIsNotTerminated) {
  const u32 r = Entity("R"), c1 = Entity("C1"), c2 = Entity("C2"), other = Entity("P");
  Link(r, c1);
  Link(r, c2);
  on_event = [&](u32 entity, u32 code) {
    // C2 remains in R's sibling ring and only its parent word points elsewhere, so it is the check
    // made at C2's turn that spares it, not its absence from the list.
    if (entity == c1 && code == 7) Set(c2, offsetof(W, parent), other);
  };
  Terminate(r);
  EXPECT_EQ(Flags(c1) & 0x4, 0x4u);
  EXPECT_EQ(Flags(c2) & 0x4, 0u);
}

TEST_F(EntityStateTest, AThreeLevelTreeOfTwelveHundredChildrenTerminatesTheFirstThousand) {
  const u32 r = Entity("R"), mid = Entity("M");
  Link(r, mid);
  std::vector<u32> leaves;
  // The bound is 1000 children for one parent. The leaves hang one level below the root so that M
  // is terminated as well without using up one of its children's places: leaves 0 to 999 end and
  // leaves 1000 to 1199 do not.
  for (u32 i = 0; i < 1200; ++i) {
    leaves.push_back(Entity(fmt::format("L{}", i)));
    Link(mid, leaves.back());
  }
  Terminate(r);
  u32 terminated = 0;
  for (const u32 leaf : leaves) terminated += (Flags(leaf) & 0x4) != 0 ? 1 : 0;
  EXPECT_EQ(terminated, 1000u);
  EXPECT_EQ(Flags(leaves[999]) & 0x4, 0x4u);
  EXPECT_EQ(Flags(leaves[1000]) & 0x4, 0u);
  EXPECT_EQ(Flags(mid) & 0x4, 0x4u);
}

TEST_F(EntityStateTest, AChainDeeperThanTheWalkBoundStopsThere) {
  std::vector<u32> chain{Entity("E0")};
  for (u32 i = 1; i < 1500; ++i) {
    chain.push_back(Entity(fmt::format("E{}", i)));
    Link(chain[i - 1], chain[i]);
  }
  Terminate(chain[0]);
  u32 deepest = 0;
  for (u32 i = 0; i < chain.size(); ++i) {
    // Keeps the last index that carries the bit, so a single terminated entity beyond the bound
    // would be noticed.
    if (Flags(chain[i]) & 0x4) deepest = i;
  }
  EXPECT_EQ(deepest, flow::kMaxEntityDepth);
  EXPECT_EQ(Flags(chain[1200]) & 0x4, 0u);
  // Enabling the chain stops at the same depth.
  const u32 top = Entity("T", false);
  Link(top, chain[0]);
  // Writing the whole word also drops the 0x4 left by the termination above, which would otherwise
  // keep these entities from being enabled.
  for (const u32 e : chain) Set(e, offsetof(W, flags), 0x2);
  Enable(top, 1);
  // T now stands above the chain at depth 0, so chain[998] is at depth 999 and still inside the
  // bound.
  EXPECT_EQ(Flags(chain[998]) & 0x1, 0x1u);
  EXPECT_EQ(Flags(chain[1499]) & 0x1, 0u);
}

// ---------------------------------------------------------------------------
// Fading, the update table, the release of a scope, the entity pass

TEST_F(EntityStateTest, StepFadeMovesTheTimerAndEndsTheFade) {
  struct Case {
    const char* name;
    u32 flags;
    s32 timer, delta;
    s32 want_timer;
    u32 want_flags;
  };
  // The length at +168 is 20. Fading in, 15 + 10 is 25 and is held at 20; reaching 20 exactly ends
  // the fade too. Fading out, 11 - 10 leaves 1 and the fade goes on, while 10 - 10 ends it and
  // clears the enabled bit as well.
  const Case cases[] = {
      {"fading in past the length", 0x402, 15, 10, 20, 0x2},
      {"fading in short of the length", 0x402, 5, 10, 15, 0x402},
      {"fading in to exactly the length", 0x402, 10, 10, 20, 0x2},
      {"fading out to zero disables", 0x802, 10, 10, 0, 0x0},
      {"fading out short of zero", 0x802, 11, 10, 1, 0x802},
      {"no fade", 0x2, 7, 10, 7, 0x2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 e = Entity("E");
    Set(e, offsetof(W, flags), c.flags);
    g.Write<s32>(e + 164, c.timer);
    g.Write<s32>(e + 168, 20);
    flow::WorldEntityStepFade(g, e, c.delta);
    EXPECT_EQ(g.Read<s32>(e + 164), c.want_timer);
    EXPECT_EQ(Flags(e), c.want_flags);
  }
}

// The object tick ends with the fade, over the tick's scaled step: a fade
// out runs down over the ticks and then switches the entity off.
TEST_F(EntityStateTest, TheObjectTickStepsTheFadeByItsScaledStep) {
  const u32 e = Entity("E");
  Set(e, offsetof(W, flags), 0x800 | flow::kFlagSetUp | 0x3);
  // Half speed makes the step of 8 count as 4, so the timer goes from 10 to 6, and the step of 12
  // counts as 6 and brings it to 0. The entity starts effective because event 11 is raised only on
  // leaving that state.
  g.Write<float>(e + offsetof(W, time_scale), 0.5f);
  g.Write<s32>(e + 164, 10);
  g.Write<s32>(e + 168, 20);
  const auto tick = [&](u32 step) { env.Call(AddressOf(sr::TickWorldObject), e, step); };
  tick(8);
  EXPECT_EQ(g.Read<s32>(e + 164), 6);
  EXPECT_EQ(Flags(e) & 0x803, 0x803u);
  EXPECT_TRUE(Lines("event").empty());
  tick(12);
  EXPECT_EQ(g.Read<s32>(e + 164), 0);
  EXPECT_EQ(Flags(e) & 0x803, 0u);
  EXPECT_EQ(Lines("event"), (std::vector<std::string>{"event E 11"}));
}

TEST_F(EntityStateTest, UnlistMovesTheLastEntryIntoTheGap) {
  const u32 a = Entity("A"), b = Entity("B"), c = Entity("C");
  struct Case {
    const char* name;
    std::vector<u32> listed;
    u32 entity, index;
    std::vector<std::string> want;
  };
  // Taking index 0 out of A, B, C copies C into the gap and shortens the count, giving C, B. Order
  // is not kept, so an index held across an unlisting may name another entity afterwards.
  const Case cases[] = {
      {"the first of three", {a, b, c}, a, 0, {"C", "B"}},
      {"the last", {a, b, c}, c, 2, {"A", "B"}},
      {"an index past the count", {a, b}, c, 2, {"A", "B"}},
      {"an empty table", {}, a, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetListed(k.listed);
    Set(k.entity, offsetof(W, flags), 0x8);
    flow::WorldEntityUnlist(g, k.entity, k.index);
    EXPECT_EQ(Listed(), k.want);
    // Listed shows a negative count as an empty table, so the empty case would pass without this
    // line even if the count had dropped to -1.
    EXPECT_GE(g.Read<s32>(st::kWorldObjectCount), 0);
  }
}

TEST_F(EntityStateTest, UnlistingATerminatedTopLevelEntityAnnouncesItsRemoval) {
  struct Case {
    const char* name;
    u32 filter;
    u32 flags;
    bool parent;
    std::vector<std::string> want;
  };
  const std::string finish = "deferred delete E";
  // The flags 0x2084 are reporting (0x2000), set up (0x80) and terminated (0x4). A net mode of 0
  // sends the notice, 0x3 packs it for the global entry, and 0x1 alone or 0x8 sends none. Being
  // quiet only stops the message: the deferred delete still follows, except for an entity that was
  // never set up.
  const Case cases[] = {
      {"announced", 0, 0x2084, false, {"notice 5A5A", finish}},
      {"through the global entry", 0x3, 0x2084, false, {"pack 5A5A", finish}},
      {"filtered without the confirm bit", 0x1, 0x2084, false, {finish}},
      {"quiet world", 0x8, 0x2084, false, {finish}},
      {"suppressed", 0, 0x42084, false, {finish}},
      {"not reporting", 0, 0x84, false, {finish}},
      {"not set up", 0, 0x2004, false, {}},
      {"a terminated child is detached first", 0, 0x2084, true, {"notice 5A5A", finish}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    calls.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, k.filter);
    const u32 e = Entity("E");
    Set(e, offsetof(W, flags), k.flags);
    // The two id words are combined into the one word the message carries: 0x5A00 and 0x005A give
    // 5A5A.
    Set(e, 48, 0x5A00);
    Set(e, 52, 0x005A);
    if (k.parent) Link(Entity("P"), e);
    SetListed({e});
    flow::WorldEntityUnlist(g, e, 0);
    std::vector<std::string> got;
    for (const auto& line : calls) {
      // The detach in the last case journals node steps and events of its own. Keeping only the
      // messages and the delete lets one list of expectations serve the cases with and without a
      // parent.
      if (line.rfind("notice", 0) == 0 || line.rfind("pack", 0) == 0 || line == finish) got.push_back(line.substr(0, line.find(" 4")));
    }
    EXPECT_EQ(got, k.want);
    EXPECT_EQ(Flags(e) & 0x8, 0u);
    EXPECT_EQ(Word(e, offsetof(W, parent)), 0u);
  }
  g.Write<u32>(guest::core::title::kNetModeWord, 0);
}

TEST_F(EntityStateTest, UnlistReleasesTheEntriesAndTheNodeLinks) {
  const u32 p = Entity("P"), e = Entity("E");
  Link(p, e);
  const u32 entry = env.Alloc(320);
  // The empty entry must be passed over. The live one has its bit 0x1 cleared, shown as "0 1":
  // nothing set, 1 cleared. E is not terminated, so neither a message nor a delete joins the
  // journal.
  Set(e, offsetof(W, float_records), Counted({entry, 0}));
  SetListed({e});
  flow::WorldEntityUnlist(g, e, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"node E flags 0 3", "sync E", fmt::format("entry {:X} 0 1", entry)}));
}

// Becoming effective and leaving the update table sweep the entity's
// triggers at its node's position; an entity without its sweep flag (0x100)
// is never tested against them.
TEST_F(EntityStateTest, BecomingEffectiveAndUnlistingSweepTheTriggersOfASweepingEntity) {
  env.FakeAt(AddressOf(sr::IsObjectActive)).Does([this](PPCContext& c, u8*) {
    calls.push_back("sweep " + Name(c.r3.u32));
    c.r3.u64 = 0;  // inactive: the sweep ends before its query
  });
  for (const bool sweeps : {true, false}) {
    SCOPED_TRACE(sweeps ? "sweeping" : "not sweeping");
    const u32 a = Entity("A");
    if (sweeps) Set(a, offsetof(W, flags), Flags(a) | 0x100);
    calls.clear();
    flow::WorldEntityOnEnabledChanged(g, a);
    EXPECT_EQ(Lines("sweep"), sweeps ? std::vector<std::string>{"sweep A"} : std::vector<std::string>{});
    SetListed({a});
    calls.clear();
    flow::WorldEntityUnlist(g, a, 0);
    EXPECT_EQ(Lines("sweep"), sweeps ? std::vector<std::string>{"sweep A"} : std::vector<std::string>{});
  }
}

TEST_F(EntityStateTest, PurgeUnlistsTheIneffectiveEntries) {
  const u32 a = Entity("A"), b = Entity("B"), c = Entity("C");
  Set(a, offsetof(W, flags), 0x9);
  // B is listed but not effective. Removing it at index 1 brings C there from the end, so the
  // purge must not lose or drop the entry that took the gap.
  Set(b, offsetof(W, flags), 0x8);
  Set(c, offsetof(W, flags), 0x9);
  SetListed({a, b, c});
  env.Call(AddressOf(sr::ProcessPendingObjects));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Flags(b) & 0x8, 0u);
}

TEST_F(EntityStateTest, TheEntityPassUpdatesTheRingThenPurges) {
  const u32 a = Entity("A"), b = Entity("B"), c = Entity("C");
  Set(a, offsetof(W, next_in_ring), b);
  Set(b, offsetof(W, next_in_ring), c);
  // The last link leads back to the ring's first entity, and the pass has to stop there: each
  // entity is updated once.
  Set(c, offsetof(W, next_in_ring), a);
  g.Write<u32>(st::kObjectRing, a);
  // B counts as ineffective and listed. It still gets its update in this pass, and only the purge
  // after the ring takes it out of the table.
  Set(b, offsetof(W, flags), 0x8);
  SetListed({b});
  flow::UpdateWorldEntities(g, 3, 4);
  EXPECT_EQ(Lines("update"), (std::vector<std::string>{"update A 3 4", "update B 3 4", "update C 3 4"}));
  EXPECT_TRUE(Listed().empty());
  // A ring cut by a 0 link ends there.
  calls.clear();
  Set(b, offsetof(W, next_in_ring), 0);
  flow::UpdateWorldEntities(g, 1, 2);
  EXPECT_EQ(Lines("update"), (std::vector<std::string>{"update A 1 2", "update B 1 2"}));
  g.Write<u32>(st::kObjectRing, 0);
}

TEST_F(EntityStateTest, ReleasingAScopeDropsItsPointerAndEndsEntitiesOwnedInIt) {
  struct Case {
    const char* name;
    u32 flags;
    bool owner_live, owner_in_scope;
    bool terminated;
  };
  // Going by the owner, the entity ends when its owner lies in the released scope or when it has
  // none. The last case has no owner either, but without the set-up bit 0x80 it is left running.
  const Case cases[] = {
      {"owner outside the scope", 0x80, true, false, false},
      {"owner inside the scope", 0x80, true, true, true},
      {"no owner", 0x80, false, false, true},
      {"not set up", 0x0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owned.clear();
    const u32 e = Entity("E");
    Set(e, offsetof(W, flags), c.flags);
    const u32 sub = env.Alloc(256), pointer = env.Alloc(16);
    Set(sub, 196, pointer);
    Set(e, offsetof(W, motion_record), sub);
    // Puts the pointer inside the scope for the HeapOwnsPointer fake. It is dropped in each case,
    // also where the entity itself goes on.
    owned[pointer] = true;
    if (!c.owner_live) Set(e, offsetof(W, attached), 0);
    if (c.owner_in_scope) owned[owner] = true;
    flow::WorldEntityOnReleaseScope(g, e, 0x1000, 0x00100000);
    EXPECT_EQ(Word(sub, 196), 0u);
    EXPECT_EQ((Flags(e) & 0x4) != 0, c.terminated);
  }
}

// ---------------------------------------------------------------------------
// Attachment

TEST_F(EntityStateTest, AttachLinksIntoTheRingPlacesTheNodeAndRaisesEventEight) {
  const u32 p = Entity("P"), a = Entity("A"), b = Entity("B");
  // The parent fades in: its fade bits and its two fade words pass down to
  // the entity it takes.
  Set(p, offsetof(W, flags), 0x3 | 0x400);
  Set(p, 164, 5);
  Set(p, 168, 9);
  Attach(a, p, 2);
  EXPECT_EQ(Word(a, offsetof(W, parent)), p);
  EXPECT_EQ(g.Read<s16>(a + offsetof(W, slot)), 2);
  EXPECT_EQ(Flags(a) & 0xC00, 0x400u);
  EXPECT_EQ(Word(a, 164), 5u);
  EXPECT_EQ(Word(a, 168), 9u);
  // The link and node flag steps appear twice. The first round belongs to the enabled change,
  // which resets the node, links it and raises event 10; the second is the attach's own placement,
  // followed by event 8. The given matrix is applied before either.
  EXPECT_EQ(calls, (std::vector<std::string>{"node A matrix given", "node A matrix identity", "link A under P slot 2", "node A flags 0 3",
                                             "event A 10", "link A under P slot 2", "node A flags 0 3", "event A 8 quiet"}));
  // A second child goes before the first, at the ring's end.
  Set(b, offsetof(W, flags), 0x200);
  calls.clear();
  Attach(b, p, 3, 1);
  EXPECT_EQ(RingNames(p), (std::vector<std::string>{"A", "B"}));
  // Not enabled at the attach: no placement; then enabled after.
  EXPECT_EQ(calls, (std::vector<std::string>{"node B matrix given", "event B 8 quiet",
                                             "node B matrix identity", "link B under P slot 3", "node B flags 0 3", "event B 10"}));
  // The same parent and slot: nothing.
  calls.clear();
  Attach(b, p, 3);
  EXPECT_TRUE(calls.empty());
  // Another slot under the same parent: the full path, the entity once in the ring.
  Attach(a, p, 7);
  EXPECT_EQ(g.Read<s16>(a + offsetof(W, slot)), 7);
  EXPECT_EQ(RingNames(p), (std::vector<std::string>{"B", "A"}));
  // Effective at top level and under the parent alike: no enabled change.
  EXPECT_EQ(Lines("event"), (std::vector<std::string>{"event A 9 quiet from P", "event A 8 quiet"}));
}

TEST_F(EntityStateTest, AnEffectiveEntityWithTheOwnerSlotFlagIsReplacedThere) {
  const u32 p = Entity("P"), a = Entity("A");
  Set(p, offsetof(W, flags), 0x3);
  Set(a, offsetof(W, flags), 0x3);  // effective already: the enabled change does nothing
  // Bit 0x200 is what makes the attach reset the node to the owner's slot.
  Set(a, offsetof(W, flags), Flags(a) | 0x200);
  Attach(a, p, 1);
  EXPECT_EQ(Lines("ResetNodeToOwnerSlot"), (std::vector<std::string>{fmt::format("ResetNodeToOwnerSlot {:08X}", a + 176)}));
  // The attach lock keeps the node where it is.
  calls.clear();
  // A non-zero word at +548 is the lock. The second attach uses another slot, since one with the
  // same parent and slot would return early and prove nothing about it.
  g.Write<u32>(a + 548, 1);
  Attach(a, p, 2);
  EXPECT_TRUE(Lines("ResetNodeToOwnerSlot").empty());
  EXPECT_TRUE(Lines("link").empty());
}

TEST_F(EntityStateTest, AttachRefusesATerminatedParentItselfAndItsDescendants) {
  const u32 r = Entity("R"), a = Entity("A"), b = Entity("B"), dead = Entity("D");
  Link(r, a);
  Link(a, b);
  Set(dead, offsetof(W, flags), 0x4);
  // Hanging R below itself or below B would close a loop in the tree, and the walks over parents
  // and children would go round in it. The refusal has to come before the first change, so no call
  // is journalled.
  for (const auto& [name, parent] : std::vector<std::pair<const char*, u32>>{{"itself", r}, {"a grandchild", b}, {"terminated", dead}}) {
    SCOPED_TRACE(name);
    calls.clear();
    Attach(r, parent, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Word(r, offsetof(W, parent)), 0u);
  }
  EXPECT_EQ(RingNames(a), (std::vector<std::string>{"B"}));
}

TEST_F(EntityStateTest, AttachAcrossGroupsSendsTheGroupChangeAndTheLinkMessageAndOnlyLinks) {
  // Sixteen different words, so a matrix copied in the wrong order or from the wrong place fails
  // at the word concerned.
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(matrix_arg + 4 * i, 0x3F800000 + i);
  struct Case {
    const char* name;
    bool matrix;
    u32 enable_after;
  };
  for (const Case& c : {Case{"with a matrix", true, 0}, Case{"without one, enabled after", false, 1}}) {
    SCOPED_TRACE(c.name);
    const u32 p = Entity("P"), a = Entity("A");
    // A message posted for the parent would reach every registered entry.
    Set(p, offsetof(W, flags), Flags(p) | 0x4000);
    g.Write<u8>(p + 150, 3);
    g.Write<u8>(a + 150, 1);
    // The groups at +150 differ, 3 against 1, and together with this byte and the flag 0x2000 they
    // put the attach on the message path as long as the registry answers.
    g.Write<u8>(a + 149, 0x80);
    Set(a, offsetof(W, flags), 0x2002);
    calls.clear();
    posted.clear();
    env.Call(AddressOf(sr::LinkObjects), a, p, 4u, c.matrix ? matrix_arg : 0u, c.enable_after);
    EXPECT_EQ(Word(a, offsetof(W, parent)), p);
    EXPECT_EQ(RingNames(p), (std::vector<std::string>{"A"}));
    // On this path the local side records the parent and the ring but not the slot, which goes out
    // in the message as 4.
    EXPECT_EQ(g.Read<s16>(a + offsetof(W, slot)), -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"group A 3 0", "group A 3 7702", fmt::format("notice {:X}", Word(a, 68))}));
    // The link message, as the receiver reads it: the arena record B's table,
    // the entity's and the parent's own handles, the slot, the flag, and the
    // matrix or (+19 set) none.
    ASSERT_EQ(posted.size(), sizeof(AttachMessage));
    EXPECT_EQ(posted_except, 0u) << "no entry left out";
    // The message is in guest byte order, highest byte first, so the words are put together by
    // hand: the bytes 00 04 01 00 make 0x00040100.
    const auto word = [&](u32 at) { return static_cast<u32>(posted[at] << 24 | posted[at + 1] << 16 | posted[at + 2] << 8 | posted[at + 3]); };
    EXPECT_EQ(word(0), st::kArenaRecordBVtable);
    EXPECT_EQ(word(4), Word(a, 68));
    EXPECT_EQ(posted[8], 0u);
    EXPECT_EQ(word(12), Word(p, 68));
    // The slot is a halfword at +16, the upper half of this word. The lower half holds the two
    // flag bytes at +18 and +19, checked on their own below.
    EXPECT_EQ(word(16) >> 16, 4u);
    EXPECT_EQ(posted[18], c.enable_after);
    EXPECT_EQ(posted[19], c.matrix ? 0u : 1u);
    if (c.matrix) {
      for (u32 i = 0; i < 16; ++i) EXPECT_EQ(word(32 + 4 * i), 0x3F800000 + i) << i;
    }
  }
  // Without the registry the local path runs.
  const u32 p = Entity("P"), b = Entity("B");
  g.Write<u8>(p + 150, 3);
  g.Write<u8>(b + 150, 1);
  g.Write<u8>(b + 149, 0x80);
  Set(b, offsetof(W, flags), 0x2002);
  // The group bytes and flags are those of the message path again, so the missing registry is the
  // one reason the attach is carried out locally.
  registry_present = false;
  calls.clear();
  Attach(b, p, 4);
  EXPECT_TRUE(Lines("group").empty());
  EXPECT_TRUE(Lines("notice").empty());
  EXPECT_EQ(Lines("event").back(), "event B 8 quiet");
}

TEST_F(EntityStateTest, AttachByNameFindsTheSlotOnTheNode) {
  const u32 p = Entity("P");
  const u32 named = env.Alloc(40), empty = env.Alloc(40);
  g.Write<u32>(named, 5);
  // The halfword at +36 says whether a record holds a name, and the first word is what the find
  // fake returns as the slot. The owner's own record begins at +184 and is used when the given one
  // is empty.
  g.Write<u16>(named + 36, 3);
  g.Write<u32>(owner + 184, 6);
  g.Write<u16>(owner + 184 + 36, 2);
  struct Case {
    const char* name;
    u32 record;
    bool owner_name, has_owner;
    s16 want;
  };
  const Case cases[] = {
      {"the given name", named, true, true, 5},
      {"the owner's name", empty, true, true, 6},
      {"no name", empty, false, true, -1},
      {"no owner", empty, true, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 e = Entity("E");
    g.Write<u16>(owner + 184 + 36, c.owner_name ? 2 : 0);
    if (!c.has_owner) Set(e, offsetof(W, attached), 0);
    env.Call(AddressOf(sr::WorldEntityAttachToParentByName), e, p, c.record, matrix_arg, 0u);
    // The parent is set in each case: a name that gives no slot does not stop the attach, it only
    // leaves the slot at -1.
    EXPECT_EQ(Word(e, offsetof(W, parent)), p);
    EXPECT_EQ(g.Read<s16>(e + offsetof(W, slot)), c.want);
  }
}

// ---------------------------------------------------------------------------
// Detaching

TEST_F(EntityStateTest, DetachUnlinksResetsListsAndRaisesEventNine) {
  const u32 p = Entity("P"), a = Entity("A"), b = Entity("B"), c = Entity("C");
  Link(p, a);
  Link(p, b);
  Link(p, c);
  g.Write<s16>(b + offsetof(W, slot), 4);
  // The two zeros are recurse and quiet. B is enabled while P is not effective, so B becomes
  // effective once it stands at top level: it enters the table and raises event 10 before the
  // event 9 that names its old parent.
  env.Call(AddressOf(sr::WorldEntityDetach), b, 0u, 0u);
  EXPECT_EQ(RingNames(p), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Word(b, offsetof(W, parent)), 0u);
  // Both sibling links are cleared with the parent. A stale one would lead back into the ring the
  // entity has left.
  EXPECT_EQ(Word(b, 788), 0u);
  EXPECT_EQ(Word(b, offsetof(W, next_sibling)), 0u);
  EXPECT_EQ(g.Read<s16>(b + offsetof(W, slot)), -1);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Lines("event"), (std::vector<std::string>{"event B 10", "event B 9 quiet from P"}));
  // The first child: the parent's first moves on; the only child: it becomes 0.
  env.Call(AddressOf(sr::WorldEntityDetach), a, 0u, 0u);
  EXPECT_EQ(RingNames(p), (std::vector<std::string>{"C"}));
  env.Call(AddressOf(sr::WorldEntityDetach), c, 0u, 0u);
  EXPECT_EQ(Word(p, offsetof(W, first_child)), 0u);
}

TEST_F(EntityStateTest, DetachHandsTheEntitysFadeStateDownToItsChildrenAgain) {
  const u32 p = Entity("P"), b = Entity("B"), x = Entity("X");
  Link(p, b);
  Link(b, x);
  // Written after the links were made, so X does not have these values yet; it can only get them
  // from the detach.
  Set(b, 164, 3);
  Set(b, 168, 8);
  env.Call(AddressOf(sr::WorldEntityDetach), b, 0u, 0u);
  EXPECT_EQ(Word(x, 164), 3u);
  EXPECT_EQ(Word(x, 168), 8u);
}

TEST_F(EntityStateTest, DetachWithRecurseDetachesTheChildrenOfATopLevelEntity) {
  const u32 p = Entity("P"), a = Entity("A"), b = Entity("B"), x = Entity("X");
  Link(p, a);
  Link(p, b);
  Link(a, x);
  calls.clear();
  // P has no parent to leave, and recurse is set, so the call works on P's children instead.
  env.Call(AddressOf(sr::WorldEntityDetach), p, 1u, 0u);
  EXPECT_EQ(Word(p, offsetof(W, first_child)), 0u);
  EXPECT_EQ(Word(a, offsetof(W, parent)), 0u);
  EXPECT_EQ(Word(b, offsetof(W, parent)), 0u);
  EXPECT_EQ(Word(x, offsetof(W, parent)), a);  // one level only
}

TEST_F(EntityStateTest, DetachPostsTheGroupResetOnlyWhenEveryConditionHolds) {
  const u32 world = env.Alloc(1024);
  g.Write<u32>(guest::core::title::kGlobalStateObject, world);
  g.Write<u32>(st::kLocalParticipant, 2);
  // The accessor hands back a reference that can be assigned. The value shows up as the last
  // number of "group E 0 99".
  flow::GroupMessageArgument() = 0x99;
  struct Case {
    const char* name;
    u32 filter, flags, world_flags;
    u8 quiet, group, messages;
    bool posts;
  };
  // The first case meets the conditions and each later one changes a single field of it, so a
  // failure points at the condition that is no longer tested.
  const Case cases[] = {
      {"all hold", 0x1, 0x2000, 1, 0, 2, 0x80, true},
      {"quiet", 0x1, 0x2000, 1, 1, 2, 0x80, false},
      {"filter off", 0x0, 0x2000, 1, 0, 2, 0x80, false},
      {"quiet world", 0x9, 0x2000, 1, 0, 2, 0x80, false},
      {"terminated", 0x1, 0x2004, 1, 0, 2, 0x80, false},
      {"group 0", 0x1, 0x2000, 1, 0, 0, 0x80, false},
      {"no messages", 0x1, 0x2000, 1, 0, 2, 0x00, false},
      {"world flag clear", 0x1, 0x2000, 0, 0, 2, 0x80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    g.Write<u32>(world + 360, c.world_flags);
    const u32 p = Entity("P"), e = Entity("E", false);
    Link(p, e);
    Set(e, offsetof(W, flags), c.flags);
    g.Write<u8>(e + 150, c.group);
    g.Write<u8>(e + 149, c.messages);
    env.Call(AddressOf(sr::WorldEntityDetach), e, 0u, u32{c.quiet});
    EXPECT_EQ(Lines("group"), c.posts ? std::vector<std::string>{"group E 0 99"} : std::vector<std::string>{});
  }
  g.Write<u32>(guest::core::title::kNetModeWord, 0);
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
}

// ---------------------------------------------------------------------------
// Spawn

class EntitySpawnTest : public EntityStateTest {
 public:
  // No entity is made while the world entity's table is not known; the
  // spawn's own steps are shown once it is.
  static constexpr bool kSpawns = guest::script::title::kClass140Vtable != kNoTable;
  static constexpr const char* kNoSpawns = "no entity is spawned while the world entity's table is not known";
  // The session, the arena and the definition are the three things a spawn reads. The fakes look
  // at memory_ok, scope_ok and handle_ok when they are called, so a test can change them after the
  // set-up.
  void SetUp() override {
    EntityStateTest::SetUp();
    session = env.Alloc(6440);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    arena = env.Alloc(64);
    // The arena's slot 4 is the allocation. On success it hands out zeroed memory of an entity's
    // size whatever size was asked for, and the journal line keeps the size that was.
    g.Write<u32>(arena, Table({{4, env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
                                  calls.push_back(fmt::format("alloc {} {}", c.r4.u32, c.r5.u32));
                                  c.r3.u64 = memory_ok ? Zeroed(flow::kEntitySize) : 0;
                                }).address()}}));
    g.Write<u32>(session + 5628 + 40, arena);
    env.FakeAt(AddressOf(guest::core::routine::HeapScopeBegin)).Does([this](PPCContext& c, u8*) {
      // The heap is printed as its offset in the session, because the address changes with the
      // allocation: 5628 reads as 15FC.
      calls.push_back(fmt::format("scope {:X} {}", c.r4.u32 - session, c.r5.u32));
      g.Write<u32>(c.r3.u32, scope_ok ? 0x5C0 : 0);
    });
    env.FakeAt(AddressOf(guest::core::routine::CallHeapArenaSlot7)).Does([this](PPCContext&, u8*) { calls.push_back("leave"); });
    env.FakeAt(AddressOf(guest::core::routine::HandleTableRegister)).Does([this](PPCContext& c, u8*) {
      calls.push_back("register");
      // Only a successful registration gives the object a handle; a failing one leaves the object
      // as it was and answers 0.
      if (handle_ok) Live(c.r3.u32, next_index++);
      c.r3.u64 = handle_ok ? 1 : 0;
    });
    // The two generators return different constants, so an id tells which of them it was drawn
    // from.
    env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Returns(0x5EED);
    env.FakeAt(AddressOf(guest::core::routine::RandomIntUnseeded)).Returns(0xD1CE);
    env.FakeAt(AddressOf(sr::DeleteInHeapScope)).Does([this](PPCContext&, u8*) { calls.push_back("delete"); });
    // The constructed entity's table: its slot 6 is the attach.
    if constexpr (kSpawns) {
      // A spawned entity gets the title's table rather than this fixture's, so that table has to
      // be filled before the first spawn. Offset 24 is slot 6 of the fixture's table, four bytes
      // to a slot.
      env.PutTitleVtable(guest::script::title::kClass140Vtable,
                         {0, 0, 0, 0, 0, 0, g.Read<u32>(entity_table + 24), 0, 0, 0, 0, 0, 0, 0});
    }
    definition = env.Alloc(512);
    Live(definition, 60);
    g.Write<u32>(definition + 92, 0x300);
    ids = env.Alloc(8);
    ref = env.Alloc(8);
    g.Write<u32>(ref, 0xAB);
    g.Write<u32>(ref + 4, 0xCD);
  }
  u32 Spawn(u32 owner_handle = 0) {
    return env.Call<u32>(AddressOf(sr::CreateObjectForId), definition, ids, ref, static_cast<u32>(-1), owner_handle);
  }
  u32 session = 0, arena = 0, definition = 0, ids = 0, ref = 0;
  bool memory_ok = true, scope_ok = true, handle_ok = true;
};

TEST_F(EntitySpawnTest, NoEntityIsSpawnedWhileItsTableIsNotKnown) {
  // The condition is fixed when the test is built, so either this test runs or the spawning ones
  // do, and the others report themselves as skipped.
  if constexpr (kSpawns) GTEST_SKIP() << "the world entity's table is known";
  EXPECT_EQ(Spawn(owner_handle), 0u);
  EXPECT_TRUE(calls.empty()) << "no heap scope, allocation or registration";
}

TEST_F(EntitySpawnTest, ASpawnedEntityIsSetUpInsideTheSessionHeapScope) {
  if constexpr (!kSpawns) GTEST_SKIP() << kNoSpawns;
  g.Write<u32>(ids + 4, 5);
  const u32 e = Spawn(owner_handle);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(Word(e, 48), 0u);  // the pair {0, 5} is used as given
  EXPECT_EQ(Word(e, 52), 5u);
  EXPECT_EQ(Word(e, 760), owner_handle);
  EXPECT_EQ(Word(e, offsetof(W, attached)), Word(definition, 68));
  EXPECT_EQ(Word(e, offsetof(W, target_ref)), 0xABu);
  EXPECT_EQ(Flags(e) & 0x80, 0x80u);
  EXPECT_EQ(Lines("scope"), (std::vector<std::string>{"scope 15FC 768"}));
  EXPECT_EQ(Lines("alloc"), (std::vector<std::string>{"alloc 880 16"}));
  // The leave has to be the last call and the only one of its kind, which means that the set-up
  // and its event ran while the session's heap scope was still open.
  EXPECT_EQ(calls.back(), "leave");
  EXPECT_EQ(Lines("leave").size(), 1u);
}

TEST_F(EntitySpawnTest, IdsAreDrawnOnlyWhenBothWordsAreZero) {
  if constexpr (!kSpawns) GTEST_SKIP() << kNoSpawns;
  // Kind 2 draws from RandomInt, kind 0 from the unseeded one. `ids` is left at zero, which is
  // what makes the spawn draw at all.
  for (const u32 kind : {0u, 2u}) {
    g.Write<u32>(definition + 264, kind);
    const u32 e = Spawn();
    ASSERT_NE(e, 0u);
    const u32 want = kind == 2 ? 0x5EED : 0xD1CE;
    EXPECT_EQ(Word(e, 48), want);
    EXPECT_EQ(Word(e, 52), want);
    EXPECT_EQ(Word(e, 760), 0u);
  }
}

TEST_F(EntitySpawnTest, EveryFailureLeavesTheScopeAndAnswersZero) {
  if constexpr (!kSpawns) GTEST_SKIP() << kNoSpawns;
  struct Case {
    const char* name;
    bool session, full, scope, memory, handle;
    std::vector<std::string> tail;
  };
  // Without a session or with a full table the spawn gives up before it opens a scope. From then
  // on the scope is left in each case, even when opening it failed. An entity that got memory but
  // no handle is deleted after the leave, not before it.
  const Case cases[] = {
      {"no session", false, false, true, true, true, {}},
      {"a full table", true, true, true, true, true, {}},
      {"no scope", true, false, false, true, true, {"leave"}},
      {"no memory", true, false, true, false, true, {"alloc 880 16", "leave"}},
      {"no handle", true, false, true, true, false, {"alloc 880 16", "register", "leave", "delete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    g.Write<u32>(guest::core::title::kCurrentSession, c.session ? session : 0);
    // The count alone makes the table full; the spawn turns back before it needs any of the
    // entries.
    g.Write<s32>(st::kWorldObjectCount, c.full ? 1000 : 0);
    scope_ok = c.scope;
    memory_ok = c.memory;
    handle_ok = c.handle;
    EXPECT_EQ(Spawn(), 0u);
    std::vector<std::string> tail;
    for (const auto& line : calls) {
      if (line == "leave" || line == "delete" || line == "register" || line.rfind("alloc", 0) == 0) tail.push_back(line);
    }
    EXPECT_EQ(tail, c.tail);
  }
  g.Write<s32>(st::kWorldObjectCount, 0);
}

// ---------------------------------------------------------------------------
// Advance

class EntityAdvanceTest : public EntityStateTest {
 public:
  u32 Active(const std::string& name) {
    const u32 e = Entity(name);
    // Effective, enabled, 0x200 for active, and 0x80000, which an advance clears. The last bit
    // therefore tells afterwards whether an entity was reached.
    Set(e, offsetof(W, flags), 0x80203);
    // A rate of 1 makes the ticks equal to the step. The 1.0 at +452 is the last fade factor
    // handed on, so an entity that is not fading starts without a handover.
    g.Write<float>(e + 172, 1.0f);
    g.Write<float>(e + 452, 1.0f);
    return e;
  }
  void Advance(u32 e, s32 dt) { env.Call(AddressOf(sr::UpdateWorldObject), e, static_cast<u32>(dt)); }
};

TEST_F(EntityAdvanceTest, NothingRunsWithoutALiveOwnerOrTheActiveFlag) {
  const u32 stale = Active("S"), idle = Active("I");
  Set(stale, offsetof(W, attached), owner_handle + 0x20000);
  // The flags of Active without 0x200: effective and enabled are not enough for an advance.
  Set(idle, offsetof(W, flags), 0x80003);
  Advance(stale, 1);
  Advance(idle, 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Flags(idle) & 0x80000, 0x80000u);
}

TEST_F(EntityAdvanceTest, TicksAreTheRateTimesTheStepTruncatedAndSaturated) {
  struct Case {
    float rate;
    s32 dt;
    s32 want;
  };
  // 2.5 times 3 is 7.5 and gives 7, and -7.5 gives -7, as the fraction is cut off towards zero.
  // Products beyond the range stop at its ends, and NaN gives the lowest value.
  const Case cases[] = {
      {2.5f, 3, 7},  {-2.5f, 3, -7}, {std::numeric_limits<float>::quiet_NaN(), 1, std::numeric_limits<s32>::min()},
      {1e30f, 1, std::numeric_limits<s32>::max()}, {-1e30f, 1, std::numeric_limits<s32>::min()},
      // 16777217 is not a float: the product rounds to single precision first.
      {1.0f, 16777217, 16777216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    calls.clear();
    const u32 e = Active("E");
    g.Write<float>(e + 172, c.rate);
    Advance(e, c.dt);
    EXPECT_EQ(Lines("advance"), (std::vector<std::string>{fmt::format("advance E {}", c.want)}));
    EXPECT_EQ(Flags(e) & 0x80000, 0u);
  }
}

TEST_F(EntityAdvanceTest, TheFadeFactorIsHandedOnWhenItChanges) {
  struct Case {
    const char* name;
    u32 fade_flags;
    s32 timer, length;
    float want;
    size_t second_step_handovers;
  };
  // The factor is the timer over the length, so 5 of 20 is 0.25. With a length of 0 the division
  // is let through: 3 over 0 is infinity, which equals itself on the next step and is not handed
  // on again, while 0 over 0 is NaN, which never equals the stored value and goes out each time.
  const Case cases[] = {
      {"not fading", 0, 0, 0, 1.0f, 0},
      {"a quarter in", 0x400, 5, 20, 0.25f, 0},
      {"a length of 0: infinite", 0x800, 3, 0, std::numeric_limits<float>::infinity(), 0},
      {"a length and timer of 0: NaN every step", 0x400, 0, 0, std::numeric_limits<float>::quiet_NaN(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const u32 e = Active("E");
    // Differs from each expected factor, so the first step has to hand one over, even for the
    // entity that is not fading.
    g.Write<float>(e + 452, 0.5f);
    Set(e, offsetof(W, flags), Flags(e) | c.fade_flags);
    g.Write<s32>(e + 164, c.timer);
    g.Write<s32>(e + 168, c.length);
    Advance(e, 1);
    const float got = g.Read<float>(e + 452);
    if (std::isnan(c.want)) {
      // NaN is unequal to itself, so a plain equality check would fail on the right answer.
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(Lines("to owner"), (std::vector<std::string>{"to owner E"}));
    calls.clear();
    Advance(e, 1);
    EXPECT_EQ(Lines("to owner").size(), c.second_step_handovers);
  }
}

TEST_F(EntityAdvanceTest, PlayersPastTheirDrivenTimeAdvanceThroughTheirDriverOrThemselves) {
  const u32 e = Active("E");
  g.Write<s32>(e + 160, 10);
  const u32 player_table = Table({{30, env.AddFake("player advance").Does([this](PPCContext& c, u8*) {
                                     calls.push_back(fmt::format("player {} {}", Name(c.r3.u32), static_cast<s32>(c.r4.u32)));
                                   }).address()}});
  const u32 driver_table = Table({{14, env.AddFake("driver advance").Does([this](PPCContext& c, u8*) {
                                     calls.push_back(fmt::format("driver {} {}", Name(c.r3.u32), static_cast<s32>(c.r4.u32)));
                                   }).address()}});
  std::vector<u32> players, records;
  // The entity's time is 10. P0 is past its 5 and has no driver, so it advances itself; P1 stands
  // at exactly 10 and is left alone; P2 is past its 3 and goes through its driver; P3 has no
  // record once the last is removed and is skipped.
  for (const s32 until : {5, 10, 3, 2}) {
    const u32 p = env.Alloc(320);
    g.Write<u32>(p, player_table);
    g.Write<float>(p + 276, 1.0f);
    // The name has to be there before the advance: the owner fake would otherwise take the player
    // for a node and print an address 176 bytes lower.
    names[p] = fmt::format("P{}", players.size());
    players.push_back(p);
    const u32 r = env.Alloc(64);
    g.Write<s32>(r + 52, until);
    records.push_back(r);
  }
  // P0 holds an old factor of 0.5, so it alone is given the entity's 1.0, and that happens before
  // it advances.
  g.Write<float>(players[0] + 276, 0.5f);
  const u32 driver = env.Alloc(64);
  g.Write<u32>(driver, driver_table);
  names[driver] = "D";
  Set(e, offsetof(W, node_links), Counted(players));
  records.pop_back();  // the owner holds records for three players only
  Set(owner, 100, Counted(records));
  Set(e, offsetof(W, companions), Counted({0, 0, driver}));
  Advance(e, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"advance E 2", "to owner P0", "player P0 2", "driver D 2"}));
  EXPECT_EQ(g.Read<float>(players[0] + 276), 1.0f);
}

TEST_F(EntityAdvanceTest, EntriesTakeTheNodeTransformAndNotifyTheirOneShotFlags) {
  const u32 e = Active("E");
  const u32 both = env.Alloc(320), plain = env.Alloc(320);
  // 0x31 holds the two one-shot bits, 0x20 and 0x10, and a lasting 0x1. The first raises event 52
  // and the second 51, each with the entry's list index of 1, and each bit is cleared in turn
  // until 0x1 is left.
  g.Write<u16>(both + 8, 0x31);
  g.Write<s16>(both + 10, 4);
  g.Write<s16>(plain + 10, 2);
  Set(e, offsetof(W, float_records), Counted({0, both, plain}));
  // Each entry's step is the flagged entry's channel advance by the step (not
  // by the entity's ticks: its rate is 2), after its transform and before its
  // notifications.
  g.Write<float>(e + 172, 2.0f);
  env.FakeAt(AddressOf(guest::render::routine::StepFlaggedRecord)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("step {:X} {} transform {:X}", c.r3.u32, static_cast<s32>(c.r4.u32), g.Read<u32>(c.r3.u32 + 16)));
  });
  Advance(e, 3);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(both + 16 + 4 * i), 0x400 + i);
  EXPECT_EQ(g.Read<u32>(plain + 16), 0x200u);
  EXPECT_EQ(g.Read<u16>(both + 8), 0x1);
  EXPECT_EQ(Lines("event"), (std::vector<std::string>{"event E 52 1", "event E 51 1"}));
  std::vector<std::string> steps;
  for (const auto& line : calls) {
    if (line.starts_with("step") || line.starts_with("entry")) steps.push_back(line);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{fmt::format("step {:X} 3 transform 400", both), fmt::format("entry {:X} 0 32", both),
                                             fmt::format("entry {:X} 0 16", both), fmt::format("step {:X} 3 transform 200", plain)}));
}

// An entity under a parent whose selected sub-element follows takes its
// motion state from its own world matrix and resets its node's pose: the
// node marked, each pose entry marked for rebuild with its motion vectors
// cleared (the sync's byte is 1), the node's slot 30 run with 0.
TEST_F(EntityAdvanceTest, AFollowingSubElementSyncsTheEntityFromItsWorldMatrix) {
  const u32 parent = Active("P"), e = Active("E");
  Set(e, offsetof(W, parent), parent);
  const u32 selected = env.Alloc(64);
  std::memset(g.Host(selected), 0, 64);
  Set(e, offsetof(W, child_records), Counted({selected}));
  g.Write<s8>(e + offsetof(W, selected_child), 0);
  const u32 state = env.Alloc(sizeof(flow::MotionState));
  std::memset(g.Host(state), 0, sizeof(flow::MotionState));
  Set(e, flow::kEntityMotion, state);
  const float row3[] = {1.0f, 2.0f, 3.0f, 1.0f};
  // The translation row starts 48 bytes into the matrix, and this matrix is the one the fixture's
  // refresh fake returns.
  for (u32 i = 0; i < 4; ++i) g.Write<float>(matrix + 48 + 4 * i, row3[i]);
  env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("angles {:X} {:X}", c.r3.u32, c.r4.u32));
  });
  const u32 node = e + 176, entry = env.Alloc(288);
  std::memset(g.Host(entry), 0, 288);
  g.Write<u32>(node + 468, entry);
  g.Write<s32>(node + 472, 1);
  g.Write<s8>(node + 500, -1);
  const auto reset = [&] {
    g.Write<u32>(entry + 248, 0x5);
    for (const u32 at : {80u, 100u, 128u, 156u}) g.Write<float>(entry + at, 6.0f);
    g.Write<u16>(node + 370, 0);
    calls.clear();
  };
  // The case that does not follow has to run first: the motion state is not put back by reset, so
  // after a following pass its position would already read 3.
  for (const bool follows : {false, true}) {
    SCOPED_TRACE(follows);
    reset();
    // Bit 0x1 of the element's byte at +52 means that it follows. 0x2 is used for the other case
    // so that the byte is not zero and a test for any set bit would fail.
    g.Write<u8>(selected + 52, follows ? 0x1 : 0x2);
    Advance(e, 1);
    EXPECT_EQ(Lines("angles"), follows ? std::vector<std::string>{fmt::format("angles {:X} {:X}", matrix, state + 32)}
                                       : std::vector<std::string>{});
    EXPECT_EQ(g.Read<float>(state + 16 + 8), follows ? 3.0f : 0.0f) << "row 3 is the position";
    EXPECT_EQ(g.Read<u16>(node + 370), follows ? 0x10 : 0);
    // From 0x5 to 0x24: bit 0x1 is dropped, 0x4 kept and 0x20 added.
    EXPECT_EQ(g.Read<u32>(entry + 248), follows ? 0x24u : 0x5u);
    for (const u32 at : {80u, 100u, 128u, 156u}) EXPECT_EQ(g.Read<float>(entry + at), follows ? 0.0f : 6.0f) << at;
    // The ordinary step of this advance writes "advance E 1", so the prefix with 0 counts only the
    // extra call made by the reset.
    EXPECT_EQ(Lines("advance E 0").size(), follows ? 1u : 0u) << "the node's slot 30";
  }
}

TEST_F(EntityAdvanceTest, EventsUpToTheEntityTimeFireForEachActivePlayerRecord) {
  const u32 e = Active("E");
  g.Write<s32>(e + 160, 10);
  // Eight records of 68 bytes, active when the byte at +52 is set. The active ones are 0 and 2,
  // with a gap between them, so the walk must not stop at the first inactive record.
  const u32 table = env.Alloc(8 * 68);
  g.Write<u8>(table + 52, 1);
  g.Write<u8>(table + 2 * 68 + 52, 1);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, table);
  std::map<s32, u32> events;
  std::vector<u32> list;
  for (const s32 at : {3, 10, 11}) {
    events[at] = env.Alloc(16);
    g.Write<s32>(events[at] + 8, at);
    list.push_back(events[at]);
  }
  Set(owner, 116, Counted(list));
  Advance(e, 1);
  const auto fired = Lines("FireEvent");
  // The times 3 and 10 are due at time 10 and 11 is not; two events for two players make four
  // lines, event by event with the players inside. The check ends the test on a wrong count
  // because the lines below index into the list.
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[0], fmt::format("FireEvent {:08X} {:08X} {:08X}", e, events[3], table));
  EXPECT_EQ(fired[1], fmt::format("FireEvent {:08X} {:08X} {:08X}", e, events[3], table + 2 * 68));
  EXPECT_EQ(fired[2], fmt::format("FireEvent {:08X} {:08X} {:08X}", e, events[10], table));
  g.Write<u32>(guest::core::title::kPlayerSlotTable, 0);
}

TEST_F(EntityAdvanceTest, EffectiveChildrenStillAttachedAdvanceWithTheSameStep) {
  const u32 r = Active("R"), a = Active("A"), b = Active("B"), off = Active("O"), moved = Active("M"), other = Active("P");
  for (const u32 c : {a, b, off, moved}) Link(r, c);
  // This one is active but not effective, and the next is effective but names another parent while
  // still standing in R's ring. Each is to be skipped for its own reason.
  Set(off, offsetof(W, flags), 0x200);
  Set(moved, offsetof(W, parent), other);
  Advance(r, 4);
  EXPECT_EQ(Lines("advance"), (std::vector<std::string>{"advance R 4", "advance A 4", "advance B 4"}));
}

// While another body stands at the object update's address (an override),
// each child goes through a call to that address, as the title calls it.
TEST_F(EntityAdvanceTest, ChildrenGoThroughTheObjectUpdatesAddressWhileAnotherBodyStandsThere) {
  const u32 r = Active("R"), a = Active("A"), b = Active("B"), off = Active("O");
  for (const u32 c : {a, b, off}) Link(r, c);
  Set(off, offsetof(W, flags), 0x200);
  std::vector<std::string> updates;
  env.FakeAt(AddressOf(sr::UpdateWorldObject)).Does([&](PPCContext& c, u8*) {
    updates.push_back(fmt::format("update {} {}", Name(c.r3.u32), c.r4.s32));
  });
  // Calls the body directly. A call through the address would land in the fake above and R itself
  // would never advance.
  flow::WorldEntityAdvance(g, r, 4);
  EXPECT_EQ(updates, (std::vector<std::string>{"update A 4", "update B 4"}));
  // The fake does nothing for the children beyond noting them, so a second line here would mean
  // that a child had also been advanced directly.
  EXPECT_EQ(Lines("advance"), (std::vector<std::string>{"advance R 4"}));
}

// The point sweep state at +720 is swept for the entity while its source
// handle resolves: (state, the entity as the sweep's owner, the ticks).
TEST_F(EntityAdvanceTest, ThePointSweepRunsWhileItsSourceResolves) {
  auto& sweep = env.FakeAt(AddressOf(sr::CollectBatchHits), "point sweep");
  const u32 e = Active("E");
  g.Write<u32>(0, owner_handle);  // what a sweep state at address 0 would name
  Advance(e, 1);
  g.Write<u32>(0, 0);
  EXPECT_TRUE(sweep.calls().empty()) << "no sweep state";
  const u32 state = env.Alloc(160);
  Set(e, offsetof(W, block160), state);
  Advance(e, 1);
  EXPECT_TRUE(sweep.calls().empty()) << "no source";
  // Adding 1 << 17 leaves the index alone and changes the generation, so the handle points at a
  // place in use by a different object.
  g.Write<u32>(state, owner_handle + (1 << 17));
  Advance(e, 1);
  EXPECT_TRUE(sweep.calls().empty()) << "a source handle of another generation";
  g.Write<u32>(state, owner_handle);
  g.Write<float>(e + 172, 2.0f);  // the rate: 3 steps are 6 ticks
  Advance(e, 3);
  ASSERT_EQ(sweep.calls().size(), 1u);
  EXPECT_EQ(sweep.calls()[0].r[0], state);
  EXPECT_EQ(sweep.calls()[0].r[1], e);
  EXPECT_EQ(static_cast<s32>(sweep.calls()[0].r[2]), 6) << "the ticks";
}

TEST_F(EntityAdvanceTest, AChainDeeperThanTheWalkBoundAdvancesTheFirstThousandLevels) {
  std::vector<u32> chain{Active("E0")};
  for (u32 i = 1; i < 1500; ++i) {
    // Each level carries 0x80000 and has a single child, so a cleared bit marks how deep the
    // recursion went.
    chain.push_back(Active(fmt::format("E{}", i)));
    Link(chain[i - 1], chain[i]);
  }
  Advance(chain[0], 1);
  EXPECT_EQ(Flags(chain[flow::kMaxEntityDepth - 1]) & 0x80000, 0u);
  EXPECT_EQ(Flags(chain[1499]) & 0x80000, 0x80000u);
}

// ---------------------------------------------------------------------------
// Motion trigger

// The progress record is a track follower: over a track whose nearest
// parameter moves halfway to the target and whose length at a parameter is
// the parameter, a motion completes once its track is gone, once it has no
// speed, or once its parameter has reached the target.
TEST_F(EntityAdvanceTest, AMotionCompletesOnceItsFollowerArrivesOrHasNothingToFollow) {
  env.FakeAt(AddressOf(guest::render::routine::ResolveHandleChecked)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("poke {:X}", g.Read<u32>(c.r3.u32)));
  });
  env.FakeAt(AddressOf(sr::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) { calls.push_back(fmt::format("evaluate {:X}", c.r3.u32)); });
  env.FakeAt(AddressOf(guest::render::routine::PolylineNearestParam)).Does([](PPCContext& c, u8*) {
    const float current = static_cast<float>(c.f[1]), target = static_cast<float>(c.f[2]);
    // With a current of 0 and a target of 8 this answers 4, the value the following case expects
    // afterwards; with 8 and 8 it stays at 8.
    c.f[1] = current + (target - current) * 0.5f;
  });
  env.FakeAt(AddressOf(guest::render::routine::KeyPathNextKeyAfterStep)).Does([](PPCContext&, u8*) {});
  // Leaves f1 as it came in, so the distance returned is the parameter itself.
  env.FakeAt(AddressOf(guest::render::routine::PolylineDistanceAtParam)).Does([](PPCContext&, u8*) {});
  struct Case {
    const char* name;
    bool followed_live, hold;
    float speed, current;
    u32 completion;
    std::vector<std::string> want;
    float current_after;
  };
  const std::vector<std::string> completed = {"poke 77", "event E 16", "evaluate E1"};
  // A motion that is held neither completes nor moves, even with its track gone. Arrival is judged
  // with the current value already at 8. A completion element of 0 drops the evaluate step and
  // nothing else.
  const Case cases[] = {
      {"its track is gone", false, false, 1.0f, 0.0f, 0xE1, completed, 0.0f},
      {"its track is gone, without an element", false, false, 1.0f, 0.0f, 0, {"poke 77", "event E 16"}, 0.0f},
      {"held", false, true, 1.0f, 0.0f, 0xE1, {}, 0.0f},
      {"still following", true, false, 1.0f, 0.0f, 0xE1, {}, 4.0f},
      {"arrived", true, false, 1.0f, 8.0f, 0xE1, completed, 8.0f},
      {"no speed", true, false, 0.0f, 0.0f, 0xE1, completed, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const u32 e = Active("E");
    const u32 record = env.Alloc(224), element = env.Alloc(64);
    std::memset(g.Host(record), 0, 224);
    g.Write<u32>(element + 4, e);
    Set(e, offsetof(W, motion_record), record);
    g.Write<float>(record, c.speed);  // the vector whose length is the speed
    g.Write<float>(record + 212, 1.0f);
    // 0x1 marks the motion as running and is cleared on completion; 0x200 is the hold.
    g.Write<u32>(record + 96, c.hold ? 0x201 : 0x1);
    if (c.followed_live) {
      const u32 followed = env.Alloc(128);
      g.Write<u32>(followed + 88, Counted({1}));
      g.Write<u32>(record + 180, Live(followed, 70));
    } else {
      // A handle that no live object answers to, not 0, so the motion has to find out by resolving
      // it that its track has gone.
      g.Write<u32>(record + 180, 0x10063);
    }
    g.Write<float>(record + 188, 8.0f);  // the target
    g.Write<float>(record + 192, c.current);
    g.Write<u32>(record + 196, c.completion);
    g.Write<u32>(record + 200, 0x77);
    Set(e, offsetof(W, child_records), Counted({element}));
    g.Write<s8>(e + offsetof(W, selected_child), 0);
    Advance(e, 1);
    std::vector<std::string> got;
    for (const auto& line : calls) {
      if (line.rfind("poke", 0) == 0 || line.rfind("event", 0) == 0 || line.rfind("evaluate", 0) == 0) got.push_back(line);
    }
    EXPECT_EQ(got, c.want);
    // An expected journal line means completion. The record must then be taken apart, with the
    // running bit, the completion element and the track handle all cleared, so that the next
    // advance does not report the same motion again.
    const bool done = !c.want.empty();
    EXPECT_EQ(g.Read<u32>(record + 96) & 0x1, done ? 0u : 1u);
    EXPECT_EQ(g.Read<u32>(record + 196), done ? 0u : c.completion);
    EXPECT_EQ(g.Read<u32>(record + 180) == 0, done);
    EXPECT_EQ(g.Read<float>(record + 192), c.current_after);
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
