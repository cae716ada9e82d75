#pragma once

// The host twins' member visits: objects with a virtual visit and the
// category word the walks test, a visit call (mask, callback, user), the
// nesting count of one walk and the category test before each target is
// entered, as the guest member visits make them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/kit/types.h"

namespace corvale::bench {

using guest::u32;

struct HostVisitable;
struct HostVisitCall {
  u32 mask = 0;
  void (*callback)(HostVisitable* parent, HostVisitable* object, void* user) = nullptr;
  void* user = nullptr;
};

// A host object of a visit: its table pointer at +0 and nothing else of its
// own. As in the guest's records, the category word of every visited object
// lies at +56 and its handle at +68 (kHostFlagsAt, kHostHandleAt), whatever
// the record's size: a walk reads them at those offsets, so that a small
// record's words there are those of whatever lies behind it, as the guest's
// are. Records declare the two words as members (HOST_VISIT_WORD checks
// them) or lie in front of memory that has words there.
struct HostVisitable {
  virtual ~HostVisitable() = default;
  virtual void Visit(const HostVisitCall& c, HostVisitable* parent) = 0;
};
static_assert(sizeof(HostVisitable) == 8);
inline constexpr u32 kHostFlagsAt = guest::members::kObjectFlagsOffset;
inline constexpr u32 kHostHandleAt = guest::members::kObjectHandleOffset;
inline u32& HostWordAt(HostVisitable* object, u32 at) { return *reinterpret_cast<u32*>(reinterpret_cast<char*>(object) + at); }
inline u32& HostFlags(HostVisitable* object) { return HostWordAt(object, kHostFlagsAt); }
inline u32& HostHandle(HostVisitable* object) { return HostWordAt(object, kHostHandleAt); }

// Checks at compile time that a host record's word lies at the guest record's
// offset (the records have a table pointer, so offsetof is the compiler's
// extension here).
#define HOST_VISIT_WORD(type, field, at)                                    \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
  static_assert(offsetof(type, field) == (at));                            \
  _Pragma("GCC diagnostic pop")

// A target whose category word has a bit of the mask is reported, not
// entered (the cast and the report out of line).
[[gnu::noinline]] inline bool HostReportedAfterCast(HostVisitable* object, HostVisitable* target, const HostVisitCall& c) {
  if (c.callback != nullptr) c.callback(object, target, c.user);
  return true;
}
[[gnu::always_inline]] inline bool HostReportedByCategory(HostVisitable* object, HostVisitable* target,
                                                         const HostVisitCall& c) {
  if ((HostFlags(target) & c.mask & guest::members::kVisitMarks) == 0) [[likely]] return false;
  return HostReportedAfterCast(object, target, c);
}

// One nesting level of this thread's walk; past the cap a target is reported.
class HostVisitLevel {
 public:
  HostVisitLevel() : capped_(Depth() >= guest::members::kVisitNestingCap) {
    if (!capped_) ++Depth();
  }
  ~HostVisitLevel() {
    if (!capped_) --Depth();
  }
  HostVisitLevel(const HostVisitLevel&) = delete;
  HostVisitLevel& operator=(const HostVisitLevel&) = delete;
  void Enter(HostVisitable* object, HostVisitable* target, const HostVisitCall& c) {
    if (capped_) [[unlikely]] {
      if (c.callback != nullptr) c.callback(object, target, c.user);
      return;
    }
    target->Visit(c, object);
  }

 private:
  static u32& Depth() {
    thread_local u32 depth = 0;
    return depth;
  }
  bool capped_;
};

inline void HostVisitTarget(HostVisitable* object, HostVisitable* target, const HostVisitCall& c, bool test = true) {
  if (test && HostReportedByCategory(object, target, c)) return;
  HostVisitLevel level;
  level.Enter(object, target, c);
}

// The flagging self report: the callback, then the mask's marks on an object
// with a handle.
[[gnu::noinline]] inline void HostReportAndFlag(HostVisitable* object, HostVisitable* parent, const HostVisitCall& c) {
  if (c.callback != nullptr) c.callback(parent, object, c.user);
  if (HostHandle(object) != 0) HostFlags(object) |= c.mask & guest::core::kObjectMarks;
}

// The plain self report.
inline void HostReport(HostVisitable* object, HostVisitable* parent, const HostVisitCall& c) {
  if (c.callback != nullptr) c.callback(parent, object, c.user);
}

// An 80-byte record that counts its visits in its +12, as the benchmarks'
// guest records do.
struct HostCountingVisitable final : HostVisitable {
  u32 word8 = 0;
  u32 visits = 0;
  u32 words16[10] = {};
  u32 flags = 0;  // +56
  u32 words60[2] = {};
  u32 handle = 0;  // +68
  u32 words72[2] = {};
  void Visit(const HostVisitCall&, HostVisitable*) override { ++visits; }
};
static_assert(sizeof(HostCountingVisitable) == 80);
HOST_VISIT_WORD(HostCountingVisitable, visits, 12)
HOST_VISIT_WORD(HostCountingVisitable, flags, kHostFlagsAt)
HOST_VISIT_WORD(HostCountingVisitable, handle, kHostHandleAt)

// The count of a counted pointer array (none without an array), its header
// bits cleared, as the guest walks read it.
inline uintptr_t HostArrayCount(HostVisitable* const* array) {
  return array == nullptr ? 0 : reinterpret_cast<uintptr_t>(array[-1]) & guest::kArrayCountMask;
}
// An element that holds no object: null, or tagged unset.
inline bool HostUnsetElement(const HostVisitable* target) {
  return target == nullptr || (reinterpret_cast<uintptr_t>(target) & guest::members::kUnsetTag) != 0;
}

// A holder of a counted pointer array (its count in the word in front of its
// first element) whose every element holding an object is entered, the
// array and its count re-read for each, after the flagging self report: the
// guest's 112-byte holder with its array at +100 (here the 8-byte pointer at
// +104, the same line).
struct HostArrayHolder final : HostVisitable {
  u32 words8[12] = {};
  u32 flags = 0;  // +56
  u32 words60[2] = {};
  u32 handle = 0;  // +68
  u32 words72[8] = {};
  HostVisitable* const* array = nullptr;  // +104: the elements; array[-1] holds their count
  void Visit(const HostVisitCall& c, HostVisitable* parent) override {
    HostReportAndFlag(this, parent, c);
    HostVisitLevel level;
    for (uintptr_t k = 0; k < HostArrayCount(array); ++k) {
      HostVisitable* const target = array[k];
      if (!HostUnsetElement(target) && !HostReportedByCategory(this, target, c)) level.Enter(this, target, c);
    }
  }
};
static_assert(sizeof(HostArrayHolder) == 112);
HOST_VISIT_WORD(HostArrayHolder, flags, kHostFlagsAt)
HOST_VISIT_WORD(HostArrayHolder, handle, kHostHandleAt)
HOST_VISIT_WORD(HostArrayHolder, array, 104)

// A counted pointer array as the holder reads it: the count, then the
// elements.
struct HostCountedArray {
  std::vector<HostVisitable*> words;
  explicit HostCountedArray(const std::vector<HostVisitable*>& items) : words(items.size() + 1) {
    words[0] = reinterpret_cast<HostVisitable*>(static_cast<uintptr_t>(items.size()));
    for (size_t k = 0; k < items.size(); ++k) words[k + 1] = items[k];
  }
  HostVisitable* const* elements() const { return words.data() + 1; }
};

}  // namespace corvale::bench
