// Managed objects with embedded list holders: their constructors and
// destructor bodies (which delete the listed objects, holders in reverse
// order of construction, and keep the memory).
#include "guest/script/elements/list_holder_objects.h"

#include "guest/core/routines.h"
#include "guest/script/elements/list_holders.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kHolderA = 88;
// Each holder takes 28 bytes: 96 + 28 = 124, 124 + 28 = 152, 152 + 28 = 180. The flag bytes fill
// 180 and 181, so the fourth starts at the next word, 184, and ends at 212.
constexpr u32 kHoldersB[] = {96, 124, 152, 184};

}  // namespace

// The 16-byte holder's words, then the key and two zero words.
void ConstructKeyedListHolder(Guest& g, u32 holder, u32 owner, u32 key) {
  // Stores the holder's own address at +12, so a holder copied bytewise elsewhere would still name
  // its old place.
  ConstructListHolder(g, holder, owner);
  g.Write<u32>(holder + 16, key);
  g.Write<u32>(holder + 20, 0);
  g.Write<u32>(holder + 24, 0);
}

u32 ConstructListHolderObjectA(Guest& g, u32 object, u32 owner, const ListHolderObjectTitle& t) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  // Follows the base constructor, so this class's table stands whatever the base stored.
  g.Write<u32>(object, t.vtable_a);
  ConstructKeyedListHolder(g, object + kHolderA, object, 0);
  return object;
}

void ListHolderObjectADestroyBody(Guest& g, u32 object, const ListHolderObjectTitle& t) {
  g.Write<u32>(object, t.vtable_a);
  g.Call(guest::script::routine::ListHolderDestroy, object + kHolderA);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

u32 ConstructListHolderObjectB(Guest& g, u32 object, u32 owner, const ListHolderObjectTitle& t) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, t.vtable_b);
  g.Write<u8>(object + 88, 1);
  // default_float is a guest address; its word is copied as raw bits, with no float conversion.
  g.Write<u32>(object + 92, g.Read<u32>(t.default_float));
  for (u32 i = 0; i < 3; ++i) ConstructKeyedListHolder(g, object + kHoldersB[i], object, t.keys[i]);
  g.Write<u8>(object + 180, 0);
  g.Write<u8>(object + 181, 0);
  ConstructKeyedListHolder(g, object + kHoldersB[3], object, t.keys[3]);
  // init_word is an address too, read once here: later changes to the global don't reach existing
  // objects.
  g.Write<u32>(object + 212, g.Read<u32>(t.init_word));
  return object;
}

void ListHolderObjectBDestroyBody(Guest& g, u32 object, const ListHolderObjectTitle& t) {
  g.Write<u32>(object, t.vtable_b);
  // The test precedes the decrement, so the unsigned i runs 3, 2, 1, 0: holders +184, +152, +124,
  // +96.
  for (u32 i = 4; i-- > 0;) g.Call(guest::script::routine::ListHolderDestroy, object + kHoldersB[i]);
  g.Write<u32>(object, t.base_vtable_b);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

}  // namespace corvale::guest::script::elements
