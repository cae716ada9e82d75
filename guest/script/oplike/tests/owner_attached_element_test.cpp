// Class187: the owner binding with and without a slot object of the kind,
// the timed update counting, restarting and wrapping, both placement paths,
// chain nodes registered once as kind-5 entries of the kind-entry table, a
// chain that loops back ending at the bound,
// the two loads over the parent's (least forms: nothing passed, the load
// refused) and the deleting destructor.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

// Drives the op that kCreate187 makes for an owner through binding, update, placement, loads and
// deletion, while fakes stand at the guest addresses of the routines it calls. The fakes read the
// fixture's members when they are called, so a test changes a condition by assigning a member or a
// guest word between calls. Steps are written to a shared log that is compared as text, which
// checks their order as well as their arguments; kind-5 adds are collected in `registered`
// instead. SetUp creates the op after the fakes are in place, so tests clear the log before the
// call they check.
constexpr u32 kCreate187 = 0x821DC108;
constexpr u32 kUpdateSlotBinding = 0x8216D628, kResolveThroughSlot = 0x820D5870, kRefreshedSubobject = 0x82168270,
              kMatrixToAngles = 0x820B30D0, kGetSlotObject = 0x820D5608, kSceneCast = 0x8216FC58,
              kRenderKind = 0x82149180, kIsObjectActive = 0x8216D6A8, kComputeVectorState = 0x8218C5C0,
              kMatrixFromAngles = 0x82261978, kGlobalContext = 0x820A7220, kSceneType = 0x821486C8,
              kAddKind5 = 0x820CC6D0;
// Recognisable values that the fakes and tests pass along and compare, never read through.
constexpr u32 kSceneTypeValue = 0x8250AB00, kContext = 0x12340000;

