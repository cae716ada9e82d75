// The shape loads over chunk files that the test writes, read by the core
// runtime's real stream and chunk reader, with the shape base level as a
// fake: every version read or skipped to its chunk's end, the radius and
// thickness from the shape's slots 22 and 23, the polyhedron's record blocks
// (damaged counts refused with the heap consistent), the cylinder's hull,
// the capsule's points, Class556's arrays, and sized forms that change
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;
using guest::testing::FakeFunction;

// Runs the guest's shape loads by address on objects whose unwritten fields hold a known pattern.
// A test writes a chunk body, opens it as an archive and passes the shape, the stream handle and
// the heap to a load, then checks the fields, the stream position and, where blocks are taken, the
// heap. The fakes share state with the tests: `base_answer` decides whether the base level
// accepts, and `box` is what the bounds slot hands out, so both must be set before the call that
// uses them.
constexpr u32 kExtentLoad = 0x8212B280, kBoxSized = 0x8212B218;
constexpr u32 kTwoValueLoad = 0x8212B5F8, kTwoValueSized = 0x8212B588;
constexpr u32 kCompoundLoad = 0x8212BB18, kCompoundSized = 0x8212BAB8;
constexpr u32 kCylinderLoad = 0x8212C138, kCapsuleLoad = 0x8212C678, kClass727Load = 0x8212CD18;
constexpr u32 kMeshLoad = 0x8212BF48, kMeshSized = 0x8212BE70, kMeshDelete = 0x8212BE20;
constexpr u32 kClass556Load = 0x8212C568, kClass556Sized = 0x8212C4A8, kClass556Construct = 0x8212C3F8;
constexpr u32 kClass727Delete = 0x8212CCC8, kClass556Delete = 0x8212C458;
constexpr u32 kExtents = 0x820CD568;
// Fills a new object from +4 on. A field that still holds it after a call was not written, which a
// fill of zeros could not show for loads that store 0.
constexpr u32 kUntouched = 0xEEEEEEEE;

