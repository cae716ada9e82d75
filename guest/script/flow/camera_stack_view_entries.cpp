// A camera stack's view as a stack of camera entries: the update that
// advances and blends them into the view's position, angles and world
// matrix, the push that fills a new entry, and the five pushes of fixed
// kinds that the camera ops call.
#include "guest/script/flow/camera_stack_views.h"

#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/camera_stack_body.h"
#include "guest/script/flow/state_records.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

using camera_body::kEntries;
using camera_body::kEntryCount;
using camera_body::kEntrySize;
using camera_body::kEntrySlots;

// The view.
constexpr u32 kViewPosition = 0, kViewAngles = 16;
constexpr u32 kViewAnnounce = 4534, kViewCut = 4536, kViewBounds = 4544, kViewDistance = 4588;
constexpr u32 kViewQueryWord = 3504, kViewFocus = 6176;

// An entry.
constexpr u32 kKind = 0, kShareFlag = 4, kFollow = 5;
constexpr u32 kTarget = 16, kStart = 32, kCurrent = 48, kAngles = 64;
constexpr u32 kClock = 80, kDuration = 84;
constexpr u32 kRecord = 160, kRecordPoint = 164, kRecordKeepHeading = 168, kRecordHeight = 172, kHeight = 176;
constexpr u32 kPushHeightA = 196, kPushHeightB = 200, kSpan = 220, kRate = 232, kRateCopy = 236, kFraming = 228;
constexpr u32 kAim = 256, kPushAngles = 272;
constexpr u32 kPoint = 512;

constexpr u32 kPushEvent = 45, kUpdateEvent = 46;
constexpr u32 kTargetPointSlot = 37;

// The view the update or a push runs for. Its guest global has no known
// address, so it is kept here.
u32 current_view = 0;

class CurrentView {
 public:
  explicit CurrentView(u32 view) : saved_(current_view) { current_view = view; }
  ~CurrentView() { current_view = saved_; }
  CurrentView(const CurrentView&) = delete;
  CurrentView& operator=(const CurrentView&) = delete;

 private:
  u32 saved_;
};

float Neutral(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

u32 Entry(u32 view, s32 index) { return view + kEntries + kEntrySize * static_cast<u32>(index); }

void CopyVector(Guest& g, u32 to, u32 from) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

bool SameVector(Guest& g, u32 a, u32 b) {
  for (u32 i = 0; i < 16; i += 4) {
    if (!(g.Read<float>(a + i) == g.Read<float>(b + i))) return false;
  }
  return true;
}

void Assign(Guest& g, u32 to, u32 from) { g.Call(guest::script::routine::FloatRecordWithSubAssign, to, from); }

// Entries are blend state records: `a` blended towards `b` by b's progress
// into `out`, the follow distance the value the linked blend places the
// result by.
u32 Blend(Guest& g, u32 out, u32 a, u32 b, float distance) {
  BlendStateRecords(g, out, a, b, distance);
  return out;
}

// The focus handle when it names a live object, else `other`.
u32 AnnouncementHandle(Guest& g, u32 view, u32 other) {
  const u32 focus = g.Read<u32>(view + kViewFocus);
  return guest::core::ResolveHandle(g, focus) != 0 ? focus : other;
}

void Announce(Guest& g, u32 object, u32 code, float first) {
  GuestFrame frame(g, HookArguments::kSize + 16);
  HookArguments arguments(g, frame.Locals(), object, 0, first, Neutral(g), Neutral(g), Neutral(g));
  const u32 key = frame.Locals() + HookArguments::kSize;
  g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(guest::core::title::kCurrentSession), code);
  g.Call(guest::script::routine::ResolveHandleAt88, object, u8{1}, key, arguments.context, arguments.params);
}

// The repeat check of kinds 1, 2 and 3: the top entry already is this
// camera and lasts at least as long.
template <class Same>
bool TopIsSame(Guest& g, u32 view, s32 duration, u32 kind, Same same) {
  const s32 count = g.Read<s32>(view + kEntryCount);
  if (count < 1 || count > static_cast<s32>(kEntrySlots)) return false;
  const u32 top = Entry(view, count - 1);
  return duration >= g.Read<s32>(top + kDuration) && g.Read<u32>(top + kKind) == kind && same(top);
}

