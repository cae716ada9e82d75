// The typed arrays over a recording arena (guard bytes around every block,
// a count of allocations and frees, failures on request) against a
// std::vector model, every kind called through its guest address; and the
// array loaders over chunk files read by the core's real stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/render/tests/chunk_file_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

// Drives guest array, loader and record routines and compares memory, allocation counts and stream
// positions with host expectations. RecordingArenaTest puts a fake arena under the allocators; its
// fail flag makes requests answer 0 until cleared, and TearDown inspects the blocks still held.
// The random tests keep a host Model beside the guest array and compare the two after each step,
// while the loader tests build a chunk image, run a loader on it and check both the elements and
// where the stream stops. Fixtures that need no allocation record derive straight from the guest
// or chunk file test.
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
    // Three hand-made objects form the path an allocation takes: the heap names the arena, the
    // arena's first word names a table, and table words +16 and +20 are the allocate and free
    // entries. Every heap lookup is answered with this heap, so whatever pointer a routine asks
    // about, its blocks land here. Base::SetUp has to come first, as it prepares the environment
    // used here.
    const u32 heap = this->env.Alloc(sizeof(core::Heap)), arena = this->env.Alloc(16), table = this->env.Alloc(32);
    this->g.template At<core::Heap>(heap).arena = arena;
    this->g.template Write<u32>(arena, table);
    this->g.template Write<u32>(table + 16, kArenaAlloc);
    this->g.template Write<u32>(table + 20, kArenaFree);
    this->env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    this->env.FakeAt(kArenaAlloc).Does([this](PPCContext& x, u8*) {
      // Counted before the failure check, so a refused request counts too. Tests that expect no
      // change in this number therefore prove that nothing was even asked for.
      ++allocations;
      if (fail) {
        x.r3.u64 = 0;
        return;
      }
      const u32 size = x.r4.u32;
      // Aligning up can use kGuard + 15 bytes and the shift up to 12 more, which with the trailing
      // guard makes at most size + 59; the request reserves size + 64. Successive blocks start at
      // 0, 4, 8 and 12 modulo 16, so aligned arrays meet each possible gap between the block and
      // its data.
      const u32 base = this->env.Alloc(size + 2 * kGuard + 32);
      const u32 block = ((base + kGuard + 15) & ~15u) + 4 * (shift++ % 4);
      std::memset(this->g.Host(block - kGuard), kGuardByte, kGuard);
      std::memset(this->g.Host(block + size), kGuardByte, kGuard);
      live[block] = size;
      x.r3.u64 = block;
    });
    this->env.FakeAt(kArenaFree).Does([this](PPCContext& x, u8*) {
      ++frees;
      // An unknown or already freed address is only noted here, since the call is made from inside
      // guest code; TearDown turns the list into a failure.
      if (live.erase(x.r4.u32) == 0) bad_frees.push_back(x.r4.u32);
    });
  }
  void TearDown() override {
    EXPECT_TRUE(bad_frees.empty()) << "a block freed twice or never allocated";
    // Freed blocks have left the map, so only those still held have their guards read.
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

  // Stays set until the test clears it. Tests set it just before the call under study and reset it
  // straight after, because their own set-up also allocates through this arena.
  bool fail = false;
  unsigned allocations = 0, frees = 0, shift = 0;
  // Maps a block's start, not its data address, to the size requested.
  std::map<u32, u32> live;
  std::vector<u32> bad_frees;
};

using Spans = std::vector<std::pair<u32, u32>>;

// One array type under test. The copied spans are half-open byte ranges within an element that the
// guest routines carry over; everything outside them counts as padding. For Array32 the span 0 to
// 28 leaves bytes 28 to 31 out: they are not compared with the model, and an in-place assignment
// must leave them as they were.
struct Kind {
  const char* name;
  u32 resize, assign;  // 0: none bound for the kind
  u32 element;
  // Aligned kinds keep their data on a 16-byte boundary and record the gap to the block in the
  // header; the others place the data right after the header word.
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
    // The matrix arrays' own assignment: the same kind at a second address.
    {"Matrix64Array", 0x82108008, 0x8213B6B8, 64, true, {{0, 64}}},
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
    // Copies have to be bit for bit. The pool has a quiet and a signalling NaN and the smallest
    // and a large denormal, patterns that a copy through floating-point conversion could alter.
    // Bytes go in with the most significant first, and a size that is no multiple of four cuts the
    // last word short: six bytes take one word and the top half of another.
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
      // An empty array is a 0 member, not a block with a count of 0.
      EXPECT_EQ(data, 0u);
      return;
    }
    ASSERT_NE(data, 0u);
    const u32 word = g.Read<u32>(data - 4);
    EXPECT_EQ(word & core::kArrayCountMask, model.size());
    // The top two header bits count the words between the block's start and the header. A block
    // starting at 4 modulo 16 gets its data 12 bytes on, at the next boundary; the header sits at
    // data - 4 and the code is 2, so data - 4 - 8 leads back to the block. Freeing depends on this
    // sum being right.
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
    // The member is overwritten without a free, so the caller must have released the old array, or
    // the block would still be live at the end of the test.
    g.Write<u32>(member, 0);
    model.clear();
    if (count == 0) return;
    if (k.resize == 0) {
      // The allocator returns the data address but the member is stored here by hand, and the
      // elements are copied in from the host.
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
      // Growing one element at a time gives each its own bytes, since a resize fills all the
      // elements it adds from one value. It also runs the copy of the kept elements at every
      // length.
      ASSERT_EQ(env.Call<u32>(k.resize, member, i + 1, Put(model.back())), 1u);
    }
  }
};

TEST_F(TypedArraysTest, ResizesFollowTheModelOnRandomSequences) {
  for (const Kind& k : kKinds) {
    if (k.resize == 0) continue;
    SCOPED_TRACE(k.name);
    // A fixed seed for each element size makes a failing sequence repeat on the next run.
    std::mt19937 rng(0xC0FFEE + k.element);
    const u32 member = Member();
    Model model;
    for (int step = 0; step < 40; ++step) {
      // Ranges from -2 to 6; a negative count is expected to act like 0 and empty the array.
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
      // Refusal matters only where a new block is needed. That includes shrinking to a count above
      // 0: going from 5 to 3 with a failing arena answers 0 and keeps all five. Emptying the array
      // succeeds even then, and so does an equal count.
      if (fail && n > 0 && n != model.size()) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(g.Read<u32>(member), before) << "a failed resize keeps the array";
      } else {
        EXPECT_EQ(result, 1u);
        // Keeps the leading elements and gives any new ones the fill value, which is what the
        // guest resize must have done.
        model.resize(n, fill);
      }
      fail = false;
      ExpectHolds(k, member, model);
    }
    // Emptied at the end so that the last check can demand that no block is left.
    env.Call(k.resize, member, 0, Put(Element(k.element)));
    EXPECT_EQ(g.Read<u32>(member), 0u);
  }
  EXPECT_TRUE(live.empty()) << "every block was freed";
}

TEST_F(TypedArraysTest, AssignsFollowTheModelOnRandomSequences) {
  // The 112-byte elements here are random bytes, not blend stacks: what their
  // release frees is not followed.
  env.FakeAt(AddressOf(guest::render::routine::MatrixBlendStackReleaseAll));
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
      std::vector<u8> held;
      // Taken before the call, because an equal count writes into this very block. An empty target
      // has no bytes to take.
      if (source.size() == target.size() && before != 0) {
        held.assign(g.Host(before), g.Host(before) + target.size() * k.element);
      }
      EXPECT_EQ(env.Call<u32>(k.assign, to, from), to);
      if (source.size() == target.size()) {
        EXPECT_EQ(allocations, allocated) << "equal counts copy in place";
        EXPECT_EQ(g.Read<u32>(to), before);
        for (u32 b = 0; b < held.size(); ++b) {
          const u32 in = b % k.element;
          // Byte 60 of an Array32 is byte 28 of its second element, outside the copied span, so it
          // must still have the value from before the assignment. This keeps a routine from
          // copying whole elements where it should copy fields.
          if (std::none_of(k.copied.begin(), k.copied.end(), [in](const auto& r) { return in >= r.first && in < r.second; })) {
            EXPECT_EQ(g.Read<u8>(before + b), held[b]) << "padding is never written: byte " << b;
          }
        }
        target = source;
      } else {
        // Unlike a failed resize, a failed assignment loses the old contents, and the model has to
        // become empty with it.
        target = fail ? Model{} : source;  // the old array is freed before the new one is asked for
      }
      fail = false;
      ExpectHolds(k, to, target);
      if (rng() % 4 == 0) {
        // Equal counts make this the in-place path with source and destination the same; the
        // contents must survive it.
        EXPECT_EQ(env.Call<u32>(k.assign, to, to), to) << "onto itself";
        ExpectHolds(k, to, target);
      }
      // The next Fill overwrites the member, so the source array has to go back now. The 112-byte
      // kind has no resize to empty it with and uses its own release.
      if (k.resize == 0) {
        g.Call(guest::render::routine::Array112Release, from);
      } else {
        env.Call(k.resize, from, 0, 0u);
      }
    }
    if (k.resize == 0) {
      g.Call(guest::render::routine::Array112Release, to);
    } else {
      env.Call(k.resize, to, 0, 0u);
    }
  }
  EXPECT_TRUE(live.empty()) << "every block was freed";
}

