// Dialog commands: show and hide on the global, current, per-view or
// per-owner dialog layer, the layer choice, and the pause dialog's record.
#include "guest/script/commands/dialog_commands.h"

#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

// The global dialog layer is an object in guest data; the current layer is
// the one a dialog is being opened or closed on (0 when none).
constexpr u32 kGlobalLayer = guest::core::title::kWaitScreenSource;
constexpr u32 kCurrentLayer = guest::script::title::kCurrentSpawner;
// A camera record's dialog layer.
constexpr u32 kRecordLayer = offsetof(CameraPart, view);

// Owners (Class4FFA0C5B) keep their dialog layer here (0 = none).
constexpr u32 kOwnerLayer = 468;
// An evaluation frame's result record: u32 slot n at +48 + 4n.
constexpr u32 kResultSlots = 48;

// Show command fields.
constexpr u32 kShowFlags = 12, kShowLayerCode = 16, kShowSelector = 20, kShowDialog = 76, kShowOwner = 96,
              kShowResultSlot = 140, kShowFloats = 144, kShowList = 152, kShowBlock = 156;
constexpr u32 kStoreResult = 0x1;
// Hide command fields.
constexpr u32 kHideCode = 12, kHideSelector = 16, kHideOwner = 72, kHideFloats = 116, kHideList = 124,
              kHideBlock = 128;

constexpr u32 kContextSize = 28, kContextFlag = 24;
constexpr u32 kScratchSize = 256;

// The parameter set of a dialog open or close, on the guest stack: the
// float parameter record, the evaluation context, the zero pair of the
// record's defaults and the list's scratch.
class DialogParameters {
 public:
  static constexpr u32 kContextAt = 96, kPairAt = 128, kScratchAt = 144, kSize = kScratchAt + kScratchSize;
  static_assert(sizeof(FloatParamRecord) <= kContextAt && kContextAt + kContextSize <= kPairAt);

  explicit DialogParameters(Guest& g) : g_(g), frame_(g, kSize) {
    const u32 pair = frame_.Locals() + kPairAt;
    g.Write<u64>(pair, 0);
    const float k0 = K0(g);
    g.Call(guest::script::routine::FloatParamRecordInit, params(), k0, k0, k0, k0, pair, pair);
    for (u32 i = 0; i < kContextSize; i += 4) g.Write<u32>(context() + i, 0);
  }
  u32 params() const { return frame_.Locals(); }
  u32 context() const { return frame_.Locals() + kContextAt; }
  u32 scratch() const { return frame_.Locals() + kScratchAt; }

  // The four floats from the elements of the array whose address is at
  // `floats` (K0 for an empty element), the running frame's context, and
  // the parameter list's elements evaluated into the set.
  void Evaluate(u32 floats, u32 list) {
    const u32 array = g_.Read<u32>(floats);
    for (u32 i = 0; i < 4; ++i) {
      const u32 element = array != 0 ? g_.Read<u32>(array + 4 * i) : 0;
      const float value = element != 0 ? g_.CallVirtual<float>(element, kSlotEvaluate) : K0(g_);
      g_.Write<float>(params() + offsetof(FloatParamRecord, params) + 4 * i, value);
    }
    if (const u32 frame = g_.Read<u32>(guest::script::title::kScriptFrameStackHead)) {
      if (const u32 from = g_.Read<u32>(frame + offsetof(EvaluationFrame, args))) {
        for (u32 i = 0; i < kContextSize; i += 4) g_.Write<u32>(context() + i, g_.Read<u32>(from + i));
      }
    }
    if (const u32 element = ElementOf(g_.Read<u32>(list))) {
      g_.Call(guest::script::routine::EvaluateEachInList, element, context(), params(), scratch(), kScratchSize);
    }
  }

 private:
  Guest& g_;
  GuestFrame frame_;
};

// The camera record of a selector, or 0.
u32 SelectedRecord(Guest& g, u32 selector) { return g.Call(guest::script::routine::CameraStackSelect, selector, 1u); }

}  // namespace

