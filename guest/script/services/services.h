#pragma once

#include "guest/kit/kit.h"

// Numeric and array routines of the script block: the nearest non-negative
// root of a quadratic, heading and pitch of a direction, the unit-row test
// and the scaled rotation matrix, the rotation of a word range and the
// counted array of 8-byte pairs.
namespace corvale::guest::script {

u8 SmallestNonNegativeRoot(Guest& g, float a, float b, float c, u32 out);
void DirectionToAngles(Guest& g, u32 record, u32 heading, u32 pitch);
u8 MatrixRowsNeedNormalising(Guest& g, u32 matrix, float tolerance);
void BuildScaledRotationMatrix(Guest& g, u32 out, u32 position, u32 angles, u32 scales);
void RotateWordRange(Guest& g, u32 words, s32 first, s32 middle, s32 last);
u32 NewPairArray(Guest& g, u32 owner, s32 count);

// Runs the float element of a holder with the service area's arguments (the
// object and a second object) and a run record whose four floats are the
// neutral constant.
float EvaluateForObjects(Guest& g, u32 holder, u32 object, u32 second);

namespace address {
inline constexpr u32 kSmallestNonNegativeRoot = 0x82170090;
inline constexpr u32 kDirectionToAngles = 0x82170128;
inline constexpr u32 kMatrixRowsNeedNormalising = 0x82170198;
inline constexpr u32 kBuildScaledRotationMatrix = 0x82170258;
inline constexpr u32 kRotateWordRange = 0x8216FF18;
inline constexpr u32 kNewPairArray = 0x8216FEA0;

// Record initialisers.
inline constexpr u32 kInitFloatRecordWithSub = 0x82172358;  // (record)
inline constexpr u32 kInitFloatSubRecord = 0x82170E80;      // (sub-record)
inline constexpr u32 kResetFloatRecordWithVectors = 0x82172A60;  // (unused, record, vector a, vector b)
inline constexpr u32 kInitMatrixParamRecord = 0x82173360;   // (record)
inline constexpr u32 kClearTableRecord = 0x82171938;        // (record)

// Small value classes.
inline constexpr u32 kKeyedObjectConstruct = 0x82170BC0;        // (object, owner) -> object
inline constexpr u32 kPairedKeyObjectConstruct = 0x821734D8;    // (object, pair, pair, 16 bytes, word)
inline constexpr u32 kElementArrayHolderConstruct = 0x82173DC0;  // (object, owner) -> object
inline constexpr u32 kElementArrayHolderDestroy = 0x82173E40;   // (object) -> object
inline constexpr u32 kElementArrayHolderAssign = 0x82173E90;    // (destination, source) -> destination
inline constexpr u32 kOwnedPtrHolderDeletingDestructor = 0x821740A8;  // (object, flags) -> object
inline constexpr u32 kEmplaceTagObject = 0x82173548;            // (owner) -> tag object or 0

// Node trees, rings and flag helpers.
inline constexpr u32 kMarkSubtree = 0x8216BEA8;            // (node)
inline constexpr u32 kRefreshSubtree = 0x8216BFA8;         // (node)
inline constexpr u32 kCallChildrenSlot20 = 0x8216BC50;     // (node)
inline constexpr u32 kCallChildrenSlot21 = 0x8216BCB0;     // (node)
inline constexpr u32 kCullChildren = 0x8216C0E0;           // (node, a, view, matrix, f1 scale)
inline constexpr u32 kCullChild = 0x8216C030;              // (node, a, view, matrix, f1 scale)
inline constexpr u32 kSetFlagBit1AndNotify = 0x8216BD10;   // (node, bool)
inline constexpr u32 kSetFlagBit4AndNotify = 0x8216BDB0;   // (node, bool, word)
inline constexpr u32 kSetFlagBit6IfAllowed = 0x8216BE08;   // (node, bool) -> flags or 0
inline constexpr u32 kDeleteSelfUnlinkingList = 0x8216BB80;  // (node)
inline constexpr u32 kLinkIntoParentRing = 0x8216BA28;     // (object)
inline constexpr u32 kLinkIntoObjectRing = 0x8216CFD8;     // (object)
inline constexpr u32 kDestroyStaticObjectA = 0x8216B2B0;   // (object)
inline constexpr u32 kCallStaticRingSlot10 = 0x8216B398;   // (a, b)
inline constexpr u32 kForgetHeapPointers = 0x8216C770;     // (heap, category mask)
inline constexpr u32 kCompactFlaggedObjects = 0x8216B238;  // ()

// Key tables.
inline constexpr u32 kFindTableIndexByKey = 0x821752C0;        // (object, key) -> index or -1
inline constexpr u32 kGetKeyTableOwner = 0x821755C0;           // (kind, object) -> owner or 0
inline constexpr u32 kFindKeyTableOwnerForObject = 0x82175500;  // (object) -> owner or 0
inline constexpr u32 kGetKeyTableItem = 0x82175618;            // (group, item, kind, object) -> item or 0

// Element conditions, reference helpers and object lookups.
inline constexpr u32 kEvaluateConditionA = 0x82177908;    // (condition, object) -> 1/0
inline constexpr u32 kEvaluateConditionB = 0x82177850;    // (condition, object) -> 1/0
inline constexpr u32 kRunSessionHookB = 0x82175780;       // (ignored)
inline constexpr u32 kRunSessionObjectHook = 0x821735C0;  // (link record)
inline constexpr u32 kRunChildElement = 0x82173FB0;       // (slot object, type, value) -> element or 0
inline constexpr u32 kDescribeElementRef = 0x821748F0;    // (reference record, buffer)
inline constexpr u32 kDescribeValueAsName = 0x82177D98;   // (object, wide buffer, size)
inline constexpr u32 kResolveTwoLevelHandle = 0x82170AA8;  // (object, i, j) -> object or 0
inline constexpr u32 kGetNestedListEntry = 0x82170D00;    // (object, i, j) -> entry or 0
inline constexpr u32 kAnyChildMatches = 0x82170C28;       // (object, key) -> 1/0
inline constexpr u32 kIsHandleTargetAlive = 0x821744C0;   // (object) -> 1/0
inline constexpr u32 kCompareListNames = 0x82174308;      // (object, a, b) -> comparison
inline constexpr u32 kCopyListName = 0x821741E0;          // (object, index, wide buffer, size)
inline constexpr u32 kAttachWorldPrimaryObject = 0x821712B8;  // (output, ignored, sub-index) -> output
inline constexpr u32 kGetAttachmentFrame = 0x82171A70;    // (output, source)
inline constexpr u32 kInitSegmentRecord = 0x82174540;     // (record, start, end, three words)
inline constexpr u32 kInitBoundsRecord = 0x821708D0;      // (record)
inline constexpr u32 kGetBoxExtent = 0x82170960;          // (output, record)

// Value filters, float choice and graph sums.
inline constexpr u32 kFloatChoiceEvaluate = 0x821777B0;  // (node, context) -> f1
inline constexpr u32 kValueFilterAccepts = 0x82177AA8;   // (node, value) -> bool
inline constexpr u32 kSumGraphValues = 0x82177B50;       // (node, value word, handle) -> f1
inline constexpr u32 kSumAcceptedValues = 0x821779C0;    // (node, argument) -> f1
inline constexpr u32 kGetGraphChildValue = 0x82227CD8;   // (node, value word, handle) -> f1

// Session services.
inline constexpr u32 kIsObjectActive = 0x8216D6A8;            // (object) -> 1/0
inline constexpr u32 kIsGlobalStateFlagSetC = 0x8216B1A8;     // () -> 1/0
inline constexpr u32 kIsAnyCameraStackBusy = 0x8216C6C0;      // () -> 1/0
inline constexpr u32 kCollectActiveCameraRecords = 0x8216C640;  // (destination) -> count
inline constexpr u32 kGetPadIndexOrOwner = 0x8216B9E0;        // (object, use owner) -> s32
inline constexpr u32 kStepSessionManagers = 0x82169910;       // (session) -> record
inline constexpr u32 kMarkSessionFlagWhenIdle = 0x82167FD8;   // (object)
inline constexpr u32 kDeriveSessionLimits = 0x82169CF8;       // (limits)
inline constexpr u32 kUpdatePlatformFlag = 0x8216A228;        // (element)
inline constexpr u32 kCreateFromAllocator = 0x82167C40;       // (element, argument) -> object or 0
inline constexpr u32 kUnregisterFromSession = 0x8216AE90;     // (element)
inline constexpr u32 kSetFlag8AndNotify = 0x8216BD60;         // (object, on)
inline constexpr u32 kDestroySessionMembers = 0x82169E30;     // (object)
inline constexpr u32 kDestroyCameraStackBody = 0x8216C288;    // (object)
inline constexpr u32 kDestroyLinkedNodeBody = 0x8216DBE0;     // (object)
inline constexpr u32 kSetViewVectors = 0x8216B330;            // (object, four floats)
inline constexpr u32 kSetViewLayout = 0x8216C320;             // (layout)
inline constexpr u32 kDestroyGlobalManagers = 0x82169818;     // (world) -> world + 1812
inline constexpr u32 kDeleteGameGlobals = 0x8216A1C0;         // ()
inline constexpr u32 kClearOwnedObjects = 0x82168130;         // (service)
inline constexpr u32 kListWorldAndSessionObjects = 0x82169778;  // (object, out, count word)
inline constexpr u32 kListGlobalStateObject = 0x821697E8;     // (object, out, count word)
inline constexpr u32 kForwardToSaveDirectory = 0x821697D0;    // (world, argument) -> word
inline constexpr u32 kUnregisterFromSaveDirectory = 0x8216A918;  // (entry)
inline constexpr u32 kRemoveFromSlotRing = 0x8216A278;        // (owner, ring, node)
inline constexpr u32 kIsGlobalStateFlagSet = 0x8216B160;      // () -> bool
inline constexpr u32 kIsGlobalStateFlagSetB = 0x8216B110;     // () -> bool
inline constexpr u32 kCheckSessionRecord = 0x82167940;        // (record) -> bool
inline constexpr u32 kCheckAndStepCounter = 0x82169A10;       // (object) -> bool
inline constexpr u32 kIsScaledTickEqual = 0x821678D0;         // (entry) -> bool
inline constexpr u32 kSlotFlagTest = 0x8216B768;              // (object) -> bool
inline constexpr u32 kMatchesWorldKey = 0x82168028;           // (object, compare) -> bool
inline constexpr u32 kHasAnyKey = 0x821680B8;                 // (object) -> bool
inline constexpr u32 kIsKeyInPair = 0x82167D70;               // (two entries, key) -> bool
inline constexpr u32 kAppendPendingEvent = 0x8216A4B8;        // (-, heap slot, value, key)
inline constexpr u32 kIsKeyPending = 0x8216A578;              // (-, key) -> bool
inline constexpr u32 kSetTimeStep = 0x82167DC8;               // (f1 step)
inline constexpr u32 kCheckObjectOrTrue = 0x8216B938;         // (word, object) -> bool
inline constexpr u32 kTryLevelsDescending = 0x8216B898;       // (object, argument) -> bool
inline constexpr u32 kIsListedKind = 0x8216CB78;              // (object) -> bool
inline constexpr u32 kFloatLevelIndex = 0x8216BBD8;           // (f1 value) -> 0..4

// World-object helpers.
inline constexpr u32 kPropagateInheritedFlags = 0x8216D3E0;   // (object)
inline constexpr u32 kClearMarkedRingFlags = 0x8216D728;      // ()
inline constexpr u32 kRemoveSlotEntry = 0x8216D4A0;           // (object, entry)
inline constexpr u32 kGetOffsetFromObjectOrigin = 0x8216D380;  // (object, key, point, out)
inline constexpr u32 kUpdateSlotBinding = 0x8216D628;         // (element, type)
inline constexpr u32 kReleaseSlotBinding = 0x8216DC60;        // (element)
inline constexpr u32 kForwardToSlotObject = 0x8216DCD0;       // (element, a, b, c)
inline constexpr u32 kEnsureBoundInstance = 0x8216DF90;       // (owner, argument, source, key, slot)

// The game services holder, the memory configuration and the threaded service.
inline constexpr u32 kConstructSessionLimits = 0x821758C0;    // (object, word) -> object
inline constexpr u32 kDestroyMemoryConfig = 0x82175A50;       // (object, flags) -> object
inline constexpr u32 kReapplyMemoryConfig = 0x82175AA0;       // (object)
inline constexpr u32 kReleaseHeapReferences = 0x82175368;     // (-, heap, word)
inline constexpr u32 kConstructGameServices = 0x82175AD0;     // (object, owner) -> object
inline constexpr u32 kCreateGameServices = 0x82175DB8;        // () -> GameServices or 0
inline constexpr u32 kConstructThreadedService = 0x82171318;  // (service) -> service
inline constexpr u32 kResetRequests = 0x82171418;             // (service)
inline constexpr u32 kRequestPair = 0x82171578;               // (service, two words)
inline constexpr u32 kRequestRecords = 0x821715D8;            // (service, count, records)
inline constexpr u32 kPostPairRequest = 0x821714C0;           // (service, two words, value)
inline constexpr u32 kPostBlockRequest = 0x82171510;          // (service, 16 bytes, two words)

// Arena places: (arena) -> object or 0 when the arena is full.
inline constexpr u32 kArenaPlaceObject = 0x821772A0;  // 8 bytes from +8
inline constexpr u32 kPlaceArenaWord = 0x821734A8;    // 4 bytes from +4
}  // namespace address

namespace globals {
inline constexpr u32 kScriptHookHolder = 0x824FA3B0;   // the game session
inline constexpr u32 kGameObject = 0x824FA3AC;
inline constexpr u32 kGlobalStateObject = 0x824FA3C4;
inline constexpr u32 kStaticObjectRing = 0x824FA3FC;
inline constexpr u32 kLinkedObjectRing = 0x824FA424;
inline constexpr u32 kFlaggedObjectArray = 0x824F5058;
inline constexpr u32 kFlaggedObjectCount = 0x824FA3F4;
inline constexpr u32 kCameraStack = 0x824FA410;

// Session globals.
inline constexpr u32 kSession = 0x824FA3B0;            // the world (game session) object
inline constexpr u32 kMemoryConfig = 0x824FA3B8;       // SessionLimits
inline constexpr u32 kGameServices = 0x824FA3BC;
inline constexpr u32 kHeldManagerObject = 0x824FA3C0;
inline constexpr u32 kPendingBatchCount = 0x824FA3C8;  // s32
inline constexpr u32 kCurrentGroup = 0x824FA3D0;       // s32
inline constexpr u32 kGroupFilter = 0x824FA3D4;        // u32: bit 0 filter on, bit 1 marked-ring clear
inline constexpr u32 kCineManagers = 0x824FA3E8;       // two u32
inline constexpr u32 kCineManagerIndex = 0x824FA3F0;   // u32
inline constexpr u32 kViewLayout = 0x824FA414;
inline constexpr u32 kObjectRing = 0x824FA420;         // head of the global object ring
inline constexpr u32 kTimeStepTicks = 0x824FA83C;      // s32
inline constexpr u32 kGlobalCameraState = 0x824FA860;  // camera state record
inline constexpr u32 kPendingEventBatch = 0x824FDA68;  // 100 entries of 20 bytes
inline constexpr u32 kRenderFlags = 0x824110AC;
inline constexpr u32 kTimeStep = 0x82419348;           // f32
inline constexpr u32 kSlotCounter = 0x82419354;        // s32
inline constexpr u32 kSingleView = 0x82419358;         // u8
inline constexpr u32 kPadOwner = 0x82419364;           // s32, the first of eight slot words
inline constexpr u32 kTimeScale = 0x824B4C40;          // s32
inline constexpr u32 kTickTable = 0x824BB4E8;          // entries of 2,116 bytes, one per pad
inline constexpr u32 kPlatformObject = 0x8244DD9C;
inline constexpr u32 kPlatformBusyWord = 0x8244DDA4;
inline constexpr u32 kPlatformCounter = 0x8244DDB4;    // s32
}  // namespace globals

inline constexpr s32 kPadEntries = 4;
inline constexpr u32 kTickEntrySize = 2116;

// Record sizes and places.
inline constexpr u32 kFloatRecordWithSubSize = 572;
inline constexpr u32 kFloatSubRecordOffset = 160;
inline constexpr u32 kFloatSubRecordSize = 368;
inline constexpr u32 kMatrixParamRecordSize = 162;
inline constexpr u32 kTableRecordSize = 200;

// The owner's inline tag area ends before its offset word at +1200.
inline constexpr u32 kTagOffsetWord = 1200;

namespace title {
inline constexpr u32 kRadiansToAngle = 0x820019B0;  // f32
inline constexpr u32 kHeadingThreshold = 0x820019B8;
inline constexpr u32 kHeadingWrap = 0x820019BC;
inline constexpr u32 kFailureSentinel = 0x820019A4;  // f32 of a failed graph sum
inline constexpr u32 kHalf = 0x82000A08;             // f32
inline constexpr u32 kBoxMinimum = 0x820019CC;       // f32, every lane of an empty box's minimum
inline constexpr u32 kBoxMaximum = 0x82003304;       // f32, every lane of its maximum
inline constexpr u32 kDefaultName = 0x82001EA0;      // wide text
inline constexpr u32 kNeutralFloat = 0x82000A0C;     // f32
inline constexpr u32 kDefaultTimeStep = 0x82000A10;  // f32
inline constexpr u32 kTickBase = 0x82000980;         // s32
inline constexpr u32 kFloatLevels[5] = {0x820052C8, 0x820019A4, 0x82001F28, 0x8200944C, 0x82009448};
inline constexpr u32 kPlatformQueryText = 0x82009118;
inline constexpr u32 kRootVtable = 0x820009D4;
inline constexpr u32 kSessionMembersVtable = 0x820090D0;  // GameServices
inline constexpr u32 kCameraStackVtable = 0x82009498;
inline constexpr u32 kLinkedNodeVtable = 0x820097D8;
}  // namespace title

}  // namespace corvale::guest::script