// RemoveAt and InsertAt: each builds a new array in the member's heap, an
// index outside the array changes nothing (an insert past the end appends),
// and a failing allocation leaves the array as it was.
TEST_F(TypedArraysTest, RemovesAndInsertsFollowTheModelOnRandomSequences) {
  struct Edit {
    const char* name;
    u32 address, element;
    bool insert;
  };
  const Edit edits[] = {{"FloatArray::RemoveAt", AddressOf(guest::input::routine::FloatArrayRemove), 4, false},
                        {"ByteArray::RemoveAt", AddressOf(guest::input::routine::ByteArrayRemove), 1, false},
                        {"Array12::RemoveAt", AddressOf(guest::input::routine::Array12Remove), 12, false},
                        {"ByteArray::InsertAt", AddressOf(guest::input::routine::ByteArrayInsert), 1, true}};
  const Kind byte_kind{"bytes", 0x821072C8, 0, 1, false, {{0, 1}}};
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const Kind k{e.name, 0, 0, e.element, false, {{0, e.element}}};
    std::mt19937 rng(0xED17 + e.element + (e.insert ? 1 : 0));
    const u32 member = Member();
    Model model;
    for (int step = 0; step < 60; ++step) {
      if (model.size() < 2 || rng() % 4 == 0) {  // grow by hand between edits
        model.push_back(RandomElement(rng, e.element));
        // Replaces the array by one element more: allocate, copy the model in, free the old block,
        // then store the new address. The member still holds the old array while the new one is
        // being allocated. The fail flag is clear at this point.
        const u32 fresh = core::AllocateCountedArray(g, member, static_cast<s32>(model.size()),
                                                     {e.element, false, 4, true});
        for (size_t i = 0; i < model.size(); ++i) {
          std::memcpy(g.Host(fresh + static_cast<u32>(i) * e.element), model[i].data(), e.element);
        }
        if (g.Read<u32>(member) != 0) g.Call(guest::core::routine::FreeCountedArray, member);
        g.Write<u32>(member, fresh);
      }
      // Gives -2 up to the size plus 1, so each run meets indices below the array, inside it, one
      // past its last element and beyond that.
      const s32 index = static_cast<s32>(rng() % (model.size() + 4)) - 2;
      fail = rng() % 6 == 0;
      const u32 before = g.Read<u32>(member);
      const Element value = RandomElement(rng, 1);
      const u32 result = e.insert ? env.Call<u32>(e.address, member, index, Put(value))
                                  : env.Call<u32>(e.address, member, index);
      const bool outside = index < 0 || static_cast<size_t>(index) >= model.size();
      const bool changes = e.insert || !outside;
      // Removing the only element leaves an empty array, which needs no block, so that edit
      // succeeds even while the arena is failing. An insertion asks for one every time.
      const bool needs_block = e.insert || model.size() > 1;
      if (changes && needs_block && fail) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(g.Read<u32>(member), before) << "a failed edit keeps the array";
      } else {
        EXPECT_EQ(result, 1u);
        if (e.insert) {
          // An insertion is clamped, not refused: with three elements, index -2 goes to the front
          // and index 4 to position 3, the end.
          const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), model.size());
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
        } else if (!outside) {
          model.erase(model.begin() + index);
        } else {
          EXPECT_EQ(g.Read<u32>(member), before) << "an index outside changes nothing";
        }
      }
      fail = false;
      ExpectHolds(e.insert ? byte_kind : k, member, model);
    }
    if (g.Read<u32>(member) != 0) g.Call(guest::core::routine::FreeCountedArray, member);
  }
  EXPECT_TRUE(live.empty()) << "every block was freed";
}

// Elements that own arrays: every kept element is copied into new arrays of
// its own before the old ones are freed, and each block is freed once.
TEST_F(TypedArraysTest, ResizesOfOwningElementsDeepCopy) {
  struct Case {
    u32 resize, release, element;
    std::vector<u32> owned;  // members holding arrays, and each one's element size
    std::vector<u32> widths;
  };
  // The 12-byte elements own arrays at +0 and +8 with items of 1 and 2 bytes, the 128-byte ones at
  // +116 and +120 with items of 4. Both fill elements hold 0 in those members, so elements added
  // by a resize own nothing.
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
        // Room is asked for in bytes, which leaves a byte count in the header. The next line
        // replaces it by 3, the number of items, since that is the count a deep copy reads and
        // multiplies by the item width.
        const u32 array = g.Call(guest::world::routine::AllocateByteArray, slot, static_cast<s32>(3 * c.widths[m]));
        g.Write<u32>(array - 4, 3);
        // Element 1, array 1, byte 2 holds 0x40 + 16 + 4 + 2 = 0x56. The pattern depends on
        // element and array, so a copy that landed in the wrong place is seen.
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
        // The data may lie 4, 8, 12 or 16 bytes after its block's start, so all four places are
        // looked up among the blocks that were live before the resize. A hit would mean that the
        // new element still points into an old array, which the resize goes on to free.
        EXPECT_EQ(before.count(array - 4) + before.count(array - 8) + before.count(array - 12) + before.count(array - 16), 0u)
            << "a new array";
        EXPECT_EQ(core::CountedArrayCount(g, array), 3u);
        for (u32 b = 0; b < 3 * c.widths[m]; ++b) EXPECT_EQ(g.Read<u8>(array + b), static_cast<u8>(0x40 + i * 16 + m * 4 + b));
      }
    }
    // The added element takes the fill's word at +4. The 12-byte kind carries only its first two
    // bytes and shows 0 in the other two; the 128-byte kind carries the whole word.
    EXPECT_EQ(g.Read<u32>(fresh + 2 * c.element + 4), c.element == 12 ? 0x01020000u : 0x01020304u);
    const unsigned allocated = allocations;
    EXPECT_EQ(env.Call<u32>(c.resize, member, 3, fill), 1u);
    EXPECT_EQ(allocations, allocated);
    // Releasing the outer array must release the inner ones first, as their addresses are stored
    // inside the block that goes away.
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
    // One leading word and the chunk's header put the body at offset 16, where the stream is
    // opened; positions expected below are counted from there, so 20 is the place just after a
    // count. The reader gets the file handle, the chunk's end and its version. The word after the
    // chunk gives a loader that runs past the end something to read, so that a wrong position
    // shows.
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

// The three sizes differ on purpose. The element size is the stride in memory, the stream size is
// what one element takes in the file, and the spans say where those bytes land. LoadPairArrayA
// takes six bytes for each eight-byte element, two to +0 and four to +4; bytes 2 and 3 have no
// source and are not checked. LoadArray16Vec3 takes 12 bytes for a stride of 16.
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
    {"LoadArray14", 0x8210C330, 14, 4, {{8, 12}}},  // chunk version 2: four single bytes into +8
    {"LoadArray8", 0x8210C4C8, 8, 8, {{0, 8}}},
    {"LoadArray4", 0x8210C540, 4, 4, {{0, 4}}},
    {"PairArray::Load", AddressOf(guest::render::routine::PairArrayLoad), 8, 8, {{0, 8}}},
};
// Its elements are read as bools: checked on their own below.
const Loader kBoolLoader{"ByteArray::LoadBools", AddressOf(guest::render::routine::ByteArrayLoadBools), 1, 1, {{0, 1}}};

std::vector<u8> Body(u32 count, u32 bytes) {
  Image i;
  i.Word(count);
  // Consecutive values from 0x11 on, so a byte's value tells its place in the stream.
  for (u32 b = 0; b < bytes; ++b) i.Byte(static_cast<u8>(0x11 + b));
  return i.bytes;
}

