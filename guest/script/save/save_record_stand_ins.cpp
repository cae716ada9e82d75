// peer's, dropped at merge: the save-record writer and reader until they
// land; tests set what they do.
#include "guest/script/save/completion.h"

namespace corvale::guest::script::save {

namespace stand_in {
std::function<void(Guest&, u32, u8, u8, u8)> write_save_record;
std::function<void(Guest&, u32)> read_save_record;
}  // namespace stand_in

void WriteSaveRecord(Guest& g, u32 element, u8 precheck, u8 open_mode, u8 refresh) {
  if (stand_in::write_save_record) stand_in::write_save_record(g, element, precheck, open_mode, refresh);
}
void ReadSaveRecord(Guest& g, u32 element) {
  if (stand_in::read_save_record) stand_in::read_save_record(g, element);
}

}  // namespace corvale::guest::script::save
