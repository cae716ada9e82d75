// Standard routines of the world classes that the title gives no guest
// address: named host functions in the kit's forms, registered nowhere until
// their addresses are known.
#include "guest/world/world_classes_unbound.h"

#include <atomic>

#include "runtime/base/log.h"
#include "guest/world/world_classes.h"

namespace corvale::guest::world {

u32 ClassF0EC85B0GetType(Guest& g) { return RegisterById(g, 0x8209F378, 0xF0EC85B0, 0x820E8F68); }
// Class779's creator has no guest address: registered without one.
u32 Class779GetType(Guest& g) { return RegisterById(g, 0x8209B2D0, 779, 0); }

u32 Class73CEB6A4GetType(Guest& g) { return RegisterById(g, 0x820B4CB0, 0x73CEB6A4, 0x820FF948); }  // Class91
u32 Class313GetType(Guest& g) { return RegisterById(g, 0x820B6688, 313, 0x82104FC0); }               // Class634
u32 Class85D09245GetType(Guest& g) { return RegisterById(g, 0x820B6688, 0x85D09245, 0x82105098); }   // Class634

void RegisterUnboundWorldClasses(Guest& g) {
  ClassF0EC85B0GetType(g);
  Class779GetType(g);
  Class73CEB6A4GetType(g);
  Class313GetType(g);
  Class85D09245GetType(g);
}

namespace {

inline constexpr u32 kManagedObjectCopyFrom = 0x82092900;  // (object, source)
inline constexpr u32 kValueFieldsFirst = 88;
inline constexpr u32 kValueFieldsLast = 116;
std::atomic<bool> g_copy_from_nothing_logged{false};

}  // namespace

void CopyValueFields(Guest& g, u32 object, u32 source) {
  if (source == 0) {
    if (!g_copy_from_nothing_logged.exchange(true, std::memory_order_relaxed)) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: a value-field copy from no source; nothing copied");
    }
    return;
  }
  g.Call(kManagedObjectCopyFrom, object, source);
  for (u32 at = kValueFieldsFirst; at <= kValueFieldsLast; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
}

void Class627CopyFrom(Guest& g, u32 object, u32 other) {
  CopyValueFields(g, object, g.Call<u32>(0x820E6660u, other));
}

void Class746CopyFrom(Guest& g, u32 object, u32 other) { CopyValueFields(g, object, Class746DynamicCast(g, other)); }

}  // namespace corvale::guest::world