TEST_F(ArrayLoadersTest, EachLoaderReadsItsCountAndElements) {
  for (const Loader& l : kLoaders) {
    SCOPED_TRACE(l.name);
    const u32 member = Member();
    // Eight spare bytes follow the two elements, so a loader that reads too much meets data
    // instead of the chunk's end and is caught by its position.
    const u32 reader = Reader(Body(2, 2 * l.stream_bytes + 8));
    env.Call(l.address, member, reader);
    EXPECT_EQ(Position(reader), 16 + 4 + 2 * l.stream_bytes) << "bytes consumed";
    const u32 data = g.Read<u32>(member);
    ASSERT_EQ(core::CountedArrayCount(g, data), 2u);
    u8 next = 0x11;
    // The counter runs on through both elements and skips the gaps in memory. For LoadTwoVec3Array
    // the first element has 0x11 to 0x1C at +0 and 0x1D to 0x28 at +16, and the second starts with
    // 0x29.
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
  std::vector<Loader> loaders(std::begin(kLoaders), std::end(kLoaders));
  loaders.push_back(kBoolLoader);
  for (const Loader& l : loaders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(l.name) + ": " + c.what);
      const u32 member = Member();
      // An old array built by hand for every kind: 16 bytes of guard, the header, then data. A
      // header of plain 1 has a gap code of 0, so both aligned and packed frees work out the block
      // as old - 4. Entering it in the live map makes the fake arena accept that free.
      const u32 old = env.Alloc(96) + kGuard + 4;
      g.Write<u32>(old - 4, 1);
      std::memset(g.Host(old), 0xEE, 32);
      g.Write<u32>(member, old);
      live[old - 4] = 60;  // so that its free is recorded as sound
      std::memset(g.Host(old - 4 + 60), kGuardByte, kGuard);
      std::memset(g.Host(old - 4 - kGuard), kGuardByte, kGuard);
      const u32 reader = Reader(Body(c.count, 3 * l.stream_bytes));
      // Set after the old array and the reader exist, so only the loader's own request is refused.
      fail = c.arena_fails;
      env.Call(l.address, member, reader);
      fail = false;
      if (c.member_kept) {
        EXPECT_EQ(g.Read<u32>(member), old);
        for (u32 b = 0; b < 32; ++b) ASSERT_EQ(g.Read<u8>(old + b), 0xEE) << "nothing read into the old array";
      } else {
        EXPECT_EQ(g.Read<u32>(member), 0u);
      }
      // Three outcomes for the stream. A count beyond the chunk moves it to the chunk's end; a
      // failing arena passes over exactly the elements, so LoadArray12 stops at 20 + 36 = 56; an
      // empty or negative count stops after the count. The fields that follow in a file depend on
      // these positions.
      const u32 expected = c.count == 0x7FFFFFFF ? chunk_end : c.arena_fails ? 20 + 3 * l.stream_bytes : 20;
      EXPECT_EQ(Position(reader), expected);
      // Where the loader kept the array nobody else frees it, so its entry is taken out by hand;
      // where it was freed this does nothing.
      live.erase(old - 4);
    }
  }
}

TEST_F(ArrayLoadersTest, BoolsAreZeroOrOneWhateverTheByte) {
  const u32 member = Member();
  // A count of 4 and five bytes after it. The last, 0x77, must stay unread, and any byte other
  // than 0 becomes 1, so 0x80 and 0xFF do not come through as they are.
  const u32 reader = Reader({0, 0, 0, 4, 0x00, 0x01, 0x80, 0xFF, 0x77});
  env.Call(kBoolLoader.address, member, reader);
  EXPECT_EQ(Position(reader), 16 + 4 + 4u);
  const u32 data = g.Read<u32>(member);
  ASSERT_EQ(core::CountedArrayCount(g, data), 4u);
  const u8 expected[] = {0, 1, 1, 1};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u8>(data + i), expected[i]) << i;
}

// The named array's elements vary in length: a refused count or a failing
// arena still leaves the stream past what the chunk holds for them.
TEST_F(ArrayLoadersTest, NamedArrayCountsThatCannotBeReadLeaveTheMember) {
  struct Case {
    u32 count;
    bool arena_fails, member_kept;
  };
  const Case cases[] = {{0, false, false}, {0xFFFFFFFF, false, false}, {0x7FFFFFFF, false, true}, {2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Image body;
    body.Word(c.count);
    // Each name takes ten bytes: the length 2 as a word, the two letters, then two halfwords, 2
    // and 0. Both together make 20.
    for (int i = 0; i < 2; ++i) body.Word(2), body.Byte('a'), body.Byte('b'), body.Byte(0), body.Byte(2), body.Byte(0), body.Byte(0);
    const u32 reader = Reader(body.bytes), member = Member();
    ASSERT_EQ(env.Call<u32>(AddressOf(guest::input::routine::RawArray40Resize), member, 1, env.Alloc(40)), 1u);
    const u32 old = g.Read<u32>(member);
    // One element filled with 0xEE stands for the old contents; the fail flag is raised only after
    // this resize has had its block.
    std::memset(g.Host(old), 0xEE, 40);
    fail = c.arena_fails;
    env.Call(0x8210C058, member, reader);
    fail = false;
    if (c.member_kept) {
      EXPECT_EQ(g.Read<u32>(member), old);
      for (u32 b = 0; b < 40; ++b) ASSERT_EQ(g.Read<u8>(old + b), 0xEE) << "nothing read into the old array";
    } else {
      EXPECT_EQ(g.Read<u32>(member), 0u);
    }
    // With the count at 16, a failing arena still has to move over both names, to 16 + 4 + 20 =
    // 40. The length of each name must be read for that, as no fixed element size would do.
    const u32 expected = c.count == 0x7FFFFFFF ? chunk_end : c.arena_fails ? 16 + 4 + 20 : 20;
    EXPECT_EQ(Position(reader), expected);
    if (g.Read<u32>(member) != 0) env.Call(AddressOf(guest::input::routine::RawArray40Resize), member, 0, 0u);
  }
}

TEST_F(ArrayLoadersTest, TheGpuBlockRecordReadsItsMembersInStreamOrder) {
  Image body;
  body.Word(1), body.Word(0x0A0A0A0A);                    // +0: one word
  body.Word(1);                                           // +8: one six-word element
  for (u32 i = 0; i < 6; ++i) body.Word(0x24000000 + i);
  body.Word(1), body.Word(0x04040404);                    // +4: one two-halfword element
  body.Word(0);                                           // +12: no 92-byte elements
  body.Word(0);                                           // +16: no GPU data
  const u32 reader = Reader(body.bytes), record = env.Alloc(64);
  std::memset(g.Host(record), 0, 64);
  env.Call(0x82140420, record, reader);
  // Two reads, because the record's word holds the address of an array and the value is its first
  // element. The middle array sits at +8 although it comes second in the stream, before the one at
  // +4.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(record)), 0x0A0A0A0Au);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(record + 8) + 20), 0x24000005u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(record + 4)), 0x04040404u);
  EXPECT_EQ(Position(reader), 16 + body.bytes.size());
}

TEST_F(ArrayLoadersTest, NamedRecordsReadTheNameThenTheirWords) {
  Image body;
  // Two records follow each other in one body, the first with two words after its name and the
  // second with three. Reading them through the same reader also shows that the first stops
  // exactly where the second begins.
  for (const u32 words : {2u, 3u}) {
    body.Word(2), body.Byte('a'), body.Byte('b'), body.Byte(0), body.Byte(2), body.Byte(0), body.Byte(0);
    for (u32 i = 0; i < words; ++i) body.Word(0x40 + i);
  }
  const u32 reader = Reader(body.bytes), pair = env.Alloc(52), triple = env.Alloc(52);
  env.Call(0x820B4AC0, pair, reader);
  env.Call(0x820B4A48, triple, reader);
  EXPECT_EQ(Position(reader), 16 + body.bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(triple))), "ab");
  // The last word of each record is checked: the second of the pair at +44 and the third of the
  // triple at +48, so the words start at +40 in both.
  EXPECT_EQ(g.Read<u32>(pair + 44), 0x41u);
  EXPECT_EQ(g.Read<u32>(triple + 48), 0x42u);
}

TEST_F(ArrayLoadersTest, ThreeVectorsKeepTheirFourthLanesAndTheSaveWalksReadNothing) {
  Image body;
  // Nine words for three vectors of three lanes: 36 bytes in the stream but 48 in memory. The
  // prior 0xEE fill shows that the fourth lanes are stepped over, not cleared.
  for (u32 i = 0; i < 9; ++i) body.Word(0x3F800000 + i);
  const u32 reader = Reader(body.bytes), record = env.Alloc(48);
  std::memset(g.Host(record), 0xEE, 48);
  env.Call(0x820B3198, record, reader);
  EXPECT_EQ(Position(reader), 16 + 36u);
  for (u32 v = 0; v < 3; ++v) {
    for (u32 l = 0; l < 3; ++l) EXPECT_EQ(g.Read<u32>(record + 16 * v + 4 * l), 0x3F800000 + 3 * v + l);
    EXPECT_EQ(g.Read<u32>(record + 16 * v + 12), 0xEEEEEEEEu) << "lane 3 of vector " << v;
  }
  // The save walks hand the count and every element to trace hooks that
  // have no body: the stream stays where it was.
  auto& hook = env.FakeAt(AddressOf(guest::script::routine::EmptyHook));
  for (const u32 walk : {0x8210BF70u, 0x8210C3B0u}) {
    SCOPED_TRACE(walk);
    const u32 member = Member();
    ASSERT_EQ(env.Call<u32>(AddressOf(guest::render::routine::Array32ResizeB), member, 3, env.Alloc(32)), 1u);
    // The hook is shared by both walks, so its calls are counted from here and each walk must add
    // exactly one.
    const unsigned before = static_cast<unsigned>(hook.calls().size());
    const u32 at = Position(reader);
    env.Call(walk, member, reader);
    EXPECT_EQ(Position(reader), at);
    ASSERT_EQ(hook.calls().size(), before + 1);
    EXPECT_EQ(hook.calls().back().r[1], 3u) << "the count";
    env.Call(AddressOf(guest::render::routine::Array32ResizeB), member, 0, 0u);
  }
}

