#pragma once

// The stand-ins of the title image's platform libraries (its system library
// and C runtime) and of the kernel imports that the title's code calls, as
// typed guest bodies. Each is bound at the guest address the title calls it
// at (see the .cpp files); host overrides that take one of those addresses
// call the body by its name here.

#include <functional>

#include "guest/kit/kit.h"

namespace corvale::guest::console {

using corvale::guest::Guest;
using corvale::guest::s32;
using corvale::guest::u16;
using corvale::guest::u32;
using corvale::guest::u64;

// System library.
void Sleep(Guest& g, u32 milliseconds);
u32 SetThreadPriority(Guest& g, u32 thread, s32 priority);
s32 GetThreadPriority(Guest& g, u32 thread);
u32 SetThreadProcessor(Guest& g, u32 thread, u32 processor);
u32 GetCurrentThreadId(Guest& g);
u32 GetLastError(Guest& g);
u32 ReadFile(Guest& g, u32 file, u32 buffer, u32 count, u32 count_out, u32 overlapped);
u32 SetEvent(Guest& g, u32 event);
u32 ResetEvent(Guest& g, u32 event);
u32 GetOverlappedResult(Guest& g, u32 file, u32 overlapped, u32 count_out, u32 wait);
u32 WaitForSingleObject(Guest& g, u32 handle, u32 milliseconds);
u32 WaitForMultipleObjects(Guest& g, u32 count, u32 handles, u32 wait_all, u32 milliseconds);
u32 PhysicalAlloc(Guest& g, u32 size, u32 highest_address, u32 alignment, u32 protection);
void PhysicalFree(Guest& g, u32 address);
u32 GetFileAttributes(Guest& g, u32 path);
u32 GetConsoleLanguage(Guest& g);
u32 CreateNotificationListener(Guest& g, u64 area_mask);
u32 CloseHandle(Guest& g, u32 handle);
u32 ResumeThread(Guest& g, u32 thread);
u32 CreateEvent(Guest& g, u32 attributes, u32 manual_reset, u32 initial_state, u32 name);
u32 GetFileSize(Guest& g, u32 file, u32 high_out);
u32 CreateFile(Guest& g, u32 path, u32 access, u32 share, u32 security, u32 disposition, u32 flags, u32 templ);
// Writes the 64-bit performance counter (the runtime clock's time-base ticks)
// at `out`.
void QueryPerformanceCounter(Guest& g, u32 out);
// Where the counter comes from: a test's scripted source, or null for the
// runtime clock. Answers the source it replaces.
using CounterSource = u64 (*)();
CounterSource SetPerformanceCounterSource(CounterSource source);
// The counter's value now (the source's, else the runtime clock's).
u64 PerformanceCount();
inline constexpr u64 kPerformanceFrequency = 50'000'000;

// The title's end: both record it with the kernel (the launch text kept, none
// for the exit) and end the calling guest thread by throwing
// qel::kernel::GuestThreadExit; neither returns, neither ends the process.
// The runtime library's exit has no known address of its own: callers reach
// it by name.
[[noreturn]] void ExitTitle(Guest& g, u32 code);
[[noreturn]] void LaunchNewImage(Guest& g, u32 launch_data);
// The dirty-disc error screen for a user: logged; the caller goes on.
void ShowDirtyDiscError(Guest& g, u32 user);

// C runtime.
u32 FindSubstring(Guest& g, u32 text, u32 wanted);
s32 FormatWideBounded(Guest& g, u32 buffer, u32 room, u32 format, u32 locale, u32 args);
u32 AlignedAlloc(Guest& g, u32 size, u32 alignment);
void AlignedFree(Guest& g, u32 block);
u32 CopyMemory(Guest& g, u32 destination, u32 source, u32 count);
u32 FillMemory(Guest& g, u32 destination, s32 byte, u32 count);
s32 FormatBounded(Guest& g, u32 buffer, u32 room, u32 format, u32 args);
s32 Format(Guest& g, u32 buffer, u32 format, u32 args);
double TextToDouble(Guest& g, u32 text);
// The base-10 string-to-integer conversion (no end pointer): leading white
// space and a sign, then digits; none gives 0, a value beyond the 32-bit
// long saturates. Its guest address is not known: callers name it.
s32 CrtStrToLong(Guest& g, u32 text);
u64 Time(Guest& g, u32 out);
// The exit-time table: AtExit appends the guest routine at `routine`,
// AtExitHost a host routine, both to the one table, and both answer 0 (the
// table grows as needed). RunExitTable runs it at the title's end: each
// routine once, the last registered first (see Kernel::RunExitRoutines).
s32 AtExit(Guest& g, u32 routine);
using HostExitRoutine = std::function<void(Guest&)>;
s32 AtExitHost(Guest& g, HostExitRoutine routine);
void RunExitTable(Guest& g);
u32 BeginThread(Guest& g, u32 security, u32 stack_size, u32 routine, u32 parameter, u32 flags, u32 id_out);
s32 MakeDirectory(Guest& g, u32 path);
double Sine(Guest& g, double x);
double Cosine(Guest& g, double x);
double ArcSine(Guest& g, double x);
double ArcCosine(Guest& g, double x);
double ArcTangent2(Guest& g, double y, double x);
double ArcTangent(Guest& g, double x);
double Ceiling(Guest& g, double x);
// The format-driven scanner: reads `text` by `format` and stores each
// converted value through the next address of the argument list `args`.
// It converts d i u o x X s c n and %% (widths, '*', and the sizes hh h l ll
// j q L z t I32 I64) and stops at anything else, leaving the rest unset.
// The result is the count of values stored, or -1 when the text ended
// before the first one.
s32 ScanText(Guest& g, u32 text, u32 format, u32 args);

}  // namespace corvale::guest::console
