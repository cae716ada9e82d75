// The key table's member visit. The walk trusts the category marks to stop
// cycles; with a mask without category bits nothing is marked, and the
// visit's nesting cap ends a cycle among tables.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/keys/key_tables.h"

namespace corvale::guest::script::keys {

namespace {

constexpr u32 kSingleHandles[] = {96, 88, 124};
constexpr u32 kPointerArrays[] = {100, 108, 116, 132, 140, 152, 160};
constexpr u32 kHandleArrays[] = {168, 172};
constexpr u32 kPairKeys = 176;       // 8-byte {handle, second word}
constexpr u32 kDefaultHandles = 180;  // one handle array per word key B

void VisitHandle(Guest& g, u32 table, u32 handle, const members::VisitCall& c) {
  if (const u32 target = members::LiveHandleTarget(g, handle)) members::VisitTarget(g, table, target, c);
}

}  // namespace

void KeyTableVisitMembers(Guest& g, u32 table, u32 mask, u32 parent, u32 callback, u32 context, u32 extra) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, table, mask, parent, callback, context);
  const members::VisitCall c{mask, callback, context, extra};
  for (const u32 at : kSingleHandles) VisitHandle(g, table, g.Read<u32>(table + at), c);
  // Pointer arrays: the count is the whole word, read as signed, again before
  // each element.
  for (const u32 at : kPointerArrays) {
    for (s32 i = 0; i < static_cast<s32>(CountedArrayWord(g, g.Read<u32>(table + at))); ++i) {
      const u32 target = g.Read<u32>(g.Read<u32>(table + at) + 4 * static_cast<u32>(i));
      if (target != 0) members::VisitTarget(g, table, target, c);
    }
  }
  for (const u32 at : kHandleArrays) {
    for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(table + at)); ++i) {
      VisitHandle(g, table, g.Read<u32>(g.Read<u32>(table + at) + 4 * i), c);
    }
  }
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(table + kPairKeys)); ++i) {
    VisitHandle(g, table, g.Read<u32>(g.Read<u32>(table + kPairKeys) + 8 * i), c);
  }
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(table + kDefaultHandles)); ++i) {
    const u32 inner_at = g.Read<u32>(table + kDefaultHandles) + 4 * i;
    for (u32 j = 0; j < CountedArrayCount(g, g.Read<u32>(inner_at)); ++j) {
      VisitHandle(g, table, g.Read<u32>(g.Read<u32>(inner_at) + 4 * j), c);
    }
  }
}

}  // namespace corvale::guest::script::keys
