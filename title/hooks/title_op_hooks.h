#pragma once

// Host overrides of the title's movie playback, its saving-message hold time
// and hold, and its save/profile and load-map script ops.

#include <string>

#include "guest/kit/kit.h"

namespace corvale::title::hooks {

inline constexpr guest::u32 kPlayMovieAddress = 0x8225D958;
inline constexpr guest::u32 kSaveMessageMinTimeAddress = 0x8216C8C0;
inline constexpr guest::u32 kSaveMessageHoldAddress = 0x821672B0;
inline constexpr guest::u32 kSaveGameOpAddress = 0x82235138;
inline constexpr guest::u32 kLoadMapOpAddress = 0x82183918;
// How much of a movie's name is read and compared.
inline constexpr size_t kMovieNameMax = 64;

// The movie name at a guest address: up to 64 characters, to the first zero
// byte; empty for address 0.
std::string ReadMovieName(const guest::u8* base, guest::u32 address);
// Whether a name is one of the four start-up movies (ASCII case ignored).
bool IsIntroMovie(std::string_view name);

// With corvale.skip_intro on, the four start-up movies answer 1 without
// playing; every other movie plays and is logged before and after.
void PlayMovieHook(guest::PPCContext& ctx, guest::u8* base);
void SaveWaitQuery(guest::PPCContext& ctx, guest::u8* base);
void SaveMessageHoldHook(guest::PPCContext& ctx, guest::u8* base);
void SaveGameOpHook(guest::PPCContext& ctx, guest::u8* base);
void LoadMapOp_Execute(guest::PPCContext& ctx, guest::u8* base);

}  // namespace corvale::title::hooks
