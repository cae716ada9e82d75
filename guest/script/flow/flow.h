#pragma once

// The game-flow classes: addresses, cache globals and the typed reference
// layout.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

namespace address {
inline constexpr u32 kClassB48D79DFGetType = 0x82237CA0;
inline constexpr u32 kClass502GetType = 0x82237EF0;
inline constexpr u32 kClass435GetType = 0x82237FC8;
inline constexpr u32 kClass6B1A8F96GetType = 0x822389B0;
inline constexpr u32 kClass140GetType = 0x822383B8;
inline constexpr u32 kClass582GetType = 0x82238D70;
inline constexpr u32 kClass7ABC85D2GetType = 0x82237D90;
inline constexpr u32 kClass142GetType = 0x8222FBF0;

inline constexpr u32 kClass143GetType = 0x822407C0;
inline constexpr u32 kClass129GetType = 0x82240920;
inline constexpr u32 kClass4FFA0C5BGetType = 0x822409F8;
inline constexpr u32 kGameSessionGetType = 0x82240B68;

inline constexpr u32 kClass143Create = 0x82240758;
inline constexpr u32 kClass129Create = 0x822408B8;
inline constexpr u32 kClass4FFA0C5BCreate = 0x82240990;
inline constexpr u32 kGameSessionCreate = 0x82240B00;

inline constexpr u32 kClass143Construct = 0x82237B08;  // (memory, owner, 0)
inline constexpr u32 kClass129Construct = 0x8223B0E8;
inline constexpr u32 kClass4FFA0C5BConstruct = 0x8223B4E0;
inline constexpr u32 kGameSessionConstruct = 0x82238DE0;

inline constexpr u32 kClassB48D79DFDynamicCast = 0x82240348;
inline constexpr u32 kClass502DynamicCast = 0x82240398;
inline constexpr u32 kClass435DynamicCast = 0x822403E8;
inline constexpr u32 kClass6B1A8F96DynamicCast = 0x82240438;
inline constexpr u32 kClass140DynamicCast = 0x82240488;
inline constexpr u32 kClass582DynamicCast = 0x822404D8;
inline constexpr u32 kClass7ABC85D2DynamicCast = 0x82240528;
inline constexpr u32 kClass143DynamicCast = 0x82245A30;
inline constexpr u32 kClass143CopyFrom = 0x82246358;
inline constexpr u32 kClass139GetType = 0x82246120;
inline constexpr u32 kClass679GetType = 0x82246200;
inline constexpr u32 kClass141GetType = 0x822462E0;

inline constexpr u32 kClass139Construct = 0x82240578;  // (memory, owner, force)
inline constexpr u32 kClass679Construct = 0x82240618;
inline constexpr u32 kClass141Construct = 0x822406B8;
inline constexpr u32 kClass139TargetFlag = 0x822405F0;
inline constexpr u32 kClass679TargetFlag = 0x82240690;
inline constexpr u32 kClass141TargetFlag = 0x82240730;

inline constexpr u32 kCopyRecordAt12 = 0x82224C40;  // (destination +12, source +12)

inline constexpr u32 kResolveObjectSelectorKind = 0x82241370;  // (selector, context) -> object
inline constexpr u32 kResolveObjectSelector = 0x82241900;      // (selector, context) -> object
inline constexpr u32 kResolveSelectorAs = 0x822419D0;          // (record, context, type, flag) -> object
inline constexpr u32 kApplySelectorStep = 0x82173C20;          // (selector, step, object, context) -> object
inline constexpr u32 kClass8CCAB06DDynamicCast = 0x82218C90;
inline constexpr u32 kBaseClassADynamicCast = 0x8216FBB8;
inline constexpr u32 kIdTableFind = 0x82180C38;  // (owner, id) -> entry

inline constexpr u32 kEvaluateObjectRef = 0x822469F8;        // (param, context) -> object
inline constexpr u32 kObjectRefGetTarget = 0x82245930;       // (param, context) -> Class140 object
inline constexpr u32 kGetAsClassB48D79DF = 0x822459A8;       // (block, context) -> object
inline constexpr u32 kEvaluateClass142Ref = 0x82246BC8;      // (block, context) -> object
inline constexpr u32 kResolveObjectParam = 0x82246F30;       // (block, type, strict) -> object
inline constexpr u32 kResolveContextObject = 0x82246F88;     // (block, flag) -> object
inline constexpr u32 kResolveSelectorContext = 0x82246E38;   // (selector, unused) -> object
inline constexpr u32 kApplySelectorModifier = 0x82246DD8;    // (selector, modifier, object) -> object
inline constexpr u32 kResolveSelectorAsClass4FFA0C5B = 0x82246EA8;  // (selector) -> object
inline constexpr u32 kClass4FFA0C5BDynamicCast = 0x82245B20;
inline constexpr u32 kResolveSelector = 0x821745F8;  // (selector) -> object
inline constexpr u32 kGetInstanceKey = 0x821B8778;   // (target, value, 1, &member, &sub) -> ...
inline constexpr u32 kLookupInstanceObject = 0x8218ABE8;  // (target, member, sub) -> object
inline constexpr u32 kIsGroupMember = 0x821B8818;         // (target, handle) -> bool
inline constexpr u32 kGroupHasHandlePair = 0x821F4D18;    // (target, pair) -> bool
inline constexpr u32 kGatherMemberInstances = 0x821B88A8;  // (target, a, b, c) -> count
inline constexpr u32 kFindWordIndexInArray = 0x8218CD70;  // (object, word) -> s32 index
inline constexpr u32 kGetMemberKey = 0x821BAD70;          // (object, value, &member, &sub)
inline constexpr u32 kHasHandlePair = 0x821BADC8;         // (object, pair) -> bool
inline constexpr u32 kLookupMemberEntry = 0x8218CDC8;     // (object, a, b, c) -> entry
inline constexpr u32 kBaseClassAGetType = 0x82167998;

inline constexpr u32 kApplyTimedAction = 0x82243A40;  // (op, object)
inline constexpr u32 kApplyTimedActionToMembers = 0x82243B60;  // (op, container, mask)
inline constexpr u32 kKillContainerObjects = 0x82243BC0;  // (container)
inline constexpr u32 kKillMarkedObjects = 0x82243CC0;
inline constexpr u32 kDetachHeapObjects = 0x82243D38;  // (mask)
inline constexpr u32 kAsClass4FFA0C5B = 0x82242FE0;
inline constexpr u32 kFindEnclosingClass4FFA0C5B = 0x82243858;
inline constexpr u32 kForwardToOwnerTarget = 0x82242F70;
inline constexpr u32 kIsObjectActive = 0x8216D6A8;     // (object) -> bool
inline constexpr u32 kSetObjectStateBit = 0x8223C770;  // (object, bit)
inline constexpr u32 kSetObjectTimerB = 0x8216D020;    // (object, ticks, 1)
inline constexpr u32 kSetObjectTimer = 0x8216D128;     // (object, ticks, 1)
inline constexpr u32 kKillObject = 0x8223C800;         // (object, code)
inline constexpr u32 kTimedActionSlotA = 0x821D90B0;   // (op, object)
inline constexpr u32 kTimedActionSlotB = 0x821D9100;   // (op, object)
inline constexpr u32 kVisitChildrenRecursive = 0x8209B6F8;  // (root, type) -> object
inline constexpr u32 kProcessPendingObjects = 0x8223C708;
}  // namespace address

