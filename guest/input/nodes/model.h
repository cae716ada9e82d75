#pragma once
// Model definitions and their part binding records, the per-frame draws of
// the model nodes (skinned, plain, fading, marker, cell tree, multi-part),
// the small node routines and the engine hub's member walk.
#include "guest/kit/kit.h"

namespace corvale::guest::input::nodes {

namespace model_address {
// Routines of this module.
inline constexpr u32 kReadBoneRecord = 0x82118948, kReadLocatorRecord = 0x821189A8, kReadItemRecord = 0x82118A10,
                     kClass45Draw = 0x82118B18, kGetName = 0x821190E8, kPartRecordVisit = 0x821190F8,
                     kPartRecordDestroy = 0x82119490, kFillFromModel = 0x821194E0, kClass44Destroy = 0x82119698,
                     kClass44Visit = 0x82119738, kBindModel = 0x82119C08, kClass468Draw = 0x8211A188,
                     kRefreshFromDefinition = 0x8211A2C8, kModelNodeDraw = 0x8211A388, kWriteState = 0x8211A4C0,
                     kReadState = 0x8211A578, kReleasePartBuffers = 0x8211A630, kMarkMovedAndRequeue = 0x8211A6E0,
                     kChooseDetail = 0x8211A730, kPartModelDraw = 0x8211A910, kClearOutWord = 0x8211AE40,
                     kClass757Visit = 0x8211AE50, kMarkerNodeDraw = 0x8211B540, kDetailForSizedNode = 0x8211B818,
                     kFadingModelNodeDraw = 0x8211B878, kDetailForRadiusNodeA = 0x8211BAF0,
                     kDetailForRadiusNodeB = 0x8211BB08, kDrawCellEntries = 0x8211BC88, kWalkCells = 0x8211BF88,
                     kCellTreeDraw = 0x8211C428, kClass744Construct = 0x8211C608, kCountAt120 = 0x8211C698,
                     kHubDestroy = 0x8211CD58, kHubVisit = 0x8211CE60;
// Services of other areas.
inline constexpr u32 kReadString = 0x82098328, kFreeCountedArray = 0x82097248, kResizeOwnedPtrArray = 0x82097320,
                     kDeleteOwnedPtrArray = 0x820974D8, kManagedObjectDestroy = 0x8209CA70,
                     kSharedDynamicCast = 0x8209C2D8, kNameUpdateKey = 0x82092858,
                     kInvokeCallbackAndFlag = 0x82092990, kApplyToSharedDescendants = 0x8209C538,
                     kCallOnEachChild = 0x82094C78, kStrCpy = 0x82092E50, kReadStreamU32 = 0x82097E68,
                     kWriteBitU16 = 0x820933C8, kReadBitU16 = 0x820933E0, kWriteFloat = 0x820909E8,
                     kReadFloat = 0x82090AA8, kTransform = 0x8209E5A8, kAffineInverse = 0x82262758,
                     kDotCompare = 0x822606A0, kSubmitModelDraw = 0x8210E838, kVariantCount = 0x820E0B50,
                     kPartInPass1 = 0x820E0C38, kPartInPass2 = 0x820E0BB8, kSelectDetailLevel = 0x820FE5D8,
                     kViewDistance = 0x820B4DA0, kEvaluateMatrixCase = 0x820B4D20, kRigidInverse = 0x820B3360,
                     kFindBoneByName = 0x820D3A78, kRawArray40Resize = 0x82108478, kU16ArrayResize = 0x821C1F00,
                     kArray32Resize = 0x820E7378, kWriteRecord20 = 0x820FF4D8, kReadRecord20 = 0x820FF550,
                     kWriteRecord24 = 0x820FF5F0, kReadRecord24 = 0x820FF670, kReleaseBufferRecord = 0x821055B8,
                     kBuildPlaneSet = 0x820B39F8, kComputeNodeScale = 0x820B54B0, kTestBoxRejected = 0x820EBEB0,
                     kRegisterNodeInContext = 0x820EBCC0, kQueryThroughVirtuals = 0x820AA7B8,
                     kSubmitModelPart = 0x820A0B38, kCheckDrawGate = 0x820D7E70, kQueryAndFetchEntry = 0x820D7D98,
                     kTouchBufferRecord = 0x820DE6F0, kDrawFollowUp = 0x820DE818, kAddToOwnerRing = 0x8209FCE0,
                     kClass91Construct = 0x820AA8A8;
}  // namespace model_address

namespace model_title {
inline constexpr u32 kLaneMask = 0x820017C0, kMissingItemName = 0x82000D54, kPartFloatA = 0x82001A38,
                     kPartFloatB = 0x82001A34, kRadiusFactor = 0x82000A08, kFloat744B = 0x82002948,
                     kFloat744C = 0x82002944, kFloat744D = 0x8200629C, kFloat744E = 0x82006298;
inline constexpr u32 kClass569Vtable = 0x82004020, kPartRecordVtable = 0x820061C0, kClass44Vtable = 0x820061F8,
                     kManagedVtable = 0x82001BD8, kRootVtable = 0x820009D4, kClass744Vtable = 0x820062A0,
                     kHubVtable = 0x82006310;
inline constexpr u32 kDrawCounter = 0x8244DE5C, kCellDrawCounter = 0x8244DE60, kEngineHub = 0x8244DEA4;
}  // namespace model_title

// Class44 model definition fields.
namespace definition {
inline constexpr u32 kModel = 92, kHandles = 96, kGateHidden = 117, kGateDrawable = 116, kGateFlag = 118,
                     kGatePass2 = 120, kLocators = 128, kParts = 136, kThird = 144, kCompanion = 152,
                     kNames = 156, kBoneMap = 160;
}
// Model resource fields.
namespace model {
inline constexpr u32 kFlags = 56, kPartCount = 88, kPassMask = 114, kPoseStart = 400, kBones = 412,
                     kBindMatrices = 416, kLocators = 420, kParts = 424, kItems = 428;
inline constexpr u32 kBoneSize = 128, kLocatorSize = 160, kPartSize = 128, kItemSize = 240;
inline constexpr u32 kPartBones = 116, kPartItems = 120;
}  // namespace model

void ReadBoneRecord(Guest& g, u32 record, u32 stream);
void ReadLocatorRecord(Guest& g, u32 record, u32 stream);
void ReadItemRecord(Guest& g, u32 record, u32 stream);
void Class44BindModel(Guest& g, u32 definition, u32 heap);
void Class44Destroy(Guest& g, u32 definition);
void Class44VisitMembers(Guest& g, u32 definition, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra);
void PartRecordFillFromModel(Guest& g, u32 record, u32 model_object, u32 index);
void PartRecordVisitMembers(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra);
u32 PartRecordGetName(Guest& g, u32 record, u32 buffer);
void PartRecordDestroy(Guest& g, u32 record);

void Class45Draw(Guest& g, u32 node, u32 context, u32 pass, u32 stamp, float weight);
void Class468Draw(Guest& g, u32 node, u32 context, u32 pass, u32 stamp, float weight);
void ModelNodeDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp, float scale);
void MarkerNodeDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp);
void FadingModelNodeDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp, float scale);

