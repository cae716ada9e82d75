#include "title/guest_image.h"

#include "guest/kit/binding.h"
#include "runtime/base/platform.h"

namespace corvale {

// The section as the program's image lays it out, found from the image
// header of the module that holds this function.
std::span<const std::byte> FindGuestCodeSection() {
  return qel::platform::FindImageSection(qel::platform::ImageBaseOf(reinterpret_cast<const void*>(&FindGuestCodeSection)),
                                         "qelguest");
}

constinit const qel::ppc::PPCImage PpcImageDescriptor = {
    .code_base = guest::kCodeBase,
    .code_size = guest::kCodeSize,
    .image_base = guest::kImageBase,
    .image_size = guest::kImageSize,
    .lookup_table = guest::kLookupTable,
    .reserved_14 = 0,
    .functions = GuestFunctionTable,
    .reserved_20 = 0,
    .reserved_28 = 0,
    .reserved_30 = 0,
    .find_code_section = &FindGuestCodeSection,
    .argument_masks = GuestArgumentRegisterTable,
    .reserved_48 = 0,
};

}  // namespace corvale
