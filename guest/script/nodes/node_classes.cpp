// The node classes' boilerplate rows. The getters and casts whose address
// is known are bound there; creators, the typed-holder constructors, slot-0
// virtuals, the other casts, copy virtuals, deleting destructors and
// type-flag queries have none and are host functions. A getter whose
// creator has no address registers the creator's datum, which stands at 0
// (its folder's registration_data.h): the object loader cannot make such a
// class by id until the creator is bound.
#include "guest/script/nodes/nodes.h"

#include <array>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/registration_data.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script::nodes {

namespace {

namespace cls = ::corvale::guest::classes;
namespace mem = ::corvale::guest::members;

// This holds the guest address of ScriptNode's type getter, not a type record. A row stores it as
// .parent, so the parent's record is reached through its getter and need not exist when these
// constants are built.
constexpr u32 kScriptNode = AddressOf(guest::script::routine::ScriptNodeGetType);
// ScriptNodeB is a second parent for the rows below. A class registered under the wrong one of the
// two gets a wrong place in the type tree, and the IsKindOf casts further down depend on that
// place.
constexpr u32 kScriptNodeB = AddressOf(guest::script::routine::ScriptNodeBGetType);

}  // namespace

// ===========================================================================
// Type getters.

GUEST_TYPE_GETTER(0x821BC978, {.cache = 0x824FE3D0, .parent = kScriptNode, .id = 111, .flags = 2,
                               .creator = title::kClass111Creator, .name = 0x8200F544, .sort = 0x8200F538});
// The address bound here is written again as a literal in the Class477 cast among the checked
// casts (0x821BCB80). The other getters of this group that have a cast there repeat their
// addresses in the same way, so a changed address must be changed in both places.
GUEST_TYPE_GETTER(0x821BCB80, {.cache = 0x824FA7EC, .parent = kScriptNode, .id = 477, .creator = title::kClass477Creator,
                               .name = 0x8200F564, .sort = 0x8200F554});
GUEST_TYPE_GETTER(0x821BCF08, {.cache = 0x824FA7F4, .parent = kScriptNode, .id = 158, .creator = title::kClass158Creator,
                               .name = 0x8200F59C, .sort = 0x8200A498});
GUEST_TYPE_GETTER(0x821BE0A0, {.cache = 0x824FA7F8, .parent = kScriptNode, .id = 453, .creator = title::kClass453Creator,
                               .name = 0x8200F79C, .sort = 0x8200F788});
GUEST_TYPE_GETTER(0x821BE198, {.cache = 0x824FE318, .parent = kScriptNode, .id = 390, .creator = title::kClass390Creator,
                               .name = 0x8200F7C4, .sort = 0x8200F7B4});
GUEST_TYPE_GETTER(0x821BE2C8, {.cache = 0x824FA7FC, .parent = kScriptNode, .id = 500, .creator = title::kClass500Creator,
                               .name = 0x8200F7E8, .sort = 0x8200F7D8});
GUEST_TYPE_GETTER(0x821BE410, {.cache = 0x824FA6F4, .parent = kScriptNode, .id = 292, .creator = title::kClass292Creator,
                               .name = 0x8200F814, .sort = 0x8200F7FC});
GUEST_TYPE_GETTER(0x821BE970, {.cache = 0x824FDA48, .parent = kScriptNode, .id = 295, .creator = title::kClass295Creator,
                               .name = 0x8200F84C, .sort = 0x8200F830});
GUEST_TYPE_GETTER(0x821BEAE8, {.cache = 0x824FA6D0, .parent = kScriptNode, .id = 458, .creator = title::kClass458Creator,
                               .name = 0x8200F878, .sort = 0x8200F868});
GUEST_TYPE_GETTER(0x821BEDB8, {.cache = 0x824FE698, .parent = kScriptNode, .id = 330, .creator = title::kClass330Creator,
                               .name = 0x8200F89C, .sort = 0x8200F88C});
GUEST_TYPE_GETTER(0x821BEEA0, {.cache = 0x824FE2E8, .parent = kScriptNode, .id = 321, .creator = title::kClass321Creator,
                               .name = 0x8200F8C0, .sort = 0x8200F8B0});
GUEST_TYPE_GETTER(0x821BF780, {.cache = 0x824FE754, .parent = kScriptNode, .id = 282, .creator = title::kClass282Creator,
                               .name = 0x8200F9E8, .sort = 0x8200F9D8});
GUEST_TYPE_GETTER(0x821BF878, {.cache = 0x824FE6F4, .parent = kScriptNode, .id = 438, .creator = title::kClass438Creator,
                               .name = 0x8200FA0C, .sort = 0x8200F9FC});
// Class232 registers under ScriptNodeB, as Class157 does at the end of this group. The other
// getters bound by address here have ScriptNode as parent.
GUEST_TYPE_GETTER(0x821BFBD0, {.cache = 0x824FE720, .parent = kScriptNodeB, .id = 232, .creator = title::kClass232Creator,
                               .name = 0x8200FA34, .sort = 0x8200FA1C});
GUEST_TYPE_GETTER(0x821BFF98, {.cache = 0x824FE278, .parent = kScriptNode, .id = 492, .creator = title::kClass492Creator,
                               .name = 0x8200FA58, .sort = 0x8200FA48});
// Class111 and Class112 are the two rows in this file that give .flags, both with the value 2. The
// remaining rows leave the field at the row type's default.
GUEST_TYPE_GETTER(0x821C0620, {.cache = 0x824FA810, .parent = kScriptNode, .id = 112, .flags = 2,
                               .creator = title::kClass112Creator, .name = 0x8200FB60, .sort = 0x8200FB54});
GUEST_TYPE_GETTER(0x821C1DD8, {.cache = 0x824FA85C, .parent = kScriptNodeB, .id = 157, .creator = title::kClass157Creator,
                               .name = 0x82010210, .sort = 0x8200A6F8});

