// Running a world: its start, its frame loop (game-flow step, world tick
// between the frame worker's slots, post-tick step), its end steps, and the
// advance of the running cue sequences.
#include <cmath>
#include <unordered_set>
#include <vector>

#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "guest/kit/hook_sites.h"
#include "runtime/base/log.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::app {

namespace {

// Takes one world from start to teardown in a single blocking call, UpdateSessionFrame. BeginWorld
// settles the start and drains the first requests, then RunWorldFrames repeats StepGameFlow,
// WorldTick and PostWorldTick until the event pump or the tick reports the end. The steps talk to
// each other through the world's flag word: kHeld freezes the simulation but not the cameras or
// input, and kEnded stops the loop once the world is not held. Save and restore requests arrive
// through bits in the session's save block.
qel::log::LogCategory g_log("guest.app.world", "Running a world");

constexpr u32 kFloatRecordSize = 84;
constexpr u32 kMessageRecordSize = 64;
constexpr u32 kFrameTableRecordSize = 64;
constexpr u32 kWorkerWorld = 36;
constexpr u32 kWorkerSlotThreadId = 0;
constexpr u32 kWorkerSlotBeforeTick = 1;
constexpr u32 kWorkerSlotAfterTick = 2;
constexpr u32 kCameraStackCount = 5;
constexpr u32 kCameraStackSize = 18912;
constexpr u32 kCameraStackInWorld = 18897;
constexpr u32 kCameraStackObject = 16;
constexpr u32 kCueNextLink = 84;
constexpr u32 kContextVectorLength = 24;
constexpr u32 kContextWord48 = 48;
constexpr u32 kContextWord98376 = 98376;
constexpr u32 kRenderObjectsWord = 524;
constexpr u32 kNetworked = 0x1;
constexpr u32 kNoticeForm2 = 0x2;
constexpr u32 kNoticeForm4 = 0x4;
constexpr u32 kReseedAndRegistry = 0x08;
constexpr u32 kSessionEntryElement = 1080;
constexpr u32 kSessionStartElement = 128;
constexpr u32 kWorldEntryElement = 160;
constexpr u32 kWorldEndElement = 188;
constexpr u32 kSaveBlockWord = 48;  // of the session's save block
// These are bits of one word: BeginWorld reads 0x4 to choose between a loaded and a fresh start,
// and StepGameFlow reads 0x1 and 0x2 each frame.
constexpr u32 kSaveBlockLoaded = 0x04;
constexpr u32 kSaveBlockSave = 0x1;
constexpr u32 kSaveBlockRestore = 0x2;
constexpr u32 kRegistryChannel = 2;
constexpr u32 kWaitE = static_cast<u32>(WaitVariant::kE);

u32 NetFlags(const Guest& g) { return g.Read<u32>(guest::core::title::kNetModeWord); }
u32 CurrentSession(const Guest& g) { return g.Read<u32>(guest::core::title::kCurrentSession); }

// The session's save block, or 0 without a session.
u32 SaveBlock(const Guest& g) {
  const u32 session = CurrentSession(g);
  return session != 0 ? session + static_cast<u32>(offsetof(GameSession, save_block)) : 0;
}
// The save block's word +48; a missing block reads as 0.
u32 SaveBlockWord(const Guest& g) {
  const u32 block = SaveBlock(g);
  return block != 0 ? g.Read<u32>(block + kSaveBlockWord) : 0;
}

// Whether a camera stack holds the world (no world update, no snapshot).
bool CameraInControl(Guest& g) {
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  return (g.Call(guest::script::routine::IsAutoCameraAllowed, stacks + kCameraStackObject) & 0xFF) != 0;
}

// Takes each request step once without testing flags, where ProcessRequests loops until they are
// clear. ApplyPendingChange comes last because it returns at once while a mode change or
// transition is flagged, so one that the earlier steps finish no longer delays it in this frame.
void RequestSteps(Guest& g, u32 world) {
  g.Call(guest::script::routine::StepChildTransition, world);
  g.Call(guest::app::routine::FinishModeChange, world, 0u);
  g.Call(guest::script::routine::ProcessPendingTransition, world);
  g.Call(guest::app::routine::ApplyPendingChange, world);
}

}  // namespace

namespace world {

float EvaluateElement(Guest& g, u32 slot, float value, u32 context) {
  GuestFrame frame(g, kFloatRecordSize + 16);
  const u32 record = frame.Locals();
  // One zeroed 8-byte pair directly behind the 84-byte record serves as both pair arguments; the
  // 16 extra bytes of the frame make room for it.
  const u32 zero_pair = record + kFloatRecordSize;
  g.Write<u64>(zero_pair, 0);
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::script::routine::FloatParamRecordInit, record, value, neutral, neutral, neutral, zero_pair, zero_pair);
  return g.Call(guest::script::routine::EvaluateFloatElement, slot, context, record);
}

