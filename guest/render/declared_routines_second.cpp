// Routines that the second and third stretches of the render classes call
// and that no row of this area makes: their own areas bind them. Calls to
// them trap until they are bound.

#include "guest/kit/references.h"

// Type getters of parents.
GUEST_DECLARE_GETTER(0x820B3F98);  // Class8
GUEST_DECLARE_GETTER(0x820ED700);  // Class14
GUEST_DECLARE_GETTER(0x8212B9B8);  // Class563

// Constructors, member copies, casts, destructor bodies and array routines.
GUEST_DECLARE_NEIGHBOUR(0x820D61D8);  // SpatialNode::Construct
GUEST_DECLARE_NEIGHBOUR(0x8212E350);  // SpatialNode::DestroyBody
GUEST_DECLARE_NEIGHBOUR(0x82121B28);  // ReleasePointerArray
GUEST_DECLARE_NEIGHBOUR(0x8222AFB0);  // OwnedArray::Assign
GUEST_DECLARE_NEIGHBOUR(0x8216FCA8);  // Class45::DynamicCast
GUEST_DECLARE_NEIGHBOUR(0x8216FB40);  // NewPointerArray
GUEST_DECLARE_NEIGHBOUR(0x82126F00);  // Class69: member copy
GUEST_DECLARE_NEIGHBOUR(0x82128CB8);  // Class24: member copy
GUEST_DECLARE_NEIGHBOUR(0x8212ADC8);  // Class77: member copy
GUEST_DECLARE_NEIGHBOUR(0x8212CFD8);  // Class761: member copy
GUEST_DECLARE_NEIGHBOUR(0x82132F48);  // Class16: member copy
GUEST_DECLARE_NEIGHBOUR(0x82135330);  // Class633: member copy
GUEST_DECLARE_NEIGHBOUR(0x82136220);  // Class97: constructor
GUEST_DECLARE_NEIGHBOUR(0x82136288);  // Class97: member copy
GUEST_DECLARE_NEIGHBOUR(0x82136BE0);  // Class409: constructor
GUEST_DECLARE_NEIGHBOUR(0x82136C60);  // Class409: member copy
GUEST_DECLARE_NEIGHBOUR(0x82136CB0);  // destructor body
GUEST_DECLARE_NEIGHBOUR(0x821379E8);  // Class546: constructor
GUEST_DECLARE_NEIGHBOUR(0x82137EC8);  // Class546: member copy
GUEST_DECLARE_NEIGHBOUR(0x82137FD0);  // ClassC2692D74: constructor
GUEST_DECLARE_NEIGHBOUR(0x8213AAF8);  // Class1363F5B0: constructor
GUEST_DECLARE_NEIGHBOUR(0x8213AD08);  // destructor body
GUEST_DECLARE_NEIGHBOUR(0x8213B198);  // the linked-node base constructor
GUEST_DECLARE_NEIGHBOUR(0x8213B418);  // Class601: member copy
GUEST_DECLARE_NEIGHBOUR(0x8213B4E8);  // DestroyLinkedNodeBodyA
GUEST_DECLARE_NEIGHBOUR(0x8213B550);  // Class45: constructor
GUEST_DECLARE_NEIGHBOUR(0x8213C0C8);  // Class45: member copy
GUEST_DECLARE_NEIGHBOUR(0x8213C9E8);  // Class468: constructor
GUEST_DECLARE_NEIGHBOUR(0x8213D288);  // Class52: constructor
GUEST_DECLARE_NEIGHBOUR(0x8213E490);  // DestroyLinkedNodeBodyB
GUEST_DECLARE_NEIGHBOUR(0x8213EE28);  // Class20: constructor
GUEST_DECLARE_NEIGHBOUR(0x8213EEF8);  // Class20: member copy
GUEST_DECLARE_NEIGHBOUR(0x82143928);  // Class21: creator
