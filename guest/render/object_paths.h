#pragma once

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/kit.h"

namespace corvale::guest::render {

// The text of an object reference {handle, key} written into `buffer`: the
// object's name (with `use_names`) or the live/none text; for a reference
// that names a member, the member's own description (its virtual slot 7
// appends it) or its offset. `key_offset` gives the member offset of the
// reference (reference, 0) or -1; `member` the member object (reference, 0)
// or 0. Answers the buffer. Inline, for the describe routines of more than
// one area.
// DescribeReferenceBy takes the two as host callables: `key_offset()` and
// `member()` for the reference with offset 0.
template <class KeyOffset, class Member>
u32 DescribeReferenceBy(Guest& g, u32 reference, u32 buffer, u8 member_text, u8 use_names, KeyOffset&& key_offset,
                        Member&& member) {
  const u32 handle = g.Read<u32>(reference);
  const bool live = core::ResolveHandle(g, handle) != 0;
  const u32 head = use_names ? g.Call(guest::core::routine::GetObjectNameByHandle, handle)
                             : live ? guest::core::title::kEmptyText : guest::core::title::kNoObjectText;
  g.Call(guest::core::routine::StrCpy, buffer, head);
  if (!live) return buffer;
  if (use_names) g.Call(guest::core::routine::StrCat, buffer, guest::core::title::kPathSeparators);
  if (g.Read<u32>(reference + 4) == 0) {
    g.Call(guest::core::routine::StrCat, buffer, member_text ? guest::effects::title::kTextRefNoSlot : guest::core::title::kNoObjectText);
    return buffer;
  }
  const s32 offset = key_offset();
  if (offset < 0) {
    g.Call(guest::core::routine::StrCat, buffer, guest::core::title::kLanguageUnknownText);
    return buffer;
  }
  const u32 object = member();
  if (object == 0) {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::effects::title::kTextRefIndexFormat, offset);
    return buffer;
  }
  u32 end = buffer;
  while (g.Read<u8>(end) != 0) ++end;
  g.CallVirtual(object, 7, end);  // describe: appends its text
  return buffer;
}
inline u32 DescribeReference(Guest& g, u32 reference, u32 buffer, u8 member_text, u8 use_names, u32 key_offset, u32 member) {
  return DescribeReferenceBy(
      g, reference, buffer, member_text, use_names, [&] { return g.CallAt<s32>(key_offset, reference, 0u); },
      [&] { return g.CallAt<u32>(member, reference, 0u); });
}


}  // namespace corvale::guest::render
