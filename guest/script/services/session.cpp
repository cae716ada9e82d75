// Session globals and the services over them: the object activity filter,
// the camera-stack queries, the split-screen view layout, the per-frame step
// of the session's managers, the session limits' derived fields, the
// destructor bodies of the session-level classes, teardown and listings of
// the long-lived globals, the state-flag queries, the pending-event batch,
// the time step; and the world-object helpers (inherited flags, marked-ring
// flags, the slot list, the slot-binding element and bound instances).
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "guest/core/ring.h"
#include "guest/kit/log_once.h"
#include "guest/kit/classes.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/app/routines.h"

namespace corvale::guest::script {

namespace {

// ---------------------------------------------------------------------------
// Records.

constexpr u32 kAlwaysActive = 0x10000 | 0x4000;

// Camera stacks and their state records.
constexpr u32 kCameraStackCount = 5;
// SetViewLayout lays out the first four of the five camera stacks. The fifth is left alone there,
// but IsAnyCameraStackBusy and CollectActiveCameraRecords still scan it.
constexpr u32 kViewStacks = 4;
constexpr u32 kStackRecordSize = sizeof(CameraProjection::view_record);
constexpr u32 kViewFlagRectangle = 0x40;
constexpr u32 kViewRecordSize = 1024;  // room for the temporary camera view

// The session's managers (records of flow::Session::manager_records).
constexpr u32 kStepRecords[] = {0, 1, 2};
// Based at the session these are records 3, 5 and 7. Based one record on, as StepSessionManagers
// does for index 0, the same numbers reach 4, 6 and 8, so the two views' records alternate.
constexpr u32 kNotifiedRecords[] = {3, 5, 7};
constexpr u32 kSessionSecondView = sizeof(flow::ManagerRecord);  // the second view's records are one on
// Bit of the word at +16 of a manager's object. StepSessionManagers sets it on records 0 to 2,
// DestroyGlobalManagers on records 3 to 8.
constexpr u32 kManagerRunning = 0x20;
// The one byte of a cine manager that is read here. Zero makes StepSessionManagers call
// DestroyGlobalManagers.
struct CineManagerState {
  u8 pad0[252];
  u8 idle;
};
GUEST_OFFSET(CineManagerState, idle, 252);

// Pad binding.

// Virtual slots.
constexpr u32 kSlotNotify = 1;
constexpr u32 kSlotWait = 2;
// Every delete through this slot passes 1 as its argument.
constexpr u32 kSlotDelete = 9;
constexpr u32 kSlotDescriptor = 13;
constexpr u32 kSlotPlatformFactor = 14;
constexpr u32 kSlotSessionIdle = 15;
constexpr u32 kSlotFlagChanged = 28;

// The pending-event batch.
constexpr u32 kPendingCapacity = 100;
constexpr u32 kPendingEntrySize = 20;
// One entry of the batch that AppendPendingEvent fills and IsKeyPending searches. The key is held
// as two words because entries lie 20 bytes apart: entry 1 has its key at 20 + 8 = 28, which is
// not a multiple of 8, and an 8-byte aligned member would pad the record to 24.
struct PendingEvent {
  be<u32> value;
  u8 pad4[4];
  be<u32> key[2];  // one 8-byte key
  be<u32> mask;
};
GUEST_SIZE(PendingEvent, 20);
GUEST_OFFSET(PendingEvent, value, 0);
GUEST_OFFSET(PendingEvent, key, 8);
GUEST_OFFSET(PendingEvent, mask, 16);

// World objects.
constexpr u32 kInheritedBits = 0xC00;
// Keeps an object from taking its parent's bits and inherited words. Its own children are still
// visited and take theirs from it.
constexpr u32 kNoInherit = 0x4;
constexpr u32 kMarked = 0x80;
// The bit that ClearMarkedRingFlags removes from objects carrying kMarked. kMarked itself stays
// set.
constexpr u32 kMarkedClear = 0x20000;
constexpr u32 kUsesSlotsFlag = 0x1;
constexpr u32 kMaxCollectedChildren = 1000;
constexpr u32 kComponentMatrixSlot = 37;
constexpr u32 kSlotObjectForward = 20;

// Slot-binding elements.
struct SlotBindingElement {
  // The element behind UpdateSlotBinding, ReleaseSlotBinding, ForwardToSlotObject and
  // DestroyLinkedNodeBody. An owner of 0 means the element is bound to no object.
  u8 pad0[4];
  be<u32> owner;
  u8 pad8[44];
  u8 flags;
};
GUEST_OFFSET(SlotBindingElement, owner, 4);
GUEST_OFFSET(SlotBindingElement, flags, 52);
// Set by UpdateSlotBinding after a successful selection with a non-zero type, and dropped at the
// start of each further update that has an owner.
constexpr u8 kBindingHeld = 0x1;

// Bound instances.
struct BoundInstance {
  // EnsureBoundInstance stamps source and key into each instance it makes, then compares them on
  // the next call to decide whether the instance can stay.
  u8 pad0[8];
  be<u32> source;
  be<u32> key;
};
GUEST_OFFSET(BoundInstance, source, 8);
GUEST_OFFSET(BoundInstance, key, 12);
// A zero in can_create means the source is not even asked for its descriptor, so no instance comes
// from it.
struct InstanceSource {
  u8 pad0[112];
  u8 can_create;
};
GUEST_OFFSET(InstanceSource, can_create, 112);
// The creator word is the guest address of a routine called with the owner and the caller's
// argument. It returns the new instance, or 0.
struct InstanceDescriptor {
  u8 pad0[16];
  be<u32> creator;
};
GUEST_OFFSET(InstanceDescriptor, creator, 16);
constexpr u32 kInstanceSlotAttach = 6;

constexpr u32 kSaveDirectoryForward = 6;
// heads is the first of several consecutive ring heads, one word each, so ring 1 has its head at
// +132. UnregisterFromSession uses ring 0 and UnregisterFromSaveDirectory ring 1.
struct SlotRingOwner {
  u8 pad0[128];
  be<u32> heads;
};
GUEST_OFFSET(SlotRingOwner, heads, 128);
struct SlotRingNode {
  u8 pad0[8];
  be<u32> previous;
  be<u32> next;
};
GUEST_OFFSET(SlotRingNode, previous, 8);
GUEST_OFFSET(SlotRingNode, next, 12);

u32 Word(Guest& g, u32 address) { return g.Read<u32>(address); }

// Manager record `k` of the session at `session`.
u32 ManagerRecord(u32 session, u32 k) {
  return session + offsetof(flow::Session, manager_records) + sizeof(flow::ManagerRecord) * k;
}

// The count is read as signed, so a negative one does not count as busy. Either of the two bytes
// is enough by itself.
bool StateRecordBusy(Guest& g, u32 record) {
  return g.Read<s32>(record + offsetof(StackStateRecord, busy_count)) > 0 || g.Read<u8>(record + offsetof(StackStateRecord, busy_a)) != 0 ||
         g.Read<u8>(record + offsetof(StackStateRecord, busy_b)) != 0;
}

// The base address is read anew at each call, and k is not checked here, so callers keep it below
// kCameraStackCount.
u32 Stack(Guest& g, u32 k) { return Word(g, guest::core::title::kCameraStacks) + sizeof(CameraStackSlot) * k; }

// Accepts 0 and does nothing then. The word the object came from is not cleared, so a caller that
// keeps the pointer must zero it, as ClearOwnedObjects does.
void DeleteObject(Guest& g, u32 object) {
  if (object != 0) g.CallVirtual(object, kSlotDelete, 1u);
}

// s32 conversions of the guest's truncating float conversion: toward zero,
// saturating, NaN giving the smallest value.
template <class Int>
Int TruncateSaturating(double x) {
  // NaN has to be caught first: both range tests below are false for it, and the final cast would
  // then be undefined.
  if (std::isnan(x)) return std::numeric_limits<Int>::min();
  if (x <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  // The upper bound is the negated minimum because that power of two is exact as a double, while
  // the largest s64 is not. For s32 the bound is 2147483648, so 2147483647.5 still goes through
  // the cast and gives 2147483647.
  if (x >= -static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);
}

}  // namespace

// ===========================================================================
// Activity filter, camera stacks and the session step.

u32 IsGlobalStateFlagSetC(Guest& g) {
  const u32 state = Word(g, guest::core::title::kGlobalStateObject);
  if (state == 0) return 0;
  const u32 flags = Word(g, state + offsetof(flow::Session, flags));
  // Both bits are required: flags of 0xC000 answer 1, while 0x4000 or 0x8000 alone answers 0.
  return (flags & 0x4000) != 0 && (flags & 0x8000) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8216B1A8, IsGlobalStateFlagSetC);

// Goes from the widest permission to the narrowest. With bit 0 of the net mode word clear every
// object is active, then come objects with either always-active bit, then participant 0 while
// IsGlobalStateFlagSetC holds, and last the objects whose participant is the local one.
u32 IsObjectActive(Guest& g, u32 object) {
  if ((Word(g, guest::core::title::kNetModeWord) & 1) == 0) return 1;
  if (Word(g, object + offsetof(flow::WorldObject, flags)) & kAlwaysActive) return 1;
  // Read as a signed byte and widened with its sign, so a stored 0xFF compares as -1 with the
  // 32-bit local participant.
  const s8 group = g.Read<s8>(object + offsetof(flow::WorldObject, participant));
  if (group == 0 && g.Call(guest::script::routine::IsGlobalStateFlagSetC) != 0) return 1;
  return static_cast<s32>(group) == g.Read<s32>(guest::script::title::kLocalParticipant) ? 1 : 0;
}
GUEST_FUNCTION(0x8216D6A8, IsObjectActive);

// The wait-screen record is checked before the stacks and needs no in-use byte. A stack that is
// out of use is passed over even when its record looks busy.
u32 IsAnyCameraStackBusy(Guest& g) {
  if (StateRecordBusy(g, guest::core::title::kWaitScreenSource)) return 1;
  for (u32 k = 0; k < kCameraStackCount; ++k) {
    const u32 stack = Stack(g, k);
    if (g.Read<u8>(stack + offsetof(CameraStackSlot, in_use)) != 0 && StateRecordBusy(g, stack + offsetof(CameraStackSlot, camera.view))) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x8216C6C0, IsAnyCameraStackBusy);

// The destination needs room for up to kCameraStackCount records. Matches are packed without gaps:
// if stacks 0 and 3 are both in use and active, stack 3's record lands at index 1 and the result
// is 2.
u32 CollectActiveCameraRecords(Guest& g, u32 destination) {
  u32 n = 0;
  for (u32 k = 0; k < kCameraStackCount; ++k) {
    const u32 stack = Stack(g, k);
    if (g.Read<u8>(stack + offsetof(CameraStackSlot, in_use)) == 0 || g.Read<u8>(stack + offsetof(CameraStackSlot, active)) == 0) continue;
    // Copies raw guest bytes, so the fields keep the guest's byte order and need no conversion.
    std::memmove(g.Host(destination + kStackRecordSize * n), g.Host(stack + offsetof(CameraStackSlot, camera.controller.projection.view_record)), kStackRecordSize);
    ++n;
  }
  return n;
}
GUEST_FUNCTION(0x8216C640, CollectActiveCameraRecords);

// An object of 0 has no pad of its own (the game application asks for the
// player it may not have).
s32 GetPadIndexOrOwner(Guest& g, u32 object, u8 use_owner) {
  if (object != 0) {
    const s32 pad = g.Read<s32>(object + offsetof(flow::WorldObject, pad_index));
    // A negative pad index means none is assigned. An object with -1 therefore falls through to
    // the pad owner's word, or to -1 when use_owner is 0.
    if (static_cast<float>(pad) >= g.Read<float>(guest::core::title::kFloatZero)) return pad;
  }
  return use_owner != 0 ? g.Read<s32>(guest::core::title::kPadOwner) : -1;
}
GUEST_FUNCTION(0x8216B9E0, GetPadIndexOrOwner);

// The cine manager index is a u32 of the session: only 0 and 1 name one of
// the two managers; any other value selects none.
u32 StepSessionManagers(Guest& g, u32 session) {
  if (Word(g, guest::core::title::kHeldManagerObject) != 0) g.Call(guest::script::routine::DestroyGlobalManagers, session);
  const u32 index = Word(g, guest::core::title::kCineManagerIndex);
  const u32 cine = index < 2 ? Word(g, guest::core::title::kCineManagers + 4 * index) : 0;
  if (cine != 0 && g.Read<u8>(cine + offsetof(CineManagerState, idle)) == 0) g.Call(guest::script::routine::DestroyGlobalManagers, session);
  // The mirror image of DestroyGlobalManagers, which notifies records 0 to 2 and marks the later
  // ones. This runs after any teardown above, so the step objects end up marked running.
  for (const u32 k : kStepRecords) {
    const u32 object = Word(g, ManagerRecord(session, k));
    g.Write<u32>(object + 16, Word(g, object + 16) | kManagerRunning);
  }
  // Index 0 moves the base one record on, so records 4, 6 and 8 are notified and the result points
  // into record 3. Any other index notifies 3, 5 and 7 and points into record 2.
  const u32 b = index == 0 ? session + kSessionSecondView : session;
  for (const u32 k : kNotifiedRecords) g.CallVirtual(Word(g, ManagerRecord(b, k)), kSlotNotify);
  return ManagerRecord(b, 2) + offsetof(flow::ManagerRecord, selected);
}
GUEST_FUNCTION(0x82169910, StepSessionManagers);

// (object): the byte +2116 of the object is set when the current session
// answers "not idle" (0) to its slot 15; without a session it is set too.
void MarkSessionFlagWhenIdle(Guest& g, u32 object) {
  const u32 session = Word(g, guest::core::title::kCurrentSession);
  // Only the low byte of the answer is the boolean, so the rest of the returned word is masked off
  // before the test.
  const bool idle = session != 0 && (g.CallVirtual<u32>(session, kSlotSessionIdle) & 0xFF) != 0;
  // The byte is set here but not cleared, so resetting it is left to whoever consumes it.
  if (!idle) g.Write<u8>(object + 2116, 1);
}
GUEST_FUNCTION(0x82167FD8, MarkSessionFlagWhenIdle);

// Products wrap modulo 2^32 as the guest's 32-bit multiply does.
void DeriveSessionLimits(Guest& g, u32 record) {
  // The factor is asked for again at each use instead of being kept in a local, so deriving the
  // limits makes six virtual calls on the settings object.
  auto factor = [&] { return g.CallVirtual<u32>(Word(g, guest::core::title::kCameraSettings), kSlotPlatformFactor, 2u); };
  MemoryConfig& c = g.At<MemoryConfig>(record);
  c.scaled20 = factor() * c.count16;
  c.scaled36 = factor() * c.count32;
  c.size44 = c.size40;
  // Unsigned arithmetic: size40 has to be at least twice size100. With 1000 and 100 the result is
  // 800.
  c.size48 = c.size40 - 2 * c.size100;
  c.word52 = 0x000809F0;
  c.word56 = 0x080003B0;
  c.size64 = c.size60;
  c.size68 = c.size60;
  c.word72 = 0x00002000;
  c.word76 = 0x08000000;
  c.scaled84 = factor() * c.count80;
  c.scaled88 = factor() * c.count80;
  c.factor = factor();
  c.scaled96 = factor() * 2000;
}
GUEST_FUNCTION(0x82169CF8, DeriveSessionLimits);

void UpdatePlatformFlag(Guest& g, u32) {
  const u8 answer = g.CallAt<u8>(AddressOf(guest::platform::routine::SaveContentFileExists), guest::script::title::kPlatformQueryText, guest::script::title::kPlatformQueryText, 0u);
  // The word is written on both outcomes, so an earlier value does not survive the query.
  g.Write<u32>(guest::core::title::kPlatformBusyWord, answer == 0 ? 6u : 0u);
}
GUEST_FUNCTION(0x8216A228, UpdatePlatformFlag);

// The 96-byte object made through the element's allocator.
GUEST_CREATOR(0x82167C40, {.size = 96, .alignment = 4, .constructor = AddressOf(guest::app::routine::NetConfigConstruct)});  // CreateFromAllocator

void UnregisterFromSession(Guest& g, u32 element) {
  const u32 session = Word(g, guest::core::title::kCurrentSession);
  const u32 directory = session != 0 ? session + offsetof(flow::Session, save_directory) : 0;
  g.CallAt(AddressOf(guest::script::routine::RemoveFromSlotRing), directory, 0u, element, 0u, element);
  g.Call(guest::core::routine::ListSelectionDeactivate, element);
}
GUEST_FUNCTION(0x8216AE90, UnregisterFromSession);

// Returns early only when bits 0x8 and 0x4 both already match the request. Bit 0x4 is tested but
// not written here: flags 0x8 with on set are stored unchanged and the object is still notified,
// while flags 0xC return at once.
void SetFlag8AndNotify(Guest& g, u32 object, u8 on) {
  const u32 flags = Word(g, object + 24);
  const bool bit8 = (flags & 0x8) != 0, bit4 = (flags & 0x4) != 0, want = on != 0;
  if (bit8 == want && bit4 == want) return;
  g.Write<u32>(object + 24, want ? flags | 0x8 : flags & ~0x8u);
  g.CallVirtual(object, kSlotFlagChanged);
}
GUEST_FUNCTION(0x8216BD60, SetFlag8AndNotify);

// Follows the order of a C++ destructor: the class's own virtual table goes in first, then the
// members are deleted from the highest offset down, and the base destructor runs last.
void DestroySessionMembers(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kSessionMembersVtable);
  for (const u32 offset : {100u, 96u, 92u, 88u}) {
    const u32 member = Word(g, object + offset);
    if (member == 0) continue;
    g.CallVirtual(member, kSlotDelete, 1u);
    // Cleared after the delete returns, so the field still names the member while its destructor
    // runs.
    g.Write<u32>(object + offset, 0);
  }
  g.Write<u32>(guest::script::title::kGameServices, 0);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x82169E30, DestroySessionMembers);

void DestroyCameraStackBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kCameraStackVtable);
  g.Call(guest::script::routine::DestroyStaticObjectA, object + offsetof(CameraStackSlot, camera.view));
  // The root table goes in last, once the embedded view has been destroyed under the class's own
  // table.
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8216C288, DestroyCameraStackBody);

