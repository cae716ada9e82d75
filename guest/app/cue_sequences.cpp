// Cue sequences: advancing a sequence by a time step, firing a cue, the
// completion of a cue's action, and the network state of the running
// sequences, of a cine manager's sequence and of the sequence-start message.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "guest/app/cue_sequences.h"
#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

constexpr u32 kDefinitionCues = 88;
constexpr u32 kDefinitionRing = 144;
constexpr u32 kSessionCueFlags = 6320;
constexpr u32 kSessionNoCueActions = 0x8;
constexpr u32 kSessionCueElement = 912;
constexpr u32 kWorldActorHandle = 368;
constexpr u32 kActorActions = 712;
// An offset despite its name: the twelve bytes from here on are cleared in the action record.
constexpr u32 kRecordWordsCleared = 284;
constexpr u32 kActionRecordHandle = 12;
constexpr u32 kFramesOfAction = 116;
constexpr u32 kManagerSequence = 248;
constexpr u32 kManagerDefinition = 100;
constexpr u32 kManagerReleaseA = 253;
constexpr u32 kManagerReleaseB = 254;
constexpr u32 kRegistryEntryWord = 42;
// This and the next two are virtual table slots for CallVirtual, not byte offsets.
constexpr u32 kElementSlotEvaluate = 13;
constexpr u32 kSlotDelete = 9;
constexpr u32 kChildSlotSync = 18;
constexpr u32 kChildListFirst = 12;
constexpr u32 kChildNext = 72;
// Bits 8 to 12 of the context's flags; one of them set is enough to keep the manager's children
// out of the sync.
constexpr u32 kChildrenSyncMask = 0x1F00;
constexpr u32 kEvaluationContextSize = 16;
constexpr u32 kHandleIndexMask = 0xFFFF;

CueSequence& Seq(Guest& g, u32 sequence) { return g.At<CueSequence>(sequence); }

u32 Cues(const Guest& g, u32 sequence) {
  const u32 definition = g.At<CueSequence>(sequence).definition;
  return definition != 0 ? g.Read<u32>(definition + kDefinitionCues) : 0;
}
s32 CueCount(const Guest& g, u32 sequence) {
  return static_cast<s32>(core::CountedArrayWord(g, Cues(g, sequence)));
}
// Does no check of its own: the index must already be known to lie below CueCount. Index 3 reads
// the word 12 bytes into the array.
u32 CueAt(const Guest& g, u32 sequence, s32 index) { return g.Read<u32>(Cues(g, sequence) + 4 * static_cast<u32>(index)); }
s32 CueTime(const Guest& g, u32 cue) { return g.At<Cue>(cue).time; }

// An index that the cue array holds: one read from a stream or handed back
// by an action is checked before it is used.
bool HoldsCue(const Guest& g, u32 sequence, s32 index) { return index >= 0 && index < CueCount(g, sequence); }

// Adds as unsigned, so a time past the largest s32 wraps to a negative value instead of being
// undefined behaviour.
s32 Add(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }

