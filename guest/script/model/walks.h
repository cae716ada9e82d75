#pragma once

#include <atomic>
#include <string_view>

#include "guest/kit/kit.h"
#include "runtime/base/log.h"

// Bounds of the walks over object trees and rings whose links live in guest
// memory: a damaged tree or a ring that never closes must end the walk, not
// the program.
namespace corvale::guest::script {

inline constexpr u32 kMaxTreeDepth = 256;    // nested subtree calls
inline constexpr u32 kMaxWalkSteps = 30000;  // links followed by one walk (the handle table's size)

// Logs the first cut of one walk.
inline void NoteWalkCut(std::atomic<bool>& noted, std::string_view walk) {
  if (!noted.exchange(true)) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: {} stopped at its bound (a cycle or a broken ring)",
            walk);
  }
}

// Visits the ring that starts at `first` through the link word at
// `next_offset`, until the ring comes back to `first`, a link is 0 or `visit`
// answers false. The next object is read before the visit, so a visit may
// unlink its object. False when the walk was cut at kMaxWalkSteps.
template <class Visit>
bool WalkRing(Guest& g, u32 first, u32 next_offset, Visit&& visit) {
  u32 object = first;
  for (u32 steps = 0; object != 0; ++steps) {
    if (steps == kMaxWalkSteps) return false;
    const u32 next = g.Read<u32>(object + next_offset);
    if (!visit(object)) return true;
    if (next == first) return true;
    object = next;
  }
  return true;
}

// Visits the ring from `head_at`'s word through +`next_offset`; the ring
// ends when a next pointer equals the head word, re-read after each visit
// (a visit may remove objects and move the head). Cut after kMaxWalkSteps
// links, noted once through `cut`.
template <class Visit>
void WalkHeadRing(Guest& g, u32 head_at, u32 next_offset, std::atomic<bool>& cut, const char* what, Visit&& visit) {
  u32 object = g.Read<u32>(head_at);
  for (u32 steps = 0; object != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      NoteWalkCut(cut, what);
      return;
    }
    visit(object);
    const u32 next = g.Read<u32>(object + next_offset);
    if (next == g.Read<u32>(head_at)) return;
    object = next;
  }
}

// Links `object` into the circular ring whose head is the word at
// `head_word`, just before the head (at the tail); an empty ring becomes the
// object alone, as its head.
inline void LinkAtRingTail(Guest& g, u32 head_word, u32 object, u32 previous_offset, u32 next_offset) {
  const u32 head = g.Read<u32>(head_word);
  if (head == 0) {
    g.Write<u32>(object + previous_offset, object);
    g.Write<u32>(object + next_offset, object);
    g.Write<u32>(head_word, object);
    return;
  }
  const u32 previous = g.Read<u32>(head + previous_offset);
  g.Write<u32>(object + previous_offset, previous);
  g.Write<u32>(object + next_offset, head);
  g.Write<u32>(previous + next_offset, object);
  g.Write<u32>(head + previous_offset, object);
}

// Takes `object` out of the circular ring whose head is the word at
// `head_word`, only when both of its links are set: a head that is the object
// moves to its next, the neighbours are joined, the links cleared, and a head
// still naming the object (it was alone) becomes 0.
inline void UnlinkFromRing(Guest& g, u32 head_word, u32 object, u32 previous_offset, u32 next_offset) {
  const u32 previous = g.Read<u32>(object + previous_offset);
  const u32 next = g.Read<u32>(object + next_offset);
  if (previous == 0 || next == 0) return;
  if (g.Read<u32>(head_word) == object) g.Write<u32>(head_word, next);
  g.Write<u32>(previous + next_offset, next);
  g.Write<u32>(next + previous_offset, previous);
  g.Write<u32>(object + previous_offset, 0);
  g.Write<u32>(object + next_offset, 0);
  if (g.Read<u32>(head_word) == object) g.Write<u32>(head_word, 0);
}

// Deletes the object named by the word at `head_word` (deleting destructor,
// flag 1) until the word is 0. Each deletion is expected to unlink its
// object; one that leaves the head unchanged stops the loop (logged), which
// would otherwise never end.
void DeleteUntilEmpty(Guest& g, u32 head_word);

// Counts the nesting of a recursive walk on this thread; `ok()` is false
// past kMaxTreeDepth.
class DepthScope {
 public:
  explicit DepthScope(u32& depth) : depth_(depth) { ++depth_; }
  ~DepthScope() { --depth_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool ok() const { return depth_ <= kMaxTreeDepth; }

 private:
  u32& depth_;
};

}  // namespace corvale::guest::script