// The release routine runs only while the node holds its owner's slot
// selection: without it there is nothing to release.
void DestroyLinkedNodeBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kLinkedNodeVtable);
  if (g.Read<u8>(object + offsetof(SlotBindingElement, flags)) & kBindingHeld) {
    const u32 owner = Word(g, object + offsetof(SlotBindingElement, owner));
    // The owner's slots are resolved before UpdateSlotBinding changes the selection. An owner
    // without slots skips this step.
    if (owner != 0 && Word(g, owner + offsetof(flow::WorldObject, uses_slots)) != 0) g.Call(guest::render::routine::ResolveThroughSlotObject, owner + offsetof(flow::WorldObject, part), 0u);
    // Type 0 can only release: the held bit is cleared and is not set again, whatever the
    // selection answers.
    g.Call(guest::script::routine::UpdateSlotBinding, object, 0u);
  }
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8216DBE0, DestroyLinkedNodeBody);

// Writes the four view words at +216 and a second set at +232. Bit 0 of the word at +112 chooses
// an exact copy for the second set; otherwise it is worked out from the first, which therefore has
// to be written before it.
void SetViewVectors(Guest& g, u32 object, u32 source) {
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(object + 216 + 4 * i, Word(g, source + 4 * i));
  if (Word(g, object + 112) & 1) {
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(object + 232 + 4 * i, Word(g, source + 4 * i));
  } else {
    g.Call(guest::render::routine::ScreenRectScaledCopy, object + 232, object + 216);
  }
}
GUEST_FUNCTION(0x8216B330, SetViewVectors);

