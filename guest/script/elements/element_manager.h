#pragma once

// The element manager: the title's host of live elements, with its ring of
// elements waiting to be deleted, its attached-element ring, two channels of
// control values with their previous-frame copies, two matrices and the
// table of queued command records. Every manager is in one global ring of
// managers from its construction to its destruction.
#include <cstddef>

#include "guest/kit/guest.h"
#include "guest/kit/types.h"

namespace corvale::guest::script::elements {

// One control channel and its previous-frame copy.
struct ElementChannel {
  u8 state[4];
  be<u32> word_a;  // starts as the tick-scale word
  be<u32> word_b;
  be<float> value_a;
  be<u32> word_c;
  be<float> value_b;
  be<u32> owned;  // heap-owned pointer
  be<u32> word_d;
  u8 unset0[4];
  u8 previous_state;
  u8 unset1[3];
  be<u32> previous_value_a;  // the raw word of 1.0
  be<u32> previous_word;
  be<float> previous_value_b;
};
GUEST_OFFSET(ElementChannel, word_a, 4);
GUEST_OFFSET(ElementChannel, owned, 24);
GUEST_OFFSET(ElementChannel, previous_state, 36);
GUEST_OFFSET(ElementChannel, previous_value_b, 48);
static_assert(sizeof(ElementChannel) == 52);

inline constexpr u32 kQueuedCommandCapacity = 1024;
inline constexpr u32 kQueuedCommandSize = 12;

struct ElementManager {
  be<u32> vtable;
  be<u32> owner;
  ElementChannel channel_a;
  ElementChannel channel_b;
  be<u32> flags;  // 0x40000000: pointer positions valid
  u8 unset0[12];
  u8 matrix_a[64];
  be<u32> ring_previous;  // the manager ring: a new manager goes here
  be<u32> ring_next;
  be<u32> live_head;
  be<u32> pending_head;
  be<u32> attached_front;
  be<s32> busy;  // idle at 0 or less
  be<float> values[8];
  u8 unset1[8];
  u8 matrix_b[64];
  be<float> value_c;
  u8 unset2[12];
  be<u32> word_e;
  u8 commands[kQueuedCommandCapacity * kQueuedCommandSize];
  be<s32> command_count;
  be<float> value_d;
  be<float> pointer_x;
  be<float> pointer_z;
  be<float> pad_pointers[8];
  u8 unset3[12];
};
GUEST_OFFSET(ElementManager, channel_a, 8);
GUEST_OFFSET(ElementManager, channel_b, 60);
GUEST_OFFSET(ElementManager, flags, 112);
GUEST_OFFSET(ElementManager, matrix_a, 128);
GUEST_OFFSET(ElementManager, ring_previous, 192);
GUEST_OFFSET(ElementManager, ring_next, 196);
GUEST_OFFSET(ElementManager, live_head, 200);
GUEST_OFFSET(ElementManager, pending_head, 204);
GUEST_OFFSET(ElementManager, attached_front, 208);
GUEST_OFFSET(ElementManager, busy, 212);
GUEST_OFFSET(ElementManager, values, 216);
GUEST_OFFSET(ElementManager, matrix_b, 256);
GUEST_OFFSET(ElementManager, value_c, 320);
GUEST_OFFSET(ElementManager, word_e, 336);
GUEST_OFFSET(ElementManager, commands, 340);
GUEST_OFFSET(ElementManager, command_count, 12628);
GUEST_OFFSET(ElementManager, value_d, 12632);
GUEST_OFFSET(ElementManager, pointer_x, 12636);
GUEST_OFFSET(ElementManager, pointer_z, 12640);
GUEST_OFFSET(ElementManager, pad_pointers, 12644);
static_assert(sizeof(ElementManager) == 12688);

}  // namespace corvale::guest::script::elements
