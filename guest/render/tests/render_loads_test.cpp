// The render classes' versioned Loads over chunk files that the test writes
// and the core runtime's real stream and chunk reader read: Class8's, the two
// array holders' and Class20's, each called through its guest address, with
// the levels below and the neighbours' routines as fakes and the array
// loaders' least forms allocating from a test heap.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/render/render_classes.h"
#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

constexpr u32 kContainer = 0x82099D58;
// Addresses chosen by the test. They become callable through the fakes that SetUp installs, and
// the code under test reaches them through the function tables built there.
constexpr u32 kHeapAlloc = 0x82390100, kHeapFree = 0x82390104, kHolderAlloc = 0x82390108;
// Byte offsets in the Class8 object of its three array pointers. Each points at element 0, with
// the element count in the word just before it.
constexpr u32 kFloats = 96, kBytes = 100, kTriples = 104;

std::vector<u8> Words(std::initializer_list<u32> words) {
  Image i;
  for (u32 w : words) i.Word(w);
  return i.bytes;
}

// Shared ground for the Loads: a heap, a load context and a container reader, all faked, with
// switches to make each refuse and records of what was asked. A test sets the switches before it
// calls a Load.
class RenderLoadsTest : public ChunkFileTest<> {
 protected:
  // The base SetUp has to run first, since everything below allocates from the environment it
  // prepares.
  void SetUp() override {
    ChunkFileTest::SetUp();
    // One heap holds everything: its arena allocates from scratch memory
    // and frees nothing; `arena_fails` refuses.
    const u32 heap = env.Alloc(sizeof(core::Heap)), arena = env.Alloc(16), table = env.Alloc(32);
    // Allocation is an indirect call: heap to arena, arena to table, then the entry at offset 16
    // to allocate or 20 to free. Every pointer lookup answers this one heap.
    g.At<core::Heap>(heap).arena = arena;
    g.Write<u32>(arena, table);
    g.Write<u32>(table + 16, kHeapAlloc);
    g.Write<u32>(table + 20, kHeapFree);
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    env.FakeAt(kHeapAlloc).Does([this](PPCContext& x, u8*) {
      // Counted before the refusal is decided, so a refused request counts too; a test that
      // expects 0 proves that nothing was even asked for.
      ++allocations;
      x.r3.u64 = arena_fails ? 0 : env.Alloc(x.r4.u32);
    });
    env.FakeAt(kHeapFree);
    env.FakeAt(0x82097000).Does([this](PPCContext& x, u8*) { freed.push_back(x.r3.u32); });
    // The load context's heap object for the temporary holder.
    context = env.Alloc(64);
    const u32 temp = env.Alloc(16), temp_table = env.Alloc(32);
    // The Load finds the temporary holder's allocator at context + 40 and calls entry 16 of its
    // table, a path separate from the array heap, so holder requests never show in `allocations`.
    g.Write<u32>(context + 40, temp);
    g.Write<u32>(temp, temp_table);
    g.Write<u32>(temp_table + 16, kHolderAlloc);
    env.FakeAt(kHolderAlloc).Does([this](PPCContext& x, u8*) {
      holder_args.push_back({x.r4.u32, x.r5.u32, x.r6.u32, x.r7.u32});
      holder = holder_fails ? 0 : env.Alloc(4);
      // The holder starts as garbage, not zero. The Load must clear it before resizing through it,
      // or 0xDEADBEEF would be taken for an existing array.
      if (holder != 0) g.Write<u32>(holder, 0xDEADBEEF);
      x.r3.u64 = holder;
    });
    // Reads nothing from the stream, so in these tests the data after the container starts at the
    // first word of the chunk body.
    env.FakeAt(kContainer).Does([this](PPCContext& x, u8*) {
      ++containers;
      x.r3.u64 = container_answer;
    });
  }
  u32 Count(u32 data) { return core::CountedArrayCount(g, data); }

