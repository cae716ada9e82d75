// The camera stack body over a camera-stack object of five stacks: its
// defaults, its copy, and its bit-stream form through the core's bit streams
// (every travelling field, the top entry's sync state record among them, the
// top entry landing in slot 0, the state a read
// rebuilds, entry counts outside the six slots, and streams cut short).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/camera_stack_body.h"
#include "guest/script/flow/camera_stack_views.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_fixture.h"

namespace corvale::guest::script {
namespace {

using namespace flow::camera_body;

// The body begins 16 bytes into its stack, so an offset from the stack is 16 more than the same
// offset from the body.
constexpr u32 kStackSize = 18912, kBody = 16;
// The first view's linked slot set: eight 20-byte slots from its +32 travel
// (enabled byte, two floats packed with two integer and ten fraction bits, a
// word, an object reference).
constexpr u32 kViewSlots = kFirstView + 616 + 32, kSlotSize = 20, kSlotCount = 8;
// Three different values, so that a default taken from the wrong title constant is noticed. The
// third is put into the title data by the fixture.
constexpr float kA = testing::kDefault, kB = testing::kTrue, kC = -3.25f;

// The fields that travel: u32 words, floats (three per vector), bits and
// object references, as offsets from the body.
struct Travelling {
  // Keeping the offsets by kind lets one list drive both the filling and the comparison. The kinds
  // need different checks: a bit comes back as 0 or 1, the others unchanged.
  std::vector<u32> words, floats, bits, refs;
};

Travelling BodyFields() {
  Travelling t;
  t.words = {3504, 3508, 4080};
  t.floats = {3512, 4604};
  auto vector = [&](u32 at) {
    for (u32 i = 0; i < 3; ++i) t.floats.push_back(at + 4 * i);
  };
  // A group is six floats in a row, two vectors at +0 and +12, with no padding between them.
  for (const u32 at : kGroups) vector(at), vector(at + 12);
  for (u32 k = 0; k < kGeneralCount; ++k) vector(kGeneralGroups + kGroupSize * k), vector(kGeneralGroups + kGroupSize * k + 12);
  // A block has four rows 16 bytes apart and three floats of each travel. The fourth word of a
  // row, at +12, +28, +44 and +60, is left out of the list.
  for (const u32 at : kBlocks) {
    for (u32 v = 0; v < 4; ++v) vector(at + 16 * v);
  }
  t.bits = {4534, 4535};
  t.refs = {3728, 3732, 5136, 6176};
  return t;
}

Travelling EntryFields() {
  Travelling t;
  t.words = {0, 80, 84};
  // The step from 64 to 96 is deliberate: +80 and +84 hold words, listed above, and not a vector.
  for (const u32 v : {16u, 32u, 48u, 64u, 96u, 112u, 128u, 144u}) {
    for (u32 i = 0; i < 3; ++i) t.floats.push_back(v + 4 * i);
  }
  t.bits = {4, 5};
  // The sync state record at +160: its reference, value and three flags, six
  // three-float vectors, two floats, four transforms (three rows and a
  // vector of three floats each) and three more floats.
  constexpr u32 kSub = 160;
  t.refs = {kSub};
  t.words.push_back(kSub + 4);
  for (const u32 at : {8u, 9u, 10u}) t.bits.push_back(kSub + at);
  for (const u32 v : {12u, 24u, 36u, 48u, 72u, 84u}) {
    for (u32 i = 0; i < 3; ++i) t.floats.push_back(kSub + v + 4 * i);
  }
  for (const u32 at : {60u, 68u, 352u, 356u, 360u}) t.floats.push_back(kSub + at);
  // The transforms are 64 bytes apart and the fourth word of each row is not listed. Together they
  // give 48 floats; with 24 from the entry's own vectors, 18 from the record's and five single
  // ones, an entry carries 95.
  for (const u32 transform : {96u, 160u, 224u, 288u}) {
    for (const u32 row : {0u, 16u, 32u, 48u}) {
      for (u32 i = 0; i < 3; ++i) t.floats.push_back(kSub + transform + row + 4 * i);
    }
  }
  return t;
}

// Two sets of five stacks serve as source and destination. The bit streams run for real, while
// object references, transforms and matrices are faked so that their arguments can be inspected.
class CameraStackBodyTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFlatDamping, kC);
    stacks = env.Alloc(5 * kStackSize);
    others = env.Alloc(5 * kStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    // Object references travel as their handles, in order, beside the bits.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef)).Does([this](PPCContext& c, u8*) {
      // References go into a queue and take no bits in the stream, so the bit counts in these
      // tests leave them out. Reads pop from the front, which makes the read order have to match
      // the write order.
      refs.push_back(g.Read<u32>(c.r3.u32));
    });
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef)).Does([this](PPCContext& c, u8*) {
      // An empty queue gives 0 instead of failing, which the test with cut streams relies on after
      // it clears the queue.
      g.Write<u32>(c.r3.u32, refs.empty() ? 0 : refs.front());
      if (!refs.empty()) refs.pop_front();
    });
    env.FakeAt(AddressOf(guest::render::routine::SetTransform)).Does([this](PPCContext& c, u8*) {
      // The float at +60 is read at the time of the call, so the log proves that it was stored
      // before the transform was set and not afterwards.
      log.push_back("transform " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " +
                    std::to_string(g.Read<float>(c.r3.u32 + 60)));
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles)).Does([this](PPCContext& c, u8*) {
      // Each angle fills a row of its own, so the rows show which angle went where. The fourth row
      // is not written, which lets a test see whether the caller kept the position already there.
      for (u32 r = 0; r < 3; ++r) {
        for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r3.u32 + 16 * r + 4 * i, static_cast<float>(c.f[1 + r]));
      }
    });
    env.FakeAt(AddressOf(guest::render::routine::SetWorldMatrix)).Does([this](PPCContext& c, u8*) {
      std::vector<float> m(16);
      // The matrix is copied out during the call, because the memory behind the argument may be
      // reused once the call returns.
      for (u32 i = 0; i < 16; ++i) m[i] = g.Read<float>(c.r4.u32 + 4 * i);
      matrices.push_back(m);
      log.push_back("world " + std::to_string(c.r3.u32) + " " + std::to_string(c.r5.u32 & 0xFF));
    });
  }
  u32 Body(u32 base, u32 i) const { return base + kStackSize * i + kBody; }
  // The buffer address is at +0 and the capacity in bytes at +4. The cursor at +8, counted in
  // bits, is left at the zero of fresh memory, so a new stream starts at the beginning.
  u32 Stream(u32 buffer, s32 bytes) {
    const u32 s = env.Alloc(sizeof(core::BitStream));
    g.Write<u32>(s, buffer);
    g.Write<s32>(s + 4, bytes);
    return s;
  }
  static u32 Entry(u32 body, u32 i) { return body + kEntries + kEntrySize * i; }

  // Distinct values in every travelling field of the body and its entries.
  void Fill(u32 body, u32 seed) {
    const Travelling b = BodyFields(), e = EntryFields();
    // One counter runs through all the fields, so neighbours differ and a swapped pair is caught.
    // The seed shifts the counter's start, which makes the stacks differ from one another too.
    u32 n = seed * 1000;
    for (const u32 at : b.words) g.Write<u32>(body + at, 0x10000 + ++n);
    for (const u32 at : b.floats) g.Write<float>(body + at, 0.5f * static_cast<float>(++n));
    // Bits are stored as 7 or 0 and not 1 or 0, so a read that yields 1 shows that the byte was
    // reduced to a single bit on the way.
    for (const u32 at : b.bits) g.Write<u8>(body + at, static_cast<u8>(++n % 2 ? 7 : 0));
    for (const u32 at : b.refs) g.Write<u32>(body + at, 0x20000 + ++n);
    for (u32 k = 0; k < kSlotCount; ++k) {
      const u32 slot = body + kViewSlots + kSlotSize * k;
      g.Write<u8>(slot, static_cast<u8>(++n % 2 ? 5 : 0));
      // Odd steps: never the two values the packing codes apart (0 and 1).
      g.Write<float>(slot + 4, static_cast<float>(2 * (++n % 31) + 1) / 64.0f);
      // The numerators run from 1 to 61, so both floats are whole multiples of 1/1024 with a
      // magnitude below 1. Ten fraction bits hold them exactly, and the tests can compare for
      // equality.
      g.Write<float>(slot + 8, -static_cast<float>(2 * (++n % 31) + 1) / 1024.0f);
      g.Write<u32>(slot + 12, 0x40000 + ++n);
      g.Write<u32>(slot + 16, 0x50000 + ++n);
    }
    for (u32 i = 0; i < kEntrySlots; ++i) {
      const u32 entry = Entry(body, i);
      for (const u32 at : e.words) g.Write<u32>(entry + at, 0x30000 + ++n);
      for (const u32 at : e.floats) g.Write<float>(entry + at, -0.25f * static_cast<float>(++n));
      for (const u32 at : e.bits) g.Write<u8>(entry + at, static_cast<u8>(++n % 2 ? 0x80 : 0));
      for (const u32 at : e.refs) g.Write<u32>(entry + at, 0x60000 + ++n);
    }
  }

  std::vector<std::string> log;
  std::deque<u32> refs;
  std::vector<std::vector<float>> matrices;
  u32 stacks = 0, others = 0;
};