float Neutral(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

void ApplyBindings(Guest& g, u32 sequence, u32 cue, u32 object) { g.Call(guest::script::routine::ApplyBindings, sequence, cue, object); }

// Evaluates an element with a float record whose first float is `value`,
// against a context whose first word is `object`.
void EvaluateAgainst(Guest& g, u32 slot, float value, u32 object) {
  GuestFrame frame(g, kEvaluationContextSize);
  const u32 context = frame.Locals();
  // Only the first word is filled in below; the clearing makes the other twelve bytes zero rather
  // than whatever the guest stack held.
  std::memset(g.Host(context), 0, kEvaluationContextSize);
  g.Write<u32>(context, object);
  world::EvaluateElement(g, slot, value, context);
}

u32 ReadBit(Guest& g, u32 reader) { return core::ReadRawBit(g, Ptr<core::BitStream>(reader)); }

// Takes a sequence out of one of its rings (`links` the member's previous
// and next words, `head` the ring's head word) when it is in it.
void Unlink(Guest& g, u32 sequence, u32 links, u32 head) {
  // The ring is circular, and `links - sequence` is the offset of the link pair, the same in each
  // member. Taking A out of A, B, C with the head at A moves the head to B, sets C's next to B and
  // B's previous to C.
  const u32 previous = g.Read<u32>(links);
  const u32 next = g.Read<u32>(links + 4);
  // Two zero words mean the sequence is in no ring, which makes a repeated call harmless.
  if (previous == 0 && next == 0) return;
  if (head != 0 && g.Read<u32>(head) == sequence) g.Write<u32>(head, next != sequence ? next : 0);
  // A sole member is its own neighbour: the head has just become 0 and there is nobody to relink.
  if (next != sequence) {
    if (previous != 0) g.Write<u32>(previous + (links - sequence) + 4, next);
    if (next != 0) g.Write<u32>(next + (links - sequence), previous);
  }
  // One 64-bit write zeroes both link words, the state that the test at the top takes for
  // unlinked.
  g.Write<u64>(links, 0);
}

// A sequence can sit in two rings at once, its definition's and the global one of running
// sequences, each with its own link pair. Without a definition the head is passed as 0 and only
// the neighbours are mended.
void UnlinkIfLinked(Guest& g, u32 sequence) {
  const u32 definition = Seq(g, sequence).definition;
  Unlink(g, sequence, sequence + offsetof(CueSequence, definition_links), definition != 0 ? definition + kDefinitionRing : 0);
  Unlink(g, sequence, sequence + offsetof(CueSequence, running_links), guest::core::title::kRegisteredEntryRing);
}

// The order matters: linking starts the sequence with a neutral value, and the state read
// afterwards overwrites its fields. The other way round, linking would act on a state already
// restored. The sequence must not be in its rings yet.
void BeginAndRead(Guest& g, u32 sequence, u32 reader) {
  g.Call(guest::script::routine::LinkTimedNode, sequence, 0u, Neutral(g));
  g.Call(guest::app::routine::CueSequenceReadState, sequence, reader);
}

}  // namespace

// Moves the sequence's time on by `step` and fires the cues that have come due. Returns 1 while
// the sequence goes on, and otherwise the low byte of what FinishTimedNode returns. A step of 0
// changes nothing, not even for a sequence that is due to finish.
u32 CueSequenceAdvance(Guest& g, u32 sequence, s32 step) {
  if (step == 0) return 1;
  const s32 count = CueCount(g, sequence);
  {
    const auto& s = Seq(g, sequence);
    // Finishing needs both conditions: no cue left to fire and the last action's end reached. It
    // is tested before the time moves, so a sequence that reaches its end in this call finishes in
    // the next one.
    if (s.next >= count && s.current >= s.end) return g.Call(guest::script::routine::FinishTimedNode, sequence, 0u) & 0xFF;
    // True for the step that passes the end, when the bindings are dropped. With an end of 100 and
    // a step of 20, going from 80 to 100 does nothing yet; going from 100 to 120 does.
    if (s.current <= s.end && s.end < Add(s.current, step)) {
      ApplyBindings(g, sequence, 0, 0);
      g.Call(guest::script::routine::RunSessionObjectHook, sequence);
    }
  }
  Seq(g, sequence).current = Add(Seq(g, sequence).current, step);
  // One long step can fire several cues: with cues at 10 and 15, a step from 0 to 20 fires both,
  // in array order. The time has to be advanced first, since firing a cue counts its end from the
  // current time.
  while (Seq(g, sequence).next < count && CueTime(g, CueAt(g, sequence, Seq(g, sequence).next)) <= Seq(g, sequence).current) {
    // Kept in a local because `next` is moved on only after the cue has fired and its element was
    // evaluated; until then the sequence still names the cue being fired.
    const s32 next = Seq(g, sequence).next;
    g.Call(guest::app::routine::CueSequenceFireCue, sequence, static_cast<u32>(next));
    const u32 bound = core::ResolveHandle(g, Seq(g, sequence).bound_handle);
    EvaluateAgainst(g, CueAt(g, sequence, next) + offsetof(Cue, element), Seq(g, sequence).value, bound);
    Seq(g, sequence).next = next + 1;
  }
  if (count >= 1) {
    const auto& s = Seq(g, sequence);
    const s32 total = std::max<s32>(s.end, CueTime(g, CueAt(g, sequence, count - 1)));
    // Half the timebase frequency before the later of the end and the last cue's time. With a
    // frequency of 1000 and a total of 5000 the threshold is 4500: a step from 4490 to 4510
    // notifies, the next one, starting at 4510, doesn't.
    const s32 threshold = Add(total, -static_cast<s32>(g.Read<u32>(guest::core::title::kTimebaseFrequency) / 2));
    if (s.current >= threshold && Add(s.current, -step) < threshold) g.Call(guest::script::routine::TimedNodeNotify, sequence, 1u);
  }
  return 1;
}
GUEST_FUNCTION(0x8225C308, CueSequenceAdvance);

