// The game session class: its registration and creator, its activation
// (camera owner word, build step, the children's start) and its part of the
// bit-stream state sync (the child-state buffer with its offsets, and the
// float ring of its Class121 child).
#include <atomic>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/walks.h"
#include "guest/script/registration_data.h"
#include "guest/script/services/sync.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace ca = core::address;

GUEST_TYPE_GETTER(0x82240B68, {.cache = guest::script::title::kGameSessionType,
                               .parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 100, .flags = 1,
                               .creator = AddressOf(guest::script::routine::GameSessionCreate),
                               .name = guest::script::title::kGameSessionName, .sort = guest::script::title::kGameSessionSort,
                               .word_a = guest::script::title::kGameSessionWordA,
                               .word_b = guest::script::title::kGameSessionWordB});
GUEST_CREATOR(0x82240B00, {.size = 6440, .alignment = 4, .constructor = AddressOf(guest::app::routine::ConstructGameSession)});

namespace {

void AddToNesting(Guest& g, u32 context, s32 delta) {
  const u32 at = context + offsetof(GlobalContext, nesting);
  g.Write<u32>(at, g.Read<u32>(at) + static_cast<u32>(delta));
}

template <class Visit>
void ForEachChild(Guest& g, u32 session, Visit&& visit) {
  for (u32 i = 0; i < 2; ++i) {
    const u32 child = g.Read<u32>(session + offsetof(Session, children) + 4 * i);
    if (child != 0) visit(child);
  }
}

// The nodes of the float ring of the session's first Class121 child, from
// its first node through +72 until the ring closes or a link is 0 (cut after
// kMaxWalkSteps nodes, as a damaged ring must not hold the sync).
template <class Visit>
void ForEachRingNode(Guest& g, u32 session, Visit&& visit) {
  const u32 holder = g.Call(guest::core::routine::FindChildForType, session, g.Call(guest::script::routine::Class121GetType));
  if (holder == 0) return;
  const bool whole = WalkRing(g, g.Read<u32>(holder + 12), 72, [&](u32 node) {
    visit(node);
    return true;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: the session's float ring stopped at its bound (a cycle or a broken ring)");
}

constexpr u32 kRingValue = 88;

void WriteWord(Guest& g, u32 stream, u32 value) { g.Call(guest::core::routine::BitStreamWriteU32, stream, value, 32u, 1u); }
u32 ReadWord(Guest& g, u32 stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, 1u);
  return g.Read<u32>(frame.Locals());
}

// Bytes the child-state buffer holds: the session's buffer is a counted block
// like its offset array, its size in the low 30 bits of the word before it.
u32 StateBufferCapacity(Guest& g, u32 buffer) { return core::CountedArrayCount(g, buffer); }

void WriteChildStates(Guest& g, u32 session, u32 sync) {
  const u32 s = g.Call(guest::script::routine::BitSyncWriteFlag, sync, 0u, 1u);
  if (s == 0) return;
  ForEachChild(g, session, [&](u32 child) { g.Call(guest::script::routine::StoreChildState, session, child); });
  const u32 used = g.Read<u32>(session + offsetof(Session, state_used));
  WriteWord(g, s, used);
  const u32 offsets = g.Read<u32>(session + offsetof(Session, offsets));
  for (u32 i = 0; i < core::CountedArrayCount(g, offsets); ++i) WriteWord(g, s, g.Read<u32>(offsets + 4 * i) + 1);
  g.Call(guest::core::routine::BitStreamWriteBytes, s, used, g.Read<u32>(session + offsetof(Session, state_buffer)));
  g.Call(guest::script::routine::BitSyncCommitValue, sync);
}

// A used-byte count beyond the buffer ends the section (the rest of the
// stream is skipped, the session keeps its state); an offset outside the
// used bytes names no state.
void ReadChildStates(Guest& g, u32 session, u32 sync) {
  const u32 s = g.Call(guest::script::routine::BitSyncReadValue, sync, 0u);
  if (s == 0) return;
  const u32 buffer = g.Read<u32>(session + offsetof(Session, state_buffer));
  const u32 used = ReadWord(g, s);
  if (used > StateBufferCapacity(g, buffer)) {
    g.Write<s32>(s + 8, g.Read<s32>(s + 4) * 8);
    g.Write<u32>(sync + 20, 0);
    return;
  }
  g.Write<u32>(session + offsetof(Session, state_used), used);
  const u32 offsets = g.Read<u32>(session + offsetof(Session, offsets));
  for (u32 i = 0; i < core::CountedArrayCount(g, offsets); ++i) {
    const s32 offset = static_cast<s32>(ReadWord(g, s) - 1);
    g.Write<s32>(offsets + 4 * i, offset >= 0 && static_cast<u32>(offset) < used ? offset : -1);
  }
  g.Call(guest::core::routine::BitStreamReadBytes, s, used, buffer);
  ForEachChild(g, session, [&](u32 child) { g.Call(guest::script::routine::ApplyChildState, session, child); });
  g.Write<u32>(sync + 20, 0);
}

}  // namespace

u32 GameSessionActivate(Guest& g, u32 session) {
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  AddToNesting(g, context, 1);
  const u32 word = g.Read<u32>(session + offsetof(Session, key_word));
  g.Call(guest::script::routine::UpdateCameraStackViewLists, word);
  g.Write<u32>(guest::script::title::kCameraOwnerWord, word);
  // A failed build leaves the counter raised, as the caller that retries the
  // activation or drops the session expects to find it.
  if ((g.Call(guest::script::routine::GameSessionBuild, session) & 0xFF) == 0) return 0;
  ForEachChild(g, session, [&](u32 child) { g.CallVirtual(child, 20); });
  AddToNesting(g, context, -1);
  return 1;
}
GUEST_FUNCTION(0x82241BE8, GameSessionActivate);

void GameSessionSyncState(Guest& g, u32 session, u32 sync) {
  g.Call(guest::script::routine::SyncSessionObjects, session, sync);
  const u32 mode = g.Read<u32>(sync);
  const bool write = (mode & sync_mode::kWrite) != 0;
  const bool read = !write && (mode & sync_mode::kRead) != 0;
  if (!write && !read) return;
  if ((mode & 0x1F00) == 0) {
    if (write) {
      WriteChildStates(g, session, sync);
    } else {
      ReadChildStates(g, session, sync);
    }
  }
  if (write) {
    const u32 s = g.Call(guest::script::routine::BitSyncWriteFlag, sync, session + offsetof(Session, ring_sync_state), 30u);
    if (s == 0) return;
    ForEachRingNode(g, session, [&](u32 node) {
      g.Call(guest::core::routine::BitStreamWriteFixed, s, g.Read<float>(node + kRingValue), 17u, 11u, 1u);
    });
    g.Call(guest::script::routine::BitSyncCommitValue, sync);
    return;
  }
  const u32 s = g.Call(guest::script::routine::BitSyncReadValue, sync, session + offsetof(Session, ring_sync_state));
  if (s == 0) return;
  ForEachRingNode(g, session, [&](u32 node) {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::BitStreamReadFixed, s, frame.Locals(), 17u, 11u, 1u);
    g.Write<float>(node + kRingValue, g.Read<float>(frame.Locals()));
  });
  g.Write<u32>(sync + 20, 0);
}
GUEST_FUNCTION(0x82241C98, GameSessionSyncState);

}  // namespace corvale::guest::script::flow
