// Sizes of a renderable object's region in pixels of the surface behind it,
// the link record an effect attaches to by name, and the attachment record's
// load.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

// The region of a renderable object: the handle of the object whose surface
// gives the size, then two corners (u, v) as fractions of that surface.
struct SurfaceRegion {
  u8 pad0[104];
  be<u32> surface;
  be<float> first[2];
  be<float> second[2];
};
GUEST_OFFSET(SurfaceRegion, surface, 104);
GUEST_OFFSET(SurfaceRegion, first, 108);
GUEST_OFFSET(SurfaceRegion, second, 116);

// Stores pixels / surface size into the corner; without a surface nothing
// changes. A zero size divides as single precision does (infinite or NaN).
void SetCornerFromPixels(Guest& g, u32 region, u32 pixels, u32 corner) {
  GuestFrame frame(g, 16);
  const u32 size = frame.Locals();
  if (g.Call(guest::input::routine::GetLinkedImageSize, region, size) == 0) return;
  EnterScalarFloatMode(g.ctx);
  g.Write<float>(region + corner, g.Read<float>(pixels) / g.Read<float>(size));
  g.Write<float>(region + corner + 4, g.Read<float>(pixels + 4) / g.Read<float>(size + 4));
}

// fraction x size rounded half away from zero to a whole pixel (a product
// equal to zero rounds up), saturating to a signed word.
float ToWholePixel(Guest& g, float fraction, float size) {
  const float product = fraction * size;
  const float half = g.Read<float>(guest::core::title::kFloatHalf);
  const float rounded = product >= g.Read<float>(guest::core::title::kFloatZero) ? product + half : product - half;
  return static_cast<float>(static_cast<s32>(ConvertToWordTruncated(rounded)));
}

// out = the corner in whole pixels; without a surface the stored fractions.
void CornerInPixels(Guest& g, u32 out, u32 region, u32 corner) {
  GuestFrame frame(g, 16);
  const u32 size = frame.Locals();
  if (g.Call(guest::input::routine::GetLinkedImageSize, region, size) == 0) {
    g.Write<u32>(out, g.Read<u32>(region + corner));
    g.Write<u32>(out + 4, g.Read<u32>(region + corner + 4));
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const float y = ToWholePixel(g, g.Read<float>(region + corner + 4), g.Read<float>(size + 4));
  const float x = ToWholePixel(g, g.Read<float>(region + corner), g.Read<float>(size));
  g.Write<float>(out, x);
  g.Write<float>(out + 4, y);
}

}  // namespace

// (region, pixel pair): the first corner from pixels. The quad descriptor's
// Load converts older texel rectangles with it.
void SetSurfaceRelativeStart(Guest& g, u32 region, u32 pixels) {
  SetCornerFromPixels(g, region, pixels, offsetof(SurfaceRegion, first));
}
GUEST_FUNCTION(0x8212A8E0, SetSurfaceRelativeStart);

// (region, pixel pair): the second corner from pixels.
void SetSurfaceRelativeSize(Guest& g, u32 region, u32 pixels) {
  SetCornerFromPixels(g, region, pixels, offsetof(SurfaceRegion, second));
}
GUEST_FUNCTION(0x8212A948, SetSurfaceRelativeSize);

// (out pair, region): the first corner in whole pixels.
void ComputeSurfacePixelSize(Guest& g, u32 out, u32 region) {
  CornerInPixels(g, out, region, offsetof(SurfaceRegion, first));
}
GUEST_FUNCTION(0x8212A9B0, ComputeSurfacePixelSize);

// (out pair, region): the second corner in whole pixels.
void GetCornerBPixels(Guest& g, u32 out, u32 region) {
  CornerInPixels(g, out, region, offsetof(SurfaceRegion, second));
}
GUEST_FUNCTION(0x8212AAC0, GetCornerBPixels);

// ---------------------------------------------------------------------------
// The link record an effect attaches to.

namespace {

// The owner of link records (the object at +12 of the effect's object).
struct LinkOwner {
  u8 pad0[472];
  be<s32> record_count;
};
GUEST_OFFSET(LinkOwner, record_count, 472);

inline constexpr u32 kLinkRecordShape = 264;

bool ShapeIsClass727(Guest& g, u32 record) {
  const u32 shape = g.Read<u32>(record + kLinkRecordShape);
  return g.CallVirtual<u32>(shape, 0) == g.Call(guest::effects::routine::Class727GetType);
}

}  // namespace

