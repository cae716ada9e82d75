#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "guest/kit/fp.h"
#include "guest/kit/routine.h"
#include "guest/kit/types.h"
#include "runtime/ppc/image.h"
#include "runtime/ppc/runtime.h"

namespace corvale::guest {

// The host function in the lookup-table slot of `target`, or null when the
// target lies outside the lookup range or its slot is empty.
inline PPCFunc* LookupFunction(const u8* base, u32 target) {
  const u32 offset = target - kCodeBase;
  if (offset >= kLookupRange) return nullptr;
  PPCFunc* fn;
  std::memcpy(&fn, base + kLookupTable + u64{offset} * 2, sizeof(fn));
  return fn;
}

// Finds the function for a call to `target` the way translated code does: the
// lookup table first, else `miss_target` is noted and the runtime resolves it.
inline PPCFunc* FindFunction(PPCContext& ctx, const u8* base, u32 target) {
  if (PPCFunc* fn = LookupFunction(base, target)) [[likely]] return fn;
  ctx.miss_target = target;
  return qel::ppc::ResolveFunction(target);
}

// An indirect call as translated code makes it: the target goes to `ctr`, the
// return address to `lr`, then the function found for it runs.
inline void CallIndirect(PPCContext& ctx, u8* base, u32 target, u32 return_address) {
  ctx.ctr.u64 = target;
  ctx.lr.u64 = return_address;
  FindFunction(ctx, base, target)(ctx, base);
}

// A call to a guest address from host code: whatever is bound there runs (a
// host override when one has taken the address). Registers other than the
// arguments are left as they are.
inline void CallAddress(PPCContext& ctx, u8* base, u32 target) { FindFunction(ctx, base, target)(ctx, base); }

namespace detail {

template <class T>
struct IsPtr : std::false_type {};
template <class T>
struct IsPtr<Ptr<T>> : std::true_type {};

template <class T>
inline constexpr bool kIsFloatArg = std::is_floating_point_v<T>;

// Moving a float argument or result between a body and its f register is a
// conversion between single and double, which must not flush denormals: it
// runs in scalar floating-point mode.
template <class... T>
inline constexpr bool kConvertsSingle = (std::is_same_v<T, float> || ...);

template <class T>
inline constexpr bool kIsIntArg =
    std::is_integral_v<T> || std::is_enum_v<T> || IsPtr<T>::value;

template <class T>
concept GuestValue = kIsFloatArg<T> || kIsIntArg<T>;

// The argument position rule: integer i-th argument (counted from 0 over all
// arguments) goes in r(3 + i); a float argument goes in the next free f
// register and still uses up its integer position.
struct ArgSlot {
  unsigned gpr;   // 0-based position: r3 + gpr
  unsigned fpr;   // 0-based: f1 + fpr
  bool is_float;
};

template <class... Args>
constexpr auto ArgSlots() {
  struct Slots {
    ArgSlot slot[sizeof...(Args) + 1];
  } out{};
  [[maybe_unused]] unsigned position = 0;
  [[maybe_unused]] unsigned floats = 0;
  ((out.slot[position] = ArgSlot{position, floats, kIsFloatArg<Args>},
    floats += kIsFloatArg<Args> ? 1 : 0, ++position),
   ...);
  return out;
}

template <class... Args>
constexpr u32 ArgumentMask() {
  u32 mask = 0;
  [[maybe_unused]] unsigned position = 0;
  [[maybe_unused]] unsigned floats = 0;
  ((mask |= kIsFloatArg<Args> ? (1u << (16 + floats++)) : (1u << position), ++position), ...);
  return mask;
}

// A float converts to and from its register as the register holds it
// (SingleInRegister, SingleFromRegister: every bit of a NaN kept), so that a
// call through the registers gives the bits a typed body's direct call does.
template <class T>
T FromRegister(double value) {
  if constexpr (std::is_same_v<T, float>) {
    return SingleFromRegister(value);
  } else {
    return static_cast<T>(value);
  }
}
template <class T>
double ToRegister(T value) {
  if constexpr (std::is_same_v<T, float>) {
    return SingleInRegister(value);
  } else {
    return static_cast<double>(value);
  }
}

template <class T>
T ReadArg(PPCContext& ctx, const ArgSlot& slot) {
  if constexpr (kIsFloatArg<T>) {
    return FromRegister<T>(ctx.f[1 + slot.fpr]);
  } else if constexpr (std::is_same_v<T, bool>) {
    return ctx.Gpr(3 + slot.gpr).u8 != 0;
  } else if constexpr (IsPtr<T>::value) {
    return T(ctx.Gpr(3 + slot.gpr).u32);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(ctx.Gpr(3 + slot.gpr).u64);
  } else {
    return static_cast<T>(ctx.Gpr(3 + slot.gpr).u64);
  }
}

template <class T>
void WriteArg(PPCContext& ctx, const ArgSlot& slot, T value) {
  if constexpr (kIsFloatArg<T>) {
    ctx.f[1 + slot.fpr] = ToRegister(value);
  } else if constexpr (IsPtr<T>::value) {
    ctx.Gpr(3 + slot.gpr).u64 = value.address;
  } else if constexpr (std::is_enum_v<T>) {
    ctx.Gpr(3 + slot.gpr).u64 = static_cast<u64>(static_cast<s64>(static_cast<std::underlying_type_t<T>>(value)));
  } else if constexpr (std::is_signed_v<T>) {
    ctx.Gpr(3 + slot.gpr).s64 = value;
  } else {
    ctx.Gpr(3 + slot.gpr).u64 = value;
  }
}

// Result registers: r3 for integers and addresses (signed values sign-extended),
// f1 for floating point (a float result is rounded to single first).
template <class R>
void WriteResult(PPCContext& ctx, R value) {
  if constexpr (kIsFloatArg<R>) {
    ctx.f[1] = ToRegister(value);
  } else {
    WriteArg<R>(ctx, ArgSlot{0, 0, false}, value);
  }
}

template <class R>
R ReadResult(PPCContext& ctx) {
  if constexpr (kIsFloatArg<R>) {
    return FromRegister<R>(ctx.f[1]);
  } else {
    return ReadArg<R>(ctx, ArgSlot{0, 0, false});
  }
}

// An argument of a declared routine's call, converted to the declared type:
// numbers and enums by value (a float to or from a double as its register
// holds it), addresses to and from Ptr<T>.
template <class P, class A>
P ArgAs(A value) {
  if constexpr (std::is_same_v<P, double> && std::is_same_v<A, float>) {
    return ToRegister(value);
  } else if constexpr (std::is_same_v<P, float> && std::is_same_v<A, double>) {
    return FromRegister<float>(value);
  } else if constexpr (IsPtr<P>::value && IsPtr<A>::value) {
    return P(value.address);
  } else if constexpr (IsPtr<P>::value) {
    static_assert(std::is_integral_v<A>, "a Ptr<T> parameter takes a Ptr or an address");
    return P(static_cast<u32>(value));
  } else if constexpr (IsPtr<A>::value) {
    static_assert(std::is_integral_v<P>, "a Ptr<T> argument goes to a Ptr or an address parameter");
    return static_cast<P>(value.address);
  } else {
    static_assert(GuestValue<A>, "guest calls pass integers, enums, Ptr<T> and floats");
    // A float argument to an integer parameter (or the other way) would be
    // converted by value, where the register the callee reads holds bits.
    static_assert(std::is_floating_point_v<P> == std::is_floating_point_v<A>,
                  "a float argument goes to a float parameter, an integer to an integer one");
    return static_cast<P>(value);
  }
}

template <class... Args>
void WriteArgs(PPCContext& ctx, Args... args) {
  [[maybe_unused]] static constexpr auto slots = ArgSlots<Args...>();
  static_assert(sizeof...(Args) <= 8, "guest calls pass at most eight register arguments");
  [[maybe_unused]] unsigned i = 0;
  (WriteArg<Args>(ctx, slots.slot[i++], args), ...);
}

}  // namespace detail

class Guest;

namespace detail {

// The body signature B(u32 object, the first K of P...).
template <class B, size_t K, class... P>
struct LeadingSignature {
  template <size_t... I>
  static auto Make(std::index_sequence<I...>) -> B (*)(u32, std::tuple_element_t<I, std::tuple<P...>>...);
  using Pointer = decltype(Make(std::make_index_sequence<K>{}));
  using type = std::remove_pointer_t<Pointer>;
};

// What a virtual call of R(P...) takes from a typed body first: a float
// where R is a double (the register holds a float result widened exactly).
template <class R>
using FirstResult = std::conditional_t<std::is_same_v<R, double>, float, R>;

}  // namespace detail

// What a virtual call (Guest::CallVirtualAs) keeps of its target from one
// call to the next: the slot's word as guest memory holds it, the lookup
// table's change count (qel::ppc::LookupTableChangesHigh's high half) read
// before the word's table entry was, and how the call runs while both still
// hold: the typed body that the entry stands for, with all the arguments or
// with the object alone, or the entry's host function with the arguments in
// their registers. A call reads the slot's word every time, so that a word changed
// by guest code is seen at once, and every change of the lookup table (an
// override, a fake, a rebinding) at the next call.
//
// A site is one place in host code that makes one virtual call over and
// over, and one thread's: declare it thread_local (or keep it in what one
// thread uses). A site shared by two threads could run one class's body for
// the other's object (a thread reads the word another thread kept and the
// body it keeps next); checked builds (QEL_GUEST_CHECKED_SITES: the
// sanitizer builds) stop the program at a second thread's call at a site.
// Calls without a site keep theirs in a small table of the calling thread's
// for their signature. Constant-initialised; until its first call it runs
// nothing it kept.
struct VirtualCallSite {
  enum Run : u32 { kAllArguments, kObjectAlone, kThroughTable };
  u32 word = 0;
  // The change count (always odd) for a typed body, which the call's
  // compares find; one less, even, for a call through the table.
  u32 changes = 0;
  // The typed body, or (kThroughTable) the table entry's host function,
  // null where the entry is empty or the target lies outside the table.
  TypedEntry entry = nullptr;
  Run run = kThroughTable;
#if defined(QEL_GUEST_CHECKED_SITES)
  // The number of the thread whose site it is (CallingThreadNumber), 0
  // until its first call; it takes the room the other fields leave.
  u32 thread = 0;
#endif
};
static_assert(sizeof(VirtualCallSite) == 24);

namespace detail {

// A call compares the slot's word and the change count with what its site
// keeps as one 64-bit key, the word in the low half and the count in the
// high half: an OR with the count as the runtime keeps it in a high half,
// one compare and one branch, which keep the call's code short.
static_assert(offsetof(VirtualCallSite, word) == 0 && offsetof(VirtualCallSite, changes) == 4);
static_assert(std::endian::native == std::endian::little);
inline u64 KeptKey(const VirtualCallSite& site) {
  u64 key;
  std::memcpy(&key, &site, sizeof(key));
  return key;
}
inline u64 CallKey(u32 word) { return u64{word} | qel::ppc::LookupTableChangesHigh(); }
// The change count a site keeps (the high half of the key).
inline u32 KeyChanges() { return static_cast<u32>(qel::ppc::LookupTableChangesHigh() >> 32); }

#if defined(QEL_GUEST_CHECKED_SITES)
// The calling thread's number, from 1 in the order of the threads' first
// calls at a site.
u32 CallingThreadNumber();
// Stops the program: a call at a site of another thread.
[[noreturn]] void StopAtSiteOfAnotherThread(u32 owner, u32 caller);

// A call at a site: its first call makes it the calling thread's, and a
// call of any other thread stops the program.
inline void CheckSiteThread(VirtualCallSite& site) {
  const u32 caller = CallingThreadNumber();
  std::atomic_ref<u32> owner(site.thread);
  u32 seen = owner.load(std::memory_order_relaxed);
  if (seen == caller) [[likely]] return;
  if (seen == 0 && owner.compare_exchange_strong(seen, caller, std::memory_order_relaxed)) return;
  StopAtSiteOfAnotherThread(seen, caller);
}
#endif

}  // namespace detail

// One of this thread's objects (a thread_local site, or what holds sites)
// through its address taken once and held in a register, so that a loop
// reaches it as it reaches a local.
template <class T>
[[gnu::always_inline]] inline T& HeldInRegister(T& object) {
  T* at = &object;
  asm("" : "+r"(at));
  return *at;
}

namespace detail {

// The sites of the calls without one, for each signature on each thread:
// a call keeps its target in the line of the target's address bits 2-7,
// the word's top six bits as guest memory holds it.
inline constexpr u32 kVirtualCallLines = 64;
// The guest libraries are linked into programs only, whose own thread
// storage a call reaches at a fixed offset.
#if defined(__ELF__)
#define QEL_GUEST_THREAD_STORAGE gnu::tls_model("local-exec")
#else
#define QEL_GUEST_THREAD_STORAGE
#endif
template <class Sig>
[[QEL_GUEST_DECLARATION_VISIBILITY, QEL_GUEST_THREAD_STORAGE]] inline thread_local constinit VirtualCallSite
    virtual_call_lines[kVirtualCallLines]{};
inline u32 VirtualCallLine(u32 word) { return word >> 26; }

}  // namespace detail

// A copy of a context taken before host code runs guest functions on the
// calling thread's context. Restoring puts back everything but the runtime's
// last 16 bytes (0xA70-0xA7F), which keep what the guest calls left there.
class SavedContext {
 public:
  explicit SavedContext(const PPCContext& ctx) : saved_(ctx) {}
  void RestoreTo(PPCContext& ctx) const { std::memcpy(&ctx, &saved_, qel::ppc::kPPCContextRestoreSize); }

