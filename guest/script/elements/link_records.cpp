// Link records and their owners: the record's constructor, copy, visit,
// root-name walk, loads and deleting destructor; the owner's searches along
// link chains, relink and reverse lookup; Class182's construction,
// destruction, copy, visit, sized load and element table; owner-chain checks
// and the binding of a reference's data.
#include "guest/script/elements/link_records.h"

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

using Ref = Ptr<core::HandleRef>;

constexpr u32 kLinkedFlag = 0x10;  // an owner whose table may be built from
constexpr u32 kMatrixRows = 64;
constexpr u32 kDataCopy = 28;
constexpr u32 kDataFloats = 28;
constexpr u32 kDataMatrix = 112;

// The record's copied and visited members; its destruction is by hand (only
// the owned array goes).
GUEST_MEMBER_TABLE(kLinkRecordMembers, {.size = 68, .head = 8, .members = {{
    {.offset = 8, .kind = members::Kind::kNameBlock},
    {.offset = 48, .kind = members::Kind::kU32},
    {.offset = 52, .kind = members::Kind::kHandle},
    {.offset = 56, .kind = members::Kind::kU32},
    {.offset = 60, .kind = members::Kind::kOwnedPtrArray},
}}});
constexpr members::AssignRow kLinkRecordAssign{};
constexpr members::VisitRow kLinkRecordVisit{};

// Class182's members in construction order: the destructor body releases
// them in reverse (the table first, then the arrays +116, +108, +100).
GUEST_MEMBER_TABLE(kClass182Members, {.size = 128, .vtable = guest::script::title::kClass182Vtable, .head = 88,
                                      .members = {{
    {.offset = 88, .kind = members::Kind::kHandle},
    {.offset = 92, .kind = members::Kind::kHandle},
    {.offset = 96, .kind = members::Kind::kU32},
    {.offset = 100, .kind = members::Kind::kOwnedPtrArray},
    {.offset = 108, .kind = members::Kind::kOwnedPtrArray},
    {.offset = 116, .kind = members::Kind::kOwnedPtrArray},
    {.offset = 124, .kind = members::Kind::kCountedArray, .width = 8,
     .assign = AddressOf(guest::input::routine::PairArrayAssign),
     .release = AddressOf(guest::core::routine::FreeCountedArray)},
}}});
constexpr members::AssignRow kClass182Assign{.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)};
constexpr members::DestructorRow kClass182Destroy{.base = AddressOf(guest::core::routine::ManagedObjectDestroy)};
constexpr members::VisitRow kClass182Visit{.flag_self = true};

bool SameRef(const Guest& g, Ref a, Ref b) { return g[a].handle == g[b].handle && g[a].key == g[b].key; }

u32 Records(const Guest& g, u32 owner) { return g.At(Ptr<LinkRecordOwner>(owner)).records.data; }

void LogLinkWalk(u32 at) {
  GUEST_LOG_ONCE(kWarning, "corvale: a link-record walk from {:08X} ran {} steps without ending; it is cut there",
                 at, kLinkWalkLimit);
}

// A handle reference on the guest stack.
class LocalRef {
 public:
  explicit LocalRef(Guest& g) : frame_(g, 16), ref_(frame_.Locals()) { g[ref_] = {0, 0}; }
  Ref ref() const { return ref_; }

 private:
  GuestFrame frame_;
  Ref ref_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Link records

void ConstructLinkRecord(Guest& g, u32 record, u32 owner, u32 vtable) {
  LinkRecord& r = g.At(Ptr<LinkRecord>(record));
  r.vtable = vtable;
  r.owner = owner;
  r.name.text[0] = 0;
  r.name.length = 0;
  r.name.key = 0;
  r.id = 0;
  r.link_handle = core::ResolveHandle(g, g.At(Ptr<LinkRecordOwner>(owner)).parent) != 0
                      ? g.At(Ptr<LinkRecordOwner>(owner)).parent.value()
                      : 0u;
  r.link_id = 0;
  r.owned.data = 0;
  r.owned.context = record;
}

u32 LinkRecordAssign(Guest& g, u32 destination, u32 source) {
  return members::Assign<kLinkRecordMembers, kLinkRecordAssign>(g, destination, source);
}
GUEST_FUNCTION(0x821A4490, LinkRecordAssign);

void LinkRecordVisitMembers(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kLinkRecordMembers, kLinkRecordVisit>(g, record, mask, parent, callback, user, extra);
}

// A cycle of links ends after kLinkWalkLimit steps with the name of the
// record the walk stands on then.
u32 LinkRecordRootName(Guest& g, u32 record) {
  for (u32 step = 0;; ++step) {
    if (step == kLinkWalkLimit) {
      LogLinkWalk(record);
      break;
    }
    const u32 next = HandleRefResolveAndApply(g, Ref(record + offsetof(LinkRecord, link_handle)), 0);
    if (next == 0) break;
    record = next;
  }
  return record + offsetof(LinkRecord, name);
}

void LinkRecordLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadEmptySizedChunk, record, stream);
  const LinkRecord& r = g.At(Ptr<LinkRecord>(record));
  block.Trace(r.id);
  g.Call(guest::core::routine::SerializeHandleTarget, record + offsetof(LinkRecord, link_handle), block.reader());
  block.Trace(r.link_id);
  g.Call(guest::core::routine::LoadPolymorphicArray, record + offsetof(LinkRecord, owned), block.reader());
}

