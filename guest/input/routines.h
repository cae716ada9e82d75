#pragma once

// The routines of the controller elements and player input, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::input::routine::Name, ...).

#include "guest/kit/routine.h"

namespace corvale::guest::input::routine {

GUEST_ROUTINE(FindGlyph, 0x820B8AB8, u32(u32, u16));
GUEST_ROUTINE(SequenceRecorderUpdate, 0x820B8F80, u32(u32, u32, s32, s32, s32, s32, float));
GUEST_ROUTINE(FlagAllPadStates, 0x820B9710, void());
GUEST_ROUTINE(AxisFromByte, 0x820B9750, float(u8, u8));
GUEST_ROUTINE(UpdateControlState, 0x820B97E0, void(u32, u32, u8, u8, u8));
GUEST_ROUTINE(FindActivePad, 0x820B99B0, s32());
GUEST_ROUTINE(ResetAllPadStates, 0x820B99E8, void());
GUEST_ROUTINE(StickRotationGesture, 0x820B9B10, float(u32, u32, u32, float));
GUEST_ROUTINE(UpdateKeyboardTable, 0x820B9CF0, void(u32, u32, u32));
GUEST_ROUTINE(Class555Assign, 0x820CAD38, u32(u32, u32));
GUEST_ROUTINE(Class475Assign, 0x820CBED0, u32(u32, u32));
GUEST_ROUTINE(PlaceCharacter, 0x820EE3A8, u8(u32, u16, u32));
GUEST_ROUTINE(MeasureText, 0x820EE590, u8(u32, u32));  // LayoutTextNormal
GUEST_ROUTINE(ResetAllInputState, 0x820EED98, void());
GUEST_ROUTINE(ResetPadsAndCursor, 0x820EEDE0, u8());
GUEST_ROUTINE(ControllerElementUpdate, 0x820EEE20, void(s32, u8, u8));
GUEST_ROUTINE(UpdatePointerDevice, 0x820EF398, void(s32, u8, u8));
GUEST_ROUTINE(ReleaseSlotPair, 0x820EF730, void(u32));
GUEST_ROUTINE(PathFunnelAddPoint, 0x820EFB90, void(u32, u32, s32));
GUEST_ROUTINE(PathFunnelBegin, 0x820F0240, void(u32, u32, float));
GUEST_ROUTINE(WriteRefFloatPart, 0x820F02B8, void(u32, u32));
GUEST_ROUTINE(ReadRefFloatPart, 0x820F0338, void(u32, u32));
GUEST_ROUTINE(Class67GetType, 0x820F0758, u32());
GUEST_ROUTINE(Class56GetType, 0x820F0888, u32());
GUEST_ROUTINE(Class443GetType, 0x820F16C8, u32());
GUEST_ROUTINE(Class442GetType, 0x820F17A0, u32());
GUEST_ROUTINE(ProbeRecordOnce, 0x820F08F8, void(u32, u32, u32, u32));  // TestObjectAgainstQuery
GUEST_ROUTINE(ProbeSlotObjectOnce, 0x820F0AF8, void(u32, u32, u32, u32));  // RoomTreeQuerySphere
GUEST_ROUTINE(AttachMovingNode, 0x820F1288, u32(u32, u32, u32, u32));  // PlaceViewerInRooms
GUEST_ROUTINE(KeepAttachedRecord, 0x820F1348, u32(u32, u32, u32));  // PlaceObjectInRooms
GUEST_ROUTINE(SegmentQueryInit, 0x820F1C48, u32(u32, u32));
GUEST_ROUTINE(CastRequestInitRay, 0x820F1CD0, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(VectorNodeConstruct, 0x820F1D30, u32(u32, u32));
GUEST_ROUTINE(ReleaseFlaggedEntryPool, 0x820F1DF8, void());
GUEST_ROUTINE(ProcessFloats, 0x820F1F28, s32(u32, u32, u32, u32, float));
GUEST_ROUTINE(ApplyLeafOutput, 0x820F25F0, void(u32, u32));
GUEST_ROUTINE(WriteEntryState, 0x820F1FD8, void(u32, u32));
GUEST_ROUTINE(ReadEntryState, 0x820F2098, void(u32, u32));
// (node, delta): the bound parameter node's slot ended (slot 4 with 1) when
// its object is dead, its time +32 has reached its value or its slot's player
// is missing or finished; the timed-state step's state-3 handler.
GUEST_ROUTINE(BoundParamNodeCheckSlot, 0x820F2430, void(u32, u32));  // TimedState::OnState3
// (object): the Class38 family's destructor body (Class38::~Class38), the
// table Class42 keeps; Class354's deleting destructor runs it.
GUEST_ROUTINE(Class42DestroyBody, 0x820F2868, void(u32));
// (panel, a, b, c, size, offset, -, flags) and f1: every live cell placed.
GUEST_RAW_ROUTINE(GridPanelArrange, 0x820F2E70);
GUEST_ROUTINE(GridPanelFitSize, 0x820F30A8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(HandleLinkGetRangeB, 0x820F3308, void(u32, u32));
GUEST_ROUTINE(HandleLinkGetRangeA, 0x820F33D8, void(u32, u32));
GUEST_ROUTINE(LookupPairRecord, 0x820F3690, u32(u32, u32, u32));
GUEST_ROUTINE(TickControllerElements, 0x820F3788, void());
GUEST_ROUTINE(QueryFirstLiveObject, 0x820F3A90, u32(u32, u32, u32));
GUEST_ROUTINE(StepTimedRecords, 0x820F1E78, void(s32));
// A link holder (a zone slot) and its links (view zone entries).
GUEST_ROUTINE(DetachFromSlots, 0x82111708, void(u32, u32));
GUEST_ROUTINE(SetLinkOwner, 0x82111778, void(u32, u32));
GUEST_ROUTINE(ReleaseLink, 0x82111970, void(u32));
// The box's and the capsule's mesh-block tests, object first, in an order
// nothing fixes (guest/input/shapes/mesh_block_entries.cpp).
GUEST_ROUTINE(ShapePairTestD, 0x820F4F68, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ShapePairTestE, 0x820F52D8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(FloatArrayResize, 0x82107148, void(u32, s32, u32));
GUEST_ROUTINE(FloatArrayRemove, 0x82107210, u32(u32, s32));
GUEST_ROUTINE(ByteArrayRemove, 0x821074A8, u32(u32, s32));
GUEST_ROUTINE(ByteArrayInsert, 0x82107558, u32(u32, s32, u32));
GUEST_ROUTINE(Array12Remove, 0x82107610, u32(u32, s32));
GUEST_ROUTINE(Array16Resize, 0x82107BF8, void(u32, s32, u32));
GUEST_ROUTINE(RawArray40Resize, 0x82108478, u32(u32, s32, u32));
GUEST_ROUTINE(U16ArrayAssign, 0x821183B0, u32(u32, u32));
GUEST_ROUTINE(RawArray40Assign, 0x82119360, u32(u32, u32));
GUEST_ROUTINE(U16PairArrayAssign, 0x82118258, u32(u32, u32));
GUEST_ROUTINE(Class46Destroy, 0x821184E8, void(u32));
GUEST_ROUTINE(PairArrayAssign, 0x82115E90, u32(u32, u32));
GUEST_ROUTINE(Class67Cast, 0x8210ABC8, u32(u32));
GUEST_ROUTINE(Class56Cast, 0x8210AC18, u32(u32));
GUEST_ROUTINE(Array16Assign, 0x8210E1F8, u32(u32, u32));
GUEST_ROUTINE(Array16AssignB, 0x82115C00, u32(u32, u32));
GUEST_ROUTINE(ArrayTripleDestroy, 0x82110EB0, void(u32));
GUEST_RAW_ROUTINE(SubmitModelDraw, 0x8210E838);
GUEST_ROUTINE(FloatArrayAssign, 0x82110478, u32(u32, u32));
GUEST_ROUTINE(Array12Assign, 0x82110F08, u32(u32, u32));
GUEST_ROUTINE(KeyTimelineLoadSized, 0x82111070, void(u32, u32));
GUEST_ROUTINE(FindKeySpan, 0x821110D0, u8(u32, u32, u32, u32, u32, u32));
// (timeline, a word it does not read, fold flag, wrap flag, time) -> the
// index of the last key not after the time, or -1; (timeline, time) -> the
// new key's index or -1; (timeline, key index).
GUEST_ROUTINE(KeyTrackSearch, 0x820EEAB0, s32(u32, u32, u8, u8, float));
GUEST_ROUTINE(KeyTimelineInsertKey, 0x82111378, s32(u32, float));
GUEST_ROUTINE(KeyTimelineRemoveKey, 0x82111530, void(u32, s32));
GUEST_ROUTINE(PrintText, 0x82110828, u8(u32, u32));
GUEST_ROUTINE(PrintTextDirective, 0x821108D8, u8(u32, u16, u32));
GUEST_ROUTINE(LayoutTextItem, 0x82110BA0, void(u32, u32, u32));
GUEST_ROUTINE(WeightedHandleListLoadSized, 0x82110D60, void(u32, u32));
GUEST_ROUTINE(WeightedHandleListSyncWeights, 0x82110DF8, void(u32));
GUEST_ROUTINE(InitInputDevices, 0x82111658, u32(u32));
GUEST_ROUTINE(UpdateInput, 0x821116B0, void(u32, u32, u32));
GUEST_ROUTINE(AcquireSlotUser, 0x82111810, void(u32));
GUEST_RAW_ROUTINE(AddDebugTriangleEntry, 0x82111A68);
GUEST_ROUTINE(DebugPrimitiveListDestroy, 0x82111AF0, void(u32));
GUEST_ROUTINE(DrawDebugTriangle, 0x82111B40, u32(u32, u32));
GUEST_ROUTINE(OwnedHolderDestroy, 0x82111CF0, void(u32));
GUEST_ROUTINE(Class67CopyFrom, 0x82111F68, u32(u32, u32));
GUEST_ROUTINE(Class67LoadSized, 0x82111FA8, void(u32, u32));
GUEST_ROUTINE(Class67Load, 0x82112018, u32(u32, u32, u32));
GUEST_ROUTINE(Class56CopyFrom, 0x821120B8, u32(u32, u32));
GUEST_RAW_ROUTINE(Class56Type, 0x821120F8);
GUEST_ROUTINE(ArrayHolderDestroy, 0x82112100, void(u32));
GUEST_ROUTINE(VisitHandleTree, 0x82112148, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(DrawHubModelIfFlagged, 0x82112410, void(u32, u32, u32, u32));
GUEST_ROUTINE(InitVectorNodePool, 0x821125F8, u32());
GUEST_ROUTINE(StepTimedState, 0x82112748, void(u32, u32));
GUEST_ROUTINE(Class42DeletingDestructor, 0x82112798, void(u32, u32));
GUEST_ROUTINE(Class42Describe, 0x821127F8, void(u32, u32));
GUEST_ROUTINE(Destroy, 0x82112F38, void(u32));
GUEST_ROUTINE(VisitMembers, 0x82112FA0, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(LoadSized, 0x82113138, void(u32, u32));
GUEST_ROUTINE(GetLinkedImage, 0x82113210, u32(u32));
GUEST_ROUTINE(GetLinkedImageSize, 0x82113260, u32(u32, u32));
GUEST_ROUTINE(ResizeGrid, 0x821132E0, void(u32));
GUEST_ROUTINE(SortComponentList, 0x82113670, u32(u32));
GUEST_ROUTINE(SetKickValue, 0x821136B8, u32(u16));
GUEST_ROUTINE(UpdateMovingNodeAttachment, 0x821137F0, void(u32, u32));
GUEST_ROUTINE(UpdateRecordAttachment, 0x821139E0, void(u32, u32));
GUEST_ROUTINE(UpdateOwnerRings, 0x82113B00, void(u32));
GUEST_ROUTINE(BroadcastSerialToOwner, 0x82113C70, void(u32, u32, u32));
GUEST_ROUTINE(UpdateThreeSlots, 0x82113D20, void(u32));
// A zone's node list drawn for a view pass (zone, list, render context, view,
// stamp, two words passed on, f1); the objects of three slot words drawn
// (render context's +0 word, render context, three words).
// (self, first link of a room's viewer-link ring, frame view record, a, pass
// serial excluded, b, volume, f1): the room's visible viewers drawn.
GUEST_ROUTINE(DispatchVisibleLinks, 0x820F0C68, void(u32, u32, u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(RoomSetVisitTrees, 0x820F3A20, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(InitSlotTable, 0x82113FB8, u32(u32));
GUEST_ROUTINE(CollideCompoundElements, 0x821143D0, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ShapePairTestA, 0x82114A40, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(ShapePairTestB, 0x82114BA0, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(PassOwnParameter, 0x821141C8, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(PassNoParameter, 0x821141D0, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideCompoundElement, 0x82114268, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ContactForceSolverDriveToZero, 0x82114D80, void(u32, s32, s32));
GUEST_ROUTINE(Class558Construct, 0x82114EF0, u32(u32, u32));
GUEST_ROUTINE(Class558Assign, 0x82114F58, u32(u32, u32));
GUEST_ROUTINE(Class558Destroy, 0x82114FF0, void(u32));
GUEST_ROUTINE(Class558BuildFromPolyhedron, 0x82115150, void(u32, s32, s32, s32, s32, u32, u32, u32));
GUEST_ROUTINE(Class558BuildCylinder, 0x82115580, void(u32, float, float));
GUEST_ROUTINE(ContactCacheAdd, 0x82116100, void(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class556Destroy, 0x82115B60, void(u32));
GUEST_ROUTINE(Class551LoadSized, 0x82116568, void(u32, u32));
GUEST_ROUTINE(Class727Destroy, 0x82117278, void(u32));
GUEST_ROUTINE(Class551Load, 0x82116660, u32(u32, u32, u32));
GUEST_ROUTINE(Class563AddContact, 0x82116818, void(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class563Construct, 0x82116880, u32(u32, u32));
GUEST_ROUTINE(Class563Assign, 0x82116AC0, u32(u32, u32));
GUEST_ROUTINE(Class563Reset, 0x82116BB0, void(u32));
GUEST_ROUTINE(Class569GetType, 0x82115AF0, u32());
GUEST_ROUTINE(Class738Destroy, 0x82117400, void(u32));
GUEST_ROUTINE(Class757Destroy, 0x8211ADA8, void(u32));
GUEST_ROUTINE(Class773Destroy, 0x82112AE0, void(u32));
GUEST_ROUTINE(Class563StepRecords, 0x82116CF8, void(u32, u32, float));
GUEST_ROUTINE(TwoFrameRecordLoadSized, 0x82117570, void(u32, u32));
GUEST_ROUTINE(TwoFrameRecordLoad, 0x821175F8, u32(u32, u32, u32));
GUEST_ROUTINE(SpatialNodeFollowLinkedBone, 0x821187D8, void(u32));
GUEST_ROUTINE(ReadBoneRecord, 0x82118948, void(u32, u32));
GUEST_ROUTINE(ReadLocatorRecord, 0x821189A8, void(u32, u32));
GUEST_ROUTINE(ReadItemRecord, 0x82118A10, void(u32, u32));
GUEST_ROUTINE(Class45Draw, 0x82118B18, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(PartRecordGetName, 0x821190E8, u32(u32, u32));
GUEST_ROUTINE(PartRecordVisitMembers, 0x821190F8, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(PartRecordDestroy, 0x82119490, void(u32));
GUEST_ROUTINE(PartRecordFillFromModel, 0x821194E0, void(u32, u32, u32));
GUEST_ROUTINE(Class44Destroy, 0x82119698, void(u32));
GUEST_ROUTINE(Class44VisitMembers, 0x82119738, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class44BindModel, 0x82119C08, void(u32, u32));
GUEST_ROUTINE(SpatialNodeCommit, 0x82119F48, void(u32));
GUEST_ROUTINE(Class468Draw, 0x8211A188, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(ModelNodeRefreshFromDefinition, 0x8211A2C8, void(u32));
GUEST_ROUTINE(ModelNodeDraw, 0x8211A388, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(Class90WriteState, 0x8211A4C0, void(u32, u32));
GUEST_ROUTINE(Class90ReadState, 0x8211A578, void(u32, u32));
GUEST_ROUTINE(PartModelReleasePartBuffers, 0x8211A630, void(u32));
GUEST_ROUTINE(PartModelMarkMovedAndRequeue, 0x8211A6E0, void(u32));
GUEST_ROUTINE(PartModelChooseDetail, 0x8211A730, s32(u32, s32, u32, u32, float));
GUEST_ROUTINE(PartModelDraw, 0x8211A910, void(u32, u32, u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(ClearOutWord, 0x8211AE40, void(u32, u32, u32));
GUEST_ROUTINE(Class757VisitMembers, 0x8211AE50, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(PlacedNodeLoadSized, 0x8211AF30, void(u32, u32));
GUEST_ROUTINE(PlacedNodeLoad, 0x8211AFB0, u32(u32, u32, u32));
GUEST_ROUTINE(ConvexShapeNodeRebuild, 0x8211B058, void(u32, u32, u32));
GUEST_ROUTINE(MarkerNodeDraw, 0x8211B540, void(u32, u32, u32, u32));
GUEST_ROUTINE(ShapeHolderUpdate, 0x8211B650, void(u32, u32));
GUEST_ROUTINE(DetailForSizedNode, 0x8211B818, s32(u32, s32, u32));
GUEST_ROUTINE(FadingModelNodeDraw, 0x8211B878, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(DetailForRadiusNodeA, 0x8211BAF0, s32(u32, s32, u32));
GUEST_ROUTINE(DetailForRadiusNodeB, 0x8211BB08, s32(u32, s32, u32));
GUEST_RAW_ROUTINE(CellTreeDrawCellEntries, 0x8211BC88);
GUEST_RAW_ROUTINE(CellTreeWalkCells, 0x8211BF88);
GUEST_RAW_ROUTINE(CellTreeNodeDraw, 0x8211C428);
GUEST_ROUTINE(Class744Construct, 0x8211C608, u32(u32, u32));
GUEST_ROUTINE(CountAt120, 0x8211C698, u32(u32));
GUEST_ROUTINE(ClaimProbeDestroy, 0x8211C8F0, void(u32));
GUEST_ROUTINE(ClaimProbeUpdate, 0x8211C9A0, void(u32, u32));
GUEST_ROUTINE(EngineHubDestroy, 0x8211CD58, void(u32));
// (channel set): its slot 2, then each of its four channel surfaces unbound
// and cleared.
GUEST_ROUTINE(ChannelSetReleaseSurfaces, 0x8211CB48, void(u32));
// (object, text-line list): one line describing a named object appended to
// the list; nothing for an object without a name.
GUEST_ROUTINE(DescribeObjectLine, 0x8211CC60, void(u32, u32));
GUEST_ROUTINE(EngineHubVisitMembers, 0x8211CE60, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class558Cast, 0x82134480, u32(u32));
GUEST_ROUTINE(Create, 0x82135B20, u32(u32, u32));
GUEST_ROUTINE(GetType, 0x82135B88, u32());
GUEST_ROUTINE(Class556Create, 0x82136B08, u32(u32, u32));
GUEST_ROUTINE(Class556GetType, 0x82136B70, u32());
GUEST_ROUTINE(WorldTickInputStep, 0x82179860, void(u32));
GUEST_ROUTINE(U16ArrayResize, 0x821C1F00, bool(u32, s32, u32));
GUEST_RAW_ROUTINE(ExitRoutine, 0x823B35E8);

GUEST_ROUTINE(DebugShapeQueueSubmit, 0x8211C7F0, void(u32));
// Member assignments that the effect definitions' copies reach.
GUEST_ROUTINE(AssignOwnedMember, 0x82111D38, u32(u32, u32));
GUEST_ROUTINE(AssignThreeWordMember, 0x821119E0, u32(u32, u32));
GUEST_ROUTINE(U16TripleArrayAssign, 0x821180F0, u32(u32, u32));
GUEST_ROUTINE(VisitElement48, 0x820F09E0, void(u32, u32));
GUEST_ROUTINE(CollisionPairGetFirstSurfaceKey, 0x820F5DF0, u32(u32, u32, s32));
GUEST_ROUTINE(WritePlaybackPoolState, 0x820F2198, void(u32));
GUEST_ROUTINE(ControllerPlaybackStateRead, 0x820F2240, void(u32));
GUEST_ROUTINE(Class85D09245DynamicCast, 0x82198A10, u32(u32));
// The slot record codec (SlotRecordWrite, SlotRecordRead) over a zone slot.
GUEST_ROUTINE(ControllerRecordWrite, 0x820EF5C8, void(u32, u32));
GUEST_ROUTINE(ControllerRecordRead, 0x820EF678, void(u32, u32));

// Around a fan's link (a navigation mesh's edge), the triangle across from
// the start triangle, or 0.
GUEST_ROUTINE(FindFanTriangleAcross, 0x820EF8D8, u32(u32, u32));
// A surface mark cut out of a mesh chunk into a node of the owner's ring:
// (owner, ring index, ring, value C, mesh, chunk index, value D, clip volume
// A) and in the caller's frame (clip volume B, matrix, polygon argument,
// value A, value B, flag byte) -> the node, or 0.
GUEST_RAW_ROUTINE(BuildMeshMark, 0x820EDD40);
// (owner, ring): every node of the ring back to the pool, the ring cleared.
GUEST_ROUTINE(ReleaseMarkRing, 0x820EDFD0, void(u32, u32));

}  // namespace corvale::guest::input::routine