// The bit-stream loader: a 32-bit count, then x, y, z and the f32 +16 of
// each element; counts the stream cannot hold and a failing arena leave the
// member as it was.
TEST_F(ArrayLoadersTest, TheBitStreamLoaderReadsEachElementsFloats) {
  struct Case {
    s32 count;
    u32 elements;  // written after the count
    bool fails;
    bool kept;     // the old member stays
    u32 loaded;    // elements afterwards when not kept
  };
  // Count, elements written, failing arena, old array kept, elements loaded. A count of 0 or -1
  // empties the member; 0x7FFFFFFF with a single element behind it is refused; a failing arena
  // with two good elements keeps the old array as well.
  const Case cases[] = {{2, 2, false, false, 2}, {0, 0, false, false, 0}, {-1, 0, false, false, 0},
                        {0x7FFFFFFF, 1, false, true, 0}, {2, 2, true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const u32 buffer = env.Alloc(256), stream = env.Alloc(sizeof(core::BitStream));
    std::memset(g.Host(buffer), 0, 256);
    std::memset(g.Host(stream), 0, sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = buffer;
    g.At<core::BitStream>(stream).capacity = 256;
    // The count goes in as 32 signed bits, which lets the -1 and 0x7FFFFFFF cases be written the
    // same way as good ones.
    g.Call(guest::core::routine::BitStreamWriteS32, Ptr<core::BitStream>(stream), c.count, s32{32}, u8{1});
    const u32 source = env.Alloc(32);
    for (u32 i = 0; i < c.elements; ++i) {
      // Element 1 holds 10.5, 14.5, 18.5 and 26.5 at +0, +4, +8 and +16. All four are halves that
      // a single holds exactly, so the loaded values can be compared for equality.
      for (const u32 at : {0u, 4u, 8u, 16u}) g.Write<float>(source + at, static_cast<float>(10 * i + at) + 0.5f);
      g.Call(guest::objects::routine::Vec3AndScalarWrite, source, stream);
    }
    // Writing has moved the cursor to the end; the loader must start again from the count.
    g.At<core::BitStream>(stream).cursor = 0;
    const u32 member = Member();
    ASSERT_EQ(env.Call<u32>(AddressOf(guest::render::routine::Array32ResizeB), member, 1, env.Alloc(32)), 1u);
    const u32 old = g.Read<u32>(member);
    std::memset(g.Host(old), 0xEE, 32);
    fail = c.fails;
    env.Call(0x8210C430, member, stream);
    fail = false;
    if (c.kept) {
      EXPECT_EQ(g.Read<u32>(member), old);
      for (u32 b = 0; b < 32; ++b) ASSERT_EQ(g.Read<u8>(old + b), 0xEE) << "nothing read into the old array";
    } else {
      const u32 data = g.Read<u32>(member);
      ASSERT_EQ(core::CountedArrayCount(g, data), c.loaded);
      for (u32 i = 0; i < c.loaded; ++i) {
        for (const u32 at : {0u, 4u, 8u, 16u}) {
          EXPECT_EQ(g.Read<float>(data + 32 * i + at), static_cast<float>(10 * i + at) + 0.5f) << i << "+" << at;
        }
      }
    }
    env.Call(AddressOf(guest::render::routine::Array32ResizeB), member, 0, 0u);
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
  // The first byte of an element is taken as it is, so 0xFF gives 0x00FF. In the other two fields
  // 0xFF gives 0xFFFF and 0xFE gives 0xFFFE, while ordinary values such as 5 and 6 only gain a
  // zero byte.
  const u16 expected[] = {0x00FF, 0xFFFF, 0xFFFE, 0x0005, 0x0006, 0xFFFF};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u16>(data + 2 * i), expected[i]) << i;
  EXPECT_EQ(Position(reader), 16 + 4 + 6u);
  // A named array: the text and its length halfword (the key is recomputed).
  const u32 names = Member();
  Image body;
  // The first word is the array's count, the second the length of its one name. After the letters
  // come the halfwords 3 and 7; the 3 is found again at +36 of the element.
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

namespace corvale::guest::render {
namespace {

// ---------------------------------------------------------------------------
// Records of arrays

class ArrayRecordsTest : public RecordingArenaTest<guest::testing::GuestTest> {
 protected:
  // A packed array of `count` elements of `width` bytes, counting up from `seed`.
  u32 Packed(u32 member, u32 count, u32 width, u8 seed) {
    const u32 data = g.Call(guest::world::routine::AllocateByteArray, member, static_cast<s32>(count * width));
    // The allocator was asked for bytes and counted bytes. Storing the element count matters to
    // the routines under test: two elements of eight bytes take 16 bytes but must read as 2.
    g.Write<u32>(data - 4, count);
    for (u32 b = 0; b < count * width; ++b) g.Write<u8>(data + b, static_cast<u8>(seed + b));
    g.Write<u32>(member, data);
    return data;
  }
};

TEST_F(ArrayRecordsTest, TheFourArrayRecordCopiesEachMemberAndOntoItselfChangesNothing) {
  const u32 from = env.Alloc(16), to = env.Alloc(16);
  std::memset(g.Host(from), 0, 16);
  std::memset(g.Host(to), 0, 16);
  Packed(from, 2, 8, 0x10);
  Packed(from + 8, 3, 2, 0x40);
  // The members at +4 and +12 hold aligned 16-byte elements, so they go through the other
  // allocator and keep the count it wrote; the two packed members are made above.
  for (const u32 at : {4u, 12u}) {
    const u32 data = g.Call(guest::core::routine::AllocateArray16, from + at, s32{2});
    for (u32 b = 0; b < 32; ++b) g.Write<u8>(data + b, static_cast<u8>(at + b));
    g.Write<u32>(from + at, data);
  }
  EXPECT_EQ(env.Call<u32>(0x8213EE98, to, from), to);
  // Widths and counts listed in member order, +0, +4, +8, +12, so that the comparison covers each
  // array's full length: 16, 32, 6 and 32 bytes.
  const u32 widths[] = {8, 16, 2, 16}, counts[] = {2, 2, 3, 2};
  for (u32 m = 0; m < 4; ++m) {
    const u32 a = g.Read<u32>(to + 4 * m), b = g.Read<u32>(from + 4 * m);
    ASSERT_NE(a, b) << "arrays of its own";
    ASSERT_EQ(core::CountedArrayCount(g, a), counts[m]);
    EXPECT_EQ(std::memcmp(g.Host(a), g.Host(b), counts[m] * widths[m]), 0) << m;
  }
  // Assigning the record to itself must not release an array before copying from it; no new
  // request and an unchanged count show that it did neither.
  const unsigned allocated = allocations;
  EXPECT_EQ(env.Call<u32>(0x8213EE98, to, to), to);
  EXPECT_EQ(allocations, allocated);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(to + 8)), 3u);
}

TEST_F(ArrayRecordsTest, Class45RecordEqualCountsKeepEveryBlockAndAnEmptySourceFrees) {
  const u32 from = env.Alloc(24), to = env.Alloc(24);
  std::memset(g.Host(from), 0, 24);
  std::memset(g.Host(to), 0, 24);
  // Both records get arrays of two matrices at +0 and +20, so the first assignment meets equal
  // counts and has no reason to allocate.
  for (const u32 record : {from, to}) {
    for (const u32 at : {0u, 20u}) {
      g.Write<u32>(record + at, g.Call(guest::core::routine::AllocateArray64, record + at, s32{2}));
    }
  }
  g.Write<u32>(from + 16, 0x7FC00001);  // a NaN keeps its bits
  g.Write<u32>(from + 4, 0xA);
  const u32 kept0 = g.Read<u32>(to), kept20 = g.Read<u32>(to + 20);
  std::memset(g.Host(g.Read<u32>(from)), 0x5A, 128);
  const unsigned allocated = allocations;
  EXPECT_EQ(env.Call<u32>(0x8213BDE8, to, from), to);
  EXPECT_EQ(allocations, allocated);
  EXPECT_EQ(g.Read<u32>(to), kept0);
  EXPECT_EQ(g.Read<u32>(to + 20), kept20);
  EXPECT_EQ(g.Read<u32>(to + 16), 0x7FC00001u);
  EXPECT_EQ(g.Read<u32>(to + 4), 0xAu);
  EXPECT_EQ(std::memcmp(g.Host(kept0), g.Host(g.Read<u32>(from)), 128), 0);
  g.Call(guest::world::routine::FreeAlignedCountedArray, from + 20);
  env.Call(0x8213BDE8, to, from);
  EXPECT_EQ(g.Read<u32>(to + 20), 0u) << "a 0 source frees";
  // The array is aligned, so its block may have started at any of four distances before the data;
  // none of them may still be live.
  EXPECT_FALSE(live.count(kept20 - 4) + live.count(kept20 - 8) + live.count(kept20 - 12) + live.count(kept20 - 16));
}

// Class45 onto another: the node part first, then every member; with equal
// counts every destination block is kept, words +480 and +496 keep theirs,
// and a 0 source member frees the destination's.
TEST_F(ArrayRecordsTest, Class45CopiesEveryMemberKeepsEqualBlocksAndFreesForAnEmptySource) {
  std::vector<std::string> calls;
  const auto note = [&calls](const char* what) {
    return [&calls, what](PPCContext& c, u8*) {
      calls.push_back(std::string(what) + " " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
    };
  };
  // The fakes only note the call and its two arguments. What the node part and the two clones
  // would copy stays as it was, which leaves the other members to be judged by themselves.
  env.FakeAt(AddressOf(guest::render::routine::LinkedSpatialNodeCopyFrom)).Does(note("node"));
  env.FakeAt(AddressOf(guest::core::routine::CloneOwnedPtrArray)).Does(note("clone"));
  struct Member {
    // The bytes compared may be fewer than the element's size, as the rest is padding that need
    // not arrive. Of the 112-byte element only the first two are compared.
    u32 at, count, bytes;  // bytes compared in each element
    u32 (*allocate)(Guest&, u32, s32);
    u32 element;
  };
  const auto a64 = [](Guest& g, u32 m, s32 n) { return g.Call(guest::core::routine::AllocateArray64, m, n); };
  const Member members[] = {
      {400, 2, 64, a64, 64},
      {420, 1, 64, a64, 64},
      {424, 1, 64, a64, 64},
      {504, 3, 16, [](Guest& g, u32 m, s32 n) { return g.Call(guest::world::routine::AllocatePackedArray16, m, n); }, 16},
      {508, 2, 28, [](Guest& g, u32 m, s32 n) { return g.Call(guest::core::routine::AllocateArray32, m, n); }, 32},
      {512, 1, 2, [](Guest& g, u32 m, s32 n) { return g.Call(guest::world::routine::AllocateArray112, m, n); }, 112},
      {516, 2, 56, a64, 64},
  };
  const u32 from = env.Alloc(528), to = env.Alloc(528);
  std::memset(g.Host(from), 0, 528);
  std::memset(g.Host(to), 0, 528);
  for (const Member& m : members) {
    for (const u32 object : {from, to}) {
      const u32 data = m.allocate(g, object + m.at, static_cast<s32>(m.count));
      g.Write<u32>(object + m.at, data);
      // The source counts up from its member's offset and the destination is all zero, so a member
      // that was skipped or taken from its neighbour does not compare equal.
      for (u32 b = 0; b < m.count * m.element; ++b) g.Write<u8>(data + b, static_cast<u8>(object == from ? m.at + b : 0));
    }
  }
  // Plain words get their own offset under a different top digit on each side: +460 is 0xF00001CC
  // in the source and 0x700001CC in the destination. After the call the top digit tells a copied
  // word from a kept one. Skipped are the members that hold arrays or go to the clones, and +500,
  // where only a byte is set below.
  for (u32 at = 460; at < 528; at += 4) {
    if (at == 468 || at == 476 || at == 492 || (at >= 500 && at < 520)) continue;
    g.Write<u32>(from + at, 0xF0000000 + at);
    g.Write<u32>(to + at, 0x70000000 + at);
  }
  g.Write<u8>(from + 500, 0x5A);
  std::vector<u32> kept;
  for (const Member& m : members) kept.push_back(g.Read<u32>(to + m.at));
  const unsigned allocated = allocations, freed = frees;

  EXPECT_EQ(env.Call<u32>(0x8213C0C8, to, from), to);
  // The order is part of the expectation: the node part, then the clone at +476, then the one at
  // +492.
  EXPECT_EQ(calls, (std::vector<std::string>{"node " + std::to_string(to) + " " + std::to_string(from),
                                             "clone " + std::to_string(to + 476) + " " + std::to_string(from + 476),
                                             "clone " + std::to_string(to + 492) + " " + std::to_string(from + 492)}));
  EXPECT_EQ(allocations, allocated) << "equal counts allocate nothing";
  EXPECT_EQ(frees, freed);
  for (size_t i = 0; i < std::size(members); ++i) {
    const Member& m = members[i];
    SCOPED_TRACE(m.at);
    ASSERT_EQ(g.Read<u32>(to + m.at), kept[i]) << "the block is kept";
    for (u32 e = 0; e < m.count; ++e) {
      EXPECT_EQ(std::memcmp(g.Host(kept[i] + e * m.element), g.Host(g.Read<u32>(from + m.at) + e * m.element), m.bytes), 0);
    }
  }
  for (const u32 at : {460u, 464u, 472u, 484u, 488u, 520u}) EXPECT_EQ(g.Read<u32>(to + at), 0xF0000000 + at) << at;
  for (const u32 at : {480u, 496u}) EXPECT_EQ(g.Read<u32>(to + at), 0x70000000 + at) << at << " is not copied";
  EXPECT_EQ(g.Read<u8>(to + 500), 0x5A);
  EXPECT_EQ(g.Read<u32>(to + 468), 0u) << "no 288-byte elements on either side";

  // A source without packed vectors: the destination's are freed.
  g.Call(guest::core::routine::FreeCountedArray, from + 504);
  // The free is followed by an explicit 0, so that the source member is certain to read as an
  // empty array.
  g.Write<u32>(from + 504, 0);
  EXPECT_EQ(env.Call<u32>(0x8213C0C8, to, from), to);
  EXPECT_EQ(g.Read<u32>(to + 504), 0u);
  // This member is packed, so its block starts right at the header and one lookup is enough,
  // unlike the aligned arrays.
  EXPECT_FALSE(live.count(kept[3] - 4)) << "the old block went back";
  EXPECT_EQ(allocations, allocated);
}

TEST_F(ArrayRecordsTest, IndexedGeometrySetsItsArraysAndItsBodyFreesThem) {
  const u32 record = env.Alloc(28);
  std::memset(g.Host(record), 0, 28);
  const u32 vectors = env.Alloc(48), indices = env.Alloc(12);
  for (u32 b = 0; b < 48; ++b) g.Write<u8>(vectors + b, static_cast<u8>(b + 1));
  for (u32 i = 0; i < 6; ++i) g.Write<u16>(indices + 2 * i, static_cast<u16>(0x100 + i));
  // Three vectors of 16 bytes and six halfword indices, each count followed by its source, and
  // last a word that ends up at +24.
  env.Call(0x8210E3A8, record, 3u, vectors, 6u, indices, 0xCAFEu);
  const u32 v = g.Read<u32>(record + 16), x = g.Read<u32>(record + 20);
  ASSERT_EQ(core::CountedArrayCount(g, v), 3u);
  ASSERT_EQ(core::CountedArrayCount(g, x), 6u);
  EXPECT_EQ(std::memcmp(g.Host(v), g.Host(vectors), 48), 0);
  EXPECT_EQ(std::memcmp(g.Host(x), g.Host(indices), 12), 0);
  EXPECT_EQ(g.Read<u32>(record + 24), 0xCAFEu);
  // A failed resize copies nothing into the array it kept.
  fail = true;
  // Four vectors need a larger block, which is refused; the six indices match the present count
  // and need none. The old three vectors must stay whole, since copying 64 bytes into their 48
  // would run over the guard.
  env.Call(0x8210E3A8, record, 4u, vectors, 6u, indices, 1u);
  fail = false;
  EXPECT_EQ(g.Read<u32>(record + 16), v);
  EXPECT_EQ(std::memcmp(g.Host(v), g.Host(vectors), 48), 0);
  env.Call(0x8210E3A8, record, 0u, vectors, 0u, indices, 2u);
  EXPECT_EQ(g.Read<u32>(record + 16), 0u);
  EXPECT_EQ(g.Read<u32>(record + 20), 0u);
  EXPECT_EQ(g.Read<u32>(record + 24), 2u);
  // Fills both arrays once more after the zero counts have emptied them, so that the final routine
  // has something to free.
  env.Call(0x8210E3A8, record, 1u, vectors, 1u, indices, 2u);
  env.Call(0x8210E040, record);
  for (const u32 at : {8u, 12u, 16u, 20u}) EXPECT_EQ(g.Read<u32>(record + at), 0u);
  EXPECT_EQ(g.Read<u32>(record), guest::core::title::kRootVtable);
  EXPECT_TRUE(live.empty());
}

// The 288-byte bodies: equal counts copy each element in place, first to
// last; other counts release the destination, allocate the source's count
// and copy-construct each element into the new storage; a failed
// allocation copies nothing.
TEST_F(ArrayRecordsTest, BodyArrayAssignCopiesInPlaceOrConstructsIntoANewArray) {
  std::vector<std::string> calls;
  const auto note = [&calls](const char* what) {
    return [&calls, what](PPCContext& c, u8*) {
      calls.push_back(std::string(what) + " " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
    };
  };
  // Two different fakes tell the paths apart: copying onto an existing element and constructing
  // into new storage. Neither writes anything, so the journal of addresses is the whole evidence.
  env.FakeAt(AddressOf(guest::objects::routine::CopyMatrixBlockRecord)).Does(note("copy"));
  env.FakeAt(AddressOf(guest::platform::routine::VectorRecordEAssign)).Does(note("construct"));
  const auto bodies = [&](u32 member, s32 count) {
    const u32 data = g.Call(guest::world::routine::AllocateArray288, member, count);
    g.Write<u32>(member, data);
    return data;
  };
  const auto assign = [&](u32 to, u32 from) { return env.Call<u32>(AddressOf(guest::render::routine::Element288ArrayAssign), to, from); };
  const u32 to = Member(), from = Member();
  const u32 kept = bodies(to, 2), source = bodies(from, 2);
  const unsigned allocated = allocations;
  EXPECT_EQ(assign(to, from), to);
  EXPECT_EQ(allocations, allocated) << "equal counts allocate nothing";
  EXPECT_EQ(g.Read<u32>(to), kept);
  EXPECT_EQ(calls, (std::vector<std::string>{"copy " + std::to_string(kept) + " " + std::to_string(source),
                                             "copy " + std::to_string(kept + 288) + " " + std::to_string(source + 288)}));

  calls.clear();
  // The source is emptied and refilled with another count, 3 against 2, which forces the path with
  // a new block.
  g.Call(guest::world::routine::FreeAlignedCountedArray, from);
  const u32 three = bodies(from, 3);
  EXPECT_EQ(assign(to, from), to);
  const u32 fresh = g.Read<u32>(to);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(core::CountedArrayCount(g, fresh), 3u);
  EXPECT_EQ(fresh % 16, 0u);
  EXPECT_EQ(live.count(kept - 4) + live.count(kept - 8) + live.count(kept - 12) + live.count(kept - 16), 0u)
      << "the old array went back";
  ASSERT_EQ(calls.size(), 3u);
  // Elements lie 288 bytes apart in both arrays and must be constructed first to last.
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i], "construct " + std::to_string(fresh + 288 * i) + " " + std::to_string(three + 288 * i));
  }

  // No storage for the new count: the destination is left empty, nothing copied.
  calls.clear();
  g.Call(guest::world::routine::FreeAlignedCountedArray, from);
  bodies(from, 1);
  fail = true;
  // The destination gives up its three elements before asking for one, so a refusal leaves it at 0
  // instead of with its old contents.
  EXPECT_EQ(assign(to, from), to);
  fail = false;
  EXPECT_EQ(g.Read<u32>(to), 0u);
  EXPECT_TRUE(calls.empty());

  // An empty source empties a filled destination.
  bodies(to, 2);
  g.Call(guest::world::routine::FreeAlignedCountedArray, from);
  EXPECT_EQ(assign(to, from), to);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(to)), 0u);
  EXPECT_TRUE(calls.empty());
  g.Call(guest::world::routine::FreeAlignedCountedArray, to);
  EXPECT_TRUE(live.empty()) << "every block was freed";
}