// The row is a named constant because GetType takes it as a template argument. It sits in an
// unnamed namespace, while the getter stays outside with external linkage for use from other
// sources. The row comes in through the variadic part because the preprocessor splits arguments at
// commas inside braces; a single named parameter would receive just the first field.
#define NODE_HOST_GETTER(name, ...)                                   \
  namespace {                                                         \
  constexpr cls::TypeRow k##name##Row = __VA_ARGS__;                  \
  }                                                                   \
  u32 name(Guest& g) { return cls::GetType<k##name##Row>(g); }

// These getters are called as C++ functions. For that reason their casts and slot-0 virtuals below
// take the function itself and not a guest address, although the type record is still cached in a
// guest word.
NODE_HOST_GETTER(Class159GetType, {.cache = 0x824FA788, .parent = kScriptNodeB, .id = 159,
                                   .creator = title::kClass159Creator, .name = 0x8200C55C, .sort = 0x8200C54C})
NODE_HOST_GETTER(Class202GetType, {.cache = 0x824FDA38, .parent = kScriptNodeB, .id = 202,
                                   .creator = title::kClass202Creator, .name = 0x8200C33C, .sort = 0x8200C314})
NODE_HOST_GETTER(Class279GetType, {.cache = 0x824FA764, .parent = kScriptNodeB, .id = 279,
                                   .creator = title::kClass279Creator, .name = 0x8200CD0C, .sort = 0x8200CD00})
NODE_HOST_GETTER(Class386GetType, {.cache = 0x824FA69C, .parent = kScriptNode, .id = 386, .creator = title::kClass386Creator,
                                   .name = 0x8200C640, .sort = 0x8200C628})
NODE_HOST_GETTER(Class400GetType, {.cache = 0x824FE6B4, .parent = kScriptNode, .id = 400, .creator = title::kClass400Creator,
                                   .name = 0x8200C9F8, .sort = 0x8200C9F0})
NODE_HOST_GETTER(Class484GetType, {.cache = 0x824FE2E4, .parent = kScriptNodeB, .id = 484,
                                   .creator = title::kClass484Creator, .name = 0x8200C80C, .sort = 0x8200C7FC})
NODE_HOST_GETTER(Class510GetType, {.cache = 0x824FE460, .parent = kScriptNodeB, .id = 510,
                                   .creator = title::kClass510Creator, .name = 0x8200C5E8, .sort = 0x8200C5E0})
NODE_HOST_GETTER(Class525GetType, {.cache = 0x824FE380, .parent = kScriptNode, .id = 525, .creator = title::kClass525Creator,
                                   .name = 0x8200C608, .sort = 0x8200C5F8})
NODE_HOST_GETTER(Class526GetType, {.cache = 0x824FE7C8, .parent = kScriptNode, .id = 526, .creator = title::kClass526Creator,
                                   .name = 0x8200CA38, .sort = 0x8200CA2C})
NODE_HOST_GETTER(ClassF454D2D2GetType, {.cache = 0x824FE750, .parent = kScriptNode, .id = 0xF454D2D2,
                                        .creator = title::kClassF454D2D2Creator, .name = 0x8200CE3C, .sort = 0x8200CE28})

// Class244's creator has no address yet: it registers the creator's datum.
NODE_HOST_GETTER(Class244GetType, {.cache = 0x824FE320, .parent = AddressOf(guest::script::routine::FamilyF12BaseGetType),
                                   .id = 244, .creator = title::kClass244Creator, .name = 0x8200C258, .sort = 0x8200C23C})

#undef NODE_HOST_GETTER

// The title data give no cache word for these classes: they register by id
// under the script node on every call (the registry answers the record
// already registered under the id), with their creators' and texts' data.
#define NODE_GETTER_BY_ID(getter, class_id, creator_datum, name_datum, sort_datum)                       \
  namespace {                                                                                            \
  constexpr cls::ByIdRow k##getter##Row{.parent = kScriptNode, .id = class_id, .creator = creator_datum, \
                                        .name = name_datum, .sort = sort_datum};                         \
  }                                                                                                      \
  u32 getter(Guest& g) { return cls::GetTypeById<k##getter##Row>(g); }

NODE_GETTER_BY_ID(Class207GetType, 207, title::kClass207Creator, title::kClass207Name, title::kClass207Sort)
NODE_GETTER_BY_ID(Class389GetType, 389, title::kClass389Creator, title::kClass389Name, title::kClass389Sort)
NODE_GETTER_BY_ID(Class414GetType, 414, title::kClass414Creator, title::kClass414Name, title::kClass414Sort)
NODE_GETTER_BY_ID(Class449GetType, 449, title::kClass449Creator, title::kClass449Name, title::kClass449Sort)
NODE_GETTER_BY_ID(Class496GetType, 496, title::kClass496Creator, title::kClass496Name, title::kClass496Sort)
NODE_GETTER_BY_ID(Class523GetType, 523, title::kClass523Creator, title::kClass523Name, title::kClass523Sort)

#undef NODE_GETTER_BY_ID

void RegisterNodeClasses(Guest& g) {
  // This table holds guest addresses, so each entry goes through CallAt. The two tables after it
  // hold C++ function pointers and are called directly. A new getter must go into the table that
  // matches how it is bound.
  for (const u32 getter : kNodeClassGetters) g.CallAt<u32>(getter);
  // The host getters have a guest cache word in their rows, as the getters bound by address do.
  for (const HostGetter getter : kHostNodeClassGetters) getter(g);
  // A second run of this loop asks the registry again for each class, because these getters keep
  // no cache word. It gets back the records already registered under the ids.
  for (const HostGetter getter : kNodeClassGettersById) getter(g);
}

// Slot-0 virtuals: the object is not read.
u32 Class202GetDynamicType(Guest& g, u32) { return Class202GetType(g); }
// The unnamed second parameter keeps the virtual's calling form. The answer depends on the class
// alone, so these functions give the same record whatever object is passed, including 0.
u32 Class279GetDynamicType(Guest& g, u32) { return Class279GetType(g); }
u32 Class400GetDynamicType(Guest& g, u32) { return Class400GetType(g); }
u32 Class484GetDynamicType(Guest& g, u32) { return Class484GetType(g); }
u32 Class510GetDynamicType(Guest& g, u32) { return Class510GetType(g); }
u32 Class525GetDynamicType(Guest& g, u32) { return Class525GetType(g); }
u32 Class526GetDynamicType(Guest& g, u32) { return Class526GetType(g); }
u32 Class159GetDynamicType(Guest& g, u32) { return Class159GetType(g); }
u32 Class386GetDynamicType(Guest& g, u32) { return Class386GetType(g); }
u32 ClassF454D2D2GetDynamicType(Guest& g, u32) { return ClassF454D2D2GetType(g); }
u32 Class207GetDynamicType(Guest& g, u32) { return Class207GetType(g); }
u32 Class389GetDynamicType(Guest& g, u32) { return Class389GetType(g); }
u32 Class414GetDynamicType(Guest& g, u32) { return Class414GetType(g); }
u32 Class449GetDynamicType(Guest& g, u32) { return Class449GetType(g); }
u32 Class496GetDynamicType(Guest& g, u32) { return Class496GetType(g); }
u32 Class523GetDynamicType(Guest& g, u32) { return Class523GetType(g); }
u32 Class284GetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::Class284GetType); }
u32 Class479GetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::Class479GetType); }
u32 BaseClassAGetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::BaseClassAGetType); }
u32 Class587GetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::Class587GetType); }
u32 Class357GetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::Class357GetType); }
u32 Class460GetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::Class460GetType); }
u32 Class163GetDynamicType(Guest& g, u32) { return g.Call(guest::script::routine::Class163GetType); }

// The first u32 is the object the virtual is called on, and it is ignored. The cast to Class587 is
// applied to the argument, so the answer says nothing about the object's own type.
u32 Class587CastArgument(Guest& g, u32, u32 argument) { return cls::DynamicCast<AddressOf(guest::script::routine::Class587GetType)>(g, argument); }

