#pragma once

// The host twins' world entities: the fields the entity walks read, as a
// native struct, in a tree whose children form a sibling ring (first child,
// next sibling), and the ring collected into a stack that each level of a
// walk extends and gives back, as the guest walks collect theirs.
#include <cstddef>
#include <vector>

#include "guest/kit/types.h"

namespace corvale::bench {

using guest::s32;
using guest::u32;

// A child record (a state) whose tick is called through its pointer.
struct HostState {
  void (*tick)(HostState&, s32) = nullptr;
  s32 ticks = 0;
};

struct HostEntity {
  u32 flags = 0;
  float time_scale = 1.0f;
  std::vector<HostState*> child_records;
  s32 selected_child = -1;
  HostEntity* parent = nullptr;
  HostEntity* first_child = nullptr;
  HostEntity* next_sibling = nullptr;
};

// Puts `child` into `parent`'s ring as the guest benchmarks link theirs: the
// first child rings to itself, each later one goes in after the first.
template <class Entity>
void HostAdopt(Entity& parent, Entity& child) {
  child.parent = &parent;
  if (parent.first_child == nullptr) {
    parent.first_child = &child;
    child.next_sibling = &child;
  } else {
    child.next_sibling = parent.first_child->next_sibling;
    parent.first_child->next_sibling = &child;
  }
}

// The children of one entity (any record with first_child and
// next_sibling), collected before any of them runs (at most `bound` of them,
// the ring stopping at its first child again), none past `depth_bound`
// levels of walk.
template <class Entity>
class HostChildRing {
 public:
  HostChildRing(const Entity& entity, size_t bound, u32 depth_bound) : begin_(Stack().size()) {
    if (++Depth() > depth_bound) return;
    std::vector<const Entity*>& stack = Stack();
    const Entity* const first = entity.first_child;
    for (const Entity* c = first; c != nullptr && stack.size() - begin_ < bound;) {
      stack.push_back(c);
      c = c->next_sibling;
      if (c == first) break;
    }
  }
  ~HostChildRing() {
    --Depth();
    Stack().resize(begin_);
  }
  HostChildRing(const HostChildRing&) = delete;
  HostChildRing& operator=(const HostChildRing&) = delete;
  size_t size() const { return Stack().size() - begin_; }
  // Read afresh each time: a deeper level may move the stack's buffer.
  Entity* operator[](size_t i) const { return const_cast<Entity*>(Stack()[begin_ + i]); }

 private:
  static u32& Depth() {
    thread_local u32 depth = 0;
    return depth;
  }
  static std::vector<const Entity*>& Stack() {
    thread_local std::vector<const Entity*> stack;
    return stack;
  }
  size_t begin_;
};

}  // namespace corvale::bench
