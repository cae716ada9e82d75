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
#include <cstdint>
#include <span>
#include <string_view>

#include "guest/kit/least_form_note.h"
#include "guest/kit/sections.h"
#include "guest/kit/types.h"

// Declarations belong to the one program that links the guest libraries:
// with hidden visibility a call reads the declaration in place rather than
// through the global offset table.
#if defined(__ELF__)
#define QEL_GUEST_DECLARATION_VISIBILITY gnu::visibility("hidden")
#else
#define QEL_GUEST_DECLARATION_VISIBILITY
#endif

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

namespace detail {
// The host function of no binding, which no table entry holds.
void NoTypedThunk(PPCContext&, u8*);
}  // namespace detail

// The typed bodies of this program by the host function their bindings leave
// in the lookup table, for callers that know only the table entry of their
// target (a virtual call's, kept across calls: TypedEntryOf). A binding's
// host function runs one typed body for as long as the program runs, so a
// caller that runs the body only while the entry still holds that function
// never runs a body the entry no longer holds.
// Built once, on first use, from the linked bindings; read without locks.
struct TypedThunkSlot {
  PPCFunc* thunk = nullptr;  // null: an empty slot
  TypedEntry entry = nullptr;
  u32 signature = ~0u;       // the body's SignatureId; an empty slot's matches none
  u32 reserved = 0;
};
class TypedThunks {
 public:
  // A signature that no linked typed body has; no slot holds it.
  static constexpr u32 kNoBody = 0;
  // The number of a signature text, until it is looked up.
  static constexpr u32 kUnresolved = ~0u;
  // A slot whose host function no table entry holds.
  static const TypedThunkSlot kNoSlot;

  // The slot of the typed body whose binding's host function is `thunk`,
  // or null for any other function (an override, a raw body, a fake). For
  // a null thunk (an empty table entry) it is an empty slot, whose
  // signature is no signature's number.
  const TypedThunkSlot* Find(PPCFunc* thunk) const {
    for (u64 i = Hash(thunk);; i = (i + 1) & mask_) {
      const TypedThunkSlot& slot = slots_[i];
      if (slot.thunk == thunk) [[likely]] return &slot;
      if (slot.thunk == nullptr) return nullptr;
    }
  }
  // The number of a signature text (SignatureText), the same for every
  // spelling of it in the program; kNoBody when no typed body has it.
  u32 SignatureId(const char* text) const;

 private:
  friend const TypedThunks& BuildTypedThunks();
  u64 Hash(PPCFunc* thunk) const {
    return ((reinterpret_cast<uintptr_t>(thunk) >> 4) * 0x9E3779B97F4A7C15ull) >> shift_ & mask_;
  }
  const TypedThunkSlot* slots_ = nullptr;
  // By code word: the number of its body's slot plus one, or 0 (the slot in
  // front of the table, which no table entry matches).
  const u32* bound_ = nullptr;
  u64 mask_ = 0;
  unsigned shift_ = 63;
};

// Builds the program's table once and publishes it.
const TypedThunks& BuildTypedThunks();
namespace detail {
[[QEL_GUEST_DECLARATION_VISIBILITY]] inline std::atomic<const TypedThunks*> typed_thunks{nullptr};
// The table's slots and its slot numbers by code word (BoundTypedThunk),
// published with the table (the slots first): null until it is built.
[[QEL_GUEST_DECLARATION_VISIBILITY]] inline std::atomic<const TypedThunkSlot*> typed_slots{nullptr};
[[QEL_GUEST_DECLARATION_VISIBILITY]] inline std::atomic<const u32*> typed_bound{nullptr};
}  // namespace detail

// The slot of the typed body that this program binds at the guest code
// address kCodeBase + offset (offset < kLookupRange), or a slot whose host
// function no table entry holds where it binds none there; null until the
// table is built. A caller runs the body only while the address's table
// entry holds that slot's host function. For callers that look on every
// call: two loads of globals, no search.
inline const TypedThunkSlot* BoundTypedThunk(u32 offset) {
  const u32* const bound = detail::typed_bound.load(std::memory_order_acquire);
  if (bound == nullptr) [[unlikely]] return nullptr;
  return detail::typed_slots.load(std::memory_order_relaxed) + (static_cast<s64>(bound[offset >> 2]) - 1);
}
inline const TypedThunks& ProgramTypedThunks() {
  const TypedThunks* thunks = detail::typed_thunks.load(std::memory_order_acquire);
  if (thunks == nullptr) [[unlikely]] return BuildTypedThunks();
  return *thunks;
}

// The number of signature Sig among the typed bodies, looked up once.
template <class Sig>
[[QEL_GUEST_DECLARATION_VISIBILITY]] inline std::atomic<u32> signature_id{TypedThunks::kUnresolved};
template <class Sig>
u32 SignatureIdOf(const TypedThunks& thunks) {
  u32 id = signature_id<Sig>.load(std::memory_order_relaxed);
  if (id == TypedThunks::kUnresolved) [[unlikely]] {
    id = thunks.SignatureId(detail::SignatureText<Sig>());
    signature_id<Sig>.store(id, std::memory_order_relaxed);
  }
  return id;
}

// The typed entry of the body whose binding's host function is `thunk`, when
// that body's signature is Sig (R(Args...), without the Guest); null for any
// other function. For a caller that keeps a table entry across calls: it
// runs the entry only while the table still holds `thunk`.
template <class Sig>
TypedEntry TypedEntryOf(PPCFunc* thunk) {
  const TypedThunks& thunks = ProgramTypedThunks();
  const TypedThunkSlot* slot = thunks.Find(thunk);
  return slot != nullptr && slot->signature == SignatureIdOf<Sig>(thunks) ? slot->entry : nullptr;
}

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
  [[QEL_GUEST_DECLARATION_VISIBILITY]] static void Unresolved(PPCContext&, u8*);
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
// registered with such a name or sort text has none. A sort over sort texts
// then puts it before every class with a text, in no fixed order among the
// classes without one (the sort leaves equal texts in any order), and a
// look-up by name does not find it.
// A class table whose address nothing gives stands at kNoTable, no table at
// all (never the table of another class): the class then makes no object
// (classes.h, "A class whose table is not known"). A creator whose address
// nothing gives, where the getter's registration names one, stands at
// kNoCreator: the getter registers no creator, and a creation by id makes
// nothing, as for a class without one. All three stand at 0, which a
// title-data least form may share with others. A creator, text or extra word
// that a getter registers is declared with its class's id and the word it
// stands for (GUEST_REGISTRATION_LEAST_FORM, guest/kit/registration_data.h).
namespace corvale::guest {
inline constexpr u32 kNoText = 0;
inline constexpr u32 kNoTable = 0;
inline constexpr u32 kNoCreator = 0;
}  // namespace corvale::guest
#define GUEST_TITLE_DATA_LEAST_FORM(name, address, reason)                \
  inline constexpr ::corvale::guest::u32 name = (address);               \
  QEL_GUEST_DECLARATION_RECORD(name, address, kTitleData, nullptr);      \
  QEL_GUEST_TITLE_DATA_NOTE(name, address, reason)
