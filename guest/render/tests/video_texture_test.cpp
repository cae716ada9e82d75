// The video texture's update over a scripted stream and decoder: the first
// call in both modes, the running steps through the decoder's states, the
// end request, negative frame numbers and the stopped bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/platform/routines.h"
#include "guest/render/tests/render_test_fixture.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

// The guest address of the routine under test. It takes the object as its only argument, so every
// scenario is set up by writing guest memory first.
constexpr u32 kUpdate = 0x821065B0;
// Addresses for the fakes. The update reaches them only through the tables written in SetUp, so
// each has to match its slot there.
constexpr u32 kStart = 0x82380500, kSubmit = 0x82380504, kStatus = 0x82380508, kShown = 0x8238050C;

// Builds a texture object, its stream and its decoder in guest memory and records the calls the
// update makes. Tests compare the whole journal, so a missing, extra or reordered call fails.
class VideoTextureTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    object = env.Alloc(900);
    stream = env.Alloc(16);
    decoder = env.Alloc(8);
    const u32 decoder_vtable = env.Alloc(128), object_vtable = env.Alloc(16);
    g.Write<u32>(decoder, decoder_vtable);
    // Table entries are four bytes, so slot 17 lies at byte 68, slot 19 at 76 and slot 23 at 92.
    g.Write<u32>(decoder_vtable + 4 * 17, kStart);
    g.Write<u32>(decoder_vtable + 4 * 19, kSubmit);
    g.Write<u32>(decoder_vtable + 4 * 23, kStatus);
    g.Write<u32>(object, object_vtable);
    g.Write<u32>(object_vtable + 4, kShown);
    g.Write<u32>(stream + 4, decoder);
    g.Write<u32>(object + 836, stream);
    g.Write<u8>(object + 560, 1);
    // 1 here takes the opening path. The tests of running steps write 2 instead.
    g.Write<u32>(object + 556, 1);
    // -1 means no slot is displayed yet, and the next one after it is 0.
    g.Write<u32>(object + 888, 0xFFFFFFFF);
    g.Write<u32>(object + 892, 4);
    // Five slots, each with two buffers. The distinct bases 0x100 and 0x200 let a journal line
    // show both the table and the slot a value came from.
    for (u32 i = 0; i < 5; ++i) {
      g.Write<u32>(object + 844 + 4 * i, 0x100 + i);
      g.Write<u32>(object + 864 + 4 * i, 0x200 + i);
    }
    F(kStart).Does([this](PPCContext& c, u8*) { journal.push_back("start " + Hex(c.r4.u32) + " " + Hex(c.r5.u32)); });
    F(kSubmit).Does([this](PPCContext& c, u8*) {
      std::string line = "submit";
      // These are byte offsets into the request block: flags, the buffer from +864, the buffer
      // from +844, two words expected to be zero, and the slot index.
      for (u32 at : {0u, 4u, 8u, 12u, 28u, 32u}) line += " " + Hex(g.Read<u32>(c.r4.u32 + at));
      line += " | " + Hex(c.r5.u32);
      // The two extra arguments are logged only when one is nonzero, which keeps Request valid for
      // calls that pass zeros.
      if (c.r8.u32 != 0 || c.r9.u32 != 0) line += " " + Hex(c.r8.u32) + " " + Hex(c.r9.u32);
      journal.push_back(line);
    });
    F(kStatus).Does([this](PPCContext& c, u8*) {
      g.Write<s32>(c.r4.u32, frame_number);
      g.Write<u32>(c.r4.u32 + 4, decoder_state);
      journal.push_back("status");
    });
    F(kShown).Does([this](PPCContext& c, u8*) { journal.push_back("shown " + Hex(c.r3.u32 == object ? 1 : 0)); });
    F(AddressOf(guest::platform::routine::MediaStreamOpen)).Does([this](PPCContext& c, u8*) {
      // The pointer is logged as an offset from the object, so the expected text doesn't depend on
      // where it was allocated: 0x1EC is object + 492.
      journal.push_back("open " + Hex(c.r4.u32 & 0xFF) + " " + Hex(c.r5.u32 - object));
      // Sign-extended to the full register, so a negative answer stays negative at either width.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(open_answer));
    });
    F(AddressOf(guest::platform::routine::MediaStreamApplyParams)).Does([this](PPCContext& c, u8*) {
      journal.push_back("params " + Hex(c.r4.u32 - object));
    });
  }
  // Clears the journal first, so the result holds the calls of this one update.
  std::vector<std::string> Update() {
    journal.clear();
    env.Call(kUpdate, object);
    return journal;
  }
  static std::string Request(u32 flags, u32 index) {
    return "submit " + Hex(flags) + " " + Hex(0x200 + index) + " " + Hex(0x100 + index) + " 00000000 00000000 " +
           Hex(index) + " | 00000000";
  }

  u32 object = 0, stream = 0, decoder = 0;
  // The fakes read these scripted answers when they are called, so a test can change them between
  // updates. SetUp doesn't reset them.
  s32 frame_number = 0;
  u32 decoder_state = 0;
  s32 open_answer = 0;
};

