#pragma once

// Scratch objects for the script-core lookup and tree tests: counted arrays,
// objects whose virtual slots are fakes, and objects entered in the handle
// table.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"

namespace corvale::guest::script::testing {

using guest::testing::FakeFunction;

// A counted array of words in scratch memory (`count_bits` ORed into the
// count word); returns its first element.
inline u32 CountedWords(guest::testing::GuestEnvironment& env, Guest& g, const std::vector<u32>& words,
                        u32 count_bits = 0) {
  const u32 block = env.Alloc(8 + 4 * static_cast<u32>(words.size()));
  g.Write<u32>(block, static_cast<u32>(words.size()) | count_bits);
  for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
  return block + 4;
}

// Enters the object in handle table slot `index`; returns its handle.
inline u32 EnterLive(Guest& g, u32 object, u32 index, u32 generation = 1) {
  const u32 handle = (generation << 17) | 0x10000 | index;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
  g.Write<u32>(object + 68, handle);
  return handle;
}

class ObjectWorldTest : public guest::testing::GuestTest {
 protected:
  // A counted array of words; returns its first element.
  u32 Counted(const std::vector<u32>& words, u32 count_bits = 0) { return CountedWords(env, g, words, count_bits); }
  // A zeroed object of `size` bytes whose table holds the given fakes.
  u32 Object(std::initializer_list<std::pair<u32, FakeFunction*>> slots = {}, u32 size = 1024) {
    const u32 table = env.Alloc(4 * 40);
    for (const auto& [slot, fake] : slots) g.Write<u32>(table + 4 * slot, fake->address());
    const u32 object = env.Alloc(size);
    g.Write<u32>(object, table);
    return object;
  }
  // Enters the object in handle table slot `index`; returns its handle.
  u32 Live(u32 object, u32 index, u32 generation = 1) { return EnterLive(g, object, index, generation); }
  // Makes `handle` name a block stream of 0x10000 bytes at `stream_position`
  // and journals each seek on it as "seek <offset>": a refused chunk is passed
  // over through that stream.
  void StreamWithSeeks(u32 handle, std::vector<std::string>& log) {
    const u32 stream = env.Alloc(64);
    g.Write<u32>(handle, stream);
    g.Write<u32>(stream + guest::classes::kBlockStreamFileSizeOffset, 0x10000);
    env.FakeAt(AddressOf(guest::core::routine::Stream_Tell), "tell").Does([this](PPCContext& c, u8*) { c.r3.u64 = stream_position; });
    env.FakeAt(AddressOf(guest::core::routine::Stream_Seek), "seek").Does([&log](PPCContext& c, u8*) {
      log.push_back("seek " + std::to_string(c.r4.u32));
    });
  }
  u32 stream_position = 0;
};

// Starts `count` guest threads at `caller`, each once the one before it has
// entered (the caller counts itself in `entered` first), and waits for them
// all: the way several first calls meet one construction.
inline void RunGuestThreadsInTurn(guest::testing::GuestEnvironment& env, u32 caller, int count, const std::atomic<int>& entered) {
  std::vector<u32> threads;
  for (int i = 0; i < count; ++i) {
    threads.push_back(env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0u, caller, 0u, 0u, 0u));
    while (entered.load(std::memory_order_acquire) <= i) std::this_thread::yield();
  }
  for (const u32 thread : threads) {
    ASSERT_NE(thread, 0u);
    env.Call(AddressOf(guest::console::routine::WaitForSingleObject), thread, platform::kInfinite);
    env.Call(AddressOf(guest::console::routine::CloseHandle), thread);
  }
}

}  // namespace corvale::guest::script::testing