// Class727's type getter (the compound shape), with its creator.
GUEST_TYPE_GETTER(0x8212C938, {.cache = 0x824B4BE4, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 727,
                               .creator = 0x8212C8C0, .name = 0x8200690C, .sort = 0x820068F8});

// (object, name) -> the link record of that name; else the first record whose
// name chain matches, a later one on a Class727 shape winning over one that is
// not; else 0.
u32 FindLinkedRecord(Guest& g, u32 object, u32 name) {
  const u32 owner = g.Read<u32>(object + 12);
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  g.Call(guest::render::routine::FindNodeRecordByName, owner, name, out);
  if (const u32 named = g.Read<u32>(out); named != 0) return named;
  u32 best = 0;
  for (s32 j = 0; j < g.At(Ptr<LinkOwner>(owner)).record_count; ++j) {
    g.Call(guest::render::routine::ResolveLinkedHandle, owner, static_cast<u32>(j), out);
    const u32 candidate = g.Read<u32>(out);
    if ((g.Call(guest::world::routine::ArticulatedBodyBoneChainHasName, object, name, candidate) & 0xFF) == 0) continue;
    if (best == 0) {
      best = candidate;
      continue;
    }
    if (ShapeIsClass727(g, candidate) && !ShapeIsClass727(g, best)) {
      best = candidate;
      break;
    }
  }
  return best;
}
GUEST_FUNCTION(0x8212CB38, FindLinkedRecord);

// ---------------------------------------------------------------------------
// The attachment record: +4 owner, +8 owned body, +12 and +16 two raw words.

namespace {

struct Attachment {
  be<u32> vtable;
  be<u32> owner;
  be<u32> body;
  be<u32> word_a;
  be<u32> word_b;
};
GUEST_SIZE(Attachment, 20);
GUEST_OFFSET(Attachment, body, 8);
GUEST_OFFSET(Attachment, word_a, 12);
GUEST_OFFSET(Attachment, word_b, 16);

inline constexpr u32 kAttachmentVersion = 3;

// Fills an empty bundle and reads its two arrays.
void ReadDefaultBody(Guest& g, u32 body, u32 owner, u32 reader) {
  DefaultBody& b = g.At(Ptr<DefaultBody>(body));
  b.vtable = guest::render::title::kIndexedGeometryVtable;
  b.owner = owner;
  for (auto& array : b.arrays) array = 0;
  g.Call(guest::effects::routine::ArrayBundleLoadMembers, body, reader);
}

}  // namespace

u32 LoadDefaultBody(Guest& g, u32 heap, u32 owner, u32 reader) {
  const u32 body = classes::AllocateInHeap(g, heap, sizeof(DefaultBody), 4);
  if (body != 0) {
    ReadDefaultBody(g, body, owner, reader);
    return body;
  }
  GuestFrame frame(g, sizeof(DefaultBody) + 4);
  const u32 spare = frame.Locals();
  ReadDefaultBody(g, spare, owner, reader);
  for (u32 i = 0; i < 2; ++i) g.Call(guest::core::routine::FreeCountedArray, spare + offsetof(DefaultBody, arrays) + 4 * i);
  return 0;
}

// (record, load context whose first word is the stream handle): one
// attachment chunk of any version.
void LoadAttachment(Guest& g, u32 record, u32 context) {
  const u32 handle = g.Read<u32>(context);
  GuestFrame frame(g, classes::kChunkReaderSize + 4);
  const u32 reader = frame.Locals(), scratch = reader + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(handle),
         kAttachmentVersion, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, record);
  if (version >= 3) {
    g.Call(guest::core::routine::CreateAndLoadObject, reader, heap, record, record + offsetof(Attachment, body));
  } else {
    g.At(Ptr<Attachment>(record)).body = LoadDefaultBody(g, heap, record, reader);
  }
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, record + offsetof(Attachment, word_a));
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, record + offsetof(Attachment, word_b));
  if (version == 1) g.Call(guest::core::routine::ChunkReader_ReadU32, reader, scratch);
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<core::ChunkReader>(reader));
}
GUEST_FUNCTION(0x8212C280, LoadAttachment);

}  // namespace corvale::guest::effects