// Raw bodies: more arguments than the typed form carries.
void CellTreeNodeDraw(PPCContext& ctx, u8* base);
void CellTreeWalkCells(PPCContext& ctx, u8* base);
void CellTreeDrawCellEntries(PPCContext& ctx, u8* base);

s32 PartModelChooseDetail(Guest& g, u32 node, s32 part, u32 viewer, u32 centre, float radius);
s32 DetailForSizedNode(Guest& g, u32 node, s32 part, u32 viewer);
s32 DetailForRadiusNodeA(Guest& g, u32 node, s32 part, u32 viewer);
s32 DetailForRadiusNodeB(Guest& g, u32 node, s32 part, u32 viewer);
void PartModelReleasePartBuffers(Guest& g, u32 node);
void PartModelDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp, u32 unused, u32 value, u32 mask,
                   float scale);

void Class90WriteState(Guest& g, u32 object, u32 stream);
void Class90ReadState(Guest& g, u32 object, u32 stream);
void ModelNodeRefreshFromDefinition(Guest& g, u32 node);
void PartModelMarkMovedAndRequeue(Guest& g, u32 node);
void Class757VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra);
u32 Class744Construct(Guest& g, u32 block, u32 owner);
void ClearOutWord(Guest& g, u32 object, u32 unused, u32 out);
u32 CountAt120(Guest& g, u32 object);

void EngineHubVisitMembers(Guest& g, u32 hub, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra);
void EngineHubDestroy(Guest& g, u32 hub);

// Submits one object to the render context's draw lists (eight register
// words, the stacked word and the two floats); returns the submission's answer.
u32 SubmitModelDraw(Guest& g, u32 context, u32 object, u32 kind, u32 flag, u32 mask, u32 draw_flags, u32 node,
                    u32 sort_key, u32 stacked, float distance, float weight);

}  // namespace corvale::guest::input::nodes
