// Cube probes: one face per call, the ring slot filled after face 5, probes
// in state 6 or without a live object skipped, a full slot stopping all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

inline constexpr u32 kStep = 0x82155F18;
inline constexpr u32 kTable = 0x824BA5C8, kRing = 0x82451DA4;

// Table entries are 112 bytes apart. The tests use the probe's handle at +64, the count of faces
// rendered at +76 and the state at +80.
u32 Entry(u32 i) { return kTable + 112 * i; }
// Four slots of 48 bytes start at +36 and end at 36 + 4 * 48 = 228, which is where the index of
// the current slot is kept. A slot's first word is nonzero while it is full.
u32 Slot(u32 i) { return kRing + 36 + 48 * i; }

// Each faked render call adds one line with the probe's x, the face and the slot's word, so added
// shows which probe was served, for which face and into which slot.
class CubeProbeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    for (u32 at : {0x822622E8u, 0x820EB138u, 0x82125BE8u}) env.FakeAt(at);
    env.FakeAt(0x820E9480).Does([this](PPCContext& c, u8*) { EXPECT_EQ(c.r4.u32, source); });
    env.FakeAt(0x820E07C0).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The face vector adds 0.5 to every lane, so a probe at x = 2 is logged as 2.500000.
      for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r5.u32 + 4 * l, 0.5f);
      EXPECT_EQ(c.r6.u32, 128u);
    });
    env.FakeAt(0x8210E5E8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      translation = guest.Read<float>(c.r4.u32 + 48);
    });
    env.FakeAt(0x82150E70).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, frame_record);
      EXPECT_EQ(guest.Read<u32>(c.r4.u32 + 808), 0x808u);
      // The object must have been found through the handle 0x00010007 that Probe stores at object
      // + 116.
      EXPECT_EQ(guest.Read<u32>(c.r4.u32 + 612), linked);
      EXPECT_EQ(guest.Read<u32>(c.r5.u32 + 8), 128u);
      EXPECT_EQ((std::vector<u32>{c.r6.u32 - c.r4.u32, c.r7.u32 - c.r4.u32, c.r8.u32, c.r9.u32, c.r10.u32}),
                (std::vector<u32>{128, 288, 1, 1, 2}));
      added.push_back(std::to_string(translation) + " face " + std::to_string(guest.Read<u32>(c.r1.u32 + 92)) +
                      " word " + std::to_string(guest.Read<u32>(c.r1.u32 + 84)));
    });
    source = env.Alloc(992);
    g.Write<u32>(source + 808, 0x808);
    frame_record = env.Alloc(64);
    linked = env.Alloc(96);
    g.Write<u32>(linked + 68, 0x00010007);
    g.Write<u32>(0x82420300 + 4 * 7, linked);
    // The slots carry different words, 0xA0 to 0xA3, so the logged number names the slot: 160 is
    // slot 0 and 163 is slot 3.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(Slot(i) + 12, 0xA0 + i);
  }
  // A probe object at x = position in table entry i.
  void Probe(u32 i, float position, u32 state = 0) {
    // Entry i uses table slot 10 + i, clear of the linked object in slot 7. For entry 1 the handle
    // is 0x0002000B.
    const u32 object = env.Alloc(128), handle = 0x00020000 | (10 + i);
    g.Write<u32>(object + 68, handle);
    g.Write<float>(object + 96, position);
    g.Write<u32>(object + 116, 0x00010007);
    g.Write<u32>(0x82420300 + 4 * (10 + i), object);
    g.Write<u32>(Entry(i) + 64, handle);
    g.Write<u32>(Entry(i) + 80, state);
  }
  // Lines of earlier calls are dropped first, so the result covers just these n steps.
  std::vector<std::string> Steps(u32 n) {
    added.clear();
    for (u32 k = 0; k < n; ++k) env.Call(kStep, frame_record, source);
    return added;
  }
  std::vector<std::string> added;
  u32 source = 0, frame_record = 0, linked = 0;
  float translation = 0;
};

TEST_F(CubeProbeTest, OneFacePerCallAndTheProbeIsQueuedAfterItsSixth) {
  Probe(1, 2.0f);
  Probe(3, 4.0f);
  g.Write<u32>(Entry(2) + 64, 0x00050002);  // a stale probe handle is skipped
  // Starting at the last slot lets one finished probe also test the wrap of the index.
  g.Write<u32>(kRing + 228, 3);
  std::vector<std::string> want;
  for (u32 f = 0; f < 6; ++f) want.push_back("2.500000 face " + std::to_string(f) + " word 163");
  EXPECT_EQ(Steps(6), want);
  EXPECT_EQ(g.Read<s32>(Entry(1) + 76), 6);
  // The filled slot holds 1 as its full mark, then 3, then the address of the table entry that was
  // finished.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(Slot(3)), g.Read<u32>(Slot(3) + 4), g.Read<u32>(Slot(3) + 8)}),
            (std::vector<u32>{1, 3, Entry(1)}));
  EXPECT_EQ(g.Read<u32>(kRing + 228), 0u) << "the ring index wraps from 3 to 0";
  EXPECT_EQ(Steps(1), (std::vector<std::string>{"4.500000 face 0 word 160"})) << "the next probe's turn";
  EXPECT_EQ(g.Read<s32>(Entry(3) + 76), 1);
}

// Three reasons to render nothing are checked in turn: a probe in state 6, a full current slot and
// a face count that has reached 6.
TEST_F(CubeProbeTest, StateSixAndAFullSlotStopRendering) {
  Probe(0, 1.0f, 6);
  Probe(1, 2.0f);
  EXPECT_EQ(Steps(1), (std::vector<std::string>{"2.500000 face 0 word 160"})) << "state 6 skipped";
  EXPECT_EQ(g.Read<s32>(Entry(0) + 76), 0);
  // Probe 1 still has five faces to go, so the full slot alone must stop it, and its count has to
  // stay at 1.
  g.Write<u32>(Slot(0), 1);
  EXPECT_TRUE(Steps(3).empty()) << "a full current slot";
  EXPECT_EQ(g.Read<s32>(Entry(1) + 76), 1);
  g.Write<u32>(Slot(0), 0);
  // With the slot empty again, a face count of 6 is what holds probe 1 back.
  g.Write<u32>(Entry(1) + 76, 6);
  EXPECT_TRUE(Steps(1).empty()) << "every probe done";
}

}  // namespace
}  // namespace corvale::guest::render
