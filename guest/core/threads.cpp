// The platform wrappers: thread objects and worker threads, the main-thread
// test, physical memory and the clock, the console language and the
// per-language texts, the notification listener, the launch text and its
// options, the build-time number and the global request flags.
#include <cstddef>
#include <cstring>

#include "guest/platform/platform_calls.h"
#include "guest/core/ring.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/shared_words.h"

namespace corvale::guest::core {

namespace {

// Wraps the platform's thread, memory, clock and language routines for the title, and keeps its
// launch text and request flags in fixed guest words. A worker is built suspended, resumed once
// its events exist, then sleeps until Signal wakes it; WaitIdle blocks until the run is over, and
// Destroy stops and joins the thread before closing its handles. FindLaunchOption finds nothing
// until InitLaunchText has stored a text, and the build-time number must be initialised before it
// is read.
constexpr s32 kPriorityBelowNormal = -1;
constexpr u32 kHighestPhysicalAddress = 0xFFFFFFFF;

u8 FoldByte(u8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<u8>(c + ('a' - 'A')) : c; }

// Works in place, so callers pass a writable copy and not the original text.
void LowerCase(Guest& g, u32 text) {
  for (u8 c; (c = g.Read<u8>(text)) != 0; ++text) g.Write<u8>(text, FoldByte(c));
}

// A worker's flag word, shared with the threads that signal it and poll it.
u32 FlagsWord(Ptr<WorkerThread> object) {
  return object.address + offsetof(WorkerThread, base) + offsetof(ThreadObjectBase, flags);
}

}  // namespace

// ---------------------------------------------------------------------------
// Threads

void YieldAtLowPriority(Guest& g) {
  const s32 priority = g.Call(guest::console::routine::GetThreadPriority, platform::kCurrentThreadHandle);
  g.Call(guest::console::routine::SetThreadPriority, platform::kCurrentThreadHandle, kPriorityBelowNormal);
  // A sleep of 0 gives up the time slice only to threads that are ready at the same or a higher
  // priority. Lowering the priority first lets normal-priority threads run too; the old value is
  // put back afterwards.
  g.Call(guest::console::routine::Sleep, 0u);
  g.Call(guest::console::routine::SetThreadPriority, platform::kCurrentThreadHandle, priority);
}
GUEST_FUNCTION(0x82090000, YieldAtLowPriority);

void ThreadObjectBase::Construct(Guest& g, Ptr<ThreadObjectBase> object_ptr, u32 flags) {
  ThreadObjectBase& object = g[object_ptr];
  object.vtable = guest::core::title::kThreadObjectBaseVtable;
  object.flags = flags;
  RingAppend<&ThreadObjectBase::next, &ThreadObjectBase::previous>(g, guest::core::title::kThreadObjectRing, object_ptr.address);
}
GUEST_FUNCTION(0x82093300, ThreadObjectBase::Construct);

void ThreadObjectBase::Destroy(Guest& g, Ptr<ThreadObjectBase> object_ptr) {
  ThreadObjectBase& object = g[object_ptr];
  // Back to the base table, so that a virtual call from here on cannot reach a derived class that
  // is already torn down.
  object.vtable = guest::core::title::kThreadObjectBaseVtable;
  RingRemove<&ThreadObjectBase::next, &ThreadObjectBase::previous>(g, guest::core::title::kThreadObjectRing, object_ptr.address);
}
GUEST_FUNCTION(0x82093358, ThreadObjectBase::Destroy);

// Runs the base constructor first, then replaces its vtable. The thread is created suspended
// because ThreadMain reads the event handles from the object, and these are created only after the
// thread.
void WorkerThread::Construct(Guest& g, Ptr<WorkerThread> object, u32 processor, u32 priority_code,
                             u32 stack_size, u32, u32 flags) {
  g.Call(guest::core::routine::ThreadObjectBaseConstruct, object.address, flags);
  g[object].base.vtable = guest::core::title::kWorkerThreadVtable;
  g[object].thread_id = 0;
  const u32 thread = g.Call(guest::console::routine::BeginThread, 0u, stack_size, AddressOf(guest::core::routine::WorkerThreadThreadMain),
                                 object.address, platform::kCreateSuspended, 0u);
  g[object].thread = thread;
  g.Call(guest::console::routine::SetThreadProcessor, thread, processor);
  // Codes 0 and 1 give priority 0 and code 2 gives priority 1; with any other code the thread
  // keeps the priority it was created with.
  if (priority_code <= 1) {
    g.Call(guest::console::routine::SetThreadPriority, thread, 0);
  } else if (priority_code == 2) {
    g.Call(guest::console::routine::SetThreadPriority, thread, 1);
  }
  g[object].work_event = g.Call(guest::console::routine::CreateEvent, 0u, 0u, 0u, 0u);
  g[object].stop_event = g.Call(guest::console::routine::CreateEvent, 0u, 0u, 0u, 0u);
  // Starts signalled, so WaitIdle on a worker that has never been given work returns at once.
  g[object].idle_event = g.Call(guest::console::routine::CreateEvent, 0u, 1u, 1u, 0u);
  g.Call(guest::console::routine::ResumeThread, thread);
}
GUEST_FUNCTION(0x82096CE0, WorkerThread::Construct);

// Must not run on the worker's own thread, which would then wait for its own end. A work run in
// progress is finished first, since the stop event is looked at only between runs.
void WorkerThread::Destroy(Guest& g, Ptr<WorkerThread> object) {
  g[object].base.vtable = guest::core::title::kWorkerThreadVtable;
  g.Call(guest::console::routine::SetEvent, g[object].stop_event.value());
  // The thread still uses the events and the object until it exits, so nothing is closed or
  // unlinked before this wait returns.
  g.Call(guest::console::routine::WaitForSingleObject, g[object].thread.value(), platform::kInfinite);
  g.Call(guest::console::routine::CloseHandle, g[object].thread.value());
  g.Call(guest::console::routine::CloseHandle, g[object].work_event.value());
  g.Call(guest::console::routine::CloseHandle, g[object].stop_event.value());
  g.Call(guest::console::routine::CloseHandle, g[object].idle_event.value());
  g.Call(guest::core::routine::ThreadObjectBaseDestroy, object.address);
}
GUEST_FUNCTION(0x82093908, WorkerThread::Destroy);

u32 WorkerThread::ThreadMain(Guest& g, Ptr<WorkerThread> object) {
  g[object].thread_id = g.Call(guest::console::routine::GetCurrentThreadId);
  GuestFrame frame(g, 8);
  const u32 handles = frame.Locals();
  for (;;) {
    // The order of the handles sets the order of service: when both events are signalled, the wait
    // reports the lower index, so pending work still runs before the stop is taken.
    g.Write<u32>(handles, g[object].work_event.value());
    g.Write<u32>(handles + 4, g[object].stop_event.value());
    const u32 index = g.Call(guest::console::routine::WaitForMultipleObjects, 2u, handles, 0u, platform::kInfinite);
    if (index == 1) return 0;
    // Any other result means the wait itself failed; the thread ends with an error code and does
    // not spin.
    if (index != 0) return 0xFFFFFFFF;
    g.CallVirtual(object.address, kWorkerSlotWork);
    // Other threads poll the work bit: its clear publishes the work's results.
    ClearBitsRelease(g, FlagsWord(object), kWorkRequested);
    g.CallVirtual(object.address, kWorkerSlotAfterWork);
    // Set last, so WaitIdle returns only after the after-work routine, while a thread that polls
    // the work bit may go on before that routine has run.
    g.Call(guest::console::routine::SetEvent, g[object].idle_event.value());
  }
}
GUEST_FUNCTION(0x82093980, WorkerThread::ThreadMain);

// Signals do not queue: the work event is auto-reset, so two signals that come before the worker
// wakes give one run.
void WorkerThread::Signal(Guest& g, Ptr<WorkerThread> object) {
  SetBitsRelease(g, FlagsWord(object), kWorkRequested);
  // The idle event must be reset before the worker is woken. In the other order a quick worker
  // could finish and set it first, and the late reset would leave WaitIdle blocked with no work
  // left.
  g.Call(guest::console::routine::ResetEvent, g[object].idle_event.value());
  g.Call(guest::console::routine::SetEvent, g[object].work_event.value());
}
GUEST_FUNCTION(0x82093A38, WorkerThread::Signal);

// The event is manual-reset, so one finished run releases every waiter and later calls pass until
// the next Signal. The work routine must not call this on its own worker, as the event is set only
// after it returns.
void WorkerThread::WaitIdle(Guest& g, Ptr<WorkerThread> object) {
  g.Call(guest::console::routine::WaitForSingleObject, g[object].idle_event.value(), platform::kInfinite);
}
GUEST_FUNCTION(0x82093A80, WorkerThread::WaitIdle);

u32 WorkerThread::GetThreadId(Guest& g, Ptr<WorkerThread> object) { return g[object].thread_id; }
GUEST_FUNCTION(0x82093978, WorkerThread::GetThreadId);

// The first caller is recorded as the main thread, so the first call has to come from that thread.
// Bit 0 of the guard word marks the id as recorded.
bool IsMainThread(Guest& g) {
  const u32 guard = g.Read<u32>(guest::core::title::kMainThreadGuard);
  if (!(guard & 1)) {
    g.Write<u32>(guest::core::title::kMainThreadGuard, guard | 1);
    g.Write<u32>(guest::core::title::kMainThreadId, g.Call(guest::console::routine::GetCurrentThreadId));
  }
  return g.Call(guest::console::routine::GetCurrentThreadId) == g.Read<u32>(guest::core::title::kMainThreadId);
}
GUEST_FUNCTION(0x82093A90, IsMainThread);

// ---------------------------------------------------------------------------
// Memory, clock, language, listener

u32 PhysicalAlloc(Guest& g, u32 size, u32 alignment, u32 protection) {
  return g.Call(guest::console::routine::PhysicalAlloc, size, kHighestPhysicalAddress, alignment, protection);
}
GUEST_FUNCTION(0x820936B8, PhysicalAlloc);

void PhysicalFree(Guest& g, u32 address) { g.Call(guest::console::routine::PhysicalFree, address); }
GUEST_FUNCTION(0x820936C8, PhysicalFree);

u32 AlignedAlloc16(Guest& g, u32 size) { return g.Call(guest::console::routine::AlignedAlloc, size, 16u); }
GUEST_FUNCTION(0x82090190, AlignedAlloc16);

// Stores the low 32 bits of the platform's time value.
void GetTimeSeconds(Guest& g, u32 destination) {
  g.Write<u32>(destination, static_cast<u32>(g.Call(guest::console::routine::Time, 0u)));
}
GUEST_FUNCTION(0x820936D0, GetTimeSeconds);

// The handle is stored before it is tested, so the global word also receives a failed result.
// Returns 1 only for a handle that is neither 0 nor the invalid value.
u32 CreateSystemListener(Guest& g) {
  const u32 listener = g.Call(guest::console::routine::CreateNotificationListener, u64{kSystemListenerAreas});
  g.Write<u32>(guest::core::title::kSystemListener, listener);
  return listener != 0 && listener != platform::kInvalidHandle ? 1 : 0;
}
GUEST_FUNCTION(0x820938B0, CreateSystemListener);

u32 CloseSystemListener(Guest& g) {
  return g.Call(guest::console::routine::CloseHandle, g.Read<u32>(guest::core::title::kSystemListener));
}
GUEST_FUNCTION(0x820938F8, CloseSystemListener);

// Console languages count from 1, so language 2 reads entry 1 and gives title index 8. Several
// languages share an index, and values outside 1 to 12 give 0. The result stays within 0 to 11,
// the range the three text lookups below accept.
u32 ConsoleLanguageIndex(Guest& g) {
  static constexpr u32 kTitleIndex[12] = {0, 8, 3, 2, 1, 5, 10, 9, 0, 9, 0, 11};
  const u32 language = g.Call(guest::console::routine::GetConsoleLanguage);
  return language >= 1 && language <= 12 ? kTitleIndex[language - 1] : 0;
}
GUEST_FUNCTION(0x82093818, ConsoleLanguageIndex);

// The index is unsigned, so a negative value from a caller arrives as a large one and also gets
// the unknown text.
u32 LanguageOptionName(Guest&, u32 index) {
  return index > 11 ? guest::core::title::kLanguageUnknownText : title::kLanguageOptionNames[index];
}
GUEST_FUNCTION(0x82091400, LanguageOptionName);

u32 LanguagePathText(Guest&, u32 index) {
  return index > 11 ? guest::core::title::kLanguageUnknownText : title::kLanguagePathTexts[index];
}
GUEST_FUNCTION(0x820914D0, LanguagePathText);

u32 LanguageAltName(Guest&, u32 index) {
  return index > 11 ? guest::core::title::kLanguageUnknownText : title::kLanguageAltNames[index];
}
GUEST_FUNCTION(0x820915A0, LanguageAltName);

// ---------------------------------------------------------------------------
// Launch text

u32 InitLaunchText(Guest& g, u32 text) {
  GuestFrame frame(g, kFormatRoom);
  const u32 root = frame.Locals();
  g.CallAt(AddressOf(guest::core::routine::StrFormat), root, guest::core::title::kDataRootFormat);
  // Copies the full 256 bytes whatever the length of the text, so the destination must be that
  // large.
  std::memcpy(g.Host(guest::core::title::kDataRoot), g.Host(root), kFormatRoom);
  // Only the address is kept: the launch text must stay in place for as long as options are looked
  // up.
  g.Write<u32>(guest::core::title::kLaunchText, text);
  return 1;
}
GUEST_FUNCTION(0x82096B00, InitLaunchText);

// Finds '/name' followed by a space, '=' or the end, ignoring ASCII case, and puts its value in
// out unless out is null. With the launch text "game /Level=12 /x" and the name "level", out
// becomes "12" and the result is 1. "/level 12" gives the same value.
u32 FindLaunchOption(Guest& g, u32 name, u32 out) {
  const u32 launch = g.Read<u32>(guest::core::title::kLaunchText);
  if (launch == 0) return 0;
  GuestFrame frame(g, 2 * kLaunchOptionRoom + 16);
  const u32 text = frame.Locals();
  const u32 wanted = text + kLaunchOptionRoom;
  const u32 one = wanted + kLaunchOptionRoom;
  // Both texts are lower-cased in bounded local copies, which leaves the originals alone. The
  // value is read from the copy too, so it comes out in lower case.
  StrCopyBounded(g, text, launch, kLaunchOptionRoom);
  StrCopyBounded(g, wanted, name, kLaunchOptionRoom);
  LowerCase(g, text);
  LowerCase(g, wanted);
  if (out != 0) StrCopyBounded(g, out, guest::core::title::kEmptyText, kLaunchOptionRoom);
  const u32 wanted_length = StrLen(g, wanted);
  // An empty name is found at every place, also past the text's end: it
  // names no option.
  if (wanted_length == 0) return 0;

  u32 start = text;
  for (;;) {
    const u32 t = g.Call(guest::console::routine::FindSubstring, start, wanted);
    if (t == 0) return 0;
    const u8 after = g.Read<u8>(t + wanted_length);
    // On the first pass a hit at start has no character before it inside the copy, so it is ruled
    // out before the byte at t - 1 is read.
    if (t != start && g.Read<u8>(t - 1) == '/' && (after == 0 || after == ' ' || after == '=')) {
      // An option at the very end has no value. Going on would step over the terminator and read
      // beyond the text.
      if (after == 0) return 1;
      u32 p = t + wanted_length + 1;
      while (g.Read<u8>(p) == ' ') ++p;
      // A value runs to the next space unless it opens with a quote; then it runs to the closing
      // quote and may hold spaces. The quotes are not copied.
      u8 end = ' ';
      if (g.Read<u8>(p) == '"') {
        end = '"';
        ++p;
      }
      for (u8 c; (c = g.Read<u8>(p)) != 0 && c != end; ++p) {
        if (out == 0) continue;
        g.Write<u8>(one, c);
        g.Write<u8>(one + 1, 0);
        g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), out, one);
      }
      return 1;
    }
    // Moves on by one character, so a rejected hit such as "levels" does not hide a real "/level"
    // later in the text.
    start = t + 1;
  }
}
GUEST_FUNCTION(0x820975C8, FindLaunchOption);

