// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The first collision stage of a sweep step: it adds no contact.
GUEST_NOT_TRANSLATED(0x820F5C10, "asked for by the renderable classes' sweep step 0x8213AF10 (guest/render); the controller elements' outline gives its address and argument (the sweep step record) as the first collision stage of a movement step, and no body; searched the controller elements' own routines by name, by 0x820F5Bxx-0x820F5Dxx and by the record's fields (+104 mode, +144/+160 start, +256/+272 working copy, the lists at +352 and +9568 with counts +18784/+18792, the callback +18800/+18804), and compared the query volume's layout (the same record: the effect definitions give its constructors and translations, no stage), ResultPool::ResultPool 0x82113FB8 and the segment queries' set-up: none fills the first contact list; compared besides by its neighbours in the title image (HullTriangleSeparatingAxes 0x820F5670, QuerySeparation 0x820F59B0 below it, CollisionPair::GetFirstSurfaceKey 0x820F5DF0, Class126::Construct 0x820F5ED0 above it): no routine that their descriptions leave without an address has a body here");  // SweepStage1

