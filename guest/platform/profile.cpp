// Profile and sign-in state, the achievement award queue with the sign-in
// prompt, and the system message box.
#include "guest/platform/profile.h"

#include <cstring>

#include "guest/console/system_services.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/pads.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/saves.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

namespace xam = console;

// ProfileRead uses three fields of this record: the 64-bit identity at 0, the flags at 8 and the
// sponsor at 20.
constexpr u32 kSigninInfoSize = 40;

// One completion record per user; its first word holds kResultPending while the read is running.
u32 SettingRead(u32 user) { return guest::platform::title::kSettingReads + user * xam::kCompletionSize; }

void SetBit(Guest& g, u32 mask, u32 bit, bool on) {
  const u16 value = g.Read<u16>(mask);
  g.Write<u16>(mask, static_cast<u16>(on ? value | bit : value & ~bit));
}

// Starts the asynchronous read of the user's vibration setting; a read still
// running is cancelled first.
void StartSettingRead(Guest& g, u32 user) {
  // Works in two calls: the first, without a buffer, asks for the size, the second starts the read
  // into a block of that size. ProfileCollectSettings picks up the result later.
  const u32 id = guest::platform::title::kSettingIds + 4 * user;
  const u32 size = guest::platform::title::kResultSizes + 4 * user;
  const u32 buffer = guest::platform::title::kResultBuffers + 4 * user;
  const u32 pending = guest::platform::title::kReadPending + user;
  const u32 record = SettingRead(user);
  g.Write<u32>(id, xam::kSettingVibration);
  // Zeroed first so that a size query that reports nothing leaves 0, and the function returns with
  // the earlier buffer and pending flag untouched.
  g.Write<u32>(size, 0);
  xam::XamUserReadProfileSettings(g, 0, user, 1, id, size, 0, 0);
  if (g.Read<u32>(size) == 0) return;
  // The cancel has to come before the free below, because a running read still writes into the old
  // block.
  if (g.Read<u8>(pending) != 0 && g.Read<u32>(record) == xam::kResultPending) {
    xam::XMsgCancelIORequest(g, record, 1);
  }
  if (const u32 old = g.Read<u32>(buffer)) g.Call(guest::core::routine::FreeToOwningHeap, old);
  const u32 block = g.Call(guest::console::routine::AlignedAlloc, g.Read<u32>(size), 16u);
  g.Write<u32>(buffer, block);
  // Without a buffer no read can start: nothing is pending.
  if (block == 0) {
    g.Write<u8>(pending, 0);
    return;
  }
  // The record is reused, so the earlier read's result must go before the new read starts.
  std::memset(g.Host(record), 0, xam::kCompletionSize);
  xam::XamUserReadProfileSettings(g, 0, user, 1, id, size, block, record);
  g.Write<u8>(pending, 1);
}

// Copies all 50 entries of 8 bytes, 400 bytes, so the system works from the request copy while new
// awards change the queue. The status is cleared so the last write's result is not taken for this
// one's.
void CopyAwardQueue(Guest& g) {
  std::memcpy(g.Host(guest::platform::title::kAwardRequest), g.Host(guest::platform::title::kAwardQueue), kAwardQueueEntries * 8);
  std::memset(g.Host(guest::platform::title::kAwardStatus), 0, xam::kCompletionSize);
}

}  // namespace

u32 ProfileInit(Guest& g) {
  g.Call(guest::core::routine::AddNotificationHandler, kSystemNotifySigninChanged, kProfileReadEntry);
  g.Call(guest::core::routine::AddNotificationHandler, kSystemNotifySettingsChanged, kProfileSettingsChangedEntry);
  // Turns on the low four bits, one per user: vibration counts as allowed until a setting read
  // says otherwise.
  g.Write<u16>(guest::platform::title::kVibrationAllowed, g.Read<u16>(guest::platform::title::kVibrationAllowed) | 0xF);
  return 1;
}

// Run once at start-up by the title's platform-services set-up
// (services_setup.cpp), which reaches it through a function pointer.
u32 ProfileReset(Guest& g) {
  // Clears 4 x 48 = 192 bytes of names before the handlers are registered.
  g.Call(guest::console::routine::FillMemory, guest::core::title::kSlotNames, 0u, kPadUsers * kUserNameSize);
  return ProfileInit(g);
}
GUEST_FUNCTION(0x820F3750, ProfileReset);

