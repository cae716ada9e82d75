#pragma once

#include "guest/kit/kit.h"

// The platform wrappers of the title: thread objects and worker threads, the
// main-thread test, physical memory, the clock, the console language and the
// per-language texts, the notification listener, the launch text with its
// option search, the build-time number and the global request flags; and
// the counter-based random generators.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Thread objects

// Base of every thread object: a member of the global thread-object ring.
struct ThreadObjectBase {
  be<u32> vtable;
  be<u32> flags;
  be<u32> previous;
  be<u32> next;

  static void Construct(Guest& g, Ptr<ThreadObjectBase> object, u32 flags);
  static void Destroy(Guest& g, Ptr<ThreadObjectBase> object);
};
GUEST_SIZE(ThreadObjectBase, 16);
GUEST_OFFSET(ThreadObjectBase, flags, 4);
GUEST_OFFSET(ThreadObjectBase, previous, 8);
GUEST_OFFSET(ThreadObjectBase, next, 12);

inline constexpr u32 kWorkRequested = 0x1000;  // flag word: work signalled and not finished
inline constexpr u32 kWorkerSlotWork = 4;      // (object): the work routine
inline constexpr u32 kWorkerSlotAfterWork = 5; // (object): after each work run

// A thread object with its own guest thread that runs the work routine once
// per work signal.
struct WorkerThread {
  ThreadObjectBase base;
  be<u32> thread_id;  // 0 until the thread has started
  be<u32> thread;
  be<u32> work_event;  // auto-reset
  be<u32> stop_event;  // auto-reset
  be<u32> idle_event;  // manual-reset, signalled while no work is outstanding

  static void Construct(Guest& g, Ptr<WorkerThread> object, u32 processor, u32 priority_code, u32 stack_size,
                        u32 ignored, u32 flags);
  static void Destroy(Guest& g, Ptr<WorkerThread> object);
  static u32 ThreadMain(Guest& g, Ptr<WorkerThread> object);
  static void Signal(Guest& g, Ptr<WorkerThread> object);
  static void WaitIdle(Guest& g, Ptr<WorkerThread> object);
  static u32 GetThreadId(Guest& g, Ptr<WorkerThread> object);
};
GUEST_SIZE(WorkerThread, 36);
GUEST_OFFSET(WorkerThread, thread_id, 16);
GUEST_OFFSET(WorkerThread, thread, 20);
GUEST_OFFSET(WorkerThread, work_event, 24);
GUEST_OFFSET(WorkerThread, stop_event, 28);
GUEST_OFFSET(WorkerThread, idle_event, 32);

void YieldAtLowPriority(Guest& g);
bool IsMainThread(Guest& g);
u32 PhysicalAlloc(Guest& g, u32 size, u32 alignment, u32 protection);
void PhysicalFree(Guest& g, u32 address);
u32 AlignedAlloc16(Guest& g, u32 size);
void GetTimeSeconds(Guest& g, u32 destination);
u32 CreateSystemListener(Guest& g);
u32 CloseSystemListener(Guest& g);
u32 ConsoleLanguageIndex(Guest& g);
u32 LanguageOptionName(Guest& g, u32 index);
u32 LanguagePathText(Guest& g, u32 index);
u32 LanguageAltName(Guest& g, u32 index);
u32 InitLaunchText(Guest& g, u32 text);
u32 FindLaunchOption(Guest& g, u32 name, u32 out);
u32 GetFileBaseName(Guest& g, u32 path, u32 destination);
s32 StrCompareSign(Guest& g, u32 a, u32 b);
u32 GetBuildTimeNumber(Guest& g);
u32 GetBuildTextA(Guest& g);
u32 GetBuildTextB(Guest& g);
void SetShutdownRequestFlag(Guest& g);
u32 QueryGlobalModeFlag(Guest& g);

// The static initialiser of the build-time number (it has no guest address
// of its own here).
void InitBuildTimeNumber(Guest& g);

inline constexpr u32 kSystemListenerAreas = 0xEF;
inline constexpr u32 kLaunchOptionRoom = 256;

// ---------------------------------------------------------------------------
// Random numbers

// The generator function of counter n and seed s.
u32 RandomHash(u32 n, u32 s);

u32 RandomInt(Guest& g);
u32 RandomIntUnseeded(Guest& g);
u32 RandomIntFrom(Guest& g, u32 counter, u32 seed);
void SeedRandom(Guest& g, u32 seed, u32 counter);
void GetRandomState(Guest& g, u32 seed_out, u32 counter_out);
float RandomFloat(Guest& g);
float RandomFloatUnseeded(Guest& g);
void MakeRandomIdPair(Guest& g, u32 destination);
float FloatRatioKernel(Guest& g, float x, float a, float b);

}  // namespace corvale::guest::core