// The byte-quad and tagged-vector assigns: each element's fields copied into
// a new array, or in place for equal counts with the other bytes left as they
// were.
TEST_F(ArrayRecordsTest, ByteQuadAndTaggedVectorAssignsCopyEachElementsFields) {
  struct Case {
    const char* name;
    u32 assign, allocate, release, element;
    Spans copied;
  };
  const Case cases[] = {
      {"byte quads", AddressOf(guest::render::routine::ByteQuadArrayAssign), AddressOf(guest::platform::routine::NewWordArrayA),
       AddressOf(guest::core::routine::FreeCountedArray), 4, {{0, 4}}},
      {"tagged vectors", AddressOf(guest::render::routine::TaggedVectorArrayAssign),
       AddressOf(guest::core::routine::AllocateArray32), AddressOf(guest::world::routine::FreeAlignedCountedArray), 32,
       {{0, 4}, {16, 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 to = Member(), from = Member();
    const u32 source = g.CallAt<u32>(c.allocate, from, s32{3});
    for (u32 b = 0; b < 3 * c.element; ++b) g.Write<u8>(source + b, static_cast<u8>(0x10 + b));
    g.Write<u32>(from, source);
    // The second argument is the value that bytes outside the spans must have, and 0 means they
    // are not looked at: in newly allocated storage their contents are not specified. For tagged
    // vectors those are bytes 4 to 15, so byte 36 of the array, byte 4 of its second element,
    // falls in the gap.
    const auto expect_copies = [&](u32 data, u8 other) {
      for (u32 b = 0; b < 3 * c.element; ++b) {
        const u32 in = b % c.element;
        const bool copied = std::any_of(c.copied.begin(), c.copied.end(), [in](const auto& r) { return in >= r.first && in < r.second; });
        if (copied || other != 0) {
          EXPECT_EQ(g.Read<u8>(data + b), copied ? g.Read<u8>(source + b) : other) << "byte " << b;
        }
      }
    };
    EXPECT_EQ(env.Call<u32>(c.assign, to, from), to);
    const u32 fresh = g.Read<u32>(to);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(core::CountedArrayCount(g, fresh), 3u);
    expect_copies(fresh, 0);
    // The source holds 0x10 to at most 0x6F, never 0xEE. After an in-place copy a gap byte that is
    // no longer 0xEE must therefore have been written.
    for (u32 b = 0; b < 3 * c.element; ++b) g.Write<u8>(fresh + b, 0xEE);
    EXPECT_EQ(env.Call<u32>(c.assign, to, from), to);
    EXPECT_EQ(g.Read<u32>(to), fresh) << "equal counts copy in place";
    expect_copies(fresh, 0xEE);
    g.CallAt(c.release, to);
    g.CallAt(c.release, from);
  }
  EXPECT_TRUE(live.empty()) << "every block was freed";
}

// The matrix set: its matrices through the 64-byte arrays' assignment, then
// the eight words +4..+32 bit for bit; nothing past +36.
TEST_F(ArrayRecordsTest, MatrixSetAssignsItsMatricesThenCopiesItsWords) {
  // Faked so that the matrices themselves do not matter: the test sees that the call was made with
  // both records, and the destination's first word keeps its own value because the fake stores
  // nothing.
  auto& matrices = env.FakeAt(AddressOf(guest::render::routine::Array64Assign), "matrices");
  const u32 to = env.Alloc(40), from = env.Alloc(40);
  for (u32 at = 0; at < 40; at += 4) {
    g.Write<u32>(to + at, 0xD0000000 + at);
    g.Write<u32>(from + at, 0x50000000 + at);
  }
  g.Write<u32>(from + 20, 0x7FC00001);  // a NaN keeps its bits
  g.Write<u32>(from + 32, 0x80000000);  // and so does -0
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::MatrixSetAssign), to, from), to);
  ASSERT_EQ(matrices.calls().size(), 1u);
  EXPECT_EQ(matrices.calls()[0].r[0], to);
  EXPECT_EQ(matrices.calls()[0].r[1], from);
  EXPECT_EQ(g.Read<u32>(to), 0xD0000000u) << "the member is the assignment's";
  for (u32 at = 4; at <= 32; at += 4) EXPECT_EQ(g.Read<u32>(to + at), g.Read<u32>(from + at)) << at;
  EXPECT_EQ(g.Read<u32>(to + 36), 0xD0000024u);
}

