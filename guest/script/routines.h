#pragma once

// The routines of the script layer, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::script::routine::Name, ...).

#include "guest/kit/routine.h"

namespace corvale::guest::script {
struct ObjectList;
struct ElementArrayHolder;
}  // namespace corvale::guest::script

namespace corvale::guest::script {
struct FloatParamRecord;
}  // namespace corvale::guest::script

namespace corvale::guest::core {
struct HandleRef;
struct BitStream;
}  // namespace corvale::guest::core

namespace corvale::guest::script::routine {

GUEST_ROUTINE(CopyThreeWords, 0x820B1FD0, void(u32, u32));
GUEST_ROUTINE(SaveMessageHold, 0x821672B0, void(u32));
GUEST_ROUTINE(BitSyncWriteVec2, 0x82167330, void(u32, u32, s32, s32, u8));
GUEST_ROUTINE(BitSyncReadVec2, 0x82167398, void(u32, u32, s32, s32, u8));
GUEST_ROUTINE(BitSyncWriteVec3, 0x82167400, void(u32, u32, s32, s32, u8));
GUEST_ROUTINE(BitSyncReadVec3, 0x82167468, void(u32, u32, s32, s32, u8));
GUEST_ROUTINE(ComputeWrappedAngle, 0x821674D0, float(u32));
GUEST_ROUTINE(BitSyncWriteMatrix3, 0x82167530, void(u32, u32, s32, s32, u8));
GUEST_ROUTINE(BitSyncReadMatrix3, 0x82167590, void(u32, u32, s32, s32, u8));
GUEST_ROUTINE(SetThreeColours, 0x821675F0, void(u32, u32, u32, u32));
GUEST_ROUTINE(Class173GetType, 0x82167738, u32());
GUEST_ROUTINE(ScriptElementGetType, 0x821677A8, u32());
GUEST_ROUTINE(GetChildSeparator, 0x82167818, u32(u32, s32));
GUEST_ROUTINE(DescribeClassText, 0x82167878, u32(u32, u32));
GUEST_ROUTINE(IsScaledTickEqual, 0x821678D0, u32(s32));
GUEST_ROUTINE(CheckSessionRecord, 0x82167940, u32(u32));
GUEST_ROUTINE(BaseClassAGetType, 0x82167998, u32());
GUEST_ROUTINE(SetPairSecond, 0x82167A78, void(u32, float));
GUEST_ROUTINE(Class8065089CGetType, 0x82167AF0, u32());
GUEST_ROUTINE(FamilyF8BaseGetType, 0x82167B60, u32());
GUEST_ROUTINE(FamilyF9BaseGetType, 0x82167BD0, u32());
GUEST_ROUTINE(Class652Create, 0x82167C40, u32(u32, u32));
GUEST_ROUTINE(Class652GetType, 0x82167CA8, u32());
GUEST_ROUTINE(HasKeyPair, 0x82167D18, u32(u32, u32));
GUEST_ROUTINE(IsKeyInPair, 0x82167D70, u32(u32, u32));
GUEST_ROUTINE(SetTimeStep, 0x82167DC8, void(float));
GUEST_ROUTINE(CopyCameraSubRecord, 0x82167E38, void(u32, u32));
GUEST_ROUTINE(MarkSessionFlagWhenIdle, 0x82167FD8, void(u32));
GUEST_ROUTINE(MatchesWorldKey, 0x82168028, u32(u32, u8));
GUEST_ROUTINE(HasAnyKey, 0x821680B8, u32(u32));
GUEST_ROUTINE(ClearOwnedObjects, 0x82168130, void(u32));
GUEST_ROUTINE(FamilyF10BaseGetType, 0x82168200, u32());
GUEST_ROUTINE(GetRefreshedSubobject, 0x82168270, u32(u32));
GUEST_ROUTINE(ResolveSelectedSlotObject, 0x821682C0, u32(u32));
GUEST_ROUTINE(ScriptNodeGetType, 0x82168310, u32());
GUEST_ROUTINE(ScriptNodeBGetType, 0x82168380, u32());
GUEST_ROUTINE(FamilyF6BaseGetType, 0x821683F0, u32());
GUEST_ROUTINE(MultiBaseElementGetType, 0x82168460, u32());
GUEST_ROUTINE(BitSyncWriteVec3Full, 0x82168548, void(u32, u32));
GUEST_ROUTINE(BitSyncReadFloat3, 0x821685B0, void(u32, u32));
GUEST_ROUTINE(FloatRateRecordUpdate, 0x82168618, void(u32, float, s32));
GUEST_ROUTINE(DefineLazyTypedSlot, 0x82168670, u32());
GUEST_ROUTINE(FindRegisteredEntry, 0x82168828, u32(u32, u32));
GUEST_ROUTINE(DeleteAllRegistered, 0x821688A8, void());
GUEST_ROUTINE(DescribeChildOrNull, 0x82168948, void(u32, u32));
GUEST_ROUTINE(ObjectSelectorKindName, 0x821689C8, u32(u32));
GUEST_ROUTINE(TriStateName, 0x82168B00, u32(u32));
GUEST_ROUTINE(ScriptUnaryNodeGetType, 0x82168B48, u32());
GUEST_ROUTINE(DescribeToString, 0x82168BB8, void(u32, u32, u32));
GUEST_ROUTINE(ScriptUnaryNodeBGetType, 0x82168C20, u32());
GUEST_ROUTINE(DescribeOtherInto, 0x82168C90, void(u32, u32));
GUEST_ROUTINE(ResolveElementRef, 0x82168D00, u32(u32, u32));
GUEST_ROUTINE(ResolveRefAsType, 0x82168FF0, u32(u32, u32, u32));
GUEST_ROUTINE(FamilyF13BaseGetType, 0x82169040, u32());
GUEST_ROUTINE(GetLoadHoldSeconds, 0x821690F8, float());
GUEST_ROUTINE(ObjectRefKindName, 0x82169120, u32(u32));
GUEST_ROUTINE(CopyFrameArgumentText, 0x821692D8, void(u32, u32, u32));
GUEST_ROUTINE(ScriptOpGetType, 0x82169338, u32());
GUEST_ROUTINE(DescribeElementTree, 0x821693A8, void(u32, u32));
GUEST_ROUTINE(RunElementInFrame, 0x82169688, float(u32));
GUEST_ROUTINE(ListWorldAndSessionObjects, 0x82169778, void(u32, u32, u32));
GUEST_ROUTINE(ForwardToSaveDirectory, 0x821697D0, u32(u32, u32));
GUEST_ROUTINE(ListGlobalStateObject, 0x821697E8, void(u32, u32, u32));
GUEST_ROUTINE(DestroyGlobalManagers, 0x82169818, u32(u32));
GUEST_ROUTINE(StepSessionManagers, 0x82169910, u32(u32));
GUEST_ROUTINE(CheckAndStepCounter, 0x82169A10, u32(u32));
GUEST_ROUTINE(DeriveSessionLimits, 0x82169CF8, void(u32));
GUEST_ROUTINE(DestroySessionMembers, 0x82169E30, void(u32));
GUEST_ROUTINE(DeleteGameGlobals, 0x8216A1C0, void());
GUEST_ROUTINE(UpdatePlatformFlag, 0x8216A228, void(u32));
GUEST_ROUTINE(RemoveFromSlotRing, 0x8216A278, void(u32, u32, u32));
GUEST_ROUTINE(FindListEntryByKey, 0x8216A458, u32(u32, u32));
GUEST_ROUTINE(AppendPendingEvent, 0x8216A4B8, void(u32, s32, u32, u32));
GUEST_ROUTINE(IsKeyPending, 0x8216A578, u32(u32, u32));
GUEST_ROUTINE(WriteRecordState, 0x8216A5E8, void(u32, u32));
GUEST_ROUTINE(ParticipantByteWriteState, 0x8216A660, void(u32, u32));
GUEST_ROUTINE(ParticipantByteReadState, 0x8216A680, void(u32, u32));
GUEST_ROUTINE(WriteGeneratorState, 0x8216A6D8, void(u32, u32));
GUEST_ROUTINE(RandomSeedSyncReadState, 0x8216A738, void(u32, u32));
GUEST_ROUTINE(RandomSeedSyncWriteState, 0x8216A7A0, void(u32, u32));
GUEST_ROUTINE(ReadGeneratorWord, 0x8216A7E0, u32(u32, u32));
GUEST_ROUTINE(LoadNameInVersion1Chunk, 0x8216A818, u32(u32, u32, u32));
GUEST_ROUTINE(UnregisterFromSaveDirectory, 0x8216A918, void(u32));
// (record, bit stream, registry id, byte +24, byte +25) the stream, the
// registry index of the id (or -1) and the two bytes of an event record.
GUEST_ROUTINE(LookupTypedRegistryIntoRecord, 0x8216A980, void(u32, u32, u32, u8, u8));
GUEST_ROUTINE(BitSyncWriteFlag, 0x8216A9D8, u32(u32, u32, s32));
GUEST_ROUTINE(BitSyncCommitValue, 0x8216AB38, void(u32));
GUEST_ROUTINE(BitSyncReadValue, 0x8216AD30, u32(u32, u32));
GUEST_ROUTINE(LoadSizedEmptyLevel, 0x8216AE38, void(u32, u32));
GUEST_ROUTINE(UnregisterFromSession, 0x8216AE90, void(u32));
GUEST_ROUTINE(SetAttachedNodeEnabledC, 0x8216AF48, void(u32, u8));
GUEST_ROUTINE(IsGlobalStateFlagSetB, 0x8216B110, u32());
GUEST_ROUTINE(IsGlobalStateFlagSet, 0x8216B160, u32());
GUEST_ROUTINE(IsGlobalStateFlagSetC, 0x8216B1A8, u32());
GUEST_ROUTINE(CompactFlaggedObjects, 0x8216B238, void());
GUEST_ROUTINE(DestroyStaticObjectA, 0x8216B2B0, void(u32));
GUEST_ROUTINE(SetViewVectors, 0x8216B330, void(u32, u32));
GUEST_ROUTINE(CallStaticRingSlot10, 0x8216B398, void(u32, u32));
GUEST_ROUTINE(ApplyPendingRelinks, 0x8216B3F0, void(u32));
GUEST_ROUTINE(LoadSizedFlagTrace, 0x8216B518, void(u32, u32));
GUEST_ROUTINE(LoadVersionedRawBlock, 0x8216B560, u32(u32, u32));
GUEST_ROUTINE(SlotFlagTest, 0x8216B768, u32(u32));
GUEST_ROUTINE(AllChildrenLinked, 0x8216B7E0, u32(u32));
GUEST_ROUTINE(AnyAncestorLinked, 0x8216B840, u32(u32));
GUEST_ROUTINE(TryLevelsDescending, 0x8216B898, u32(u32, u32));
GUEST_ROUTINE(CheckObjectOrTrue, 0x8216B938, u32(u32, u32));
GUEST_ROUTINE(HasIdExcept, 0x8216B990, u32(u32, u32, s32));
GUEST_ROUTINE(GetPadIndexOrOwner, 0x8216B9E0, s32(u32, u8));
GUEST_ROUTINE(LinkIntoParentRing, 0x8216BA28, void(u32));
GUEST_ROUTINE(CopyTwoLinkWords, 0x8216BAF0, void(u32, u32));
GUEST_ROUTINE(DeleteInHeapScope, 0x8216BB20, void(u32));
GUEST_ROUTINE(DeleteSelfUnlinkingList, 0x8216BB80, void(u32));
GUEST_ROUTINE(FloatLevelIndex, 0x8216BBD8, s32(float));
GUEST_ROUTINE(CallChildrenSlot20, 0x8216BC50, void(u32));
GUEST_ROUTINE(CallChildrenSlot21, 0x8216BCB0, void(u32));
GUEST_ROUTINE(SetFlagBit1AndNotify, 0x8216BD10, void(u32, u8));
GUEST_ROUTINE(SetFlag8AndNotify, 0x8216BD60, void(u32, u8));
GUEST_ROUTINE(SetFlagBit4AndNotify, 0x8216BDB0, void(u32, u8, u32));
GUEST_ROUTINE(SetFlagBit6IfAllowed, 0x8216BE08, u32(u32, u8));
GUEST_ROUTINE(DeleteAllChildren, 0x8216BE50, void(u32));
GUEST_ROUTINE(MarkSubtree, 0x8216BEA8, void(u32));
GUEST_ROUTINE(MarkLinkedSubtree, 0x8216BF28, void(u32));
GUEST_ROUTINE(RefreshSubtree, 0x8216BFA8, void(u32));
GUEST_ROUTINE(CullChild, 0x8216C030, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(CullChildren, 0x8216C0E0, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(DestroyCameraStackBody, 0x8216C288, void(u32));
GUEST_ROUTINE(SetViewLayout, 0x8216C320, void(u32));
GUEST_ROUTINE(CollectActiveCameraRecords, 0x8216C640, u32(u32));
GUEST_ROUTINE(IsAnyCameraStackBusy, 0x8216C6C0, u32());
GUEST_ROUTINE(ForgetHeapPointers, 0x8216C770, void(u32, u32));
GUEST_ROUTINE(Class184GetType, 0x8216C7E0, u32());
GUEST_ROUTINE(Class571GetType, 0x8216C850, u32());
GUEST_ROUTINE(GetMinimumWaitTime, 0x8216C8C0, float());
GUEST_ROUTINE(SetVectorAndNotify, 0x8216CD90, void(u32, u32));
// (element, a, b) -> the slot object's byte answer, 0 without a slot object.
GUEST_ROUTINE(CallSlotObjectSlot20, 0x8216CF70, u32(u32, u32, u32));
GUEST_ROUTINE(Class1363F5B0DynamicCast, 0x8216FC58, u32(u32));
GUEST_ROUTINE(ElementGetNext, 0x8216C8D8, u32(u32));
GUEST_ROUTINE(ElementSetNext, 0x8216C8E8, void(u32, u32));
GUEST_ROUTINE(ScriptOpLoadSizedBase, 0x8216C930, void(u32, u32));
GUEST_ROUTINE(ScriptOpLoadBase, 0x8216C9A0, u32(u32, u32, u32));
GUEST_ROUTINE(DescribeElementMarked, 0x8216CA50, void(u32, u32));
GUEST_ROUTINE(SetFrameStopBit1, 0x8216CAB0, float(u32));
GUEST_ROUTINE(Class591GetType, 0x8216CB08, u32());
GUEST_ROUTINE(IsListedKind, 0x8216CB78, u32(u32));
GUEST_ROUTINE(SetFrameStopBit2, 0x8216CC68, float(u32));
GUEST_ROUTINE(FamilyF7BaseGetType, 0x8216CCB0, u32());
GUEST_ROUTINE(Class343GetType, 0x8216CD20, u32());
GUEST_ROUTINE(FamilyF5BaseGetType, 0x8216CDF0, u32());
GUEST_ROUTINE(DescribeWithSuffix, 0x8216CF00, void(u32, u32));
GUEST_ROUTINE(LinkIntoObjectRing, 0x8216CFD8, void(u32));
GUEST_ROUTINE(SetModeDurationA, 0x8216D020, void(u32, s32, u8));
GUEST_ROUTINE(SetModeDurationB, 0x8216D128, void(u32, s32, u8));
GUEST_ROUTINE(FindAttachmentMatrix, 0x8216D228, u32(u32, u32, u8, u32));
GUEST_ROUTINE(GetOffsetFromObjectOrigin, 0x8216D380, void(u32, u32, u32, u32));
GUEST_ROUTINE(PropagateInheritedFlags, 0x8216D3E0, void(u32));
GUEST_ROUTINE(RemoveSlotEntry, 0x8216D4A0, void(u32, s32));
GUEST_ROUTINE(ReplaceBoundInstance, 0x8216D548, void(u32, u32, u32, u32));
GUEST_ROUTINE(UpdateSlotBinding, 0x8216D628, void(u32, u32));
GUEST_ROUTINE(IsObjectActive, 0x8216D6A8, u32(u32));
GUEST_ROUTINE(ClearMarkedRingFlags, 0x8216D728, void());
GUEST_ROUTINE(ForwardPairedHandles, 0x8216D778, u32(u32, u32));
GUEST_ROUTINE(ReplaceBoundInstanceB, 0x8216D798, void(u32, u32, u32, u32));
GUEST_ROUTINE(LoadEmptySizedChunk, 0x8216D878, u32(u32, u32));
GUEST_ROUTINE(FindRegistryRecord, 0x8216D8A8, u32(u32));
GUEST_ROUTINE(FindPlayerSlotByCameraStack, 0x8216D908, u32(u32));
GUEST_ROUTINE(FindStartingPad, 0x8216D960, s32());
GUEST_ROUTINE(ClaimPadForPlayerSlot, 0x8216D9E8, s32());
GUEST_ROUTINE(ResetPlayerSlots, 0x8216DA88, void(u8));
GUEST_ROUTINE(FindFreePlayerSlot, 0x8216DB00, s32());
GUEST_ROUTINE(FillRegistryRecord, 0x8216DB60, u32(u32, u32, u32, float));
GUEST_ROUTINE(DestroyLinkedNodeBody, 0x8216DBE0, void(u32));
GUEST_ROUTINE(ReleaseSlotBinding, 0x8216DC60, void(u32));
// (element, a, b, c) -> the slot object's byte answer, 0 without one.
GUEST_ROUTINE(ForwardToSlotObject, 0x8216DCD0, u32(u32, u32, u32, u32));
GUEST_ROUTINE(SyncSlotObjectState, 0x8216DD20, void(u32, u32));
GUEST_ROUTINE(EnsureBoundInstance, 0x8216DF90, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(FloatRateRecordBUpdate, 0x8216E0A0, void(u32, u32, s32, float));
GUEST_ROUTINE(RampRecordUpdate, 0x8216E110, void(u32, u32));
GUEST_ROUTINE(RampRecordSync, 0x8216E1E8, void(u32, u32));
GUEST_ROUTINE(EvaluateGameStateQuery, 0x8216E328, float(u32));
GUEST_ROUTINE(GetPadInputValue, 0x8216E468, float(s32, u32, s32));
GUEST_ROUTINE(SumPadInputValue, 0x8216E6A8, float(u32, s32));
GUEST_ROUTINE(GetObjectPad, 0x8216E718, s32(u32));
GUEST_ROUTINE(ModeEqualsQuery, 0x8216E780, float(u32));
GUEST_ROUTINE(FrameValueRefEvaluate, 0x8216E968, float(u32));
GUEST_ROUTINE(FrameValueRefAssign, 0x8216EA18, void(u32, float));
GUEST_ROUTINE(FrameValueRefDescribe, 0x8216EAC8, void(u32, u32));
GUEST_ROUTINE(ZeroQueryAsFloat, 0x8216EB58, float(u32));
GUEST_ROUTINE(FrameValueRefTraceValue, 0x8216EBD8, void(u32, float));
GUEST_ROUTINE(SecondaryInputQueryEvaluate, 0x8216EC50, float(u32));
GUEST_ROUTINE(ZeroQuerySetFlag, 0x8216F190, void(u32, float));
GUEST_ROUTINE(QueryObjectMatches, 0x8216F248, float(u32));
GUEST_ROUTINE(FlagTextElementDescribe, 0x8216F450, void(u32, u32));
GUEST_ROUTINE(AuxInputQueryEvaluate, 0x8216F4C0, float(u32));
GUEST_ROUTINE(FloatConstantEvaluate, 0x8216F658, float(u32));
GUEST_ROUTINE(FloatConstantDescribe, 0x8216F660, void(u32, u32));
GUEST_ROUTINE(GlobalDurationEvaluate, 0x8216F6B0, float(u32));
GUEST_ROUTINE(GlobalDurationAssign, 0x8216F6F0, void(u32, float));
GUEST_ROUTINE(PlatformStateQuery, 0x8216F768, float(u32));
GUEST_ROUTINE(Class649DestroyBody, 0x8216F7F8, void(u32));
GUEST_ROUTINE(StateBitQuery, 0x8216F840, float(u32, u32));
GUEST_ROUTINE(NotifyDiscErrorForMainUser, 0x8216F8F0, void(u32, u32, u32));
GUEST_ROUTINE(ReadProfileSettingInt, 0x8216F928, s32(u32, u32));
GUEST_ROUTINE(MakeObjectHandle, 0x8216FA90, void(u32, u32, u8));
GUEST_ROUTINE(DescribeValueRef, 0x8216FAE8, void(u32, u32));
GUEST_ROUTINE(NewPointerArray, 0x8216FB40, u32(u32, s32));
GUEST_ROUTINE(BaseClassADynamicCast, 0x8216FBB8, u32(u32));
GUEST_ROUTINE(Class90DynamicCast, 0x8216FC08, u32(u32));
GUEST_ROUTINE(Class45DynamicCast, 0x8216FCA8, u32(u32));
GUEST_ROUTINE(WriteFloatArray, 0x8216FCF8, void(u32, u32));
GUEST_ROUTINE(TraceTwoValues, 0x8216FD88, void(u32, u32));
GUEST_ROUTINE(WriteU16Array, 0x8216FE08, void(u32, u32));
GUEST_ROUTINE(NewPairArray, 0x8216FEA0, u32(u32, s32));
GUEST_ROUTINE(RotateWordRange, 0x8216FF18, void(u32, s32, s32, s32));
GUEST_ROUTINE(InverseLerpClamped, 0x82170028, float(float, float, float));
GUEST_ROUTINE(SmallestNonNegativeRoot, 0x82170090, u8(float, float, float, u32));
GUEST_ROUTINE(DirectionToAngles, 0x82170128, void(u32, u32, u32));
GUEST_ROUTINE(MatrixRowsNeedNormalising, 0x82170198, u8(u32, float));
GUEST_ROUTINE(BuildScaledRotationMatrix, 0x82170258, void(u32, u32, u32, u32));
GUEST_ROUTINE(SetChannelEnabled, 0x821702E0, void(u32, u32, u8, u32));
GUEST_ROUTINE(SetChannelValue, 0x82170340, void(u32, s32, float));
GUEST_ROUTINE(SetChannelTarget, 0x821703A0, void(u32, u32, float));
GUEST_ROUTINE(CopyHandleName, 0x821703F8, void(u32, u32));
GUEST_ROUTINE(FloatParamRecordInit, 0x82170438, void(Ptr<::corvale::guest::script::FloatParamRecord>, float, float, float, float, u32, u32));
GUEST_ROUTINE(EvaluateElementInFrame, 0x821704C8, u32(u32, u32, u32));
GUEST_ROUTINE(EvaluateFloatElement, 0x82170560, float(u32, u32, u32));
GUEST_ROUTINE(CopyTwoBlockRecord, 0x82170648, u32(u32, u32));
GUEST_ROUTINE(Class132GetType, 0x82170810, u32());
GUEST_ROUTINE(GetBoundsExtent, 0x82170880, void(u32, u32));
GUEST_ROUTINE(InitBoundsRecord, 0x821708D0, void(u32));
GUEST_ROUTINE(GetBoxExtent, 0x82170960, void(u32, u32));
GUEST_ROUTINE(ResolveTwoLevelHandle, 0x82170AA8, u32(u32, s32, s32));
GUEST_ROUTINE(KeyedObjectConstruct, 0x82170BC0, u32(u32, u32));
GUEST_ROUTINE(AnyChildMatches, 0x82170C28, u32(u32, u32));
GUEST_ROUTINE(GetNestedListEntry, 0x82170D00, u32(u32, s32, s32));
GUEST_ROUTINE(KeyedPairRecordWrite, 0x82170D90, void(u32, u32));
GUEST_ROUTINE(ReadRefCounterRecord, 0x82170E00, void(u32, u32));
GUEST_ROUTINE(InitFloatSubRecord, 0x82170E80, void(u32));
GUEST_ROUTINE(BeginRateTransition, 0x82171068, void(u32, u32, s32));
GUEST_ROUTINE(FloatRecordWithSubAssign, 0x821710C8, void(u32, u32));
GUEST_ROUTINE(ClearRecordWords, 0x821711C0, void(u32));
GUEST_ROUTINE(FindWordIndexAt84, 0x82171210, s32(u32, u32));  // SaveElementIndexOf
GUEST_ROUTINE(GetSnapshotCapacity, 0x82171268, u32(u32));
GUEST_ROUTINE(AttachWorldPrimaryObject, 0x821712B8, u32(u32, u32, u32));
GUEST_ROUTINE(ConstructThreadedService, 0x82171318, u32(u32));
GUEST_ROUTINE(ResetRequests, 0x82171418, void(u32));
GUEST_ROUTINE(PostPairRequest, 0x821714C0, void(u32, u32, u32));
GUEST_ROUTINE(PostBlockRequest, 0x82171510, void(u32, u32, u32));
GUEST_ROUTINE(RequestPair, 0x82171578, void(u32, u32));
GUEST_ROUTINE(RequestRecords, 0x821715D8, void(u32, u32, u32));
GUEST_ROUTINE(ConstructSaveManager, 0x82171658, u32(u32));
GUEST_ROUTINE(SaveManagerInstance, 0x82171778, u32());
GUEST_ROUTINE(ClearTableRecord, 0x82171938, void(u32));
GUEST_ROUTINE(ComposeCameraAngles, 0x821719C8, void(u32));
GUEST_RAW_ROUTINE(GetAttachmentFrame, 0x82171A70);
GUEST_ROUTINE(StepFloatFollower, 0x82171B28, void(u32, float, float));
GUEST_ROUTINE(PlacementRecordWrite, 0x82171BF0, void(u32, u32));
GUEST_ROUTINE(PlacementRecordRead, 0x82171C60, void(u32, u32));
GUEST_ROUTINE(UpdateSpeedTracker, 0x82171CD0, void(u32, u32, s32));
GUEST_ROUTINE(StepVectorSeeker, 0x82171D60, void(u32, float, float));
GUEST_ROUTINE(WriteThreeVectorRecord, 0x82171F00, void(u32, u32));
GUEST_ROUTINE(RowsRecordRead, 0x82171F88, void(u32, u32));
GUEST_ROUTINE(StepAngleFollower, 0x82172020, void(u32, float, float));
GUEST_ROUTINE(GetMarkerPosition, 0x82172190, void(u32, u32));
GUEST_ROUTINE(ComputeFloatRecordA, 0x82172218, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(InitFloatRecordWithSub, 0x82172358, void(u32));
GUEST_ROUTINE(ComputeViewCornerRadius, 0x82172450, float(u32, float));
GUEST_ROUTINE(LerpAnglesUnwrapped, 0x821724F8, void(u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(SetProjectionMode, 0x821726D0, void(u32, u8));
GUEST_ROUTINE(IsAutoCameraAllowed, 0x82172770, u32(u32));
GUEST_ROUTINE(StepGeneralBlends, 0x821727F0, void(u32, s32));
GUEST_ROUTINE(ApplyCameraShake, 0x82172860, void(u32, u32));
GUEST_ROUTINE(UpdateCameraProjection, 0x821729A8, void(u32, s32));
GUEST_ROUTINE(ResetFloatRecordWithVectors, 0x82172A60, void(u32, u32, u32, u32));
GUEST_ROUTINE(CollapseCameraStack, 0x82172B18, void(u32));
GUEST_ROUTINE(ApplyAtmosphereSettings, 0x82172B98, void(u32, u32));
GUEST_ROUTINE(StepCameraBlends, 0x82172ED8, void(u32, s32));
GUEST_ROUTINE(Vec2QuadRecordWrite, 0x82173288, void(u32, u32));
GUEST_ROUTINE(ReadBaseShortsRecord, 0x821732F0, void(u32, u32));
GUEST_ROUTINE(InitMatrixParamRecord, 0x82173360, void(u32));
// (a, b, c, d) -> the text block draw's answer, drawn from a local text
// draw state with (state, b, c, a, d).
GUEST_ROUTINE(DrawWithLocalContext, 0x82173440, u32(u32, u32, u32, u32));
GUEST_ROUTINE(PlaceArenaWord, 0x821734A8, u32(u32));
GUEST_ROUTINE(PairedKeyObjectConstruct, 0x821734D8, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(EmplaceTagObject, 0x82173548, u32(u32));
GUEST_ROUTINE(DetachFromCineManagers, 0x82173578, void(u32));
GUEST_ROUTINE(RunSessionObjectHook, 0x821735C0, void(u32));
GUEST_ROUTINE(ChunkWrapperLoadSized, 0x82173868, void(u32, u32));
GUEST_ROUTINE(ChunkWrapperLoad, 0x821738C8, u32(u32, u32));
GUEST_ROUTINE(ApplySelectorStep, 0x82173C20, u32(u32, u32, u32));
GUEST_ROUTINE(ObjectSelectorDescribe, 0x82173C78, void(u32, u32));
GUEST_ROUTINE(ObjectRefParamDescribe, 0x82173D28, void(u32, u32));
GUEST_ROUTINE(ElementArrayHolderConstruct, 0x82173DC0, u32(Ptr<::corvale::guest::script::ElementArrayHolder>, u32));
GUEST_ROUTINE(ElementArrayHolderDestroy, 0x82173E40, u32(u32));
GUEST_ROUTINE(ElementArrayHolderAssign, 0x82173E90, u32(u32, u32));
GUEST_ROUTINE(RunChildElement, 0x82173FB0, u32(u32, u32, u32));
GUEST_ROUTINE(DescribeWithPrefix, 0x82174018, void(u32, u32, u8));
GUEST_ROUTINE(OwnedPtrHolderDeletingDestructor, 0x821740A8, u32(u32, u32));
GUEST_ROUTINE(CopyListName, 0x821741E0, void(u32, s32, u32, s32));
GUEST_ROUTINE(CompareListNames, 0x82174308, s32(u32, s32, s32));
GUEST_ROUTINE(IsHandleTargetAlive, 0x821744C0, u32(u32));
GUEST_ROUTINE(InitSegmentRecord, 0x82174540, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ResolveSelector, 0x821745F8, u32(u32));
GUEST_ROUTINE(DescribeElementRef, 0x821748F0, void(u32, u32));
GUEST_ROUTINE(ReadRefTransformRecord, 0x82174A90, void(u32, u32));
GUEST_ROUTINE(LoadVersionedObjectList, 0x82174F40, void(Ptr<::corvale::guest::script::ObjectList>, u32));
GUEST_ROUTINE(Class357GetType, 0x82175080, u32());
GUEST_ROUTINE(FindTableIndexByKey, 0x821752C0, s32(u32, u32));
GUEST_ROUTINE(ReleaseHeapReferences, 0x82175368, void(u32, u32, u32));
GUEST_ROUTINE(SetSessionIdentity, 0x821753B8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(ResetSessionIdentity, 0x82175470, void(u32, u32, u32, u32, u32));
// The float constant node's creator (heap, key): value C0.
GUEST_ROUTINE(Class114Create, 0x821749A8, u32(u32, u32));
GUEST_ROUTINE(FindKeyTableOwnerForObject, 0x82175500, u32(u32));
GUEST_ROUTINE(GetKeyTableOwner, 0x821755C0, u32(s32, u32));
GUEST_ROUTINE(GetKeyTableItem, 0x82175618, u32(s32, s32, s32, u32));
GUEST_ROUTINE(RunSecondaryElement, 0x821756E0, void(u32));
GUEST_ROUTINE(RunSessionHookB, 0x82175780, void(u32));
GUEST_ROUTINE(RunStorageElement, 0x82175820, void(u32));
GUEST_ROUTINE(ConstructSessionLimits, 0x821758C0, u32(u32, u32));
GUEST_ROUTINE(DestroyMemoryConfig, 0x82175A50, u32(u32, u32));
GUEST_ROUTINE(ReapplyMemoryConfig, 0x82175AA0, void(u32));
GUEST_ROUTINE(ConstructGameServices, 0x82175AD0, u32(u32, u32));
GUEST_ROUTINE(CreateGameServices, 0x82175DB8, u32());
GUEST_ROUTINE(MarkBufferPending, 0x82175E48, void(u32, s32));
GUEST_ROUTINE(MarkLoadedBufferPending, 0x82175EF8, void(u32, s32));
GUEST_ROUTINE(GetSpaceNeeded, 0x82175F98, u32(u32));
GUEST_ROUTINE(ProbeSaveContentByName, 0x82175FF8, u32(u32, u32));
GUEST_ROUTINE(CheckSlotSpace, 0x82176080, s32(u32, u32));
GUEST_ROUTINE(WriteSlot, 0x821760F8, void(u32));
GUEST_ROUTINE(RequestSlotRead, 0x821761E8, void(u32, s32, s32));
GUEST_ROUTINE(ReadSlot, 0x82176380, void(u32));
GUEST_ROUTINE(RequestNewestSaveScan, 0x82176430, void(u32));
GUEST_ROUTINE(ScanSlots, 0x82176510, void(u32));
GUEST_ROUTINE(CountUsedSaveRecords, 0x82176748, u32(u32));
GUEST_ROUTINE(RequestWordWrite, 0x821767E0, void(u32));
GUEST_ROUTINE(AddListener, 0x82176890, void(u32, s32, u32));
GUEST_ROUTINE(RequestEnumerate, 0x821769E0, void(u32));
GUEST_ROUTINE(EnumerateContents, 0x82176A40, void(u32));
GUEST_ROUTINE(ApplyLoadedNameRecords, 0x82176D18, void(u32));
GUEST_ROUTINE(RequestSaveDelete, 0x82176DC0, void(u32, s32, u8));
GUEST_ROUTINE(DeleteContent, 0x82176E88, void(u32));
GUEST_ROUTINE(FindContentEntry, 0x82176ED8, s32(u32, u32));
GUEST_ROUTINE(GetNameRecordFlag, 0x82176F60, u8(u32, u32));
GUEST_ROUTINE(GetContentValue, 0x82176FA8, float(u32, u32, s32));
GUEST_ROUTINE(GetNameRecordValue, 0x82177020, void(u32, u32, u32));
GUEST_ROUTINE(RequestIdleStep, 0x82177088, void());
GUEST_ROUTINE(Class121GetType, 0x82177228, u32());
GUEST_ROUTINE(ArenaPlaceObject, 0x821772A0, u32(u32));
GUEST_ROUTINE(SyncTimeStepAndChildFloats, 0x821772D8, void(u32, u32));
GUEST_ROUTINE(FloatChoiceEvaluate, 0x821777B0, float(u32, u32));
GUEST_ROUTINE(EvaluateConditionB, 0x82177850, u32(u32, u32));
GUEST_ROUTINE(EvaluateConditionA, 0x82177908, u32(u32, u32));
GUEST_ROUTINE(SumAcceptedValues, 0x821779C0, float(u32, u32));
GUEST_ROUTINE(ValueFilterAccepts, 0x82177AA8, u32(u32, u32));
GUEST_ROUTINE(SumGraphValues, 0x82177B50, float(u32, u32, u32));
GUEST_ROUTINE(DescribeValueAsName, 0x82177D98, void(u32, u32, u32));
GUEST_ROUTINE(AnyNestedEntryMatches, 0x82179478, u32(u32, u32));
GUEST_ROUTINE(CopyEntryKeys, 0x821794F8, void(u32, u32));
GUEST_ROUTINE(FillKeysBySlot, 0x82179548, void(u32, u32));
GUEST_ROUTINE(GetIndexedSpan, 0x82179620, s32(u32, s32));
GUEST_ROUTINE(ResetIndexTable, 0x821796B8, void(u32));
GUEST_ROUTINE(RunQueuedEventScripts, 0x82179708, void(u32));
GUEST_ROUTINE(FloatParamRecordAssign, 0x821799C0, void(u32, u32));
GUEST_ROUTINE(MakeMessage8210, 0x82179A78, u32(u32));
GUEST_ROUTINE(EvaluateFloatSource, 0x82179B68, u32(u32, u32, u32, u32));
// (element) -> the text that the element's embedded text reference names.
GUEST_ROUTINE(GetTargetPointerOrDefault, 0x8219C608, u32(u32));
// (target, 8-byte output): the target's handle pair at +312 when its handle
// resolves, else zeros. (target, element or 0, key or -1) -> the target's
// query driven by an element.
GUEST_ROUTINE(GetTargetHandlePair, 0x8219C6E8, void(u32, u32));
GUEST_ROUTINE(QueryTargetByElement, 0x821D54E0, u32(u32, u32, s32));  // TextRefHolder::SetFromElement
GUEST_ROUTINE(MakeMessage821C, 0x82179C78, u32(u32));
GUEST_ROUTINE(MakeMessage8228, 0x82179CF8, u32(u32));
GUEST_ROUTINE(MakeMessage8234, 0x82179D70, u32(u32));
GUEST_ROUTINE(MakeMessage8240, 0x82179E50, u32(u32));
GUEST_ROUTINE(MakeMessage824C, 0x82179E88, u32(u32));
GUEST_ROUTINE(MakeMessage8258, 0x82179EC0, u32(u32));
GUEST_ROUTINE(MakeMessage8264, 0x82179F00, u32(u32));
GUEST_ROUTINE(MakeMessage8270, 0x82179F40, u32(u32));
GUEST_ROUTINE(MakeMessage827C, 0x8217A020, u32(u32));
GUEST_ROUTINE(WriteMessageWord4, 0x8217A058, void(u32, u32));
GUEST_ROUTINE(WriteMessageBit4, 0x8217A060, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(ReadMessageBit4, 0x8217A0F8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(WriteMessagePairs40, 0x8217A1C0, void(u32, u32));
GUEST_ROUTINE(WriteMessageMixed40, 0x8217A228, void(u32, u32));
GUEST_ROUTINE(InitKeyPairMessageFromList, 0x8217A2A0, u32(u32, s32, s32, u32));
GUEST_ROUTINE(InitKeyPairMessage, 0x8217A340, u32(u32, u32, u32));
GUEST_ROUTINE(WriteKeyPairMessage, 0x8217A390, void(u32, u32));
GUEST_ROUTINE(WriteMessageKeyBitA, 0x8217A3D8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(MakeMessage8288, 0x8217A478, u32(u32));
GUEST_ROUTINE(MakeMessage8294, 0x8217A4B8, u32(u32));
GUEST_ROUTINE(WriteSlotMessageBit, 0x8217A4F0, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(WriteSlotMessageRandomBit, 0x8217A5C0, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(MakeMessage82A0, 0x8217A698, u32(u32));
GUEST_ROUTINE(WriteMessageKeyBitB, 0x8217A6E0, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(MakeMessage82AC, 0x8217A788, u32(u32));
GUEST_ROUTINE(MakeMessage82B8, 0x8217A7C8, u32(u32));
GUEST_ROUTINE(ReleaseRegistryIfActive, 0x8217A7F8, void());
GUEST_ROUTINE(LookupRegisteredAndCall, 0x8217A898, void(u32, u32, u32, u32));
GUEST_ROUTINE(PackMessageForEntries, 0x8217A8F8, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(PackMessageForGlobalEntry, 0x8217A960, void(u32, u32, u32));
GUEST_ROUTINE(ChangeEntryFlags, 0x8217A9B0, void(u32, u32));
GUEST_ROUTINE(CallRegistryIfSet, 0x8217AA78, void(u32));
GUEST_ROUTINE(CountActiveEntries, 0x8217AAC0, s32());
// (registry id, object) the registry entry's event script; the callback of a
// new registry entry.
GUEST_ROUTINE(RunEntryEventScript, 0x8217AB90, void(u32, u32));
GUEST_ROUTINE(IsLocalEntryState1Or3, 0x8217ACD8, u32());
GUEST_ROUTINE(IsLocalEntryState2, 0x8217AD48, u32());
GUEST_ROUTINE(IsLocalEntryFlagged, 0x8217ADA0, u32());
GUEST_ROUTINE(CheckStateGate, 0x8217ADF8, u32());
GUEST_ROUTINE(ReseedAndBroadcast, 0x8217AE58, void());
GUEST_ROUTINE(LoadSizedViaVirtual, 0x8217B1A0, void(u32, u32));
GUEST_ROUTINE(LoadVersion2Object, 0x8217B1F8, u32(u32, u32, u32));
GUEST_ROUTINE(WriteFloatTable, 0x8217B288, void(u32, u32));
GUEST_ROUTINE(ReadFloatTable, 0x8217B350, void(u32, u32));
GUEST_ROUTINE(WriteTextTable, 0x8217B448, void(u32, u32));
GUEST_ROUTINE(ReadTextTable, 0x8217B510, void(u32, u32));
GUEST_ROUTINE(QueueSaveRequest, 0x8217B618, void(u32, s32));
GUEST_ROUTINE(ReadRequestedContent, 0x8217B738, void(u32));
GUEST_ROUTINE(GetCurrentSlotEntry, 0x8217B790, u32(u32));
GUEST_ROUTINE(Class495Attach, 0x8217B8E8, void(u32));
GUEST_ROUTINE(Class495MakeEntryId, 0x8217B938, u32(u32, s32));
GUEST_ROUTINE(Class437Attach, 0x8217BDE8, void(u32));
GUEST_ROUTINE(Class437MakeEntryId, 0x8217BE38, u32(u32, s32));
GUEST_ROUTINE(SetTimedElementRunning, 0x8217D320, void(u32, u32, u32));
GUEST_ROUTINE(StopTimedElementsInHeap, 0x8217D4D0, void(u32));
GUEST_ROUTINE(TickTimedElement, 0x8217D548, void(u32, s32));
GUEST_ROUTINE(DeleteElementManager, 0x8217D6E0, u32(u32, u32));
GUEST_ROUTINE(DrainPendingChain, 0x8217D720, void());
GUEST_ROUTINE(ReleaseElementsBoundToHeap, 0x8217D790, void(u32, u32));
GUEST_ROUTINE(ReleaseHeapElements, 0x8217D830, void(u32));
GUEST_ROUTINE(ReleaseElementManagerHeap, 0x8217D878, void(u32, u32, u32));
GUEST_ROUTINE(FindHandleInList, 0x8217D948, u32(u32, u32));
GUEST_ROUTINE(UpdateElementManager, 0x8217D9B0, void(u32));
GUEST_ROUTINE(StartFade, 0x8217DA90, void(u32, u32, u32, u32, u32, u32, s32, u32));  // + stacked handle, f1, f2
GUEST_ROUTINE(TickFade, 0x8217DB40, u32(u32, s32));
GUEST_ROUTINE(ConstructTimedElement, 0x821A6418, u32(u32, u32));
GUEST_ROUTINE(TimedElementVisitMembers, 0x821A6510, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(DestroyTimedElementBody, 0x821A6700, void(u32));
GUEST_ROUTINE(TimedElementLoadSized, 0x8217D0F8, void(u32, u32));
GUEST_ROUTINE(TimedElementLoad, 0x8217D1C8, u32(u32, u32, u32));
GUEST_ROUTINE(RenderWaitFrame, 0x8217F418, void(u32));
GUEST_ROUTINE(ClearPendingChain, 0x8217E520, void(u32));
GUEST_ROUTINE(AllocatePendingRecord, 0x8217E5C8, u32());
GUEST_ROUTINE(AddPendingRecord, 0x8217E668, void(u32, u32, u32, u32, s32));
GUEST_ROUTINE(RemoveMatchingPendingRecords, 0x8217E7B8, void(u32, u32, u32, u32, s32));
GUEST_ROUTINE(StepPendingRecord, 0x821A7198, u32(u32, s32));
GUEST_ROUTINE(RunPendingPass, 0x821A73A0, void(u32, s32));
GUEST_ROUTINE(QueueAndRunPending, 0x821A7880, void(u32, u32, u32, u32, s32));
GUEST_ROUTINE(ConstructScreenSize, 0x821A7B40, u32(u32, u32));
GUEST_ROUTINE(DestroyScreenSizeBody, 0x821A7BD8, void(u32));
GUEST_ROUTINE(ScreenSizeVisitMembers, 0x821A7C28, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ScreenSizeCopyFrom, 0x821A7CC8, u32(u32, u32));
GUEST_ROUTINE(DeleteScreenSize, 0x821A7D38, u32(u32, u32));
GUEST_ROUTINE(ConstructElementViewNode, 0x821A7AF0, u32(u32, u32));
GUEST_ROUTINE(ResetElementViewNode, 0x8217F4E8, void(u32));
GUEST_ROUTINE(UpdateElementViewNode, 0x8217F5F8, void(u32));
GUEST_ROUTINE(DrawElementViewNodeOncePerPass, 0x8217F630, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(HostElementDrawTree, 0x8217F1B0, void(u32, u32, u32, u32, float));
GUEST_ROUTINE(HostElementTakeLayoutSlot, 0x8217EDC8, float(u32, u8));
GUEST_ROUTINE(HostElementRefreshRootIfChanged, 0x821809A0, void(u32));
GUEST_ROUTINE(EmptyVirtualMethod, 0x821809BC, void(u32));
GUEST_ROUTINE(HostElementReleaseHeap, 0x8217EAE8, void(u32, u32, u32));
GUEST_ROUTINE(DrawWaitFrameHost, 0x8217F2D0, void(u32, u32));
GUEST_ROUTINE(HostElementPropagateUpdate, 0x821A79C8, void(u32));
GUEST_ROUTINE(HostElementWriteTree, 0x821A7A60, void(u32, u32));
GUEST_ROUTINE(WriteAttachedElements, 0x821A6BF8, void(u32, u32));
GUEST_ROUTINE(ReadAttachedElements, 0x821A6CA8, void(u32, u32));
GUEST_ROUTINE(HasKeyPairEntryAt20, 0x8217FD88, u32(u32, u32));
GUEST_ROUTINE(KeyedSourceGroupDispatch, 0x821A8DD0, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(KeyedSourceSetDispatchGroups, 0x821A90E0, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(KeyedSourceSetDispatchEntries, 0x821A9210, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(KeyedSourceHostDispatchGroups, 0x821A95E8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(KeyedSourceHostDispatchEntries, 0x82180198, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(InitContextWithParams, 0x8217BE88, u32(u32));
GUEST_ROUTINE(CollectObjectCineManagers, 0x8217BC08, void(u32, u32, u32));
GUEST_ROUTINE(SwitchSlotRefreshTarget, 0x821804F0, void(u32));
GUEST_ROUTINE(SwitchSlotApplyPending, 0x821A97C0, void(u32, u32, u32));
GUEST_ROUTINE(HasKeyPairEntryAt64, 0x8217FE80, u32(u32, u32));
GUEST_ROUTINE(KeyedSourceHostConstruct, 0x8217FF08, u32(u32, u32));
GUEST_ROUTINE(FindMemberBySlotKey, 0x8217FFD8, u32(u32, u32, s32));
GUEST_ROUTINE(HasMemberBySlotKey, 0x82180068, u32(u32, u32, s32));
GUEST_ROUTINE(HasKeyPairEntryAt112, 0x82180110, u32(u32, u32));
GUEST_ROUTINE(IndexOfKeyedObject, 0x821805F0, s32(u32, u32));
GUEST_ROUTINE(IndexOfKeyA, 0x82180648, s32(u32, u32));
GUEST_ROUTINE(IndexOfKeyB, 0x821806A0, s32(u32, u32));
GUEST_ROUTINE(HasEntryWithKeyPair, 0x821806F8, u32(u32, u32));
GUEST_ROUTINE(IdTableFindObject, 0x82180778, u32(u32, u32));
GUEST_ROUTINE(IdTableContainsObject, 0x82180800, u32(u32, u32));
GUEST_ROUTINE(InitializeFromTemplate, 0x821808D8, void(u32, u32, u32));
GUEST_ROUTINE(IdTableRemoveObject, 0x82180888, void(u32, u32));
GUEST_ROUTINE(IdTableRemove, 0x82180950, void(u32, u32));
GUEST_ROUTINE(IdTableFind, 0x82180C38, u32(u32, u32));
GUEST_ROUTINE(ResetGlobalCamera, 0x82182510, void(u32));
GUEST_ROUTINE(DeleteCameraStack, 0x821824C0, u32(u32, u32));
GUEST_ROUTINE(FindCameraStackForObject, 0x821825D8, u32(u32));
// (element, flag) -> the camera stack record that serves the element, or 0;
// the flag does not change the answer.
GUEST_ROUTINE(CameraStackFindRecordForElement, 0x8219CDE8, u32(u32, u32));
// (record): a camera stack record back to its initial state.
GUEST_ROUTINE(CameraStackRecordReset, 0x8219C220, void(u32));
// (this, other): a camera stack's copy body.
GUEST_ROUTINE(Class238Assign, 0x821C6C60, u32(u32, u32));
// (view record, device, camera view, transform, transform, transform's row 3,
// f1 scale): hands a view and its transform to the view record.
GUEST_ROUTINE(ApplyViewRecord, 0x821D2D70, void(u32, u32, u32, u32, float));  // Class237::Render
GUEST_ROUTINE(RefreshPadFloatPairs, 0x821D2E28, void(u32, u32));
// (device): the view lifted to the highest active camera stack's height.
GUEST_ROUTINE(ApplyCameraHeightView, 0x821D6188, void(u32));
GUEST_ROUTINE(EnableViewAndUpdateRate, 0x821D7B60, float(u32, u32, s32, float));
// The element record helpers the camera commands call: (command, record)
// fills a small parameter record; (camera record, f1 value, ticks) starts a
// timed change on the record.
GUEST_ROUTINE(EvaluateParamRecord, 0x821D70A0, void(u32, u32));  // Class594::FormatName
GUEST_ROUTINE(StartTimedValueA, 0x821D7AC8, void(u32, float, s32));
// (camera selector, flag) -> the camera record its view code names, or 0.
GUEST_ROUTINE(CameraStackSelect, 0x822505B8, u32(u32, u32));
GUEST_ROUTINE(UpdateCameraStackViewLists, 0x82182640, void(u32));
GUEST_ROUTINE(ReturnTwo, 0x82188D28, u32());
GUEST_ROUTINE(DefinitionHasAnyPair, 0x8218A9F0, bool(u32, s32, u32));
GUEST_ROUTINE(DefinitionHasAllPairs, 0x8218AAE0, bool(u32, s32, u32));
GUEST_ROUTINE(LookupInstanceObject, 0x8218ABE8, u32(u32, u32, u32));
GUEST_ROUTINE(SelectChildRecord, 0x8218ACB0, void(u32, s32));
// (entity, index, a, b, c, d, e, f; start value in f1): configures
// attachment index of the entity (the world entity's ConfigureAttachment):
// b, c, d into the entry, its float record started from (a, index, b, f).
GUEST_ROUTINE(ForwardToScene, 0x8218AD90, void(u32, u32, u32, u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(EnterGlobalObjectRing, 0x8218AF00, void(u32, u32));
GUEST_ROUTINE(PrepareOwnedObjectsRead, 0x8218B008, void());  // the deferred deletions flushed
GUEST_ROUTINE(RunObjectBehaviourStep, 0x8218B2D0, void(u32, u32));
GUEST_ROUTINE(SetFlagAndPackMessage, 0x8218BD80, void(u32, u32, u32));
GUEST_ROUTINE(FirstTargetHandle, 0x8218BE70, void(u32, u32));
// (record, owner, output): one 16-byte position per object of the +124 array
// of the object that the record's handle word names; a linked object's link
// chain is brought up to date by the same routine (its record, owner, +32).
GUEST_ROUTINE(ComputePointPositions, 0x8218C0E8, void(u32, u32, u32));  // GetNamedEntryPositions
GUEST_ROUTINE(ComputeVectorState, 0x8218C5C0, void(u32, s32, u32));
// (component, position): the position's height pulled toward the path that
// the owner's motion state follows.
GUEST_ROUTINE(FollowPathHeight, 0x8218C778, void(u32, u32));
// (world entity, attachment index) -> whether its definition marks the
// attachment (bit 0x1 of the flags of the definition's record for it); false
// for an index outside the attachment list.
GUEST_ROUTINE(IsAttachmentFlagged, 0x8218AE98, bool(u32, s32));
GUEST_ROUTINE(FindWordIndexInArray, 0x8218CD70, s32(u32, u32));
GUEST_ROUTINE(LookupMemberEntry, 0x8218CDC8, s32(u32, u32, s32, u32));
GUEST_ROUTINE(SendMarkedObjectsToEntry, 0x8218CF70, void(u32));  // (id): the world state messages
GUEST_ROUTINE(ApplyConstraintTarget, 0x8218D638, void(u32));
// Class270::SetValues (component, first, second, snap): the component's
// target cleared (+56, +60, the kind +64) and its node entry given the two
// values; a snap also copies them into the entry's +16 and +20.
GUEST_ROUTINE(Class270SetValues, 0x8218DF98, void(u32, float, float, u8));  // ComponentNoTargetStep, ApplyTargetChannelValues
GUEST_ROUTINE(ScriptNodeLoadSizedBase, 0x8218E2D8, void(u32, u32));
GUEST_ROUTINE(Class244Update, 0x8218E330, void(u32, u32));
// (): the bindings of the eight player slot records cleared (in slot-message
// mode their pads too); the world entry runs it first.
GUEST_ROUTINE(ResetSlotRecords, 0x8218E6A0, void());  // EnterWorldScriptOps
GUEST_ROUTINE(EvaluateFloatParams, 0x8218E710, void(u32, u32));  // (slot record, handle): the slot's object bound
GUEST_ROUTINE(SetPadOwner, 0x8218E9B8, void(s32, s32));
// (raise): every slot that a pad owns brought in line with it and, when
// raise is non-zero, announced; the world entry raises them when no saved
// state was loaded.
GUEST_ROUTINE(SyncAssignedSlots, 0x8218ED38, void(u32));  // EnterWorldScriptOpsB
GUEST_ROUTINE(ClaimPadSlot, 0x8218ED90, s32(u32));
GUEST_ROUTINE(BroadcastRegistryEntries, 0x8218EF30, void(u32));  // (flag): the slot messages to every live entry
GUEST_ROUTINE(BroadcastSlotNotice, 0x8218F000, void(u32));  // (value): the slot event to the eight records
GUEST_ROUTINE(SyncScriptOpsWithStream, 0x8218F098, void(u32));
GUEST_ROUTINE(HandleRefSelectIndexed, 0x82197CC0, u32(u32, u32, s32));
GUEST_ROUTINE(SortPointerRange, 0x821993B8, void(u32, s32, s32, u32));
GUEST_ROUTINE(SyncCineManagerPresence, 0x8217C760, void(u32, u32, u32));
GUEST_ROUTINE(CompareBySortKeys, 0x8217CFC8, u32(u32, u32, u32));
GUEST_ROUTINE(PointerArrayInsertAt, 0x821C1FC8, u32(u32, s32, u32));
GUEST_ROUTINE(Array56SetCount, 0x821C2158, u32(u32, s32, u32));
GUEST_ROUTINE(PointerArrayMergeRuns, 0x821C5800, void(u32, s32, s32, s32, s32, s32, u32));
GUEST_ROUTINE(OwnedRefGetAsClass406, 0x821C23A0, u32(u32, u32));
GUEST_ROUTINE(OwnedRefGetAsClass24, 0x821C2428, u32(u32, u32));
GUEST_ROUTINE(OwnedRefGetAsClass67, 0x821C24D8, u32(u32, u32));
GUEST_ROUTINE(OwnedRefGetAsClass776, 0x821C2560, u32(u32, u32));
GUEST_ROUTINE(OwnedRefGetAsClass76, 0x821C25E8, u32(u32, u32));
GUEST_ROUTINE(OwnedRefGetAsClass542, 0x821C27A8, u32(u32, u32));
GUEST_ROUTINE(LoadSlotObject, 0x821C2678, void(u32, u32, u32));
GUEST_ROUTINE(FloatArrayReadBits, 0x821C5378, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(BitStreamReadU16Array, 0x821C54F8, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(Class104Construct, 0x821C5928, u32(u32, u32, u8));
GUEST_ROUTINE(ObjectHandleTableResolveTyped, 0x82197E30, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(ThreadedServiceInstance, 0x8219B418, u32());
GUEST_ROUTINE(DestroyOwnedPair, 0x8219BA80, void(u32));
GUEST_ROUTINE(SphereQuerySetup, 0x8219BAD8, void(u32, u32, u32, float, u32));
GUEST_ROUTINE(ObjectUpdateQueryInit, 0x8219BB58, u32(u32, u32, u32, u32, u32, u32, float));
GUEST_ROUTINE(ForwardToObjectUpdate, 0x8219BF38, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(WriteState, 0x8219CCB0, void(u32, u32));  // CueSequence::WriteState
GUEST_ROUTINE(RefHolderDestroyBody, 0x8219CDA0, void(u32));
GUEST_ROUTINE(ElementRefAssign, 0x8219D030, u32(u32, u32));
GUEST_ROUTINE(CopyRecordWithOwnedPtrA, 0x8219D490, u32(u32, u32));
GUEST_ROUTINE(RefRecordCAssign, 0x8219E480, u32(u32, u32));
// (holder) the 28-byte list holder's destructor body: its list deleted.
GUEST_ROUTINE(ListHolderDestroy, 0x8219E790, void(u32));
GUEST_ROUTINE(RefRecordDAssign, 0x8219E7D8, u32(u32, u32));
GUEST_ROUTINE(VisitObjectList, 0x8219E8C0, void(u32, u32, u32, u32, u32, u32));
// (destination, source) -> destination: the text template element's copy
// (Class234's): its text handle and word, then both argument arrays cloned.
GUEST_ROUTINE(TextTemplateAssign, 0x8219E9D8, u32(u32, u32));
// (save-data element, slot number, block index, flag byte): hands one save
// slot to the save manager, or parks it while the manager is busy.
GUEST_ROUTINE(SubmitSaveRequest, 0x8219F1B0, void(u32, s32, s32, u8));
GUEST_ROUTINE(WriteGameSave, 0x8219F600, void(u32, u32, u8));
// (match flag) -> 1 when the threaded service exists and its state words match;
// () -> 1 while pending records wait or the service runs a request.
GUEST_ROUTINE(ThreadedServiceTestState, 0x821A0830, u32(u8));
GUEST_ROUTINE(IsServiceBusy, 0x821A0998, u32());
// (registry context) -> the 128-byte parameter object placed in its arena, or 0.
GUEST_ROUTINE(AdvanceBlockAndRun, 0x821A18C8, u32(u32));
GUEST_ROUTINE(InitParamObject, 0x82179DA8, u32(u32));
// Packing bodies of the small message objects: (message, stream).
GUEST_ROUTINE(PackRefAndText, 0x821A1628, void(u32, u32));
GUEST_ROUTINE(PackLinkedObjectIds, 0x821A1948, void(u32, u32));
GUEST_ROUTINE(PackRefPairAndBlock, 0x821A1C78, void(u32, u32));
GUEST_ROUTINE(PackNameAndRefs, 0x821A2628, void(u32, u32));
GUEST_ROUTINE(PackTransformOrRef, 0x821A17E0, void(u32, u32));
// (message, stream, two ignored words, registry id).
GUEST_ROUTINE(PackIdAndNotifyObject, 0x821A1D08, void(u32, u32, u32, u32, u32));
// Receiving bodies: (message, stream) and (message, stream, two ignored
// words, registry id).
GUEST_ROUTINE(ReceiveObjectFlagByte, 0x821A1B78, void(u32, u32));
GUEST_ROUTINE(ReceivePadSlotEvent, 0x821A2348, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(QueryGlobalStateObject, 0x821A0880, u32(u32));
GUEST_ROUTINE(FindStartEntry, 0x821A0A10, u32(u32, u32, u32));
// (owner, 8-byte key) -> the slot of the owner's packed entry under that key,
// or -1. Its slot number is also the bit of the child's registry mask.
GUEST_ROUTINE(FindPackedEntry, 0x821A0C10, s32(u32, u32));  // FindPairIndex
// (owner, 8-byte key) takes the entry under that key out of the owner's
// packed entries.
GUEST_ROUTINE(RemovePackedEntry, 0x821A0CF8, void(u32, u32));
GUEST_ROUTINE(StoreChildState, 0x821A0DD8, u32(u32, u32));  // ReceiveChannelData
// (global state object, address of a key pair, text): the name and entry of
// the channel that holds the key, or the default text.
GUEST_ROUTINE(DescribeChannelByKey, 0x821A0AA0, void(u32, u32, u32));  // DescribeRegisteredId
GUEST_ROUTINE(ApplyChildState, 0x821A10B8, void(u32, u32));  // SendChannelData
GUEST_ROUTINE(ReadPendingRecords, 0x821A11A8, void(u32, u32));
GUEST_ROUTINE(FinishWrite, 0x821A1218, void(u32, u32));  // the pending records' writer
GUEST_ROUTINE(ReadPendingRecordsForObject, 0x821A1288, void(u32, u32));
GUEST_ROUTINE(RefreshSessionStateRecord, 0x821A1E28, void(u32));
// (out, flag) -> out: the state query message built at out from the global
// state object.
GUEST_ROUTINE(BuildStateQuery, 0x821A1FE8, u32(u32, u32));
// (registry id, entry record, text) -> 1 when the new registry entry exists.
GUEST_ROUTINE(OpenRegistrySession, 0x821A2940, u32(u32, u32, u32));
GUEST_ROUTINE(UpdateRegisteredFloatState, 0x821A2A20, void(u32));
// () the registry's start from the title's launch options, once per game session.
GUEST_ROUTINE(StartFromLaunchOptions, 0x821A2B88, void());
GUEST_ROUTINE(CheckPeersReady, 0x821A2E28, u32());
GUEST_ROUTINE(ApplyFloatToHandleSlot, 0x821A3390, void(u32, u32, float));
GUEST_ROUTINE(Class103GetType, 0x821A3D60, u32());
GUEST_ROUTINE(Class179GetType, 0x82170B50, u32());
GUEST_ROUTINE(SkipVersionedChunk, 0x82169290, void(u32));
GUEST_ROUTINE(SearchSortedKeys, 0x8217DF70, u32(u32, u32, u32, s32));
// (target query, handle pair, key, evaluation record, argument) -> float.
GUEST_ROUTINE(TargetQueryEvaluateFloat, 0x821D43F8, float(u32, u32, u32, u32, u32));
// (element, event key, evaluation record, argument) -> float: the element
// base's event handler, past the element's own slot 19.
GUEST_ROUTINE(BaseClassAEvaluateKeyedFloat, 0x821D5A48, float(u32, u32, u32, u32));
// (object, stream): the sized form of a managed object with references around
// its children, an array and an owned object (the global state object's base).
GUEST_ROUTINE(LoadSizedRefMembers, 0x821A4088, void(u32, u32));
GUEST_ROUTINE(ElementsRestoreStep, 0x821A4148, u32(u32, u32));
GUEST_ROUTINE(SyncCineManagerKey, 0x821A5AF0, void(u32, u32, u32));
GUEST_ROUTINE(TickRunningTimedElements, 0x821A6760, void(s32));
GUEST_ROUTINE(SetActiveFlag, 0x821A67C8, void(u32, u8));
GUEST_ROUTINE(PickPlanePoint, 0x821A6A90, void(u32, u32, u32, u32));
GUEST_ROUTINE(ConstructElementManager, 0x821A68C8, u32(u32, u32, u32));
GUEST_ROUTINE(Class55D40D7CConstruct, 0x821A8130, u32(u32, u32));
GUEST_ROUTINE(Class55D40D7CDestroyBody, 0x821A81E0, void(u32));
GUEST_ROUTINE(InstantiateKeyedTemplate, 0x821A99C0, u32(u32, u32));
GUEST_ROUTINE(ElementDefinitionVisitMembers, 0x821AA7D8, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ResetCameraStacks, 0x821AAED8, void());
GUEST_ROUTINE(UpdateActiveCameraStacks, 0x821AAFB8, void());
GUEST_ROUTINE(Class169LoadSized, 0x821B6FC8, void(u32, u32));
GUEST_ROUTINE(Class169Load, 0x821B7050, u32(u32, u32, u32));
GUEST_ROUTINE(Class169Execute, 0x821B7110, float(u32));
GUEST_ROUTINE(Class169VisitMembers, 0x821B73D0, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(GetInstanceKey, 0x821B8778, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(IsGroupMember, 0x821B8818, u32(u32, u32));
GUEST_ROUTINE(GatherMemberInstances, 0x821B88A8, s32(u32, u32, s32, u32));
GUEST_ROUTINE(ProcessPairEvents, 0x821B8A90, void());
GUEST_ROUTINE(RefreshLinkedObjects, 0x821B9060, void(u32, u32, u32, u32));
// (element whose +4 is its owner, 16-byte output, a word passed on and not
// used): the element's target angles blended against the owner's frame.
GUEST_ROUTINE(BlendOwnerAngles, 0x821B99C8, void(u32, u32, u32));
GUEST_ROUTINE(GetMemberKey, 0x821BAD70, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class505DynamicCast, 0x821C4B08, u32(u32));
GUEST_ROUTINE(HasHandlePair, 0x821BADC8, u32(u32, u32));
GUEST_ROUTINE(SlotListRecordWrite, 0x821BAFE8, void(u32, u32));  // PriorityListRecord::Pack
GUEST_ROUTINE(SlotListRecordRead, 0x821BB130, void(u32, u32));   // PriorityListRecord::Unpack
GUEST_ROUTINE(VisitHandleMembers, 0x821BD068, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(VisitHandleMember, 0x821C2938, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ReadObjectRefAndU32, 0x821C3C50, void(u32, u32));
GUEST_ROUTINE(SetFloatCell, 0x821C6730, u32(u32, u32, float, u32));
GUEST_ROUTINE(GetFloatCell, 0x821C67B0, float(u32, u32, u32));
GUEST_ROUTINE(SetWordCell, 0x821C6898, void(u32, u32, u32));
GUEST_ROUTINE(GetWordCell, 0x821C6900, void(u32, u32, u32));
// (count, requests) -> 1 when every request that needed a file had it.
GUEST_ROUTINE(AcquireObjectBatch, 0x821C6CB8, u32(s32, u32));
// (owner, key record, object): the object's own handle (0 for none) into the
// owner's object-handle cell (+764) that the key names.
GUEST_ROUTINE(SetHandleCell, 0x821C76F8, void(u32, u32, u32));
// (tracker, body, -, -, position), step and rate in f1, f2 -> 1 when the headroom query ran.
GUEST_ROUTINE(TrackCameraTarget, 0x821C79D0, u32(u32, u32, u32, u32, u32, float, float));
GUEST_ROUTINE(CameraStackBodyUpdateFreeCamera, 0x821C8488, void(u32));
GUEST_ROUTINE(ResolveRefRecord, 0x821CA430, void(u32, u32));
GUEST_ROUTINE(ForEachWorldEntry, 0x821CD4F0, u32(u32));
GUEST_ROUTINE(BroadcastFrameNotice, 0x821CD740, void(u32, u32));
// (settings save record, bit stream) the carry-over part of the record.
GUEST_ROUTINE(SettingsSaveRecordWriteCarryOver, 0x821CFC80, void(u32, u32));
GUEST_ROUTINE(SettingsSaveRecordReadCarryOver, 0x821CFCF0, void(u32, u32));
// (settings save record) -> the checksum of its written settings block.
GUEST_ROUTINE(SettingsSaveRecordChecksum, 0x821CFD60, u32(u32));
// (settings save record or 0) the save step that writes the save content.
GUEST_ROUTINE(SaveStepWriteContent, 0x821CFE38, void(u32));
GUEST_ROUTINE(ReplayDeferredRequest, 0x821D0648, void(u32));
GUEST_ROUTINE(TestStatePhase, 0x821D18E8, u32(u32));
GUEST_ROUTINE(CineManagerDestroyBody, 0x821D17E0, void(u32));
GUEST_ROUTINE(SyncCineAndFlagState, 0x821D19D0, void(u32, u32));
GUEST_ROUTINE(Class55D40D7CAssign, 0x821D40F0, u32(u32, u32));
GUEST_ROUTINE(TemplatePrepareA, 0x821D4880, u32(u32));
GUEST_ROUTINE(Class378Create, 0x821D5758, u32(u32, u32));
GUEST_ROUTINE(TemplatePrepareB, 0x821D48C8, u32(u32));
GUEST_ROUTINE(ElementWithArrayDestroy, 0x821D5948, void(u32));
GUEST_ROUTINE(Class238Construct, 0x821D6130, u32(u32, u32));
GUEST_ROUTINE(SyncElementsWithStream, 0x821D6338, void(u32));
GUEST_ROUTINE(FlagPairRefLoadSized, 0x8219E1D8, void(u32, u32));
// The handle node's sized pass (object, stream handle): its handle at +8.
GUEST_ROUTINE(HandleNodeLoadSized, 0x821A27B0, void(u32, u32));
GUEST_ROUTINE(HandleWordElementLoadSized, 0x821D3C50, void(u32, u32));
GUEST_ROUTINE(HandleWordElementLoad, 0x821D3CA8, u32(u32, u32, u32));
GUEST_ROUTINE(HolderOpConstruct, 0x821D6578, u32(u32, u32));
GUEST_ROUTINE(HolderOpLoad, 0x821D6668, u32(u32, u32, u32));
GUEST_ROUTINE(HolderOpVisitMembers, 0x821D6730, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(HolderOpAssign, 0x821D6D38, u32(u32, u32));
GUEST_ROUTINE(Class594Assign, 0x821D7378, u32(u32, u32));
GUEST_ROUTINE(Class592Assign, 0x821D7880, u32(u32, u32));
GUEST_ROUTINE(Class589Assign, 0x821D8570, u32(u32, u32));
GUEST_ROUTINE(Class450Assign, 0x821DAB80, u32(u32, u32));
GUEST_ROUTINE(Class342Assign, 0x821DB9D0, u32(u32, u32));
GUEST_ROUTINE(TimedActionSlotA, 0x821D90B0, void(u32, u32));
GUEST_ROUTINE(TimedActionSlotB, 0x821D9100, void(u32, u32));
GUEST_ROUTINE(Class225ComputeFollowTransform, 0x821F3E38, void(u32, s32, u32, u32));
GUEST_ROUTINE(Class225ApplyFollowStep, 0x821F42D0, void(u32, s32));
GUEST_ROUTINE(Class225ReadSyncState, 0x821F4470, void(u32, u32, u8));
GUEST_ROUTINE(ApplyTransformRecord, 0x821F4B38, void(u32, u32));
GUEST_ROUTINE(GroupHasHandlePair, 0x821F4D18, u32(u32, u32));
GUEST_ROUTINE(CollectBatchHits, 0x821F50E0, void(u32, u32, u32));
GUEST_ROUTINE(UpdateOffsetMatrix, 0x821F5550, void(u32, u32, u32, u32));
GUEST_ROUTINE(StepDriveBodyVelocity, 0x821F6C70, void(u32, s32));
GUEST_ROUTINE(StepSnapSmallMove, 0x821F6F38, void(u32, s32));
GUEST_ROUTINE(MatrixHeadingAngle, 0x821F7A90, float(u32));
// The named-pair flag nodes Class240 and Class229 and the holder node
// Class364: their named-element describes (object, text[, selector]), flag
// setters (object, bits, on), Class229's value name (object, name, selector),
// destructor bodies and copies.
GUEST_ROUTINE(Class240DescribeNamedPairA, 0x821F7C70, void(u32, u32));
GUEST_ROUTINE(Class240DescribeNamedPairB, 0x821F7D40, void(u32, u32));
GUEST_ROUTINE(Class240SetFlagBits, 0x821F7E10, void(u32, u32, u8));
GUEST_ROUTINE(Class240DestroyBody, 0x821F8938, void(u32));
GUEST_ROUTINE(Class240CopyFrom, 0x821F89D0, u32(u32, u32));
GUEST_ROUTINE(Class229SetFlagBits, 0x821F8C90, void(u32, u32, u8));
GUEST_ROUTINE(Class229FormatValueName, 0x821F9048, void(u32, u32, u8));
GUEST_ROUTINE(Class229DescribeNamedPair, 0x821F9168, void(u32, u32, u8));
GUEST_ROUTINE(Class229DestroyBody, 0x821F9858, void(u32));
GUEST_ROUTINE(Class229CopyFrom, 0x821F98D0, u32(u32, u32));
GUEST_ROUTINE(Class364DestroyBody, 0x821FBC80, void(u32));
GUEST_ROUTINE(Class364CopyFrom, 0x821FBCE0, u32(u32, u32));
GUEST_ROUTINE(ProjectNodeBounds, 0x821FB7A8, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class520Describe, 0x821FD6F8, void(u32, u32));
GUEST_ROUTINE(Class520Load, 0x821FD810, u32(u32, u32, u32));
GUEST_ROUTINE(Class520Delete, 0x821FD9A0, u32(u32, u32));
GUEST_ROUTINE(Class520Evaluate, 0x821FDA08, float(u32));
GUEST_ROUTINE(CameraModeLookAtTarget, 0x82204100, void(u32, u32, s32));
GUEST_ROUTINE(CameraModeFollowTarget, 0x82204220, void(u32, u32, s32));
GUEST_ROUTINE(CameraModeOrbitTarget, 0x82204320, void(u32, u32, s32));
GUEST_ROUTINE(CameraModeFollowTargetClipped, 0x82204B30, void(u32, u32, s32));
GUEST_ROUTINE(RenderCameraStacksFrame, 0x822075A8, void(u32));
GUEST_ROUTINE(Class717DynamicCast, 0x82200BF8, u32(u32));
GUEST_ROUTINE(Class354Cast, 0x82200C98, u32(u32));
GUEST_ROUTINE(Class8CCAB06DGetType, 0x82203350, u32());
GUEST_ROUTINE(Class182GetType, 0x82203D30, u32());
GUEST_ROUTINE(Dispatch, 0x82203900, void(u32));
GUEST_ROUTINE(ElementRefEvaluate, 0x82203E38, void(u32, u32));
GUEST_ROUTINE(EvaluateEachInList, 0x82205528, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(InitCameraStacks, 0x8220CF80, u32());
GUEST_ROUTINE(RunCameraStackPasses, 0x8220CFF0, void(u32));
GUEST_ROUTINE(Class8CCAB06DDynamicCast, 0x82218C90, u32(u32));
GUEST_ROUTINE(DrawWaitFrame, 0x8221A720, void(u32));
GUEST_ROUTINE(OwnerIsClass363, 0x8221C000, u32(u32));  // also IsClass363, IsParentClass363
// (key word, wanted flag) -> the first active timed node for the key whose
// owner's owner is (or is not) a Class363, or 0.
GUEST_ROUTINE(FindClass363RegistryEntry, 0x8221C0D8, u32(u32, u32));
GUEST_ROUTINE(Class155GetType, 0x8221C5D0, u32());
// (session, key address) -> the Class399 that holds the key (the active one,
// else a new one that started), or 0.
GUEST_ROUTINE(ActivateClass399ForKey, 0x8221D260, u32(u32, u32));
// CompositeRecord::Assign: (destination, source) -> destination.
GUEST_ROUTINE(CompositeRecordAssign, 0x82221230, u32(u32, u32));
GUEST_ROUTINE(CopyRecordAt12, 0x82224C40, u32(u32, u32));  // U16ArrayList::Assign
GUEST_ROUTINE(ResolveWorldEntryObject, 0x82226368, void(u32));
GUEST_ROUTINE(ResetSessionHeaps, 0x82226B30, u32(u32, u32, u32));  // CreateWorldObject, RebuildWorldObject
GUEST_ROUTINE(EvaluateSelectorScore, 0x82227CD8, float(u32, u32, u32));
GUEST_ROUTINE(PushSelectorPath, 0x82227F78, void(u32, u32, u32));
// The selectors, the world-context evaluation, the item list and the
// handle-list and target-list classes call these.
GUEST_ROUTINE(Class181Construct, 0x821A4408, u32(u32, u32));
GUEST_ROUTINE(TripleHandleElementVisitMembers, 0x821A4958, void(u32, u32, u32, u32, u32, u32));  // Class217::VisitMembers
GUEST_ROUTINE(Class217DestroyMembers, 0x821A4E58, void(u32));
GUEST_ROUTINE(HandleRefResolve, 0x82197FF0, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(Class182DestroyMembers, 0x821D1400, void(u32));
GUEST_ROUTINE(Class182BuildElementTable, 0x821D1580, void(u32));
GUEST_ROUTINE(TextSlotSetText, 0x821D1E88, void(u32, u32));
// DispatchScriptEvent (RunElementForTarget): (runner, owner, element, event
// key, event arguments, extra word passed to the handlers: the float
// parameters) -> the float the handlers leave; the world-context evaluation
// runs an element holder's element for a target through it.
GUEST_ROUTINE(DispatchScriptEvent, 0x8221E6A0, float(u32, u32, u32, u32, u32, u32));
// ElementRef::GetAsClass534: (reference, argument) -> the Class534 object or 0.
GUEST_ROUTINE(OwnedRefResolveAs, 0x82224E48, u32(u32, u32));
GUEST_ROUTINE(Class718DynamicCast, 0x82225340, u32(u32));
GUEST_ROUTINE(LoadClass101FromFile, 0x82228098, u32(u32));
GUEST_ROUTINE(EvaluateInWorldContext, 0x82228320, float(u32, u32, u32, u32));
GUEST_ROUTINE(LevelTest, 0x82228F30, u32(u32, u32, u32));
GUEST_ROUTINE(InitialiseSpawned, 0x82229468, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(OwnedArrayAssign, 0x8222AFB0, void(u32, u32));  // RawArrayList::Assign
// (entity, use handlers, event key, event arguments, float parameters) -> the
// event's float answer: the script event entry point of a world entity.
GUEST_ROUTINE(ResolveHandleAt88, 0x8222D858, float(u32, u8, u32, u32, u32));
// (): the events queued a pass ago delivered, new ones queued on the other
// stream; the game application's frame step runs it first.
GUEST_ROUTINE(ReplayDeferredEvents, 0x8222D9A0, void());  // QueryInputGate
// FindSelectedLeafItem (ProcessCountedRecord): (holder) -> the Class717 leaf
// item at the position its entry scan record holds, or 0.
GUEST_ROUTINE(FindSelectedLeafItem, 0x8222DD78, u32(u32));
// TargetBase::SetActive (Class263::SetRunning): (object, on byte, argument for
// virtual slot 15 or 16).
GUEST_ROUTINE(TargetBaseSetActive, 0x8222E510, void(u32, u8, u32));
GUEST_ROUTINE(CameraOverrideStep, 0x8222F428, void(u32, s32));  // CameraStackView::Update, CameraStack::Update, CameraPartFollow
GUEST_ROUTINE(CreateTimedNode, 0x8222FAD8, u32(u32));
GUEST_ROUTINE(Class142GetType, 0x8222FBF0, u32());
GUEST_ROUTINE(SessionSaveContextConstruct, 0x82231E98, void(u32, u32));  // SessionSaveContext::SessionSaveContext
// (root, bit stream): the presence list of the root's marked objects.
GUEST_ROUTINE(WriteObjectPresence, 0x82231F90, void(u32, Ptr<::corvale::guest::core::BitStream>));
// (root) -> 1 when the root's marked objects differ from the presence table.
GUEST_ROUTINE(ObjectPresenceChanged, 0x822320A0, u32(u32));
// EventTargetRecord::Tick (HookSlot::Tick): (event target record, elapsed
// ticks, event arguments, float parameters) -> the answer to event 2, or the
// default float when the record asks for no event 2.
GUEST_ROUTINE(EventTargetRecordTick, 0x82232C38, float(u32, s32, u32, u32));
// FocusHost::UpdateTree: (host, ticks); the wait frames hand it the wait
// record's root focus host.
GUEST_ROUTINE(FocusHostUpdateTree, 0x82233748, void(u32, u32));  // UpdateWaitScreen
GUEST_ROUTINE(RunWaitFrameHostStep, 0x822341C0, void(u32));
GUEST_ROUTINE(RestartCameraStackAttachments, 0x822350C8, void());
GUEST_RAW_ROUTINE(WorldPassCallbackFunction, 0x82235B28);
GUEST_ROUTINE(UpdateWorldObject, 0x82236218, void(u32, u32));
// (holder): the next leaf step of its entry scan; the object tick runs it when
// countdown A of the holder's record (its scan durations) runs out.
GUEST_ROUTINE(FinishEntryScan, 0x82236A20, void(u32));  // ExpireObjectTimerA
GUEST_ROUTINE(CreateObjectForId, 0x82236F58, u32(u32, u32, u32, u32, u32));  // WorldEntity::Spawn, CreateObjectFromDefinition
// (object): the focus host it holds at +4 (0: none) started under the global
// attachment holder; what ends a wait record's wait-screen object.
GUEST_ROUTINE(StartHeldFocusHost, 0x82237920, void(u32));
// Class143::Class143: (memory, owner, force flag) -> the object.
GUEST_ROUTINE(Class143Construct, 0x82237B08, u32(u32, u32, u8));
GUEST_ROUTINE(ClassB48D79DFGetType, 0x82237CA0, u32());
GUEST_ROUTINE(Class7ABC85D2GetType, 0x82237D90, u32());
GUEST_ROUTINE(Class502GetType, 0x82237EF0, u32());  // SaveDataElement::GetType
GUEST_ROUTINE(Class435GetType, 0x82237FC8, u32());  // SessionSaveContext::GetType
GUEST_ROUTINE(SaveManagerConsumeCompletion, 0x82238038, void(u32));  // SaveManager::ServiceCompletion
// (save manager): black frames until the posted job is done.
GUEST_ROUTINE(RunSaveWaitFrames, 0x82238288, void(u32));  // PrepareSessionSaves
GUEST_ROUTINE(Class140GetType, 0x822383B8, u32());  // the WorldEntity class
GUEST_ROUTINE(CameraStackSetEntry, 0x82238628, void(u32, s32, u32, u32, u8));  // CameraStackView::PushTarget, PushCameraEntryKind3
GUEST_ROUTINE(Class6B1A8F96GetType, 0x822389B0, u32());
GUEST_ROUTINE(UpdateReferencedFocusHosts, 0x82238A28, void(u32, u32));
GUEST_ROUTINE(StartReferencedFocusHosts, 0x82238B68, void(u32));
GUEST_ROUTINE(Class582GetType, 0x82238D70, u32());
GUEST_ROUTINE(UpdateSaveFloatState, 0x82239AC0, u32(u32, u32));
GUEST_ROUTINE(GameSessionBuild, 0x8223A1B0, u32(u32));
GUEST_ROUTINE(SyncSessionObjects, 0x8223A558, void(u32, u32));
GUEST_ROUTINE(StepCine, 0x8223AC80, void(u32));
// (holder, ticks, four matrix rows, preparation argument, filtered byte).
GUEST_ROUTINE(AttachmentHolderSetWorldMatrix, 0x8223AD28, void(u32, u32, u32, u32, u32));  // ApplyViewMatrix
// Constructors (object, owner) -> object.
GUEST_ROUTINE(Class129Construct, 0x8223B0E8, u32(u32, u32));
GUEST_ROUTINE(FocusHostConstruct, 0x8223B4E0, u32(u32, u32));  // FocusHost::FocusHost; Class4FFA0C5B::Construct
GUEST_ROUTINE(Class7F6A2594Construct, 0x8223B660, u32(u32, u32));
GUEST_ROUTINE(ClassD908849FConstruct, 0x8223B908, u32(u32, u32));
// CompositeRecord::CompositeRecord (Class132::Construct): (record, parent) ->
// record.
GUEST_ROUTINE(CompositeRecordConstruct, 0x8223C150, u32(u32, u32));
GUEST_ROUTINE(ProcessPendingObjects, 0x8223C708, void());  // PurgeEntityUpdateTable, TickSaveElements
GUEST_ROUTINE(SetObjectStateBit, 0x8223C770, void(u32, u32));  // WorldEntity::SetEnabled, UpdateObjectFlag2
GUEST_ROUTINE(KillObject, 0x8223C800, void(u32, u32));  // WorldEntity::Terminate
// (entity, ticks): the fade's step, the last step of the object tick.
GUEST_ROUTINE(WorldEntityStepFade, 0x8223C990, void(u32, s32));  // FinishObjectTick
// (a, b): slot 10 of each entity of the world ring with (a, b), then the
// purge; the heap release hands it (heap, flag), which slot 10, the release
// of a heap scope, takes.
GUEST_ROUTINE(UpdateWorldEntities, 0x8223CAF8, void(u32, u32));  // DropWorldReferences
GUEST_ROUTINE(LinkObjects, 0x8223CB58, void(u32, u32, u32, u32, u32));  // WorldEntity::AttachToParent, AttachObject
// (holder): a new entry scan; the object tick runs it when countdown B (the
// start marker) is negative.
GUEST_ROUTINE(ScanEntriesOfHolder, 0x8223CF70, void(u32));  // ExpireObjectTimerB
GUEST_ROUTINE(WorldObjectSyncState, 0x8223D0B0, void(u32, u32));
GUEST_ROUTINE(KillUnflaggedMarkedObjects, 0x8223F058, void());
GUEST_ROUTINE(RefreshPhaseObjects, 0x8223F0F0, void());
GUEST_ROUTINE(TickOwnerHookSlot, 0x8223F1F0, void(u32, s32));
GUEST_ROUTINE(RunPlayerSlotStep, 0x8223F2D0, void(u32));
GUEST_ROUTINE(ClassB48D79DFDynamicCast, 0x82240348, u32(u32));
GUEST_ROUTINE(Class502DynamicCast, 0x82240398, u32(u32));
GUEST_ROUTINE(Class435DynamicCast, 0x822403E8, u32(u32));
GUEST_ROUTINE(Class6B1A8F96DynamicCast, 0x82240438, u32(u32));
GUEST_ROUTINE(Class140DynamicCast, 0x82240488, u32(u32));
GUEST_ROUTINE(Class582DynamicCast, 0x822404D8, u32(u32));
GUEST_ROUTINE(Class7ABC85D2DynamicCast, 0x82240528, u32(u32));
GUEST_ROUTINE(Class139Construct, 0x82240578, u32(u32, u32, u32));
GUEST_ROUTINE(Class139TargetFlag, 0x822405F0, u32());
GUEST_ROUTINE(Class679Construct, 0x82240618, u32(u32, u32, u32));
GUEST_ROUTINE(Class679TargetFlag, 0x82240690, u32());
GUEST_ROUTINE(Class141Construct, 0x822406B8, u32(u32, u32, u32));
GUEST_ROUTINE(Class141TargetFlag, 0x82240730, u32());
GUEST_ROUTINE(Class143Create, 0x82240758, u32(u32, u32));
GUEST_ROUTINE(Class143GetType, 0x822407C0, u32());
GUEST_ROUTINE(Class129Create, 0x822408B8, u32(u32, u32));
GUEST_ROUTINE(Class129GetType, 0x82240920, u32());
GUEST_ROUTINE(Class4FFA0C5BCreate, 0x82240990, u32(u32, u32));
GUEST_ROUTINE(Class4FFA0C5BGetType, 0x822409F8, u32());
GUEST_ROUTINE(GameSessionCreate, 0x82240B00, u32(u32, u32));
GUEST_ROUTINE(GameSessionGetType, 0x82240B68, u32());
GUEST_ROUTINE(WaitForSaveManagerIdle, 0x82240BE0, void(u32));
GUEST_ROUTINE(CameraStackSetEntryForObject, 0x82240CA0, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(CameraStackUpdateStack, 0x82240D40, void(u32, s32));
GUEST_ROUTINE(TimedNodeDestruct, 0x82240E78, u32(u32));
GUEST_ROUTINE(TimedNodeNotify, 0x82240FF0, void(u32, u32));
GUEST_ROUTINE(ResolveObjectSelectorKind, 0x82241370, u32(u32, u32));
GUEST_ROUTINE(ResolveObjectSelector, 0x82241900, u32(u32, u32));
GUEST_ROUTINE(ResolveSelectorAs, 0x822419D0, u32(u32, u32, u32, u32));
GUEST_ROUTINE(GameSessionActivate, 0x82241BE8, u32(u32));
GUEST_ROUTINE(GameSessionSyncState, 0x82241C98, void(u32, u32));
GUEST_ROUTINE(FindOrCreateObjectById, 0x82241F68, u32(u32, u32, u32));
GUEST_ROUTINE(HandleObjectEnsureMessage, 0x82242038, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(HandleObjectRemoveMessage, 0x822420E0, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(HandleObjectUpdateMessage, 0x82242210, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(RelayObjectMessage, 0x822424B8, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(HandleObjectLinkMessage, 0x82242548, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(HandleObjectEventMessage, 0x82242770, void(u32, u32, u32, u32, u8));
GUEST_ROUTINE(Class7F6A2594Create, 0x82242968, u32(u32, u32));
GUEST_ROUTINE(Class7F6A2594GetType, 0x822429D0, u32());
GUEST_ROUTINE(ConstructClass133, 0x82242A48, u32(u32, u32));
GUEST_ROUTINE(ConstructClass134, 0x82242A98, u32(u32, u32));
GUEST_ROUTINE(Class134Visit, 0x82242AE8, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class134Destroy, 0x82242BC8, u32(u32, u32));
GUEST_ROUTINE(Class134Assign, 0x82242C20, u32(u32, u32));
GUEST_ROUTINE(ClassD908849FCreate, 0x82242C80, u32(u32, u32));
GUEST_ROUTINE(ClassD908849FGetType, 0x82242CE8, u32());
GUEST_ROUTINE(ConstructClass513, 0x82242D68, u32(u32, u32));
GUEST_ROUTINE(Class513Visit, 0x82242DC0, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class513Assign, 0x82242F10, u32(u32, u32));
GUEST_ROUTINE(ForwardToOwnerTarget, 0x82242F70, u32(u32, u32, u32, u32));
GUEST_ROUTINE(AsClass4FFA0C5B, 0x82242FE0, u32(u32));
GUEST_ROUTINE(ConstructClass6111CCDB, 0x82243048, u32(u32, u32));
GUEST_ROUTINE(Class6111CCDBVisit, 0x82243098, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class6111CCDBDestroy, 0x822432A0, u32(u32, u32));
GUEST_ROUTINE(Class6111CCDBAssign, 0x822432F8, u32(u32, u32));
GUEST_ROUTINE(ConstructClass512, 0x82243348, u32(u32, u32));
GUEST_ROUTINE(VisitClass512, 0x822433D0, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class512Assign, 0x822437A0, u32(u32, u32));
GUEST_ROUTINE(FindEnclosingClass4FFA0C5B, 0x82243858, u32(u32));
GUEST_ROUTINE(RunCameraStackPass, 0x822438E8, void(s32, u32, u32));
GUEST_ROUTINE(ApplyTimedAction, 0x82243A40, void(u32, u32));
GUEST_ROUTINE(ApplyTimedActionToMembers, 0x82243B60, void(u32, u32, u32));
GUEST_ROUTINE(KillContainerObjects, 0x82243BC0, void(u32));
GUEST_ROUTINE(KillMarkedObjects, 0x82243CC0, void());
GUEST_ROUTINE(DetachHeapObjects, 0x82243D38, void(u32));
GUEST_ROUTINE(TickWorldObject, 0x82243E28, void(u32, s32));
GUEST_ROUTINE(RunWorldObjectPasses, 0x82244648, void(s32));
GUEST_ROUTINE(InstanceRefParamGetTarget, 0x822448B0, u32(u32, u32, u32));
GUEST_ROUTINE(InstanceRefParamSetTarget, 0x82244948, void(u32, u32));
GUEST_ROUTINE(SyncOwnedObjects, 0x822449B0, void(u32, u32));
GUEST_ROUTINE(TrackTargetComponentUpdate, 0x82244C90, void(u32, s32));
GUEST_ROUTINE(ForwardComponentAUpdate, 0x822450A8, void(u32, s32));
GUEST_ROUTINE(PositionNodeComponentUpdate, 0x822450E0, void(u32, s32));
GUEST_ROUTINE(ForwardComponentBUpdate, 0x822452F0, void(u32, s32));
GUEST_ROUTINE(UpdatePlayerSlots, 0x82245340, void(s32));
GUEST_ROUTINE(SyncObjectRefMember, 0x822455B8, void(u32, u32));
GUEST_ROUTINE(ObjectRefGetTarget, 0x82245930, u32(u32, u32));
GUEST_ROUTINE(GetAsClassB48D79DF, 0x822459A8, u32(u32, u32));
GUEST_ROUTINE(Class143DynamicCast, 0x82245A30, u32(u32));
GUEST_ROUTINE(Class129DynamicCast, 0x82245A80, u32(u32));
GUEST_ROUTINE(GameSessionDynamicCast, 0x82245AD0, u32(u32));
GUEST_ROUTINE(Class4FFA0C5BDynamicCast, 0x82245B20, u32(u32));
GUEST_ROUTINE(Class7F6A2594DynamicCast, 0x82245B70, u32(u32));
GUEST_ROUTINE(ClassD908849FDynamicCast, 0x82245BC0, u32(u32));
GUEST_ROUTINE(Class139GetType, 0x82246120, u32());
GUEST_ROUTINE(Class679GetType, 0x82246200, u32());
GUEST_ROUTINE(Class141GetType, 0x822462E0, u32());
GUEST_ROUTINE(Class143CopyFrom, 0x82246358, u32(u32, u32));
GUEST_ROUTINE(Class133GetType, 0x82246408, u32());
GUEST_ROUTINE(Class6111CCDBGetType, 0x822464E0, u32());
GUEST_ROUTINE(Class512GetType, 0x82246658, u32());
GUEST_ROUTINE(TimedNodeDeletingDestructor, 0x822466C8, u32(u32, u32));
GUEST_ROUTINE(LinkTimedNode, 0x82246718, void(u32, u32, float));
GUEST_ROUTINE(FinishTimedNode, 0x822467D8, u32(u32, u8));
GUEST_ROUTINE(EvaluateObjectRef, 0x822469F8, u32(u32, u32));
GUEST_ROUTINE(EvaluateClass142Ref, 0x82246BC8, u32(u32, u32));
GUEST_ROUTINE(ApplySelectorModifier, 0x82246DD8, u32(u32, u32, u32));
GUEST_ROUTINE(ResolveSelectorContext, 0x82246E38, u32(u32, u32));
GUEST_ROUTINE(ResolveSelectorAsClass4FFA0C5B, 0x82246EA8, u32(u32));
GUEST_ROUTINE(ResolveObjectParam, 0x82246F30, u32(u32, u32, u32));
GUEST_ROUTINE(ResolveContextObject, 0x82246F88, u32(u32, u32));
GUEST_ROUTINE(UnloadChild, 0x82246FF8, void(u32, u32));
GUEST_ROUTINE(UnloadBothChildren, 0x82247108, void(u32));
GUEST_ROUTINE(ApplyPendingSwitch, 0x82247158, u32(u32));
GUEST_ROUTINE(ProcessPendingTransition, 0x82247330, void(u32));
GUEST_ROUTINE(RunPendingTransition, 0x822475C8, void(u32));
GUEST_ROUTINE(SyncChildSlots, 0x82247658, void(u32));
GUEST_ROUTINE(DeactivateObjectGroup, 0x822476D0, void(u32));
GUEST_ROUTINE(StepChildTransition, 0x82247960, void(u32));
GUEST_ROUTINE(DestroyCineManager, 0x82247CB0, void(u32));
GUEST_ROUTINE(StartTimedNode, 0x82247E20, u32(u32, u32, u32, u8, float));
GUEST_ROUTINE(StepCineStart, 0x82247ED0, void(u32));
GUEST_ROUTINE(StepCineSwitch, 0x82247FF0, void(u32));
GUEST_ROUTINE(CineElementDestroy, 0x82248140, void(u32));
GUEST_ROUTINE(SpawnFromTemplate, 0x82248188, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ConstructHandleParam, 0x82248258, u32(u32, u32));
GUEST_ROUTINE(HandleParamVisit, 0x822482C0, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(HandleParamAssign, 0x82248410, u32(u32, u32));
GUEST_ROUTINE(Class513GetType, 0x82248508, u32());
GUEST_ROUTINE(ConstructHalfTickParam, 0x822485C0, u32(u32, u32));
GUEST_ROUTINE(WideParamVisit, 0x82248618, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SpawnFromTemplateInto, 0x82248768, u32(u32, u32, u8));
GUEST_ROUTINE(Class134GetType, 0x822488F0, u32());
GUEST_ROUTINE(ConstructTickRateParam, 0x822489A0, u32(u32, u32));
GUEST_ROUTINE(Class512Destroy, 0x82248A08, u32(u32, u32));
GUEST_ROUTINE(WideParamAssign, 0x82248A68, u32(u32, u32));
GUEST_ROUTINE(ResolveParamEntry, 0x82248AD0, u32(u32, u32, u32));
GUEST_ROUTINE(Class617A8A92GetType, 0x82248EE0, u32());
GUEST_ROUTINE(RebuildInstanceTables, 0x82248F58, void(u32, u32));
// (op, store out, entry out) -> 1 when the op's object has a variable store
// (the game-flow core's ResolveParamTargetAndKey).
GUEST_ROUTINE(ResolveObjectVariable, 0x8224E720, u32(u32, u32, u32));
GUEST_ROUTINE(InitWaitRecord, 0x8224F1E0, u32(u32, u32, u32));  // OpenDialogRecord (guest/script/commands)
GUEST_ROUTINE(ApplyBindings, 0x8224FF90, void(u32, u32, u32));
GUEST_ROUTINE(EvaluateObjectRefInTable, 0x822506B8, u32(u32, u32));
GUEST_ROUTINE(EvaluatePlayerRef, 0x82250788, u32(u32, u32));
// The world entry services (guest/script/commands/world_entry_services.cpp).
GUEST_ROUTINE(GlobalStateObjectDestructor, 0x82250B58, void(u32));       // GlobalStateObjectDestroy
GUEST_ROUTINE(FindOrCreateWorldRecord, 0x82250D80, u32(u32, u32, u32, u32));  // StartWorldLoad
GUEST_ROUTINE(CreateWorldRecordPair, 0x82250E60, void(u32, u32));          // RunNestedEntryAction
GUEST_ROUTINE(GlobalStateObjectLoad, 0x82251030, u32(u32, u32, u32));      // StateObjectBaseLoad
GUEST_ROUTINE(ReleaseCineManagerHeapsFor, 0x82251308, void(u32, u32, u32));  // DropCineManagersInHeap
GUEST_ROUTINE(StepCurrentCineManager, 0x82251810, u32());                  // ServiceCineManagerRelease
GUEST_ROUTINE(RequestWorldEntry, 0x822518D8, void(u32, u32));              // RequestWorldChange
GUEST_ROUTINE(SettlePendingWorldEntry, 0x82251D00, void(u32));             // ResolveWorldKey
GUEST_ROUTINE(DialogShowRoutine, 0x82259630, float(u32));  // dialog_show_op (guest/script/commands)
GUEST_ROUTINE(SaveManagerExit, 0x823B3820, void());
GUEST_ROUTINE(DestroyCameraStacksAtExit, 0x823B3880, void());

// The u16 array reader of the script nodes, bound with the render objects'
// raw array loaders.
GUEST_ROUTINE(ChunkReaderReadU16Array, 0x821C5478, void(u32, u32));
GUEST_ROUTINE(HandleArrayVisit, 0x821C5700, void(u32, u32));

// Getters of the element and parent classes that the object model's rows
// name, registered by id.
GUEST_ROUTINE(Class185GetType, 0x821826D8, u32());
GUEST_ROUTINE(Class284GetType, 0x82199820, u32());
GUEST_ROUTINE(ClassA28D1B71GetType, 0x82199E28, u32());
GUEST_ROUTINE(Class1DD1E51DGetType, 0x8219A968, u32());
GUEST_ROUTINE(FamilyF11BaseGetType, 0x8219D1C0, u32());
GUEST_ROUTINE(Class505GetType, 0x821B8378, u32());
GUEST_ROUTINE(FamilyF11BaseCreate, 0x8219D100, u32(u32, u32));
GUEST_ROUTINE(FamilyF11BaseLoadSized, 0x821B9BC8, void(u32, u32));
GUEST_ROUTINE(FamilyF11BaseLoad, 0x821B9C68, u32(u32, u32, u32));
GUEST_ROUTINE(Class461DestroyBody, 0x821B9608, void(u32));
GUEST_ROUTINE(Class161GetType, 0x8219D2C0, u32());
// Getters of the small typed classes, the unary element classes, Class234,
// Class116 and Class269 (the class list, casts and copy-froms name them).
GUEST_ROUTINE(Class278GetType, 0x82199920, u32());
GUEST_ROUTINE(ClassAC34E4D9GetType, 0x8219A108, u32());
GUEST_ROUTINE(ClassAD48A8B4GetType, 0x8219A4A8, u32());
GUEST_ROUTINE(Class422CD051GetType, 0x8219A5A0, u32());
GUEST_ROUTINE(ClassB1D5EE4CGetType, 0x8219A6D8, u32());
GUEST_ROUTINE(Class276GetType, 0x8219B020, u32());
GUEST_ROUTINE(Class425GetType, 0x8219FD38, u32());
GUEST_ROUTINE(Class452GetType, 0x821A0058, u32());
GUEST_ROUTINE(Class388GetType, 0x821A0150, u32());
GUEST_ROUTINE(Class503GetType, 0x821A0240, u32());
GUEST_ROUTINE(Class293GetType, 0x821A0338, u32());
GUEST_ROUTINE(Class296GetType, 0x821A0680, u32());
GUEST_ROUTINE(Class396GetType, 0x821A0770, u32());
GUEST_ROUTINE(Class248GetType, 0x821A2FD0, u32());
GUEST_ROUTINE(Class234GetType, 0x821CC900, u32());
GUEST_ROUTINE(Class116GetType, 0x821CCB78, u32());
GUEST_ROUTINE(Class269GetType, 0x821E3698, u32());
// (object, source) -> object: the copy of a word, an owned operand and a
// word (+8, +12, +16).
GUEST_ROUTINE(CopyRecordWithOwnedPtrB, 0x821934B0, u32(u32, u32));
GUEST_ROUTINE(Class217GetType, 0x821C7320, u32());
// Class284's constructor (object, owner) -> object, which its creator calls.
GUEST_ROUTINE(Class284Construct, 0x8217CAD0, u32(u32, u32));
// Class479's getter, which its slot-0 virtual continues in.
GUEST_ROUTINE(Class479GetType, 0x821AB700, u32());
// The getters the slot-0 virtuals of Class587, Class460 and Class163
// continue in.
GUEST_ROUTINE(Class587GetType, 0x82174DC0, u32());
GUEST_ROUTINE(Class460GetType, 0x82177150, u32());
GUEST_ROUTINE(Class163GetType, 0x821AAE68, u32());
// The getters of the value classes (the float kinds' Class8942980C, the
// target kind's Class33D8C4B1) and of Class05FD0C0A, the class that mirrors
// the target kind (the handle kinds' ClassD023D958 is with the class rows).
GUEST_ROUTINE(Class8942980CGetType, 0x82225E20, u32());
GUEST_ROUTINE(Class33D8C4B1GetType, 0x8221B2C8, u32());
GUEST_ROUTINE(Class05FD0C0AGetType, 0x821C6538, u32());

// Owned references and reference holders: the copy of the 20-byte head, the
// typed get through the head, the loads of an embedded RefRecordC and
// Class533 whose stored forms changed, the reference value's loads, and the holder's constructor, which returns with r4 and r5
// as they came (callers keep the object address in them).
GUEST_RAW_ROUTINE(RefHolderConstruct, 0x821C9698);
GUEST_ROUTINE(OwnedRefGetAsCoreClassC, 0x821CA1A8, u32(u32, u32));
GUEST_ROUTINE(RefValueLoadHandleForm, 0x821CA3B8, void(u32, u32, u32));
GUEST_ROUTINE(RefValueLoadSizedV3, 0x821CB2F8, void(u32, u32));
GUEST_ROUTINE(RefValueLoadObjectForm, 0x821CB5A8, void(u32, u32, u32));
GUEST_ROUTINE(Class533LoadAsMember, 0x821CB258, void(u32, u32, u32));
GUEST_ROUTINE(OwnedRefAssign, 0x821CBEE8, u32(u32, u32));
GUEST_ROUTINE(LoadRefRecordMember, 0x821CC550, void(u32, u32, u32));
// The value's sized pass of version 2 and its target-value chunk (version 3),
// and the element reference's evaluation narrowed by its element's index.
GUEST_ROUTINE(RefValueLoadSizedV2, 0x821CB458, void(u32, u32));
GUEST_ROUTINE(RefValueLoadTargetChunk, 0x821CB368, void(u32, u32));
GUEST_ROUTINE(ElementRefEvaluateIndexed, 0x821C9960, void(u32, u32));
// The owned element at +8 in a nested chunk of version 1 (created in the
// heap that holds the field) and in a nested sized block; a kind word and an
// object record in a nested chunk.
GUEST_ROUTINE(LoadSizedChildMember, 0x82174108, void(u32, u32));
GUEST_ROUTINE(LoadVersionedChildMember, 0x82174160, u32(u32, u32));
GUEST_ROUTINE(LoadChunkWithObjectRecord, 0x82199150, void(u32, u32));
// (counted array of handles, stream); (counted array of counted u16 arrays,
// stream): the count, then each element.
GUEST_ROUTINE(WriteObjectRefArray, 0x82198FB0, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(WriteU16ArrayArray, 0x821990C0, void(u32, Ptr<::corvale::guest::core::BitStream>));
// (object or 0) -> the object when it is a Class132, else 0.
GUEST_ROUTINE(Class132DynamicCast, 0x82198428, u32(u32));
// The loads of the two element-reference classes (versions 3 to 5 and 1)
// and of Class533: sized pass (object, stream), versioned load (object,
// stream, heap) -> 1 when taken.
GUEST_ROUTINE(ElementRefClassLoadSizedV5, 0x82205440, u32(u32, u32));
GUEST_ROUTINE(ElementRefClassLoadV5, 0x82205498, u32(u32, u32, u32));
GUEST_ROUTINE(ElementRefClassLoadSizedV1, 0x82205B90, u32(u32, u32));
GUEST_ROUTINE(ElementRefClassLoadV1, 0x82205BE8, u32(u32, u32, u32));
GUEST_ROUTINE(Class533LoadSized, 0x822059B8, u32(u32, u32));
GUEST_ROUTINE(Class533Load, 0x82205A28, u32(u32, u32, u32));

// Routines that the copy virtuals and their neighbours call.
GUEST_ROUTINE(BaseClassAAssign, 0x821D34D8, u32(u32, u32));
GUEST_ROUTINE(SetNodeFloatPair, 0x8220CD50, u32(u32, u32, u32));
GUEST_ROUTINE(Class118DynamicCast, 0x821C4018, u32(u32));
GUEST_ROUTINE(Class130DynamicCast, 0x822013C8, u32(u32));
GUEST_ROUTINE(FamilyF12BaseGetType, 0x82171850, u32());

// Routines that the element owners and link records call. CopyFloatList
// copies a whole float-parameter record at once (the field-by-field copy of
// the script world is FloatParamRecordAssign).
GUEST_ROUTINE(CopyFloatList, 0x82174C10,
              void(Ptr<::corvale::guest::script::FloatParamRecord>, Ptr<::corvale::guest::script::FloatParamRecord>));

// (element) -> 1 when the element is the current child of the Class118 that
// holds it.
GUEST_ROUTINE(TestClass118CurrentChild, 0x821E8FF8, u32(u32));
GUEST_ROUTINE(Class178GetType, 0x821AD498, u32());
GUEST_ROUTINE(Class291GetType, 0x821AE410, u32());

// Element references, handle-keyed cell tables and the packed parameter
// records. EvaluateEachInList: (argument block, evaluation arguments, float
// parameter record, text buffer or 0, its capacity). The cell tables take
// (owner, key address, ...); GetTableWord writes its word at its first
// argument.
GUEST_ROUTINE(ElementRefGetAsClass284, 0x82200628, u32(u32, u32));
GUEST_ROUTINE(SetTableWord, 0x821FBF20, void(u32, u32, u32));
GUEST_ROUTINE(GetTableWord, 0x821FBF88, void(u32, u32, u32));
GUEST_ROUTINE(SetTableFloat, 0x821FC1D8, void(u32, u32, float));
GUEST_ROUTINE(GetTableFloat, 0x821FC240, float(u32, u32));
GUEST_ROUTINE(HandleRefWriteBits, 0x82201558, void(Ptr<::corvale::guest::core::BitStream>, u32));
GUEST_ROUTINE(HandleRefReadBits, 0x822015B0, void(Ptr<::corvale::guest::core::BitStream>, u32));
GUEST_ROUTINE(FloatParamRecordWriteBits, 0x822066E8,
              void(Ptr<::corvale::guest::script::FloatParamRecord>, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(FloatParamRecordReadBits, 0x82206748,
              void(Ptr<::corvale::guest::script::FloatParamRecord>, Ptr<::corvale::guest::core::BitStream>));
// (object) -> the current entry when it is a Class242, a Class187; else 0.
GUEST_ROUTINE(GetCurrentClass242Entry, 0x821FFD48, u32(u32));
GUEST_ROUTINE(GetCurrentClass187Entry, 0x82201F18, u32(u32));
// (object) -> the walk's result; a low byte of 0 sets the flag at +2116.
GUEST_ROUTINE(RunHeapWalkStep, 0x822038B8, u32(u32));
// Handle reference descriptions: (reference, text, mark missing, use name)
// -> text, over a member index query (reference, addend) -> s32 and a member
// object query (reference, 0) -> object; the value describes take (record,
// text). Each pair asks one table of the target: the element table (+100),
// table A (+88), the target itself with the object table (+136), and the
// slot-keyed member array (+96).
GUEST_ROUTINE(HandleRefSlotIndex, 0x821C2830, s32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefSlotIndexA, 0x821C2888, s32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefSlotIndexB, 0x821C28E0, s32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefSlotIndexD, 0x821C2BB8, s32(Ptr<::corvale::guest::core::HandleRef>, s32));
// Also the target-record resolver of GetObjectWorldKey.
GUEST_ROUTINE(HandleRefResolveTableA, 0x82197E98, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefResolveAndCall, 0x82197F00, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(HandleRefResolveTableC, 0x821981A0, u32(Ptr<::corvale::guest::core::HandleRef>, s32));
GUEST_ROUTINE(DescribeHandleRef, 0x821FFFB0, u32(u32, u32, u8, u8));
GUEST_ROUTINE(DescribeHandleRefA, 0x82200128, u32(u32, u32, u8, u8));
GUEST_ROUTINE(DescribeHandleRefB, 0x82200440, u32(u32, u32, u8, u8));
GUEST_ROUTINE(DescribeHandleRefC, 0x822006B8, u32(u32, u32, u8, u8));
GUEST_ROUTINE(DescribeHandleRefAt16, 0x822031B8, u32(u32, u32));
GUEST_ROUTINE(AppendHandleRefAt8, 0x822068E0, u32(u32, u32));
GUEST_ROUTINE(DescribeVariantValueA, 0x822065F0, void(u32, u32));
GUEST_ROUTINE(DescribeVariantValueB, 0x82205AC0, void(u32, u32));
// (object, text): the name record at +12 unless +8 owns an element, then
// the element reference at +20 when it is set.
GUEST_ROUTINE(DescribeNamedRef, 0x82205318, void(u32, u32));
// Pair arrays: (holder, index, pair) -> 1, or 0 without memory; the
// handle-and-flags record arrays (holder, reader) and a record's sized form
// (record, reader); the merge sort of words (array, begin, end, context).
GUEST_ROUTINE(PairArrayInsertAt, 0x82200370, u32(u32, s32, u32));
GUEST_ROUTINE(HandleFlagsRecordLoadSized, 0x8219D390, void(u32, u32));
GUEST_ROUTINE(HandleFlagsRecordArrayLoadSized, 0x82202640, void(u32, u32));
GUEST_ROUTINE(HandleFlagsRecordArrayLoad, 0x822026C0, void(u32, u32));
GUEST_ROUTINE(SortWordRange, 0x82202740, void(u32, s32, s32, u32));
// Class580's entry virtuals (object, index, ...), its resize (object, count)
// and Class578's deleting destructor (object, flags) -> object.
GUEST_ROUTINE(Class580GetEntry, 0x822060B0, void(u32, s32, u32));
GUEST_ROUTINE(Class580CompareEntries, 0x822060D0, s32(u32, s32, s32));
GUEST_ROUTINE(Class580AsFloat, 0x82206008, float(u32, s32));
GUEST_ROUTINE(Class580ToText, 0x82206058, void(u32, s32, u32));
GUEST_ROUTINE(Class580FromText, 0x82205FA8, void(u32, s32, u32));
GUEST_ROUTINE(Class580Resize, 0x82206170, u32(u32, s32));
GUEST_ROUTINE(Class578Delete, 0x82205D68, u32(u32, u32));
// Value slots: the array holders' parent level (object, stream handle) ->
// bool, resizes (object, count), count (object), deleting destructor
// (object, flags) and versioned loads (object, stream handle) -> 1 / 0; the
// slots' assign virtuals (object, source) -> the cast source.
GUEST_ROUTINE(LoadValueSlotBase, 0x821A27F8, u32(u32, u32));
GUEST_ROUTINE(ValueSlotResizeBytes, 0x82202E40, u32(u32, s32));
GUEST_ROUTINE(ValueSlotResizeFloats, 0x82203230, u32(u32, s32));
GUEST_ROUTINE(ValueSlotCount, 0x82203210, u32(u32));
GUEST_ROUTINE(ValueSlotDelete, 0x82203268, u32(u32, u32));
GUEST_ROUTINE(ValueSlotLoadBools, 0x82202E70, u32(u32, u32));
GUEST_ROUTINE(ValueSlotLoadFloats, 0x822067F0, u32(u32, u32));
GUEST_ROUTINE(Class122AssignFrom, 0x82202940, u32(u32, u32));
GUEST_ROUTINE(Class124AssignFrom, 0x82202988, u32(u32, u32));
GUEST_ROUTINE(Class359AssignFrom, 0x82202B50, u32(u32, u32));
GUEST_ROUTINE(Class711AssignFrom, 0x82202C38, u32(u32, u32));
// Class356's versioned load (object, stream handle, heap) -> 1 / 0 and copy,
// the record copies (destination, source) -> destination, and the member
// visitors (object, mask, parent, callback, user word, extra word).
GUEST_ROUTINE(Class356Load, 0x82204F50, u32(u32, u32, u32));
GUEST_ROUTINE(Class356CopyFrom, 0x82203500, u32(u32, u32));
GUEST_ROUTINE(CopyRecordWithU16Arrays, 0x82202F60, u32(u32, u32));
GUEST_ROUTINE(CopyManagedRecordWithBlock, 0x82203770, u32(u32, u32));
GUEST_ROUTINE(VisitOwnedChild, 0x8219FDA8, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(VisitBaseAndHandleAt12, 0x822005C0, void(u32, u32, u32, u32, u32, u32));
// The title's top-level objects and the world's managers (flow/world_objects.cpp).
GUEST_ROUTINE(InitTopLevelObjects, 0x82206BD8, u32());
GUEST_ROUTINE(CreateGameRoot, 0x82206B48, u32());
GUEST_ROUTINE(Class99Construct, 0x82206988, u32(u32, u32));
GUEST_ROUTINE(Class99DeletingDestructor, 0x82206AF8, u32(u32, u32));
// (out word, owner, slot count, name, creation record) -> the out word.
GUEST_ROUTINE(CreateSlotContainer, 0x821C3738, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class399Construct, 0x822074A8, u32(u32, u32));
GUEST_ROUTINE(Class363Construct, 0x82208CD0, u32(u32, u32, u8));
GUEST_ROUTINE(Class179Construct, 0x82207F40, u32(u32, u32));
GUEST_ROUTINE(Class179DestroyMembers, 0x821D01D0, void(u32));
GUEST_ROUTINE(Class179VisitMembers, 0x821D0250, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class102DestroyMembers, 0x82207D58, void(u32));
// (memory, owner) -> the object; also named WorldRecord::WorldRecord.
GUEST_ROUTINE(Class102Construct, 0x8221E3D8, u32(u32, u32));
GUEST_ROUTINE(Class102VisitMembers, 0x82207DE0, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class102Assign, 0x82207EF0, u32(u32, u32));
GUEST_ROUTINE(Class101Construct, 0x8221D990, u32(u32, u32, u32));
GUEST_ROUTINE(Class101GetMode, 0x8221DD20, u32(u32));
// The world's managers: (world, key address) and (world, cinematic reference).
GUEST_ROUTINE(CreateClass399, 0x8221D1D8, u32(u32, u32));
GUEST_ROUTINE(CreateCineManager, 0x8221D338, u32(u32, u32));
GUEST_ROUTINE(FindOrCreateCineManager, 0x8221D418, u32(u32, u32));
GUEST_ROUTINE(CineReferenceGetName, 0x8221E9A0, void(u32, u32));
GUEST_ROUTINE(GetObjectWorldKey, 0x8221C058, void(u32, u32));
GUEST_ROUTINE(Class155Construct, 0x82209618, u32(u32, u32));
GUEST_ROUTINE(Class155DestroyMembers, 0x821D2720, u32(u32));
GUEST_ROUTINE(Class155LoadSized, 0x82209758, void(u32, u32));
GUEST_ROUTINE(Class155Load, 0x82209858, u32(u32, u32, u32));
// (node, amount): the setting node's value write.
GUEST_ROUTINE(Class436SetValue, 0x82216F60, void(u32, double));
// Counted arrays (pointer_array.cpp): (destination member, source member)
// -> the destination; (list member, wanted count, default element) -> 1 when
// the list has the count.
GUEST_ROUTINE(PointerArrayAssign, 0x822274F0, void(u32, u32));
GUEST_ROUTINE(Array24Assign, 0x82227628, u32(u32, u32));
GUEST_ROUTINE(Array56Assign, 0x82227758, u32(u32, u32));
GUEST_ROUTINE(PointerArrayAssignResized, 0x82224AA0, u32(u32, s32, u32));
GUEST_ROUTINE(FloatArrayAssignResized, 0x822249D0, u32(u32, s32, u32));
GUEST_ROUTINE(U16ArrayListResize, 0x82224D70, u32(u32, s32, u32));
// (list member, reader) and (list member, bit stream).
GUEST_ROUTINE(U16ArrayListLoad, 0x82225598, void(u32, u32));
GUEST_ROUTINE(U16ArrayListLoadBits, 0x82225610, void(u32, Ptr<::corvale::guest::core::BitStream>));
// (grid, row count) and (list member, member holding an array of objects).
GUEST_ROUTINE(U16GridSetRowCount, 0x82228800, void(u32, s32));
GUEST_ROUTINE(FloatArrayListAssignFromMembers, 0x82228138, void(u32, u32));
// The world record (flow/world_record.cpp): destructor body, visitor, copy
// (destination, source) -> destination, versioned load.
GUEST_ROUTINE(WorldRecordDestroyMembers, 0x82226C40, void(u32));
GUEST_ROUTINE(WorldRecordVisitMembers, 0x82226CD8, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(WorldRecordAssign, 0x82227888, u32(u32, u32));
GUEST_ROUTINE(WorldRecordLoad, 0x822279C8, u32(u32, u32, u32));
// The world-entry text element (flow/world_entry_text.cpp): (element,
// buffer, size in characters) and (element, text); its typed copy.
GUEST_ROUTINE(Class494GetText, 0x82207968, void(u32, u32, s32));
GUEST_ROUTINE(Class494SetText, 0x82207B98, void(u32, u32));
GUEST_ROUTINE(Class494Assign, 0x821A3A20, u32(u32, u32));
// The text slots of a world entry (model/text_references.cpp): (entry,
// value record, buffer, size in characters) and (entry, value record, text).
GUEST_ROUTINE(ReadHandleTextSlot, 0x821A34E0, void(u32, u32, u32, s32));
GUEST_ROUTINE(WriteHandleTextSlot, 0x821A3618, void(u32, u32, u32));
// The named-reference and member-record nodes.
GUEST_ROUTINE(Class527DestroyBody, 0x821FE188, void(u32));
// The Class670 and Class261-subclass nodes, the handle-element base level's
// loads.
GUEST_ROUTINE(Class670DynamicCast, 0x821C4BF8, u32(u32));
GUEST_ROUTINE(HandleElementBaseLoadSized, 0x821F53F0, void(u32, u32));
GUEST_ROUTINE(HandleElementBaseLoad, 0x821F5448, u32(u32, u32, u32));
GUEST_ROUTINE(HandleObjectBaseLoadSized, 0x821F68B0, void(u32, u32));
GUEST_ROUTINE(HandleObjectBaseLoad, 0x821F6910, u32(u32, u32, u32));
GUEST_ROUTINE(Class270Construct, 0x821F6648, u32(u32, u32));
GUEST_ROUTINE(Class263DestroyBody, 0x821F6858, void(u32));
GUEST_ROUTINE(Class470DestroyBody, 0x821F61F8, void(u32));

// Services of the session, focus-host, world-entity and camera-view classes
// that other areas call. Each stands as a least form until its body is bound;
// a second name is the callers' name for the same routine.
GUEST_ROUTINE(Class436Evaluate, 0x82216D28, float(u32));                    // Class436::GetValue
GUEST_ROUTINE(DrawFrameNowOpExecute, 0x82218258, void(u32));                // RenderCameraStacksWithMode
GUEST_ROUTINE(ElementRefGetAsClass461, 0x822182B8, u32(u32, u32));
GUEST_ROUTINE(Class218CopyBody, 0x8221BC18, u32(u32, u32));                 // Class218::Assign
GUEST_ROUTINE(SetIndexedWord, 0x8221BE98, u32(u32, s32, u32));              // SetTargetHandleAt
GUEST_ROUTINE(RaiseNodeEvent, 0x822207D0, void(u32, u32));                  // RaiseBindingEvent
// (target, flag bit, event key, event arguments, float parameter record).
GUEST_ROUTINE(QueueDeferredEvent, 0x82223C30, void(u32, u8, u32, u32, u32));  // WriteObjectMessage
GUEST_RAW_ROUTINE(Class4FDAC398SetFloatPairAt320Entry, 0x82228DB0);
GUEST_ROUTINE(CameraStackViewPush, 0x8222F758, u32(u32, u32, s32, u32));    // PushCameraEntry
// (holder, host, arg, args, record): the host started while the holder is the
// current one; (holder, delete owned): every attached host started, then the
// holder's owned objects deleted on request.
GUEST_ROUTINE(RunHostUnderHolder, 0x82232E60, void(u32, u32, u32, u32, u32));  // CloseOwnerDialog
GUEST_ROUTINE(ClearAttachments, 0x82232EC0, void(u32, u32));  // CloseLayerDialogs
GUEST_RAW_ROUTINE(Class6B1A8F96SetFloatPairAt356Entry, 0x82234D58);          // continues in Class6B1A8F96::SetFloatPairAt356
GUEST_ROUTINE(WorldEntityDetach, 0x82236718, void(u32, u8, u8));            // DetachObject
GUEST_ROUTINE(CameraStackViewPushPositions, 0x82238430, void(u32, s32, u32, u32));  // PushCameraEntryKind1
GUEST_ROUTINE(CameraStackViewPushLookAt, 0x822384E0, void(u32, s32, u32, u32));     // PushCameraEntryKind2
GUEST_ROUTINE(CameraStackViewPushTargetHeading, 0x822386B0, void(u32, s32, u32));  // PushCameraEntryKind6, ForwardTargetB
GUEST_ROUTINE(CameraStackViewPushTargetFollow, 0x82238830, void(u32, s32, u32));   // PushCameraEntryKind5, ForwardTargetA
GUEST_ROUTINE(ResolvePointParam, 0x8223C2B8, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(WorldEntityAttachToParentByName, 0x8223CED8, void(u32, u32, u32, u32, u8));  // AttachObjectByName

}  // namespace corvale::guest::script::routine
