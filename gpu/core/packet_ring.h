#pragma once

// A read cursor over a buffer of big-endian 32-bit words in a host view of
// guest memory: the primary ring (which wraps at its capacity) or an indirect
// buffer. The cursor only hands out the bytes it was given: a read beyond them
// consumes nothing, yields 0 and marks the cursor overrun, so a packet that
// claims more than its buffer holds stops that buffer instead of wrapping into
// words it was never given.

#include <bit>
#include <cstdint>
#include <cstring>

namespace qel::gpu {

class PacketRing {
 public:
  // Up to two contiguous pieces of the ring (the second when a range wraps).
  struct Pieces {
    const uint8_t* first = nullptr;
    uint32_t first_bytes = 0;
    const uint8_t* second = nullptr;
    uint32_t second_bytes = 0;
  };

  // `capacity` bytes at `base`, a multiple of 4; reading starts at
  // `read_offset` and may go on for `available` bytes.
  PacketRing(const uint8_t* base, uint32_t capacity, uint32_t read_offset, uint32_t available)
      : base_(base), capacity_(capacity), read_(read_offset), available_(available) {}

  const uint8_t* base() const { return base_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t read_offset() const { return read_; }
  // Bytes still to read.
  uint32_t available() const { return available_; }
  bool overrun() const { return overrun_; }

  // The next word, byte-swapped; 0 (and overrun) when none is left.
  uint32_t ReadWord() {
    if (available_ < 4) {
      overrun_ = true;
      return 0;
    }
    uint32_t raw;
    std::memcpy(&raw, base_ + read_, 4);
    Advance(4);
    return std::byteswap(raw);
  }

  // Consumes `words` words; consumes what is left and marks overrun when
  // fewer remain.
  void Skip(uint32_t words) {
    const uint64_t bytes = uint64_t{words} * 4;
    if (bytes > available_) {
      overrun_ = true;
      Advance(available_);
      return;
    }
    Advance(static_cast<uint32_t>(bytes));
  }

  // The next `words` words as at most two pieces, without consuming them.
  // False (and overrun) when fewer remain.
  bool Peek(uint32_t words, Pieces& out) {
    const uint64_t bytes = uint64_t{words} * 4;
    if (bytes > available_) {
      overrun_ = true;
      return false;
    }
    const uint32_t n = static_cast<uint32_t>(bytes);
    const uint32_t to_end = capacity_ - read_;
    out = {};
    out.first = base_ + read_;
    out.first_bytes = n < to_end ? n : to_end;
    if (n > to_end) {
      out.second = base_;
      out.second_bytes = n - to_end;
    }
    return true;
  }

 private:
  void Advance(uint32_t bytes) {
    available_ -= bytes;
    read_ += bytes;
    if (read_ >= capacity_) read_ -= capacity_;
  }

  const uint8_t* base_;
  uint32_t capacity_;
  uint32_t read_;
  uint32_t available_;
  bool overrun_ = false;
};

}  // namespace qel::gpu