 private:
  PPCContext saved_;
};

// A guest stack frame opened by host code that passes stack temporaries to
// guest functions. It lowers r1 by the linkage area plus `locals` bytes
// (16-byte aligned), writes the back chain, and restores r1 when it closes.
// Temporaries lie from Locals() upward.
class GuestFrame {
 public:
  // Room for the back chain, the save slots of the eight register arguments
  // and four stacked arguments (layout in stack_arguments.h).
  static constexpr u32 kLinkageSize = 0x70;

  GuestFrame(PPCContext& ctx, u8* base, u32 locals);
  explicit GuestFrame(Guest& g, u32 locals);
  ~GuestFrame() { ctx_.r1.u64 = saved_r1_; }
  GuestFrame(const GuestFrame&) = delete;
  GuestFrame& operator=(const GuestFrame&) = delete;

  u32 StackPointer() const { return sp_; }
  // Guest address of the locals area, 16-byte aligned.
  u32 Locals() const { return sp_ + kLinkageSize; }
  // The locals area as a typed pointer `offset` bytes in.
  template <class T>
  Ptr<T> Local(u32 offset = 0) const {
    return Ptr<T>(Locals() + offset);
  }

 private:
  PPCContext& ctx_;
  u64 saved_r1_;
  u32 sp_;
};

// What a typed body works with: the guest thread's context and the guest
// memory base, with typed access to guest memory and calls to guest addresses.
class Guest {
 public:
  Guest(PPCContext& context, u8* memory_base) : ctx(context), base(memory_base) {}

