#pragma once

#include "guest/kit/binding.h"
#include "guest/kit/guest.h"
#include "guest/kit/references.h"

// The boilerplate every registered class of the title carries, as one row
// each: the lazy type getter, the slot-0 type virtual, the checked cast, the
// creator and the deleting destructor. A class binds the kinds it has:
//
//   GUEST_TYPE_GETTER(0x8209B418, {.cache = 0x8243EDAC, .parent = kRootGetType, .id = 2,
//                                  .creator = 0x82094260, .name = 0x82000F50, .sort = 0x82000F48});
//   GUEST_TYPE_VIRTUAL(0x8209C468, 0x8209B418);
//   GUEST_CHECKED_CAST(0x820E65C0, 0x8209B418);
//   GUEST_CREATOR(0x8209DC68, {.size = 16, .alignment = 4, .constructor = 0x8209DB08, .zero_args = 1});
//   GUEST_DELETING_DESTRUCTOR(0x8209B568, {.destructor = 0x8209AD28, .free = 0x82097000});
//
// Every call goes through guest addresses, so overrides and fakes take part.
namespace corvale::guest::classes {

// Guest addresses of the type routines the boilerplate calls.
namespace address {
inline constexpr u32 kRegisterType = 0x8209A6D8;  // (name, sort, id, parent, creator, word A, word B, flags)
inline constexpr u32 kIsKindOf = 0x82090220;      // (object, type) -> 0 or 1
inline constexpr u32 kCoreAuxGetType = 0x8209B4F8;
}  // namespace address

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
};

// A creator (heap, owner): allocates in the heap's arena and constructs with
// (object, owner) and `zero_args` further zero arguments.
struct CreatorRow {
  u32 size = 0;
  u32 alignment = 4;
  u32 constructor = 0;
  u32 zero_args = 0;
};

template <const TypeRow& Row>
u32 GetType(Guest& g) {
  if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  const u32 parent = Row.parent != 0 ? g.Call<u32>(Row.parent) : 0;
  const u32 type = g.Call<u32>(address::kRegisterType, Row.name, Row.sort, Row.id, parent, Row.creator, Row.word_a,
                               Row.word_b, Row.flags);
  g.Write<u32>(Row.cache, type);
  return type;
}

template <const CompanionRow& Row>
u32 GetCompanionType(Guest& g) {
  if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  const u32 element = g.Call<u32>(Row.element);
  const bool flagged = element != 0 && (g.Read<u32>(element + kTypeFlagsOffset) & 1) != 0;
  const u32 parent = g.Call<u32>(address::kCoreAuxGetType);
  const u32 type = g.Call<u32>(address::kRegisterType, Row.name, 0u, Row.id, parent, Row.creator, 0u, 0u,
                               flagged ? 0x10u : 0u);
  g.Write<u32>(Row.cache, type);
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
  const u32 type = g.Call<u32>(Getter);
  return (g.Call<u32>(address::kIsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}

template <const CreatorRow& Row>
u32 Create(Guest& g, u32 heap, u32 owner) {
  const u32 arena = g.Read<u32>(heap + kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, kArenaAllocSlot, Row.size, Row.alignment, 0u, 0u);
  if (object == 0) return 0;
  if (Row.zero_args == 0) {
    g.Call(Row.constructor, object, owner);
  } else if (Row.zero_args == 1) {
    g.Call(Row.constructor, object, owner, 0u);
  } else {
    g.Call(Row.constructor, object, owner, 0u, 0u);
  }
  return object;
}

// A deleting destructor (object, flags): runs the destructor, then frees the
// block through `free` when bit 0 of the flags is set.
struct DestructorRow {
  u32 destructor = 0;
  u32 free = 0;
};

template <const DestructorRow& Row>
u32 DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(Row.destructor, object);
  if (flags & 1) g.Call(Row.free, object);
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
  QEL_GUEST_REFERENCE(address, kConstructor, qelclass_creator_##address.constructor, "constructor")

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
  const u32 type = g.Call<u32>(address::kRegisterType, Row.name, Row.sort, Row.id, parent, Row.creator, Row.word_a,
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