// Compares each user's live sign-in state with the masks kept from the last pass, then updates the
// masks, the identity and the name. A changed user who is signed in also gets a new setting read.
void ProfileRead(Guest& g) {
  // The two records and the name lie end to end at offsets 0, 40 and 80.
  GuestFrame frame(g, 2 * kSigninInfoSize + kUserNameSize + 8);
  const u32 offline = frame.Locals();
  const u32 online = offline + kSigninInfoSize;
  const u32 name = online + kSigninInfoSize;
  for (u32 user = 0; user < kPadUsers; ++user) {
    const u32 bit = 1u << user;
    const u32 state = xam::XamUserGetSigninState(g, user);
    // State 1 is signed in locally and 2 is signed in online; both count as signed in.
    const bool signed_in = state == 1 || state == 2;
    const bool online_now = state == 2;
    // Must be read before the mask is rewritten further down, or no sign-in or sign-out would ever
    // show as a change.
    const bool was_in = (g.Read<u16>(guest::core::title::kSlotNameMask) & bit) != 0;
    bool changed = signed_in != was_in;

    xam::XamUserGetSigninInfo(g, user, 2, offline);
    xam::XamUserGetSigninInfo(g, user, 1, online);

    const bool guest_was = (g.Read<u16>(guest::platform::title::kGuestMask) & bit) != 0;
    // Flag bit 2 marks a guest, whose sponsoring user is kept as 16 bits. Becoming a guest or
    // ceasing to be one counts as a change even if the sign-in state is the same.
    if ((g.Read<u32>(offline + 8) & 2) != 0) {
      if (!guest_was) changed = true;
      g.Write<u16>(guest::platform::title::kSponsors + 2 * user, static_cast<u16>(g.Read<u32>(offline + 20)));
      SetBit(g, guest::platform::title::kGuestMask, bit, true);
    } else {
      if (guest_was) changed = true;
      SetBit(g, guest::platform::title::kGuestMask, bit, false);
    }

    const u32 identity = guest::platform::title::kIdentities + 8 * user;
    if (signed_in && !was_in) {
      xam::XamUserGetXUID(g, user, identity);
      SetBit(g, guest::platform::title::kIdentityChangedMask, bit, true);
    } else if (!signed_in && was_in) {
      // A sign-out sets the flag but keeps the old identity stored.
      SetBit(g, guest::platform::title::kIdentityChangedMask, bit, true);
    } else if (g.Read<u64>(identity) == g.Read<u64>(offline) || g.Read<u64>(identity) == g.Read<u64>(online)) {
      SetBit(g, guest::platform::title::kIdentityChangedMask, bit, false);
    } else {
      xam::XamUserGetXUID(g, user, identity);
      // The identity differs although the sign-in bit did not move. A nonzero quiet byte holds
      // back the identity flag, but the user still counts as changed, so the name and setting are
      // read again.
      SetBit(g, guest::platform::title::kIdentityChangedMask, bit, g.Read<u8>(guest::platform::title::kIdentityChangeQuiet) == 0);
      changed = true;
    }

    SetBit(g, guest::core::title::kSlotNameMask, bit, signed_in);
    SetBit(g, guest::platform::title::kOnlineMask, bit, online_now);
    SetBit(g, guest::platform::title::kChangedMask, bit, changed);

    // A sign-out leaves the old name in the table; kSlotNameMask tells whether the slot is in use.
    if (changed && signed_in) {
      // The full 48 bytes are cleared and copied, so no tail of a longer earlier name remains.
      std::memset(g.Host(name), 0, kUserNameSize);
      xam::XamUserGetName(g, user, name, kUserNameSize);
      std::memcpy(g.Host(guest::core::title::kSlotNames + user * kUserNameSize), g.Host(name), kUserNameSize);
      StartSettingRead(g, user);
    }
  }
  // Cleared after the loop, so the quiet byte covers all four users of one pass and no later pass.
  g.Write<u8>(guest::platform::title::kIdentityChangeQuiet, 0);
}

// The sign-in notification reaches the poll at its entry.
GUEST_STAND_IN(101, ProfileRead);
static_assert(kProfileReadEntry == StandInAddress(101));

void ProfileOnSettingsChanged(Guest& g, u32 mask) {
  for (u32 user = 0; user < kPadUsers; ++user) {
    const u32 bit = 1u << user;
    // Skips a user who is signed out now or whom ProfileRead has not yet recorded as signed in.
    if (xam::XamUserGetSigninState(g, user) == 0 || (g.Read<u16>(guest::core::title::kSlotNameMask) & bit) == 0) continue;
    SetBit(g, guest::platform::title::kSettingsChangedMask, bit, (mask & bit) != 0);
    // Runs for each user who gets this far, even with a clear bit in the mask; the mask decides
    // only the changed flag.
    StartSettingRead(g, user);
  }
}
GUEST_STAND_IN(102, ProfileOnSettingsChanged);
static_assert(kProfileSettingsChangedEntry == StandInAddress(102));

