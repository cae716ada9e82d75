#pragma once

// Link records and their owners: the 68-byte elements an owner keeps in its
// +100 array, each naming (by a handle reference at +52) an element of
// another owner, usually the owner's parent; the registered owner class
// (Class182) with the table of {object, element index} pairs it builds from
// its own elements and its parent's; the owner-chain checks and the binding
// of a reference's data; the link record's loads.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

struct LinkRecord {
  be<u32> vtable;
  be<u32> owner;
  core::ObjectName name;
  be<u32> id;           // the key that element lookups compare
  be<u32> link_handle;  // the linked element's owner
  be<u32> link_id;      // the linked element's id
  core::OwnedPtrArray owned;  // +60 counted array, +64 the record itself
};
GUEST_SIZE(LinkRecord, 68);
GUEST_OFFSET(LinkRecord, name, 8);
GUEST_OFFSET(LinkRecord, id, 48);
GUEST_OFFSET(LinkRecord, link_handle, 52);
GUEST_OFFSET(LinkRecord, link_id, 56);
GUEST_OFFSET(LinkRecord, owned, 60);

// The owner (Class182): a managed object with a parent by handle, its own
// link, three owned arrays (link records first) and the element table.
struct LinkRecordOwner {
  core::ManagedObject base;
  be<u32> parent;  // +88 handle of the parent owner
  core::HandleRef link;            // +92
  core::OwnedPtrArray records;     // +100 link records
  core::OwnedPtrArray second;      // +108
  core::OwnedPtrArray third;       // +116
  be<u32> table;                   // +124 counted array of {object, index}
};
GUEST_SIZE(LinkRecordOwner, 128);
GUEST_OFFSET(LinkRecordOwner, parent, 88);
GUEST_OFFSET(LinkRecordOwner, link, 92);
GUEST_OFFSET(LinkRecordOwner, records, 100);
GUEST_OFFSET(LinkRecordOwner, second, 108);
GUEST_OFFSET(LinkRecordOwner, third, 116);
GUEST_OFFSET(LinkRecordOwner, table, 124);

// Walks along link chains and up owner chains end after this many steps
// (logged): a cycle of links or of parents never ends otherwise.
inline constexpr u32 kLinkWalkLimit = 30000;
// Element tables are built at most this many owners up the parent chain.
inline constexpr u32 kElementTableDepth = 256;

// Link records (the registered class is Class181: its constructor, the
// creators' 68-byte record, and its copy virtual's record copy, at
// 0x821A4490, are the record's).
void ConstructLinkRecord(Guest& g, u32 record, u32 owner, u32 vtable);
template <u32 Vtable>
void LinkRecordConstruct(Guest& g, u32 record, u32 owner) {
  ConstructLinkRecord(g, record, owner, Vtable);
}
u32 LinkRecordAssign(Guest& g, u32 destination, u32 source);
void LinkRecordVisitMembers(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 LinkRecordRootName(Guest& g, u32 record);
void LinkRecordLoadSized(Guest& g, u32 record, u32 stream);
u32 LinkRecordLoad(Guest& g, u32 record, u32 stream, u32 heap);
u32 LinkRecordDeletingDestructor(Guest& g, u32 record, u32 flags);

// Owner-side searches.
void FindLinkedElementRef(Guest& g, Ptr<core::HandleRef> out, u32 owner, Ptr<core::HandleRef> wanted);
void LinkRecordOwnerRelink(Guest& g, u32 owner);
u8 LinkRecordOwnerFindLinker(Guest& g, u32 owner, u32 key, u32 out);

// Class182.
void Class182Construct(Guest& g, u32 object, u32 owner);
void Class182DestroyMembers(Guest& g, u32 object);
u32 Class182CopyFrom(Guest& g, u32 object, u32 source);
void Class182VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class182LoadSized(Guest& g, u32 object, u32 stream);
void Class182BuildElementTable(Guest& g, u32 object);

// Owner chains and reference binding. `slot` holds the owner's address.
u32 OwnerChainContains(Guest& g, u32 slot, Ptr<core::HandleRef> ref);
u32 ResolveReferenceForOwner(Guest& g, u32 slot, Ptr<core::HandleRef> ref, Ptr<core::HandleRef> out);
void BindReferenceData(Guest& g, u32 record, Ptr<core::HandleRef> ref, u32 source, u32 floats, u32 value, u32 force);

}  // namespace corvale::guest::script::elements