namespace title {
inline constexpr u32 kTicksPerUnit = 0x82000980;    // s32
inline constexpr u32 kDefaultDuration = 0x82000A0C;  // f32
}  // namespace title

// World objects in rings.
inline constexpr u32 kFirstMember = 12;    // a ring owner's first member
inline constexpr u32 kNextMember = 72;
inline constexpr u32 kOwnerHandle = 88;
inline constexpr u32 kObjectFlags = 140;
inline constexpr u32 kObjectMarked = 0x80;
inline constexpr u32 kObjectCategory = 156;
inline constexpr u32 kNextInRing = 796;
inline constexpr u32 kContainerArena = 40;
inline constexpr u32 kContainerRoot = 44;
inline constexpr u32 kTimedActionMode = 68;
inline constexpr u32 kTimedActionDuration = 72;
inline constexpr u32 kSlotOwnerTarget = 19;

// An object-reference parameter block.
inline constexpr u32 kRefParamElement = 8;    // owned element word
inline constexpr u32 kRefParamSelector = 12;  // ObjectSelector
inline constexpr u32 kRefParamExpression = 20;  // ElementRef
inline constexpr u32 kRefSlotKind = 12;
inline constexpr u32 kRefSlotHandle = 16;
inline constexpr u32 kClass142RefParam = 20;  // owned element word
inline constexpr u32 kTargetGroupHandle = 88;
// An object-parameter block.
inline constexpr u32 kObjectParamPrimary = 12;
inline constexpr u32 kObjectParamPrimaryKind = 16;
inline constexpr u32 kObjectParamSecondary = 28;
inline constexpr u32 kClass4FFA0C5BOwner = 472;
inline constexpr u32 kSlotResolveAs = 13;  // element virtual: (element, context, type) -> object

