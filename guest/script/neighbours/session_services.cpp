// Stand-ins for the script object model core and game-session services that
// the game application calls: the snapshot capacity and the predicates of an idle world.
#include <cstring>

#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"
#include "guest/script/neighbours/neighbours.h"

namespace corvale::guest::script::neighbours {

u32 CountedEntry(Guest& g, u32 elements, s32 index) {
  if (elements == 0 || index < 0) return 0;
  const u32 count = g.Read<u32>(elements - 4) & kCountMask;
  if (static_cast<u32>(index) >= count) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

u32 CurrentNetSession(Guest& g) {
  const u32 id = g.Read<u32>(globals::kCurrentSessionId);
  const u32 table = g.Read<u32>(globals::kRegistryTable);
  if (id == 0 || table == 0 || g.Read<u32>(table + 16) != id) return 0;
  return table;
}

// (save block) -> the byte size of its first slot, 0 without one.
u32 GetSnapshotCapacity(Guest& g, u32 block) {
  if (block == 0) return 0;
  const u32 slot = CountedEntry(g, g.Read<u32>(block + 104), 0);
  if (slot == 0) return 0;
  return g.Read<u32>(slot - 4) & kCountMask;
}
GUEST_FUNCTION(0x82171268, GetSnapshotCapacity);

// (session, key a, key b, pairs): the keys are stored; the scan of the
// session's entries is not known yet.
void StoreKeyPairAndScan(Guest& g, u32 session, u32 key_a, u32 key_b, u32) {
  least::NoteNotTranslated<address::kStoreKeyPairAndScan>();
  g.Write<u64>(session + kSessionPendingKeys, g.Read<u64>(key_a));
  g.Write<u64>(session + kSessionPendingKeys + 8, g.Read<u64>(key_b));
}
GUEST_FUNCTION(0x821753B8, StoreKeyPairAndScan);

// Predicates, as for an idle world.
GUEST_ANSWER(0x8217ADF8, 1);  // CheckStateGate

// Steps that name no effect.
GUEST_NO_EFFECT(0x82175820);  // EndWorldSession

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x821711C0);  // ClearRecordWords
GUEST_NOT_TRANSLATED(0x82171778);  // SaveManager::Instance
GUEST_NOT_TRANSLATED(0x821769E0);  // StartSaveBlock
GUEST_NOT_TRANSLATED(0x82175EF8);  // StartSaveBlockInWorld
GUEST_NOT_TRANSLATED(0x82175470);  // StoreKeyPairFromIndices

}  // namespace corvale::guest::script::neighbours