// Steps 6 to 8 of the following pushes: the target object and the framing
// distance go to the object update.
void ForwardTarget(Guest& g, u32 view, u32 entry, u32 target) {
  const u32 object = guest::core::ResolveHandle(g, target);
  const float framing = g.Call(guest::script::routine::ComputeViewCornerRadius, view, g.Read<float>(entry + kFraming));
  // The object update's landed body takes no framing distance; it is worked
  // out as the title does and goes nowhere.
  static_cast<void>(framing);
  if (object == 0) return;
  g.Call(guest::script::routine::ForwardToObjectUpdate, view, object, g.Read<u32>(view + kViewQueryWord), entry + kPoint, entry + kTarget, 0u,
         0u, 0u);
}

// Steps shared by kinds 5 and 6 after the push: the height offset, the rate
// copies and the target point.
void TakeTargetPoint(Guest& g, u32 entry) {
  g.Write<u32>(entry + kRecordHeight, g.Read<u32>(entry + kHeight));
  g.Write<u32>(entry + kRate, g.Read<u32>(entry + kSpan));
  g.Write<u32>(entry + kRateCopy, g.Read<u32>(entry + kSpan));
  CopyVector(g, entry + 96, entry + 112);
  GetTargetRecordPosition(g, entry + kRecord, entry + kPoint);
  g.Write<u32>(entry + kPushHeightA, g.Read<u32>(entry + kPoint + 8));
  g.Write<u32>(entry + kPushHeightB, g.Read<u32>(entry + kPoint + 8));
}

}  // namespace

u32 CurrentCameraStackView() { return current_view; }

void GetTargetRecordPosition(Guest& g, u32 record, u32 out) {
  const u32 handle = g.Read<u32>(record);
  const u32 object = guest::core::ResolveHandle(g, handle);
  const u32 node = object != 0 ? g.Read<u32>(object + 176) : 0;
  if (node == 0) {
    // No live target: the point is the entry's target position (the record
    // sits at +160 of its entry).
    CopyVector(g, out, record - kRecord + kTarget);
    return;
  }
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  g.CallVirtual(node, kTargetPointSlot, g.Read<u32>(record + 4), matrix);
  CopyVector(g, out, matrix + 48);
  EnterScalarFloatMode(g.ctx);
  g.Write<float>(out + 8, g.Read<float>(out + 8) + g.Read<float>(record + 12));
}

u8 LowerEntriesShareTarget(Guest& g, u32 view) {
  const s32 count = std::min(g.Read<s32>(view + kEntryCount), static_cast<s32>(kEntrySlots));
  const u32 first = Entry(view, 0);
  for (s32 i = 0; i < count - 1; ++i) {
    const u32 e = Entry(view, i);
    if (g.Read<u32>(e + kKind) < 4 || g.Read<u32>(e + kRecord) != g.Read<u32>(first + kRecord) ||
        g.Read<u32>(e + kRecordPoint) != g.Read<u32>(first + kRecordPoint)) {
      return 0;
    }
  }
  return 1;
}

// An entry is a blend state record, and its step is that record's rate
// set-up by the update's ticks. The count's scale is the step time per count
// that the camera modes scale their followers' ticks by (the same product
// and quotient); the entry's +32 is the angles its mode has just written, so
// the step composes the angles the blend then takes (+64).
void CameraEntryStep(Guest& g, u32 entry, s32 ticks) {
  static constexpr StateRecordConstants kStepConstants{.rate_scale = guest::core::title::kTickScale};
  SetSubRecordRate(g, entry, ticks, kStepConstants);
}

