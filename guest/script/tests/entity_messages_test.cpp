// Owner and slot messages of world entities to registry entries, the
// broadcasts over the placed-entity ring, rumble contributions and the
// player slot records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using flow::WorldObject;
using guest::testing::FakeFunction;

// A queued message as PackMessage saw it.
struct Sent {
  u32 entry, channel, vtable, word, byte, mask;
  bool operator==(const Sent&) const = default;
};

class EntityMessagesTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.FakeAt(AddressOf(guest::app::routine::Lookup), "lookup").Does([this](PPCContext& c, u8*) {
      const auto it = entries.find(c.r3.u32);
      c.r3.u64 = it == entries.end() ? 0 : it->second;
    });
    env.FakeAt(AddressOf(guest::app::routine::PackMessage), "pack").Does([this](PPCContext& c, u8*) {
      const u32 m = c.r5.u32;
      sent.push_back({c.r3.u32, c.r4.u32, g.Read<u32>(m), g.Read<u32>(m + 4), g.Read<u8>(m + 8), c.r6.u32});
      if (c.r7.u32 != 0) ADD_FAILURE() << "the fifth argument is 0";
    });
  }
  u32 Entity(u32 flags = 0, u32 index = 0) {
    const u32 e = Object({{18, &event}}, 1024);
    g.Write<u32>(e + offsetof(WorldObject, flags), flags);
    if (index != 0) Live(e, index);
    return e;
  }
  void Children(u32 parent, const std::vector<u32>& kids) {
    g.Write<u32>(parent + offsetof(WorldObject, first_child), kids.empty() ? 0 : kids[0]);
    for (size_t i = 0; i < kids.size(); ++i) {
      g.Write<u32>(kids[i] + offsetof(WorldObject, parent), parent);
      g.Write<u32>(kids[i] + offsetof(WorldObject, next_sibling), kids[(i + 1) % kids.size()]);
    }
  }
  // The placed ring through +796 from the anchor.
  void Place(const std::vector<u32>& ring) {
    for (size_t i = 0; i < ring.size(); ++i) g.Write<u32>(ring[i] + offsetof(WorldObject, next_in_ring), ring[(i + 1) % ring.size()]);
    g.Write<u32>(guest::script::title::kObjectRing, ring.empty() ? 0 : ring[0]);
  }
  void Mode(u32 bits) { g.Write<u32>(guest::core::title::kNetModeWord, bits); }
  u32 Handle(u32 e) { return g.Read<u32>(e + 68); }
  std::string Text(u32 at) {
    std::string text;
    while (const u8 c = g.Read<u8>(at + static_cast<u32>(text.size()))) text.push_back(static_cast<char>(c));
    return text;
  }

  std::map<u32, u32> entries;  // registry id -> entry
  std::vector<Sent> sent;
  FakeFunction& event = env.AddFake("event");
};

