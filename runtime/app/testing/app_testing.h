#pragma once

#include "runtime/ppc/image.h"

namespace qel::app::testing {

// A guest image with no functions: enough to launch a title over.
inline const ppc::PPCImage& EmptyTestImage() {
  static const ppc::PPCFuncMapping functions[] = {{0, 0, nullptr}};
  static const ppc::PPCArgumentMask masks[] = {{0, 0}};
  static const ppc::PPCImage image = {
      .code_base = 0x82090000,
      .code_size = 0x1000,
      .image_base = 0x82000000,
      .image_size = 0x90000,
      .lookup_table = 0x82690000,
      .reserved_14 = 0,
      .functions = functions,
      .reserved_20 = 0,
      .reserved_28 = 0,
      .reserved_30 = 0,
      .find_code_section = nullptr,
      .argument_masks = masks,
      .reserved_48 = 0,
  };
  return image;
}

// Makes the UI system of applications started from now on run without a
// window, whatever display the machine has.
void UseNoVideo();

}  // namespace qel::app::testing
