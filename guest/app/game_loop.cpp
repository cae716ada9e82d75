// The game loop: one game session per pass, built on a fresh session heap,
// started through the threaded service and run by its frame loop; inside a
// session the worlds are prepared by the service while wait frames run.
#include <cstring>
#include <string>

#include "guest/app/app.h"
#include "guest/core/objects.h"
#include "guest/console/platform.h"
#include "runtime/base/log.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

qel::log::LogCategory g_log("guest.app", "The game application");

constexpr u32 kSessionSize = 6440;
constexpr u32 kFloatRecordSize = 84;
// The script element that a session evaluates when it starts: 1.0 when it
// starts at its home world, 0.0 otherwise.
constexpr u32 kSessionStartElement = 100;
constexpr u32 kHeapSlotReset = 1;
constexpr u32 kHeapSlotAlloc = 4;
constexpr u32 kOptionRoom = 256;
constexpr u32 kWaitA = static_cast<u32>(WaitVariant::kA);
constexpr u32 kWaitD = static_cast<u32>(WaitVariant::kD);
// The runtime-library exit's code when the title gives up on a session.
constexpr u32 kExitCode = 0;

LaunchOptionNames g_option_names;

u32 Service(Guest& g) { return g.Call(guest::script::routine::ThreadedServiceInstance); }

// A fresh float parameter record: the first parameter `value`, the others
// the title's neutral value, both 8-byte values from `zero_pair`.
void InitFloatRecord(Guest& g, u32 record, float value, u32 zero_pair) {
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::script::routine::FloatParamRecordInit, record, value, neutral, neutral, neutral, zero_pair, zero_pair);
}

// Evaluates the session-start element for the object that the session-start
// object's handle names: the wait-screen object, or 0 without one.
u32 EvaluateStartElement(Guest& g, u32 start_object, u32 wait_record, u32 float_record, u32 zero_pair) {
  if (start_object == 0) return 0;
  const u32 object = core::ResolveHandle(g, g.Read<u32>(start_object + kStartObjectHandleOffset));
  if (object == 0) return 0;
  InitFloatRecord(g, float_record, g.Read<float>(guest::core::title::kFloatZero), zero_pair);
  return g.Call(guest::script::routine::SpawnFromTemplate, guest::core::title::kWaitScreenSource, object, 0u, 0u, wait_record,
                     float_record);
}

// The hand-over at the end of a start or a preparation: the session takes
// what the start object left in its heap, then the global managers go.
void FinishHandOver(Guest& g, u32 session, u32 start_object) {
  if (start_object != 0) {
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, start_object);
    g.CallVirtual(session, kSessionSlotStartHandOver, heap, 0u);
  }
  g.Call(guest::script::routine::DestroyGlobalManagers, session);
}

void RunWait(Guest& g, u32 variant, u32 record, u32 subject, u32 wait_screen) {
  g.At<WaitRecord>(record) = WaitRecord{subject, wait_screen};
  g.CallAt(address::kRunWaitFrame[variant], record);
}

// The stack temporaries of a request: its wait record, a zero key pair and a
// float parameter record.
struct RequestLocals {
  u32 record;
  u32 zero_pair;
  u32 float_record;
};
constexpr u32 kRequestLocalsSize = 16 + kFloatRecordSize;

RequestLocals LayOutRequestLocals(Guest& g, u32 at) {
  g.Write<u64>(at + 8, 0);
  return {at, at + 8, at + 16};
}

// A request to start the world of `key`, waited for with wait frame A.
void RequestWorldStart(Guest& g, u32 service, const WorldKey& key, u32 record) {
  g.Call(guest::script::routine::ResetRequests, service);
  g.At<ThreadedService>(service).start_key = key;
  g.CallVirtual(service, kServiceSlotBegin);
  RunWait(g, kWaitA, record, service, 0);
}

