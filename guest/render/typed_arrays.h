#pragma once

// Typed arrays: a member word holds the address of element 0 (0 when empty)
// and the count sits in bits 0..29 of the word before it. One kind per
// element type fixes the header form (packed, or 16-aligned with the gap
// code in the top two bits), the allocator, the release and the element
// copy; the resize and the copy-assign are one template over the kind.
#include "guest/core/memory.h"
#include "guest/kit/kit.h"

namespace corvale::guest::render::typed_arrays {

// (member, count) -> data or 0: the array in the heap that holds the member.
using AllocateFn = u32 (*)(Guest& g, u32 member, s32 count);
// (member): frees the block (and what the elements own) and clears the member.
using ReleaseFn = void (*)(Guest& g, u32 member);
// (destination element, source element): a copy of the fields the kind names;
// padding is never written.
using CopyFn = void (*)(Guest& g, u32 destination, u32 source);

struct ArrayKind {
  u32 element;
  AllocateFn allocate;
  ReleaseFn release;
  CopyFn copy;
};

// (member, wanted, address of the default element) -> 1, or 0 when the new
// array could not be had (the member and its array unchanged). An equal
// count changes nothing; 0 or less frees the array.
template <const ArrayKind& Kind>
u32 Resize(Guest& g, u32 member, s32 wanted, u32 fill) {
  const u32 old = g.Read<u32>(member);
  const u32 had = core::CountedArrayCount(g, old);
  if (wanted >= 0 && static_cast<u32>(wanted) == had) return 1;
  const u32 fresh = Kind.allocate(g, member, wanted);
  if (fresh == 0 && wanted >= 1) return 0;
  for (s32 i = 0; i < wanted; ++i) {
    const u32 at = static_cast<u32>(i) * Kind.element;
    Kind.copy(g, fresh + at, static_cast<u32>(i) < had ? old + at : fill);
  }
  Kind.release(g, member);
  g.Write<u32>(member, fresh);
  return 1;
}

// (destination member, source member) -> the destination member. Equal
// counts copy in place; otherwise the destination is freed first, then
// allocated in its own heap (a failure leaves it empty) and filled.
template <const ArrayKind& Kind>
u32 Assign(Guest& g, u32 destination, u32 source) {
  const u32 n = core::CountedArrayCount(g, g.Read<u32>(source));
  if (n != core::CountedArrayCount(g, g.Read<u32>(destination))) {
    Kind.release(g, destination);
    g.Write<u32>(destination, n == 0 ? 0 : Kind.allocate(g, destination, static_cast<s32>(n)));
  }
  const u32 to = g.Read<u32>(destination);
  if (to == 0) return destination;
  for (u32 i = 0; i < n; ++i) Kind.copy(g, to + i * Kind.element, g.Read<u32>(source) + i * Kind.element);
  return destination;
}

// A copy-assign whose elements are copied one way in place and another way
// into new storage (a copy construction).
struct AssignForm {
  u32 element;
  void (*release)(Guest& g, u32 member);
  u32 (*allocate)(Guest& g, u32 member, s32 count);
  void (*copy_equal)(Guest& g, u32 destination, u32 source);  // equal counts, in place
  void (*copy_fresh)(Guest& g, u32 destination, u32 source);  // into new storage
};

// (destination member, source member) -> the destination member. Equal
// counts (flag bits aside) copy in place without allocating; other counts
// release the destination, allocate the source's count in the destination's
// heap and copy into the new storage (nothing when the allocation gave none,
// the member then empty).
inline u32 AssignArray(Guest& g, u32 destination, u32 source, const AssignForm& form) {
  const u32 from = g.Read<u32>(source);
  const u32 count = core::CountedArrayCount(g, from);
  if (core::CountedArrayCount(g, g.Read<u32>(destination)) == count) {
    const u32 to = g.Read<u32>(destination);
    for (u32 i = 0; i < count; ++i) form.copy_equal(g, to + i * form.element, from + i * form.element);
    return destination;
  }
  form.release(g, destination);
  const u32 to = form.allocate(g, destination, static_cast<s32>(count));
  g.Write<u32>(destination, to);
  if (to == 0) return destination;
  for (u32 i = 0; i < count; ++i) form.copy_fresh(g, to + i * form.element, from + i * form.element);
  return destination;
}

// The kinds this area binds.
extern const ArrayKind kByteArray, kByteQuadArray, kArray6, kArray12, kPackedArray16, kArray24, kArray40, kArray48,
    kPairArray, kArray16, kArray16B, kArray32, kArray32B, kArray64, kArray64B, kArray288, kArray112, kArray12B, kArray128;

}  // namespace corvale::guest::render::typed_arrays