// The per-tick step of the front end that the world tick reaches through the
// controller elements' forwarder. The front end names one routine that runs
// once a world tick, this collection, and it is what polls the award queue
// once a frame; so the forwarder's target is taken to be this collection.
void ProfileCollectSettings(Guest& g) {
  AchievementQueuePoll(g);
  for (u32 user = 0; user < kPadUsers; ++user) {
    const u32 buffer = g.Read<u32>(guest::platform::title::kResultBuffers + 4 * user);
    if (g.Read<u8>(guest::platform::title::kReadPending + user) == 0 || buffer == 0 ||
        g.Read<u32>(SettingRead(user)) == xam::kResultPending) {
      continue;
    }
    // Cleared before the records are read, so one finished read is handled once.
    g.Write<u8>(guest::platform::title::kReadPending + user, 0);
    // The block starts with a record count and the address of the records. With a count of 0 the
    // user's vibration bit stays as it was.
    const u32 count = g.Read<u32>(buffer);
    const u32 settings = g.Read<u32>(buffer + 4);
    for (u32 i = 0; i < count; ++i) {
      const u32 setting = settings + i * kSettingRecordSize;
      // In each 40-byte record the setting's id is at 16 and its value at 32. The value is signed:
      // 0 or below turns vibration off.
      if (g.Read<u32>(setting + 16) != xam::kSettingVibration) continue;
      SetBit(g, guest::platform::title::kVibrationAllowed, 1u << user, g.Read<s32>(setting + 32) > 0);
    }
  }
}
GUEST_FUNCTION(0x820E3AA0, ProfileCollectSettings);

// Returns 1 when the award was sent or waits behind a running write, and 0 when awards are off,
// the id is already queued, the queue is full or the write did not start.
u8 AchievementQueueAward(Guest& g, u32 user, u32 id) {
  if (g.Read<u8>(guest::platform::title::kAwardsEnabled) == 0) return 0;
  u32 count = g.Read<u32>(guest::platform::title::kAwardCount);
  const u16 user16 = static_cast<u16>(user);
  // The queue serves one user at a time: entries left by another user are dropped, and the new
  // count is stored at once so the drop holds on an early return.
  if (count != 0 && g.Read<u16>(guest::platform::title::kAwardUser) != user16) count = 0;
  g.Write<u32>(guest::platform::title::kAwardCount, count);
  for (u32 i = 0; i < count; ++i) {
    // Compares with waiting entries only; the count returns to 0 once a batch is sent, so an id
    // sent earlier is not found here.
    if (g.Read<u32>(guest::platform::title::kAwardQueue + 8 * i + 4) == id) return 0;
  }
  // The queue has room for 50; a further award is refused, not written past it.
  if (count >= kAwardQueueEntries) return 0;
  g.Write<u32>(guest::platform::title::kAwardQueue + 8 * count, user16);
  g.Write<u32>(guest::platform::title::kAwardQueue + 8 * count + 4, id);
  g.Write<u32>(guest::platform::title::kAwardCount, ++count);
  // A running write still owns the request copy and the status, so the entry stays queued for
  // AchievementQueuePoll.
  if (g.Read<u8>(guest::platform::title::kAwardPending) != 0) return 1;
  CopyAwardQueue(g);
  g.Write<u16>(guest::platform::title::kAwardUser, user16);
  const u32 started = xam::WriteAchievements(g, count, guest::platform::title::kAwardRequest, guest::platform::title::kAwardStatus);
  // The queue empties whether or not the write started, as the request copy now holds the entries.
  g.Write<u32>(guest::platform::title::kAwardCount, 0);
  if (started != xam::kResultPending) return 0;
  g.Write<u8>(guest::platform::title::kAwardPending, 1);
  return 1;
}

