#pragma once

// The writer that puts the collected save data into a numbered save slot,
// bound as the game save's write.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// The image data the writer reads: the slot-name format and the stop word.
// The program's have no known address (kNoText and 0, least forms); tests
// hand in their own.
struct SaveSlotWriterImage {
  u32 name_pattern = 0;  // narrow format text with one integer, the slot number; kNoText: none
  u32 stop_word = 0;     // address of the word that ends the writes once non-zero; 0: none
};

// (writer, context, overwrite): tries the slots from the highest number down;
// without overwrite a slot whose content exists is skipped. The data's size
// is the byte count of the writer's first data buffer (GetSnapshotCapacity).
// Without a slot-name format nothing is written; without a stop word the
// writes end after the first.
void SaveSlotWriterWrite(Guest& g, u32 writer, u32 context, u8 overwrite, const SaveSlotWriterImage& image);

// The writer over the program's image data (world player-slot block,
// settings record, overwrite byte).
void WriteGameSave(Guest& g, u32 writer, u32 context, u8 overwrite);

// The save manager's slot count and the request slot the writer fills (see
// save_slot_writer.cpp).
u32 SaveWriterSlotCount(Guest& g, u32 manager);
u32 SaveWriteRequestSlot(u32 manager);

}  // namespace corvale::guest::script
