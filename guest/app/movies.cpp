// Movie playback: PlayMovie with its hook sites, and the play-movie script
// action and network message that request a movie.
#include <cstring>

#include "guest/app/movies.h"
#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/hook_sites.h"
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

namespace corvale::guest::app {

namespace {

// Plays a movie as a blocking loop inside one call and turns script actions and peer messages into
// such calls. ExecutePlayMovieAction first sends the request to the peers, then works out name,
// source and key for the local PlayMovie. ApplyPlayMovieMessage reads a smaller set of arguments
// from a bit stream and ends in the same call. PlayMovie suspends the title, may run a cue
// sequence beside the movie, and loops until the movie ends, is skipped or the pump stops. Once
// EnterTitleSuspension has run, each way out has to pass through CloseAndResume.
constexpr u32 kSourceField = 88;
constexpr u32 kCueDeleteWhenOver = 57;
constexpr u32 kManagerSequence = 248;
constexpr u32 kKeyEntryKey = 8;
constexpr u32 kElementSlotEvaluate = 13;
constexpr u32 kSlotDelete = 9;
constexpr u32 kNameRoom = 256;
constexpr u32 kMessageNameRoom = 40;
constexpr u32 kRegistryChannel = 2;
constexpr u32 kPadRecordSize = 2116;
constexpr u32 kSkipControl = 40;
constexpr u32 kValueKindByte = 0;
constexpr u32 kFrameViewRecordSize = 19404;
// Room for an argument slot per character of the 40-byte text, so that every
// conversion in it reads a zero slot of its own.
constexpr u32 kEmptyArgumentSlots = kMessageNameRoom;

// A reference that is not an element counts as the title's zero, so unset action fields need no
// test by the caller.
float ElementFloat(Guest& g, u32 reference) {
  return world::IsElement(reference) ? g.CallVirtual<float>(reference, kElementSlotEvaluate)
                              : g.Read<float>(guest::core::title::kFloatZero);
}

void UpdateFrameTablesTwice(Guest& g) {
  const u32 step = g.Read<u32>(guest::core::title::kTicksPerFrame);
  for (int i = 0; i < 2; ++i) g.Call(guest::render::routine::UpdateFrameTables, step, 0u, 0u);
}

// Undoes the title suspension and the pads' state of a movie's start.
void CloseAndResume(Guest& g) {
  g.Call(guest::platform::routine::CloseMovie);
  g.Call(guest::render::routine::ClearPerPadCounters);
  g.Call(guest::effects::routine::LeaveTitleSuspension);
  UpdateFrameTablesTwice(g);
}

// The skip control's value: the sum over the pads without an active pad,
// else the active pad's byte.
float SkipControlValue(Guest& g, s32 owner) {
  // A negative owner means that no pad is the active one, and it must not reach the indexing
  // below.
  if (owner < 0) return g.Call(guest::script::routine::SumPadInputValue, kValueKindByte, kSkipControl);
  // The pad records lie 2116 bytes apart with the skip byte at 965, so owner 1 reads offset 2116 +
  // 965 = 3081.
  return static_cast<float>(
      g.Read<u8>(guest::core::title::kControllerStates + kPadRecordSize * static_cast<u32>(owner) + movie::kPadSkipByte));
}

bool SkipRequested(Guest& g, s32 owner) {
  const float value = SkipControlValue(g, owner);
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  // Whatever differs from the title's zero counts as a request, a negative sum or a NaN included.
  // Either latch byte is enough by itself; they are read here but not reset.
  return value != neutral || std::isnan(value) || g.Read<u8>(guest::app::title::kSkipLatchA_8245067D) != 0 ||
         g.Read<u8>(guest::app::title::kSkipLatchB_824B8CA5) != 0;
}

void ClearScreen(Guest& g) {
  // The view record takes 19404 bytes of guest stack and lives until this function returns, so its
  // buffers are released as the last step, while the record still exists.
  GuestFrame frame(g, kFrameViewRecordSize);
  const u32 view = frame.Locals();
  g.Call(guest::render::routine::FrameViewSetup, view);
  g.Call(guest::platform::routine::ResetDefaults, view);
  g.CallAt(AddressOf(guest::platform::routine::ClearRenderTargets), view, 1u, 0u, 0u, 0u, 0u, g.Read<float>(guest::core::title::kFloatOne));
  g.Call(guest::platform::routine::GpuFrameSetupB, view);
  g.Call(guest::platform::routine::SetDeviceThreadOwnership, 0u);
  g.Call(guest::render::routine::FrameViewReleaseBuffers, view);
}

bool WorldFramesRunning(const Guest& g) {
  const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject);
  // Before a world object exists the answer is false, which lets PlayMovie run without one.
  return current != 0 && world::Has(g, current, world_flag::kFramesRunning);
}

}  // namespace

