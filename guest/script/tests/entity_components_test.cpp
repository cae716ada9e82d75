// The slot-object component and the snapshot and node-shape serialisers
// over entities built in guest memory: scene slot objects whose virtual
// slots record, and real bit streams read back with the stream's readers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace flow = ::corvale::guest::script::flow;
using guest::testing::FakeFunction;

// The type getter's fake returns this value and the two type-test fakes accept nothing else, so a
// lookup succeeds only if the getter's answer is passed on as the wanted type.
constexpr u32 kSceneType = 0x13630000;
// Stored as the title's epsilon. It is far larger than a real epsilon, so a float raised to this
// bound is easy to tell from one left at 0.
constexpr float kLowerBound = 0.125f;
// ReadMotionPart repeats the multiplication by this scale to learn which optional values the
// writer added, so the title constant and the helper must use the same number.
constexpr float kMotionScale = 10.0f;

class EntityComponentTest : public testing::WorldTest {
 protected:
  // The base fixture must be set up first, because everything below uses its guest memory and
  // fakes. Register r3 carries a fake's first argument and its result, r4 and r5 the next
  // arguments, as in the PowerPC calling convention.
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, kLowerBound);
    env.PutTitle<float>(guest::script::title::kMotionTestScale, kMotionScale);
    // Slot selection is answered from the host-side map, keyed by node address, so no node
    // structure has to be built in guest memory.
    env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Does([this](PPCContext& c, u8*) { c.r3.u64 = SlotOf(c.r3.u32); });
    // Needs both the right type and membership in `scene`. An object that a node selects but that
    // was never put in `scene` gives 0 here, although GetSlotObject returns it.
    env.FakeAt(AddressOf(guest::render::routine::FindSlotObjectOfType)).Does([this](PPCContext& c, u8*) {
      const u32 s = SlotOf(c.r3.u32);
      c.r3.u64 = c.r4.u32 == kSceneType && scene.contains(s) ? s : 0;
    });
    env.FakeAt(AddressOf(guest::render::routine::Class1363F5B0GetType)).Returns(kSceneType);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == kSceneType && scene.contains(c.r3.u32) ? 1 : 0;
    });
    // The handler given here takes over the log entry, so the log holds just "switch on" or
    // "switch off". The mask looks at the low byte of r4 alone, since the argument is a byte-sized
    // flag.
    Logged(AddressOf(guest::render::routine::ResolveThroughSlotObject), "switch").Does([this](PPCContext& c, u8*) {
      log.push_back(c.r4.u32 & 0xFF ? "switch on" : "switch off");
    });
    Logged(AddressOf(guest::script::routine::UpdateSlotBinding), "binding");
    Logged(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach");
    // The subobject sits at +304 of the object passed in. OwnerSnapshotTest places its matrix at
    // that offset for this reason.
    env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
    // Adding 100 marks values that came through this routine: a matrix that starts 5, 0, 0 gives
    // 105, 100, 100, which cannot be confused with the stored motion values.
    env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector)).Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, g.Read<float>(c.r3.u32 + 4 * i) + 100.0f);
    });
    // Doubling shows that the writer converted the direction before sending it: an aim of 6, -1.5
    // travels as 12, -3.
    env.FakeAt(AddressOf(guest::math::routine::AnglesFromDirection)).Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r4.u32, g.Read<float>(c.r3.u32) * 2);
      g.Write<float>(c.r5.u32, g.Read<float>(c.r3.u32 + 4) * 2);
    });
    // The angles arrive in f1 and f2 and go out unchanged as the first two components, so the aim
    // setter logs exactly what was read from the stream.
    env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles)).Does([this](PPCContext& c, u8*) {
      const float v[4] = {static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), 0, 0};
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r3.u32 + 4 * i, v[i]);
    });
    // The section helpers of the sync context hand out the context's stream.
    env.FakeAt(AddressOf(guest::script::routine::BitSyncWriteFlag)).Does([this](PPCContext& c, u8*) {
      log.push_back("open");
      c.r3.u64 = send ? g.Read<u32>(c.r3.u32 + 4) : 0;
    });
    // Unlike the write helper this one logs nothing, so the log of a read holds the effects on the
    // slot object alone.
    env.FakeAt(AddressOf(guest::script::routine::BitSyncReadValue)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = send ? g.Read<u32>(c.r3.u32 + 8) : 0;
    });
    Logged(AddressOf(guest::script::routine::BitSyncCommitValue), "commit");
    // Word +0 is the mode, +4 the stream for writing and +8 the stream for reading. Both pointers
    // name the same stream, so a test can write, rewind and read back its own bits.
    sync = env.Alloc(32);
    names[sync] = "sync";
    stream = NewStream(64);
    g.Write<u32>(sync + 4, stream);
    g.Write<u32>(sync + 8, stream);
  }

  // Returns 0 for a node that is not in the map, which is how an entity without a slot object
  // looks to the code under test.
  u32 SlotOf(u32 node) const {
    const auto it = slots.find(node);
    return it == slots.end() ? 0 : it->second;
  }
  // Layout: +0 buffer address, +4 size in bytes, +8 cursor. The buffer is 16 bytes longer than the
  // recorded size, so an access slightly past the end still hits memory owned by this stream.
  u32 NewStream(u32 bytes) {
    const u32 s = env.Alloc(32);
    g.Write<u32>(s, env.Alloc(bytes + 16));
    g.Write<s32>(s + 4, static_cast<s32>(bytes));
    return s;
  }
  // The position counts bits, not bytes, so tests can compare it with the summed widths of the
  // fields.
  s32 Cursor(u32 s) const { return g.Read<s32>(s + 8); }
  // Moves only the cursor; the bits already written and the recorded size stay, which makes
  // reading back possible.
  void Rewind(u32 s) const { g.Write<s32>(s + 8, 0); }
  void Mode(u32 mode) const { g.Write<u32>(sync, mode); }

  // An entity whose node selects `slot` (0: none).
  u32 Entity(const std::string& name, u32 slot) {
    const u32 e = NewObject(name);
    // The key is the address of the node inside the entity, not of the entity itself, because that
    // is what the slot lookups receive.
    if (slot != 0) slots[e + flow::kEntityNode] = slot;
    return e;
  }
  // A scene slot object whose identifier getters answer `ids` and whose
  // setters and aim slots record.
  u32 Scene(u32 id_a, u32 id_b, std::vector<float> values, float aim_x = 1.5f, float aim_y = -2.25f) {
    auto& get_a = env.AddFake().Returns(id_a);
    auto& get_b = env.AddFake().Returns(id_b);
    auto& set = env.AddFake();
    // Both identifier setters share this fake, so the log shows the values and their order but not
    // which of the two slots was called.
    set.Does([this](PPCContext& c, u8*) { log.push_back("id " + std::to_string(c.r4.u32)); });
    auto& set_aim = env.AddFake();
    set_aim.Does([this](PPCContext& c, u8*) {
      // std::to_string prints six decimals, hence expectations such as "aim 12.000000 -3.000000".
      log.push_back("aim " + std::to_string(g.Read<float>(c.r4.u32)) + " " + std::to_string(g.Read<float>(c.r4.u32 + 4)));
    });
    auto& get_aim = env.AddFake();
    // The aim is captured by value because the fake runs long after this function's parameters are
    // gone.
    get_aim.Does([this, aim_x, aim_y](PPCContext& c, u8*) {
      g.Write<float>(c.r4.u32, aim_x);
      g.Write<float>(c.r4.u32 + 4, aim_y);
    });
    const u32 s = SceneObject({{38, &get_a}, {39, &get_b}, {40, &set}, {41, &set}, {58, &set_aim}, {59, &get_aim}});
    // The three floats lie side by side from +1968, so the second is at +1972 and the third at
    // +1976. With an empty list they stay zero.
    for (u32 i = 0; i < values.size(); ++i) g.Write<float>(s + 1968 + 4 * i, values[i]);
    // Membership here is what makes the object count as a scene slot object; SceneObject alone
    // does not add it.
    scene.insert(s);
    return s;
  }
  // A zeroed scene-sized object whose table has room for the scene slots.
  u32 SceneObject(std::initializer_list<std::pair<u32, FakeFunction*>> entries) {
    // Room for 72 four-byte entries; the highest slot filled in these tests is 66. Slots without a
    // fake stay 0.
    const u32 table = env.Alloc(4 * 72);
    for (const auto& [slot, fake] : entries) g.Write<u32>(table + 4 * slot, fake->address());
    // The size must cover the highest field the tests touch, the state word at +2064.
    const u32 object = env.Alloc(2200);
    g.Write<u32>(object, table);
    return object;
  }
  // The owner address is at +4 and the flag byte at +52, whose lowest bit marks the component as
  // active. With the default flags it is idle.
  u32 Component(u32 owner, u8 flags = 0) {
    const u32 c = env.Alloc(96);
    g.Write<u32>(c + 4, owner);
    g.Write<u8>(c + 52, flags);
    return c;
  }
  // Reads through the guest routine itself. `i` and `f` are the bit counts before and after the
  // binary point; with `compact` set, a value that has no short form costs one extra bit, so 11
  // and 10 take 22 bits.
  float ReadFixed(u32 s, s32 i, s32 f, u8 compact) {
    const u32 at = env.Alloc(16);
    env.Call(AddressOf(guest::core::routine::BitStreamReadFixed), s, at, static_cast<u32>(i), static_cast<u32>(f), static_cast<u32>(compact));
    return g.Read<float>(at);
  }
  u32 ReadU32(u32 s, s32 n, u8 compact) {
    const u32 at = env.Alloc(16);
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), s, at, static_cast<u32>(n), static_cast<u32>(compact));
    return g.Read<u32>(at);
  }
  u32 Bit(u32 s) { return TakeBit(g, s); }

  // Maps a node address to the slot object it selects.
  std::map<u32, u32> slots;
  // The slot objects that the type fakes accept as scene objects.
  std::set<u32> scene;
  // When false, the section helpers return a null stream, which tells the sync code to leave the
  // section out.
  bool send = true;
  u32 sync = 0, stream = 0;
};