namespace {

// A temporary camera view built on the guest stack; `rectangle` 0 builds it
// without one. Its four view floats go to the state record.
void ApplyTemporaryView(Guest& g, u32 rectangle, u32 state) {
  // The four floats sit directly behind the view in the same frame, so kViewRecordSize must stay
  // at least as large as the view the render routines write, or the two would overlap.
  GuestFrame frame(g, kViewRecordSize + 16);
  const u32 view = frame.Locals();
  const u32 floats = view + kViewRecordSize;
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Write<u32>(view, Word(g, view) | kViewFlagRectangle);
  if (rectangle != 0) g.Call(guest::render::routine::CopyFourWordRecord, view, rectangle, 1u);
  // The extents can be read back only after the projection has been set from them, and the
  // rectangle must be in the view before that. This fixes the order of the calls from the reset to
  // SetViewVectors.
  g.Call(guest::effects::routine::SetViewProjectionFromExtents, view, 0u);
  g.Call(guest::objects::routine::GetViewExtent, view, floats);
  g.Call(guest::script::routine::SetViewVectors, state, floats);
  if (rectangle != 0) g.CallAt(AddressOf(guest::script::routine::EmptyHook), view);
}

}  // namespace

// Layouts above 4 lay out no view: every stack is out of use and the four
// view records get the whole screen.
void SetViewLayout(Guest& g, u32 layout) {
  g.Write<u32>(guest::script::title::kViewLayout, layout);
  GuestFrame frame(g, 16 * kViewStacks + 8);
  const u32 rects = frame.Locals();
  const u32 size = rects + 16 * kViewStacks;
  g.Call(guest::platform::routine::GetPairedWords, size, size + 4);
  const s32 w = g.Read<s32>(size), h = g.Read<s32>(size + 4);
  const s32 w2 = w >> 1, h2 = h >> 1, w3 = w / 3, h3 = h / 3;
  struct Rect {
    s32 x, y, width, height;
  };
  // n counts the stacks that go into use, but all four rectangles must be filled in every case,
  // because the loops below write and apply all four whatever n is.
  Rect r[kViewStacks];
  u32 n = 0;
  const Rect whole{0, 0, w, h};
  switch (layout) {
    case 0:
      n = 1;
      r[0] = r[1] = r[2] = r[3] = whole;
      break;
    case 1:
      n = 2;
      // Stacks 2 and 3 are out of use in the two-view layouts, yet they repeat the rectangles of 0
      // and 1 so that their view records still get a valid area.
      r[0] = r[2] = {0, 0, w, h2};
      r[1] = r[3] = {0, h2, w, h2};
      break;
    case 2:
      n = 2;
      r[0] = r[2] = {0, 0, w2, h};
      r[1] = r[3] = {w2, 0, w2, h};
      break;
    case 3:
      n = 4;
      r[0] = {0, 0, w2, h2};
      r[1] = {w2, 0, w2, h2};
      r[2] = {0, h2, w2, h2};
      r[3] = {w2, h2, w2, h2};
      break;
    case 4: {
      n = 4;
      // One large view on the left and three stacked on the right, with the last taking the
      // remainder so the column fills the height exactly. For 1280 by 721, w3 is 426, h3 is 240
      // and e is 240: the large view is 854 wide, and the column heights are 240, 240 and 241.
      const s32 e = (h - h3) / 2;
      r[0] = {0, 0, w - w3, h};
      r[1] = {w - w3, 0, w3, h3};
      r[2] = {w - w3, h3, w3, e};
      r[3] = {w - w3, h3 + e, w3, h - h3 - e};
      break;
    }
    default:
      n = 0;
      r[0] = r[1] = r[2] = r[3] = whole;
      break;
  }
  // The rectangles are copied from host integers into guest memory because the guest routines take
  // guest addresses and read words in the guest's byte order.
  for (u32 k = 0; k < kViewStacks; ++k) {
    g.Write<s32>(rects + 16 * k, r[k].x);
    g.Write<s32>(rects + 16 * k + 4, r[k].y);
    g.Write<s32>(rects + 16 * k + 8, r[k].width);
    g.Write<s32>(rects + 16 * k + 12, r[k].height);
  }

  const u32 render = Word(g, guest::core::title::kViewSettingWordB);
  const bool split = layout >= 1 && layout <= 4;
  // Bit 0x8 is therefore set only for an unsplit layout while bit 0 of the net mode word is clear.
  // The other bits of the setting word are kept.
  const bool clear = split || (Word(g, guest::core::title::kNetModeWord) & 1) != 0;
  g.Write<u32>(guest::core::title::kViewSettingWordB, clear ? render & ~0x8u : render | 0x8);

  for (u32 k = 0; k < kViewStacks; ++k) {
    const u32 stack = Stack(g, k);
    // Written for all four stacks, so going from four views to one also takes stacks 1 to 3 out of
    // use.
    g.Write<u8>(stack + offsetof(CameraStackSlot, in_use), k < n ? 1 : 0);
    const u32 view = stack + offsetof(CameraStackSlot, camera.controller.projection);
    // The same rectangle goes to two places: the stack's own projection here, and through a
    // temporary view to the state record below.
    g.Write<u32>(view, Word(g, view) | kViewFlagRectangle);
    g.Call(guest::render::routine::CopyFourWordRecord, view, rects + 16 * k, 1u);
    ApplyTemporaryView(g, rects + 16 * k, stack + offsetof(CameraStackSlot, camera.view));
  }
  // Layouts above 4 also count as a single view, since their n is 0.
  g.Write<u8>(guest::script::title::kSingleView, n <= 1 ? 1 : 0);
  // The wait screen's state record has no rectangle of its own, so its view floats come from a
  // view built without one.
  ApplyTemporaryView(g, 0, guest::core::title::kWaitScreenSource);
}
GUEST_FUNCTION(0x8216C320, SetViewLayout);

