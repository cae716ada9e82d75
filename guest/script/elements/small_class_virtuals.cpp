// Copy, type, describe, run and sized-pass virtuals of small registered
// classes.
#include "guest/script/elements/small_class_virtuals.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/services/counted_arrays.h"

namespace corvale::guest::script::elements {

namespace {

namespace cls = guest::classes;


// The base routine copies the managed-object part first, so the row itself only has to add the
// word at +88.
constexpr cls::CopyRow kClass123Copy{
    .steps = {cls::CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)), cls::CopyWord(88)},
    .host_cast = cls::DynamicCast<0x82173740>};  // Class123
// Ten 4-byte words from +8 end at 8 + 10 * 4 = 48, where the single word takes over. At +52 just
// one byte is copied, so +53 to +55 keep the destination's values.
constexpr cls::CopyRow kClass325Copy{.steps = {cls::CopyWords(8, 10), cls::CopyWord(48), cls::CopyByte(52)},
                                     .host_cast = cls::DynamicCast<0x821739F8>};  // Class325
constexpr cls::CopyRow kClass162Copy{.steps = {cls::CopyWords(8, 5)}, .host_cast = cls::DynamicCast<0x82173B08>};  // Class162
// The shared two-reference assignment after the cast.
constexpr cls::CopyRow kClass233Copy{.steps = {cls::CopyCall(0x8217C6A0)}, .host_cast = cls::DynamicCast<0x821A59D8>};  // Class233

constexpr u32 kChild = 8;
constexpr u32 kMode = 12;
constexpr u32 kReference = 16;

}  // namespace

u32 Class123CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass123Copy>(g, object, source); }
u32 Class325CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass325Copy>(g, object, source); }
u32 Class162CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass162Copy>(g, object, source); }
u32 Class233CopyFrom(Guest& g, u32 object, u32 source) { return cls::CopyFrom<kClass233Copy>(g, object, source); }

u32 ExecuteChildAsClass8(Guest& g, u32 object, u32 argument) {
  // RunChildElement is handed the node rather than its child, so the class to run the child as has
  // to go along as a descriptor.
  const u32 type = g.Call(guest::render::routine::Class8GetType);
  return g.Call(guest::script::routine::RunChildElement, object, type, argument);
}

void PairArrayNodeLoadSized(Guest& g, u32 object, u32 stream) {
  // The outer level stays open until the function returns, because the trace below reads through
  // its reader. The inner braces close the base level before that reader is used.
  SizedBlock block(g, stream, 1);
  { SizedBlock base(g, stream, 1); }
  PairArrayTraceElements(g, object + 8, block.reader());
}

void DescribeClass494(Guest& g, u32 object, u32 out, const Class494Texts& texts) {
  const u32 strcatf = AddressOf(guest::core::routine::StrCatFormat);
  // The copy starts the text afresh and the later steps append, so call order is text order.
  g.Call(guest::core::routine::StrCpy, out, texts.label);
  const u32 child = g.Read<u32>(object + kChild);
  // Bit 0 is a tag, not part of an address: a child word of 0x1001 gets the none text and is never
  // dereferenced for its virtual call.
  if (child == 0 || (child & 1) != 0) {
    g.Call(guest::core::routine::StrCat, out, texts.none);
  } else {
    g.CallVirtual(child, kSlotDescribe, out);
  }
  g.CallAt(strcatf, out, texts.format, texts.label_arg);
  // For modes other than 1 the text ends with the formatted label.
  if (g.Read<u32>(object + kMode) != 1) return;
  g.CallAt(strcatf, out, texts.param_open);
  // This passes the address of the reference field, object + 16, not the word stored there.
  DescribeElementRef(g, object + kReference, out, texts.reference, 0);
  g.CallAt(strcatf, out, texts.param_close);
}

}  // namespace corvale::guest::script::elements
