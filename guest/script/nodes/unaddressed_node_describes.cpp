// Class274's and Class307's descriptions and the composite record's. Each
// builds its parts in one local text of 256 bytes, emptied before each part;
// a part keeps at most 255 characters whatever fills it.
//
// The composite record's two parts are described by the routines the
// title's other record of this shape (DualValueElement) calls: the typed
// value record by its kind byte +0 (DescribeElementRef, a handle kind names
// the object) and the named target by its kind byte +4 (DescribeVariantValueA,
// the object's name and the member text).
#include "guest/script/nodes/unaddressed_node_describes.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace mr = ::corvale::guest::script::model::routine;
namespace sr = ::corvale::guest::script::routine;

inline constexpr u32 kSlotDescribe = 14;
inline constexpr u8 kKindHandleValue = 7;  // the record holds a value by object handle

bool Owns(u32 element) { return element != 0 && (element & members::kUnsetTag) == 0; }

// The ElementRef's text in the emptied local.
void ReferenceText(Guest& g, u32 local, u32 reference, u32 mode) {
  text::FillBounded(g, local, [&](u32 staging) { g.Call(mr::ElementRefDescribe, reference, staging, mode); });
}

}  // namespace

void DescribeClass274(Guest& g, u32 object, u32 out, const Class274DescribeTexts& texts) {
  g.CallVirtual(object + 8, kSlotDescribe, out);
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  ReferenceText(g, local, object + 52, 1);
  text::AppendFormat(g, out, texts.format, local);
}

void DescribeClass307(Guest& g, u32 object, u32 out, const Class307DescribeTexts& texts) {
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  if (const u32 element = g.Read<u32>(object + 8); Owns(element)) {
    text::FillBounded(g, local, [&](u32 staging) { g.CallVirtual(element, kSlotDescribe, staging); });
  } else {
    g.Call(guest::core::routine::StrCpy, local, guest::script::title::kPlaceholderText);
  }
  text::AppendFormat(g, out, texts.element_format, local);
  ReferenceText(g, local, object + 12, 0);
  text::AppendFormat(g, out, texts.reference_format, local);
}

void DescribeCompositeRecord(Guest& g, u32 record, u32 out, u8 short_form, const CompositeRecordDescribeTexts& texts) {
  if (short_form != 0) {
    g.Call(sr::DescribeElementRef, record + 28, out);
    return;
  }
  if (g.Read<u8>(record + 16) == kKindHandleValue) {
    g.Call(sr::DescribeElementRef, record + 28, out);
    g.Call(guest::core::routine::StrCat, out, texts.separator);
  }
  g.Call(sr::DescribeVariantValueA, record + 12, out);
}

}  // namespace corvale::guest::script::nodes
