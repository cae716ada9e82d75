/*
 * Runs the resource loaders on small archives written in the test and checks what they leave in
 * guest memory, which blocks they request and free, and which graphics calls they log. A test
 * writes a header and a body with Writer, Open appends a marker word and returns a handle, and the
 * loader runs on that handle. Reading the marker with NextWord then proves that the loader stopped
 * exactly at the end of its data, also after a refused load. The allocation list, the free lists
 * and the call log grow for the length of a test, so loops that index into them clear them before
 * the next case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/console/texture_library.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/resource_loading.h"
#include "guest/platform/tests/resource_fixture.h"
#include "guest/console/routines.h"
#include "guest/platform/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
using core::testing::Writer;

// The three texture kinds: where each keeps its record and how it is set up.
struct TextureKind {
  // Also a key: CreateArgs and the test without data compare this string to choose an argument
  // layout, so a renamed kind falls through to the layout of the last one.
  const char* name;
  void (*load)(Guest&, u32, u32, u32);
  // Byte offset inside the guest object of the word that holds the record's address.
  u32 record_field;
  // True when the chunk carries a level count word between the has-data flag and the size.
  bool reads_levels;
  const char* create;
};
// The 2D and loaded kinds share one create call. They differ in the arguments: with data, 2D
// passes one level and loaded passes the count read from the chunk.
const TextureKind kKinds[] = {
    {"cube", CubeTextureResourceLoadBits, offsetof(CubeTextureResource, record), true, "GfxCreateCubeTextureHeader"},
    {"2D", TextureResource2DLoadBits, offsetof(TextureResource2d, record), false, "GfxCreateTextureHeader"},
    {"loaded", TextureResourceLoadBits, offsetof(LoadedTexture, record), true, "GfxCreateTextureHeader"},
};

// Puts the same scenarios through all three rows of kKinds, so a difference between the loaders
// has to be written down in the table, in CreateArgs or in the test.
class TextureLoadTest : public testing::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    // The tables hold four-byte entries, so format index 2 is at byte 8. Each table gets its own
    // value, which makes a lookup in the wrong table show up in the create arguments.
    env.PutTitle<u32>(guest::platform::title::kCubeFormats + 8, 0xC0BE0002);
    env.PutTitle<u32>(guest::platform::title::kFormats2D + 8, 0x2D000002);
    env.PutTitle<u32>(guest::platform::title::kTextureFormats + 8, 0x7E000002);
  }

  // An object of each kind: 16 x 8 texels, format index 2 (all fields of
  // all kinds set, they do not overlap), no record.
  u32 Object() {
    const u32 object = env.Alloc(160);
    g.Write<u16>(object + offsetof(CubeTextureResource, edge), 16);
    g.Write<u16>(object + offsetof(LoadedTexture, height), 8);
    g.Write<u32>(object + offsetof(CubeTextureResource, format), 2);
    g.Write<u32>(object + offsetof(TextureResource2d, width), 16);
    g.Write<u32>(object + offsetof(TextureResource2d, height), 8);
    g.Write<u32>(object + offsetof(TextureResource2d, format), 2);
    // A nonzero value in the record fields lets a test tell a field the loader never wrote from
    // one it set to 0 after a failed allocation.
    g.Write<u32>(object + offsetof(TextureResource2d, record), 0xDEAD0001);
    g.Write<u32>(object + offsetof(CubeTextureResource, record), 0xDEAD0001);
    return object;
  }

  // A texture chunk: the has-data bool, then (levels,) the size and data.
  u32 Chunk(const TextureKind& kind, u32 version, bool has_data, u32 size, const std::vector<u8>& data) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    // A version 0 chunk has an empty body, without even the has-data flag.
    if (version != 0) {
      w.Byte(has_data ? 1 : 0);
      if (has_data) {
        // The same 3 is expected back as the level count in CreateArgs.
        if (kind.reads_levels) w.Word(3);
        // The size is written as given and is not tied to the length of data, so a test can claim
        // 0x10000 bytes and supply ten.
        w.Word(size);
        for (u8 b : data) w.Byte(b);
      }
    }
    w.End(end);
    return Open(w);
  }

  // Builds the full argument list expected for a create call. With data, the size_out slot must be
  // 0. Without data, the cube and loaded kinds shrink to 1 x 1 with one level, while 2D keeps its
  // 16 x 8. The caller takes size_out from the log, because the address the loader passes there
  // cannot be known beforehand.
  static std::vector<u32> CreateArgs(const TextureKind& kind, u32 record, bool has_data, u32 size_out) {
    const std::string name = kind.name;
    if (name == "cube") {
      return has_data ? std::vector<u32>{16, 3, 0, 0xC0BE0002, 0, 0, 0xFFFFFFFF, record, 0, 0}
                      : std::vector<u32>{1, 1, 0, 0xC0BE0002, 0, 0, 0xFFFFFFFF, record, size_out, 0};
    }
    if (name == "2D") return {16, 8, 1, 0, 0x2D000002, 0, 0, 0xFFFFFFFF, 0, record, has_data ? 0 : size_out, 0};
    return has_data ? std::vector<u32>{16, 8, 3, 0, 0x7E000002, 0, 0, 0xFFFFFFFF, 0, record, 0, 0}
                    : std::vector<u32>{1, 1, 1, 0, 0x7E000002, 0, 0, 0xFFFFFFFF, 0, record, size_out, 0};
  }
};

// The extra 4096 bytes pay for the alignment. For 10 bytes of data the block is 4106 long;
// rounding up skips at most 4095 bytes, so the data ends by byte 4105 and stays inside.
TEST_F(TextureLoadTest, DataIsReadAtTheFirst4096BoundaryOfABlock4096BytesLonger) {
  const std::vector<u8> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const TextureKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // The checks below use entries 0 and 1 of the list and compare the whole call log, so results
    // of the kind before must be gone.
    allocations.clear();
    gfx::ClearCallLog();
    const u32 object = Object();
    const u32 handle = Chunk(kind, 1, true, 10, data);
    kind.load(g, object, handle, heap_owner);

    ASSERT_EQ(allocations.size(), 2u);
    // The record is requested first and the data block second; the indexes below depend on that
    // order.
    const u32 record = allocations[0].block;
    EXPECT_EQ((std::vector<u32>{allocations[0].size, allocations[0].alignment, allocations[0].debug_a,
                                allocations[0].debug_b}),
              (std::vector<u32>{56, 0, 0, 0xFFFFFFFF}));
    EXPECT_EQ(allocations[1].size, 10u + 4096);
    EXPECT_EQ(g.Read<u32>(object + kind.record_field), record);
    const u32 block = allocations[1].block;
    EXPECT_EQ(g.Read<u32>(record + kTextureRecordBlock), block);
    // Rounds up to a multiple of 4096: a block at 0x12340010 gives 0x12341000, and a block already
    // on a boundary stays where it is.
    const u32 aligned = (block + 4095) & ~4095u;
    EXPECT_EQ(Bytes(aligned, 10), data);
    const std::vector<gfx::GraphicsCall> expected{{kind.create, CreateArgs(kind, record, true, 0)},
                                                  {"GfxAttachTextureData", {record, aligned}}};
    EXPECT_EQ(gfx::CallLog(), expected);
    EXPECT_EQ(suspends, (std::vector<u32>{1, 0})) << "the heap owner's heap is current for the load";
    // The list is compared whole, so the 1 and 0 of this load must not be left for the next kind.
    suspends.clear();
    EXPECT_EQ(NextWord(handle), kMarker);
    EXPECT_TRUE(GuardsIntact());
  }
}

// The loader still creates a texture when the flag is false, and it has to work out the data size
// itself, since the chunk gives none.
TEST_F(TextureLoadTest, WithoutDataAOneByOneTextureIsZeroFilled) {
  for (const TextureKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    allocations.clear();
    gfx::ClearCallLog();
    const u32 object = Object();
    const u32 handle = Chunk(kind, 2, false, 0, {});
    kind.load(g, object, handle, heap_owner);

    ASSERT_EQ(allocations.size(), 2u);
    const u32 record = allocations[0].block;
    const auto log = gfx::CallLog();
    ASSERT_EQ(log.size(), 2u);
    // The slot differs because the cube's argument list is two entries shorter: index 8 there,
    // index 10 for the other two kinds.
    const u32 size_out = log[0].args[std::string(kind.name) == "cube" ? 8 : 10];
    EXPECT_NE(size_out, 0u);
    EXPECT_EQ(log[0], (gfx::GraphicsCall{kind.create, CreateArgs(kind, record, false, size_out)}));
    // 2D is sized from its own dimensions and table format. The other two are sized as 1 x 1 with
    // format argument 0, not the table's value, and the cube passes 6 as the last argument where
    // the others pass 1.
    const u32 base_size = std::string(kind.name) == "2D" ? console::TextureDataSize(16, 8, 1, 0x2D000002, 1)
                          : std::string(kind.name) == "cube" ? console::TextureDataSize(1, 1, 1, 0, 6)
                                                             : console::TextureDataSize(1, 1, 1, 0, 1);
    EXPECT_EQ(allocations[1].size, base_size + 4096);
    const u32 aligned = (allocations[1].block + 4095) & ~4095u;
    EXPECT_EQ(log[1], (gfx::GraphicsCall{"GfxAttachTextureData", {record, aligned}}));
    EXPECT_EQ(Bytes(aligned, base_size), std::vector<u8>(base_size, 0));
    // This byte is still inside the block: aligned is at most 4095 past its start and the block is
    // 4096 longer than base_size. It keeps the arena's fill value only if the clearing stops in
    // time.
    EXPECT_EQ(g.Read<u8>(aligned + base_size), kFreshByte) << "only the base size is cleared";
    EXPECT_EQ(NextWord(handle), kMarker);
  }
}

TEST_F(TextureLoadTest, AVersion0ChunkIsSkippedAndLeavesNoRecord) {
  for (const TextureKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const u32 object = Object();
    // Written through record_field so that the kind being tested is sure to hold the value checked
    // below. The loader must leave it as it is, not set it to 0.
    g.Write<u32>(object + kind.record_field, 0xDEAD0001);
    const u32 handle = Chunk(kind, 0, false, 0, {});
    kind.load(g, object, handle, heap_owner);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(g.Read<u32>(object + kind.record_field), 0xDEAD0001u);
    EXPECT_EQ(NextWord(handle), kMarker);
  }
}

// A refused load may keep its record but must not attach data, and the stream must still end up
// behind the chunk so that whatever follows can be read.
TEST_F(TextureLoadTest, DamagedSizesAreRefusedWithTheStreamAtTheChunkEnd) {
  struct Case {
    const char* name;
    u32 size;
    // How many allocations succeed before the arena returns 0: with 0 the record fails, with 1 the
    // record succeeds and the data block fails.
    size_t fail_after;
    // Counts requests, not successes, because Allocate also logs the ones it refuses, with block
    // 0. A failing data allocation therefore gives 2.
    size_t allocations;
  };
  // In the wrapping case 0xFFFFF800 + 4096 comes to 0x800 in 32 bits, so a loader that trusted the
  // sum would ask for 2048 bytes. The count of 1 shows that no data block was requested.
  const Case cases[] = {
      {"a size past the chunk", 0x10000, ~size_t{0}, 1},
      {"a size whose padding wraps", 0xFFFFF800, ~size_t{0}, 1},
      {"the data allocation fails", 10, 1, 2},
      {"the record allocation fails", 10, 0, 1},
  };
  for (const TextureKind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      // Allocate compares fail_after with the length of this list, so entries from an earlier case
      // would make allocations fail too soon.
      allocations.clear();
      fail_after = c.fail_after;
      const u32 object = Object();
      const u32 handle = Chunk(kind, 1, true, c.size, std::vector<u8>(10, 0x55));
      kind.load(g, object, handle, heap_owner);
      EXPECT_EQ(allocations.size(), c.allocations);
      const u32 record = g.Read<u32>(object + kind.record_field);
      // Holds for the failed record too: its logged block is 0, and the loader has to store that 0
      // over the old field value.
      EXPECT_EQ(record, allocations[0].block);
      if (record != 0) {
        // Fresh blocks are filled with 0xCD, so a 0 here was written by the loader and not just
        // left over.
        EXPECT_EQ(g.Read<u32>(record + kTextureRecordBlock), 0u) << "no data attached";
      }
      EXPECT_EQ(NextWord(handle), kMarker);
      EXPECT_TRUE(GuardsIntact());
    }
  }
}

// In all three kinds the data block goes back through FreeToOwningHeap. The record takes the same
// way for 2D but goes straight to the arena for the cube and loaded kinds, which is what to_arena
// selects.
TEST_F(TextureLoadTest, ReleaseFreesTheDataBlockThenTheRecord) {
  const u32 object = Object();
  const u32 record = env.Alloc(56);
  g.Write<u32>(record + kTextureRecordBlock, 0x41230000);
  for (auto [release, field, to_arena] :
       {std::tuple{&CubeTextureResourceRelease, offsetof(CubeTextureResource, record), true},
        std::tuple{&TextureResourceRelease, offsetof(LoadedTexture, record), true},
        std::tuple{&TextureResource2DRelease, offsetof(TextureResource2d, record), false}}) {
    heap_frees.clear();
    arena_frees.clear();
    // Needed on every pass, since the release before it cleared this word. The address is never
    // read through; the fakes only note it.
    g.Write<u32>(record + kTextureRecordBlock, 0x41230000);
    g.Write<u32>(object + field, record);
    release(g, object);
    EXPECT_EQ(g.Read<u32>(object + field), 0u);
    EXPECT_EQ(g.Read<u32>(record + kTextureRecordBlock), 0u);
    // The order of the two frees can be seen for 2D alone, where both land in this one list.
    EXPECT_EQ(heap_frees, to_arena ? std::vector<u32>{0x41230000} : (std::vector<u32>{0x41230000, record}));
    EXPECT_EQ(arena_frees, to_arena ? std::vector<u32>{record} : std::vector<u32>{});
    release(g, object);  // nothing left to free
    // The lists are not cleared between the two releases, so a second free of either block would
    // raise the total above 2.
    EXPECT_EQ(heap_frees.size() + arena_frees.size(), 2u);
  }
}

// ---------------------------------------------------------------------------

class IndexAndShaderLoadTest : public testing::ResourceTest {};

// The header is part of the object, so the data is the only block requested, and both graphics
// calls take the header's address inside the object.
TEST_F(IndexAndShaderLoadTest, IndexBufferDataGoesToGraphicsMemory) {
  Writer w;
  w.Header();
  w.Word(6);
  for (u8 b : {1, 2, 3, 4, 5, 6}) w.Byte(b);
  w.Align();
  const u32 handle = Open(w);
  const u32 object = env.Alloc(32);
  IndexBufferResourceLoad(g, object, handle);
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].size, 6u);
  EXPECT_EQ(g.Read<u32>(object + offsetof(IndexBufferResource, data)), allocations[0].block);
  EXPECT_EQ(Bytes(allocations[0].block, 6), (std::vector<u8>{1, 2, 3, 4, 5, 6}));
  const std::vector<gfx::GraphicsCall> expected{
      {"GfxInitIndexBuffer", {6, 0, 1, 0, 0, object + static_cast<u32>(offsetof(IndexBufferResource, header))}},
      {"GfxAttachTextureData", {object + static_cast<u32>(offsetof(IndexBufferResource, header)), allocations[0].block}}};
  EXPECT_EQ(gfx::CallLog(), expected);

  heap_frees.clear();
  IndexBufferResourceRelease(g, object);
  EXPECT_EQ(arena_frees, std::vector<u32>{allocations[0].block});
  EXPECT_EQ(g.Read<u32>(object + offsetof(IndexBufferResource, data)), 0u);
}

// The two cases end differently. Size 0 leaves the data field as it was, while a size larger than
// the file sets it to 0; neither touches the header or makes a graphics call.
TEST_F(IndexAndShaderLoadTest, IndexBufferOfSize0OrPastTheFileAllocatesNothing) {
  for (u32 size : {0u, 0x100000u}) {
    SCOPED_TRACE(size);
    Writer w;
    w.Header();
    w.Word(size);
    const u32 handle = Open(w);
    const u32 object = env.Alloc(32);
    g.Write<u32>(object + offsetof(IndexBufferResource, data), 0xCDCDCDCD);
    g.Write<u32>(object + offsetof(IndexBufferResource, header), 0xCDCDCDCD);
    IndexBufferResourceLoad(g, object, handle);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(g.Read<u32>(object + offsetof(IndexBufferResource, header)), 0xCDCDCDCDu) << "the header untouched";
    EXPECT_EQ(g.Read<u32>(object + offsetof(IndexBufferResource, data)), size == 0 ? 0xCDCDCDCDu : 0u);
    EXPECT_TRUE(gfx::CallLog().empty());
    if (size == 0) {
      EXPECT_EQ(NextWord(handle), kMarker);
    }
  }
}

// Microcode: the stand-in's four header words, then the code.
std::vector<u8> Microcode(u32 object_size, u32 code_size) {
  Writer w;
  // The second and fourth words return as allocation sizes in the shader test: Microcode(24, 8) is
  // 16 header bytes plus 8 of code, and leads to an object of 24 bytes and a code block of 8.
  for (u32 v : {0x5348u, object_size, 16u, code_size}) w.Word(v);
  for (u32 i = 0; i < code_size; ++i) w.Byte(static_cast<u8>(0x40 + i));
  return w.bytes;
}

// The microcode is first read into the staging buffer in title memory and its sizes are queried
// there. Only then are the object and the code block allocated, in that order, and the shader
// created and given its code.
TEST_F(IndexAndShaderLoadTest, ShaderSetsKeepTheirObjectAndCode) {
  for (bool pixel : {true, false}) {
    SCOPED_TRACE(pixel ? "pixel" : "vertex");
    allocations.clear();
    gfx::ClearCallLog();
    const std::vector<u8> microcode = Microcode(24, 8);
    Writer w;
    w.Header();
    // This byte selects the shader type: 1 for pixel, 0 for vertex.
    w.Byte(pixel ? 1 : 0);
    w.Word(static_cast<u32>(microcode.size()));
    for (u8 b : microcode) w.Byte(b);
    const u32 handle = Open(w);
    const u32 set = env.Alloc(32);
    ShaderSetLoad(g, set, handle, heap_owner);

    ASSERT_EQ(allocations.size(), 2u);
    const u32 object = allocations[0].block, code = allocations[1].block;
    EXPECT_EQ((std::vector<u32>{allocations[0].size, allocations[0].debug_b}), (std::vector<u32>{24, 0xFFFFFFFF}));
    EXPECT_EQ((std::vector<u32>{allocations[1].size, allocations[1].alignment}), (std::vector<u32>{8, 32}));
    EXPECT_EQ(g.Read<u32>(set + (pixel ? offsetof(ShaderSet, pixel_shader) : offsetof(ShaderSet, vertex_shader))), object);
    // Both shader types store their code address in this one field, while the object goes into a
    // field of its own type.
    EXPECT_EQ(g.Read<u32>(set + offsetof(ShaderSet, code)), code);
    EXPECT_EQ(Bytes(code, 8), (std::vector<u8>{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));
    const auto log = gfx::CallLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].name, "GfxGetShaderSizes");
    EXPECT_EQ(log[0].args[0], guest::platform::title::kShaderStaging);
    // The third argument must be the same value that the size query received as its second.
    EXPECT_EQ(log[1], (gfx::GraphicsCall{pixel ? "GfxCreatePixelShader" : "GfxCreateVertexShader",
                                         {object, 24, log[0].args[1]}}));
    EXPECT_EQ(log[2], (gfx::GraphicsCall{pixel ? "GfxSetPixelShaderCode" : "GfxSetVertexShaderCode", {object, code}}));
    EXPECT_EQ(NextWord(handle), kMarker);
    EXPECT_TRUE(GuardsIntact());
  }
}

TEST_F(IndexAndShaderLoadTest, MicrocodePastTheStagingBufferIsSkipped) {
  // The buffer's capacity is the distance to the next title address in use, so the first byte too
  // many would land in kGlobalRingSorted.
  const u32 room = guest::core::title::kGlobalRingSorted - guest::platform::title::kShaderStaging;
  // Sixteen known words just behind the buffer reveal an overrun. Copying all room + 4 bytes would
  // turn the first of them into 0xABABABAB.
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(guest::core::title::kGlobalRingSorted + 4 * i, 0x71711E00 + i);
  Writer w;
  w.Header();
  w.Byte(1);
  w.Word(room + 4);
  for (u32 i = 0; i < room + 4; ++i) w.Byte(0xAB);
  const u32 handle = Open(w);
  const u32 set = env.Alloc(32);
  ShaderSetLoad(g, set, handle, heap_owner);
  EXPECT_TRUE(allocations.empty());
  EXPECT_TRUE(gfx::CallLog().empty());
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalRingSorted + 4 * i), 0x71711E00 + i);
  EXPECT_EQ(NextWord(handle), kMarker) << "the microcode was stepped over";
}

// ---------------------------------------------------------------------------

class EnvironmentCubeTest : public testing::ResourceTest {
 protected:
  // A created cube texture record with 64 x 64 source pixels attached.
  u32 Record() {
    const u32 record = env.Alloc(64);
    // The fake must be in place before the create call, which takes its memory from it. It returns
    // blocks aligned to 4096.
    env.FakeAt(AddressOf(guest::console::routine::PhysicalAlloc)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = env.Alloc(c.r3.u32, 4096);
    });
    EXPECT_EQ(EnvironmentCubeTextureCreate(g, record), 1u);
    // Drops the calls made by the creation, so that tests see only those of their uploads.
    gfx::ClearCallLog();
    return record;
  }

  u32 Pixels() {
    const u32 pixels = env.Alloc(64 * 64 * 4);
    // The step of 7 is odd, so the byte pattern repeats only after 256 bytes. Level 3 is 8 rows of
    // 32 bytes, exactly one period, so a row copied from the wrong place cannot match.
    for (u32 i = 0; i < 64 * 64 * 4; ++i) g.Write<u8>(pixels + i, static_cast<u8>(i * 7 + 1));
    return pixels;
  }
};

TEST_F(EnvironmentCubeTest, CreateAttachesZeroedPhysicalMemory) {
  const u32 record = Record();
  const u32 data = g.Read<u32>(record + offsetof(EnvironmentCube, data));
  EXPECT_EQ(data % 4096, 0u);
  EXPECT_EQ(g.Read<u32>(record + offsetof(gfx::TextureHeader, data)), data);
  const u32 top = g.Read<u32>(record + offsetof(EnvironmentCube, top_level_size));
  // The size covers level 0 of all six faces, and the whole of it must be zero.
  EXPECT_EQ(top, console::TextureDataSize(64, 64, 1, environment_cube::kFormat, 6));
  EXPECT_EQ(Bytes(data, top), std::vector<u8>(top, 0));
}

TEST_F(EnvironmentCubeTest, Level0IsTiledStraightIntoTheTexture) {
  const u32 record = Record();
  const u32 pixels = Pixels();
  g.Write<u32>(record + offsetof(EnvironmentCube, pixels), pixels);
  EnvironmentCubeTextureUploadFaceLevel(g, record, 2, 0);
  const u32 data = g.Read<u32>(record + offsetof(EnvironmentCube, data));
  const auto tiles = Calls("GfxTileRect");
  ASSERT_EQ(tiles.size(), 1u);
  // Face 2 starts two strides of 0x10000 into the data. The source pitch is 64 texels of 4 bytes,
  // 256.
  EXPECT_EQ(tiles[0].args, (std::vector<u32>{data + 2 * 0x10000, 64, 64, 0, 0, pixels, 256, 0, 0, 64, 64, 4}));
  EXPECT_TRUE(Calls("GfxGetMipTailOffset").empty());
  // An upload uses up the source pointer, so the caller has to set it again before the next one.
  EXPECT_EQ(g.Read<u32>(record + offsetof(EnvironmentCube, pixels)), 0u);
}

// Small levels share one 32 x 32 block per face, 128 bytes a row and 4096 in all. Levels 3, 4 and
// 5 are 8, 4 and 2 texels wide and sit at bytes 1024, 512 and 256, which are rows 8, 4 and 2.
// Nothing is tiled until level 5 arrives, so the levels must be uploaded in rising order.
TEST_F(EnvironmentCubeTest, TailLevelsAreStagedAndLevel5TilesTheBlock) {
  const u32 record = Record();
  const u32 top = g.Read<u32>(record + offsetof(EnvironmentCube, top_level_size));
  const u32 data = g.Read<u32>(record + offsetof(EnvironmentCube, data));
  const u32 staging = guest::platform::title::kCubeMipStaging + 4096 * 1;
  // Clears the blocks of faces 0 and 1; the check on face 0 further down relies on its zeros.
  for (u32 i = 0; i < 4096; i += 4) env.PutTitle<u32>(guest::platform::title::kCubeMipStaging + i, 0), env.PutTitle<u32>(staging + i, 0);
  const u32 pixels = Pixels();

  // The stand-in keeps levels of 8 texels and less (3 on) in the tail.
  for (u32 level : {3u, 4u}) {
    g.Write<u32>(record + offsetof(EnvironmentCube, pixels), pixels);
    EnvironmentCubeTextureUploadFaceLevel(g, record, 1, level);
    EXPECT_TRUE(Calls("GfxTileRect").empty()) << "level " << level << " only fills the staging block";
  }
  for (u32 row = 0; row < 8; ++row) {
    EXPECT_EQ(Bytes(staging + 1024 + 128 * row, 32), Bytes(pixels + 32 * row, 32)) << "level 3 row " << row;
  }
  for (u32 row = 0; row < 4; ++row) {
    EXPECT_EQ(Bytes(staging + 512 + 128 * row, 16), Bytes(pixels + 16 * row, 16)) << "level 4 row " << row;
  }
  // This is where level 3 would have landed if the face number were left out of the staging
  // address.
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kCubeMipStaging + 1024), 0u) << "face 0's block untouched";

  g.Write<u32>(record + offsetof(EnvironmentCube, pixels), pixels);
  EnvironmentCubeTextureUploadFaceLevel(g, record, 1, 5);
  const auto tiles = Calls("GfxTileRect");
  ASSERT_EQ(tiles.size(), 1u);
  const u32 base = top + 0x10000 + 5 * 0x1000;
  // The destination lies 256 bytes below base, the same distance at which level 5 sits inside the
  // staging block, so the block is tiled from its start and level 5 still lands at base.
  EXPECT_EQ(tiles[0].args, (std::vector<u32>{data + base - 256, 32, 32, 0, 0, staging, 128, 0, 0, 32, 32, 4}));
  EXPECT_EQ(Bytes(staging + 256, 8), Bytes(pixels, 8));
}

TEST_F(EnvironmentCubeTest, SurfaceSetSizes) {
  env.PutTitle<u32>(guest::platform::title::kColourFormats + 4, 0x18280186);
  env.PutTitle<u32>(guest::platform::title::kDepthFormats + 8, 0x1A220197);
  env.PutTitle<u32>(guest::platform::title::kColourFormats + 12, 0x00000020);  // 8 bytes a texel
  // Rounds up to whole 4096-byte pages: 40000 becomes 40960. Each surface is rounded by itself,
  // before the sum.
  auto round = [](u32 v) { return (v + 4095) & ~4095u; };
  auto tex = [](u32 w, u32 h, u32 f) { return console::TextureDataSize(w, h, 1, f, 1); };
  struct Row {
    // Colour and depth are indexes into the title's format tables, not format values.
    u32 kind, width, height, flags, colour, depth, expected;
  };
  // Kind 2 adds four colour surfaces and one depth surface; flag 2 doubles the height, and indexes
  // 0 and 0 give the same formats as 1 and 2. Kinds 1 and 0 size one surface, with six faces and
  // one face: colour is used if its index is nonzero, else depth, else the result is 0. Kind 3
  // gives 0 whatever the formats.
  const Row rows[] = {
      {2, 1280, 720, 0, 1, 2, 4 * round(tex(1280, 720, 0x18280186)) + round(tex(1280, 720, 0x1A220197))},
      {2, 1280, 720, 2, 0, 0, 4 * round(tex(1280, 1440, 0x18280186)) + round(tex(1280, 1440, 0x1A220197))},
      {1, 128, 128, 0, 3, 2, round(console::TextureDataSize(128, 128, 1, 0x20, 6))},
      {1, 128, 128, 0, 0, 2, round(console::TextureDataSize(128, 128, 1, 0x1A220197, 6))},
      {1, 128, 128, 0, 0, 0, 0},
      {0, 100, 50, 0, 3, 2, round(tex(100, 50, 0x20))},
      {0, 100, 50, 0, 0, 2, round(tex(100, 50, 0x1A220197))},
      {0, 100, 50, 0, 0, 0, 0},
      {3, 100, 50, 0, 1, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << r.kind << " colour " << r.colour << " depth " << r.depth);
    EXPECT_EQ(SurfaceSetMemorySize(g, r.kind, r.width, r.height, r.flags, r.colour, r.depth), r.expected);
  }
}

// ---------------------------------------------------------------------------

class BlockSetTest : public testing::ResourceTest {
 protected:
  // The size words hold a, b and c as given, while data_bytes caps the bytes written behind each.
  // A claim of 0x100000 with a cap of 4 writes four bytes. The patterns start at 0xA0, 0xB0 and
  // 0xC0, so a byte shows which block it came from.
  u32 Chunk(u32 version, bool present, u32 a, u32 b, u32 c, u32 data_bytes = ~0u) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    w.Byte(present ? 1 : 0);
    w.Word(a);
    for (u32 i = 0; i < std::min(a, data_bytes); ++i) w.Byte(static_cast<u8>(0xA0 + i));
    w.Word(b);
    for (u32 i = 0; i < std::min(b, data_bytes); ++i) w.Byte(static_cast<u8>(0xB0 + i));
    w.Word(c);
    for (u32 i = 0; i < std::min(c, data_bytes); ++i) w.Byte(static_cast<u8>(0xC0 + i));
    w.Word(0x5EC0DD00);  // data after the blocks
    w.End(end);
    return Open(w);
  }
  // A nonzero skip byte makes the loader pass over the chunk. The set field starts nonzero so that
  // an untouched field can be told from a stored 0.
  u32 Owner(u8 skip = 0) {
    const u32 owner = env.Alloc(128);
    g.Write<u8>(owner + gpu_block_set::kOwnerSkip, skip);
    g.Write<u32>(owner + gpu_block_set::kOwnerSet, 0xDEAD0001);
    return owner;
  }
};

TEST_F(BlockSetTest, SizesAreReadABCAndStoredACB) {
  namespace bs = gpu_block_set;
  const u32 owner = Owner();
  const u32 handle = Chunk(1, true, 3, 5, 2);
  GpuBlockSetLoad(g, owner, handle, heap_owner);
  ASSERT_EQ(allocations.size(), 4u);
  const u32 set = allocations[0].block;
  EXPECT_EQ(g.Read<u32>(owner + bs::kOwnerSet), set);
  EXPECT_EQ((std::vector<u32>{allocations[0].size, allocations[0].debug_b}), (std::vector<u32>{28, 0xFFFFFFFF}));
  // Block C gets 2048 spare bytes for its alignment: 2 + 2048 is 2050, and rounding up skips at
  // most 2047.
  EXPECT_EQ((std::vector<u32>{allocations[1].size, allocations[2].size, allocations[3].size, allocations[3].alignment}),
            (std::vector<u32>{3, 5, 2 + 2048, 32}));
  // With sizes 3, 5 and 2 in the file, the words at 0, 8 and 20 hold 3, 2 and 5, so C comes before
  // B in the set.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(set + 0), g.Read<u32>(set + 8), g.Read<u32>(set + 20)}),
            (std::vector<u32>{3, 2, 5}));
  EXPECT_EQ(g.Read<u32>(set + offsetof(GpuBlockSet, block_a)), allocations[1].block);
  EXPECT_EQ(g.Read<u32>(set + offsetof(GpuBlockSet, block_b)), allocations[2].block);
  EXPECT_EQ(g.Read<u32>(set + offsetof(GpuBlockSet, block_c_raw)), allocations[3].block);
  const u32 aligned = g.Read<u32>(set + offsetof(GpuBlockSet, block_c_aligned));
  EXPECT_EQ(aligned, (allocations[3].block + 2047) & ~2047u);
  EXPECT_EQ(Bytes(allocations[1].block, 3), (std::vector<u8>{0xA0, 0xA1, 0xA2}));
  EXPECT_EQ(Bytes(allocations[2].block, 5), (std::vector<u8>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4}));
  EXPECT_EQ(Bytes(aligned, 2), (std::vector<u8>{0xC0, 0xC1}));
  EXPECT_EQ(NextWord(handle), kMarker) << "the rest of the chunk is skipped";
  EXPECT_TRUE(GuardsIntact());

  GpuBlockSetRelease(g, set);
  // Blocks are freed in the order A, C, B, and C by its raw address, since the aligned one may not
  // be the start of the block. The set's own block is not among the arena's frees.
  EXPECT_EQ(arena_frees, (std::vector<u32>{allocations[1].block, allocations[3].block, allocations[2].block}));
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(set + offsetof(GpuBlockSet, block_a)), g.Read<u32>(set + offsetof(GpuBlockSet, block_c_raw)),
                              g.Read<u32>(set + offsetof(GpuBlockSet, block_b))}),
            (std::vector<u32>{0, 0, 0}));
}

TEST_F(BlockSetTest, AbsentOrSkippedSetsLoadNothing) {
  // A false present flag closes the chunk where it stands: the close reads
  // the word after the flag as the trailing word, and the stream stays in
  // the chunk.
  const u32 owner = Owner();
  // With no data bytes, the words after the flag are 0x11, 0, 0. The close takes 0x11, so the next
  // read returns the 0 of size B.
  const u32 handle = Chunk(1, false, 0x11, 0, 0, 0);
  GpuBlockSetLoad(g, owner, handle, heap_owner);
  EXPECT_TRUE(allocations.empty());
  EXPECT_EQ(g.Read<u32>(owner + gpu_block_set::kOwnerSet), 0xDEAD0001u);
  EXPECT_EQ(NextWord(handle), 0u) << "size B, read where the flag left the stream";

  // Version 0 and an owner with its skip byte set both move past the whole chunk to the marker,
  // unlike the false present flag above.
  for (auto [version, skip] : {std::pair{0u, u8{0}}, std::pair{1u, u8{1}}}) {
    const u32 skipped = Owner(skip);
    const u32 other = Chunk(version, true, 1, 1, 1);
    GpuBlockSetLoad(g, skipped, other, heap_owner);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(g.Read<u32>(skipped + gpu_block_set::kOwnerSet), 0xDEAD0001u);
    EXPECT_EQ(NextWord(other), kMarker);
  }
}

TEST_F(BlockSetTest, DamagedSizesAreRefused) {
  struct Case {
    const char* name;
    u32 a, b, c;
    size_t fail_after;
    size_t allocations;
  };
  // Requests run in the order set, A, B, C, so the count shows where loading stopped. For size C,
  // 0xFFFFF900 + 2048 wraps to 0x100; the count of 3 means that C was never requested.
  const Case cases[] = {
      {"size A past the chunk", 0x100000, 1, 1, ~size_t{0}, 1},
      {"size C whose padding wraps", 1, 1, 0xFFFFF900, ~size_t{0}, 3},
      {"block B allocation fails", 1, 1, 1, 2, 3},
      {"the set allocation fails", 1, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    allocations.clear();
    fail_after = c.fail_after;
    const u32 owner = Owner();
    const u32 handle = Chunk(1, true, c.a, c.b, c.c, 4);
    GpuBlockSetLoad(g, owner, handle, heap_owner);
    EXPECT_EQ(allocations.size(), c.allocations);
    // The owner receives the set even when a later block is refused, and 0 when the set itself
    // could not be allocated.
    EXPECT_EQ(g.Read<u32>(owner + gpu_block_set::kOwnerSet), allocations[0].block);
    EXPECT_EQ(NextWord(handle), kMarker);
    EXPECT_TRUE(GuardsIntact());
  }
}

TEST_F(BlockSetTest, RecordReadersReadEachFieldInTurn) {
  Writer w;
  w.Header();
  // Word n holds n times 0x01020304, so a value names its place in the stream: word 9 is
  // 0x09121B24. Twenty words make 80 bytes.
  for (u32 i = 0; i < 20; ++i) w.Word(0x01020304 * (i + 1));
  const u32 handle = Open(w);
  const u32 stream = g.Read<u32>(handle);
  const u32 record = env.Alloc(64);
  // The readers share one stream and each goes on where the last one stopped: words 1 and 2 here,
  // then 3 to 8, then 9, then 10 to 20.
  ReadRecord8(g, record, handle);
  EXPECT_EQ(Bytes(record, 8), (std::vector<u8>{1, 2, 3, 4, 2, 4, 6, 8}));
  ReadSixWords(g, record, handle);
  EXPECT_EQ(g.Read<u32>(record), 0x01020304u * 3);
  EXPECT_EQ(g.Read<u32>(record + 20), 0x01020304u * 8);
  ReadTwoHalfwords(g, record, handle);
  EXPECT_EQ(g.Read<u32>(record), 0x01020304u * 9);
  const u32 packed = env.Alloc(48);
  std::memset(g.Host(packed), 0, 48);
  const u32 reader = env.Alloc(16);  // an element reader's: its first word the handle
  g.Write<u32>(reader, handle);
  env.Call(AddressOf(guest::platform::routine::PackedParamRecordRead), packed, reader);
  // The packed record is not read in field order: the words for offsets 36 to 44 come first in the
  // stream, then those for 0 to 28, and last a single byte for offset 32.
  EXPECT_EQ(g.Read<u32>(packed + 36), 0x01020304u * 10);
  EXPECT_EQ(g.Read<u32>(packed + 40), 0x01020304u * 11);
  EXPECT_EQ(g.Read<u32>(packed + 44), 0x01020304u * 12);
  EXPECT_EQ(g.Read<u32>(packed + 0), 0x01020304u * 13);
  EXPECT_EQ(g.Read<u32>(packed + 28), 0x01020304u * 20);
  // The twenty words are used up by now, so this byte is the first of the marker, 0x60.
  EXPECT_EQ(g.Read<u8>(packed + 32), kMarker >> 24) << "the byte read last";
  // 8 header bytes, 80 bytes of words and the single byte give position 89, so no reader took more
  // than its fields.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::Stream_Tell), stream), 8u + 80 + 1);
}

}  // namespace
}  // namespace corvale::guest::platform
