#pragma once

// The fixture of the definition classes' load tests: chunk files written by
// the archive writer and read by the core runtime's real stream and chunk
// reader, in a binned heap; object records one word each, the managed-object
// base part a fake that answers `base`, and objects whose every virtual is
// one recording fake (the after-load slot 6 among them).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects::testing {

using core::testing::Writer;

inline constexpr u32 kUntouched = 0xEEEEEEEE;

class DefinitionLoadTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    arena = world.ArenaOf(world.NewBinnedHeap(0x40000));
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* b) {
      Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) { c.r3.u64 = base; });
    slot6 = &env.AddFake("after load");
    vtable = env.Alloc(4 * 16);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(vtable + 4 * i, slot6->address());
  }

  // A fake member reader at `address`: a count and one word per element
  // from the stream; the member takes `marker` | count.
  void CountedWordsReader(u32 address, u32 marker) {
    env.FakeAt(address).Does([this, marker](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 member = c.r3.u32, reader = c.r4.u32;
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      const u32 n = guest.Read<u32>(word);
      for (u32 i = 0; i < n; ++i) guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      guest.Write<u32>(member, marker | n);
    });
  }

  // An object in the heap filled with kUntouched, its table at +0 and the
  // words at `zeroed` cleared (counted arrays the load may resize).
  u32 Object(u32 size, std::initializer_list<u32> zeroed = {}) {
    const u32 object = world.Alloc(arena, size);
    for (u32 i = 4; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object, vtable);
    for (const u32 at : zeroed) g.Write<u32>(object + at, 0);
    return object;
  }
  // A counted array in the heap of n elements of `width` bytes, byte b of
  // the data holding b + k.
  u32 Array(u32 n, u32 width, u8 k) {
    const u32 block = world.Alloc(arena, 4 + n * width);
    g.Write<u32>(block, n);
    for (u32 b = 0; b < n * width; ++b) g.Write<u8>(block + 4 + b, static_cast<u8>(b + k));
    return block + 4;
  }
  // The elements of a counted array of 1-, 2- or 4-byte values.
  std::vector<u32> Values(u32 data, u32 width = 4) {
    std::vector<u32> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) {
      out.push_back(width == 4 ? g.Read<u32>(data + 4 * i) : width == 2 ? g.Read<u16>(data + 2 * i) : g.Read<u8>(data + i));
    }
    return out;
  }
  u32 Open(const Writer& w) {
    size = static_cast<u32>(w.bytes.size());
    return files.OpenArchive(w.bytes, "a" + std::to_string(opened++) + ".arc");
  }
  // A file of one chunk of `version` whose body `body` writes.
  template <class Body>
  u32 Chunk(u32 version, Body body) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    body(w);
    w.End(end);
    return Open(w);
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "effect-definitions"};
  unsigned opened = 0;
  u32 arena = 0, vtable = 0, size = 0;
  u32 base = 1;  // the base part's answer
  guest::testing::FakeFunction* slot6 = nullptr;
};

}  // namespace corvale::guest::effects::testing
