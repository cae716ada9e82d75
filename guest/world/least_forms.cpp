// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

// The first collision stage of a sweep step: it adds no contact.
GUEST_NOT_TRANSLATED(0x820F5C10, "asked for by the renderable classes' sweep step (guest/render); the controller elements name the first collision stage of a query volume's sweep step but give no body for it; searched by name, by 0x820F5Bxx-0x820F5Dxx, by the volume's result pool (+256, hits at +352, count +18784), its callback +18800/+18804 and by the collision queries' body walks, which take (query, world, mode): no piece gives it");  // SweepStage1

// Constructors of CoreAux companions whose tables are not known: they build
// nothing and answer 0.
GUEST_NOT_TRANSLATED(0x820E84A0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives Class11's constructor steps but no address for its virtual table; searched by name, by 0x820E84xx-0x820E88xx and the holder initialisers' tables there (given for Class9, Class31, Class62 and Class623 only) and by the related classes' type-flag methods: no piece gives the table");  // Class11::Class11
GUEST_NOT_TRANSLATED(0x820E85E0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives Class39's constructor steps but no address for its virtual table; searched by name, by 0x820E84xx-0x820E88xx and the holder initialisers' tables there (given for Class9, Class31, Class62 and Class623 only) and by the related classes' type-flag methods: no piece gives the table");  // Class39::Class39
GUEST_NOT_TRANSLATED(0x820E87C0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives Class784's constructor steps but no address for its virtual table; searched by name, by 0x820E84xx-0x820E88xx and the holder initialisers' tables there (given for Class9, Class31, Class62 and Class623 only) and by the related classes' type-flag methods: no piece gives the table");  // Class784::Class784
GUEST_NOT_TRANSLATED(0x820E8860, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives Class793's constructor steps but no address for its virtual table; searched by name, by 0x820E84xx-0x820E88xx and the holder initialisers' tables there (given for Class9, Class31, Class62 and Class623 only) and by the related classes' type-flag methods: no piece gives the table");  // Class793::Class793


