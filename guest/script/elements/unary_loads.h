#pragma once

// The versioned load that the unary element classes share: one chunk of the
// class's version over a base level, then the members in file order.
#include <initializer_list>

#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

enum class UnaryRead : u8 {
  kWord,    // four bytes copied from the chunk's stream
  kChild,   // an owned child element in its own nested chunk
  kObject,  // an owned object by reference (InstantiateOwnedRef)
};

struct UnaryField {
  u32 offset;
  UnaryRead read;
};

// Opens the chunk with `version`; a chunk of another version, or a base
// level (object, stream, context) that answers 0, moves the stream to the
// chunk's end and answers 0 with the members untouched. Otherwise reads the
// fields in order, closes the chunk (its trailing word) and answers 1.
u32 LoadUnaryChunk(Guest& g, u32 object, u32 stream, u32 context, u32 version, u32 base,
                   std::initializer_list<UnaryField> fields);

}  // namespace corvale::guest::script::elements