float EvaluateElement(Guest& g, u32 slot) { return EvaluateElement(g, slot, g.Read<float>(guest::core::title::kFloatZero)); }

}  // namespace world

// Does not return until the world has ended and been torn down. The frame loop runs even if
// BeginWorld left early on an ended world, so the teardown below follows the same path in both
// cases.
void UpdateSessionFrame(Guest& g, u32 world_address) {
  g.Call(guest::app::routine::BeginWorld, world_address);
  world::Set(g, world_address, world_flag::kFramesRunning);
  g.Call(guest::app::routine::RunWorldFrames, guest::app::title::kFrameWorker, world_address);
  if (world::Pump(g)) g.Call(guest::script::routine::ReleaseRegistryIfActive);
  // kFramesExtra can be cleared only now, because BeginWorld reads it to decide whether the entry
  // elements run.
  world::Clear(g, world_address, world_flag::kFramesRunning | world_flag::kFramesExtra);
  g.Call(guest::script::routine::ClearOwnedObjects, world::Service(g));

  if (const u32 manager = world::CurrentCineManager(g)) {
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, manager);
    // Objects living in the manager's heap are released and the pending chain is drained while
    // that heap still exists; destroying the manager first would leave them in freed memory.
    world::ReleaseHeapObjects(g, heap);
    g.Call(guest::script::routine::PrepareOwnedObjectsRead);
    g.Call(guest::script::routine::DrainPendingChain);
    // The pause lasts to the end of this block, so it covers only the destruction. It lowers a
    // counter by one and raises it again, which lets pauses nest: 0 goes to -1, a second pause to
    // -2, and back.
    world::ScriptsPaused paused(g);
    g.Call(guest::script::routine::DestroyCineManager, 0u);
  }

  const u32 session = CurrentSession(g);
  g.Call(guest::script::routine::DestroyGlobalManagers, session);
  g.Call(guest::script::routine::RestartCameraStackAttachments);
  world::EvaluateElement(g, world_address + kWorldEndElement);
  g.Call(guest::script::routine::RunStorageElement, session);

  const u32 net = NetFlags(g);
  // The state record goes out unless flag 0x1 is set without 0x4, so 0x1 alone sends nothing and
  // 0x5 sends it.
  if (!(net & kNetworked) || (net & kNoticeForm4)) {
    GuestFrame frame(g, kMessageRecordSize);
    g.Call(guest::script::routine::RefreshSessionStateRecord, frame.Locals());
    g.Call(guest::script::routine::LookupRegisteredAndCall, kRegistryChannel, frame.Locals(), 0u, 0u);
  }
  g.Call(guest::script::routine::ChangeEntryFlags, 0u, 0xFFFFu);

  {
    // The braces end this pause before the time step and cameras are reset; the leave call and the
    // draining after it run with the script run mode lowered.
    world::ScriptsPaused paused(g);
    g.CallVirtual(world_address, kWorldSlotLeave);
    g.Call(guest::script::routine::PrepareOwnedObjectsRead);
    g.Call(guest::script::routine::DrainPendingChain);
    g.Call(guest::input::routine::UpdateThreeSlots, g.At<GlobalStateObject>(world_address).three_slots.value());
  }

  // The time step goes back to the title's value of one, whatever the world left in it.
  g.Call(guest::script::routine::SetTimeStep, g.Read<float>(guest::core::title::kFloatOne));
  g.Call(guest::script::routine::ResetCameraStacks);
  g.Call(guest::world::routine::EndWorldObjectRegistry);
  g.Call(guest::effects::routine::EndWorldEffects);
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  g.Write<u32>(context + kContextWord48, 0);
  g.Write<u32>(context + kContextWord98376, 0);
  g.CallAt(AddressOf(guest::script::routine::BroadcastFrameNotice), session);
  g.Call(guest::render::routine::SurfaceCacheReleaseAll);
}
GUEST_FUNCTION(0x8225F9A0, UpdateSessionFrame);

