/*
 * Ties fixed addresses in the guest program to C++ names and signatures, so that callers pass
 * typed arguments instead of raw addresses. A signature leaves out the Guest& that the host
 * function takes first, and most guest pointers travel as plain u32, so the compiler cannot catch
 * two swapped addresses. Where a routine has a host body, GUEST_FUNCTION beside that body repeats
 * the address, as with SaveContentWrite at 0x820E1A70, and the two must agree. The entries follow
 * address order only loosely, so search by name or by the full address.
 */
#pragma once

// The routines of the platform front end, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::platform::routine::Name, ...).

#include "guest/kit/routine.h"

namespace corvale::guest::platform {
// The declaration alone is enough, because the signatures below use the struct only inside Ptr.
// The full definition is needed where a request is read, as in saves.cpp.
struct SaveRequest;
}  // namespace corvale::guest::platform

namespace corvale::guest::platform::routine {

GUEST_ROUTINE(ApplyA, 0x820AD330, void(u32, u32, u8));
GUEST_ROUTINE(ApplyB, 0x820AD3E0, void(u32, u32, u8));
GUEST_ROUTINE(ResetDefaults, 0x820AD480, u32(u32));
GUEST_ROUTINE(GpuFrameSetupB, 0x820AD510, void(u32));
GUEST_ROUTINE(SetFillMode, 0x820AD5A0, void(u32, u8));
GUEST_ROUTINE(SetCullMode, 0x820AD5F8, void(u32, u32));
GUEST_ROUTINE(GpuBindingApply, 0x820AD658, void(u32, u8, u32, s32, u32));
GUEST_ROUTINE(SetColorWrite, 0x820AD6F8, void(u32, u8, u8));
GUEST_ROUTINE(SetBlendMode, 0x820AD778, void(u32, u32));
GUEST_ROUTINE(SetDepthOffset, 0x820AD848, void(u32, u8, float, float));
GUEST_ROUTINE(SetDepthOffsetFromSettings, 0x820AD8A8, void(u32, u8, float, float));
GUEST_ROUTINE(SetDepthOffsetScaled, 0x820AD978, void(u32, u8, float, float, float, float));
GUEST_ROUTINE(UnbindPixelProgram, 0x820ADA08, void(u32));
GUEST_ROUTINE(BuildViewportMatrix, 0x820ADA48, void(u32, u32));
GUEST_ROUTINE(BuildProjectionMatrix, 0x820ADB28, u32(u32, u8, u32));
GUEST_ROUTINE(CubeTextureResourceRelease, 0x820ADC18, void(u32));
// (object, handle, heap owner). The object keeps its texture record in the word at +116, where 0
// means none; the heap owner's table holds the heap for data blocks under the id kBlockHeapIdHigh
// and kBlockHeapIdLow.
GUEST_ROUTINE(CubeTextureResourceLoadBits, 0x820ADDB8, void(u32, u32, u32));
GUEST_ROUTINE(ReadRecord8, 0x820AE030, void(u32, u32));
GUEST_ROUTINE(ReleaseBlockTable, 0x820AE090, void(u32));
GUEST_ROUTINE(PrepareDrawCall, 0x820AE268, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(EnvironmentCubeTextureCreate, 0x820AE478, u32(u32));
// (record, face, level). The staging layout gives one face 4096 bytes in rows of 128, which makes
// 32 rows.
GUEST_ROUTINE(EnvironmentCubeTextureUploadFaceLevel, 0x820AE520, void(u32, u32, u32));
GUEST_ROUTINE(PollPad, 0x820AE700, void());
GUEST_ROUTINE(ProcessPadState, 0x820AE748, void(u32));
GUEST_ROUTINE(StopPadVibration, 0x820AEAA0, void(s32));
GUEST_ROUTINE(PassSecondArgument, 0x820AEB40, u32(u32, u32));
GUEST_ROUTINE(RenderWorkerAConstruct, 0x820AF2A0, void(u32));
// Returns the byte that tells whether the storage device is confirmed: 1 after a successful choice
// or a check that finds it connected, 0 after a check that does not.
GUEST_ROUTINE(GetPlatformFlagByte, 0x820AF650, u8());
// (base bytes, unit, count) -> the storage to ask for. A base of 1000 with 3 units of 200 is sized
// as 1600 bytes of data; the sum is 32-bit, so it must stay below 4294967296.
GUEST_ROUTINE(StorageSpaceForSave, 0x820AF6D8, u32(u32, u32, u32));
// (record): the block at +56 freed through its heap's arena, and cleared; the
// 92-byte vertex buffer elements' destructor.
GUEST_ROUTINE(ReleaseBlock56, 0x820AF840, void(u32));
GUEST_ROUTINE(IndexBufferResourceRelease, 0x820AFA38, void(u32));
// (object, handle). Takes no heap owner, unlike the texture and block set loaders. The object is
// three words: size at +0, data at +4 and header at +8.
GUEST_ROUTINE(IndexBufferResourceLoad, 0x820AFA90, void(u32, u32));
GUEST_ROUTINE(OpenMovie, 0x820AFB90, u32(u32, u32));
GUEST_ROUTINE(CloseMovie, 0x820AFC90, void());
// (kind, width, height, flags, colour format, depth format) -> the memory size. All six are u32,
// so only their order tells them apart.
GUEST_ROUTINE(SurfaceSetMemorySize, 0x820AFD70, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(RenderTextureGetParameters, 0x820AFFB0, void(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(RenderTextureEndRender, 0x820B0018, void(u32, u32, u32));
GUEST_ROUTINE(RenderTextureBindToSlot, 0x820B0480, void(u32, u32, u32, u32));
// (owner, handle, heap owner). The first argument is the owner, not the set itself: the 28-byte
// set begins at owner + 112 and ends before +140, and the skip byte lies at +106.
GUEST_ROUTINE(GpuBlockSetLoad, 0x820B06B0, void(u32, u32, u32));
GUEST_ROUTINE(SelectDepthBiasA, 0x820B0920, void(u32, u32, u8));
GUEST_ROUTINE(SelectDepthBiasB, 0x820B0978, void(u32, u32, u8));
// (destination, handle). The address written to comes first, the opposite of ReadFile, which takes
// the file first.
GUEST_ROUTINE(ReadSixWords, 0x820B09C8, void(u32, u32));
GUEST_ROUTINE(ReadTwoHalfwords, 0x820B0A78, void(u32, u32));
GUEST_ROUTINE(TextureResourceRelease, 0x820B0AD8, void(u32));
GUEST_ROUTINE(BindBuiltinTexture, 0x820B0F48, void(u32, u8, u8));
GUEST_ROUTINE(RenderWorkerConstruct, 0x820B0FE8, void(u32));
GUEST_ROUTINE(FreeGlobalBuffers, 0x820B1258, void());
GUEST_ROUTINE(SetDeviceThreadOwnership, 0x820B12B8, void(u8));
GUEST_ROUTINE(OnGpuCallback, 0x820B12D0, void(u32));
GUEST_ROUTINE(CreateGpuCallbackEvent, 0x820B12E0, void());
GUEST_ROUTINE(GetFrontEndFloat, 0x820B1348, float());
GUEST_ROUTINE(GetPairedWords, 0x820B1358, void(u32, u32));
GUEST_ROUTINE(BindPreviousFrontBuffer, 0x820B1378, void(u32));
GUEST_ROUTINE(SetDefaultRenderState, 0x820B1428, void());
GUEST_ROUTINE(GetFrontEndFlag, 0x820B1718, u8());
GUEST_ROUTINE(VectorRecordEAssign, 0x820B1970, void(u32, u32));
GUEST_ROUTINE(VectorRecordAAssign, 0x820B1A88, void(u32, u32));
GUEST_ROUTINE(VectorRecordBAssign, 0x820B1B28, void(u32, u32));
GUEST_ROUTINE(NewWordArrayA, 0x820B1C70, u32(u32, s32));
GUEST_ROUTINE(NewArrayOf160, 0x820B1DF8, u32(u32, s32));
GUEST_ROUTINE(NewArrayOf240, 0x820B1E80, u32(u32, s32));
GUEST_ROUTINE(NewWordArrayB, 0x820B1F08, u32(u32, s32));
GUEST_ROUTINE(TreeNodeAGetBounds, 0x820B1F78, void(u32, u32));
GUEST_ROUTINE(GrowableListSetCount, 0x820B20B8, u32(u32, s32));
GUEST_ROUTINE(NodeChainUpdateEnabled, 0x820B21D8, void(u32, u32));
GUEST_ROUTINE(NodeChainInvalidateUnlessEnclosing, 0x820B2238, void(u32, u32));
GUEST_ROUTINE(VectorRecordDAssign, 0x820B22B8, void(u32, u32));
GUEST_ROUTINE(ChainNodeGetBounds, 0x820B2358, void(u32, u32));
GUEST_ROUTINE(TreeNodeBGetBounds, 0x820B23B0, void(u32, u32));
GUEST_ROUTINE(SortedTreeCompare, 0x820B2768, s8(u32, u32));
GUEST_ROUTINE(CompareTreeRecord, 0x820B27C8, s32(u32, u32));
GUEST_ROUTINE(FixedPool32Alloc, 0x820B2930, u32(u32));
GUEST_ROUTINE(NewPairArrayB, 0x820B2A00, u32(u32, s32));
GUEST_ROUTINE(NewWordArrayC, 0x820B2AF0, u32(u32, s32));
GUEST_ROUTINE(NewArrayOf48, 0x820B2BE0, u32(u32, s32));
GUEST_ROUTINE(RandomIntInRange, 0x820B2DE0, s32(s32, s32));
GUEST_ROUTINE(EnvSlotRecordReset, 0x820B6520, void(u32));
GUEST_ROUTINE(MovieSystemShutdown, 0x820BA220, void());
GUEST_ROUTINE(HoldCountRaise, 0x820BA258, void());
GUEST_ROUTINE(EnvSlotIsOwnedBy, 0x820DD608, bool(u32));
GUEST_ROUTINE(EnvSlotRecordIsComplete, 0x820B6570, bool(u32));
GUEST_ROUTINE(EnvSlotTouch, 0x820DD678, void(u32));
GUEST_ROUTINE(EnvSlotRelease, 0x820DD6E8, void(u32));
GUEST_ROUTINE(EnvSlotAcquire, 0x820DD780, void(u32));
GUEST_ROUTINE(FilterCubeSeams, 0x820DD9C8, void(u32, u32, u32, s32, u32));
// (handle, binding) -> the level of the object's slot, binding source 76.
GUEST_ROUTINE(HandleLevelGet, 0x82104C00, float(u32, u32));
GUEST_ROUTINE(Class12Construct, 0x820DE0A8, u32(u32, u32));
GUEST_ROUTINE(Class12DestroyBody, 0x820DE0F8, void(u32));
GUEST_ROUTINE(GetSortedGlobalList, 0x820DE5A8, u32());
// (record): the frame counter stored in word +4 when words +0, +8 and +12
// are all set; the draws' touch of a live buffer record.
GUEST_ROUTINE(StampIfComplete, 0x820DE6F0, void(u32));  // TouchBufferRecord
// (queue, a, bucket, pass): the active participants of the bucket's pass
// drawn through their slot 15 with a; the model draws' follow-up.
GUEST_ROUTINE(DrawQueueRunBucketWithArg, 0x820DE818, void(u32, u32, u32, u32));  // DrawFollowUp
GUEST_ROUTINE(DrawQueueRunBucket, 0x820DE8F0, void(u32, u32, u32));
GUEST_ROUTINE(Class640Construct, 0x820DEAE8, u32(u32, u32));
GUEST_ROUTINE(Class640CopyFrom, 0x820DEB70, u32(u32, u32));
GUEST_ROUTINE(Class640GetSurfaceSize, 0x820DEC08, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Class642Construct, 0x820DEEE0, u32(u32, u32));
GUEST_ROUTINE(Class642CopyFrom, 0x820DEF60, u32(u32, u32));
GUEST_ROUTINE(TextureResource2DDestroy, 0x820DF3D8, u32(u32));
GUEST_ROUTINE(StreamWorkerStart, 0x820DFA80, void(u32));
GUEST_ROUTINE(Class643Construct, 0x820DF4F8, u32(u32, u32));
GUEST_ROUTINE(Class643CopyFrom, 0x820DF560, u32(u32, u32));
GUEST_ROUTINE(ClearRenderTargets, 0x820E0478, void(u32, u8, u8, u8, u32, float, u8, u32));
GUEST_ROUTINE(CubeFaceBasis, 0x820E07C0, void(u32, u32, u32, s32));
// (record, reader whose first word is the stream handle): one 48-byte packed
// parameter record read field by field.
GUEST_ROUTINE(PackedParamRecordRead, 0x820E0AB0, void(u32, u32));
GUEST_ROUTINE(PartInPass2, 0x820E0BB8, u8(u32, s32, s32));
GUEST_ROUTINE(VariantCount, 0x820E0B50, s32(u32));
GUEST_ROUTINE(PartInPass1, 0x820E0C38, u8(u32, s32, s32));
GUEST_ROUTINE(SubmitDrawBatch, 0x820E0CB8, void(u32, u32));
GUEST_ROUTINE(ReadBackCubeFace, 0x820E13E0, void(u32, u32));
GUEST_ROUTINE(BindEnvSlotTexture, 0x820E1470, void(u32, u32, u32, u32));
GUEST_ROUTINE(PollPadConnections, 0x820E1578, void());
GUEST_ROUTINE(PadSystemInit, 0x820E1618, u32());
GUEST_ROUTINE(BindFilteredTexture, 0x820E1788, void(u32, u32, u32));
// Returns nothing: the outcome is left in the shared platform error word, where 0 means success.
// The caller has to look there before it starts another storage operation, which may overwrite the
// word.
GUEST_ROUTINE(SaveContentWrite, 0x820E1A70, void(Ptr<::corvale::guest::platform::SaveRequest>));
// The request's header word is an input here: it must equal the first four bytes of the file, or
// the read ends as a corrupt file before the data buffer is touched.
GUEST_ROUTINE(SaveContentRead, 0x820E1C38, void(Ptr<::corvale::guest::platform::SaveRequest>));
GUEST_ROUTINE(SaveContentDelete, 0x820E1E08, void(Ptr<::corvale::guest::platform::SaveRequest>));
// (directory, file) -> 1 when the file is there. A 0 can also mean that the package could not be
// opened, and a package that was already open is closed by the call.
GUEST_ROUTINE(SaveContentFileExists, 0x820E1F40, u8(u32, u32));
// (name, unused, base bytes, element count, element bytes) -> the bytes still needed, or 0. The
// second argument is ignored but has to stay, since it holds the later ones in their positions.
GUEST_ROUTINE(SaveContentQuerySpaceNeeded, 0x820E1FC8, u32(u32, u32, u32, u32, u32));
// (name, name out, time out) -> 1 for each file found, 0 at the end or on failure. The package and
// the search handle stay open between calls, so a caller should go on until it gets 0.
GUEST_ROUTINE(SaveContentEnumerateNext, 0x820E20E8, u8(u32, u32, u32));
// (92-byte vertex buffer record, reader whose first word is the stream
// handle): the record's chunk read and its data put in graphics memory.
GUEST_ROUTINE(VertexBufferObjectLoad, 0x820E22B0, void(u32, u32));
GUEST_ROUTINE(BindMeshStreams, 0x820E2528, u32(s32, u32, u32));
GUEST_ROUTINE(RenderTextureMemoryInit, 0x820E2650, u32());
GUEST_ROUTINE(RenderTextureFreeMemory, 0x820E2790, void(u32));
GUEST_ROUTINE(RenderTextureLayoutEdram, 0x820E27F8, u32(u32, s32, s32, u32, u32, u32));
GUEST_ROUTINE(RenderTextureCreateTextures, 0x820E2B80, u32(u32, u32, u32));
GUEST_ROUTINE(UnbindTextureSlots, 0x820E2E00, void(u32));
GUEST_ROUTINE(ReleaseCurrentRenderTexture, 0x820E2E80, void());
GUEST_ROUTINE(RenderTextureBeginPass, 0x820E2F10, void(u32, u32, u32, u8, u8, u8, u32, u32));
GUEST_ROUTINE(ReleaseOwnedBlockSet, 0x820E3268, void(u32));
GUEST_ROUTINE(ProfileCollectSettings, 0x820E3AA0, void());
GUEST_ROUTINE(ProfileReset, 0x820F3750, u32());
GUEST_ROUTINE(GraphicsShutdown, 0x820E3B98, void());
GUEST_ROUTINE(FrameEnd, 0x820E3DC0, void());
GUEST_ROUTINE(SelectSettingsVector, 0x820E3EC0, void(u32, u32, u32));
GUEST_ROUTINE(FloatArrayInsertAt, 0x820E3F20, u32(u32, s32, u32));
GUEST_ROUTINE(DrawCommandSubmit, 0x820EBC28, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(CreateSubmixVoices, 0x82106920, u32());
GUEST_ROUTINE(ReleaseAudio, 0x82121350, void());
GUEST_ROUTINE(InitAudio, 0x821330F0, u32());
// (listener, id filter, id out, parameter out) -> zero when no matching notification is queued, so
// it is normally called in a loop.
GUEST_ROUTINE(XNotifyGetNext, 0x823B399C, u32(u32, u32, u32, u32));
GUEST_ROUTINE(RtlInitializeCriticalSection, 0x823B3BDC, void(u32));
// The section must have been initialized first. The owning thread may enter again, but each entry
// needs its own leave.
GUEST_ROUTINE(RtlEnterCriticalSection, 0x823B3BEC, void(u32));
GUEST_ROUTINE(RtlLeaveCriticalSection, 0x823B3BFC, void(u32));
// The raw form carries only a name and an address, so nothing here records the arguments of these
// three.
GUEST_RAW_ROUTINE(VdEnableRingBufferRPtrWriteBack, 0x823B3F8C);
GUEST_RAW_ROUTINE(VdInitializeRingBuffer, 0x823B3F9C);
GUEST_RAW_ROUTINE(VdSetGraphicsInterruptCallback, 0x823B403C);

GUEST_ROUTINE(SortDrawChain, 0x820B2408, void(u32, u32));
// (address of the ring's head word, the ordering's context).
GUEST_ROUTINE(RingMergeSort, 0x820B25E8, void(u32, u32));

GUEST_ROUTINE(MediaStreamOpen, 0x820ACDB8, s32(u32, u8, u32));
GUEST_ROUTINE(MediaStreamApplyParams, 0x820DFE18, void(u32, u32));
GUEST_ROUTINE(BuildEffectChain, 0x821069D0, void(u32, u32, u32));

}  // namespace corvale::guest::platform::routine