  PPCContext& ctx;
  u8* const base;

  u8* Host(u32 address) const { return base + address; }

  // The guest record at an address, as a host reference.
  template <class T>
  T& At(u32 address) const {
    return *reinterpret_cast<T*>(base + address);
  }
  template <class T>
  T& At(Ptr<T> p) const {
    return *reinterpret_cast<T*>(base + p.address);
  }
  template <class T>
  T& operator[](Ptr<T> p) const {
    return At(p);
  }

  // Big-endian reads and writes of single values at any alignment.
  template <class T>
  T Read(u32 address) const {
    T value;
    std::memcpy(&value, base + address, sizeof(T));
    return ByteSwap(value);
  }
  template <class T>
  void Write(u32 address, T value) const {
    value = ByteSwap(value);
    std::memcpy(base + address, &value, sizeof(T));
  }

  // Calls a declared routine (routine.h) with `args` converted to its
  // parameter types. While the lookup-table entry of its address holds the
  // typed body bound there, the body runs directly and the argument and
  // result registers are left alone; otherwise whatever the entry holds runs
  // with the arguments in their registers. A raw caller that reads those
  // registers after the call uses CallThroughTable.
  template <u32 A, class R, class... P, class... Actual>
  [[gnu::always_inline]] R Call(const Routine<A, R(P...)>& routine, Actual... args) {
    static_assert(sizeof...(P) == sizeof...(Actual), "a call passes as many arguments as the routine declares");
    if constexpr (detail::kConvertsSingle<P...> || (std::is_floating_point_v<Actual> || ...)) {
      EnterScalarFloatMode(ctx);
    }
    return CallDeclared<A, R, P...>(routine, detail::ArgAs<P>(args)...);
  }

