// Indexed value setters, Class201's assignment and the Class7ABC85D2 bodies.
#include "guest/script/classes/class_bodies.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/script/elements/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::classes {

namespace {

// Changes single array entries, and assigns, copies and tears down whole objects through fixed
// byte offsets in guest memory. Both setters find their entry through one shared bounds check,
// store only a differing value and then propagate flags to the object's children. Assignment and
// copy move plain words as they are and hand arrays, lists and pointers to routines of their own.
constexpr u32 kIndexedFloats = 324;
constexpr u32 kIndexedWords = 332;

// The entry's address, or 0 when the index lies outside the array.
u32 EntryAt(Guest& g, u32 object, u32 member, s32 index) {
  const u32 array = g.Read<u32>(object + member);
  // Address 0 doubles as "no entry", which both setters test. With four entries, index 3 gives
  // array + 12, while index 4 or -1 gives 0.
  if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, array)) return 0;
  return array + 4 * static_cast<u32>(index);
}

constexpr u32 kFlagBits = 3;
constexpr u32 kFlags = 8, kHandle = 12, kWord = 16, kOwnedArray = 20, kOwnedPointer = 28;

constexpr u32 kPointerArray = 96, kTrackedElement = 112, kFloatLists = 432, kRawListA = 436, kRawListB = 440;

}  // namespace

u32 SetIndexedFloat(Guest& g, u32 object, s32 index, double value) {
  const u32 at = EntryAt(g, object, kIndexedFloats, index);
  // The stored float is widened and compared in double precision, before any rounding of the
  // argument. A repeated 0.5 therefore returns 0, but a repeated double 0.1 differs from its
  // stored rounding and returns 1 each time.
  if (at == 0 || static_cast<double>(g.Read<float>(at)) == value) return 0;
  g.Write<float>(at, static_cast<float>(value));
  g.Call(guest::script::elements::routine::PropagateFlagsToChildren, object);
  return 1;
}

u32 SetIndexedWord(Guest& g, u32 object, s32 index, u32 value) {
  const u32 at = EntryAt(g, object, kIndexedWords, index);
  if (at == 0 || g.Read<u32>(at) == value) return 0;
  g.Write<u32>(at, value);
  g.Call(guest::script::elements::routine::PropagateFlagsToChildren, object);
  return 1;
}
GUEST_FUNCTION(0x8221BE98, SetIndexedWord);

void Class201Assign(Guest& g, u32 destination, u32 source) {
  // Destination flags 0xD with source flags 0x2 become 0xE: the upper bits 0xC stay and the low
  // two are replaced.
  g.Write<u32>(destination + kFlags, (g.Read<u32>(destination + kFlags) & ~kFlagBits) | (g.Read<u32>(source + kFlags) & kFlagBits));
  const u32 handle = g.Read<u32>(source + kHandle);
  g.Write<u32>(destination + kHandle, handle);
  g.Write<u32>(destination + kWord, g.Read<u32>(source + kWord));
  g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination + kOwnedArray),
         Ptr<core::OwnedPtrArray>(source + kOwnedArray));
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + kOwnedPointer, source + kOwnedPointer);
  // The lookups below come after the member copies, so the destination is searched with its new
  // contents. A handle that resolves to nothing stays as copied.
  const u32 named = core::ResolveHandle(g, handle);
  if (named == 0) return;
  const u32 type = g.Call(guest::script::routine::Class182GetType);
  if (named != g.Call(guest::core::routine::FindFirstOfType, source, type)) return;
  const u32 own = g.Call(guest::core::routine::FindFirstOfType, destination, type);
  g.Write<u32>(destination + kHandle, own != 0 ? g.At<core::ManagedObject>(own).handle.value() : 0u);
}

void Class7ABC85D2Destroy(Guest& g, u32 object) {
  // The class's own table goes in first, so virtual calls during the teardown resolve at this
  // class's level.
  g.Write<u32>(object, guest::script::title::kClass7ABC85D2Vtable);
  // Members go from the highest offset down, 440 to 96, and the base comes last because they lie
  // inside its object.
  for (const u32 list : {kRawListB, kRawListA, kFloatLists}) g.Call(guest::effects::routine::ReleasePointerArray, object + list);
  g.Call(guest::script::elements::routine::TrackedElementDestroy, object + kTrackedElement);
  g.Call(guest::core::routine::FreeCountedArray, object + kPointerArray);
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}

// Onto itself nothing is copied (the array and list copies would free what
// they copy from).
u32 Class7ABC85D2CopyFrom(Guest& g, u32 object, u32 source) {
  if (object == source) return object;
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(object), Ptr<core::ManagedObject>(source));
  for (const u32 word : {88u, 92u}) g.Write<u32>(object + word, g.Read<u32>(source + word));
  g.Call(guest::script::routine::PointerArrayAssign, object + kPointerArray, source + kPointerArray);
  // The embedded element's copy: its element-tree part and its four floats.
  g.Call(guest::script::elements::routine::ClassC3E82354Assign, object + kTrackedElement, source + kTrackedElement);
  lists::FloatArrayListAssign(g, object + kFloatLists, source + kFloatLists);
  g.Call(guest::script::routine::OwnedArrayAssign, object + kRawListA, source + kRawListA);
  g.Call(guest::script::routine::OwnedArrayAssign, object + kRawListB, source + kRawListB);
  // The upper bound is included: five words, at +444, +448, +452, +456 and +460.
  for (u32 word = 444; word <= 460; word += 4) g.Write<u32>(object + word, g.Read<u32>(source + word));
  return object;
}
GUEST_FUNCTION(0x8222F1B8, Class7ABC85D2CopyFrom);

}  // namespace corvale::guest::script::classes
