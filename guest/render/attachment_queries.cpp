// Sphere and box queries over the attachment points of one drawable node:
// each attachment that the query's flags and masks let through has its object
// tested where the attachment's matrix places it, a Class556 object by the
// world's query of that class, any other object sub-object by sub-object; every
// hit is appended to the query's result list.
#include <cstddef>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

// The query object's fields these walks read.
struct AttachmentQuery {
  u8 pad0[128];
  be<u32> collision_mask;   // ANDed with a candidate object's +88
  be<u32> attachment_mask;  // ANDed with an attachment's mask
  be<u32> flags;
  be<u32> results;
  u8 pad144[16];
  u8 volume[32];  // the sphere, or the box (minimum, maximum)
  u8 local_box[32];
};
GUEST_OFFSET(AttachmentQuery, collision_mask, 128);
GUEST_OFFSET(AttachmentQuery, attachment_mask, 132);
GUEST_OFFSET(AttachmentQuery, flags, 136);
GUEST_OFFSET(AttachmentQuery, results, 140);
GUEST_OFFSET(AttachmentQuery, volume, 160);
GUEST_OFFSET(AttachmentQuery, local_box, 192);

constexpr u32 kQueryOff = 0x2, kOnlyKindAttachments = 0x100, kKindNeedsMask = 0x80, kSkipMarked = 0x4, kCopyFlag = 0x20;
constexpr u32 kComplete = 0x8 | 0x10;

struct Attachment {
  u8 matrix[64];
  u8 pad64[184];
  be<u32> flags;
  u8 pad252[12];
  be<u32> object;
  be<u32> mask;
  u8 pad272[16];
};
GUEST_SIZE(Attachment, 288);
GUEST_OFFSET(Attachment, flags, 248);
GUEST_OFFSET(Attachment, object, 264);
GUEST_OFFSET(Attachment, mask, 268);
constexpr u32 kAttachmentKind = 0x2;

// The node's attachment array and the number of its records in use; its
// definition names the mesh object.
constexpr u32 kNodeDefinition = 240, kNodeAttachments = 468, kNodeAttachmentsUsed = 472;
constexpr u32 kDefinitionMesh = 92;

// The attached object's slots: sub-object count and sub-object, the test
// volume; a sub-object's id, whether it has a matrix of its own (at +16).
constexpr u32 kObjectSubCount = 13, kObjectSub = 14, kObjectVolume = 23;
constexpr u32 kSubHasMatrix = 15, kSubId = 16, kSubMatrix = 16;
constexpr u32 kMemberFlags = 52;

struct AttachmentHit {
  be<u32> node;
  be<u32> object;
  be<u32> sub_object;
  be<u16> attachment;
  be<u16> id;
  u8 copy;
  u8 pad17[3];
};
GUEST_SIZE(AttachmentHit, 20);
GUEST_OFFSET(AttachmentHit, attachment, 12);
GUEST_OFFSET(AttachmentHit, id, 14);
GUEST_OFFSET(AttachmentHit, copy, 16);

// The walk's locals.
struct Locals {
  u8 matrix[64];
  u8 product[64];
  u8 volume[64];
  be<u32> entry[2];
  be<u32> handle_word;
  be<s32> skip;
  AttachmentHit hit;
  u8 pad100[12];
};
GUEST_OFFSET(Locals, product, 64);
GUEST_OFFSET(Locals, volume, 128);
GUEST_OFFSET(Locals, entry, 192);
GUEST_OFFSET(Locals, handle_word, 200);
GUEST_OFFSET(Locals, skip, 204);
GUEST_OFFSET(Locals, hit, 208);
GUEST_SIZE(Locals, 240);

struct QueryKind {
  u32 class556_query;  // (query, node, object, matrix, mode, attachment, 0)
  void (*prepare)(Guest&, u32 query, u32 matrix);
  bool (*test)(Guest&, u32 query, u32 volume);
};

void SpherePrepare(Guest& g, u32 query, u32 matrix) { g.Call(guest::render::routine::SphereQuerySetObjectFrame, query, matrix); }
bool SphereTest(Guest& g, u32 query, u32 volume) {
  return g.Call(guest::render::routine::ClassifyBoxAgainstSphere, query + offsetof(AttachmentQuery, volume), volume) != 0;
}
// The box query's preparation brings its box into the attachment's frame
// beside the box itself, where the query keeps its prepared box; the volume
// that the object builds from the attachment matrix is tested against the
// query's own box, as the sphere form tests its world sphere.
void BoxPrepare(Guest& g, u32 query, u32 matrix) {
  g.Call(guest::math::routine::InverseTransformBox, query + offsetof(AttachmentQuery, local_box), query + offsetof(AttachmentQuery, volume), matrix);
}
bool BoxTest(Guest& g, u32 query, u32 volume) {
  return g.Call(guest::math::routine::BoxesOverlap, query + offsetof(AttachmentQuery, volume), volume) != 0;
}

bool Complete(const Guest& g, u32 query) { return (g.At<AttachmentQuery>(query).flags & kComplete) == kComplete; }

bool Visits(const AttachmentQuery& q, const Attachment& e) {
  const u32 flags = q.flags;
  const bool kind = (e.flags & kAttachmentKind) != 0;
  if ((flags & kOnlyKindAttachments) != 0 && !kind) return false;
  return !kind || (flags & kKindNeedsMask) == 0 || (e.mask & q.attachment_mask) != 0;
}

