// Routines that the render classes' rows name and that no row of this area
// makes: type getters written by hand here, and the getters of parents,
// constructors, creators, casts, destructor bodies, member copies and array
// routines of the renderable, material and neighbouring classes, which
// their own areas bind. Calls to those trap until they are bound.

#include "guest/kit/references.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

// Type getters.
GUEST_DECLARE_GETTER(0x821350D8);  // Class16
GUEST_DECLARE_GETTER(0x821352B8);  // Class633
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::GetType));  // Class776
GUEST_DECLARE_GETTER(0x82136578);  // Class761
GUEST_DECLARE_GETTER(0x82136670);  // Class59
GUEST_DECLARE_GETTER(0x82136790);  // Class77
GUEST_DECLARE_GETTER(0x82136A98);  // Class44
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::input::routine::Class556GetType));  // Class556
GUEST_DECLARE_GETTER(0x82136D98);  // Class64
GUEST_DECLARE_GETTER(0x82136E78);  // ClassD7E6D82A
GUEST_DECLARE_GETTER(0x82142F58);  // Class47
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class798GetType));  // Class798
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class546GetType));  // Class546

// Constructors, creators, destructor bodies, member copies and forwarding targets.
GUEST_DECLARE_NEIGHBOUR(0x8213ABD8);  // member copy
GUEST_DECLARE_NEIGHBOUR(0x82142E00);  // Class40: constructor
GUEST_DECLARE_NEIGHBOUR(0x821434C0);  // Class787: constructor

// Type getters of parents.
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class14GetType));  // Class14
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::effects::routine::Class563GetType));  // Class563

// Constructors, member copies, casts, destructor bodies and array routines.
GUEST_DECLARE_NEIGHBOUR(0x8212ADC8);  // Class77: member copy
GUEST_DECLARE_NEIGHBOUR(0x82132F48);  // Class16: member copy
GUEST_DECLARE_NEIGHBOUR(0x82143928);  // Class21: creator