TEST_F(EntityMessagesTest, SetFlagAndPackMessageMarksTheSubtreeAndTellsTheEntry) {
  constexpr u32 kId = 0x302, kEntry = 0x1000;
  entries[kId] = kEntry;
  const u32 top = Entity(0, 1), own = Entity(0, 2), foreign = Entity(0, 3), grandchild = Entity(0, 4);
  Children(top, {own, foreign});
  g.Write<u32>(foreign + offsetof(WorldObject, parent), Entity());
  Children(own, {grandchild});
  env.Call(AddressOf(routine::SetFlagAndPackMessage), top, 0x103u, kId);  // the low byte is the owner
  for (const u32 e : {top, own, grandchild}) EXPECT_EQ(g.Read<s8>(e + 150), 3);
  EXPECT_EQ(g.Read<s8>(foreign + 150), 0);
  const u32 v = guest::script::title::kOwnerMessage;
  EXPECT_EQ(sent, (std::vector<Sent>{{kEntry, 2, v, Handle(top), 1, 1}, {kEntry, 2, v, Handle(own), 1, 1},
                                     {kEntry, 2, v, Handle(grandchild), 1, 1}}));
  // No owner messages: the bytes are still stored down the tree.
  sent.clear();
  Mode(0x8);
  env.Call(AddressOf(routine::SetFlagAndPackMessage), top, 5u, kId);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(g.Read<s8>(grandchild + 150), 5);
  // No entry for the id: no message either.
  Mode(0);
  env.Call(AddressOf(routine::SetFlagAndPackMessage), top, 6u, 0x999u);
  EXPECT_TRUE(sent.empty());

  // 1,200 children: the first thousand; a chain 2,000 deep: a thousand levels.
  std::vector<u32> kids;
  for (int i = 0; i < 1200; ++i) kids.push_back(Entity());
  const u32 wide = Entity();
  Children(wide, kids);
  Mode(0x8);
  env.Call(AddressOf(routine::SetFlagAndPackMessage), wide, 7u, kId);
  EXPECT_EQ(g.Read<s8>(kids[999] + 150), 7);
  EXPECT_EQ(g.Read<s8>(kids[1000] + 150), 0);
  std::vector<u32> chain{Entity()};
  for (int i = 0; i < 2000; ++i) {
    chain.push_back(Entity());
    Children(chain[chain.size() - 2], {chain.back()});
  }
  env.Call(AddressOf(routine::SetFlagAndPackMessage), chain[0], 9u, kId);
  EXPECT_EQ(g.Read<s8>(chain[1000] + 150), 9);
  EXPECT_EQ(g.Read<s8>(chain[1001] + 150), 0);
}

// Each own child takes the mark through the routine at the mark's own
// address, with the owner and the id; a child of another parent does not.
TEST_F(EntityMessagesTest, EachOwnChildIsMarkedThroughTheMarksAddress) {
  const u32 top = Entity(0, 1), own = Entity(0, 2), foreign = Entity(0, 3);
  Children(top, {own, foreign});
  g.Write<u32>(foreign + offsetof(WorldObject, parent), Entity());
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::SetFlagAndPackMessage), "mark").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
  });
  Mode(0x8);
  flow::SetFlagAndPackMessage(g, top, 4u, 0x302u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{own, 4, 0x302}}));
  EXPECT_EQ(g.Read<s8>(top + 150), 4);
}

