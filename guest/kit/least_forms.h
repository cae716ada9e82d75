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

namespace corvale::guest::least {

// Logs once that the routine at Address ran without doing its work (once per
// address: each address is its own instance).
template <u32 Address>
void NoteNotTranslated() {
  GUEST_LOG_ONCE(kWarning, "corvale: the routine at {:08X} is a least form; nothing done", Address);
}

template <u32 Address>
void NoEffect(PPCContext& ctx, u8*) {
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

// One line per stand-in.
#define GUEST_NO_EFFECT(address) GUEST_FUNCTION(address, ::corvale::guest::least::NoEffect<address>)
#define GUEST_NOT_TRANSLATED(address) GUEST_FUNCTION(address, ::corvale::guest::least::NotTranslated<address>)
#define GUEST_NEUTRAL_FLOAT(address) GUEST_FUNCTION(address, ::corvale::guest::least::NeutralFloat<address>)
#define GUEST_ANSWER(address, value) GUEST_FUNCTION(address, (::corvale::guest::least::Answer<address, value>))
