// Two methods of the global state object: dropping the member data of one of
// its channel elements' entries, and resetting its channel data tables (the data buffer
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

void RebuildTables(Guest&, u32 state) {
  GUEST_LOG_ONCE(kWarning, "corvale: the global state object's table rebuild is a least form; the tables are only reset");
  Note(fmt::format("RebuildTables {:X}", state));
}
GUEST_HOST_LEAST_FORM(RebuildTables, "asked for by the global state object's table reset with its full byte; the element record helpers name RebuildTables (object) among their services but give neither its address nor its body, and none of their own descriptions (the channel lookups and data buffer, the global state queries, the frame step and member requests, the service tests and packed entry removal, the deferred member requests) rebuilds the object's tables; searched by name, by the tables (+376, +380, +384 and the elements of +832), by the memory configuration's +112, by the game-flow core's instance-table rebuild 0x82248F58 (its object keeps build flags at +88, a template handle at +92 and its three tables at +432, +436 and +440, none of them this object's) and by the session's child-state store 0x821A0DD8 (it takes an owner and a target and stores that target's data, which the reset that follows would empty)");

// The count word before the array is compared as it is, signed. The element
// is a key holder: its entries' member data leave the tables (entry
// `argument` alone, or all for a negative one).
void GlobalStateObjectForwardToEntry(Guest& g, u32 state, s32 index, s32 argument) {
  const u32 elements = g.At(Ptr<SessionState>(state)).elements;
  if (elements == 0 || index < 0 || index >= g.Read<s32>(elements - 4)) return;
  if (const u32 element = g.Read<u32>(elements + 4 * static_cast<u32>(index))) DropMemberKeys(g, element, argument);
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