TEST_F(EntityMessagesTest, OwnerMessagesFollowTheModeFilters) {
  constexpr u32 kId = 0x202, kEntry = 0x2000;  // entry index 2
  entries[kId] = kEntry;
  const u32 e = Entity(0, 5);
  g.Write<s32>(guest::script::title::kLocalParticipant, 3);
  struct Case {
    u32 mode;
    s8 owner;
    u8 flag;
    bool sent;
  };
  const Case cases[] = {
      {0, 3, 1, false},    // the entry is the entity's own owner
      {0, 4, 1, true},     // another owner
      {0, 0, 0, true},     // owner 0 never matches
      {0x1, 3, 1, true},   // the group filter lets the own owner through
      {0x5, 3, 1, false},  // unless bit 0x4 is set too
      {0x2, 4, 1, false},  // slot mode: not the local participant's
      {0x2, 3, 0, false},  // own owner again
      {0x3, 3, 0, true},
  };
  for (const Case& c : cases) {
    sent.clear();
    Mode(c.mode);
    g.Write<s8>(e + 150, c.owner);
    flow::SendOwnerMessage(g, e, kId, c.flag);
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.mode << " " << int{c.owner};
    if (c.sent) {
      EXPECT_EQ(sent[0], (Sent{kEntry, c.flag != 0 ? 2u : 0u, guest::script::title::kOwnerMessage, Handle(e), c.flag, 0}));
    }
  }
  sent.clear();
  Mode(0);
  flow::SendOwnerMessage(g, 0, kId, 0);
  EXPECT_EQ(sent, (std::vector<Sent>{{kEntry, 0, guest::script::title::kOwnerMessage, 0, 0, 0}}));
  flow::SendOwnerMessage(g, e, 0x77, 1);  // no entry
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(EntityMessagesTest, WorldStateMessagesAndEventsWalkThePlacedRing) {
  constexpr u32 kId = 0x101, kEntry = 0x3000;
  entries[kId] = kEntry;
  // An empty ring sends and calls nothing.
  flow::SendWorldStateMessages(g, kId);
  flow::BroadcastWorldEvent(g, 9);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(event.calls().empty());

  const u32 present = Entity(0x80, 1), hidden = Entity(0x10080, 2), owned = Entity(0x2001, 3), state = Entity(0x400000, 4),
            state2 = Entity(0xC00000, 5);
  // The owned entity has no place of its own: its parent has.
  const u32 parent = Entity(0, 6), orphan = Entity(0x2001, 7);
  g.Write<s8>(owned + 149, -1);
  g.Write<u32>(owned + offsetof(WorldObject, parent), parent);
  g.Write<s8>(parent + 149, 2);
  g.Write<s8>(orphan + 149, -1);
  g.Write<s8>(owned + 150, 9);
  g.Write<s8>(orphan + 150, 9);
  // A parent cycle ends the climb.
  const u32 looped = Entity(0x2001, 8), loop_parent = Entity(0, 9);
  g.Write<s8>(looped + 149, -1);
  g.Write<s8>(loop_parent + 149, -1);
  g.Write<u32>(looped + offsetof(WorldObject, parent), loop_parent);
  g.Write<u32>(loop_parent + offsetof(WorldObject, parent), looped);
  Place({present, hidden, owned, state, state2, orphan, looped});
  flow::SendWorldStateMessages(g, kId);
  EXPECT_EQ(sent, (std::vector<Sent>{{kEntry, 2, guest::script::title::kPresenceMessage, Handle(present), 0, 1},
                                     {kEntry, 0, guest::script::title::kOwnerMessage, Handle(owned), 0, 0},
                                     {kEntry, 0, guest::script::title::kOwnershipMessage, Handle(state), 1, 1},
                                     {kEntry, 2, guest::script::title::kOwnershipMessage, Handle(state2), 1, 1}}));

  std::vector<std::vector<u32>> records;
  event.Does([&](PPCContext& c, u8*) {
    std::vector<u32> words;
    for (u32 i = 0; i < 6; ++i) words.push_back(g.Read<u32>(c.r4.u32 + 4 * i));
    words.push_back(g.Read<u8>(c.r4.u32 + 24));
    records.push_back(words);
  });
  flow::BroadcastWorldEvent(g, 0x55);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0], (std::vector<u32>{1025, 0, 0, 0xFFFFFFFF, 0x55, 0, 1}));
  // A ring that never comes back to the anchor ends at the walk bound.
  g.Write<u32>(looped + offsetof(WorldObject, next_in_ring), hidden);
  records.clear();
  flow::BroadcastWorldEvent(g, 1);
  EXPECT_EQ(records.size(), 30000u);
}