  // The same call, always through the lookup table with the arguments in
  // their registers: for raw callers that read the argument registers again
  // after the call.
  template <u32 A, class R, class... P, class... Actual>
  R CallThroughTable(const Routine<A, R(P...)>&, Actual... args) {
    static_assert(sizeof...(P) == sizeof...(Actual), "a call passes as many arguments as the routine declares");
    return CallAt<R>(A, detail::ArgAs<P>(args)...);
  }

  // Calls whatever is bound at a computed guest address (a routine address
  // read from guest memory, a callback) through the lookup table, passing
  // `args` by the argument position rule and returning r3 or f1 as R. Calls
  // to known routines name their declaration instead.
  template <class R = void, class... Args>
  R CallAt(u32 address, Args... args) {
    if constexpr (detail::kConvertsSingle<Args...>) EnterScalarFloatMode(ctx);
    detail::WriteArgs(ctx, args...);
    CallAddress(ctx, base, address);
    if constexpr (detail::kConvertsSingle<R>) EnterScalarFloatMode(ctx);
    if constexpr (!std::is_void_v<R>) return detail::ReadResult<R>(ctx);
  }

  // A virtual call: the target is read from the object's table in guest
  // memory (slot n at vtable + 4n) and goes to `ctr`; the object is r3 and
  // `args` follow it.
  template <class R = void, class... Args>
  R CallVirtual(u32 object, u32 slot, Args... args) {
    const u32 vtable = Read<u32>(object);
    const u32 target = Read<u32>(vtable + slot * 4);
    if constexpr (detail::kConvertsSingle<Args...>) EnterScalarFloatMode(ctx);
    detail::WriteArgs(ctx, object, args...);
    ctx.ctr.u64 = target;
    FindFunction(ctx, base, target)(ctx, base);
    if constexpr (detail::kConvertsSingle<R>) EnterScalarFloatMode(ctx);
    if constexpr (!std::is_void_v<R>) return detail::ReadResult<R>(ctx);
  }