// Sets the sequence's end, picks the actor and starts the cue's action, through the actor's scene
// or through ProcessFloats. Both ways hand over CueSequenceOnActionDone together with the sequence
// and index, so the completion finds its cue again. A cue without a target only sets the end and
// applies its bindings.
void CueSequenceFireCue(Guest& g, u32 sequence, s32 index) {
  if (!HoldsCue(g, sequence, index)) return;
  const u32 cue = CueAt(g, sequence, index);
  const auto& c = g.At<Cue>(cue);
  const u32 target = core::ResolveHandle(g, c.target_handle);
  auto& s = Seq(g, sequence);
  if (target == 0) {
    // Without a target the end is the next cue's time, or the current time for the last cue.
    // Firing cue 1 of three, with cue 2 at 500, gives 500. Once an action has been started,
    // `running` is 1 and the end that action set is kept.
    if (s.running == 0) s.end = index < CueCount(g, sequence) - 1 ? CueTime(g, CueAt(g, sequence, index + 1)) : s.current.value();
  } else {
    GuestFrame frame(g, 8);
    g.Call(guest::render::routine::CombineMemberCounts, frame.Locals(), target);
    s.end = Add(s.current, g.Read<s32>(frame.Locals()));
  }
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  // The session's flag suppresses the action even when there is a target; the end computed above
  // stands, while the action record, the actor and `running` stay as they were.
  if (target == 0 || (session != 0 && (g.Read<u32>(session + kSessionCueFlags) & kSessionNoCueActions))) {
    ApplyBindings(g, sequence, cue, 0);
    return;
  }

  // This is still the previous cue's action record; it has to be cleared before the field is
  // replaced further down.
  if (const u32 record = s.action_record) std::memset(g.Host(record + kRecordWordsCleared), 0, 12);
  const u32 current_world = g.Read<u32>(guest::core::title::kGlobalStateObject);
  // A cue marked for the world's actor takes the handle from the current world, and falls back to
  // its own handle when there is no world.
  u32 actor = core::ResolveHandle(g, c.world_actor != 0 && current_world != 0
                                         ? g.Read<u32>(current_world + kWorldActorHandle)
                                         : c.actor_handle.value());
  if (actor != 0 && (g.Call(guest::core::routine::HandleRefHasPart, cue + offsetof(Cue, secondary_handle), 0u) & 0xFF) != 0) {
    GuestFrame frame(g, 8);
    g.Call(guest::script::routine::GetInstanceKey, actor, cue + offsetof(Cue, secondary_handle), 1u, frame.Locals(), frame.Locals() + 4);
    g.Call(guest::script::routine::LookupInstanceObject, actor, g.Read<u32>(frame.Locals()), g.Read<u32>(frame.Locals() + 4));
    actor = g.Call(guest::script::routine::Class140DynamicCast, actor);
  }
  // Stored as a handle, not an address, so that a later user has to resolve it again; 0 stands for
  // no actor.
  s.actor_handle = actor != 0 ? g.Read<u32>(actor + kObjectHandleOffset) : 0;
  if ((g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0) g.Call(guest::render::routine::AverageMemberValue, target);

  const float neutral = Neutral(g);
  // The scene path needs an actor and a cue that doesn't forbid it. Each other case, including a
  // missing actor, goes through ProcessFloats with the target alone.
  if (actor != 0 && c.no_scene == 0) {
    const float value = world::IsElement(c.action_element) ? g.CallVirtual<float>(c.action_element, kElementSlotEvaluate) : neutral;
    const s32 n = world::TruncateToS32(value);
    // The flag byte is the eighth argument, the one the attachment's float
    // record takes; the seventh is not read. A typed guest call passes at
    // most eight arguments, so the ninth, the start value, goes into f1 here.
    g.ctx.f[1] = static_cast<double>(neutral);
    g.CallAt(AddressOf(guest::script::routine::ForwardToScene), actor, static_cast<u32>(n), c.target_handle.value(), AddressOf(guest::app::routine::CueSequenceOnActionDone), sequence,
           static_cast<u32>(index), 0u, static_cast<u32>(c.scene_flag));
    const u32 actions = g.Read<u32>(actor + kActorActions);
    const s32 actions_count = static_cast<s32>(core::CountedArrayWord(g, actions));
    // The element's value is an index into the actor's actions. One outside the array stores 0,
    // which the next firing takes as no record to clear.
    Seq(g, sequence).action_record = n >= 0 && n < actions_count ? g.Read<u32>(actions + 4 * static_cast<u32>(n)) : 0;
  } else {
    const u32 target2 = core::ResolveHandle(g, c.target_handle);
    const s32 r = static_cast<s32>(
        static_cast<u32>(g.Call(guest::input::routine::ProcessFloats, target2, AddressOf(guest::app::routine::CueSequenceOnActionDone), sequence, static_cast<u32>(index), neutral)));
    Seq(g, sequence).action_record = r >= 0 ? g.Call(guest::objects::routine::FlaggedEntryTableGetEntry, static_cast<u32>(r)) : 0;
  }
  // Reached only when an action was started; from here on, cues without a target leave the end
  // alone.
  Seq(g, sequence).running = 1;
  if (session != 0) EvaluateAgainst(g, session + kSessionCueElement, neutral, actor);
}
GUEST_FUNCTION(0x8225BEC0, CueSequenceFireCue);

// Completion callback of the actions that CueSequenceFireCue starts. Status 1 drops the bindings,
// status 0 binds the cue to the object named by the record, and other values do nothing. The index
// is the one handed over at the start and is checked again here.
void CueSequenceOnActionDone(Guest& g, u32 status, u32 record, u32 sequence, s32 index) {
  if (status == 1) {
    ApplyBindings(g, sequence, 0, 0);
    return;
  }
  if (status != 0 || !HoldsCue(g, sequence, index)) return;
  const u32 object = core::ResolveHandle(g, g.Read<u32>(record + kActionRecordHandle));
  const u32 cast = g.Call(guest::script::routine::Class354Cast, object);
  if (cast == 0) return;
  ApplyBindings(g, sequence, CueAt(g, sequence, index), cast);
  // The action's frame count turned into timebase ticks. With a frequency of 1000, a scale of 0.5
  // and 4 frames this is 2000, so at a current time of 300 the end becomes 2300, replacing the one
  // set when the cue was fired.
  const float ticks = static_cast<float>(g.Read<u32>(guest::core::title::kTimebaseFrequency)) *
                      (g.Read<float>(guest::core::title::kTickScale) * static_cast<float>(g.Read<s32>(cast + kFramesOfAction)));
  Seq(g, sequence).end = Add(Seq(g, sequence).current, world::TruncateToS32(ticks));
}
GUEST_FUNCTION(0x8225BDD0, CueSequenceOnActionDone);

// The order and widths of these reads are the stream's format. Adding, dropping or moving a field
// here without the same change in CueSequenceWriteState shifts everything read after it.
void CueSequenceReadState(Guest& g, u32 sequence, u32 reader) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, sequence + offsetof(CueSequence, bound_handle), reader);
  g.Call(guest::core::routine::BitStreamReadFloat, reader, sequence + offsetof(CueSequence, value), 1u);
  for (const u32 field : {offsetof(CueSequence, current), offsetof(CueSequence, end), offsetof(CueSequence, next)}) {
    g.Call(guest::core::routine::BitStreamReadU32, reader, sequence + field, 32u, 1u);
  }
  g.Call(guest::core::routine::BitStreamReadObjectRef, sequence + offsetof(CueSequence, handles), reader);
  g.Call(guest::core::routine::BitStreamReadObjectRef, sequence + offsetof(CueSequence, handles) + 4, reader);
  g.Call(guest::core::routine::BitStreamReadFloat, reader, sequence + offsetof(CueSequence, carried), 1u);
  // Starts the action of the cue fired last: a `next` of 3 fires cue 2, and a `next` of 0 is held
  // at cue 0 instead of -1. This comes after the reads because firing counts the end from the
  // current time just read.
  if (CueCount(g, sequence) >= 1) {
    // The index comes from the stream: one past the cues fires nothing.
    g.Call(guest::app::routine::CueSequenceFireCue, sequence, static_cast<u32>(std::max<s32>(Seq(g, sequence).next - 1, 0)));
  }
}
GUEST_FUNCTION(0x8225C558, CueSequenceReadState);