// Returns kInterrupted, kOpenFailed, kSkipped or kEnded. The key address must point to a readable
// WorldKey, since it is read without a null test; a zero key means no world entry. A non-zero key
// takes precedence over the source: the sequence then comes from the current cine manager, and the
// source, parameter and float parameter go unused.
s32 PlayMovie(Guest& g, u32 state, u32 name, u8 skippable_in, u32 source, u32 key_address, u32 parameter,
              float float_parameter) {
  // Tested before anything is suspended, so this return has nothing to undo.
  if (g.Read<s32>(guest::core::title::kMovieInterruptCount) > 0) return movie_result::kInterrupted;
  // The hook's answer replaces the caller's flag, and the loop below works with the replaced
  // value.
  const u8 skippable = static_cast<u8>(CallHookSite(g.ctx, g.base, HookSiteName::kMovieStart, skippable_in));

  g.Call(guest::effects::routine::EnterTitleSuspension);
  UpdateFrameTablesTwice(g);

  const WorldKey key = g.At<WorldKey>(key_address);
  const bool has_key = !key.IsZero();
  // With a key, the world entry is requested and applied before the movie opens, so that the cine
  // manager looked up further down is the one current after that change.
  if (const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject); has_key && current != 0) {
    g.Call(guest::script::routine::RequestWorldEntry, current, key_address);
    g.CallVirtual(world::Service(g), kServiceSlotKick);
    g.Call(guest::app::routine::ApplyPendingChange, current);
  }
  g.CallVirtual(world::Service(g), kServiceSlotKick);

  // The worker has to be idle before the device calls that follow are made from here.
  if (WorldFramesRunning(g)) {
    g.Call(guest::core::routine::WorkerThreadWaitIdle, guest::app::title::kFrameWorker);
    g.Call(guest::platform::routine::SetDeviceThreadOwnership, 1u);
    g.Call(guest::platform::routine::FrameEnd);
  }

  // The stopwatch, the elapsed-time word and the remembered pause count live
  // on the stack for the whole movie.
  GuestFrame frame(g, 32);
  // The 32 bytes are shared out as stopwatch at 0, elapsed at 16, remembered pause count at 20 and
  // wait record at 24.
  const u32 stopwatch = frame.Locals();
  const u32 elapsed = stopwatch + 16;
  const u32 remembered = stopwatch + 20;
  const u32 wait = stopwatch + 24;
  g.Call(guest::objects::routine::FrameStopwatchInstall, stopwatch);
  // A name that cannot be opened still needs the suspension undone. No sequence has been started
  // at this point, so there is none to finish.
  if ((g.CallAt<u32>(AddressOf(guest::platform::routine::OpenMovie), name) & 0xFF) == 0) {
    CloseAndResume(g);
    g.Call(guest::platform::routine::MovieSystemShutdown);
    return movie_result::kOpenFailed;
  }

  const s32 owner = g.Read<s32>(guest::core::title::kPadOwner);
  u32 sequence = 0;
  if (has_key) {
    if (const u32 manager = world::CurrentCineManager(g)) sequence = g.Read<u32>(manager + kManagerSequence);
  } else if (source != 0) {
    sequence = g.Call(guest::script::routine::StartTimedNode, source, parameter, 0u, 0u, float_parameter);
  }
  // The sequence is handed over as the callback's context, so it has to be chosen first; it may be
  // 0.
  g.Call(guest::objects::routine::SetFrameCallback, AddressOf(guest::app::routine::FrameCallback), sequence);

  // Turns the minimum play time into counter ticks by dividing by the length of a tick: 2.0 with a
  // period of 0.5 would give 4. The fraction is cut off.
  const s64 minimum =
      world::TruncateToS64(g.Read<double>(guest::app::title::kMinimumPlayTime) / g.Read<double>(guest::core::title::kTickPeriod));
  const u64 start = world::Counter(g);
  g.Write<u32>(elapsed, 0);
  bool skip = false;
  // The count at the start is the baseline, so pauses that were already open do not hold the
  // movie; a higher count does.
  g.Write<s32>(remembered, g.Read<s32>(guest::app::title::kSystemPauseCount));

  bool running = world::Pump(g);
  while (running) {
    CallHookSite(g.ctx, g.base, HookSiteName::kMovieFrameBegin, sequence);
    // Writes the frame's time into the elapsed word, which is why the step is read after the call.
    // A zero low byte ends the loop.
    if ((g.Call(guest::render::routine::PresentMovieFrame, stopwatch, elapsed) & 0xFF) == 0) break;
    const u32 step = g.Read<u32>(elapsed);
    g.Call(guest::input::routine::UpdateInput, step, 1u, 1u);
    g.Call(guest::script::routine::UpdateSaveFloatState, state, step);
    // A skip found at the end of one pass takes effect here in the next, after one more frame has
    // been presented and input updated. The result is kSkipped even if the loop ends before
    // reaching this line again.
    if (skip) break;

    if (sequence != 0) {
      // A zero low byte means that the sequence is over. It is deleted only if its own byte at 57
      // asks for that, and the local is zeroed either way, so that neither later passes nor
      // FinishTimedNode below touch it again.
      if ((g.Call(guest::app::routine::CueSequenceAdvance, sequence, step) & 0xFF) == 0) {
        if (g.Read<u8>(sequence + kCueDeleteWhenOver) != 0) g.CallVirtual(sequence, kSlotDelete, 1u);
        sequence = 0;
      } else {
        g.Call(guest::script::routine::UpdateReferencedFocusHosts, sequence, step);
      }
    }

    // Raises the hold when the pause count has grown since the start, for example from 2 to 3, and
    // no interrupt is counted yet. That second test keeps a pass from raising it on top of an
    // existing interrupt.
    if (g.Read<s32>(guest::core::title::kMovieInterruptCount) <= 0 &&
        g.Read<s32>(guest::app::title::kSystemPauseCount) > g.Read<s32>(remembered)) {
      g.Call(guest::platform::routine::HoldCountRaise);
    }
    // Read again instead of being an else branch, because the raise above may have changed the
    // count. The wait record points at the remembered count on this frame, which therefore has to
    // outlive the wait.
    if (g.Read<s32>(guest::core::title::kMovieInterruptCount) > 0) {
      g.At<WaitRecord>(wait) = WaitRecord{remembered, 0};
      g.CallAt(address::kRunWaitFrame[static_cast<u32>(WaitVariant::kB)], wait);
      g.Call(guest::script::routine::StartHeldFocusHost, wait);
    }

    CallHookSite(g.ctx, g.base, HookSiteName::kMovieFrame, skippable);

    // A movie whose flag is 0 has no skip test at all.
    if (skippable != 0 && world::Counter(g) - start > static_cast<u64>(minimum) && SkipRequested(g, owner)) {
      skip = true;
    }
    running = world::Pump(g);
  }

  // Reached with a sequence that outlasted the movie, or one cut short by a skip.
  if (sequence != 0) g.Call(guest::script::routine::FinishTimedNode, sequence, 1u);
  CloseAndResume(g);
  // The world is asked again because its state may have changed during the movie.
  if (WorldFramesRunning(g)) ClearScreen(g);
  g.Call(guest::platform::routine::MovieSystemShutdown);
  return skip ? movie_result::kSkipped : movie_result::kEnded;
}
GUEST_FUNCTION(0x8225D958, PlayMovie);

