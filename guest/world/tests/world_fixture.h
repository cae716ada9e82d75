#pragma once

#include <initializer_list>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/world/world.h"
#include "guest/kit/called_routines.h"

// Builders of world objects in a test's guest memory: managed objects
// registered in the core's handle table, member tables as counted arrays and
// handle references.
namespace corvale::guest::world::testing {

class WorldObjects {
 public:
  explicit WorldObjects(guest::testing::GuestEnvironment& env) : env_(env), g_(env.g()) {}

  // A 112-byte object registered under `handle` (its table slot is the
  // handle's low 16 bits).
  u32 Object(u32 handle) {
    const u32 object = env_.Alloc(112);
    Register(object, handle);
    return object;
  }
  void Register(u32 object, u32 handle) {
    g_.Write<u32>(object + 68, handle);
    if (handle != 0) g_.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  }
  // A counted array of words; `count_word` stands before them (the element
  // count unless a test wants another word there).
  u32 Array(std::initializer_list<u32> words, u32 count_word) {
    const u32 block = env_.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g_.Write<u32>(block, count_word);
    u32 i = 0;
    for (const u32 w : words) g_.Write<u32>(block + 4 + 4 * i++, w);
    return block + 4;
  }
  u32 Array(std::initializer_list<u32> words) { return Array(words, static_cast<u32>(words.size())); }
  u32 Ref(u32 handle, u32 key) {
    const u32 ref = env_.Alloc(8);
    g_.Write<u32>(ref, handle);
    g_.Write<u32>(ref + 4, key);
    return ref;
  }

 private:
  guest::testing::GuestEnvironment& env_;
  Guest& g_;
};

}  // namespace corvale::guest::world::testing