  // A virtual call of the signature R(P...) (the arguments after the object,
  // R what the caller takes from the result register), e.g.
  // g.CallVirtualAs<void(u32, u32)>(object, 11, a, b): slot n of the
  // object's table. Where the table entry of the slot's target holds the
  // host function of a typed body the program binds (at that address or at
  // another), and that body takes the object and all the arguments, or the
  // object alone, and gives R (or a float where R is a double), the body
  // runs as a host call with its typed arguments: the register context is
  // left alone and a float result stays in a register. Anything else (a raw
  // body, a fake, a body of another signature, an empty entry) takes
  // CallVirtual's path: the object and `args` in their registers and the
  // target in `ctr`. What a call finds is kept (VirtualCallSite) while the
  // slot's word and the lookup table stay as they were: the word is read on
  // every call, so a word changed since, a host override, a fake or another
  // body bound at the target wins at once.
  template <class Sig, class... Actual>
  [[gnu::always_inline]] auto CallVirtualAs(u32 object, u32 slot, Actual... args) {
    return CallVirtualTo<false>(static_cast<Sig*>(nullptr), nullptr, object, slot, args...);
  }
  // The same call at a site of its own, one thread's (VirtualCallSite).
  template <class Sig, class... Actual>
  [[gnu::always_inline]] auto CallVirtualAs(VirtualCallSite& site, u32 object, u32 slot, Actual... args) {
    return CallVirtualTo<true>(static_cast<Sig*>(nullptr), &site, object, slot, args...);
  }

  // Whether a call of the declared routine would run the typed body `Fn`
  // directly now: the lookup-table entry of its address still holds the
  // body bound there, and that body is Fn. A caller that has Fn's work at
  // hand (Fn itself, descending a tree) may then do that work in place of
  // the call; any other entry (a host override, an entry patched at run
  // time) takes the call, through g.Call.
  template <auto Fn, u32 A, class R, class... P>
  bool RunsBody(const Routine<A, R(P...)>& routine) const {
    static_assert(std::is_same_v<decltype(Fn), R (*)(Guest&, P...)>, "Fn has the routine's declared signature");
    return RunsLinkedBody(routine) && routine.DirectEntry() == reinterpret_cast<TypedEntry>(Fn);
  }

  // Whether a call of the declared routine would run the typed body linked
  // at its address, the one body that address can hold: its lookup-table
  // entry is that body's own. A caller with an inline form of the body's work
  // (the library that owns the body builds the body from that form) may then
  // do the work in place; unlike RunsBody this names no body, so the caller
  // needs no link to that library.
  template <u32 A, class R, class... P>
  bool RunsLinkedBody(const Routine<A, R(P...)>& routine) const {
    PPCFunc* const entry = LookupFunction(base, A);
    if (entry == routine.DirectThunk()) [[likely]] return true;
    if (!RoutineDeclaration::IsUnresolved(routine.DirectThunk())) return false;
    routine.Resolve();
    return entry == routine.DirectThunk();
  }

  // g.Call of a routine whose typed body `Fn` the caller can see: while the
  // call would run Fn directly (RunsBody), Fn runs as an ordinary call that
  // the compiler may build into the caller; otherwise the call goes as
  // g.Call sends it.
  template <auto Fn, u32 A, class R, class... P, class... Actual>
  R CallBody(const Routine<A, R(P...)>& routine, Actual... args) {
    static_assert(sizeof...(P) == sizeof...(Actual), "a call passes as many arguments as the routine declares");
    if (!RunsBody<Fn>(routine)) [[unlikely]] return Call(routine, args...);
    if constexpr (detail::kConvertsSingle<P...> || (std::is_floating_point_v<Actual> || ...)) {
      EnterScalarFloatMode(ctx);
    }
    if constexpr (std::is_void_v<R>) {
      Fn(*this, detail::ArgAs<P>(args)...);
    } else {
      R result = Fn(*this, detail::ArgAs<P>(args)...);
      if constexpr (detail::kConvertsSingle<R>) EnterScalarFloatMode(ctx);
      return result;
    }
  }

  // g.Call for a caller whose next float work is vector work: where the
  // typed body bound at the address runs directly, the call leaves the float
  // mode as the body left it, so a float result arrives in whichever mode is
  // in force. The caller drops it, stores its bits, or compares it through
  // EnterScalarModeToCompare or ScalarStep (vector.h); through the table the
  // call is g.Call's. Float arguments still enter the scalar mode first.
  template <u32 A, class R, class... P, class... Actual>
  R CallLeavingMode(const Routine<A, R(P...)>& routine, Actual... args) {
    static_assert(sizeof...(P) == sizeof...(Actual), "a call passes as many arguments as the routine declares");
    if constexpr (detail::kConvertsSingle<P...> || (std::is_floating_point_v<Actual> || ...)) {
      EnterScalarFloatMode(ctx);
    }
    if (LookupFunction(base, A) != routine.DirectThunk()) [[unlikely]] return Call(routine, args...);
    const auto body = reinterpret_cast<R (*)(Guest&, P...)>(routine.DirectEntry());
    return body(*this, detail::ArgAs<P>(args)...);
  }

