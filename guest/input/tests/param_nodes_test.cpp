/*
 * Checks the nodes that drive playback slots: how they are written to and read from a bit stream,
 * how a radius is worked out from points, and when a slot is kept, released or ended. Nodes,
 * players and the slot table are built by hand in guest memory, and the node routines are called
 * at their guest addresses. Fakes for the routines they reach write short texts into one log,
 * which the tests compare with the expected sequence. Stream tests write, rewind and read back in
 * the order of writing, since every read moves the same cursor.
 */
#include "guest/input/param_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/console/audio_library.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/platform/audio.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {
namespace {

using namespace param_nodes;
using guest::testing::FakeFunction;

struct Calls {
  // Entries are "release" with the slot number, "end" with the argument passed, and "point of"
  // with the node's address.
  std::vector<std::string> log;
  std::vector<std::vector<float>> points;  // per object index order
};

class ParamNodesTest : public testing::InputTest {
 protected:
  ParamNodesTest() {
    // The routines the nodes reach, at their addresses: the slot's release,
    // the node's points (asked of the node), and the base part's stream form
    // (which moves nothing here).
    env.FakeAt(AddressOf(guest::render::routine::ReleaseChannelSlot), "ReleaseChannelSlot").Does([this](PPCContext& c, u8*) {
      calls.log.push_back("release " + std::to_string(c.r3.s32));
    });
    env.FakeAt(AddressOf(guest::render::routine::EntryControllerGetVectorParam), "GetVectorParam").Does([this](PPCContext& c, u8*) {
      calls.log.push_back("point of " + std::to_string(c.r3.u32));
      // The fourth component is 9, larger than any coordinate used here, so a distance that took
      // it in would give a wrong radius.
      for (u32 k = 0; k < 4; ++k) g.Write<float>(c.r5.u32 + 4 * k, k < 3 ? calls.points[c.r4.u32][k] : 9.0f);
    });
    base_pack = &env.FakeAt(AddressOf(guest::render::routine::PlaybackNodeWriteState), "WriteState");
    base_unpack = &env.FakeAt(AddressOf(guest::render::routine::EffectNodeUnpackBase), "ReadState");
    // r3 is the address of the handle and r4 the stream. The handle goes out as 32 plain bits, so
    // Word() can read it back.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "WriteObjectRef").Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::BitStreamWriteU32, c.r4.u32, g.Read<u32>(c.r3.u32), 32u, 0u);
    });
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "ReadObjectRef").Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::BitStreamReadU32, c.r4.u32, c.r3.u32, 32u, 0u);
    });
    end = &env.AddFake("slot 4");
    end->Does([this](PPCContext& c, u8*) { calls.log.push_back("end " + std::to_string(c.r4.u32)); });
    child_word = &env.AddFake("slot 1");
    // Ten times the id tells this word apart from the id written just before it.
    child_word->Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32 + offsetof(ParamNode, id)) * 10u; });
    child_pack = &env.AddFake("slot 8");
    // The marker in the upper half shows that the child's own writer ran, and the lower half shows
    // for which child.
    child_pack->Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::BitStreamWriteU32, c.r4.u32, 0xC0DE0000u | g.Read<u32>(c.r3.u32 + offsetof(ParamNode, id)), 32u, 0u);
    });
    // Room for twelve slots of four bytes; the three filled in are the ones given fakes here.
    vtable = env.Alloc(4 * 12);
    g.Write<u32>(vtable + 4 * kSlotEnd, end->address());
    g.Write<u32>(vtable + 4 * kSlotChildWord, child_word->address());
    g.Write<u32>(vtable + 4 * kSlotPack, child_pack->address());
    stream = env.Alloc(32);
    auto& s = g.At<core::BitStream>(stream);
    s.buffer = env.Alloc(1024);
    s.capacity = 1024;
    // Eight entries of eight bytes, with the player's address in the second word of each. The
    // title's global holds a pointer to the table, not the table itself.
    slots = env.Alloc(8 * 8);
    g.Write<u32>(guest::core::title::kSlotTable, slots);
  }

  // One block serves for each kind of node in these tests. The slot starts at -1, meaning none,
  // because 0 is a valid slot number.
  u32 Node(u32 bound_handle = 0) {
    const u32 node = env.Alloc(96);
    g.Write<u32>(node, vtable);
    g.Write<u32>(node + offsetof(BoundParamNode, bound), bound_handle);
    g.Write<s32>(node + offsetof(BoundParamNode, slot), -1);
    return node;
  }
  u32 Player(bool finished) {
    const u32 player = env.Alloc(16);
    g.Write<u32>(player + offsetof(ParamPlayer, flags), finished ? kPlayerFinished : 0);
    return player;
  }
  // The reader stores its result in guest memory, so a small guest stack frame provides the
  // address for as long as this call runs.
  u32 Word() {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, 0u);
    return g.Read<u32>(frame.Locals());
  }
  // The last argument, 1 here and 0 in Word(), selects the compact form. A reader has to use the
  // form the writer used, or the cursor drifts and every later value is wrong.
  u32 CompactWord() {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, 1u);
    return g.Read<u32>(frame.Locals());
  }
  float Float() {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::BitStreamReadFloat, stream, frame.Locals(), 1u);
    return g.Read<float>(frame.Locals());
  }
  u32 Bit() { return core::ReadRawBit(g, Ptr<core::BitStream>(stream)); }
  // Moves the cursor alone; the buffer keeps its contents, so what was just written can be read.
  void Rewind() { g.At<core::BitStream>(stream).cursor = 0; }

  Calls calls;
  FakeFunction *end = nullptr, *child_word = nullptr, *child_pack = nullptr;
  FakeFunction *base_pack = nullptr, *base_unpack = nullptr;
  u32 vtable = 0, stream = 0, slots = 0;
};