void CameraStackViewUpdate(Guest& g, u32 view, s32 ticks) {
  // Outside 1..6 the entries cannot be told apart from the rest of the view.
  if (const s32 count = g.Read<s32>(view + kEntryCount); count < 1 || count > static_cast<s32>(kEntrySlots)) {
    GUEST_LOG_ONCE(kWarning, "corvale: camera view {:08X} holds {} entries; it is not updated", view, count);
    return;
  }
  CurrentView current(view);
  GuestFrame frame(g, 2 * kEntrySize + 64);
  const u32 acc = frame.Locals(), temp = acc + kEntrySize, matrix = temp + kEntrySize;
  g.Call(guest::script::routine::InitFloatRecordWithSub, acc);
  g.Call(guest::script::routine::InitFloatRecordWithSub, temp);
  const float distance = g.Read<float>(view + kViewDistance);
  for (s32 i = 0; i < g.Read<s32>(view + kEntryCount); ++i) {
    const u32 e = Entry(view, i);
    const s32 clock = static_cast<s32>(static_cast<u32>(g.Read<s32>(e + kClock)) + static_cast<u32>(ticks));
    g.Write<s32>(e + kClock, clock);
    if (clock < 0) break;
    const u32 target = g.Read<u32>(e + kRecord);
    const u32 handle = AnnouncementHandle(g, view, target);
    if (i == g.Read<s32>(view + kEntryCount) - 1 && guest::core::ResolveHandle(g, target) != 0 && g.Read<u8>(view + kViewAnnounce) != 0) {
      Announce(g, guest::core::ResolveHandle(g, handle), kUpdateEvent, Neutral(g));
    }
    if (const u32 routine = g.Read<u32>(guest::script::title::kCameraModeTable + 4 * g.Read<u32>(e + kKind))) {
      g.CallAt(routine, view, e, ticks);
    }
    CameraEntryStep(g, e, ticks);
    if (g.Read<u8>(e + kFollow) == 0) {
      CopyVector(g, e + kCurrent, e + kTarget);
    } else {
      g.Call(guest::script::model::routine::PlaceBehindAlongAngles, e, distance);
    }
    if (i == 0) {
      Assign(g, acc, e);
      continue;
    }
    Assign(g, acc, Blend(g, temp, acc, e, distance));
    if (g.Read<s32>(e + kClock) >= g.Read<s32>(e + kDuration)) {
      const s32 count = g.Read<s32>(view + kEntryCount);
      g.Write<s32>(view + kEntryCount, count - i);
      for (s32 k = i; k < count; ++k) Assign(g, Entry(view, k - i), Entry(view, k));
      i = 0;  // the loop goes on with entry 1
    }
  }
  // The view's pending shake disturbs the blended angles once.
  g.Call(guest::script::routine::ApplyCameraShake, view, acc + kAngles);
  CopyVector(g, view + kViewPosition, acc + kCurrent);
  for (u32 i = 0; i < 12; i += 4) g.Write<u32>(view + kViewAngles + i, g.Read<u32>(acc + kAngles + i));
  g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g.Read<float>(view + kViewAngles), g.Read<float>(view + kViewAngles + 4),
         g.Read<float>(view + kViewAngles + 8));
  CopyVector(g, matrix + 48, view + kViewPosition);
  g.Call(guest::render::routine::SetWorldMatrix, view + kViewBounds, matrix, g.Read<u8>(view + kViewCut));
}
GUEST_FUNCTION(0x8222F428, CameraStackViewUpdate);  // CameraStackView::Update; CameraStack::Update, CameraPartFollow

u32 CameraStackViewPush(Guest& g, u32 view, u32 kind, s32 duration, u32 target) {
  const s32 count = g.Read<s32>(view + kEntryCount);
  u32 e = 0;
  // A count outside 1..6 names no top entry: the push starts over as a cut.
  if (duration <= 0 || count < 1 || count > static_cast<s32>(kEntrySlots)) {
    e = Entry(view, 0);
    g.Write<u8>(view + kViewCut, 1);
    g.Write<s32>(view + kEntryCount, 1);
  } else if (g.Read<s32>(Entry(view, count - 1) + kClock) <= 0) {
    e = Entry(view, count - 1);
  } else if (count < static_cast<s32>(kEntrySlots)) {
    g.Write<s32>(view + kEntryCount, count + 1);
    e = Entry(view, count);
  } else {
    GuestFrame frame(g, kEntrySize);
    g.Call(guest::script::routine::InitFloatRecordWithSub, frame.Locals());
    Assign(g, Entry(view, 0), Blend(g, frame.Locals(), Entry(view, 0), Entry(view, 1), g.Read<float>(view + kViewDistance)));
    for (s32 k = 2; k < static_cast<s32>(kEntrySlots); ++k) Assign(g, Entry(view, k - 1), Entry(view, k));
    e = Entry(view, kEntrySlots - 1);
  }
  {
    GuestFrame frame(g, kEntrySize);
    g.Call(guest::script::routine::InitFloatRecordWithSub, frame.Locals());
    Assign(g, e, frame.Locals());
  }
  g.Write<u32>(e + kKind, kind);
  g.Write<s32>(e + kDuration, duration);
  CopyVector(g, e + kTarget, view + kViewPosition);
  CopyVector(g, e + kStart, view + kViewPosition);
  g.Write<u32>(e + kRecord, target);
  // The further constants of a new entry have no known addresses: the
  // default entry's values stand, and its rate record restarts at its own
  // target value.
  g.Call(guest::script::routine::FloatRateRecordUpdate, e + kRate, g.Read<float>(e + kRate + 4), s32{0});
  g.Write<u32>(e + kPushAngles, g.Read<u32>(view + kViewAngles));
  g.Write<u32>(e + kPushAngles + 4, g.Read<u32>(view + kViewAngles + 4));
  if (const s32 now = g.Read<s32>(view + kEntryCount); now >= 2) {
    const s32 previous = g.Read<s32>(Entry(view, now - 2) + kClock);
    g.Write<s32>(e + kClock, std::min(static_cast<s32>(static_cast<u32>(previous) - static_cast<u32>(CameraPushWaitTicks(g) / 2)), 0));
  }
  const u32 handle = AnnouncementHandle(g, view, target);
  if (const u32 object = guest::core::ResolveHandle(g, handle)) {
    CurrentView current(view);
    Announce(g, object, kPushEvent, duration == 0 ? Neutral(g) : g.Read<float>(guest::core::title::kFloatOne));
  }
  return e;
}
GUEST_FUNCTION(0x8222F758, CameraStackViewPush);  // CameraStackView::Push; PushCameraEntry

