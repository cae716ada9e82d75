// Routines of the effect-definition classes that the renderable classes'
// rows call, bound here until those classes are translated: Class82A6432D's
// getter, whose registration is not known, logs once and answers no
// descriptor; the two checked casts work as they will over their getters.
// Also the declaration of Class46's constructor, which its creator names.
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"
#include "guest/effects/routines.h"

GUEST_NOT_TRANSLATED(0x821269A8);  // Class82A6432D::GetType
GUEST_DECLARE_GETTER(0x821269A8);
GUEST_DECLARE_NEIGHBOUR(0x82118050);  // Class46::Class46

// RenderLinkC's members in its sized block: nothing is visited yet.
GUEST_NOT_TRANSLATED(0x82128E18);  // RenderLinkC::LoadMembersSized

GUEST_CHECKED_CAST(0x82134430, 0x8212B1A8);  // Class744
GUEST_CHECKED_CAST(0x821344D0, AddressOf(::corvale::guest::effects::routine::Class563GetType));  // Class563