TEST_F(ParamNodesTest, BoundNodeRoundTripGivesUpTheSlotOnlyWhenTheBoundObjectChanged) {
  const u32 node = Node(0x00030011);
  g.Write<u32>(node + offsetof(BoundParamNode, mode), 0xFFFFFFF0);
  g.Write<float>(node + offsetof(BoundParamNode, packed_value), 2.75f);
  g.Write<float>(node + offsetof(BoundParamNode, margin), 1.0f);
  env.Call(0x820F2748, node, stream);
  // The end position after packing. Each unpack below has to stop at exactly this point, whichever
  // branch it takes.
  const s32 written = g.At<core::BitStream>(stream).cursor;
  ASSERT_EQ(base_pack->calls().size(), 1u);
  EXPECT_EQ(base_pack->calls()[0].r[0], node) << "the base part first, through its writer";

  struct Case {
    u32 own_handle;
    s32 slot;
    s32 slot_after;
    std::vector<std::string> log;
  };
  // The stream carries handle 0x00030011. A node with the same handle keeps slot 3, a node with
  // another gives it up, and one without a slot has nothing to release.
  for (const Case& c : {Case{0x00030011, 3, 3, {}}, Case{0x00040022, 3, -1, {"release 3"}},
                        Case{0x00040022, -1, -1, {}}}) {
    calls.log.clear();
    const u32 copy = Node(c.own_handle);
    g.Write<s32>(copy + offsetof(BoundParamNode, slot), c.slot);
    Rewind();
    env.Call(0x820F27C0, copy, stream);
    EXPECT_EQ(base_unpack->calls().back().r[0], copy);
    EXPECT_EQ(g.At<core::BitStream>(stream).cursor, written);
    EXPECT_EQ(calls.log, c.log);
    EXPECT_EQ(g.Read<s32>(copy + offsetof(BoundParamNode, slot)), c.slot_after);
    // The handle in the stream serves for the comparison and is not stored in the node.
    EXPECT_EQ(g.Read<u32>(copy + offsetof(BoundParamNode, bound)), c.own_handle) << "the node keeps its handle";
    EXPECT_EQ(g.Read<u32>(copy + offsetof(BoundParamNode, mode)), 0xFFFFFFF0u);
    EXPECT_EQ(g.Read<float>(copy + offsetof(BoundParamNode, packed_value)), 2.75f);
    EXPECT_EQ(g.Read<float>(copy + offsetof(BoundParamNode, margin)), 1.0f);
  }
}

