#pragma once

#include <cstring>

#include "guest/kit/kit.h"
#include "runtime/base/log.h"

// The explicit stack of the tree walks, kept in the walk's own guest frame as
// the title keeps it: `capacity` entries of `entry_size` bytes from the
// frame's locals, plus `extra` bytes of further locals after them. A push onto
// a full stack is refused and logged once per walk; the walk goes on with
// what is stacked.
namespace corvale::guest::world {

qel::log::LogCategory& TraversalLog();

class TraversalStack {
 public:
  TraversalStack(Guest& g, const char* walk, u32 capacity, u32 entry_size, u32 extra = 0)
      : g_(g), frame_(g, capacity * entry_size + ((extra + 15) & ~15u)), walk_(walk), capacity_(capacity),
        entry_size_(entry_size) {}

  // Guest address of the further locals (after the entries).
  u32 Extra() const { return frame_.Locals() + capacity_ * entry_size_; }
  u32 Entry(u32 i) const { return frame_.Locals() + i * entry_size_; }
  bool Empty() const { return depth_ == 0; }
  u32 Depth() const { return depth_; }
  bool Refused() const { return refused_; }

  // Clears every entry before a walk (the title clears each entry's node word
  // and flag byte; the whole of the walk's own entries is cleared at once).
  void ClearEntries() { std::memset(g_.Host(Entry(0)), 0, capacity_ * entry_size_); }
  // The entry the next push fills, or 0 when the stack is full (refused, and
  // logged the first time in this walk).
  u32 Next() {
    if (depth_ < capacity_) return Entry(depth_);
    if (!refused_) {
      refused_ = true;
      QEL_LOG(TraversalLog(), qel::log::kWarning,
              "guest: {} needs more than {} pending tree nodes; the rest of the tree is skipped", walk_, capacity_);
    }
    return 0;
  }
  // Pushes the entry that Next() gave.
  void Commit() { ++depth_; }
  // Pushes an entry made of the given words; false when refused.
  template <class... Words>
  bool PushWords(Words... words) {
    const u32 at = Next();
    if (at == 0) return false;
    u32 k = 0;
    ((g_.Write<u32>(at + 4 * k++, static_cast<u32>(words))), ...);
    Commit();
    return true;
  }
  // Address of the top entry after popping it (valid until the next push).
  u32 Pop() { return Entry(--depth_); }

 private:
  Guest& g_;
  GuestFrame frame_;
  const char* walk_;
  u32 capacity_;
  u32 entry_size_;
  u32 depth_ = 0;
  bool refused_ = false;
};

}  // namespace corvale::guest::world