// Members answering values and counts through slots 13 and 14.
TEST_F(ArrayRecordsTest, MemberAggregates) {
  const u32 table = env.Alloc(64);
  // The two fakes read their answers from the member itself, +4 for the float and +8 for the
  // integer. The float comes back in a register, the integer through the address passed in the
  // second argument.
  auto& value = env.AddFake("value").Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 4); });
  auto& count = env.AddFake("count").Does([this](PPCContext& c, u8*) { g.Write<s32>(c.r4.u32, g.Read<s32>(c.r3.u32 + 8)); });
  g.Write<u32>(table + 52, value.address());
  g.Write<u32>(table + 56, count.address());
  env.PutTitle<float>(0x82000A0C, 0.0f);
  struct Case {
    std::vector<std::pair<float, s32>> members;  // a NaN value stands for a null member
    u32 mode;
    float mean;
    s32 combined;
  };
  // Null members count for nothing: 1 and 2 with a null between them average 1.5, not 1. The
  // combined value is a sum in mode 0, where 3 + 4 - 2 gives 5, and in mode 1 the largest but at
  // least 0, so -3 and -1 give 0 while 3 and 9 give 9. A set without members gives 0 for both.
  const Case cases[] = {{{}, 0, 0.0f, 0},
                        {{{NAN, 0}, {NAN, 0}}, 1, 0.0f, 0},
                        {{{1.0f, -3}, {NAN, 0}, {2.0f, -1}}, 1, 1.5f, 0},
                        {{{1.0f, 3}, {0.1f, 4}, {0.2f, -2}}, 0, (1.0f + 0.1f + 0.2f) / 3.0f, 5},
                        {{{5.0f, 3}, {1.0f, 9}}, 1, 3.0f, 9}};
  for (const Case& c : cases) {
    const u32 set = env.Alloc(112);
    std::memset(g.Host(set), 0, 112);
    g.Write<u32>(set + 104, c.mode);
    if (!c.members.empty()) {
      // A counted array made by hand: the word before the data holds the count, and the set's +96
      // points past it.
      const u32 data = env.Alloc(4 + 4 * static_cast<u32>(c.members.size())) + 4;
      g.Write<u32>(data - 4, static_cast<u32>(c.members.size()));
      for (size_t i = 0; i < c.members.size(); ++i) {
        u32 member = 0;
        if (!std::isnan(c.members[i].first)) {
          member = env.Alloc(16);
          g.Write<u32>(member, table);
          g.Write<float>(member + 4, c.members[i].first);
          g.Write<s32>(member + 8, c.members[i].second);
        }
        g.Write<u32>(data + 4 * static_cast<u32>(i), member);
      }
      g.Write<u32>(set + 96, data);
    }
    EXPECT_EQ(env.Call<float>(0x820BEA68, set), c.mean);
    const u32 result = env.Alloc(4);
    // An arbitrary value that no case expects, so a routine that forgets to store its result is
    // noticed.
    g.Write<s32>(result, 77);
    EXPECT_EQ(env.Call<u32>(0x820BE960, result, set), result);
    EXPECT_EQ(g.Read<s32>(result), c.combined);
  }
}