TEST_F(EntityComponentTest, QueriesAnswerTheSceneSlotObjectOrTheTitleZero) {
  // A nonzero "zero" proves that the fallback is loaded from title data: a literal 0 in the code
  // would fail against 7.5.
  env.PutTitle<float>(guest::core::title::kFloatZero, 7.5f);
  const u32 s = Scene(1, 2, {3.5f, -4.0f, 8.25f});
  const u32 with = Component(Entity("with", s));
  // This entity does select a slot object, but one outside `scene`, so it covers the failed type
  // test, while `none` covers the missing object.
  const u32 plain = Component(Entity("plain", Object({}, 2200)));
  const u32 none = Component(Entity("none", 0));
  EXPECT_EQ(flow::Class187GetSlotFloatA(g, with), 3.5f);
  EXPECT_EQ(flow::Class187GetSlotFloatB(g, with), -4.0f);
  EXPECT_EQ(flow::Class187GetSlotFloatC(g, with), 8.25f);
  for (const u32 c : {plain, none}) {
    EXPECT_EQ(flow::Class187GetSlotFloatA(g, c), 7.5f);
    EXPECT_EQ(flow::Class187GetSlotFloatC(g, c), 7.5f);
    EXPECT_FALSE(flow::Class187IsSlotReadyA(g, c));
    EXPECT_FALSE(flow::Class187IsSlotReadyB(g, c));
  }
  // Through the guest address too.
  env.Call(0x8218A1E0, with);
  EXPECT_EQ(static_cast<float>(ctx.f[1]), -4.0f);
}