TEST_F(CameraStackBodyTest, DefaultsAreSixEntriesAndEveryGroupAAABBC) {
  const u32 body = Body(stacks, 2);
  // Painting the whole body first shows which words the constructor leaves alone, which the later
  // checks for 0xABABABAB depend on.
  for (u32 i = 0; i < kSize; i += 4) g.Write<u32>(body + i, 0xABABABAB);
  for (const auto& [address, name] : {std::pair{AddressOf(guest::render::routine::CameraViewReset), "view"},
                                      std::pair{AddressOf(guest::script::routine::ConstructElementManager), "manager"},
                                      std::pair{AddressOf(guest::script::routine::CameraStackRecordReset), "reset"}}) {
    // The name is copied into a string owned by the fake, which outlives the loop, and the
    // comparison with "manager" then compares text and not pointers.
    env.FakeAt(address).Does([this, body, name = std::string(name)](PPCContext& c, u8*) {
      log.push_back(name + " " + std::to_string(c.r3.u32 - body) + (name == "manager" ? " " + std::to_string(c.r4.u32) + " " +
                                                                       std::to_string(c.r5.u32) : ""));
    });
  }
  flow::CameraStackBodyConstruct(g, body);

  // The two views and the manager are built first and the record reset at offset 0 comes last.
  EXPECT_EQ(log, (std::vector<std::string>{"view 4544", "view 5360", "manager 6192 0 0", "reset 0"}));
  for (u32 i = 0; i < kEntrySlots; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(g.Read<u32>(Entry(body, i)), 0u);
    EXPECT_EQ(g.Read<float>(Entry(body, i) + 16), kA);
  }
  EXPECT_EQ(g.Read<u32>(body + kEntries + kEntrySize * kEntrySlots), 0xABABABABu) << "a seventh entry";
  std::vector<u32> groups(std::begin(kGroups), std::end(kGroups));
  for (u32 k = 0; k < kGeneralCount; ++k) groups.push_back(kGeneralGroups + kGroupSize * k);
  for (const u32 at : groups) {
    SCOPED_TRACE("group " + std::to_string(at));
    const float expected[] = {kA, kA, kA, kB, kB, kC};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<float>(body + at + 4 * i), expected[i]);
  }
  for (const u32 at : kBlocks) {
    SCOPED_TRACE("block " + std::to_string(at));
    // The first two rows of a block get the first default and the fourth row gets B, B, C. The
    // third row, at +32 to +40, has no default and keeps the paint, as do the padding words.
    for (const u32 i : {0u, 4u, 8u, 16u, 20u, 24u}) EXPECT_EQ(g.Read<float>(body + at + i), kA);
    EXPECT_EQ(g.Read<float>(body + at + 48), kB);
    EXPECT_EQ(g.Read<float>(body + at + 52), kB);
    EXPECT_EQ(g.Read<float>(body + at + 56), kC);
    for (const u32 i : {12u, 28u, 32u, 36u, 40u, 44u, 60u}) EXPECT_EQ(g.Read<u32>(body + at + i), 0xABABABABu) << i;
  }
  for (const u32 at : {3728u, 3732u, 6176u}) EXPECT_EQ(g.Read<u32>(body + at), 0u) << at;
}

