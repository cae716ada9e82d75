#pragma once

// The host twins' world entities: the fields the entity walks read, as a
// native struct, in a tree whose children form a sibling ring (first child,
// next sibling), and the ring collected into a stack that each level of a
// walk extends and gives back, as the guest walks collect theirs.
#include <algorithm>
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
// levels of walk. The scheme is the guest walks' own (flow::ChildRing): one
// plain buffer a thread, constant-initialised so that reaching it costs no
// guard, grown by doubling out of line and kept for the thread's life; the
// walk keeps the buffer, its end and its bound in registers, with one
// compare a child, and writes the stack back once.
template <class Entity>
class HostChildRing {
 public:
  HostChildRing(const Entity& entity, size_t bound, u32 depth_bound) {
    Stack& s = stack_;
    begin_ = end_ = s.size;
    if (++s.depth > depth_bound) [[unlikely]] return;
    const Entity* const first = entity.first_child;
    if (first == nullptr) return;
    const size_t stop = begin_ + bound;
    const Entity** data = s.data;
    size_t limit = s.capacity < stop ? s.capacity : stop;
    size_t end = begin_;
    const Entity* child = first;
    for (;;) {
      if (end == limit) [[unlikely]] {
        if (end == stop) break;
        s.size = end;
        Grow();
        data = s.data;
        limit = s.capacity < stop ? s.capacity : stop;
      }
      data[end++] = child;
      child = child->next_sibling;
      if (child == nullptr || child == first) break;
    }
    s.size = end_ = end;
  }
  ~HostChildRing() {
    --stack_.depth;
    stack_.size = begin_;
  }
  HostChildRing(const HostChildRing&) = delete;
  HostChildRing& operator=(const HostChildRing&) = delete;
  size_t size() const { return end_ - begin_; }
  // Read afresh each time: a deeper level may move the buffer.
  Entity* operator[](size_t i) const { return const_cast<Entity*>(stack_.data[begin_ + i]); }

 private:
  struct Stack {
    const Entity** data;
    size_t size;
    size_t capacity;
    u32 depth;
  };
  static constinit inline thread_local Stack stack_{};
  // Doubles the buffer, keeping its `size` elements.
  [[gnu::noinline]] static void Grow() {
    Stack& s = stack_;
    const size_t capacity = s.capacity == 0 ? 4096 : 2 * s.capacity;
    const Entity** data = new const Entity*[capacity];
    std::copy(s.data, s.data + s.size, data);
    delete[] s.data;
    s.data = data;
    s.capacity = capacity;
  }
  size_t begin_;
  size_t end_;
};

}  // namespace corvale::bench