// Strips the directory and the last extension: "a/b.c/intro.v2.bin" gives "intro.v2". A path that
// ends in a separator gives an empty name, and so does a name whose only dot comes first, such as
// ".cfg". The destination needs kLaunchOptionRoom bytes.
u32 GetFileBaseName(Guest& g, u32 path, u32 destination) {
  const u32 length = StrLen(g, path);
  if (length == 0) {
    g.Write<u8>(destination, 0);
    return destination;
  }
  u32 name = path;
  for (u32 i = length; i > 0; --i) {
    const u8 c = g.Read<u8>(path + i - 1);
    if (c == '\\' || c == '/' || c == ':') {
      name = path + i;
      break;
    }
  }
  u32 dot = 0;
  // The search stops at the start of the name, so a dot in a directory does not count as an
  // extension.
  for (u32 p = path + length; p > name; --p) {
    if (g.Read<u8>(p - 1) == '.') {
      dot = p - 1;
      break;
    }
  }
  StrCopyBounded(g, destination, name, kLaunchOptionRoom);
  // The cut is made in the copy, and only when the dot lies within the part that fits; a longer
  // name is already cut before its dot.
  if (dot != 0 && dot - name < kLaunchOptionRoom - 1) g.Write<u8>(destination + (dot - name), 0);
  return destination;
}
GUEST_FUNCTION(0x82093FB0, GetFileBaseName);

