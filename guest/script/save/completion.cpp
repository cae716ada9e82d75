// The save manager's completion service on the main thread, the black frames
// of a wait for the manager and the session's per-frame save step.
#include "guest/script/save/completion.h"

#include <cstring>

#include "guest/render/render_context.h"
#include "guest/script/model/model.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {

namespace {

constexpr u32 kPadControlHolder = 380;  // of the session
constexpr u32 kSecondControlHolder = 408;
constexpr u32 kPadEventHolder = 576;
constexpr u32 kFirstDataWord = offsetof(SaveManager, data_buffer);

constexpr u32 kPadControl = 9;
constexpr u32 kSecondControl = 14;
constexpr u32 kPads = 4;

// The counted array's own count word, read as the signed count the index is
// compared with.
s32 SignedCount(Guest& g, u32 array) { return static_cast<s32>(g.Read<u32>(array - 4)); }

u32 Session(Guest& g) { return g.Read<u32>(guest::core::title::kCurrentSession); }

// The save-data element the manager's job is about, 0 when none is selected.
u32 SelectedElement(Guest& g, u32 manager) {
  const u32 session = Session(g);
  if (session == 0) return 0;
  const u32 elements = g.Read<u32>(session + kSessionSaveContextOffset + offsetof(SessionSaveContext, elements));
  const s32 index = g.Read<s32>(manager + record::kElementIndex);
  if (elements == 0 || index < 0 || index >= SignedCount(g, elements)) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

// The default evaluation of a float-element holder: six zero argument words
// and the flag byte 1, every float of the record the default constant except
// the first, which is `first`.
void EvaluateHolder(Guest& g, u32 holder, float first) {
  constexpr u32 kArgs = 0, kArgsFlag = 24, kZeroPair = 32, kRecord = 48;
  GuestFrame frame(g, kRecord + sizeof(FloatParamRecord));
  const u32 locals = frame.Locals();
  std::memset(g.Host(locals), 0, kRecord);
  g.Write<u8>(locals + kArgs + kArgsFlag, 1);
  const float k = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(locals + kRecord), first, k, k, k,
         locals + kZeroPair, locals + kZeroPair);
  g.Call(guest::script::routine::EvaluateFloatElement, holder, locals + kArgs, locals + kRecord);
}

// A pad input that differs from the default constant (a NaN differs too).
bool PadInputMoved(Guest& g, u32 control, s32 index) {
  const float v = g.Call(guest::script::routine::SumPadInputValue, control, index);
  return !(v == g.Read<float>(guest::core::title::kFloatZero));
}

}  // namespace

// (manager): consumes a finished job's code (10 or more), runs its follow-up
// and retries one deferred request. The follow-ups that work on the selected
// element, the session's context or its result records are skipped when
// there is none: the writer, the reader and the list copy write through them.
// The request word is read with acquire order, so what the worker wrote
// before it published its completion code (the first buffer, the loaded
// counts) is there when the follow-up reads it.
void SaveManagerConsumeCompletion(Guest& g, u32 manager) {
  const s32 code = static_cast<s32>(LoadCode(g, manager));
  if (code < 10) return;
  StoreCode(g, manager, 0);
  const u32 session = Session(g);
  const u32 context = session == 0 ? 0 : session + kSessionSaveContextOffset;
  switch (code) {
    case 11:
      if (const u32 element = SelectedElement(g, manager)) ReadSaveRecord(g, element);
      break;
    case 13:
      if (context != 0) g.Call(guest::script::routine::ApplyLoadedNameRecords, context);
      break;
    case 14:
      if (const u32 element = SelectedElement(g, manager)) WriteSaveRecord(g, element, 0, 1, 0);
      break;
    case 16: {
      const u32 word = g.Read<u32>(g.Call(guest::script::routine::SaveManagerInstance) + kFirstDataWord);
      const u32 records = context == 0 ? 0 : g.Read<u32>(context + offsetof(SessionSaveContext, results));
      if (records != 0 && SignedCount(g, records) > 0) g.Write<u32>(records, word);
      break;
    }
    default:
      break;
  }
  if (g.Read<u8>(manager + record::kDeferredWrite) != 0) {
    if (const u32 element = SelectedElement(g, manager)) {
      WriteSaveRecord(g, element, g.Read<u8>(manager + record::kDeferredPrecheck), g.Read<u8>(manager + record::kDeferredOpenMode),
                      g.Read<u8>(manager + record::kDeferredRefresh));
    }
  } else if (g.Read<u8>(manager + record::kDeferredSlotRequest) != 0) {
    if (context != 0) {
      g.Call(guest::script::routine::SubmitSaveRequest, context, g.Read<s32>(manager + request::kParkedSlot), s32{0},
             g.Read<u8>(manager + request::kParkedFlag));
    }
  }
}
GUEST_FUNCTION(0x82238038, SaveManagerConsumeCompletion);

void RunSaveWaitFrames(Guest& g, u32 manager) {
  if (LoadCode(g, manager) == 0) return;
  GuestFrame frame(g, sizeof(render::RenderContext));
  const u32 view = frame.Locals();
  const float depth = g.Read<float>(guest::core::title::kFloatOne);
  do {
    g.Call(guest::script::routine::SaveManagerConsumeCompletion, manager);
    // A quit request does not end the wait.
    g.Call(guest::core::routine::PumpSystemEvents);
    g.Call(guest::render::routine::FrameViewSetup, view);
    g.Call(guest::platform::routine::ResetDefaults, view);
    g.Call(guest::platform::routine::ClearRenderTargets, view, u8{1}, u8{1}, u8{1}, 0u, depth, u8{0}, 0u);
    g.Call(guest::platform::routine::GpuFrameSetupB, view);
    g.Call(guest::platform::routine::FrameEnd);
    g.Call(guest::render::routine::FrameViewReleaseBuffers, view);
  } while (LoadCode(g, manager) != 0);
}
GUEST_FUNCTION(0x82238288, RunSaveWaitFrames);

void RunPadEventElements(Guest& g, u32 session, u32 mask) {
  for (u32 pad = 0; pad < kPads; ++pad) {
    if ((g.Read<u16>(mask) >> pad) & 1) EvaluateHolder(g, session + kPadEventHolder, static_cast<float>(pad));
    g.Call(guest::objects::routine::SetBit16, pad, false, mask);
  }
}

// (session, elapsed): the elapsed time its callers pass is not used, and the
// answer is 0. Without a session the holders are not evaluated (they would
// be read at their offsets from address 0); the completions are serviced.
// The pad events' mask has no known place in the title yet, so the per-pad
// elements do not run here.
u32 UpdateSaveFloatState(Guest& g, u32 session, u32) {
  if (session != 0) {
    const float k = g.Read<float>(guest::core::title::kFloatZero);
    if (PadInputMoved(g, kPadControl, kSecondControl)) EvaluateHolder(g, session + kPadControlHolder, k);
    if (PadInputMoved(g, kSecondControl, kSecondControl)) EvaluateHolder(g, session + kSecondControlHolder, k);
  }
  g.Call(guest::script::routine::SaveManagerConsumeCompletion, g.Call(guest::script::routine::SaveManagerInstance));
  return 0;
}
GUEST_FUNCTION(0x82239AC0, UpdateSaveFloatState);

}  // namespace corvale::guest::script::save
