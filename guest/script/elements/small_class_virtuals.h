#pragma once

// Virtuals of small registered classes that are reached only through their
// title tables: the copies of Class123, Class325, Class162 and Class233
// (each through its class's checked cast), the slot-0 type thunks of
// Class233, Class179 and Class132, Class494's describe text, the run virtual
// that runs a unary node's child as a Class8 element, and the sized pass of a
// node whose only member is a pair array at +8.
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

// Copy virtuals (this, source) -> this. The classes' casts have no address:
// each copy casts through the kit's checked cast over the class's getter. A
// source the cast refuses (0 or of another class) copies nothing (logged).
u32 Class123CopyFrom(Guest& g, u32 object, u32 source);  // name block and flags merged, +88
u32 Class325CopyFrom(Guest& g, u32 object, u32 source);  // +8..+47, +48, byte +52; flags untouched
u32 Class162CopyFrom(Guest& g, u32 object, u32 source);  // words +8 to +24
u32 Class233CopyFrom(Guest& g, u32 object, u32 source);  // word +8, owned pointers +12 and +16

// Slot 0 of the tables: the class's descriptor.
inline constexpr auto Class233GetTypeThunk = &guest::classes::TypeVirtual<0x821A59D8>;
inline constexpr auto Class179GetTypeThunk = &guest::classes::TypeVirtual<AddressOf(guest::script::routine::Class179GetType)>;
inline constexpr auto Class132GetTypeThunk = &guest::classes::TypeVirtual<AddressOf(guest::script::routine::Class132GetType)>;

// (this, argument) -> the answer of the child at +8 run as a Class8 element.
u32 ExecuteChildAsClass8(Guest& g, u32 object, u32 argument);

// Sized pass (this, stream handle) of a node with a pair array at +8: one
// empty base level, then the pairs to the trace hook. Reads nothing.
void PairArrayNodeLoadSized(Guest& g, u32 object, u32 stream);

// The title's texts of Class494's describe text.
struct Class494Texts {
  u32 label = 0;        // starts the text
  u32 format = 0;       // a format with one text argument
  u32 label_arg = 0;    // its argument
  u32 none = 0;         // in place of a missing or borrowed child
  u32 param_open = 0;   // around the reference, mode 1 only
  u32 param_close = 0;
  RefDescriptorTexts reference;  // the texts of the reference's own describe
};

void DescribeClass494(Guest& g, u32 object, u32 out, const Class494Texts& texts);

// Class494::Describe (this, out), slot 14.
template <const Class494Texts& T>
void Class494Describe(Guest& g, u32 object, u32 out) {
  DescribeClass494(g, object, out, T);
}

// Class245's type getter (no guest address: it registers under ScriptOp and
// caches); the start-up registration rows call it.
u32 Class245GetType(Guest& g);
// Class245's creator (heap, owner) -> the 12-byte op or 0; it has no guest
// address, so the getter registers none (kClass245Creator).
u32 Class245Create(Guest& g, u32 heap, u32 owner);

}  // namespace corvale::guest::script::elements