// Holds the guest records the op reaches from its owner: the motion record through the word at
// +748, the slot object through the spatial node at +176, and the node chain through the slot
// object's word at +2072.
class OwnerAttachedElementTest : public testing::RecordOpsTest {
 protected:
  void SetUp() override {
    RecordOpsTest::SetUp();
    // Deliberately not zero: finding 0.5 in the motion record shows that the value came from this
    // title constant and not from cleared memory.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
    env.FakeAt(kSceneType).Returns(kSceneTypeValue);
    env.FakeAt(kUpdateSlotBinding).Does([this](PPCContext& c, u8*) {
      Note(fmt::format("bind {:X}", c.r4.u32));
      // Bit 0 of the byte at +52 says that a slot object of the kind is bound. It is set again
      // only for a nonzero type with has_slot_of_kind true, so a call with type 0 releases the
      // binding; the other bits are kept.
      u8 flags = g.Read<u8>(c.r3.u32 + 52) & ~1;
      if (c.r4.u32 != 0 && has_slot_of_kind) flags |= 1;
      g.Write<u8>(c.r3.u32 + 52, flags);
    });
    env.FakeAt(kResolveThroughSlot).Does([this](PPCContext& c, u8*) { Note(fmt::format("resolve {}", c.r4.u32 & 0xFF)); });
    env.FakeAt(kRefreshedSubobject).Does([this](PPCContext& c, u8*) {
      Note("refresh");
      c.r3.u64 = subobject;
    });
    env.FakeAt(kMatrixToAngles).Does([this](PPCContext& c, u8*) {
      // A wrong address is logged as "?", which makes the text comparison fail.
      Note(fmt::format("angles {} into {}", c.r3.u32 == subobject ? "subobject" : "?", c.r4.u32 == motion + 32 ? "frame" : "?"));
    });
    env.FakeAt(kGetSlotObject).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == owner + 176 ? slot : 0; });
    // A successful cast returns the same address; a failed one returns 0.
    env.FakeAt(kSceneCast).Does([this](PPCContext& c, u8*) { c.r3.u64 = scene ? c.r3.u32 : 0; });
    env.FakeAt(kRenderKind).Does([this](PPCContext& c, u8*) { c.r3.u64 = render_kind ? 1 : 0; });
    env.FakeAt(kIsObjectActive).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == owner && active ? 1 : 0; });
    env.FakeAt(kComputeVectorState).Does([this](PPCContext& c, u8*) {
      // Logs the first word of row 0 and of row 3 (+48). Each source of a matrix tags its rows
      // differently, so these two numbers tell where the rows came from.
      Note(fmt::format("vector state {:X} rows {} {}", c.r4.u32, g.Read<u32>(c.r5.u32), g.Read<u32>(c.r5.u32 + 48)));
    });
    env.FakeAt(kMatrixFromAngles).Does([this](PPCContext& c, u8*) {
      Note(fmt::format("from angles {} {} {}", c.f[1], c.f[2], c.f[3]));
      // Tags row 0 only, so whatever the op placed in row 3 stays visible to the vector state
      // fake.
      g.Write<u32>(c.r3.u32, 0xA0);
    });
    env.FakeAt(kGlobalContext).Returns(kContext);
    // The kind-entry table's kind-5 add: (table, word, record).
    env.FakeAt(kAddKind5).Does([this](PPCContext& c, u8*) {
      registered.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      // The result is the index of the new entry, 0 for the first.
      c.r3.u64 = registered.size() - 1;
    });

    owner = env.Alloc(800);
    // Owner and motion are cleared and linked before kCreate187 receives the owner, so
    // construction does not depend on what the allocation contained.
    for (u32 b = 0; b < 800; b += 4) g.Write<u32>(owner + b, 0);
    motion = env.Alloc(128);
    for (u32 b = 0; b < 128; b += 4) g.Write<u32>(motion + b, 0);
    g.Write<u32>(owner + 748, motion);
    subobject = env.Alloc(64);
    // Tags rows 0 to 3 as 0xB0 to 0xB3.
    for (u32 r = 0; r < 4; ++r) g.Write<u32>(subobject + 16 * r, 0xB0 + r);
    slot = env.Alloc(2100);
    const u32 vtable = env.Alloc(4 * 20);
    g.Write<u32>(slot, vtable);
    // Entry 18 is the slot object's own placement call: r4 is the matrix to fill, here with 0xC0
    // to 0xC3, and r5 must be the owner's spatial node.
    g.Write<u32>(vtable + 4 * 18, env.AddFake().Does([this](PPCContext& c, u8*) {
      Note(c.r5.u32 == owner + 176 ? "slot places" : "slot places ?");
      for (u32 r = 0; r < 4; ++r) g.Write<u32>(c.r4.u32 + 16 * r, 0xC0 + r);
    }).address());
    g.Write<u32>(slot + 2072, 0);
    op = env.Call<u32>(kCreate187, heap, owner);
    ASSERT_NE(op, 0u);
  }
  void Note(const std::string& what) { log.events.push_back(what); }
  // A chain of nodes with these flag bytes; the last links to `loop_to` (or ends).
  std::vector<u32> Chain(const std::vector<u8>& flags) {
    std::vector<u32> nodes;
    for (u8 f : flags) {
      const u32 n = env.Alloc(64);
      g.Write<u8>(n + 56, f);
      g.Write<u32>(n + 60, 0);
      if (!nodes.empty()) g.Write<u32>(nodes.back() + 60, n);
      nodes.push_back(n);
    }
    // `flags` must not be empty, since front() needs an element. The new chain replaces the
    // previous one as the slot object's chain.
    g.Write<u32>(slot + 2072, nodes.front());
    return nodes;
  }

  // The adds made: (table, word, record) each.
  std::vector<std::vector<u32>> registered;
  // The adds expected for these chain nodes: the global context's table, the
  // owner's spatial node (+176) as the word, the node as the record.
  std::vector<std::vector<u32>> Adds(const std::vector<u32>& chain_nodes) const {
    std::vector<std::vector<u32>> adds;
    for (const u32 n : chain_nodes) adds.push_back({kContext, owner + 176, n});
    return adds;
  }
  u32 owner = 0, motion = 0, subobject = 0, slot = 0;
  // By default the owner is active and its slot holds a scene object that is not of the render
  // kind.
  bool has_slot_of_kind = true, scene = true, render_kind = false, active = true;
};