// Sub-object by sub-object: true when the query became complete.
bool QuerySubObjects(Guest& g, u32 query, u32 node, u32 object, u32 k, u32 mode, u32 locals, const QueryKind& kind) {
  const auto& q = g.At<AttachmentQuery>(query);
  const u32 matrix = locals + offsetof(Locals, matrix);
  kind.prepare(g, query, matrix);
  const u32 count = g.CallVirtual<u32>(object, kObjectSubCount);
  for (u32 i = 0; i < count; ++i) {
    const u32 sub = g.CallVirtual<u32>(object, kObjectSub, i);
    const u16 id = g.CallVirtual<u16>(sub, kSubId);
    const u32 handle_at = g.Call(guest::render::routine::GetRedirectedMemberHandle, locals + offsetof(Locals, handle_word), node, u32{id});
    const u32 candidate = handle_at != 0 ? core::ResolveHandle(g, g.Read<u32>(handle_at)) : 0;
    const u32 entry = locals + offsetof(Locals, entry);
    g.Call(guest::world::routine::ResolveSlotHandleRef, entry, node, s32{id});
    const u32 member = g.Call(guest::world::routine::ObjectHandleFindMember, Ptr<core::HandleRef>(entry), s32{0});
    if (candidate == 0 || (g.Read<u32>(candidate + 88) & q.collision_mask) == 0) continue;
    if ((q.flags & kSkipMarked) != 0 && member != 0 && (g.Read<u32>(member + kMemberFlags) & 1) != 0) continue;
    if (mode != 2) {
      u32 input = matrix;
      if (g.CallVirtual<u32>(sub, kSubHasMatrix) != 0) {
        input = locals + offsetof(Locals, product);
        g.Call(guest::math::routine::Mat44MultiplyAffine, input, sub + kSubMatrix, matrix);
      }
      const u32 volume = locals + offsetof(Locals, volume);
      g.CallVirtual(object, kObjectVolume, volume, input);
      if (!kind.test(g, query, volume)) continue;
    }
    const u32 hit = locals + offsetof(Locals, hit);
    auto& h = g.At<AttachmentHit>(hit);
    h.node = node;
    h.object = object;
    h.sub_object = i;
    h.attachment = static_cast<u16>(k);
    h.id = id;
    h.copy = (q.flags & kCopyFlag) != 0 ? 1 : 0;
    g.Call(guest::objects::routine::RecordTablesAppend, query + offsetof(AttachmentQuery, results), hit, u8{0});
    if (Complete(g, query)) return true;
  }
  return false;
}

void QueryAttachments(Guest& g, u32 query, u32 node, u32 mode, const QueryKind& kind) {
  if ((g.At<AttachmentQuery>(query).flags & kQueryOff) != 0) return;
  GuestFrame frame(g, sizeof(Locals));
  const u32 locals = frame.Locals();
  const u32 skip_at = locals + offsetof(Locals, skip);
  if (g.Call(guest::objects::routine::BindingTableFind, query, node, skip_at) != 0) return;
  const s32 skip = g.Read<s32>(skip_at);
  const u32 definition = g.Read<u32>(node + kNodeDefinition);
  if (definition == 0 || core::ResolveHandle(g, g.Read<u32>(definition + kDefinitionMesh)) == 0) return;
  const u32 records = g.Read<u32>(node + kNodeAttachments);
  // Records in use past the array's own count are not read.
  const u32 held = records != 0 ? core::CountedArrayCount(g, records) : 0;
  const u32 used = g.Read<u32>(node + kNodeAttachmentsUsed);
  const u32 count = used < held ? used : held;
  const u32 class556 = g.Call(guest::input::routine::Class556GetType);
  for (u32 k = 0; k < count; ++k) {
    const u32 at = records + sizeof(Attachment) * k;
    const auto& e = g.At<Attachment>(at);
    const u32 object = e.object;
    // A record without an object has nothing to test.
    if (static_cast<s32>(k) != skip && object != 0 && Visits(g.At<AttachmentQuery>(query), e)) {
      std::memmove(g.Host(locals + offsetof(Locals, matrix)), g.Host(at), sizeof(e.matrix));
      if (g.CallVirtual<u32>(object, 0) == class556) {
        g.CallAt(kind.class556_query, query, node, object, locals + offsetof(Locals, matrix), mode, k, 0u);
      } else if (QuerySubObjects(g, query, node, object, k, mode, locals, kind)) {
        return;
      }
    }
    if (Complete(g, query)) return;
  }
}

constexpr QueryKind kSphereKind{AddressOf(guest::world::routine::SphereQueryClass556), &SpherePrepare, &SphereTest};
constexpr QueryKind kBoxKind{AddressOf(guest::world::routine::BoxQueryClass556), &BoxPrepare, &BoxTest};

}  // namespace

// (query, node, mode): mode 2 takes every sub-object that the masks let
// through without a volume test.
void Class45OnSphereHit(Guest& g, u32 query, u32 node, u32 mode) { QueryAttachments(g, query, node, mode, kSphereKind); }
GUEST_FUNCTION(0x821416A8, Class45OnSphereHit);
void Class45OnBoxHit(Guest& g, u32 query, u32 node, u32 mode) { QueryAttachments(g, query, node, mode, kBoxKind); }
GUEST_FUNCTION(0x82141A60, Class45OnBoxHit);

}  // namespace corvale::guest::render