u32 LinkRecordLoad(Guest& g, u32 record, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::core::routine::LoadNameChunk, record, stream); })) {
    return chunk.Refuse();
  }
  chunk.Raw(record + offsetof(LinkRecord, id));
  g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), record + offsetof(LinkRecord, link_handle));
  g.Call(guest::core::routine::LoadOwnedPtrArray, record + offsetof(LinkRecord, owned), chunk.reader());
  return chunk.Accept();
}

u32 LinkRecordDeletingDestructor(Guest& g, u32 record, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, record + offsetof(LinkRecord, owned));
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, record);
  return record;
}

// ---------------------------------------------------------------------------
// Owner-side searches

// One step budget covers the chains and the climb: a cycle of links or of
// parents ends after kLinkWalkLimit steps with out {0, 0} (logged).
void FindLinkedElementRef(Guest& g, Ref out, u32 owner, Ref wanted) {
  g[out] = {0, 0};
  if (HandleRefResolveAndTest(g, wanted, 0) == 0) return;
  const u32 want_handle = g[wanted].handle, want_key = g[wanted].key;
  LocalRef start(g);
  u32 steps = 0;
  for (u32 o = owner; o != 0; o = core::ResolveHandle(g, g.At(Ptr<LinkRecordOwner>(o)).parent)) {
    for (u32 i = 0; i < CountedArrayCount(g, Records(g, o)); ++i) {
      MakeElementHandleRef(g, o, static_cast<s32>(i), start.ref());
      u32 handle = g[start.ref()].handle, key = g[start.ref()].key;
      for (;;) {
        if (++steps > kLinkWalkLimit) {
          LogLinkWalk(owner);
          return;
        }
        if (handle == want_handle && key == want_key) {
          g[out] = g[start.ref()];
          return;
        }
        // A record on the guest stack to resolve the current step through.
        LocalRef current(g);
        g[current.ref()] = {handle, key};
        const u32 element = HandleRefResolveAndApply(g, current.ref(), 0);
        if (element == 0) break;
        handle = g.At(Ptr<LinkRecord>(element)).link_handle;
        key = g.At(Ptr<LinkRecord>(element)).link_id;
      }
    }
    if (++steps > kLinkWalkLimit) {
      LogLinkWalk(owner);
      return;
    }
  }
}

void LinkRecordOwnerRelink(Guest& g, u32 owner) {
  const u32 parent_handle = g.At(Ptr<LinkRecordOwner>(owner)).parent;
  const u32 parent = core::ResolveHandle(g, parent_handle);
  for (u32 i = 0; i < CountedArrayCount(g, Records(g, owner)); ++i) {
    const u32 e = g.Read<u32>(Records(g, owner) + 4 * i);
    if (e == 0) continue;
    LinkRecord& r = g.At(Ptr<LinkRecord>(e));
    if (parent == 0) {
      r.link_handle = 0;
      r.link_id = 0;
      continue;
    }
    if (core::ResolveHandle(g, r.link_handle) != 0) {
      // The search writes its result over the link it looks for: it reads a copy.
      LocalRef wanted(g);
      g[wanted.ref()] = {r.link_handle, r.link_id};
      FindLinkedElementRef(g, Ref(e + offsetof(LinkRecord, link_handle)), parent, wanted.ref());
    }
    if (r.link_handle == 0 || core::ResolveHandle(g, r.link_handle) == 0) r.link_handle = parent_handle;
  }
}

