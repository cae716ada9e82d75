#pragma once

#include "guest/kit/kit.h"

// Circular doubly linked rings of guest records. A guest word at `head` names
// the first member (0 when the ring is empty); `Next` and `Prev` are the
// record's link fields. Members are appended at the tail, just before the
// first.
namespace corvale::guest::core {

namespace detail {
template <class M>
struct RecordOf;
template <class C, class F>
struct RecordOf<F C::*> {
  using type = C;
};
}  // namespace detail

template <auto Next, auto Prev, class T = typename detail::RecordOf<decltype(Next)>::type>
void RingAppend(Guest& g, u32 head, u32 member) {
  T& m = g.At<T>(member);
  const u32 first = g.Read<u32>(head);
  if (first == 0) {
    g.Write<u32>(head, member);
    m.*Next = member;
    m.*Prev = member;
    return;
  }
  const u32 tail = g.At<T>(first).*Prev;
  m.*Prev = tail;
  m.*Next = first;
  g.At<T>(tail).*Next = member;
  g.At<T>(first).*Prev = member;
}

// Unlinks a member; one that is not linked (a zero link) is left alone. The
// head moves on to the next member, or to 0 when the member was alone.
template <auto Next, auto Prev, class T = typename detail::RecordOf<decltype(Next)>::type>
void RingRemove(Guest& g, u32 head, u32 member) {
  T& m = g.At<T>(member);
  if (m.*Next == 0u || m.*Prev == 0u) return;
  const u32 next = m.*Next;
  const u32 prev = m.*Prev;
  if (g.Read<u32>(head) == member) g.Write<u32>(head, next == member ? 0u : next);
  g.At<T>(prev).*Next = next;
  g.At<T>(next).*Prev = prev;
  m.*Next = 0;
  m.*Prev = 0;
}

}  // namespace corvale::guest::core