  u32 context = 0, holder = 0;
  bool arena_fails = false, holder_fails = false;
  u32 container_answer = 1;
  unsigned allocations = 0, containers = 0;
  std::vector<u32> freed;
  std::vector<std::array<u32, 4>> holder_args;
};

// ---------------------------------------------------------------------------
// Class8::Load

class Class8LoadTest : public RenderLoadsTest {
 protected:
  void SetUp() override {
    RenderLoadsTest::SetUp();
    object = env.Alloc(128);
    type13 = env.Alloc(64);
    env.FakeAt(AddressOf(guest::render::routine::Class13GetType)).Returns(type13);
    env.FakeAt(AddressOf(guest::render::routine::Class21GetType)).Returns(env.Alloc(64));
    // Says yes only for this object asked about Class13's type. Class21's getter answers a
    // different block, so a question about that type gets no.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& x, u8*) {
      x.r3.u64 = x.r3.u32 == object && x.r4.u32 == type13 ? 1 : 0;
    });
  }
  // Loads one chunk of `version` with `body` and answers the result; `end`
  // is where the stream must stand afterwards.
  u32 Load(u32 version, const std::vector<u8>& body, u32* end) {
    Image image;
    // Puts the chunk at offset 4 instead of 0, so an end computed from the file's start instead of
    // the chunk's would show up in Tell.
    image.Word(0x5EED5EED);
    *end = image.Chunk(version, body) + 4;
    // A word beyond the chunk gives an overrun something to read, so reading too far moves the
    // stream past `end` instead of stopping at the end of the file.
    image.Word(0xFEEDFACE);
    handle = Open(image, 4);
    return env.Call<u32>(0x821465E8, object, handle, context);
  }
  u32 object = 0, type13 = 0, handle = 0;
};

TEST_F(Class8LoadTest, Version1ReadsTheThreeArraysAndKeepsTheLowBytesOfTheWords) {
  u32 end = 0;
  // The body is three counted arrays in a row: 2 floats (1.0 and 2.0), 3 words, and 1 triple (7,
  // 8, 9).
  EXPECT_EQ(Load(1, Words({2, 0x3F800000, 0x40000000, 3, 0x1FF, 0x42, 0x12345678, 1, 7, 8, 9}), &end), 1u);
  EXPECT_EQ(Tell(handle), end);
  EXPECT_EQ(containers, 1u);
  const u32 floats = g.Read<u32>(object + kFloats), bytes = g.Read<u32>(object + kBytes),
            triples = g.Read<u32>(object + kTriples);
  ASSERT_EQ(Count(floats), 2u);
  EXPECT_EQ(g.Read<u32>(floats + 4), 0x40000000u);
  ASSERT_EQ(Count(bytes), 3u);
  // Each word is cut to its low byte, not clamped: 0x1FF gives 0xFF and 0x12345678 gives 0x78.
  EXPECT_EQ((std::array<u8, 3>{g.Read<u8>(bytes), g.Read<u8>(bytes + 1), g.Read<u8>(bytes + 2)}),
            (std::array<u8, 3>{0xFF, 0x42, 0x78}));
  ASSERT_EQ(Count(triples), 1u);
  // A triple is three words, so offset 8 is the last word of the first one.
  EXPECT_EQ(g.Read<u32>(triples + 8), 9u);
  EXPECT_EQ(holder_args, (std::vector<std::array<u32, 4>>{{4, 0, 0, 0xFFFFFFFF}}));
  // Reading the holder after its release works here because the fake free only records the pointer
  // and leaves the memory as it was.
  EXPECT_EQ(g.Read<u32>(holder), 0u) << "the temporary array is freed";
  EXPECT_EQ(freed, std::vector<u32>{holder});
}

