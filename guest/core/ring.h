#pragma once

#include "guest/kit/kit.h"

// Circular doubly linked rings of guest records. A guest word at `head` names
// the first member (0 when the ring is empty); each member carries its own
// next and previous links, and a member in no ring has both links 0. Members
// are appended at the tail, just before the first.
//
// Where a member keeps its links is a links type: FieldLinks for two fields
// of a record struct, OffsetLinks for two words at fixed offsets, or any type
// with the same four functions (for example one that picks a link pair per
// member). A walk asks only for Next: NextLinkAt serves the walks of a ring
// whose other link the walker never touches.
namespace corvale::guest::core {

namespace detail {
template <class M>
struct RecordOf;
template <class C, class F>
struct RecordOf<F C::*> {
  using type = C;
};
}  // namespace detail

template <auto NextField, auto PrevField, class T = typename detail::RecordOf<decltype(NextField)>::type>
struct FieldLinks {
  static u32 Next(Guest& g, u32 m) { return g.At<T>(m).*NextField; }
  static u32 Prev(Guest& g, u32 m) { return g.At<T>(m).*PrevField; }
  static void SetNext(Guest& g, u32 m, u32 v) { g.At<T>(m).*NextField = v; }
  static void SetPrev(Guest& g, u32 m, u32 v) { g.At<T>(m).*PrevField = v; }
};

template <u32 NextOffset, u32 PrevOffset>
struct OffsetLinks {
  static u32 Next(Guest& g, u32 m) { return g.Read<u32>(m + NextOffset); }
  static u32 Prev(Guest& g, u32 m) { return g.Read<u32>(m + PrevOffset); }
  static void SetNext(Guest& g, u32 m, u32 v) { g.Write<u32>(m + NextOffset, v); }
  static void SetPrev(Guest& g, u32 m, u32 v) { g.Write<u32>(m + PrevOffset, v); }
};

// The next link alone, a word at a fixed offset: for RingWalk.
template <u32 NextOffset>
struct NextLinkAt {
  static u32 Next(Guest& g, u32 m) { return g.Read<u32>(m + NextOffset); }
};

// Puts a member at the tail. Both of its links are overwritten; whether it
// already is in a ring is not tested.
template <class Links>
void RingInsertTail(Guest& g, u32 head, u32 member, const Links& links = {}) {
  const u32 first = g.Read<u32>(head);
  if (first == 0) {
    g.Write<u32>(head, member);
    links.SetNext(g, member, member);
    links.SetPrev(g, member, member);
    return;
  }
  const u32 tail = links.Prev(g, first);
  links.SetPrev(g, member, tail);
  links.SetNext(g, member, first);
  links.SetNext(g, tail, member);
  links.SetPrev(g, first, member);
}

// Unlinks a member and clears its links; one that is not linked (a zero link)
// is left alone and false is returned. The head moves on to the next member,
// or to 0 when the member was alone.
template <class Links>
bool RingUnlink(Guest& g, u32 head, u32 member, const Links& links = {}) {
  const u32 next = links.Next(g, member);
  const u32 prev = links.Prev(g, member);
  if (next == 0 || prev == 0) return false;
  if (g.Read<u32>(head) == member) g.Write<u32>(head, next == member ? 0u : next);
  links.SetNext(g, prev, next);
  links.SetPrev(g, next, prev);
  links.SetNext(g, member, 0);
  links.SetPrev(g, member, 0);
  return true;
}

// Takes the head out of the ring and returns it (0 for an empty ring). A head
// with a zero link is returned with its links cleared and stays the head.
template <class Links>
u32 RingPopHead(Guest& g, u32 head, const Links& links = {}) {
  const u32 first = g.Read<u32>(head);
  if (first == 0) return 0;
  if (!RingUnlink(g, head, first, links)) {
    links.SetNext(g, first, 0);
    links.SetPrev(g, first, 0);
  }
  return first;
}

// Visits the members from the head round the ring. The head is read again
// after each visit, so a visit that changes the ring ends the walk where the
// ring now comes round; a zero link or an emptied ring ends it too. A visit
// that answers false ends the walk.
template <class Links, class Visit>
void RingWalk(Guest& g, u32 head, const Links& links, Visit visit) {
  u32 member = g.Read<u32>(head);
  if (member == 0) return;
  for (;;) {
    if (!visit(member)) return;
    member = links.Next(g, member);
    const u32 first = g.Read<u32>(head);
    if (member == 0 || first == 0 || member == first) return;
  }
}

// The first member, from the head round the ring as RingWalk goes, that
// `match` accepts; 0 when none does.
template <class Links, class Match>
u32 RingFind(Guest& g, u32 head, const Links& links, Match match) {
  u32 found = 0;
  RingWalk(g, head, links, [&](u32 member) {
    if (!match(member)) return true;
    found = member;
    return false;
  });
  return found;
}

template <auto Next, auto Prev, class T = typename detail::RecordOf<decltype(Next)>::type>
void RingAppend(Guest& g, u32 head, u32 member) {
  RingInsertTail(g, head, member, FieldLinks<Next, Prev, T>{});
}

template <auto Next, auto Prev, class T = typename detail::RecordOf<decltype(Next)>::type>
void RingRemove(Guest& g, u32 head, u32 member) {
  RingUnlink(g, head, member, FieldLinks<Next, Prev, T>{});
}

}  // namespace corvale::guest::core
