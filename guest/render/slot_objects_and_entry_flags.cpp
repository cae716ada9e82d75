// Routines of the scene renderer, the spatial nodes and transform helpers,
// and the spatial-node and float-parameter loadable classes that the script
// core's loaders, small classes and record initialisers call, in their least
// form until those areas are translated. What a routine states that can be
// done on guest memory alone is done (matrix comparison, flag words, slot
// objects, stored bools); the rest logs once and answers "none" (0, or -1
// for an index).

#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

// ---------------------------------------------------------------------------
// Spatial nodes, transform helpers and render-context parameters


// ---------------------------------------------------------------------------
// Spatial-node and float-parameter loadable classes

GUEST_TYPE_GETTER_BY_ID(0x820D9740, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 792});  // Class792 (registered by id)

// Stores the bool; attaching or detaching the node is not done yet (logged).
void SetAttachedNodeEnabledB(Guest& g, u32 object, u8 enabled) {
  g.Write<u8>(object + 120, enabled);
  least::NoteNotTranslated<AddressOf(guest::render::routine::SetAttachedNodeEnabledB)>();
}
GUEST_FUNCTION(0x820D9AE8, SetAttachedNodeEnabledB);

}  // namespace

}  // namespace corvale::guest::render