  // CallBody (the body `Fn` built in where it would run) for a body that
  // takes its float arguments in either mode: it enters the scalar mode
  // itself before any scalar step whose answer the mode could change (as
  // ScalarStep does), so its float arguments need no switch first, and its
  // result is left in the mode the body left. Only a call that does not run
  // Fn directly goes as g.Call sends it.
  template <auto Fn, u32 A, class R, class... P, class... Actual>
  R CallBodyInEitherMode(const Routine<A, R(P...)>& routine, Actual... args) {
    static_assert(sizeof...(P) == sizeof...(Actual), "a call passes as many arguments as the routine declares");
    if (!RunsBody<Fn>(routine)) [[unlikely]] return Call(routine, args...);
    return Fn(*this, detail::ArgAs<P>(args)...);
  }

  // Opens a guest stack frame with `locals` bytes of temporaries.
  GuestFrame Frame(u32 locals) { return GuestFrame(ctx, base, locals); }

 private:
  // A declared call's own path, built into every call site: the typed body
  // while the table entry holds its thunk, else whatever the entry holds with
  // the arguments in their registers. What more a call may need (the
  // declaration resolved on its first call, an empty entry's function found)
  // is made out of line by one function that the calls of every routine
  // share (DeclaredCallTarget).
  template <u32 A, class R, class... P>
  [[gnu::always_inline]] R CallDeclared(const Routine<A, R(P...)>& routine, P... args) {
    // The thunk of a routine without a direct body is never in the table.
    PPCFunc* entry = LookupFunction(base, A);
    PPCFunc* const thunk = routine.DirectThunk();
    if (entry != thunk) [[unlikely]] {
      if (entry == nullptr || RoutineDeclaration::IsUnresolved(thunk)) [[unlikely]] {
        entry = DeclaredCallTarget(routine, entry);
      }
      if (entry != nullptr) return CallEntry<R>(entry, args...);
    }
    return CallDirect<R, P...>(routine.DirectEntry(), args...);
  }

  // The rest of a declared call whose table entry, read as `entry`, is not
  // its body's thunk as the declaration held it, or is empty: the
  // declaration resolved if it is not yet, then null where the entry holds
  // the body bound there (the typed body runs), else the host function that
  // takes the call with the arguments in their registers, an empty entry's
  // found as translated code finds it (the runtime's miss, where nothing is
  // bound at the address).
  [[gnu::noinline]] PPCFunc* DeclaredCallTarget(const RoutineDeclaration& routine, PPCFunc* entry);

  // A call of a table entry's host function with the arguments in their
  // registers, the result read from its register.
  template <class R, class... P>
  [[gnu::always_inline]] R CallEntry(PPCFunc* entry, P... args) {
    detail::WriteArgs(ctx, args...);
    entry(ctx, base);
    if constexpr (detail::kConvertsSingle<R>) EnterScalarFloatMode(ctx);
    if constexpr (!std::is_void_v<R>) return detail::ReadResult<R>(ctx);
  }

  // CallVirtualAs's own path, at a site (kAtSite) or in the calling
  // thread's line of the word for the signature: while the kept word and
  // change count hold (the count is kept so only for a typed body), that
  // body runs; any other case goes on out of line.
  template <bool kAtSite, class R, class... P, class... Actual>
  [[gnu::always_inline]] R CallVirtualTo(R (*)(P...), VirtualCallSite* site, u32 object, u32 slot, Actual... args) {
    static_assert(sizeof...(P) == sizeof...(Actual), "a call passes as many arguments as its signature names");
    using B = detail::FirstResult<R>;
    constexpr size_t kAll = sizeof...(P);
    u32 word;
    std::memcpy(&word, base + static_cast<u32>(Read<u32>(object) + slot * 4), sizeof(word));
    VirtualCallSite& kept = kAtSite ? *site : detail::virtual_call_lines<R(P...)>[detail::VirtualCallLine(word)];
#if defined(QEL_GUEST_CHECKED_SITES)
    if constexpr (kAtSite) detail::CheckSiteThread(kept);
#endif
    if constexpr (detail::kConvertsSingle<P...>) EnterScalarFloatMode(ctx);
    if (detail::KeptKey(kept) == detail::CallKey(word)) [[likely]] {
      if constexpr (kAll == 1) {
        if (kept.run != VirtualCallSite::kAllArguments) [[unlikely]] {
          return RunTyped<R, B, 0, P...>(kept.entry, object, detail::ArgAs<P>(args)...);
        }
      }
      return RunTyped<R, B, kAll, P...>(kept.entry, object, detail::ArgAs<P>(args)...);
    }
    return CallVirtualOtherwise<R, P...>(kept, word, object, detail::ArgAs<P>(args)...);
  }