// Reduces the result to -1, 0 or 1 by testing only for a negative compare, once in each order.
s32 StrCompareSign(Guest& g, u32 a, u32 b) {
  if (g.Call(guest::core::routine::StrCompare, a, b, false) < 0) return -1;
  if (g.Call(guest::core::routine::StrCompare, b, a, false) < 0) return 1;
  return 0;
}
GUEST_FUNCTION(0x82093AF0, StrCompareSign);

// ---------------------------------------------------------------------------
// Build texts and global flags

void InitBuildTimeNumber(Guest& g) {
  const u32 text = g.Read<u32>(guest::core::title::kBuildTimeTextWord);
  u32 number = 0;
  // Reads six digits and steps over the characters at offsets 2 and 5: "12:34:56" gives 123456.
  // Setting the low bit then makes it 123457, so the stored number is always odd and never 0, even
  // for "00:00:00".
  for (const u32 offset : {0u, 1u, 3u, 4u, 6u, 7u}) number = number * 10 + (g.Read<u8>(text + offset) - '0');
  g.Write<u32>(guest::core::title::kBuildTimeNumber, number | 1);
}

u32 GetBuildTimeNumber(Guest& g) { return g.Read<u32>(guest::core::title::kBuildTimeNumber); }
GUEST_FUNCTION(0x82090E10, GetBuildTimeNumber);

