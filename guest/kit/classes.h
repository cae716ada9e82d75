#pragma once

#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"
#include "guest/kit/references.h"
#include "guest/kit/called_routines.h"

// The boilerplate every registered class of the title carries, as one row
// each: the lazy type getter, the slot-0 type virtual, the checked cast, the
// creator and the deleting destructor. A class binds the kinds it has:
//
//   GUEST_TYPE_GETTER(0x8209B418, {.cache = 0x8243EDAC, .parent = kRootGetType, .id = 2,
//                                  .creator = 0x82094260, .name = 0x82000F50, .sort = 0x82000F48});
//   GUEST_TYPE_VIRTUAL(0x8209C468, 0x8209B418);
//   GUEST_CHECKED_CAST(0x820E65C0, 0x8209B418);
//   GUEST_CREATOR(0x8209DC68, {.size = 16, .alignment = 4, .constructor = 0x8209DB08, .zero_args = 1});
//   GUEST_CREATOR(0x8209DC70, {.size = 16, .constructor = 0x8209DB10, .flag_argument = true, .flag = 1});
//   GUEST_DELETING_DESTRUCTOR(0x8209B568, {.destructor = 0x8209AD28, .free = 0x82097000});
//
// Every call goes through guest addresses, so overrides and fakes take part.
namespace corvale::guest::classes {

// Guest addresses of the type routines the boilerplate calls.

// Offset of the flags word in a type record.
inline constexpr u32 kTypeFlagsOffset = 0;
// Offset of the arena in a heap record, and the arena's Alloc slot.
inline constexpr u32 kHeapArenaOffset = 40;
inline constexpr u32 kArenaAllocSlot = 4;

// A plain getter: registers the class under its parent on first use.
struct TypeRow {
  u32 cache = 0;   // guest word that caches the class's record
  u32 parent = 0;  // guest address of the parent's getter; 0 for a root class
  u32 id = 0;
  u32 flags = 0;  // 0 takes the parent's flags
  u32 creator = 0;
  u32 name = 0;
  u32 sort = 0;
  u32 word_a = 0;  // 0 takes the parent's word
  u32 word_b = 0;
};

// A manager class standing for one element class: registered under CoreAux
// with flags 0x10 when bit 0 of the element class's flags is set, else 0.
struct CompanionRow {
  u32 cache = 0;
  u32 element = 0;  // guest address of the element class's getter
  u32 id = 0;
  u32 creator = 0;
  u32 name = 0;
  bool uncached_without_element = false;
};

// A class whose table is not known.
//
// A class's own table is one piece of title data. Where nothing gives its
// address it is declared once, in the folder that owns the class, as a
// title-data least form that stands at kNoTable:
//
//   GUEST_TITLE_DATA_LEAST_FORM(kClass593Vtable, kNoTable, "stored by Class593's constructor ...; searched ...");
//
// The class's constructor and creator are built whole from their steps and
// store that datum where their steps store the table, so that the day its
// address is known that one line changes and nothing else. Where the
// creator's address is not known either (the getter's registration names a
// creator that nothing places), it is a registration datum of its own
// (guest/kit/registration_data.h), declared at kNoCreator and registered by
// the getter:
//
//   GUEST_REGISTRATION_LEAST_FORM(kClass142Creator, kNoCreator, 142, kCreator, "registered as Class142's creator by ...");
//   GUEST_TYPE_GETTER_BY_ID(0x8222FBF0, {..., .creator = model::title::kClass142Creator, ...});
//
// Until it is known the class registers no creator. The day it is, the datum
// gives way to the creator's declaration at that address, the creator, built
// whole as a host function, is bound there (the build refuses a getter row
// whose creator nothing binds) and the getter row names the declaration in
// place of the datum; so a class whose table and creator are both unknown
// changes in the two data lines, the creator's binding and the getter row.
// Until then no object of the class is made: whatever allocates one (the creator, or a
// routine that builds the object in a block of its own) first asks
// `MakesObjects` with the datum, and on false allocates nothing and answers
// as a failed allocation does (logged once per class). Every caller meets
// that answer already:
// - a load of a file that holds such an object skips that one object and
//   reads on: a record's body is stepped over (ReadObject), an owned
//   object's chunk too (CreateObjectFromStream), and the owning slot or
//   array entry stays empty;
// - a creation by id (the type registry's creators, a manager's or a
//   template's creation, a member made by its class) gets no object and
//   leaves its slot empty or answers 0, as for an abstract class.
// An object built with a table that is not its own would do worse: the root
// table (the data-less interface's, 0x820009D4) or a base class's would take
// every virtual call on it (its type, its load, its visit, its deletion) to
// routines that are not its class's, and its own load would never read its
// chunk. So no creator stands in a table, and none answers 0 for want of a
// table alone as a least form: the census counts the missing tables.
//
// Rows take the datum as `.table = {title::kClass593Vtable, "Class593"}`;
// a hand-written maker asks `MakesObjects(title::kClass593Vtable, "Class593")`.
struct OwnTable {
  u32 address = kNoTable;
  const char* name = nullptr;  // the class, for the log; nullptr: the row does not ask
};

// True when `table` is known; false while it stands at kNoTable, when no
// object of `class_name` is made (the first refusal of each class logged).
bool MakesObjects(u32 table, const char* class_name);

// A creator (heap, owner): allocates in the heap's arena and constructs with
// (object, owner) and `zero_args` further zero arguments; with
// `flag_argument` the constructor takes (object, owner, flag) instead. It
// answers the object, or with `constructor_result` what the constructor
// answers (so that a constructor still bound to a least form, which answers
// 0, leaves no unconstructed object). With `table` it first asks whether the
// class makes objects, and answers 0 without allocating when it does not;
// `member_table` is asked the same way for a member record whose final
// table the constructor stores.
struct CreatorRow {
  u32 size = 0;
  u32 alignment = 4;
  u32 constructor = 0;
  u32 zero_args = 0;
  bool flag_argument = false;
  u32 flag = 0;
  bool constructor_result = false;
  OwnTable table = {};
  OwnTable member_table = {};
};

template <const TypeRow& Row>
u32 GetType(Guest& g) {
  if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  const u32 parent = Row.parent != 0 ? g.CallAt<u32>(Row.parent) : 0;
  const u32 type = g.Call(guest::core::routine::RegisterType, Row.name, Row.sort, Row.id, parent, Row.creator, Row.word_a,
                               Row.word_b, Row.flags);
  g.Write<u32>(Row.cache, type);
  return type;
}

template <const CompanionRow& Row>
u32 GetCompanionType(Guest& g) {
  if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  const u32 element = g.CallAt<u32>(Row.element);
  const bool flagged = element != 0 && (g.Read<u32>(element + kTypeFlagsOffset) & 1) != 0;
  const u32 parent = g.Call(guest::core::routine::CoreAuxGetType);
  const u32 type = g.Call(guest::core::routine::RegisterType, Row.name, 0u, Row.id, parent, Row.creator, 0u, 0u,
                               flagged ? 0x10u : 0u);
  // With `uncached_without_element`, an element getter answering 0 leaves
  // the flags unknown: nothing is cached, so the next call asks again.
  if (element != 0 || !Row.uncached_without_element) g.Write<u32>(Row.cache, type);
  return type;
}

// Slot 0 of the class's table: continues in the getter with the registers
// as they are.
template <u32 Getter>
void TypeVirtual(PPCContext& ctx, u8* base) {
  CallAddress(ctx, base, Getter);
}

template <u32 Getter>
u32 DynamicCast(Guest& g, u32 object) {
  if (object == 0) return 0;
  const u32 type = g.CallAt<u32>(Getter);
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}

// What a creator row makes over the tables it is given: `table` for the
// class's own and `member_table` for the member record's, each asked first
// where the row names it. The creator bound at the row's address runs it
// over the row's own data, so that no path of the program gives it another
// table; a test may run a row over tables of its own (testing/creator_rows.h)
// to see what it makes once its class's table is known.
u32 CreateOver(Guest& g, const CreatorRow& row, u32 table, u32 member_table, u32 heap, u32 owner);

template <const CreatorRow& Row>
u32 Create(Guest& g, u32 heap, u32 owner) {
  static_assert(!Row.flag_argument || Row.zero_args == 0, "a flag argument takes the place of the zeros");
  return CreateOver(g, Row, Row.table.address, Row.member_table.address, heap, owner);
}

// A deleting destructor (object, flags): runs the destructor, then frees the
// block through `free` when bit 0 of the flags is set.
struct DestructorRow {
  u32 destructor = 0;
  u32 free = 0;
};

template <const DestructorRow& Row>
u32 DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.CallAt(Row.destructor, object);
  if (flags & 1) g.CallAt(Row.free, object);
  return object;
}

}  // namespace corvale::guest::classes

