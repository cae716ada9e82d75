/*
 * Builds the guest memory the playback tests run on: title constants, vtables whose slots are
 * fakes, a pool of entries, objects behind handles and counted arrays. The constructor places the
 * tables first, so Pool can point each entry's root at kRootVtable and virtual calls made through
 * a root land in the named fakes. LiveObject advances next_handle_index, which keeps the handles
 * within one test distinct. Ring reads the linked entries back from kHead after a routine has run.
 */
#pragma once
// A pool of flagged entries in guest memory whose root nodes call recording
// fakes, with owners reached through live handles.
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"

namespace corvale::guest::render::testing {

inline constexpr u32 kPoolCount = 0x8244DD7C, kPoolFirst = 0x8244DDBC, kHead = 0x8244DDC0;
inline constexpr u32 kCategories = 0x8244E238, kUsageCounters = 0x8244A758;
inline constexpr u32 kZero = 0x82000A0C, kOne = 0x82000A10, kDefaultDuration = 0x82000A08, kTickScale = 0x82000984;
inline constexpr u32 kEntrySize = 320, kRoot = 200;
inline constexpr u32 kRootVtable = 0x82002F00;  // a test table for the roots
inline constexpr u32 kNodeBaseVtable = 0x82001FE0;

inline u32 Bits(float f) { return std::bit_cast<u32>(f); }

class PlaybackTest : public guest::testing::GuestTest {
 protected:
  guest::testing::FakeFunction& update = env.AddFake("update");
  guest::testing::FakeFunction& set = env.AddFake("set");
  guest::testing::FakeFunction& stop = env.AddFake("stop");
  guest::testing::FakeFunction& apply = env.AddFake("apply");
  guest::testing::FakeFunction& suspend = env.AddFake("suspend");
  guest::testing::FakeFunction& resume = env.AddFake("resume");
  guest::testing::FakeFunction& other = env.AddFake("other");
  u32 next_handle_index = 1;

  PlaybackTest() {
    env.PutTitle<float>(kZero, 0.0f);
    env.PutTitle<float>(kOne, 1.0f);
    env.PutTitle<float>(kDefaultDuration, 0.5f);
    env.PutTitle<float>(kTickScale, 1.0f / 60.0f);
    // The order is the table layout: update is slot 2, at byte offset 8, and resume is slot 7.
    // Slots 0, 1 and 8 share other, so a call through them is recorded apart from the named ones.
    const std::initializer_list<u32> slots = {other.address(),   other.address(),  update.address(),
                                              set.address(),     stop.address(),   apply.address(),
                                              suspend.address(), resume.address(), other.address()};
    env.PutTitleVtable(kRootVtable, slots);
    env.PutTitleVtable(kNodeBaseVtable, slots);
  }

  // A pool of n entries, each root on the test table.
  std::vector<u32> Pool(u32 n) {
    // An empty pool still gets room for one entry, so kPoolFirst holds an allocated address while
    // the count is zero.
    const u32 first = env.Alloc(kEntrySize * (n == 0 ? 1 : n));
    g.Write<s32>(kPoolCount, static_cast<s32>(n));
    g.Write<u32>(kPoolFirst, first);
    g.Write<u32>(kHead, 0);
    std::vector<u32> entries;
    for (u32 i = 0; i < n; ++i) {
      entries.push_back(first + kEntrySize * i);
      g.Write<u32>(entries.back() + kRoot, kRootVtable);
      g.Write<s32>(entries.back() + 276, -1);
    }
    return entries;
  }

  // A live object of `size` bytes and its handle.
  u32 LiveObject(u32& handle, u32 size = 256) {
    const u32 object = env.Alloc(size);
    // Both halves carry the index: the first handle is 0x00010001, the second 0x00020002. Adding
    // 0x10000 keeps the index but no longer matches the object's own word, which is how a test
    // makes a handle dead.
    handle = (next_handle_index * 0x10000u) | next_handle_index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * next_handle_index, object);
    g.Write<u32>(object + 68, handle);
    ++next_handle_index;
    return object;
  }

  // A counted array of words.
  template <class T>
  u32 Counted(std::initializer_list<T> values) {
    // The count sits in the word before the returned address, so three values take 16 bytes and
    // the caller gets block + 4.
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(values.size()));
    g.Write<u32>(block, static_cast<u32>(values.size()));
    u32 at = block + 4;
    for (const T v : values) {
      g.Write<T>(at, v);
      at += 4;
    }
    return block + 4;
  }

  // Follows the links at 304 from the head until they return to it, reach zero, or 64 entries are
  // collected; the cap ends the walk on a broken ring that never comes back to its head.
  std::vector<u32> Ring() {
    std::vector<u32> out;
    const u32 head = g.Read<u32>(kHead);
    for (u32 e = head; e != 0 && out.size() < 64;) {
      out.push_back(e);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(e + 304) + 300), e) << "links agree";
      e = g.Read<u32>(e + 304);
      if (e == head) break;
    }
    return out;
  }
};

}  // namespace corvale::guest::render::testing
