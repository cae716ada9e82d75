#pragma once

// Describers of Class274 and Class307 and the composite record's describe
// routine: named host functions registered nowhere, since neither they nor
// the format texts they fill have a known guest address. Each takes its
// class's texts; a slot-14 body for a vtable is the template form over a
// texts record (bind one with GUEST_FUNCTION(address, Name<kTexts>) once the
// addresses are known).
#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes {

// Class274 (76 bytes): +8 an embedded node part with its own vtable, +52 an
// ElementRef.
struct Class274DescribeTexts {
  u32 format = 0;  // one text argument: the reference's text
};

// (object, text): the part at +8 describes itself into the text (its slot
// 14), then the reference's text (ElementRef::Describe, mode 1) in a local
// goes through the class's format.
void DescribeClass274(Guest& g, u32 object, u32 text, const Class274DescribeTexts& texts);

template <const Class274DescribeTexts& T>
void Class274Describe(Guest& g, u32 object, u32 text) {
  DescribeClass274(g, object, text, T);
}

// Class307 (36 bytes): +8 an element word, +12 an ElementRef.
struct Class307DescribeTexts {
  u32 element_format = 0;    // one text argument: the element's text
  u32 reference_format = 0;  // one text argument: the reference's text
};

// (object, text): the element's own text (its slot 14), or the title's
// placeholder text for a zero or tagged word, through the first format; then
// the reference's text (ElementRef::Describe, mode 0) through the second.
void DescribeClass307(Guest& g, u32 object, u32 text, const Class307DescribeTexts& texts);

template <const Class307DescribeTexts& T>
void Class307Describe(Guest& g, u32 object, u32 text) {
  DescribeClass307(g, object, text, T);
}

// The composite record: +12 a named target (the typed value whose kind byte
// is the record's +16), +28 a typed value record.
struct CompositeRecordDescribeTexts {
  u32 separator = 0;  // after the value record, kind 7 only
};

// (record, text, short form): the short form is the value record's text
// alone; the long form is the value record's text and the separator when the
// kind byte +16 is 7, then the named target's text.
void DescribeCompositeRecord(Guest& g, u32 record, u32 text, u8 short_form, const CompositeRecordDescribeTexts& texts);

}  // namespace corvale::guest::script::nodes
