#include "title/guest_image.h"

#include "guest/kit/binding.h"

namespace corvale {

std::span<const std::byte> FindGuestCodeSection() { return guest::GuestCodeSection(); }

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
