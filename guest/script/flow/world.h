#pragma once

// The per-frame world update of the game-flow core: addresses of the world
// passes, the object tick, the player-slot pass, the camera-stack pass and
// the object components, the routines they call, their globals and the
// hook arguments they build.
#include "guest/kit/guest.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script::flow {

namespace address {
// Built here.
inline constexpr u32 kRunWorldObjectPasses = 0x82244648;  // (step)
inline constexpr u32 kTickWorldObject = 0x82243E28;       // (object, step)
inline constexpr u32 kKillUnflaggedMarkedObjects = 0x8223F058;
inline constexpr u32 kRefreshPhaseObjects = 0x8223F0F0;
inline constexpr u32 kTickOwnerHookSlot = 0x8223F1F0;  // (record, step)
inline constexpr u32 kRunPlayerSlotStep = 0x8223F2D0;  // (slot record)
inline constexpr u32 kUpdatePlayerSlots = 0x82245340;  // (step)
inline constexpr u32 kCameraStackUpdateStack = 0x82240D40;       // (camera part, ticks)
inline constexpr u32 kCameraStackSetEntryForObject = 0x82240CA0;  // (stack, entry, handle, key, word)
inline constexpr u32 kWaitForSaveManagerIdle = 0x82240BE0;       // (save manager)
inline constexpr u32 kRunCameraStackPass = 0x822438E8;           // (ticks, view mode, flag)
inline constexpr u32 kForwardComponentAUpdate = 0x822450A8;       // (component, step)
inline constexpr u32 kPositionNodeComponentUpdate = 0x822450E0;   // (component, step)
inline constexpr u32 kForwardComponentBUpdate = 0x822452F0;       // (component, step)
inline constexpr u32 kTrackTargetComponentUpdate = 0x82244C90;    // (component, step)
inline constexpr u32 kInstanceRefParamGetTarget = 0x822448B0;     // (param, context, type) -> object
inline constexpr u32 kInstanceRefParamSetTarget = 0x82244948;     // (param, object)

// Called from the world passes and the object tick.
inline constexpr u32 kRunObjectBehaviourStep = 0x8218B2D0;  // (object, step)
inline constexpr u32 kUpdateWorldObject = 0x82236218;       // (object, step)
inline constexpr u32 kGetGlobalContext = 0x820A7220;        // -> context
inline constexpr u32 kEffectRuntimeStepFrame = 0x82166EE8;  // (context, step)
inline constexpr u32 kUpdateObjectGroups = 0x821B8A90;
inline constexpr u32 kHookSlotTick = 0x82232C38;           // (slot, step, context, params)
inline constexpr u32 kSetFlagAndPackMessage = 0x8218BD80;  // (object, participant, word)
inline constexpr u32 kLookupRegisteredAndCall = 0x8217A898;    // (kind, message, 1, 0)
inline constexpr u32 kPackMessageForGlobalEntry = 0x8217A960;  // (kind, message, 1, 0)
inline constexpr u32 kAttachWorldPrimaryObject = 0x821712B8;   // (buffer, holder, kind) -> event
inline constexpr u32 kResolveHandleAt88 = 0x8222D858;   // (object, 1, event, context, params)
inline constexpr u32 kApplyFlaggedFloatRecord = 0x820BC658;  // (entry, handle, s16 index, 0, f)
inline constexpr u32 kFlaggedEntryChangeFlags = 0x820BC3E8;  // (entry, set, clear)
inline constexpr u32 kExpireObjectTimerB = 0x8223CF70;       // (object)
inline constexpr u32 kExpireObjectTimerA = 0x82236A20;       // (object)
inline constexpr u32 kProcessCountedRecord = 0x8222DD78;     // (object) -> record
inline constexpr u32 kClass717DynamicCast = 0x82200BF8;      // (object) -> object or 0
inline constexpr u32 kResolveSelectedSlotObject = 0x821682C0;  // (object) -> object
inline constexpr u32 kRestoreNodeLink = 0x821F4B38;          // (object, index)
inline constexpr u32 kFinishObjectTick = 0x8223C990;         // (object, step)

// Called from the player-slot pass and step.
inline constexpr u32 kIsGlobalStateFlagSetB = 0x8216B110;        // -> bool
inline constexpr u32 kTypedRegistryLookup = 0x82265050;          // (id) -> entry
inline constexpr u32 kTypedRegistryPackMessage = 0x82267060;     // (entry, type, message, flag, word)
inline constexpr u32 kCloseRegistryEntry = 0x82266850;           // (entry)
inline constexpr u32 kSendMarkedObjectsToEntry = 0x8218CF70;     // (id address)
inline constexpr u32 kBroadcastRegistryEntries = 0x8218EF30;     // (flag)
inline constexpr u32 kSendMessageToRegistryEntries = 0x8217A8F8;  // (type, count, ids, message, flag)
inline constexpr u32 kResetParticipantSyncState = 0x821CD740;    // (holder, participant)
inline constexpr u32 kQueryGlobalStateObject = 0x821A0880;       // (output or 0) -> bool

// Called from the camera-stack steps.
inline constexpr u32 kCameraStackPrepare = 0x821C8488;      // (camera part)
inline constexpr u32 kCameraStackIsHeld = 0x82172770;       // (camera part) -> bool
inline constexpr u32 kCameraOverrideStep = 0x8222F428;      // (camera part, ticks)
inline constexpr u32 kCameraFollowStep = 0x82172ED8;        // (camera part, ticks)
inline constexpr u32 kCameraBlendStep = 0x821727F0;         // (camera part, ticks)
inline constexpr u32 kCameraRecordStep = 0x820B71B8;        // (camera part + 5160)
inline constexpr u32 kCameraProjectionStep = 0x821729A8;    // (camera part, ticks)
inline constexpr u32 kCameraTargetStep = 0x820A0520;        // (target part, ticks)
inline constexpr u32 kGetVmxConstants = 0x820B3208;         // -> constant block
inline constexpr u32 kApplyViewMatrix = 0x8223AD28;         // (view, ticks, matrix, target, flag)
inline constexpr u32 kGetStaticIdentityRows = 0x820B2FA0;   // -> 4 rows
inline constexpr u32 kCameraStackSetEntry = 0x82238628;     // (stack, entry, handle, marker, word)
inline constexpr u32 kSaveManagerInstance = 0x82171778;     // -> save manager
inline constexpr u32 kSaveManagerConsumeCompletion = 0x82238038;  // (save manager)
inline constexpr u32 kYieldAtLowPriority = 0x82090000;

// Called from the component updates.
inline constexpr u32 kComponentStepA = 0x8218D638;        // (component)
inline constexpr u32 kComponentStepB = 0x821F50E0;        // (word, owner, step)
inline constexpr u32 kComponentNoTargetStep = 0x8218DF98;  // (component, f, f)
inline constexpr u32 kRampRecordUpdate = 0x8216E110;      // (record, step)
inline constexpr u32 kLookupPairRecord = 0x820F3690;      // (key pair, key pair) -> pair record
inline constexpr u32 kHandleLinkGetRangeA = 0x820F33D8;   // (output, pair record)
inline constexpr u32 kHandleLinkGetRangeB = 0x820F3308;   // (output, pair record)
inline constexpr u32 kEvaluateEachInList = 0x82205528;    // (list, context, params)
inline constexpr u32 kSetGroupInstance = 0x821C76F8;      // (group, value, object)
inline constexpr u32 kIsKindOf = 0x82090220;              // (object, type) -> bool
}  // namespace address

