// The game session class: its activation order and its state
// sync through the core's real bit streams between two synthetic sessions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/flow/session.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace ca = core::address;
using Log = std::vector<std::string>;
using guest::testing::FakeFunction;

// Runs a session's activation and state sync as guest routines and checks the calls they make, the
// bits they write and the memory they leave. The fixture fakes the routines around them and logs
// their order, while the bit stream works for real. A test typically builds two sessions, syncs
// one out and syncs the other in from the same stream, because Sync rewinds the cursor and keeps
// the bytes. Offsets, Bytes and Ring then read the outcome back from guest memory.
constexpr u32 kStreamBytes = 512;
// The child lookup must receive exactly this word in r4, which shows that the sync searches by the
// type its getter answered.
constexpr u32 kClass121 = 0x40121000;

class GameSessionTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    testing::PutSyncTitleData(env);
    buffer = env.Alloc(kStreamBytes);
    stream = env.Alloc(sizeof(core::BitStream));
    sync = env.Alloc(sizeof(BitSyncContext));
    testing::ResetStream(g, stream, buffer, kStreamBytes);
    Logged(AddressOf(guest::script::routine::SyncSessionObjects), "objects");
    Logged(AddressOf(guest::script::routine::StoreChildState), "store");
    Logged(AddressOf(guest::script::routine::ApplyChildState), "apply");
    env.FakeAt(AddressOf(guest::script::routine::Class121GetType)).Returns(kClass121);
    // r3 brings the session and takes the answer back. A session with no entry in holders answers
    // 0, which means it has no ring.
    env.FakeAt(AddressOf(guest::core::routine::FindChildForType)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, kClass121);
      c.r3.u64 = holders.count(c.r3.u32) ? holders[c.r3.u32] : 0;
    });
  }
  // A session whose offset array and child-state buffer (a counted block of
  // `capacity` bytes with `used` of them in use) are given.
  u32 NewSession(const std::string& name, const std::vector<u32>& offsets, u32 capacity, u32 used,
                 const std::vector<float>& ring) {
    const u32 session = Object({}, 6440);
    names[session] = name;
    g.Write<u32>(session + offsetof(flow::Session, offsets), Counted(offsets));
    // The capacity sits in the word before the data, so the block is four bytes longer than its
    // capacity and the session points at block + 4.
    const u32 block = env.Alloc(capacity + 4);
    g.Write<u32>(block, capacity);
    for (u32 i = 0; i < capacity; ++i) g.Write<u8>(block + 4 + i, static_cast<u8>(0xA0 + i));
    g.Write<u32>(session + offsetof(flow::Session, state_buffer), block + 4);
    g.Write<u32>(session + offsetof(flow::Session, state_used), used);
    // An empty list makes no holder at all, rather than a holder without nodes.
    if (!ring.empty()) {
      const u32 holder = env.Alloc(64);
      std::vector<u32> nodes;
      for (float v : ring) {
        nodes.push_back(env.Alloc(128));
        g.Write<float>(nodes.back() + 88, v);
      }
      // The modulo closes the circle: of three nodes, the last links to index 3 % 3 = 0. A lone
      // node links to itself.
      for (size_t i = 0; i < nodes.size(); ++i) g.Write<u32>(nodes[i] + 72, nodes[(i + 1) % nodes.size()]);
      g.Write<u32>(holder + 12, nodes.front());
      holders[session] = holder;
      rings[session] = nodes;
    }
    return session;
  }
  // Fills the two adjacent child words, four bytes apart, so the sync has children to store or
  // apply.
  void AddChildren(u32 session, const std::string& name) {
    for (u32 i = 0; i < 2; ++i) {
      const u32 child = Object({}, 256);
      names[child] = name + ".child" + std::to_string(i);
      g.Write<u32>(session + offsetof(flow::Session, children) + 4 * i, child);
    }
  }
  // Makes one pass from bit 0. The word at stream + 8 is the bit cursor; only it is rewound, so a
  // reader consumes what the writer before it left in the buffer.
  void Sync(u32 session, u32 mode) {
    testing::ResetContext(g, sync, stream, mode);
    g.Write<s32>(stream + 8, 0);
    env.Call(AddressOf(guest::script::routine::GameSessionSyncState), session, sync);
  }
  std::vector<s32> Offsets(u32 session) {
    const u32 a = g.Read<u32>(session + offsetof(flow::Session, offsets));
    std::vector<s32> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, a); ++i) out.push_back(g.Read<s32>(a + 4 * i));
    return out;
  }
  std::vector<float> Ring(u32 session) {
    std::vector<float> out;
    for (u32 node : rings[session]) out.push_back(g.Read<float>(node + 88));
    return out;
  }
  std::vector<u8> Bytes(u32 session, u32 n) {
    std::vector<u8> out(n);
    std::memcpy(out.data(), g.Host(g.Read<u32>(session + offsetof(flow::Session, state_buffer))), n);
    return out;
  }
  // Takes 32 bits at the cursor and moves past them, so successive calls walk through the fields.
  // The value comes back through a guest word.
  u32 ReadWord() {
    const u32 out = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, out, 32u, 1u);
    return g.Read<u32>(out);
  }

  u32 buffer = 0, stream = 0, sync = 0;
  std::map<u32, u32> holders;
  std::map<u32, std::vector<u32>> rings;
};