namespace globals {
inline constexpr u32 kClass143Type = 0x824FE2F4;
inline constexpr u32 kClass129Type = 0x824FE308;
inline constexpr u32 kClass4FFA0C5BType = 0x824FA748;
inline constexpr u32 kGameSessionType = 0x824FA704;
inline constexpr u32 kClass139Type = 0x824FE3B4;
inline constexpr u32 kClass679Type = 0x824FE324;
inline constexpr u32 kClass141Type = 0x824FA774;
inline constexpr u32 kScriptFrameStackHead = 0x824FA3A8;  // u32: the running frame
inline constexpr u32 kPlayerSlotTable = 0x82419360;       // u32: pointer to eight records
inline constexpr u32 kGlobalStateObject = 0x824FA3C4;     // u32: the current game session
inline constexpr u32 kObjectRing = 0x824FA420;            // u32: first object of the global ring
}  // namespace globals

// The compact object selector (8 bytes).
inline constexpr u32 kSelectorKind = 0;       // u8
inline constexpr u32 kSelectorFirstStep = 1;  // s8
inline constexpr u32 kSelectorSecondStep = 2;  // s8
inline constexpr u32 kSelectorHandle = 4;     // u32, kind 9

// The selector record of ResolveSelectorAs.
inline constexpr u32 kSelectorAsKind = 4;     // u8, an element-reference kind
inline constexpr u32 kSelectorAsSub = 5;      // u8
inline constexpr u32 kSelectorAsGroup = 8;    // u32 handle, the context form
inline constexpr u32 kSelectorAsId = 12;      // u32, the context form

inline constexpr u32 kPlayerSlotRecordSize = 68;
inline constexpr u32 kPlayerSlotCount = 8;
inline constexpr u32 kPlayerSlotHandle = 8;
inline constexpr u32 kFrameArguments = 12;
inline constexpr u32 kFrameParams = 16;
inline constexpr u32 kSessionSelectedHandle = 368;
inline constexpr u32 kObjectOwnHandle = 68;
inline constexpr u32 kContextGroupHandle = 92;

// The live object of a handle: the handle table's entry at its low 16 bits
// when that object still carries the whole handle; 0 for handle 0 or a
// stale one. (Read here, so that the flow library needs no host routine of
// the core.)
inline constexpr u32 kObjectHandleTable = 0x82420300;
inline u32 LiveObject(const Guest& g, u32 handle) {
  if (handle == 0) return 0;
  const u32 object = g.Read<u32>(kObjectHandleTable + 4 * (handle & 0xFFFF));
  return (object != 0 && g.Read<u32>(object + 68) == handle) ? object : 0;
}

// An owned element word names an element when it is non-zero with bit 0
// clear; otherwise the slot's fallback is used.
inline u32 OwnedElement(const Guest& g, u32 word_at) {
  const u32 word = g.Read<u32>(word_at);
  return (word != 0 && (word & 1) == 0) ? word : 0;
}

// The target's own instance of the object that an evaluated two-word value
// names, or 0.
u32 LookUpInstance(Guest& g, u32 target, u32 value);

// A typed reference object (16 bytes).
inline constexpr u32 kTypedRefVtable = 0;
inline constexpr u32 kTypedRefOwner = 4;
inline constexpr u32 kTypedRefMode = 8;  // u8
inline constexpr u32 kTypedRefWord = 12;

}  // namespace corvale::guest::script::flow