TEST_F(EntityComponentTest, ReadinessTestsFollowTheBusyBytesStateBitsAndLevel) {
  // With the title's zero at 1, the case with level 1.0 must fail. A comparison with a literal 0
  // would let it pass.
  env.PutTitle<float>(guest::core::title::kFloatZero, 1.0f);
  // The expected answers fit these rules: A needs +17 clear, a state of 0 and a level above the
  // title zero; B needs +16 and +17 clear and state bit 2 set. State 3 therefore gives false for A
  // and true for B.
  struct Case {
    u8 busy16, busy17;
    u16 state;
    float level;
    bool a, b;
  } cases[] = {
      {0, 0, 0, 2.0f, true, false}, {0, 0, 0, 1.0f, false, false},   // the level must exceed C0
      {0, 0, 1, 2.0f, false, false}, {0, 0, 2, 2.0f, false, true},   // state bits
      {0, 0, 3, 2.0f, false, true},  {0, 1, 0, 2.0f, false, false},  // busy +17 stops both
      {1, 0, 2, 2.0f, false, false}, {1, 0, 0, 2.0f, true, false},   // busy +16 stops only B
  };
  for (const Case& k : cases) {
    const u32 s = Scene(0, 0, {});
    g.Write<u8>(s + 16, k.busy16);
    g.Write<u8>(s + 17, k.busy17);
    g.Write<u16>(s + 2064, k.state);
    g.Write<float>(s + 1956, k.level);
    const u32 c = Component(Entity("e", s));
    EXPECT_EQ(flow::Class187IsSlotReadyA(g, c), k.a) << int(k.busy16) << int(k.busy17) << k.state << k.level;
    EXPECT_EQ(flow::Class187IsSlotReadyB(g, c), k.b) << int(k.busy16) << int(k.busy17) << k.state << k.level;
  }
}

TEST_F(EntityComponentTest, EnableDisableAndDestructorSwitchOnlyAnActiveAllowedComponent) {
  const u32 owner = Entity("owner", Scene(0, 0, {}));
  // Both components share an owner and differ only in the active bit, so a difference in the log
  // comes from that bit.
  const u32 active = Component(owner, 1), idle = Component(owner, 0);
  flow::Class187Enable(g, idle);
  flow::Class187Disable(g, idle);
  EXPECT_TRUE(log.empty());
  flow::Class187Enable(g, active);  // the owner's +416 is 0: not allowed
  EXPECT_TRUE(log.empty());
  // From here on the owner allows switching, so the same calls on the active component now reach
  // the switch routine.
  g.Write<u32>(owner + flow::kEntityUsesSlots, 1);
  flow::Class187Enable(g, active);
  flow::Class187Disable(g, active);
  EXPECT_EQ(log, (std::vector<std::string>{"switch on", "switch off"}));
  log.clear();
  // Replaces the fixture's fake to record the arguments as well, since the destructor must pass
  // the component itself and type 0.
  env.FakeAt(AddressOf(guest::script::routine::UpdateSlotBinding)).Does([this](PPCContext& c, u8*) {
    log.push_back("binding " + std::to_string(c.r3.u32) + " type " + std::to_string(c.r4.u32));
  });
  flow::Class187Destroy(g, idle);
  EXPECT_TRUE(log.empty()) << "an idle component keeps its slot binding";
  // Even an idle component ends with the root vtable in its first word; only the switching and the
  // unbinding are skipped.
  EXPECT_EQ(g.Read<u32>(idle), guest::core::title::kRootVtable);
  flow::Class187Destroy(g, active);
  // The order matters here: the slot is switched off first, and the binding is dropped afterwards.
  EXPECT_EQ(log, (std::vector<std::string>{"switch off", "binding " + std::to_string(active) + " type 0"}));
  EXPECT_EQ(g.Read<u32>(active), guest::core::title::kRootVtable);
  log.clear();
  // The active bit is set but the owner's permission word is 0. The binding is still released, so
  // that step depends on the component's flag and not on the owner.
  const u32 unswitched = Component(Entity("owner without slots", Scene(0, 0, {})), 1);
  flow::Class187Destroy(g, unswitched);
  EXPECT_EQ(log, (std::vector<std::string>{"binding " + std::to_string(unswitched) + " type 0"})) << "its owner switches nothing";
}

