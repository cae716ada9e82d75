// Least forms of the routines of the effect definitions, renderable classes,
// render objects and spatial nodes that the spatial-tree walks and their
// upkeep call: what can be done from what the walks rely on is done (the
// packed-record copy); the rest logs once and does nothing (answering 0). The
// areas' own translations replace them.
#include <cmath>
#include <cstring>

#include "guest/kit/log_once.h"
#include "guest/render/spatial_trees.h"
#include "guest/world/counted_arrays.h"
#include "guest/world/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// (destination, source): +0 and +4 copied, the array at +8 made empty and
// then assigned.
void PackedRecordCopyConstruct(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, g.Read<u32>(source));
  g.Write<u32>(destination + 4, g.Read<u32>(source + 4));
  g.Write<u32>(destination + 8, 0);
  g.Call(guest::world::routine::AssignArray8, destination + 8, source + 8);
}
GUEST_FUNCTION(0x821345D8, PackedRecordCopyConstruct);

// ---------------------------------------------------------------------------
// Routines that need their areas' own records: logged once, nothing done.

#define CORVALE_TREE_LEAST_FORM(address_, Name, what)                                  \
  u32 Name(Guest&) {                                                                   \
    GUEST_LOG_ONCE(kWarning, "corvale: {} is not translated yet; nothing done", what); \
    return 0;                                                                          \
  }                                                                                    \
  GUEST_FUNCTION(address_, Name)

CORVALE_TREE_LEAST_FORM(0x82142AC0, ResizeLoadedArrayC, "resizing a loaded array");

#undef CORVALE_TREE_LEAST_FORM

}  // namespace corvale::guest::render
