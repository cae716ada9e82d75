#pragma once

// Load-wait removal. corvale.no_min_load_time sets the title's tuning value
// "LoadingMapMinTime" from 2.0 to 0 in guest memory at each level map load;
// corvale.no_save_message_hold makes the title's query of the saving
// message's hold time answer 0. A third hook measures the hold for the
// game-state log.

#include <array>
#include <cstdint>
#include <string>

#include "guest/kit/kit.h"
#include "runtime/kernel/guest_services.h"

namespace corvale::load_waits {

// The tuning value record, from the first byte of its name.
inline constexpr char kRecordName[] = "LoadingMapMinTime";  // with its zero byte: 18 bytes
inline constexpr uint32_t kSignatureOffset = 36;
inline constexpr std::array<uint8_t, 12> kSignature = {0x00, 0x11, 0x21, 0x49, 0x11, 0x03,
                                                       0xE1, 0x21, 0x83, 0x61, 0x5D, 0x92};
inline constexpr uint32_t kValueOffset = 80;
// The guest pages searched: [kSearchFirstPage, kSearchLastPage], 4 KiB each.
inline constexpr uint32_t kSearchFirstPage = 0xE0000000;
inline constexpr uint32_t kSearchLastPage = 0xFFFEF000;

struct SearchResult {
  int copies = 0;
  int set = 0;
};

// Searches the pages of `space` for the record and sets each copy holding
// 2.0 to 0. A copy counts only when the pages of its value are committed,
// readable and writable and its signature matches.
SearchResult ClearMinLoadTime(qel::kernel::GuestAddressSpace& space, uint8_t* base);

// The game-state tracker's map listener: with the setting on and a map other
// than the front end's, searches the calling thread's guest memory and logs
// what it found.
void LoadWaitMapListener(const std::string& map);

// The overrides' work around the title's hold-time query and its hold
// (`body`: the title's own routine).
void SaveWaitQuery(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body);
void SaveMessageHold(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body);

// Joins the game-state tracker's map listeners.
void Init();

}  // namespace corvale::load_waits
