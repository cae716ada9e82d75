// Class757: a managed object that owns a private memory pool, made inside
// the object's own heap, from which its members are allocated; its
// constructor and deleting destructor.
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/objects.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {

constexpr u32 kNameBlock = 8;
constexpr u32 kNameLength = 44;  // u16 in the name block; 0 = no name
constexpr u32 kState = 92;
constexpr u32 kMembers = 96;
constexpr u32 kOwnedArray = 100;
constexpr u32 kSelf = 104;
constexpr u32 kPool = 108;

constexpr u32 kPoolSize = 624;
constexpr u32 kRegionSizeOffset = 268;     // in the configuration record
constexpr u32 kPoolOwner = 44;
constexpr u32 kPoolAllocator = 40;
constexpr u32 kMemberSize = 16;

}  // namespace

// (object, creation source) -> object.
u32 ConstructClass757(Guest& g, u32 object, u32 source) {
  g.Call(guest::effects::routine::SessionBaseConstruct, object, source);
  g.Write<u32>(object, guest::input::title::kClass757Vtable);
  g.Write<u32>(object + kOwnedArray, 0);
  g.Write<u32>(object + kSelf, object);

  // Named after the creation source's nearest named ancestor, unless named.
  const u32 named = g.Call(guest::core::routine::FindScopeInOwnerChain, source);
  if (named != 0 && g.Read<u16>(object + kNameLength) == 0) {
    g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + kNameBlock, named + kNameBlock);
  }

  // The pool is made in the object's own heap, inside its arena scope.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  u32 pool = 0;
  {
    GuestFrame frame(g, sizeof(core::ScopeSuspendGuard));
    const u32 guard = frame.Locals();
    g.Call(guest::core::routine::ScopeSuspendGuardConstruct, Ptr<core::ScopeSuspendGuard>(guard), Ptr<core::Heap>(heap));
    const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
    pool = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, kPoolSize, 0u, 0u, 0xFFFFFFFFu);
    if (pool != 0) {
      const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
      g.Call(guest::objects::routine::MemoryPoolConstruct, Ptr<objects::MemoryPool>(pool), 0x82006954u /* region description */,
             g.Read<u32>(settings + kRegionSizeOffset), 0u);
    }
    g.Write<u32>(object + kPool, pool);
    g.Call(guest::core::routine::ScopeSuspendGuardDestroy, Ptr<core::ScopeSuspendGuard>(guard));
  }
  if (pool == 0) {
    // The title would go on to store into and allocate through a pool at
    // address 0: the object is left without members instead.
    GUEST_LOG_ONCE(kWarning, "corvale: Class757 {:08X} got no memory pool; it has no members", object);
    g.Write<u32>(object + kState, 0);
    return object;
  }
  g.Write<u32>(pool + kPoolOwner, object);

  // The first member, from the pool; a failed allocation appends 0.
  const u32 allocator = g.Read<u32>(pool + kPoolAllocator);
  const u32 member = g.CallVirtual<u32>(allocator, classes::kArenaAllocSlot, kMemberSize, 4u, 0u, 0u);
  if (member != 0) g.Call(guest::render::routine::Class630Construct, member, object, u8{0});
  const u32 count = CountedArrayCount(g, g.Read<u32>(object + kMembers));
  g.Call(guest::core::routine::PointerArraySetCountB, object + kMembers, count + 1, member);

  g.Write<u32>(object + kState, 0);
  return object;
}
GUEST_FUNCTION(0x8212EEA0, ConstructClass757);

// Slot 9: the destructor body (which tears the pool down), then the block
// freed on flag bit 0.
GUEST_DELETING_DESTRUCTOR(0x8212EFF8, {.destructor = AddressOf(guest::input::routine::Class757Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

}  // namespace corvale::guest::effects
