// Stand-ins for the unary element classes and typed-registry objects, and
// for the script op classes (first part), that the game application calls:
// the end of a session's networking, the registry messages (sent nowhere while
// no network session is current), the snapshot notice, the index table reset
// and the skip frame.
#include "guest/core/memory.h"
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::app_services {

namespace {

// The peer whose registry id is `id` in the current session, or 0.
u32 LookupPeer(Guest& g, u32 id) {
  if (id == 0 || ((id >> 8) & 0xFF) != 0) return 0;
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  if (table == 0) return 0;
  const s32 index = static_cast<s32>(id & 0xFF);
  if (index >= g.Read<s32>(table + 8)) return 0;
  const u32 entry = g.Read<u32>(g.Read<u32>(table + 12) + 4 * static_cast<u32>(index));
  return entry != 0 && g.Read<u32>(entry + 4) == id ? entry : 0;
}

}  // namespace

// () ends the session's networking while the mode word has bit 0x1.
void LookupRegisteredAndNotify(Guest& g) {
  const u32 mode = g.Read<u32>(guest::core::title::kNetModeWord);
  if (!(mode & 0x1)) return;
  if (const u32 session = CurrentNetSession(g)) g.Call(guest::app::routine::DestroyNetSession, session);
  g.Write<u32>(guest::script::title::kLocalParticipant, 0);
  g.Write<u32>(guest::core::title::kNetModeWord, mode & ~u32{0x1 | 0x2 | 0x4 | 0x10});
}
GUEST_FUNCTION(0x8217A7F8, LookupRegisteredAndNotify);

// (channel, message, mask, except): a broadcast to the current session's
// peers; without a session nothing is sent. Sending is not built yet.
void LookupRegisteredAndCall(Guest& g, u32, u32, u32, u32) {
  if (CurrentNetSession(g) == 0) return;
  least::NoteNotTranslated<AddressOf(guest::script::routine::LookupRegisteredAndCall)>();
}
GUEST_FUNCTION(0x8217A898, LookupRegisteredAndCall);

// (channel, message, mask): packed for the peer of the global id when it
// exists; no peer exists while no session is current.
void PackMessageForGlobalEntry(Guest& g, u32, u32, u32) {
  if (LookupPeer(g, g.Read<u32>(guest::core::title::kGlobalPeerId)) == 0) return;
  least::NoteNotTranslated<AddressOf(guest::script::routine::PackMessageForGlobalEntry)>();
}
GUEST_FUNCTION(0x8217A960, PackMessageForGlobalEntry);

// () -> 1 when the peer of the global id exists and its interest word has 0x1.
u32 QueryPeerInterestBit(Guest& g) {
  const u32 peer = LookupPeer(g, g.Read<u32>(guest::core::title::kGlobalPeerId));
  return peer != 0 && (g.Read<u32>(peer + 40) & 0x1) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8217ADA0, QueryPeerInterestBit);

// (record, block, flag) -> the record: the notice's table, the 16 bytes and the flag.
u32 MakeSnapshotNotice(Guest& g, u32 record, u32 block, u32 flag) {
  g.Write<u32>(record, guest::script::title::kSnapshotNoticeVtable);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(record + 4 + i, g.Read<u32>(block + i));
  g.Write<u32>(record + 20, 0);
  g.Write<u8>(record + 20, static_cast<u8>(flag));
  return record;
}
GUEST_FUNCTION(0x8217A340, MakeSnapshotNotice);

// (object): every entry of the index array +376 becomes -1, the count +384 0.
void ResetIndexTable(Guest& g, u32 object) {
  const u32 elements = g.Read<u32>(object + 376);
  if (elements != 0) {
    const u32 count = core::CountedArrayCount(g, elements);
    for (u32 i = 0; i < count; ++i) g.Write<s32>(elements + 4 * i, -1);
  }
  g.Write<u32>(object + 384, 0);
}
GUEST_FUNCTION(0x821796B8, ResetIndexTable);

}  // namespace corvale::guest::script::app_services
