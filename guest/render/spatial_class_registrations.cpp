// Class registrations and object virtuals of the spatial-node range: five
// getters, Class641's creator, a type thunk, a plain managed object's deleting
// destructor, two sized Loads and the owner-chain name.
#include "guest/render/render_classes.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// ---------------------------------------------------------------------------
// Getters.

GUEST_TYPE_GETTER(0x820B6688, {.cache = 0x824BAA28, .parent = 0x820B3DB8, .id = 634, .name = 0x820037F4,
                               .sort = 0x820037E8});  // Class634, under Class10
GUEST_TYPE_GETTER(0x820B6760, {.cache = 0x824B96C4, .parent = 0x820B3DB8, .id = 641, .creator = 0x820B66F8,
                               .name = 0x82003814, .sort = 0x82003800});  // Class641, under Class10
GUEST_TYPE_GETTER(0x820B77A0, {.cache = 0x8244DFB0, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 76,
                               .flags = 5, .name = 0x820038CC, .sort = 0x820038BC, .word_a = 0x820038C4,
                               .word_b = 0x820038B8});  // Class76
GUEST_TYPE_GETTER(0x820B7A48, {.cache = 0x82451D84, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 72,
                               .creator = 0x820B79A8, .name = 0x82003944, .sort = 0x82003924});  // Class72
GUEST_TYPE_GETTER(0x820BA338, {.cache = 0x824523BC, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 196,
                               .creator = AddressOf(guest::render::routine::Class196Create), .name = 0x82003994, .sort = 0x8200398C});  // Class196

GUEST_CREATOR(0x820B66F8, {.size = 112, .alignment = 4, .constructor = AddressOf(guest::objects::routine::SizedSurfaceRecordConstruct)});  // Class641

GUEST_TYPE_VIRTUAL(0x820B7518, AddressOf(guest::objects::routine::Class762GetType));  // Class762

// A managed object that adds nothing needing teardown (slot 9).
GUEST_BODY_DESTRUCTOR(0x820B78D8, {.vtable = 0x82001D48, .bodies = {AddressOf(guest::core::routine::ManagedObjectDestroy)}});

// ---------------------------------------------------------------------------
// Sized Loads: they read no data.

// The owned-pointer array holder: two empty base levels, every element's own
// sized form, the byte at +96 to the trace hook. The block is opened with the
// version of the class's versioned Load (5); the description names none.
constexpr LoadField kObjectArrayHolderFields[] = {{.offset = 88, .kind = FieldKind::kObjectArray},
                                                  {.offset = 96, .kind = FieldKind::kRaw1}};
constexpr LoadTableRow kObjectArrayHolder{.version = 5, .first = 5, .last = 5,
                                          .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                          .fields = kObjectArrayHolderFields};
GUEST_SIZED_LOAD(0x820B7010, kObjectArrayHolder);
QEL_GUEST_REFERENCE(0x820B7010, kRoutine, AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "base sized Load");

namespace {

// The object embedded at +88 runs its own sized form (slot 4).
void EmbeddedObjectSized(Guest& g, u32 object, u32 handle, u32) {
  g.CallVirtual(object + 88, 4, handle);
}

}  // namespace

constexpr LoadTableRow kMemberHolder{.base_sized = AddressOf(guest::objects::routine::LoadSizedSkipTwo),
                                     .after_sized = &EmbeddedObjectSized};
GUEST_SIZED_LOAD(0x820B7270, kMemberHolder);
QEL_GUEST_REFERENCE(0x820B7270, kRoutine, AddressOf(guest::objects::routine::LoadSizedSkipTwo), "base sized Load");

// ---------------------------------------------------------------------------
// WriteOwnerChainName (object, buffer), slot 7: the owner's own name when it
// writes one, else the name of the nearest CoreObject owner, else the second
// text of the object's class.
//
// Each owner runs its own slot 7, which for these classes is this routine
// again: an owner cycle would recurse for ever. The nesting is counted with
// the member walks' per-thread counter; past its cap the owner is not asked
// (logged once) and the fallbacks below answer. The search for the CoreObject
// owner takes at most one step per handle slot, as the owner-chain walks of
// the core do, so a cycle ends there too.

namespace {

u32 FirstCoreObjectOwner(Guest& g, u32 object) {
  const u32 type = g.Call(guest::core::routine::CoreObjectGetType);
  u32 owner = g.Read<u32>(object + 4);
  for (u32 steps = 0; owner != 0 && steps < core::kHandleSlots; ++steps, owner = g.Read<u32>(owner + 4)) {
    if ((g.Call(guest::core::routine::IsKindOf, owner, type) & 0xFF) != 0) return owner;
  }
  return 0;
}

}  // namespace

void WriteOwnerChainName(Guest& g, u32 object, u32 buffer) {
  const u32 owner = g.Read<u32>(object + 4);
  if (owner != 0) {
    members::VisitNesting& nesting = members::CurrentVisitNesting();
    if (nesting.depth < members::kVisitNestingCap) {
      ++nesting.depth;
      g.CallVirtual(owner, 7, buffer);
      if (--nesting.depth == 0) nesting.logged = false;
      if (g.Read<u8>(buffer) != 0) return;
    } else {
      GUEST_LOG_ONCE(kWarning, "corvale: owner chain of {:08X} nests past {} owners; its names are not asked", object,
                     members::kVisitNestingCap);
    }
    if (const u32 named = FirstCoreObjectOwner(g, object); named != 0) {
      g.Call(guest::core::routine::StrCpy, buffer, named + 8);
      return;
    }
  }
  const u32 type = g.CallVirtual<u32>(object, 0);
  if (type == 0) {
    g.Write<u8>(buffer, 0);
    return;
  }
  g.Call(guest::core::routine::StrCpy, buffer, g.Read<u32>(type + offsetof(core::TypeDescriptor, sort_text)));
}
GUEST_FUNCTION(0x820B9310, WriteOwnerChainName);

}  // namespace corvale::guest::render