TEST_F(OwnerAttachedElementTest, BindingFollowsASlotObjectOfTheKind) {
  g.Write<u32>(owner + 140, 1);
  g.Write<u32>(owner + 416, 1);
  // Starts from a value the routine would not write, so the 0.5 read below must come from the
  // binding.
  g.Write<float>(motion + 36, -1.0f);
  g.Write<float>(motion + 40, -1.0f);
  log.events.clear();
  Class187BindToOwner(g, op);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("bind {:X}", kSceneTypeValue), "resolve 1", "refresh",
                                                  "angles subobject into frame"}));
  EXPECT_EQ(g.Read<float>(motion + 36), 0.5f);
  EXPECT_EQ(g.Read<float>(motion + 40), 0.5f);
  // Without a slot object of the kind the slot is not resolved.
  has_slot_of_kind = false;
  log.events.clear();
  Class187BindToOwner(g, op);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("bind {:X}", kSceneTypeValue), "refresh",
                                                  "angles subobject into frame"}));
  // The binding was attempted but left bit 0 clear, which is the case in which the resolve step is
  // skipped.
  EXPECT_EQ(g.Read<u8>(op + 52) & 1, 0);
  // An owner without a motion record skips the motion steps.
  g.Write<u32>(owner + 748, 0);
  log.events.clear();
  Class187BindToOwner(g, op);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("bind {:X}", kSceneTypeValue)}));
}

TEST_F(OwnerAttachedElementTest, UpdateCountsRestartsAndWraps) {
  // With the cast failing, the restart cannot happen and the updates simply add up.
  scene = false;
  Class187Update(g, op, 10);
  Class187Update(g, op, 5);
  EXPECT_EQ(g.Read<u32>(op + 80), 15u);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
  g.Write<u32>(op + 80, 0xFFFFFFF0);
  Class187Update(g, op, 0x20);
  EXPECT_EQ(g.Read<u32>(op + 80), 0x10u) << "wraps at 32 bits";
  scene = true;
  Class187Update(g, op, 7);
  EXPECT_EQ(g.Read<u32>(op + 80), 0x17u) << "a scene object of another kind";
  render_kind = true;
  log.events.clear();
  Class187Update(g, op, 7);
  // The count becomes 0 and not 7: the elapsed time of the restarting update is not added.
  EXPECT_EQ(g.Read<u32>(op + 80), 0u) << "a render-kind slot object restarts the count";
  EXPECT_TRUE(log.events.empty()) << "the parent's update is a least form";
  EXPECT_EQ(g.Read<float>(motion + 36), 0.5f);
}

TEST_F(OwnerAttachedElementTest, PlacementFromTheSlotObjectOrFromTheOwnersTranslationAndTheAngles) {
  // The three angles of the op, which come back as "from angles 1 2 3" on the second path.
  g.Write<float>(op + 64, 1.0f);
  g.Write<float>(op + 68, 2.0f);
  g.Write<float>(op + 72, 3.0f);
  log.events.clear();
  Class187UpdatePlacement(g, op, 9);
  // The motion word at +96 is still 0, so the slot object places: 192 is 0xC0 and 195 is 0xC3, its
  // tags for rows 0 and 3.
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot places", "vector state 9 rows 192 195"}));
  for (const u32 follow : {0x20u, 0x100u}) {
    SCOPED_TRACE(follow);
    // Either bit alone selects the path through the angles. There 160 is 0xA0 from the angles fake
    // and 179 is 0xB3, row 3 of the refreshed subobject.
    g.Write<u32>(motion + 96, follow);
    log.events.clear();
    Class187UpdatePlacement(g, op, 9);
    EXPECT_EQ(log.events, (std::vector<std::string>{"refresh", "from angles 1 2 3", "vector state 9 rows 160 179"}))
        << "rows 0 to 2 from the angles, the translation row kept";
  }
  // Without a slot object only the refresh runs.
  slot = 0;
  // The motion word still holds 0x100 from the loop, so this is the angles path, ending before any
  // angles or vector state are computed.
  log.events.clear();
  Class187UpdatePlacement(g, op, 9);
  EXPECT_EQ(log.events, std::vector<std::string>{"refresh"});
}