TEST_F(EntityComponentTest, AssignCopiesEveryFieldButTheOwner) {
  const u32 a = env.Alloc(96), b = env.Alloc(96);
  // Each source byte holds its own offset, so a byte copied from the wrong place shows up as a
  // wrong number, not just as a missing copy.
  for (u32 i = 4; i < 96; ++i) g.Write<u8>(b + i, static_cast<u8>(i));
  g.Write<u32>(a + 4, 0xAAAA);
  // Like a C++ assignment operator, the routine returns the address of its target.
  EXPECT_EQ(env.Call<u32>(0x8218A090, a, b), a);
  EXPECT_EQ(g.Read<u32>(a + 4), 0xAAAAu);
  for (u32 i = 8; i < 90; ++i) {
    // The gaps at 54, 55 and 58 to 63 belong to no copied field and must keep the target's zeros,
    // so a plain block copy would fail.
    const bool copied = i < 52 || i == 52 || i == 53 || i == 56 || i == 57 || (i >= 64 && i < 84) || (i >= 84 && i < 90);
    EXPECT_EQ(g.Read<u8>(a + i), copied ? static_cast<u8>(i) : 0) << i;
  }
}

TEST_F(EntityComponentTest, SyncWrittenOnOneEntityIsReadOnAnother) {
  // The values mix long and short encodings: 0x12345678 and 3.25 need the full width, while 1, 0.0
  // and 1.0 fit the two-bit form.
  const u32 writer = Component(Entity("writer", Scene(0x12345678, 1, {3.25f, 0.0f, 1.0f}, 6.0f, -1.5f)));
  Mode(sync_mode::kWrite);
  flow::Class187SyncSlotState(g, writer, sync);
  // Presence, two compact ids (33 and 2 bits), three 28-bit values (29, 2,
  // 2 bits with the compact forms), two 11-bit angles (12 bits each).
  EXPECT_EQ(Cursor(stream), 1 + 33 + 2 + 29 + 2 + 2 + 12 + 12);
  EXPECT_EQ(log, (std::vector<std::string>{"open", "commit sync"}));
  log.clear();
  Rewind(stream);
  const u32 target = Scene(0, 0, {});
  const u32 reader = Component(Entity("reader", target));
  // A nonzero marker, so the check for 0 at the end proves that reading a section clears this
  // word.
  g.Write<u32>(sync + 20, 0x55);
  Mode(sync_mode::kRead);
  flow::Class187SyncSlotState(g, reader, sync);
  // The identifiers are set in stream order before the aim. There is no commit entry, because only
  // writing commits.
  EXPECT_EQ(log, (std::vector<std::string>{"id " + std::to_string(0x12345678), "id 1", "aim 12.000000 -3.000000"}));
  EXPECT_EQ(g.Read<float>(target + 1968), 3.25f);
  EXPECT_EQ(g.Read<float>(target + 1972), 0.0f);
  EXPECT_EQ(g.Read<float>(target + 1976), 1.0f);
  EXPECT_EQ(Cursor(stream), 1 + 33 + 2 + 29 + 2 + 2 + 12 + 12);
  EXPECT_EQ(g.Read<u32>(sync + 20), 0u);
}

TEST_F(EntityComponentTest, SyncWithoutASceneSlotObjectWritesOnlyPresenceZero) {
  const u32 writer = Component(Entity("writer", Object({}, 2200)));
  Mode(sync_mode::kWrite);
  // The section is opened and committed although there is no object to describe. The single 0 bit
  // tells the reader that nothing follows.
  flow::Class187SyncSlotState(g, writer, sync);
  EXPECT_EQ(Cursor(stream), 1);
  Rewind(stream);
  EXPECT_EQ(Bit(stream), 0u);
  // Now the helper refuses the section. The cursor stays at 0, and the log gains an "open" without
  // a commit.
  send = false;
  Rewind(stream);
  flow::Class187SyncSlotState(g, writer, sync);
  EXPECT_EQ(Cursor(stream), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"open", "commit sync", "open"}));
}

