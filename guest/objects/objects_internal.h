#pragma once

#include "guest/core/memory_internal.h"
#include <cstring>
#include <span>

#include "guest/objects/objects_engine.h"
#include "runtime/base/log.h"

namespace corvale::guest::objects {

// Messages of the object base start with "guest.objects:".
extern qel::log::LogCategory g_objects_log;

using core::CriticalSectionHold;

// Where an instance slot's scheme finds the factory's type descriptor (a
// slot of the factory) and records the factory and the key word B (0: not
// recorded) in the instance.
struct InstanceScheme {
  u32 type_slot, factory_offset, key_offset;
};
void RebindInstanceSlot(Guest& g, u32 context_a, u32 context_b, u32 factory, u32 slot, const InstanceScheme& scheme);

// Copies the spans of a record from source to destination; the bytes between
// them keep the destination's values.
inline void CopySpans(Guest& g, u32 destination, u32 source, std::span<const ByteSpan> spans) {
  for (const ByteSpan& span : spans) {
    std::memmove(g.Host(destination + span.begin), g.Host(source + span.begin), span.end - span.begin);
  }
}

}  // namespace corvale::guest::objects
