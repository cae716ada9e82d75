#pragma once

// The host twins' world entities: the fields the entity walks read, as a
// native struct laid out as the guest's record, in a tree whose children form
// a sibling ring (first child, next sibling), and the ring collected into a
// stack that each level of a walk extends and gives back, as the guest walks
// collect theirs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "guest/kit/types.h"

namespace corvale::bench {

using guest::s32;
using guest::u32;
using guest::s8;
using guest::u8;

// Records laid out as the guest's: `count` records of T one after another,
// the first at the same offset in its 64-byte line as the guest's first
// (`guest_first`, its guest address), so that each word of each record lies
// in the same line of it as the guest's.
template <class T>
class HostRecords {
 public:
  HostRecords(size_t count, u32 guest_first) : bytes_(count * sizeof(T) + 128), count_(count) {
    static_assert(alignof(T) <= 16 && std::is_trivially_destructible_v<T>);
    const uintptr_t line = (reinterpret_cast<uintptr_t>(bytes_.data()) + 63) & ~uintptr_t{63};
    records_ = reinterpret_cast<T*>(line + (guest_first & 63));
    for (size_t i = 0; i < count; ++i) new (records_ + i) T();
  }
  HostRecords(const HostRecords&) = delete;
  HostRecords& operator=(const HostRecords&) = delete;
  T& operator[](size_t i) { return records_[i]; }
  T& front() { return records_[0]; }
  T& back() { return records_[count_ - 1]; }
  size_t size() const { return count_; }

 private:
  std::vector<std::byte> bytes_;
  size_t count_;
  T* records_ = nullptr;
};

// A child record (a state) whose tick is called through its pointer: the
// guest's 16-byte state, its table word at +0 and its tick count at +8.
struct HostState {
  void (*tick)(HostState&, s32) = nullptr;
  s32 ticks = 0;
  u32 word12 = 0;
};
static_assert(sizeof(HostState) == 16);
// A counted list of one state, as the guest's 16-byte block: the count, then
// the element (the guest's +4, the same line).
struct HostStateList {
  u32 count = 0;
  u32 word4 = 0;
  HostState* element = nullptr;
};
static_assert(sizeof(HostStateList) == 16);

// The words of a world entity that the entity tick reads, laid out as the
// guest's (flow::WorldObject, 1,024 bytes a record in the tick benchmark):
// each in the same 64-byte line as the guest's, a host pointer where the
// guest holds an address.
struct HostEntity {
  u8 pad0[140];
  u32 flags = 0;  // +140
  u8 pad144[4];
  s8 selected_child = -1;  // +148
  u8 pad149[23];
  float time_scale = 1.0f;  // +172
  u8 pad176[552];
  HostStateList* child_records = nullptr;  // +728 (the guest's +724)
  u8 pad736[40];
  HostEntity* parent = nullptr;        // +776 (the guest's +780)
  HostEntity* first_child = nullptr;   // +784
  HostEntity* next_sibling = nullptr;  // +792
  u8 pad800[224];
};
static_assert(sizeof(HostEntity) == 1024);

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
