// Stand-ins for the renderable classes' routines that the render-side class
// rows call, bound only at the addresses their callers name: the checked
// casts, which work as they will, and the constructors, which cannot be
// written before those classes are known: they log once and construct
// nothing, answering 0. Also Class69's type getter (bound with the
// renderable classes' rows) and the counted byte array assignment of the
// render objects, which has no guest address yet.
// The renderable classes' own translation replaces them.

#include "guest/kit/log_once.h"
#include "guest/kit/classes.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/input/routines.h"

namespace corvale::guest::render {

namespace {

template <u32 Address>
u32 UntranslatedConstructor(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the constructor at {:08X} is not translated yet; nothing built", Address);
  return 0;
}

}  // namespace

// The creator of Class69 is not known: its descriptor names none.
u32 Class69GetType(Guest& g) { return RegisterUncached(g, AddressOf(guest::core::routine::SharedBaseGetType), guest::render::title::kClass69Name, 69, 0, 5); }

u32 Class69DynamicCast(Guest& g, u32 object) {
  if (object == 0) return 0;
  const u32 type = Class69GetType(g);
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}
GUEST_FUNCTION(0x821423A8, Class69DynamicCast);

void ByteArrayAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::ByteArrayAssign, destination, source);
}

// Checked casts: (object) -> the object when it is of the class, else 0.
GUEST_CHECKED_CAST(0x82142038, 0x821350D8);  // Class16
GUEST_CHECKED_CAST(0x82142088, 0x821351D8);  // Class35
GUEST_CHECKED_CAST(0x821420D8, 0x821352B8);  // Class633
GUEST_CHECKED_CAST(0x82142128, 0x821357C8);  // Class602
GUEST_CHECKED_CAST(0x82142178, 0x821358C0);  // Class5245EFE1
GUEST_CHECKED_CAST(0x821421C8, 0x82135A20);  // Class797
GUEST_CHECKED_CAST(0x82142218, AddressOf(guest::input::routine::GetType));  // Class776
GUEST_CHECKED_CAST(0x82142268, 0x82136578);  // Class761
GUEST_CHECKED_CAST(0x821422B8, 0x82136670);  // Class59
GUEST_CHECKED_CAST(0x82142308, 0x82136790);  // Class77
GUEST_CHECKED_CAST(0x82142358, 0x82136868);  // Class757
GUEST_CHECKED_CAST(0x821423F8, 0x82136A98);  // Class44
GUEST_CHECKED_CAST(0x82142448, AddressOf(guest::input::routine::Class556GetType));  // Class556
GUEST_CHECKED_CAST(0x82142498, 0x82136D98);  // Class64
GUEST_CHECKED_CAST(0x821424E8, 0x82136E78);  // ClassD7E6D82A
GUEST_CHECKED_CAST(0x82142538, AddressOf(guest::render::routine::Class24GetType));  // Class24

// Constructors (memory, owner[, 0]).
GUEST_FUNCTION(0x82142CC0, UntranslatedConstructor<0x82142CC0>);  // the companion member classes
GUEST_FUNCTION(0x82142D60, UntranslatedConstructor<0x82142D60>);
GUEST_FUNCTION(0x82143100, UntranslatedConstructor<0x82143100>);
GUEST_FUNCTION(0x82143380, UntranslatedConstructor<0x82143380>);
GUEST_FUNCTION(0x82143420, UntranslatedConstructor<0x82143420>);

}  // namespace corvale::guest::render
