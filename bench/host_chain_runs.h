#pragma once

// The host twins' script chains: an evaluation frame stack, the frame's
// record with its stop bits, and elements whose link word holds the next
// element and the flag bits, each element's evaluate called through its
// table, as the guest runs call slot 13, and its next element found through
// the table's link getter, as the guest runs find it through slot 20.
#include <cstdint>

#include "guest/kit/types.h"
#include "guest/script/model/model.h"

namespace corvale::bench {

using guest::u32;

struct HostElement;
struct HostElementTable {
  float (*evaluate)(HostElement&);
  uintptr_t (*next)(const HostElement&);  // the link word
};
struct HostElement {
  const HostElementTable* table = nullptr;
  uintptr_t link = 0;  // the next element, kLinkDisabled and kLinkStateBit
  u32 runs = 0;
};
struct HostRecord {
  u32 status = 0;
  float result = 0;
  uintptr_t value = 0;        // the record's first word: a loop's current object
  uintptr_t loop_object = 0;  // the object of the loop running in the frame
};
struct HostFrame {
  HostFrame* previous = nullptr;
  HostElement* current = nullptr;
  const uintptr_t* holder = nullptr;
  u32 args = 0;
  HostRecord* record = nullptr;
};

// The elements' own link getter.
[[gnu::noinline]] inline uintptr_t HostElementLink(const HostElement& e) { return e.link; }

// The innermost frame of this thread.
inline HostFrame*& HostFrames() {
  thread_local HostFrame* frames = nullptr;
  return frames;
}

// Runs the chain whose first element is the word at `slot` in the innermost
// frame: each element not disabled is evaluated as the frame's current
// element, until a stop bit of the frame's record is set or the chain ends.
// The next element is what the element's table's link getter gives after
// the element ran, as the guest run's slot 20: where the table names the
// elements' own getter the link is read in place, as the guest run reads it
// where slot 20's word names the link getter, and where the element left the
// link alone (the usual case) it is taken from the earlier read, as the
// guest run takes it, so that the walk need not wait for the re-read.
inline float HostRunInFrame(const uintptr_t* slot) {
  HostFrame* const frame = HostFrames();
  if (frame == nullptr) return 0.0f;
  HostElement* const saved = frame->current;
  const HostRecord* record = frame->record;
  constexpr uintptr_t kFlags = guest::script::kLinkFlagBits;
  for (auto* e = reinterpret_cast<HostElement*>(*slot & ~kFlags); e != nullptr;) {
    if ((record->status & guest::script::kStopBits) != 0) break;
    frame->current = e;
    const uintptr_t link = e->link;
    if ((link & guest::script::kLinkDisabled) == 0) e->table->evaluate(*e);
    uintptr_t next;
    if (e->table->next == &HostElementLink) [[likely]] {
      next = e->link;
      if (next == link) [[likely]] {
        next = link;
        asm("" : "+r"(next));  // the earlier read, not the confirming one
      }
    } else {
      next = e->table->next(*e);
    }
    e = reinterpret_cast<HostElement*>(next & ~kFlags);
  }
  frame->current = saved;
  return record->result;
}

}  // namespace corvale::bench
