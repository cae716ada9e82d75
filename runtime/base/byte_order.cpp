/*
 * Reverses the bytes of 32-bit words one at a time: 0x11223344 becomes 0x44332211, and a second
 * pass restores it.
 */
#include "runtime/base/byte_order.h"

#include <bit>
#include <cstring>

namespace qel {

namespace memory {

void copy_and_swap_32_aligned(void* destination, const void* source, size_t count) {
  auto* out = static_cast<uint32_t*>(destination);
  const auto* in = static_cast<const uint32_t*>(source);
  for (size_t i = 0; i < count; ++i) out[i] = std::byteswap(in[i]);
}

void copy_and_swap_32_unaligned(void* destination, const void* source, size_t count) {
  auto* out = static_cast<std::byte*>(destination);
  const auto* in = static_cast<const std::byte*>(source);
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    // Going through a local with memcpy avoids dereferencing a misaligned uint32_t pointer, which
    // is undefined behaviour.
    std::memcpy(&word, in + 4 * i, 4);
    word = std::byteswap(word);
    std::memcpy(out + 4 * i, &word, 4);
  }
}

}  // namespace memory
}  // namespace qel