void BeginWorld(Guest& g, u32 world_address) {
  const GlobalStateObject& w = g.At<GlobalStateObject>(world_address);
  // The arguments are fixed, so under this flag each world start seeds the generator in the same
  // way.
  if (NetFlags(g) & kReseedAndRegistry) g.Call(guest::core::routine::SeedRandom, 1u, 0u);

  float sum = 0.0f;
  for (u32 i = 0; i < 3; ++i) {
    // The components are stored as raw float bits, hence the bit cast. A vector of 3, 4, 0 sums to
    // 25, and 5 is stored as its length.
    const float c = std::bit_cast<float>(w.vector[i].value());
    sum += c * c;
  }
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  g.Write<float>(context + kContextVectorLength, std::sqrt(sum));

  g.Call(guest::script::routine::ResetSlotRecords);
  g.CallVirtual(world_address, kWorldSlotEnter);

  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  if (stacks != 0) {
    for (u32 i = 0; i < kCameraStackCount; ++i) {
      // The stacks lie back to back, so stack 2 starts 37824 bytes in. A stack whose in-world byte
      // is 0 is left alone.
      const u32 stack = stacks + i * kCameraStackSize;
      if (g.Read<u8>(stack + kCameraStackInWorld) == 0) continue;
      g.CallAt(AddressOf(guest::script::routine::ApplyAtmosphereSettings), stack + kCameraStackObject,
             g.At<GlobalStateObject>(world_address).camera_word.value(), 0u);
    }
  }

  const u32 session = CurrentSession(g);
  if (NetFlags(g) & kNetworked) {
    GuestFrame frame(g, kMessageRecordSize + 8);
    const u32 message = frame.Locals();
    // The wait record sits right behind the 64-byte message in the same frame, so the message
    // buffer can be used again after the wait.
    const u32 wait = message + kMessageRecordSize;
    if (NetFlags(g) & kNoticeForm2) {
      g.Call(guest::script::routine::PackMessageForGlobalEntry, kRegistryChannel,
             g.Call(guest::script::routine::BuildStateQuery, message, 1u), 0u);
    } else {
      g.Write<u32>(message, g.Read<u32>(guest::core::title::kTagObjectVtable));
      g.Call(guest::script::routine::LookupRegisteredAndCall, kRegistryChannel, message, 0u, 0u);
    }
    // kEntryWait is set only around the entry element and the wait, so other code can tell this
    // wait from a running world.
    world::Set(g, world_address, world_flag::kEntryWait);
    if (session != 0) world::EvaluateElement(g, session + kSessionEntryElement);
    g.At<WaitRecord>(wait) = WaitRecord{wait, 0};
    g.CallAt(address::kRunWaitFrame[kWaitE], wait);
    world::Clear(g, world_address, world_flag::kEntryWait);
    // The flags are read afresh after the wait. With 0x1 still set, the second query is sent only
    // if 0x4 is set too: 0x5 sends it, 0x3 does not.
    if ((NetFlags(g) & 5) != 1) {
      g.Call(guest::script::routine::LookupRegisteredAndCall, kRegistryChannel,
             g.Call(guest::script::routine::BuildStateQuery, message, 0u), 1u, 0u);
    }
    g.Call(guest::script::routine::StartHeldFocusHost, wait);
  }

  // A world that is already ended skips its start elements and requests. The caller still enters
  // the frame loop, where the tick reports the end.
  if (world::Has(g, world_address, world_flag::kEnded)) return;

  g.Call(guest::script::routine::RunQueuedEventScripts, world_address);
  const bool loaded = (SaveBlockWord(g) & kSaveBlockLoaded) != 0;
  if (session != 0) {
    // The start element learns from its value how the world began: 1 for a loaded save, 0 for a
    // fresh start.
    world::EvaluateElement(g, session + kSessionStartElement,
                           g.Read<float>(loaded ? guest::core::title::kFloatOne : guest::core::title::kFloatZero));
  }
  if (!loaded) {
    // A launch key takes the place of the entry elements, since it has already requested a world
    // entry. The call comes before the kFramesExtra test, so the launch flag is consumed even when
    // that flag would skip the elements anyway.
    const bool taken = session != 0 && (g.Call(guest::app::routine::ApplyLaunchWorldKey, session) & 0xFF) != 0;
    if (!taken && !world::Has(g, world_address, world_flag::kFramesExtra)) {
      world::EvaluateElement(g, world_address + kWorldEntryElement);
      for (u32 child : g.At<GlobalStateObject>(world_address).slot_objects) {
        if (child != 0) world::EvaluateElement(g, child + kWorldEntryElement);
      }
    }
    g.Call(guest::script::routine::ResetIndexTable, world_address);
  } else {
    // A loaded save runs no entry elements and does not look at the launch key, whose flag
    // therefore stays set.
    g.Call(guest::script::routine::MarkLoadedBufferPending, SaveBlock(g), 0u);
  }
  g.Call(guest::script::routine::SyncAssignedSlots, loaded ? 0u : 1u);

  RequestSteps(g, world_address);
  // The single steps above may leave work over; this call loops until its request flags are clear,
  // so the first frame starts without them.
  g.Call(guest::app::routine::ProcessRequests, world_address);
}
GUEST_FUNCTION(0x8225E140, BeginWorld);

