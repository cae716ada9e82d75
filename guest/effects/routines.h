#pragma once

// The routines of the effect definitions and effect runtime, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::effects::routine::Name, ...).

#include "guest/input/routines.h"
#include "guest/kit/routine.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects::routine {

GUEST_ROUTINE(RenderSurfaceSlotEvictStale, 0x82121148, u32());
GUEST_ROUTINE(StepSharedRecord, 0x821212A8, void(u32));
GUEST_ROUTINE(StepSharedTables, 0x821213B8, void(s32));
GUEST_ROUTINE(CreateViewDepthSurface, 0x82121630, void(u32));
GUEST_ROUTINE(FloatTrackEvaluate, 0x821216F8, float(u32, float));
GUEST_ROUTINE(FloatTrackLoadMembers, 0x821217A0, void(u32, u32));
GUEST_ROUTINE(ColorTrackEvaluate, 0x82121800, u32(u32, u32, float));
GUEST_ROUTINE(ColorTrackLoadMembers, 0x821218A8, void(u32, u32));
GUEST_ROUTINE(ReleaseBufferSet, 0x821216A8, void(u32));
GUEST_ROUTINE(ReleasePointerArray, 0x82121B28, void(u32));
GUEST_ROUTINE(CopyLinkedListRecord, 0x82122D98, void(u32, u32));
GUEST_ROUTINE(InitPairTestTable, 0x8212B798, void());
GUEST_ROUTINE(DescribeElementRef, 0x82121908, u32(u32, u32, u8, u8));
GUEST_ROUTINE(VisitArray48, 0x82123898, void(u32, u32));
GUEST_ROUTINE(ReadRecordArray48B, 0x82123E08, void(u32, u32));
GUEST_ROUTINE(SessionBaseConstruct, 0x82123E88, void(u32, u32));
GUEST_ROUTINE(KeyTimelineAssign, 0x82124DD0, u32(u32, u32));
GUEST_ROUTINE(ReadByteArrayAndU16s, 0x82124D78, void(u32, u32));
GUEST_ROUTINE(ArrayBundleLoadMembers, 0x82125BA0, void(u32, u32));
GUEST_ROUTINE(CopyArrayRecord, 0x821250A0, u32(u32, u32));
GUEST_ROUTINE(CopyManagedObjectWithArray, 0x82125048, u32(u32, u32));
GUEST_ROUTINE(PairArrayAssignB, 0x821252A8, void(u32, u32));
GUEST_ROUTINE(CopyLoadableMembers, 0x82125628, u32(u32, u32));
GUEST_ROUTINE(EnterTitleSuspension, 0x82125840, void());
GUEST_ROUTINE(LeaveTitleSuspension, 0x82125898, void());
GUEST_ROUTINE(EndWorldEffects, 0x821258E0, void());
GUEST_ROUTINE(InitSlotTables, 0x82125720, u8(u32));
GUEST_ROUTINE(ZoneSlotFindOrBind, 0x82125978, u32(u32));
GUEST_ROUTINE(ZoneSlotAttach, 0x82128910, void(u32, u32));
GUEST_ROUTINE(ViewZoneEntryUpdate, 0x82128968, void(u32, s32, u32));
GUEST_ROUTINE(RenderSurfaceSlotAcquire, 0x82132660, u32(u32, u32, u32, u32, u32, u32, u32));
// Sizes of a region in pixels of its surface.
GUEST_ROUTINE(SetSurfaceRelativeStart, 0x8212A8E0, void(u32, u32));
GUEST_ROUTINE(SetSurfaceRelativeSize, 0x8212A948, void(u32, u32));
GUEST_ROUTINE(SetViewProjectionFromExtents, 0x82125C48, void(u32, u32));
GUEST_ROUTINE(RenderBufferPairPrepare, 0x82125DD0, u8(u32, u8, u32, u32));
GUEST_ROUTINE(DrawEntryChain, 0x82125F18, u32(u32, u32, u32, u8, u8));
GUEST_ROUTINE(ApplyObjectLayerParams, 0x82126168, void(u32, u32, u32));
GUEST_ROUTINE(DrawMarkerList, 0x82128FB0, void(float));
GUEST_ROUTINE(Class44CopyMembers, 0x82127090, u32(u32, u32));
// The configuration record.
GUEST_ROUTINE(Class651Construct, 0x821272D0, u32(u32, u32));
GUEST_ROUTINE(Class651Load, 0x82127540, u32(u32, u32, u32));
GUEST_ROUTINE(Class776Construct, 0x8212A5B0, u32(u32, u32));
GUEST_ROUTINE(Class77CopyFrom, 0x8212ADC8, u32(u32, u32));
GUEST_ROUTINE(Class556CopyMembers, 0x821271D8, u32(u32, u32));
GUEST_ROUTINE(Class64CopyMembers, 0x821282B0, u32(u32, u32));
// The array triple's constructor (memory, owner) -> memory.
GUEST_ROUTINE(ConstructSmallObjectB, 0x82128800, u32(u32, u32));
GUEST_ROUTINE(Array14Assign, 0x82127FE8, u32(u32, u32));
GUEST_ROUTINE(Array24Assign, 0x82128118, u32(u32, u32));
GUEST_ROUTINE(ClassD7E6D82ACopyMembers, 0x821285F8, u32(u32, u32));
GUEST_ROUTINE(Class24PackRef, 0x82129198, void(u32, u32));
GUEST_ROUTINE(Class24Construct, 0x82129240, u32(u32));
GUEST_ROUTINE(Class563GetType, 0x8212B9B8, u32());
GUEST_ROUTINE(Class563DynamicCast, 0x821344D0, u32(u32));
GUEST_ROUTINE(Class563DestroyBody, 0x8212CAC8, void(u32));
// (RenderLinkC, reader): its sized members to the trace hook.
GUEST_ROUTINE(TraceTriangleList, 0x82128E18, void(u32, u32));
GUEST_ROUTINE(Class727GetType, 0x8212C938, u32());
GUEST_ROUTINE(PlacedMarkerRecordLoad, 0x8212DE10, void(u32, u32));
GUEST_ROUTINE(SlotRecordConstruct, 0x8212DE80, u32(u32));
GUEST_ROUTINE(ReleaseSlotRing, 0x8212DFA0, void(u32, u32, u32));
GUEST_ROUTINE(SpatialNodeRestoreBaseState, 0x8212D810, void(u32));
GUEST_ROUTINE(Class45RestoreInitialState, 0x8212DF48, void(u32));
GUEST_ROUTINE(Class90RestoreInitialState, 0x8212EBF0, void(u32));
GUEST_ROUTINE(AssignMemberHandles, 0x8212AEF0, void(u32));
GUEST_ROUTINE(SetActivationFlags, 0x8212B0A8, void(u32, u32, u32));
GUEST_ROUTINE(SampleTrackPair, 0x8212E0A0, void(u32, u32, u32, s32));
GUEST_ROUTINE(ColorTrackPlayerAdvance, 0x8212E988, u32(u32, u32, s32));
GUEST_ROUTINE(FloatTrackPlayerAdvance, 0x8212EAC0, float(u32, s32));
GUEST_ROUTINE(FadeNodeUpdate, 0x8212EC50, void(u32, s32));
GUEST_ROUTINE(Class773GetType, 0x821255B8, u32());
GUEST_ROUTINE(ColorTrackLoad, 0x821261E0, void(u32, u32));
GUEST_ROUTINE(FloatTrackEvaluateSlope, 0x82126290, float(u32, float));