// A request whose wait shows the session-start element's screen: the start
// object is read before the reset, its screen is the service's +2100 during
// the wait, and the session takes what it left once the wait is over.
template <class SetRequest>
void RequestWithStartScreen(Guest& g, u32 service, u32 session, const RequestLocals& locals, SetRequest set) {
  const u32 start_object = g.Read<u32>(guest::core::title::kHeldManagerObject);
  g.Call(guest::script::routine::ResetRequests, service);
  set(g.At<ThreadedService>(service));
  g.CallVirtual(service, kServiceSlotBegin);
  const u32 screen = EvaluateStartElement(g, start_object, locals.record, locals.float_record, locals.zero_pair);
  g.At<ThreadedService>(service).start_result = screen;
  RunWait(g, kWaitA, locals.record, service, screen);
  FinishHandOver(g, session, start_object);
  g.At<ThreadedService>(service).start_result = 0;
}

// Looks a launch option up; false when it is absent or its name is not
// known. The value text goes to `value`.
bool FindOption(Guest& g, u32 name, u32 value) {
  g.Write<u8>(value, 0);
  if (name == 0) return false;
  return (g.Call(guest::core::routine::FindLaunchOption, name, value) & 0xFF) != 0;
}

// Two numbers of an option's value, separated by spaces, commas, colons or
// slashes. The number reader refuses a text with any other character, so
// each number is cut out of the value (in place) before it is read.
void ReadNumberPair(Guest& g, u32 text, u32 out) {
  const auto is_separator = [](u8 c) { return c == ' ' || c == ',' || c == ':' || c == '/'; };
  u32 end = text;
  for (u32 n = 0; n < kOptionRoom - 1 && g.Read<u8>(end) != 0 && !is_separator(g.Read<u8>(end)); ++n) ++end;
  u32 rest = end;
  if (g.Read<u8>(end) != 0) {
    g.Write<u8>(end, 0);
    ++rest;
    for (u32 n = 0; n < kOptionRoom && is_separator(g.Read<u8>(rest)); ++n) ++rest;
  }
  g.Write<s32>(out, static_cast<s32>(static_cast<u32>(g.Call(guest::core::routine::StrParseInt, text))));
  g.Write<s32>(out + 4, static_cast<s32>(static_cast<u32>(g.Call(guest::core::routine::StrParseInt, rest))));
}

// The save preparation of a session that starts from a launch option: each
// job posted to the save manager is waited for with black frames.
void PrepareLaunchSaves(Guest& g) {
  g.Write<u32>(guest::core::title::kPadOwner, static_cast<u32>(g.Call(guest::input::routine::FindActivePad)));
  const u32 current = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 block = current != 0 ? current + static_cast<u32>(offsetof(GameSession, save_block)) : 0;
  g.Call(guest::script::routine::RequestEnumerate, block);
  g.Call(guest::script::routine::RunSaveWaitFrames, g.Call(guest::script::routine::SaveManagerInstance));
  if (block == 0) return;
  const s32 state = g.Read<s32>(block + 56);
  const s32 index = g.Read<s32>(block + 52);
  const u32 entries = g.Read<u32>(block + 84);
  if (state <= 0 || index < 0 || entries == 0) return;
  if (static_cast<u32>(index) >= g.Read<u32>(entries - 4)) return;
  const u32 entry = g.Read<u32>(entries + 4 * static_cast<u32>(index));
  if (entry == 0) return;
  g.Call(guest::script::routine::QueueSaveRequest, entry, g.Read<s32>(block + 60));
  g.Call(guest::script::routine::RunSaveWaitFrames, g.Call(guest::script::routine::SaveManagerInstance));
}