TEST_F(CameraStackBodyTest, CopyTakesTheBodyAndBothFlagBytes) {
  const u32 from = stacks + kStackSize, to = stacks;
  Fill(from + kBody, 3);
  // Fill leaves parts of the body unset. This loop and the next give them values other than 0xD5,
  // so a copied byte differs from one the destination kept.
  for (u32 i = 0; i < 48; i += 4) g.Write<u32>(from + kBody + i, 0x1000 + i);
  for (u32 i = 4084 + 24 * 16; i < 4544; ++i) g.Write<u8>(from + kBody + i, static_cast<u8>(i));
  g.Write<float>(from + kBody + kFirstView + 32, 12.5f);
  g.Write<float>(from + kBody + kSecondView + 40, -6.0f);
  g.Write<u8>(from + 18896, 7);
  g.Write<u8>(from + 18897, 9);
  for (u32 i = 0; i < 4544; ++i) g.Write<u8>(to + kBody + i, 0xD5);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class238Assign), to, from), to);

  // Member by member: the alignment gaps between the members keep the
  // destination's bytes.
  const std::pair<u32, u32> gaps[] = {{36, 48},     {3612, 3616}, {3676, 3680}, {3736, 3744}, {3804, 3808},
                                      {3868, 3872}, {3932, 3936}, {4008, 4016}, {4076, 4080}, {4537, 4544}};
  const auto in_gap = [&](u32 i) {
    return std::any_of(std::begin(gaps), std::end(gaps), [i](const auto& gap) { return i >= gap.first && i < gap.second; });
  };
  // Bytes are compared below 48 and from 3504 to 4544. The entries lie between these ranges and
  // are compared field by field below.
  for (const u32 range : {0u, 3504u}) {
    const u32 end = range == 0 ? 48 : 4544;
    for (u32 i = range; i < end; ++i) {
      ASSERT_EQ(g.Read<u8>(to + kBody + i), in_gap(i) ? 0xD5 : g.Read<u8>(from + kBody + i)) << i;
    }
  }
  const Travelling e = EntryFields();
  for (u32 k = 0; k < kEntrySlots; ++k) {
    for (const u32 at : e.floats) EXPECT_EQ(g.Read<float>(Entry(to + kBody, k) + at), g.Read<float>(Entry(from + kBody, k) + at));
  }
  EXPECT_EQ(g.Read<float>(to + kBody + kFirstView + 32), 12.5f);
  EXPECT_EQ(g.Read<float>(to + kBody + kSecondView + 40), -6.0f);
  // The plain copy keeps the flag bytes as 7 and 9, unlike the bit stream, which would turn them
  // into 1.
  EXPECT_EQ(g.Read<u8>(to + 18896), 7);
  EXPECT_EQ(g.Read<u8>(to + 18897), 9);
}

