// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

GUEST_NOT_TRANSLATED(0x820EA940, "asked for by the playback categories of guest/render and the 80-byte records' step; the world object registry gives no body for it");  // EffectGroupApplyLevels
// The channel record's two interpolation targets: no interpolation starts.
GUEST_NOT_TRANSLATED(0x820EAC60, "asked for by the script ops (guest/script/ops); the world object registry gives no body for it");  // InterpRecordSetTargets
// The first collision stage of a sweep step: it adds no contact.
GUEST_NOT_TRANSLATED(0x820F5C10, "asked for by the renderable classes' sweep step (guest/render); the controller elements give no body for it");  // SweepStage1

// Constructors of CoreAux companions whose tables are not known: they build
// nothing and answer 0.
GUEST_NOT_TRANSLATED(0x820E84A0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class11's virtual table");  // Class11::Class11
GUEST_NOT_TRANSLATED(0x820E85E0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class39's virtual table");  // Class39::Class39
GUEST_NOT_TRANSLATED(0x820E87C0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class784's virtual table");  // Class784::Class784
GUEST_NOT_TRANSLATED(0x820E8860, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class793's virtual table");  // Class793::Class793

// The queries of a Class556 object's shapes run no test: no hit is recorded.
GUEST_NOT_TRANSLATED(0x820E57F8, "asked for by the renderable classes' attachment queries (guest/render); the world object registry gives no body for it");  // SphereQueryClass556
GUEST_NOT_TRANSLATED(0x820E5BB0, "asked for by the renderable classes' attachment queries (guest/render); the world object registry gives no body for it");  // BoxQueryClass556

// The list member release that the effect definitions' buffer sets reach:
// the list stays in place (a leak, never a double free).
GUEST_NOT_TRANSLATED(0x820E5098, "asked for by the effect definitions and the effect runtime (guest/effects); the world object registry gives no body for it");  // ReleaseListMember

// The sized-load step of a 14-byte-element array: nothing read yet.
GUEST_NOT_TRANSLATED(0x820E7020, "asked for by the render objects' loads (guest/render); the world object registry gives no body for it");  // ElementArray14::LoadSized (sub-record, chunk reader)
// The pose of a slotted node from its body set's bodies.
GUEST_NOT_TRANSLATED(0x820FDA78, "asked for by the effect runtime's slotted-node pose update (guest/effects); the world object registry gives no body for it");  // SlottedNode::PoseFromBodies (node, resource)

// The offset and rate vectors of an owner's slot object, for the followers
// that read them: no offset and no turn (both vectors the title's zero), so a
// follower stays on its owner.
namespace corvale::guest::world {
void OwnerOffsetVectors(Guest& g, u32, u32, u32 offset, u32 rate) {
  least::NoteNotTranslated<AddressOf(routine::OwnerOffsetVectors)>();
  const u32 zero = g.Read<u32>(core::title::kFloatZero);
  for (u32 i = 0; i < 16; i += 4) {
    g.Write<u32>(offset + i, zero);
    g.Write<u32>(rate + i, zero);
  }
}
GUEST_FUNCTION(0x820FDF48, OwnerOffsetVectors);
}  // namespace corvale::guest::world
GUEST_LEAST_FORM_BODY(0x820FDF48, OwnerOffsetVectors, "asked for by the follow transforms (guest/script/placement); the world object registry gives the address and arguments but no body");