s32 CameraPushWaitTicks(Guest&) {
  GUEST_LOG_ONCE(kWarning, "corvale: the wait between two camera entries is a least form; a new entry starts with the one below it");
  return 0;
}

void CameraStackViewPushPositions(Guest& g, u32 view, s32 duration, u32 target, u32 start) {
  if (TopIsSame(g, view, duration, 1, [&](u32 top) { return SameVector(g, top + kTarget, target) && SameVector(g, top + kStart, start); })) {
    return;
  }
  const u32 e = g.Call(guest::script::routine::CameraStackViewPush, view, 1u, duration, 0u);
  CopyVector(g, e + kTarget, target);
  CopyVector(g, e + kStart, start);
}
GUEST_FUNCTION(0x82238430, CameraStackViewPushPositions);  // CameraStackView::PushPositions; PushCameraEntryKind1

void CameraStackViewPushLookAt(Guest& g, u32 view, s32 duration, u32 position, u32 target) {
  if (TopIsSame(g, view, duration, 2,
                [&](u32 top) { return SameVector(g, top + kTarget, position) && g.Read<u32>(top + kRecord) == target; })) {
    return;
  }
  const u32 e = g.Call(guest::script::routine::CameraStackViewPush, view, 2u, duration, target);
  CopyVector(g, e + kTarget, position);
  g.Write<u32>(e + kRecordHeight, g.Read<u32>(e + kHeight));
  GuestFrame frame(g, 32);
  const u32 point = frame.Locals(), angles = point + 16;
  GetTargetRecordPosition(g, e + kRecord, point);
  g.Write<u32>(e + kPushHeightA, g.Read<u32>(point + 8));
  g.Write<u32>(e + kPushHeightB, g.Read<u32>(point + 8));
  EnterScalarFloatMode(g.ctx);
  for (u32 i = 0; i < 16; i += 4) g.Write<float>(point + i, g.Read<float>(point + i) - g.Read<float>(position + i));
  const float length = g.Call(guest::math::routine::Vec3Normalize, point);
  CopyVector(g, angles, view + kViewAngles);
  if (length > CameraDirectionThreshold(g)) g.Call(guest::math::routine::AnglesFromDirection, point, angles, angles + 4);
  CopyVector(g, e + kAim, angles);
  CopyVector(g, e + kPushAngles, angles);
}
GUEST_FUNCTION(0x822384E0, CameraStackViewPushLookAt);  // CameraStackView::PushLookAt; PushCameraEntryKind2

