// The typed arrays over a recording arena (guard bytes around every block,
// a count of allocations and frees, failures on request) against a
// std::vector model, every kind called through its guest address; and the
// array loaders over chunk files read by the core's real stream.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/memory.h"
#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

constexpr u32 kArenaAlloc = 0x82390200, kArenaFree = 0x82390204;
constexpr u32 kGuard = 16;
constexpr u8 kGuardByte = 0xA5;

// A heap whose arena records every block, surrounds it with guard bytes and
// starts blocks at every offset modulo 16, so that each gap code occurs.
template <class Base>
class RecordingArenaTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    const u32 heap = this->env.Alloc(sizeof(core::Heap)), arena = this->env.Alloc(16), table = this->env.Alloc(32);
    this->g.template At<core::Heap>(heap).arena = arena;
    this->g.template Write<u32>(arena, table);
    this->g.template Write<u32>(table + 16, kArenaAlloc);
    this->g.template Write<u32>(table + 20, kArenaFree);
    this->env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    this->env.FakeAt(kArenaAlloc).Does([this](PPCContext& x, u8*) {
      ++allocations;
      if (fail) {
        x.r3.u64 = 0;
        return;
      }
      const u32 size = x.r4.u32;
      const u32 base = this->env.Alloc(size + 2 * kGuard + 32);
      const u32 block = ((base + kGuard + 15) & ~15u) + 4 * (shift++ % 4);
      std::memset(this->g.Host(block - kGuard), kGuardByte, kGuard);
      std::memset(this->g.Host(block + size), kGuardByte, kGuard);
      live[block] = size;
      x.r3.u64 = block;
    });
    this->env.FakeAt(kArenaFree).Does([this](PPCContext& x, u8*) {
      ++frees;
      if (live.erase(x.r4.u32) == 0) bad_frees.push_back(x.r4.u32);
    });
  }
  void TearDown() override {
    EXPECT_TRUE(bad_frees.empty()) << "a block freed twice or never allocated";
    for (const auto& [block, size] : live) {
      for (u32 i = 0; i < kGuard; ++i) {
        ASSERT_EQ(this->g.template Read<u8>(block - kGuard + i), kGuardByte) << "guard before " << std::hex << block;
        ASSERT_EQ(this->g.template Read<u8>(block + size + i), kGuardByte) << "guard after " << std::hex << block;
      }
    }
    Base::TearDown();
  }
  // The member of a fresh word in scratch memory.
  u32 Member() {
    const u32 m = this->env.Alloc(8);
    this->g.template Write<u32>(m, 0);
    return m;
  }

  bool fail = false;
  unsigned allocations = 0, frees = 0, shift = 0;
  std::map<u32, u32> live;
  std::vector<u32> bad_frees;
};

using Spans = std::vector<std::pair<u32, u32>>;

struct Kind {
  const char* name;
  u32 resize, assign;  // 0: none bound for the kind
  u32 element;
  bool aligned;
  Spans copied;
};

const Kind kKinds[] = {
    {"ByteArray", 0x821072C8, 0x82107380, 1, false, {{0, 1}}},
    {"ByteQuadArray", 0x82107CC0, 0, 4, false, {{0, 4}}},
    {"Array6", 0x82107A50, 0, 6, false, {{0, 6}}},
    {"PairArray", 0x82199210, 0, 8, false, {{0, 8}}},
    {"Array12", 0x82107DA0, 0, 12, false, {{0, 12}}},
    {"PackedArray16", 0x821081B0, 0x8213B950, 16, false, {{0, 16}}},
    {"Array24", 0x82108548, 0, 24, false, {{0, 24}}},
    {"Array40", 0x82108478, 0, 40, false, {{0, 40}}},
    {"Array48", 0x82107980, 0x82107850, 48, false, {{0, 48}}},
    {"Array16B", 0x82107B28, 0x8210E0A0, 16, true, {{0, 16}}},
    {"Array32", 0x82108290, 0x8213BAC8, 32, true, {{0, 28}}},
    {"Array32B", 0x82108638, 0, 32, true, {{0, 24}}},
    {"Array64", 0x82108008, 0x82107E78, 64, true, {{0, 64}}},
    {"Array64B", 0x82108380, 0x8213BC50, 64, true, {{0, 56}}},
    {"Array112", 0, 0x8213BED0, 112, true, {{0, 2}, {16, 104}}},
    {"Array288", 0x821080E8, 0, 288, true, {{0, 255}, {256, 280}}},
};

