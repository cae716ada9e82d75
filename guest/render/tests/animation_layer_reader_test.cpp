/*
 * Checks the reader of animation layers by writing fields into a bit stream with the core's own
 * writers, rewinding, and running the reader over them. The fixture replaces the routines the
 * reader calls with fakes that append to a journal, so a test sees both which calls were made and
 * in what order. The stream position afterwards shows whether exactly the written fields were
 * consumed, and the layer entries and part records show what was stored. Writes must therefore
 * follow the reader's order and widths, with a rewind before the first read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/render/animation_layer_reader.h"
#include "guest/world/animation.h"
#include "guest/world/tests/animation_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace bits = core::address;

// A model with two layers, an animation whose controller has two members,
// an allocator of part records and fakes for the layer routines.
class LayerReaderTest : public world::testing::AnimationTest {
 protected:
  // Layer entries are 16 bytes apart, so layer 1 starts at entries + 16. Within one, the tests use
  // the first part at +0, the weight at +4, the rate at +8 and the playing sequence's byte at +12.
  void SetUp() override {
    AnimationTest::SetUp();
    set = Zeroed(600);
    entries = Array(2, 16);
    g.Write<u32>(set + world::kEntryTable, entries);
    animation = objects.Object(0x10006);
    std::memset(base + animation, 0, 68);
    const u32 members = Array(2, 4);
    // Member k carries the words 100 + k and 200 + k, which the "target" fake prints. "target 101
    // 201" in a journal thus identifies the second member.
    for (u32 k = 0; k < 2; ++k) {
      const u32 m = Zeroed(20);
      g.Write<u32>(m + 12, 100 + k);
      g.Write<u32>(m + 16, 200 + k);
      g.Write<u32>(members + 4 * k, m);
    }
    g.Write<u32>(animation + world::kControllerMembers, members);
    const u32 allocator = Zeroed(8), vtable = Zeroed(32);
    g.Write<u32>(allocator, vtable);
    guest::testing::FakeFunction& alloc = env.AddFake("alloc");
    // Hands out a zeroed 36-byte part record, or 0 once fail_alloc is set. The zeroing matters
    // because the constructor faked below writes nothing.
    alloc.Does([this](PPCContext& c, u8*) {
      journal.push_back("alloc " + std::to_string(c.r4.u32) + " " + std::to_string(c.r7.s32));
      c.r3.u64 = fail_alloc ? 0 : Zeroed(36);
    });
    g.Write<u32>(vtable + 16, alloc.address());
    env.PutTitle<u32>(guest::core::title::kObjectHeap, allocator);
    env.FakeAt(AddressOf(guest::effects::routine::SlotRecordConstruct), "init").Does([](PPCContext&, u8*) {});
    // Has to store a real array through the pointer in r3, since the tracks read from the stream
    // are written into it.
    env.FakeAt(AddressOf(guest::render::routine::Array12Resize), "resize").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      journal.push_back("resize " + std::to_string(c.r4.u32));
      gg.Write<u32>(c.r3.u32, Array(c.r4.u32, 12));
    });
    env.FakeAt(AddressOf(guest::render::routine::SlotTableRelease), "clear").Does([this](PPCContext& c, u8*) {
      journal.push_back("clear " + std::to_string(c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::render::routine::SlotTableAttach), "play").Does([this](PPCContext& c, u8*) {
      journal.push_back("play " + std::to_string(c.r5.u32) + " " + std::to_string(c.f[1]));
    });
    env.FakeAt(AddressOf(guest::world::routine::FadeEntrySetSwitchLayer), "switch").Does([this](PPCContext& c, u8*) {
      journal.push_back("switch " + std::to_string(c.r5.u32) + " " + std::to_string(c.r6.s32));
    });
    // r5 points at a pair of words rather than holding a value, so both are read from guest
    // memory. The last two numbers are the frames and the weight.
    env.FakeAt(AddressOf(guest::world::routine::FadeEntrySetSetMemberTarget), "target").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      journal.push_back("target " + std::to_string(gg.Read<u32>(c.r5.u32)) + " " +
                        std::to_string(gg.Read<u32>(c.r5.u32 + 4)) + " " + std::to_string(c.r7.u32) + " " +
                        std::to_string(c.f[1]));
    });
  }
  void Bit(u32 b) { env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, b); }
  void Fixed(float v, s32 i, s32 f) { env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, v, i, f, 1u); }
  void Word(u32 v, s32 n) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, v, n, 1u); }
  void Float(float v) { env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, v, 1u); }
  void Ref(u32 handle) {
    const u32 slot = Zeroed(4);
    g.Write<u32>(slot, handle);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteObjectRef), slot, stream);
  }
  // Writes one part's fields without the bit that announces it and without tracks. The caller puts
  // Bit(1) in front, and the flags are 0 where it is used because no tracks follow.
  void Part(u32 handle, u32 lead, u8 flags) {
    Ref(handle);
    Fixed(0.5f, 2, 8);
    Fixed(0.25f, 2, 16);
    Float(3.5f);
    Word(lead, 16);
    Word(flags, 8);
  }
  // full selects the form: 0 reads the switch form, 1 rebuilds the layer's ring of parts.
  void Read(s32 index, u8 full) { env.Call(AddressOf(guest::render::routine::FadeEntrySetReadEntry), set, index, stream, full); }

  std::vector<std::string> journal;
  bool fail_alloc = false;
  u32 set = 0, entries = 0, animation = 0;
};

TEST_F(LayerReaderTest, SwitchFormFields) {
  Fixed(0.5f, 2, 8);
  Fixed(0.0f, 2, 14);
  Bit(0);
  const s32 off_record = Cursor();
  g.Write<u8>(entries + 16 + 12, 4);  // layer 1 plays sequence 4
  // Two updates for layer 1, which already plays 4. The first names 4 and so leads to no "play";
  // the second names 5 and does.
  for (const u32 sequence : {4u, 5u}) {
    Fixed(0.5f, 2, 8);
    Fixed(0.0f, 2, 14);
    Bit(1);
    Bit(1);
    Word(sequence, 8);
    Ref(0);  // the animation is named by a null reference in the stream...
    Fixed(0.5f, 1, 8);
    Fixed(1.0f, 2, 8);
    Fixed(0.0f, 2, 14);  // rate K0: frames 0
    Fixed(0.25f, 2, 8);
    Fixed(0.25f, 2, 14);  // 1 / 0.25 = 4 frames
  }
  const s32 written = Cursor();
  Rewind();
  Read(0, 0);
  EXPECT_EQ(Cursor(), off_record);  // s = 0: the weight, the rate and one bit
  EXPECT_EQ(journal, std::vector<std::string>{"switch 0 -1"});
  journal.clear();
  // The set has layers 0 and 1, so 2 and -1 lie just past each end. The cursor has to stay put, or
  // the reads of layer 1 would start in the wrong place.
  Read(2, 0);  // outside: nothing read
  Read(-1, 0);
  EXPECT_EQ(Cursor(), off_record);
  // ...so the reference resolves to nothing here: make the reader's lookup
  // answer the animation by having it read its handle from the stream.
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "read ref").Does([this](PPCContext& c, u8* b) {
    // Still consumes 32 bits, the room the null reference takes in the stream, before replacing
    // the result. Without that the fields after it would be read from the wrong position.
    Guest gg(c, b);
    const u32 slot = c.r3.u32, from = c.r4.u32;
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), from, slot, 32, 1u);
    gg.Write<u32>(slot, 0x10006);
  });
  Read(1, 0);
  Read(1, 0);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(journal, (std::vector<std::string>{"switch 1 -1", "target 100 200 0 1.000000", "target 101 201 4 0.250000",
                                               "switch 1 -1", "play 65542 0.500000", "target 100 200 0 1.000000",
                                               "target 101 201 4 0.250000"}));
}

TEST_F(LayerReaderTest, FullFormBuildsTheRingAndConsumesFieldsOfUnallocatedParts) {
  // The shortest full form: weight, rate and a 0 bit, meaning no parts, which leaves the layer's
  // head at 0.
  Fixed(1.0f, 2, 8);
  Fixed(0.5f, 2, 14);
  Bit(0);
  Rewind();
  Read(0, 1);
  EXPECT_EQ(g.Read<u32>(entries), 0u);
  EXPECT_EQ(g.Read<float>(entries + 4), 1.0f);
  EXPECT_EQ(g.Read<float>(entries + 8), 0.5f);
  Reset(kBufferBytes);
  journal.clear();
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "read ref").Does([this](PPCContext& c, u8* b) {
    Guest gg(c, b);
    const u32 slot = c.r3.u32, from = c.r4.u32;
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), from, slot, 32, 1u);
    gg.Write<u32>(slot, gg.Read<u32>(slot) == 1 ? 0x10006u : 0u);  // id 1 names the animation
  });
  // Flags 0x0C are followed by six floats, 0 to 5, for the animation's two members. At 12 bytes a
  // member the last float lands at +20 of the array.
  auto part_with_tracks = [&](u32 lead) {
    Bit(1);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 1u, 32, 1u);  // the animation's id
    Fixed(0.5f, 2, 8);
    Fixed(0.25f, 2, 16);
    Float(3.5f);
    Word(lead, 16);
    Word(0x0C, 8);
    for (int k = 0; k < 6; ++k) Float(static_cast<float>(k));
  };
  Fixed(0.0f, 2, 8);
  Fixed(0.0f, 2, 14);
  // Three parts follow, each led by a 1 bit, and a 0 bit ends the list. The middle one has no
  // animation, so a reader that expected tracks there would lose its place for the third.
  part_with_tracks(0xFFFF);
  Bit(1);
  Part(0, 7, 0);  // no animation: no tracks
  part_with_tracks(3);
  Bit(0);
  const s32 written = Cursor();
  Rewind();
  fail_alloc = false;
  Read(1, 1);
  EXPECT_EQ(Cursor(), written);
  const u32 head = g.Read<u32>(entries + 16);
  ASSERT_NE(head, 0u);
  // The 16 bits 0xFFFF come back as -1, so the field is sign extended, while 7 in the second part
  // stays 7.
  EXPECT_EQ(g.Read<s32>(head + 24), -1);
  EXPECT_EQ(g.Read<u8>(head + 32), 0x0C);
  EXPECT_EQ(g.Read<float>(head + 20), 3.5f);
  EXPECT_EQ(g.Read<float>(g.Read<u32>(head + 28) + 20), 5.0f);
  // Next links are at +4 and previous links at +8. Three parts close the ring: the third leads on
  // to the head, and the head back to the third.
  const u32 second = g.Read<u32>(head + 4), third = g.Read<u32>(second + 4);
  EXPECT_EQ(g.Read<s32>(second + 24), 7);
  EXPECT_EQ(g.Read<u32>(third + 4), head);
  EXPECT_EQ(g.Read<u32>(head + 8), third);
  EXPECT_EQ(journal[0], "clear 1");
  // With every allocation failing the same stream is consumed to its end
  // and no part joins the layer.
  Rewind();
  fail_alloc = true;
  // The faked clear only writes to the journal and leaves the first run's ring attached, so the
  // head is zeroed by hand. Otherwise the final check could see the old parts.
  g.Write<u32>(entries + 16, 0);
  Read(1, 1);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(g.Read<u32>(entries + 16), 0u);
}

TEST_F(LayerReaderTest, ClearingAllLayersRereadsTheCount) {
  env.FakeAt(AddressOf(guest::render::routine::SlotTableRelease), "clear").Does([this](PPCContext& c, u8*) {
    journal.push_back("clear " + std::to_string(c.r4.u32));
    // The layer count sits in the word before the entries. Raising it from 2 to 3 during the first
    // clearing must bring a "clear 2"; a loop that had saved the count would stop after layer 1.
    if (c.r4.u32 == 0) g.Write<u32>(entries - 4, 3);  // the first clearing adds a layer
  });
  env.Call(AddressOf(guest::render::routine::ClearAllAnimationLayers), set);
  EXPECT_EQ(journal, (std::vector<std::string>{"clear 0", "clear 1", "clear 2"}));
}

}  // namespace
}  // namespace corvale::guest::render