namespace globals {
inline constexpr u32 kWorldObjectTable = 0x824F93F8;  // u32 object pointers
inline constexpr u32 kWorldObjectCount = 0x824FA428;  // s32
inline constexpr u32 kWorldPassActive = 0x824FA3DA;   // u8
inline constexpr u32 kWorldPassCallback = 0x8244DDC8;  // u32: a guest function address
inline constexpr u32 kWorldFilterFlags = 0x824FA3D4;   // u32
inline constexpr u32 kLocalParticipant = 0x824FA3D0;   // s32
inline constexpr u32 kScriptHookHolder = 0x824FA3B0;   // u32: the hook holder
inline constexpr u32 kOwnershipMessageWord = 0x824FE71C;  // u32
inline constexpr u32 kCameraStackObject = 0x824FA410;  // u32: the camera-stack object
inline constexpr u32 kGlobalView = 0x824FA860;         // the global view object
}  // namespace globals

namespace title {
inline constexpr u32 kWorldPassCallbackFunction = 0x82235B28;
inline constexpr u32 kTrueFloat = 0x82000A10;  // f32
inline constexpr u32 kOwnershipMessage = 0x82009264;  // message descriptor
}  // namespace title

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

// The element count of a counted array (0 for no array).
inline u32 CountOf(const Guest& g, u32 array) { return array == 0 ? 0 : g.Read<u32>(array - 4) & 0x3FFFFFFF; }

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
    g.Call(script::address::kFloatParamRecordInit, params, a, b, c, d, zero_pair, zero_pair);
  }
  // Every float the default one.
  static HookArguments Default(Guest& g, u32 at, u32 object, u32 second = 0);
};

inline HookArguments HookArguments::Default(Guest& g, u32 at, u32 object, u32 second) {
  const float c = g.Read<float>(title::kDefaultDuration);
  return HookArguments(g, at, object, second, c, c, c, c);
}

}  // namespace corvale::guest::script::flow