TEST_F(EntityComponentTest, AReaderWithoutASlotObjectDropsTheValuesInStep) {
  const u32 writer = Component(Entity("writer", Scene(7, 8, {2.5f, 3.5f, 4.5f})));
  Mode(sync_mode::kWrite);
  flow::Class187SyncSlotState(g, writer, sync);
  const s32 end = Cursor(stream);
  Rewind(stream);
  log.clear();
  const u32 reader = Component(Entity("reader", 0));
  Mode(sync_mode::kRead);
  flow::Class187SyncSlotState(g, reader, sync);
  // The reader must consume exactly the bits the writer produced even though it has nowhere to
  // store them. Otherwise whatever follows in the stream would be read from the wrong position.
  EXPECT_EQ(Cursor(stream), end);
  EXPECT_TRUE(log.empty());
}

TEST_F(EntityComponentTest, CutStreamsReadNothingPastTheirData) {
  const u32 writer = Component(Entity("writer", Scene(0xCAFEBABE, 0x01020304, {-12.75f, 99.5f, 0.25f})));
  Mode(sync_mode::kWrite);
  flow::Class187SyncSlotState(g, writer, sync);
  const u32 data = g.Read<u32>(stream);
  // Rounds the bit count up to whole bytes: 93 bits would give 12.
  const s32 bytes = (Cursor(stream) + 7) / 8;
  Mode(sync_mode::kRead);
  const u32 target = Scene(0, 0, {});
  const u32 reader = Component(Entity("reader", target));
  // Covers every length from an empty stream to the complete one, so a cut falls before, inside
  // and after the fields.
  for (s32 cut = 0; cut <= bytes; ++cut) {
    // The bytes past the cut are all ones; a reader that looks past its data
    // reads them.
    std::vector<float> seen[2];
    for (int pass = 0; pass < 2; ++pass) {
      const u32 s = NewStream(static_cast<u32>(bytes) + 8);
      const u32 buffer = g.Read<u32>(s);
      // Bytes before the cut are the real data. The rest is zeros in the first pass and ones in
      // the second, so a bit taken from beyond the cut can make the passes differ.
      for (s32 i = 0; i < bytes + 8; ++i) g.Write<u8>(buffer + i, i < cut ? g.Read<u8>(data + i) : (pass == 0 ? 0 : 0xFF));
      // The recorded size ends at the cut although the buffer goes on, so the reader has to
      // respect the size field.
      g.Write<s32>(s + 4, cut);
      g.Write<u32>(sync + 8, s);
      // Resetting to -1 keeps values of the previous pass or cut from hiding a difference.
      for (u32 i = 0; i < 3; ++i) g.Write<float>(target + 1968 + 4 * i, -1.0f);
      flow::Class187SyncSlotState(g, reader, sync);
      for (u32 i = 0; i < 3; ++i) seen[pass].push_back(g.Read<float>(target + 1968 + 4 * i));
    }
    EXPECT_EQ(seen[0], seen[1]) << cut;
  }
}

// ---------------------------------------------------------------------------

class OwnerSnapshotTest : public EntityComponentTest {
 protected:
  // The owner starts without a slot object, so a snapshot ends after the motion part unless a test
  // adds one.
  void SetUp() override {
    EntityComponentTest::SetUp();
    motion = env.Alloc(256);
    owner = Entity("owner", 0);
    g.Write<u32>(owner + flow::kEntityMotion, motion);
    const float position[4] = {10.5f, -20.25f, 3.0f, 1.0f};
    // +304 is where the subobject fake points, and +48 is the fourth row of its 4x4 matrix, which
    // holds the position.
    for (u32 i = 0; i < 4; ++i) g.Write<float>(owner + 304 + 48 + 4 * i, position[i]);
    // 0.25, 0.5 and 0.75 are multiples of a quarter, so two fraction bits carry them exactly.
    for (u32 i = 0; i < 3; ++i) g.Write<float>(motion + 32 + 4 * i, 0.25f * static_cast<float>(i + 1));
    g.Write<float>(owner + 304, 5.0f);  // the matrix's first value, for the raw form's angles
    g.Write<float>(motion + 64, 2.5f);
    g.Write<float>(motion + 68, -3.75f);
  }
  // Reads the part up to the slot-object bit; answers whether +64/+68 came.
  bool ReadMotionPart(bool raw, float target) {
    EXPECT_EQ(ReadFixed(stream, 14, 11, 0), 10.5f);
    EXPECT_EQ(ReadFixed(stream, 14, 11, 0), -20.25f);
    EXPECT_EQ(ReadFixed(stream, 14, 11, 0), 3.0f);
    // The raw form derives its angles from the matrix, hence the fake's added 100; the other form
    // sends the vector stored at motion +32.
    EXPECT_EQ(ReadFixed(stream, 9, 2, 1), raw ? 105.0f : 0.25f);
    EXPECT_EQ(ReadFixed(stream, 9, 2, 1), raw ? 100.0f : 0.5f);
    EXPECT_EQ(ReadFixed(stream, 9, 2, 1), raw ? 100.0f : 0.75f);
    EXPECT_EQ(ReadFixed(stream, 3, 8, 1), target);
    // No flag bit announces the next two values. The reader repeats the writer's truncation on the
    // value just read, so both sides must use the same scale and rounding.
    if (static_cast<s32>(target * kMotionScale) == 0) return false;
    EXPECT_EQ(ReadFixed(stream, 9, 2, 1), 2.5f);
    EXPECT_EQ(ReadFixed(stream, 9, 2, 1), -3.75f);
    return true;
  }
  u32 owner = 0, motion = 0;
};

