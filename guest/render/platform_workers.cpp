// The two platform worker threads built on first use in fixed storage, each
// destroyed at the title's exit, and the calls that drive them.
#include <mutex>

#include "guest/kit/kit.h"

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/threads.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::render {

namespace {

struct Worker {
  u32 storage;
  u32 flags;  // bit 0x1: constructed; the other bits belong to others
  u32 constructor;
  u32 exit_thunk;
};
inline constexpr Worker kWorkers[] = {
    {guest::render::title::kWorkerA, guest::render::title::kWorkerAFlags,
     AddressOf(guest::platform::routine::RenderWorkerAConstruct), AddressOf(guest::render::routine::WorkerAExitThunk)},
    {guest::render::title::kWorkerB, guest::render::title::kWorkerBFlags,
     AddressOf(guest::platform::routine::RenderWorkerConstruct), AddressOf(guest::render::routine::WorkerBExitThunk)},
};
inline constexpr u32 kConstructed = 0x1;
inline constexpr u32 kSlotKick = 1;

// Two guest threads may ask for a worker at once: the test and the build
// run under one lock, so the worker is built and its exit handler
// registered once, and neither caller sees it half built.
template <unsigned I>
u32 WorkerInstance(Guest& g) {
  static std::mutex lock;
  const Worker& w = kWorkers[I];
  const std::lock_guard<std::mutex> held(lock);
  const u32 flags = g.Read<u32>(w.flags);
  if ((flags & kConstructed) == 0) {
    g.Write<u32>(w.flags, flags | kConstructed);
    g.CallAt(w.constructor, w.storage);
    g.Call(guest::console::routine::AtExit, w.exit_thunk);
  }
  return w.storage;
}

}  // namespace

u32 WorkerAInstance(Guest& g) { return WorkerInstance<0>(g); }
GUEST_FUNCTION(0x82106E68, WorkerAInstance);
u32 WorkerBInstance(Guest& g) { return WorkerInstance<1>(g); }
GUEST_FUNCTION(0x821070A8, WorkerBInstance);

// () -> worker A's slot 1 answer.
u32 WorkerAKick(Guest& g) {
  const u32 worker = g.CallBody<&WorkerAInstance>(guest::render::routine::WorkerAInstance);
  return g.CallVirtual<u32>(worker, kSlotKick);
}
GUEST_FUNCTION(0x82106EC8, WorkerAKick);

// () at the title's exit: each worker, a worker thread whose own class adds
// only its table, is destroyed in its storage by the worker thread's
// destructor (which puts the base table back first): its thread is told to
// stop and waited for, and its handles are closed. Its storage is not freed.
void WorkerAExitThunk(Guest& g) {
  g.Call(guest::core::routine::WorkerThreadDestroy, Ptr<core::WorkerThread>(guest::render::title::kWorkerA));
}
GUEST_FUNCTION(0x823B3720, WorkerAExitThunk);
void WorkerBExitThunk(Guest& g) {
  g.Call(guest::core::routine::WorkerThreadDestroy, Ptr<core::WorkerThread>(guest::render::title::kWorkerB));
}
GUEST_FUNCTION(0x823B3740, WorkerBExitThunk);

// () -> 1, after marking worker B as driven.
u32 WorkerBKick(Guest& g) {
  g.Write<u8>(guest::script::title::kStateByte, 1);
  const u32 worker = g.CallBody<&WorkerBInstance>(guest::render::routine::WorkerBInstance);
  g.CallVirtual(worker, kSlotKick);
  return 1;
}
GUEST_FUNCTION(0x82107108, WorkerBKick);

}  // namespace corvale::guest::render
