#pragma once

// The per-frame world update of the game-flow core: addresses of the world
// passes, the object tick, the player-slot pass, the camera-stack pass and
// the object components, the routines they call, their globals and the
// hook arguments they build.
#include "guest/core/memory.h"
#include "guest/kit/guest.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/model.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

// WorldFilterFlags bits.
inline constexpr u32 kFilterOn = 0x1;
inline constexpr u32 kFilterConfirm = 0x2;
inline constexpr u32 kFilterSlots = 0x4;
inline constexpr u32 kFilterQuiet = 0x8;

// Flag word bits.
inline constexpr u32 kFlagTicked = 0x1;
inline constexpr u32 kFlagRemoving = 0x4;
inline constexpr u32 kFlagAttachPending = 0x10;
inline constexpr u32 kFlagSetUp = 0x200;
inline constexpr u32 kFlagOwnershipSent = 0x1000;
inline constexpr u32 kFlagOwnershipA = 0x2000;
inline constexpr u32 kFlagOwnershipB = 0x4000;
inline constexpr u32 kFlagOwnershipBoth = 0xC000;  // both set: message kind 2
inline constexpr u32 kFlagConfirmed = 0x20000;
inline constexpr u32 kFlagWaiting = 0x40000;
inline constexpr u32 kFlagTickedThisFrame = 0x80000;

// The target of a driven node: its 4x4 world matrix, row 3 the position.
struct MatrixTarget {
  u8 pad0[96];
  be<float> matrix[16];
};
GUEST_OFFSET(MatrixTarget, matrix, 96);

// The timer record (+868).
struct TimerRecord {
  u8 pad0[184];
  be<s32> reload_a;
  be<s32> countdown_a;
  be<s32> reload_b;
  be<s32> countdown_b;
};
GUEST_OFFSET(TimerRecord, reload_a, 184);
GUEST_OFFSET(TimerRecord, countdown_a, 188);
GUEST_OFFSET(TimerRecord, reload_b, 192);
GUEST_OFFSET(TimerRecord, countdown_b, 196);

// An owned record's countdown hook slot.
struct OwnedRecord {
  u8 pad0[12];
  HookSlot hook_slot;
};
GUEST_OFFSET(OwnedRecord, hook_slot, 12);

// Definitions in the attached object's lists (+100, +108).
struct AttachedObject {
  u8 pad0[100];
  be<u32> node_definitions;
  u8 pad104[4];
  be<u32> float_definitions;
};
GUEST_OFFSET(AttachedObject, node_definitions, 100);
GUEST_OFFSET(AttachedObject, float_definitions, 108);
struct TimedDefinition {
  u8 pad0[8];
  be<u32> handle;
  u8 pad12[40];
  be<s32> start;  // ticks
};
GUEST_OFFSET(TimedDefinition, handle, 8);
GUEST_OFFSET(TimedDefinition, start, 52);
struct FloatRecordEntry {
  u8 pad0[252];
  be<u32> handle;
};
GUEST_OFFSET(FloatRecordEntry, handle, 252);

// Virtual slots.
inline constexpr u32 kSlotPartSetUp = 13;       // (part, 3, 0)
inline constexpr u32 kSlotChildRecordUpdate = 16;  // (record, step), the passes
inline constexpr u32 kSlotChildRecordTick = 14;    // (record, step), the object tick
inline constexpr u32 kSlotElementUpdate = 13;      // (element, step)
inline constexpr u32 kSlotPartMarkerIndex = 36;    // (part, key, 0) -> index
inline constexpr u32 kSlotPartMarkerFrame = 37;    // (part, index or key, 64-byte output)

// The last node of a chain linked through +372.
u32 NodeChainRoot(Guest& g, u32 node);

// The hook arguments that the world update hands to script hooks: a 28-byte
// context {object, second object, four 0 words, u8 1} and a run record
// with two zero 8-byte values, in the caller's guest frame.
struct HookArguments {
  static constexpr u32 kContextSize = 32;
  static constexpr u32 kSize = kContextSize + 96 + 16;
  u32 context;
  u32 params;

  // Lays the arguments out at `at` (kSize bytes of a guest frame).
  HookArguments(Guest& g, u32 at, u32 object, u32 second, float a, float b, float c, float d)
      : context(at), params(at + kContextSize) {
    const u32 zero_pair = params + 96;
    for (u32 i = 0; i < 7; ++i) g.Write<u32>(context + 4 * i, 0);
    g.Write<u32>(context, object);
    g.Write<u32>(context + 4, second);
    g.Write<u8>(context + 24, 1);
    g.Write<u64>(zero_pair, 0);
    g.Call(guest::script::routine::FloatParamRecordInit, params, a, b, c, d, zero_pair, zero_pair);
  }
  // Every float the default one.
  static HookArguments Default(Guest& g, u32 at, u32 object, u32 second = 0);
};

inline HookArguments HookArguments::Default(Guest& g, u32 at, u32 object, u32 second) {
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  return HookArguments(g, at, object, second, c, c, c, c);
}

// Runs the float element held at `element` with the default arguments: no
// objects, every float the default one.
inline void EvaluateWithDefaultArguments(Guest& g, u32 element) {
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments args = HookArguments::Default(g, frame.Locals(), 0);
  g.Call(guest::script::routine::EvaluateFloatElement, element, args.context, args.params);
}

}  // namespace corvale::guest::script::flow