class ShapeLoadsTest : public core::testing::HeapTest {
 protected:
  // The fakes capture the fixture and read its members when they are called, not here, so a test
  // can change the box or the base answer between two loads.
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    heap = world.NewBinnedHeap(0x40000);
    arena = world.ArenaOf(heap);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
    env.PutTitle<float>(guest::effects::title::kSubdivideSpacing, 1.0f);
    // With the default box, whose smallest extent is 4, this factor gives the thickness 0.25 * 4 =
    // 1.0 that the load tests expect at +136.
    env.PutTitle<float>(guest::effects::title::kShapeExtentFactor, 0.25f);
    // The base level answers the test's word and reads nothing of its own.
    base_load = &env.FakeAt(AddressOf(guest::input::routine::Class551Load), "base").Does([this](PPCContext& c, u8*) {
      // The answer goes back in r3. As nothing is taken from the stream, a chunk body starts
      // directly with the shape's own fields.
      c.r3.u64 = base_answer;
    });
    // Has no behaviour and only counts its calls, which the sized forms are checked against.
    base_sized = &env.FakeAt(AddressOf(guest::input::routine::Class551LoadSized), "base sized");
    // Owned-pointer lists: a count, then one word per child.
    env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 list = c.r3.u32, reader = c.r4.u32;
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      const u32 n = guest.Read<u32>(word);
      // The child words are consumed into one scratch word and dropped; only the count survives,
      // as 0x100 + n in the list word. A body of {2, 7, 8} therefore leaves 0x102 at +208.
      for (u32 i = 0; i < n; ++i) guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      guest.Write<u32>(list, 0x100 + n);
    });
    hull_built = &env.FakeAt(AddressOf(guest::input::routine::Class558BuildCylinder), "build hull");
    // The constructor's fake writes just the table word, so that a later delete of the hull
    // through slot 9 reaches `destroy`.
    env.FakeAt(AddressOf(guest::input::routine::Class558Construct), "hull").Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, vtable);
    });
    radius = &env.AddFake("slot 22");
    // A third has no exact binary form, so the check at +132 compares with the value rounded to
    // single precision.
    radius->ReturnsFloat(1.0 / 3.0);
    // The caller passes the output address in r4. Words 0 to 3 are the low corner and 4 to 7 the
    // high one, each with a fourth component.
    bounds = &env.AddFake("slot 23").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      for (u32 i = 0; i < 8; ++i) guest.Write<float>(c.r4.u32 + 4 * i, box[i]);
    });
    destroy = &env.AddFake("slot 9");
    // The shapes' table, as title data: slot 9 deletes, 22 and 23 answer
    // the radius and the bounds.
    std::vector<u32> slots(24, destroy->address());
    // The other 22 slots all keep the address of `destroy`, so a virtual call through a wrong slot
    // is recorded there too, and breaks the tests that count deletes.
    slots[22] = radius->address();
    slots[23] = bounds->address();
    for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(vtable + 4 * i, slots[i]);
  }

  u32 Object(u32 size) {
    const u32 object = world.Alloc(arena, size, 16);
    // Starts at 4 because word 0 is the table pointer, written next. Fields that a load treats as
    // an old pointer must be cleared by the test, or the pattern would be taken for an address.
    for (u32 i = 4; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object, vtable);
    return object;
  }
  // The running number gives each archive a name of its own within one test.
  u32 Open(const Writer& w) { return files.OpenArchive(w.bytes, "s" + std::to_string(opened++) + ".arc"); }
  // The handle is a guest word that holds the stream's address, hence the read before the call;
  // `Close` does the same.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }

  // A chunk of `version` holding `body`, then a next chunk of version 1
  // holding one word: the load reads it when it has stopped exactly at the
  // first chunk's end.
  struct Image {
    // `after` is the file offset just past the first chunk, where `Tell` must stand whether the
    // load read the chunk or skipped it.
    u32 handle, after;
  };
  Image Chunk(u32 version, const std::vector<u8>& body) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    w.bytes.insert(w.bytes.end(), body.begin(), body.end());
    w.End(end);
    // Must be taken after the first chunk is ended and before the next one begins, or it would not
    // mark the boundary between them.
    const u32 after = static_cast<u32>(w.bytes.size());
    const size_t next = w.Begin(1);
    // Three words, because the extents load that reads this chunk takes three. The first is the
    // marker expected at +208.
    w.Word(0x600DF00D), w.Word(0), w.Word(0);
    w.End(next);
    return {Open(w), after};
  }
  // The next chunk, read by the extents shape's Load into a spare object.
  void ExpectNextChunkRead(u32 handle) {
    // Made once and then reused, so that after the first call these reads add no block to the
    // arena and block counts can be compared between loads. The extents load asks the base level
    // as well, so `base_answer` must be 1 here.
    if (spare == 0) spare = Object(256);
    EXPECT_EQ(env.Call<u32>(kExtentLoad, spare, handle, heap) & 0xFF, 1u);
    EXPECT_EQ(g.Read<u32>(spare + 208), 0x600DF00Du);
  }

  static std::vector<u8> Words(std::initializer_list<u32> words) {
    Writer w;
    for (const u32 word : words) w.Word(word);
    return w.bytes;
  }

  core::testing::ArchiveFiles files{env, "effect-shape-loads"};
  unsigned opened = 0;
  static constexpr u32 vtable = 0x8260F000;  // a title address no declaration names
  u32 heap = 0, arena = 0, spare = 0;
  u64 base_answer = 1;
  // The fourth components are equal, an extent of 0; a thickness of 1.0 thus also shows that only
  // the first three extents count.
  float box[8] = {-1, -2, -3, 0, 3, 2, 5, 0};  // extents 4, 4, 8
  FakeFunction* base_load = nullptr;
  FakeFunction* base_sized = nullptr;
  FakeFunction* hull_built = nullptr;
  FakeFunction* radius = nullptr;
  FakeFunction* bounds = nullptr;
  FakeFunction* destroy = nullptr;
};