using Element = std::vector<u8>;
using Model = std::vector<Element>;

class TypedArraysTest : public RecordingArenaTest<guest::testing::GuestTest> {
 protected:
  // Element bytes from a pool of words that holds NaNs and denormals.
  Element RandomElement(std::mt19937& rng, u32 size) {
    static constexpr u32 kWords[] = {0x7FC00001, 0xFFBFFFFF, 0x00000001, 0x807FFFFF, 0x3F800000, 0x12345678};
    Element e(size);
    for (u32 i = 0; i < size; i += 4) {
      const u32 w = kWords[rng() % std::size(kWords)];
      for (u32 b = 0; b < 4 && i + b < size; ++b) e[i + b] = static_cast<u8>(w >> (24 - 8 * b));
    }
    return e;
  }
  u32 Put(const Element& e) {
    const u32 at = env.Alloc(static_cast<u32>(e.size()) + 16);
    std::memcpy(g.Host(at), e.data(), e.size());
    return at;
  }
  // The array at `member` holds the model, in the kind's copied bytes, with
  // a sound header.
  void ExpectHolds(const Kind& k, u32 member, const Model& model) {
    const u32 data = g.Read<u32>(member);
    if (model.empty()) {
      EXPECT_EQ(data, 0u);
      return;
    }
    ASSERT_NE(data, 0u);
    const u32 word = g.Read<u32>(data - 4);
    EXPECT_EQ(word & core::kArrayCountMask, model.size());
    const u32 block = k.aligned ? data - 4 - 4 * (word >> 30) : data - 4;
    EXPECT_TRUE(live.count(block)) << "the header names the block allocated";
    if (k.aligned) {
      EXPECT_EQ(data % 16, 0u);
    } else {
      EXPECT_EQ(word >> 30, 0u);
    }
    for (size_t i = 0; i < model.size(); ++i) {
      for (const auto& [from, to] : k.copied) {
        EXPECT_EQ(std::memcmp(g.Host(data + static_cast<u32>(i) * k.element + from), model[i].data() + from, to - from), 0)
            << "element " << i;
      }
    }
  }
  // Builds the array by a resize from empty (or by hand where the kind has
  // no resize) and the model with it.
  void Fill(const Kind& k, u32 member, Model& model, std::mt19937& rng, u32 count) {
    g.Write<u32>(member, 0);
    model.clear();
    if (count == 0) return;
    if (k.resize == 0) {
      const u32 data = g.Call(guest::world::routine::AllocateArray112, member, static_cast<s32>(count));
      g.Write<u32>(member, data);
      for (u32 i = 0; i < count; ++i) {
        model.push_back(RandomElement(rng, k.element));
        std::memcpy(g.Host(data + i * k.element), model.back().data(), k.element);
      }
      return;
    }
    for (u32 i = 0; i < count; ++i) {
      model.push_back(RandomElement(rng, k.element));
      ASSERT_EQ(env.Call<u32>(k.resize, member, i + 1, Put(model.back())), 1u);
    }
  }
};

TEST_F(TypedArraysTest, ResizesFollowTheModelOnRandomSequences) {
  for (const Kind& k : kKinds) {
    if (k.resize == 0) continue;
    SCOPED_TRACE(k.name);
    std::mt19937 rng(0xC0FFEE + k.element);
    const u32 member = Member();
    Model model;
    for (int step = 0; step < 40; ++step) {
      const s32 wanted = static_cast<s32>(rng() % 9) - 2;
      fail = rng() % 6 == 0;
      const Element fill = RandomElement(rng, k.element);
      const u32 before = g.Read<u32>(member), allocated = allocations;
      const u32 result = env.Call<u32>(k.resize, member, wanted, Put(fill));
      const u32 n = wanted > 0 ? static_cast<u32>(wanted) : 0;
      if (wanted >= 0 && n == model.size()) {
        EXPECT_EQ(allocations, allocated) << "an equal count allocates nothing";
        EXPECT_EQ(g.Read<u32>(member), before);
      }
      if (fail && n > 0 && n != model.size()) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(g.Read<u32>(member), before) << "a failed resize keeps the array";
      } else {
        EXPECT_EQ(result, 1u);
        model.resize(n, fill);
      }
      fail = false;
      ExpectHolds(k, member, model);
    }
    env.Call(k.resize, member, 0, Put(Element(k.element)));
    EXPECT_EQ(g.Read<u32>(member), 0u);
  }
  EXPECT_TRUE(live.empty()) << "every block was freed";
}