// ===========================================================================
// Teardown, listings and queries of the session globals.

// (world): the cine managers and the held manager deleted (the globals keep
// their values; the held manager's destructor clears its own), the world's
// step objects told, the last six records' objects marked running.
u32 DestroyGlobalManagers(Guest& g, u32 world) {
  DeleteObject(g, Word(g, guest::core::title::kCineManagers));
  DeleteObject(g, Word(g, guest::core::title::kCineManagers + 4));
  DeleteObject(g, Word(g, guest::core::title::kHeldManagerObject));
  for (const u32 k : kStepRecords) g.CallVirtual(Word(g, ManagerRecord(world, k)), kSlotNotify);
  // Records 3 to 8 cover both views, the same ones StepSessionManagers notifies as 3, 5, 7 or 4,
  // 6, 8.
  for (u32 k = 3; k < 9; ++k) {
    const u32 object = Word(g, ManagerRecord(world, k));
    g.Write<u32>(object + 16, Word(g, object + 16) | kManagerRunning);
  }
  return world + 1812;
}
GUEST_FUNCTION(0x82169818, DestroyGlobalManagers);

void DeleteGameGlobals(Guest& g) {
  DeleteObject(g, Word(g, guest::core::title::kGameObject));
  // The global is read after the game object's delete has returned, so if that delete zeroed it,
  // as DestroySessionMembers does, nothing is deleted here.
  DeleteObject(g, Word(g, guest::script::title::kGameServices));
}
GUEST_FUNCTION(0x8216A1C0, DeleteGameGlobals);

