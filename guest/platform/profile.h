#pragma once

#include "guest/kit/kit.h"

// The title's profile and sign-in state, the achievement award queue with
// the sign-in prompt, and the system message box.
namespace corvale::guest::platform {

inline constexpr u32 kUserNameSize = 48;
inline constexpr u32 kAwardQueueEntries = 50;
inline constexpr u32 kSettingRecordSize = 40;
inline constexpr u32 kSystemNotifySigninChanged = 10;
inline constexpr u32 kSystemNotifySettingsChanged = 14;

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
