#pragma once

// Destructor bodies, deleting destructors and the text virtual of two small
// classes, over their title tables: Class135 (+24 a counted 16-bit text, +28
// a counted array) and Class217 (owned pointers +28 and +40); and the two
// descriptor words of Class221 (the timed element, whose destructor body is
// DestroyTimedElementBody).
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/ref_records.h"

namespace corvale::guest::script::elements {

void DestroyClass135(Guest& g, u32 object, u32 vtable);
void Class135TextInto(Guest& g, u32 object, u32 out, u32 default_text);
u32 FreeWhenFlagged(Guest& g, u32 object, u32 flags);

template <u32 Vtable>
void Class135Destroy(Guest& g, u32 object) {
  DestroyClass135(g, object, Vtable);
}
// (object, out): the text at +24, or the title's default wide text, as at
// most 79 bytes and a terminator.
template <u32 DefaultWideText>
void Class135GetText(Guest& g, u32 object, u32 out) {
  Class135TextInto(g, object, out, DefaultWideText);
}
// The two-owned-member destructor body, then the memory for flag bit 0.
template <u32 Vtable>
u32 Class217DeletingDestructor(Guest& g, u32 object, u32 flags) {
  TwoOwnedMemberDestroyBody<Vtable>(g, object);
  return FreeWhenFlagged(g, object, flags);
}
// Class221's accessors: the words +20 and +24 of its descriptor (0 without
// one).
inline u32 Class221GetExtraWordA(Guest& g) { return guest::classes::TypeWord<AddressOf(::corvale::guest::script::elements::routine::Class221GetType), guest::classes::kTypeWordA>(g); }
inline u32 Class221GetExtraWordB(Guest& g) { return guest::classes::TypeWord<AddressOf(::corvale::guest::script::elements::routine::Class221GetType), guest::classes::kTypeWordB>(g); }

}  // namespace corvale::guest::script::elements
