// Standard routines of the world classes that the title gives no guest
// address: named host functions in the kit's forms, registered nowhere until
// their addresses are known.
#include "guest/world/world_classes_unbound.h"

#include "guest/world/world_classes.h"

namespace corvale::guest::world {

u32 ClassF0EC85B0GetType(Guest& g) { return RegisterById(g, 0x8209F378, 0xF0EC85B0, 0x820E8F68); }
// Class779's creator has no guest address: registered without one.
u32 Class779GetType(Guest& g) { return RegisterById(g, 0x8209B2D0, 779, 0); }

void RegisterUnboundWorldClasses(Guest& g) {
  ClassF0EC85B0GetType(g);
  Class779GetType(g);
}

}  // namespace corvale::guest::world
