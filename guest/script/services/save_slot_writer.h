#pragma once

// The writer that puts the collected save data into a numbered save slot.
//
// The writer is not known by its title address, nor are the image data it
// reads (the slot-name format, the stop word) or the save-data routine it
// calls: the caller hands them in.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

struct SaveSlotWriterImage {
  u32 name_pattern = 0;  // narrow format text with one integer, the slot number
  u32 stop_word = 0;     // address of the word that ends the writes once non-zero
  u32 data_size = 0;     // the save-data routine: (writer) -> bytes of the save data
};

// (writer, context, overwrite): tries the slots from the highest number down;
// without overwrite a slot whose content exists is skipped.
void SaveSlotWriterWrite(Guest& g, u32 writer, u32 context, u8 overwrite, const SaveSlotWriterImage& image);

// The save manager's slot count and the request slot the writer fills (see
// save_slot_writer.cpp).
u32 SaveWriterSlotCount(Guest& g, u32 manager);
u32 SaveWriteRequestSlot(u32 manager);

}  // namespace corvale::guest::script
