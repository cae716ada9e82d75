#pragma once

#include "guest/kit/kit.h"

// The title's profile and sign-in state, the achievement award queue with
// the sign-in prompt, and the system message box.
namespace corvale::guest::platform {

namespace globals {
inline constexpr u32 kGuestMask = 0x8244DDEC;            // u16
inline constexpr u32 kOnlineMask = 0x8244DDF0;           // u16
inline constexpr u32 kChangedMask = 0x8244DDF4;          // u16: changed at the last poll
inline constexpr u32 kSettingsChangedMask = 0x8244DDF8;  // u16
inline constexpr u32 kIdentityChangedMask = 0x8244DDFC;  // u16
inline constexpr u32 kUserNames = 0x8244BB28;            // 4 x 48 bytes
inline constexpr u32 kIdentities = 0x8244DF08;           // 4 x u64
inline constexpr u32 kSponsors = 0x8244DF28;             // 4 x u16
inline constexpr u32 kSettingIds = 0x8244DF30;           // 4 x u32
inline constexpr u32 kResultSizes = 0x8244DF40;          // 4 x u32
inline constexpr u32 kResultBuffers = 0x8244DF50;        // 4 x u32
inline constexpr u32 kReadPending = 0x8244DF04;          // 4 x u8
inline constexpr u32 kSettingReads = 0x8244B980;         // 4 x 28-byte completion records
inline constexpr u32 kIdentityChangeQuiet = 0x8241166E;  // u8

// Achievement award queue.
inline constexpr u32 kAwardPending = 0x8244DDF3;   // u8
inline constexpr u32 kAwardCount = 0x8244DF64;     // u32
inline constexpr u32 kAwardUser = 0x8244DF68;      // u16
inline constexpr u32 kAwardQueue = 0x82447A78;     // 50 x {u32 user, u32 id}
inline constexpr u32 kAwardRequest = 0x8244B7F0;   // 400 bytes
inline constexpr u32 kAwardStatus = 0x8244A708;    // 28-byte completion record
inline constexpr u32 kSignInArgument = 0x8244DDE0;  // u16

// Message box request and result.
inline constexpr u32 kBoxTitle = 0x824B8A88;        // 32 wide characters
inline constexpr u32 kBoxText = 0x8244EA40;         // 256 wide characters
inline constexpr u32 kBoxButton0 = 0x824BD0A0;      // 32 wide characters each
inline constexpr u32 kBoxButton1 = 0x824BCE28;
inline constexpr u32 kBoxButton2 = 0x824B8D58;
inline constexpr u32 kBoxButtonCount = 0x8244DDDC;  // u32
inline constexpr u32 kBoxIconFlag = 0x8244DDCD;     // u8
inline constexpr u32 kBoxStatus = 0x8244DDD4;       // u32: 0 answered, 1 failed
inline constexpr u32 kBoxPressed = 0x8244DDD8;      // s32
}  // namespace globals

inline constexpr u32 kUserNameSize = 48;
inline constexpr u32 kAwardQueueEntries = 50;
inline constexpr u32 kSettingRecordSize = 40;
inline constexpr u32 kSystemNotifySigninChanged = 10;
inline constexpr u32 kSystemNotifySettingsChanged = 14;

namespace address {
inline constexpr u32 kFreeToOwningHeap = 0x82097000;  // (pointer)
inline constexpr u32 kWStrCopyBounded = 0x82092FA8;   // (destination, source, room)
}  // namespace address

// Profile and sign-in state.
u32 ProfileInit(Guest& g);
u32 ProfileReset(Guest& g);
void ProfileRead(Guest& g);
void ProfileOnSettingsChanged(Guest& g, u32 mask);
void ProfileCollectSettings(Guest& g);

// Achievements.
u8 AchievementQueueAward(Guest& g, u32 user, u32 id);
void AchievementQueuePoll(Guest& g);
void ShowSignIn(Guest& g);

// The system message box.
void MessageBoxShow(Guest& g);

}  // namespace corvale::guest::platform
