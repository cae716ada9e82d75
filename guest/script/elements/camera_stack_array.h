#pragma once

// The five camera stacks (18,912 bytes apart from the address held at
// kCameraStacks), each with its camera record, view record, vector block and
// element manager, and the global element manager beside them.
#include <cstddef>
#include <string>
#include <vector>

#include "guest/kit/guest.h"
#include "guest/kit/types.h"
#include "guest/script/services/camera.h"

namespace corvale::guest::script::elements {

inline constexpr u32 kCameraStackCount = 5;
inline constexpr u32 kCameraStackSize = sizeof(CameraStackSlot);
inline constexpr u32 kCameraStackRecord = offsetof(CameraStackSlot, camera);
inline constexpr u32 kCameraStackViewRecord = offsetof(CameraStackSlot, camera.controller.projection);
inline constexpr u32 kCameraStackBlock = 5376;
inline constexpr u32 kCameraStackManager = offsetof(CameraStackSlot, camera.view);
// The layout's `in_use` byte is the stack's active byte (it takes part in the
// per-frame update) and its `active` byte the reset mark.
inline constexpr u32 kCameraStackActive = offsetof(CameraStackSlot, in_use);
inline constexpr u32 kCameraStackReset = offsetof(CameraStackSlot, active);
static_assert(kCameraStackViewRecord == 4560 && kCameraStackManager == 6208);

// A camera entry's handle of the object it follows.
inline constexpr u32 kCameraEntryHandle = 160;

// The view record's word, its zero and the copy of the shared object list,
// which has room up to the vector block.
inline constexpr u32 kViewListWord = 608;
inline constexpr u32 kViewListZero = 612;
inline constexpr u32 kViewListEntries = 616;
inline constexpr u32 kViewListRoom = (kCameraStackBlock - kCameraStackViewRecord - kViewListEntries) / 4;
static_assert(kViewListRoom == 50);
// The scene services' counted list of objects that every view shares.
inline constexpr u32 kSharedList = 108;

// Both channels of the global element manager back to their start values.
void ResetGlobalElementManager(Guest& g);
// (camera record, object) -> 1 when the record's top entry has kind 4 or more
// and its handle resolves to the object.
u32 CameraRecordTopEntryTargets(Guest& g, u32 record, u32 object);

}  // namespace corvale::guest::script::elements
