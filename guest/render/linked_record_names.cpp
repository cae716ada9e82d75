// The owner's link record of a given name, in least form: the search the
// effect runtime's link lookup asks of it, with no more.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kOwnerHolder = 240;
inline constexpr u32 kHolderHandle = 92;
inline constexpr u32 kRecords = 468;  // link records of 288 bytes, the first word a named object
inline constexpr u32 kRecordCount = 472;
inline constexpr u32 kRecordStride = 288;
inline constexpr u32 kObjectName = 84;

}  // namespace

// (owner, name, out): out = the first link record whose object has the name,
// 0 without one or when the owner's holder has no live handle.
void ResolveLinkedHandleAndRelease(Guest& g, u32 owner, u32 name, u32 out) {
  g.Write<u32>(out, 0);
  const u32 holder = g.Read<u32>(owner + kOwnerHolder);
  if (holder == 0 || core::ResolveHandle(g, g.Read<u32>(holder + kHolderHandle)) == 0) return;
  const u32 records = g.Read<u32>(owner + kRecords);
  for (s32 j = 0; j < g.Read<s32>(owner + kRecordCount); ++j) {
    const u32 record = records + kRecordStride * static_cast<u32>(j);
    const u32 object = g.Read<u32>(record);
    if (object != 0 && (g.Call(guest::core::routine::ObjectNameEquals, object + kObjectName, name) & 0xFF) != 0) {
      g.Write<u32>(out, record);
      return;
    }
  }
}
GUEST_FUNCTION(0x820D6088, ResolveLinkedHandleAndRelease);

}  // namespace corvale::guest::render
