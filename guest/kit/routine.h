#pragma once

// A guest routine's one declaration: its address, its host name and its typed
// signature. Every routine is declared once, in the folder that owns it
// (`routines.h` of that folder), and callers name it:
//
//     // guest/script/routines.h
//     namespace corvale::guest::script::routine {
//     GUEST_ROUTINE(ResolveRefAsType, 0x82170A28, u32(u32 object, u32 type));
//     }
//
//     // anywhere
//     const u32 found = g.Call(script::routine::ResolveRefAsType, object, type);
//
// A call to a declared routine whose lookup-table entry still holds the body
// bound there (a typed body with the declared signature) calls that body
// directly with its typed arguments: no argument registers, no table jump.
// Any other entry (a host override, an entry patched at run time, a fake in a
// test, a raw body) takes the table path, so whatever is bound at the address
// runs. Title data (constants, texts, tables and globals of the title image
// read at fixed addresses) is declared once too, with `GUEST_TITLE_DATA`, or
// with `GUEST_TITLE_DATA_LEAST_FORM` where nothing gives its address.
//
// Each folder's `declarations.cpp` includes its declaration headers with
// QEL_GUEST_DECLARATION_RECORDS defined, which leaves one record per
// declaration in the section "qelrout"; the title's table generator refuses an
// address declared twice (naming both places), a declared routine that
// nothing binds, and a declared signature that differs from the typed body
// bound at its address.

#include <atomic>
#include <span>
#include <string_view>

#include "guest/kit/least_form_note.h"
#include "guest/kit/sections.h"
#include "guest/kit/types.h"

namespace corvale::guest {

class Guest;

// A typed body's entry, held without its type until a declared call casts it
// back to the declared signature.
using TypedEntry = void (*)();

namespace detail {

// A text that names a signature, the same for the same signature in every
// file of the program (compared by content, never by address).
template <class Sig>
constexpr const char* SignatureText() {
  return __PRETTY_FUNCTION__;
}

}  // namespace detail

// The readable part of a signature text ("unsigned int(unsigned int)").
std::string_view SignatureName(const char* text);

// The part of a routine's declaration that does not depend on its signature.
class RoutineDeclaration {
 public:
  constexpr RoutineDeclaration(u32 address, const char* name, const char* signature)
      : address_(address), name_(name), signature_(signature) {}
  RoutineDeclaration(const RoutineDeclaration&) = delete;
  RoutineDeclaration& operator=(const RoutineDeclaration&) = delete;

  u32 address() const { return address_; }
  const char* name() const { return name_; }
  const char* signature() const { return signature_; }

  // The bound body's host function and its typed entry, once known: the
  // direct path is taken while the lookup-table entry equals the thunk.
  // Until the declaration is resolved the thunk is Unresolved(); a routine
  // with no typed body of its signature keeps NeverBound(). No table entry
  // holds either.
  PPCFunc* DirectThunk() const { return thunk_.load(std::memory_order_acquire); }
  TypedEntry DirectEntry() const { return entry_.load(std::memory_order_relaxed); }
  static bool IsUnresolved(PPCFunc* thunk) { return thunk == &Unresolved; }
  // Looks up the body bound at the address among the program's bindings.
  void Resolve() const;

 private:
  static void Unresolved(PPCContext&, u8*);
  static void NeverBound(PPCContext&, u8*);

  u32 address_;
  const char* name_;
  const char* signature_;
  mutable std::atomic<PPCFunc*> thunk_{&Unresolved};
  mutable std::atomic<TypedEntry> entry_{nullptr};
};

// A declared routine: the address is part of the type, so that a call's table
// look-up folds to one load.
template <u32 Address, class Sig>
class Routine;

template <u32 Address, class R, class... Args>
class Routine<Address, R(Args...)> : public RoutineDeclaration {
 public:
  static constexpr u32 kAddress = Address;
  using Result = R;
  using Entry = R (*)(Guest&, Args...);

  explicit constexpr Routine(const char* name)
      : RoutineDeclaration(Address, name, detail::SignatureText<R(Args...)>()) {}
};

// A routine that is reached only through its registers and never called by
// name with typed arguments (a raw body whose contract names registers, or a
// least form that callers only store or hand on): its declaration has no
// typed signature.
template <u32 Address>
class RawRoutine : public RoutineDeclaration {
 public:
  static constexpr u32 kAddress = Address;
  explicit constexpr RawRoutine(const char* name) : RoutineDeclaration(Address, name, nullptr) {}
};

// The address of a declared routine, in constant expressions (class rows,
// callbacks stored into guest memory).
template <u32 Address, class Sig>
constexpr u32 AddressOf(const Routine<Address, Sig>&) {
  return Address;
}
template <u32 Address>
constexpr u32 AddressOf(const RawRoutine<Address>&) {
  return Address;
}

// What a declaration leaves for the table generator's check.
enum class DeclarationKind : u8 { kRoutine = 1, kRawRoutine, kTitleData };
struct DeclarationRecord {
  u32 address;
  u32 line;
  DeclarationKind kind;
  u8 reserved[7];
  const char* name;
  const char* file;
  const char* signature;  // typed routines only
};
static_assert(sizeof(DeclarationRecord) == 40);

// Every declaration record linked into this program.
std::span<const DeclarationRecord> LinkedDeclarations();

}  // namespace corvale::guest