TEST_F(TypedArraysTest, AssignsFollowTheModelOnRandomSequences) {
  for (const Kind& k : kKinds) {
    if (k.assign == 0) continue;
    SCOPED_TRACE(k.name);
    std::mt19937 rng(0xBEEF + k.element);
    const u32 to = Member(), from = Member();
    Model target, source;
    for (int step = 0; step < 30; ++step) {
      Fill(k, from, source, rng, rng() % 5);
      fail = rng() % 5 == 0;
      const u32 before = g.Read<u32>(to), allocated = allocations;
      EXPECT_EQ(env.Call<u32>(k.assign, to, from), to);
      if (source.size() == target.size()) {
        EXPECT_EQ(allocations, allocated) << "equal counts copy in place";
        EXPECT_EQ(g.Read<u32>(to), before);
        target = source;
      } else {
        target = fail ? Model{} : source;  // the old array is freed before the new one is asked for
      }
      fail = false;
      ExpectHolds(k, to, target);
      if (rng() % 4 == 0) {
        EXPECT_EQ(env.Call<u32>(k.assign, to, to), to) << "onto itself";
        ExpectHolds(k, to, target);
      }
      if (k.resize == 0) {
        g.Call(guest::render::routine::Array112Release, from);
      } else {
        env.Call(k.resize, from, 0, 0u);
      }
    }
  }
}