void ClearOwnedObjects(Guest& g, u32 service) {
  // The service is called through its wait slot before any of its objects goes. The offsets below
  // are in deletion order, not address order, and each word is zeroed so that a second call finds
  // nothing to delete.
  g.CallVirtual(service, kSlotWait);
  for (const u32 offset : {2084u, 2096u, 2100u, 2088u, 2092u}) {
    DeleteObject(g, Word(g, service + offset));
    g.Write<u32>(service + offset, 0);
  }
}
GUEST_FUNCTION(0x82168130, ClearOwnedObjects);

// out needs room for two words. Objects that do not exist leave no gap: with no session but a held
// manager, that manager is at out[0] and the count is 1. The count is written even when it is 0.
void ListWorldAndSessionObjects(Guest& g, u32, u32 out, u32 count) {
  u32 n = 0;
  for (const u32 global : {guest::core::title::kCurrentSession, guest::core::title::kHeldManagerObject}) {
    if (const u32 object = Word(g, global)) g.Write<u32>(out + 4 * n++, object);
  }
  g.Write<u32>(count, n);
}
GUEST_FUNCTION(0x82169778, ListWorldAndSessionObjects);

void ListGlobalStateObject(Guest& g, u32, u32 out, u32 count) {
  u32 n = 0;
  if (const u32 object = Word(g, guest::core::title::kGlobalStateObject)) g.Write<u32>(out + 4 * n++, object);
  g.Write<u32>(count, n);
}
GUEST_FUNCTION(0x821697E8, ListGlobalStateObject);

u32 ForwardToSaveDirectory(Guest& g, u32 world, u32 argument) {
  // The save directory is embedded in the session, so its address is computed, not loaded, and the
  // virtual call is made on that inner object.
  return g.CallVirtual<u32>(world + offsetof(flow::Session, save_directory), kSaveDirectoryForward, argument, 0u);
}
GUEST_FUNCTION(0x821697D0, ForwardToSaveDirectory);

// The entry's slot record is reset with or without a world: the entry leaves
// its directory either way.
void UnregisterFromSaveDirectory(Guest& g, u32 entry) {
  const u32 world = Word(g, guest::core::title::kCurrentSession);
  if (world != 0) g.Call(guest::script::routine::RemoveFromSlotRing, world + offsetof(flow::Session, save_directory), 1u, entry);
  g.Call(guest::core::routine::ListSelectionDeactivate, entry);
}
GUEST_FUNCTION(0x8216A918, UnregisterFromSaveDirectory);

void RemoveFromSlotRing(Guest& g, u32 owner, u32 index, u32 node) {
  if (node == 0) return;
  // The unlink receives the address of the head word, not its value, since removing a node may
  // have to change the head. The link template takes the next offset first, then the previous one.
  core::RingUnlink(g, owner + offsetof(SlotRingOwner, heads) + 4 * index, node, core::OffsetLinks<offsetof(SlotRingNode, next), offsetof(SlotRingNode, previous)>{});
}
GUEST_FUNCTION(0x8216A278, RemoveFromSlotRing);

u32 IsGlobalStateFlagSet(Guest& g) {
  const u32 state = Word(g, guest::core::title::kGlobalStateObject);
  if (state == 0) return 0;
  const u32 f = Word(g, state + offsetof(flow::Session, flags));
  return (f & 0x4000) != 0 && (f & 0x2000) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8216B160, IsGlobalStateFlagSet);

u32 IsGlobalStateFlagSetB(Guest& g) {
  const u32 state = Word(g, guest::core::title::kGlobalStateObject);
  if (state == 0) return 0;
  const u32 f = Word(g, state + offsetof(flow::Session, flags));
  // Bit 0x200000 is enough alone, while 0x1000 needs 0x4000 beside it: 0x5000 and 0x200000 answer
  // 1, and 0x1000 answers 0.
  return ((f & 0x4000) != 0 && (f & 0x1000) != 0) || (f & 0x200000) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8216B110, IsGlobalStateFlagSetB);

