// The five camera stacks as a whole: their reset, the per-frame update of
// the active ones and of the global element manager, the global camera mode,
// the search for the stack whose top camera entry follows an object, the
// copy of the shared object list into each stack's view record, the
// stack's deleting destructor, and the choice of a camera record by view
// code (the stacks themselves are built by Class238Construct).
#include "guest/script/elements/camera_stack_array.h"

#include <cstddef>

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/element_manager.h"
#include "guest/script/flow/camera_stack_body.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

u32 StackAt(Guest& g, u32 index) { return g.Read<u32>(guest::core::title::kCameraStacks) + kCameraStackSize * index; }

// The stacks are built when the game loop first starts; before that the
// array pointer is 0 and there is no stack to touch.
bool StacksBuilt(Guest& g) { return g.Read<u32>(guest::core::title::kCameraStacks) != 0; }

}  // namespace

void ResetGlobalElementManager(Guest& g) {
  const u32 m = guest::core::title::kWaitScreenSource;
  const u32 word = g.Read<u32>(guest::core::title::kTimebaseFrequency);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);  // copied as bits
  for (const u32 channel : {offsetof(ElementManager, channel_a), offsetof(ElementManager, channel_b)}) {
    for (u32 i = 0; i < 3; ++i) g.Write<u8>(m + channel + offsetof(ElementChannel, state) + i, 0);
    g.Write<u32>(m + channel + offsetof(ElementChannel, word_a), word);
    g.Write<u32>(m + channel + offsetof(ElementChannel, word_b), 0);
    g.Write<u32>(m + channel + offsetof(ElementChannel, value_a), zero);
    g.Write<u32>(m + channel + offsetof(ElementChannel, owned), 0);
  }
}

u32 CameraRecordTopEntryTargets(Guest& g, u32 record, u32 object) {
  const s32 count = g.Read<s32>(record + offsetof(CameraStack, count));
  if (count <= 0) return 0;  // no top entry
  const u32 top = record + offsetof(CameraStack, entries) + camera::kStackEntrySize * static_cast<u32>(count - 1);
  if (g.Read<u32>(top) < 4) return 0;
  return core::ResolveHandle(g, g.Read<u32>(top + kCameraEntryHandle)) == object ? 1 : 0;
}

void ResetCameraStacks(Guest& g) {
  if (StacksBuilt(g)) {
    for (u32 i = 0; i < kCameraStackCount; ++i) {
      const u32 stack = StackAt(g, i);
      g.Call(guest::script::routine::CameraStackRecordReset, stack + kCameraStackRecord);  // CameraBlock::Refresh
      g.Write<u8>(stack + kCameraStackReset, 1);
    }
    g.Write<u8>(StackAt(g, kCameraStackCount - 1) + kCameraStackActive, 0);
  }
  ResetGlobalElementManager(g);
  g.Call(guest::script::routine::ResetGlobalCamera, u32{1});
}
GUEST_FUNCTION(0x821AAED8, ResetCameraStacks);

void UpdateActiveCameraStacks(Guest& g) {
  for (u32 i = 0; i < kCameraStackCount && StacksBuilt(g); ++i) {
    const u32 stack = StackAt(g, i);
    if (g.Read<u8>(stack + kCameraStackActive) == 0) continue;
    g.Call(guest::objects::routine::CameraViewCopyFrom, stack + kCameraStackBlock, stack + kCameraStackViewRecord);
    g.Call(guest::script::routine::UpdateElementManager, stack + kCameraStackManager);
  }
  g.Call(guest::script::routine::UpdateElementManager, guest::core::title::kWaitScreenSource);
}
GUEST_FUNCTION(0x821AAFB8, UpdateActiveCameraStacks);

void ResetGlobalCamera(Guest& g, u32 on) {
  const u8 mode = static_cast<u8>(on);
  if (mode != 0) {
    g.Write<u32>(guest::script::title::kSavedViewLayout, g.Read<u32>(guest::script::title::kViewLayout));
    g.Call(guest::script::routine::SetViewLayout, u32{0});
    ResetGlobalElementManager(g);
  } else {
    g.Call(guest::script::routine::SetViewLayout, g.Read<u32>(guest::script::title::kSavedViewLayout));
  }
  g.Write<u8>(guest::script::title::kSingleView, mode);
}
GUEST_FUNCTION(0x82182510, ResetGlobalCamera);

GUEST_DELETING_DESTRUCTOR(0x821824C0, {.destructor = AddressOf(guest::script::routine::DestroyCameraStackBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

u32 FindCameraStackForObject(Guest& g, u32 object) {
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  for (u32 i = 0; i < kCameraStackCount; ++i) {
    const u32 stack = stacks + kCameraStackSize * i;
    if (g.Read<u8>(stack + kCameraStackActive) != 0 && CameraRecordTopEntryTargets(g, stack + kCameraStackRecord, object) != 0) return stack;
  }
  return 0;
}
GUEST_FUNCTION(0x821825D8, FindCameraStackForObject);

// The list is copied into room for kViewListRoom entries (the view record
// ends where the stack's vector block begins); a longer list is cut there.
void UpdateCameraStackViewLists(Guest& g, u32 word) {
  for (u32 i = 0; i < kCameraStackCount && StacksBuilt(g); ++i) {
    const u32 view = StackAt(g, i) + kCameraStackViewRecord;
    g.Write<u32>(view + kViewListWord, word);
    g.Write<u32>(view + kViewListZero, 0);
    if (g.Read<u32>(guest::core::title::kSceneServices) == 0) continue;
    const u32 list = g.Read<u32>(g.Read<u32>(guest::core::title::kSceneServices) + kSharedList);
    const u32 count = list == 0 ? 0 : g.Read<u32>(list - 4) & 0x3FFFFFFF;
    if (count > kViewListRoom) GUEST_LOG_ONCE(kWarning, "corvale: the shared object list holds {} entries; the view records take {}", count, kViewListRoom);
    for (u32 k = 0; k < count && k < kViewListRoom; ++k) {
      const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
      if (services == 0) break;
      g.Write<u32>(view + kViewListEntries + 4 * k, g.Read<u32>(g.Read<u32>(services + kSharedList) + 4 * k));
    }
  }
}
GUEST_FUNCTION(0x82182640, UpdateCameraStackViewLists);

// View codes 1 to 7 name a stack's record (1 and 2 the same one) or, for 6,
// the global camera record; 0 the camera of the selector's object. Before
// the stacks are built there is no stack record to answer: 0, as for a
// code above 7.
u32 CameraStackSelect(Guest& g, u32 selector, u32 flag) {
  static constexpr u32 kStackOfCode[8] = {0, 0, 0, 1, 2, 3, 0, 4};
  const u32 code = g.Read<u32>(selector + 8);
  if (code > 7) return 0;
  if (code == 0) {
    const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, selector + 12, 1u);
    if (object == 0 || (g.Call(guest::script::routine::IsObjectActive, object) & 0xFF) == 0) return 0;
    return g.Call(guest::script::routine::CameraStackFindRecordForElement, object, flag);
  }
  if (code == 6) return g.Read<u32>(guest::script::title::kGlobalCameraRecord);
  if (!StacksBuilt(g)) return 0;
  return StackAt(g, kStackOfCode[code]) + kCameraStackRecord;
}
GUEST_FUNCTION(0x822505B8, CameraStackSelect);

}  // namespace corvale::guest::script::elements
