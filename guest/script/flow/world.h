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

// World object fields of the update.
inline constexpr u32 kObjectAttached = 88;       // ObjectHandle
inline constexpr u32 kObjectHookSlot = 92;       // HookSlot
inline constexpr u32 kObjectPosition = 144;      // 16-byte row 3 of the world matrix
inline constexpr u32 kObjectMatrix = 96;         // 4x4 world matrix
inline constexpr u32 kObjectSelectedChild = 148;  // s8
inline constexpr u32 kObjectStateByte = 149;     // s8
inline constexpr u32 kObjectParticipant = 150;   // s8
inline constexpr u32 kObjectTicks = 160;         // s32
inline constexpr u32 kObjectTimeScale = 172;     // f32
inline constexpr u32 kObjectPart = 176;          // embedded node part
inline constexpr u32 kObjectNodeLinks = 704;     // counted array
inline constexpr u32 kObjectFloatRecords = 712;  // counted array
inline constexpr u32 kObjectChildRecords = 724;  // counted array
inline constexpr u32 kObjectElements = 732;      // counted array
inline constexpr u32 kObjectCounters = 756;      // counted array of counted arrays
inline constexpr u32 kObjectParent = 780;
inline constexpr u32 kObjectFirstChild = 784;
inline constexpr u32 kObjectNextSibling = 792;
inline constexpr u32 kObjectTimers = 868;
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

// The timer record (+868).
inline constexpr u32 kTimerReloadA = 184;
inline constexpr u32 kTimerCountdownA = 188;
inline constexpr u32 kTimerReloadB = 192;
inline constexpr u32 kTimerCountdownB = 196;

// A countdown hook slot, embedded at +92 of world objects and +12 of owned
// records.
inline constexpr u32 kRecordHookSlot = 12;
inline constexpr u32 kHookSlotFlags = 4;  // u8
inline constexpr u32 kHookSlotNoTickHook = 0x2;
inline constexpr u32 kHookSlotCountdown = 24;  // s32

// Definitions in the attached object's lists (+100, +108).
inline constexpr u32 kAttachedNodeDefinitions = 100;
inline constexpr u32 kAttachedFloatDefinitions = 108;
inline constexpr u32 kDefinitionHandle = 8;
inline constexpr u32 kDefinitionStart = 52;  // s32 ticks
inline constexpr u32 kFloatRecordHandle = 252;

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

}  // namespace corvale::guest::script::flow
