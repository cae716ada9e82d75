// Methods of small registered classes: Class105's member visit (a list
// record), the handle visits of Class161 and Class670, Class181's name
// query and the destruction of FamilyF11Base and Class710.
#include <algorithm>
#include <initializer_list>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/managed/registered_class_methods.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

namespace {

constexpr u32 kClass181Reference = 52;
constexpr u32 kNameText = 8;
constexpr u32 kNameCapacity = 36;
// A chain of name references longer than this is taken to loop.
constexpr u32 kNameChainCap = 1024;

}  // namespace

void Class105VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, object, user);
  g.Call(guest::script::routine::VisitObjectList, object + 8, mask, object, callback, user, extra);
}

namespace {

void VisitHandles(Guest& g, u32 object, std::initializer_list<u32> handles, u32 mask, u32 parent, u32 callback, u32 user,
                  u32 extra) {
  g.Call(guest::script::routine::VisitHandleMembers, object, mask, parent, callback, user, extra);
  const members::VisitCall c{mask, callback, user, extra};
  for (const u32 at : handles) VisitHandle(g, object, g.Read<u32>(object + at), c);
}

}  // namespace

void Class161VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  VisitHandles(g, object, {52}, mask, parent, callback, user, extra);
}

void Class670VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  VisitHandles(g, object, {184, 192, 188}, mask, parent, callback, user, extra);
}

// References are followed while they name a live object; a chain that comes
// back on itself ends at the cap (logged) with the object reached there.
void Class181GetNameText(Guest& g, u32 object, u32 buffer) {
  u32 named = object;
  for (u32 steps = 0;; ++steps) {
    const u32 next = members::LiveHandleTarget(g, g.Read<u32>(named + kClass181Reference));
    if (next == 0) break;
    if (steps == kNameChainCap) {
      GUEST_LOG_ONCE(kWarning, "corvale: a chain of name references from {:08X} is cut after {} steps", object, steps);
      break;
    }
    named = next;
  }
  // The text is copied with its terminator; a text that fills the block
  // without one is cut to 35 characters.
  u32 i = 0;
  for (; i + 1 < kNameCapacity; ++i) {
    const u8 c = g.Read<u8>(named + kNameText + i);
    g.Write<u8>(buffer + i, c);
    if (c == 0) return;
  }
  g.Write<u8>(buffer + i, 0);
}

u32 FamilyF11BaseDelete(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

u32 Class710Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass710Vtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  return object;
}

u32 Class710Delete(Guest& g, u32 object, u32 flags) {
  Class710Destroy(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::managed
