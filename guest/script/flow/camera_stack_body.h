#pragma once

#include "guest/kit/kit.h"

// The body of a camera stack (at +16 of each of the five stacks): its
// construction, its copy, and its bit-stream form with that of a camera
// entry. These routines have no guest address of their own; the camera
// stack's copy body and the world-state sync call them directly.
namespace corvale::guest::script::flow {

// Offsets within a camera stack body.
namespace camera_body {
inline constexpr u32 kSize = 18880;
inline constexpr u32 kEntryCount = 32;
inline constexpr u32 kEntries = 48;
inline constexpr u32 kEntrySize = 576;
inline constexpr u32 kEntrySlots = 6;
inline constexpr u32 kGroups[] = {3516, 3540, 3564, 3588, 3680, 3704, 3936, 3960, 3984};
inline constexpr u32 kBlocks[] = {3616, 3744, 3808, 3872, 4016};
inline constexpr u32 kGeneralGroups = 4084, kGeneralCount = 16, kGroupSize = 24;
inline constexpr u32 kGeneralValues = 4468;
inline constexpr u32 kReceivedMark = 4536;
inline constexpr u32 kFirstView = 4544, kSecondView = 5360;
inline constexpr u32 kClass237 = 6192;
}  // namespace camera_body

// (body): six initialised camera entries, every parameter group {A, A, A,
// B, B, C} and block, both camera views reset, the embedded Class237 built
// with no owner, then the body's reset.
void CameraStackBodyConstruct(Guest& g, u32 body);

// (body, stream): the body's world-state fields and its top camera entry. An
// entry count outside 1..6 is taken as the nearest of the two.
void CameraStackBodyWriteBits(Guest& g, u32 body, u32 stream);

// (body, stream): the mirror of the write; the entry lands in the first
// slot, and the derived general values, the received mark, the first view's
// transform and world matrix are rebuilt.
void CameraStackBodyReadBits(Guest& g, u32 body, u32 stream);

// (entry, stream): the fields of a camera entry that travel, its sync state
// record at +160 last.
void CameraEntryWriteBits(Guest& g, u32 entry, u32 stream);
void CameraEntryReadBits(Guest& g, u32 entry, u32 stream);

}  // namespace corvale::guest::script::flow