// Activates once with a build that succeeds and once with one that fails.
TEST_F(GameSessionTest, ActivationBindsTheCamerasBuildsAndStartsTheChildren) {
  const u32 context = env.Alloc(98368 + 16);
  Logged(AddressOf(guest::objects::routine::GetGlobalContext), "context", context, 0, 0);
  Logged(AddressOf(guest::script::routine::UpdateCameraStackViewLists), "owner");
  FakeFunction& start = Logged(0, "start");
  for (const bool built : {true, false}) {
    SCOPED_TRACE(built);
    log.clear();
    // Starting from 5 shows that the counter is stepped and not set: 6 during the build, and 5
    // again once it has succeeded.
    g.Write<u32>(context + offsetof(flow::GlobalContext, nesting), 5);
    const u32 session = Object({}, 6440);
    // Naming this value lets the log show what the camera routine was handed, as "owner word".
    g.Write<u32>(session + offsetof(flow::Session, key_word), 0x7777);
    names[0x7777] = "word";
    const u32 a = Object({{20, &start}}, 64);
    names[a] = "A";
    const u32 b = Object({{20, &start}}, 64);
    names[b] = "B";
    g.Write<u32>(session + offsetof(flow::Session, children), a);
    g.Write<u32>(session + offsetof(flow::Session, children) + 4, b);
    // The raised counter has to be checked from inside the build, since after a success it is
    // already back at 5.
    Logged(AddressOf(guest::script::routine::GameSessionBuild), "build").Does([&, session](PPCContext& c, u8*) {
      log.push_back("build");
      EXPECT_EQ(c.r3.u32, session);
      EXPECT_EQ(g.Read<u32>(context + offsetof(flow::GlobalContext, nesting)), 6u) << "raised for the build";
      c.r3.u64 = built ? 1 : 0;
    });
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GameSessionActivate), session), built ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(guest::script::title::kCameraOwnerWord), 0x7777u);
    const Log expected = built ? Log{"context", "owner word", "build", "start A", "start B"}
                               : Log{"context", "owner word", "build"};
    EXPECT_EQ(log, expected);
    // A failed build leaves the counter at 6, and the expected log then holds no start entries.
    EXPECT_EQ(g.Read<u32>(context + offsetof(flow::GlobalContext, nesting)), built ? 5u : 6u);
  }
}

TEST_F(GameSessionTest, StateRoundTripCarriesTheChildStatesAndTheFloatRing) {
  // The offsets cover a plain value, the -1 that names no state, and 0, which must stay distinct
  // from -1 on the stream.
  const u32 writer = NewSession("W", {5, 0xFFFFFFFF, 0}, 64, 10, {1.5f, -2.25f, 100.0f});
  AddChildren(writer, "W");
  // The offsets, used count and ring all differ from the writer's, so a match afterwards must have
  // come through the stream.
  const u32 reader = NewSession("R", {3, 3, 3}, 64, 2, {0.0f, 0.0f, 0.0f});
  AddChildren(reader, "R");
  std::vector<u8> sent = Bytes(writer, 10);

  Sync(writer, sync_mode::kWrite);
  EXPECT_EQ(log, (Log{"objects W", "store W", "store W"}));
  // The log names only the session, so the second call's second argument is what proves that the
  // second child had its turn.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::StoreChildState)).calls()[1].r[1], g.Read<u32>(writer + offsetof(flow::Session, children) + 4));
  // Offsets travel raised by one: -1 as 0.
  g.Write<s32>(stream + 8, 1);
  // The cursor was just set past the presence bit at bit 0. The used-byte count comes next, then
  // the offsets: 5 + 1 = 6, -1 + 1 = 0 and 0 + 1 = 1.
  EXPECT_EQ(ReadWord(), 10u);
  EXPECT_EQ(ReadWord(), 6u);
  EXPECT_EQ(ReadWord(), 0u);
  EXPECT_EQ(ReadWord(), 1u);

  log.clear();
  g.Write<u32>(sync + 20, 0x1234);
  Sync(reader, sync_mode::kRead);
  EXPECT_EQ(log, (Log{"objects R", "apply R", "apply R"}));
  EXPECT_EQ(g.Read<u32>(reader + offsetof(flow::Session, state_used)), 10u);
  EXPECT_EQ(Offsets(reader), (std::vector<s32>{5, -1, 0}));
  EXPECT_EQ(Bytes(reader, 10), sent);
  EXPECT_EQ(Ring(reader), (std::vector<float>{1.5f, -2.25f, 100.0f}));
  EXPECT_EQ(g.Read<u32>(sync + 20), 0u);
}

