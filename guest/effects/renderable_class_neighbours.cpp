// Routines of the effect-definition classes that the renderable classes'
// rows call: Class82A6432D's getter (id 0x82A6432D under RootObject, no
// flags or extra words) and the two checked casts over their getters. Also
// the declaration of Class46's constructor, which its creator names.
#include "guest/kit/classes.h"
#include "guest/kit/references.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"

GUEST_TYPE_GETTER(0x821269A8, {.cache = 0x824B8D40, .parent = AddressOf(::corvale::guest::core::routine::RootObjectGetType),
                               .id = 0x82A6432D, .creator = 0x821268F8, .name = 0x82006684,
                               .sort = 0x82006668});  // Class82A6432D
GUEST_DECLARE_NEIGHBOUR(0x82118050);  // Class46::Class46

// The members of RenderLinkC's sized block: the first CoreClassB object of
// the list it heads, its node in the effect runtime's tree and that node's
// entries, all handed to the trace hook, which has no body: nothing is read
// into or written, so the walk is a step that does nothing.
namespace corvale::guest::effects {
void TraceTriangleList(Guest&, u32, u32) {}
GUEST_FUNCTION(0x82128E18, TraceTriangleList);
}  // namespace corvale::guest::effects

GUEST_CHECKED_CAST(0x82134430, 0x8212B1A8);  // Class744
GUEST_CHECKED_CAST(0x821344D0, AddressOf(::corvale::guest::effects::routine::Class563GetType));  // Class563