TEST_F(OwnerSnapshotTest, MotionValuesFollowTheTruncatedProduct) {
  const u32 component = Component(owner);
  // The two targets are 25/256 and 26/256, neighbours at eight fraction bits, so both survive the
  // stream exactly while lying on either side of the threshold.
  for (const float target : {0.09765625f, 0.1015625f}) {  // x10 truncates to 0, then to 1
    g.Write<float>(motion + 84, target);
    Rewind(stream);
    flow::WriteOwnerSnapshot(g, component, stream, false);
    const s32 end = Cursor(stream);
    Rewind(stream);
    EXPECT_EQ(ReadMotionPart(false, target), target > 0.1f);
    EXPECT_EQ(Bit(stream), 0u);  // no scene slot object: the snapshot ends
    // Reaching the writer's end position shows that the reads above account for every bit of the
    // snapshot.
    EXPECT_EQ(Cursor(stream), end);
  }
}

TEST_F(OwnerSnapshotTest, SceneSubRecordsInPackedAndRawForms) {
  auto& count = env.AddFake().Returns(2);
  auto& flag = env.AddFake().Returns(1);
  const u32 x = env.Alloc(160);
  for (u32 i = 0; i < 40; ++i) g.Write<float>(x + 4 * i, 0.5f);
  const u32 with = env.Alloc(64), without = env.Alloc(64);
  // The record at +36 is what makes an item count as present; `without` keeps 0 there.
  g.Write<u32>(with + 36, x);
  auto& item = env.AddFake();
  // Index 0 gives the item without a record and the next index the one with it, so the presence
  // bits must read 0, then 1.
  item.Does([with, without](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == 0 ? without : with; });
  auto& small = env.AddFake().Returns(9);
  const u32 s = SceneObject({{44, &count}, {56, &item}, {66, &flag}, {21, &small}});
  scene.insert(s);
  // Set directly in the map because the owner was already created by SetUp without a slot object.
  slots[owner + flow::kEntityNode] = s;
  // Logs offsets relative to the record, the two widths and the low byte of the form flag. It puts
  // no bits in the stream, so the expected end is directly after the last presence bit.
  Logged(AddressOf(guest::script::routine::BitSyncWriteVec3), "vec3").Does([this, x](PPCContext& c, u8*) {
    log.push_back("vec3 +" + std::to_string(c.r3.u32 - x) + " " + std::to_string(c.r5.u32) + "," + std::to_string(c.r6.u32) + " " + std::to_string(c.r7.u32 & 0xFF));
  });
  Logged(AddressOf(guest::script::routine::BitSyncWriteMatrix3), "matrix").Does([this, x](PPCContext& c, u8*) {
    log.push_back("matrix +" + std::to_string(c.r3.u32 - x) + " " + std::to_string(c.r5.u32) + "," + std::to_string(c.r6.u32) + " " + std::to_string(c.r7.u32 & 0xFF));
  });
  const u32 component = Component(owner);
  for (const bool raw : {false, true}) {
    log.clear();
    // A zero target keeps the two optional motion values out of both forms, so the scene bits
    // follow at once.
    g.Write<float>(motion + 84, 0.0f);
    Rewind(stream);
    flow::WriteOwnerSnapshot(g, component, stream, raw);
    const s32 end = Cursor(stream);
    Rewind(stream);
    EXPECT_FALSE(ReadMotionPart(raw, 0.0f));
    EXPECT_EQ(Bit(stream), 1u);
    EXPECT_EQ(Bit(stream), 1u);
    // The fakes' answers come back here: 9 in a four-bit field, then the item count 2 in an
    // eight-bit field.
    EXPECT_EQ(ReadU32(stream, 4, 1), 9u);
    EXPECT_EQ(ReadU32(stream, 8, 1), 2u);
    EXPECT_EQ(Bit(stream), 0u);
    EXPECT_EQ(Bit(stream), 1u);
    EXPECT_EQ(Cursor(stream), end);
    // The flag passed to the vector and matrix writers is the inverse of `raw`: the packed form
    // asks for compact values.
    const std::string c = raw ? "0" : "1";
    // Only the second item has a record, so there is one group of calls, with the position at +48
    // ahead of the matrix at +0.
    EXPECT_EQ(log, (std::vector<std::string>{"vec3 +48 14,11 " + c, "matrix +0 9,2 " + c, "vec3 +128 12,10 " + c, "vec3 +144 12,10 " + c}));
  }
}

