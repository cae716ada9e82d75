// The registry's start from the title's launch options, and the registry
// session opening that it (and a script op) ends with.
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::app_services {

namespace {

constexpr u32 kTextRoom = 256;
constexpr u32 kEntryRecordSize = 20;

// The mode word's bits that a session opening sets, and the bit that
// mirrors the network configuration's flag.
constexpr u32 kModeOpened = 0x1 | 0x2;
constexpr u32 kModeConfigFlag = 0x8;

// The network configuration's flag (+20) and its number (+12); a title
// without a configuration reads 0 for both.
u8 ConfigFlag(Guest& g) {
  const u32 config = g.Read<u32>(guest::core::title::kLiveNetConfig);
  return config != 0 ? g.Read<u8>(config + 20) : u8{0};
}
u16 ConfigNumber(Guest& g) {
  const u32 config = g.Read<u32>(guest::core::title::kLiveNetConfig);
  return config != 0 ? g.Read<u16>(config + 12) : u16{0};
}

bool HasOption(Guest& g, u32 name, u32 value) {
  return (g.Call(guest::core::routine::FindLaunchOption, name, value) & 0xFF) != 0;
}

// Mode 2, or 3 or 1 when the mode option names one of those (any case).
u32 LaunchMode(Guest& g, u32 value) {
  if (!HasOption(g, guest::script::title::kModeOption, value)) return 2;
  const auto is = [&](u32 text) { return g.Call(guest::core::routine::StrCompare, value, text, true) == 0; };
  if (is(guest::script::title::kModeValue2)) return 2;
  if (is(guest::script::title::kModeValue3)) return 3;
  if (is(guest::script::title::kModeValue1)) return 1;
  return 2;
}

void SetModeAndReset(Guest& g, u32 mode) {
  g.Call(guest::app::routine::SetNetworkMode, mode);
  g.Call(guest::app::routine::StartNetworkFlags);
}

// A new registry id (the registry's own two arguments are not examined by
// its body) into `at`; its table, or 0.
u32 NewIdTable(Guest& g, u32 at) {
  g.Call(guest::app::routine::EndNetworkSession, at);
  return g.Call(guest::app::routine::LookupInTable, g.Read<u32>(at));
}

}  // namespace

// (registry id, entry record, text) -> 1 when the new registry entry exists
// afterwards. The mode word keeps its opened bits even when it returns 0.
u32 OpenRegistrySession(Guest& g, u32 registry_id, u32 record, u32 text) {
  // The notice of the given id is the registry release, which reads no id.
  g.Call(guest::script::routine::ReleaseRegistryIfActive);
  u32 mode = g.Read<u32>(guest::core::title::kNetModeWord) | kModeOpened;
  mode = ConfigFlag(g) != 0 ? (mode | kModeConfigFlag) : (mode & ~kModeConfigFlag);
  g.Write<u32>(guest::core::title::kNetModeWord, mode);

  GuestFrame frame(g, 16);
  const u32 id_word = frame.Locals();
  const u32 result = id_word + 4;
  const u32 table = NewIdTable(g, id_word);
  if (table == 0) return 0;
  // The entry is made under the id the caller gave; the new id only finds
  // the table.
  g.Call(guest::app::routine::NetSessionConnect, result, table, record, text, registry_id,
         AddressOf(guest::script::routine::RunEntryEventScript));
  const u32 id = g.Read<u32>(result);
  g.Write<u32>(guest::core::title::kGlobalPeerId, id);
  if (g.Call(guest::app::routine::Lookup, id) != 0) {
    g.Write<u32>(guest::script::title::kLocalParticipant, 0xFFFFFFFF);
    return 1;
  }
  g.Call(guest::script::routine::ReleaseRegistryIfActive);
  return 0;
}
GUEST_FUNCTION(0x821A2940, OpenRegistrySession);

// () once per game session: the slot-counter option's number; with the short
// start option the mode is set and the registry reset; with the full start
// option the active pad is kept, the session's key pair cleared, the mode
// set, and a registry entry named from the option's value is opened.
void StartFromLaunchOptions(Guest& g) {
  GuestFrame frame(g, 2 * kTextRoom + kEntryRecordSize + 12);
  const u32 value = frame.Locals();
  const u32 name = value + kTextRoom;
  const u32 record = name + kTextRoom;
  const u32 id_word = record + kEntryRecordSize;
  const u32 keys = id_word + 4;  // two zero keys share one zero block
  g.Write<u8>(value, 0);

  if (HasOption(g, guest::script::title::kSlotCounterOption, value)) {
    g.Write<s32>(guest::script::title::kSlotCounter, g.Call(guest::core::routine::StrParseInt, value));
  }
  const u32 mode = LaunchMode(g, value);
  if (HasOption(g, guest::script::title::kShortStartOption, value)) {
    SetModeAndReset(g, mode);
    return;
  }
  if (!HasOption(g, guest::script::title::kFullStartOption, value)) return;

  const s32 pad = g.Call(guest::input::routine::FindActivePad);
  g.Write<u32>(guest::core::title::kPadOwner, pad < 0 ? 0u : static_cast<u32>(pad));
  g.Write<u64>(keys, 0);
  // The key store's pair and number are not given here: none.
  g.Call(guest::script::routine::SetSessionIdentity, g.Read<u32>(guest::core::title::kCurrentSession), keys, keys, 0u, 0u);
  SetModeAndReset(g, mode);

  for (u32 i = 0; i < kEntryRecordSize; i += 4) g.Write<u32>(record + i, 0);
  if (NewIdTable(g, id_word) == 0) return;
  g.CallAt(AddressOf(guest::core::routine::StrFormat), name, guest::script::title::kEntryNameFormat, value, u32{ConfigNumber(g)});
  const u32 table = g.Call(guest::app::routine::LookupInTable, g.Read<u32>(id_word));
  if ((g.CallAt<u32>(AddressOf(guest::app::routine::InvokeHeldSlot1), table, name, record) & 0xFF) == 0) return;
  if (const u32 still = g.Call(guest::app::routine::LookupInTable, g.Read<u32>(id_word)); still != 0) {
    g.Call(guest::app::routine::DestroyNetSession, still);
  }
  g.Call(guest::script::routine::OpenRegistrySession, 0u, record, guest::core::title::kEmptyText);
}
GUEST_FUNCTION(0x821A2B88, StartFromLaunchOptions);

}  // namespace corvale::guest::script::app_services