u32 SelectDialogLayer(Guest& g, u32 show, u32 owner_out) {
  switch (g.Read<u32>(show + kShowLayerCode)) {
    case 0: {
      const u32 owner = g.Call(guest::script::routine::EvaluatePlayerRef, show + kShowOwner, 1u);  // ResolveRef4FFA0C5B
      g.Write<u32>(owner_out, owner);
      return owner != 0 ? g.Read<u32>(owner + kOwnerLayer) : 0;
    }
    case 1: {
      const u32 current = g.Read<u32>(kCurrentLayer);
      return current != 0 ? current : kGlobalLayer;
    }
    case 2:
      return kGlobalLayer;
    case 3: {
      const u32 record = SelectedRecord(g, show + kShowSelector);
      return record != 0 ? record + kRecordLayer : 0;
    }
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x82259590, SelectDialogLayer);

float DialogShowOp(Guest& g, u32 show) {
  // Without a running script frame there is no result record, and nothing
  // is stored (its slot would lie at a small address).
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 results = frame != 0 ? g.Read<u32>(frame + offsetof(EvaluationFrame, record)) : 0;
  const auto store = [&](u32 value) {
    if ((g.Read<u32>(show + kShowFlags) & kStoreResult) == 0 || results == 0) return;
    g.Write<u32>(results + kResultSlots + 4 * g.Read<u32>(show + kShowResultSlot), value);
  };
  const u32 dialog = g.Call(guest::script::routine::GetAsClassB48D79DF, show + kShowDialog, 1u);  // EvaluateTypedElementRef
  if (dialog == 0) {
    store(0);
    return K0(g);
  }
  GuestFrame owner_word(g, 8);
  const u32 owner_at = owner_word.Locals();
  g.Write<u32>(owner_at, 0);
  const u32 layer = g.Call(routine::SelectDialogLayer, show, owner_at);
  if (layer == 0) return K0(g);
  DialogParameters set(g);
  set.Evaluate(show + kShowFloats, show + kShowList);
  const u32 instance = g.Call(guest::script::routine::SpawnFromTemplate, layer, dialog, g.Read<u32>(owner_at),
                              show + kShowBlock, set.context(), set.params());  // CreateListEntry
  store(instance);
  return K0(g);
}
GUEST_FUNCTION(0x82259630, DialogShowOp);

float DialogHideOp(Guest& g, u32 hide) {
  const auto close_all = [&](u32 layer) { g.Call(guest::script::routine::ClearAttachments, layer, 0u); };  // CloseLayerDialogs
  switch (g.Read<u32>(hide + kHideCode)) {
    case 0: {
      const u32 owner = g.Call(guest::script::routine::EvaluatePlayerRef, hide + kHideOwner, 1u);
      if (owner == 0) break;
      DialogParameters set(g);
      set.Evaluate(hide + kHideFloats, hide + kHideList);
      if (const u32 layer = g.Read<u32>(owner + kOwnerLayer)) {
        g.Call(guest::script::routine::RunHostUnderHolder, layer, owner, hide + kHideBlock, set.context(),
               set.params());  // CloseOwnerDialog
      }
      break;
    }
    case 1:
      // Unlike a show, no fallback to the global layer.
      if (const u32 current = g.Read<u32>(kCurrentLayer)) close_all(current);
      break;
    case 2:
      if (const u32 record = SelectedRecord(g, hide + kHideSelector)) close_all(record + kRecordLayer);
      break;
    case 3:
      if (const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks)) {
        for (u32 i = 0; i < elements::kCameraStackCount; ++i) {
          const u32 slot = stacks + elements::kCameraStackSize * i;
          if (g.Read<u8>(slot + elements::kCameraStackActive) != 0) close_all(slot + elements::kCameraStackRecord + kRecordLayer);
        }
      }
      close_all(kGlobalLayer);
      break;
    default:
      break;
  }
  return K0(g);
}
GUEST_FUNCTION(0x82259258, DialogHideOp);

u32 OpenDialogRecord(Guest& g, u32 record, u32 word, u32 object) {
  g.Write<u32>(record, word);
  g.Write<u32>(record + 4, 0);
  if (object != 0) {
    DialogParameters set(g);
    g.Write<u8>(set.context() + kContextFlag, 1);
    g.Write<u32>(record + 4, g.Call(guest::script::routine::SpawnFromTemplate, kGlobalLayer, object, 0u, 0u,
                                    set.context(), set.params()));
  }
  return record;
}
GUEST_FUNCTION(0x8224F1E0, OpenDialogRecord);

u32 OpenPauseDialog(Guest& g, u32 record, u32 handle) {
  const u32 object = handle != 0 ? core::ResolveHandle(g, handle) : 0;
  g.Call(guest::script::routine::InitWaitRecord, record, record, object);  // OpenDialogRecord
  return record;
}
GUEST_FUNCTION(0x822509C8, OpenPauseDialog);

}  // namespace corvale::guest::script::commands