// The name is copied from the text that the word at +16 points to. It replaces what the buffer
// held, unlike the describe functions that append, so it must run before other text is added to
// the same buffer.
void DescribeNameText(Guest& g, u32 object, u32 buffer) {
  // The terminator is written first so that an object without a name yields an empty string.
  // Without this line a zero word at +16 would leave the buffer's earlier text in place.
  g.Write<u8>(buffer, 0);
  const u32 text = g.Read<u32>(object + 16);
  // Zero means that there is no name text. The test keeps StrCpy from reading its source at guest
  // address 0.
  if (text != 0) g.Call(guest::core::routine::StrCpy, buffer, text);
}

// This fills a virtual slot for nodes that have nothing to do there. It reads and writes no guest
// memory, so any object value is accepted.
void NodeEmptyVirtual(Guest&, u32) {}

// ===========================================================================
// Creators: the owner at +4, no flag word (the class's first member is at +8),
// owned slots unset (own address | 1).

namespace {

using mem::Kind;

// The initialisers of these helpers are positional: offset, kind, width, start value. A width of 0
// is passed because the kind already tells how wide the store is. Reordering the fields of
// mem::Member would silently change what they mean.
constexpr mem::Member Word(u32 offset, u32 init = 0) { return {offset, Kind::kU32, 0, init}; }
// The start value is still passed as a u32, but the member is one byte. The bytes after it get no
// entry of their own: with Byte(12) in a 16-byte object, +13 to +15 are not named by the table.
constexpr mem::Member Byte(u32 offset, u32 init = 0) { return {offset, Kind::kU8, 0, init}; }
// A slot takes no start value because its unset form is computed from an address when the object
// is built. An unset slot is therefore not zero, and a test against 0 does not find it. The tag is
// the low bit, which is clear in a 4-byte aligned address: 0x1000 becomes 0x1001.
constexpr mem::Member Slot(u32 offset) { return {offset, Kind::kElementSlot}; }

}  // namespace