TEST_F(GameSessionTest, SectionRulesLeaveOnlyTheFloatRing) {
  const u32 writer = NewSession("W", {5}, 64, 10, {4.0f, 8.0f});
  const u32 reader = NewSession("R", {2}, 64, 3, {0.0f, 0.0f});
  // This pair of modes leaves the child-state section out on both sides. They must agree on that,
  // or the reader would take ring bits for child-state fields.
  Sync(writer, sync_mode::kWriteTracked);
  EXPECT_TRUE(Fake(AddressOf(guest::script::routine::StoreChildState)).calls().empty());
  Sync(reader, sync_mode::kReadStamp);
  EXPECT_TRUE(Fake(AddressOf(guest::script::routine::ApplyChildState)).calls().empty());
  EXPECT_EQ(g.Read<u32>(reader + offsetof(flow::Session, state_used)), 3u);
  EXPECT_EQ(Offsets(reader), (std::vector<s32>{2}));
  EXPECT_EQ(Ring(reader), (std::vector<float>{4.0f, 8.0f}));
}

TEST_F(GameSessionTest, AOneNodeRingSendsOneValue) {
  // This node links to itself, so a walk that did not stop on coming back to its first node would
  // write the value again.
  const u32 writer = NewSession("W", {}, 16, 0, {3.25f});
  Sync(writer, sync_mode::kWriteTracked);
  const s32 written = g.Read<s32>(stream + 8);
  // The same value alone, after one presence bit.
  const u32 other = env.Alloc(64);
  const u32 probe = env.Alloc(sizeof(core::BitStream));
  testing::ResetStream(g, probe, other, 64);
  // The expected length is measured with the stream's own writer instead of being stated as a
  // number of bits.
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), probe, 3.25f, 17u, 11u, 1u);
  EXPECT_EQ(written, 1 + g.Read<s32>(probe + 8));
}

TEST_F(GameSessionTest, DamagedCountsAndOffsetsAreRefused) {
  // A used-byte count beyond the reader's buffer ends the section.
  const u32 writer = NewSession("W", {0, 20}, 64, 12, {});
  AddChildren(writer, "W");
  Sync(writer, sync_mode::kWrite);
  // The buffer holds 8 bytes and the stream announces 12, so the section must be dropped before
  // the count, offsets or bytes change.
  const u32 small = NewSession("S", {7, 7}, 8, 4, {});
  AddChildren(small, "S");
  const std::vector<u8> before = Bytes(small, 8);
  g.Write<u32>(sync + 20, 0x1234);
  Sync(small, sync_mode::kRead);
  // The ring section then finds no presence bit past the end.
  EXPECT_EQ(g.Read<s32>(stream + 8), static_cast<s32>(kStreamBytes * 8 + 1));
  EXPECT_EQ(g.Read<u32>(small + offsetof(flow::Session, state_used)), 4u);
  EXPECT_EQ(Offsets(small), (std::vector<s32>{7, 7}));
  EXPECT_EQ(Bytes(small, 8), before);
  EXPECT_TRUE(Fake(AddressOf(guest::script::routine::ApplyChildState)).calls().empty());
  EXPECT_EQ(g.Read<u32>(sync + 20), 0u);
  // An offset outside the used bytes names no state.
  const u32 reader = NewSession("R", {7, 7}, 64, 4, {});
  Sync(reader, sync_mode::kRead);
  EXPECT_EQ(g.Read<u32>(reader + offsetof(flow::Session, state_used)), 12u);
  EXPECT_EQ(Offsets(reader), (std::vector<s32>{0, -1}));
}

TEST_F(GameSessionTest, NeitherModeSyncsNothingOfItsOwn) {
  // The session has offsets, state bytes and a ring, so an untouched cursor means they were
  // skipped and not that there was nothing to send.
  const u32 session = NewSession("W", {1}, 16, 4, {2.0f});
  Sync(session, 0);
  EXPECT_EQ(log, (Log{"objects W"}));
  EXPECT_EQ(g.Read<s32>(stream + 8), 0);
}

}  // namespace
}  // namespace corvale::guest::script
