#pragma once

// The layouts of Class448 (a mode word, two reference slots, a typed
// reference record, a name and three owned elements) and Class529 (a
// reference slot, a first-operand kind, a mode, four words, three owned
// operands and a typed reference record). Their destruction and Class529's
// walk sit with the op-like classes; the rest of their methods here.
#include "guest/kit/members.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/reference_op_rows.h"

namespace corvale::guest::script::ops {

GUEST_MEMBER_TABLE(kClass448Table, {.size = 176, .vtable = oplike::title::kClass448Vtable, .members = {{
    rows::Word(12), rows::RefPairAt(16), rows::Slot(60), rows::RefPairAt(64), rows::OwnedRefAt(108),
    rows::NameAt(128), rows::Slot(168), rows::Slot(172),
}}});

GUEST_MEMBER_TABLE(kClass529Table, {.size = 112, .vtable = oplike::title::kClass529Vtable, .members = {{
    rows::RefPairAt(12), rows::Word(56), rows::Word(60), rows::Word(64), rows::Word(68), rows::Word(72),
    rows::Word(76), rows::Slot(80), rows::Slot(84), rows::Slot(88), rows::OwnedRefAt(92),
}}});

}  // namespace corvale::guest::script::ops
