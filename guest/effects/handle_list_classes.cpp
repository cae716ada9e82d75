// Definition classes that refer to other objects by handle: Class69's three
// handle lists (Load, member visit, deleting destructor), Class77's handle
// list with two flag bytes (constructor, copy, deleting destructor, sized
// form, member visit) and Class761's referenced object with its flag-and-position
// entries (constructor, Load of versions 1 and 2, deleting destructor,
// member visit).
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/definition_classes.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr u32 kHandleListReader = AddressOf(guest::render::routine::ReadRawArrayA);

// ---- Class69: three handle lists ---------------------------------------------------------

constexpr LoadField kClass69Fields[] = {
    {.offset = 88, .kind = FieldKind::kMemberReader, .routine = kHandleListReader},
    {.offset = 92, .kind = FieldKind::kMemberReader, .routine = kHandleListReader},
    {.offset = 96, .kind = FieldKind::kMemberReader, .first = 2, .routine = kHandleListReader},
};
constexpr LoadTableRow kClass69Level{.version = 2,
                                     .first = 1,
                                     .last = 2,
                                     .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                     .fields = kClass69Fields};

// ---- Class77: a handle list after Class76's floats -----------------------------------------

inline constexpr u32 kClass77Handles = 108;

constexpr LoadField kClass77Fields[] = {
    {.offset = 104, .kind = FieldKind::kRaw1},
    {.offset = 105, .kind = FieldKind::kRaw1},
    {.offset = kClass77Handles, .kind = FieldKind::kHandleArray},
};
constexpr LoadTableRow kClass77Level{
    .version = 1, .base_sized = AddressOf(guest::render::routine::Class76LoadSized), .fields = kClass77Fields};

// ---- Class761: a referenced object and flag-and-position entries ---------------------------

inline constexpr u32 kClass761Target = 12, kClass761Entries = 20;

struct FlagPositionEntry {
  u8 flag;
  u8 value;
  u8 pad2[2];
  be<float> position;
};
GUEST_OFFSET(FlagPositionEntry, value, 1);
GUEST_OFFSET(FlagPositionEntry, position, 4);
GUEST_SIZE(FlagPositionEntry, 8);

// Version 1 packs each entry into one byte (bit 0 the flag, bits 1 to 7
// the value) and spaces the positions evenly over [0, 1]: entry i of n is
// at i / (n - 1), so a single entry divides 0 by 0 and is at NaN.
void ReadPackedEntries(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 16);
  const u32 count_byte = frame.Locals(), entry_byte = count_byte + 1, fill = count_byte + 8;
  g.Call(guest::core::routine::ChunkReaderReadU8, reader, count_byte);
  const u32 n = g.Read<u8>(count_byte);
  g.Write<u32>(fill, 0);
  g.Write<u32>(fill + 4, g.Read<u32>(guest::core::title::kFloatZero));
  g.Call(guest::render::routine::PairArrayResize, object + kClass761Entries, static_cast<s32>(n), fill);
  const u32 entries = g.Read<u32>(object + kClass761Entries);
  // The loop stays inside what the resize gave.
  const u32 held = CountedArrayCount(g, entries);
  for (u32 i = 0; i < n; ++i) {
    g.Call(guest::core::routine::ChunkReaderReadU8, reader, entry_byte);
    if (i >= held) continue;
    const u8 b = g.Read<u8>(entry_byte);
    FlagPositionEntry& e = g.At(Ptr<FlagPositionEntry>(entries + sizeof(FlagPositionEntry) * i));
    e.flag = b & 1;
    e.value = b >> 1;
    e.position = static_cast<float>(DivideSingle(static_cast<float>(i), static_cast<float>(static_cast<s32>(n) - 1)));
  }
}

constexpr LoadField kClass761Fields[] = {
    {.offset = kClass761Target, .kind = FieldKind::kHandle},
    {.offset = 8, .kind = FieldKind::kRaw1},
    {.kind = FieldKind::kStep, .first = 1, .last = 1, .step = ReadPackedEntries},
    {.offset = kClass761Entries, .kind = FieldKind::kMemberReader, .first = 2,
     .routine = AddressOf(guest::render::routine::ReadFlagPositionList)},
    {.offset = 32},
    {.offset = 24, .kind = FieldKind::kRaw8, .first = 2},
};
constexpr LoadTableRow kClass761Level{.version = 2, .first = 1, .last = 2, .fields = kClass761Fields};

}  // namespace

// Class69.
GUEST_VERSIONED_LOAD(0x82129520, kClass69Level);
void Class69VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  definitions::VisitHandleLists(g, object, mask, parent, callback, user, extra, {88, 92, 96});
}
GUEST_FUNCTION(0x82126AA8, Class69VisitMembers);
GUEST_FUNCTION(0x82126F60, (definitions::DeleteManaged<96, 92, 88>));

// Class77::Class77 (memory, owner) -> the object: the Class76 part, the
// class's table, both flags clear and no handles.
u32 Class77Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::objects::routine::FloatPairObjectConstruct, object, owner);
  g.Write<u32>(object, guest::effects::title::kClass77Vtable);
  g.Write<u8>(object + 104, 0);
  g.Write<u8>(object + 105, 0);
  g.Write<u32>(object + kClass77Handles, 0);
  return object;
}
GUEST_FUNCTION(0x8212ABD0, Class77Construct);
// Class77::CopyFrom (this, other) -> this: the Class76 part, both flags and
// the handle list (reused when the counts match).
u32 Class77CopyFrom(Guest& g, u32 object, u32 other) {
  static constexpr classes::CopyStep kSteps[] = {
      classes::CopyCall(AddressOf(guest::render::routine::Class76CopyFrom)), classes::CopyByte(104),
      classes::CopyByte(105), classes::CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), kClass77Handles)};
  classes::RunCopySteps(g, kSteps, object, other);
  return object;
}
GUEST_FUNCTION(0x8212ADC8, Class77CopyFrom);
GUEST_FUNCTION(0x8212AE20, (definitions::DeleteManaged<kClass77Handles>));
GUEST_SIZED_LOAD(0x8212AE78, kClass77Level);
void Class77VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  definitions::VisitHandleLists(g, object, mask, parent, callback, user, extra, {kClass77Handles});
}
GUEST_FUNCTION(0x8212AC20, Class77VisitMembers);

// Class761::Class761 (memory, owner) -> the object. It has no managed-object
// part.
u32 Class761Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u8>(object + 8, 0);
  g.Write<u32>(object, guest::effects::title::kClass761Vtable);
  g.Write<u32>(object + kClass761Target, 0);
  g.Write<u32>(object + 16, 0);
  g.Write<u32>(object + 24, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u32>(object + 28, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object + 32, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u32>(object + kClass761Entries, 0);
  g.Call(guest::core::routine::FreeCountedArray, object + kClass761Entries);
  return object;
}
GUEST_FUNCTION(0x8212CDF8, Class761Construct);
GUEST_VERSIONED_LOAD(0x8212D0B0, kClass761Level);

// The entries, then the object when bit 0 of the flags is set.
u32 Class761Delete(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::FreeCountedArray, object + kClass761Entries);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x8212D050, Class761Delete);

// (object, mask, parent, callback, user, extra): the callback for the object
// (which has no flag word to mark), then its referenced object when the
// handle still names it: reported when it matches the mask, else entered.
void Class761VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, object, user);
  const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + kClass761Target));
  if (target != 0) members::VisitTarget(g, object, target, {mask, callback, user, extra});
}
GUEST_FUNCTION(0x8212CE70, Class761VisitMembers);

}  // namespace corvale::guest::effects
