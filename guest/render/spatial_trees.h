#pragma once

#include "guest/kit/kit.h"

// The renderer's spatial-tree walks and upkeep: guest addresses of the walks,
// the tree entries and the routines of other areas they call.
namespace corvale::guest::render {

inline constexpr u32 kVisitStackEntries = 4096;  // the box query and the visitors
inline constexpr u32 kHitStackEntries = 256;     // the ordered hit queries

namespace address {
// Walks and tree entries.
inline constexpr u32 kSpatialTreeQueryBox = 0x82157498;
inline constexpr u32 kVisitTreeObjectsInBox = 0x82157680;
inline constexpr u32 kVisitTreeObjectsInBoxB = 0x82157868;
inline constexpr u32 kVisitTreeObjectsInPlanes = 0x82157A50;
inline constexpr u32 kVisitTreeObjectsByShapeTest = 0x82157C60;
inline constexpr u32 kQuerySegmentHits = 0x82156320;
inline constexpr u32 kQueryCapsuleHits = 0x82156638;
inline constexpr u32 kQuerySphereHits = 0x82156940;
inline constexpr u32 kQueryBoxHits = 0x82156C48;
inline constexpr u32 kSpatialTreeEntrySet = 0x82141E30;
inline constexpr u32 kSpatialTreeEntryGetBounds = 0x82140ED0;
inline constexpr u32 kSpatialTreeEntryBSet = 0x82142A48;
inline constexpr u32 kSpatialTreeEntryBGetBounds = 0x821427D0;
inline constexpr u32 kTreeNodeBGetBox = 0x820B23B0;
// Upkeep.
inline constexpr u32 kByteKeyTreeFindOrInsert = 0x82156F50;
inline constexpr u32 kByteKeyRegistryRemoveKey = 0x82151B98;
inline constexpr u32 kBoundsNodeUpdatePlacement = 0x8214F390;
inline constexpr u32 kTreeNodeAReinsert = 0x8214F2A8;
inline constexpr u32 kTreeNodeBReinsert = 0x8214F478;

// Routines of other areas.
inline constexpr u32 kTreeNodeANeedsUpdate = 0x820E5F70;
inline constexpr u32 kTreeNodeAUpdate = 0x82122EE8;
inline constexpr u32 kTreeNodeBNeedsUpdate = 0x8210C638;
inline constexpr u32 kTreeNodeBUpdate = 0x82123AA8;
inline constexpr u32 kTreeNodeBRecomputeBounds = 0x821095F0;
inline constexpr u32 kTreeNodeARecomputeBounds = 0x821093C8;
inline constexpr u32 kTransformPoints = 0x820BA7D0;
inline constexpr u32 kClassifyAgainstPlanes = 0x822606A0;
inline constexpr u32 kShapeBoxTest = 0x82262FD0;
inline constexpr u32 kMatchQueryObject = 0x820A3590;
inline constexpr u32 kFindObjectVisitorA = 0x820A3650;
inline constexpr u32 kFindObjectVisitorB = 0x820A36D0;
inline constexpr u32 kFindObjectVisitorC = 0x82111B40;  // the debug triangle draw (guest/input)
inline constexpr u32 kFindObjectVisitorD = 0x820BA8E0;
inline constexpr u32 kFlushPendingSpatialUpdates = 0x820C00B0;
inline constexpr u32 kClass29GetType = 0x82151AE0;
inline constexpr u32 kClass45GetType = 0x82145448;
inline constexpr u32 kSegmentBoxTest = 0x82262E58;
inline constexpr u32 kSegmentSphereTest = 0x82260E18;
inline constexpr u32 kCapsuleBoxTest = 0x820B8110;
inline constexpr u32 kCapsuleSphereTest = 0x820B8190;
inline constexpr u32 kSphereBoxTest = 0x820B3C38;
inline constexpr u32 kSphereSphereTest = 0x820B36A0;
inline constexpr u32 kBoxSphereTest = 0x8209E7F8;
inline constexpr u32 kClass29OnSegmentHit = 0x82122BF8;
inline constexpr u32 kClass29OnCapsuleHit = 0x82122CC8;
inline constexpr u32 kClass29OnSphereHit = 0x821097F8;
inline constexpr u32 kClass29OnBoxHit = 0x821098C8;
inline constexpr u32 kClass45OnSegmentHit = 0x82140F30;
inline constexpr u32 kClass45OnCapsuleHit = 0x821412F0;
inline constexpr u32 kClass45OnSphereHit = 0x821416A8;
inline constexpr u32 kClass45OnBoxHit = 0x82141A60;
inline constexpr u32 kByteKeyTreeNodeInit = 0x82142830;
inline constexpr u32 kByteKeyTreeRemoveNode = 0x82140B18;
inline constexpr u32 kByteKeyRegistryDropObject = 0x82146878;
inline constexpr u32 kLinkedEntryIteratorStep = 0x820E4E20;
inline constexpr u32 kFreeLinkedEntries = 0x820E41D0;
inline constexpr u32 kAlignedAlloc = 0x822DD288;
// The object's box from its centre (+176) and radius (+248): the sphere box.
inline constexpr u32 kScaleVectorByLimit = 0x820B5570;
inline constexpr u32 kTreeNodeAUpdateBox = 0x820E54E8;
inline constexpr u32 kBoxesOverlap = 0x8209E8A8;
inline constexpr u32 kNodeSplitScopeBegin = 0x8214F230;
inline constexpr u32 kNodeSplitScopeEnd = 0x8214F1D0;
inline constexpr u32 kListTreeClear = 0x8214F0D0;
inline constexpr u32 kTreeNodeAShouldSplit = 0x82122B98;
inline constexpr u32 kTreeNodeASplit = 0x82133B60;
inline constexpr u32 kTreeNodeACopyBox = 0x820B1F78;
inline constexpr u32 kNodeChainGrowBoxes = 0x820B2238;
inline constexpr u32 kAlignedFree = 0x822DD270;
inline constexpr u32 kPackedRecordCopyConstruct = 0x821345D8;
inline constexpr u32 kResizeLoadedArrayA = 0x82142890;
inline constexpr u32 kResizeLoadedArrayB = 0x82142980;
inline constexpr u32 kResizeLoadedArrayC = 0x82142AC0;
inline constexpr u32 kLoadArrayElementA = 0x82124D78;
inline constexpr u32 kLoadArrayElementB = 0x8212DE10;
inline constexpr u32 kLoadArrayElementC = 0x82123E08;
inline constexpr u32 kPointerArrayAssignResized = 0x82224AA0;
inline constexpr u32 kBoundsNodeSameBounds = 0x820B3520;
inline constexpr u32 kBoundsNodeFindHome = 0x82133ED0;
inline constexpr u32 kBoundsNodeGetChild = 0x82122E08;
inline constexpr u32 kBoundsNodeMoveObject = 0x82140DE0;
inline constexpr u32 kNodeChainUpdateEnabled = 0x820B21D8;
inline constexpr u32 kBoundsNodeInvalidateChain = 0x820B2238;
inline constexpr u32 kLinkEntityPair = 0x82109498;
inline constexpr u32 kFindTargetNodeA = 0x82133B08;
inline constexpr u32 kFindTargetNodeB = 0x82133F28;
inline constexpr u32 kMoveEntryA = 0x82140D68;
inline constexpr u32 kMoveEntryB = 0x82140E58;
inline constexpr u32 kGetObjectWorldBox = 0x820ECD58;
}  // namespace address

}  // namespace corvale::guest::render
