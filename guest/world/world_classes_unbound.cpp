// Standard routines of the world classes that the title gives no guest
// address: named host functions in the kit's forms, registered nowhere until
// their addresses are known.
#include "guest/world/world_classes_unbound.h"

namespace corvale::guest::world {

namespace {

// Getters whose cache words and texts are not known: they ask RegisterType on
// every call, which answers the descriptor already registered under the id.
u32 RegisterById(Guest& g, u32 parent_getter, u32 id, u32 creator) {
  const u32 parent = g.Call<u32>(parent_getter);
  return g.Call<u32>(classes::address::kRegisterType, 0u, 0u, id, parent, creator, 0u, 0u, 0u);
}

}  // namespace

u32 ClassF0EC85B0GetType(Guest& g) { return RegisterById(g, 0x8209F378, 0xF0EC85B0, 0x820E8F68); }
// Class779's creator has no guest address: registered without one.
u32 Class779GetType(Guest& g) { return RegisterById(g, 0x8209B2D0, 779, 0); }

void RegisterUnboundWorldClasses(Guest& g) {
  ClassF0EC85B0GetType(g);
  Class779GetType(g);
}

}  // namespace corvale::guest::world
