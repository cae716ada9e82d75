#pragma once

#include <atomic>
#include <bit>

#include "guest/kit/guest.h"

// Guest words that two host threads share (a flag one guest thread sets and
// another polls): read and written as host atomics over the guest word, in
// its big-endian byte order. A store or a bit change releases what the thread
// wrote before it; a load acquires it. The address must be word-aligned.
namespace corvale::guest {

inline std::atomic_ref<u32> SharedWord(const Guest& g, u32 address) {
  return std::atomic_ref<u32>(*reinterpret_cast<u32*>(g.Host(address)));
}

inline u32 LoadAcquire(const Guest& g, u32 address) {
  return std::byteswap(SharedWord(g, address).load(std::memory_order_acquire));
}

inline void StoreRelease(const Guest& g, u32 address, u32 value) {
  SharedWord(g, address).store(std::byteswap(value), std::memory_order_release);
}

// Sets or clears `bits` in one atomic step, the word's other bits kept.
inline void SetBitsRelease(const Guest& g, u32 address, u32 bits) {
  SharedWord(g, address).fetch_or(std::byteswap(bits), std::memory_order_release);
}
inline void ClearBitsRelease(const Guest& g, u32 address, u32 bits) {
  SharedWord(g, address).fetch_and(std::byteswap(~bits), std::memory_order_release);
}

}  // namespace corvale::guest