  // The rest of CallVirtualAs: what the call keeps found again where the
  // slot's word or the lookup table changed since (the change count read
  // before the entry), then the call made as kept.
  template <class R, class... P>
  [[gnu::noinline]] R CallVirtualOtherwise(VirtualCallSite& kept, u32 word, u32 object, P... args) {
    using B = detail::FirstResult<R>;
    constexpr size_t kAll = sizeof...(P);
    if (kept.word != word || (kept.changes | 1) != detail::KeyChanges()) {
      using All = typename detail::LeadingSignature<B, kAll, P...>::type;
      using Alone = typename detail::LeadingSignature<B, 0, P...>::type;
      Keep<All, Alone, (kAll > 1)>(kept, word);
    }
    if (kept.run == VirtualCallSite::kAllArguments) return RunTyped<R, B, kAll, P...>(kept.entry, object, args...);
    if constexpr (kAll != 0) {
      if (kept.run == VirtualCallSite::kObjectAlone) return RunTyped<R, B, 0, P...>(kept.entry, object, args...);
    }
    return CallVirtualThroughTable<R>(reinterpret_cast<PPCFunc*>(kept.entry), ByteSwap(word), object, args...);
  }

  // Finds how a call to the slot word's target runs now (its table entry's
  // typed body of signature All or Alone, else the entry itself) and keeps
  // it with the word and the change count read first.
  template <class All, class Alone, bool kAloneOutOfLine>
  void Keep(VirtualCallSite& kept, u32 word) {
    const u32 changes = detail::KeyChanges();
    std::atomic_thread_fence(std::memory_order_acquire);
    const u32 target = ByteSwap(word);
    PPCFunc* const fn = LookupFunction(base, target);
    VirtualCallSite found;
    found.word = word;
    found.changes = changes;
    found.entry = reinterpret_cast<TypedEntry>(fn);
    found.run = VirtualCallSite::kThroughTable;
    if (fn != nullptr) {
      const TypedThunks& thunks = ProgramTypedThunks();
      // The body the program binds at the target first, then any other
      // typed body bound there since.
      const TypedThunkSlot* body = BoundTypedThunk(target - kCodeBase);
      if (body == nullptr || body->thunk != fn) body = thunks.Find(fn);
      if (body != nullptr && body->signature == SignatureIdOf<All>(thunks)) {
        found.entry = body->entry;
        found.run = VirtualCallSite::kAllArguments;
      } else if (body != nullptr && body->signature == SignatureIdOf<Alone>(thunks)) {
        found.entry = body->entry;
        found.run = VirtualCallSite::kObjectAlone;
      }
    }
    if (found.run == VirtualCallSite::kThroughTable || (kAloneOutOfLine && found.run == VirtualCallSite::kObjectAlone)) {
      found.changes = changes - 1;
    }
    // The fields one by one: a checked build's thread stays as it is.
    kept.word = found.word;
    kept.changes = found.changes;
    kept.entry = found.entry;
    kept.run = found.run;
  }

  // A call of the typed entry of signature B(u32, the first K of P): its
  // result as R, a float one in the scalar mode.
  template <class R, class B, size_t K, class... P>
  [[gnu::always_inline]] R RunTyped(TypedEntry typed, u32 object, P... args) {
    if constexpr (K == sizeof...(P)) {
      return RunTypedEntry<R>(reinterpret_cast<B (*)(Guest&, u32, P...)>(typed), object, args...);
    } else {
      static_assert(K == 0, "a virtual call runs a typed body with all its arguments or with the object alone");
      return RunTypedEntry<R>(reinterpret_cast<B (*)(Guest&, u32)>(typed), object);
    }
  }
  template <class R, class B, class... Q>
  [[gnu::always_inline]] R RunTypedEntry(B (*entry)(Guest&, u32, Q...), u32 object, Q... args) {
    if constexpr (std::is_void_v<B>) {
      entry(*this, object, args...);
    } else {
      const B value = entry(*this, object, args...);
      if constexpr (detail::kConvertsSingle<B>) EnterScalarFloatMode(ctx);
      if constexpr (std::is_same_v<B, float> && std::is_same_v<R, double>) {
        return detail::ToRegister(value);
      } else {
        return static_cast<R>(value);
      }
    }
  }