// The wait-screen record itself passes even while busy. Any other record passes only when the wait
// screen is not busy.
u32 CheckSessionRecord(Guest& g, u32 record) {
  if (record == guest::core::title::kWaitScreenSource) return 1;
  return StateRecordBusy(g, guest::core::title::kWaitScreenSource) ? 0 : 1;
}
GUEST_FUNCTION(0x82167940, CheckSessionRecord);

u32 CheckAndStepCounter(Guest& g, u32 object) {
  if (g.Read<s32>(object) >= g.Read<s32>(guest::core::title::kWaitScreenSource + offsetof(StackStateRecord, busy_count))) g.CallAt(AddressOf(guest::render::routine::DropMovieInterruption), object);
  // Read after the possible call above, so the answer already reflects whatever that call did to
  // the interrupt count.
  return g.Read<s32>(guest::core::title::kMovieInterruptCount) <= 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82169A10, CheckAndStepCounter);

// The tick table has an entry per pad: an index outside 0..3 answers false.
u32 IsScaledTickEqual(Guest& g, s32 index) {
  if (index < 0 || index >= kPadEntries) return 0;
  const float rate = g.Read<float>(Word(g, guest::core::title::kCameraSettings) + 112);
  if (rate == g.Read<float>(guest::core::title::kFloatZero)) return 0;
  const float scaled = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency)) * rate;
  // Only the low 32 bits take part in the comparison. A product of 5000000000 becomes 705032704,
  // which must equal the first word of the pad's entry.
  const s64 ticks = TruncateSaturating<s64>(scaled);
  const u32 entry = Word(g, guest::script::title::kTickTable + kTickEntrySize * static_cast<u32>(index));
  return static_cast<u32>(ticks) == entry ? 1 : 0;
}
GUEST_FUNCTION(0x821678D0, IsScaledTickEqual);

// Bit 0x2 is required, and without bit 0x4 it is enough. With 0x4 the test fails if net mode bit 0
// is set and the slot counter is positive; otherwise it passes while fewer than two of the eight
// pad words are non-negative. Words of 0 and seven times -1 pass, while 0, 1 and six times -1 do
// not.
u32 SlotFlagTest(Guest& g, u32 object) {
  const u32 f = Word(g, object + 352);
  if ((f & 0x2) == 0) return 0;
  if ((f & 0x4) == 0) return 1;
  if ((Word(g, guest::core::title::kNetModeWord) & 1) != 0 && g.Read<s32>(guest::script::title::kSlotCounter) > 0) return 0;
  u32 used = 0;
  for (u32 i = 0; i < 8; ++i) used += g.Read<s32>(guest::core::title::kPadOwner + 4 * i) >= 0 ? 1 : 0;
  return used < 2 ? 1 : 0;
}
GUEST_FUNCTION(0x8216B768, SlotFlagTest);

// The key counts only while bit 0x1000 at +4 is set, and two zero words mean no key. With compare
// 0 any key is enough; otherwise both words must equal the session's.
u32 MatchesWorldKey(Guest& g, u32 object, u8 compare) {
  if ((Word(g, object + 4) & 0x1000) == 0) return 0;
  const u32 a = Word(g, object + 44), b = Word(g, object + 48);
  if (a == 0 && b == 0) return 0;
  if (compare == 0) return 1;
  const u32 world = Word(g, guest::core::title::kCurrentSession);
  return a == Word(g, world + 1372) && b == Word(g, world + 1376) ? 1 : 0;
}
GUEST_FUNCTION(0x82168028, MatchesWorldKey);

