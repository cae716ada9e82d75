// Copies of counted arrays: pointer arrays (shared words, never cloned
// objects), arrays of 24- and 56-byte records, and the resizing of lists of
// pointer arrays and of float arrays.
#include "guest/script/pointer_array.h"

#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

// Equal counts copy in place (the block and its count word's flag bits
// stay); else the destination is freed and gets a new array of the source's
// count with a plain count word, or stays empty when there is no room.
template <u32 ElementSize>
u32 AssignRecords(Guest& g, u32 destination, u32 source) {
  if (CountedArrayCount(g, g.Read<u32>(destination)) != CountedArrayCount(g, g.Read<u32>(source))) {
    g.Call(guest::core::routine::FreeCountedArray, destination);
  }
  classes::AssignCountedArray(g, destination, source, ElementSize);
  return destination;
}

// (list member, wanted count, default element) -> 1 when the list has the
// count afterwards, 0 when the new list could not be made (the old one kept).
template <class ElementAssign>
u32 AssignResized(Guest& g, const ElementAssign& assign, u32 list, s32 count, u32 fallback) {
  const u32 old = g.Read<u32>(list);
  const u32 old_count = CountedArrayCount(g, old);
  if (static_cast<u32>(count) == old_count) return 1;
  const u32 fresh = g.Call(routine::NewPointerArray, list, count);
  if (fresh == 0 && count > 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a list of {} arrays at {:08X}; the old list is kept", count, list);
    return 0;
  }
  if (fresh != 0) {
    for (u32 i = 0; i < static_cast<u32>(count); ++i) {
      g.Write<u32>(fresh + 4 * i, 0);
      g.Call(assign, fresh + 4 * i, i < old_count ? old + 4 * i : fallback);
    }
  }
  g.Call(guest::effects::routine::ReleasePointerArray, list);
  g.Write<u32>(list, fresh);
  return 1;
}

}  // namespace

void PointerArrayAssign(Guest& g, u32 destination, u32 source) { AssignRecords<4>(g, destination, source); }
GUEST_FUNCTION(0x822274F0, PointerArrayAssign);

u32 Array24Assign(Guest& g, u32 destination, u32 source) { return AssignRecords<24>(g, destination, source); }
GUEST_FUNCTION(0x82227628, Array24Assign);

u32 Array56Assign(Guest& g, u32 destination, u32 source) { return AssignRecords<56>(g, destination, source); }
GUEST_FUNCTION(0x82227758, Array56Assign);

u32 PointerArrayAssignResized(Guest& g, u32 list, s32 count, u32 fallback) {
  return AssignResized(g, routine::PointerArrayAssign, list, count, fallback);
}
GUEST_FUNCTION(0x82224AA0, PointerArrayAssignResized);

u32 FloatArrayAssignResized(Guest& g, u32 list, s32 count, u32 fallback) {
  return AssignResized(g, guest::input::routine::FloatArrayAssign, list, count, fallback);
}
GUEST_FUNCTION(0x822249D0, FloatArrayAssignResized);

}  // namespace corvale::guest::script