TEST_F(ParamNodesTest, GroupPackWritesTheChildMaskAndEveryChild) {
  struct Case {
    const char* name;
    std::vector<s32> ids;
    bool bound_live;
    u32 mask;
    bool children_written;
  };
  // The shift takes the low six bits of an id and gives 0 from 32 up, as the PowerPC word shift
  // does. Ids 0 and 64 both set bit 0, 5 sets bit 5, and 33 and -1 set nothing, which makes 0x21.
  for (const Case& c : {Case{"mask_skips_bit_5_ids", {0, 33, 64, 5, -1}, true, 0x21, true},
                        Case{"dead_bound_object", {2, 3}, false, 0x0C, false},
                        Case{"no_children", {}, true, 0, false}}) {
    // An object's own handle is the word at +68. The other handle belongs to no object, which
    // makes the bound object dead.
    const u32 handle = c.bound_live ? g.Read<u32>(MakeObject(128, 0x00050005) + 68) : 0x00060006;
    const u32 group = Node(handle);
    // The ring has to start out empty, as the inserts below link each child to whatever the head
    // holds.
    g.Write<u32>(group + offsetof(ParamGroupNode, children), 0);
    for (u32 i = 0; i < 3; ++i) g.Write<float>(group + offsetof(ParamGroupNode, group_values) + 4 * i, 0.5f + static_cast<float>(i));
    for (const s32 id : c.ids) {
      const u32 child = Node();
      g.Write<s32>(child + offsetof(ParamNode, id), id);
      // Inserting at the tail keeps the ring in the order of `ids`, the order in which the
      // children are read back.
      core::RingInsertTail(g, group + offsetof(ParamGroupNode, children), child, core::OffsetLinks<offsetof(ParamNode, next), offsetof(ParamNode, previous)>{});
    }
    Rewind();
    env.Call(0x820F22D8, group, stream);
    Rewind();
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Float(), 0.5f + static_cast<float>(i)) << c.name;
    EXPECT_EQ(CompactWord(), c.mask) << c.name;
    EXPECT_EQ(Word(), handle) << c.name;
    // With a dead bound object the mask and the handle are still written, but the children are
    // left out.
    if (c.children_written) {
      for (const s32 id : c.ids) {
        EXPECT_EQ(Bit(), 1u) << c.name;
        EXPECT_EQ(CompactWord(), static_cast<u32>(id)) << c.name;
        // For id -1 the product wraps to 0xFFFFFFF6 in 32 bits, here and in the fake alike.
        EXPECT_EQ(CompactWord(), static_cast<u32>(id) * 10u) << c.name;
        EXPECT_EQ(Word(), 0xC0DE0000u | static_cast<u32>(id)) << c.name;
      }
    }
    // A 1 bit comes before each child and a 0 bit closes the list, so a reader needs no count.
    EXPECT_EQ(Bit(), 0u) << c.name;
  }
}

TEST_F(ParamNodesTest, RadiusFollowsTheFarthestPointPlusTheMargin) {
  const u32 object = MakeObject(128, 0x00070007);
  struct Case {
    const char* name;
    std::vector<std::vector<float>> points;
    float margin, before, after;
    bool parent_flagged;
  };
  // The lengths are 5, 6 and about 1.7, so the radius is 6 + 0.5 = 6.5. In the third row 5 + 1
  // equals the old radius and the parent is left alone. A radius that is not a number compares
  // unequal to everything, so the last row counts as a change.
  for (const Case& c : {Case{"farthest_point", {{3, 4, 0}, {0, 0, -6}, {1, 1, 1}}, 0.5f, 0, 6.5f, true},
                        Case{"no_points", {}, 0.25f, 9, 0.25f, true},
                        Case{"unchanged", {{3, 4, 0}}, 1, 6, 6, false},
                        Case{"was_not_a_number", {}, 0, std::nanf(""), 0, true}}) {
    calls.points = c.points;
    // The number of points comes from the bound object, while the points themselves are asked of
    // the node.
    g.Write<s32>(object + offsetof(ParamBoundObject, point_count), static_cast<s32>(c.points.size()));
    const u32 parent = Node();
    g.Write<u32>(parent + offsetof(ParamNode, flags), 0x100);
    const u32 node = Node(0x00070007);
    g.Write<u32>(node + offsetof(ParamNode, parent), parent);
    g.Write<float>(node + offsetof(BoundParamNode, margin), c.margin);
    g.Write<float>(node + offsetof(ParamNode, radius), c.before);
    calls.log.clear();
    env.Call(0x820F2508, node);
    EXPECT_EQ(g.Read<float>(node + offsetof(ParamNode, radius)), c.after) << c.name;
    EXPECT_EQ(calls.log, std::vector<std::string>(c.points.size(), "point of " + std::to_string(node))) << c.name;
    // A changed radius sets bit 1 in the parent's flags and keeps the bits already there: 0x100
    // becomes 0x102.
    EXPECT_EQ(g.Read<u32>(parent + offsetof(ParamNode, flags)), c.parent_flagged ? 0x102u : 0x100u) << c.name;
  }
  const u32 orphan = Node(0x00080008);  // dead bound object: nothing
  g.Write<float>(orphan + offsetof(ParamNode, radius), 4.0f);
  env.Call(0x820F2508, orphan);
  EXPECT_EQ(g.Read<float>(orphan + offsetof(ParamNode, radius)), 4.0f);
}