// The read order is the wire order: name, one flag bit, source handle, parameter, float. Changing
// one step shifts the meaning of everything after it in the stream.
void ApplyPlayMovieMessage(Guest& g, u32 message, u32 stream) {
  auto& m = g.At<PlayMovieMessage>(message);
  // The name is read into its own 40 bytes and always terminated.
  g.Call(guest::core::routine::BitStreamReadString, stream, message + offsetof(PlayMovieMessage, name), kMessageNameRoom);
  m.name[kMessageNameRoom - 1] = 0;
  GuestFrame frame(g, 16);
  const u32 bit = frame.Locals();
  g.Call(guest::core::routine::BitStreamReadU32, stream, bit, 1u, 0u);
  m.skippable = static_cast<u8>(g.Read<u32>(bit) & 1);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + offsetof(PlayMovieMessage, source_handle), stream);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + offsetof(PlayMovieMessage, parameter), stream);
  g.Call(guest::core::routine::BitStreamReadFloat, stream, message + offsetof(PlayMovieMessage, float_parameter), 1u);

  const u32 object = core::ResolveHandle(g, m.source_handle);
  // The 16-byte frame holds the flag word at 0 and an all-zero key at 8, so a movie asked for by a
  // peer requests no world entry.
  const u32 key = bit + 8;
  g.Write<u64>(key, 0);
  // A handle that resolves to nothing gives source 0. The movie then plays without a cue sequence
  // instead of being refused.
  g.Call(guest::app::routine::PlayMovie, g.Read<u32>(guest::core::title::kCurrentSession), message + offsetof(PlayMovieMessage, name),
              static_cast<u32>(m.skippable), object != 0 ? object + kSourceField : 0u, key, m.parameter.value(),
              m.float_parameter.value());
}
GUEST_FUNCTION(0x8225E510, ApplyPlayMovieMessage);