// One row each; `address` is a literal as for GUEST_FUNCTION.
#define GUEST_TYPE_GETTER(address, ...)                                                  \
  static constexpr ::corvale::guest::classes::TypeRow qelclass_type_##address = __VA_ARGS__; \
  GUEST_FUNCTION(address, ::corvale::guest::classes::GetType<qelclass_type_##address>);                   \
  QEL_CLASS_GETTER_REFERENCES(address, qelclass_type_##address.cache, qelclass_type_##address.id,         \
                              qelclass_type_##address.parent, qelclass_type_##address.creator)

#define GUEST_COMPANION_TYPE_GETTER(address, ...)                                                  \
  static constexpr ::corvale::guest::classes::CompanionRow qelclass_companion_##address = __VA_ARGS__; \
  GUEST_FUNCTION(address, ::corvale::guest::classes::GetCompanionType<qelclass_companion_##address>);         \
  QEL_CLASS_GETTER_REFERENCES(address, qelclass_companion_##address.cache, qelclass_companion_##address.id,      \
                              qelclass_companion_##address.element, qelclass_companion_##address.creator)

#define GUEST_TYPE_VIRTUAL(address, getter) GUEST_FUNCTION(address, ::corvale::guest::classes::TypeVirtual<getter>); \
  QEL_GUEST_REFERENCE(address, kGetterTarget, getter, "type getter")

#define GUEST_CHECKED_CAST(address, getter) GUEST_FUNCTION(address, ::corvale::guest::classes::DynamicCast<getter>); \
  QEL_GUEST_REFERENCE(address, kGetterTarget, getter, "type getter")

#define GUEST_CREATOR(address, ...)                                                          \
  static constexpr ::corvale::guest::classes::CreatorRow qelclass_creator_##address = __VA_ARGS__; \
  GUEST_FUNCTION(address, ::corvale::guest::classes::Create<qelclass_creator_##address>);                     \
  QEL_GUEST_REFERENCE(address, kConstructor, qelclass_creator_##address.constructor, "constructor");           \
  QEL_CREATOR_ROW_RECORD(address, &qelclass_creator_##address, nullptr)

#define GUEST_DELETING_DESTRUCTOR(address, ...)                                                 \
  static constexpr ::corvale::guest::classes::DestructorRow qelclass_destructor_##address = __VA_ARGS__; \
  GUEST_FUNCTION(address, ::corvale::guest::classes::DeletingDestructor<qelclass_destructor_##address>);         \
  QEL_GUEST_REFERENCE(address, kDestructorBody, qelclass_destructor_##address.destructor, "destructor body");       \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_destructor_##address.free, "free routine")

// ---------------------------------------------------------------------------
// References of the rows above, and getters under a parent that has no guest
// address yet.

// A getter row's own record (its cache global and registration id) and what
// it calls: the parent's getter (or the element class's) and the creator.
#define QEL_CLASS_GETTER_REFERENCES(address, cache, id, parent, creator) \
  QEL_GUEST_GETTER_RECORD(address, cache, id);                            \
  QEL_GUEST_REFERENCE(address, kParentGetter, parent, "parent getter");   \
  QEL_GUEST_REFERENCE(address, kCreator, creator, "creator")

namespace corvale::guest::classes {

// A getter whose parent's getter has no guest address yet: the parent is a
// host function of the typed form `u32 (Guest&)`, and the row's `parent`
// stays 0.
template <const TypeRow& Row, u32 (*Parent)(Guest&)>
u32 GetTypeUnderHost(Guest& g) {
  if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  const u32 parent = Parent(g);
  const u32 type = g.Call(guest::core::routine::RegisterType, Row.name, Row.sort, Row.id, parent, Row.creator, Row.word_a,
                               Row.word_b, Row.flags);
  g.Write<u32>(Row.cache, type);
  return type;
}

}  // namespace corvale::guest::classes

#define GUEST_TYPE_GETTER_UNDER_HOST(address, parent_fn, ...)                                                   \
  static constexpr ::corvale::guest::classes::TypeRow qelclass_type_##address = __VA_ARGS__;                 \
  static_assert(qelclass_type_##address.parent == 0, "a getter under a host parent names no parent address"); \
  GUEST_FUNCTION(address, (::corvale::guest::classes::GetTypeUnderHost<qelclass_type_##address, parent_fn>)); \
  QEL_CLASS_GETTER_REFERENCES(address, qelclass_type_##address.cache, qelclass_type_##address.id, 0,            \
                              qelclass_type_##address.creator)

// ===========================================================================
// Further row forms: copy-from, type words and flags, argument casts, getters
// whose flags follow their parent, creators that store fields, destructors
// with body calls, typed holders, argument-shifting forwarders and load tables.
// Every form is a template over a constant row; bound with a GUEST_* row line
// at a guest address, or named with the matching CLASS_* line where no guest
// address is known (a host function registered nowhere).
// ===========================================================================

namespace corvale::guest::classes {

// A member routine that has no guest address: (destination, source).
using HostPairRoutine = void (*)(Guest& g, u32 destination, u32 source);

// ---------------------------------------------------------------------------
// Copy-from: the source is cast with the class's checked cast; then the steps
// run in order on (this, cast source). A source the cast refuses copies
// nothing: the member copies would read from guest address 0 on.

enum class CopyKind : u8 {
  kEnd,
  kCall,    // routine (this + offset, cast + offset)
  kByte,    // u8 at offset
  kWord,    // u32 at offset
  kVector,  // 16 bytes at offset
  kHalf,    // u16 at offset
  kWords,   // `count` u32 words from offset on
};

struct CopyStep {
  CopyKind kind = CopyKind::kEnd;
  u32 offset = 0;
  u32 routine = 0;                 // kCall: guest address
  HostPairRoutine host = nullptr;  // kCall: host routine when there is no guest address
  u32 count = 0;                   // kWords: the number of words
};

constexpr CopyStep CopyCall(u32 routine, u32 offset = 0) { return {CopyKind::kCall, offset, routine, nullptr}; }
constexpr CopyStep CopyHost(HostPairRoutine host, u32 offset = 0) { return {CopyKind::kCall, offset, 0, host}; }
constexpr CopyStep CopyByte(u32 offset) { return {CopyKind::kByte, offset}; }
constexpr CopyStep CopyWord(u32 offset) { return {CopyKind::kWord, offset}; }
constexpr CopyStep CopyVector(u32 offset) { return {CopyKind::kVector, offset}; }
constexpr CopyStep CopyHalf(u32 offset) { return {CopyKind::kHalf, offset}; }
constexpr CopyStep CopyWords(u32 offset, u32 count) { return {CopyKind::kWords, offset, 0, nullptr, count}; }

inline constexpr unsigned kMaxCopySteps = 6;

// A checked cast that has no guest address: (object) -> object or 0.
using HostCast = u32 (*)(Guest& g, u32 object);

struct CopyRow {
  u32 cast = 0;  // guest address of the class's checked cast
  CopyStep steps[kMaxCopySteps] = {};
  HostCast host_cast = nullptr;  // in place of `cast` when that has no guest address
};

// Runs the steps on (destination, source), up to the first kEnd.
void RunCopySteps(Guest& g, std::span<const CopyStep> steps, u32 destination, u32 source);
// Casts the source and copies; answers the cast source (0: nothing copied, logged).
u32 CastAndCopy(Guest& g, const CopyRow& row, u32 object, u32 source);

// (this, source) -> this.
template <const CopyRow& Row>
u32 CopyFrom(Guest& g, u32 object, u32 source) {
  CastAndCopy(g, Row, object, source);
  return object;
}

// Copy-assigns the counted array held in `destination` (a member: the data
// pointer, the count in the low 30 bits of the word before the data) from
// the one held in `source`: in place when the counts match, else into a new
// array from the heap that holds the destination member, the old one freed.
// When no new array can be had the destination is kept whole (logged).
void AssignCountedArray(Guest& g, u32 destination, u32 source, u32 element_size);

inline constexpr u32 kCountedArrayCountMask = kArrayCountMask;

// ---------------------------------------------------------------------------
// Type words and flags of a class's descriptor, and the argument cast. A
// getter that answers no descriptor gives 0 rather than a read at guest 0.

inline constexpr u32 kTypeWordA = 20;
inline constexpr u32 kTypeWordB = 24;

// Reads the word at `offset` of the descriptor from `getter`; 0 without one.
u32 ReadTypeWord(Guest& g, u32 getter, u32 offset);

template <u32 Getter, u32 Offset>
u32 TypeWord(Guest& g) {
  return ReadTypeWord(g, Getter, Offset);
}

// The guest address of the word at `offset` of the descriptor from `getter`
// (the word is not read); 0 without a descriptor.
u32 TypeWordAddress(Guest& g, u32 getter, u32 offset);

template <u32 Getter, u32 Offset>
u32 TypeWordAddressOf(Guest& g) {
  return TypeWordAddress(g, Getter, Offset);
}

// Bit 0 of the flags word of the class's descriptor.
template <u32 Getter>
u32 TypeFlag(Guest& g) {
  return ReadTypeWord(g, Getter, kTypeFlagsOffset) & 1;
}

// (any, object) -> the object cast to the class, or 0.
template <u32 Cast>
u32 CastArgument(Guest& g, u32, u32 object) {
  return g.CallAt<u32>(Cast, object);
}

// ---------------------------------------------------------------------------
// A getter whose flags come from its parent: `flags` when bit 0 of the parent
// descriptor's flags is set, else 0. With `flags_from` another class's
// descriptor (that getter's answer, asked after the parent's) decides in the
// parent's place. A parent getter that answers 0 gives flags 0 and nothing is
// cached, so the next call asks the parent again.

struct ParentFlagTypeRow {
  u32 cache = 0;
  u32 parent = 0;  // guest address of the parent's getter
  u32 id = 0;
  u32 creator = 0;
  u32 name = 0;
  u32 sort = 0;
  u32 flags = 0x10;
  u32 flags_from = 0;  // guest address of the getter whose flags decide; 0: the parent
};

u32 GetParentFlagType(Guest& g, const ParentFlagTypeRow& row);

template <const ParentFlagTypeRow& Row>
u32 GetTypeWithParentFlags(Guest& g) {
  return GetParentFlagType(g, Row);
}

// ---------------------------------------------------------------------------
// A creator (heap, owner) that allocates, runs the constructor (if any) with
// (object, owner) and `zero_args` zeros, then stores the table and words. It
// answers the constructor's result when `constructor_result` is set, else the
// object. A failed allocation constructs and stores nothing and answers 0.
// With `allocate` (a guest routine (size, alignment) -> block, such as the C
// runtime's aligned allocation) the block comes from there and the heap
// argument is not read.

struct WordStore {
  u32 offset = 0;
  u32 value = 0;
};

struct StoringCreatorRow {
  u32 size = 0;
  u32 alignment = 16;
  u32 constructor = 0;  // 0: nothing to run
  u32 zero_args = 0;
  bool constructor_result = false;
  u32 vtable = 0;  // stored at +0 after the constructor when non-zero
  WordStore words[3] = {};  // stored after the table; an entry of all zeros ends them
  u32 allocate = 0;  // guest routine (size, alignment) -> block in place of the heap's arena; 0: the arena
};

// Allocates through slot 4 of the arena at +40 of the heap.
u32 AllocateInHeap(Guest& g, u32 heap, u32 size, u32 alignment);
// Runs a constructor with (object, owner) and 0-2 zero arguments; answers r3.
u32 RunConstructor(Guest& g, u32 constructor, u32 object, u32 owner, u32 zero_args);
u32 CreateAndStore(Guest& g, const StoringCreatorRow& row, u32 heap, u32 owner);

template <const StoringCreatorRow& Row>
u32 CreateStoring(Guest& g, u32 heap, u32 owner) {
  return CreateAndStore(g, Row, heap, owner);
}

// ---------------------------------------------------------------------------
// A creator (heap, owner) that builds its object itself: it allocates in the
// heap's arena, runs the base constructor (object, owner) when there is one,
// then stores the members in the listed order. A failed allocation stores
// nothing and answers 0. With `table` it first asks whether the class makes
// objects, as a CreatorRow does; a `Table` store writes the table the
// creation is over (the class's own, the row's datum).

namespace stores {

enum class Put : u8 { kNone, kOwner, kU32, kU16, kU8, kSelf, kTagged, kTitleWord, kConstruct, kTable };
struct Store {
  u32 offset = 0;
  Put put = Put::kNone;
  u32 value = 0;  // the constant; the added offset (kSelf, kTagged); the title address; the constructor
};
constexpr Store Owner(u32 at) { return {at, Put::kOwner}; }
constexpr Store Word(u32 at, u32 value) { return {at, Put::kU32, value}; }
constexpr Store Half(u32 at, u32 value = 0) { return {at, Put::kU16, value}; }
constexpr Store Byte(u32 at, u32 value) { return {at, Put::kU8, value}; }
// this + add
constexpr Store Self(u32 at, u32 add = 0) { return {at, Put::kSelf, add}; }
// (this + add) | 1: an empty slot owned by the object
constexpr Store Tagged(u32 at, u32 add = 0) { return {at, Put::kTagged, add}; }
constexpr Store TitleWord(u32 at, u32 address) { return {at, Put::kTitleWord, address}; }
// constructor (this + at, this)
constexpr Store Construct(u32 at, u32 constructor) { return {at, Put::kConstruct, constructor}; }
// the class's own table
constexpr Store Table(u32 at) { return {at, Put::kTable}; }

}  // namespace stores

struct InlineCreatorRow {
  u32 size = 0;
  u32 alignment = 4;
  u32 base_constructor = 0;  // (object, owner), before the stores
  stores::Store stores[24] = {};
  OwnTable table = {};  // asked before allocating
};

// What an inline creator row makes over the class table `table` (asked first
// where the row names its class); its binding runs it over the row's datum.
u32 CreateInlineOver(Guest& g, const InlineCreatorRow& row, u32 table, u32 heap, u32 owner);

template <const InlineCreatorRow& Row>
u32 CreateInline(Guest& g, u32 heap, u32 owner) {
  return CreateInlineOver(g, Row, Row.table.address, heap, owner);
}

// What each creator row leaves beside its binding, in the section "qelcrow":
// its address and the row (one of the two kinds), read by the tests that run
// a row over tables of their own (testing/creator_rows.h). The program reads
// none of them.
struct CreatorRowRecord {
  u32 address;
  u32 reserved;
  const CreatorRow* creator;
  const InlineCreatorRow* inline_creator;
};
static_assert(sizeof(CreatorRowRecord) == 24);

// ---------------------------------------------------------------------------
// A deleting destructor (object, flags) that stores the class's table (when
// given), runs the body calls on the object in order and frees the object
// through `free` when bit 0 of the flags is set. Answers the object.

struct BodyDestructorRow {
  u32 vtable = 0;
  u32 bodies[3] = {};  // guest routines (object), 0 ends them
  u32 free = AddressOf(guest::objects::routine::ObjectFree);
};

u32 DestroyWithBodies(Guest& g, const BodyDestructorRow& row, u32 object, u32 flags);

template <const BodyDestructorRow& Row>
u32 DeletingDestructorWithBodies(Guest& g, u32 object, u32 flags) {
  return DestroyWithBodies(g, Row, object, flags);
}

// ---------------------------------------------------------------------------
// A typed-holder constructor (memory, owner, flag): {vtable, owner, flag byte,
// 0}, the flag byte 1 when the flag argument is non-zero or bit 0 of the
// partner's descriptor flags is clear (the partner is asked only then; a
// partner without descriptor counts as clear). Answers the memory.

struct HolderRow {
  u32 vtable = 0;
  u32 partner = 0;  // guest address of the partner class's getter
};

inline constexpr u32 kHolderSize = 16;

u32 ConstructHolder(Guest& g, const HolderRow& row, u32 memory, u32 owner, u8 flag);

template <const HolderRow& Row>
u32 HolderConstructor(Guest& g, u32 memory, u32 owner, u8 flag) {
  return ConstructHolder(g, Row, memory, owner, flag);
}

// ---------------------------------------------------------------------------
// An argument-shifting forwarder: arguments from..from+count-1 (counted from
// 1, argument n in r(n+2)) move down to to..to+count-1, then the call
// continues at `target` with every other register as it is.

struct ShiftRow {
  u32 target = 0;
  u8 to = 0;
  u8 from = 0;
  u8 count = 0;
};

template <const ShiftRow& Row>
void ForwardShifted(PPCContext& ctx, u8* base) {
  static_assert(Row.to >= 1 && Row.from > Row.to && Row.from + Row.count <= 9, "arguments move down inside r3..r10");
  for (unsigned i = 0; i < Row.count; ++i) ctx.Gpr(Row.to + 2 + i).u64 = ctx.Gpr(Row.from + 2 + i).u64;
  CallAddress(ctx, base, Row.target);
}

// ---------------------------------------------------------------------------
// A load table for one class level. The versioned Load (slot 5: object,
// handle, context) opens a chunk with `version`; a version outside
// first..last, or a base level that answers 0, seeks to the chunk's end
// (the file's end when the end word is damaged), closes it and answers 0
// with the fields untouched. Otherwise it reads the fields whose versions
// include the chunk's, runs `after_load`, closes the chunk and answers 1.
// The sized form (slot 4: object, handle) opens a sized block with
// `version`, runs the base level's sized form, hands each field of the
// current version to the trace hook (object references to
// SerializeHandleTarget), runs `after_sized` and closes the block.

enum class FieldKind : u8 {
  kRaw4,         // 4 bytes as they stand
  kRaw2,         // 2 bytes
  kRaw8,         // 8 bytes
  kRaw12,        // 12 bytes
  kBool,         // one byte, stored as 0 or 1
  kObjectRef,    // an object handle read in the owner's heap
  kDiscardWord,  // 4 bytes read and dropped
  kStep,         // a hand-written step between fields (the sized form passes it by)
  kHandle,       // an ObjectHandle read by its own loader (sized: SerializeHandleTarget)
  kHandleArray,  // a counted ObjectHandle array: nothing read; sized: every handle's target
  kPlacement,    // a placement: position then three rows (sized: re-applies the position)
  kName,         // a 40-byte name block, read by the chunk reader's bounded string reader
  kRaw1,         // 1 byte as it stands
  kObjectArray,  // an owned-pointer array: nothing read; sized: every element's own sized form
  kMemberReader,  // `routine` reads the member: (member, reader), or (reader, member) with reader_first
  kTitleWord,     // the word of title data at `routine` stored (0 when routine is 0); sized: passed by
  kDiscardBytes,  // `bytes` single bytes read and dropped; sized: passed by
  kRecord,        // an embedded record: its slot 5 (record, handle, the record's heap); sized: its slot 4
  kNestedSkip,    // `routine` (reader) opens a nested chunk and skips it whole; sized: passed by
  kSizedVisit,    // nothing read; sized: `routine` (member, reader), a counted array's visitor
};

// Hand-written steps around the table: (object, handle, context, reader,
// version) and (object, handle, reader).
using LoadStepFn = void (*)(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32 version);
using SizedStepFn = void (*)(Guest& g, u32 object, u32 handle, u32 reader);

struct LoadField {
  u32 offset = 0;
  FieldKind kind = FieldKind::kRaw4;
  u32 first = 0;  // first and last chunk version that holds the field
  u32 last = 0xFFFFFFFF;
  LoadStepFn step = nullptr;  // kStep only
  bool sized_only = false;    // a member the sized form passes that the chunk does not hold
  u32 routine = 0;            // kMemberReader, kSizedVisit: guest address; kTitleWord: title data address or 0
  bool reader_first = false;  // kMemberReader: the reader goes first
  u32 bytes = 0;              // kDiscardBytes
};

struct LoadTableRow {
  u32 version = 1;  // the version the chunk and the sized block are opened with
  u32 first = 1;    // accepted chunk versions
  u32 last = 1;
  u32 base_load = 0;   // guest address (object, handle, context) -> byte; 0: no base level
  u32 base_sized = 0;  // guest address (object, handle); 0: none
  std::span<const LoadField> fields = {};
  LoadStepFn after_load = nullptr;
  SizedStepFn after_sized = nullptr;
  bool seek_on_success = false;  // a loaded chunk too is left at its end before it is closed
};

// Reader record that the forms keep on the guest stack.
inline constexpr u32 kChunkReaderSize = 20;
inline constexpr u32 kChunkReaderEndOffset = 4;
inline constexpr u32 kChunkReaderVersionOffset = 12;
inline constexpr u32 kBlockStreamFileSizeOffset = 28;

u32 LoadByTable(Guest& g, const LoadTableRow& row, u32 object, u32 handle, u32 context);
void LoadSizedByTable(Guest& g, const LoadTableRow& row, u32 object, u32 handle);
// Seeks to the end of the chunk opened on `reader` (the file's end when the
// end word lies before the position or past the file) and closes it.
void SkipChunkToEnd(Guest& g, u32 reader);
// The same seek without closing the chunk.
void SeekToChunkEnd(Guest& g, u32 reader);

// Steps shared by many tables: passing over the rest of a chunk whose
// version holds no more fields, and the after-load slot 6 (object, context,
// flag) with flag 0 or 1.
void PassOverRestOfChunk(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32 version);
inline constexpr u32 kAfterLoadSlot = 6;
template <u32 Flag>
void BindAfterLoad(Guest& g, u32 object, u32, u32 context, u32, u32) {
  g.CallVirtual(object, kAfterLoadSlot, context, Flag);
}

// A getter whose cache word is not known: it registers the class by id under
// its parent on every call (RegisterType answers the record already
// registered under the id), with its texts where they are known.
u32 RegisterById(Guest& g, u32 parent_getter, u32 id, u32 creator, u32 word_a = 0, u32 word_b = 0, u32 flags = 0,
                 u32 name = 0, u32 sort = 0);

template <const LoadTableRow& Row>
u32 VersionedLoad(Guest& g, u32 object, u32 handle, u32 context) {
  return LoadByTable(g, Row, object, handle, context);
}

template <const LoadTableRow& Row>
void SizedLoad(Guest& g, u32 object, u32 handle) {
  LoadSizedByTable(g, Row, object, handle);
}

}  // namespace corvale::guest::classes

// Row lines of the further forms; `address` is a literal as for GUEST_FUNCTION.
// The guest routines a copy-from row's steps call (0 for the other steps).
#define QEL_COPY_STEP_REFERENCES(address, row)                                   \
  QEL_GUEST_REFERENCE(address, kCopy, row.steps[0].routine, "member copy");      \
  QEL_GUEST_REFERENCE(address, kCopy, row.steps[1].routine, "member copy");      \
  QEL_GUEST_REFERENCE(address, kCopy, row.steps[2].routine, "member copy");      \
  QEL_GUEST_REFERENCE(address, kCopy, row.steps[3].routine, "member copy");      \
  QEL_GUEST_REFERENCE(address, kCopy, row.steps[4].routine, "member copy");      \
  QEL_GUEST_REFERENCE(address, kCopy, row.steps[5].routine, "member copy");      \
  static_assert(::corvale::guest::classes::kMaxCopySteps == 6, "one reference per copy step")

#define GUEST_COPY_FROM(address, ...)                                                             \
  static constexpr ::corvale::guest::classes::CopyRow qelclass_copy_##address = __VA_ARGS__;     \
  GUEST_FUNCTION(address, ::corvale::guest::classes::CopyFrom<qelclass_copy_##address>);              \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_copy_##address.cast, "checked cast");                 \
  QEL_COPY_STEP_REFERENCES(address, qelclass_copy_##address)

#define GUEST_TYPE_WORD(address, getter, offset)                                   \
  GUEST_FUNCTION(address, (::corvale::guest::classes::TypeWord<getter, offset>)); \
  QEL_GUEST_REFERENCE(address, kGetterTarget, getter, "type getter")

// The address of the word at `offset` of the descriptor, not the word.
#define GUEST_TYPE_WORD_ADDRESS(address, getter, offset)                                   \
  GUEST_FUNCTION(address, (::corvale::guest::classes::TypeWordAddressOf<getter, offset>)); \
  QEL_GUEST_REFERENCE(address, kGetterTarget, getter, "type getter")

#define GUEST_TYPE_FLAG(address, getter)                                    \
  GUEST_FUNCTION(address, ::corvale::guest::classes::TypeFlag<getter>); \
  QEL_GUEST_REFERENCE(address, kGetterTarget, getter, "type getter")

#define GUEST_ARGUMENT_CAST(address, cast)                                    \
  GUEST_FUNCTION(address, ::corvale::guest::classes::CastArgument<cast>); \
  QEL_GUEST_REFERENCE(address, kRoutine, cast, "checked cast")

#define GUEST_PARENT_FLAG_TYPE_GETTER(address, ...)                                                          \
  static constexpr ::corvale::guest::classes::ParentFlagTypeRow qelclass_pftype_##address = __VA_ARGS__;     \
  GUEST_FUNCTION(address, ::corvale::guest::classes::GetTypeWithParentFlags<qelclass_pftype_##address>); \
  QEL_CLASS_GETTER_REFERENCES(address, qelclass_pftype_##address.cache, qelclass_pftype_##address.id,       \
                              qelclass_pftype_##address.parent, qelclass_pftype_##address.creator);     \
  QEL_GUEST_REFERENCE(address, kGetterTarget, qelclass_pftype_##address.flags_from, "flag source getter")

#define GUEST_STORING_CREATOR(address, ...)                                                                  \
  static constexpr ::corvale::guest::classes::StoringCreatorRow qelclass_screator_##address = __VA_ARGS__;   \
  GUEST_FUNCTION(address, ::corvale::guest::classes::CreateStoring<qelclass_screator_##address>);        \
  QEL_GUEST_REFERENCE(address, kConstructor, qelclass_screator_##address.constructor, "constructor");     \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_screator_##address.allocate, "allocation routine")

#define GUEST_BODY_DESTRUCTOR(address, ...)                                                                  \
  static constexpr ::corvale::guest::classes::BodyDestructorRow qelclass_bdestructor_##address = __VA_ARGS__; \
  GUEST_FUNCTION(address, ::corvale::guest::classes::DeletingDestructorWithBodies<qelclass_bdestructor_##address>); \
  QEL_GUEST_REFERENCE(address, kDestructorBody, qelclass_bdestructor_##address.bodies[0], "destructor body");     \
  QEL_GUEST_REFERENCE(address, kDestructorBody, qelclass_bdestructor_##address.bodies[1], "destructor body");     \
  QEL_GUEST_REFERENCE(address, kDestructorBody, qelclass_bdestructor_##address.bodies[2], "destructor body");     \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_bdestructor_##address.free, "free routine")

#define GUEST_HOLDER_CONSTRUCTOR(address, ...)                                                        \
  static constexpr ::corvale::guest::classes::HolderRow qelclass_holder_##address = __VA_ARGS__;     \
  GUEST_FUNCTION(address, ::corvale::guest::classes::HolderConstructor<qelclass_holder_##address>); \
  QEL_GUEST_REFERENCE(address, kGetterTarget, qelclass_holder_##address.partner, "partner's type getter")

#define GUEST_SHIFTING_FORWARDER(address, ...)                                                      \
  static constexpr ::corvale::guest::classes::ShiftRow qelclass_shift_##address = __VA_ARGS__;     \
  GUEST_FUNCTION(address, ::corvale::guest::classes::ForwardShifted<qelclass_shift_##address>); \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_shift_##address.target, "forwarding target")

// A load table is named once and bound twice: its Load and its sized form.
#define GUEST_VERSIONED_LOAD(address, row) GUEST_FUNCTION(address, ::corvale::guest::classes::VersionedLoad<row>)
#define GUEST_SIZED_LOAD(address, row) GUEST_FUNCTION(address, ::corvale::guest::classes::SizedLoad<row>)

// The same forms as named host functions, for routines with no guest
// address: `CLASS_ROUTINE(Name, Form, RowType, row)` declares `Name`, a
// pointer to the form's body (call it as `Name(g, ...)`, bind it later with
// GUEST_FUNCTION(address, Name)). Every form of this file has one, the older
// ones included: e.g.
//   CLASS_ROUTINE(Class69GetType, GetType, TypeRow, {.cache = ..., .id = 69});
//   CLASS_ROUTINE(PairCopy, CopyFrom, CopyRow, {.cast = ..., .steps = {CopyWord(8)}});
#define CLASS_ROUTINE(name, form, row_type, ...)                                                    \
  static constexpr ::corvale::guest::classes::row_type qelclass_named_##name = __VA_ARGS__;        \
  static constexpr auto name = &::corvale::guest::classes::form<qelclass_named_##name>

namespace corvale::guest::classes {

// The registration of a getter whose cache word is not known
// (`RegisterById` on every call), with the texts where they are known.
struct ByIdRow {
  u32 parent = 0;  // the parent's getter
  u32 id = 0;
  u32 creator = 0;
  u32 word_a = 0;
  u32 word_b = 0;
  u32 flags = 0;
  u32 name = 0;
  u32 sort = 0;
};

template <const ByIdRow& Row>
u32 GetTypeById(Guest& g) {
  return RegisterById(g, Row.parent, Row.id, Row.creator, Row.word_a, Row.word_b, Row.flags, Row.name, Row.sort);
}

}  // namespace corvale::guest::classes

// A getter registered by id, bound at its address; other rows may name it as
// a parent or as the getter of a cast, a type virtual, a word or a flag.
#define GUEST_TYPE_GETTER_BY_ID(address, ...)                                                     \
  static constexpr ::corvale::guest::classes::ByIdRow qelclass_byid_##address = __VA_ARGS__;     \
  GUEST_FUNCTION(address, ::corvale::guest::classes::GetTypeById<qelclass_byid_##address>);     \
  GUEST_DECLARE_GETTER(address);                                                                  \
  QEL_GUEST_REFERENCE(address, kGetterTarget, qelclass_byid_##address.parent, "parent's type getter"); \
  QEL_GUEST_REFERENCE(address, kCreator, qelclass_byid_##address.creator, "creator")

namespace corvale::guest::classes {

// A typed-registry slot getter: defines its type code once through
// `DefineTypeSlot` and caches the record it answers. A getter whose cache
// word is not known (cache 0) asks the registry on every call: the registry
// keeps the first definition of a code, so the answer and the slot are the
// same as with the cache.
struct TypeSlotRow {
  u32 cache = 0;  // guest word that caches the record; 0: not known
  u32 code = 0;
  u32 sub_code = 0;  // the slot's flag byte
  u32 name = 0;
  u32 constructor = 0;  // the entry constructor (the type's factory)
};

template <const TypeSlotRow& Row>
u32 GetTypeSlot(Guest& g) {
  if constexpr (Row.cache != 0) {
    if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  }
  const u32 record = g.Call(guest::app::routine::DefineTypeSlot, Row.code, Row.sub_code, Row.name, Row.constructor);
  if constexpr (Row.cache != 0) g.Write<u32>(Row.cache, record);
  return record;
}

}  // namespace corvale::guest::classes

#define GUEST_TYPE_SLOT_GETTER(address, ...)                                                   \
  static constexpr ::corvale::guest::classes::TypeSlotRow qelclass_slot_##address = __VA_ARGS__; \
  GUEST_FUNCTION(address, ::corvale::guest::classes::GetTypeSlot<qelclass_slot_##address>);     \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_slot_##address.constructor, "entry constructor")

namespace corvale::guest::classes {

// A forwarder: continues in its target with every register unchanged; the
// member form first adds `Offset` to the first argument, so the target works
// on the member at that offset.
template <u32 Target, u32 Offset = 0>
void Forward(PPCContext& ctx, u8* base) {
  if constexpr (Offset != 0) ctx.r3.u64 = u32(ctx.r3.u32 + Offset);
  CallAddress(ctx, base, Target);
}

}  // namespace corvale::guest::classes

#define GUEST_FORWARDER(address, target)                                       \
  GUEST_FUNCTION(address, (::corvale::guest::classes::Forward<target>)); \
  QEL_GUEST_REFERENCE(address, kRoutine, target, "forwarding target")

#define GUEST_MEMBER_FORWARDER(address, target, offset)                                 \
  GUEST_FUNCTION(address, (::corvale::guest::classes::Forward<target, offset>)); \
  QEL_GUEST_REFERENCE(address, kRoutine, target, "forwarding target")

#define QEL_CREATOR_ROW_RECORD(address, creator_row, inline_row)                                                  \
  [[gnu::used, QEL_SECTION("qelcrow"), gnu::aligned(8)]] static constinit ::corvale::guest::classes::CreatorRowRecord \
      qelcrow_##address = {(address), 0, (creator_row), (inline_row)}

#define GUEST_INLINE_CREATOR(address, ...)                                                                        \
  static constexpr ::corvale::guest::classes::InlineCreatorRow qelclass_inline_##address = __VA_ARGS__;         \
  GUEST_FUNCTION(address, ::corvale::guest::classes::CreateInline<qelclass_inline_##address>);                  \
  QEL_GUEST_REFERENCE(address, kConstructor, qelclass_inline_##address.base_constructor, "constructor");        \
  QEL_CREATOR_ROW_RECORD(address, nullptr, &qelclass_inline_##address)