TEST_F(CameraStackBodyTest, FiveStacksWrittenAndReadIntoFiveOthers) {
  const u32 counts[] = {1, 3, 6, 0, 7};
  // The top index is the count less one, held within 0 to 5: a count of 3 gives entry 2, a count
  // of 0 still gives entry 0, and a count of 7 gives entry 5 rather than one past the slots.
  const u32 tops[] = {0, 2, 5, 0, 5};
  const u32 buffer = env.Alloc(16384);
  // Writer and reader share one buffer but keep their own cursors, so the reader starts at bit 0
  // whatever the writer has done.
  const u32 writer = Stream(buffer, 16384), reader = Stream(buffer, 16384);
  // Each stack's element manager holds one attached element with a live
  // target; the element travels as its own handle.
  u32 attached[5];
  for (u32 i = 0; i < 5; ++i) {
    const u32 e = attached[i] = Object();
    Live(e, 100 + i);
    g.Write<u32>(e + 92, Live(Object(), 200 + i));
    // Both links point back to the element itself, which makes a closed ring of one. The manager's
    // word at +208 then names it as the ring's head.
    for (const u32 link : {488u, 492u}) g.Write<u32>(e + link, e);
    g.Write<u32>(Body(stacks, i) + kClass237 + 208, e);
  }
  for (u32 i = 0; i < 5; ++i) {
    Fill(Body(stacks, i), i + 1);
    // The count is set after Fill so that the chosen value stands when the body is written.
    g.Write<u32>(Body(stacks, i) + kEntryCount, counts[i]);
    // The destination's matrix gets 100 to 115 before the read. The angles must replace the first
    // three rows, while the fourth must still hold 112 to 115.
    for (u32 w = 0; w < 16; ++w) g.Write<float>(Body(others, i) + kFirstView + 240 + 4 * w, 100.0f + static_cast<float>(w));
    flow::CameraStackBodyWriteBits(g, Body(stacks, i), writer);
  }
  const s32 written = g.Read<s32>(writer + 8);
  EXPECT_EQ(g.Read<u8>(writer + 18), 0);
  for (u32 i = 0; i < 5; ++i) flow::CameraStackBodyReadBits(g, Body(others, i), reader);
  // Equal cursors after five bodies prove that reading uses as many bits as writing did. A
  // mismatch in one body would also shift every body behind it. The empty queue says the same for
  // the references.
  EXPECT_EQ(g.Read<s32>(reader + 8), written);
  EXPECT_TRUE(refs.empty());

  const Travelling b = BodyFields(), e = EntryFields();
  for (u32 i = 0; i < 5; ++i) {
    SCOPED_TRACE("stack " + std::to_string(i));
    const u32 from = Body(stacks, i), to = Body(others, i);
    for (const u32 at : b.words) EXPECT_EQ(g.Read<u32>(to + at), g.Read<u32>(from + at)) << at;
    for (const u32 at : b.refs) EXPECT_EQ(g.Read<u32>(to + at), g.Read<u32>(from + at)) << at;
    for (const u32 at : b.floats) EXPECT_EQ(g.Read<float>(to + at), g.Read<float>(from + at)) << at;
    for (const u32 at : b.bits) EXPECT_EQ(g.Read<u8>(to + at), g.Read<u8>(from + at) != 0 ? 1 : 0) << at;
    const u32 top = Entry(from, tops[i]), slot = Entry(to, 0);
    for (const u32 at : e.words) EXPECT_EQ(g.Read<u32>(slot + at), g.Read<u32>(top + at)) << at;
    for (const u32 at : e.floats) EXPECT_EQ(g.Read<float>(slot + at), g.Read<float>(top + at)) << at;
    for (const u32 at : e.bits) EXPECT_EQ(g.Read<u8>(slot + at), g.Read<u8>(top + at) != 0 ? 1 : 0) << at;
    for (const u32 at : e.refs) EXPECT_EQ(g.Read<u32>(slot + at), g.Read<u32>(top + at)) << at;
    EXPECT_EQ(g.Read<u32>(Entry(to, 1)), 0u) << "only slot 0 is read";
    for (u32 k = 0; k < kSlotCount; ++k) {
      const u32 a = from + kViewSlots + kSlotSize * k, z = to + kViewSlots + kSlotSize * k;
      EXPECT_EQ(g.Read<u8>(z), g.Read<u8>(a) != 0 ? 1 : 0) << "view slot " << k;
      for (const u32 at : {4u, 8u}) EXPECT_EQ(g.Read<float>(z + at), g.Read<float>(a + at)) << "view slot " << k << " +" << at;
      for (const u32 at : {12u, 16u}) EXPECT_EQ(g.Read<u32>(z + at), g.Read<u32>(a + at)) << "view slot " << k << " +" << at;
    }
    for (u32 w = 0; w < 3; ++w) {
      // These vectors are not compared as travelling fields: the read rebuilds them at +0 and +16
      // of the body from the top entry's vectors at +48 and +64.
      EXPECT_EQ(g.Read<float>(to + 4 * w), g.Read<float>(top + 48 + 4 * w));
      EXPECT_EQ(g.Read<float>(to + 16 + 4 * w), g.Read<float>(top + 64 + 4 * w));
    }
    for (u32 k = 0; k < kGeneralCount; ++k) {
      // The general values are derived as well: each is the first float of its group, copied out
      // by the read.
      EXPECT_EQ(g.Read<float>(to + kGeneralValues + 4 * k), g.Read<float>(from + kGeneralGroups + kGroupSize * k)) << k;
    }
    EXPECT_EQ(g.Read<u8>(to + kReceivedMark), 1);
    EXPECT_EQ(g.Read<u32>(to + kClass237 + 208), attached[i]) << "the manager's attached ring";
    EXPECT_EQ(log[2 * i], "transform " + std::to_string(to + kFirstView) + " " + std::to_string(to + kFirstView + 32) + " " +
                              std::to_string(g.Read<float>(from + 4604)));
    EXPECT_EQ(log[2 * i + 1], "world " + std::to_string(to + kFirstView) + " 1");
    const std::vector<float>& m = matrices[i];
    // Element 4r is the first of row r, which the fake filled with angle r, so this checks that
    // the angles come from the entry's vector at +64 in order.
    for (u32 r = 0; r < 3; ++r) EXPECT_EQ(m[4 * r], g.Read<float>(top + 64 + 4 * r)) << "angle " << r;
    for (u32 w = 12; w < 16; ++w) EXPECT_EQ(m[w], 100.0f + static_cast<float>(w)) << "the position row stays";
  }
}

