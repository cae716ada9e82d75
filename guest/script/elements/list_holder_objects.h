#pragma once

// Managed objects with embedded 28-byte list holders ({list holder table,
// owner, head 0, the holder's own address, key, 0, 0}): ListHolderObjectA with
// one holder at +88 (key 0), ListHolderObjectB with a flag byte +88 (1), a
// float +92, holders at +96, +124, +152 and +184 under four keys, bytes
// +180/+181 (0) and a word +212 taken from a title global.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

inline constexpr u32 kKeyedListHolderSize = 28;

// The title data the classes take: their tables (B's intermediate base's
// too), B's default float and four holder keys, and the global whose value
// +212 starts with.
struct ListHolderObjectTitle {
  u32 vtable_a = 0;
  u32 vtable_b = 0;
  u32 base_vtable_b = 0;
  u32 default_float = 0;
  u32 keys[4] = {};
  u32 init_word = 0;
};

void ConstructKeyedListHolder(Guest& g, u32 holder, u32 owner, u32 key);
u32 ConstructListHolderObjectA(Guest& g, u32 object, u32 owner, const ListHolderObjectTitle& t);
void ListHolderObjectADestroyBody(Guest& g, u32 object, const ListHolderObjectTitle& t);
u32 ConstructListHolderObjectB(Guest& g, u32 object, u32 owner, const ListHolderObjectTitle& t);
void ListHolderObjectBDestroyBody(Guest& g, u32 object, const ListHolderObjectTitle& t);

template <const ListHolderObjectTitle& T>
u32 ListHolderObjectAConstruct(Guest& g, u32 object, u32 owner) {
  return ConstructListHolderObjectA(g, object, owner, T);
}
template <const ListHolderObjectTitle& T>
void ListHolderObjectADestroy(Guest& g, u32 object) {
  ListHolderObjectADestroyBody(g, object, T);
}
template <const ListHolderObjectTitle& T>
u32 ListHolderObjectBConstruct(Guest& g, u32 object, u32 owner) {
  return ConstructListHolderObjectB(g, object, owner, T);
}
template <const ListHolderObjectTitle& T>
void ListHolderObjectBDestroy(Guest& g, u32 object) {
  ListHolderObjectBDestroyBody(g, object, T);
}

}  // namespace corvale::guest::script::elements
