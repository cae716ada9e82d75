#pragma once

// The platform functions that the title image imports from the kernel, as the
// runtime exports them: one function of the translated-function form each,
// exported under "__imp__" and the platform function's name. The title's
// import thunk for a function runs its export with the caller's context and
// guest memory unchanged, so arguments arrive in r3.. and the result leaves
// in r3.
//
// The runtime offers the exports that the title's runs reach: the
// notification poll, the critical sections and the graphics ring set-up.
// Every other export is a least form of the runtime: it logs once that it
// was called, does nothing and answers "not done" in r3 (a failure status
// for a status result, a failure code for an error-code result, all ones for
// an index, 0 for anything else), never a success.

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/ppc/context.h"

// The title image's kernel imports in the order of its import thunks (the
// thunk of the n-th, counted from 0, lies at 0x823B399C + 16 n), each with its
// answer when it is not offered: S a failure status (0xC0000002, not
// implemented), W a failure code (120, not implemented), N all ones, Z 0.
// X(name, answer, offered)
#define QEL_KERNEL_IMPORTS(X)                                                                                          \
  X(XNotifyGetNext, Z, true) X(XGetVideoMode, Z, false) X(XGetGameRegion, Z, false)                                   \
  X(XamNotifyCreateListener, Z, false) X(XamInputGetCapabilities, W, false) X(XamInputGetState, W, false)            \
  X(XamInputSetState, W, false) X(XamContentCreateEx, W, false) X(XamContentDelete, W, false)                         \
  X(XamContentClose, W, false) X(XamContentGetCreator, W, false) X(XamContentGetDeviceState, W, false)                \
  X(XamContentGetDeviceData, W, false) X(XMsgStartIORequest, W, false) X(XamShowSigninUI, W, false)                   \
  X(XamShowFriendsUI, W, false) X(XamShowMarketplaceUI, W, false) X(XamShowDeviceSelectorUI, W, false)                \
  X(XamShowMessageBoxUI, W, false) X(XamShowDirtyDiscErrorUI, Z, false) X(XamUserGetName, W, false)                   \
  X(XamUserGetSigninState, Z, false) X(XamUserCheckPrivilege, W, false) X(XamGetSystemVersion, Z, false)              \
  X(XamWriteGamerTile, W, false) X(XamUserCreateAchievementEnumerator, W, false) X(XamUserGetXUID, W, false)          \
  X(XMsgCancelIORequest, W, false) X(XamUserGetSigninInfo, W, false) X(XamEnumerate, W, false)                        \
  X(XamLoaderLaunchTitle, Z, false) X(XamShowMessageBoxUIEx, W, false) X(XGetLanguage, Z, false)                      \
  X(XGetAVPack, Z, false) X(XamLoaderTerminateTitle, Z, false) X(XamGetExecutionId, S, false)                         \
  X(RtlInitializeCriticalSection, Z, true) X(RtlEnterCriticalSection, Z, true) X(RtlLeaveCriticalSection, Z, true)    \
  X(ObDereferenceObject, Z, false) X(KeSetBasePriorityThread, Z, false) X(ObReferenceObjectByHandle, S, false)        \
  X(KeQueryBasePriorityThread, Z, false) X(NtSuspendThread, S, false) X(KeSetAffinityThread, Z, false)                \
  X(NtWaitForSingleObjectEx, S, false) X(NtSetEvent, S, false) X(KeQueryPerformanceFrequency, Z, false)               \
  X(MmAllocatePhysicalMemoryEx, Z, false) X(MmFreePhysicalMemory, Z, false) X(MmQueryAddressProtect, Z, false)        \
  X(NtQueryFullAttributesFile, S, false) X(RtlInitAnsiString, Z, false) X(ExGetXConfigSetting, S, false)              \
  X(NtCreateSemaphore, S, false) X(NtReleaseSemaphore, S, false) X(NtWaitForMultipleObjectsEx, S, false)              \
  X(NtClearEvent, S, false) X(ExTerminateThread, Z, false) X(NtResumeThread, S, false) X(NtCreateEvent, S, false)     \
  X(NtOpenFile, S, false) X(NtCreateFile, S, false) X(NtWriteFile, S, false) X(NtClose, S, false)                     \
  X(NtSetInformationFile, S, false) X(XexCheckExecutablePrivilege, Z, false) X(DbgPrint, Z, false)                    \
  X(__C_specific_handler, Z, false) X(KeDelayExecutionThread, S, false) X(RtlNtStatusToDosError, W, false)            \
  X(NtQueryInformationFile, S, false) X(NtQueryVolumeInformationFile, S, false) X(NtQueryDirectoryFile, S, false)     \
  X(NtReadFileScatter, S, false) X(NtReadFile, S, false) X(NtDuplicateObject, S, false)                               \
  X(RtlImageXexHeaderField, Z, false) X(HalReturnToFirmware, Z, false) X(NtAllocateVirtualMemory, S, false)           \
  X(RtlFillMemoryUlong, Z, false) X(KeBugCheckEx, Z, false) X(KeGetCurrentProcessType, Z, false)                      \
  X(NtFreeVirtualMemory, S, false) X(RtlCompareMemoryUlong, Z, false) X(NtQueryVirtualMemory, S, false)               \
  X(RtlRaiseException, Z, false) X(KfReleaseSpinLock, Z, false) X(KfAcquireSpinLock, Z, false)                        \
  X(VdPersistDisplay, Z, false) X(VdSwap, Z, false) X(VdGetSystemCommandBuffer, Z, false)                             \
  X(KeReleaseSpinLockFromRaisedIrql, Z, false) X(KeAcquireSpinLockAtRaisedIrql, Z, false)                             \
  X(KiApcNormalRoutineNop, Z, false) X(VdEnableRingBufferRPtrWriteBack, Z, true) X(VdInitializeRingBuffer, Z, true)   \
  X(MmGetPhysicalAddress, Z, false) X(VdSetSystemCommandBufferGpuIdentifierAddress, Z, false)                         \
  X(_vsnprintf, N, false) X(sprintf, N, false) X(ExRegisterTitleTerminateNotification, Z, false)                      \
  X(VdShutdownEngines, Z, false) X(VdQueryVideoMode, Z, false) X(VdGetCurrentDisplayInformation, Z, false)            \
  X(VdSetDisplayMode, S, false) X(VdSetGraphicsInterruptCallback, Z, true) X(VdInitializeEngines, Z, false)           \
  X(VdIsHSIOTrainingSucceeded, Z, false) X(VdGetCurrentDisplayGamma, Z, false) X(VdEnableDisableClockGating, Z, false) \
  X(KeBugCheck, Z, false) X(VdQueryVideoFlags, Z, false) X(VdCallGraphicsNotificationRoutines, Z, false)              \
  X(VdInitializeScalerCommandBuffer, Z, false) X(KeLeaveCriticalRegion, Z, false) X(VdRetrainEDRAM, Z, false)         \
  X(VdRetrainEDRAMWorker, Z, false) X(KeEnterCriticalRegion, Z, false) X(ObDeleteSymbolicLink, S, false)              \
  X(ObCreateSymbolicLink, S, false) X(KeLockL2, Z, false) X(KeUnlockL2, Z, false) X(KeSetEvent, Z, false)             \
  X(KeResetEvent, Z, false) X(KeWaitForSingleObject, S, false) X(XamUserReadProfileSettings, W, false)                \
  X(XMsgStartIORequestEx, W, false) X(XMsgInProcessCall, W, false) X(RtlTryEnterCriticalSection, Z, false)            \
  X(XAudioGetVoiceCategoryVolume, S, false) X(XMAReleaseContext, Z, false) X(MmMapIoSpace, Z, false)                  \
  X(XMACreateContext, S, false) X(KeWaitForMultipleObjects, S, false) X(XAudioSubmitRenderDriverFrame, S, false)      \
  X(XAudioUnregisterRenderDriverClient, S, false) X(XAudioRegisterRenderDriverClient, S, false)                       \
  X(XAudioGetSpeakerConfig, S, false) X(KeTlsAlloc, N, false) X(KeTlsGetValue, Z, false) X(KeTlsSetValue, Z, false)   \
  X(KeTlsFree, Z, false) X(RtlInitializeCriticalSectionAndSpinCount, S, false) X(NtYieldExecution, S, false)          \
  X(DbgBreakPoint, Z, false) X(KeQuerySystemTime, Z, false) X(RtlFreeAnsiString, Z, false)                            \
  X(RtlUnicodeStringToAnsiString, S, false) X(RtlInitUnicodeString, Z, false) X(RtlMultiByteToUnicodeN, S, false)     \
  X(NtFlushBuffersFile, S, false) X(NtCancelIoFile, S, false) X(ExCreateThread, S, false) X(RtlUnwind, Z, false)

namespace qel::kernel {

// The exports by the platform function's name.
namespace exports {
#define QEL_KERNEL_IMPORT_DECLARATION(name, answer, offered) void name(ppc::PPCContext& ctx, uint8_t* base);
QEL_KERNEL_IMPORTS(QEL_KERNEL_IMPORT_DECLARATION)
#undef QEL_KERNEL_IMPORT_DECLARATION
}  // namespace exports

struct KernelExport {
  std::string_view name;  // "__imp__" and the platform function's name
  ppc::PPCFunc* function;
  bool offered;  // false: a least form of the runtime
};

// The guest address of the title image's first import thunk; thunks follow 16
// bytes apart in the order of KernelExports().
inline constexpr uint32_t kFirstImportThunk = 0x823B399C;
inline constexpr uint32_t kImportThunkStride = 16;

// Every kernel export, in the order of the title image's import thunks.
std::span<const KernelExport> KernelExports();

// The export of that name ("__imp__NtCreateFile"), or null.
const KernelExport* FindKernelExport(std::string_view name);

}  // namespace qel::kernel