// One use defines both the layout table and the host function that builds an object from it. The
// table has a name of its own because mem::Create takes it as a template argument. The variadic
// parameter carries the commas of the braced initialiser through the preprocessor.
#define NODE_CREATOR(name, ...)                                                     \
  GUEST_MEMBER_TABLE(k##name##Table, __VA_ARGS__);                                  \
  u32 name(Guest& g, u32 heap, u32 owner) { return mem::Create<k##name##Table>(g, heap, owner); }

// The size must reach past the last member, and the head of 8 covers the vtable and owner words.
// Class202 and Class279 are head alone, so they list no members. Some words start at values other
// than 0: Class525 puts 72 at +12, Class386 puts 1 at +8, Class449 puts 6 at +8 and Class390 puts
// 5 at +16. Class492 has no word at +8; its first slot stands there, and its two bytes at +16 and
// +17 start at 1.
NODE_CREATOR(Class202Create, {.size = 8, .vtable = 0x820098A8, .head = 8})
NODE_CREATOR(Class279Create, {.size = 8, .vtable = 0x8200A060, .head = 8})
NODE_CREATOR(ClassF454D2D2Create, {.size = 12, .vtable = 0x8200A0E0, .head = 8, .members = {{Word(8)}}})
NODE_CREATOR(Class525Create, {.size = 16, .vtable = 0x82009B60, .head = 8, .members = {{Word(8), Word(12, 72)}}})
NODE_CREATOR(Class386Create, {.size = 12, .vtable = 0x82009BD0, .head = 8, .members = {{Word(8, 1)}}})
NODE_CREATOR(Class484Create, {.size = 12, .vtable = 0x82009CD8, .head = 8, .members = {{Word(8)}}})
NODE_CREATOR(Class414Create, {.size = 12, .vtable = 0x82009D60, .head = 8, .members = {{Word(8)}}})
NODE_CREATOR(Class496Create, {.size = 16, .vtable = 0x82009DE8, .head = 8, .members = {{Word(8), Word(12)}}})
NODE_CREATOR(Class400Create, {.size = 16, .vtable = 0x82009E70, .head = 8, .members = {{Word(8), Byte(12)}}})
NODE_CREATOR(Class449Create, {.size = 16, .vtable = 0x82009EF0, .head = 8, .members = {{Word(8, 6), Word(12)}}})
NODE_CREATOR(Class358Create, {.size = 12, .vtable = 0x8200C570, .head = 8, .members = {{Word(8)}}})
NODE_CREATOR(Class477Create, {.size = 20, .vtable = 0x8200C388, .head = 8, .members = {{Word(8), Slot(12), Slot(16)}}})
NODE_CREATOR(Class390Create, {.size = 20, .vtable = 0x8200C6E8, .head = 8, .members = {{Word(8), Slot(12), Word(16, 5)}}})
NODE_CREATOR(Class292Create, {.size = 40, .vtable = 0x8200C820, .head = 8,
                              .members = {{Word(8), Slot(12), Slot(16), Slot(20), Slot(24), Slot(28), Slot(32), Slot(36)}}})
NODE_CREATOR(Class295Create, {.size = 28, .vtable = 0x8200C8A0, .head = 8, .members = {{Word(8), Word(12), Slot(16), Slot(20), Slot(24)}}})
NODE_CREATOR(Class458Create, {.size = 20, .vtable = 0x8200C978, .head = 8, .members = {{Word(8), Slot(12), Word(16)}}})
NODE_CREATOR(Class330Create, {.size = 16, .vtable = 0x8200CA50, .head = 8, .members = {{Word(8), Slot(12)}}})
NODE_CREATOR(Class282Create, {.size = 24, .vtable = 0x8200CBE8, .head = 8, .members = {{Word(8, 1), Slot(12), Slot(16), Byte(20)}}})
NODE_CREATOR(Class232Create, {.size = 20, .vtable = 0x8200CD20, .head = 8, .members = {{Word(8), Slot(12), Slot(16)}}})
NODE_CREATOR(Class492Create, {.size = 20, .vtable = 0x8200CD98, .head = 8, .members = {{Slot(8), Slot(12), Byte(16, 1), Byte(17, 1)}}})
NODE_CREATOR(Class110Create, {.size = 16, .vtable = 0x8200CEC0, .head = 8, .members = {{Word(8), Slot(12)}}})
NODE_CREATOR(Class157Create, {.size = 12, .vtable = 0x8200CF40, .head = 8, .members = {{Word(8)}}})
NODE_CREATOR(Class480Create, {.size = 24, .vtable = 0x8200C3F8, .head = 8, .members = {{Word(8), Word(12), Slot(16), Slot(20)}}})
NODE_CREATOR(Class321Create, {.size = 16, .vtable = 0x8200CAD0, .head = 8, .members = {{Slot(8), Slot(12)}}})
NODE_CREATOR(Class649Create, {.size = 16, .vtable = guest::script::title::kClass649Vtable, .head = 8, .members = {{Word(8, 6), Slot(12)}}})
NODE_CREATOR(Class438Create, {.size = 24, .vtable = 0x8200CC78, .head = 8, .members = {{Word(8), Slot(12), Slot(16), Slot(20)}}})

#undef NODE_CREATOR

// The unary element classes' tables and creators (Class452 ... Class278 and
// Class388; Class233; Class163) are kept with their loads in
// guest/script/elements/unary_first_set.cpp, unary_two_reference.cpp and
// unary_small_classes.cpp.

// The small typed classes whose creators other areas' descriptions place.
// Class275 and Class276 start with an empty object name (text byte, length
// and key) and a counted array whose owner word holds the untagged object.
namespace {

// Half entries appear below in pairs such as +44 and +46, which together fill one aligned word.
constexpr mem::Member Half(u32 offset, u32 init = 0) { return {offset, Kind::kU16, 0, init}; }
// The last flag asks for the object's own address in place of the start value. Unlike Slot, the
// stored word carries no tag bit. The address is known only once the object is allocated, so it
// cannot be given as a constant init.
constexpr mem::Member OwnAddress(u32 offset) { return {offset, Kind::kU32, 0, 0, 0, 0, {}, false, true}; }

}  // namespace

// The four words at +8, +12, +16 and +20 together with the 8-byte head fill the 24 bytes exactly,
// so this layout has no padding.
GUEST_MEMBER_TABLE(kClassFBE08691Table, {.size = 24, .vtable = 0x8200A1F8, .head = 8,
                                         .members = {{Word(8), Word(12), Word(16), Word(20)}}});
// The name is made empty by its first byte at +8 alone; the rest of the text, up to +43, has no
// entry. The length at +44, the key at +46 and the word at +48 start at 0, and +52 receives the
// object's address. That address is position dependent, so copying the object's bytes elsewhere
// would leave +52 pointing at the old place.
GUEST_MEMBER_TABLE(kClass276Table, {.size = 56, .vtable = guest::script::nodes::title::kClass276Vtable, .head = 8,
                                    .members = {{Byte(8), Half(44), Half(46), Word(48), OwnAddress(52)}}});
// Class275 is the global state object's nested entry.
GUEST_MEMBER_TABLE(kClass275Table, {.size = 56, .vtable = guest::app::title::kNestedEntryVtable, .head = 8,
                                    .members = {{Byte(8), Half(44), Half(46), Word(48), OwnAddress(52)}}});
// The byte at +20 and the half at +22 share the last word. +21 lies between them as padding and
// has no entry.
GUEST_MEMBER_TABLE(kClass262Table, {.size = 24, .vtable = 0x8200F450, .head = 8,
                                    .members = {{Word(8), Word(12), Word(16), Byte(20), Half(22)}}});
// The address bound here is the one that kClassFBE08691Row gives as .creator. The two must stay
// equal, or the class would be registered with a creator address at which this function does not
// stand.
GUEST_MEMBER_CREATOR(0x82199F90, kClassFBE08691Table);

// ClassFBE08691's getter has no cache word or texts of its own: it registers
// by id under FamilyF8Base on every call, with the creator above.
namespace {
// The id is the same value that appears in the class name. The parent is again a getter address,
// here that of FamilyF8Base and not of a script node.
constexpr cls::ByIdRow kClassFBE08691Row{.parent = AddressOf(guest::script::routine::FamilyF8BaseGetType), .id = 0xFBE08691,
                                         .creator = 0x82199F90, .name = title::kClassFBE08691Name,
                                         .sort = title::kClassFBE08691Sort};
}  // namespace
// Every call goes to the registry, so the result need not be the first registration: later calls
// get the record already stored under the id. A caller that needs the type often pays for that
// lookup each time.
u32 ClassFBE08691GetType(Guest& g) { return cls::GetTypeById<kClassFBE08691Row>(g); }
// This creator and the next are built from tables that list the same members and differ in the
// vtable. A change to the shared layout has to be made in both tables.
GUEST_MEMBER_CREATOR(0x8219AF98, kClass276Table);
GUEST_MEMBER_CREATOR(0x8219B168, kClass275Table);
GUEST_MEMBER_CREATOR(0x821DBAF0, kClass262Table);

// Two op classes (the op head: vtable, owner, flag word) and Class767 over
// the tiny handle base.
GUEST_MEMBER_TABLE(kClass971FC82DTable, {.size = 40, .vtable = 0x8200BC08,
                                         .members = {{Slot(12), Slot(16), Word(20, 1), Slot(24), Slot(28), Slot(32), Byte(36)}}});
// No .head is given for the op tables, so the default head applies, which has the flag word at +8
// besides vtable and owner. The first member therefore stands at +12 and not at +8 as in the nodes
// above.
GUEST_MEMBER_TABLE(kClass648Table, {.size = 20, .vtable = 0x8200BD10, .members = {{Word(12), Slot(16)}}});
// Two plain words at +12 and +16 are followed by four slots from +20 to +32. The last slot ends at
// 36, which is the size.
GUEST_MEMBER_TABLE(kClass479Table, {.size = 36, .vtable = 0x8200ADD0,
                                    .members = {{Word(12), Word(16), Slot(20), Slot(24), Slot(28), Slot(32)}}});
GUEST_MEMBER_CREATOR(0x821AB670, kClass479Table);
// Three more ops: Class291's kind, word and six owned members, Class424's
// kind and two, Class169's op code, view count, target handle and value.
GUEST_MEMBER_TABLE(kClass291Table, {.size = 44, .vtable = 0x8200B288,
                                    .members = {{Word(12), Word(16), Slot(20), Slot(24), Slot(28), Slot(32), Slot(36), Slot(40)}}});
// After the 12-byte head come the kind at +12 and the two slots at +16 and +20, ending at the size
// of 24.
GUEST_MEMBER_TABLE(kClass424Table, {.size = 24, .vtable = 0x8200B380, .members = {{Word(12), Slot(16), Slot(20)}}});
// The target handle at +20 is a plain word that starts at 0, whereas the value at +24 is a slot.
// The table thus gives just the value the unset, tagged start of an owned member.
GUEST_MEMBER_TABLE(kClass169Table, {.size = 28, .vtable = 0x8200BD80, .members = {{Word(12), Word(16), Word(20), Slot(24)}}});
GUEST_MEMBER_CREATOR(0x821AE378, kClass291Table);
GUEST_MEMBER_CREATOR(0x821AEEA0, kClass424Table);
GUEST_MEMBER_CREATOR(0x821B6ED0, kClass169Table);
GUEST_MEMBER_CREATOR(0x821B3388, kClass971FC82DTable);
GUEST_MEMBER_CREATOR(0x821B6DE0, kClass648Table);
// Class767 has no member table. TinyHandleConstruct builds the base part, and the row supplies the
// class's own vtable and a zero at +12, the last word of the 16 bytes.
GUEST_STORING_CREATOR(0x821B78F0, {.size = 16, .alignment = 4, .constructor = AddressOf(guest::objects::routine::TinyHandleConstruct),
                                   .vtable = 0x8200BE5C, .words = {{12, 0}}});

// Creators whose float members start as the title's false and true values
// (the words at kFloatZero and kFloatOne, copied unchanged). The plain
// members come from the table; the floats are stored after it.
namespace {

// A pair of one float member and the place its start value comes from. Both fields are needed
// because the value is read from guest memory when the object is created, and is not a host
// constant.
struct TitleFloat {
  // Counted in bytes from the start of the object, head included.
  u32 offset = 0;
  // This is a guest address to read from, not the float or its bits.
  u32 source = 0;
};

// Layout fixes the size, the vtable and the plain members, while N is deduced from the array. The
// list of floats must match the layout: an offset has to lie inside its size, since nothing here
// checks it.
template <const mem::Table& Layout, size_t N>
u32 CreateWithTitleFloats(Guest& g, u32 heap, u32 owner, const std::array<TitleFloat, N>& floats) {
  // The table's members are written inside this call, so a float listed at the same offset as a
  // table member would overwrite it in the loop below.
  const u32 object = mem::Create<Layout>(g, heap, owner);
  // A failed allocation must return before the loop. With object 0 the stores would go to low
  // guest addresses, for example +24 of Class241 to address 24.
  if (object == 0) return 0;
  // The value is moved as a 32-bit word, so its bit pattern arrives unchanged and no host float
  // conversion takes part.
  for (const TitleFloat& f : floats) g.Write<u32>(object + f.offset, g.Read<u32>(f.source));
  return object;
}

// This constant and kTrue are addresses of title words. Writing one of them directly into a member
// would store the address, so they must go through g.Read first.
constexpr u32 kFalse = guest::core::title::kFloatZero;
constexpr u32 kTrue = guest::core::title::kFloatOne;

}  // namespace

// The named-record family base: 128 bytes aligned to 16; +76, +92 and +108
// are left as allocated.
GUEST_MEMBER_TABLE(kFamilyF11BaseTable, {.size = 128, .alignment = 16, .vtable = 0x8200BF58, .head = 8,
                                         .members = {{Word(8), Byte(12), Half(48), Half(50), Word(52), Byte(112)}}});
// This fills the record part of an object that already exists. It touches neither the vtable at +0
// nor the owner at +4, so the caller must have set those. The plain members get the same zeros as
// in kFamilyF11BaseTable, which lets the function work without relying on the table's stores; a
// changed start value has to be changed in both.
void BuildFamilyF11RecordPart(Guest& g, u32 object) {
  for (const u32 at : {8u, 52u}) g.Write<u32>(object + at, 0);
  g.Write<u8>(object + 12, 0);
  // These two halves and the byte at +12 are narrower than the words above, so each has a store of
  // its own width. A u32 store at +50 would spill into the word at +52.
  for (const u32 at : {48u, 50u}) g.Write<u16>(object + at, 0);
  g.Write<u8>(object + 112, 0);
  // Three rows of three floats start at +64 with a stride of 16 bytes. Rows 0 and 1 take the false
  // value at +64, +68, +72 and +80, +84, +88. Row 2 takes the true value at +96, +100, +104.
  for (u32 v = 0; v < 3; ++v) {
    // The source word is read once per row and stored three times below. As v runs from 0 to 2,
    // the comparison picks kTrue for the last row alone.
    const u32 value = g.Read<u32>(v < 2 ? kFalse : kTrue);
    // The inner loop stops after three of the four words in a row. For v = 1 it writes 80, 84 and
    // 88 and leaves 92 alone.
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(object + 64 + 16 * v + 4 * i, value);
  }
}

// The work is split in two: the table gives allocation, vtable and owner, and the record part adds
// the floats that the table does not list. A caller gets 0 when the allocation fails.
u32 FamilyF11BaseCreate(Guest& g, u32 heap, u32 owner) {
  const u32 object = mem::Create<kFamilyF11BaseTable>(g, heap, owner);
  // The test is required because BuildFamilyF11RecordPart writes without checking its object.
  if (object != 0) BuildFamilyF11RecordPart(g, object);
  return object;
}
GUEST_FUNCTION(0x8219D100, FamilyF11BaseCreate);

// The gap from +24 to +43 is left for the five floats that Class241Create stores. The word at +44
// starts with all bits set, which reads as -1 when taken as signed, so 0 there differs from the
// start state.
GUEST_MEMBER_TABLE(kClass241Table, {.size = 60, .vtable = 0x8200F2E4, .head = 8,
                                    .members = {{Word(8), Word(12), Word(16), Word(20), Word(44, 0xFFFFFFFF), Byte(48),
                                                 Word(52), Word(56)}}});
// The second of the five floats, at +28, starts as the title's true value, and the other four
// start as the false value.
u32 Class241Create(Guest& g, u32 heap, u32 owner) {
  // The list holds title addresses known at compile time. The values behind them are read anew on
  // each creation.
  static constexpr std::array<TitleFloat, 5> kFloats{{{24, kFalse}, {28, kTrue}, {32, kFalse}, {36, kFalse}, {40, kFalse}}};
  return CreateWithTitleFloats<kClass241Table>(g, heap, owner, kFloats);
}
GUEST_FUNCTION(0x821DACF0, Class241Create);

// Class242: the first byte of its name block, the name's length and key,
// and its own words; +60 starts as the title's false value.
GUEST_MEMBER_TABLE(kClass242Table, {.size = 64, .vtable = 0x8200AE68, .head = 8,
                                    .members = {{Byte(8), Half(44), Half(46), Word(48), Byte(52), Byte(53), Byte(56), Byte(57)}}});
// The helper is used for a single float here. +60 is missing from the table's member list, so the
// store made through kFloats is what gives it its start value.
u32 Class242Create(Guest& g, u32 heap, u32 owner) {
  static constexpr std::array<TitleFloat, 1> kFloats{{{60, kFalse}}};
  return CreateWithTitleFloats<kClass242Table>(g, heap, owner, kFloats);
}
GUEST_FUNCTION(0x821AC3A0, Class242Create);

// Class284: 100 bytes built by its constructor.
u32 Class284Create(Guest& g, u32 heap, u32 owner) {
  // 100 bytes with 4-byte alignment. The size is given by hand because no member table describes
  // this class in this place, so it has to agree with what Class284Construct writes.
  const u32 object = cls::AllocateInHeap(g, heap, 100, 4);
  // The constructor must not run on a failed allocation, so 0 is returned first.
  if (object == 0) return 0;
  // The constructor's result is not used; the address from the allocator is what the caller gets.
  g.Call(guest::script::routine::Class284Construct, object, owner);
  return object;
}

// Typed holders: 16 bytes, built by the holder constructor with flag 0.
namespace {

// A holder row pairs the holder's own vtable with the type getter of the class it holds. The
// partner is a getter address, so the target's type can be looked up when it is needed.
constexpr cls::HolderRow kClass121Holder{.vtable = 0x8200CFC8, .partner = AddressOf(guest::script::routine::Class121GetType)};
// 0x82173740 is Class123's type getter. The same literal stands in kNodeCasts and in
// Class124TargetTypeFlag, so the three must agree.
constexpr cls::HolderRow kClass123Holder{.vtable = 0x8200D010, .partner = 0x82173740};
constexpr cls::HolderRow kClass357Holder{.vtable = 0x8200D058, .partner = AddressOf(guest::script::routine::Class357GetType)};

}  // namespace

// These three build a holder in memory that the caller has already obtained. They do no allocation
// and do not test memory for 0, so that test belongs to the caller, as Class122Create shows.
u32 Class121Construct(Guest& g, u32 memory, u32 owner, u8 flag) { return cls::ConstructHolder(g, kClass121Holder, memory, owner, flag); }
u32 Class123Construct(Guest& g, u32 memory, u32 owner, u8 flag) { return cls::ConstructHolder(g, kClass123Holder, memory, owner, flag); }
u32 Class357Construct(Guest& g, u32 memory, u32 owner, u8 flag) { return cls::ConstructHolder(g, kClass357Holder, memory, owner, flag); }

// This function allocates first and then builds with Class121Construct, so the object gets
// kClass121Holder's vtable and has Class121 as its partner.
u32 Class122Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = cls::AllocateInHeap(g, heap, cls::kHolderSize, 4);
  // Class121Construct is called without a check of its own on this path, so a failed allocation
  // has to leave here.
  if (object == 0) return 0;
  Class121Construct(g, object, owner, 0);
  return object;
}

// ===========================================================================
// Checked casts.

GUEST_CHECKED_CAST(0x82198428, AddressOf(guest::script::routine::Class132GetType));  // Class132
// The second argument is the type getter's address, and it must equal the one bound at the top of
// this file. A wrong address would still compile and would test objects against another class.
GUEST_CHECKED_CAST(0x821C4CE8, 0x821BC978);  // Class111
GUEST_CHECKED_CAST(0x821C4D38, 0x821BCB80);  // Class477
GUEST_CHECKED_CAST(0x821C4DD8, 0x821BCF08);  // Class158
// The casts that the node classes' copy virtuals name, in their getters'
// order.
GUEST_CHECKED_CAST(0x821C4E28, AddressOf(guest::script::classes::routine::Class358GetType));  // Class358
GUEST_CHECKED_CAST(0x821C4E78, 0x821BE0A0);  // Class453
GUEST_CHECKED_CAST(0x821C4EC8, 0x821BE198);  // Class390
GUEST_CHECKED_CAST(0x821C4F18, 0x821BE2C8);  // Class500
GUEST_CHECKED_CAST(0x821C4F68, 0x821BE410);  // Class292
GUEST_CHECKED_CAST(0x821C4FB8, 0x821BE970);  // Class295
GUEST_CHECKED_CAST(0x821C5008, 0x821BEAE8);  // Class458
GUEST_CHECKED_CAST(0x821C5058, 0x821BEDB8);  // Class330
GUEST_CHECKED_CAST(0x821C50A8, 0x821BEEA0);  // Class321
GUEST_CHECKED_CAST(0x821C50F8, AddressOf(guest::script::classes::routine::Class444GetType));  // Class444
GUEST_CHECKED_CAST(0x821C5148, 0x821BF780);  // Class282
GUEST_CHECKED_CAST(0x821C5198, 0x821BF878);  // Class438
GUEST_CHECKED_CAST(0x821C51E8, 0x821BFBD0);  // Class232
GUEST_CHECKED_CAST(0x821C5238, 0x821BFF98);  // Class492
GUEST_CHECKED_CAST(0x821C5288, 0x821C0620);  // Class112
GUEST_CHECKED_CAST(0x821C52D8, AddressOf(guest::script::classes::routine::Class110GetType));  // Class110
GUEST_CHECKED_CAST(0x821C5328, 0x821C1DD8);  // Class157

namespace {

// A cast whose getter is a host function.
template <HostGetter Getter>
u32 CastByHostGetter(Guest& g, u32 object) {
  // A null object casts to null without calling the getter, so this path neither registers the
  // type nor asks IsKindOf.
  if (object == 0) return 0;
  // The getter runs in the cast itself, so the type record is obtained even if nothing has asked
  // for this class before.
  const u32 type = Getter(g);
  // Just the low byte of the result counts as the answer; the mask drops whatever the upper bits
  // of the word hold. For example 0x100 counts as no and 0x101 as yes. On a match the same address
  // comes back, with no adjustment.
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}

// A table entry for a class whose getter stands at a guest address. The address is a template
// argument so that a separate cast function exists for it and can be stored as a plain pointer.
template <u32 Getter>
constexpr NodeCast ByAddress() {
  // The host getter is null here, which tells this form from the one below: an entry made by these
  // two helpers has exactly one of its first two fields set.
  return {Getter, nullptr, &cls::DynamicCast<Getter>};
}

template <HostGetter Getter>
constexpr NodeCast ByHost() {
  // The zero in the address field means that there is no guest getter to call. Code that reads the
  // table must use the second field for such entries.
  return {0, Getter, &CastByHostGetter<Getter>};
}

}  // namespace

// These named wrappers have the plain cast signature. The copy rows below take them by name, while
// later rows name the template instance directly; both lead to the same function body.
u32 Class400DynamicCast(Guest& g, u32 object) { return CastByHostGetter<Class400GetType>(g, object); }
u32 Class526DynamicCast(Guest& g, u32 object) { return CastByHostGetter<Class526GetType>(g, object); }
u32 Class279DynamicCast(Guest& g, u32 object) { return CastByHostGetter<Class279GetType>(g, object); }
u32 ClassF454D2D2DynamicCast(Guest& g, u32 object) { return CastByHostGetter<ClassF454D2D2GetType>(g, object); }

// An entry gives the getter in one of two forms together with the matching cast. When a class's
// getter moves from a host function to a bound address, its entry has to change from ByHost to
// ByAddress as well.
const NodeCast kNodeCasts[] = {
    ByAddress<0x82173B08>(),  // Class162 (under the root object)
    ByAddress<AddressOf(guest::script::routine::ClassA28D1B71GetType)>(),  // under the shared base
    ByAddress<AddressOf(guest::script::routine::Class1DD1E51DGetType)>(),
    ByAddress<AddressOf(guest::script::routine::Class103GetType)>(),
    ByAddress<AddressOf(guest::world::routine::Class696GetType)>(),
    ByAddress<AddressOf(guest::script::routine::Class357GetType)>(),
    ByAddress<AddressOf(guest::script::routine::Class179GetType)>(),  // Class179 (under CoreClassB)
    ByAddress<AddressOf(guest::script::routine::Class587GetType)>(),  // Class587 (under the unary node)
    ByAddress<AddressOf(guest::script::routine::Class460GetType)>(),  // Class460
    ByAddress<0x82174A20>(),  // Class114
    ByHost<ClassF454D2D2GetType>(),
    ByHost<Class202GetType>(),
    ByHost<Class159GetType>(),
    ByHost<Class484GetType>(),
    ByHost<Class279GetType>(),
    ByAddress<0x82173740>(),  // Class123 (under the shared base)
    ByAddress<0x821739F8>(),  // Class325 (under the root object)
    ByAddress<AddressOf(guest::script::routine::Class121GetType)>(),
    ByHost<Class400GetType>(),
    ByHost<Class510GetType>(),
    ByHost<Class523GetType>(),
    ByHost<Class525GetType>(),
    ByHost<Class526GetType>(),
    ByHost<Class386GetType>(),
    ByHost<Class207GetType>(),
    ByHost<Class389GetType>(),
    ByHost<Class414GetType>(),
    ByHost<Class449GetType>(),
    ByHost<Class496GetType>(),
    ByAddress<AddressOf(guest::script::routine::Class284GetType)>(),  // a root class
    ByAddress<AddressOf(guest::script::routine::FamilyF11BaseGetType)>(),  // the named-record family base
    ByAddress<AddressOf(guest::script::ops::routine::Class471GetType)>(),  // family bases
    ByAddress<AddressOf(guest::script::ops::routine::Class226GetType)>(),
    ByAddress<0x821AD8A0>(),  // Class180 (under the script op)
    ByAddress<AddressOf(guest::script::routine::ClassAC34E4D9GetType)>(),  // ClassAC34E4D9 (typed classes)
    ByAddress<AddressOf(guest::script::routine::ClassB1D5EE4CGetType)>(),  // ClassB1D5EE4C
    ByAddress<AddressOf(guest::script::routine::Class161GetType)>(),  // Class161
    ByAddress<AddressOf(guest::script::routine::Class276GetType)>(),  // Class276 (under the core object)
    ByAddress<AddressOf(guest::script::routine::Class425GetType)>(),  // Class425 (unary element classes)
    ByAddress<AddressOf(guest::script::routine::Class388GetType)>(),  // Class388
    ByAddress<AddressOf(guest::script::routine::Class293GetType)>(),  // Class293
    ByAddress<AddressOf(guest::script::routine::Class452GetType)>(),  // Class452
    ByAddress<AddressOf(guest::script::routine::Class503GetType)>(),  // Class503
    ByAddress<AddressOf(guest::script::routine::Class296GetType)>(),  // Class296
    ByAddress<AddressOf(guest::script::routine::Class396GetType)>(),  // Class396
    ByAddress<AddressOf(guest::script::routine::Class248GetType)>(),  // Class248
    ByAddress<0x82178368>(),  // Class370 (under the second unary node base)
    ByAddress<0x8217B878>(),  // Class495 (under CoreClassA)
    ByAddress<0x821B3420>(),  // Class971FC82D (under the script op)
    ByAddress<0x821B6E60>(),  // Class648
    ByAddress<AddressOf(guest::script::classes::routine::Class767GetType)>(),  // Class767 (under the tiny handle base)
    ByHost<Class244GetType>(),  // under FamilyF12Base
    ByAddress<AddressOf(guest::script::routine::Class479GetType)>(),  // under the script op
    ByAddress<0x821AC440>(),  // Class242 (under FamilyF12Base)
    ByAddress<0x821A59D8>(),  // Class233 (under the second unary node base)
    ByAddress<AddressOf(guest::script::routine::Class163GetType)>(),  // Class163 (under the unary node)
    ByAddress<AddressOf(guest::script::routine::Class291GetType)>(),  // Class291 (under the script op)
    ByAddress<0x821AEF28>(),  // Class424
    ByAddress<0x821B6F58>(),  // Class169
};
// The count is derived from the array, so adding or removing an entry needs no second edit here.
const unsigned kNodeCastCount = sizeof(kNodeCasts) / sizeof(kNodeCasts[0]);

// ===========================================================================
// Copy virtuals.

namespace {

// The steps follow the layout of Class400Create: a word at +8 and a byte at +12. Copying a word at
// +12 would also carry over the three bytes after it, which the layout does not name. No step
// covers +0 or +4, so the vtable and owner are not among the copied members.
constexpr cls::CopyRow kClass400Copy{.steps = {cls::CopyWord(8), cls::CopyByte(12)}, .host_cast = Class400DynamicCast};
constexpr cls::CopyRow kClass526Copy{.steps = {cls::CopyWord(8), cls::CopyWord(12)}, .host_cast = Class526DynamicCast};
// Class279 is 8 bytes, all head, so there is no member to list and the row holds just the cast.
constexpr cls::CopyRow kClass279Copy{.host_cast = Class279DynamicCast};
// The single word at +8 is everything this 12-byte class has beyond its head.
constexpr cls::CopyRow kClassF454D2D2Copy{.steps = {cls::CopyWord(8)}, .host_cast = ClassF454D2D2DynamicCast};

}  // namespace

// Each of these wrappers binds one copy row to a function with the virtual's signature. The row
// decides which cast is named and which members are copied, so a new member is added to the row
// and not here.
u32 Class400AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass400Copy>(g, object, source); }
u32 Class526AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass526Copy>(g, object, source); }
u32 Class279AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass279Copy>(g, object, source); }
u32 ClassF454D2D2AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClassF454D2D2Copy>(g, object, source); }

