#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::elements::title {

GUEST_REGISTRATION_LEAST_FORM(kClass245Creator, kNoCreator, 245, kCreator,
                              "registered as Class245's creator by its host getter (guest/script/elements); the creator is built whole as Class245Create (guest/script/elements), but no piece gives its address: searched by Class245::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");

}  // namespace corvale::guest::script::elements::title