// Elements that own arrays: every kept element is copied into new arrays of
// its own before the old ones are freed, and each block is freed once.
TEST_F(TypedArraysTest, ResizesOfOwningElementsDeepCopy) {
  struct Case {
    u32 resize, release, element;
    std::vector<u32> owned;  // members holding arrays, and each one's element size
    std::vector<u32> widths;
  };
  const Case cases[] = {{0x82142890, 0x82140A78, 12, {0, 8}, {1, 2}}, {0x82142980, 0x82140938, 128, {116, 120}, {4, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const u32 member = Member();
    const u32 fill = env.Alloc(c.element + 16);
    std::memset(g.Host(fill), 0, c.element);
    g.Write<u32>(fill + 4, 0x01020304);
    ASSERT_EQ(env.Call<u32>(c.resize, member, 2, fill), 1u);
    // Give both elements arrays of their own.
    u32 data = g.Read<u32>(member);
    for (u32 i = 0; i < 2; ++i) {
      for (size_t m = 0; m < c.owned.size(); ++m) {
        const u32 slot = data + i * c.element + c.owned[m];
        const u32 array = g.Call(guest::world::routine::AllocateByteArray, slot, static_cast<s32>(3 * c.widths[m]));
        g.Write<u32>(array - 4, 3);
        for (u32 b = 0; b < 3 * c.widths[m]; ++b) g.Write<u8>(array + b, static_cast<u8>(0x40 + i * 16 + m * 4 + b));
        g.Write<u32>(slot, array);
      }
    }
    const std::map<u32, u32> before = live;
    ASSERT_EQ(env.Call<u32>(c.resize, member, 3, fill), 1u);
    const u32 fresh = g.Read<u32>(member);
    for (u32 i = 0; i < 2; ++i) {
      for (size_t m = 0; m < c.owned.size(); ++m) {
        const u32 array = g.Read<u32>(fresh + i * c.element + c.owned[m]);
        ASSERT_NE(array, 0u);
        EXPECT_EQ(before.count(array - 4) + before.count(array - 8) + before.count(array - 12) + before.count(array - 16), 0u)
            << "a new array";
        EXPECT_EQ(core::CountedArrayCount(g, array), 3u);
        for (u32 b = 0; b < 3 * c.widths[m]; ++b) EXPECT_EQ(g.Read<u8>(array + b), static_cast<u8>(0x40 + i * 16 + m * 4 + b));
      }
    }
    EXPECT_EQ(g.Read<u32>(fresh + 2 * c.element + 4), c.element == 12 ? 0x01020000u : 0x01020304u);
    const unsigned allocated = allocations;
    EXPECT_EQ(env.Call<u32>(c.resize, member, 3, fill), 1u);
    EXPECT_EQ(allocations, allocated);
    g.CallAt(c.release, member);
    EXPECT_EQ(g.Read<u32>(member), 0u);
    EXPECT_TRUE(live.empty()) << "the releases free every element's arrays and the block";
  }
}

// ---------------------------------------------------------------------------
// Loaders

class ArrayLoadersTest : public RecordingArenaTest<ChunkFileTest<>> {
 protected:
  // A chunk holding `body`, a word after it; a reader on the chunk.
  u32 Reader(const std::vector<u8>& body, u32 version = 2) {
    Image image;
    image.Word(0x5EED5EED);
    chunk_end = image.Chunk(version, body);
    image.Word(0xFEEDFACE);
    const u32 handle = Open(image, 16);
    const u32 reader = env.Alloc(sizeof(core::ChunkReader));
    g.Write<u32>(reader, handle);
    g.Write<u32>(reader + 4, chunk_end);
    g.Write<u32>(reader + 12, version);
    return reader;
  }
  u32 Position(u32 reader) { return Tell(g.Read<u32>(reader)); }
  u32 chunk_end = 0;
};

struct Loader {
  const char* name;
  u32 address, element, stream_bytes;
  Spans read;  // element bytes taken from the stream, in stream order
};

const Loader kLoaders[] = {
    {"LoadFloatArray", 0x8210BAB8, 4, 4, {{0, 4}}},
    {"LoadByteArray", 0x8210BB40, 1, 1, {{0, 1}}},
    {"LoadPointerArrayRaw", 0x8210BD80, 4, 4, {{0, 4}}},
    {"LoadPointerArrayRawB", 0x8210BE78, 4, 4, {{0, 4}}},
    {"LoadPointerArrayRawC", 0x8210C150, 4, 4, {{0, 4}}},
    {"LoadArray12", 0x8210BBC0, 12, 12, {{0, 12}}},
    {"LoadArray6", 0x8210BC40, 6, 6, {{0, 6}}},
    {"LoadArray16B", 0x8210BCA8, 16, 16, {{0, 16}}},
    {"LoadArray16Vec3", 0x8210BD10, 16, 12, {{0, 12}}},
    {"LoadPairArrayA", 0x8210BDF8, 8, 6, {{0, 2}, {4, 8}}},
    {"LoadPairArrayB", 0x8210BEF8, 8, 8, {{0, 8}}},
    {"LoadPairArrayC", 0x8210C238, 8, 8, {{0, 8}}},
    {"LoadTwoVec3Array", 0x8210BFF0, 32, 24, {{0, 12}, {16, 28}}},
    {"LoadPackedArray16", 0x8210C1C0, 16, 16, {{0, 16}}},
    {"LoadArray24A", 0x8210C2B0, 24, 24, {{0, 24}}},
    {"LoadArray24B", 0x8210C5B8, 24, 24, {{0, 24}}},
    {"LoadArray8", 0x8210C4C8, 8, 8, {{0, 8}}},
    {"LoadArray4", 0x8210C540, 4, 4, {{0, 4}}},
};

std::vector<u8> Body(u32 count, u32 bytes) {
  Image i;
  i.Word(count);
  for (u32 b = 0; b < bytes; ++b) i.Byte(static_cast<u8>(0x11 + b));
  return i.bytes;
}

TEST_F(ArrayLoadersTest, EachLoaderReadsItsCountAndElements) {
  for (const Loader& l : kLoaders) {
    SCOPED_TRACE(l.name);
    const u32 member = Member();
    const u32 reader = Reader(Body(2, 2 * l.stream_bytes + 8));
    env.Call(l.address, member, reader);
    EXPECT_EQ(Position(reader), 16 + 4 + 2 * l.stream_bytes) << "bytes consumed";
    const u32 data = g.Read<u32>(member);
    ASSERT_EQ(core::CountedArrayCount(g, data), 2u);
    u8 next = 0x11;
    for (u32 i = 0; i < 2; ++i) {
      for (const auto& [from, to] : l.read) {
        for (u32 b = from; b < to; ++b) EXPECT_EQ(g.Read<u8>(data + i * l.element + b), next++) << i << "+" << b;
      }
    }
  }
}

TEST_F(ArrayLoadersTest, CountsThatCannotBeReadLeaveTheMemberAndPassTheElementsOver) {
  struct Case {
    u32 count;
    bool arena_fails;
    bool member_kept;  // else emptied
    const char* what;
  };
  const Case cases[] = {{0, false, false, "0 empties and reads only the count"},
                        {0xFFFFFFFF, false, false, "a negative count empties and reads only the count"},
                        {0x7FFFFFFF, false, true, "a count the file cannot hold is refused"},
                        {3, true, true, "a failing arena reads nothing into the old array"}};
  for (const Loader& l : kLoaders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(l.name) + ": " + c.what);
      const u32 member = Member();
      const u32 old = env.Alloc(96) + kGuard + 4;
      g.Write<u32>(old - 4, 1);
      std::memset(g.Host(old), 0xEE, 32);
      g.Write<u32>(member, old);
      live[old - 4] = 60;  // so that its free is recorded as sound
      std::memset(g.Host(old - 4 + 60), kGuardByte, kGuard);
      std::memset(g.Host(old - 4 - kGuard), kGuardByte, kGuard);
      const u32 reader = Reader(Body(c.count, 3 * l.stream_bytes));
      fail = c.arena_fails;
      env.Call(l.address, member, reader);
      fail = false;
      if (c.member_kept) {
        EXPECT_EQ(g.Read<u32>(member), old);
        for (u32 b = 0; b < 32; ++b) ASSERT_EQ(g.Read<u8>(old + b), 0xEE) << "nothing read into the old array";
      } else {
        EXPECT_EQ(g.Read<u32>(member), 0u);
      }
      const u32 expected = c.count == 0x7FFFFFFF ? chunk_end : c.arena_fails ? 20 + 3 * l.stream_bytes : 20;
      EXPECT_EQ(Position(reader), expected);
      live.erase(old - 4);
    }
  }
}

