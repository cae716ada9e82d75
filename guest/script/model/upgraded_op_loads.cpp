// The script op element whose versioned load reads chunks of versions 4 to
// 7 and turns the older versions' codes into the ones version 7 stores; and
// its destructor body.
#include <array>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kFirstCode = 12;
constexpr u32 kSecondCode = 16;
constexpr u32 kThirdCode = 20;
constexpr u32 kFirstName = 24;
constexpr u32 kFirstNameField = 60;  // the first name's 16-bit field at its +36
constexpr u32 kFirstPair = 64;
constexpr u32 kFourthCode = 132;
// An object name takes 40 bytes: the first runs from 24 up to the pair at 64, the second from 136
// up to the owned pointer at 176.
constexpr u32 kSecondName = 136;
constexpr u32 kSecondPair = 184;

// Codes of versions 4 to 6 as version 7 stores them. The first code reads
// the second's old value; the second reads the first name's field.
struct CodeRow {
  s32 old_code;
  s32 when_second_is_2;  // first code
  s32 otherwise;
};
// An old first code of 0 becomes 3 when the old second code is 2, else 2; an old 1 becomes 6 or 5
// in the same way.
constexpr std::array<CodeRow, 2> kFirstCodes{{{0, 3, 2}, {1, 6, 5}}};

s32 UpgradedFirstCode(s32 first, s32 old_second) {
  for (const CodeRow& row : kFirstCodes) {
    if (row.old_code == first) return old_second == 2 ? row.when_second_is_2 : row.otherwise;
  }
  // Codes without a row pass through unchanged, unlike the second code, where unlisted values
  // become 3.
  return first;
}

s32 UpgradedSecondCode(s32 second, bool named_field) {
  switch (second) {
    case 2: return 3;
    case 0: return 4;
    case 1: return named_field ? 5 : 3;
    default: return 3;
  }
}

}  // namespace

u32 UpgradedOpLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream, {.version = 7, .first = 4, .last = 7,
                                                  .base = AddressOf(guest::script::routine::ScriptOpLoadBase),
                                                  .base_takes_heap = true}, heap);
  // A refused chunk is still closed, and no member has been read by this point.
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  const auto raw = [&](u32 offset) {
    g.Call(guest::core::routine::BlockStreamRead, Ptr<core::BlockStream>(g.Read<u32>(stream)), object + offset, 4);
  };
  const auto name = [&](u32 offset) {
    g.Call(guest::core::routine::ObjectNameReadFromChunk, Ptr<core::ObjectName>(object + offset), load.reader());
  };
  // The reads follow the order of the stream, not of the offsets, so they cannot be regrouped by
  // member.
  raw(kFirstCode);
  raw(kSecondCode);
  name(kFirstName);
  load.SubObject(kFirstPair);
  for (const u32 at : {108u, 112u, 116u}) load.MemberChunk(at);
  if (version >= 5) {
    for (const u32 at : {120u, 124u, 128u}) load.MemberChunk(at);
    if (version <= 6) {
      // Versions 5 and 6 hold three chunks here that no member takes. They must still be passed
      // over, or version 6 would read the member at 176 from the wrong place.
      for (int i = 0; i < 3; ++i) g.Call(guest::script::routine::SkipVersionedChunk, load.reader());
    }
  }
  if (version >= 6) load.MemberChunk(176);
  if (version == 7) {
    raw(kFourthCode);
    name(kSecondName);
    raw(kThirdCode);
    load.MemberChunk(180);
    load.SubObject(kSecondPair);
  } else {
    // Both old codes are taken before either is overwritten, because the new first code depends on
    // the old second. Old codes 0 and 2 become 3 and 3; taking the new second code instead would
    // give 2 for the first.
    const s32 first = g.Read<s32>(object + kFirstCode), second = g.Read<s32>(object + kSecondCode);
    g.Write<u32>(object + kFourthCode, 2);
    g.Write<s32>(object + kFirstCode, UpgradedFirstCode(first, second));
    // The name's field is already loaded here, as the name was read before the version branches.
    g.Write<s32>(object + kSecondCode, UpgradedSecondCode(second, g.Read<u16>(object + kFirstNameField) != 0));
    g.Write<u32>(object + kThirdCode, 3);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821D9F50, UpgradedOpLoad);

void UpgradedOpDestroy(Guest& g, u32 object) {
  g.Call(guest::script::routine::DestroyOwnedPair, object + kSecondPair);
  // The members go in falling order of offset. Loads of versions 4 to 6 never fill 180 or the
  // second pair, yet both are released regardless, so they must hold valid empty values from
  // construction on.
  for (const u32 at : {180u, 176u, 128u, 124u, 120u, 116u, 112u, 108u}) g.Call(guest::core::routine::OwnedPtrReset, object + at);
  g.Call(guest::script::routine::DestroyOwnedPair, object + kFirstPair);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821DAAF8, UpgradedOpDestroy);
GUEST_DELETING_DESTRUCTOR(0x821DACA0, {.destructor = 0x821DAAF8, .free = AddressOf(guest::objects::routine::ObjectFree)});

}  // namespace corvale::guest::script