// Each Load: version 1 reads the fields and sets +132 and +136 (except
// Class727 and Class556's +136), versions 0 and 2 skip the chunk with the
// fields untouched, and a refused base level skips it too.
TEST_F(ShapeLoadsTest, EveryShapeReadsVersionOneAndSkipsTheOthers) {
  // Describes one load: the version it accepts, a body in that version's layout, and what a
  // successful read leaves. The two flags say whether the load also sets +132 and +136.
  struct Case {
    const char* name;
    u32 load;
    u32 version;  // the one read
    std::vector<u8> body;
    std::vector<std::pair<u32, u32>> fields;  // (offset, word) after a read
    bool radius, thickness;
  };
  Writer c556;
  c556.Half(0x1234);
  // Six consecutive bit patterns, so a word stored at the wrong place is noticed. The fourth,
  // 0x3F800003, is expected at +256 and the first at +240: two groups of three words, 16 bytes
  // apart.
  for (u32 i = 0; i < 6; ++i) c556.Word(0x3F800000 + i);
  for (u32 i = 0; i < 7; ++i) c556.Word(0);  // seven empty arrays
  const Case cases[] = {
      {"two values", kTwoValueLoad, 1, Words({0x40000000, 0x40400000}), {{208, 0x40000000}, {212, 0x40400000}}, true, true},
      {"extents", kExtentLoad, 1, Words({1, 2, 3}), {{208, 1}, {212, 2}, {216, 3}}, true, true},
      {"compound", kCompoundLoad, 1, Words({2, 7, 8}), {{208, 0x102}}, true, true},
      {"cylinder", kCylinderLoad, 1, Words({0x3F800000, 0x40000000}), {{208, 0x3F800000}, {212, 0x40000000}}, true, true},
      {"capsule", kCapsuleLoad, 1, Words({0x3F800000, 0x40000000}), {{208, 0x3F800000}, {212, 0x40000000}}, true, true},
      {"Class727", kClass727Load, 1, Words({2, 11, 12}), {}, false, false},
      {"mesh", kMeshLoad, 1, Words({0, 0, 0, 0, 0, 0}), {{224, 0}, {232, 0}}, true, true},
      {"Class556", kClass556Load, 6, c556.bytes, {{240, 0x3F800000}, {244, 0x3F800001}, {256, 0x3F800003}}, true, false},
  };
  for (const Case& c : cases) {
    // The versions on both sides of the accepted one, so 5 and 7 for Class556 and 0 and 2 for the
    // rest. With both base answers that makes six files for each shape, of which one is read.
    for (const u32 version : {c.version - 1, c.version, c.version + 1}) {
      for (const u64 answer : {1u, 0u}) {
        SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(version) + (answer ? "" : ", base refused"));
        base_answer = answer;
        const Image image = Chunk(version, c.body);
        const u32 shape = Object(304);
        // Array words and the hull start empty.
        if (c.load == kMeshLoad || c.load == kClass727Load || c.load == kClass556Load) {
          for (u32 at = 208; at <= 236; at += 4) g.Write<u32>(shape + at, 0);
        }
        // A nonzero word here would be deleted as the previous hull.
        if (c.load == kCylinderLoad) g.Write<u32>(shape + 216, 0);
        const bool read = version == c.version && answer != 0;
        // Only the low byte of the result carries the answer, so the upper bits are masked off.
        EXPECT_EQ(env.Call<u32>(c.load, shape, image.handle, heap) & 0xFF, read ? 1u : 0u);
        EXPECT_EQ(Tell(image.handle), image.after);
        for (const auto& [at, word] : c.fields) {
          // The mesh's two counts were cleared above, so when the chunk is skipped they hold 0 and
          // not the pattern.
          const bool zeroed = c.load == kMeshLoad && (at == 224 || at == 232);
          EXPECT_EQ(g.Read<u32>(shape + at), read ? word : zeroed ? 0u : kUntouched) << "+" << at;
        }
        // Compares two truths, so it fails both when an expected radius is absent and when one is
        // written by a load that should not set it.
        EXPECT_EQ(g.Read<float>(shape + 132) == static_cast<float>(1.0 / 3.0), read && c.radius) << "+132";
        EXPECT_EQ(g.Read<float>(shape + 136) == 1.0f, read && c.thickness) << "+136: a quarter of the smallest extent";
        if (!read) {
          EXPECT_EQ(g.Read<u32>(shape + 136), kUntouched);
        }
        if (read && c.load == kClass727Load) {
          // +208 points at the elements, and the count is found from that same pointer. Of the
          // body {2, 11, 12}, the 2 is the count and 12 is the second element, at +4.
          const u32 data = g.Read<u32>(shape + 208);
          ASSERT_NE(data, 0u);
          EXPECT_EQ(core::CountedArrayCount(g, data), 2u);
          EXPECT_EQ(g.Read<u32>(data + 4), 12u);
        }
        if (read && c.load == kClass556Load) {
          EXPECT_EQ(g.Read<u16>(shape + 236), 0x1234u);
        }
        // Must precede the next read: after a round with a refusing base, the extents load would
        // be refused as well.
        base_answer = 1;
        ExpectNextChunkRead(image.handle);
        Close(image.handle);
      }
    }
  }
  EXPECT_TRUE(world.Check(arena).empty()) << world.Check(arena);
}

