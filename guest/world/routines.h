#pragma once

// The routines of the world registry, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::world::routine::Name, ...).

#include "guest/kit/routine.h"

namespace corvale::guest::core {
struct BitStream;
struct HandleRef;
}  // namespace corvale::guest::core

namespace corvale::guest::world {
struct ObjectRegistry;
}  // namespace corvale::guest::world

namespace corvale::guest::world::routine {

GUEST_ROUTINE(Class196GetType, 0x820BA338, u32());
// Contact features turned into contacts: the dispatch by the kinds of two
// features (a, b, list, &normal, unused, transform flag, matrix, depth) and
// the pair routines of its table (first, second, results, depth) -> count.
GUEST_ROUTINE(CollideShapePair, 0x820C0FE8, void(u32, u32, u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(PairPointPlane, 0x820C11E0, u32(u32, u32, u32));
GUEST_ROUTINE(PairPointDisc, 0x820C12E8, u32(u32, u32, u32));
GUEST_ROUTINE(PairSegmentSegment, 0x820C13B8, u32(u32, u32, u32));
GUEST_ROUTINE(PairDiscDisc, 0x820C17B8, u32(u32, u32, u32));
// (reference, incident, results, edge mask) -> count.
GUEST_ROUTINE(ClipFeatureAgainstPolygon, 0x820C1CE8, u32(u32, u32, u32, u32));
// (&a, &p0, unused, &p1, &b, &low, &high, radius in f1) -> 1 with both ends written.
GUEST_ROUTINE(Class552GetType, 0x820C23B0, u32());
GUEST_ROUTINE(DiscChordInterval, 0x820C21B0, u32(u32, u32, u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(PairSegmentTriangle, 0x820F4198, u32(u32, u32, u32));
GUEST_ROUTINE(PairSegmentPolygon, 0x820F4218, u32(u32, u32, u32));
GUEST_ROUTINE(PairSegmentDisc, 0x820F4298, s32(u32, u32, u32));
GUEST_ROUTINE(PairTrianglePolygon, 0x820F4590, u32(u32, u32, u32));
GUEST_ROUTINE(PairPolygonPolygon, 0x820F4598, u32(u32, u32, u32));
// (triangle or polygon, disc, results, edge mask) -> count, at most 32.
GUEST_ROUTINE(ClipPolygonAgainstDisc, 0x820F45A0, s32(u32, u32, u32, u32));
// The capsule shape's methods (capsule first).
GUEST_ROUTINE(CapsuleConstruct, 0x820C09C0, u32(u32, u32));
GUEST_ROUTINE(CapsuleGetRadius, 0x820C0A08, u32(u32, u32));
GUEST_ROUTINE(CapsuleGetBounds, 0x820C0A18, void(u32, u32, u32));
GUEST_ROUTINE(CapsuleComputeInertia, 0x820C0AB0, void(u32, u32, u32, float));
GUEST_ROUTINE(CapsuleGetContactFeature, 0x820C0B68, void(u32, u32, u32, u32));
GUEST_ROUTINE(CapsuleRayCast, 0x820C0CE8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CapsuleSweepSphere, 0x820C0DC0, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CapsuleCollideSwapped, 0x820C0E80, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ContactReportResolveObject, 0x820C53A8, u32(u32, s32));  // (report, sub-part index; negative: the report's)
// Separating-axis drivers (A, B, transform A, transform B, list) -> 1 when no
// axis separates, and their entries of the seven-word collision form (A, B,
// two unread words, transform A, transform B, list).
GUEST_ROUTINE(CollideBoxBox, 0x820C24B8, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideBoxCapsule, 0x820C2868, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideBoxSphere, 0x820C3168, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideCapsuleCapsule, 0x820C3620, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereCapsule, 0x820C5788, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereSphere, 0x820C5F88, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereBox, 0x820CF6F8, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereSphereSwapped, 0x820CF790, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereCapsuleEntry, 0x820CF838, u32(u32, u32, u32, u32, u32, u32, u32));
// One mesh triangle against a shape (triangle, edge array filled, feature
// mask, normal, shape, transform, ...) -> 1 when no axis separates. The box
// test then takes its minima and maxima, and stacked &depth, &normal, list;
// the sphere test &depth, &normal and stacked list; the capsule test its
// segment ends, &depth and stacked &normal, list.
GUEST_ROUTINE(CollideTriangleBox, 0x820C2E68, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideTriangleCapsule, 0x820C3B58, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideTriangleSphere, 0x820C5AB8, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ContactReportDispatchImpacts, 0x820C54B0, void(u32, u32, s32, u32, u32));  // (report, entries, count, &U, &V)
// The collision work pool's per-step reset of its row ends, solver bodies and
// islands (the physics base's TwoEndedRecordPoolReset is the end of a step).
GUEST_ROUTINE(ConstraintPoolReset, 0x820C7310, void(u32));
// (destination island, source island); (pool, row, from back) -> 1 linked.
GUEST_ROUTINE(ConstraintIslandMerge, 0x820C7218, void(u32, u32));
GUEST_ROUTINE(ConstraintIslandLinkRow, 0x820C7390, s32(u32, u32, u32));
// Row velocity callbacks (solver body A, B or 0, lever A, lever B, out) and
// the impulse clamp (row, accumulated impulse) -> clamped.
GUEST_ROUTINE(RelativeAngularVelocity, 0x820C6FD0, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(RelativePointCorrection, 0x820C6FF8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(RelativeAngularCorrection, 0x820C7108, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(ClampJointImpulse, 0x820C7130, float(u32, float));
// (pool, direction, -, -, -, result f32 or 0, run, tag; bias, mass, limit;
// stacked kind, body A, body B, linear A, linear B, angular A, angular B,
// lever A, lever B) -> row or 0.
GUEST_RAW_ROUTINE(BindKindCallbacks, 0x820C7448);
// (body A, body B or 0, P, Q, lever A out, lever B out, inertia A out,
// inertia B out; stacked mass A out, mass B out, u16 flags).
GUEST_ROUTINE(ComputeLeverArmsAndMasses, 0x820C7680, void(u32, u32, u32, u32, u32, u32, u32, u32));
// (-, A rows of 32 floats, x out, b, n 1..32) -> 1 solved, 0 singular or
// refused.
GUEST_ROUTINE(SolveLinearSystem, 0x820C9568, u32(u32, u32, u32, u32, u32));
// The pool's solve: (pool, velocity passes, position passes).
GUEST_ROUTINE(SolveConstraintPool, 0x820F7710, void(u32, s32, s32));
// (active-set matrix, column k, size n): x = e_k, then the rows marked active
// solved for it; the failure byte set when they cannot be.
GUEST_ROUTINE(ActiveSetSolveColumn, 0x820F7F60, void(u32, s32, s32));
// The row builders (pool, body A, body B or 0, ...; their register and stack
// arguments at their bodies) -> their last row or 0 (the point pair: its
// first row).
GUEST_RAW_ROUTINE(BuildPointRows, 0x820C7788);
GUEST_RAW_ROUTINE(BuildAngularLimitRows, 0x820C7AB8);
GUEST_RAW_ROUTINE(BuildAngularRow, 0x820C7D58);
GUEST_RAW_ROUTINE(BuildAngularSpinRow, 0x820C7ED0);
GUEST_RAW_ROUTINE(BuildSurfaceVelocityRow, 0x820C80D8);
GUEST_RAW_ROUTINE(BuildContactNormalRow, 0x820C8440);
// (pool, A, B, normal, P, Q; f1 time step, f2 depth; stacked u16 flags).
GUEST_ROUTINE(BuildPenetrationRow, 0x820C8750, u32(u32, u32, u32, u32, u32, u32, float, float));
GUEST_RAW_ROUTINE(BuildFrictionRows, 0x820C88E8);
GUEST_RAW_ROUTINE(BuildLinearRow, 0x820C8E90);
// The joint definitions' row sets (definition, pool, body A, body B or 0,
// joint; f1 the time step).
GUEST_ROUTINE(BuildBallJointRows, 0x820D01C8, void(u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(BuildHingeJointRows, 0x820D0A58, void(u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(BuildWeldJointRows, 0x820D0F08, void(u32, u32, u32, u32, u32, float));
// The convex hull shape's methods (hull first).
GUEST_ROUTINE(HullGetBoundingRadius, 0x820C9888, float(u32));
GUEST_ROUTINE(HullNoEffect, 0x820C98F4, void(u32));
GUEST_ROUTINE(HullGetExtremePoint, 0x820C98F8, void(u32, u32, u32, u32));
GUEST_ROUTINE(HullGetContactFeature, 0x820C9A28, void(u32, u32, u32, u32));
GUEST_ROUTINE(HullGetLocalContactFeature, 0x820C9DC8, void(u32, u32, u32));
GUEST_ROUTINE(HullRayCast, 0x820CA0B8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(HullSweepSphere, 0x820CA1C0, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(HullCollideSwapped, 0x820CA3A0, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class559CopyMembers, 0x820CB4A8, void(u32, u32));
GUEST_ROUTINE(BlendRecordSetSideRecord, 0x820D1248, void(u32, u32, u32));
GUEST_ROUTINE(BlendRecordSetSideClip, 0x820D12D0, void(u32, u32, u32));
GUEST_ROUTINE(BlendRecordAdvanceClipSide, 0x820D1368, void(u32, u32, float, float, s32));
GUEST_ROUTINE(BlendRecordSwapSides, 0x820D1638, void(u32));
GUEST_ROUTINE(BlendRecordBuild, 0x820D16C0, u32(u32, s32, u32, u32, u32));
GUEST_ROUTINE(BlendRecordAdvance, 0x820D1AA0, u32(u32, u32, s32, float, float));
GUEST_ROUTINE(BlendBoneTransforms, 0x820D1C90, void(u32, u32, u32, float));
GUEST_ROUTINE(CollectMarkers, 0x820D1E80, void(u32, u32, u32, u32, u32, u32, float, float));
GUEST_ROUTINE(ManagedObjectMemberAt, 0x820D2FE0, u32(u32, u32, s32));
GUEST_ROUTINE(TransformRecordCopyConstruct, 0x820D6D58, u32(u32, u32));
GUEST_ROUTINE(TransformRecordReset, 0x820ECDC0, void(u32));
GUEST_ROUTINE(Class746GetType, 0x820DCB38, u32());
GUEST_ROUTINE(ObjectHandleFindMember, 0x820E4048, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefMemberAt, 0x820E40B0, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefSecondaryMemberAt, 0x820E4118, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(RecordPool256Init, 0x820E4180, void(u32));
GUEST_ROUTINE(FreeLinkedEntries, 0x820E41D0, void(u32));
GUEST_ROUTINE(NodeMinHeapPush, 0x820E42C8, void(u32, u32));
GUEST_ROUTINE(NodeMinHeapPop, 0x820E4328, u32(u32));
GUEST_ROUTINE(KeyedMinHeapPush, 0x820E43D8, void(u32, u32));
GUEST_ROUTINE(KeyedMinHeapPopMin, 0x820E4478, u32(u32, u32));
GUEST_ROUTINE(ResizeOwnedObjectArray, 0x820E4590, void(u32, s32));
GUEST_ROUTINE(FreeObjectArray, 0x820E4668, void(u32));
GUEST_ROUTINE(ObjectHandleTargetKeyOffset, 0x820E4750, s32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(FreeAlignedCountedArray, 0x820E47A8, void(u32));
GUEST_ROUTINE(AllocateArray48, 0x820E4828, u32(u32, s32));
GUEST_ROUTINE(AllocateArray6, 0x820E48B0, u32(u32, s32));
GUEST_ROUTINE(NewU16Array, 0x820E4928, u32(u32, s32));
GUEST_ROUTINE(NewRawArray40, 0x820E4B28, u32(u32, s32));
GUEST_ROUTINE(AllocateArray16A2, 0x820E4BA0, u32(u32, s32));
GUEST_ROUTINE(SortedTreeClear, 0x820E4C18, void(u32));
GUEST_ROUTINE(AllocateArray14, 0x820E4D10, u32(u32, s32));
GUEST_ROUTINE(AllocateByteArray, 0x820E46E0, u32(u32, s32));
GUEST_ROUTINE(AllocateArray288, 0x820E49A0, u32(u32, s32));
GUEST_ROUTINE(AllocatePackedArray16, 0x820E4A28, u32(u32, s32));
GUEST_ROUTINE(AllocateArray112, 0x820E4AA0, u32(u32, s32));
GUEST_ROUTINE(Array24ResizeB, 0x820E7980, u32(u32, s32, u32));
GUEST_ROUTINE(Array14Resize, 0x820E7A50, u32(u32, s32, u32));
GUEST_ROUTINE(Array8Resize, 0x820E7B20, u32(u32, s32, u32));
GUEST_ROUTINE(TriangleListAppend, 0x820E4D88, void(u32, s32, u32));
GUEST_ROUTINE(TreeIteratorNext, 0x820E4E20, void(u32));
GUEST_ROUTINE(ResizeHolder256, 0x820E4ED0, void(u32, s32, u32));
GUEST_ROUTINE(ResizeHolderWord, 0x820E4FF8, void(u32, s32, u32));
GUEST_ROUTINE(BlockPoolFindFreeRange, 0x820E5130, u32(u32, u32, u32));
GUEST_ROUTINE(OwnedRingAdd, 0x820E5230, u32(u32, u32));
GUEST_ROUTINE(PartitionNodeDestroyTree, 0x820E5280, void(u32, u32));
GUEST_ROUTINE(VectorTreeClear, 0x820E52E8, void(u32));
GUEST_ROUTINE(OwnedRingRemove, 0x820E53E0, u32(u32, u32));
GUEST_ROUTINE(TreeNodeAInit, 0x820E5460, void(u32));
GUEST_ROUTINE(TreeNodeAUpdateBox, 0x820E54E8, void(u32));
GUEST_ROUTINE(TreeNodeAFreeChild, 0x820E55B8, void(u32, u32));
GUEST_ROUTINE(PartitionNodeChildSlotForBox, 0x820E5610, s32(u32, u32));
GUEST_ROUTINE(SphereQueryClass556, 0x820E57F8, void(u32, u32, u32, u32, u32, u16, u8));
GUEST_ROUTINE(BoxQueryClass556, 0x820E5BB0, void(u32, u32, u32, u32, u32, u16, u8));
GUEST_ROUTINE(PartitionNodeRemoveChild, 0x820E5768, void(u32, u32, u8));
GUEST_ROUTINE(TreeNodeANeedsSplit, 0x820E5F70, u32(u32));
GUEST_ROUTINE(Class792DynamicCast, 0x820E6610, u32(u32));
GUEST_ROUTINE(Class790DynamicCast, 0x820E6700, u32(u32));
GUEST_ROUTINE(Class627Cast, 0x820E6660, u32(u32));
GUEST_ROUTINE(SortedTreeFind, 0x820E67F0, u32(u32, u32));
GUEST_ROUTINE(VectorTreeFind, 0x820E6868, u32(u32, u32));
GUEST_ROUTINE(SortedTreeNewNode, 0x820E68E0, u32(u32, u32));
GUEST_ROUTINE(U32SetAllocNode, 0x820E6970, u32(u32, u32));
GUEST_ROUTINE(VectorTreeNewNodeA, 0x820E69E8, u32(u32, u32));
GUEST_ROUTINE(VectorTreeNewNodeB, 0x820E6A78, u32(u32, u32));
GUEST_ROUTINE(VisitArray12, 0x820E6B08, void(u32, u32));
GUEST_ROUTINE(VisitArray8, 0x820E6DA0, void(u32, u32));
GUEST_ROUTINE(TraceArray14, 0x820E7020, void(u32, u32));
GUEST_ROUTINE(WriteArray32, 0x820E70A0, void(u32, u32));
GUEST_ROUTINE(TreeNodeAInitWithParent, 0x820E7130, void(u32, u32));
GUEST_ROUTINE(Array32Resize, 0x820E7378, u32(u32, s32, u32));
GUEST_ROUTINE(PointerArraySetCountAt, 0x820E7450, u32(u32, s32, u32));
GUEST_ROUTINE(ArticulatedBodyBoneChainHasName, 0x820CEE20, u32(u32, u32, u32));  // (body, name, part body)
GUEST_ROUTINE(ResizeArray64, 0x820E7628, u32(u32, s32, u32));
GUEST_ROUTINE(ResizeArray160, 0x820E7720, u32(u32, s32, u32));
GUEST_ROUTINE(ResizeArray240, 0x820E77E8, u32(u32, s32, u32));
GUEST_ROUTINE(ResizeArray16, 0x820E78B0, u32(u32, s32, u32));
GUEST_ROUTINE(ResizeArray4, 0x820E7CD0, u32(u32, s32, u32));
GUEST_ROUTINE(AssignArray8, 0x820E7DA0, u32(u32, u32));
GUEST_ROUTINE(SelectionSortRecordPointers, 0x820E7F18, u32(u32, u32));
GUEST_ROUTINE(InsertionSortRecordPointers, 0x820E7FC0, void(u32, u32, u32));
GUEST_ROUTINE(MergeAdjacentRecordRuns, 0x820E8060, void(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CountAtOwnerRoot, 0x820E81B8, u32(u32));
GUEST_ROUTINE(CopyLazyConstantMatrix, 0x820E8318, void(u32));
GUEST_ROUTINE(SetConstantMatrix, 0x820E83B0, void(u32));
GUEST_ROUTINE(Class615GetType, 0x820E89D8, u32());
GUEST_ROUTINE(Class616GetType, 0x820E8B50, u32());
GUEST_ROUTINE(Class786GetType, 0x820E8CA8, u32());
GUEST_ROUTINE(Class2972FEE0GetType, 0x820E8EF0, u32());
GUEST_ROUTINE(ApplyStateRecordPair, 0x820E9058, void(u32, u32, u32, s32, u32, u32));
GUEST_ROUTINE(Class794GetType, 0x820E9158, u32());
GUEST_ROUTINE(BuildPassViewRecord, 0x820E9480, u32(u32, u32));
GUEST_ROUTINE(Class695GetType, 0x820E9788, u32());
GUEST_ROUTINE(Class46275ED8GetType, 0x820E9A20, u32());
GUEST_ROUTINE(Class696GetType, 0x820E9D88, u32());
GUEST_ROUTINE(Class777GetType, 0x820EA0C8, u32());
GUEST_ROUTINE(Class774GetType, 0x820EA3F8, u32());
GUEST_ROUTINE(SoundChannelInit, 0x820EA620, u32(u32));
GUEST_ROUTINE(EndWorldObjectRegistry, 0x820EA930, void());
GUEST_ROUTINE(ReleaseHeapObjectsC, 0x820EA938, u32(u32));
GUEST_ROUTINE(SoundChannelReset, 0x820EAB08, void(u32));
// (tree, shape, context) -> 2 when the shape reaches no front cell, 1 when it
// reaches front and back cells, 0 when front cells only.
GUEST_ROUTINE(QueryFlagPair, 0x820EAD60, u32(u32, u32, u32));
GUEST_ROUTINE(FaderBlockSetFader, 0x820EA9E8, void(u32, u32, u32, u32, u8, float));
// (channel record, f1, f2): interpolations of the record's parts +24 and +8
// towards the two values.
GUEST_ROUTINE(InterpRecordSetTargets, 0x820EAC60, void(u32, float, float));
GUEST_ROUTINE(RampChannelReset, 0x820EAA38, void(u32));
GUEST_ROUTINE(Class406CopyFromBody, 0x820FAC80, void(u32, u32));
GUEST_ROUTINE(StepRecord80, 0x820EABB0, void(u32, s32));
GUEST_ROUTINE(UpdateMatrices, 0x820EB438, void(u32));
GUEST_ROUTINE(Class74GetType, 0x820EB510, u32());
// (context, layer, instance, its u16 flags, its word, layer word, A, B; F1,
// F2; C, D, E and the request flags stacked) -> a byte: the frame view
// record's draw-record queue, bound in guest/platform's draw queue.
GUEST_RAW_ROUTINE(RenderLayerSubmit, 0x820EB9B0);
GUEST_ROUTINE(EndViewSurfaces, 0x820EBBC8, void(u32, u8));
// (frame view record, hull): a cull volume built from the hull as seen from
// the record's eye; a seventeenth volume, a failed build or planes that would
// pass the pool add nothing. The node draws' registration in the context.
GUEST_ROUTINE(AddCullVolume, 0x820EBCC0, void(u32, u32));  // RegisterNodeInContext
// (frame view record, box, transform, mask) -> the mask of the live cull
// volumes the box reaches, 0x80000 when it lies outside them.
// (visibility record, points, count, matrix, set mask) -> the sets the
// points may still meet, or 0x80000 when a set rejects them all.
GUEST_ROUTINE(ClassifyPointsByPlaneSets, 0x820EBD78, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(TestBoxVisibility, 0x820EBEB0, u32(u32, u32, u32, u32));
GUEST_ROUTINE(Class43GetType, 0x820EC188, u32());
GUEST_ROUTINE(ReadMarkerRecord, 0x820EC348, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(HandleRefHasMemberAt, 0x820EC400, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(Class763GetType, 0x820EC8C0, u32());
GUEST_ROUTINE(Class760GetType, 0x820EC9C8, u32());
GUEST_ROUTINE(KindEntriesEqual, 0x820ECA38, u32(u32, u32));
GUEST_ROUTINE(GetObjectWorldBox, 0x820ECD58, void(u32, u32));
GUEST_ROUTINE(Class61GetType, 0x820ECEC0, u32());
GUEST_ROUTINE(Class14GetType, 0x820ED700, u32());
GUEST_ROUTINE(ObjectRegistryRelease, 0x820ED838, void(Ptr<::corvale::guest::world::ObjectRegistry>, u32));
GUEST_ROUTINE(ProjectHullOntoAxis, 0x820F4CD0, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(TriangleHullSeparation, 0x820F5670, u32(u32, u32, u32, u32, u32, u32, u32, u32));
// (object a, object b, transform a, transform b, vector out) -> 1 with the
// vector between their closest points when they are apart, else 0.
GUEST_ROUTINE(SeparationVector, 0x820F59B0, u32(u32, u32, u32, u32, u32));
// A sphere chain against a capsule: (chain, capsule, chain matrix, capsule
// matrix, contact list) -> 1 when a sphere touches.
GUEST_ROUTINE(CollideSphereChainShape, 0x820F5F88, u32(u32, u32, u32, u32, u32));
// A sphere against a convex hull: (sphere, hull, sphere matrix, hull matrix,
// contact list) -> 1 when they touch.
GUEST_ROUTINE(CollideSphereHull, 0x820F6518, u32(u32, u32, u32, u32, u32));
// A sphere against one block of a collision mesh: (sphere, mesh, block
// index, sphere matrix, mesh matrix, contact list) -> 1 when the list holds
// a contact.
GUEST_ROUTINE(CollideConvexMeshBlock, 0x820F6960, u32(u32, u32, u32, u32, u32, u32));
// A probe hit given as a point and a direction, added to a hit collector:
// r3 collector, r4 channel, r5 point, r6 direction, r7 not read, r8..r10
// three words, f1 the distance, then the handle record and the nearest-only
// byte in the caller's frame.
GUEST_RAW_ROUTINE(ProbeHitAddSegment, 0x820F7E08);
GUEST_ROUTINE(FreeNodeChain, 0x820F9550, void(u32, u32));
GUEST_ROUTINE(TouchListPurge, 0x820F95C0, void(u32));
GUEST_ROUTINE(TouchListFind, 0x820F9630, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(KindEntryTableSuppressDuplicates, 0x820F97F0, void(u32));
GUEST_ROUTINE(TouchOwnerClearTouches, 0x820F9A10, void(u32));
GUEST_ROUTINE(TouchOwnerReset, 0x820F9A48, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SelectRestingContact, 0x820F9AA8, void(u32));
GUEST_ROUTINE(TouchOwnerForgetObject, 0x820F9C00, void(u32, u32));
GUEST_ROUTINE(TouchOwnerEndStep, 0x820F9C90, void(u32));
GUEST_ROUTINE(ContactCacheFind, 0x820F9F20, u32(u32, u32, u32, u32));
GUEST_RAW_ROUTINE(ContactCacheUpsert, 0x820F9FD0);
GUEST_ROUTINE(ContactArrayEntryCopy, 0x820FA550, void(u32, u32));
GUEST_ROUTINE(ContactArrayRemoveBody, 0x820FA5E0, void(u32, u32));
GUEST_ROUTINE(ContactCacheRemoveByKey, 0x820FA688, void(u32, u32));
GUEST_ROUTINE(BlendTreeEvaluateNode, 0x820FB3F8, void(u32, u32, s32, u32, u32, float));
GUEST_ROUTINE(BlendControllerAdvance, 0x820FB560, u32(u32, u32, s32, s32, u32, u32, u32, u32));
GUEST_ROUTINE(FindByKeyPair, 0x820FBC88, u32(u32, u32));
GUEST_ROUTINE(Class642GetType, 0x820FBE78, u32());
GUEST_ROUTINE(Class76090933GetType, 0x820FBD98, u32());
GUEST_ROUTINE(Class12GetType, 0x820FC430, u32());
GUEST_ROUTINE(RadiusNodeWriteShaderParameters, 0x820FC740, void(u32, u32));
GUEST_ROUTINE(SpatialNodeAttachWithFlags, 0x820FC978, void(u32, u32, u32));
GUEST_ROUTINE(Class636GetType, 0x820FCA88, u32());
GUEST_ROUTINE(FadeEntrySetWriteRecord, 0x820FCFA8, void(u32, s32, Ptr<::corvale::guest::core::BitStream>, u8));
GUEST_ROUTINE(NodeTableReadNodeBits, 0x820FD1B0, void(u32, u32, Ptr<::corvale::guest::core::BitStream>, u8));
// (model, layer index, stream, full form): one layer of the model's entry
// table, the form that FadeEntrySet::ReadEntry reads.
GUEST_ROUTINE(EntryTableWriteEntryBits, 0x820FD428, void(u32, u32, Ptr<::corvale::guest::core::BitStream>, u8));
GUEST_ROUTINE(KeyPairTrackResolve, 0x820FD780, void(u32, u32, float, u32, u32, u32));
GUEST_ROUTINE(FadeEntrySetSwitchLayer, 0x820FDC78, void(u32, s32, u8, s32));
GUEST_ROUTINE(FadeEntrySetSetMemberTarget, 0x820FDE08, void(u32, s32, u32, u32, s32, float));
GUEST_ROUTINE(OwnerOffsetVectors, 0x820FDF48, void(u32, s32, u32, u32));
GUEST_ROUTINE(ResolveSlotHandleRef, 0x820FE3D0, u32(u32, u32, s32));
GUEST_ROUTINE(ComputeDetailIndex, 0x820FE5D8, s32(u32, float));
GUEST_ROUTINE(SpatialNodeDetach, 0x820FE7D8, void(u32));
// The pose of a slotted node from the bodies of its selected body set (node, resource).
GUEST_ROUTINE(SpatialNodeUpdatePoseMatrices, 0x820FDA78, void(u32, u32));
GUEST_ROUTINE(Class467GetType, 0x820FE8C8, u32());
GUEST_ROUTINE(Class640GetType, 0x820FF1F8, u32());
GUEST_ROUTINE(SyncRecordAWrite, 0x820FF4D8, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(SyncRecordARead, 0x820FF550, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(SyncRecordBWrite, 0x820FF5F0, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(SyncRecordBRead, 0x820FF670, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(Class631GetType, 0x820FF788, u32());
GUEST_ROUTINE(LinkUnpairedObjects, 0x82104A38, void());

// Record level loads.
GUEST_ROUTINE(StringRecordLoad, 0x820CCBF0, u32(u32, u32, u32));
GUEST_ROUTINE(StringRecordLoadSized, 0x820CCBA8, void(u32, u32));
GUEST_ROUTINE(ArrayAndWordsRecordLoad, 0x820CCD20, u32(u32, u32, u32));
GUEST_ROUTINE(ArrayAndWordsRecordLoadSized, 0x820CCCC0, void(u32, u32));
GUEST_ROUTINE(FlagWordRecordLoad, 0x820CEF40, u32(u32, u32, u32));
GUEST_ROUTINE(FlagWordRecordLoadSized, 0x820CEEE0, void(u32, u32));
GUEST_ROUTINE(ScaleRecordLoad, 0x820CF270, u32(u32, u32, u32));
GUEST_ROUTINE(ScaleRecordLoadSized, 0x820CF210, void(u32, u32));
// The list member release that the effect definitions' buffer sets reach.
GUEST_ROUTINE(ReleaseListMember, 0x820E5098, void(u32));


GUEST_ROUTINE(Class93CopyMembers, 0x820EA4F8, void(u32, u32));
GUEST_ROUTINE(TracePairArray, 0x820E6D20, void(u32, u32));
GUEST_ROUTINE(JointChainIsSettled, 0x820FF0C8, bool(u32));
GUEST_ROUTINE(ClipPolygonByPlane, 0x820CCEE8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(QuadBoundsOverlapBox, 0x820CD128, u32(u32, u32));
GUEST_ROUTINE(QuadBoundsPassPlanes, 0x820CD1C0, u32(u32, u32));
GUEST_ROUTINE(SphereTouchesNodeRectangle, 0x820CD030, u32(u32, u32));
GUEST_ROUTINE(CopyFirstQueryToResult, 0x820CD260, void(u32, u32, u32, u32));
GUEST_ROUTINE(EffectGroupApplyLevels, 0x820EA940, void(s32, s32, u32, float, float));
GUEST_ROUTINE(WriteLinkRecord, 0x820EACD8, void(u32, u32));
// The convex-pair query: shapes A and B, their states, first direction,
// distance mode, iteration limit, simplex output; on the stack the vector,
// count and pass-count outputs.
GUEST_ROUTINE(GjkIntersect, 0x820C4EF8, u32(u32, u32, u32, u32, u32, u32, s32, u32));
GUEST_ROUTINE(GjkUpdateSimplex, 0x820C4C20, u32(u32, u32, u32));
GUEST_ROUTINE(GjkDistanceProgress, 0x820C4C70, u32(u32, s32, u32, u32));
GUEST_ROUTINE(GjkSegmentCase, 0x820C42D8, void(u32, u32, u32));
GUEST_ROUTINE(GjkTriangleCase, 0x820C4380, void(u32, u32, u32));
GUEST_ROUTINE(GjkTetrahedronCase, 0x820C49D0, u32(u32, u32, u32));
GUEST_ROUTINE(GjkEdgeCandidate, 0x820C45A8, void(u32, u32, u32, u32, u32, u32, u32, u32));
// Arguments 9 and 10 (candidate count and direction) on the stack.
GUEST_ROUTINE(GjkFaceCandidate, 0x820C46D8, u32(u32, u32, u32, u32, u32, u32, u32, u32));

// (shape, sphere chain, shape's matrix, chain's matrix, contact list) -> 1 when a sphere touched.
GUEST_ROUTINE(CollideSphereChain, 0x820C5E08, u32(u32, u32, u32, u32, u32));
// The compound shape's children.
GUEST_ROUTINE(CompoundShapeGetChildCount, 0x820C6210, s32(u32));
GUEST_ROUTINE(CompoundShapeGetChild, 0x820C6290, u32(u32, s32));
GUEST_ROUTINE(CompoundShapeCopyFrom, 0x820C6230, void(u32, u32));
GUEST_ROUTINE(CompoundShapeDestroy, 0x820C6310, void(u32));
// (compound, B, child index, B's sub-part, A's matrix, B's matrix, list) -> 1 on contact.
GUEST_ROUTINE(CompoundShapeCollideChild, 0x820C4008, u32(u32, u32, s32, u32, u32, u32, u32));
GUEST_ROUTINE(CompoundShapeCollideSwapped, 0x820C6F28, u32(u32, u32, u32, u32, u32, u32, u32));
// (compound, axis, matrix, out minimum, out maximum): the interval through a stand-in box.
GUEST_ROUTINE(CompoundShapeStepViaTemporary, 0x820C62A0, void(u32, u32, u32, u32, u32));
// The compound's queries over its children (compound first).
GUEST_ROUTINE(CompoundShapeGetBoundingRadius, 0x820C6358, float(u32));
GUEST_ROUTINE(CompoundShapeGetVolume, 0x820C65C8, float(u32));
// (compound, unread, out inertia, mass).
GUEST_ROUTINE(CompoundShapeComputeInertia, 0x820C68F8, void(u32, u32, u32, float));
// (compound, out box, world matrix).
GUEST_ROUTINE(CompoundShapeGetBounds, 0x820C64E8, void(u32, u32, u32));
// (compound, direction, world matrix, out point): the smallest projection.
GUEST_ROUTINE(CompoundShapeExtremeChildPoint, 0x820C6400, void(u32, u32, u32, u32));
// (compound, triangle buffer, pass-through, world matrix, out total weight, out centre).
GUEST_ROUTINE(CompoundShapeCollectTriangles, 0x820C6648, void(u32, u32, u32, u32, u32, u32));
// Forwarded to the child named at query +8: (compound, ray, query, out point,
// out normal, out parameter); (compound, sphere, motion, query, ...); (compound,
// item count, spheres, motions, query, context) -> 1 on a hit.
GUEST_ROUTINE(CompoundShapeRayCastChild, 0x820C6A10, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CompoundShapeSweepChild, 0x820C6B68, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CompoundShapeBatchQueryChild, 0x820C6D40, u32(u32, s32, u32, u32, u32, u32));

// The cylinder's interval on an axis (shape, axis, matrix, out minimum, out maximum) and its methods.
GUEST_ROUTINE(CylinderProjectOnAxis, 0x820C6138, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CylinderGetBounds, 0x820CADF8, void(u32, u32, u32));
GUEST_ROUTINE(CylinderComputeInertia, 0x820CAE90, void(u32, u32, u32, float));
GUEST_ROUTINE(CylinderGetContactFeature, 0x820CB048, void(u32, u32, u32, u32));
GUEST_ROUTINE(CylinderFarthestPoint, 0x820CAEF8, void(u32, u32, u32, u32));
// The sphere shape's methods.
GUEST_ROUTINE(SphereComputeInertia, 0x820CF510, void(u32, float, u32));
// (shape, triangle list, plane, frame, out volume, out point).
GUEST_ROUTINE(SphereVolumeBelowPlane, 0x820CF380, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SphereRayCast, 0x820CF548, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SphereSweepSphere, 0x820CF5D8, u32(u32, u32, u32, u32, u32, u32, u32));
// The triangle shape's methods and the empty box of a shape without extent.
GUEST_ROUTINE(TriangleGetBounds, 0x820CFAB8, void(u32, u32, u32));
GUEST_ROUTINE(TriangleGetExtremePoint, 0x820CFB88, void(u32, u32, u32, u32));
GUEST_ROUTINE(TriangleGetContactFeature, 0x820CFC00, void(u32, u32, u32, u32));
GUEST_ROUTINE(TriangleRayCast, 0x820CFCA8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(NullExtentBounds, 0x820CFD58, void(u32, u32, u32));
// (vertices, edge directions, normal, edge mask, direction, feature).
GUEST_ROUTINE(BuildTriangleContactFeature, 0x820CB880, void(u32, u32, u32, u32, u32, u32));
// (hull, axis, matrix, out minimum, out maximum).
GUEST_ROUTINE(HullProjectOnAxisInFrame, 0x820CB750, void(u32, u32, u32, u32, u32));
// Ray casts (shape, ray, query, &point, &normal, &parameter) and sphere sweeps
// (shape, sphere, motion, query, &point, &normal, &parameter) of the sphere
// chain and of one leaf of a mesh; the indexed box's radius and bounds.
GUEST_ROUTINE(SphereChainRayCast, 0x820CC1A0, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SphereChainSweepSphere, 0x820CC260, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(MeshRayCastLeaf, 0x820CBBB8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(MeshSweepSphereLeaf, 0x820CBCF8, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(IndexedBoxGetBoundingRadius, 0x820CB640, float(u32));
GUEST_ROUTINE(IndexedBoxGetBounds, 0x820CB6B8, void(u32, u32, u32));

// Mass properties of a polyhedron: (record, p0, p1, p2), (record, vertices, index bytes, count),
// (record, mass); the part below a plane (plane, vertices, vertex count, index bytes, face sizes,
// face count, record, triangle list or 0) -> 0 past a limit; a list's wetted area (list, direction).
GUEST_ROUTINE(MassPropertiesAddTriangle, 0x820CA590, void(u32, u32, u32, u32));
GUEST_ROUTINE(MassPropertiesAddFan, 0x820CA6E8, void(u32, u32, u32, u32));
GUEST_ROUTINE(MassPropertiesFinish, 0x820CA760, void(u32, float));
GUEST_ROUTINE(MassPropertiesBelowPlane, 0x820CA840, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(TriangleListProjectedArea, 0x820CA440, float(u32, u32));
// Swapped pair entries (A, B, a, b, matrix A, matrix B, list) -> 1 on contact: B's slot 30, 24, 27
// or 29, the compound's child collision (B the compound, b its child), the sphere chain (A the chain);
// and the chain's pair entry without the sub-part words.
GUEST_ROUTINE(SwappedVirtualPairTest, 0x820CF658, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSwappedViaSlot24, 0x820CBA68, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSwappedViaSlot27, 0x820CB2F0, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSwappedViaSlot29, 0x820CC318, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CompoundShapeCollideChildSwapped, 0x820CBB08, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereChainSwapped, 0x820CC3B8, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CollideSphereChainEntry, 0x820CF828, u32(u32, u32, u32, u32, u32, u32, u32));
// (capsule, triangle list, plane, matrix, out volume, out centre).
GUEST_ROUTINE(CapsuleVolumeBelowPlane, 0x820CBF58, void(u32, u32, u32, u32, u32, u32));

// Collision bodies: link placement, part activation, bounds, kind entries
// and dirty regions.
GUEST_ROUTINE(PairLinkPlace, 0x820C07C8, void(u32, u32));            // (lists, link)
GUEST_ROUTINE(PairLinkUpdatePlacement, 0x820C0898, void(u32, u32));  // (lists, link)
GUEST_ROUTINE(MotionMonitorUpdate, 0x820C5128, void(u32, u32, u32)); // (monitor, point, velocity)
GUEST_ROUTINE(ArticulatedPartInit, 0x820C5308, void(u32));
GUEST_ROUTINE(SyncPairLinkLists, 0x820CD380, void(u32));             // (body)
GUEST_ROUTINE(ArticulatedPartSleep, 0x820CD6E8, void(u32));
GUEST_ROUTINE(ArticulatedPartWake, 0x820CD7C8, void(u32, u8));       // (part, reset)
GUEST_ROUTINE(ArticulatedPartUpdateMonitors, 0x820CD740, void(u32));
GUEST_ROUTINE(UpdateBodyBounds, 0x820CD3E0, void(u32, u32));         // (body, tight)
GUEST_ROUTINE(KindEntryInit, 0x820CC540, void(u32, s32, u32, u32, u16));      // (entry, kind, word, source, tag)
GUEST_ROUTINE(KindEntryTableAdd, 0x820CC630, s32(u32, s32, u32, u32, u16));   // (table, kind, word, source, tag)
GUEST_ROUTINE(KindEntryTableAddKind5, 0x820CC6D0, s32(u32, u32, u32));        // (table, word, record)
GUEST_ROUTINE(KindEntryTableAddDirtyBox, 0x820CC798, void(u32, u32));         // (table, box)
GUEST_ROUTINE(MarkBodyRegionDirty, 0x820CD2B8, void(u32));
GUEST_ROUTINE(KindSourceRecordCopyFrom, 0x820CECF0, void(u32, u32));
GUEST_ROUTINE(KindSourceRecordMergeFrom, 0x820CD8B0, void(u32, u32));
GUEST_ROUTINE(TestIndexedEntryFlag, 0x820CEDC0, u32(u32));

// Triangle contact lists and segment probes.
GUEST_ROUTINE(CopyTriangleContact, 0x820C93B8, void(u32, u32));
GUEST_ROUTINE(TriangleContactSetAppendList, 0x820C9450, void(u32, u32, u32));  // (set, to, from)
GUEST_ROUTINE(TriangleContactSetTrimList2, 0x820C94E0, void(u32));
GUEST_ROUTINE(IsVertexFeatureUnique, 0x820C9010, u8(u32, u32, s32, s32));       // (unused, contacts, k, n)
GUEST_ROUTINE(IsEdgeFeatureUnique, 0x820C91A8, u8(u32, u32, s32, s32));
GUEST_ROUTINE(SingleProbeSetFrame, 0x820CF8F0, void(u32, u32));                // (probe, matrix)
GUEST_ROUTINE(MultiProbeSetFrame, 0x820CF990, void(u32, u32));
GUEST_ROUTINE(SegmentProbeCarryOverContacts, 0x820CF848, void(u32));
GUEST_ROUTINE(SweepStage1, 0x820F5C10, void(u32));                             // (sweep record)

// Articulated bodies: part queries and setters, and the other body owners'
// velocity and mass queries.
GUEST_ROUTINE(ArticulatedBodyGetPartInverseMass, 0x820CD640, void(u32, u32, u32, u32));           // (body, index, f32 out, vector out)
GUEST_ROUTINE(ArticulatedBodyGetPartInverseMassAndCentre, 0x820CE6F0, void(u32, u32, u32, u32));  // (body, index, f32 out, vector out)
GUEST_ROUTINE(ArticulatedBodyGetPartVelocity, 0x820CE578, void(u32, u32, u32, u32));              // (body, index, linear, angular)
GUEST_ROUTINE(ArticulatedBodyGetPointVelocity, 0x820CE4A0, void(u32, u32, u32, u32));             // (body, index, point, out)
GUEST_ROUTINE(ArticulatedBodyGetPartPosition, 0x820CE7F0, void(u32, u32, u32));                   // (body, index, out)
GUEST_ROUTINE(ArticulatedBodyGetPartTransform, 0x820CE868, void(u32, u32, u32));                  // (body, index, four rows)
GUEST_ROUTINE(ArticulatedBodySetLinearVelocity, 0x820CE630, void(u32, u32));                      // (body, vector)
GUEST_ROUTINE(ArticulatedBodyClearAccumulators, 0x820CE3F8, void(u32));
GUEST_ROUTINE(RigidBodySetGetPartVelocity, 0x820CB578, void(u32, u32, u32, u32));                 // (set, index, linear, angular)
GUEST_ROUTINE(RigidBodySetGetPointVelocity, 0x820CB508, void(u32, u32, u32, u32));                // (set, index, point, out)
GUEST_ROUTINE(ConstantInverseMass, 0x820CB5A8, void(u32, u32, u32, u32));                         // (owner, index, f32 out, vector out)
GUEST_ROUTINE(IdentityPartTransform, 0x820CB5D0, void(u32, u32, u32));                            // (owner, index, four rows)
GUEST_ROUTINE(ArticulatedBodyGetWorldBounds, 0x820CDC28, void(u32, u32, u32));                    // (body, box, centre)
GUEST_ROUTINE(ArticulatedBodyGetFrameBounds, 0x820CDF90, void(u32, u32, u32));                    // (body, box, frame)
GUEST_ROUTINE(ArticulatedBodyGetAxisExtent, 0x820CE0D0, float(u32));
GUEST_ROUTINE(ArticulatedBodyUpdateRestFactor, 0x820CDE30, void(u32));
GUEST_ROUTINE(ArticulatedBodyApplyGravityAndTestContacts, 0x820CE1F0, void(u32, float, float));  // (body, step, scale)
GUEST_ROUTINE(ArticulatedBodyIntegrateVelocities, 0x820CE950, void(u32, float));                 // (body, step)
GUEST_ROUTINE(ArticulatedBodyBuildJointRows, 0x820CEBA0, void(u32, u32, float));                 // (body, row pool, step)
GUEST_ROUTINE(ArticulatedBodyAnchorWorldJoints, 0x820CEB18, void(u32));
GUEST_ROUTINE(ArticulatedBodySetJointServo, 0x820CDDA0, void(u32, u8, u8));                      // (body, servo, force)
GUEST_ROUTINE(HingeJointDefMeasureAngle, 0x820D0920, void(u32, u32, u32, u32, u32, u32, u8));    // (def, &state, A, B, frame A, frame B, keep)
GUEST_ROUTINE(BallJointDefMeasureAngles, 0x820CFF28, void(u32, u32, u32, u32, u32, u32, u8));    // (def, &state, A, B, frame A, frame B, keep)
GUEST_ROUTINE(SelectLongestClip, 0x820D1118, void(u32));                                         // (clip list owner)
GUEST_ROUTINE(ArticulatedBodyComputeNodeMatrix, 0x820CD958, void(u32, u32, u32));                // (body, out rows, node)
// The joint definition classes.
GUEST_ROUTINE(BallJointDefGetType, 0x820CFE08, u32());
GUEST_ROUTINE(HingeJointDefGetType, 0x820D08B0, u32());
GUEST_ROUTINE(WeldJointDefGetType, 0x820D0E98, u32());
GUEST_ROUTINE(BallJointDefCreate, 0x820CFDA0, u32(u32, u32));    // (creation context, owner)
GUEST_ROUTINE(HingeJointDefCreate, 0x820D0848, u32(u32, u32));
GUEST_ROUTINE(WeldJointDefCreate, 0x820D0E00, u32(u32, u32));
GUEST_ROUTINE(BallJointDefCopyFrom, 0x820CFE78, void(u32, u32));  // (destination, source)
// The effect particles' contact callback, handed to the sweep solver by address.
GUEST_ROUTINE(ReflectOffFirstContact, 0x82101F40, void(u32, u32, u32, s32));

GUEST_ROUTINE(BuildRectMappedMatrix, 0x820ED990, void(u32, u32, u32, u32, u32, u32, u32, u32));
// A portal keeps a zone's handle in its slot for a side: +252 for side 1,
// +248 for side 0 (portal, zone handle, side).
GUEST_ROUTINE(PortalSetRoomHandle, 0x820F9900, void(u32, u32, u32));
// An object told of the zone that holds a view (object, view).
GUEST_ROUTINE(TrackCubeMapForObject, 0x82104B58, void(u32, u32));

// Type getters of world classes: registered by id on every call or written
// by hand () -> descriptor.
GUEST_ROUTINE(ClassF0EC85B0GetType, 0x820E8FE0, u32());
GUEST_ROUTINE(Class766GetType, 0x820EC690, u32());
GUEST_ROUTINE(Class542GetType, 0x820ECF98, u32());
GUEST_ROUTINE(Class30GetType, 0x820ED078, u32());
GUEST_ROUTINE(Class758GetType, 0x820ED628, u32());
GUEST_ROUTINE(Class4240F7C5GetType, 0x820FC658, u32());
GUEST_ROUTINE(Class53GetType, 0x820FEC48, u32());
GUEST_ROUTINE(Class73CEB6A4GetType, 0x820FF9B0, u32());
GUEST_ROUTINE(Class49GetType, 0x82100750, u32());
GUEST_ROUTINE(Class313GetType, 0x82105028, u32());
GUEST_ROUTINE(Class85D09245GetType, 0x82105100, u32());

}  // namespace corvale::guest::world::routine