// (sequence, writer): the fields that CueSequenceReadState reads, in its
// order and with the writes that match its reads.
void CueSequenceWriteState(Guest& g, u32 sequence, u32 writer) {
  const Ptr<core::BitStream> stream(writer);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, sequence + offsetof(CueSequence, bound_handle), stream);
  g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(sequence + offsetof(CueSequence, value)), u8{1});
  // Written as raw 32-bit words, so a negative time keeps its bits on the way through.
  for (const u32 field : {offsetof(CueSequence, current), offsetof(CueSequence, end), offsetof(CueSequence, next)}) {
    g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(sequence + field), 32, u8{1});
  }
  g.Call(guest::core::routine::BitStreamWriteObjectRef, sequence + offsetof(CueSequence, handles), stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, sequence + offsetof(CueSequence, handles) + 4, stream);
  g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(sequence + offsetof(CueSequence, carried)), u8{1});
}
GUEST_FUNCTION(0x8219CCB0, CueSequenceWriteState);

// Bit 0 of the context's flags writes and bit 1 reads; writing wins if both are set. The stream
// holds, for each synced sequence, a 1 bit, the definition's reference and the state, then a
// closing 0 bit. Two sequences give 1, reference, state, 1, reference, state, 0.
void SyncCueSequencesWithStream(Guest& g, u32 context) {
  const u32 flags = g.Read<u32>(context);
  const auto synced = [&g](u32 sequence) {
    return (g.Call(guest::script::routine::OwnerIsClass363, Seq(g, sequence).definition.value()) & 0xFF) != 0;
  };
  if (flags & 0x1) {
    const u32 writer = g.Read<u32>(context + 4);
    // The filter must match the one used on reading: the reader finishes just the sequences that
    // pass it, so writing others would leave the receiver with its own copy beside the new one.
    for (const u32 sequence : world::RunningCueSequences(g)) {
      if (!synced(sequence)) continue;
      g.Call(guest::core::routine::BitStreamPutBit, writer, 1u);
      g.Call(guest::core::routine::BitStreamWriteObjectRef, Seq(g, sequence).definition.value() + kObjectHandleOffset, writer);
      g.Call(guest::script::routine::WriteState, sequence, writer);
    }
    g.Call(guest::core::routine::BitStreamPutBit, writer, 0u);
    return;
  }
  if (!(flags & 0x2)) return;
  const u32 reader = g.Read<u32>(context + 8);
  // Stays in scope to the end of the function, covering both the finishing of the old sequences
  // and the creation of the new.
  world::ScriptsPaused paused(g);
  // The receiver's own synced sequences end first, so those created from the stream replace them
  // instead of running alongside.
  for (const u32 sequence : world::RunningCueSequences(g)) {
    if (synced(sequence)) g.Call(guest::script::routine::FinishTimedNode, sequence, 1u);
  }
  GuestFrame frame(g, 8);
  const u32 handle = frame.Locals();
  while (ReadBit(g, reader) == 1) {
    g.Write<u32>(handle, 0);
    g.Call(guest::core::routine::BitStreamReadObjectRef, handle, reader);
    // Resolved by the handle's slot alone; an empty slot creates nothing.
    const u32 definition = g.Read<u32>(guest::core::title::kHandleTable + 4 * (g.Read<u32>(handle) & kHandleIndexMask));
    if (definition == 0) continue;
    if (const u32 sequence = g.Call(guest::script::routine::CreateTimedNode, definition)) BeginAndRead(g, sequence, reader);
  }
}
GUEST_FUNCTION(0x8225C620, SyncCueSequencesWithStream);