// The launch options of a session: its first world, the active pad, the
// start record or indices and the world preparation's first phase.
void ApplyLaunchOptions(Guest& g, Ptr<GameSession> session_ptr) {
  const LaunchOptionNames& names = g_option_names;
  GuestFrame frame(g, 2 * kOptionRoom + 64);
  const u32 value = frame.Locals();
  const u32 name = value + kOptionRoom;
  const u32 candidate = name + kOptionRoom;  // 8 bytes
  const u32 zero_key = candidate + 8;        // 8 bytes
  const u32 pairs = zero_key + 8;            // two pairs of words
  GameSession& session = g[session_ptr];

  g.At<WorldKey>(candidate) = session.home_key;
  g.Write<u64>(zero_key, 0);
  const bool option_a = FindOption(g, names.first_world, value);
  const bool option_b = FindOption(g, names.first_world_alias, name);
  if (option_a || option_b) {
    // With B alone the number comes from A's value, which is then empty.
    if (!option_a) g.Write<u8>(value, 0);
    const s32 index = static_cast<s32>(static_cast<u32>(g.Call(guest::core::routine::StrParseInt, value)));
    const u32 keys = session.world_keys;
    if (index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, keys)) {
      g.At<WorldKey>(candidate) = g.At<WorldKey>(keys + 8 * static_cast<u32>(index));
    }
    if (!(g.At<WorldKey>(candidate) == session.home_key)) PrepareLaunchSaves(g);
  }

  for (u32 n = 0; n < 2; ++n) {
    g.Write<u64>(pairs + 8 * n, 0);
    if (names.start_pair_format == 0) continue;
    g.CallAt(AddressOf(guest::core::routine::StrFormat), name, names.start_pair_format, n);
    if (FindOption(g, name, value)) ReadNumberPair(g, value, pairs + 8 * n);
  }

  s32 start_i = -1;
  if (FindOption(g, names.start_i, value)) start_i = static_cast<s32>(static_cast<u32>(g.Call(guest::core::routine::StrParseInt, value)));
  s32 start_j = -1;
  const bool option_e = FindOption(g, names.start_j, value);
  if (option_e) start_j = static_cast<s32>(static_cast<u32>(g.Call(guest::core::routine::StrParseInt, value)));
  if (!option_e || start_j < 0) {
    g.CallAt(AddressOf(guest::script::routine::SetSessionIdentity), session_ptr.address, candidate, zero_key, pairs);
    std::memcpy(g.Host(guest::core::title::kIdentityPair), g.Host(pairs), 16);
  } else {
    g.Call(guest::script::routine::ResetSessionIdentity, session_ptr.address, candidate, zero_key, start_i, start_j);
    std::memset(g.Host(guest::core::title::kIdentityPair), 0, 16);
    g.Write<s32>(guest::core::title::kIdentityWords, start_i);
    g.Write<s32>(guest::app::title::kPendingStartJ, start_j);
  }
  g[session_ptr].handover_word = g.Call(guest::core::routine::RandomInt) | 1;

  if (FindOption(g, names.keep_world, value)) {
    g[session_ptr].launch_flags = g[session_ptr].launch_flags | kLaunchKeepsWorld;
  }
}

bool PumpSystemEvents(Guest& g) { return (g.Call(guest::core::routine::PumpSystemEvents) & 0xFF) != 0; }

}  // namespace

void SetLaunchOptionNames(const LaunchOptionNames& names) { g_option_names = names; }
const LaunchOptionNames& GetLaunchOptionNames() { return g_option_names; }

void GameLoop(Guest& g) {
  g.Call(guest::script::routine::InitCameraStacks);
  for (;;) {
    g.Write<u8>(guest::core::title::kSessionSwitchRequest, 0);
    const u32 session = g.Call(guest::app::routine::PrepareGameSession);
    if (session == 0) return;
    const u32 service = Service(g);
    g.Call(guest::app::routine::StartGameSession, service);
    if (g.At<ThreadedService>(service).failed != 0 || !(g.At<GameSession>(session).flags & kSessionMayRun)) {
      g.Call(guest::script::routine::ClearOwnedObjects, service);
      g.CallVirtual(session, kSessionSlotDelete, 1u);
      QEL_LOG(g_log, qel::log::kError, "guest.app: the game session could not start; the title ends");
      console::ExitTitle(g, kExitCode);
    }
    g.Call(guest::app::routine::RunGameSession, session);
    g.CallVirtual(session, kSessionSlotDelete, 1u);
    const u8 switched = g.Read<u8>(guest::core::title::kSessionSwitchRequest);
    g.Write<u8>(guest::core::title::kLastSessionSwitched, switched);
    if (switched == 0) return;
  }
}
GUEST_FUNCTION(0x82260110, GameLoop);