  // CallVirtual's path: the object and `args` in their registers, the
  // target in `ctr`, whatever the table entry holds (`fn`, or the function
  // found for the target) called.
  template <class R, class... P>
  [[gnu::noinline]] R CallVirtualThroughTable(PPCFunc* fn, u32 target, u32 object, P... args) {
    detail::WriteArgs(ctx, object, args...);
    ctx.ctr.u64 = target;
    (fn != nullptr ? fn : FindFunction(ctx, base, target))(ctx, base);
    if constexpr (detail::kConvertsSingle<R>) EnterScalarFloatMode(ctx);
    if constexpr (!std::is_void_v<R>) return detail::ReadResult<R>(ctx);
  }

  template <class R, class... P>
  R CallDirect(TypedEntry entry, P... args) {
    const auto body = reinterpret_cast<R (*)(Guest&, P...)>(entry);
    if constexpr (std::is_void_v<R>) {
      body(*this, args...);
    } else {
      R result = body(*this, args...);
      if constexpr (detail::kConvertsSingle<R>) EnterScalarFloatMode(ctx);
      return result;
    }
  }
};

inline GuestFrame::GuestFrame(PPCContext& ctx, u8* base, u32 locals) : ctx_(ctx), saved_r1_(ctx.r1.u64) {
  const u32 old_sp = static_cast<u32>(saved_r1_);
  sp_ = (old_sp - kLinkageSize - ((locals + 15) & ~15u)) & ~15u;
  const u32 back_chain = ByteSwap(old_sp);
  std::memcpy(base + sp_, &back_chain, 4);
  // The whole register is stored, its high word kept: a frame opened inside
  // this one reads the register whole, and a load wider than the store before
  // it waits for that store to reach the cache.
  ctx.r1.u64 = (saved_r1_ & ~u64{0xFFFFFFFF}) | sp_;
}

inline GuestFrame::GuestFrame(Guest& g, u32 locals) : GuestFrame(g.ctx, g.base, locals) {}

namespace detail {

template <auto Fn>
struct Adapter;

// Raw bodies take the context and the memory base as they are.
template <void (*Fn)(PPCContext&, u8*)>
struct Adapter<Fn> {
  static constexpr u32 kMask = 0;
  // A raw body is reached only through its registers.
  static constexpr const char* kSignature = nullptr;
  static constexpr TypedEntry (*kEntry)() = nullptr;
  static void Run(PPCContext& ctx, u8* base) { Fn(ctx, base); }
};

// Typed bodies: arguments are read from r3..r10 and f1.. by the position
// rule, and the result is written to r3 or f1.
template <class R, class... Args, R (*Fn)(Guest&, Args...)>
struct Adapter<Fn> {
  static_assert((GuestValue<Args> && ...), "typed guest bodies take integers, enums, Ptr<T> and floats");
  static_assert(sizeof...(Args) <= 8, "typed guest bodies take at most eight register arguments");
  static constexpr u32 kMask = ArgumentMask<Args...>();
  // What a declared routine's direct call compares and calls.
  static constexpr const char* kSignature = SignatureText<R(Args...)>();
  static TypedEntry Entry() { return reinterpret_cast<TypedEntry>(Fn); }
  static constexpr TypedEntry (*kEntry)() = &Entry;

  static void Run(PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    [[maybe_unused]] static constexpr auto slots = ArgSlots<Args...>();
    if constexpr (kConvertsSingle<Args...>) EnterScalarFloatMode(ctx);
    Invoke(g, slots, std::index_sequence_for<Args...>{});
  }

  template <size_t... I, class Slots>
  static void Invoke(Guest& g, const Slots& slots, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      Fn(g, ReadArg<Args>(g.ctx, slots.slot[I])...);
    } else {
      // Arguments are all read before the body runs, so nothing the body
      // writes to the registers can change them.
      R result = Fn(g, ReadArg<Args>(g.ctx, slots.slot[I])...);
      if constexpr (kConvertsSingle<R>) EnterScalarFloatMode(g.ctx);
      WriteResult<R>(g.ctx, result);
    }
  }
};

}  // namespace detail

// Runs a typed or raw body in place on a context, as its binding would.
template <auto Fn>
void RunBody(PPCContext& ctx, u8* base) {
  detail::Adapter<Fn>::Run(ctx, base);
}

// The argument-register mask of a body: bit k for r(3+k), bit 16+k for f(1+k).
template <auto Fn>
inline constexpr u32 kArgumentMask = detail::Adapter<Fn>::kMask;

// A typed body's signature text and typed entry, null for a raw body.
template <auto Fn>
inline constexpr const char* kBodySignature = detail::Adapter<Fn>::kSignature;
template <auto Fn>
inline constexpr TypedEntry (*kBodyEntry)() = detail::Adapter<Fn>::kEntry;

}  // namespace corvale::guest
