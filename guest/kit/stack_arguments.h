#pragma once

#include "guest/kit/guest.h"

namespace corvale::guest {

// Where a guest call's arguments lie in the caller's frame, from the caller's
// r1 (the r1 a callee sees on entry, before it opens a frame of its own):
//
//   r1 + 0            back chain
//   r1 + 16 + 8k      save slot of r(3+k), k = 0..7; the callee may store the
//                     register arguments there (a variadic body does)
//   r1 + 80 + 8j      the (9+j)-th integer argument, one 8-byte slot each; a
//                     32-bit value lies in the slot's low word, r1 + 84 + 8j
//
// Positions count as the register arguments do: r3 is position 0, so the
// ninth argument is position 8 (r1 + 84), the tenth position 9 (r1 + 92).
// The slots run on from the register save slots, so an argument list that
// starts in the save area continues into the stacked arguments.
inline constexpr u32 kParameterSaveOffset = 16;
inline constexpr unsigned kRegisterArguments = 8;

// Positions 8..11 fit in the linkage area a GuestFrame opens; a caller that
// passes a position from kFrameStackArguments + 8 on must open its frame with
// locals to cover the slot (StackArgumentFrameLocals).
inline constexpr unsigned kFrameStackArguments =
    (GuestFrame::kLinkageSize - kParameterSaveOffset) / 8 - kRegisterArguments;
static_assert(kParameterSaveOffset >= 8, "the save slots must stay clear of the back chain");
static_assert(kFrameStackArguments == 4, "the linkage area holds the save slots and four stacked arguments");

// Guest address of the 8-byte slot of argument `position` in a frame whose
// stack pointer is `r1`.
constexpr u32 StackSlotAddress(u32 r1, unsigned position) { return r1 + kParameterSaveOffset + 8 * position; }

// Guest address of the 32-bit value of argument `position` (the slot's low
// word).
constexpr u32 StackArgumentAddress(u32 r1, unsigned position) { return StackSlotAddress(r1, position) + 4; }

// Locals a GuestFrame needs so that its linkage area plus locals hold the
// slots of stacked arguments up to and including `last_position`. Those
// slots then take the first bytes of Locals(): the caller's own temporaries
// go after them.
constexpr u32 StackArgumentFrameLocals(unsigned last_position) {
  const u32 end = StackSlotAddress(0, last_position + 1);
  return end > GuestFrame::kLinkageSize ? end - GuestFrame::kLinkageSize : 0;
}

// A body reads a 32-bit argument passed past r10 on entry, before it opens a
// frame (its r1 is still the caller's).
template <class T = u32>
T ReadStackArgument(const Guest& g, unsigned position) {
  static_assert(sizeof(T) == 4, "a stacked 32-bit argument");
  return g.Read<T>(StackArgumentAddress(g.ctx.r1.u32, position));
}

// A caller writes a 32-bit argument past r10 into the frame it calls from.
template <class T>
void WriteStackArgument(const Guest& g, const GuestFrame& frame, unsigned position, T value) {
  static_assert(sizeof(T) == 4, "a stacked 32-bit argument");
  g.Write<T>(StackArgumentAddress(frame.StackPointer(), position), value);
}

}  // namespace corvale::guest
