#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"
#include "runtime/ppc/context.h"
#include "runtime/ppc/guest_memory.h"

namespace qel::ppc {

// One record of a guest function table: a guest entry address and the host
// function that runs it. A table ends with an all-zero record.
struct PPCFuncMapping {
  uint32_t guest;
  uint32_t zero;
  PPCFunc* host;
};
static_assert(sizeof(PPCFuncMapping) == 16);
static_assert(offsetof(PPCFuncMapping, host) == 8);

// One record of an argument-register table: bits 0-7 stand for r3-r10 and bits
// 16 and up for f1, f2, ... A table ends with an all-zero record.
struct PPCArgumentMask {
  uint32_t guest;
  uint32_t mask;
};
static_assert(sizeof(PPCArgumentMask) == 8);

using PPCSectionFinder = std::span<const std::byte>();

// The descriptor through which a title hands its translated image to the runtime.
struct PPCImage {
  uint32_t code_base;
  uint32_t code_size;
  uint32_t image_base;
  uint32_t image_size;
  uint32_t lookup_table;
  uint32_t reserved_14;
  const PPCFuncMapping* functions;
  uint64_t reserved_20;
  uint64_t reserved_28;
  uint64_t reserved_30;
  PPCSectionFinder* find_code_section;
  const PPCArgumentMask* argument_masks;
  uint64_t reserved_48;
};
static_assert(sizeof(PPCImage) == 80);
static_assert(offsetof(PPCImage, lookup_table) == 0x10);
static_assert(offsetof(PPCImage, functions) == 0x18);
static_assert(offsetof(PPCImage, find_code_section) == 0x38);
static_assert(offsetof(PPCImage, argument_masks) == 0x40);

// Indirect calls find their target through the lookup table for every address
// from the code base up to this far past the end of the code.
inline constexpr uint32_t kLookupSlack = 0x10000;

inline uint32_t LookupRangeSize(const PPCImage& image) { return image.code_size + kLookupSlack; }
// Bytes of the lookup table: 8 for every 4-byte guest instruction slot.
inline uint64_t LookupTableBytes(const PPCImage& image) { return uint64_t{LookupRangeSize(image)} * 2; }

// Counts the records of a zero-terminated function table.
size_t CountFunctions(const PPCFuncMapping* table);

// The image's lookup table, filled in guest memory. While it exists it is the
// table that ResolveFunction consults, and its pages are read-only, so no
// guest store can plant a host address in it. One binding is active at a time.
class ImageBinding : NonCopyable {
 public:
  // Fills the lookup table from the image's function table (clearing every
  // other slot) and makes it read-only. Fails on a record that lies outside
  // the lookup range or is not 4-byte aligned, without touching memory.
  static Expected<std::unique_ptr<ImageBinding>> Bind(const PPCImage& image, GuestMemory& memory);
  ~ImageBinding();

  const PPCImage& image() const { return image_; }
  uint8_t* base() const { return memory_.base(); }
  size_t function_count() const { return function_count_; }

  // The host function in the lookup slot of `address`, or null.
  PPCFunc* Lookup(uint32_t address) const;

  // Writes extra slots, for tests that bind fakes after the image: the table
  // is made writable for the change and read-only again.
  Expected<> Patch(std::span<const PPCFuncMapping> records);

 private:
  ImageBinding(const PPCImage& image, GuestMemory& memory) : image_(image), memory_(memory) {}
  Expected<> Write(std::span<const PPCFuncMapping> records, bool clear);

  const PPCImage image_;
  GuestMemory& memory_;
  size_t function_count_ = 0;
};

// The binding that ResolveFunction consults, or null.
const ImageBinding* ActiveImageBinding();

namespace detail {
// Hidden: the program that reads the count links the binding that counts.
#if defined(__ELF__)
[[gnu::visibility("hidden")]]
#endif
extern std::atomic<uint32_t> lookup_table_changes;
// The same count in the high half of a 64-bit word, the low half zero.
#if defined(__ELF__)
[[gnu::visibility("hidden")]]
#endif
extern std::atomic<uint64_t> lookup_table_changes_high;
}  // namespace detail

// How many times a lookup table has changed, counted in steps of two from 1
// (so always odd: a caller may keep an even number that no count matches):
// once every slot a binding writes (its filling, every patch) is in place,
// and when a binding ends. A caller that keeps what it found in the table (a
// host function, the typed body behind it) keeps it while this count stays
// what it was before it read the table: it reads the count, then an acquire
// fence, then the table. The read alone orders nothing, so that a caller
// that only compares it keeps its other loads where they were.
inline uint32_t LookupTableChanges() { return detail::lookup_table_changes.load(std::memory_order_relaxed); }
// The same count in the high 32 bits of a 64-bit word whose low 32 bits are
// zero, counted with it: a caller that keeps a 32-bit word beside the count
// compares both at once with (word | LookupTableChangesHigh()). A caller
// keeps to one of the two forms.
inline uint64_t LookupTableChangesHigh() {
  return detail::lookup_table_changes_high.load(std::memory_order_relaxed);
}

}  // namespace qel::ppc