TEST_F(EntityMessagesTest, SlotMessagesGoToEntriesThatTakeThemOnePerSlotOrOneInEight) {
  const u32 records = env.Alloc(68 * 8);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  constexpr u32 kOwner = 0x111, kOther = 0x122, kDeaf = 0x133;
  entries[kOwner] = env.Alloc(64);
  entries[kOther] = env.Alloc(64);
  entries[kDeaf] = env.Alloc(64);
  g.Write<u32>(entries[kOwner] + 40, 1);
  g.Write<u32>(entries[kOther] + 40, 3);
  g.Write<u32>(records + 68 * 2 + 40, kOwner);  // slot 2 is the owner's
  const u32 ids = env.Alloc(32);
  const u32 listed[] = {kOwner, kOther, kDeaf, 0x999u};
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(ids + 4 * i, listed[i]);
  flow::SendSlotMessagesTo(g, 4, ids, 1);
  ASSERT_EQ(sent.size(), 15u);
  for (const Sent& s : sent) {
    EXPECT_EQ(s.vtable, guest::script::title::kSlotStateMessage);
    EXPECT_EQ(s.channel, 2u);
    EXPECT_EQ(s.mask, 1u);
    EXPECT_EQ(s.byte, 1u);
    EXPECT_FALSE(s.entry == entries[kOwner] && s.word == 2u);
  }
  EXPECT_EQ(sent[2].word, 3u);  // the owner's third message is for slot 3
  sent.clear();
  flow::SendSlotMessagesTo(g, 0, ids, 1);
  flow::SendSlotMessagesTo(g, -3, ids, 1);
  EXPECT_TRUE(sent.empty());

  // Slot mode: the draws of a fixed sequence pick the slots.
  Mode(0x2);
  u32 seed = 12345;
  std::vector<u32> draws;
  env.FakeAt(AddressOf(guest::core::routine::RandomInt), "random").Does([&](PPCContext& c, u8*) {
    seed = seed * 1103515245u + 12345u;
    draws.push_back(seed >> 8);
    c.r3.u64 = seed >> 8;
  });
  flow::SendSlotMessagesTo(g, 2, ids, 1);
  ASSERT_EQ(draws.size(), 16u);
  std::vector<Sent> want;
  for (u32 i = 0; i < 16; ++i) {
    if ((draws[i] & 7) == 7) want.push_back({entries[i < 8 ? kOwner : kOther], 0, guest::script::title::kSlotPingMessage, i % 8, 0, 1});
  }
  EXPECT_EQ(sent, want);
  sent.clear();
  draws.clear();
  Mode(0xA);
  flow::SendSlotMessagesTo(g, 2, ids, 1);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(draws.empty());
}