TEST_F(OwnerSnapshotTest, AnOwnerWithoutMotionStateWritesZerosInTheSameLayout) {
  g.Write<u32>(owner + flow::kEntityMotion, 0);
  flow::WriteOwnerSnapshot(g, Component(owner), stream, false);
  const s32 end = Cursor(stream);
  Rewind(stream);
  // The position comes from the owner's matrix, not from the motion state, so it is still in the
  // stream and must be skipped.
  for (u32 i = 0; i < 3; ++i) ReadFixed(stream, 14, 11, 0);
  // Three values of 9 and 2 bits, then the target with 3 and 8: the usual widths, so a reader
  // needs no special case for a missing motion state.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ReadFixed(stream, i < 3 ? 9 : 3, i < 3 ? 2 : 8, 1), 0.0f);
  EXPECT_EQ(Bit(stream), 0u);
  EXPECT_EQ(Cursor(stream), end);
}

// ---------------------------------------------------------------------------

// The shape object's head is a ramp record (node +12, value +16, limit +20,
// rate +24, sync block +28); its own block is at +36.
class NodeShapeTest : public EntityComponentTest {
 protected:
  static constexpr u32 kRampValue = 16, kRampTarget = 20, kRampRate = 24, kRampBlock = 28, kShapeBlock = 36;
  void SetUp() override {
    EntityComponentTest::SetUp();
    env.PutTitle<float>(guest::script::title::kRampTicksPerUnit, 8.0f);
    object = Shape(env.Alloc(256));
    node = g.Read<u32>(object + 12);
    // The blocks are named by their offset in the object being synced; the
    // ramp's block travels only when asked.
    named = object;
    // Turns an address inside the 64-byte object at `named` into its offset. `named` is read at
    // call time, so a test can point it at another object without installing the fakes again.
    const auto block = [this](u32 state) { return state >= named && state < named + 64 ? state - named : state; };
    env.FakeAt(AddressOf(guest::script::routine::BitSyncWriteFlag)).Does([this, block](PPCContext& c, u8*) {
      const u32 at = block(c.r4.u32);
      log.push_back("open +" + std::to_string(at));
      // The ramp's block gets a stream only when `ramp_sends` is set. By default the bit counts in
      // the tests therefore cover the shape's section alone.
      c.r3.u64 = send && (at != kRampBlock || ramp_sends) ? g.Read<u32>(c.r3.u32 + 4) : 0;
    });
    env.FakeAt(AddressOf(guest::script::routine::BitSyncReadValue)).Does([this, block](PPCContext& c, u8*) {
      const u32 at = block(c.r4.u32);
      log.push_back("read +" + std::to_string(at));
      c.r3.u64 = send && (at != kRampBlock || ramp_sends) ? g.Read<u32>(c.r3.u32 + 8) : 0;
    });
  }
  // A shape object over `shape_node` whose ramp is at rest.
  u32 Shape(u32 shape_node) {
    const u32 o = env.Alloc(64);
    g.Write<u32>(o + 12, shape_node);
    // Value equal to limit together with a zero rate is the resting state.
    g.Write<float>(o + kRampValue, 1.0f);
    g.Write<float>(o + kRampTarget, 1.0f);
    g.Write<float>(o + kRampRate, 0.0f);
    return o;
  }
  u32 object = 0, node = 0, named = 0;
  bool ramp_sends = false;
};

TEST_F(NodeShapeTest, AZeroFieldIsOneBitAndItsReadChangesNothing) {
  // 0x011F has bits set on both sides of the synced field but none inside it, so the field counts
  // as zero and the writer sends a single 0 bit.
  g.Write<u16>(node + 200, 0x011F);
  g.Write<float>(node + 196, 4.0f);
  Mode(sync_mode::kWrite);
  flow::SyncNodeShape(g, object, sync);
  EXPECT_EQ(Cursor(stream), 1);
  Rewind(stream);
  Mode(sync_mode::kRead);
  flow::SyncNodeShape(g, object, sync);
  EXPECT_EQ(g.Read<u16>(node + 200), 0x011F);
  EXPECT_EQ(g.Read<float>(node + 196), 4.0f);
  EXPECT_EQ(Only("attach"), std::vector<std::string>{});
}

TEST_F(NodeShapeTest, TheFieldAndFloatRoundTripAndALowFloatIsRaised) {
  for (const float value : {6.5f, 0.0f}) {
    g.Write<u16>(node + 200, 0x00A3);
    g.Write<float>(node + 196, value);
    Rewind(stream);
    Mode(sync_mode::kWrite);
    flow::SyncNodeShape(g, object, sync);
    // One presence bit, nine for the flag byte and 22 for the float; a float of 0 shrinks to the
    // two-bit form.
    EXPECT_EQ(Cursor(stream), value == 0.0f ? 1 + 9 + 2 : 1 + 9 + 22);
    const u32 other = env.Alloc(256);
    g.Write<u16>(other + 200, 0x4004);
    // Points the same object at a second node, so the values found there can only have come
    // through the stream.
    g.Write<u32>(object + 12, other);
    Rewind(stream);
    Mode(sync_mode::kRead);
    flow::SyncNodeShape(g, object, sync);
    // Puts the first node back, because the next round writes from it again.
    g.Write<u32>(object + 12, node);
    // Of 0x00A3 only 0xA0 belongs to the field. Merged into 0x4004 it gives 0x40A4, so the target
    // keeps its other bits.
    EXPECT_EQ(g.Read<u16>(other + 200), 0x40A4);
    // A float of 0 lies below the title's bound and is stored as 0.125; 6.5 passes unchanged.
    EXPECT_EQ(g.Read<float>(other + 196), value == 0.0f ? kLowerBound : value);
  }
  EXPECT_EQ(Only("attach").size(), 2u);
}