void RunWorldFrames(Guest& g, u32 worker, u32 world_address) {
  g.Write<u32>(worker + kWorkerWorld, world_address);
  // The step is read once and handed to each frame, so a later change of the title's value has no
  // effect on this run.
  const u32 step = g.Read<u32>(guest::core::title::kTicksPerFrame);
  g.Call(guest::input::routine::FlagAllPadStates);
  g.Call(guest::objects::routine::SetRegisteredThreadId, g.CallVirtual<u32>(worker, kWorkerSlotThreadId));

  // One pass runs ahead of the loop without the worker's slots, and its tick result is ignored. A
  // world that has already ended is therefore ticked twice: here, and in the one loop pass that
  // sees the 0.
  g.Call(guest::app::routine::StepGameFlow, world_address, step);
  g.Call(guest::app::routine::WorldTick, world_address, step);
  g.Call(guest::app::routine::PostWorldTick, world_address);

  bool done = false;
  while (!done) {
    // A failed pump only marks the loop as done. The pass still runs to its end, so the worker's
    // two slots and the device ownership calls stay paired.
    if (!world::Pump(g)) done = true;
    g.Call(guest::app::routine::StepGameFlow, world_address, step);
    // Ownership is given up before the worker's first slot and taken back after its second, so the
    // tick runs between them without it, while the post-tick step and FrameEnd run with it.
    g.Call(guest::platform::routine::SetDeviceThreadOwnership, 0u);
    g.CallVirtual(worker, kWorkerSlotBeforeTick);
    if ((g.Call(guest::app::routine::WorldTick, world_address, step) & 0xFF) == 0) done = true;
    g.CallVirtual(worker, kWorkerSlotAfterTick);
    g.Call(guest::platform::routine::SetDeviceThreadOwnership, 1u);
    g.Call(guest::app::routine::PostWorldTick, world_address);
    g.Call(guest::platform::routine::FrameEnd);
  }
  g.Call(guest::render::routine::PresentClearedFrames);
  g.Write<u32>(worker + kWorkerWorld, 0);
}
GUEST_FUNCTION(0x8225F8A8, RunWorldFrames);

