#pragma once

// Casts, assignments, copy virtuals, getters and type virtuals of the
// script node and op classes that have no guest address of their own: named
// host functions registered nowhere (the title reaches them through its
// virtual tables). Bind one with GUEST_FUNCTION(address, Name) once its
// address is known.
#include "guest/kit/classes.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script::classes {

// Checked casts (object) -> object or 0 over the classes' getters; 0 for a
// null object without asking the getter.
inline constexpr auto Class102DynamicCast = &guest::classes::DynamicCast<0x82226028>;
inline constexpr auto Class164DynamicCast = &guest::classes::DynamicCast<AddressOf(guest::script::classes::routine::Class164GetType)>;
inline constexpr auto Class137DynamicCast = &guest::classes::DynamicCast<0x82204090>;
inline constexpr auto Class580DynamicCast = &guest::classes::DynamicCast<0x82205F30>;
inline constexpr auto Class263DynamicCast = &guest::classes::DynamicCast<AddressOf(guest::script::classes::routine::Class263GetType)>;
inline constexpr auto Class270DynamicCast = &guest::classes::DynamicCast<AddressOf(guest::script::classes::routine::Class270GetType)>;
inline constexpr auto Class285DynamicCast = &guest::classes::DynamicCast<0x822128B8>;
inline constexpr auto Class216DynamicCast = &guest::classes::DynamicCast<AddressOf(guest::script::classes::routine::Class216GetType)>;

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
// Two of Class261's subclasses, through their member copies.
u32 Class270CopyFrom(Guest& g, u32 object, u32 source);
u32 Class263CopyFrom(Guest& g, u32 object, u32 source);

// Class581 (16 bytes, under FamilyF13Base: +8 a word, +12 a flag byte): the
// getter registers the class by id (no cache word or texts are known) with
// creator 0; the cast over it; the copy-from virtual (the word +8 and the
// byte +12 of a source of the class, nothing from another); the constructor
// (object, owner) and the creator (heap, owner) -> object or 0, which makes
// nothing while Class581's table (title_data.h) is not known.
u32 Class581GetType(Guest& g);
u32 Class581DynamicCast(Guest& g, u32 object);
u32 Class581CopyFrom(Guest& g, u32 object, u32 source);
void Class581Construct(Guest& g, u32 object, u32 owner);
u32 Class581Create(Guest& g, u32 heap, u32 owner);

// Slot-0 type virtuals whose own addresses are not known: each continues in
// its class's getter with the registers as they are (RegistryType25/27/29
// are the typed-registry slot getters of codes 25, 27 and 29).
inline constexpr auto Class340TypeVirtual = &guest::classes::TypeVirtual<0x821EF4E0>;
inline constexpr auto Class372TypeVirtual = &guest::classes::TypeVirtual<0x821F0558>;
inline constexpr auto Class478TypeVirtual = &guest::classes::TypeVirtual<0x821F1BB0>;
inline constexpr auto Class516TypeVirtual = &guest::classes::TypeVirtual<0x821F1D40>;
inline constexpr auto Class518TypeVirtual = &guest::classes::TypeVirtual<0x821F5D30>;
inline constexpr auto ClassB85311E8TypeVirtual = &guest::classes::TypeVirtual<AddressOf(guest::script::classes::routine::ClassB85311E8GetType)>;
inline constexpr auto Class263TypeVirtual = &guest::classes::TypeVirtual<AddressOf(guest::script::classes::routine::Class263GetType)>;
inline constexpr auto Class341TypeVirtual = &guest::classes::TypeVirtual<0x821FC528>;
inline constexpr auto Class436TypeVirtual = &guest::classes::TypeVirtual<0x821FC7A8>;
inline constexpr auto Class536TypeVirtual = &guest::classes::TypeVirtual<0x821FE370>;
inline constexpr auto Class50C2D799TypeVirtual = &guest::classes::TypeVirtual<0x821FECD8>;
inline constexpr auto Class735TypeVirtual = &guest::classes::TypeVirtual<0x821FF150>;
inline constexpr auto ClassE180F55CTypeVirtual = &guest::classes::TypeVirtual<0x821FF280>;
inline constexpr auto Class152TypeVirtual = &guest::classes::TypeVirtual<0x821FF978>;
inline constexpr auto Class104TypeVirtual = &guest::classes::TypeVirtual<0x82202828>;
inline constexpr auto Class136TypeVirtual = &guest::classes::TypeVirtual<0x82202A38>;
inline constexpr auto Class238TypeVirtual = &guest::classes::TypeVirtual<0x82203848>;
inline constexpr auto Class137TypeVirtual = &guest::classes::TypeVirtual<0x82204090>;
inline constexpr auto RegistryType29TypeVirtual = &guest::classes::TypeVirtual<AddressOf(guest::script::classes::routine::GetTypeSlot29)>;
inline constexpr auto RegistryType27TypeVirtual = &guest::classes::TypeVirtual<AddressOf(guest::script::classes::routine::GetTypeSlot27)>;
inline constexpr auto Class533TypeVirtual = &guest::classes::TypeVirtual<0x82205948>;
inline constexpr auto Class580TypeVirtual = &guest::classes::TypeVirtual<0x82205F30>;
inline constexpr auto Class302TypeVirtual = &guest::classes::TypeVirtual<0x82206490>;
inline constexpr auto Class515TypeVirtual = &guest::classes::TypeVirtual<0x82206E18>;
inline constexpr auto Class715TypeVirtual = &guest::classes::TypeVirtual<0x822072F0>;
inline constexpr auto RegistryType25TypeVirtual = &guest::classes::TypeVirtual<AddressOf(guest::script::classes::routine::GetTypeSlot25)>;

// Getters and type virtuals whose guest addresses are not known; each
// registers its class by id on every call (RegisterType answers the record
// already registered under the id), with its texts 0.
// Class535, the companion of Class534: under CoreAux with its creator, flags
// 16 when bit 0 of Class534's flags is set, else 0.
u32 Class535GetType(Guest& g);
// Class174: under Class173, flags 0; its creator's address is not known, so
// it registers none.
u32 Class174GetType(Guest& g);
// Slot 0 of ClassA344's table (the class registered under id 0xA344, 41796)
// and of Class216's.
inline constexpr auto ClassA344TypeVirtual = &guest::classes::TypeVirtual<0x821FC648>;
u32 Class216TypeVirtual(Guest& g);

}  // namespace corvale::guest::script::classes