void AchievementQueuePoll(Guest& g) {
  if (g.Read<u8>(guest::platform::title::kAwardPending) == 0) return;
  if (g.Read<u32>(guest::platform::title::kAwardStatus) == xam::kResultPending) return;
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  xam::XGetOverlappedResult(g, guest::platform::title::kAwardStatus, frame.Locals(), 0);
  const u32 count = g.Read<u32>(guest::platform::title::kAwardCount);
  // Waiting awards go out only if the finished write left 0 in the result word. Otherwise they
  // stay queued, pending is cleared, and the next accepted award sends them along with itself.
  if (g.Read<u32>(frame.Locals()) == 0 && count != 0) {
    CopyAwardQueue(g);
    const u32 started = xam::WriteAchievements(g, count, guest::platform::title::kAwardRequest, guest::platform::title::kAwardStatus);
    g.Write<u32>(guest::platform::title::kAwardCount, 0);
    // Leaves the pending flag at 1 for the write just started.
    if (started == xam::kResultPending) return;
  }
  g.Write<u8>(guest::platform::title::kAwardPending, 0);
}

void ShowSignIn(Guest& g) {
  // Repeats only while other system UI is on screen, yielding between tries; any other result ends
  // the loop.
  while (xam::XamShowSigninUI(g, g.Read<u16>(guest::core::title::kSignInArgument), 1) == xam::kResultSystemUiBusy) {
    g.Call(guest::core::routine::YieldAtLowPriority);
  }
}

void MessageBoxShow(Guest& g) {
  s32 count = g.Read<s32>(guest::platform::title::kBoxButtonCount);
  // Keeps the count between 1 and 3: -1 and 0 become 1, 2 stays, 7 becomes 3.
  count = count <= 0 ? 1 : count >= 4 ? 3 : count;
  g.Write<s32>(guest::platform::title::kBoxButtonCount, count);

  constexpr u32 kTitleRoom = 32;
  constexpr u32 kTextRoom = 256;
  constexpr u32 kButtonRoom = 32;
  // The text is 16-bit, so each room takes twice its number in bytes: 2 x (32 + 256 + 96) = 768
  // for the strings.
  GuestFrame frame(g, xam::kCompletionSize + 4 + 4 * 3 + 2 * (kTitleRoom + kTextRoom + 3 * kButtonRoom) + 8);
  const u32 completion = frame.Locals();
  const u32 result = completion + xam::kCompletionSize;
  const u32 button_list = result + 4;
  const u32 title = button_list + 12;
  const u32 text = title + 2 * kTitleRoom;
  const u32 button_texts = text + 2 * kTextRoom;
  std::memset(g.Host(completion), 0, xam::kCompletionSize);
  // A manual-reset event, initially unset, gives the wait below something to wait on.
  g.Write<u32>(completion + xam::kCompletionEvent, g.Call(guest::console::routine::CreateEvent, 0u, 1u, 0u, 0u));

  g.Call(guest::core::routine::WStrCopyBounded, title, guest::platform::title::kBoxTitle, kTitleRoom);
  g.Call(guest::core::routine::WStrCopyBounded, text, guest::platform::title::kBoxText, kTextRoom);
  const u32 sources[3] = {guest::platform::title::kBoxButton0, guest::platform::title::kBoxButton1, guest::platform::title::kBoxButton2};
  // Fills all three pointers even for fewer buttons; the count passed to the box says how many are
  // used.
  for (u32 i = 0; i < 3; ++i) {
    const u32 button = button_texts + 2 * kButtonRoom * i;
    g.Call(guest::core::routine::WStrCopyBounded, button, sources[i], kButtonRoom);
    g.Write<u32>(button_list + 4 * i, button);
  }
  for (;;) {
    const u32 flags = g.Read<u8>(guest::platform::title::kBoxIconFlag) != 0 ? 1 : 0;
    const u32 shown = xam::XamShowMessageBoxUI(g, g.Read<u16>(guest::core::title::kActiveUserIndex), title, text,
                                               g.Read<u32>(guest::platform::title::kBoxButtonCount), button_list, 0, flags, result,
                                               completion);
    if (shown != xam::kResultSystemUiBusy) break;
    g.Call(guest::core::routine::YieldAtLowPriority);
  }
  // Waits for the box to close. The system writes the result and the completion into this frame,
  // so the function must not return earlier.
  const u32 outcome = xam::XGetOverlappedResult(g, completion, 0, 1);
  g.Call(guest::console::routine::CloseHandle, g.Read<u32>(completion + xam::kCompletionEvent));
  // A failed or cancelled box is told apart by status 1 and button -1; otherwise the status is 0
  // and the pressed button's index is stored.
  if (outcome != 0) {
    g.Write<u32>(guest::core::title::kBoxStatus, 1);
    g.Write<s32>(guest::core::title::kBoxPressed, -1);
  } else {
    g.Write<u32>(guest::core::title::kBoxStatus, 0);
    g.Write<u32>(guest::core::title::kBoxPressed, g.Read<u32>(result));
  }
}

}  // namespace corvale::guest::platform