// Depends on the same 0x1000 bit as MatchesWorldKey, so key words left behind under a clear bit
// are ignored.
u32 HasAnyKey(Guest& g, u32 object) {
  if ((Word(g, object + 4) & 0x1000) == 0) return 0;
  for (const u32 offset : {60u, 64u, 68u, 72u}) {
    if (Word(g, object + offset) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x821680B8, HasAnyKey);

u32 IsKeyInPair(Guest& g, u32 pair, u32 key) {
  const u64 k = g.Read<u64>(key);
  return g.Read<u64>(pair) == k || g.Read<u64>(pair + 8) == k ? 1 : 0;
}
GUEST_FUNCTION(0x82167D70, IsKeyInPair);

// A count outside 0..99 (full, or a damaged word) drops the event.
void AppendPendingEvent(Guest& g, u32, s32 heap_slot, u32 value, u32 key) {
  const u64 k = g.Read<u64>(key);
  // A key of 0 stands for no key, so it takes no entry in the batch.
  if (k == 0) return;
  const s32 count = g.Read<s32>(guest::core::title::kPendingBatchCount);
  // The last accepted count is 99, which fills entry 99 and leaves the count at 100. Duplicates
  // are not checked, so a caller that wants a key once has to ask IsKeyPending first.
  if (count < 0 || count >= static_cast<s32>(kPendingCapacity) || (heap_slot != 0 && heap_slot != 1)) return;
  const u32 entry = guest::core::title::kPendingEventBatch + kPendingEntrySize * static_cast<u32>(count);
  g.Write<u32>(entry + offsetof(PendingEvent, value), value);
  g.Write<u64>(entry + offsetof(PendingEvent, key), k);
  // Heap slot 0 gives 0x40000 and slot 1 gives 0x80000.
  g.Write<u32>(entry + offsetof(PendingEvent, mask), 0x40000u << heap_slot);
  // Raised last, so the count covers only entries whose fields have all been written.
  g.Write<s32>(guest::core::title::kPendingBatchCount, count + 1);
}
GUEST_FUNCTION(0x8216A4B8, AppendPendingEvent);

u32 IsKeyPending(Guest& g, u32, u32 key) {
  const s32 count = g.Read<s32>(guest::core::title::kPendingBatchCount);
  const u64 k = g.Read<u64>(key);
  // The capacity bounds the search even if the count word is larger, and a negative count searches
  // nothing. Only the key is compared, not the value or the mask.
  for (s32 i = 0; i < count && i < static_cast<s32>(kPendingCapacity); ++i) {
    if (g.Read<u64>(guest::core::title::kPendingEventBatch + kPendingEntrySize * static_cast<u32>(i) + offsetof(PendingEvent, key)) == k) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x8216A578, IsKeyPending);

// Single precision throughout: the product and the rounding step are each
// rounded to float before the truncation.
void SetTimeStep(Guest& g, float step) {
  g.Write<float>(guest::script::title::kTimeStep, step);
  const float x = step * static_cast<float>(g.Read<s32>(guest::core::title::kTicksPerFrame));
  const float half = g.Read<float>(guest::core::title::kFloatHalf);
  // Moving by half away from zero and then truncating rounds to the nearest whole number with ties
  // away from zero. With a half of 0.5, 2.5 becomes 3 and -2.5 becomes -3.
  const float rounded = x < g.Read<float>(guest::core::title::kFloatZero) ? x - half : x + half;
  g.Write<s32>(guest::core::title::kWorldTimeStep, TruncateSaturating<s32>(rounded));
}
GUEST_FUNCTION(0x82167DC8, SetTimeStep);

u32 CheckObjectOrTrue(Guest& g, u32 word, u32 object) {
  // The children are checked only for an object with bit 0 at +352 set. No object, or a clear bit,
  // answers 1.
  if (object != 0 && (Word(g, object + 352) & 1) != 0) return (g.CallAt<u32>(AddressOf(guest::script::routine::AllChildrenLinked), word, object) & 0xFF) != 0;
  return 1;
}
GUEST_FUNCTION(0x8216B938, CheckObjectOrTrue);

u32 TryLevelsDescending(Guest& g, u32 object, u32 argument) {
  // The test compares before it decrements, so the body sees 3, 2, 1 and 0 and the unsigned
  // counter ends the loop at 0. The first level that passes stops the search, so lower ones are
  // not tried.
  for (u32 level = 4; level-- > 0;) {
    if ((g.Call(guest::script::routine::LevelTest, object, level, argument) & 0xFF) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x8216B898, TryLevelsDescending);

u32 IsListedKind(Guest& g, u32 object) {
  // The kinds from 11 to 33 that are left out are 12, 13, 16, 18, 20, 23 and 31.
  switch (Word(g, object + 12)) {
    case 11: case 14: case 15: case 17: case 19: case 21: case 22: case 24:
    case 25: case 26: case 27: case 28: case 29: case 30: case 32: case 33:
      return 1;
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x8216CB78, IsListedKind);

s32 FloatLevelIndex(Guest& g, float value) {
  for (s32 i = 0; i < 5; ++i) {
    // Exact float comparison, so a value that is merely close does not match. No match, and NaN
    // too, gives 0, which callers cannot tell from a match on the first level.
    if (value == g.Read<float>(title::kFloatLevels[i])) return i;
  }
  return 0;
}
GUEST_FUNCTION(0x8216BBD8, FloatLevelIndex);

// ===========================================================================
// World-object helpers.

namespace {}  // namespace

// Depth first over the children whose parent is still this object: at most
// 256 levels, and a child ring that does not close ends at the walk bound.
void PropagateInheritedFlags(Guest& g, u32 object) {
  // The depth lives outside the parameters because the recursion goes through the guest call,
  // which passes only the object. Being per thread, one thread's walk does not use up another's
  // levels.
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: PropagateInheritedFlags (depth) stopped at its bound (a cycle or a broken ring)");
    return;
  }
  const u32 parent = Word(g, object + offsetof(flow::WorldObject, parent));
  const u32 flags = Word(g, object + offsetof(flow::WorldObject, flags));
  if (parent != 0 && (flags & kNoInherit) == 0) {
    // Only the inherited bits are replaced. Flags of 0x401 under a parent with 0x800 become 0x801.
    // This must happen before the children are visited, since they read this object's updated
    // flags.
    g.Write<u32>(object + offsetof(flow::WorldObject, flags), (flags & ~kInheritedBits) | (Word(g, parent + offsetof(flow::WorldObject, flags)) & kInheritedBits));
    g.Write<u32>(object + offsetof(flow::WorldObject, inherited_a), Word(g, parent + offsetof(flow::WorldObject, inherited_a)));
    g.Write<u32>(object + offsetof(flow::WorldObject, inherited_b), Word(g, parent + offsetof(flow::WorldObject, inherited_b)));
  }
  // The children are gathered before any is visited, so changes to the sibling links during the
  // recursion cannot disturb the walk.
  std::vector<u32> children;
  const bool whole = WalkRing(g, Word(g, object + offsetof(flow::WorldObject, first_child)), offsetof(flow::WorldObject, next_sibling), [&](u32 child) {
    if (children.size() == kMaxCollectedChildren) return false;
    children.push_back(child);
    return true;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: PropagateInheritedFlags stopped at its bound (a cycle or a broken ring)");
  for (const u32 child : children) {
    // Checked again at visiting time, because an earlier child's call may have given this one
    // another parent.
    if (Word(g, child + offsetof(flow::WorldObject, parent)) == object) g.Call(guest::script::routine::PropagateInheritedFlags, child);
  }
}
GUEST_FUNCTION(0x8216D3E0, PropagateInheritedFlags);

// Does nothing unless bit 1 of the net mode word is set. An object with flags 0x20080 ends with
// 0x80, while one with 0x20000 alone is unmarked and keeps it.
void ClearMarkedRingFlags(Guest& g) {
  if ((Word(g, guest::core::title::kNetModeWord) & 0x2) == 0) return;
  const bool whole = WalkRing(g, Word(g, guest::script::title::kObjectRing), offsetof(flow::WorldObject, next_in_ring), [&](u32 object) {
    const u32 flags = Word(g, object + offsetof(flow::WorldObject, flags));
    if (flags & kMarked) g.Write<u32>(object + offsetof(flow::WorldObject, flags), flags & ~kMarkedClear);
    return true;
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: ClearMarkedRingFlags stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216D728, ClearMarkedRingFlags);

// An entry outside the list (or any entry of an empty list) is not removed.
void RemoveSlotEntry(Guest& g, u32 object, s32 entry) {
  const u32 list = u32{g.At<SlotListOwner>(object).slot_list};
  const s32 count = g.Read<s8>(list + offsetof(SlotList, count));
  // The count is a signed byte, so a negative one also fails here. A count above the list's
  // capacity is refused because the shift below would read past the arrays.
  if (entry < 0 || entry >= count || count > kSlotListEntries) return;
  const s32 left = count - 1;
  g.Write<s8>(list + offsetof(SlotList, count), static_cast<s8>(left));
  const s8 selected = g.Read<s8>(list + offsetof(SlotList, selected));
  // Keeps the selection on the same item when an earlier one goes: with 3 selected, removing entry
  // 1 makes it 2. Removing a later entry leaves the index as it is.
  if (entry < selected) g.Write<s8>(list + offsetof(SlotList, selected), static_cast<s8>(selected - 1));
  // The three arrays are parallel and must shift together. With four entries and entry 1 removed,
  // 2 moves to 1 and 3 to 2. The old last place keeps its contents but now lies beyond the count.
  for (s32 j = entry; j < left; ++j) {
    const u32 i = static_cast<u32>(j);
    g.Write<u32>(list + offsetof(SlotList, words) + 4 * i, Word(g, list + offsetof(SlotList, words) + 4 * (i + 1)));
    g.Write<u32>(list + offsetof(SlotList, handles) + 4 * i, Word(g, list + offsetof(SlotList, handles) + 4 * (i + 1)));
    g.Write<u8>(list + offsetof(SlotList, bytes) + i, g.Read<u8>(list + offsetof(SlotList, bytes) + i + 1));
  }
}
GUEST_FUNCTION(0x8216D4A0, RemoveSlotEntry);

void GetOffsetFromObjectOrigin(Guest& g, u32 object, u32 key, u32 point, u32 out) {
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  g.CallVirtual(object + offsetof(flow::WorldObject, part), kComponentMatrixSlot, key, matrix);
  for (u32 lane = 0; lane < 4; ++lane) {
    // The matrix's fourth row, at +48, holds the position. Only that is subtracted and no rotation
    // is applied, so the offset stays in the axes of the point. Each lane is read before it is
    // written, so out may be the same address as point.
    g.Write<float>(out + 4 * lane, g.Read<float>(point + 4 * lane) - g.Read<float>(matrix + 48 + 4 * lane));
  }
}
GUEST_FUNCTION(0x8216D380, GetOffsetFromObjectOrigin);

void UpdateSlotBinding(Guest& g, u32 element, u32 type) {
  const u32 owner = Word(g, element + offsetof(SlotBindingElement, owner));
  if (owner == 0) return;
  // The held bit is dropped and stored before the slots are looked at, so an owner without slots
  // or a failed selection leaves the element not held.
  const u8 flags = g.Read<u8>(element + offsetof(SlotBindingElement, flags)) & ~kBindingHeld;
  g.Write<u8>(element + offsetof(SlotBindingElement, flags), flags);
  if (Word(g, owner + offsetof(flow::WorldObject, uses_slots)) == 0) return;
  // The selection is made for type 0 as well, which is how a release reaches the slot object. Only
  // the held bit depends on a non-zero type.
  const bool selected = (g.Call(guest::render::routine::SelectSlotByType, owner + offsetof(flow::WorldObject, part), type) & 0xFF) != 0;
  if (selected && type != 0) g.Write<u8>(element + offsetof(SlotBindingElement, flags), flags | kBindingHeld);
}
GUEST_FUNCTION(0x8216D628, UpdateSlotBinding);

void ReleaseSlotBinding(Guest& g, u32 element) {
  const u32 owner = Word(g, element + offsetof(SlotBindingElement, owner));
  // Stricter than DestroyLinkedNodeBody: the owner must also carry the uses-slots flag.
  // UpdateSlotBinding still runs when this fails, and returns at once for an element without an
  // owner.
  if (owner != 0 && (Word(g, owner + offsetof(flow::WorldObject, flags)) & kUsesSlotsFlag) != 0 && Word(g, owner + offsetof(flow::WorldObject, uses_slots)) != 0 &&
      (g.Read<u8>(element + offsetof(SlotBindingElement, flags)) & kBindingHeld) != 0) {
    g.Call(guest::render::routine::ResolveThroughSlotObject, owner + offsetof(flow::WorldObject, part), 0u);
  }
  g.Call(guest::script::routine::UpdateSlotBinding, element, 0u);
}
GUEST_FUNCTION(0x8216DC60, ReleaseSlotBinding);

// The slot's byte answer, 0 without a slot object.
u32 ForwardToSlotObject(Guest& g, u32 element, u32 a, u32 b, u32 c) {
  const u32 slot_object = g.Call(guest::render::routine::GetSlotObject, Word(g, element + offsetof(SlotBindingElement, owner)) + offsetof(flow::WorldObject, part));
  return slot_object != 0 ? g.CallVirtual<u32>(slot_object, kSlotObjectForward, a, b, c) & 0xFF : 0;
}
GUEST_FUNCTION(0x8216DCD0, ForwardToSlotObject);

// A descriptor without a creator makes no instance: the slot stays empty.
void EnsureBoundInstance(Guest& g, u32 owner, u32 argument, u32 source, u32 key, u32 slot) {
  const u32 current = Word(g, slot);
  if (source == 0) {
    if (current != 0) {
      g.CallVirtual(current, kSlotDelete, 1u);
      g.Write<u32>(slot, 0);
    }
    return;
  }
  // Source and key both have to match for the instance to stay. The argument is not compared, so a
  // new argument alone does not rebuild it.
  const bool same = current != 0 && Word(g, current + offsetof(BoundInstance, source)) == source && Word(g, current + offsetof(BoundInstance, key)) == key;
  if (!same) {
    if (current != 0) {
      g.CallVirtual(current, kSlotDelete, 1u);
      // Emptied before the creation is tried, so the slot does not name the deleted instance if
      // none replaces it.
      g.Write<u32>(slot, 0);
    }
    const u32 descriptor = g.Read<u8>(source + offsetof(InstanceSource, can_create)) != 0 ? g.CallVirtual<u32>(source, kSlotDescriptor) : 0;
    const u32 creator = descriptor != 0 ? Word(g, descriptor + offsetof(InstanceDescriptor, creator)) : 0;
    if (creator != 0) {
      const u32 instance = g.CallAt<u32>(creator, owner, argument);
      g.Write<u32>(slot, instance);
      if (instance != 0) {
        g.Write<u32>(instance + offsetof(BoundInstance, source), source);
        g.Write<u32>(instance + offsetof(BoundInstance, key), key);
      }
    }
  }
  // Runs for a kept instance as well as a new one, so each call with a source attaches the owner
  // again. The slot is read back because it may be empty after a failed creation.
  if (const u32 instance = Word(g, slot)) g.CallVirtual(instance, kInstanceSlotAttach, owner, 1u);
}
GUEST_FUNCTION(0x8216DF90, EnsureBoundInstance);

}  // namespace corvale::guest::script