u32 PrepareGameSession(Guest& g) {
  if (const u32 old = g.Read<u32>(guest::core::title::kCurrentSession)) {
    g.CallVirtual(old, kSessionSlotDelete, 1u);
    g.Write<u32>(guest::core::title::kCurrentSession, 0);
  }
  const u32 heap = g.Read<u32>(guest::app::title::kSessionHeap);
  g.Call(guest::core::routine::HeapArenaRelease, heap);
  const u32 size = g.Read<u32>(g.Read<u32>(guest::core::title::kMemoryConfig) + 8);
  g.Call(guest::core::routine::HeapArenaCreateRegion, heap, size, 0u);
  g.CallVirtual(heap, kHeapSlotReset);
  const u32 memory = g.CallVirtual<u32>(heap, kHeapSlotAlloc, kSessionSize, 4u, 0u, 0u);
  if (memory == 0) return 0;
  g.Call(guest::app::routine::ConstructGameSession, memory, g.Read<u32>(guest::core::title::kGameObject));
  return memory;
}
GUEST_FUNCTION(0x822399F0, PrepareGameSession);

void StartGameSession(Guest& g, u32 service) {
  GuestFrame frame(g, 8 + kRequestLocalsSize);
  const u32 first = frame.Locals();
  const RequestLocals second = LayOutRequestLocals(g, first + 8);
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);

  RequestWorldStart(g, service, g.At<GameSession>(session).first_key, first);
  RequestWithStartScreen(g, service, session, second, [](ThreadedService& s) { s.session_start = 1; });
  g.At<ThreadedService>(service).session_start = 0;
  g.Call(guest::script::routine::StartHeldFocusHost, first);
  g.Call(guest::script::routine::StartHeldFocusHost, second.record);
}
GUEST_FUNCTION(0x8224FA88, StartGameSession);

void PrepareWorld(Guest& g, u32 service, Ptr<WorldKey> pending, Ptr<WorldKey> second) {
  GuestFrame frame(g, kRequestLocalsSize);
  const RequestLocals locals = LayOutRequestLocals(g, frame.Locals());
  const u32 session_address = g.Read<u32>(guest::core::title::kCurrentSession);
  const GameSession& session = g.At<GameSession>(session_address);

  if (!(session.launch_flags & kLaunchKeepsWorld)) {
    WorldKey key = g[second];
    if (key.IsZero()) {
      const u32 pairs = session.key_pairs;
      if (core::CountedArrayCount(g, session.world_keys) == core::CountedArrayCount(g, pairs)) {
        const s32 index =
            static_cast<s32>(static_cast<u32>(g.Call(guest::script::routine::FindTableIndexByKey, session_address, pending.address)));
        // An index outside the array (or no array) counts as no entry.
        if (pairs != 0 && index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, pairs)) {
          key = g.At<WorldKey>(pairs + 8 * static_cast<u32>(index));
        }
      }
      if (key.IsZero()) key = session.default_key;
    }
    if (!key.IsZero()) RequestWorldStart(g, service, key, locals.record);
  }
  const WorldKey pending_key = g[pending];
  RequestWithStartScreen(g, service, session_address, locals,
                         [&pending_key](ThreadedService& s) { s.create_key = pending_key; });
}
GUEST_FUNCTION(0x8224FC60, PrepareWorld);

u32 TakePreparedWorld(Guest& g, Ptr<WorldKey> pending, Ptr<WorldKey> second, u32 hand_over) {
  if (g[pending].IsZero()) return 0;
  const u32 service = Service(g);
  g.Call(guest::app::routine::PrepareWorld, service, pending.address, second.address);
  ThreadedService& s = g.At<ThreadedService>(service);
  const u32 world = s.created_world;
  s.wait_count = 0;
  s.created_world = 0;
  if (world != 0) {
    g.Write<u32>(world + kWorldHandOverWord, hand_over);
    g.Write<u32>(world + kWorldFlagsOffset, g.Read<u32>(world + kWorldFlagsOffset) & ~kWorldHeldForHandOver);
  }
  return world;
}
GUEST_FUNCTION(0x82250C40, TakePreparedWorld);