TEST_F(VideoTextureTest, TheFirstCallOpensSubmitsAndStartsInBothModes) {
  g.Write<u8>(object + 300, 7);
  g.Write<u32>(object + 488, 1);
  EXPECT_EQ(Update(), (std::vector<std::string>{"open 00000007 000001EC", Request(0, 0), "shown 00000001",
                                                "start 00000000 00000000", "params 00000130"}));
  EXPECT_EQ(g.Read<u32>(object + 888), 0u);
  EXPECT_EQ(g.Read<u32>(object + 884), 0u);
  EXPECT_EQ(g.Read<u8>(object + 560), 0);
  EXPECT_EQ(g.Read<u32>(stream + 8), 4u);

  // A second SetUp allocates a new object, so nothing the previous update wrote carries over.
  SetUp();
  g.Write<u32>(object + 488, 0);
  EXPECT_EQ(Update(), (std::vector<std::string>{"open 00000000 000001EC",
                                                "submit 00000040 00000200 00000100 00000000 00000000 00000000 | 00000000 "
                                                "00000001 00000040",
                                                "start 00000000 00000000", "params 00000130"}));
  EXPECT_EQ(g.Read<u8>(object + 832), 1);
  EXPECT_EQ(g.Read<s32>(object + 888), -1) << "single-frame mode never advances the display";

  SetUp();
  open_answer = -5;
  // A negative answer ends the call before any submit or start. The failure byte at +562 is set
  // and the step word stays 1.
  EXPECT_EQ(Update(), (std::vector<std::string>{"open 00000000 000001EC"}));
  EXPECT_EQ(g.Read<u8>(object + 562), 1);
  EXPECT_EQ(g.Read<u32>(object + 556), 1u);
}