void StepGameFlow(Guest& g, u32 world_address, u32 step) {
  // The frame's first step delivers the events queued a pass ago; the world
  // and the step that this step was handed stay in its registers, and the
  // replay reads neither.
  g.Call(guest::script::routine::ReplayDeferredEvents);
  // The input update's second flag follows the world-state test; the first is
  // always set, as in every other frame loop of the title.
  const bool gate = (g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0;
  g.Call(guest::input::routine::UpdateInput, step, 1u, gate ? 0u : 1u);
  g.Call(guest::script::routine::UpdateSaveFloatState, CurrentSession(g), step);
  g.Call(guest::script::routine::UpdateRegisteredFloatState, step);
  g.Call(guest::input::routine::WorldTickInputStep, world_address);
  RequestSteps(g, world_address);

  // The request bits are not cleared here, so a save or restore asked for while the world is held
  // waits for a later frame.
  if (world::Has(g, world_address, world_flag::kHeld) || CameraInControl(g)) return;
  // Without a session there is no save block and so nothing to save or restore.
  const u32 word = SaveBlockWord(g);
  // Save wins over restore: with both bits set (0x3) only the snapshot is taken in this frame.
  if (word & kSaveBlockSave) {
    g.Call(guest::app::routine::SaveGameStateSnapshot, SaveBlock(g));
  } else if (word & kSaveBlockRestore) {
    g.Call(guest::app::routine::RestoreGameStateSnapshot, SaveBlock(g));
  }
}
GUEST_FUNCTION(0x8225F2D0, StepGameFlow);

u32 WorldTick(Guest& g, u32 world_address, u32 step) {
  // Held is decided once, so the simulation and the camera pass of one tick agree even if a step
  // changes the flag in between.
  const u8 held = world::Has(g, world_address, world_flag::kHeld) || CameraInControl(g) ? 1 : 0;
  WorldTickSites(g.ctx, g.base, held);

  if (held == 0) {
    const u32 world_step = g.Read<u32>(guest::core::title::kWorldTimeStep);
    // The total is unsigned and wraps to 0 after its largest value, so differences of it must be
    // taken unsigned as well.
    g.Write<u32>(guest::app::title::kWorldTimeTotal, g.Read<u32>(guest::app::title::kWorldTimeTotal) + world_step);
    g.Call(guest::render::routine::TickSpatialParameterClasses, world_step);
    g.Call(guest::objects::routine::TickCountdown, world_step);
    const u32 holder = g.Read<u32>(guest::core::title::kSceneServices);
    g.Call(guest::render::routine::TickRenderObjects, holder != 0 ? g.Read<u32>(holder + kRenderObjectsWord) : 0u, world_step);
    g.Call(guest::script::routine::TickRunningTimedElements, static_cast<s32>(world_step));
    g.Call(guest::app::routine::AdvanceCueSequences, world_step);
    g.Call(guest::script::routine::RunWorldObjectPasses, world_step);
    g.Call(guest::script::routine::UpdatePlayerSlots, world_step);
  }

  // The cameras move on in a held world too, and by the frame's step rather than the world's time
  // step.
  g.Call(guest::script::routine::RunCameraStackPass, step, 0u, static_cast<u32>(held));
  g.Call(guest::script::routine::ProcessPendingObjects);
  // The registry hook is handed the world, the one object this step has.
  if (NetFlags(g) & kReseedAndRegistry) g.Call(guest::script::routine::CallRegistryIfSet, world_address);
  {
    GuestFrame frame(g, kFrameTableRecordSize);
    const u32 record = g.CallAt<u32>(AddressOf(guest::script::routine::CollectActiveCameraRecords), frame.Locals(), frame.Locals());
    g.Call(guest::render::routine::UpdateFrameTables, step, record, 0u);
  }
  g.Call(guest::input::routine::TickControllerElements);
  g.Call(guest::input::routine::WorldTickInputStep, world_address);

  // The flags are read after the whole tick, so an end raised during it counts at once. Ended and
  // held together still give 1: the loop goes on until the hold is lifted.
  const u32 flags = world::Flags(g, world_address);
  return (flags & world_flag::kEnded) && !(flags & world_flag::kHeld) ? 0 : 1;
}
GUEST_FUNCTION(0x8225E028, WorldTick);

void PostWorldTick(Guest& g, u32 world_address) {
  g.Call(guest::app::routine::WaitSkippableCinematic, world_address);
  g.Call(guest::script::routine::PrepareOwnedObjectsRead);
  g.Call(guest::script::routine::DrainPendingChain);
  // This is tested after the cinematic step, which may change the flag. Owned objects are drained
  // either way; only the slot and camera updates are left out while skipping.
  if (world::Has(g, world_address, world_flag::kSkipping)) return;
  g.Call(guest::input::routine::UpdateThreeSlots, g.At<GlobalStateObject>(world_address).three_slots.value());
  g.Call(guest::script::routine::UpdateActiveCameraStacks);
}
GUEST_FUNCTION(0x8225F858, PostWorldTick);

namespace world {

// The ring has no fixed room, and a ring whose links never come back to its
// head ends at the first sequence seen twice or at a null link.
std::vector<u32> RunningCueSequences(Guest& g) {
  std::vector<u32> running;
  const u32 head = g.Read<u32>(guest::core::title::kRegisteredEntryRing);
  if (head == 0) return running;
  std::unordered_set<u32> seen;
  u32 sequence = head;
  do {
    // With links A, B, C and back to B, the second B stops the walk with a warning and A, B, C are
    // returned. Without this test the loop would never end, as it waits for A.
    if (!seen.insert(sequence).second) {
      QEL_LOG(g_log, qel::log::kWarning, "guest.app: the running cue sequences' ring does not return to its head");
      break;
    }
    running.push_back(sequence);
    sequence = g.Read<u32>(sequence + kCueNextLink);
    // The null link is not added to the list; the sequences found before it are still returned and
    // advanced.
    if (sequence == 0) {
      QEL_LOG(g_log, qel::log::kWarning, "guest.app: the running cue sequences' ring has a null link");
      break;
    }
  } while (sequence != head);
  return running;
}

}  // namespace world

// The ring is copied first so that a sequence may leave it while the others
// advance.
void AdvanceCueSequences(Guest& g, u32 step) {
  for (const u32 sequence : world::RunningCueSequences(g)) g.Call(guest::app::routine::CueSequenceAdvance, sequence, step);
  // The deletion must follow the loop, because the copied list holds plain guest addresses that
  // have to stay valid until each sequence has been advanced.
  g.Call(guest::script::routine::DeleteAllRegistered);
}
GUEST_FUNCTION(0x8225D8E0, AdvanceCueSequences);

}  // namespace corvale::guest::app
