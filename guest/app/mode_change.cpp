// Finishing a mode change of the world: once the threaded service has loaded
// the new slot objects, the replaced ones detach, the loaded ones take their
// slots, one wait frame runs, the new objects' entry elements run, and the
// new state is announced.
#include <algorithm>
#include <vector>

#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

// Moves a finished load from the service's result fields into the world's slots, in an order that
// later steps depend on. FinishModeChange returns at once while no change is listed or the change
// may not finish yet. Otherwise it works on the GlobalStateObject and the ThreadedService
// together, where load entry j, load result j and slot index j belong to the same load. The change
// fields of both are reset before the new objects' entry elements run, so a nested call made from
// one of those finds mode 0 and returns.
qel::log::LogCategory g_log("guest.app.modes", "Mode changes");

constexpr s32 kSlots = 2;
constexpr u32 kSlotObjectHeapFlag = 92;
constexpr u32 kSessionWaitSubject = 1324;
constexpr u32 kEntryElement = 160;
constexpr u32 kRecordSize = 256;
constexpr u32 kMessageRecordSize = 64;
constexpr u32 kRegistryChannel = 2;
constexpr u32 kWaitF = static_cast<u32>(WaitVariant::kF);

using namespace world_flag;

// The count of a list of at most two, from a word that may say more.
u32 Capped(s32 count) { return static_cast<u32>(std::clamp(count, 0, kSlots)); }

// Slot `s` of the world's slot table, or nothing for an index past it.
bool ValidSlot(u32 s) { return s < static_cast<u32>(kSlots); }

// The field is cleared before the element runs, so a nested pass over the same field finds 0 and
// does not evaluate the element a second time.
void TakeAndEvaluate(Guest& g, u32 w, u32 offset) {
  const u32 element = g.Read<u32>(w + offset);
  if (element == 0) return;
  g.Write<u32>(w + offset, 0);
  world::EvaluateElement(g, element);
}

}  // namespace

