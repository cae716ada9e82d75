// References to one part of an object: the referring object's handle and a
// part key checked against the part at the root of its owner chain.
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::core {

namespace {

// Answers questions about the parts of an object, which are kept in an array at the root of its
// owner chain, so the public routines first go from object to root. A part key carries its slot
// index in the low bits and is accepted only while the part in that slot still has the same id_b.
// Roots flagged as using numbered slots work differently: their keys are made from the index alone
// and checked against a slot count, and no part object is returned for them. A key of 0 stands for
// no part throughout.
u8 PartFlags(const Guest& g, u32 root) { return g.Read<u8>(root + kPartFlagsOffset); }
u32 PartArray(const Guest& g, u32 root) { return g.Read<u32>(root + kPartArrayOffset); }
s32 PartCount(const Guest& g, u32 root) { return static_cast<s32>(CountedArrayWord(g, PartArray(g, root))); }
// Returns 0 both for an index outside the array and for an empty slot, so callers need only one
// test.
u32 PartAt(const Guest& g, u32 root, s32 index) {
  if (index < 0 || index >= PartCount(g, root)) return 0;
  return g.Read<u32>(PartArray(g, root) + 4 * static_cast<u32>(index));
}
u32 KeyOf(const Guest& g, u32 part) { return g.At<ManagedObject>(part).id_b; }

// The whole key is compared, not just its index, so a key kept from a part that was since replaced
// by one with another id_b fails.
bool KeyValid(const Guest& g, u32 root, u32 key) {
  const s32 i = static_cast<s32>(key & kHandleIndexMask);
  const u32 part = PartAt(g, root, i);
  return part != 0 && KeyOf(g, part) == key;
}

// The target part of a key and delta at a part-array root, or 0.
u32 TargetPart(const Guest& g, u32 root, u32 key, s32 delta) {
  // Only the starting key is validated; the part reached through delta is taken as found. With
  // index 5 and delta -2, slot 5 must still match the key, and the result is whatever slot 3
  // holds, or 0 if it is empty.
  if (!KeyValid(g, root, key)) return 0;
  return PartAt(g, root, static_cast<s32>(key & kHandleIndexMask) + delta);
}

}  // namespace

void HandleRefMake(Guest& g, Ptr<HandleRef> out, u32 object, s32 index) {
  const u32 root = PartRootOf(g, object);
  u32 key = 0;
  if (PartFlags(g, root) & kPartNumberedSlots) {
    // The index is masked but not compared with the slot count here; PartHostHasPart makes that
    // comparison when the key is used.
    key = kHandleTag + (static_cast<u32>(index) & kHandleIndexMask);
  } else if (const u32 part = PartAt(g, root, index)) {
    key = KeyOf(g, part);
  }
  // The handle is that of the object passed in, although the key comes from its root. Users of the
  // reference resolve the object first and walk to the root again.
  g[out].handle = g.At<ManagedObject>(object).handle.value();
  g[out].key = key;
}
GUEST_FUNCTION(0x820948C8, HandleRefMake);

// Takes the root itself, not a member of the chain, and does no walk of its own.
u32 ListedPartKeyAtOffset(const Guest& g, u32 root, u32 key, s32 delta) {
  const u32 part = TargetPart(g, root, key, delta);
  return part != 0 ? KeyOf(g, part) : 0;
}

void HandleRefMakeOffset(Guest& g, Ptr<HandleRef> out, u32 object, u32 key, s32 delta) {
  if (object == 0) {
    g[out].handle = 0;
    g[out].key = 0;
    return;
  }
  g[out].handle = g.At<ManagedObject>(object).handle.value();
  g[out].key = PartKeyAtOffset(g, object, key, delta);
}
GUEST_FUNCTION(0x82094710, HandleRefMakeOffset);

u32 PartHostHasPart(Guest& g, u32 object, u32 key, s32 delta) {
  const u32 root = PartRootOf(g, object);
  if (key == 0) return 0;
  const s32 i = static_cast<s32>(key & kHandleIndexMask);
  const s32 t = i + delta;
  if (t < 0) return 0;
  if (PartFlags(g, root) & kPartNumberedSlots) {
    const s32 slots = g.Read<s32>(root + kPartSlotCountOffset);
    // Both the starting and the target slot must exist. With 4 slots, index 3 and delta -1
    // succeed, while index 5 and delta -2 fail although slot 3 exists.
    return i < slots && t < slots ? 1 : 0;
  }
  return TargetPart(g, root, key, delta) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820945B8, PartHostHasPart);

u32 PartHostGetPart(Guest& g, u32 object, u32 key, s32 delta) {
  const u32 root = PartRootOf(g, object);
  if (key == 0) return 0;
  if (static_cast<s32>(key & kHandleIndexMask) + delta < 0) return 0;
  // Numbered slots have no part object to return, so this gives 0 even where PartHostHasPart
  // answers 1.
  if (PartFlags(g, root) & kPartNumberedSlots) return 0;
  return TargetPart(g, root, key, delta);
}
GUEST_FUNCTION(0x82094498, PartHostGetPart);

u32 HandleRefHasPart(Guest& g, Ptr<HandleRef> ref, s32 delta) {
  // The handle is resolved on every query, so an object that no longer resolves yields 0 and no
  // part lookup is made.
  const u32 object = ResolveHandle(g, g[ref].handle);
  if (object == 0 || g[ref].key == 0) return 0;
  return g.Call(guest::core::routine::PartHostHasPart, object, g[ref].key.value(), delta);
}
GUEST_FUNCTION(0x820B2030, HandleRefHasPart);

u32 HandleRefGetPart(Guest& g, Ptr<HandleRef> ref, s32 delta) {
  const u32 object = ResolveHandle(g, g[ref].handle);
  if (object == 0 || g[ref].key == 0) return 0;
  return g.Call(guest::core::routine::PartHostGetPart, object, g[ref].key.value(), delta);
}
GUEST_FUNCTION(0x820E3FE0, HandleRefGetPart);

// Returns the flag bit itself and not 1, so callers should test for nonzero.
u32 PartHostIsAnyPartFlagged(Guest& g, u32 object) { return PartFlags(g, PartRootOf(g, object)) & kPartAnyFlagged; }
GUEST_FUNCTION(0x82094310, PartHostIsAnyPartFlagged);

u32 PartHostUsesNumberedSlots(Guest& g, u32 object) {
  return (PartFlags(g, PartRootOf(g, object)) & kPartNumberedSlots) ? 1 : 0;
}
GUEST_FUNCTION(0x82094380, PartHostUsesNumberedSlots);

// Rebuilds the root's summary bit from bit 0 of the byte at offset 48 in each part. The bit is a
// stored copy, so it has to be refreshed after a part's flag changes. An object that has an owner
// is left alone, since the summary belongs to the root.
void PartHostUpdateAnyPartFlagged(Guest& g, u32 object) {
  if (PartOwnerOf(g, object) != 0) return;
  u8 flags = PartFlags(g, object) & ~kPartAnyFlagged;
  const s32 count = PartCount(g, object);
  for (s32 i = 0; i < count; ++i) {
    const u32 part = PartAt(g, object, i);
    if (part != 0 && (g.Read<u8>(part + 48) & 1)) {
      flags |= kPartAnyFlagged;
      break;
    }
  }
  g.Write<u8>(object + kPartFlagsOffset, flags);
}
GUEST_FUNCTION(0x820943F0, PartHostUpdateAnyPartFlagged);

u32 PartHostIsPartFlagged(Guest& g, u32 object, s32 index) {
  const u32 root = PartRootOf(g, object);
  // Numbered slots carry no flag of their own, so the index is ignored and the root's summary bit
  // answers for each of them.
  if (PartFlags(g, root) & kPartNumberedSlots) return g.Call(guest::core::routine::PartHostIsAnyPartFlagged, root);
  const u32 part = PartAt(g, root, index);
  return part != 0 && (g.Read<u8>(part + 48) & 1) ? 1 : 0;
}
GUEST_FUNCTION(0x820949E8, PartHostIsPartFlagged);

void PartHostGetPartName(Guest& g, u32 object, s32 index, u32 buffer) {
  const u32 root = PartRootOf(g, object);
  if (PartFlags(g, root) & kPartNumberedSlots) {
    g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, guest::core::title::kSlotNameFormat, index);
    return;
  }
  // An index outside the array leaves the buffer untouched, whereas an empty slot inside it writes
  // the no-object text. Callers that may pass a bad index should fill the buffer beforehand.
  if (index < 0 || index >= PartCount(g, root)) return;
  const u32 part = PartAt(g, root, index);
  g.Call(guest::core::routine::StrCpy, buffer,
         part != 0 ? part + static_cast<u32>(offsetof(ManagedObject, name)) : guest::core::title::kNoObjectText);
}
GUEST_FUNCTION(0x82094AC8, PartHostGetPartName);

}  // namespace corvale::guest::core