// For each of the four components, +224 gets (low + high) / 2 and +240 gets (high - low) / 2. For
// z, with -3 and 5, that is 1 and 4; the fourth component, 0 and 2, is treated alike and gives 1
// and 1.
TEST_F(ShapeLoadsTest, TheCompoundKeepsTheMiddleAndHalfSpanOfItsBounds) {
  struct Case {
    float box[8];
    float mid[4], span[4];
  };
  const Case cases[] = {
      {{-1, -2, -3, 0, 3, 2, 5, 2}, {1, 0, 1, 1}, {2, 2, 4, 1}},
      {{4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 4}, {0, 0, 0, 0}},  // equal corners: no span
  };
  for (const Case& c : cases) {
    std::copy(std::begin(c.box), std::end(c.box), box);
    // An owned list of count 0, so the body is one word and the bounds alone decide the result.
    const Image image = Chunk(1, Words({0}));
    const u32 shape = Object(272);
    ASSERT_EQ(env.Call<u32>(kCompoundLoad, shape, image.handle, heap) & 0xFF, 1u);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(g.Read<float>(shape + 224 + 4 * i), c.mid[i]) << i;
      EXPECT_EQ(g.Read<float>(shape + 240 + 4 * i), c.span[i]) << i;
    }
    Close(image.handle);
  }
}

