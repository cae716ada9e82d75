#pragma once

// Typed arrays: a member word holds the address of element 0 (0 when empty)
// and the count sits in bits 0..29 of the word before it. One kind per
// element type fixes the header form (packed, or 16-aligned with the gap
// code in the top two bits), the allocator, the release and the element
// copy; the resize and the copy-assign are one template over the kind.
// A kind's step is a host function, or a routine that the kind names by its
// declaration and that each step calls through it.
#include <type_traits>

#include "guest/core/memory.h"
#include "guest/kit/kit.h"

namespace corvale::guest::render::typed_arrays {

// Runs a step: a host function with the guest, or a declared routine.
template <class Step, class... Args>
decltype(auto) RunStep(Guest& g, const Step& step, Args... args) {
  if constexpr (std::is_function_v<Step>) {
    return step(g, args...);
  } else {
    return g.Call(step, args...);
  }
}

// The steps (host functions, or declared routines of these forms):
// allocate (member, count) -> data or 0: the array in the heap that holds
// the member; release (member): frees the block (and what the elements own)
// and clears the member; copy (destination element, source element): a copy
// of the fields the kind names; padding is never written. A copy that is a
// host function template's specialization takes the default type.
template <class Allocate, class Release, class Copy = void(Guest& g, u32 destination, u32 source)>
struct Kind {
  u32 element;
  Allocate* allocate;
  Release* release;
  Copy* copy;
};
// Written out for compilers without deduction for aggregates.
template <class Allocate, class Release, class Copy = void(Guest& g, u32 destination, u32 source)>
Kind(u32, Allocate*, Release*, Copy*) -> Kind<Allocate, Release, Copy>;
// A kind whose steps are all host functions.
using ArrayKind = Kind<u32(Guest& g, u32 member, s32 count), void(Guest& g, u32 member),
                       void(Guest& g, u32 destination, u32 source)>;

// (member, wanted, address of the default element) -> 1, or 0 when the new
// array could not be had (the member and its array unchanged). An equal
// count changes nothing; 0 or less frees the array.
template <const auto& K>
u32 Resize(Guest& g, u32 member, s32 wanted, u32 fill) {
  const u32 old = g.Read<u32>(member);
  const u32 had = core::CountedArrayCount(g, old);
  if (wanted >= 0 && static_cast<u32>(wanted) == had) return 1;
  const u32 fresh = RunStep(g, *K.allocate, member, wanted);
  if (fresh == 0 && wanted >= 1) return 0;
  for (s32 i = 0; i < wanted; ++i) {
    const u32 at = static_cast<u32>(i) * K.element;
    RunStep(g, *K.copy, fresh + at, static_cast<u32>(i) < had ? old + at : fill);
  }
  RunStep(g, *K.release, member);
  g.Write<u32>(member, fresh);
  return 1;
}

// (destination member, source member) -> the destination member. Equal
// counts copy in place; otherwise the destination is freed first, then
// allocated in its own heap (a failure leaves it empty) and filled.
template <const auto& K>
u32 Assign(Guest& g, u32 destination, u32 source) {
  const u32 n = core::CountedArrayCount(g, g.Read<u32>(source));
  if (n != core::CountedArrayCount(g, g.Read<u32>(destination))) {
    RunStep(g, *K.release, destination);
    g.Write<u32>(destination, n == 0 ? 0 : RunStep(g, *K.allocate, destination, static_cast<s32>(n)));
  }
  const u32 to = g.Read<u32>(destination);
  if (to == 0) return destination;
  for (u32 i = 0; i < n; ++i) RunStep(g, *K.copy, to + i * K.element, g.Read<u32>(source) + i * K.element);
  return destination;
}

// A copy-assign whose elements are copied one way in place (copy_equal, for
// equal counts) and another way into new storage (copy_fresh, a copy
// construction); the steps as a kind's.
template <class Release, class Allocate, class CopyEqual = void(Guest& g, u32 destination, u32 source),
          class CopyFresh = CopyEqual>
struct AssignFormOf {
  u32 element;
  Release* release;
  Allocate* allocate;
  CopyEqual* copy_equal;
  CopyFresh* copy_fresh;
};
template <class Release, class Allocate, class CopyEqual = void(Guest& g, u32 destination, u32 source),
          class CopyFresh = CopyEqual>
AssignFormOf(u32, Release*, Allocate*, CopyEqual*, CopyFresh*) -> AssignFormOf<Release, Allocate, CopyEqual, CopyFresh>;
// A form whose steps are all host functions.
using AssignForm = AssignFormOf<void(Guest& g, u32 member), u32(Guest& g, u32 member, s32 count),
                                void(Guest& g, u32 destination, u32 source), void(Guest& g, u32 destination, u32 source)>;

// (destination member, source member) -> the destination member. Equal
// counts (flag bits aside) copy in place without allocating; other counts
// release the destination, allocate the source's count in the destination's
// heap and copy into the new storage (nothing when the allocation gave none,
// the member then empty).
template <class Form>
inline u32 AssignArray(Guest& g, u32 destination, u32 source, const Form& form) {
  const u32 from = g.Read<u32>(source);
  const u32 count = core::CountedArrayCount(g, from);
  if (core::CountedArrayCount(g, g.Read<u32>(destination)) == count) {
    const u32 to = g.Read<u32>(destination);
    for (u32 i = 0; i < count; ++i) RunStep(g, *form.copy_equal, to + i * form.element, from + i * form.element);
    return destination;
  }
  RunStep(g, *form.release, destination);
  const u32 to = RunStep(g, *form.allocate, destination, static_cast<s32>(count));
  g.Write<u32>(destination, to);
  if (to == 0) return destination;
  for (u32 i = 0; i < count; ++i) RunStep(g, *form.copy_fresh, to + i * form.element, from + i * form.element);
  return destination;
}

}  // namespace corvale::guest::render::typed_arrays
