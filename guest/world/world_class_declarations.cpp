// Routines that the world classes' rows name and that no row of this area
// makes: getters, creators, constructors, member copies and destructor bodies
// of the neighbouring areas and the classes whose own routines are not
// translated yet. Calls to them trap until they are bound.

#include "guest/kit/references.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

// Type getters written by hand here or a neighbour's.
GUEST_DECLARE_GETTER(0x820B3DB8);  // Class10
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class8GetType));  // Class8
GUEST_DECLARE_GETTER(0x820B4E80);  // Class622
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class782GetType));  // Class782
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::render::routine::Class792GetType));  // Class792
GUEST_DECLARE_GETTER(0x820D9CB0);  // Class627


// Creators that the getters register and no row describes yet.
GUEST_DECLARE_NEIGHBOUR(0x820DCAD0);  // Class746 (bound with the spatial-node neighbours)
GUEST_DECLARE_NEIGHBOUR(0x820E8960);  // Class615
GUEST_DECLARE_NEIGHBOUR(0x820E8C30);  // Class786
GUEST_DECLARE_NEIGHBOUR(0x820E8E78);  // Class2972FEE0
GUEST_DECLARE_NEIGHBOUR(0x820E90F0);  // Class794
GUEST_DECLARE_NEIGHBOUR(0x820E96F0);  // Class695
GUEST_DECLARE_NEIGHBOUR(0x820E9D20);  // Class696
GUEST_DECLARE_NEIGHBOUR(0x820EA060);  // Class777
GUEST_DECLARE_NEIGHBOUR(0x820EA380);  // Class774
GUEST_DECLARE_NEIGHBOUR(0x820EC110);  // Class43
GUEST_DECLARE_NEIGHBOUR(0x820ECE58);  // Class61
GUEST_DECLARE_NEIGHBOUR(0x820ED698);  // Class14
GUEST_DECLARE_NEIGHBOUR(0x820FBD30);  // Class76090933

// Constructors, member copies, destructor bodies and device routines.
GUEST_DECLARE_NEIGHBOUR(0x820B7870);  // Class30: constructor
GUEST_DECLARE_NEIGHBOUR(0x820D2E00);  // Class763: constructor
GUEST_DECLARE_NEIGHBOUR(0x820D32F8);  // Class4240F7C5: constructor
GUEST_DECLARE_NEIGHBOUR(0x820D6538);  // Class467: constructor
GUEST_DECLARE_NEIGHBOUR(0x820D80E0);  // Class636: constructor
GUEST_DECLARE_NEIGHBOUR(0x820DBE48);  // Class631: constructor
GUEST_DECLARE_NEIGHBOUR(0x820DD1C0);  // Class644: constructor
GUEST_DECLARE_NEIGHBOUR(0x820DD490);  // Class74: constructor
GUEST_DECLARE_NEIGHBOUR(0x820D30F0);  // Class76090933: constructor
GUEST_DECLARE_NEIGHBOUR(0x820DC500);  // Class73CEB6A4: constructor
GUEST_DECLARE_NEIGHBOUR(0x820DB3A8);  // Class49: constructor
GUEST_DECLARE_NEIGHBOUR(0x820DD380);  // Class794: constructor
