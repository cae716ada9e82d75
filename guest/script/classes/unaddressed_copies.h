#pragma once

// Casts, assignments and copy virtuals of the script node and op classes
// that have no guest address of their own: named host functions registered
// nowhere (the title reaches them through its virtual tables). Bind one with
// GUEST_FUNCTION(address, Name) once its address is known.
#include "guest/kit/classes.h"

namespace corvale::guest::script::classes {

// Checked casts (object) -> object or 0 over the classes' getters; 0 for a
// null object without asking the getter.
inline constexpr auto Class102DynamicCast = &guest::classes::DynamicCast<0x82226028>;
inline constexpr auto Class164DynamicCast = &guest::classes::DynamicCast<0x822165F0>;
inline constexpr auto Class137DynamicCast = &guest::classes::DynamicCast<0x82204090>;
inline constexpr auto Class580DynamicCast = &guest::classes::DynamicCast<0x82205F30>;

// Class216: its getter registers by id (its cache word and texts are not
// known), under ScriptNodeB with its creator and flags 0; the cast asks it.
u32 Class216GetType(Guest& g);
u32 Class216DynamicCast(Guest& g, u32 object);

// Assignments (this, source of the class) -> this.
// Class225: the word +8, the 40 bytes from +12, the word +52, the byte +112.
u32 Class225Assign(Guest& g, u32 object, u32 source);
// Class307: the owned pointer +8, the element reference +12.
u32 Class307Assign(Guest& g, u32 object, u32 source);
// Class152: the word +8, the owned reference +12, the element references +32
// and +56.
u32 Class152Assign(Guest& g, u32 object, u32 source);

// Copy virtuals (this, source) -> this: the class's cast of the source, then
// its assignment. A source the cast refuses (0 or of another class) copies
// nothing and is logged once per cast.
u32 Class201CopyFrom(Guest& g, u32 object, u32 source);
u32 Class236CopyFrom(Guest& g, u32 object, u32 source);
u32 Class367CopyFrom(Guest& g, u32 object, u32 source);
u32 Class225CopyFrom(Guest& g, u32 object, u32 source);
u32 Class307CopyFrom(Guest& g, u32 object, u32 source);
u32 Class152CopyFrom(Guest& g, u32 object, u32 source);
u32 Class137CopyFrom(Guest& g, u32 object, u32 source);
u32 Class144CopyFrom(Guest& g, u32 object, u32 source);  // the RefRecordC at +8
u32 Class147CopyFrom(Guest& g, u32 object, u32 source);  // the RefRecordC at +8
u32 Class580CopyFrom(Guest& g, u32 object, u32 source);  // the float array at +8
// The owned reference +8, the element references +28 and +52.
u32 Class46AA2537CopyFrom(Guest& g, u32 object, u32 source);

}  // namespace corvale::guest::script::classes
