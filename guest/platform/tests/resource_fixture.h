#pragma once

// A guest world for the resource loaders: the draw fixture's device and call
// log, a heap owner whose table holds a graphics heap and a block heap over
// one arena that hands out blocks with guard bytes on both sides, the frees
// it and the owning heaps were asked for, and archive files opened as
// stream handles.
#include <memory>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/platform/resource_loading.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/platform/vertex_declaration.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::platform::testing {

class ResourceTest : public DrawTest {
 protected:
  static constexpr u32 kGuard = 64;
  static constexpr u8 kGuardByte = 0xEE;
  static constexpr u8 kFreshByte = 0xCD;
  static constexpr u32 kMarker = 0x600DF00D;

  struct Allocation {
    u32 block, size, alignment, debug_a, debug_b;
  };

  void SetUp() override {
    DrawTest::SetUp();
    files = std::make_unique<core::testing::ArchiveFiles>(env, "resources");
    ASSERT_TRUE(files->ready());
    auto& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = Allocate(c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32);
    });
    auto& free = env.AddFake("arena free").Does([this](PPCContext& c, u8*) { arena_frees.push_back(c.r4.u32); });
    auto& suspend = env.AddFake("arena suspend").Does([this](PPCContext& c, u8*) {
      suspends.push_back(c.r4.u32 & 0xFF);
    });
    const u32 arena = ObjectWithVtable({0, 0, 0, 0, alloc.address(), free.address(), 0, 0, suspend.address()});
    for (u32* heap : {&heap_owner, &graphics_heap, &block_heap}) {
      *heap = env.Alloc(sizeof(core::Heap));
      g.Write<u32>(*heap + kHeapArena, arena);
    }
    env.FakeAt(AddressOf(guest::core::routine::FindTableEntryById)).Does([this](PPCContext& c, u8*) {
      const u32 high = g.Read<u32>(c.r4.u32), low = g.Read<u32>(c.r4.u32 + 4);
      u32 found = 0;
      if (c.r3.u32 == heap_owner && high == kGraphicsHeapIdHigh && low == kGraphicsHeapIdLow) found = graphics_heap;
      if (c.r3.u32 == heap_owner && high == kBlockHeapIdHigh && low == kBlockHeapIdLow) found = block_heap;
      g.Write<u32>(c.r5.u32, found);
      c.r3.u64 = found != 0;
    });
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == 0 ? 0 : heap_owner;
    });
    env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap)).Does([this](PPCContext& c, u8*) { heap_frees.push_back(c.r3.u32); });
  }

  // A block of `size` bytes (aligned to `alignment` when it is 16 or more)
  // between guard bytes, filled with kFreshByte; 0 when `fail_after`
  // allocations have been made already.
  u32 Allocate(u32 size, u32 alignment, u32 debug_a, u32 debug_b) {
    if (allocations.size() >= fail_after) {
      allocations.push_back({0, size, alignment, debug_a, debug_b});
      return 0;
    }
    const u32 align = alignment >= 16 ? alignment : 16;
    const u32 raw = env.Alloc(size + 2 * kGuard + align + block_offset, 16);
    const u32 block = ((raw + kGuard + align - 1) & ~(align - 1)) + block_offset;
    std::memset(g.Host(block - kGuard), kGuardByte, kGuard);
    std::memset(g.Host(block), kFreshByte, size);
    std::memset(g.Host(block + size), kGuardByte, kGuard);
    allocations.push_back({block, size, alignment, debug_a, debug_b});
    return block;
  }

  // True when no write went past either side of any block handed out.
  bool GuardsIntact() const {
    for (const Allocation& a : allocations) {
      if (a.block == 0) continue;
      for (u32 i = 0; i < kGuard; ++i) {
        if (g.Read<u8>(a.block - kGuard + i) != kGuardByte || g.Read<u8>(a.block + a.size + i) != kGuardByte) {
          return false;
        }
      }
    }
    return true;
  }

  // Opens the image with a marker word after it; the handle opened before
  // is closed (the stream slots are few).
  u32 Open(core::testing::Writer& w) {
    w.Word(kMarker);
    if (open_handle != 0) env.Call(AddressOf(guest::core::routine::StreamHandleClose), open_handle);
    open_handle = files->OpenArchive(w.bytes, "r" + std::to_string(++archives) + ".arc");
    return open_handle;
  }

  // The word at the stream's position.
  u32 NextWord(u32 handle) {
    const u32 word = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BlockStreamRead), g.Read<u32>(handle), word, 4);
    return g.Read<u32>(word);
  }

  std::vector<u8> Bytes(u32 address, u32 count) const {
    return std::vector<u8>(g.Host(address), g.Host(address) + count);
  }

  std::unique_ptr<core::testing::ArchiveFiles> files;
  u32 heap_owner = 0, graphics_heap = 0, block_heap = 0;
  size_t fail_after = ~size_t{0};
  u32 block_offset = 0;  // added to each block's aligned start
  std::vector<Allocation> allocations;
  std::vector<u32> arena_frees, heap_frees, suspends;
  int archives = 0;
  u32 open_handle = 0;
};

}  // namespace corvale::guest::platform::testing
