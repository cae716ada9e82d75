// The state sync of Class471 and Class504, the two family-F5 classes with a
// typed object reference; they differ only in where the member's sync slot
// lies. The family header is a ramp record (target +12, value +16, limit +20,
// rate +24, sync block +28), so the family level's sync is the ramp's.
#include "guest/script/services/family_f5_sync.h"

#include "guest/core/objects.h"
#include "guest/script/services/sync.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

using namespace f5_reference;

constexpr s32 kKindBits = 2;
constexpr s32 kValueBits = 8;
constexpr u8 kCompact = 1;

void WriteReference(Guest& g, u32 object, u32 sync, u32 slot) {
  const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, sync, object + slot, 1);
  if (w == 0) return;
  const Ptr<core::BitStream> out(w);
  const u16 kind = g.Read<u16>(object + kKind);
  g.Call(guest::core::routine::BitStreamWriteU32, out, u32{kind}, kKindBits, kCompact);
  if (kind == 0) {
    g.Call(guest::core::routine::BitStreamWriteS32, out, s32{g.Read<u16>(object + kValue)}, kValueBits, kCompact);
    g.Call(guest::core::routine::BitStreamWriteObjectRef, object + kReferenceA, out);
  } else if (kind == 1) {
    g.Call(guest::core::routine::BitStreamWriteObjectRef, object + kReferenceB, out);
  }
  g.Call(guest::script::routine::BitSyncCommitValue, sync);
}

// The coders deliver a word; the kind and the value are 16-bit fields, so
// each takes the low half of what its coder read (the value's coder extends
// the sign of its 8 bits, so 0x80..0xFF arrive as 0xFF80..0xFFFF, their low
// byte the one that was sent). Reading a word straight into +46 would run
// into the sync slot that follows the member.
void ReadReference(Guest& g, u32 object, u32 sync, u32 slot) {
  const u32 r = g.Call(guest::script::routine::BitSyncReadValue, sync, object + slot);
  if (r == 0) return;
  const Ptr<core::BitStream> in(r);
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals();
  g.Call(guest::core::routine::BitStreamReadU32, in, word, kKindBits, kCompact);
  const u16 kind = static_cast<u16>(g.Read<u32>(word));
  g.Write<u16>(object + kKind, kind);
  if (kind == 0) {
    g.Call(guest::core::routine::BitStreamReadS32, in, word, kValueBits, kCompact);
    g.Write<u16>(object + kValue, static_cast<u16>(g.Read<u32>(word)));
    g.Call(guest::core::routine::BitStreamReadObjectRef, object + kReferenceA, in);
  } else if (kind == 1) {
    g.Call(guest::core::routine::BitStreamReadObjectRef, object + kReferenceB, in);
  }
  g.Write<u32>(sync + offsetof(BitSyncContext, open_state), 0);
}

void SyncReference(Guest& g, u32 object, u32 sync, u32 slot) {
  g.Call(guest::script::routine::RampRecordSync, object, sync);
  const u32 mode = g.Read<u32>(sync + offsetof(BitSyncContext, mode));
  if ((mode & sync_mode::kWrite) != 0) {
    WriteReference(g, object, sync, slot);
  } else if ((mode & sync_mode::kRead) != 0) {
    ReadReference(g, object, sync, slot);
  }
}

}  // namespace

void Class471SyncState(Guest& g, u32 object, u32 sync) { SyncReference(g, object, sync, kClass471Slot); }
void Class504SyncState(Guest& g, u32 object, u32 sync) { SyncReference(g, object, sync, kClass504Slot); }

}  // namespace corvale::guest::script