// The ScriptNodeB family's copy-froms of one or two plain words.
namespace {
constexpr cls::CopyRow kClass510Copy{.steps = {cls::CopyWord(8)}, .host_cast = CastByHostGetter<Class510GetType>};
// Class389's getter registers by id and has no cache word, so a non-null cast through this row
// goes to the registry each time.
constexpr cls::CopyRow kClass389Copy{.steps = {cls::CopyWord(8)}, .host_cast = CastByHostGetter<Class389GetType>};
constexpr cls::CopyRow kClass159Copy{.steps = {cls::CopyWord(8), cls::CopyWord(12)}, .host_cast = CastByHostGetter<Class159GetType>};
constexpr cls::CopyRow kClass525Copy{.steps = {cls::CopyWord(8), cls::CopyWord(12)}, .host_cast = CastByHostGetter<Class525GetType>};
// Both words of the 16-byte layout in Class496Create are listed. A member added to that table
// needs a step here too, or copies would lack it.
constexpr cls::CopyRow kClass496Copy{.steps = {cls::CopyWord(8), cls::CopyWord(12)}, .host_cast = CastByHostGetter<Class496GetType>};
}  // namespace
u32 Class510AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass510Copy>(g, object, source); }
u32 Class389AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass389Copy>(g, object, source); }
u32 Class159AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass159Copy>(g, object, source); }
u32 Class525AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass525Copy>(g, object, source); }
u32 Class496AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass496Copy>(g, object, source); }

