// Type getters that the render classes' rows name and that no row of this
// area makes: getters written by hand here, and the getters of parents and
// neighbouring classes, which their own areas bind.

#include "guest/kit/references.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

// Type getters.
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::GetType));  // Class776
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::Class556GetType));  // Class556
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class546GetType));  // Class546

// Type getters of parents.
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class14GetType));  // Class14
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::effects::routine::Class563GetType));  // Class563