#define QEL_GUEST_CHECK_ADDRESS(address)                                                                  \
  static_assert(((address) & 3) == 0, "guest routine address " #address " is not 4-byte aligned");       \
  static_assert((address) >= ::corvale::guest::kCodeBase &&                                               \
                    (address) < ::corvale::guest::kCodeBase + ::corvale::guest::kCodeSize,                \
                "guest routine address " #address " is outside the code range")

#ifdef QEL_GUEST_DECLARATION_RECORDS
#define QEL_GUEST_DECLARATION_RECORD(name, address, kind, signature)                                       \
  [[gnu::used, QEL_SECTION("qelrout"), gnu::aligned(8)]] static constexpr ::corvale::guest::DeclarationRecord \
      qelrout_##name = {(address), __LINE__, ::corvale::guest::DeclarationKind::kind, {}, #name, __FILE__, signature}
// The note of a title-data least form rides with its declaration record.
#define QEL_GUEST_TITLE_DATA_NOTE(name, address, reason) \
  QEL_LEAST_FORM_NOTE_KIND(data_##name, address, #name, reason, kTitleData)
#else
#define QEL_GUEST_DECLARATION_RECORD(name, address, kind, signature) static_assert(true)
#define QEL_GUEST_TITLE_DATA_NOTE(name, address, reason) static_assert(true)
#endif

// Declarations belong to the one program that links the guest libraries:
// with hidden visibility a call reads the declaration in place rather than
// through the global offset table.
#if defined(__ELF__)
#define QEL_GUEST_DECLARATION_VISIBILITY gnu::visibility("hidden")
#else
#define QEL_GUEST_DECLARATION_VISIBILITY
#endif

// Declares the routine `name` at a guest address with its typed signature,
// e.g. GUEST_ROUTINE(StrLen, 0x82123450, u32(u32 text)). Write it once, in the
// owning folder's routines.h, at namespace scope.
#define GUEST_ROUTINE(name, address, ...)                                                                  \
  QEL_GUEST_CHECK_ADDRESS(address);                                                                        \
  [[QEL_GUEST_DECLARATION_VISIBILITY]] inline constinit ::corvale::guest::Routine<(address), __VA_ARGS__> name{#name};                          \
  QEL_GUEST_DECLARATION_RECORD(name, address, kRoutine,                                                    \
                               ::corvale::guest::detail::SignatureText<__VA_ARGS__>())

// Declares a routine reached only through its registers (see RawRoutine).
#define GUEST_RAW_ROUTINE(name, address)                                                                   \
  QEL_GUEST_CHECK_ADDRESS(address);                                                                        \
  [[QEL_GUEST_DECLARATION_VISIBILITY]] inline constinit ::corvale::guest::RawRoutine<(address)> name{#name};                                    \
  QEL_GUEST_DECLARATION_RECORD(name, address, kRawRoutine, nullptr)

// Declares a piece of title data at a guest address: `name` is its address.
#define GUEST_TITLE_DATA(name, address)             \
  inline constexpr ::corvale::guest::u32 name = (address); \
  QEL_GUEST_DECLARATION_RECORD(name, address, kTitleData, nullptr)

// Declares title data that the code needs but whose address nothing gives: a
// least form, counted by the census, that stands at the address the code
// uses. `reason` (a string literal) says who reads or writes it and what is
// missing:
//   GUEST_TITLE_DATA_LEAST_FORM(kClass766Vtable, 0x82008640, "written by ...; ... gives no address for it");
// A text whose address nothing gives stands at kNoText, no text at all, and
// never at a guessed address, which may hold other title data: a class
// registered with such a name or sort text has none, as the classes
// registered by id alone have. A sort over sort texts then puts it before
// every class with a text, in no fixed order among the classes without one
// (the sort leaves equal texts in any order), and a look-up by name does not
// find it.
namespace corvale::guest {
inline constexpr u32 kNoText = 0;
}  // namespace corvale::guest
#define GUEST_TITLE_DATA_LEAST_FORM(name, address, reason)                \
  inline constexpr ::corvale::guest::u32 name = (address);               \
  QEL_GUEST_DECLARATION_RECORD(name, address, kTitleData, nullptr);      \
  QEL_GUEST_TITLE_DATA_NOTE(name, address, reason)