// Class242's copy: the 40 bytes from +8 as they are and the word after them,
// then its bytes and float (copied as a word).
namespace {
// Eleven words from +8 cover 44 bytes, up to and including +51: the name block with its length and
// key, and the word at +48. The flags at +52, +53, +56 and +57 are copied one by one, so the bytes
// at +54, +55, +58 and +59 between them are not touched.
constexpr cls::CopyRow kClass242Copy{.steps = {cls::CopyWords(8, 11), cls::CopyByte(52), cls::CopyByte(53), cls::CopyByte(56),
                                               cls::CopyByte(57), cls::CopyWord(60)},
                                     .host_cast = &cls::DynamicCast<0x821AC440>};
}  // namespace
u32 Class242AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass242Copy>(g, object, source); }

namespace {
// The address of the shared base's copy routine. Rows for classes built on that base name it as
// their first step, so its fields need not be listed again.
constexpr u32 kManagedObjectCopy = AddressOf(guest::core::routine::ManagedObjectCopyFrom);
// Class114's getter has a guest address, so the cast is the DynamicCast instance for that address.
// It is the same one that ByAddress puts into kNodeCasts.
constexpr cls::CopyRow kClass114Copy{.steps = {cls::CopyWord(8)}, .host_cast = &cls::DynamicCast<0x82174A20>};
constexpr cls::CopyRow kClass460Copy{.steps = {cls::CopyWord(8)}, .host_cast = &cls::DynamicCast<AddressOf(guest::script::routine::Class460GetType)>};
// The base routine comes first in the list, followed by the class's own word at +88. Leaving out
// the call step would copy that one word and none of what the base routine handles.
constexpr cls::CopyRow kClass357Copy{.steps = {cls::CopyCall(kManagedObjectCopy), cls::CopyWord(88)},
                                     .host_cast = &cls::DynamicCast<AddressOf(guest::script::routine::Class357GetType)>};
// This has the same steps as Class357's row; the difference is the cast, so each class names its
// own type for the source.
constexpr cls::CopyRow kClass121Copy{.steps = {cls::CopyCall(kManagedObjectCopy), cls::CopyWord(88)},
                                     .host_cast = &cls::DynamicCast<AddressOf(guest::script::routine::Class121GetType)>};
}  // namespace
// Class114's float is moved as its bits.
u32 Class114CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass114Copy>(g, object, source); }
u32 Class460CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass460Copy>(g, object, source); }
u32 Class357CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass357Copy>(g, object, source); }
u32 Class121CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass121Copy>(g, object, source); }

