#pragma once

// Bodies that stand in for a neighbouring area's routine until that area is
// translated. Each is bound at the routine's own guest address:
//
// - `NoEffect`: the routine names no effect the callers rely on (an
//   end-of-world step, a per-tick update of an area that has nothing yet);
//   it does nothing and answers 0.
// - `NotTranslated`: the routine promises something that cannot be done
//   before its area exists; it logs once, does nothing and answers 0
//   ("nothing done": no object, false, not found), never a success.
// - `NeutralFloat`: an evaluation that answers the title's neutral value
//   (the f32 at 0x82000A0C), logged once.
// - `Answer<Address, Value>`: a predicate with the answer of an idle world.
//
// r3 and f1 are both set, so a caller that reads a float result sees 0 too.

#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_form_note.h"
#include "guest/kit/sections.h"

#include <atomic>
#include <span>
#include <vector>

namespace corvale::guest::least {

// A no-effect least form logs nothing (it runs every frame in places), but
// the title runs' check must still see that it was reached: each one notes
// its address once per round of reaching. The addresses reached since the
// last ForgetNoEffectFormsReached, in the order first reached.
void NoteNoEffectReached(u32 address);
std::vector<u32> NoEffectFormsReached();
void ForgetNoEffectFormsReached();
// The current round (never 0): a form that noted itself in this round
// does not take the lock again.
extern std::atomic<u32> no_effect_round;

// Logs once that the routine at Address ran without doing its work (once per
// address: each address is its own instance). Only the routine bound at
// Address notes it, and a body that does is a least form: the table generator
// sees the address it leaves and stops the build unless a note marks the
// body (GUEST_LEAST_FORM_BODY).
template <u32 Address>
void NoteNotTranslated() {
#if !defined(_WIN32)
  // The compiler drops a section attribute on a template's static data, so
  // the assembler writes the record (a SelfNotedAddress). A PE assembler has
  // no section stack to come back from another section with: the program
  // built for Windows leaves no records, and the check is the ELF build's.
  __asm__(".pushsection qelself,\"a\"\n\t.balign 8\n\t.long %c0\n\t.long 0\n\t.popsection" : : "i"(Address));
#endif
  GUEST_LOG_ONCE(kWarning, "corvale: the routine at {:08X} is a least form; nothing done", Address);
}

template <u32 Address>
void NoEffect(PPCContext& ctx, u8*) {
  static std::atomic<u32> noted_in_round{0};
  const u32 round = no_effect_round.load(std::memory_order_relaxed);
  if (noted_in_round.load(std::memory_order_relaxed) != round) {
    noted_in_round.store(round, std::memory_order_relaxed);
    NoteNoEffectReached(Address);
  }
  ctx.r3.u64 = 0;
  ctx.f[1] = 0.0;
}

template <u32 Address>
void NotTranslated(PPCContext& ctx, u8*) {
  NoteNotTranslated<Address>();
  ctx.r3.u64 = 0;
  ctx.f[1] = 0.0;
}

template <u32 Address>
void NeutralFloat(PPCContext& ctx, u8* base) {
  NoteNotTranslated<Address>();
  Guest g(ctx, base);
  ctx.r3.u64 = 0;
  ctx.f[1] = static_cast<double>(g.Read<float>(guest::core::title::kFloatZero));
}

template <u32 Address, u32 Value>
void Answer(PPCContext& ctx, u8*) {
  ctx.r3.u64 = Value;
}

}  // namespace corvale::guest::least

// The note of the least form at `address`: `reason` is a string literal.
#define QEL_LEAST_FORM_NOTE(address, reason) QEL_LEAST_FORM_NOTE_NAMED(address, address, nullptr, reason)

// One line per stand-in, each with its reason:
//   GUEST_NOT_TRANSLATED(0x82123456, "asked for by the effect runtime; the world registry gives no body");
// (The reason may still be left out while a folder is being marked; the
// census counts such least forms as unmarked.)
#define GUEST_NO_EFFECT(address, ...) \
  GUEST_FUNCTION(address, ::corvale::guest::least::NoEffect<address>) __VA_OPT__(; QEL_LEAST_FORM_NOTE(address, __VA_ARGS__))
#define GUEST_NOT_TRANSLATED(address, ...) \
  GUEST_FUNCTION(address, ::corvale::guest::least::NotTranslated<address>) __VA_OPT__(; QEL_LEAST_FORM_NOTE(address, __VA_ARGS__))
#define GUEST_NEUTRAL_FLOAT(address, ...) \
  GUEST_FUNCTION(address, ::corvale::guest::least::NeutralFloat<address>) __VA_OPT__(; QEL_LEAST_FORM_NOTE(address, __VA_ARGS__))
#define GUEST_ANSWER(address, value, ...)                                                \
  GUEST_FUNCTION(address, (::corvale::guest::least::Answer<address, value>)) __VA_OPT__(; \
  QEL_LEAST_FORM_NOTE(address, __VA_ARGS__))

// The note of a least form at `address` whose body, the host function `name`,
// logs that it is one: the note marks that log, so the body counts as the
// addressed least form alone.
//   GUEST_LEAST_FORM_BODY(0x82123456, DescribeEntry, "asked for by ...; ... gives no text for it");
#define GUEST_LEAST_FORM_BODY(address, name, reason) QEL_LEAST_FORM_NOTE_NAMED(address, address, #name, reason)

// A host least form (a named host function with no guest address that stands
// in for a routine of another area): one line beside its definition, at
// namespace scope, `name` an identifier unique in the program.
//   GUEST_HOST_LEAST_FORM(ComputeOffset, "asked for by the focus hosts; the renderer gives no body");
#define GUEST_HOST_LEAST_FORM(name, reason) QEL_LEAST_FORM_NOTE_NAMED(host_##name, 0u, #name, reason)