TEST_F(ArrayLoadersTest, DefaultsAndVersionOneWidening) {
  // LoadArray6 in a version-1 chunk: three bytes an element, 0xFF and 0xFE
  // widened in the second and third fields only.
  const u32 member = Member();
  u32 reader = Reader({0, 0, 0, 2, 0xFF, 0xFF, 0xFE, 0x05, 0x06, 0xFF}, 1);
  env.Call(0x8210BC40, member, reader);
  const u32 data = g.Read<u32>(member);
  ASSERT_EQ(core::CountedArrayCount(g, data), 2u);
  const u16 expected[] = {0x00FF, 0xFFFF, 0xFFFE, 0x0005, 0x0006, 0xFFFF};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u16>(data + 2 * i), expected[i]) << i;
  EXPECT_EQ(Position(reader), 16 + 4 + 6u);
  // A named array: the text and its length halfword (the key is recomputed).
  const u32 names = Member();
  Image body;
  body.Word(1);
  body.Word(3);
  for (const char ch : std::string("abc")) body.Byte(static_cast<u8>(ch));
  body.Byte(0), body.Byte(3), body.Byte(0), body.Byte(7);
  reader = Reader(body.bytes);
  env.Call(0x8210C058, names, reader);
  const u32 name = g.Read<u32>(names);
  ASSERT_EQ(core::CountedArrayCount(g, name), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(name))), "abc");
  EXPECT_EQ(g.Read<u16>(name + 36), 3);
}

}  // namespace
}  // namespace corvale::guest::render
