#pragma once

// The node layouts that embed reference records (ElementRef, OwnedRef,
// RefRecordC and the owned-pair record RefRecordE beside an owned child or
// plain words): their constructors, both archive forms, member visits,
// describers and destructor bodies. The layouts are named by their members;
// the classes built with each are listed beside it in
// embedded_record_layouts.cpp.
#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes {

// Constructors (object, owner): the vtables and defaults of the node and of
// every record in it.
void Class735Construct(Guest& g, u32 object, u32 owner);
void Class46AA2537Construct(Guest& g, u32 object, u32 owner);
void Class152Construct(Guest& g, u32 object, u32 owner);

// Sized loads (object, stream).
void ChildRefNodeLoadSized(Guest& g, u32 object, u32 stream);
void ChildRefFlagNodeLoadSized(Guest& g, u32 object, u32 stream);
void RefModeNodeLoadSized(Guest& g, u32 object, u32 stream);
void RecordFlagNodeLoadSized(Guest& g, u32 object, u32 stream);
void RecordValueNodeLoadSized(Guest& g, u32 object, u32 stream);
void RecordValueChildNodeLoadSized(Guest& g, u32 object, u32 stream);
void RecordValueChildNodeBLoadSized(Guest& g, u32 object, u32 stream);
void Class46AA2537LoadSized(Guest& g, u32 object, u32 stream);
void Class436LoadSized(Guest& g, u32 object, u32 stream);
void Class536LoadSized(Guest& g, u32 object, u32 stream);
void Class735LoadSized(Guest& g, u32 object, u32 stream);
void Class158LoadSized(Guest& g, u32 object, u32 stream);
void Class358LoadSized(Guest& g, u32 object, u32 stream);
void NodeTwoSubObjectLoadSized(Guest& g, u32 object, u32 stream);
void NodeSubObjectLoadSized(Guest& g, u32 object, u32 stream);
void Class279LoadSized(Guest& g, u32 object, u32 stream);
void ClassF454D2D2LoadSized(Guest& g, u32 object, u32 stream);

// Versioned loads (object, stream, heap) -> 1 read, 0 skipped to the chunk's
// end.
u32 ChildRefFlagNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 RecordFlagNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 RecordValueNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class46AA2537LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class152LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class158LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class307LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class436LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class735LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 NodeSubObjectLoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 HeapObjectNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class279LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
u32 MemberChunkNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
// The member-chunk node (Class232: +8 kind, +12 member, +16 owned object)
// in the sized form: the ScriptNodeB base, the kind to the trace hook, the
// member's own block, then the object at +16 when it is owned.
void MemberChunkNodeLoadSized(Guest& g, u32 object, u32 stream);
inline void Class232LoadSized(Guest& g, u32 object, u32 stream) { MemberChunkNodeLoadSized(g, object, stream); }

// Class438's copy (destination, source) -> destination.
u32 Class438Assign(Guest& g, u32 object, u32 source);

// Member visits (object, mask, parent, callback, user, extra), slot 11.
using NodeVisit = void (*)(Guest&, u32, u32, u32, u32, u32, u32);
void OneChildNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void TwoChildNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void ThreeChildNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void ChildArrayNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void ChildRefNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void RecordValueChildNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class152VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitPointerArrayMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitSlotPairMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void EmbeddedPairNodeVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class41796VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// Describers (object, text): the record at +8 first, then the layout's texts.
void RefPairNodeDescribe(Guest& g, u32 object, u32 text);
void RefModeNodeDescribe(Guest& g, u32 object, u32 text);
void RecordNodeADescribe(Guest& g, u32 object, u32 text);
void RecordNodeBDescribe(Guest& g, u32 object, u32 text);
void RecordNodeCDescribe(Guest& g, u32 object, u32 text);
void RecordNodeDDescribe(Guest& g, u32 object, u32 text);
// The record's text, then a label: the form of the four above, for the
// nodes whose label text the caller names.
void RecordNodeLabelDescribe(Guest& g, u32 object, u32 text, u32 label);

// The title's texts of the record nodes' formatted describe texts; their
// guest addresses are not known, so the caller names them.
struct RecordNodeTexts {
  u32 format = 0;       // one text argument
  u32 label_arg = 0;    // its argument
  u32 none = 0;         // in place of an element word that owns nothing
  u32 kind_format = 0;  // one text argument: the element's text
  u32 open = 0;         // around the element's text (Class151)
  u32 close = 0;
};
// The record's text, then the format with its argument.
void RecordNodeFormatDescribe(Guest& g, u32 object, u32 text, const RecordNodeTexts& texts);
// As the format describe; for a kind word +44 of 4 or 5 the element +48's
// one-line text too, in a local text of at most 255 characters, through the
// kind format.
void RecordNodeKindDescribe(Guest& g, u32 object, u32 text, const RecordNodeTexts& texts);
// Class151 (RecordValueChildNode layout): the format with its argument; for
// kind 6 the element's text between the open and close texts.
void Class151Describe(Guest& g, u32 object, u32 text, const RecordNodeTexts& texts);

// Destructor bodies (object).
void Class436DestroyMembers(Guest& g, u32 object);
void EmbeddedPairNodeDestroyMembers(Guest& g, u32 object);
// (object, flags) -> object: the body, then ObjectFree when bit 0 is set.
u32 Class436DeletingDestructor(Guest& g, u32 object, u32 flags);

}  // namespace corvale::guest::script::nodes
