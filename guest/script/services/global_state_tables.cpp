// Two methods of the global state object: handing an argument to one of its
// channel elements, and resetting its channel data tables (the data buffer
// sized by the memory configuration, one data offset per collected key pair,
// every offset cleared).
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_state.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kConfigDataSize = 112;  // of the memory configuration object

void Note(std::string line) {
  if (global_state_least_form_calls != nullptr) global_state_least_form_calls->push_back(std::move(line));
}

}  // namespace

void ForwardEntryCall(Guest&, u32 element, s32 argument) {
  GUEST_LOG_ONCE(kWarning, "corvale: a channel element's forwarded call is a least form; nothing done");
  Note(fmt::format("ForwardEntryCall {:X} {}", element, argument));
}
GUEST_HOST_LEAST_FORM(ForwardEntryCall, "asked for by the global state object's entry forward (the save op's code 18); the element record helpers name ForwardEntryCall (element, argument) but give neither its address nor its body; searched by name, by the +832 elements' other callers (the nested-list entry lookup and request, the channel lookups and data), by an update with a value of -1 for none, and by the routines that call an element of +832 with one argument");

void RebuildTables(Guest&, u32 state) {
  GUEST_LOG_ONCE(kWarning, "corvale: the global state object's table rebuild is a least form; the tables are only reset");
  Note(fmt::format("RebuildTables {:X}", state));
}
GUEST_HOST_LEAST_FORM(RebuildTables, "asked for by the global state object's table reset with its full byte; the element record helpers name RebuildTables (object) but give neither its address nor its body; searched by name, by the tables it would rebuild (+376, +380, +384 and the elements of +832), by the memory configuration's +112 by the table rebuilds of other objects (their three passes over +432, +436 and +440 belong to another class) and by the session's child-state store 0x821A0DD8, which fills the same tables but whose states the reset that follows would empty");

// The count word before the array is compared as it is, signed.
void GlobalStateObjectForwardToEntry(Guest& g, u32 state, s32 index, s32 argument) {
  const u32 elements = g.At(Ptr<SessionState>(state)).elements;
  if (elements == 0 || index < 0 || index >= g.Read<s32>(elements - 4)) return;
  if (const u32 element = g.Read<u32>(elements + 4 * static_cast<u32>(index))) ForwardEntryCall(g, element, argument);
}

void GlobalStateObjectResetTables(Guest& g, u32 state, u32, u8 full) {
  if (full != 0) RebuildTables(g, state);
  // The collector writes a key pair (8 bytes) per entry: the scratch holds
  // all of them.
  GuestFrame frame(g, 8 + 8 * kPairCapacity);
  const u32 zero = frame.Locals(), pairs = zero + 8;
  g.Write<u64>(zero, 0);
  std::memset(g.Host(pairs), 0, 8 * kPairCapacity);
  // The configuration is made at start-up; without it the buffer keeps its
  // size.
  if (const u32 config = g.Read<u32>(guest::core::title::kMemoryConfig)) {
    g.Call(guest::render::routine::ByteArrayResize, state + offsetof(SessionState, buffer), g.Read<s32>(config + kConfigDataSize), zero);
  }
  const u32 count = CollectChannelPairs(g, state, pairs, kPairCapacity);
  g.Call(guest::core::routine::PointerArraySetCountB, state + offsetof(SessionState, offsets), count, zero);
  g.Call(guest::script::routine::ResetIndexTable, state);
}

}  // namespace corvale::guest::script
