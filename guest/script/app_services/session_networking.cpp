// The network start of a session and the registry session opening, which
// leave no network session current and reach no transport.
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::app_services {

namespace {

// Ends any current network session the way the game's own end does: with no
// session in table slot 0, the current id is cleared; destroying a session is
// the network layer's, which no code here reaches.
template <u32 Caller>
void EndAnyNetworkSession(Guest& g) {
  if (g.Read<u32>(guest::core::title::kRegistryTable) != 0) {
    least::NoteNotTranslated<Caller>();
    return;
  }
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0);
}

}  // namespace

// (registry id, entry record, text) -> 1 when the new registry entry exists
// afterwards. Sets bits 0x1 and 0x2 of the mode word, copies NetConfig's flag
// (+20) into its bit 0x8 and ends any current session; the registry entry is
// the typed registry's, which is not built, so none is made: 0, with the
// arguments unread.
u32 OpenRegistrySession(Guest& g, u32, u32, u32) {
  u32 mode = g.Read<u32>(guest::core::title::kNetModeWord) | 0x1 | 0x2;
  const u32 config = g.Read<u32>(guest::core::title::kLiveNetConfig);
  const bool flag = config != 0 && g.Read<u8>(config + 20) != 0;
  mode = flag ? (mode | 0x8) : (mode & ~u32{0x8});
  g.Write<u32>(guest::core::title::kNetModeWord, mode);
  EndAnyNetworkSession<AddressOf(guest::script::routine::OpenRegistrySession)>(g);
  return 0;
}
GUEST_FUNCTION(0x821A2940, OpenRegistrySession);

// () the network start of a game session. The launch options it reads and
// the network mode and flags it sets belong to the network layer, which is
// not built; what it guarantees is kept: no session is current afterwards and
// nothing reaches a transport.
void StartSessionNetworking(Guest& g) {
  least::NoteNotTranslated<AddressOf(guest::script::routine::StartSessionNetworking)>();
  EndAnyNetworkSession<AddressOf(guest::script::routine::StartSessionNetworking)>(g);
}
GUEST_FUNCTION(0x821A2B88, StartSessionNetworking);

}  // namespace corvale::guest::script::app_services