// Class163's copy: its child through the owned-pointer assignment, then its
// word; the vtable and owner stay.
namespace {
// The child at +8 is an owned member, so it goes through OwnedPtrAssign. A plain word copy would
// leave two objects holding the same owned child, and both would release it. The word at +12 owns
// nothing and is copied directly.
constexpr cls::CopyRow kClass163Copy{.steps = {cls::CopyCall(AddressOf(guest::objects::routine::OwnedPtrAssign), 8), cls::CopyWord(12)},
                                     .host_cast = &cls::DynamicCast<AddressOf(guest::script::routine::Class163GetType)>};
}  // namespace
u32 Class163AssignFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass163Copy>(g, object, source); }

// ===========================================================================
// Deleting destructors: the body releases in order (last member first), an
// embedded record takes the root vtable once its owned member is released,
// and the object's own vtable ends as the root vtable (DeleteReleasing).

namespace {

// The embedded record starts at +12 and its owned member lies at +32, 20 bytes into it. That
// member must be released before the record's vtable is replaced, and the separate child at +8
// comes last.
constexpr ReleaseSteps kChildRefNode{{{Release::kReset, 32}, {Release::kRootVtable, 12}, {Release::kReset, 8}}};
// The same releases in the same order as in Class527DestroyBody: +32, +16, then the vtable of the
// record at +8.
constexpr ReleaseSteps kRefModeNode{{{Release::kReset, 32}, {Release::kReset, 16}, {Release::kRootVtable, 8}}};
// This differs from kRefModeNode in the offset of the first release, +48 in place of +32. The
// lists are not interchangeable: a wrong offset would treat some other word as an owned pointer.
constexpr ReleaseSteps kRecordValueChildNode{{{Release::kReset, 48}, {Release::kReset, 16}, {Release::kRootVtable, 8}}};
// The embedded record is at +56 with its owned member at +76, again 20 bytes into it. The pair at
// +12 is built before the record in address order, so it is released after it, and it needs its
// own kind of step because kReset handles one slot.
constexpr ReleaseSteps kClass152{{{Release::kReset, 76}, {Release::kRootVtable, 56}, {Release::kOwnedPair, 12}}};
// The shortest list with an embedded record: its owned member at +16, then the root vtable for the
// record at +8.
constexpr ReleaseSteps kRefNode{{{Release::kReset, 16}, {Release::kRootVtable, 8}}};
// Class438: the owned reference, then the two elements.
constexpr ReleaseSteps kClass438{{{Release::kReset, 20}, {Release::kReset, 16}, {Release::kReset, 12}}};
// With an empty list no member is released, and what remains is the part that DeleteReleasing does
// for the object itself.
constexpr ReleaseSteps kNoMembers{};

}  // namespace