// The check runs as the timed-state step's state-3 handler, after the step
// added its delta (1 here) to the node's time +32. The value the time is
// compared with reads 0 (its routine is not given): a time of 0 or more ends
// the slot, a negative one goes on to the slot's player.
TEST_F(ParamNodesTest, CheckSlotEndsTheSlotWhenItIsOver) {
  const u32 bound = g.Read<u32>(MakeObject(128, 0x00090009) + 68);
  struct Case {
    const char* name;
    bool live;
    s32 limit, slot;
    int player;  // 0 none, 1 running, 2 finished
    bool ended;
  };
  // With the delta of 1, a limit of -1 reaches 0 and ends the slot, while -2 becomes -1 and goes
  // on to the player. Having no slot is not an end, but a slot whose entry has no player is.
  for (const Case& c : {Case{"dead_object", false, -2, 0, 1, true}, Case{"limit_reached", true, -1, 0, 1, true},
                        Case{"no_slot", true, -2, -1, 0, false}, Case{"running", true, -2, 2, 1, false},
                        Case{"finished", true, -2, 2, 2, true}, Case{"slot_without_player", true, -2, 2, 0, true}}) {
    calls.log.clear();
    const u32 node = Node(c.live ? bound : 0x000A000A);
    g.Write<s32>(node + offsetof(ParamNode, limit), c.limit);
    g.Write<s32>(node + offsetof(BoundParamNode, slot), c.slot);
    g.Write<u32>(slots + 8 * 2 + 4, c.player == 0 ? 0 : Player(c.player == 2));
    // Slot 0 gets a running player, so in the first two rows the end cannot have come from a
    // finished one.
    g.Write<u32>(slots + 4, Player(false));
    g.Write<u32>(node + 16, 3);  // the timed state
    env.Call(AddressOf(guest::input::routine::StepTimedState), node, 1u);
    EXPECT_EQ(calls.log, c.ended ? std::vector<std::string>{"end 1"} : std::vector<std::string>{}) << c.name;
  }
}

