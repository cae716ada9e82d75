// peer's, dropped at merge: stand-ins of the save-record writer and reader
// until their bodies land; they do nothing.
#include "guest/script/save/completion.h"

namespace corvale::guest::script::save {

void WriteSaveRecord(Guest&, u32, u8, u8, u8) {}
void ReadSaveRecord(Guest&, u32) {}

}  // namespace corvale::guest::script::save