// The spawned elements of an emitter.
GUEST_ROUTINE(ResetEmitter, 0x8212F048, void(u32));
GUEST_ROUTINE(InitSpawnedElement, 0x8212F358, void(u32, u32, u32, u32, s32, u32, u32));
GUEST_ROUTINE(InitEffectElementMotion, 0x821304F8, void(u32, u32, u32, s32, u32, u32, u32));
GUEST_ROUTINE(UpdateEffectElementMotion, 0x82130CB8, void(u32, u32, u32, u32, s32, u32, u32));
// The effect emitter's particle step, its update and the node's step.
GUEST_ROUTINE(UpdateEffectParticle, 0x8215FF70, void(u32, u32, u32, u32, s32, u32, u32));
GUEST_ROUTINE(UpdateEffectEmitter, 0x821607C8, float(u32, u32, u32, u32, s32));
GUEST_ROUTINE(EffectEmitterNodeUpdateStep, 0x82161260, void(u32, s32));
GUEST_ROUTINE(EffectBeamNodeTraceSpline, 0x8215F860, void(u32));
GUEST_ROUTINE(SpawnEmitterElement, 0x82131348, void(u32));

// The effect node tree.
GUEST_ROUTINE(ApplyTrackModulators, 0x821295D8, void(u32, u32, u32, u32));
GUEST_ROUTINE(EffectGroupNodeCreateChild, 0x82129938, u32(u32, s32, u32, u32));
GUEST_ROUTINE(EffectGroupNodeStartStep, 0x82129A88, void(u32, s32, u32));
GUEST_ROUTINE(EffectGroupNodeSequenceStep, 0x82129C78, void(u32, s32, u32));
GUEST_ROUTINE(EffectGroupNodeUpdate, 0x82129EA0, void(u32, s32));
GUEST_ROUTINE(EffectGroupNodeUnpack, 0x82129F50, void(u32, u32));
GUEST_ROUTINE(EffectLeafNodeRangeStep, 0x8212A1F8, void(u32, u32, s32, u32));
GUEST_ROUTINE(SpatialNodeDestroyBody, 0x8212E350, u32(u32));
GUEST_ROUTINE(Class20ReleaseDerived, 0x82133390, void(u32));
GUEST_ROUTINE(RecordWithArraysBLoad, 0x82131760, void(u32, u32));
GUEST_ROUTINE(Class633CreateInstance, 0x82132058, u32());
GUEST_ROUTINE(LoadPointerArrayMemberV1, 0x82133480, u32(u32, u32, u32));
GUEST_ROUTINE(ActiveRingActivate, 0x82131B00, void(u32, u32));
GUEST_ROUTINE(StaticRecordTableTeardown, 0x82131B50, void());
GUEST_ROUTINE(EffectRecordArrayResize, 0x82133510, u32(u32, s32, u32));
// The broad phase's reset of every body (the game loop's restore step).
GUEST_ROUTINE(EffectsRestoreStep, 0x82159678, void(u32));
// A group's effects stopped: the zone release thunk (ReleaseMeshSlotThunk).
GUEST_ROUTINE(StopGroupEffects, 0x8215B580, void(u32));
// The view visibility over the portal zones: a zone's open-area search and
// render step, the portal traversal and the cell-tree walk (raw: a stack
// word and f1 pass through), the per-view pass (raw: its flag comes in r10)
// and the draw submissions that end in it.
GUEST_ROUTINE(PortalZoneSearchThroughPortals, 0x82158FF8, u8(u32, u32, u32, u32));
GUEST_ROUTINE(PortalZoneFindVisibleOpenZone, 0x821591F8, u8(u32, u32));
GUEST_ROUTINE(PortalZoneRenderStep, 0x8215B818, void(u32, u32, u32, u32, u32, u32, float));
GUEST_RAW_ROUTINE(TraversePortalCell, 0x8215B9D0);
GUEST_RAW_ROUTINE(WalkCellTree, 0x8215D6C8);
GUEST_RAW_ROUTINE(RunViewVisibility, 0x82162360);
GUEST_ROUTINE(PassDrawNodeSubmitPasses, 0x82164200, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(RenderContextDrawViewEntries, 0x82164798, void(u32, u8));
GUEST_ROUTINE(RenderViewWhilePending, 0x82164928, void(u32, u32));
// The zone owner (Class546): its zones attached to a host, the host
// attachment, the destructor body; the 48-byte record array's reader.
GUEST_ROUTINE(PortalZoneAttach, 0x8215B668, void(u32, u32, u32));
GUEST_ROUTINE(Class546AttachZones, 0x8215B788, void(u32, u32, u32));
GUEST_ROUTINE(Class546AttachToHost, 0x8215CFB8, void(u32, u32));
GUEST_ROUTINE(Class546Destroy, 0x82158ED0, void(u32));
GUEST_ROUTINE(Class16Destroy, 0x82164628, void(u32));
GUEST_ROUTINE(LoadRecordArray48, 0x82134570, void(u32, u32));
// The ray cast and the sphere cast of a cast request.
GUEST_ROUTINE(RayQueryRun, 0x8215DFA8, u8(u32));
GUEST_ROUTINE(SphereQueryRun, 0x8215E128, u8(u32));
// A slotted node's record flag 0x10000 set or cleared, every record refreshed.
GUEST_ROUTINE(ApplyNodeEntryFlag, 0x8215F718, void(u32, u32));
// The broad phase: cell-tree insertion, the query drivers, body upkeep.
GUEST_ROUTINE(CellTreeInsertBody, 0x8215A9B8, void(u32, u32, u8));
GUEST_ROUTINE(CellTreeInsertNode, 0x8215AAC0, void(u32, u32, u8));
GUEST_ROUTINE(CellTreeInsertTriangle, 0x8215ABC8, void(u32, u32, u8));
GUEST_ROUTINE(RayCastQueryRun, 0x8215ACD0, void(u32));
GUEST_ROUTINE(SphereCastQueryRun, 0x8215AD70, void(u32));
GUEST_ROUTINE(SphereGatherQueryRun, 0x8215AE10, void(u32));
GUEST_ROUTINE(BoxQueryRun, 0x8215AEB0, void(u32));
GUEST_ROUTINE(BroadPhaseRefreshPairs, 0x8215D8E0, void(u32, u32));
GUEST_ROUTINE(BroadPhaseAddBody, 0x8215DCB0, void(u32, u32));
GUEST_ROUTINE(BroadPhaseUpdateBody, 0x8215DD68, void(u32, u32));
GUEST_ROUTINE(WakeQueuedBoxes, 0x8215DE08, void(u32));
GUEST_ROUTINE(VmxObjectUpdate, 0x8215E3F0, void(u32, u8));
GUEST_ROUTINE(ComputeBodySweepFraction, 0x8215EE98, float(u32, u32, u32));
GUEST_ROUTINE(SlottedNodeSelectVariant, 0x8215F218, void(u32, s32));
GUEST_ROUTINE(SelectEntryAndRefreshRecords, 0x8215F3F0, void(u32, s32));
GUEST_ROUTINE(RegisterRecords, 0x8215F558, void(u32));
// The nearest candidate of a proximity check handed on: the cell link and
// segment test of a positioned object.
GUEST_ROUTINE(UpdateObjectCellLink, 0x82161EE0, void(u32, s32, u32, u32));
GUEST_ROUTINE(ProximityTriggerCheck, 0x82162170, void(u32, s32, u32, u32));
// A slotted node's pose and the records that follow it.
GUEST_ROUTINE(NodeRecordSyncKinematic, 0x82164C58, void(u32, s32, u32, s32));
GUEST_ROUTINE(SyncRecordsFromPose, 0x821650D8, void(u32, u32, s32, u8));
GUEST_ROUTINE(SlottedNodeUpdatePose, 0x82166A28, void(u32, s32));
GUEST_ROUTINE(BodySetPoseKeyBody, 0x82162828, void(u32));
// A slotted node's membership of the physics world.
GUEST_ROUTINE(BroadPhaseRemoveLinksTo, 0x82159558, void(u32, u32));
GUEST_ROUTINE(PhysicsWorldNotifyRemoved, 0x821598B0, void(u32, u32));
GUEST_ROUTINE(NodeInTree60RefreshLinks, 0x8215A4D8, void(u32));
GUEST_ROUTINE(SlottedNodeRemoveFromWorld, 0x8215A608, void(u32, u32));
GUEST_ROUTINE(NodeInTree40RefreshLinks, 0x8215A6B0, void(u32));
GUEST_ROUTINE(SlottedNodeChangeFlags, 0x8215BED0, void(u32, u32, u32));
GUEST_ROUTINE(SlottedNodeDestroyBody, 0x8215BDA8, void(u32));
GUEST_ROUTINE(BodyAssemblyChangeNodeFlags, 0x8215F5C8, void(u32, u32, u32));
GUEST_ROUTINE(UpdateIndexedHandleObject, 0x821640A0, void(u32, s32, s32, s32, s32));
GUEST_ROUTINE(SetValueAndUpdateTracked, 0x821641A8, void(u32, u32, s32, s32, s32));
GUEST_ROUTINE(SlottedNodeSetStage, 0x82166B50, void(u32, s32));
// A body assembly's stage entry and its rebuild from the model.
GUEST_ROUTINE(BodyAssemblyEnterStage, 0x821652A8, void(u32, u32));
GUEST_ROUTINE(BodyAssemblyRebuildFromModel, 0x82165E28, void(u32, u32));  // (assembly, heap)
// Body assemblies and their models: the loads, the model's data and stage
// table, their release.
GUEST_ROUTINE(BodyAssemblyLoad, 0x821670D8, u32(u32, u32, u32));
GUEST_ROUTINE(Class28Load, 0x82167040, u32(u32, u32, u32));
GUEST_ROUTINE(Class28LoadData, 0x82166D30, void(u32, u32, u32));
GUEST_ROUTINE(Class28ReleaseMembers, 0x82166FD8, void(u32));
GUEST_ROUTINE(Class28FreeStageTable, 0x82166CD8, void(u32));
GUEST_ROUTINE(Class28Destroy, 0x821671D8, void(u32));
GUEST_ROUTINE(Class28DeletingDestructor, 0x82167260, u32(u32, u32));
GUEST_ROUTINE(StageTableLoad, 0x82166C40, void(u32, u32));
GUEST_ROUTINE(StageTableLoadStages, 0x82164690, void(u32, u32));
GUEST_ROUTINE(StageTableDestroy, 0x82165CE0, void(u32));
GUEST_ROUTINE(PhysicsWorldAdvance, 0x82166EE8, void(u32, s32));
GUEST_ROUTINE(PhysicsWorldSubstep, 0x82165D38, void(u32, float));
GUEST_ROUTINE(PhysicsWorldUpdateTrackValues, 0x82164F28, void(u32, float));
GUEST_ROUTINE(BodySetUpdateTrackValue, 0x821628D0, void(u32, float));
// Body groups: activation, state switch, contact pairs, item selection.
GUEST_ROUTINE(FindLinkedRecord, 0x8212CB38, u32(u32, u32));
GUEST_ROUTINE(BodySetActivateState, 0x8215E4E8, void(u32, u32));
GUEST_ROUTINE(BodySetSetGroup, 0x8215F078, void(u32, u32));
GUEST_ROUTINE(BodySetSwitchState, 0x821629B0, u32(u32, s32, u32, u8));
GUEST_ROUTINE(BodySetRebuild, 0x821626F0, void(u32, u32));
GUEST_ROUTINE(BodySetSetLinkPosition, 0x82162C20, void(u32, s32, u32));
GUEST_ROUTINE(BodySetIntegrate, 0x82162C80, void(u32, float));
GUEST_ROUTINE(BodyGroupResolveContactsAtImpact, 0x82163330, void(u32, u32, u32, u32));
GUEST_ROUTINE(BodyGroupUpdateContactPairs, 0x82163A80, void(u32, float));
GUEST_ROUTINE(BodyGroupSelectUniqueItem, 0x82164F90, u32(u32, s32, u32, u32));
GUEST_ROUTINE(BodyWorldUpdateGroupBodies, 0x82164E68, void(u32));
GUEST_ROUTINE(Class758Destroy, 0x821644A8, void(u32));

// Balanced trees and the spatial trees' node work.
GUEST_ROUTINE(RenderSurfacePoolAllocate, 0x82121420, u32(u32, u8));
GUEST_ROUTINE(RenderSurfaceRecordCreate, 0x821214D0, u32(u32, u32, u32, u8, u32, u32));
GUEST_ROUTINE(SortedTreeInsert, 0x82121BC0, u32(u32, u32, u8, u8));
GUEST_ROUTINE(SortedTreeRemove, 0x82121DE0, void(u32, u32));
GUEST_ROUTINE(OrderedTree4InsertRebalance, 0x82121EF0, u32(u32, u32, u8, u8));
GUEST_ROUTINE(OrderedTree4Erase, 0x82122110, void(u32, u32));
GUEST_ROUTINE(OrderedTree20Erase, 0x82122220, void(u32, u32));
GUEST_ROUTINE(TreeNodeRemoveItem, 0x82122348, u32(u32, u32, u8));
GUEST_ROUTINE(OrderedTree16InsertRebalance, 0x821223B8, u32(u32, u32, u8, u8));
GUEST_ROUTINE(OrderedTree16InsertRebalanceB, 0x821225D8, u32(u32, u32, u8, u8));
GUEST_ROUTINE(OrderedTree16Erase, 0x821227F8, void(u32, u32));
GUEST_ROUTINE(OrderedTree16FindOrInsert, 0x82122908, u32(u32, u32, u8, u8, u32));
GUEST_ROUTINE(OrderedTree20FindOrInsert, 0x82122A50, u32(u32, u32, u8, u8, u32));
GUEST_ROUTINE(TreeNodeAShouldSubdivide, 0x82122B98, u32(u32));
GUEST_ROUTINE(ApplyObjectParamsA, 0x82122BF8, void(u32, u32, u32));
GUEST_ROUTINE(ApplyObjectParamsB, 0x82122CC8, void(u32, u32, u32));
GUEST_ROUTINE(TreeNodeAGetOrCreateChild, 0x82122E08, u32(u32, s32));
GUEST_ROUTINE(TreeNodeBGetOrCreateChild, 0x82122E78, u32(u32, s32));
GUEST_ROUTINE(TreeNodeASplit, 0x82122EE8, void(u32));
GUEST_ROUTINE(TreeNodeBSplit, 0x82123AA8, void(u32));
GUEST_ROUTINE(OrderedTree16FindOrInsertRebalance, 0x821336C8, u32(u32, u32, u8, u8));
GUEST_ROUTINE(OrderedTree20FindOrInsertRebalance, 0x821338E8, u32(u32, u32, u8, u8));
GUEST_ROUTINE(TreeNodeADescendForItem, 0x82133B08, u32(u32, u32));
GUEST_ROUTINE(TreeNodeASplitBySlotChoice, 0x82133B60, void(u32));
GUEST_ROUTINE(TreeNodeADescendForItemB, 0x82133ED0, u32(u32, u32));
GUEST_ROUTINE(TreeNodeBDescendForItem, 0x82133F28, u32(u32, u32));
GUEST_ROUTINE(SplitTreeNodeBIfDue, 0x82142A48, u32(u32, u32, u8));

// Shapes of the Class551 family: loads, bounds, query volumes, the pair-test
// table and the box rebuild.
GUEST_ROUTINE(ClipVectorAgainstPlanes, 0x8212BC30, void(u32, u32, u32, s32));
GUEST_ROUTINE(ComputeFromShapeExtents, 0x820CD568, void(u32));
GUEST_ROUTINE(Class556Construct, 0x8212C3F8, u32(u32, u32));
GUEST_ROUTINE(SampleCapsulePoints, 0x820BFEA8, void(u32, u32, u32, s32));
GUEST_ROUTINE(QueryVolumeConstruct, 0x8212B338, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SphereQueryVolumeConstruct, 0x8212B440, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SphereQueryVolumeConstructDefault, 0x8212B3C8, u32(u32));
GUEST_ROUTINE(CapsuleQueryVolumeConstructDefault, 0x8212B4C0, u32(u32));
GUEST_RAW_ROUTINE(SegmentQueryAtExit, 0x823B3760);
GUEST_RAW_ROUTINE(SphereQueryAtExit, 0x823B3758);
GUEST_RAW_ROUTINE(CapsuleQueryAtExit, 0x823B3750);
GUEST_ROUTINE(SolveChainJoint, 0x8212E3C8, void(u32, u32));
GUEST_ROUTINE(SolveJointChainPass, 0x8212E858, void(u32));
GUEST_ROUTINE(Class738DynamicCast, 0x82134390, u32(u32));
GUEST_ROUTINE(Class540GetType, 0x821584D8, u32());
GUEST_ROUTINE(Class541GetType, 0x8215C3A8, u32());
GUEST_ROUTINE(Class547GetType, 0x82158320, u32());
GUEST_ROUTINE(Class433GetType, 0x82158240, u32());
GUEST_ROUTINE(Class28GetType, 0x8215B468, u32());
GUEST_ROUTINE(Class540DynamicCast, 0x8215B240, u32(u32));
GUEST_ROUTINE(Class541DynamicCast, 0x82161818, u32(u32));
GUEST_ROUTINE(Class547DynamicCast, 0x8215B1F0, u32(u32));
GUEST_ROUTINE(Class433DynamicCast, 0x8215B1A0, u32(u32));
GUEST_ROUTINE(Class28DynamicCast, 0x8215C2F0, u32(u32));
GUEST_ROUTINE(ReadRecordArray48, 0x82123730, void(u32, u32));
GUEST_ROUTINE(LoadRecordArray128, 0x82142600, void(u32, u32));
GUEST_ROUTINE(LoadPlacementArray64, 0x82142678, void(u32, u32));
GUEST_ROUTINE(LoadRecordArray160, 0x821426E0, void(u32, u32));
GUEST_ROUTINE(LoadRecordArray240, 0x82142758, void(u32, u32));
GUEST_ROUTINE(ReadRawArrayB, 0x821237A8, void(u32, u32));
GUEST_ROUTINE(Class16Load, 0x82161398, u32(u32, u32, u32));
GUEST_ROUTINE(LoadSlotRecords, 0x8215BF60, void(u32, u32, u32));
GUEST_ROUTINE(Class16SlotConstruct, 0x8215A798, u32(u32));
GUEST_ROUTINE(ReleaseSlotRecords, 0x82161690, void(u32));
GUEST_ROUTINE(Class16SlotDestroy, 0x8215A748, void(u32));
GUEST_ROUTINE(Class758Load, 0x8215FEA8, u32(u32, u32, u32));
GUEST_ROUTINE(Class758ReleaseRecord, 0x8215C230, void(u32));
GUEST_ROUTINE(ArrayPairArrayRelease, 0x821616E0, void(u32));
GUEST_ROUTINE(ArrayPairArrayResize, 0x82161868, u32(u32, s32, u32));
GUEST_ROUTINE(RecordListArrayRelease, 0x82161780, void(u32));
GUEST_ROUTINE(RecordListArrayResize, 0x82161950, u32(u32, s32, u32));
GUEST_ROUTINE(LoadRecordListArray, 0x82164720, void(u32, u32));
GUEST_ROUTINE(Class28Assign, 0x8215A418, u32(u32, u32));
GUEST_ROUTINE(Class28CopyFrom, 0x8215C420, u32(u32, u32));
GUEST_ROUTINE(Class28RecordBAssign, 0x82159CF0, u32(u32, u32));
GUEST_ROUTINE(Class28RecordDAssign, 0x82159D90, u32(u32, u32));
GUEST_ROUTINE(Class28RecordCAssign, 0x8215A258, u32(u32, u32));
GUEST_ROUTINE(Class28RecordAArrayAssign, 0x82159E50, u32(u32, u32));
GUEST_ROUTINE(Class28RecordBArrayAssign, 0x8215A008, u32(u32, u32));
GUEST_ROUTINE(Class28RecordDArrayAssign, 0x8215A130, u32(u32, u32));
GUEST_ROUTINE(Class28RecordCArrayAssign, 0x8215A2F0, u32(u32, u32));

// The collision pair tests by the kinds (0 to 4) of two shapes: entry (a, b)
// at 5a + b tests a shape of kind a against one of kind b; 0 leaves the pair
// to its swapped entry. The static initialiser copies them into the title's
// table.
inline constexpr u32 kPairTests[25] = {
    AddressOf(guest::objects::routine::MakeVertexVertexContact), AddressOf(guest::objects::routine::MakeVertexEdgeContact),
    AddressOf(guest::world::routine::PairPointPlane), AddressOf(guest::world::routine::PairPointPlane),
    AddressOf(guest::world::routine::PairPointDisc),
    0, AddressOf(guest::world::routine::PairSegmentSegment), AddressOf(guest::world::routine::PairSegmentTriangle),
    AddressOf(guest::world::routine::PairSegmentPolygon), AddressOf(guest::world::routine::PairSegmentDisc),
    0, 0, AddressOf(guest::objects::routine::ReturnZero), AddressOf(guest::world::routine::PairTrianglePolygon),
    AddressOf(guest::input::routine::PassOwnParameter),
    0, 0, 0, AddressOf(guest::world::routine::PairPolygonPolygon), AddressOf(guest::input::routine::PassNoParameter),
    0, 0, 0, 0, AddressOf(guest::world::routine::PairDiscDisc),
};

// The corners of a region in whole pixels.
GUEST_ROUTINE(ComputeSurfacePixelSize, 0x8212A9B0, void(u32, u32));
GUEST_ROUTINE(GetCornerBPixels, 0x8212AAC0, void(u32, u32));

// The navigation mesh: zones, vertices, edges and triangles, the debug
// collection, point location and path search, and the zone loader.
GUEST_ROUTINE(ReleaseNavZone, 0x82158598, void(u32));
GUEST_ROUTINE(NavMeshFindOrAddVertex, 0x82158618, u32(u32, u32, u8));
GUEST_ROUTINE(NavMeshFindOrAddEdge, 0x82158720, u32(u32, u32, u32, u32));
GUEST_ROUTINE(NavMeshCollectInFrustum, 0x82158860, void(u32, u32, u32, float));
GUEST_ROUTINE(NavMeshLocatePoint, 0x821589A8, u32(u32, u32, u32, u32, float));
GUEST_ROUTINE(NavMeshFindPath, 0x82158A70, u8(u32, u32, u32, u32, u32, float, float));
GUEST_ROUTINE(NavZoneMapInsert, 0x8215AF80, u32(u32, u32, u8, u8));
GUEST_ROUTINE(NavMeshDestroy, 0x8215B4D8, void(u32));
GUEST_ROUTINE(NavZoneDataDestroyBody, 0x8215B538, u32(u32));
GUEST_ROUTINE(DrawNavMeshDebug, 0x8215B588, void(u32, u32, float));
GUEST_ROUTINE(NavZoneMapFindOrInsert, 0x8215C278, u32(u32, u32, u32, u32));
GUEST_RAW_ROUTINE(ProjectRegionOntoBox, 0x8215C468);  // eleven arguments, three in the caller's frame
GUEST_ROUTINE(NavMeshFindOrAddTriangle, 0x8215CBA0, u32(u32, u32, u32, u32, u8, u8));
GUEST_ROUTINE(NavMeshAddTriangle, 0x8215CD68, u32(u32, u32, u32, u32, u8, u32));
GUEST_ROUTINE(NavZoneDataLoadTriangles, 0x82161A68, void(u32, u32));
GUEST_ROUTINE(NavZoneDataLoad, 0x82164BD0, u32(u32, u32));

// The member readers and the legacy element loader of the physics node's Load.
GUEST_ROUTINE(ReadRawArrayC, 0x82123820, void(u32, u32));
GUEST_ROUTINE(ByteArrayArrayLoad, 0x82142588, void(u32, u32));
GUEST_ROUTINE(LoadAttachment, 0x8212C280, void(u32, u32));
GUEST_ROUTINE(PhysicsNodeLoad, 0x8215D038, u32(u32, u32, u32));

// A type getter registered by id () -> descriptor.
GUEST_ROUTINE(Class46GetType, 0x821264A8, u32());

}  // namespace corvale::guest::effects::routine