TEST_F(OwnerAttachedElementTest, ChainNodesAreRegisteredOnceAndALoopingChainEndsAtTheBound) {
  // Bit 0 asks for registration and bit 2 (value 4) records that it was done; bit 1 has no
  // influence. Of the flags 1, 0, 5 and 3, the first and last qualify and become 5 and 7.
  const std::vector<u32> nodes = Chain({1, 0, 1 | 4, 1 | 2});
  Class187UpdatePlacement(g, op, 0);
  EXPECT_EQ(registered, Adds({nodes[0], nodes[3]}));
  EXPECT_EQ(g.Read<u8>(nodes[0] + 56), 1 | 4);
  EXPECT_EQ(g.Read<u8>(nodes[1] + 56), 0);
  EXPECT_EQ(g.Read<u8>(nodes[3] + 56), 1 | 2 | 4);
  Class187UpdatePlacement(g, op, 0);
  EXPECT_EQ(registered.size(), 2u) << "a registered node is not registered again";
  // Not active: nothing registered.
  const std::vector<u32> fresh = Chain({1});
  g.Write<u32>(slot + 2072, fresh[0]);
  active = false;
  Class187UpdatePlacement(g, op, 0);
  EXPECT_EQ(registered.size(), 2u);
  // The flag byte is untouched, so the node is not marked as registered while the owner is
  // inactive.
  EXPECT_EQ(g.Read<u8>(fresh[0] + 56), 1);
  active = true;
  // A chain that links back to its first node: registered once, the walk
  // ends after the bound.
  const std::vector<u32> loop = Chain({1, 1});
  // No link in this chain is 0, so only the bound can end the walk. The mark set on the first
  // visit keeps later rounds from adding a node twice, hence 2 + 2 = 4 adds in total.
  g.Write<u32>(loop[1] + 60, loop[0]);
  Class187UpdatePlacement(g, op, 0);
  EXPECT_EQ(registered.size(), 4u);
  EXPECT_EQ(std::vector<std::vector<u32>>(registered.begin() + 2, registered.end()), Adds(loop));
}

TEST_F(OwnerAttachedElementTest, LoadsRunTheParentsAndTheDestructorReleasesTheBinding) {
  using ops::testing::kMarker;
  EXPECT_TRUE(SizedEvents([&](u32 handle) { Class187LoadSized(g, op, handle); }).empty());
  // Wraps the host function as a guest routine so that env.Call can run it with op, handle and
  // heap in r3 to r5.
  const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) {
    c.r3.u64 = Class187Load(g, c.r3.u32, c.r4.u32, c.r5.u32);
  }).address();
  // The parent's versioned load refuses: every chunk, version 1 too, is
  // refused and left at its end.
  struct Case {
    u32 version, result;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{0, 0}}) {
    SCOPED_TRACE(fmt::format("version {}", c.version));
    log.events.clear();
    testing::Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    // An unread word inside the chunk: a load that returned without moving to the chunk's end
    // would make NextWord give 0xDEADBEEF instead of the marker.
    if (c.result == 0) w.Word(0xDEADBEEF);
    w.End(chunk);
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_EQ(env.Call<u32>(load, op, handle, heap), c.result);
    EXPECT_EQ(NextWord(handle), kMarker) << "the chunk is left at its end";
    Close(handle);
  }
  // Marks the op as bound by hand, so that the deletion starts with a binding in place.
  g.Write<u8>(op + 52, 1);
  log.events.clear();
  EXPECT_EQ(Class187Delete(g, op, 0), op);
  EXPECT_EQ(g.Read<u32>(op), testing::kRootVtable);
  // "bind 0" is the binding update called with type 0. It is searched for, so other lines logged
  // during deletion do not matter.
  EXPECT_NE(std::find(log.events.begin(), log.events.end(), "bind 0"), log.events.end()) << "the binding is released";
}

}  // namespace
}  // namespace corvale::guest::script::oplike