// Returns the title's zero on each path, so the result does not tell whether a movie was played.
float ExecutePlayMovieAction(Guest& g, u32 action_address) {
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  const auto& action = g.At<PlayMovieAction>(action_address);

  // The peers are told before the local state gate is tested, so a refusal here does not keep the
  // movie from them. The message carries the raw text and the skip flag; source handle, parameter
  // and float stay 0 from the memset.
  if (world::SendsNetworkNotices(g)) {
    GuestFrame frame(g, sizeof(PlayMovieMessage));
    const u32 message = frame.Locals();
    std::memset(g.Host(message), 0, sizeof(PlayMovieMessage));
    auto& m = g.At<PlayMovieMessage>(message);
    m.vtable = guest::app::title::kMessageVtable;
    std::memcpy(m.name, action.text, kMessageNameRoom);
    m.skippable = action.skippable;
    const u32 sent = g.CallAt<u32>(AddressOf(guest::script::routine::LookupRegisteredAndCall), kRegistryChannel, message, 0u, 0u);
    g.Call(guest::script::routine::CallRegistryIfSet, sent);
  }

  if ((g.Call(guest::script::routine::CheckStateGate) & 0xFF) == 0) return neutral;

  u32 parameter = 0;
  if (world::IsElement(action.sequence_element)) {
    const u32 object = g.CallVirtual<u32>(action.sequence_element, kElementSlotEvaluate);
    const u32 cast = g.Call(guest::core::routine::SharedBaseDynamicCast, object);
    // An object that fails the cast gives parameter 0, and the movie still plays.
    parameter = cast != 0 ? g.Read<u32>(cast + kObjectHandleOffset) : 0;
  }

  // The frame adds up to 888 bytes: key at 0, name at 8, formatted text at 264, 40 argument slots
  // at 520, format at 840 and 8 spare bytes at 880.
  GuestFrame frame(g, 8 + 2 * kNameRoom + 8 * kEmptyArgumentSlots + kMessageNameRoom + 8);
  const u32 key = frame.Locals();
  const u32 name = key + 8;
  const u32 formatted = name + kNameRoom;
  const u32 no_arguments = formatted + kNameRoom;
  const u32 format = no_arguments + 8 * kEmptyArgumentSlots;
  g.Write<u64>(key, 0);
  u32 source = 0;
  const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject);
  // Modes 1 and 2 set a source, 3 to 6 set a key, and other values set neither, which plays the
  // movie alone. A mode whose object, key or world is absent gives up before PlayMovie.
  switch (action.source_mode.value()) {
    case 1: {
      source = core::ResolveHandle(g, action.object_handle);
      if (source == 0) return neutral;
      break;
    }
    case 2: {
      const u32 object = core::ResolveHandle(g, action.field_handle);
      if (object == 0) return neutral;
      // Mode 2 passes the address of a field inside the object, while mode 1 passes the object
      // itself.
      source = object + kSourceField;
      break;
    }
    case 3:
      if (action.key.IsZero() || current == 0) return neutral;
      g.At<WorldKey>(key) = action.key;
      break;
    case 4:
    case 5:
    case 6: {
      if (current == 0) return neutral;
      const s32 i = world::TruncateToS32(ElementFloat(g, action.index_elements[0]));
      const s32 j = world::TruncateToS32(ElementFloat(g, action.index_elements[1]));
      // Modes 4, 5 and 6 become table codes 2, 1 and 0.
      const u32 table_code = 6 - static_cast<u32>(action.source_mode.value());
      const u32 entry = g.Call(guest::script::routine::GetKeyTableItem, static_cast<u32>(i), static_cast<u32>(j), table_code,
                                    action_address);
      if (entry == 0) return neutral;
      g.At<WorldKey>(key) = g.At<WorldKey>(entry + kKeyEntryKey);
      break;
    }
    default:
      break;
  }

  if (world::IsElement(action.name_element)) {
    g.Call(guest::script::routine::DescribeToString, action.name_element.value(), name, kNameRoom);
  } else {
    // The text is a format with no arguments: it is terminated within its
    // 40 bytes, and any conversion in it reads a zero slot of its own.
    std::memset(g.Host(no_arguments), 0, 8 * kEmptyArgumentSlots + kMessageNameRoom + 8);
    // The zeroed bytes behind the format end a text that fills its 40 bytes completely.
    std::memcpy(g.Host(format), action.text, kMessageNameRoom);
    core::FormatInto256(g, formatted, format, no_arguments);
    std::memmove(g.Host(name), g.Host(formatted), kNameRoom);
  }
  const float float_parameter = ElementFloat(g, action.float_element);
  g.Call(guest::app::routine::PlayMovie, g.Read<u32>(guest::core::title::kCurrentSession), name, static_cast<u32>(action.skippable),
              source, key, parameter, float_parameter);
  return neutral;
}
GUEST_FUNCTION(0x8225E638, ExecutePlayMovieAction);

}  // namespace corvale::guest::app