// Carries two bits, whether a sequence follows and whether the release byte is set, and then the
// sequence's state if the first is 1. The children are synced afterwards with the same context, so
// their data follows the manager's own.
void CineManagerSyncWithStream(Guest& g, u32 manager, u32 context) {
  const u32 flags = g.Read<u32>(context);
  if (flags & 0x1) {
    const u32 writer = g.Read<u32>(context + 4);
    const u32 sequence = g.Read<u32>(manager + kManagerSequence);
    // A sequence marked for deletion when over is reported as absent, which makes the receiver
    // delete the one it has.
    const bool has = sequence != 0 && Seq(g, sequence).delete_when_over == 0;
    g.Call(guest::core::routine::BitStreamPutBit, writer, has ? 1u : 0u);
    g.Call(guest::core::routine::BitStreamPutBit, writer, g.Read<u8>(manager + kManagerReleaseB) != 0 ? 1u : 0u);
    if (has) g.Call(guest::script::routine::WriteState, sequence, writer);
  } else if (flags & 0x2) {
    const u32 reader = g.Read<u32>(context + 8);
    world::ScriptsPaused paused(g);
    // The two bits are read in separate statements because their order in the stream is fixed;
    // operands of a single expression could be evaluated in either order.
    const bool has = ReadBit(g, reader) == 1;
    const bool release = ReadBit(g, reader) == 1;
    u32 sequence = g.Read<u32>(manager + kManagerSequence);
    if (!has && sequence != 0) {
      g.CallVirtual(sequence, kSlotDelete, 1u);
      // Cleared at once, or the manager would keep the address of a deleted sequence.
      g.Write<u32>(manager + kManagerSequence, 0);
    }
    if (has) {
      if (sequence == 0) {
        sequence = g.Call(guest::script::routine::CreateTimedNode, g.Read<u32>(manager + kManagerDefinition));
        g.Write<u32>(manager + kManagerSequence, sequence);
      } else {
        // The sequence is begun again: it leaves its rings first, or the
        // second link would corrupt both.
        UnlinkIfLinked(g, sequence);
      }
      if (sequence != 0) BeginAndRead(g, sequence, reader);
    }
    // Only sets: a 0 bit leaves both bytes as they are. The writer sends byte B alone, yet the
    // receiver sets A as well.
    if (release) {
      g.Write<u8>(manager + kManagerReleaseB, 1);
      g.Write<u8>(manager + kManagerReleaseA, 1);
    }
  }

  if ((flags & kChildrenSyncMask) != 0) return;
  const u32 list = g.Call(guest::core::routine::FindChildForType, manager, g.Call(guest::script::routine::Class140GetType));
  if (list == 0) return;
  std::unordered_set<u32> seen;
  // The set of visited addresses ends the walk if the list loops back on itself. The next link is
  // read after the child's call, so a child has to stay readable through its own sync.
  for (u32 child = g.Read<u32>(list + kChildListFirst); child != 0 && seen.insert(child).second;
       child = g.Read<u32>(child + kChildNext)) {
    g.CallVirtual(child, kChildSlotSync, context);
  }
}
GUEST_FUNCTION(0x8225D510, CineManagerSyncWithStream);