// A start asks the playback slots, which start no player (the platform's
// player start is not given), so an acquisition ends the slot; the refresh of
// a held slot's player is not given either and changes nothing.
TEST_F(ParamNodesTest, UpdateSlotAcquiresRefreshesAndReleases) {
  const u32 parent_bound = g.Read<u32>(MakeObject(128, 0x000B000B) + 68);
  const u32 player = Player(false);
  struct Case {
    const char* name;
    u32 mode, flags;
    s32 slot;
    bool parent_live;
    s32 slot_after;
    // Whether the table entries that name the node are set to 0. The first row, where the mode
    // takes the slot away, is the one that expects it.
    bool owner_cleared;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"mode_releases", 1, 1, 2, true, -1, true, {"release 2"}},
      {"mode_without_slot", 1, 1, -1, true, -1, false, {}},
      {"not_running_releases", 0, 0, 2, true, -1, false, {"release 2"}},
      {"not_running_never_acquires", 0, 0, -1, true, -1, false, {}},
      {"start_refused", 0, 1, -1, true, -1, false, {"end 1"}},
      {"no_parent_object", 0, 1, -1, false, -1, false, {"end 1"}},
      {"refreshes", 0, 1, 2, true, 2, false, {}},
      {"no_refresh_without_parent_object", 0, 1, 2, false, 2, false, {}},
  };
  for (const Case& c : cases) {
    calls.log.clear();
    // The rows vary whether the parent's bound object is alive; the node's own handle is 44
    // throughout.
    const u32 parent = Node(c.parent_live ? parent_bound : 0x000C000C);
    const u32 node = Node(44);
    g.Write<u32>(node + offsetof(ParamNode, parent), parent);
    g.Write<u32>(node + offsetof(BoundParamNode, mode), c.mode);
    g.Write<u32>(node + offsetof(ParamNode, flags), c.flags);
    g.Write<s32>(node + offsetof(ParamNode, slot_word), 7);
    g.Write<s32>(node + offsetof(BoundParamNode, slot), c.slot);
    g.Write<u32>(slots + 8 * 2 + 4, player);
    // Even entries name the node and odd ones something else, so the checks on entries 0 and 1
    // show that clearing goes by value and spares other owners.
    for (u32 i = 0; i < kOwnerTableSize; ++i) g.Write<u32>(guest::core::title::kOwnerTable + 4 * i, i % 2 == 0 ? node : 0x1234);
    env.Call(AddressOf(guest::input::routine::ApplyLeafOutput), node, 99u);
    EXPECT_EQ(calls.log, c.log) << c.name;
    EXPECT_EQ(g.Read<s32>(node + offsetof(BoundParamNode, slot)), c.slot_after) << c.name;
    EXPECT_EQ(g.Read<u32>(guest::core::title::kOwnerTable), c.owner_cleared ? 0u : node) << c.name;
    EXPECT_EQ(g.Read<u32>(guest::core::title::kOwnerTable + 4), 0x1234u) << c.name;
  }
}

// A node that keeps its slot refreshes the slot's player with the caller's
// sound parameters: the player is the voice record its start got, and its
// platform voice takes the parameters' frequency ratio again.
TEST_F(ParamNodesTest, ARefreshedPlayerTakesTheCallersSoundParameters) {
  const u32 parent_bound = g.Read<u32>(MakeObject(128, 0x000B000B) + 68);
  const u32 voice = env.Alloc(16), voice_table = 0x82381200;
  env.PutTitleVtable(voice_table, {});
  auto& ratio = env.AddFake("frequency ratio");
  // Replaces one entry of the voice's vtable, so a call through that slot lands in the fake.
  env.PutTitle<u32>(voice_table + 4 * guest::console::audio::kVoiceSetFrequencyRatio, ratio.address());
  g.Write<u32>(voice, voice_table);
  const u32 player = Player(false);
  // The player's second word holds the voice that the refresh has to reach.
  g.Write<u32>(player + 4, voice);
  g.Write<u32>(slots + 8 * 2 + 4, player);
  const u32 params = env.Alloc(platform::SoundParams::kSize);
  // Every field starts from zero, so the refresh reads no leftover memory as a parameter.
  std::memset(g.Host(params), 0, platform::SoundParams::kSize);
  g.Write<u32>(params + platform::SoundParams::kCategory, 0);
  g.Write<u32>(params + platform::SoundParams::kSendA, 0xFFFFFFFF);
  g.Write<u32>(params + platform::SoundParams::kSendB, 0xFFFFFFFF);
  const u32 node = Node(44);
  // The parent needs a live bound object, since without one the refresh is skipped.
  g.Write<u32>(node + offsetof(ParamNode, parent), Node(parent_bound));
  g.Write<u32>(node + offsetof(ParamNode, flags), 1);
  g.Write<s32>(node + offsetof(BoundParamNode, slot), 2);
  env.Call(AddressOf(guest::input::routine::ApplyLeafOutput), node, params);
  // Stops the test here if no call was made, because the next line reads the first entry of the
  // log.
  ASSERT_FALSE(ratio.calls().empty());
  EXPECT_EQ(static_cast<u32>(ratio.calls()[0].r[0]), voice);
}

}  // namespace
}  // namespace corvale::guest::input
