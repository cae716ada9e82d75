// The picker's window titles, the same on every system.
#include "launcher/wizard/file_picker.h"

namespace corvale::launcher {

std::string PickerTitle(int32_t kind) {
  switch (kind) {
    case kPickGameFile:
      return "Choose your Corvale disc image";
    case kPickGameFolder:
      return "Choose the folder that contains default.xex";
    default:
      return "Choose where to install the game";
  }
}

}  // namespace corvale::launcher
