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
}  // namespace globals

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
}  // namespace title

}  // namespace corvale::guest::script
