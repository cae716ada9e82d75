#pragma once

// The definition records that script elements take their fixed settings
// from (built on the composite record's 192 bytes) and a record with a list
// of 16-bit arrays: their versioned loads (record, stream handle, heap) ->
// 1 when the chunk was taken; a refused chunk is left at its end and the
// record keeps what it held.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// DefinitionRecordA, version 8: the composite record, then +192 u32, +196
// an object record, +200/+204 two floats.
u32 DefinitionRecordALoad(Guest& g, u32 record, u32 handle, u32 heap);
// DefinitionRecordB, version 3: the composite record, then +192 u16, +194
// u8, +196 an object record, +200 an object record with its word +204,
// +208 u16, +210 and +211 u8, +212 a counted word array, +216 a counted
// array of object records, +220..+232 four floats.
u32 DefinitionRecordBLoad(Guest& g, u32 record, u32 handle, u32 heap);
// DefinitionRecordC, version 1: the composite record, then +192 an object
// record and +196 an owned object array; then its attach (slot 6) with
// (heap, 0).
u32 DefinitionRecordCLoad(Guest& g, u32 record, u32 handle, u32 heap);
// DefinitionRecordD, versions 1, 2 and 4: DefinitionRecordA's chunk; a
// version-1 chunk then holds a count and that many object records, read in
// the heap given, of which the first goes to +196 (0 when there is none). A
// count the chunk cannot hold refuses it.
u32 DefinitionRecordDLoad(Guest& g, u32 record, u32 handle, u32 heap);
// TextEntryDefinition, version 5: DefinitionRecordB's chunk, then +244 (4
// bytes) and +240 an object record.
u32 TextEntryDefinitionLoad(Guest& g, u32 record, u32 handle, u32 heap);
// FloatTextDefinition, versions 1 and 2: DefinitionRecordB's chunk, then the
// floats +240, +244, +248 and (version 2) +252, +256, as stored.
u32 FloatTextDefinitionLoad(Guest& g, u32 record, u32 handle, u32 heap);
// U16ListRecord, version 3: the root object's chunk, then +8 u32 and the
// list of 16-bit arrays at +12.
u32 U16ListRecordLoad(Guest& g, u32 record, u32 handle, u32 heap);

}  // namespace corvale::guest::script
