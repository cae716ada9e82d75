#pragma once

// What the type getters of this folder register that nothing gives the
// address of: creators, name and second texts and extra words. Each is a
// counted least form that stands at 0, declared with its class's id and the
// word it stands for, and its getter's row names it
// (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::elements::title {

GUEST_REGISTRATION_LEAST_FORM(kClass245Creator, kNoCreator, 245, kCreator,
                              "registered as Class245's creator by its host getter (guest/script/elements); the creator is built whole as Class245Create (guest/script/elements), but no piece gives its address: searched by Class245::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");

}  // namespace corvale::guest::script::elements::title