TEST_F(Class8LoadTest, AnEmptyWordArrayLeavesNoBytes) {
  // The object already owns a 3-element array. The 4 bytes skipped make room for the count word in
  // front of the data.
  const u32 old = env.Alloc(16) + 4;
  g.Write<u32>(old - 4, 3);
  g.Write<u32>(object + kBytes, old);
  u32 end = 0;
  // The three zeros are the float, word and triple counts. The zero word count must replace the
  // old pointer with null, not leave the earlier bytes in place.
  EXPECT_EQ(Load(1, Words({0, 0, 0}), &end), 1u);
  EXPECT_EQ(Tell(handle), end);
  EXPECT_EQ(g.Read<u32>(object + kBytes), 0u);
}

TEST_F(Class8LoadTest, Version2ReadsOnlyTheContainerAndOtherVersionsSkipTheChunk) {
  for (const u32 version : {2u, 0u, 3u}) {
    containers = 0;
    u32 end = 0;
    EXPECT_EQ(Load(version, Words({2, 1, 2}), &end), version == 2 ? 1u : 0u) << version;
    // The container fake consumes nothing, so version 2 takes the body's first word as the
    // trailer: 4 bytes before the chunk, 12 of header and 4 of trailer put the stream at 20. The
    // refused versions go to the real end of the chunk.
    EXPECT_EQ(Tell(handle), version == 2 ? 12u + 4 + 4 : end) << version << ": version 2 reads the trailer next";
    EXPECT_EQ(containers, version == 2 ? 1u : 0u) << version;
    EXPECT_TRUE(holder_args.empty()) << version;
    EXPECT_EQ(g.Read<u32>(object + kFloats), 0u) << version;
  }
}