void RunGameSession(Guest& g, Ptr<GameSession> session_ptr) {
  GuestFrame frame(g, 8 + 40 + 8 + kFloatRecordSize);
  const u32 wait_record = frame.Locals();
  const u32 name_record = wait_record + 8;
  const u32 zero_pair = name_record + 40;
  const u32 evaluation = zero_pair + 8;
  g.Write<u64>(zero_pair, 0);
  const u32 pending = session_ptr.address + static_cast<u32>(offsetof(GameSession, pending_key));
  const u32 second = session_ptr.address + static_cast<u32>(offsetof(GameSession, second_key));

  g.Write<u32>(guest::core::title::kReadFailureHandler, AddressOf(guest::app::routine::RunSystemPauseLoop));
  g.Write<u32>(guest::app::title::kRegistryCallbackA, AddressOf(guest::script::routine::RunSecondaryElement));
  g.Write<u32>(guest::app::title::kRegistryCallbackB, AddressOf(guest::script::routine::RunSessionHookB));
  ApplyLaunchOptions(g, session_ptr);

  g.Call(guest::script::routine::ResetCameraStacks);
  g.Write<u32>(guest::app::title::kPublishedSessionWord, g[session_ptr].published_word);
  const bool at_home = g[session_ptr].pending_key == g[session_ptr].home_key;
  InitFloatRecord(g, evaluation, at_home ? 1.0f : 0.0f, zero_pair);
  g.Call(guest::script::routine::EvaluateFloatElement, session_ptr.address + kSessionStartElement, 0u, evaluation);

  RunWait(g, kWaitD, wait_record, wait_record, 0);
  g.Call(guest::script::routine::StartFromLaunchOptions);
  g.Call(guest::core::routine::PumpSystemEvents);

  while (PumpSystemEvents(g)) {
    GameSession& session = g[session_ptr];
    if (session.pending_key.IsZero()) {
      const u32 ticks = g.Read<u32>(guest::core::title::kTicksPerFrame);
      g.Call(guest::script::routine::CallRegistryIfSet, g.CallAt<u32>(AddressOf(guest::script::routine::UpdateRegisteredFloatState), ticks));
      g.Call(guest::render::routine::PresentClearedFrames);
      continue;
    }
    const u32 world = g.Call(guest::app::routine::TakePreparedWorld, pending, second, session.handover_word.value());
    if (world != 0) {
      if (g.At<WorldKey>(world + kWorldKeyOffset) == g[session_ptr].pending_key) {
        g.Call(guest::app::routine::UpdateSessionFrame, world);
      }
      g.CallVirtual(world, kWorldSlotDelete, 1u);
      continue;
    }
    // The world cannot be prepared: tried again next pass, unless the title
    // is asked to end or the key is the session's home.
    g.Call(guest::core::routine::ObjectNameFormatFromPair, pending, name_record);
    if (!PumpSystemEvents(g)) {
      QEL_LOG(g_log, qel::log::kError, "guest.app: a world could not be prepared when the title was asked to end");
      console::ExitTitle(g, kExitCode);
    }
    if (g[session_ptr].pending_key == g[session_ptr].home_key) break;
  }

  g.Call(guest::script::routine::ReleaseRegistryIfActive);
  g.Call(guest::script::routine::ClearOwnedObjects, Service(g));
  g.Call(guest::script::routine::WaitForSaveManagerIdle, g.Call(guest::script::routine::SaveManagerInstance));
  g.Write<u32>(guest::core::title::kReadFailureHandler, 0);
  g.Write<u32>(guest::app::title::kRegistryCallbackA, 0);
}
GUEST_FUNCTION(0x8225FBB8, RunGameSession);

}  // namespace corvale::guest::app
