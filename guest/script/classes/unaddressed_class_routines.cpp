// Casts, assignments, copy virtuals and getters without a guest address of
// their own.
#include "guest/script/classes/registration_data.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/classes/title_data.h"

#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/classes/class_bodies.h"
#include "guest/script/managed/registered_class_methods.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {

namespace {

using guest::classes::CopyCall;
using guest::classes::CopyHost;
using guest::classes::CopyRow;
using guest::classes::CopyStep;
using guest::classes::CopyWord;

// Copies script objects member by member, and registers, casts and creates a few of their classes.
// Each copy virtual hands a constant row to a shared template; the row names the class's cast and
// the steps that move its members. A step copies raw words or bytes, calls a guest assign routine,
// or enters a host function, which for some classes runs a second list of steps. Class581 has the
// full set here: type row, cast, copy, constructor and creator, and these must agree on its
// 16-byte layout.
constexpr u32 kOwnedRefAssign = AddressOf(guest::script::routine::OwnedRefAssign);
constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
constexpr u32 kRefRecordCAssign = AddressOf(guest::script::routine::RefRecordCAssign);
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);

// The ten words from +12 end at +52, where the next step takes over, so +8 to +55 is copied
// without a gap. No step touches +56 to +111; after that only the byte at +112 follows.
constexpr CopyStep kClass225Members[] = {CopyWord(8), guest::classes::CopyWords(12, 10), CopyWord(52), guest::classes::CopyByte(112)};
// Both members go through an assign routine, not a raw word copy, so whatever upkeep that routine
// does for the old and the new value is kept.
constexpr CopyStep kClass307Members[] = {CopyCall(kOwnedPtrAssign, 8), CopyCall(kElementRefAssign, 12)};
// The two element references lie 24 bytes apart, at +32 and +56. The row of Class46AA2537 below
// has the same three calls four bytes lower, at +8, +28 and +52, and no leading word.
constexpr CopyStep kClass152Members[] = {CopyWord(8), CopyCall(kOwnedRefAssign, 12), CopyCall(kElementRefAssign, 32),
                                         CopyCall(kElementRefAssign, 56)};

// These adapters drop the object that the assign functions return, which gives the CopyHost steps
// a function without a result.
void AssignClass201(Guest& g, u32 object, u32 source) { Class201Assign(g, object, source); }
void AssignClass225(Guest& g, u32 object, u32 source) { Class225Assign(g, object, source); }
void AssignClass307(Guest& g, u32 object, u32 source) { Class307Assign(g, object, source); }
void AssignClass152(Guest& g, u32 object, u32 source) { Class152Assign(g, object, source); }
void AssignClass137(Guest& g, u32 object, u32 source) { managed::Class137Assign(g, object, source); }

// The classes' casts (guest addresses where they have one) and assignments:
// Class236's and Class367's are their op rows' typed copies.
constexpr CopyRow kClass201Copy{.cast = 0x82201A18, .steps = {CopyHost(AssignClass201)}};
// A CopyCall without an offset stands for an assignment of the whole object, while one with an
// offset, as in Class144's row, is aimed at the member there.
constexpr CopyRow kClass236Copy{.cast = 0x82201BF8, .steps = {CopyCall(0x821B5AC8)}};
constexpr CopyRow kClass367Copy{.cast = 0x82201C48, .steps = {CopyCall(0x821B5E48)}};
constexpr CopyRow kClass225Copy{.cast = 0x82201E28, .steps = {CopyHost(AssignClass225)}};
constexpr CopyRow kClass307Copy{.cast = 0x822020A0, .steps = {CopyHost(AssignClass307)}};
constexpr CopyRow kClass152Copy{.cast = 0x822025A0, .steps = {CopyHost(AssignClass152)}};
// A row names its cast in one of two ways: .cast holds a guest address, and .host_cast a host
// function for a class whose cast has no such address.
constexpr CopyRow kClass137Copy{.steps = {CopyHost(AssignClass137)}, .host_cast = Class137DynamicCast};
constexpr CopyRow kClass144Copy{.cast = 0x822021E0, .steps = {CopyCall(kRefRecordCAssign, 8)}};
// The single step equals Class144's, but the cast differs, so the two classes cannot share a row.
constexpr CopyRow kClass147Copy{.cast = 0x82202230, .steps = {CopyCall(kRefRecordCAssign, 8)}};
constexpr CopyRow kClass580Copy{.steps = {CopyCall(AddressOf(guest::input::routine::FloatArrayAssign), 8)},
                                .host_cast = Class580DynamicCast};
constexpr guest::classes::ByIdRow kClass581Type{.parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 581,
                                                .creator = title::kClass581Creator, .name = title::kClass581Name,
                                                .sort = title::kClass581Sort};
