// Class102, the object a world slot holds: its construction (the Class179
// base, two member slots, the world heaps named in the heap that holds it,
// its manager table) and its deleting destructor.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/guest.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/script/flow/world_objects.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;

constexpr u32 kMemberSlots[] = {160, 188};
// The slots' name words: the title's texts for these two slots have no
// known address, so the words stay 0 (nothing of this class reads them).
constexpr u32 kUnnamedSlot = 0;

}  // namespace

// (memory, owner) -> the object. The creator passes no further word that
// the constructor reads. With the heap that holds the object, the current
// world's two heaps are entered in that heap's id table under their fixed
// ids, as the Class101 constructor does; without a current world (its
// tables would be read at 0 + 5004 and 0 + 4380) or without a holding heap
// that step is skipped.
u32 Class102Construct(Guest& g, u32 object, u32 owner) {
  g.Call(sr::Class179Construct, object, owner);
  g.Write<u32>(object, guest::script::title::kClass102Vtable);
  for (const u32 at : kMemberSlots) managed::ConstructListHolder28(g, object + at, object, kUnnamedSlot);
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a Class102 at {:08X} is built without a current world; its heap ids are not entered", object);
  } else if (const u32 holding = g.Call(cr::FindHeapForPointer, object); holding != 0) {
    GuestFrame frame(g, 16);
    const u32 ids = frame.Locals();
    g.Write<u64>(ids, kManagerEntryId);
    g.Write<u64>(ids + 8, kSecondManagerEntryId);
    g.Call(cr::SetTableEntryById, Ptr<core::Heap>(holding), ids, world + kWorldSecondHeap);
    g.Call(cr::SetTableEntryById, Ptr<core::Heap>(holding), ids + 8, world + kWorldFirstHeap);
  }
  g.Call(cr::CreateManagers, object, u8{1}, u8{0});
  return object;
}
GUEST_FUNCTION(0x8221E3D8, Class102Construct);

// Slot 9: the destructor body (the world slots that hold it left, its
// children, its two member slots and the Class179 base), then the memory
// when bit 0 of the flags is set.
GUEST_DELETING_DESTRUCTOR(0x8221E4D8, {.destructor = AddressOf(sr::Class102DestroyMembers),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

}  // namespace corvale::guest::script::flow