// Reads the whole message before acting on its contents. The leading bit decides whether there is
// more: with 0, only the marked ring flags are cleared and nothing further is read.
void CueStartMessageReadAndApply(Guest& g, u32 message, u32 reader, u32 key) {
  auto& m = g.At<CueStartMessage>(message);
  g.Call(guest::core::routine::BitStreamReadU32, reader, message + offsetof(CueStartMessage, kind), 1u, 1u);
  if (m.kind == 0) {
    g.Call(guest::script::routine::ClearMarkedRingFlags);
    return;
  }
  g.Call(guest::script::routine::KillUnflaggedMarkedObjects);
  g.Call(guest::core::routine::BitStreamReadU32, reader, message + offsetof(CueStartMessage, key), 32u, 0u);
  g.Call(guest::core::routine::BitStreamReadU32, reader, message + offsetof(CueStartMessage, key) + 4, 32u, 0u);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + offsetof(CueStartMessage, source_handle), reader);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + offsetof(CueStartMessage, parameter), reader);
  GuestFrame frame(g, 8);
  // The two flags pass through a frame word because the stream call fills 32 bits while the
  // message fields are single bytes.
  g.Call(guest::core::routine::BitStreamReadU32, reader, frame.Locals(), 1u, 0u);
  m.clear_entry = static_cast<u8>(g.Read<u32>(frame.Locals()) & 1);
  g.Call(guest::core::routine::BitStreamReadU32, reader, frame.Locals(), 1u, 0u);
  m.change_world = static_cast<u8>(g.Read<u32>(frame.Locals()) & 1);
  g.Call(guest::core::routine::BitStreamReadFloat, reader, message + offsetof(CueStartMessage, value), 1u);

  // Done before the global state is queried, so the entry is cleared even when nothing is started
  // below.
  if (m.clear_entry != 0) {
    if (const u32 entry = g.Call(guest::app::routine::Lookup, key)) g.Write<u16>(entry + kRegistryEntryWord, 0);
  }
  // All fields have been consumed by now, so leaving here keeps the reader positioned after the
  // message.
  if ((g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) == 0) return;
  // Either a node is started from the resolved source, with the parameter passed on as a bare
  // handle, or the current world is asked for the entry with the message's key. Without a current
  // world the second case does nothing.
  if (m.change_world == 0) {
    g.Call(guest::script::routine::StartTimedNode, core::ResolveHandle(g, m.source_handle), m.parameter.value(), 0u, 0u, m.value.value());
  } else if (const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject)) {
    g.Call(guest::script::routine::RequestWorldEntry, current, message + offsetof(CueStartMessage, key));
  }
}
GUEST_FUNCTION(0x8225CEA8, CueStartMessageReadAndApply);

}  // namespace corvale::guest::app
