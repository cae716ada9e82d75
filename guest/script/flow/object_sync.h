#pragma once

// The state sync of a world object: ten sections through one sync context,
// written in write mode and read back, in the same order, in read mode.
#include "guest/kit/kit.h"

namespace corvale::guest::script::flow {

namespace address {
inline constexpr u32 kWorldObjectSyncState = 0x8223D0B0;  // (object, context)

// What the sections call.
inline constexpr u32 kCountAtOwnerRoot = 0x820E81B8;        // (object) -> count
inline constexpr u32 kIsOwnerRootEnabled = 0x82094310;      // (object) -> bool
inline constexpr u32 kMarkObjectSiblings = 0x820949E8;      // (object, j) -> bool
inline constexpr u32 kHookSlotWrite = 0x822085D0;           // (slot, stream)
inline constexpr u32 kHookSlotRead = 0x822086D8;            // (slot, stream)
inline constexpr u32 kSlotListRecordWrite = 0x821BAFE8;     // (record, stream)
inline constexpr u32 kSlotListRecordRead = 0x821BB130;      // (record, stream)
inline constexpr u32 kGetTrackedIndexA = 0x820D4810;        // (node) -> s32
inline constexpr u32 kGetTrackedIndexB = 0x820D48D8;
inline constexpr u32 kGetTrackedIndexC = 0x820D49A0;
inline constexpr u32 kSetValueAndUpdateTracked = 0x821641A8;  // (node, handle, a, b, c)
inline constexpr u32 kApplyNodeEntryFlag = 0x8215F718;      // (node, bool)
inline constexpr u32 kEnterGlobalObjectRing = 0x8218AF00;   // (object, word)
inline constexpr u32 kSelectChildRecord = 0x8218ACB0;       // (object, s32 index)
inline constexpr u32 kPropagateInheritedFlags = 0x8216D3E0;  // (object)
inline constexpr u32 kNodeSyncFromLink = 0x820A9938;        // (node)
inline constexpr u32 kNodeAttachToOwner = 0x820AA1A8;       // (node)
inline constexpr u32 kGetVmxConstants = 0x820B3208;         // (pointer) -> constant block
inline constexpr u32 kMat44Compare = 0x820B32F8;            // (a, b) -> 1 when equal
inline constexpr u32 kBuildLocalFrame = 0x820B30D0;         // (matrix, 16-byte angles)
inline constexpr u32 kMatrixFromThreeAngles = 0x82261978;   // (matrix, f1, f2, f3)
inline constexpr u32 kApplyIfOwnedById = 0x820D34A8;        // (owner node, node, u16 id)
inline constexpr u32 kRestoreNodeLink = 0x821F4B38;         // (object, index)
inline constexpr u32 kClass45DynamicCast = 0x8216FCA8;      // (object) -> object or 0
inline constexpr u32 kUpdateIndexedHandleObject = 0x821640A0;  // (object, -1, -1, -1, -1)
inline constexpr u32 kWriteEntryState = 0x820F1FD8;         // (entry, stream)
inline constexpr u32 kReadEntryState = 0x820F2098;          // (entry, stream)
inline constexpr u32 kFlaggedEntryChangeFlags = 0x820BC3E8;  // (entry, set, clear)
inline constexpr u32 kWriteHandleRefPart = 0x82129198;      // (part, stream)
inline constexpr u32 kReadHandleRefPart = 0x821377C8;       // (part, stream)
inline constexpr u32 kWriteRefFloatPart = 0x820F02B8;       // (part, stream)
inline constexpr u32 kReadRefFloatPart = 0x820F0338;        // (part, stream)
inline constexpr u32 kWriteNodePartState = 0x820FD428;      // (node, 0, stream, complete)
inline constexpr u32 kReadNodePartState = 0x82149A88;       // (node, 0, stream, complete)
inline constexpr u32 kGetNodeLevel = 0x820A9F10;            // (node) -> level
inline constexpr u32 kSetNodeLevel = 0x82166B50;            // (node, level)
inline constexpr u32 kGetRefreshedSubobject = 0x82168270;   // (object) -> node matrix
inline constexpr u32 kRefreshLinkedObjects = 0x821B9060;    // (object, matrix, 1, bool)
}  // namespace address

namespace sync_title {
inline constexpr u32 kNodeValueFloor = 0x820023FC;  // f32: the lowest node value read
}  // namespace sync_title

// Section sync records of a world object and the fields the sections carry.
namespace world_sync {
inline constexpr u32 kMemberValuesRecord = 836;
inline constexpr u32 kMemberInstancesRecord = 842;
inline constexpr u32 kMemberWordsRecord = 830;
inline constexpr u32 kCoreStateRecord = 812;
inline constexpr u32 kNodeLinksRecord = 854;
inline constexpr u32 kEntriesRecord = 860;
inline constexpr u32 kSubObjectRecord = 848;
inline constexpr u32 kPlacementRecord = 818;  // the node part's section shares it
}  // namespace world_sync

}  // namespace corvale::guest::script::flow