TEST_F(EntityMessagesTest, RumbleFadesWithAgeAndDistanceWithinItsPadsAndStacks) {
  std::map<u32, u32> blocks;
  env.FakeAt(AddressOf(routine::GetRefreshedSubobject), "placement").Does([&](PPCContext& c, u8*) { c.r3.u64 = blocks.at(c.r3.u32); });
  const auto at = [&](u32 object, float x) {
    const u32 block = env.Alloc(64);
    g.Write<float>(block + 48, x);
    blocks[object] = block;
  };
  const u32 stacks = env.Alloc(18912 * 5);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  const u32 source = Object({}, 256), listening = Object({}, 256);
  at(source, 0.0f);
  at(listening, 5.0f);
  const u32 handle = Live(listening, 70);
  const u32 params = env.Alloc(32), listener = env.Alloc(64);
  g.Write<s32>(params + 8, 10);
  g.Write<s32>(params + 12, 0);
  g.Write<float>(params + 16, 10.0f);
  g.Write<float>(params + 20, 0.8f);
  g.Write<float>(params + 24, 0.6f);
  g.Write<u32>(listener + 8, handle);
  const auto pad_level = [&](u32 pad) { return g.Read<float>(guest::script::title::kPadVibrationLevels + 2116 * pad); };
  const auto shake = [&](u32 s) { return g.Read<float>(stacks + 18912 * s + 16 + 3512); };
  const auto run = [&](s32 pad, s32 stack) {
    g.Write<s32>(listener + 32, pad);
    g.Write<s32>(listener + 48, stack);
    flow::AddRumbleContribution(g, source, params, listener);
  };
  // The listening object without flag 0x1: the stack's position (x 2) counts.
  g.Write<float>(stacks + 18912 * 1 + 16, 2.0f);
  run(1, 1);
  const float falloff = 1.0f - 2.0f / 10.0f;
  EXPECT_EQ(pad_level(1), falloff * 0.8f);
  EXPECT_EQ(shake(1), falloff * 0.6f);
  // Flag 0x1: the object's position (x 5); no stack.
  g.Write<u32>(listening + 140, 0x1);
  run(2, -1);
  EXPECT_EQ(pad_level(2), (1.0f - 5.0f / 10.0f) * 0.8f);
  // A fade from age 10 over 20 ticks at age 20: half the amounts.
  g.Write<s32>(params + 12, 20);
  g.Write<s32>(source + 160, 20);
  run(3, -1);
  const float t = 10.0f / 20.0f;
  EXPECT_EQ(pad_level(3), (1.0f - 5.0f / 10.0f) * (0.8f - 0.8f * t));
  // Past the fade: nothing.
  g.Write<s32>(source + 160, 21);
  run(0, 0);
  EXPECT_EQ(pad_level(0), 0.0f);
  EXPECT_EQ(shake(0), 0.0f);
  g.Write<s32>(params + 12, 0);
  // Pads outside 0..3 and stacks outside 0..4 do nothing there.
  const float before = pad_level(1);
  run(4, 0);
  run(-1, 0);
  EXPECT_EQ(shake(0), 0.0f);
  EXPECT_EQ(g.Read<float>(guest::script::title::kPadVibrationLevels + 2116 * 4), 0.0f);
  g.Write<u32>(listening + 140, 0);
  run(1, 5);  // no stack and no listening flag: distance 0, full amount
  EXPECT_EQ(pad_level(1), before + 0.8f);
  EXPECT_EQ(g.Read<float>(stacks + 18912 * 5 + 16 + 3512 - 18912 * 0), 0.0f);
  // No stack array at all: the same.
  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  run(1, 1);
  EXPECT_EQ(pad_level(1), before + 1.6f);
  // Beyond the radius nothing; the shake never passes one.
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  g.Write<float>(stacks + 18912 * 1 + 16, 20.0f);
  const float far = pad_level(1);
  run(1, 1);
  EXPECT_EQ(pad_level(1), far);
  g.Write<float>(stacks + 18912 * 2 + 16, 0.0f);
  g.Write<float>(params + 24, 0.7f);
  run(1, 2);
  run(1, 2);
  EXPECT_EQ(shake(2), 1.0f);
  EXPECT_GT(pad_level(1), 1.0f);
}

