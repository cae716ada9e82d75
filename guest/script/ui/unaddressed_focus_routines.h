#pragma once

// Routines that the focus hosts, their nodes and the attachment holders call
// and that have no known guest address: host functions, registered nowhere.
// Three do what their callers give as their steps; the
// other is a marked least form (it logs once that it ran and does nothing),
// whose note says what is missing.
#include "guest/kit/guest.h"

namespace corvale::guest::script::ui {

// (host, a, b, key): the key delivered to the host's targets with a default
// float record.
void RaiseDefaultEvent(Guest& g, u32 host, u32 args, u32 b, u32 key);
// (node, on): bit 0x40 of +24 follows `on` when `on` is 0 or bit 0x20 is
// set.
void RecordActiveState(Guest& g, u32 node, u32 on);
// (object, template, context): the object bound to a template: its +92 the
// template's handle, a unique name from the template's, its +64 the
// template's +92, bit 0x10 of +56, then its attach (slot 6) with (context, 1).
void BindToTemplate(Guest& g, u32 object, u32 templ, u32 context);

// Least form. (node, value): the activation value of a latching node.
void ApplyActiveState(Guest& g, u32 node, u32 value);

}  // namespace corvale::guest::script::ui
