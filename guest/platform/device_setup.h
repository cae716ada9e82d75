#pragma once

#include "guest/kit/kit.h"

// The graphics device's start-up render state, the completion event that the
// graphics library's callback signals after a present, the present that waits
// for it, and the device's thread ownership.
namespace corvale::guest::platform {

void SetDefaultRenderState(Guest& g);
void CreateGpuCallbackEvent(Guest& g);
void OnGpuCallback(Guest& g, u32 argument);
void PresentCurrentFrontBuffer(Guest& g);
void SetDeviceThreadOwnership(Guest& g, u8 own);  // SwitchDeviceState

// Fetch-constant fields of a texture slot in the device record (bit 0 = least
// significant), and the slot's bit of the fetch-constant dirty mask.
struct FetchField {
  u32 word;
  u32 shift;
  u32 width;
};
namespace fetch {
inline constexpr FetchField kClampX{0, 10, 3};
inline constexpr FetchField kClampY{0, 13, 3};
inline constexpr FetchField kClampZ{0, 16, 3};
inline constexpr FetchField kMipFilter{3, 23, 2};
inline constexpr FetchField kBorderColour{5, 0, 2};
inline constexpr FetchField kTrilinearClamp{5, 3, 2};
}  // namespace fetch
u64 SlotDirtyBit(u32 slot);
// Writes the field of the slot's constant, then sets the slot's dirty bit.
void WriteFetchField(Guest& g, u32 device, u32 slot, FetchField field, u32 value);
u32 ReadFetchField(Guest& g, u32 device, u32 slot, FetchField field);

}  // namespace corvale::guest::platform
