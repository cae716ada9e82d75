/*
 * Gives host code typed access to routines that sit at fixed guest addresses. Apart from one raw
 * entry, each line ties a name to an address and to the C++ signature that calls go through, so
 * the count, order and width of the arguments must fit the code at that address. Guest pointers
 * and handles travel as plain u32 values. Host bodies, such as those in system_library.cpp, are
 * bound to the same addresses through GUEST_FUNCTION, so an address changed here must change there
 * too. Entries run in ascending address order.
 */
#pragma once

// The routines of the console's platform libraries, one declaration each: address, host
// name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::console::routine::Name, ...).

#include "guest/kit/routine.h"

namespace corvale::guest::console::routine {

// The argument is in milliseconds; the host body turns 0 into a yield of the thread.
GUEST_ROUTINE(Sleep, 0x82267FB0, void(u32));
GUEST_ROUTINE(SetThreadPriority, 0x82267FB8, u32(u32, s32));
GUEST_ROUTINE(GetThreadPriority, 0x82268038, s32(u32));
GUEST_ROUTINE(SetThreadProcessor, 0x82268110, u32(u32, u32));
GUEST_ROUTINE(GetCurrentThreadId, 0x82268258, u32());
GUEST_ROUTINE(GetLastError, 0x82268268, u32());
GUEST_ROUTINE(ReadFile, 0x82268270, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(SetEvent, 0x822683F0, u32(u32));
GUEST_ROUTINE(GetOverlappedResult, 0x82268430, u32(u32, u32, u32, u32));
GUEST_ROUTINE(WaitForSingleObject, 0x822684D8, u32(u32, u32));
// The count is 64 bits wide and is not returned: the argument is the guest address that receives
// it.
GUEST_ROUTINE(QueryPerformanceCounter, 0x822684E0, void(u32));
// The host body uses only the first argument, the size, and the third, the alignment. The other
// two still have to be passed to keep the alignment in its place.
GUEST_ROUTINE(PhysicalAlloc, 0x82268538, u32(u32, u32, u32, u32));
GUEST_ROUTINE(PhysicalFree, 0x822685C0, void(u32));
GUEST_ROUTINE(GetFileAttributes, 0x822685D8, u32(u32));
GUEST_ROUTINE(GetConsoleLanguage, 0x82268640, u32());
// The area mask is one 64-bit argument, not two u32 halves.
GUEST_ROUTINE(CreateNotificationListener, 0x822686D0, u32(u64));
GUEST_ROUTINE(CloseHandle, 0x822686D8, u32(u32));
GUEST_ROUTINE(WaitForMultipleObjects, 0x822688A0, u32(u32, u32, u32, u32));
GUEST_ROUTINE(ResetEvent, 0x822688A8, u32(u32));
GUEST_ROUTINE(ResumeThread, 0x82268908, u32(u32));
GUEST_ROUTINE(CreateEvent, 0x82268948, u32(u32, u32, u32, u32));
// The result is the low half of the size; the high half goes to the address in the second
// argument, unless that is 0.
GUEST_ROUTINE(GetFileSize, 0x822689E8, u32(u32, u32));
// The host body reads the path (first), the access (second) and the disposition (fifth), and
// ignores the rest.
GUEST_ROUTINE(CreateFile, 0x82268A50, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(XInputGetState, 0x82268C50, u32(u32, u32));
GUEST_ROUTINE(ShowDirtyDiscError, 0x82268F80, void(u32));
GUEST_ROUTINE(LaunchNewImage, 0x82269860, void(u32));
// The name carries the routine's own address, so the two must be changed together.
GUEST_ROUTINE(StateAt8226DD60, 0x8226DD60, void(u32, u32));
GUEST_ROUTINE(GfxPostResolve, 0x8226DDF8, void(u32));
GUEST_ROUTINE(GfxCreateDevice, 0x8226DFB0, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(StateAt8226E410, 0x8226E410, void(u32, u32));
GUEST_ROUTINE(SetDepthWriteEnable, 0x8226EAE0, void(u32, u32));
GUEST_ROUTINE(SetDepthFunction, 0x8226EB10, void(u32, u32));
GUEST_ROUTINE(StateAt8226EB88, 0x8226EB88, void(u32, u32));
GUEST_ROUTINE(StateAt8226F5A8, 0x8226F5A8, void(u32, u32));
GUEST_ROUTINE(StateAt8226FB38, 0x8226FB38, void(u32, u32));
GUEST_ROUTINE(StateAt8226FB68, 0x8226FB68, void(u32, u32));
GUEST_ROUTINE(StateAt822708E0, 0x822708E0, void(u32, u32));
GUEST_ROUTINE(GfxSetSurfaces, 0x82271668, void(u32, u32, u32));
GUEST_ROUTINE(StateAt82274088, 0x82274088, void(u32, u32));
GUEST_ROUTINE(GfxStateAt822745A0, 0x822745A0, void(u32, u32, u32, u32));
GUEST_ROUTINE(GfxPresent, 0x822765B8, void(u32));
GUEST_ROUTINE(GfxSwap, 0x822765C0, void(u32, u32, u32));
GUEST_ROUTINE(GfxSetCallback, 0x82276CD0, void(u32, u32));
GUEST_ROUTINE(GfxDrawIndexed, 0x82277B80, void(u32, u32, u32, u32, u32));
GUEST_ROUTINE(GfxResolve, 0x82278738, void(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(DeviceCallAt8227AE08, 0x8227AE08, void(u32));
GUEST_ROUTINE(GfxSurfaceHeader, 0x8228BD30, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(GfxTextureHeader, 0x8228BFC0, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(GfxTextureHeaderB, 0x8228C030, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(GfxSurfaceDone, 0x8228C0A0, void(u32));
GUEST_ROUTINE(GfxBindTextureMemory, 0x8228C168, void(u32, u32));
GUEST_ROUTINE(XamUserReadProfileSettings, 0x822DCB48, u32(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(FindSubstring, 0x822DCF00, u32(u32, u32));
GUEST_ROUTINE(FormatWideBounded, 0x822DD0D8, s32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(AlignedFree, 0x822DD270, void(u32));
GUEST_ROUTINE(AlignedAlloc, 0x822DD288, u32(u32, u32));
GUEST_ROUTINE(CopyMemory, 0x822DD370, u32(u32, u32, u32));
GUEST_ROUTINE(FormatBounded, 0x822DD990, s32(u32, u32, u32, u32));
GUEST_ROUTINE(FillMemory, 0x822DD9A0, u32(u32, s32, u32));
GUEST_ROUTINE(TextToDouble, 0x822DDB38, double(u32));
GUEST_ROUTINE(Format, 0x822DDBF8, s32(u32, u32, u32));
GUEST_ROUTINE(Time, 0x822DDC38, u64(u32));
GUEST_ROUTINE(AtExit, 0x822DDE20, s32(u32));
GUEST_ROUTINE(BeginThread, 0x822DDF60, u32(u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(ArcSine, 0x822DE170, double(double));
GUEST_ROUTINE(ArcCosine, 0x822DE238, double(double));
GUEST_ROUTINE(ArcTangent, 0x822DE240, double(double));
GUEST_ROUTINE(ArcTangent2, 0x822DE328, double(double, double));
GUEST_ROUTINE(Ceiling, 0x822DE458, double(double));
GUEST_ROUTINE(Sine, 0x822DE498, double(double));
GUEST_ROUTINE(Cosine, 0x822DE578, double(double));
GUEST_ROUTINE(Remainder, 0x822DE698, double(double, double));
GUEST_ROUTINE(Tangent, 0x822DF0C0, double(double));
// Raw, with no signature, because the arguments after the text and the format depend on the
// format. The host body receives the register context and the memory base and collects the
// arguments itself.
GUEST_RAW_ROUTINE(ScanTextEntry, 0x822DFA18);
GUEST_ROUTINE(MakeDirectory, 0x822E0708, s32(u32));
GUEST_ROUTINE(MediaPlayerRenderFrame, 0x822EBB40, u32(u32, u32, u32));

}  // namespace corvale::guest::console::routine
