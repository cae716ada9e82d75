// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

GUEST_NOT_TRANSLATED(0x820EA940);  // EffectGroupApplyLevels
// The channel record's two interpolation targets: no interpolation starts.
GUEST_NOT_TRANSLATED(0x820EAC60);  // InterpRecordSetTargets
// The first collision stage of a sweep step: it adds no contact.
GUEST_NOT_TRANSLATED(0x820F5C10);  // SweepStage1

// Class790's checked cast, which works as it will, for the copies that call it.
GUEST_CHECKED_CAST(0x820E6700, ::corvale::guest::AddressOf(::corvale::guest::render::routine::Class790GetType));  // Class790

// Constructors of CoreAux companions whose tables are not known: they build
// nothing and answer 0.
GUEST_NOT_TRANSLATED(0x820E84A0);  // Class11::Class11
GUEST_NOT_TRANSLATED(0x820E85E0);  // Class39::Class39
GUEST_NOT_TRANSLATED(0x820E87C0);  // Class784::Class784
GUEST_NOT_TRANSLATED(0x820E8860);  // Class793::Class793

// The world object registry's part of the state sync.
GUEST_NOT_TRANSLATED(0x820FD428);  // WriteNodePartState

// The queries of a Class556 object's shapes run no test until their shapes
// are translated: no hit is recorded.
GUEST_NOT_TRANSLATED(0x820E57F8);  // SphereQueryClass556
GUEST_NOT_TRANSLATED(0x820E5BB0);  // BoxQueryClass556

// The list member release that the effect definitions' buffer sets reach:
// the list stays in place (a leak, never a double free) until the registry's
// lists are translated.
GUEST_NOT_TRANSLATED(0x820E5098);  // ReleaseListMember

// A record's values to the trace hook, which keeps nothing.
GUEST_NO_EFFECT(0x820E6D20);  // TraceRecord

// The render layers' work and the pass texture stages: a layer submits
// nothing (answer 0) and a pass binds no stage until the registry's
// render records are translated.
GUEST_NOT_TRANSLATED(0x820E9058);  // BindPassTextures (stage record, context, view, A, B, stage data)
GUEST_NOT_TRANSLATED(0x820EB9B0);  // RenderLayer::Submit
// The sized-load step of a 14-byte-element array: nothing read yet.
GUEST_NOT_TRANSLATED(0x820E7020);  // ElementArray14::LoadSized (sub-record, chunk reader)
// The pose of a slotted node from its body set's bodies.
GUEST_NOT_TRANSLATED(0x820FDA78);  // SlottedNode::PoseFromBodies (node, resource)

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
