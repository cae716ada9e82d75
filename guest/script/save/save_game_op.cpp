// The save/profile op's Execute and the steps it runs that are not
// translated yet.
#include "guest/script/save/save_game_op.h"

#include <cmath>
#include <limits>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/platform/saves.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/save/title_data.h"
#include "guest/script/services/session_state.h"

namespace corvale::guest::script::save {

namespace {

// Op fields.
constexpr u32 kOpCode = 12;
constexpr u32 kParameters = 16;  // four words
constexpr u32 kSlotEvaluate = 13;
constexpr s32 kLastOp = 22;

// ObjectFilterFlags: the filter is on; script ops still run while it is on.
constexpr u32 kFilterOn = 0x1;
// A filter word of 0x1 stops the op, while 0x5 lets it run.
constexpr u32 kOpsRunFiltered = 0x4;

// Converts toward zero, so 3.9 gives 3 and -3.9 gives -3. The range tests come first because
// casting a float outside the integer's range is undefined in C++. The upper test uses 2147483648
// since the largest s32 has no exact float; the lowest s32 has one and passes through to the cast.
s32 ToInteger(float f) {
  if (std::isnan(f)) return std::numeric_limits<s32>::min();
  if (f >= 2147483648.0f) return std::numeric_limits<s32>::max();
  if (f < -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(f);
}

class Parameters {
 public:
  Parameters(Guest& g, u32 op) : g_(g), op_(op) {}
  // A word of 0 or with bit 0 set names no element.
  bool Present(u32 k) const {
    const u32 word = Word(k);
    return word != 0 && (word & 1) == 0;
  }
  // An absent parameter yields the shared zero constant, so callers that must tell it from a real
  // 0 ask Present as well. Each call evaluates the element again, and Execute therefore reads a
  // parameter at most once and only for the codes that use it.
  s32 Value(u32 k) const {
    if (!Present(k)) return ToInteger(g_.Read<float>(guest::core::title::kFloatZero));
    const u32 element = Word(k);
    return ToInteger(g_.CallVirtual<float>(element, kSlotEvaluate, element));
  }

 private:
  u32 Word(u32 k) const { return g_.Read<u32>(op_ + kParameters + 4 * k); }
  Guest& g_;
  u32 op_;
};

bool OneOf(s32 code, std::initializer_list<s32> codes) {
  for (s32 c : codes) {
    if (c == code) return true;
  }
  return false;
}

u32 ElementAt(Guest& g, u32 context, s32 index) {
  const u32 elements = g.Read<u32>(context + offsetof(SessionSaveContext, elements));
  // The signed count sits in the word before the data: a count of 4 admits indexes 0 to 3. A
  // result of 0 stands for no array, an index out of range or an empty entry.
  if (elements == 0 || index < 0 || index >= g.Read<s32>(elements - 4)) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

}  // namespace

// The result is the shared zero when the filter stops the op or its element is not found, and the
// shared one otherwise. One does not mean that work was done: unknown codes and ops skipped for
// lack of a context or world return it too.
float SaveGameOpExecute(Guest& g, u32 op) {
  const float fallback = g.Read<float>(guest::core::title::kFloatZero);
  const float handled = g.Read<float>(guest::core::title::kFloatOne);
  const u32 filter = g.Read<u32>(guest::core::title::kNetModeWord);
  if ((filter & kFilterOn) != 0 && (filter & kOpsRunFiltered) == 0) return fallback;

  const s32 code = g.Read<s32>(op + kOpCode);
  const u32 context = WorldSaveDirectory(g);
  const Parameters p(g, op);
  u32 element = 0;
  if (OneOf(code, {2, 3, 12, 14, 15, 16, 21})) {
    s32 i = p.Value(0);
    // Without parameter 0 the op works on the context's current element.
    if (!p.Present(0) && context != 0) i = g.Read<s32>(context + offsetof(SessionSaveContext, current_element));
    element = context == 0 ? 0 : ElementAt(g, context, i);
    // This return comes before parameters 1 to 3 are evaluated, so a missing element also keeps
    // them from running.
    if (element == 0) return fallback;
  }
  s32 p2 = 0, p1 = 0, p3 = 0;
  // An absent parameter 2 becomes -1, which RequestSaveDelete refuses as an index instead of
  // deleting record 0.
  if (OneOf(code, {3, 7, 11})) p2 = p.Present(2) ? p.Value(2) : -1;
  if (OneOf(code, {4, 5, 6, 18, 19})) p1 = p.Value(1);
  if (OneOf(code, {0, 1, 4, 5, 6, 18})) p3 = p.Value(3);
  // The unsigned compare also takes in negative codes: -1 becomes 4294967295, which is above 22.
  if (static_cast<u32>(code) > static_cast<u32>(kLastOp)) return handled;

  const bool with_context = context != 0;
  const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject);
  namespace r = guest::script::routine;
  switch (code) {
    case 0: if (with_context) g.Call(r::MarkBufferPending, context, p3); break;
    case 1: if (with_context) g.Call(r::MarkLoadedBufferPending, context, p3); break;
    // Codes 2, 14, 15 and 16 make the same call and cover the four combinations of its last two
    // arguments: 0 0, 1 0, 0 1 and 1 1.
    case 2: WriteSaveRecord(g, element, 1, 0, 0); break;
    case 3: g.Call(r::QueueSaveRequest, element, p2); break;
    case 4: if (with_context) g.Call(r::SubmitSaveRequest, context, p1, p3, u8{0}); break;
    // Codes 4 and 5 differ only in the last byte passed, as do 7 and 11 for the delete request.
    case 5: if (with_context) g.Call(r::SubmitSaveRequest, context, p1, p3, u8{1}); break;
    case 6: if (with_context) g.Call(r::RequestSlotRead, context, p1, p3); break;
    case 7: if (with_context) g.Call(r::RequestSaveDelete, context, p2, u8{0}); break;
    case 8: if (with_context) g.Call(r::RequestNewestSaveScan, context); break;
    case 9: if (with_context) g.Call(r::RequestWordWrite, context); break;
    // The fixed save file check is the platform flag's update: the save
    // file of the title's fixed name (0x82009118 as both names) sets the
    // save error code to 0, its absence to 6; it reads no argument.
    case 10: g.Call(r::UpdatePlatformFlag, 0u); break;
    case 11: if (with_context) g.Call(r::RequestSaveDelete, context, p2, u8{1}); break;
    case 12: ResetSaveElement(g, element, 1); break;
    case 13: if (with_context) g.Call(r::RequestEnumerate, context); break;
    case 14: WriteSaveRecord(g, element, 1, 1, 0); break;
    case 15: WriteSaveRecord(g, element, 1, 0, 1); break;
    case 16: WriteSaveRecord(g, element, 1, 1, 1); break;
    case 17: if (world != 0) g.Call(r::ResetIndexTable, world); break;
    case 18:
      if (world != 0) {
        // A negative parameter 1 does the same as code 17. Otherwise an absent parameter 3 is
        // passed on as -1, because its p3 would look like a real 0.
        if (p1 < 0) {
          g.Call(r::ResetIndexTable, world);
        } else {
          GlobalStateObjectForwardToEntry(g, world, p1, p.Present(3) ? p3 : -1);
        }
      }
      break;
    // Stored as 0 or 1 whatever the value: 5 and -1 both give 1.
    case 19: g.Write<u8>(title::kProfileStateByte, p1 != 0 ? 1 : 0); break;
    // The context is only a condition here; the step itself gets no argument.
    case 20: if (with_context) g.Call(r::RequestIdleStep); break;
    case 21: ResetSaveElementLists(g, element, 1); break;
    case 22: guest::platform::StorageStateReset(g); break;
    default: break;
  }
  return handled;
}
GUEST_FUNCTION(0x82235138, SaveGameOpExecute);


}  // namespace corvale::guest::script::save
