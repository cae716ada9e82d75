#pragma once

// The overrides of the title's script constant op and camera float variable
// ops: aim-assist constants can be forced to 0 while the mouse aims, and the
// reads and writes of camera variables are counted (the gameplay camera's
// reads tell the raw mouse aim that the camera runs).

#include "guest/kit/kit.h"
#include "guest/script/nodes/routines.h"
#include "title/hooks/script_op_state.h"

namespace corvale::title::hooks {

inline constexpr guest::u32 kConstantOpAddress = 0x8224CC00;
inline constexpr guest::u32 kCameraVarReadAddress = 0x822597E0;
inline constexpr guest::u32 kCameraVarWriteAddress = 0x822599C8;
// The constant op's describe routine (its node's, Class212's): r3 the op, r4
// a text buffer; the constant's name is in the text.
inline constexpr guest::u32 kConstantDescribeAddress = AddressOf(guest::script::nodes::routine::Class212Describe);

// The op object bytes a classification is kept for.
inline constexpr guest::u32 kConstantOpCompareSize = 72;
// Camera variable ops: u32 view code at +16, u32 variable index at +68.
inline constexpr guest::u32 kCameraVarViewOffset = 16;
inline constexpr guest::u32 kCameraVarIndexOffset = 68;

// r3 = the op; the value in f1. With the aim-assist force or debug logging
// on, an op is classified once by its describe text (a constant whose name
// contains "AimAssistHeadingScale", "AimAssistPitchScale" or
// "AimAssistClamp") and recognised afterwards by its address and first 72
// bytes. A forced aim-assist constant answers 0.0 without running the
// title's op.
void ConstantOpHook(guest::PPCContext& ctx, guest::u8* base);
// r3 = the op; the value read comes back in f1, the value to write comes in f1.
void CameraVarReadHook(guest::PPCContext& ctx, guest::u8* base);
void CameraVarWriteHook(guest::PPCContext& ctx, guest::u8* base);

// Empties the classification cache and the counters.
void ResetScriptOpHooksForTesting();

}  // namespace corvale::title::hooks
