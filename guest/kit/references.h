#pragma once

#include <span>
#include <vector>

#include "guest/kit/sections.h"
#include "guest/kit/binding.h"
#include "guest/kit/routine.h"

// What class rows refer to. Every row of classes.h and members.h leaves one
// record per guest address it calls (a parent getter, creator, constructor,
// destructor body, checked cast's getter, copy or base routine) in the
// section "qelrefs", and getter rows leave their cache global and
// registration id. The table generator checks the records against the
// bindings of the whole program: a reference bound nowhere and not declared
// (title data, a platform routine, a neighbour's routine bound elsewhere), a
// getter whose parent is no getter, two getters sharing a cache global or a
// registration id, a cast or type virtual naming a non-getter, and a call of
// a routine that nothing binds (declared or not) stop the build.
namespace corvale::guest {

enum class ReferenceKind : u8 {
  kGetter = 1,    // the row is a type getter with this cache global and id
  kParentGetter,  // must be a getter row
  kGetterTarget,  // a cast's or a type virtual's getter: must be a getter row
  kCreator,       // must be bound or declared
  kConstructor,
  kDestructorBody,
  kCopy,
  kBase,
  kRoutine,
  kDeclared,  // the target is title data, a platform routine or a neighbour's
  kDeclaredGetter,  // the target is a type getter written by hand or a neighbour's
};

struct ReferenceRecord {
  u32 row;     // guest address of the row that refers
  u32 target;  // what it refers to; 0 refers to nothing
  u32 cache;   // getters
  u32 id;      // getters
  ReferenceKind kind;
  u8 reserved[7];
  const char* what;
};
static_assert(sizeof(ReferenceRecord) == 32);

std::span<const ReferenceRecord> LinkedReferences();

// Checks the references against the resolved bindings of one program and
// its declarations: title data declared with GUEST_TITLE_DATA needs no
// GUEST_DECLARE_TITLE_DATA beside it.
qel::Expected<void> CheckReferences(std::span<const ResolvedBinding> bindings,
                                    std::span<const ReferenceRecord> references,
                                    std::span<const DeclarationRecord> declarations = {});

// Checks that every routine a row calls (a getter, creator, constructor,
// destructor body, copy, base part's routine, cast or any other routine) is
// bound in this program. A declaration (a neighbour's or a platform routine,
// title data) only says what the address is: a call of an address that
// nothing binds would stop the program where it runs, so a routine that is
// not translated yet is bound as a least form (least_forms.h). Each fault
// names the calling row (its address, the body bound there and where) and
// the routine (its address and how it is declared).
qel::Expected<void> CheckRowCallsBound(std::span<const ResolvedBinding> bindings,
                                       std::span<const ReferenceRecord> references);

}  // namespace corvale::guest

#define QEL_GUEST_REFERENCE_2(line, row, kind, target, cache, id, what)                                        \
  [[gnu::used, QEL_SECTION("qelrefs"), gnu::aligned(8)]] static constinit ::corvale::guest::ReferenceRecord \
      qelref_##line = {(row), (target), (cache), (id), ::corvale::guest::ReferenceKind::kind, {}, what}
#define QEL_GUEST_REFERENCE_1(line, row, kind, target, cache, id, what) \
  QEL_GUEST_REFERENCE_2(line, row, kind, target, cache, id, what)
// One reference of the row at `row`; `kind` names a ReferenceKind.
#define QEL_GUEST_REFERENCE(row, kind, target, what) QEL_GUEST_REFERENCE_1(__COUNTER__, row, kind, target, 0, 0, what)
#define QEL_GUEST_GETTER_RECORD(row, cache, id) QEL_GUEST_REFERENCE_1(__COUNTER__, row, kGetter, 0, cache, id, "getter")

// Declares a guest address that rows may refer to although nothing in the
// program binds it: title data, a platform routine, or a routine of a
// neighbouring area bound elsewhere. An address that has a GUEST_ROUTINE,
// GUEST_RAW_ROUTINE or GUEST_TITLE_DATA needs none of these (a declared
// routine is bound, declared title data counts as declared), and
// scripts/check-guest-addresses refuses one that spells such an address, or
// another of these, a second time; a type getter that has a declaration is
// named through it: GUEST_DECLARE_GETTER(AddressOf(area::routine::GetType)).
#define GUEST_DECLARE_TITLE_DATA(address) QEL_GUEST_REFERENCE(address, kDeclared, address, "title data")
#define GUEST_DECLARE_PLATFORM(address) QEL_GUEST_REFERENCE(address, kDeclared, address, "platform routine")
#define GUEST_DECLARE_NEIGHBOUR(address) QEL_GUEST_REFERENCE(address, kDeclared, address, "neighbour's routine")
// A type getter that no getter row makes: one written by hand, or a
// neighbouring area's, bound elsewhere. Rows may name it as a parent getter or
// as the getter of a cast, a type virtual, a type word or a holder's partner.
#define GUEST_DECLARE_GETTER(address) QEL_GUEST_REFERENCE(address, kDeclaredGetter, address, "type getter")