TEST_F(EntityMessagesTest, SlotRecordsPadsBindingsAndNames) {
  const u32 records = env.Alloc(68 * 8);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  env.PutTitleText(guest::script::title::kSlotNameFormat, "Player %d");
  for (u32 s = 0; s < 8; ++s) {
    flow::Class190Construct(g, records + 68 * s, 0);
    g.Write<s32>(guest::core::title::kPadOwner + 4 * s, -1);
  }
  const u32 r3 = records + 68 * 3;
  EXPECT_EQ(g.Read<s32>(r3 + 48), 3);
  EXPECT_EQ(g.Read<s32>(r3 + 32), -1);
  EXPECT_EQ(g.Read<u8>(r3 + 52), 1);
  EXPECT_EQ(Text(r3 + 12), "Player 3");

  // (pad, the record's pad after, its changed byte after), from changed 0.
  struct Case {
    s32 pad;
    s32 pad_after;
    u8 changed_after;
  };
  const u32 set = AddressOf(routine::SetPadOwner);
  const Case cases[] = {{2, 2, 1}, {2, 2, 0}, {-5, -1, 0}, {1, 1, 1}};
  for (const Case& c : cases) {
    g.Write<u8>(r3 + 52, 0);
    env.Call(set, 3u, static_cast<u32>(c.pad));
    EXPECT_EQ(g.Read<s32>(guest::core::title::kPadOwner + 12), c.pad) << c.pad;
    EXPECT_EQ(g.Read<s32>(r3 + 32), c.pad_after) << c.pad;
    EXPECT_EQ(g.Read<u8>(r3 + 52), c.changed_after) << c.pad;
  }
  env.Call(set, 8u, 1u);
  env.Call(set, 0xFFFFFFFFu, 1u);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kPadOwner + 32), 0);  // past the table: untouched

  // The active pad claims the first free slot once.
  env.Call(set, 3u, 0xFFFFFFFFu);
  s32 active = 2;
  env.FakeAt(AddressOf(guest::input::routine::FindActivePad), "pad").Does([&](PPCContext& c, u8*) { c.r3.u64 = static_cast<u64>(static_cast<s64>(active)); });
  const u32 claim = AddressOf(routine::ClaimPadSlot);
  g.Write<s32>(guest::core::title::kPadOwner, 5);
  EXPECT_EQ(env.Call<s32>(claim, 0u), 1);
  EXPECT_EQ(g.Read<s32>(records + 68 + 32), 2);
  EXPECT_EQ(env.Call<s32>(claim, 0u), -1);  // it owns a slot now
  active = -1;
  EXPECT_EQ(env.Call<s32>(claim, 0u), -1);
  for (u32 s = 0; s < 8; ++s) g.Write<s32>(guest::core::title::kPadOwner + 4 * s, static_cast<s32>(10 + s));
  active = 3;
  EXPECT_EQ(env.Call<s32>(claim, 0u), -1);  // all taken

  // Binding: the old object loses its slot byte, the new one gets it, the
  // events see the new object; a dead handle binds nothing but is kept.
  std::vector<std::pair<u32, u32>> raised;  // (event slot address, subject)
  env.FakeAt(AddressOf(routine::EvaluateFloatElement), "event").Does([&](PPCContext& c, u8*) {
    raised.push_back({c.r3.u32, g.Read<u32>(c.r4.u32)});
  });
  const u32 world = env.Alloc(2048), map = env.Alloc(512);
  g.Write<u32>(guest::core::title::kCurrentSession, world);
  g.Write<u32>(guest::core::title::kGlobalStateObject, map);
  g.Write<u32>(map + 56, 0x10);
  const u32 a = Object({}, 1024), b = Object({}, 1024);
  const u32 ha = Live(a, 80), hb = Live(b, 81);
  flow::BindSlotObject(g, r3, ha);
  EXPECT_EQ(g.Read<s8>(a + 149), 3);
  EXPECT_EQ(raised, (std::vector<std::pair<u32, u32>>{{world + 436, a}, {map + 244, a}}));
  raised.clear();
  flow::BindSlotObject(g, r3, ha);
  EXPECT_TRUE(raised.empty());
  g.Write<u32>(map + 56, 0);
  flow::BindSlotObject(g, r3, hb ^ 0x20000);
  EXPECT_EQ(g.Read<s8>(a + 149), -1);
  EXPECT_EQ(g.Read<s8>(b + 149), 0);
  EXPECT_EQ(g.Read<u32>(r3 + 8), hb ^ 0x20000);
  EXPECT_EQ(raised, (std::vector<std::pair<u32, u32>>{{world + 436, 0}}));

  // Sync raises four events in order; with no pad change nothing else moves.
  raised.clear();
  g.Write<u32>(r3 + 8, hb);
  g.Write<s32>(guest::core::title::kPadOwner + 12, 6);
  flow::SyncSlotRecord(g, 3, 1);
  EXPECT_EQ(g.Read<s32>(r3 + 32), 6);
  EXPECT_EQ(raised, (std::vector<std::pair<u32, u32>>{{world + 1220, b}, {map + 272, b}, {world + 1248, b}, {map + 300, b}}));
  flow::SyncSlotRecord(g, 8, 1);  // outside the slots
  EXPECT_EQ(raised.size(), 4u);

  // Reset clears the bindings, keeping pads outside slot mode.
  flow::ResetSlotRecords(g);
  EXPECT_EQ(g.Read<u32>(r3 + 8), 0u);
  EXPECT_EQ(g.Read<s32>(r3 + 32), 6);
  Mode(0x2);
  flow::ResetSlotRecords(g);
  EXPECT_EQ(g.Read<s32>(r3 + 32), -1);
  EXPECT_EQ(g.Read<u8>(r3 + 52), 0);

  // Names are copied within their 20 bytes; without a record array the
  // routines do nothing.
  for (u32 i = 0; i < 20; ++i) g.Write<u8>(r3 + 12 + i, 'x');
  const u32 out = env.Alloc(64);
  for (u32 i = 0; i < 64; ++i) g.Write<u8>(out + i, '#');
  flow::Class190GetName(g, r3, out);
  EXPECT_EQ(Text(out), std::string(19, 'x'));
  g.Write<u32>(guest::core::title::kPlayerSlotTable, 0);
  for (u32 s = 0; s < 8; ++s) g.Write<s32>(guest::core::title::kPadOwner + 4 * s, -1);
  env.Call(set, 0u, 1u);
  EXPECT_EQ(env.Call<s32>(claim, 0u), -1);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kPadOwner), -1);
  flow::ResetSlotRecords(g);
  flow::SyncSlotRecord(g, 0, 1);
  flow::BroadcastSlotEvent(g, 1);
}