// Calls the extents routine directly, without a file. A box inverted on all three axes gives 0,
// but one inverted on a single axis keeps its negative extent: for 4, -2, 4 the smallest is -2,
// and -2 * 0.25 = -0.5.
TEST_F(ShapeLoadsTest, ThicknessIsAFactorOfTheSmallestExtent) {
  struct Case {
    const char* name;
    float box[8];
    float expected;
  };
  const Case cases[] = {
      {"x smallest", {0, 0, 0, 0, 1, 2, 3, 0}, 0.25f},
      {"y smallest", {0, 0, 0, 0, 3, 1, 2, 0}, 0.25f},
      {"z smallest", {0, 0, 0, 0, 3, 2, 1, 0}, 0.25f},
      {"empty on all three", {1, 1, 1, 0, 0, 0, 0, 0}, 0.0f},
      {"empty on one: its negative extent", {0, 2, 0, 0, 4, 0, 4, 0}, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(std::begin(c.box), std::end(c.box), box);
    const u32 shape = Object(256);
    env.Call(kExtents, shape);
    EXPECT_EQ(g.Read<float>(shape + 136), c.expected);
  }
}

TEST_F(ShapeLoadsTest, MeshRecordBlocks) {
  // Three vector arrays, a byte array, then the two blocks.
  const auto body = [](u32 a, std::vector<u8> quads, u32 b, std::vector<u8> triples) {
    // The counts `a` and `b` are separate from the record bytes, so a body can claim far more
    // records than it holds. A record takes four bytes in the first block and three in the second.
    Writer w;
    w.Word(1), w.Word(0x3F800000), w.Word(0x40000000), w.Word(0x40400000);
    w.Word(0), w.Word(0);
    w.Word(2), w.Byte(5), w.Byte(6);
    w.Word(a);
    for (const u8 q : quads) w.Byte(q);
    w.Word(b);
    for (const u8 t : triples) w.Byte(t);
    return w.bytes;
  };
  // One shape serves the whole test, so each load after the first is a reload over the blocks of
  // the one before. Only the pointer words are cleared; the counts at +224 and +232 keep the
  // pattern until a load sets them.
  const u32 shape = Object(256);
  for (const u32 at : {208u, 212u, 216u, 220u, 228u, 236u}) g.Write<u32>(shape + at, 0);
  const auto load = [&](const std::vector<u8>& bytes) {
    const Image image = Chunk(1, bytes);
    const u32 loaded = env.Call<u32>(kMeshLoad, shape, image.handle, heap) & 0xFF;
    // Holds for refused loads too: the stream must stop at the chunk's end and the next chunk must
    // still be readable.
    EXPECT_EQ(Tell(image.handle), image.after);
    ExpectNextChunkRead(image.handle);
    Close(image.handle);
    return loaded;
  };
  const auto used = [&] {
    size_t n = 0;
    for (const core::testing::BlockInfo& block : world.Blocks(arena)) n += block.free ? 0 : 1;
    return n;
  };
  ASSERT_EQ(load(body(2, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {9, 10, 11})), 1u);
  const u32 faces = g.Read<u32>(shape + 228), edges = g.Read<u32>(shape + 236);
  ASSERT_NE(faces, 0u);
  ASSERT_NE(edges, 0u);
  EXPECT_EQ(g.Read<u32>(shape + 224), 2u);
  // Guest words are big-endian, so the bytes 1, 2, 3, 4 kept in file order read as 0x01020304.
  EXPECT_EQ(g.Read<u32>(faces), 0x01020304u);
  EXPECT_EQ(g.Read<u32>(faces + 4), 0x05060708u);
  EXPECT_EQ(g.Read<u8>(edges + 2), 11u);
  const u32 vertices = g.Read<u32>(shape + 208);
  ASSERT_NE(vertices, 0u);
  EXPECT_EQ(g.Read<float>(vertices + 8), 3.0f);
  EXPECT_EQ(g.Read<u8>(g.Read<u32>(shape + 220) + 1), 6u);

  // A reload frees the old blocks before it takes new ones.
  const size_t blocks = used();
  // The same body again must leave the same number of used blocks; a block not freed by the reload
  // would raise it. The spare object was already made during the first load, so it does not
  // disturb the count.
  ASSERT_EQ(load(body(2, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {9, 10, 11})), 1u);
  EXPECT_EQ(used(), blocks);
  // Counts of 0: empty blocks, no records read.
  ASSERT_EQ(load(body(0, {}, 0, {})), 1u);
  EXPECT_EQ(g.Read<u32>(shape + 224), 0u);
  EXPECT_EQ(g.Read<u32>(shape + 232), 0u);
  EXPECT_LE(used(), blocks);
  EXPECT_TRUE(world.Check(arena).empty()) << world.Check(arena);

  // Damaged counts are refused: no block, the count 0, the chunk skipped.
  for (const auto& [a, b] : std::vector<std::pair<u32, u32>>{{0x40000001u, 0}, {0xFFFFFFFFu, 0}, {1, 0x60000000u}}) {
    // The sizes overflow 32 bits: 0x40000001 * 4 wraps to 4, which would pass as a tiny block for
    // a huge number of records, and 0x60000000 * 3 wraps to 0x20000000. In the last case the first
    // block is good and only the second count is damaged.
    SCOPED_TRACE(a);
    EXPECT_EQ(load(body(a, {1, 2, 3, 4}, b, {})), 0u);
    EXPECT_TRUE(world.Check(arena).empty()) << world.Check(arena);
    // `a` is 1 only in the case where the second count is the bad one, so it selects which count
    // and pointer to check.
    EXPECT_EQ(g.Read<u32>(shape + (a == 1 ? 232 : 224)), 0u) << "the refused count";
    EXPECT_EQ(g.Read<u32>(shape + (a == 1 ? 236 : 228)), 0u) << "no block";
  }
}

TEST_F(ShapeLoadsTest, ACylinderReloadDeletesItsOldHullOnce) {
  const u32 shape = Object(256);
  // No hull yet, so the first round must delete nothing and the single delete belongs to the
  // second.
  g.Write<u32>(shape + 216, 0);
  std::vector<u32> hulls;
  for (int round = 0; round < 2; ++round) {
    const Image image = Chunk(1, Words({0x3F800000, 0x40000000}));
    ASSERT_EQ(env.Call<u32>(kCylinderLoad, shape, image.handle, heap) & 0xFF, 1u);
    hulls.push_back(g.Read<u32>(shape + 216));
    Close(image.handle);
  }
  ASSERT_NE(hulls[0], 0u);
  ASSERT_NE(hulls[1], 0u);
  ASSERT_EQ(destroy->calls().size(), 1u);
  // The delete goes through slot 9 of the old hull's table, with 1 as its second argument. In the
  // deleting destructors tested below, that flag is what asks for the memory to be freed.
  EXPECT_EQ(destroy->calls()[0].r[0], hulls[0]);
  EXPECT_EQ(destroy->calls()[0].r[1], 1u);
  ASSERT_EQ(hull_built->calls().size(), 2u);
  EXPECT_EQ(hull_built->calls()[1].r[0], hulls[1]);
  // The build receives the two words of the chunk as floats, 0x3F800000 as 1.0 and 0x40000000 as
  // 2.0.
  EXPECT_EQ(hull_built->calls()[1].f[0], 1.0);
  EXPECT_EQ(hull_built->calls()[1].f[1], 2.0);
}

TEST_F(ShapeLoadsTest, ACylinderWithoutRoomForItsHullStillLoads) {
  auto& alloc = env.AddFake("alloc").Returns(0);
  const u32 allocator = env.Alloc(64), table = env.Alloc(64), context = env.Alloc(64);
  // A hand-made heap argument: the load finds the allocator at +40 and calls the entry at +16 of
  // its table, which here answers 0 as an exhausted heap would.
  g.Write<u32>(allocator, table);
  g.Write<u32>(table + 16, alloc.address());
  g.Write<u32>(context + 40, allocator);
  const u32 shape = Object(256);
  g.Write<u32>(shape + 216, 0);
  const Image image = Chunk(1, Words({0x3F800000, 0x40000000}));
  EXPECT_EQ(env.Call<u32>(kCylinderLoad, shape, image.handle, context) & 0xFF, 1u);
  EXPECT_EQ(alloc.calls().size(), 1u);
  // A failed allocation leaves no hull and calls no build on address 0, yet the load succeeds and
  // goes on to set the thickness.
  EXPECT_EQ(g.Read<u32>(shape + 216), 0u);
  EXPECT_TRUE(hull_built->calls().empty());
  EXPECT_EQ(g.Read<float>(shape + 136), 1.0f);
  Close(image.handle);
}

TEST_F(ShapeLoadsTest, ACapsuleOfHalfLengthZeroHasTwoPointsAtItsCentre) {
  const u32 shape = Object(304);
  const Image image = Chunk(1, Words({0x3F000000, 0}));
  ASSERT_EQ(env.Call<u32>(kCapsuleLoad, shape, image.handle, heap) & 0xFF, 1u);
  EXPECT_EQ(g.Read<s32>(shape + 216), 2);
  // Points are 16 bytes each, from +224. With the half length 0 both have z = 0, and the fourth
  // component carries the first word of the chunk, 0.5.
  for (const u32 at : {224u, 240u}) {
    EXPECT_EQ(g.Read<float>(shape + at + 8), 0.0f);
    EXPECT_EQ(g.Read<float>(shape + at + 12), 0.5f);
  }
  EXPECT_EQ(g.Read<u32>(shape + 256), kUntouched) << "no third point";
  Close(image.handle);
}

// The archive is a header with nothing after it, and the position must not move. The whole object
// is compared word by word with a copy taken just before the call, and the base level's sized form
// must run exactly once.
TEST_F(ShapeLoadsTest, SizedFormsChangeNothing) {
  for (const u32 routine : {kBoxSized, kTwoValueSized, kCompoundSized, kMeshSized, kClass556Sized}) {
    SCOPED_TRACE(routine);
    Writer w;
    w.Header();
    const u32 start = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 shape = Object(304);
    for (const u32 at : {208u, 228u, 236u}) g.Write<u32>(shape + at, 0);
    std::vector<u32> before;
    for (u32 at = 0; at < 304; at += 4) before.push_back(g.Read<u32>(shape + at));
    // The fake's record grows over the loop, so each routine is judged by the difference.
    const size_t base_calls = base_sized->calls().size();
    env.Call(routine, shape, handle);
    EXPECT_EQ(Tell(handle), start);
    EXPECT_EQ(base_sized->calls().size(), base_calls + 1);
    for (u32 at = 0; at < 304; at += 4) EXPECT_EQ(g.Read<u32>(shape + at), before[at / 4]) << "+" << at;
    Close(handle);
  }
}

TEST_F(ShapeLoadsTest, Class556ConstructionAndDeletingDestructors) {
  auto& base_construct = env.FakeAt(AddressOf(guest::objects::routine::Class551Construct), "base constructor");
  const u32 shape = Object(272);
  EXPECT_EQ(env.Call<u32>(kClass556Construct, shape, 0x40000040u), shape);
  ASSERT_EQ(base_construct.calls().size(), 1u);
  EXPECT_EQ(base_construct.calls()[0].r[1], 0x40000040u);
  // The faked base constructor writes nothing, so this table and the zeros below come from the
  // Class556 constructor itself. The seven cleared words from +208 to +232 match the seven arrays
  // its load reads.
  EXPECT_EQ(g.Read<u32>(shape), guest::input::title::kClass556Vtable);
  for (u32 at = 208; at <= 232; at += 4) EXPECT_EQ(g.Read<u32>(shape + at), 0u) << at;
  EXPECT_EQ(g.Read<u16>(shape + 236), 0u);
  EXPECT_EQ(g.Read<u32>(shape + 240), kUntouched) << "the corners stay";

  struct Case {
    u32 routine, body;
  };
  const Case cases[] = {{kMeshDelete, AddressOf(guest::input::routine::Class558Destroy)},
                        {kClass727Delete, AddressOf(guest::input::routine::Class727Destroy)},
                        {kClass556Delete, AddressOf(guest::input::routine::Class556Destroy)}};
  auto& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free");
  for (const Case& c : cases) {
    auto& body = env.FakeAt(c.body, "body");
    // The body runs for both flags and the object's address comes back each time; only flag 1 also
    // frees. As body and free are fakes, the same shape can pass through all six calls.
    for (const u32 flags : {0u, 1u}) {
      const size_t freed = free.calls().size();
      EXPECT_EQ(env.Call<u32>(c.routine, shape, flags), shape);
      EXPECT_EQ(body.calls().back().r[0], shape);
      EXPECT_EQ(free.calls().size() - freed, flags);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::effects
