#pragma once

// The composite record (Class132's 192-byte base level: a name block, an
// owner with the record's id slot in the owner's table, a ring of child
// records, an owned object array, words, bytes, four vectors and a float),
// its copy-assignment and versioned load, and the loads of the levels built
// on it: the float-pair records and the definition records whose elements
// copy their settings out of them.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script {

struct CompositeRecord {
  be<u32> vtable;
  be<u32> parent;        // set while the record is in a parent's child ring
  u8 name[40];
  be<u32> owner;         // holds the table of records by id (+136)
  be<u32> word52;
  be<u32> id;            // the record's slot in its owner's table; 0 = none yet
  be<u32> first_child;   // ring of child records through their +68
  be<u32> previous;
  be<u32> next;
  core::OwnedPtrArray objects;
  be<u32> words80[4];
  be<u32> word96;
  be<u32> word100;
  be<u16> half104;
  be<u16> half106;
  u8 byte108;
  u8 pad109[3];
  u8 vectors[4][16];     // x, y, z loaded; the fourth word copied only
  be<float> scale;
  u8 pad180[12];
};
GUEST_SIZE(CompositeRecord, 192);
GUEST_OFFSET(CompositeRecord, name, 8);
GUEST_OFFSET(CompositeRecord, owner, 48);
GUEST_OFFSET(CompositeRecord, id, 56);
GUEST_OFFSET(CompositeRecord, first_child, 60);
GUEST_OFFSET(CompositeRecord, next, 68);
GUEST_OFFSET(CompositeRecord, objects, 72);
GUEST_OFFSET(CompositeRecord, words80, 80);
GUEST_OFFSET(CompositeRecord, word96, 96);
GUEST_OFFSET(CompositeRecord, half104, 104);
GUEST_OFFSET(CompositeRecord, byte108, 108);
GUEST_OFFSET(CompositeRecord, vectors, 112);
GUEST_OFFSET(CompositeRecord, scale, 176);

// The two mode bytes of the script layer that steer a copy: a copy between
// records of different owners keeps the destination's id; a copy moves the
// source's children (and takes its id) instead of cloning them.
struct CompositeCopyModes {
  u8 no_id_transfer = 0;
  u8 moves_children = 0;
};

// (destination, source) -> destination, with the modes given. A record
// copied onto itself is left as it is.
u32 CompositeRecordAssignWith(Guest& g, u32 destination, u32 source, CompositeCopyModes modes);
// The copy bound at its address: the title's two mode bytes have no known
// address and nothing here sets them, so both read 0 (clone, id transferred).
u32 CompositeRecordAssign(Guest& g, u32 destination, u32 source);

// (record, parent) -> record: the defaults of a new record; its owner is the
// first ClassB48D79DF up the parent chain, or 0.
u32 CompositeRecordConstruct(Guest& g, u32 record, u32 parent);

// Versioned loads (record, stream handle, heap) -> 1 when the chunk was
// taken; a refused chunk is left at its end.
// The composite record: version 7. A child count that the rest of the chunk
// cannot hold creates no child and refuses the chunk.
u32 CompositeRecordLoad(Guest& g, u32 record, u32 handle, u32 heap);
// FloatPairRecord (version 10: the composite record, then +192/+196) is
// bound at its address; FloatPairRecordB (version 1: the float-pair record)
// and FloatPairRecordC (version 1: the float-pair record, then +208 u32,
// +212 and +216 f32, +220 and +228 8 bytes each, +236 an object record).
u32 FloatPairRecordLoad(Guest& g, u32 record, u32 handle, u32 heap);
u32 FloatPairRecordBLoad(Guest& g, u32 record, u32 handle, u32 heap);
u32 FloatPairRecordCLoad(Guest& g, u32 record, u32 handle, u32 heap);

// LinkedPairLevel3B::Update (node, argument, with base): the level-2 update
// first when asked, then +320/+324/+328 from the linked FloatPairRecordC's
// +212/+216/+236 when the node has a link (+12).
void LinkedPairLevel3BUpdate(Guest& g, u32 node, u32 argument, u8 with_base);

}  // namespace corvale::guest::script