TEST_F(EntityMessagesTest, SlotNameNodeNamesSlotsOneToEightAndReadsAndWritesTheName) {
  const u32 records = env.Alloc(68 * 8);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  float value = 0;
  FakeFunction& evaluate = env.AddFake("evaluate");
  evaluate.Does([&](PPCContext& c, u8*) { c.f[1] = value; });
  const u32 child = Object({{13, &evaluate}}, 64);
  const u32 node = env.Alloc(16);
  g.Write<u32>(node + 8, child);
  struct Case {
    float value;
    s32 slot;  // 0: none
  };
  const Case cases[] = {{0.9f, 0}, {1.0f, 1}, {8.99f, 8}, {9.0f, 0}, {-0.5f, 0}, {std::nanf(""), 0}, {3e9f, 0}};
  for (const Case& c : cases) {
    value = c.value;
    EXPECT_EQ(flow::Class481GetSlotRecord(g, node, 0x1234), c.slot == 0 ? 0u : records + 68 * static_cast<u32>(c.slot - 1)) << c.value;
  }
  EXPECT_EQ(evaluate.calls().back().r[1], 0x1234u);  // the argument passed through
  // Without a child the zero constant names nothing.
  g.Write<u32>(node + 8, node | 1);
  EXPECT_EQ(flow::Class481GetSlotRecord(g, node, 0), 0u);
  g.Write<u32>(node + 8, child);

  value = 2.0f;
  const u32 wide = env.Alloc(128);
  const std::string name = "a name longer than nineteen";
  for (u32 i = 0; i <= name.size(); ++i) g.Write<u16>(wide + 2 * i, i < name.size() ? name[i] : 0);
  flow::Class481SetText(g, node, wide);
  EXPECT_EQ(Text(records + 68 + 12), name.substr(0, 19));
  const u32 out = env.Alloc(64);
  flow::Class481GetText(g, node, out, 6);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u16>(out + 2 * i), static_cast<u16>(name[i]));
  EXPECT_EQ(g.Read<u16>(out + 10), 0u);
  // Another selector: neither text operation acts.
  g.Write<u32>(node + 12, 1);
  g.Write<u16>(wide, 'Z');
  flow::Class481SetText(g, node, wide);
  EXPECT_EQ(Text(records + 68 + 12), name.substr(0, 19));
  g.Write<u16>(out, 'Q');
  flow::Class481GetText(g, node, out, 6);
  EXPECT_EQ(g.Read<u16>(out), 'Q');
}

}  // namespace
}  // namespace corvale::guest::script
