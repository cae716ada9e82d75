#pragma once

#include <span>
#include <vector>

#include "guest/kit/sections.h"
#include "guest/kit/guest.h"
#include "runtime/base/error.h"

namespace corvale::guest {

enum class BindingKind : u8 {
  kBody = 1,      // a translated (or hand-written) guest function body
  kOverride = 2,  // a host function that takes the place of the body at its address
  kImport = 3,    // an import thunk bound to a runtime kernel service
};

// What a binding line leaves in the linked program: one record in the section
// "qelbind", read by the table generator and by the guest test fixture.
struct BindingRecord {
  u32 address;
  BindingKind kind;
  u8 reserved[3];
  u32 mask;  // argument-register mask
  u32 line;  // where the binding stands
  PPCFunc* function;
  const char* symbol;  // the bound host function's linker name
  const char* name;    // the body's name in the source
  const char* file;
  // A typed body's signature text and its typed entry (a declared routine's
  // direct call); null for a raw body.
  const char* signature;
  TypedEntry (*entry)();
};
static_assert(sizeof(BindingRecord) == 64 && alignof(BindingRecord) == 8);

// The guest address of slot `index` of the stand-in range.
constexpr u32 StandInAddress(u32 index) { return kStandInBase + 4 * index; }

// Every binding record linked into this program.
std::span<const BindingRecord> LinkedBindings();

// The bindings that win, one per address, sorted: a host override wins over
// the body at its address and takes the body's argument mask (its own when
// the address has no body).
struct ResolvedBinding {
  u32 address;
  u32 mask;
  PPCFunc* function;
  const char* symbol;
  const char* name;
  BindingKind kind;
  const BindingRecord* body = nullptr;  // the body bound at the address, if any
};

// Refuses a binding outside the code range, one not 4-byte aligned, and two
// bindings of the same kind at one address (or an import where anything else
// is bound).
qel::Expected<std::vector<ResolvedBinding>> ResolveBindings(std::span<const BindingRecord> records);

// The section that holds the bound host functions of this program.
std::span<const std::byte> GuestCodeSection();

// Checks the declarations of one program (routine.h) against its bindings:
// an address declared twice, a declared routine that nothing binds, and a
// declared signature that differs from the typed body bound at its address
// are refused, each fault on a line of its own naming the places.
qel::Expected<void> CheckDeclarations(std::span<const ResolvedBinding> bindings,
                                      std::span<const DeclarationRecord> declarations);

}  // namespace corvale::guest

#define QEL_GUEST_BIND(kind_name, kind, address, fn)                                                          \
  static_assert(((address) & 3) == 0, "guest function address " #address " is not 4-byte aligned");            \
  static_assert((address) >= ::corvale::guest::kCodeBase &&                                                    \
                    (address) < ::corvale::guest::kCodeBase + ::corvale::guest::kCodeSize,                     \
                "guest function address " #address " is outside the code range");                             \
  extern "C" [[QEL_SECTION("qelguest"), gnu::used]] void qelguest_##kind_name##_##address(                     \
      ::corvale::guest::PPCContext& ctx, ::corvale::guest::u8* base) {                                          \
    ::corvale::guest::RunBody<fn>(ctx, base);                                                                       \
  }                                                                                                             \
  [[gnu::used, QEL_SECTION("qelbind"), gnu::aligned(8)]] static constinit ::corvale::guest::BindingRecord   \
      qelbind_##kind_name##_##address = {(address),                                                            \
                                         (kind),                                                               \
                                         {},                                                                   \
                                         ::corvale::guest::kArgumentMask<fn>,                                  \
                                         __LINE__,                                                             \
                                         &qelguest_##kind_name##_##address,                                    \
                                         "qelguest_" #kind_name "_" #address,                                   \
                                         #fn,                                                                  \
                                         __FILE__,                                                             \
                                         ::corvale::guest::kBodySignature<fn>,                                 \
                                         ::corvale::guest::kBodyEntry<fn>}

// Binds a guest function body to its guest address (a literal, such as
// 0x82090000). The body is a typed function `R Fn(Guest&, Args...)` or a raw
// one `void Fn(PPCContext&, u8*)`. Write it at namespace scope, once.
#define GUEST_FUNCTION(address, fn) QEL_GUEST_BIND(body, ::corvale::guest::BindingKind::kBody, address, fn)

// Binds a host override in place of the body at a guest address. Callers of
// the address reach the override; it calls the body by its C++ name.
#define HOST_OVERRIDE(address, fn) QEL_GUEST_BIND(override, ::corvale::guest::BindingKind::kOverride, address, fn)

// Binds an import thunk's address to a host stub that runs a kernel service.
#define GUEST_IMPORT(address, fn) QEL_GUEST_BIND(import, ::corvale::guest::BindingKind::kImport, address, fn)

// Binds a platform stand-in at slot `index` (a literal) of the stand-in range
// (kStandInBase + 4 index), for routines the title reaches only through
// tables of virtual functions that the stand-ins write into guest memory.
// The address is corvale::guest::StandInAddress(index).
#define GUEST_STAND_IN(index, fn)                                                                               \
  static_assert((index) >= 0 && (index) < ::corvale::guest::kStandInSlots, "stand-in slot " #index " is out of range"); \
  extern "C" [[QEL_SECTION("qelguest"), gnu::used]] void qelguest_standin_##index(::corvale::guest::PPCContext& ctx, \
                                                                                   ::corvale::guest::u8* base) {   \
    ::corvale::guest::RunBody<fn>(ctx, base);                                                                   \
  }                                                                                                             \
  [[gnu::used, QEL_SECTION("qelbind"), gnu::aligned(8)]] static constinit ::corvale::guest::BindingRecord   \
      qelbind_standin_##index = {::corvale::guest::StandInAddress(index),                                      \
                                 ::corvale::guest::BindingKind::kBody,                                          \
                                 {},                                                                            \
                                 ::corvale::guest::kArgumentMask<fn>,                                           \
                                 __LINE__,                                                                      \
                                 &qelguest_standin_##index,                                                     \
                                 "qelguest_standin_" #index,                                                    \
                                 #fn,                                                                           \
                                 __FILE__,                                                                      \
                                 ::corvale::guest::kBodySignature<fn>,                                          \
                                 ::corvale::guest::kBodyEntry<fn>}