// The parameter records of the script command handlers (the Class132
// family) and their registration.
namespace corvale::guest::script::flow {
namespace address {
inline constexpr u32 kClass132Construct = 0x8223C150;    // (memory)
inline constexpr u32 kCompositeRecordAssign = 0x82221230;  // (destination, source)
inline constexpr u32 kElementWithArrayDestroy = 0x821D5948;  // (record)
inline constexpr u32 kElementWithArrayVisit = 0x821AA7D8;   // (record, mask, parent, callback, user, extra)
inline constexpr u32 kPointerArrayAssign = 0x822274F0;     // (destination member, source member)

inline constexpr u32 kClass133Construct = 0x82242A48;
inline constexpr u32 kClass134Construct = 0x82242A98;
inline constexpr u32 kClass513Construct = 0x82242D68;
inline constexpr u32 kClass6111CCDBConstruct = 0x82243048;
inline constexpr u32 kClass512Construct = 0x82243348;
inline constexpr u32 kClass134Destroy = 0x82242BC8;
inline constexpr u32 kClass6111CCDBDestroy = 0x822432A0;
inline constexpr u32 kClass512Destroy = 0x82248A08;
inline constexpr u32 kClass134Assign = 0x82242C20;
inline constexpr u32 kClass513Assign = 0x82242F10;
inline constexpr u32 kClass6111CCDBAssign = 0x822432F8;
inline constexpr u32 kClass512Assign = 0x822437A0;
inline constexpr u32 kClass134Visit = 0x82242AE8;
inline constexpr u32 kClass513Visit = 0x82242DC0;
inline constexpr u32 kClass6111CCDBVisit = 0x82243098;
inline constexpr u32 kClass512Visit = 0x822433D0;

// Derived parameter records: a Class133 one with a handle at +236 and two
// Class512 ones with a handle at +240.
inline constexpr u32 kHandleParamConstruct = 0x82248258;  // (this, context)
inline constexpr u32 kHandleParamAssign = 0x82248410;
inline constexpr u32 kHandleParamVisit = 0x822482C0;
inline constexpr u32 kHalfTickParamConstruct = 0x822485C0;
inline constexpr u32 kTickRateParamConstruct = 0x822489A0;
inline constexpr u32 kWideParamAssign = 0x82248A68;
inline constexpr u32 kWideParamVisit = 0x82248618;

inline constexpr u32 kClass7F6A2594GetType = 0x822429D0;
inline constexpr u32 kClassD908849FGetType = 0x82242CE8;
inline constexpr u32 kClass7F6A2594Create = 0x82242968;
inline constexpr u32 kClassD908849FCreate = 0x82242C80;
inline constexpr u32 kClass7F6A2594Construct = 0x8223B660;
inline constexpr u32 kClassD908849FConstruct = 0x8223B908;
inline constexpr u32 kClass7F6A2594DynamicCast = 0x82245B70;
inline constexpr u32 kClassD908849FDynamicCast = 0x82245BC0;
inline constexpr u32 kGameSessionDynamicCast = 0x82245AD0;

inline constexpr u32 kClass133GetType = 0x82246408;
inline constexpr u32 kClass6111CCDBGetType = 0x822464E0;
inline constexpr u32 kClass512GetType = 0x82246658;
inline constexpr u32 kClass513GetType = 0x82248508;
inline constexpr u32 kClass134GetType = 0x822488F0;
inline constexpr u32 kClass617A8A92GetType = 0x82248EE0;
inline constexpr u32 kClass132GetType = 0x82170810;

// Parameter forwarding.
inline constexpr u32 kResolveParamEntry = 0x82248AD0;        // (this, &owner, &entry) -> bool
inline constexpr u32 kResolveParamTargetAndKey = 0x8224E720;  // (this, &key, &object) -> bool
inline constexpr u32 kHasEntryWithKeyPair = 0x821806F8;       // (object, &pair) -> entry
inline constexpr u32 kElementRefEvaluate = 0x82203E38;        // (reference, &pair)
inline constexpr u32 kClass8CCAB06DGetType = 0x82203350;
}  // namespace address

namespace title {
inline constexpr u32 kClass513Default = 0x82009448;  // f32
inline constexpr u32 kTickCount = 0x82000180;        // s32
inline constexpr u32 kPeriodA = 0x8200793C;          // f32
inline constexpr u32 kPeriodB = 0x8200629C;          // f32
}  // namespace title

inline constexpr u32 kClass132Size = 192;  // the base part; members start here
inline constexpr u32 kOwnedTag = 1;        // low bit of an OwnedPtr: borrowed
}  // namespace corvale::guest::script::flow