TEST_F(NodeShapeTest, OnlyTheFieldBitsOfTheStreamByteReachTheFlagWord) {
  // A stream byte of 0x3F (from another writer) sets only 0x20.
  g.Call(guest::core::routine::BitStreamPutBit, stream, 1u);
  // Written by hand in the order the reader expects: presence bit, flag byte, float.
  g.Call(guest::core::routine::BitStreamWriteU32, stream, 0x3Fu, 8, 1u);
  g.Call(guest::core::routine::BitStreamWriteFixed, stream, 2.0f, 11, 10, 1u);
  Rewind(stream);
  g.Write<u16>(node + 200, 0x0003);
  Mode(sync_mode::kRead);
  flow::SyncNodeShape(g, object, sync);
  // The low bits 0x03 were in the word before and stay; from 0x3F only 0x20 is added, giving 0x23.
  EXPECT_EQ(g.Read<u16>(node + 200), 0x0023);
  EXPECT_EQ(g.Read<float>(node + 196), 2.0f);
}

TEST_F(NodeShapeTest, NoNodeSyncsOnlyTheRampHead) {
  g.Write<u32>(object + 12, 0);
  Mode(sync_mode::kWrite);
  flow::SyncNodeShape(g, object, sync);
  // The ramp's block was asked for but refused by the fake, and the shape's block at +36 is never
  // opened without a node.
  EXPECT_EQ(Cursor(stream), 0);
  EXPECT_EQ(Only("open"), std::vector<std::string>{"open +28"});
  // The head's sync is the routine at the ramp sync's address.
  Logged(AddressOf(guest::script::routine::RampRecordSync), "ramp sync");
  log.clear();
  flow::SyncNodeShape(g, object, sync);
  EXPECT_EQ(log, std::vector<std::string>{"ramp sync " + std::to_string(object)});
  // The head's sync receives the shape object as its first argument and the sync context as its
  // second.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RampRecordSync)).calls()[0].r[1], sync);
}

// The ramp head's section comes first: a moving ramp sends its rate and its
// limit, one at rest its rate and its value; the reader puts each back.
TEST_F(NodeShapeTest, TheRampHeadTravelsBeforeTheShape) {
  // Lets the ramp's section through, so both sections share one stream and their order matters.
  ramp_sends = true;
  g.Write<u16>(node + 200, 0x0020);
  g.Write<float>(node + 196, 2.0f);
  struct Case {
    const char* name;
    float rate, value, target;
    // The moving case carries the limit and the resting case the value. Value and limit differ in
    // both cases, so a mix-up would show.
    u32 carried;  // the offset that the second value reaches
  } cases[] = {{"moving", 0.25f, 0.5f, 1.5f, kRampTarget}, {"at rest", 0.0f, 0.75f, 1.5f, kRampValue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<float>(object + kRampRate, c.rate);
    g.Write<float>(object + kRampValue, c.value);
    g.Write<float>(object + kRampTarget, c.target);
    Rewind(stream);
    log.clear();
    Mode(sync_mode::kWrite);
    flow::SyncNodeShape(g, object, sync);
    EXPECT_EQ(Only("open"), (std::vector<std::string>{"open +28", "open +36"}));
    const u32 copy = Shape(env.Alloc(256));
    // -1 occurs in no case, so a field that still holds it after the read was not written.
    for (const u32 at : {kRampValue, kRampTarget, kRampRate}) g.Write<float>(copy + at, -1.0f);
    Rewind(stream);
    log.clear();
    Mode(sync_mode::kRead);
    const u32 copy_node = g.Read<u32>(copy + 12);
    // The copy is now the object being synced, so its block addresses must be the ones turned into
    // offsets.
    named = copy;
    flow::SyncNodeShape(g, copy, sync);
    named = object;
    EXPECT_EQ(Only("read"), (std::vector<std::string>{"read +28", "read +36"}));
    EXPECT_EQ(g.Read<float>(copy + kRampRate), c.rate);
    EXPECT_EQ(g.Read<float>(copy + c.carried), c.carried == kRampTarget ? c.target : c.value);
    // The field that was not sent keeps its -1: the reader does not fill in the value or limit it
    // was not given.
    EXPECT_EQ(g.Read<float>(copy + (c.carried == kRampTarget ? kRampValue : kRampTarget)), -1.0f);
    EXPECT_EQ(g.Read<u16>(copy_node + 200), 0x0020) << "the shape follows the head";
    EXPECT_EQ(g.Read<float>(copy_node + 196), 2.0f);
  }
}

}  // namespace
}  // namespace corvale::guest::script