// key: {owner object, element index}. A key that names no element (owner 0,
// or an index with no element) gives the reference {0, 0}, which no record's
// link is taken to equal: a record without a link links to nothing.
u8 LinkRecordOwnerFindLinker(Guest& g, u32 owner, u32 key, u32 out) {
  LocalRef w(g);
  const u32 key_owner = g.Read<u32>(key);
  if (key_owner != 0) MakeElementHandleRef(g, key_owner, g.Read<s32>(key + 4), w.ref());
  if (g[w.ref()].handle == 0 && g[w.ref()].key == 0) return 0;
  for (u32 i = 0; i < CountedArrayCount(g, Records(g, owner)); ++i) {
    const u32 e = g.Read<u32>(Records(g, owner) + 4 * i);
    if (e == 0 || !SameRef(g, Ref(e + offsetof(LinkRecord, link_handle)), w.ref())) continue;
    MakeElementHandleRef(g, owner, static_cast<s32>(i), w.ref());
    g.Call(routine::ResolveHandlePair, out, w.ref().address);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Class182

void Class182Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  LinkRecordOwner& o = g.At(Ptr<LinkRecordOwner>(object));
  o.base.vtable = guest::script::title::kClass182Vtable;
  o.parent = 0;
  o.link = {0, 0};
  for (core::OwnedPtrArray* a : {&o.records, &o.second, &o.third}) *a = {0, object};
  o.table = 0;
}
GUEST_FUNCTION(0x821D0E20, Class182Construct);

void Class182DestroyMembers(Guest& g, u32 object) {
  members::DestroyMembers<kClass182Members, kClass182Destroy>(g, object);
}
GUEST_FUNCTION(0x821D1400, Class182DestroyMembers);

// A source whose own link names itself gives a copy whose link names the copy.
u32 Class182CopyFrom(Guest& g, u32 object, u32 source) {
  members::Assign<kClass182Members, kClass182Assign>(g, object, source);
  const u32 linked = core::ResolveHandle(g, g.At(Ptr<LinkRecordOwner>(source)).link.handle);
  if (linked != 0 && linked == source) {
    g.At(Ptr<LinkRecordOwner>(object)).link.handle = g.At(Ptr<LinkRecordOwner>(object)).base.handle.value();
  }
  return object;
}
GUEST_FUNCTION(0x821D1310, Class182CopyFrom);  // Class182::Assign

void Class182VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass182Members, kClass182Visit>(g, object, mask, parent, callback, user, extra);
}

void Class182LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 4);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, stream);
  const u32 records = Records(g, object);
  block.Trace(CountedArrayCount(g, records));
  for (u32 i = 0; i < CountedArrayCount(g, records); ++i) {
    const u32 e = g.Read<u32>(records + 4 * i);
    block.Trace(e != 0 ? 1 : 0);
    if (e == 0) continue;
    block.Trace(g.At(Ptr<LinkRecord>(e)).id);
    g.Call(guest::core::routine::SerializeHandleTarget, e + offsetof(LinkRecord, link_handle), block.reader());
    block.Trace(g.At(Ptr<LinkRecord>(e)).link_id);
  }
  g.Call(guest::core::routine::SerializeHandleTarget, object + offsetof(LinkRecordOwner, parent), block.reader());
  g.Call(guest::core::routine::SerializeHandleTarget, object + offsetof(LinkRecordOwner, link), block.reader());
  block.Trace(g.At(Ptr<LinkRecordOwner>(object)).link.key);
  for (const u32 at : {offsetof(LinkRecordOwner, records), offsetof(LinkRecordOwner, second),
                       offsetof(LinkRecordOwner, third)}) {
    g.Call(guest::core::routine::LoadPolymorphicArray, object + at, block.reader());
  }
}

namespace {

// The table at depth `depth` of the parent climb. Past kElementTableDepth
// owners the parent is not built again and its table is taken as it stands
// (a cycle of parents ends there). When the resize fails the table keeps
// its old count and no pair is written past it: the pairs that fit are
// built (logged).
void BuildElementTable(Guest& g, u32 object, u32 depth) {
  const u32 parent = core::ResolveHandle(g, g.At(Ptr<LinkRecordOwner>(object)).parent);
  if (parent != 0 && (g.At(Ptr<LinkRecordOwner>(parent)).base.flags & kLinkedFlag) == 0) return;
  u32 inherited = 0;
  if (parent != 0) {
    if (depth + 1 < kElementTableDepth) {
      BuildElementTable(g, parent, depth + 1);
    } else {
      GUEST_LOG_ONCE(kWarning, "corvale: an element table's parent chain is deeper than {} owners; the parent at "
                     "{:08X} is taken as it stands", kElementTableDepth, parent);
    }
    inherited = CountedArrayCount(g, g.At(Ptr<LinkRecordOwner>(parent)).table);
  }
  const u32 own = CountedArrayCount(g, Records(g, object));
  const u32 wanted = own + inherited;
  {
    GuestFrame fill(g, 8);
    g.Write<u32>(fill.Locals(), 0);
    g.Write<s32>(fill.Locals() + 4, -1);
    g.Call(guest::render::routine::PairArrayResize, object + offsetof(LinkRecordOwner, table),
           static_cast<s32>(wanted), fill.Locals());
  }
  const u32 table = g.At(Ptr<LinkRecordOwner>(object)).table;
  const u32 count = CountedArrayCount(g, table);
  if (count == 0) return;
  if (g.Read<u32>(table) != 0 && g.Read<s32>(table + 4) >= 0) return;
  if (count < wanted) {
    GUEST_LOG_ONCE(kWarning, "corvale: the element table of {:08X} holds {} of its {} pairs; only those are built",
                   object, count, wanted);
  }
  for (u32 i = 0; i < inherited && i < count; ++i) {
    const u32 from = g.At(Ptr<LinkRecordOwner>(parent)).table + 8 * i, to = table + 8 * i;
    g.Write<u32>(to, g.Read<u32>(from));
    g.Write<u32>(to + 4, g.Read<u32>(from + 4));
    LinkRecordOwnerFindLinker(g, object, from, to);
  }
  LocalRef local(g);
  for (u32 j = 0; j < own && inherited + j < count; ++j) {
    MakeElementHandleRef(g, object, static_cast<s32>(j), local.ref());
    g.Call(routine::ResolveHandlePair, table + 8 * (inherited + j), local.ref().address);
  }
}

}  // namespace