// The world-state sync writes the global element manager's attached ring
// and the five stacks' bodies in order and reads them back in the same
// order; without the stacks only the global manager's (empty) ring moves:
// its closing bit.
TEST_F(CameraStackBodyTest, TheSyncStepCarriesTheGlobalManagersRingAndTheFiveBodies) {
  const u32 buffer = env.Alloc(16384);
  // The request holds the mode flags at +0, the stream to write at +4 and the stream to read at
  // +8.
  const u32 request = env.Alloc(12);
  g.Write<u32>(request + 4, Stream(buffer, 16384));
  g.Write<u32>(request + 8, Stream(buffer, 16384));
  for (u32 i = 0; i < 5; ++i) {
    Fill(Body(stacks, i), i + 1);
    // Stack i has i + 1 entries, so its top is entry i. That is why the comparison after the read
    // sets entry i of the source against entry 0 of the destination.
    g.Write<u32>(Body(stacks, i) + kEntryCount, i + 1);
  }
  g.Write<u32>(request, flow::kCameraStreamWrite | flow::kCameraStreamRead);
  flow::SyncCameraStackStates(g, request);
  const s32 written = g.Read<s32>(g.Read<u32>(request + 4) + 8);
  EXPECT_GT(written, 5 * 1000);
  EXPECT_EQ(g.Read<s32>(g.Read<u32>(request + 8) + 8), 0) << "writing wins";

  // Switching the published block sends the read into the second set, so the source stays intact
  // for the comparison.
  g.Write<u32>(guest::core::title::kCameraStacks, others);
  g.Write<u32>(request, flow::kCameraStreamRead);
  flow::SyncCameraStackStates(g, request);
  EXPECT_EQ(g.Read<s32>(g.Read<u32>(request + 8) + 8), written);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(g.Read<u32>(Body(others, i) + 3504), g.Read<u32>(Body(stacks, i) + 3504)) << i;
    EXPECT_EQ(g.Read<float>(Entry(Body(others, i), 0) + 16), g.Read<float>(Entry(Body(stacks, i), i) + 16)) << i;
  }

  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  for (const u32 mode : {flow::kCameraStreamWrite, flow::kCameraStreamRead}) {
    const u32 stream = g.Read<u32>(request + (mode == flow::kCameraStreamWrite ? 4 : 8));
    const s32 before = g.Read<s32>(stream + 8);
    g.Write<u32>(request, mode);
    flow::SyncCameraStackStates(g, request);
    // With no stacks and an empty ring a single closing bit moves in either direction, so a peer
    // that expects it stays in step.
    EXPECT_EQ(g.Read<s32>(stream + 8), before + 1) << mode;
  }
}