void CameraStackViewPushTarget(Guest& g, u32 view, s32 duration, u32 target, u32 point, u8 follow) {
  if (TopIsSame(g, view, duration, 3,
                [&](u32 top) { return g.Read<u32>(top + kRecord) == target && g.Read<u32>(top + kRecordPoint) == point; })) {
    return;
  }
  const u32 e = g.Call(guest::script::routine::CameraStackViewPush, view, 3u, duration, target);
  g.Write<u8>(e + kFollow, follow);
  g.Write<u32>(e + kRecordPoint, point);
}
GUEST_FUNCTION(0x82238628, CameraStackViewPushTarget);  // CameraStackView::PushTarget; CameraStack::SetEntry, PushCameraEntryKind3

void CameraStackViewPushTargetFollow(Guest& g, u32 view, s32 duration, u32 target) {
  const u32 e = g.Call(guest::script::routine::CameraStackViewPush, view, 5u, duration, target);
  g.Write<u8>(e + kFollow, 1);
  g.Write<u8>(e + kShareFlag, 0);
  CopyVector(g, e + 448, e + 464);
  CopyVector(g, e + kAim, e + kPushAngles);
  TakeTargetPoint(g, e);
  g.Call(guest::script::routine::ComputeFloatRecordA, e + kRecord, e + kTarget, e + kStart, 0u, e + 448);
  ForwardTarget(g, view, e, target);
}
GUEST_FUNCTION(0x82238830, CameraStackViewPushTargetFollow);  // CameraStackView::PushTargetFollow; PushCameraEntryKind5, ForwardTargetA

void CameraStackViewPushTargetHeading(Guest& g, u32 view, s32 duration, u32 target) {
  const u32 e = g.Call(guest::script::routine::CameraStackViewPush, view, 6u, duration, target);
  g.Write<u8>(e + kFollow, 1);
  g.Write<u8>(e + kShareFlag, LowerEntriesShareTarget(g, view));
  TakeTargetPoint(g, e);
  float heading = g.Read<float>(e + kPushAngles);
  if (duration > 0) {
    GuestFrame frame(g, 16);
    const u32 d = frame.Locals();
    EnterScalarFloatMode(g.ctx);
    for (u32 i = 0; i < 16; i += 4) g.Write<float>(d + i, g.Read<float>(e + kPoint + i) - g.Read<float>(view + kViewPosition + i));
    if (g.Call(guest::math::routine::Vec3Normalize, d) > CameraDirectionThreshold(g)) {
      heading = g.Call(guest::math::routine::HeadingFromDirection, d);
    }
  }
  g.Write<float>(e + kAim, g.Read<u8>(e + kRecordKeepHeading) != 0 ? g.Read<float>(e + kPushAngles) : heading);
  g.Write<u32>(e + kAim + 4, g.Read<u32>(e + kPushAngles + 4));
  GuestFrame frame(g, 16);
  const u32 zero = frame.Locals();
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(zero + i, 0);
  g.Call(guest::script::routine::ComputeFloatRecordA, e + kRecord, e + kTarget, e + kStart, 0u, zero);
  ForwardTarget(g, view, e, target);
}
GUEST_FUNCTION(0x822386B0, CameraStackViewPushTargetHeading);  // CameraStackView::PushTargetHeading; PushCameraEntryKind6, ForwardTargetB

float CameraDirectionThreshold(Guest& g) {
  GUEST_LOG_ONCE(kWarning, "corvale: the direction length that turns a camera towards its target is a least form; the default float stands");
  return Neutral(g);
}

GUEST_HOST_LEAST_FORM(CameraPushWaitTicks, "asked for by the save-data element classes' camera view push (a new entry waits c / 2 ticks behind the one before it); they name c a title integer constant but give no address for it; searched by name, by the push clock step and by the title integer constants the camera stacks and their element record helpers read: the nearest is the tick rate 0x82000980, the one title integer other descriptions give by address, which Class371's constructor halves the same way (rounding toward zero); but the push names c only as a title integer constant, where the same descriptions call the tick rate the title's integer time scale, and no line ties c to it: no description gives its address");
GUEST_HOST_LEAST_FORM(CameraDirectionThreshold, "asked for by the save-data element classes' camera heading pushes; they name the direction length threshold a title constant but give no address for it; searched by name, by the direction length test of the heading pushes (kinds 2 and 6 share it), by the direction constants of the angle routines and by the element record helpers' camera stack constants; the nearest is the camera modes' look-at, whose minimum look-direction length is the default float 0x82000A0C (the value that stands in), but that is another routine's constant and no line says the pushes' threshold is the same: no description gives its address");

}  // namespace corvale::guest::script::flow
