// The counted-array loaders over files the test writes, read through the core
// runtime's real streams (a damaged count, a failed resize), and the
// packed-record array resize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/render/render_classes.h"
#include "guest/render/spatial_trees.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

class RenderContainersTest : public objects::testing::KernelTest {
 protected:
  // A file of big-endian words, opened; answers a stream handle at its start.
  u32 Open(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (size_t i = 0; i < words.size(); ++i) objects::testing::PutWord(bytes, 4 * i, words[i]);
    const u32 handle = OpenHandle("a" + std::to_string(files++) + ".arc", bytes);
    EXPECT_NE(g.Read<u32>(handle), 0u);
    return handle;
  }
  unsigned files = 0;
};

// Each loader: a whole array loads element by element with the stream in
// step; a count the file cannot hold is refused before anything is resized;
// a resize that fails loads no elements. The loaders take a reader (its first
// word the stream handle) and hand it to their element loads; the
// packed-record array reader takes the handle itself.
TEST_F(RenderContainersTest, LoadersReadCountedArraysAndRefuseDamage) {
  struct Case {
    u32 loader, resize, load, size;
    bool takes_handle = false;
  };
  const Case cases[] = {{0x8214FC88, AddressOf(guest::render::routine::ResizeLoadedArrayA), AddressOf(guest::effects::routine::ReadByteArrayAndU16s), 12},
                        {0x8214FD10, AddressOf(guest::render::routine::ResizeLoadedArrayB), AddressOf(guest::effects::routine::PlacedMarkerRecordLoad), 128},
                        {0x8214FDA0, AddressOf(guest::render::routine::ResizeLoadedArrayC), AddressOf(guest::effects::routine::ReadRecordArray48B), 4},
                        {0x8214FE18, AddressOf(guest::script::routine::PointerArrayAssignResized), AddressOf(guest::render::routine::LoadPointerArrayRawB), 4},
                        {0x82157F20, 0x8214FFD0, 0x82133200, 12, true}};
  for (const Case& c : cases) {
    bool resize_fails = false;
    FakeFunction& resize = env.FakeAt(c.resize).Does([&, c](PPCContext& ctx, u8*) {
      if (resize_fails) return;
      const u32 count = ctx.r4.u32;
      const u32 data = env.Alloc(4 + c.size * count) + 4;
      g.Write<u32>(data - 4, count);
      g.Write<u32>(ctx.r3.u32, data);
    });
    std::vector<u32> loaded;
    FakeFunction& load = env.FakeAt(c.load).Does([&, c](PPCContext& ctx, u8*) {
      const u32 word = env.Alloc(4);
      const u32 handle = c.takes_handle ? ctx.r4.u32 : g.Read<u32>(ctx.r4.u32);
      env.Call(AddressOf(guest::core::routine::BlockStreamRead), g.Read<u32>(handle), word, 4u);
      loaded.push_back(g.Read<u32>(word));
    });
    const u32 holder = env.Alloc(4);

    auto close = [&](u32 h) { core::StreamHandle::Close(g, Ptr<core::StreamHandle>(h), false); };
    // What the loader is handed: the handle, or a reader holding it.
    auto source = [&](u32 h) {
      if (c.takes_handle) return h;
      const u32 reader = env.Alloc(sizeof(core::ChunkReader));
      g.Write<u32>(reader, h);
      return reader;
    };
    u32 handle = Open({3, 0xA, 0xB, 0xC, 0xEEEE});
    const u32 given = source(handle);
    env.Call(c.loader, holder, given);
    ASSERT_EQ(load.calls().size(), 3u) << std::hex << c.loader;
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(load.calls()[i].r[0], g.Read<u32>(holder) + c.size * i);
      EXPECT_EQ(load.calls()[i].r[1], given);
    }
    EXPECT_EQ(loaded, (std::vector<u32>{0xA, 0xB, 0xC}));
    EXPECT_EQ(Tell(handle), 16u);
    close(handle);

    handle = Open({0, 0xA});
    env.Call(c.loader, holder, source(handle));
    EXPECT_EQ(resize.calls().back().r[1], 0u) << "a count of 0 resizes to no elements";
    EXPECT_EQ(load.calls().size(), 3u);
    EXPECT_EQ(Tell(handle), 4u);
    close(handle);

    handle = Open({1000, 0xA, 0xB});
    env.Call(c.loader, holder, source(handle));
    EXPECT_EQ(resize.calls().size(), 2u) << "a damaged count resizes nothing";
    EXPECT_EQ(load.calls().size(), 3u);
    EXPECT_EQ(Tell(handle), 12u) << "the stream is moved to the file's end";
    close(handle);

    resize_fails = true;
    g.Write<u32>(holder, 0);
    handle = Open({2, 0xA, 0xB});
    env.Call(c.loader, holder, source(handle));
    EXPECT_EQ(resize.calls().size(), 3u);
    EXPECT_EQ(load.calls().size(), 3u) << "no element loads after a failed resize";
    close(handle);
  }
}

TEST_F(RenderContainersTest, PackedRecordResizeKeepsOldRecordsAndFillsTheRest) {
  FakeFunction& alloc = env.FakeAt(AddressOf(guest::core::routine::AllocateArray12)).Does([this](PPCContext& c, u8*) {
    const u32 count = c.r4.u32;
    const u32 data = env.Alloc(4 + 12 * count) + 4;
    g.Write<u32>(data - 4, count);
    c.r3.u64 = data;
  });
  FakeFunction& free_block = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  const u32 holder = env.Alloc(4), fill = env.Alloc(12);
  g.Write<u32>(fill, 0xF111);
  g.Write<float>(fill + 4, 2.5f);
  EXPECT_EQ(env.Call<u32>(0x8214FFD0, holder, 0u, fill), 1u);
  EXPECT_TRUE(alloc.calls().empty()) << "resizing to the current count allocates nothing";
  EXPECT_EQ(env.Call<u32>(0x8214FFD0, holder, 2u, fill), 1u);
  const u32 first = g.Read<u32>(holder);
  g.Write<u32>(first, 0x1111);
  EXPECT_EQ(env.Call<u32>(0x8214FFD0, holder, 3u, fill), 1u);
  const u32 grown = g.Read<u32>(holder);
  EXPECT_EQ(g.Read<u32>(grown), 0x1111u);
  EXPECT_EQ(g.Read<u32>(grown + 12), 0xF111u);
  EXPECT_EQ(g.Read<u32>(grown + 24), 0xF111u);
  EXPECT_EQ(g.Read<float>(grown + 28), 2.5f);
  ASSERT_EQ(free_block.calls().size(), 1u);
  EXPECT_EQ(free_block.calls()[0].r[0], first - 4);

  alloc.Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  EXPECT_EQ(env.Call<u32>(0x8214FFD0, holder, 5u, fill), 0u);
  EXPECT_EQ(g.Read<u32>(holder), grown) << "a failed allocation keeps the old array";
}

}  // namespace
}  // namespace corvale::guest::render