void Class182BuildElementTable(Guest& g, u32 object) { BuildElementTable(g, object, 0); }
GUEST_FUNCTION(0x821D1580, Class182BuildElementTable);

// ---------------------------------------------------------------------------
// Owner chains and reference binding

// A cycle of parents ends after kLinkWalkLimit steps with false (logged).
u32 OwnerChainContains(Guest& g, u32 slot, Ref ref) {
  const u32 owner = g.Read<u32>(slot);
  if (owner == 0) return 0;
  const u32 element = HandleRefResolveAndApply(g, ref, 0);
  if (element == 0) return 0;
  const u32 target = g.Read<u32>(element + 4);
  u32 current = owner;
  for (u32 step = 0; step < kLinkWalkLimit; ++step) {
    if (current == target) return 1;
    current = core::ResolveHandle(g, g.At(Ptr<LinkRecordOwner>(current)).parent);
    if (current == 0) return target == 0 ? 1 : 0;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: the owner chain of {:08X} ran {} steps without ending; taken as not holding "
                 "the element", owner, kLinkWalkLimit);
  return 0;
}

// The owner's reference for the element is the one FindLinkedElementRef
// gives: the owner's own element whose link chain reaches the reference.
u32 ResolveReferenceForOwner(Guest& g, u32 slot, Ref ref, Ref out) {
  g[out] = {0, 0};
  const u32 owner = g.Read<u32>(slot);
  if (owner == 0 || OwnerChainContains(g, slot, ref) == 0) return 0;
  FindLinkedElementRef(g, out, owner, ref);
  return HandleRefResolveAndApply(g, out, 0) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821D0C60, ResolveReferenceForOwner);

// The record is a state record (the keyed entries' manager, the script op
// that submits a target): the bound pair is its pending state, the value its
// pending value, the data block the parameters the switch runs with. Its
// callers may pass no source block (an op run outside any evaluation): the
// block's 28 bytes are then cleared, and there is no matrix.
void BindReferenceData(Guest& g, u32 record, Ref ref, u32 source, u32 floats, u32 value, u32 force) {
  if (g.Read<u32>(record) == 0) return;
  LocalRef local(g);
  if (g.Call(routine::ResolveReferenceForOwner, record, ref, local.ref()) == 0) return;
  const bool changed = !SameRef(g, local.ref(), Ref(record + 8));
  if (!changed && force == 0) {
    g.Write<u32>(record + 16, 0);
    g.Write<u32>(record + 20, 0);
    g.Write<s32>(record + 28, -1);
    return;
  }
  g[Ref(record + 16)] = g[local.ref()];
  g.Write<u32>(record + 28, value);
  const u32 data = g.Read<u32>(record + 32);
  if (data == 0) return;
  for (u32 b = 0; b < kDataCopy; b += 4) g.Write<u32>(data + b, source != 0 ? g.Read<u32>(source + b) : 0u);
  g.Call(guest::script::routine::CopyFloatList, Ptr<FloatParamRecord>(data + kDataFloats),
         Ptr<FloatParamRecord>(floats));
  const u32 matrix = source != 0 ? g.Read<u32>(source + 16) : 0u;
  if (matrix == 0) {
    g.Write<u32>(data + 16, 0);
    return;
  }
  const u32 rows = matrix & ~u32{15};
  for (u32 b = 0; b < kMatrixRows; b += 4) g.Write<u32>(data + kDataMatrix + b, g.Read<u32>(rows + b));
  g.Write<u32>(data + 16, data + kDataMatrix);
}
GUEST_FUNCTION(0x821D0CF8, BindReferenceData);

}  // namespace corvale::guest::script::elements