// ---------------------------------------------------------------------------
// Class38's load body

class Class38LoadTest : public ChunkFileTest<> {};

TEST_F(Class38LoadTest, EachVersionReadsItsFieldsAndPassesOverTheDroppedOnes) {
  auto& base = env.FakeAt(0x82099D58, "base").Returns(1);
  auto& binding = env.FakeAt(0x820B06B0, "binding");
  struct Case {
    u32 version;
    u32 words;       // +116, +88, +92 and (from 6) +96, +100
    u32 bools;       // flags read
    u32 dropped;     // bytes passed over
    u32 loaded;
  };
  // Versions 2 to 6 load; 1 and 7 lie just outside on either side and have empty bodies. The byte
  // total differs for each version: version 2 has 16 + 2 + 4 = 22 and version 5 has 16 + 3 + 9 =
  // 28, so a field read in the wrong version moves everything after it.
  const Case cases[] = {{2, 4, 2, 4, 1}, {3, 4, 2, 5, 1}, {4, 4, 2, 9, 1}, {5, 4, 3, 9, 1},
                        {6, 5, 5, 0, 1}, {7, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<u8> body;
    // Bytes count up from 0x20, which makes the first word 0x20212223 and the fourth 0x2C2D2E2F;
    // the value found at an offset tells which word of the stream went there.
    for (u32 i = 0; i < c.words * 4; ++i) body.push_back(static_cast<u8>(0x20 + i));
    for (u32 i = 0; i < c.bools; ++i) body.push_back(1);
    for (u32 i = 0; i < c.dropped; ++i) body.push_back(0xDD);
    Image image;
    image.Word(0);
    const u32 end = image.Chunk(c.version, body);
    const u32 handle = Open(image, 4);
    const u32 object = env.Alloc(128);
    // The fill marks fields that a version does not have: they must still read 0xEE afterwards,
    // not 0.
    std::memset(g.Host(object), 0xEE, 128);
    const size_t bindings = binding.calls().size();
    EXPECT_EQ(env.Call<u32>(0x820BE440, object, handle, 0u) & 0xFF, c.loaded);
    // Holds for refused versions too, so whatever follows the chunk in a file can still be read.
    EXPECT_EQ(Tell(handle), end + 4) << "the whole chunk and its trailing word";
    if (c.loaded == 0) {
      EXPECT_EQ(g.Read<u32>(object + 116), 0xEEEEEEEEu);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(object + 116), 0x20212223u);
    EXPECT_EQ(g.Read<u32>(object + 88), 0x24252627u);
    EXPECT_EQ(g.Read<u32>(object + 96), c.version >= 6 ? 0x2C2D2E2Fu : 0xEEEEEEEEu);
    EXPECT_EQ(g.Read<u8>(object + 104), 1);
    EXPECT_EQ(g.Read<u8>(object + 105), c.version >= 5 ? 1 : 0xEE);
    EXPECT_EQ(g.Read<u8>(object + 108), c.version >= 6 ? 1 : 0xEE);
    EXPECT_EQ(binding.calls().size(), bindings + 1);
  }
  // One call for each of the five versions that load; the refused ones never get as far as the
  // base.
  EXPECT_EQ(base.calls().size(), 5u);
}

}  // namespace
}  // namespace corvale::guest::render

namespace corvale::guest::render {
namespace {

// ---------------------------------------------------------------------------
// Class633's Load: every record, array and list is one word of the stream
// here, numbered in stream order.

using guest::testing::FakeFunction;

class Class633LoadTest : public ChunkFileTest<> {
 protected:
  void SetUp() override {
    ChunkFileTest::SetUp();
    // Each fake replaces a reader of variable length by one that takes a single word from the real
    // chunk reader and stores it where the object was to go. The position in the stream then
    // counts fields, and the stored number says which one. The reader is the second argument here
    // and the target the first.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* base) {
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    for (const u32 at : {AddressOf(guest::render::routine::LoadFloatArray), AddressOf(guest::render::routine::ReadRawArrayA)}) {
      env.FakeAt(at).Does([](PPCContext& c, u8* base) {
        Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
      });
    }
    // The object list and the dropped records have no field to check, so their words go to scratch
    // memory; only the stream moves.
    env.FakeAt(AddressOf(guest::core::routine::LoadObjectList)).Does([this](PPCContext& c, u8* base) {
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, scratch);
    });
    dropped = &env.FakeAt(AddressOf(guest::core::routine::ReadObjectFromHeap)).Does([this](PPCContext& c, u8* base) {
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r3.u32, scratch);
    });
    env.FakeAt(AddressOf(guest::core::routine::LoadVersion1Container)).Returns(1);
    after = &env.AddFake("slot 6");
    vtable = env.Alloc(64);
    // Word +24 is slot 6 of the table, the virtual call that must follow each successful load.
    g.Write<u32>(vtable + 24, after->address());
    scratch = env.Alloc(16);
  }
  u32 vtable = 0, scratch = 0;
  FakeFunction* dropped = nullptr;
  FakeFunction* after = nullptr;
};

