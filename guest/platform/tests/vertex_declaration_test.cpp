/*
 * Checks that a list of shader inputs becomes a vertex declaration and that a vertex buffer object
 * loads from an archive chunk into graphics memory. Both take their memory from a faked arena,
 * reached through a heap object, which answers whatever address next_block holds at that moment.
 * The declaration tests compare the words handed to the graphics call; the load tests also check
 * that the stream stands right behind the chunk, whether or not the data could be stored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/platform/stream_binding.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/platform/vertex_declaration.h"
#include "guest/platform/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
using guest::testing::FakeFunction;

class VertexDeclarationTest : public testing::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // next_block is read when the call happens, so a test can make the allocation fail by setting
    // it to 0 afterwards.
    allocate = &env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) { c.r3.u64 = next_block; });
    // The allocation routine is entry 4 of the arena's vtable; the entries before it are left
    // null.
    const u32 arena = ObjectWithVtable({0, 0, 0, 0, allocate->address()});
    heap = env.Alloc(64);
    g.Write<u32>(heap + kHeapArena, arena);
  }

  // A counted array of 52-byte input elements {semantic, usage index}.
  u32 InputList(const std::vector<std::pair<u32, u32>>& inputs) {
    // An empty list is a null array pointer, not an array with a count of 0. The caller receives
    // the address of a word holding that pointer, which is the form the builder takes.
    const u32 list = inputs.empty() ? 0 : CountedArray(static_cast<u32>(inputs.size()), 52);
    for (u32 i = 0; i < inputs.size(); ++i) {
      g.Write<u32>(list + 52 * i + 44, inputs[i].first);
      g.Write<u32>(list + 52 * i + 48, inputs[i].second);
    }
    const u32 ref = env.Alloc(4);
    g.Write<u32>(ref, list);
    return ref;
  }

  FakeFunction* allocate = nullptr;
  u32 heap = 0;
  u32 next_block = 0x40700000;
};

TEST_F(VertexDeclarationTest, OneStreamPerElementThenTheEndElement) {
  const u32 block = BuildVertexDeclaration(g, 1, InputList({{0, 0x105}, {1, 2}, {7, 3}}), heap);
  EXPECT_EQ(block, next_block);
  ASSERT_EQ(allocate->calls().size(), 1u);
  const auto& alloc = allocate->calls()[0].r;
  // The size is 204 bytes for three inputs: room for 17 elements of 12 bytes, sixteen and the end
  // element, whatever the list length.
  EXPECT_EQ((std::vector<u64>{alloc[1], alloc[2], alloc[3], alloc[4]}), (std::vector<u64>{204, 0, 0, 0xFFFFFFFF}));
  // After the block come three words per element: the stream number in the top half, the format
  // code, then usage and index. Input n reads from stream n. Semantics 0, 1 and 7 become usages 0,
  // 5 and 2, and the usage index keeps its low byte, so 0x105 becomes 5. Stream 255 ends the list.
  const std::vector<u32> expected{
      block,
      0u << 16, static_cast<u32>(FormatCode(1, 0)), 0u << 16 | 5u << 8,
      1u << 16, static_cast<u32>(FormatCode(1, 1)), 5u << 16 | 2u << 8,
      2u << 16, static_cast<u32>(FormatCode(1, 7)), 2u << 16 | 3u << 8,
      255u << 16, 0, 0,
  };
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxCreateVertexDeclaration", expected}}));

  gfx::ClearCallLog();
  // With no inputs the declaration is still created, holding just the end element.
  BuildVertexDeclaration(g, 0, InputList({}), heap);
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxCreateVertexDeclaration", {next_block, 255u << 16, 0, 0}}}));
}

TEST_F(VertexDeclarationTest, MoreThanSixteenElementsAreRefused) {
  std::vector<std::pair<u32, u32>> sixteen(16, {3, 0});
  BuildVertexDeclaration(g, 0, InputList(sixteen), heap);
  ASSERT_EQ(gfx::CallLog().size(), 1u);
  EXPECT_EQ(gfx::CallLog()[0].args.size(), 1u + 17 * 3) << "sixteen elements and the end element";

  gfx::ClearCallLog();
  sixteen.push_back({3, 0});
  // The seventeenth input would not fit the 204-byte block, so the builder has to refuse before it
  // allocates or calls the graphics library.
  EXPECT_EQ(BuildVertexDeclaration(g, 0, InputList(sixteen), heap), 0u);
  EXPECT_TRUE(gfx::CallLog().empty());
  EXPECT_EQ(allocate->calls().size(), 1u) << "nothing allocated for the refused list";
}

class VertexBufferLoadTest : public VertexDeclarationTest {
 protected:
  static constexpr u32 kOwner = 0x41000000;
  static constexpr u32 kMarker = 0x600DF00D;

  void SetUp() override {
    VertexDeclarationTest::SetUp();
    files = std::make_unique<core::testing::ArchiveFiles>(env, "vertex-buffers");
    ASSERT_TRUE(files->ready());
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(kOwner);
    // Answers the graphics heap when both words of the id and the owner match. The output is
    // written before r3 is set, because r3 still holds the owner needed for the comparison.
    env.FakeAt(AddressOf(guest::core::routine::FindTableEntryById)).Does([this](PPCContext& c, u8*) {
      const bool id = g.Read<u32>(c.r4.u32) == 0x812D2B72 && g.Read<u32>(c.r4.u32 + 4) == 0xB1E8A1F9;
      g.Write<u32>(c.r5.u32, c.r3.u32 == kOwner && id ? graphics_heap : 0);
      c.r3.u64 = id ? 1 : 0;
    });
    graphics_heap = heap;
  }

  // A chunk with the name, three words, the size word and `data` bytes,
  // followed by a marker word; answers the stream handle.
  u32 Archive(u32 size, const std::vector<u8>& data) {
    core::testing::Writer w;
    w.Header();
    const size_t end = w.Begin(1);
    w.Name("vertices");
    for (u32 v : {0x11u, 0x22u, 0x33u, size}) w.Word(v);
    for (u8 b : data) w.Byte(b);
    w.End(end);
    // Written after the chunk is closed, so it belongs to whatever follows and can be read next if
    // the load stops at the right place.
    w.Word(kMarker);
    return files->OpenArchive(w.bytes);
  }

  // The word after the chunk, read where the load left the stream.
  u32 NextWord(u32 handle) {
    const u32 word = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BlockStreamRead), g.Read<u32>(handle), word, 4);
    return g.Read<u32>(word);
  }

  // The element reader's argument: a holder whose first word is the handle.
  u32 Load(u32 record, u32 handle) {
    const u32 reader = env.Alloc(16);
    g.Write<u32>(reader, handle);
    env.Call(AddressOf(guest::platform::routine::VertexBufferObjectLoad), record, reader);
    return record;
  }
  u32 Record() {
    const u32 record = env.Alloc(96);
    // The fill makes it visible which fields the load leaves alone.
    for (u32 i = 0; i < 96; i += 4) g.Write<u32>(record + i, 0xCDCDCDCD);
    return record;
  }

  std::unique_ptr<core::testing::ArchiveFiles> files;
  u32 graphics_heap = 0;
};

TEST_F(VertexBufferLoadTest, ReadsTheDataIntoGraphicsMemoryAndSetsTheHeader) {
  const std::vector<u8> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const u32 handle = Archive(12, data);
  ASSERT_NE(handle, 0u);
  const u32 record = Record();
  Load(record, handle);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(record))), "vertices");
  EXPECT_EQ(g.Read<u32>(record + 40), 0x11u);
  EXPECT_EQ(g.Read<u32>(record + 48), 0x33u);
  EXPECT_EQ(g.Read<u32>(record + offsetof(VertexBufferObject, data_size)), 12u);
  EXPECT_EQ(g.Read<u32>(record + offsetof(VertexBufferObject, data)), next_block);
  EXPECT_EQ(std::vector<u8>(g.Host(next_block), g.Host(next_block) + 12), data);
  ASSERT_EQ(allocate->calls().size(), 1u);
  EXPECT_EQ(allocate->calls()[0].r[1], 12u);
  // The header is set up for 12 bytes first and the data attached to it afterwards, with the order
  // checked as well as the arguments.
  const std::vector<gfx::GraphicsCall> expected{
      {"GfxInitVertexBuffer", {12, 0, 0, 0, record + static_cast<u32>(offsetof(VertexBufferObject, header))}},
      {"GfxAttachTextureData", {record + static_cast<u32>(offsetof(VertexBufferObject, header)), next_block}},
  };
  EXPECT_EQ(gfx::CallLog(), expected);
  EXPECT_EQ(g.Read<u32>(record + offsetof(VertexBufferObject, header) + offsetof(gfx::BufferHeader, data)), next_block);
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(VertexBufferLoadTest, DataWithoutGraphicsMemoryIsSkipped) {
  struct Case {
    const char* name;
    u32 size;
    u32 block, heap;
    size_t allocations;
  };
  // The heap column is a flag: 1 installs the heap, 0 leaves none. A failing allocation is still
  // counted as one call, while a missing heap or a size of 0x1000 against 12 bytes of data has to
  // stop before the arena is asked.
  for (const Case& c : {Case{"the allocation fails", 12, 0, 1, 1}, Case{"no graphics heap", 12, 0x40700000, 0, 0},
                        Case{"a size past the chunk", 0x1000, 0x40700000, 1, 0}}) {
    SCOPED_TRACE(c.name);
    next_block = c.block;
    graphics_heap = c.heap != 0 ? heap : 0;
    const size_t before = allocate->calls().size();
    gfx::ClearCallLog();
    const u32 handle = Archive(c.size, std::vector<u8>(12, 0xEE));
    const u32 record = Record();
    Load(record, handle);
    EXPECT_EQ(allocate->calls().size() - before, c.allocations);
    // The pointer is written as 0 over the fill, so later code can tell that there is no data.
    EXPECT_EQ(g.Read<u32>(record + offsetof(VertexBufferObject, data)), 0u);
    EXPECT_EQ(g.Read<u32>(record + offsetof(VertexBufferObject, header)), 0xCDCDCDCDu) << "the header stays unset";
    EXPECT_TRUE(gfx::CallLog().empty());
    EXPECT_EQ(NextWord(handle), kMarker) << "the data was stepped over";
  }

  // A size of 0 takes another path than the failures above: the data pointer is not written at
  // all, so the record keeps whatever it held before the load.
  const u32 handle = Archive(0, {});
  const u32 record = Record();
  Load(record, handle);
  EXPECT_EQ(g.Read<u32>(record + offsetof(VertexBufferObject, data)), 0xCDCDCDCDu) << "a size of 0 keeps the record's data pointer";
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::platform
