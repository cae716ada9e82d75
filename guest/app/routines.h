/*
 * Gives guest addresses a name and a call signature, so that code in the application passes a name
 * to g.Call in place of a bare number. Where a routine has a host body, the GUEST_FUNCTION line
 * after that body carries the same address, and the two must stay equal. A world request runs from
 * DispatchRequest through CreateRequestedWorld and GetOrCreateWorld to StartNewWorld. Snapshots
 * run from SaveGameStateSnapshot or RestoreGameStateSnapshot into SyncGameStateWithStream.
 */
#pragma once

// The routines of the game application, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::app::routine::Name, ...).

#include "guest/kit/called_routines.h"
#include "guest/kit/routine.h"

namespace corvale::guest::app {
// Incomplete types are enough here, because the signatures use them only as the target of a Ptr.
// Code that touches their fields or takes an offsetof needs the full definitions.
struct GameSession;
struct ThreadedService;
struct WorldKey;
}  // namespace corvale::guest::app

namespace corvale::guest::app::routine {

// The raw form gives a name and an address but no argument or result types, so nothing here tells
// a caller what to pass.
GUEST_RAW_ROUTINE(Notification9Handler, 0x82197850);
GUEST_RAW_ROUTINE(FrameCallback, 0x8219F190);
// Takes the memory for the session and the game object, which goes on to the base constructor. The
// session is already published as the current one before this returns.
GUEST_ROUTINE(ConstructGameSession, 0x82238DE0, void(Ptr<::corvale::guest::app::GameSession>, u32));
GUEST_ROUTINE(PrepareGameSession, 0x822399F0, u32());
GUEST_ROUTINE(StartGameSession, 0x8224FA88, void(u32));
GUEST_ROUTINE(PrepareWorld, 0x8224FC60, void(u32, Ptr<::corvale::guest::app::WorldKey>, Ptr<::corvale::guest::app::WorldKey>));
GUEST_ROUTINE(RunSystemPauseLoop, 0x82250A38, void(u32));
GUEST_ROUTINE(TakePreparedWorld, 0x82250C40, u32(Ptr<::corvale::guest::app::WorldKey>, Ptr<::corvale::guest::app::WorldKey>, u32));
// A snapshot restore calls this with the current global state object and 1, and only when that
// object's word 356 is 1 and both of its restore steps reported success.
GUEST_ROUTINE(FinishModeChange, 0x82251398, void(u32, u32));
GUEST_ROUTINE(EvaluatorA, 0x8225B500, void(u32, float));
GUEST_ROUTINE(EvaluatorB, 0x8225B598, float(u32));
GUEST_ROUTINE(EvaluatorC, 0x8225B6A0, float(u32));
GUEST_ROUTINE(EvaluatorD, 0x8225B738, void(u32, float));
GUEST_ROUTINE(EvaluatorE, 0x8225B7D8, float(u32));
GUEST_ROUTINE(EvaluatorF, 0x8225B948, void(u32, float));
GUEST_ROUTINE(EvaluatorG, 0x8225BA88, void(u32, float));
GUEST_ROUTINE(EvaluatorH, 0x8225BAF8, u32(u32, u32));
// Reached from DispatchRequest when either slot key is set and neither a session start, a start
// key nor a create key comes before it. The argument is the service's address.
GUEST_ROUTINE(StartSlotLoads, 0x8225BC90, void(u32));
GUEST_ROUTINE(CueSequenceOnActionDone, 0x8225BDD0, void(u32, u32, u32, s32));
GUEST_ROUTINE(CueSequenceFireCue, 0x8225BEC0, void(u32, s32));
GUEST_ROUTINE(CueSequenceAdvance, 0x8225C308, u32(u32, s32));
GUEST_ROUTINE(CueSequenceReadState, 0x8225C558, void(u32, u32));
// Last step of SyncGameStateWithStream in both directions, so whatever it transfers follows the
// child slots, script operations and elements in the stream.
GUEST_ROUTINE(SyncCueSequencesWithStream, 0x8225C620, void(u32));
GUEST_ROUTINE(ApplyLaunchWorldKey, 0x8225C828, u32(u32));
GUEST_ROUTINE(DeleteGlobalStateObject, 0x8225C8D0, u32(u32, u32));
GUEST_ROUTINE(LoadGlobalStateObject, 0x8225C920, u32(u32, u32, u32));
// (world, i, j). StartNewWorld passes either the stored pair, when both numbers are at least 0, or
// the pair that FindStartEntry wrote. The numbers are signed because -1 marks the stored pair as
// used up.
GUEST_ROUTINE(RunNestedEntry, 0x8225CC90, void(u32, s32, s32));
GUEST_ROUTINE(ProcessRequests, 0x8225CCE0, void(u32));
GUEST_ROUTINE(DropHeapReferences, 0x8225CD78, void(u32, u32, u32));
GUEST_ROUTINE(CueStartMessageReadAndApply, 0x8225CEA8, void(u32, u32, u32));
GUEST_ROUTINE(LoadMinorStateObject, 0x8225D040, u32(u32, u32, u32));
GUEST_ROUTINE(ApplyPendingChange, 0x8225D128, void(u32));
// (global state object, stream context). SyncGameStateWithStream calls it before it looks at the
// direction flags, so it runs ahead of a write as well as a read.
GUEST_ROUTINE(ResetForStreamRead, 0x8225D448, void(u32, u32));
GUEST_ROUTINE(CineManagerSyncWithStream, 0x8225D510, void(u32, u32));
GUEST_ROUTINE(WaitThenProcess, 0x8225D888, void(u32));
GUEST_ROUTINE(AdvanceCueSequences, 0x8225D8E0, void(u32));
GUEST_ROUTINE(PlayMovie, 0x8225D958, s32(u32, u32, u8, u32, u32, u32, float));
// (object, stream context). A zero object skips only the object's own virtual sync; the remaining
// steps still run.
GUEST_ROUTINE(SyncGameStateWithStream, 0x8225DE00, void(u32, u32));
// Returns 0 only when the world's object and records fail to load. Just the low byte of the start
// flag counts: 0x100 is taken as zero, and the world is then loaded without running a start entry.
GUEST_ROUTINE(StartNewWorld, 0x8225DEC8, u32(u32, u32));
GUEST_ROUTINE(WorldTick, 0x8225E028, u32(u32, u32));
GUEST_ROUTINE(BeginWorld, 0x8225E140, void(u32));
GUEST_ROUTINE(ApplyPlayMovieMessage, 0x8225E510, void(u32, u32));
GUEST_ROUTINE(ExecutePlayMovieAction, 0x8225E638, float(u32));
// (session, key, start flag). A zero key gives 0. A key equal to that of the current global state
// object gives that object back, with no load and no regard for the start flag. A new world that
// fails to start is deleted before 0 is returned, so the caller has nothing to release.
GUEST_ROUTINE(GetOrCreateWorld, 0x8225EA10, u32(u32, Ptr<::corvale::guest::app::WorldKey>, u32));
// Takes the address of the save block and returns nothing; success shows in the valid byte of the
// current slot. Every early exit comes before the slot is written.
GUEST_ROUTINE(SaveGameStateSnapshot, 0x8225EAF0, void(u32));
// Takes the same save block and needs the valid byte that a completed save sets. When the snapshot
// belongs to another world, it asks for that world through the session and leaves a bit in the
// block's mode.
GUEST_ROUTINE(RestoreGameStateSnapshot, 0x8225EE08, void(u32));
// Reports through the service and not by a result: created_world receives the world or 0, and
// failed becomes 1 when it is 0.
GUEST_ROUTINE(CreateRequestedWorld, 0x8225F280, void(Ptr<::corvale::guest::app::ThreadedService>));
GUEST_ROUTINE(StepGameFlow, 0x8225F2D0, void(u32, u32));
GUEST_ROUTINE(WaitSkippableCinematic, 0x8225F3A8, void(u32));
// Runs one job per call, chosen by a fixed order of the request fields. With create_key and
// change_key both set, only the creation runs. It resets failed first but does not itself clear
// the request fields.
GUEST_ROUTINE(DispatchRequest, 0x8225F740, void(Ptr<::corvale::guest::app::ThreadedService>));
GUEST_ROUTINE(PostWorldTick, 0x8225F858, void(u32));
GUEST_ROUTINE(RunWorldFrames, 0x8225F8A8, void(u32, u32));
GUEST_ROUTINE(UpdateSessionFrame, 0x8225F9A0, void(u32));
GUEST_ROUTINE(RunGameSession, 0x8225FBB8, void(Ptr<::corvale::guest::app::GameSession>));
GUEST_ROUTINE(GameLoop, 0x82260110, void());
GUEST_ROUTINE(GameMain, 0x822601D8, u32(u32));
// From here to UpdateNetwork the signatures pass guest objects as bare u32 words, so two addresses
// given in the wrong order still compile. Take the argument order from the routine itself.
GUEST_ROUTINE(PeerKeysEqual, 0x82264C68, u32(u32, u32));
GUEST_ROUTINE(OutPacketConstruct, 0x82264CC8, void(u32, u32));
GUEST_ROUTINE(RegistryInstance, 0x82264D40, void(u32));
GUEST_ROUTINE(NetConfigConstruct, 0x82264D50, void(u32, u32));
GUEST_ROUTINE(NetConfigCopyFrom, 0x82264DF0, void(u32, u32));
GUEST_ROUTINE(LookupInTable, 0x82265020, u32(u32));
GUEST_ROUTINE(Lookup, 0x82265050, u32(u32));
GUEST_RAW_ROUTINE(InvokeHeldSlot1, 0x822650B8);
GUEST_ROUTINE(RegistryCount, 0x822650D0, s32(u32));
GUEST_ROUTINE(GetByIndex, 0x822650D8, void(u32, u32, s32));
GUEST_ROUTINE(FindIdByKey, 0x82265118, void(u32, u32, u32));
GUEST_ROUTINE(WriteJoinToken, 0x822651A0, void(u32, u32));
GUEST_ROUTINE(CheckJoinToken, 0x82265218, u32(u32, u32));
GUEST_ROUTINE(NetPeerConstruct, 0x82265298, void(u32, u32, u32, s32, u32, u32));
GUEST_ROUTINE(NetPeerReleaseBuffers, 0x82265370, void(u32));
GUEST_ROUTINE(WriteChannelRecord, 0x82265400, void(u32, u32, u32, u32, s32, u32));
GUEST_ROUTINE(NetPeerWriteControl, 0x82265470, void(u32, u32));
GUEST_ROUTINE(NetPeerEnqueueReliable, 0x82265570, void(u32, u32, s32, u32));
GUEST_ROUTINE(NetPeerResendReliable, 0x82265620, void(u32, u32, s32));
GUEST_ROUTINE(NetPeerHandleAck, 0x822656D0, void(u32, u32));
GUEST_ROUTINE(NetPeerHandlePing, 0x822657B0, void(u32, u32));
GUEST_ROUTINE(NetPeerHandlePong, 0x822657F8, void(u32, u32));
GUEST_ROUTINE(NetPeerStoreOutOfOrder, 0x82265850, void(u32, u32, u32, s32));
GUEST_ROUTINE(ReadMessageItem, 0x82265908, void(u32, u32, u32, u32));
GUEST_ROUTINE(ReadMessageItems, 0x82265A00, void(u32, s32, u32, u32, u32));
GUEST_ROUTINE(NetPeerUpdateLatency, 0x82265A70, void(u32, s32));
GUEST_ROUTINE(NetPeerGetLinkQuality, 0x82265B28, float(u32));
GUEST_ROUTINE(NetPeerUpdateSendRate, 0x82265B78, void(u32, s32));
GUEST_ROUTINE(ReceiveDatagram, 0x82265BF8, u32(u32, u32, u32, u32));
// (ignored, text, size) and (text, size): the title's empty display text
// copied into the text (at most size - 1 characters, terminated).
GUEST_ROUTINE(CopyDefaultLaunchText, 0x82265DE0, void(u32, u32, s32));
GUEST_ROUTINE(CopyDefaultLaunchTextTo, 0x82265DF0, void(u32, s32));
GUEST_ROUTINE(CreateStateMessage, 0x82265EA8, u32(u32));
GUEST_ROUTINE(GetRegistryPool, 0x82265ED8, u32());
GUEST_ROUTINE(NetSessionAddPeer, 0x82265FA8, void(u32, u32, u32, u32));
GUEST_ROUTINE(NetSessionRemovePeer, 0x822660A0, void(u32, u32));
GUEST_ROUTINE(HandleOutOfBandItem, 0x82266108, void(u32, u32, u32, u32));
GUEST_ROUTINE(SendJoinRequest, 0x82266170, void(u32, u32, u32));
GUEST_ROUTINE(SendRefusal, 0x822661F8, void(u32, u32, s32));
GUEST_ROUTINE(CreateWelcomeMessage, 0x82266278, u32(u32));
GUEST_ROUTINE(NetPeerSendPacket, 0x822662A8, void(u32, u32, u32));
GUEST_ROUTINE(NetPeerWriteChannel, 0x82266330, void(u32, u32, u32));
GUEST_ROUTINE(NetPeerReceiveSequenced, 0x822663D8, void(u32, u32, u32, u32, s32));
GUEST_ROUTINE(NetPeerReceiveReliable, 0x82266448, void(u32, u32, u32, s32));
GUEST_ROUTINE(NetPeerHandleChannelData, 0x82266588, void(u32, u32, u32));
GUEST_ROUTINE(NetPeerRetryJoin, 0x82266640, void(u32));
// DefineTypeSlot (0x822666A0) is declared in guest/kit/called_routines.h.
GUEST_ROUTINE(NetConfigCast, 0x82266738, u32(u32));
GUEST_ROUTINE(CreateUserDataMessage, 0x822667D0, u32(u32));
GUEST_ROUTINE(RegistryInit, 0x82266810, u32());
GUEST_ROUTINE(NetPeerSendLeave, 0x82266850, void(u32));
GUEST_ROUTINE(NetPeerBuildPacket, 0x822668C8, void(u32, u32));
GUEST_ROUTINE(NetPeerFlush, 0x82266AC0, void(u32));
GUEST_ROUTINE(GetStateMessageType, 0x82266C88, u32());
GUEST_ROUTINE(NetSessionDestroy, 0x82266CE0, void(u32));
GUEST_ROUTINE(NetSessionFlushAll, 0x82266DD8, void(u32));
GUEST_ROUTINE(GetWelcomeMessageType, 0x82266E30, u32());
GUEST_ROUTINE(NetPeerClose, 0x82266E88, void(u32, s32));
GUEST_ROUTINE(NetPeerAllocateBuffers, 0x82266ED0, u32(u32));
GUEST_ROUTINE(NetPeerConnect, 0x82267000, u32(u32, u32));
GUEST_ROUTINE(PackMessage, 0x82267060, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(NetPeerHandleRecord, 0x82267238, u32(u32, u32, u32));
GUEST_ROUTINE(NetPeerUpdate, 0x82267328, void(u32, s32));
GUEST_ROUTINE(GetUserDataMessageType, 0x822673F0, u32());
GUEST_ROUTINE(DestroyNetSession, 0x82267450, void(u32));
GUEST_ROUTINE(NetSessionConnect, 0x82267490, void(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(Broadcast, 0x82267528, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(HandleRefusal, 0x82267620, void(u32, u32, u32));
GUEST_ROUTINE(NetPeerAccept, 0x822676A0, u32(u32));
GUEST_ROUTINE(RegistryShutdown, 0x82267A68, void());
GUEST_ROUTINE(HandleJoinRequest, 0x82267C70, void(u32, u32, u32, u32));
GUEST_ROUTINE(NetSessionReceive, 0x82267DA0, void(u32));
GUEST_ROUTINE(NetSessionUpdate, 0x82267EE0, void(u32, s32));
GUEST_ROUTINE(UpdateNetwork, 0x82267F60, void(s32));
// The list runs by rising address up to the line above. This entry lies far beyond the network
// routines, and the group after it falls back to 0x82265E00, so a search by address has to look
// past this point too.
GUEST_ROUTINE(PoolDestructor, 0x823B3940, void());
// The state flag bytes and the mode word that script commands set.
GUEST_ROUTINE(StartNetworkFlags, 0x82265E00, void());
GUEST_ROUTINE(StopNetworkFlags, 0x82265E38, void());
GUEST_ROUTINE(SetNetworkFlagB, 0x82265E80, void());
GUEST_ROUTINE(SetNetworkMode, 0x82267B10, void(u32));
// (result word) ends the current session; the id it leaves is 0.
GUEST_ROUTINE(EndNetworkSession, 0x82267BA8, void(u32));

}  // namespace corvale::guest::app::routine