u32 GetBuildTextA(Guest& g) { return g.Read<u32>(guest::core::title::kBuildTextAWord); }
GUEST_FUNCTION(0x82090E20, GetBuildTextA);

// Returns the address 13 bytes into the stored text, which must therefore be at least that long.
u32 GetBuildTextB(Guest& g) { return g.Read<u32>(guest::core::title::kBuildTextBWord) + 13; }
GUEST_FUNCTION(0x82090E30, GetBuildTextB);

void SetShutdownRequestFlag(Guest& g) { g.Write<u8>(guest::core::title::kShutdownRequest, 1); }
GUEST_FUNCTION(0x82093630, SetShutdownRequestFlag);

// Bit 2 is always set and bit 0 is set while no read failure is recorded, so the result is 5
// normally and 4 after a failure.
u32 QueryGlobalModeFlag(Guest& g) { return (g.Read<u8>(guest::core::title::kReadFailure) == 0 ? 1u : 0u) | 4u; }
GUEST_FUNCTION(0x82093800, QueryGlobalModeFlag);

namespace {

// The setters store the byte as given, without reducing it to 0 or 1, and the getters return it
// unchanged.
void SetSessionSwitchFlag(Guest& g, u8 value) { g.Write<u8>(guest::core::title::kSessionSwitchRequest, value); }
u8 GetSessionSwitchFlag(Guest& g) { return g.Read<u8>(guest::core::title::kSessionSwitchRequest); }
void SetLastSessionSwitchFlag(Guest& g, u8 value) { g.Write<u8>(guest::core::title::kLastSessionSwitched, value); }
u8 GetLastSessionSwitchFlag(Guest& g) { return g.Read<u8>(guest::core::title::kLastSessionSwitched); }
void SetScriptRequestFlag(Guest& g, u8 value) { g.Write<u8>(guest::core::title::kScriptRequest, value); }
u8 GetScriptRequestFlag(Guest& g) { return g.Read<u8>(guest::core::title::kScriptRequest); }

}  // namespace

GUEST_FUNCTION(0x82090E40, SetSessionSwitchFlag);
GUEST_FUNCTION(0x82090E60, GetSessionSwitchFlag);
GUEST_FUNCTION(0x82090E50, SetLastSessionSwitchFlag);
GUEST_FUNCTION(0x82090E70, GetLastSessionSwitchFlag);
GUEST_FUNCTION(0x82093FA0, SetScriptRequestFlag);
GUEST_FUNCTION(0x82090E80, GetScriptRequestFlag);

}  // namespace corvale::guest::core
