// The float evaluators of the save-slot query node, the key test node and
// the parameter-post op.
#include "guest/script/save/save_slot_evaluators.h"

#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/param_receiver.h"
#include "guest/script/flow/world_objects.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/save/save_data_element.h"
#include "guest/script/save/title_data.h"
#include "guest/script/services/session_state.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {

namespace {

namespace sr = guest::script::routine;

// The save context lies inside the session object, so its address is the session plus this offset
// and no pointer is read.
constexpr u32 kSaveContext = 6272;  // of the game session
constexpr u32 kUserRecordSize = 2116;
constexpr s32 kUsers = 4;
constexpr u32 kSlotHasKey = 17;
constexpr u32 kEventArgsSize = 28;
constexpr u32 kFrameArgs = 12;

float No(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float Yes(const Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }
float Truth(const Guest& g, bool value) { return value ? Yes(g) : No(g); }
// Does no range check: user must be 0 to 3. User 2, for example, reads the byte 4,232 past the
// first record.
u8 UserFlag(const Guest& g, s32 user) { return g.Read<u8>(title::kUserRecords + kUserRecordSize * static_cast<u32>(user)); }

}  // namespace

// The word at +8 picks the query, +12 selects the element and +16 is a key reference that only
// kind 0 reads. Kinds without a case, such as 1 to 3 and 5, answer the default float.
float Class436Evaluate(Guest& g, u32 node) {
  // Without a session there is no save context to read.
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (session == 0) return No(g);
  const u32 context = session + kSaveContext;
  const bool filtered = (g.Read<u32>(guest::core::title::kNetModeWord) & 1) != 0;
  const u32 element = flow::EntryAt(g, context, flow::SelectedEntryIndex(g, context, g.Read<u32>(node + 12), filtered));
  if (element == 0) return No(g);
  switch (g.Read<u32>(node + 8)) {
    case 0: {
      GuestFrame frame(g, 16);
      const u32 key = frame.Locals();
      // Zeroed first, so a reference that writes nothing looks up key 0 and not leftover frame
      // bytes.
      g.Write<u64>(key, 0);
      g.Call(sr::ElementRefEvaluate, node + 16, key);
      return GetMemberSlotFloat(g, element, key);
    }
    case 4: {
      // Only the four pad users have a flag byte.
      const s32 user = static_cast<s32>(g.Call(sr::GetCurrentSlotEntry, element));
      if (user < 0) return No(g);
      // This second answer is the one that indexes the records, so it gets its own check at both
      // ends.
      const s32 again = static_cast<s32>(g.Call(sr::GetCurrentSlotEntry, element));
      return Truth(g, again >= 0 && again < kUsers && UserFlag(g, again) != 0);
    }
    // ReadSaveRecord stores the checksum after a load, so this holds once the element's data gives
    // a different sum. ResetSaveElement stores 0, so it also holds after a reset unless the sum
    // itself is 0.
    case 6:
      return Truth(g, g.Call(sr::SettingsSaveRecordChecksum, element) != g[Ptr<SaveDataElement>(element)].checksum);
    case 7:
      return Truth(g, g[Ptr<SaveDataElement>(element)].checksum == 0u);
    case 8:
      // The time step that the node's value write sets for this kind.
      return g.Read<float>(guest::script::title::kTimeStep);
    case 9:
      return g.Read<float>(title::kSettingsLevel);
    // One clear flag is enough for the default float; all four must be set.
    case 10:
      for (s32 user = 0; user < kUsers; ++user) {
        if (UserFlag(g, user) == 0) return No(g);
      }
      return Yes(g);
    case 11:
      // Single precision: the tick count is rounded to a float first.
      return static_cast<float>(g.Read<s32>(guest::core::title::kWorldTimeStep)) * g.Read<float>(guest::core::title::kTickScale);
    default:
      return No(g);
  }
}
GUEST_FUNCTION(0x82216D28, Class436Evaluate);

float Class307Evaluate(Guest& g, u32 node) {
  const u32 element = g.Read<u32>(node + 8);
  // A word with bit 0 set is not taken as an object address, so no virtual call is made through
  // it.
  if (element == 0 || (element & 1) != 0) return No(g);
  GuestFrame frame(g, 16);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, node + 12, key);
  // Only the low byte of the result counts: 0x100 would be false.
  return Truth(g, (g.CallVirtual<u32>(element, kSlotHasKey, key) & 0xFF) != 0);
}

float FloatParamPostOpEvaluate(Guest& g, u32 op, u32 receiver) {
  if (receiver == 0) return No(g);
  GuestFrame frame(g, sizeof(FloatParamRecord) + 16 + kEventArgsSize + 4);
  const u32 params = frame.Locals(), zero = params + sizeof(FloatParamRecord), local = zero + 16;
  const float k = No(g);
  std::memset(g.Host(zero), 0, 16);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), k, k, k, k, zero, zero + 8);
  const u32 arguments = g.Read<u32>(op + 20);
  for (u32 i = 0; i < 4; ++i) {
    // The array's count is not checked, so a non-null array must have four entries. A null entry
    // leaves the default float; the values land at +8, +12, +16 and +20.
    const u32 element = arguments != 0 ? g.Read<u32>(arguments + 4 * i) : 0;
    g.Write<float>(params + 8 + 4 * i, element != 0 ? g.CallVirtual<float>(element, kSlotEvaluate) : k);
  }
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  u32 context = head != 0 ? g.Read<u32>(head + kFrameArgs) : 0;
  const u32 list = g.Read<u32>(op + 28);
  if (list != 0 && (list & 1) == 0) {
    // Without a frame context the local copy starts empty.
    if (context != 0) {
      // The list is evaluated against this copy, so the frame's own 28 bytes are not handed to it.
      std::memcpy(g.Host(local), g.Host(context), kEventArgsSize);
    } else {
      std::memset(g.Host(local), 0, kEventArgsSize);
    }
    // Runs after the four floats are stored, since it is given the same record.
    g.Call(sr::EvaluateEachInList, list, local, params, 0u, 0u);
    context = local;
  }
  // Without a usable list, context is still the frame's own pointer, or 0 when there is no frame.
  // The record and the copy live in this call's frame and end with it.
  PostParamsToReceiver(g, receiver, op + 12, context, params, g.Read<u8>(op + 32));
  return Yes(g);
}

}  // namespace corvale::guest::script::save