TEST_F(Class8LoadTest, AFailedContainerADamagedCountAndAMissingHolderEndTheChunkCleanly) {
  struct Case {
    const char* what;
    std::vector<u8> body;
    u32 container;
    bool no_holder;
  };
  // Each row breaks one thing only. 0x10000000 floats need 0x40000000 bytes where 12 remain.
  // 0x40000000 words need 2^32 bytes, which is 0 in 32-bit arithmetic, so a check on the wrapped
  // product would let that count through. The first and last bodies are well formed, so only the
  // fakes can cause those refusals.
  const Case cases[] = {
      {"the container refuses", Words({1, 0x3F800000, 0, 0}), 0, false},
      {"a float count past the chunk", Words({0x10000000, 1, 2, 3}), 1, false},
      {"a word count past the chunk", Words({0, 0x40000000, 1, 2}), 1, false},
      {"no temporary holder", Words({1, 0x3F800000, 0, 0}), 1, true},
  };
  for (const Case& c : cases) {
    container_answer = c.container;
    holder_fails = c.no_holder;
    allocations = 0;
    u32 end = 0;
    EXPECT_EQ(Load(1, c.body, &end), 0u) << c.what;
    EXPECT_EQ(Tell(handle), end) << c.what;
    // In the last row a valid float count of 1 still allocates nothing, so the holder must be
    // obtained before the first array is resized.
    EXPECT_EQ(allocations, 0u) << c.what << ": no array allocated";
    EXPECT_EQ(g.Read<u32>(object + kBytes), 0u) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The array holders' Loads

TEST_F(RenderLoadsTest, ArrayHoldersReadVersion1InlineLetTheMemberLoadVersion2AndSkipVersion0) {
  u32 base_answer = 1;
  std::vector<u32> base_calls;
  // Stands in for the base level without moving the stream, so an array holder's own data directly
  // follows the chunk header.
  env.FakeAt(AddressOf(guest::render::routine::Class8Load)).Does([&](PPCContext& x, u8*) {
    base_calls.push_back(x.r5.u32);
    x.r3.u64 = base_answer;
  });
  auto& member_load = env.FakeAt(0x82390200);
  const u32 member_table = env.Alloc(32);
  // The member sits inside the object at offset 88 and its first word is its table; entry 20 is
  // the load that version 2 calls.
  g.Write<u32>(member_table + 20, 0x82390200);
  for (const u32 entry : {0x82151868u, 0x82151928u}) {
    for (const u32 version : {0u, 1u, 2u}) {
      for (const u32 answer : {1u, 0u}) {
        base_answer = answer;
        base_calls.clear();
        const size_t member_calls = member_load.calls().size();
        // A new object for each combination, so an array pointer left by one run cannot pass for
        // the result of the next.
        const u32 object = env.Alloc(128);
        g.Write<u32>(object + 88, member_table);
        Image image;
        const u32 end = image.Chunk(version, version == 1 ? Words({2, 0x11, 0x22}) : std::vector<u8>{}) + 4;
        const u32 handle = Open(image);
        const bool read = version != 0 && answer == 1;
        EXPECT_EQ(env.Call<u32>(entry, object, handle, context), read ? 1u : 0u) << Hex(entry) << " v" << version;
        EXPECT_EQ(Tell(handle), end) << Hex(entry) << " v" << version;
        // Version 0 is turned away before the base level runs. For versions 1 and 2 the base runs
        // once with the caller's context, even when it then refuses.
        EXPECT_EQ(base_calls, version == 0 ? std::vector<u32>{} : std::vector<u32>{context});
        const u32 array = g.Read<u32>(object + 112);
        if (read && version == 1) {
          ASSERT_EQ(Count(array), 2u);
          EXPECT_EQ(g.Read<u32>(array + 4), 0x22u);
        } else {
          EXPECT_EQ(array, 0u) << Hex(entry) << " v" << version;
        }
        EXPECT_EQ(member_load.calls().size(), member_calls + (read && version == 2 ? 1 : 0));
        if (read && version == 2) {
          // The member gets its own address, not the object's, along with the same stream handle
          // and context.
          EXPECT_EQ(member_load.calls().back().r[0], object + 88);
          EXPECT_EQ(member_load.calls().back().r[1], handle);
          EXPECT_EQ(member_load.calls().back().r[2], context);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Class20::Load

TEST_F(RenderLoadsTest, Class20LoadAcceptsVersions7To9AndRecomputesTheRadiusOnlyFrom7And8) {
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0);
  u32 base_answer = 1;
  std::vector<std::string> journal;
  env.FakeAt(AddressOf(guest::render::routine::ManagedFloatObjectLoad)).Does([&](PPCContext& x, u8*) {
    journal.push_back("base");
    x.r3.u64 = base_answer;
  });
  env.FakeAt(AddressOf(guest::effects::routine::Class20ReleaseDerived)).Does([&](PPCContext&, u8*) { journal.push_back("release"); });
  env.FakeAt(AddressOf(guest::render::routine::Class20LoadMembers)).Does([&](PPCContext& x, u8*) {
    // A wrong context gives a different journal text, so the comparison of steps checks the
    // argument as well as the order.
    journal.push_back(x.r5.u32 == context ? "members" : "members with another context");
  });
  // Points: (3, 4, 0) length 5, (2, 3, 6) length 7, (1, 2, 2) length 3; the
  // ninth point is far out and must not count.
  const std::vector<std::array<float, 3>> points = {{3, 4, 0}, {2, 3, 6}, {1, 2, 2}, {0, 0, 1}, {0, 1, 0},
                                                    {1, 0, 0}, {0, 0, 0}, {-2, -3, -6}, {100, 0, 0}, {0, 200, 0}};
  // Builds a point array with a 16-byte stride, 16-byte aligned, with its count in the last word
  // of the 16 bytes in front. A count of 0 gives a null pointer, not an empty array.
  const auto array_of = [&](u32 n) {
    if (n == 0) return 0u;
    const u32 data = env.Alloc(16 * n + 16, 16) + 16;
    g.Write<u32>(data - 4, n);
    for (u32 i = 0; i < n; ++i) {
      for (u32 k = 0; k < 3; ++k) g.Write<float>(data + 16 * i + 4 * k, points[i][k]);
    }
    return data;
  };
  struct Array {
    const char* what;
    u32 count;
    float radius;
  };
  // The longest of the first three points is (2, 3, 6): 4 + 9 + 36 = 49, root 7. With ten points
  // the answer stays 7, because only the first eight are measured and those at 100 and 200 are
  // left out.
  for (const Array& a : {Array{"no array", 0, 0.0f}, Array{"three points", 3, 7.0f}, Array{"ten points", 10, 7.0f}}) {
    for (const u32 version : {6u, 7u, 8u, 9u, 10u}) {
      journal.clear();
      const u32 object = env.Alloc(432);
      // A starting radius that no point set produces: 1.5 afterwards means the field was not
      // written, while 0 for "no array" means it was recomputed.
      g.Write<float>(object + 92, 1.5f);
      g.Write<u32>(object + 404, array_of(a.count));
      Image image;
      const u32 end = image.Chunk(version, {}) + 4;
      const u32 handle = Open(image);
      const bool accepted = version >= 7 && version <= 9;
      EXPECT_EQ(env.Call<u32>(0x8214C948, object, handle, context), accepted ? 1u : 0u) << a.what << " v" << version;
      EXPECT_EQ(Tell(handle), end);
      const std::vector<std::string> steps = {"base", "release", "members"};
      EXPECT_EQ(journal, accepted ? steps : std::vector<std::string>{}) << a.what << " v" << version;
      // Version 9 is accepted yet keeps the radius it had; versions 6 and 10 keep it because the
      // chunk is rejected.
      EXPECT_EQ(g.Read<float>(object + 92), version == 7 || version == 8 ? a.radius : 1.5f) << a.what << " v" << version;
    }
  }
  // A refusing base level rejects the chunk.
  base_answer = 0;
  journal.clear();
  Image image;
  const u32 end = image.Chunk(8, {}) + 4;
  const u32 handle = Open(image);
  EXPECT_EQ(env.Call<u32>(0x8214C948, env.Alloc(432), handle, context), 0u);
  EXPECT_EQ(Tell(handle), end);
  // The refusal comes before the release step, so the object's derived data is not released for a
  // chunk that is not going to load.
  EXPECT_EQ(journal, std::vector<std::string>{"base"});
}

TEST_F(RenderLoadsTest, Class20RadiusRoundsEachStepToSingle) {
  // Squares and sums of these coordinates are not exact in single precision:
  // the length must be the single-precision chain, not a double computation
  // rounded once.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0);
  env.FakeAt(AddressOf(guest::render::routine::ManagedFloatObjectLoad)).Returns(1);
  env.FakeAt(AddressOf(guest::effects::routine::Class20ReleaseDerived));
  env.FakeAt(AddressOf(guest::render::routine::Class20LoadMembers));
  const float x = 1.1f, y = 2.3f, z = 3.7f;
  // The product of two singles fits a double exactly, so each cast is the only rounding and gives
  // the true single-precision square.
  const float xx = static_cast<float>(double{x} * x), yy = static_cast<float>(double{y} * y),
              zz = static_cast<float>(double{z} * z);
  // The order matters: x and y squares are added and rounded first, then the z square is added and
  // rounded again. Another grouping could differ in the last bit.
  const float sum = static_cast<float>(static_cast<double>(static_cast<float>(double{xx} + yy)) + zz);
  const float expected = static_cast<float>(std::sqrt(double{sum}));
  const u32 data = env.Alloc(48, 16) + 16;
  g.Write<u32>(data - 4, 1);
  g.Write<float>(data, x);
  g.Write<float>(data + 4, y);
  g.Write<float>(data + 8, z);
  const u32 object = env.Alloc(432);
  g.Write<u32>(object + 404, data);
  Image image;
  // Version 7 is one of the two that recompute the radius; version 9 would leave the field alone
  // and test nothing here.
  image.Chunk(7, {});
  EXPECT_EQ(env.Call<u32>(0x8214C948, object, Open(image), context), 1u);
  // Compared as bit patterns, so a difference in the last place fails and is printed as such.
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(object + 92)), std::bit_cast<u32>(expected));
}

}  // namespace
}  // namespace corvale::guest::render
