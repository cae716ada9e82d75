#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guest/core/memory.h"
#include "guest/kit/testing/guest_test.h"

// A guest world for tests of the memory routines: the title data they read
// (virtual tables, capacity factors, texts, the name checksum table), fakes
// bound at the platform routines they call (physical memory from a bump
// region, critical sections that record what is entered, the current thread
// id, at-exit, the C runtime's free, the run-time type cast), builders of
// heaps, and a consistency check of a binned arena's region.
namespace corvale::guest::core::testing {

using guest::testing::FakeFunction;
using guest::testing::GuestEnvironment;

struct LockEvent {
  enum Kind { kInitialize, kEnter, kLeave };
  Kind kind;
  u32 section;
};

struct PhysicalAllocation {
  u32 address;
  u32 size;
  u32 highest;
  u32 alignment;
  u32 protection;
};

struct BlockInfo {
  u32 address;
  u32 size;
  bool free;
};

// The standard reflected CRC-32 table, as test title data.
std::vector<u32> Crc32Table();

class HeapWorld {
 public:
  static constexpr u32 kPhysicalBase = 0x50000000;

  explicit HeapWorld(GuestEnvironment& env);

  // Capacity factors in the title data (1.0 unless a test changes them).
  void SetFactors(float binned, float linear);

  // Platform state used by the fakes.
  u32 thread_id = 0x1001;
  bool fail_physical_alloc = false;
  std::vector<PhysicalAllocation> physical_allocations;
  std::vector<u32> physical_frees;
  std::vector<LockEvent> lock_events;
  std::vector<u32> at_exit;
  std::vector<u32> crt_frees;
  std::set<u32> shared_base_objects;  // the objects the run-time type cast accepts

  // Enters minus leaves of a critical section so far.
  int Depth(u32 section) const;
  size_t Enters(u32 section) const;
  // True when every section entered so far has been left as often.
  bool AllLeft() const;
  // True when `heap` is in the title's heap list.
  bool Listed(u32 heap) const;

  // A heap with its binned arena at +156 (the memory pool's layout), and a
  // heap with its linear arena at +156, built by the guest routines.
  u32 NewBinnedHeap(u32 size, u32 flags = 0, std::string_view name = "pool");
  u32 NewLinearHeap(u32 size, u32 flags = 0, std::string_view name = "linear");
  u32 ArenaOf(u32 heap) const;
  BinnedArena& Binned(u32 arena) const;

  // The arena's virtual Alloc and Free.
  u32 Alloc(u32 arena, u32 size, s32 alignment = 4);
  void Free(u32 arena, u32 pointer);

  // The blocks of a binned arena's region, in address order, up to (not
  // including) the end sentinel.
  std::vector<BlockInfo> Blocks(u32 arena) const;
  // Empty when the region and the bins agree: blocks chain from the start to
  // the sentinel, flags and sizes of neighbours match, no two free blocks
  // touch, every free block is filed once in its bin, large bins are sorted
  // and the bitmap marks exactly the non-empty bins. Otherwise what is wrong.
  std::string Check(u32 arena) const;

 private:
  GuestEnvironment& env_;
  Guest& g_;
  u32 physical_next_ = kPhysicalBase;
};

// GoogleTest base of the memory tests.
class HeapTest : public guest::testing::GuestTest {
 protected:
  HeapWorld world{env};
};

}  // namespace corvale::guest::core::testing
