#pragma once

// Readers of counted-array members: a count word from the stream, the
// member resized to that many elements (new ones copied from a default
// element built on the reader's frame), then each element read in turn by
// the element type's own reader. One row per reader, bound at its address.

#include "guest/kit/guest.h"
#include "guest/kit/references.h"
#include "guest/kit/routine.h"

namespace corvale::guest::classes {

// A field of the default element: `width` (1, 2 or 4) bytes at `offset`
// hold `value`, or with `from_title` the word of title data at `value`.
// Fields not named are zero.
struct DefaultField {
  u32 offset = 0;
  u8 width = 0;  // 0: no field
  u32 value = 0;
  bool from_title = false;
};

inline constexpr size_t kMaxDefaultFields = 6;

struct ArrayReaderRow {
  u32 stride = 0;          // element bytes in the array
  u32 resize = 0;          // guest (member, count, default element)
  u32 element_reader = 0;  // guest (element, reader); (reader, element) when reader_first
  bool reader_first = false;
  u32 default_size = 0;    // bytes of the default element; the stride when 0
  DefaultField fields[kMaxDefaultFields] = {};
  u32 release_default = 0;  // guest routine run on the default element after the resize, or 0
  u32 least_bytes = 1;      // the fewest stream bytes one element takes
};

// (member, reader): the reader is the stream holder the caller passes (its
// first word the StreamHandle); the element readers get it unchanged.
//
// A count that the rest of the file cannot hold (least_bytes each) is
// refused: the member is resized to empty, the stream moves to the file's
// end and the refusal is logged once. The element loop runs to
// the count the member holds after the resize, so a resize that could not
// grow the array never reads past it.
void ReadArrayMember(Guest& g, const ArrayReaderRow& row, u32 member, u32 reader);

template <const ArrayReaderRow& Row>
void ReadArrayMemberBy(Guest& g, u32 member, u32 reader) {
  ReadArrayMember(g, Row, member, reader);
}

}  // namespace corvale::guest::classes

#define GUEST_ARRAY_READER(address, ...)                                                                    \
  static constexpr ::corvale::guest::classes::ArrayReaderRow qelclass_areader_##address = __VA_ARGS__;      \
  GUEST_FUNCTION(address, ::corvale::guest::classes::ReadArrayMemberBy<qelclass_areader_##address>);        \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_areader_##address.resize, "array resize");                \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_areader_##address.element_reader, "element reader");      \
  QEL_GUEST_REFERENCE(address, kRoutine, qelclass_areader_##address.release_default, "default release")
