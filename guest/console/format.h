#pragma once

#include <string>

#include "guest/kit/kit.h"

namespace corvale::guest::console {

using corvale::guest::GuestArgList;
using corvale::guest::u32;
using corvale::guest::u8;

// The C runtime's printf-style formatting over guest memory: the format text
// (narrow bytes, or big-endian 16-bit code units for the wide form) and the
// arguments (a guest argument list) are read from guest memory, and each
// conversion is printed as the host's printf prints it.
//
// Conversions: d i o u x X e E f F g G a A c C s S p n %, with flags, width
// and precision (digits or '*'), and the size prefixes hh h l ll L j z t q w
// I I32 I64. Integers are 32 bits unless ll, j, q or I64 says 64. Text
// arguments: %s is text of the format's own width (narrow in the narrow form,
// wide in the wide form), %S the other width; h forces narrow, l and w force
// wide; a null text prints "(null)". Narrow text widens byte by byte, wide
// text narrows to its low byte ('?' above 255). %p prints 8 upper-case hex
// digits; %n consumes its argument and stores nothing. Widths and precisions
// are capped at 1 MiB.
std::string FormatNarrow(const u8* base, u32 format, GuestArgList& args);
std::u16string FormatWide(const u8* base, u32 format, GuestArgList& args);

}  // namespace corvale::guest::console