// A stream cut at any bit length: the bits past the cut read as zeros, the
// bytes past its capacity are never read: the body comes out the same
// whatever lies behind them.
TEST_F(CameraStackBodyTest, AStreamCutAtEveryBitLengthReadsNothingPastItsEnd) {
  const u32 source = Body(stacks, 2);
  Fill(source, 4);
  g.Write<u32>(source + kEntryCount, 2);
  const u32 full = env.Alloc(4096);
  const u32 writer = Stream(full, 4096);
  flow::CameraStackBodyWriteBits(g, source, writer);
  const s32 bits = g.Read<s32>(writer + 8);
  ASSERT_GT(bits, 1000);
  // The references queued by the write are dropped, so each read below gets 0 for them. Otherwise
  // the first reads would use them up and the two bodies would differ for a reason unrelated to
  // the cut.
  refs.clear();

  const u32 cut = env.Alloc(4096), a = Body(others, 0), b = Body(others, 1);
  std::vector<u8> first(kSize), second(kSize);
  for (s32 length = 0; length <= bits; ++length) {
    // The capacity is rounded up to whole bytes: a cut at 13 bits gives 2 bytes, with bits 13 to
    // 15 written as zeros under both fills. The fills therefore differ only beyond the capacity.
    const s32 bytes = (length + 7) / 8;
    for (const u8 behind : {u8{0x00}, u8{0xFF}}) {
      for (u32 i = 0; i < 4096; ++i) g.Write<u8>(cut + i, behind);
      for (s32 k = 0; k < bytes * 8; ++k) {
        // Bits are numbered from the lowest bit of each byte, the order in which the stream packs
        // them, so bit 13 is bit 5 of byte 1.
        const u32 bit = k < length ? (g.Read<u8>(full + static_cast<u32>(k >> 3)) >> (k & 7)) & 1 : 0;
        const u32 at = cut + static_cast<u32>(k >> 3);
        g.Write<u8>(at, static_cast<u8>((g.Read<u8>(at) & ~(1u << (k & 7))) | (bit << (k & 7))));
      }
      const u32 target = behind == 0 ? a : b;
      // The target is cleared before each read, because a field that a short stream leaves alone
      // would otherwise keep the value of the previous length.
      for (u32 i = 0; i < kSize; i += 4) g.Write<u32>(target + i, 0);
      const u32 reader = Stream(cut, bytes);
      flow::CameraStackBodyReadBits(g, target, reader);
      std::memcpy((behind == 0 ? first : second).data(), g.Host(target), kSize);
    }
    // The whole bodies are compared byte for byte, padding included. They lie at different
    // addresses, so a read that stored an address within its own body would fail here as well.
    ASSERT_EQ(first, second) << "cut at bit " << length;
  }
}

}  // namespace
}  // namespace corvale::guest::script
