#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "gpu/core/registers.h"

namespace qel::xenos {

// The Xenos register file: kRegisterCount values indexed by register number,
// zero at construction. Guest threads (through the driver's memory-mapped
// registers) and the GPU thread read and write it at the same time, so every
// access is atomic; ordering between registers is the command stream's business.
class RegisterFile {
 public:
  uint32_t Get(uint32_t index) const { return values_[index].load(std::memory_order_relaxed); }
  void Set(uint32_t index, uint32_t value) { values_[index].store(value, std::memory_order_relaxed); }
  // Sets `bits` in a register and returns the new value.
  uint32_t Or(uint32_t index, uint32_t bits) {
    return values_[index].fetch_or(bits, std::memory_order_relaxed) | bits;
  }

 private:
  std::array<std::atomic<uint32_t>, kRegisterCount> values_{};
};

// A set of register indices whose first report has been made; concurrent
// reporters of one register see exactly one first report.
class RegisterReportSet {
 public:
  // True for the first caller that marks this index.
  bool MarkFirst(uint32_t index) {
    const uint64_t bit = uint64_t{1} << (index % 64);
    return !(words_[index / 64].fetch_or(bit, std::memory_order_relaxed) & bit);
  }

 private:
  std::array<std::atomic<uint64_t>, (kRegisterCount + 63) / 64> words_{};
};

}  // namespace qel::xenos
