/*
 * Runs a group of guest routines at their addresses and checks what they leave in guest memory and
 * which other routines they call. The routines they depend on are replaced by fakes, which either
 * add a line to the shared `journal` or have their recorded calls read back afterwards. A test
 * lays out its objects by raw offset, calls the routine, then compares the journal, where the
 * order of the lines matters. Many tests work on the one `object`, and member addresses are logged
 * as offsets from it so that expectations do not depend on where it was allocated.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/input/nodes/model.h"
#include "guest/input/link_holders.h"
#include "guest/input/handle_group_classes.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/kit/members.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::holders {
namespace {

// The constructor's fakes stand in for array allocation and release in all tests here.
// `FreeCountedArray` only logs: it gives nothing back and does not clear the member it is handed.
class HandleGroupClassesTest : public input::testing::InputTest {
 protected:
  HandleGroupClassesTest() {
    // Float arrays come from the pointer-array allocator.
    env.FakeAt(0x8216FB40).Does([this](PPCContext& c, u8*) {
      // The count goes in the word before the data and the caller gets the address after it, which
      // is the layout that `core::CountedArrayCount` and `Floats` rely on.
      const u32 block = env.Alloc(4 + 4 * c.r4.u32);
      g.Write<u32>(block, c.r4.u32);
      c.r3.u64 = block + 4;
    });
    env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([this](PPCContext& c, u8*) {
      // The routine receives the address of the member that holds the array, so the offset logged
      // is that member's place in `object`.
      journal.push_back("free " + std::to_string(c.r3.u32 - object));
    });
  }
  std::vector<float> Floats(u32 member) {
    std::vector<float> out;
    const u32 data = g.Read<u32>(member);
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<float>(data + 4 * i));
    return out;
  }
  // A live object with a vtable whose slot 11 records the visit.
  u32 Visited(const std::string& name, u32 handle, u32 categories) {
    // The category bits sit at +56 and slot 11 is at byte 44 of the vtable. The fake logs whether
    // r5 names `object` as the visiting node, and the two caller words from r7 and r8, so a test
    // sees that they were passed through unchanged.
    const u32 o = MakeObject(128, handle);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(o, vtable);
    g.Write<u32>(o + 56, categories);
    g.Write<u32>(vtable + 44, env.AddFake().Does([this, name](PPCContext& c, u8*) {
      journal.push_back("enter " + name + (c.r5.u32 == object ? " from node" : " from ?") + " user " +
                        std::to_string(c.r7.u32) + " extra " + std::to_string(c.r8.u32));
    }).address());
    return o;
  }

  // This initialiser runs after the base class has set up `env` and before the constructor body,
  // whose fakes use `object` when they are called.
  u32 object = env.Alloc(512);
  std::vector<std::string> journal;
};

TEST_F(HandleGroupClassesTest, WeightsFollowTheHandleCountAndNonPositiveWeightsBecomeOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<u32> handles;
    std::vector<float> weights;
    std::vector<float> expected;
  };
  // The handle count decides the length. One handle with weights {2, 3} keeps only the 2, and no
  // handles leave no weights. A weight stays only if it compares greater than the neutral value,
  // so NaN, for which the comparison is false, becomes 1 like zero and the negative ones.
  const Case cases[] = {
      {{1, 2, 3, 4}, {0.5f, -1.0f}, {0.5f, 1.0f, 1.0f, 1.0f}},  // grown: new entries neutral, then one
      {{1, 2, 3}, {0.25f, nan, 0.0f}, {0.25f, 1.0f, 1.0f}},     // NaN is not greater than neutral
      {{1}, {2.0f, 3.0f}, {2.0f}},
      {{}, {2.0f}, {}},
  };
  for (const Case& c : cases) {
    // An empty handle list is given as a null pointer, not as an array with a zero count.
    g.Write<u32>(object + offsetof(WeightedHandleList, handles), c.handles.empty() ? 0 : CountedArray(c.handles));
    g.Write<u32>(object + offsetof(WeightedHandleList, weights), FloatArray(c.weights));
    env.Call(AddressOf(guest::input::routine::WeightedHandleListSyncWeights), object);
    EXPECT_EQ(Floats(object + offsetof(WeightedHandleList, weights)), c.expected) << c.handles.size() << " handles";
  }
}

TEST_F(HandleGroupClassesTest, WeightedListSizedPassSerialisesOnlyTheHandles) {
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([this](PPCContext& c, u8*) {
    journal.push_back("begin " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)).Does([this](PPCContext&, u8*) { journal.push_back("base"); });
  env.FakeAt(AddressOf(guest::render::routine::SerializeHandleArray)).Does([this](PPCContext& c, u8*) {
    journal.push_back("handles " + std::to_string(c.r3.u32 - object));
  });
  auto& hook = env.FakeAt(AddressOf(guest::script::routine::EmptyHook));
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([this](PPCContext&, u8*) { journal.push_back("end"); });
  // Five consecutive words hold their own offsets, so the second argument of each hook call shows
  // which word was read. The expected trace has 5 just before the five values, then ends with 0.
  for (u32 at = 100; at <= 116; at += 4) g.Write<u32>(object + at, at);
  env.Call(AddressOf(guest::input::routine::WeightedHandleListLoadSized), object, 0x7000u);
  // The handles at +92 are the only member handed to a serialiser, between the base part and the
  // end of the chunk. No line for the weights may appear.
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 1", "base", "handles 92", "end"}));
  std::vector<u64> traced;
  for (const auto& call : hook.calls()) traced.push_back(call.r[1]);
  EXPECT_EQ(traced, (std::vector<u64>{0, 0, 5, 100, 104, 108, 112, 116, 0}));
}

// A child is reported through the callback when its categories share a bit with the mask and the
// cast accepts it; otherwise a live child is entered through its slot 11. `plain` has the same
// categories as `reported` but fails the cast, so it is entered under all three masks. The node
// itself is reported first, with the caller's 0x999 as its parent.
TEST_F(HandleGroupClassesTest, HandleTreeReportsMaskedCategoriesAndEntersTheRest) {
  const u32 reported = Visited("reported", 0x00010011, 0x00300000);
  const u32 other = Visited("other", 0x00010012, 0x00800000);
  const u32 plain = Visited("plain", 0x00010013, 0x00300000);  // not a SharedBase
  const u32 last = Visited("last", 0x00010014, 0x00100000);
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == plain ? 0 : c.r3.u32;
  });
  const u32 callback = env.AddFake().Does([&](PPCContext& c, u8*) {
    const std::string who = c.r4.u32 == object ? "node" : c.r4.u32 == reported ? "reported" : c.r4.u32 == last ? "last" : "?";
    journal.push_back("report " + who + (c.r3.u32 == object ? " from node" : c.r3.u32 == 0x999 ? " from parent" : " ?"));
  }).address();
  (void)other;
  // The third handle names a slot whose object carries another handle: dead.
  g.Write<u32>(object + 8, CountedArray({0x00010011, 0x00010012, 0x00020013, 0x00010013}));
  // A single child handle next to the array, handled after the array's children. Its category
  // 0x00100000 misses the mask 0x00200000, so it is entered there and reported only under
  // 0x00100000.
  g.Write<u32>(object + 12, 0x00010014);

  struct Case {
    u32 mask;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0x00200000,
       {"report node from parent", "report reported from node", "enter other from node user 7 extra 8",
        "enter plain from node user 7 extra 8", "enter last from node user 7 extra 8"}},
      {0x000FFFFF,  // no category bit: every live child is entered
       {"report node from parent", "enter reported from node user 7 extra 8", "enter other from node user 7 extra 8",
        "enter plain from node user 7 extra 8", "enter last from node user 7 extra 8"}},
      {0x00100000,
       {"report node from parent", "report reported from node", "enter other from node user 7 extra 8",
        "enter plain from node user 7 extra 8", "report last from node"}},
  };
  for (const Case& c : cases) {
    journal.clear();
    env.Call(AddressOf(guest::input::routine::VisitHandleTree), object, c.mask, 0x999u, callback, 7u, 8u);
    EXPECT_EQ(journal, c.expected) << std::hex << c.mask;
  }
  journal.clear();
  // With a null callback the report of the node itself is gone too. `reported` is not entered in
  // its place, which leaves the visits to `other`, `plain` and `last`.
  env.Call(AddressOf(guest::input::routine::VisitHandleTree), object, 0x00200000u, 0x999u, 0u, 7u, 8u);
  EXPECT_EQ(journal.size(), 3u) << "without a callback the reported child is passed over";
}

TEST_F(HandleGroupClassesTest, DebugTriangleColoursAlphaAndVertices) {
  // Scales on which leaving out any of the three single-precision roundings
  // of the alpha changes some case's byte.
  const float k1 = std::bit_cast<float>(0x3AB27B65u), k2 = std::bit_cast<float>(0x42D7080Eu);
  env.PutTitle<float>(guest::core::title::kByteToUnit, k1);
  env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, k2);
  // Both constants get values unlike each other, so a vertex value of 7 or 3 tells which one was
  // loaded. In the cases below red vertices carry the 7 and white ones the 3.
  env.PutTitle<float>(guest::core::title::kSmoothStepC3, 7.0f);
  env.PutTitle<float>(guest::core::title::kFloatTwo, 3.0f);
  const u32 copy = env.Alloc(sizeof(DebugTriangle));
  u32 list = 0, new_count = 0;
  // The record is copied during the call, so the checks do not depend on what the memory behind r5
  // holds later. The fake does not write the new count back, which is why the list still holds 6
  // before each case and 7 is expected each time.
  env.FakeAt(AddressOf(guest::world::routine::TriangleListAppend)).Does([&](PPCContext& c, u8*) {
    list = c.r3.u32;
    new_count = c.r4.u32;
    std::memcpy(g.Host(copy), g.Host(c.r5.u32), sizeof(DebugTriangle));
  });
  // Three vertex lists {head, first position, second position}; positions
  // hold their index in x and a flag word at +28.
  u32 positions[6], lists[3];
  for (u32 i = 0; i < 6; ++i) {
    positions[i] = env.Alloc(32);
    g.Write<float>(positions[i], static_cast<float>(i));
  }
  for (u32 s = 0; s < 3; ++s) {
    lists[s] = env.Alloc(16);
    g.Write<u32>(lists[s] + 4, positions[2 * s]);
    g.Write<u32>(lists[s] + 8, positions[2 * s + 1]);
  }
  // Position 1 turns red through this flag word, position 4 through the fake that answers true for
  // it alone. The other four stay white, so the expected colours follow from which positions a
  // case picks.
  g.Write<u32>(positions[1] + 28, 0x01000000);  // flagged
  env.FakeAt(AddressOf(guest::objects::routine::MeshVertexHasAtMostOneTriangle)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == positions[4]; });

  const u32 owner = env.Alloc(128);
  g.Write<u32>(owner + debug_triangle::kList + 4, 6);
  const u32 drawer = env.Alloc(16);
  g.Write<u32>(drawer + 8, owner);
  const u32 triangle = env.Alloc(48);
  for (u32 s = 0; s < 3; ++s) g.Write<u32>(triangle + 4 * s, lists[s]);

  struct Case {
    u8 flags;
    u32 drawer_word;
    float fade;
    u32 rgb;
    u32 xs[3];
    u32 vertex_colours[3];
    float values[3];
  };
  const u32 red = 0xFFFF0000, white = 0xFFFFFFFF;
  // Flag bits 0, 1 and 2 pick the second position of lists 0, 1 and 2. With 0x01 set, list 0 gives
  // position 1 and the others give their first, 2 and 4. Under the highlight word, the case with
  // 0x20 gets 0xFF0000 and the one without it gets 0x008000.
  const Case cases[] = {
      {0x08 | 0x01, 0, 1.0f, 0x0000FF, {1, 2, 4}, {red, white, red}, {7, 3, 7}},
      {0x20 | 0x02, guest::input::title::kHighlightDrawer, 0.5f, 0xFF0000, {0, 3, 4}, {white, white, red}, {3, 3, 7}},
      {0x04, guest::input::title::kHighlightDrawer, 0.25f, 0x008000, {0, 2, 5}, {white, white, white}, {3, 3, 3}},
      {0x00, 0x12345678, 0.75f, 0xFF0000, {0, 2, 4}, {white, white, red}, {3, 3, 7}},
  };
  for (const Case& c : cases) {
    g.Write<u8>(triangle + 36, c.flags);
    g.Write<u32>(drawer + 4, c.drawer_word);
    g.Write<float>(drawer + 12, c.fade);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::DrawDebugTriangle), drawer, triangle), 0u);
    EXPECT_EQ(list, owner + debug_triangle::kList);
    EXPECT_EQ(new_count, 7u);
    const auto word = [&](u32 at) { return g.Read<u32>(copy + at); };
    const auto real = [&](u32 at) { return g.Read<float>(copy + at); };
    // Mirrors the routine's order: 255 x k1, then the fade, then k2, each rounded to a float. The
    // result is cut to an integer, not rounded, and its low byte becomes the top byte of the
    // colour.
    const float alpha = static_cast<float>(static_cast<float>(255.0f * k1) * c.fade) * k2;
    EXPECT_EQ(word(offsetof(DebugTriangle, colour)), (static_cast<u32>(alpha) & 0xFF) << 24 | c.rgb) << int(c.flags);
    for (u32 s = 0; s < 3; ++s) {
      EXPECT_EQ(real(16 * s), static_cast<float>(c.xs[s])) << int(c.flags) << " corner " << s;
      EXPECT_EQ(word(offsetof(DebugTriangle, vertex_colours) + 4 * s), c.vertex_colours[s]) << int(c.flags) << " corner " << s;
      EXPECT_EQ(real(offsetof(DebugTriangle, vertex_values) + 4 * s), c.values[s]) << int(c.flags) << " corner " << s;
    }
  }
}

// Two triangles added to one list: each record is 80 bytes on from the last,
// on a 16-byte boundary, with its corners, colours and values.
TEST_F(HandleGroupClassesTest, DebugTrianglesOfOneListLieOnSixteenByteBoundaries) {
  // Passes the requested alignment on to the test allocator, so the check that a record lies on a
  // 16-byte boundary depends on what the list asks for.
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r3.u32, c.r4.u32); });
  const u32 owner = env.Alloc(128);
  u32 corners[3];
  for (u32 s = 0; s < 3; ++s) {
    corners[s] = env.Alloc(16, 16);
    for (u32 w = 0; w < 4; ++w) g.Write<float>(corners[s] + 4 * w, static_cast<float>(10 * s + w));
  }
  AddDebugTriangle(g, owner, corners[0], corners[1], corners[2], 0xFF0000FF, 1, 2, 3, 0.5f, 1.5f, 2.5f);
  // The corners go in reverse order here, hence the `2 - s` in the check. Colours and values run
  // on from the first triangle: for t = 1, s = 0 they are 3 + 0 + 1 = 4 and 3 + 0 + 0.5 = 3.5.
  AddDebugTriangle(g, owner, corners[2], corners[1], corners[0], 0xFF00FF00, 4, 5, 6, 3.5f, 4.5f, 5.5f);
  const u32 list = owner + debug_triangle::kList;
  ASSERT_EQ(g.Read<s32>(list + 4), 2);
  // Read after both additions, because a growing list may move its storage.
  const u32 data = g.Read<u32>(list);
  ASSERT_NE(data, 0u);
  for (u32 t = 0; t < 2; ++t) {
    const u32 record = data + 80 * t;
    EXPECT_EQ(record % 16, 0u) << t;
    for (u32 s = 0; s < 3; ++s) {
      const u32 from = corners[t == 0 ? s : 2 - s];
      for (u32 w = 0; w < 16; w += 4) EXPECT_EQ(g.Read<u32>(record + 16 * s + w), g.Read<u32>(from + w)) << t << " corner " << s;
      EXPECT_EQ(g.Read<u32>(record + offsetof(DebugTriangle, vertex_colours) + 4 * s), 3 * t + s + 1) << t;
      EXPECT_EQ(g.Read<float>(record + offsetof(DebugTriangle, vertex_values) + 4 * s), 3.0f * t + s + 0.5f) << t;
    }
    EXPECT_EQ(g.Read<u32>(record + offsetof(DebugTriangle, colour)), t == 0 ? 0xFF0000FFu : 0xFF00FF00u);
  }
}

TEST_F(HandleGroupClassesTest, DebugListDestructionReleasesItsStorage) {
  auto& crt_free = env.FakeAt(AddressOf(guest::console::routine::AlignedFree));
  // The pointer and both counts start out non-zero, so the zeros checked afterwards must have been
  // written by the routine. The free has to receive the pointer as it was before it was cleared.
  g.Write<u32>(object + 112, 0x40005000);
  g.Write<u32>(object + 116, 3);
  g.Write<u32>(object + 120, 6);
  env.Call(AddressOf(guest::input::routine::DebugPrimitiveListDestroy), object);
  ASSERT_EQ(crt_free.calls().size(), 1u);
  EXPECT_EQ(crt_free.calls()[0].r[0], 0x40005000u);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(object + 112), g.Read<u32>(object + 116), g.Read<u32>(object + 120)}),
            (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable_820029B4);
}

// The first use takes a slot, hands the source's array to the effect setup and stores what
// `ProcessFloats` returns; a later use only raises the count. The source is reached by handle, and
// its word at +248 leads to the array and to the handle of the target.
TEST_F(HandleGroupClassesTest, SlotUserSetsUpOnceFromTheSourcesArray) {
  s32 next_slot = 3;
  // `next_slot` is captured by reference, so setting it to -1 further down makes this same fake
  // report that no slot is free.
  env.FakeAt(AddressOf(guest::objects::routine::AllocSlot80)).Does([&](PPCContext& c, u8*) { c.r3.s64 = next_slot; });
  auto& set_up = env.FakeAt(AddressOf(guest::render::routine::EffectGroupSetEffects));
  auto& process = env.FakeAt(AddressOf(guest::input::routine::ProcessFloats)).Returns(0xABCD);
  const u32 source = MakeObject(256, 0x00010021);
  const u32 target = MakeObject(128, 0x00010022);
  const u32 owned = env.Alloc(16);
  const u32 data = CountedArray({1, 2, 3});
  g.Write<u32>(source + 248, owned);
  g.Write<u32>(owned + 8, data);
  g.Write<u32>(owned + 12, 0x00010022);
  g.Write<float>(0x82000A0C, 0.75f);  // the neutral float, told apart from 0

  const u32 user = env.Alloc(16);
  g.Write<u32>(user + offsetof(SlotUser, source), 0x00010021);
  env.Call(AddressOf(guest::input::routine::AcquireSlotUser), user);
  env.Call(AddressOf(guest::input::routine::AcquireSlotUser), user);
  EXPECT_EQ(g.Read<u32>(user + offsetof(SlotUser, uses)), 2u);
  EXPECT_EQ(g.Read<s32>(user + offsetof(SlotUser, slot)), 3);
  ASSERT_EQ(set_up.calls().size(), 1u) << "the second use sets up nothing";
  // Slot 3 gives the record at 3 x 80 = 240 bytes. The 3 after it equals both the slot and the
  // array's length; the second half, with slot -1 and no usable array, expects 0 there.
  EXPECT_EQ((std::vector<u64>{set_up.calls()[0].r[0], set_up.calls()[0].r[1], set_up.calls()[0].r[2]}),
            (std::vector<u64>{guest::core::title::kSubmixChannelRecords + 240, 3, data}));
  ASSERT_EQ(process.calls().size(), 1u);
  EXPECT_EQ((std::vector<u64>{process.calls()[0].r[0], process.calls()[0].r[1], process.calls()[0].r[2], process.calls()[0].r[3]}),
            (std::vector<u64>{target, 0, 0, 0}));
  EXPECT_EQ(process.calls()[0].f[0], 0.75) << "the neutral float";
  EXPECT_EQ(g.Read<u32>(user + offsetof(SlotUser, result)), 0xABCDu);

  // All slots taken and a tagged pointer: no slot record, nothing to set up from.
  next_slot = -1;
  // Bit 0 set in the pointer makes the routine treat it as absent. The setup call still happens,
  // with three zeros, but `ProcessFloats` is not called and the result stays 0.
  g.Write<u32>(source + 248, owned | 1);
  const u32 second = env.Alloc(16);
  g.Write<u32>(second + offsetof(SlotUser, source), 0x00010021);
  env.Call(AddressOf(guest::input::routine::AcquireSlotUser), second);
  EXPECT_EQ(g.Read<s32>(second + offsetof(SlotUser, slot)), -1);
  ASSERT_EQ(set_up.calls().size(), 2u);
  EXPECT_EQ((std::vector<u64>{set_up.calls()[1].r[0], set_up.calls()[1].r[1], set_up.calls()[1].r[2]}),
            (std::vector<u64>{0, 0, 0}));
  EXPECT_EQ(process.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(second + offsetof(SlotUser, result)), 0u);
}

TEST_F(HandleGroupClassesTest, HubModelDrawsOncePerStampForAFlaggedRecord) {
  auto& submit = env.FakeAt(AddressOf(guest::input::routine::SubmitModelDraw));
  const u32 hub = env.Alloc(256);
  g.Write<u32>(guest::core::title::kSceneServices, hub);
  const u32 model = MakeObject(128, 0x00010031);
  g.Write<u16>(model + 114, 0x0042);
  g.Write<u32>(hub + 248, 0x00010031);
  const u32 record = env.Alloc(256);
  g.Write<u32>(object + 256, record);
  g.Write<float>(0x82000A0C, 0.0f);

  struct Case {
    u32 record_flags, stamp, hub_handle;
    // A running total over all cases, not the number for one case, because the fake keeps its
    // calls. The last case therefore expects 2.
    size_t submissions;
  };
  // The cases that must not draw for lack of the flag or a live handle use new stamps, so the
  // stamp cannot be what stops them. 0x00FFFFFF has all bits below the tested one, and 0x00020031
  // points at the model's slot with another upper half.
  const Case cases[] = {
      {0x01000000, 5, 0x00010031, 1},
      {0x01000000, 5, 0x00010031, 1},  // the same stamp draws nothing
      {0x00FFFFFF, 6, 0x00010031, 1},  // record not flagged
      {0x01000000, 7, 0x00020031, 1},  // the hub's handle is stale
      {0x01000000, 8, 0x00010031, 2},
  };
  for (const Case& c : cases) {
    g.Write<u32>(record + 160, c.record_flags);
    g.Write<u32>(hub + 248, c.hub_handle);
    env.Call(AddressOf(guest::input::routine::DrawHubModelIfFlagged), object, 0x600u, 0u, c.stamp);
    // The stamp is stored even when nothing is drawn. A record that gains its flag later under the
    // same stamp would therefore not be drawn until the next one.
    EXPECT_EQ(g.Read<u32>(object + 124), c.stamp);
    EXPECT_EQ(submit.calls().size(), c.submissions) << c.stamp;
  }
  const auto& r = submit.calls()[0];
  // All eight integer argument registers are compared. The model appears as its resolved address,
  // 0x42 is its halfword at +114, and the object itself comes seventh.
  EXPECT_EQ((std::vector<u64>(r.r.begin(), r.r.end())), (std::vector<u64>{0x600, model, 0, 0, 0x42, 0, object, 0}));
  EXPECT_EQ(r.f[0], 0.0);
  EXPECT_EQ(r.f[1], 1.0);
}

TEST_F(HandleGroupClassesTest, CopyForwardersCastFirstAndDestructorsReleaseTheirMembers) {
  for (const auto& [copy, cast, assign] : {std::tuple{AddressOf(guest::input::routine::Class56CopyFrom), AddressOf(guest::input::routine::Class56Cast), AddressOf(guest::render::routine::ZoneVolumeCopyShape)},
                                           std::tuple{AddressOf(guest::input::routine::Class67CopyFrom), AddressOf(guest::input::routine::Class67Cast), AddressOf(guest::objects::routine::FourVectorRecordCopyFrom)}}) {
    const u32 stranger = env.Alloc(16), other = env.Alloc(16);
    // Captured by value because the fake stays installed after this pass of the loop, when a
    // reference to `stranger` would dangle.
    env.FakeAt(cast).Does([=](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == stranger ? 0 : c.r3.u32; });
    auto& assigned = env.FakeAt(assign);
    env.Call(copy, object, stranger);
    env.Call(copy, object, other);
    // The source that fails the cast must not reach the assignment, so of the two copies only the
    // one from `other` is recorded.
    ASSERT_EQ(assigned.calls().size(), 1u) << std::hex << copy;
    EXPECT_EQ((std::vector<u64>{assigned.calls()[0].r[0], assigned.calls()[0].r[1]}), (std::vector<u64>{object, other}));
  }

  // Logs whether the class's own vtable was already in place when the member at +88 was released.
  // The order is vtable, member, base.
  env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray)).Does([this](PPCContext& c, u8*) {
    journal.push_back("release " + std::to_string(c.r3.u32 - object) + " vtable " +
                      std::to_string(g.Read<u32>(object) == guest::input::title::kOwnedHolderVtable));
  });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([this](PPCContext&, u8*) { journal.push_back("base"); });
  env.Call(AddressOf(guest::input::routine::OwnedHolderDestroy), object);
  env.Call(AddressOf(guest::input::routine::ArrayHolderDestroy), object);
  EXPECT_EQ(journal, (std::vector<std::string>{"release 88 vtable 1", "base", "free 8"}));
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
}

TEST_F(HandleGroupClassesTest, Class67SizedPassReappliesThePosition) {
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([this](PPCContext& c, u8*) {
    journal.push_back("begin " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)).Does([this](PPCContext&, u8*) { journal.push_back("base"); });
  // The position step gets the address of the member at +96. It has to follow the base part and
  // come before the chunk is closed, which the journal's order checks.
  env.FakeAt(0x820E8270).Does([this](PPCContext& c, u8*) {
    journal.push_back("position " + std::to_string(c.r3.u32 - object));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([this](PPCContext&, u8*) { journal.push_back("end"); });
  env.Call(AddressOf(guest::input::routine::Class67LoadSized), object, 0x7000u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 2", "base", "position 96", "end"}));
}

}  // namespace
}  // namespace corvale::guest::input::holders
