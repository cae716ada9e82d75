#pragma once

// The text template element: a title text with numbered placeholders turned
// into display text, with numeric arguments printed as integers and text
// arguments writing their own descriptions. Layout: +8 the handle of the
// text object (whose +24 is the template text, 0 for the default text), +12
// a word, +16 and +24 owned-pointer arrays of numeric and text arguments.
#include "guest/kit/guest.h"

namespace corvale::guest::script {

// The title texts the template text is read with: the default template and
// four 16-bit character sets (skipped before tokens, ending the placeholder
// number, where the type letter is searched, where the placeholder end is
// searched). None has a title address of its own yet, so no instance is
// bound; the callers that name them pass them.
struct TextTemplateTexts {
  u32 default_text = 0;
  u32 blank_set = 0;
  u32 separator_set = 0;
  u32 type_set = 0;
  u32 close_set = 0;
};

// (element, out, capacity): the template with each "{n i...}" placeholder
// replaced by numeric argument n printed as an integer, each "{n s...}" by
// text argument n's description, into a 16-bit text of capacity characters
// (always terminated). A handle that does not resolve writes nothing.
void TextTemplateFormat(Guest& g, u32 element, u32 out, u32 capacity, const TextTemplateTexts& texts);
// (destination, source) -> destination: the handle and the word, then both
// argument arrays cloned. The registered class is Class234, whose copy
// virtual copies through it (at 0x8219E9D8).
u32 TextTemplateAssign(Guest& g, u32 destination, u32 source);
// Slot 11: the self report, the text object, then every argument of the
// numeric and of the text array.
void TextTemplateVisitMembers(Guest& g, u32 element, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

}  // namespace corvale::guest::script