// Only the state at +8 and +12 is copied. The table at +0 and the owner at +4 are left out, so the
// target keeps its own owner.
constexpr CopyRow kClass581Copy{.steps = {CopyWord(8), guest::classes::CopyByte(12)}, .host_cast = Class581DynamicCast};
constexpr CopyRow kClass270Copy{.steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class270Assign))},
                                .host_cast = Class270DynamicCast};
constexpr CopyRow kClass263Copy{.steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class263Assign))},
                                .host_cast = Class263DynamicCast};
constexpr CopyRow kClass46AA2537Copy{.cast = 0x82202550,
                                     .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28),
                                               CopyCall(kElementRefAssign, 52)}};

}  // namespace

u32 Class216TypeVirtual(Guest& g) { return g.Call(guest::script::classes::routine::Class216GetType); }

u32 Class535GetType(Guest& g) {
  // The flag source's getter first, then the parent's (the companion order).
  const bool flagged = guest::classes::TypeFlag<0x82206210>(g) != 0;  // Class534
  // Each getter call has a statement of its own because C++ does not fix the order in which
  // arguments are evaluated; nested in the call below, the two could swap.
  const u32 parent = g.Call(guest::core::routine::CoreAuxGetType);
  // The parent goes in as the type its getter returned, and the flag source decides between 0x10
  // and 0 in the last argument.
  return g.Call(guest::core::routine::RegisterType, title::kClass535Name, 0u, 535u, parent, 0x822259D0u, 0u, 0u, flagged ? 0x10u : 0u);
}

u32 Class174GetType(Guest& g) {
  // Here the parent is given as the address of its getter, not as a type already fetched, unlike
  // in Class535GetType.
  return guest::classes::RegisterById(g, AddressOf(guest::script::routine::Class173GetType), 174, title::kClass174Creator, 0, 0, 0,
                                      title::kClass174Name, title::kClass174Sort);
}

// Runs the member steps in the order of the array and returns the target, as the two assignments
// below do. There is no null check here, so both addresses must be valid. Class225CopyFrom gets
// here through its row and AssignClass225.
u32 Class225Assign(Guest& g, u32 object, u32 source) {
  guest::classes::RunCopySteps(g, kClass225Members, object, source);
  return object;
}
u32 Class307Assign(Guest& g, u32 object, u32 source) {
  guest::classes::RunCopySteps(g, kClass307Members, object, source);
  return object;
}
u32 Class152Assign(Guest& g, u32 object, u32 source) {
  guest::classes::RunCopySteps(g, kClass152Members, object, source);
  return object;
}

u32 Class201CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass201Copy>(g, object, source); }
u32 Class236CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass236Copy>(g, object, source); }
u32 Class367CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass367Copy>(g, object, source); }
u32 Class225CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass225Copy>(g, object, source); }
u32 Class307CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass307Copy>(g, object, source); }
u32 Class152CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass152Copy>(g, object, source); }
u32 Class137CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass137Copy>(g, object, source); }
u32 Class144CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass144Copy>(g, object, source); }
u32 Class147CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass147Copy>(g, object, source); }
u32 Class580CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass580Copy>(g, object, source); }
u32 Class270CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass270Copy>(g, object, source); }
u32 Class263CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass263Copy>(g, object, source); }
u32 Class581GetType(Guest& g) { return guest::classes::GetTypeById<kClass581Type>(g); }

u32 Class581DynamicCast(Guest& g, u32 object) {
  // A null object yields 0 before the type is asked for, so this path registers nothing.
  if (object == 0) return 0;
  // Only the low byte of the answer counts as the truth value: 0x100 would mean no and 0x101 yes.
  // On a match the address comes back unchanged.
  return (g.Call(guest::core::routine::IsKindOf, object, Class581GetType(g)) & 0xFF) != 0 ? object : 0;
}

u32 Class581CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass581Copy>(g, object, source); }

// Class581 (16 bytes): the owner, its table, +8 zero and the byte +12 one.
void Class581Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, title::kClass581Vtable);
  g.Write<u32>(object + 8, 0);
  g.Write<u8>(object + 12, 1);
}

u32 Class581Create(Guest& g, u32 heap, u32 owner) {
  // The check comes before the allocation, so a refusal returns 0 with no heap memory taken.
  if (!guest::classes::MakesObjects(title::kClass581Vtable, "Class581")) return 0;
  const u32 object = guest::classes::AllocateInHeap(g, heap, 16, 4);
  // A failed allocation skips the constructor, which would otherwise write through address 0.
  // Callers therefore see 0 both for a refusal and for a full heap.
  if (object != 0) Class581Construct(g, object, owner);
  return object;
}

u32 Class46AA2537CopyFrom(Guest& g, u32 object, u32 source) {
  return guest::classes::CopyFrom<kClass46AA2537Copy>(g, object, source);
}

}  // namespace corvale::guest::script::classes
