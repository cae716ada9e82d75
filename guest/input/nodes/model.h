#pragma once
// Model definitions and their part binding records, the per-frame draws of
// the model nodes (skinned, plain, fading, marker, cell tree, multi-part),
// the small node routines and the engine hub's member walk.
#include "guest/kit/kit.h"

namespace corvale::guest::input::nodes {

// Class44 model definition fields.
namespace definition {
inline constexpr u32 kModel = 92, kHandles = 96, kGateHidden = 117, kGateDrawable = 116, kGateFlag = 118,
                     kGatePass2 = 120, kLocators = 128, kParts = 136, kThird = 144, kCompanion = 152,
                     kNames = 156, kBoneMap = 160;
}
// Model resource fields.
// A model definition.
struct ModelDefinition {
  u8 pad0[56];
  be<u32> flags;
  u8 pad60[28];
  be<u32> part_count;
  u8 pad92[22];
  be<u16> pass_mask;
  u8 pad116[284];
  be<u32> pose_start;
  u8 pad404[8];
  be<u32> bones;
  be<u32> bind_matrices;
  be<u32> locators;
  be<u32> parts;
  be<u32> items;
};
GUEST_OFFSET(ModelDefinition, flags, 56);
GUEST_OFFSET(ModelDefinition, part_count, 88);
GUEST_OFFSET(ModelDefinition, pass_mask, 114);
GUEST_OFFSET(ModelDefinition, pose_start, 400);
GUEST_OFFSET(ModelDefinition, bones, 412);
GUEST_OFFSET(ModelDefinition, bind_matrices, 416);
GUEST_OFFSET(ModelDefinition, locators, 420);
GUEST_OFFSET(ModelDefinition, parts, 424);
GUEST_OFFSET(ModelDefinition, items, 428);

// A part of a model definition.
struct ModelPart {
  u8 pad0[116];
  be<u32> bones;
  be<u32> items;
  u8 pad124[4];
};
GUEST_SIZE(ModelPart, 128);
GUEST_OFFSET(ModelPart, bones, 116);
GUEST_OFFSET(ModelPart, items, 120);

namespace model {
inline constexpr u32 kBoneSize = 128, kLocatorSize = 160, kItemSize = 240;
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