TEST_F(Class633LoadTest, EachVersionReadsItsFieldsInStreamOrder) {
  // Words of the chunk body a version holds, counted from the fields each
  // version adds (N is the list count of 62 and later).
  const auto words = [](u32 v, u32 n) {
    // For version 57 the nine single additions from 48 to 56 give 82, the pair of 57 makes 84 and
    // the two dropped records 86. Version 62 with N = 3 has 73 + 11 + 2 + 6 = 92 words before its
    // list count, then 1 + 6 + 2 more, 101 in all. Each comparison adds 0 or 1.
    u32 w = 73;  // 70 records, the float array, the record array and the object list
    for (const u32 added : {48u, 49u, 50u, 51u, 52u, 53u, 54u, 55u, 56u, 59u, 60u, 63u, 64u, 65u}) w += v >= added;
    if (v >= 57) w += 2;
    if (v == 56 || v == 57) w += 2;  // the dropped records
    if (v >= 61) w += 6;
    if (v >= 62) w += 1 + 2 * n + 2;
    return w;
  };
  struct Case {
    u32 version, n, loaded;
  };
  const Case cases[] = {{46, 0, 0}, {47, 0, 1}, {56, 0, 1}, {57, 0, 1}, {58, 0, 1}, {62, 0, 1},
                        {62, 3, 1}, {62, 4, 0}, {65, 3, 1}, {66, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " N=" + std::to_string(c.n));
    Image body;
    const u32 total = words(c.version, c.n);
    u32 list_word = ~0u;
    // The list count, the two lists of N and two closing words are the tail of the body, so the
    // count's index is found from the end: 101 - 9 = 92. The other words hold 0x1000 plus their
    // index, and this one has to hold N itself.
    if (c.version >= 62) list_word = total - (1 + 2 * c.n + 2);
    for (u32 i = 0; i < total; ++i) body.Word(i == list_word ? c.n : 0x1000 + i);
    Image image;
    image.Word(0);
    const u32 end = image.Chunk(c.version, body.bytes);
    const u32 handle = Open(image, 4);
    const u32 object = env.Alloc(528);
    std::memset(g.Host(object), 0, 528);
    g.Write<u32>(object, vtable);
    const size_t drops = dropped->calls().size(), afters = after->calls().size();
    EXPECT_EQ(env.Call<u32>(0x8213F918, object, handle, 0x4EA9u), c.loaded);
    // The stream must stand behind the chunk even where N = 4 is refused midway with list words
    // still unread.
    EXPECT_EQ(Tell(handle), end + 4) << "the chunk read or passed whole";
    EXPECT_EQ(after->calls().size(), afters + c.loaded);
    if (c.loaded == 0) {
      // An unsupported version must not touch the fields at all, whereas N = 4 in version 62 is
      // found only after many of them have been read; there the check is that the word behind list
      // B is still 0.
      if (c.version == 46 || c.version == 66) {
        for (u32 at = 100; at < 528; at += 4) ASSERT_EQ(g.Read<u32>(object + at), 0u) << at;
      }
      EXPECT_EQ(g.Read<u32>(object + 492 + 12), 0u) << "nothing past list B";
      continue;
    }
    EXPECT_EQ(dropped->calls().size(), drops + (c.version == 56 || c.version == 57 ? 2 : 0));
    // Stream order: +448 before +252, +288 after +456, +112 after +444.
    EXPECT_EQ(g.Read<u32>(object + 252), g.Read<u32>(object + 448) + 1);
    EXPECT_EQ(g.Read<u32>(object + 288), g.Read<u32>(object + 456) + 1);
    EXPECT_EQ(g.Read<u32>(object + 100), 0x1002u);
    for (const u32 at : {112u, 120u, 128u, 232u, 284u, 292u, 348u, 440u, 444u, 472u, 476u, 504u, 508u}) {
      // The object began as zeros and each stored word is at least 0x1000, so a field that is not
      // zero has been read. The condition names the first version that has each field.
      const bool held = (at == 112 && c.version >= 60) || ((at == 120 || at == 128) && c.version >= 57) ||
                        (at == 232 && c.version >= 63) || (at == 284 && c.version >= 64) || (at == 292 && c.version >= 65) ||
                        (at == 348 && c.version >= 61) || (at == 440 && c.version >= 56) || (at == 444 && c.version >= 59) ||
                        (at == 472 && c.version >= 48) || (at == 476 && c.version >= 49) || (at >= 504 && c.version >= 62);
      EXPECT_EQ(g.Read<u32>(object + at) != 0, held) << at;
    }
    if (c.version >= 60) {
      EXPECT_EQ(g.Read<u32>(object + 112), g.Read<u32>(object + 444) + 1);
    }
    for (u32 i = 0; i < 3; ++i) {
      // Two lists of three words, at +480 and +492. Only the first N entries of each are filled,
      // which is why N can be at most 3.
      EXPECT_EQ(g.Read<u32>(object + 480 + 4 * i) != 0, i < c.n) << i;
      EXPECT_EQ(g.Read<u32>(object + 492 + 4 * i) != 0, i < c.n) << i;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render

namespace corvale::guest::render {
namespace {

class SmallRecordsTest : public guest::testing::GuestTest {};

TEST_F(SmallRecordsTest, BitStreamRecordReadsBackWhatItWrote) {
  struct Case {
    u8 vector_flag, flag;
    float value;
    u32 word;
  };
  // Both flags are met as 0 and as 1. The value 3.0e-39 is a denormal, which a conversion on the
  // way could flush to 0; the comparison below is therefore made on the bits.
  for (const Case& c : {Case{1, 1, 1.5f, 0}, Case{0, 0, -0.25f, 1}, Case{1, 0, 3.0e-39f, 0xDEADBEEF}}) {
    const u32 buffer = env.Alloc(256), stream = env.Alloc(sizeof(core::BitStream));
    std::memset(g.Host(buffer), 0, 256);
    std::memset(g.Host(stream), 0, sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = buffer;
    g.At<core::BitStream>(stream).capacity = 256;
    const u32 written = env.Alloc(64), read = env.Alloc(64);
    std::memset(g.Host(written), 0, 64);
    // The target starts as 0xEE, so a field that the reader leaves out does not look like a good
    // 0.
    std::memset(g.Host(read), 0xEE, 64);
    g.Write<u8>(written + 32, c.vector_flag);
    for (const u32 at : {36u, 40u, 44u}) g.Write<float>(written + at, static_cast<float>(at) / 8);
    g.Write<u8>(written + 48, c.flag);
    g.Write<float>(written + 52, c.value);
    g.Write<u32>(written + 56, c.word);
    env.Call(0x820B5AC8, written, stream);
    const s32 end = g.At<core::BitStream>(stream).cursor;
    g.At<core::BitStream>(stream).cursor = 0;
    env.Call(0x820B5B38, read, stream);
    // The reader must use up exactly as many bits as the writer produced, or the next record in
    // the same stream would be read from the wrong place.
    EXPECT_EQ(g.At<core::BitStream>(stream).cursor, end);
    EXPECT_EQ(g.Read<u8>(read + 48), c.flag);
    EXPECT_EQ(g.Read<u32>(read + 52), g.Read<u32>(written + 52));
    EXPECT_EQ(g.Read<u32>(read + 56), c.word);
    EXPECT_EQ(g.Read<u8>(read + 32) != 0, c.vector_flag != 0);
  }
}

TEST_F(SmallRecordsTest, TransformStateInitLanes) {
  env.PutTitle<float>(0x82000A0C, 0.0f);
  env.PutTitle<float>(0x82000A10, 1.0f);
  // The test's own choice of 7 and -7 at two title addresses shows where the rows at +208 and +224
  // get their lanes from; no other expected float has these values.
  env.PutTitle<float>(0x820019CC, 7.0f);
  env.PutTitle<float>(0x82003304, -7.0f);
  const u32 state = env.Alloc(288);
  std::memset(g.Host(state), 0x77, 288);
  env.Call(0x820B7570, state);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) {
      EXPECT_EQ(g.Read<float>(state + 16 * row + 4 * lane), row == lane ? 1.0f : 0.0f);
      EXPECT_EQ(g.Read<float>(state + 64 + 16 * row + 4 * lane), row == lane ? 1.0f : 0.0f);
    }
  }
  // Five vectors from +128 to +192 are cleared in three lanes each, and the fourth keeps the 0x77
  // fill.
  for (u32 v = 128; v <= 192; v += 16) {
    for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(g.Read<float>(state + v + 4 * lane), 0.0f);
    EXPECT_EQ(g.Read<u32>(state + v + 12), 0x77777777u) << "lane 3 unchanged";
  }
  for (u32 lane = 0; lane < 3; ++lane) {
    EXPECT_EQ(g.Read<float>(state + 208 + 4 * lane), 7.0f);
    EXPECT_EQ(g.Read<float>(state + 224 + 4 * lane), -7.0f);
  }
  EXPECT_EQ(g.Read<u32>(state + 248), 64u);
  for (const u32 at : {240u, 244u, 256u, 276u}) EXPECT_EQ(g.Read<u32>(state + at), 0u);
  for (const u32 at : {252u, 253u, 254u}) EXPECT_EQ(g.Read<u8>(state + at), 0);
  // The three flag bytes before this one are cleared singly; clearing their whole word would have
  // wiped it as well.
  EXPECT_EQ(g.Read<u8>(state + 255), 0x77);
}

}  // namespace
}  // namespace corvale::guest::render

namespace corvale::guest::render {
namespace {

class OwnedMemberCopiesTest : public guest::testing::GuestTest {};

TEST_F(OwnedMemberCopiesTest, CopiesCallTheirMemberCopiesAndLeaveTheRest) {
  // The three member copies are faked and store nothing, so a destination word that changes was
  // copied by the routine itself, and one that stays 0xEEEEEEEE was left to a member's own copy.
  auto& managed = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom), "managed");
  auto& clone = env.FakeAt(AddressOf(guest::core::routine::CloneOwnedPtrArray), "clone");
  auto& owned = env.FakeAt(AddressOf(guest::objects::routine::OwnedPtrAssign), "owned");
  const u32 to = env.Alloc(128), from = env.Alloc(128);
  for (u32 i = 0; i < 128; i += 4) {
    g.Write<u32>(to + i, 0xEEEEEEEE);
    // Each source word holds 0x1000 plus its offset, which also shows a word copied from the wrong
    // place.
    g.Write<u32>(from + i, 0x1000 + i);
  }
  EXPECT_EQ(env.Call<u32>(0x820B51F0, to, from), to);
  ASSERT_EQ(clone.calls().size(), 2u);
  EXPECT_EQ(u32(clone.calls()[0].r[0]), to + 88);
  EXPECT_EQ(u32(clone.calls()[1].r[0]), to + 100);
  ASSERT_EQ(owned.calls().size(), 1u);
  EXPECT_EQ(u32(owned.calls()[0].r[1]), from + 96);
  EXPECT_EQ(managed.calls().size(), 1u);
  EXPECT_EQ(env.Call<u32>(0x820B7368, to, from), to);
  EXPECT_EQ(g.Read<u32>(to), 0xEEEEEEEEu) << "the first eight bytes stay";
  EXPECT_EQ(g.Read<u32>(to + 4), 0xEEEEEEEEu);
  for (const u32 at : {8u, 44u, 48u, 60u}) EXPECT_EQ(g.Read<u32>(to + at), 0x1000 + at);
  EXPECT_EQ(g.Read<u32>(to + 52), 0xEEEEEEEEu) << "the array goes through its clone";
  EXPECT_EQ(u32(clone.calls().back().r[0]), to + 52);
  EXPECT_EQ(env.Call<u32>(0x820B57A8, to, from), to);
  // The first routine left these words to the fakes, so they only now take the source's values,
  // from +88 up to the last word.
  for (u32 at = 88; at < 128; at += 4) EXPECT_EQ(g.Read<u32>(to + at), 0x1000 + at);
}

// The count's header bits are not slots: a walk that took the whole word
// would go on past the three, and the visit stops it there.
TEST_F(OwnedMemberCopiesTest, TheHandleWalkVisitsEverySlotInOrder) {
  struct PastTheCount {};
  auto& visit = env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget), "visit");
  visit.Does([&visit](PPCContext&, u8*) {
    // Throwing ends a walk that has gone too far; a count read as 0xC0000003 would otherwise keep
    // it running through memory far behind the four-byte slots.
    if (visit.calls().size() > 3) throw PastTheCount{};
  });
  const u32 member = env.Alloc(8), data = env.Alloc(32) + 4;
  g.Write<u32>(data - 4, 0xC0000003);  // header bits above the count
  g.Write<u32>(member, data);
  ASSERT_NO_THROW(env.Call(0x8210C0D0, member, 0x5150u)) << "the walk went past the count";
  ASSERT_EQ(visit.calls().size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    // The visitor is given the address of each slot, not the handle stored there, with the second
    // argument passed on unchanged.
    EXPECT_EQ(u32(visit.calls()[i].r[0]), data + 4 * i);
    EXPECT_EQ(u32(visit.calls()[i].r[1]), 0x5150u);
  }
  EXPECT_EQ(g.Read<u32>(member), data) << "neither resized nor freed";
}

}  // namespace
}  // namespace corvale::guest::render
