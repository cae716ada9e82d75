#pragma once

// Class103, the bound node holder (104 bytes): the managed-object base, +88
// the target's handle, +92 the node the target made, +96 the node's scalar
// limit, +100 the enabled flag.
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

// Slot 0: the class's descriptor.
inline constexpr auto Class103GetTypeThunk = &guest::classes::TypeVirtual<AddressOf(guest::script::routine::Class103GetType)>;
// The descriptor's second extra word (+24).
u32 Class103GetExtraWordB(Guest& g);

// Sized pass (this, stream handle): the base levels, the target handle, the
// node's own sized pass, the limit to the trace hook.
void Class103LoadSized(Guest& g, u32 object, u32 stream);
// Versioned Load (this, stream handle, context) -> 1, or 0 with the stream
// at the chunk's end for a version other than 9..11 or a refused base
// level: the target, the node reference (refreshed with flag mode 0 and
// loaded when the target lives), the limit; version 9 then drops two words
// and a bool, version 10 a bool; then slot 6 (context, 0).
u32 Class103Load(Guest& g, u32 object, u32 stream, u32 context);

// (out, object, key, value): {object's handle, word +36 of its first keyed
// element (+100) with key {+8, +12} and value +24}, or {handle, 0}.
void FindKeyedElementRef(Guest& g, u32 out, u32 object, u32 key, u32 value);

// Bind (this, context): the node's matrix kept (the default one for a new
// node); a node made by the live target only re-applies flag mode 1, else
// the target remakes (or the slot drops) it; the node's scalar is the
// smaller of +96 and the ceiling constant (the ceiling when unordered),
// flags 0xE0 set, attached to its owner and, for a Class29 node, its member
// pair looked up under the nearest Class179 owner; with a live target the
// target's name and slot 13; with +100 set the node is enabled.
// `Ceiling` is the title's constant that caps the limit.
void Class103BindWithCeiling(Guest& g, u32 object, u32 context, u32 ceiling);
template <u32 Ceiling>
void Class103Bind(Guest& g, u32 object, u32 context) {
  Class103BindWithCeiling(g, object, context, Ceiling);
}

}  // namespace corvale::guest::script::flow