TEST_F(VideoTextureTest, RunningStepsFollowTheDecoderStatesAndFrameNumbers) {
  g.Write<u32>(object + 556, 2);
  g.Write<u32>(object + 488, 1);
  struct Row {
    u32 state;
    s32 frame;
    s32 display_before;
    bool submits;
    s32 display_after;
  };
  // The display moves to (index + 1) mod 5 unless that is the decoder's current frame. With
  // display 4 and frame 7, the next is 0, which differs from 7, so it advances and wraps.
  const Row rows[] = {
      {0, 0, -1, true, -1},  // next 0 equals the current frame: no advance
      {1, 3, -1, true, 0},   // -1 advances to 0
      {2, -1, 3, true, 3},   // -1 is frame 4 of the ring: next is 4
      {2, -2, 3, true, 4},   // -2 is 3
      {3, 7, 4, false, 0},   // busy: nothing submitted, the display still advances
      {9, 0, 4, false, 4},
  };
  for (const Row& r : rows) {
    decoder_state = r.state;
    frame_number = r.frame;
    g.Write<s32>(object + 888, r.display_before);
    g.Write<u32>(object + 892, 1);
    // Set again for each row, because an update that finds this byte clear makes no calls at all.
    g.Write<u8>(object + 560, 1);
    std::vector<std::string> want{"status"};
    // The submit index was set to 1, so a request is always for slot 2, and it comes before the
    // display step.
    if (r.submits) want.push_back(Request(0, 2));
    if (r.display_after != r.display_before) want.push_back("shown 00000001");
    EXPECT_EQ(Update(), want) << r.state << " " << r.frame;
    EXPECT_EQ(g.Read<s32>(object + 888), r.display_after) << r.state << " " << r.frame;
    EXPECT_EQ(g.Read<u32>(object + 892), r.submits ? 2u : 1u);
  }
  // The last buffer's request carries the end flag; a slot without a second
  // buffer submits nothing; single-frame mode shows nothing new.
  g.Write<u32>(object + 488, 0);
  // 0x102 is slot 2's entry in the +844 table, the slot submitted next, so this request carries
  // 0x40 and sets the end byte at +832.
  g.Write<u32>(object + 828, 0x102);
  g.Write<u32>(object + 892, 1);
  decoder_state = 0;
  EXPECT_EQ(Update(), (std::vector<std::string>{"status", Request(0x40, 2)}));
  EXPECT_EQ(g.Read<u8>(object + 832), 1);
  // With the end byte still set nothing would be submitted, which would hide the effect of the
  // empty slot below.
  g.Write<u8>(object + 832, 0);
  g.Write<u32>(object + 864 + 12, 0);
  EXPECT_EQ(Update(), (std::vector<std::string>{"status"}));
  // The index still moves from 2 to 3, so an empty slot is passed over rather than retried.
  EXPECT_EQ(g.Read<u32>(object + 892), 3u);
}

TEST_F(VideoTextureTest, TheEndRequestTheStoppedBitAndAMissingDecoder) {
  g.Write<u32>(object + 556, 2);
  g.Write<u32>(object + 488, 1);
  g.Write<u8>(object + 832, 1);
  decoder_state = 1;
  EXPECT_EQ(Update(), (std::vector<std::string>{"status"}));
  // The end request waits while the decoder reports state 1. It is written as 8 once the state is
  // 0.
  EXPECT_EQ(g.Read<u32>(stream + 8), 0u);
  decoder_state = 0;
  EXPECT_EQ(Update(), (std::vector<std::string>{"status"}));
  EXPECT_EQ(g.Read<u32>(stream + 8), 8u);
  g.Write<u8>(object + 832, 0);

  // Stopped while the frame advances: the index moves, nothing is shown.
  F(kSubmit).Does([this](PPCContext&, u8*) { g.Write<u32>(object + 4, 0x1000); });
  frame_number = 3;
  EXPECT_EQ(Update(), (std::vector<std::string>{"status"}));
  EXPECT_EQ(g.Read<u32>(object + 888), 0u);
  // The update byte stays set because the new frame was not shown.
  EXPECT_EQ(g.Read<u8>(object + 560), 1);
  EXPECT_TRUE(Update().empty()) << "a stopped texture does nothing";

  // Clears the stopped bit, so the empty journals that follow come from the missing decoder and
  // stream.
  g.Write<u32>(object + 4, 0);
  g.Write<u32>(stream + 4, 0);
  EXPECT_TRUE(Update().empty()) << "no decoder";
  g.Write<u32>(object + 836, 0);
  EXPECT_TRUE(Update().empty()) << "no stream";
  g.Write<u32>(object + 556, 1);
  EXPECT_TRUE(Update().empty()) << "no stream to open";
  g.Write<u32>(object + 836, stream);
  EXPECT_EQ(Update(), (std::vector<std::string>{"open 00000000 000001EC"})) << "opened, but no decoder";
  g.Write<u8>(object + 560, 0);
  EXPECT_TRUE(Update().empty()) << "no update wanted";
}

}  // namespace
}  // namespace corvale::guest::render