// The release list is a template argument, so each layout gets its own instance. The flags word is
// handed on unchanged, and the result is whatever DeleteReleasing returns.
u32 ChildRefNodeDeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kChildRefNode>(g, object, flags); }
u32 RefModeNodeDeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kRefModeNode>(g, object, flags); }
u32 RecordValueChildNodeDeletingDestructor(Guest& g, u32 object, u32 flags) {
  return DeleteReleasing<kRecordValueChildNode>(g, object, flags);
}
u32 Class152DeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kClass152>(g, object, flags); }
u32 RefNodeDeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kRefNode>(g, object, flags); }
// This fits nodes that own nothing. Using it for a class with slots would leave those slots
// unreleased, so a node that gains an owned member needs a list of its own.
u32 NodeDestroyAndFree(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kNoMembers>(g, object, flags); }
// The list matches the slots that Class438Create sets up at +12, +16 and +20. The plain word at +8
// needs no release. A slot added to that table has to be added to kClass438 as well.
u32 Class438DestroyAndFree(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kClass438>(g, object, flags); }

// ===========================================================================
// Type-flag queries.

u32 Class103HasTypeFlag0(Guest& g, u32) { return cls::TypeFlag<AddressOf(guest::script::routine::Class103GetType)>(g); }
// The flag belongs to the type record reached through the getter. It is the same for all
// instances, which is why the object parameter has no name and is not read.
u32 Class121HasTypeFlag0(Guest& g, u32) { return cls::TypeFlag<AddressOf(guest::script::routine::Class121GetType)>(g); }
u32 Class710HasTypeFlag0(Guest& g, u32) { return cls::TypeFlag<0x821718C0>(g); }
// The holders' queries answer their target class's bit.
u32 Class124TargetTypeFlag(Guest& g, u32) { return cls::TypeFlag<0x82173740>(g); }
// The getter named here is the partner of kClass357Holder. If the holder's partner changed, this
// query would have to follow, or it would report the flag of another class.
u32 Class359TargetTypeFlag(Guest& g, u32) { return cls::TypeFlag<AddressOf(guest::script::routine::Class357GetType)>(g); }

// Class341::DescribeExtra (object, text): the ElementRef at +8 described
// into the text, the third word 0.
void Class341DescribeExtra(Guest& g, u32 object, u32 text) {
  // The argument is the address object + 8 and not a word read from there, because the ElementRef
  // is embedded in the object. The text buffer is passed straight through.
  g.Call(guest::script::model::routine::ElementRefDescribe, object + 8, text, 0u);
}
GUEST_FUNCTION(0x821FC598, Class341DescribeExtra);

}  // namespace corvale::guest::script::nodes