void FinishModeChange(Guest& g, u32 w, u32 force) {
  const GlobalStateObject& object = g.At<GlobalStateObject>(w);
  const s32 mode = object.mode;
  if (mode == 0) return;
  // Without force (the low byte of the argument) or the kForceFinish flag, a mode of 1 stays
  // pending, and a mode of 2 or more waits while the flag test on kApplyingChange and kTransitions
  // holds.
  if ((force & 0xFF) == 0 && !world::Has(g, w, kForceFinish)) {
    if (mode < 2 || world::Has(g, w, kApplyingChange | kTransitions)) return;
  }

  const u32 service = world::Service(g);
  g.CallVirtual(service, kServiceSlotKick);
  TakeAndEvaluate(g, w, offsetof(GlobalStateObject, before_element));
  g.Call(guest::render::routine::PresentClearedFrames);

  // The world holds two load entries and two slots: larger counts and slot
  // indices past the slot table name nothing.
  const u32 index_count = Capped(g.At<GlobalStateObject>(w).slot_index_count);
  // A slot_index_count of 3 is worked through as 2 and a mode of -1 as 0. The warning prints the
  // raw values, and the change still goes on.
  if (static_cast<u32>(g.At<GlobalStateObject>(w).slot_index_count.value()) != index_count ||
      static_cast<u32>(mode) != Capped(mode)) {
    QEL_LOG(g_log, qel::log::kWarning, "guest.app: a mode change lists {} slots and {} loads; the world has two",
            g.At<GlobalStateObject>(w).slot_index_count.value(), mode);
  }
  auto slot_of = [&](u32 j) { return g.At<GlobalStateObject>(w).slot_indices[j].value(); };
  // Two passes: the old objects in the listed slots are told to leave before the first of them is
  // unloaded, so a leave handler can still reach the other one.
  for (u32 j = 0; j < index_count; ++j) {
    const u32 s = slot_of(j);
    if (!ValidSlot(s)) continue;
    if (const u32 old = g.At<GlobalStateObject>(w).slot_objects[s]) g.CallVirtual(old, kWorldSlotLeave);
  }
  for (u32 j = 0; j < index_count; ++j) {
    const u32 s = slot_of(j);
    if (!ValidSlot(s)) continue;
    const u32 old = g.At<GlobalStateObject>(w).slot_objects[s];
    if (old == 0) continue;
    const u32 heap = w + static_cast<u32>(offsetof(GlobalStateObject, slot_heaps)) + kWorldSlotHeapSize * s;
    // The heap flag is read from the old object, so this call has to come before the unload below.
    g.CallVirtual(w, kWorldSlotDropReferences, heap, g.Read<u32>(old + kSlotObjectHeapFlag));
    g.Call(guest::script::routine::UnloadChild, w, s);
  }
  g.Call(guest::script::routine::RunPendingTransition, w);
  g.Call(guest::script::routine::PostBlockRequest, service, w + static_cast<u32>(offsetof(GlobalStateObject, load_entries)),
         w + static_cast<u32>(offsetof(GlobalStateObject, slot_indices)));

  auto in_use = [&](u32 j) { return !g.At<GlobalStateObject>(w).load_entries[j].IsZero(); };
  const u32 used = (in_use(0) ? 1u : 0u) + (in_use(1) ? 1u : 0u);
  if (used > 0) {
    GuestFrame frame(g, kRecordSize + 16);
    const u32 record = frame.Locals();
    // The 272-byte frame holds the 256-byte record, the wait record at 256 and the wait's subject
    // word at 264.
    const u32 wait = record + kRecordSize;
    const u32 subject = wait + 8;
    const s32 saved_mode = g.Read<s32>(guest::core::title::kScriptRunMode);
    // The run mode is 1 for the length of the wait frame and is then put back; a return added
    // between the two writes would leave it at 1.
    g.Write<s32>(guest::core::title::kScriptRunMode, 1);
    const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
    const u32 target = session != 0 ? core::ResolveHandle(g, g.Read<u32>(session + kSessionWaitSubject)) : 0;
    g.Call(guest::script::routine::SpawnFromTemplateInto, record, target, 0u);
    g.Write<u32>(subject, 0);
    g.At<WaitRecord>(wait) = WaitRecord{subject, 0};
    g.CallAt(address::kRunWaitFrame[kWaitF], wait);
    g.Call(guest::script::routine::StartHeldFocusHost, wait);
    g.Call(guest::script::routine::RunWaitFrameHostStep, record);
    g.Write<s32>(guest::core::title::kScriptRunMode, saved_mode);
  }

  std::vector<u32> installed;
  const u32 loads = Capped(mode);
  for (u32 j = 0; j < loads; ++j) {
    if (!in_use(j)) continue;
    const u32 loaded = g.At<ThreadedService>(service).load_results[j];
    const u32 s = slot_of(j);
    // A load that gave no object leaves its slot's word as it is.
    if (loaded == 0 || !ValidSlot(s)) continue;
    g.At<GlobalStateObject>(w).slot_objects[s] = loaded;
    g.CallVirtual(loaded, kWorldSlotEnter);
    installed.push_back(loaded);
  }

  GlobalStateObject& after = g.At<GlobalStateObject>(w);
  after.mode = 0;
  after.slot_index_count = 0;
  ThreadedService& s = g.At<ThreadedService>(service);
  s.load_results[0] = 0;
  s.load_results[1] = 0;
  s.wait_count = 0;
  world::Clear(g, w, kForceFinish);

  // Runs after both loads sit in their slots, so one new object's element can find the other. The
  // local list is needed because the load results are zero by now.
  for (const u32 loaded : installed) world::EvaluateElement(g, loaded + kEntryElement);
  TakeAndEvaluate(g, w, offsetof(GlobalStateObject, after_element));

  {
    GuestFrame frame(g, kMessageRecordSize);
    const u32 message = g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), 0u);
    g.Call(guest::script::routine::PackMessageForGlobalEntry, kRegistryChannel, message, 1u);
  }
  // Comes after the resets above, which would otherwise wipe a change that the replayed request
  // lists.
  g.Call(guest::script::routine::ReplayDeferredRequest, w);
}
GUEST_FUNCTION(0x82251398, FinishModeChange);

}  // namespace corvale::guest::app
