#pragma once

#include "guest/kit/kit.h"

// Bounds of the walks over object trees and rings whose links live in guest
// memory: a damaged tree or a ring that never closes must end the walk, not
// the program.
namespace corvale::guest::script {

inline constexpr u32 kMaxTreeDepth = 256;    // nested subtree calls
inline constexpr u32 kMaxWalkSteps = 30000;  // links followed by one walk (the handle table's size)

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
// (a visit may remove objects and move the head). False when the walk was
// cut after kMaxWalkSteps links; the caller logs it.
template <class Visit>
bool WalkHeadRing(Guest& g, u32 head_at, u32 next_offset, Visit&& visit) {
  u32 object = g.Read<u32>(head_at);
  for (u32 steps = 0; object != 0; ++steps) {
    if (steps == kMaxWalkSteps) return false;
    visit(object);
    const u32 next = g.Read<u32>(object + next_offset);
    if (next == g.Read<u32>(head_at)) return true;
    object = next;
  }
  return true;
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
