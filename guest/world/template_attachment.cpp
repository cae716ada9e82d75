// The template attachment: a world object holding a template reference, a
// block of settings and the node made from the template. Its versioned Load
// and sized form share one load table; the rebuild makes or keeps the node,
// pushes the settings and the local matrix into it and names the attachment
// after its template.
#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/world/world_loads.h"
#include "guest/world/world_records.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;
namespace at = attachment;

constexpr FieldKind kRef = FieldKind::kObjectRef;
constexpr FieldKind kBool = FieldKind::kBool;
constexpr FieldKind kDrop = FieldKind::kDiscardWord;

// Version 10 keeps W2 as a flag: a set bool makes it 1, a clear one leaves it.
void ReadVersion10Flag(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 16);
  g.Write<u8>(frame.Locals(), 0);
  g.Call(guest::core::routine::ChunkReaderReadBool, reader, frame.Locals());
  if (g.Read<u8>(frame.Locals()) != 0) g.Write<u32>(object + 156, 1);
}

// The attached node's type and object, then its own chunk when the template
// is live. The node's chunk stands only when the template resolves; a chunk
// that breaks this would leave the node's data ahead of this chunk's trailing
// word, so the stream is moved to this chunk's end in every case.
void LoadAttachedNode(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32) {
  g.Call(guest::core::routine::CreateObjectFromStream, reader, context, object, object + offsetof(TemplateAttachment, node));
  const auto& a = g.At<TemplateAttachment>(object);
  const u32 node = a.node;
  const u32 template_handle = a.template_handle;
  if (node != 0 && core::ResolveHandle(g, template_handle) != 0) {
    g.Call(guest::render::routine::SpatialNodeSetLinkedObject, node, template_handle, 0u);
    g.CallVirtual(node, at::kSlotLoad, handle, context);
  }
  classes::SeekToChunkEnd(g, reader);
  classes::BindAfterLoad<0>(g, object, handle, context, reader, 0);
}

void TraceAttachedNode(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, u32{g.At<TemplateAttachment>(object).node});
}

constexpr LoadField kFields[] = {
    {.offset = 88, .kind = kRef},
    {.offset = 148, .first = 2},
    {.offset = 152, .kind = kBool, .first = 2},
    {.offset = 153, .kind = kBool, .first = 3},
    {.offset = 156, .kind = FieldKind::kStep, .first = 10, .last = 10, .step = ReadVersion10Flag},
    {.offset = 156, .first = 11},
    {.offset = 92, .first = 4},
    {.offset = 0, .kind = kDrop, .first = 4, .last = 4},
    {.offset = 96, .first = 4},
    {.offset = 0, .kind = kDrop, .first = 4, .last = 4},
    {.offset = 0, .kind = kDrop, .first = 4, .last = 4},
    {.offset = 0, .kind = kDrop, .first = 4, .last = 4},
    {.offset = 100, .first = 4},
    {.offset = 104, .first = 6},
    {.offset = 108, .first = 9},
    {.offset = 112, .first = 9},
    {.offset = 116, .first = 9},
    {.offset = 120, .first = 4},
    {.offset = 124, .first = 4},
    {.offset = 128, .first = 4},
    {.offset = 132, .kind = kBool, .first = 4},
    {.offset = 136, .kind = kRef, .first = 4},
    {.offset = 140, .kind = kRef, .first = 5},
    {.offset = 144, .kind = kRef, .first = 5},
    {.offset = 154, .kind = kBool, .first = 7},
    {.offset = 160, .first = 8},
    {.offset = 164, .first = 8},
};

constexpr LoadTableRow kTemplateAttachment{.version = 11,
                                           .first = 1,
                                           .last = 11,
                                           .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                           .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                           .fields = kFields,
                                           .after_load = LoadAttachedNode,
                                           .after_sized = TraceAttachedNode};

// Limits the ratio of the two extents: the smaller one grows to the larger
// times the factor when the ratio passes the largest allowed. A NaN ratio
// (both zero) changes nothing; a zero smaller extent gives an infinite one.
void LimitExtents(Guest& g, u32 object) {
  auto& record = g.At<TemplateAttachment>(object);
  float a = record.extent_a;
  float b = record.extent_b;
  const float max_ratio = g.Read<float>(guest::world::title::kMaxRatio);
  const float factor = g.Read<float>(guest::core::title::kJointShort);
  if (a > b) {
    if (a / b > max_ratio) b = factor * a;
  } else if (b / a > max_ratio) {
    a = factor * b;
  }
  record.extent_a = a;
  record.extent_b = b;
}

void UnlinkPending(Guest& g, u32 object) {
  core::RingUnlink(g, guest::core::title::kProxyRingHead, object, core::FieldLinks<&TemplateAttachment::ring_next, &TemplateAttachment::ring_previous>{});
}

void FillSettings(Guest& g, u32 object, u32 settings) {
  g.Write<u32>(settings + 0, g.Read<u32>(object + 92));
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(settings + 4 + 4 * i, g.Read<u32>(object + 96 + 4 * i));
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(settings + 28 + 4 * i, g.Read<u32>(object + 120 + 4 * i));
  g.Write<u32>(settings + 40, g.Read<u32>(object + 160));
  g.Write<u32>(settings + 44, g.Read<u32>(object + 164));
  g.Write<u8>(settings + 48, g.Read<u8>(object + 132));
  g.Write<u8>(settings + 49, g.Read<u8>(object + 154));
  g.Write<u32>(settings + 52, g.Read<u32>(object + 156));
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(settings + 56 + 4 * i, g.Read<u32>(object + 136 + 4 * i));
}

}  // namespace

u32 TemplateAttachmentLoad(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kTemplateAttachment, object, handle, context);
}

void TemplateAttachmentLoadSized(Guest& g, u32 object, u32 handle) {
  classes::LoadSizedByTable(g, kTemplateAttachment, object, handle);
}

void TemplateAttachmentRebuild(Guest& g, u32 object, u32 context) {
  GuestFrame frame(g, 64 + at::kSettingsSize + 16);
  const u32 matrix = frame.Locals();
  const u32 settings = matrix + 64;
  const u32 format = settings + at::kSettingsSize;

  LimitExtents(g, object);
  g.Call(guest::render::routine::GetVmxConstants, matrix);
  g.Call(guest::math::routine::MatrixFromTwoAnglesA, matrix, g.Read<float>(guest::core::title::kFloatZero), g.Read<float>(guest::core::title::kDefaultRange));

  auto& record = g.At<TemplateAttachment>(object);
  u32 node = record.node;
  if (node != 0) {
    if (g.At<AttachedNode>(node).flags & at::kNodeLocalMatrixStale) g.CallVirtual(node, at::kSlotRecomputeLocal);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(matrix + 4 * i, g.At<AttachedNode>(node).local_matrix[i]);
  }

  // A node is kept only while it records the live template: with the
  // template dead (0) the node goes, as a node of a dead template must not
  // outlive it.
  const u32 template_handle = record.template_handle;
  const u32 live_template = core::ResolveHandle(g, template_handle);
  if (node != 0 && live_template != 0 && g.At<AttachedNode>(node).template_object == live_template) {
    g.Call(guest::render::routine::SpatialNodeSetLinkedObject, node, template_handle, 1u);
  } else {
    if (node != 0) {
      g.CallVirtual(node, at::kSlotMarkChanged, 0u, 3u);
      g.Call(guest::render::routine::SpatialNodeMarkMoved, node);
      UnlinkPending(g, object);
    }
    g.Call(guest::objects::routine::InstanceSlotRebind, context, object, live_template, object + offsetof(TemplateAttachment, node));
  }

  node = record.node;
  if (node != 0) {
    FillSettings(g, object, settings);
    g.CallVirtual(node, at::kSlotTakeSettings, settings);
    g.At<AttachedNode>(node).state = 0;
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, matrix);
    g.CallVirtual(node, at::kSlotTakeMatrix, matrix);
  }

  if (core::ResolveHandle(g, record.template_handle) != 0 && g.Read<u16>(object + 44) == 0) {
    const u32 text = g.Call(guest::core::routine::GetObjectNameByHandle, object + offsetof(TemplateAttachment, template_handle));
    g.Write<u8>(format, '%');
    g.Write<u8>(format + 1, 's');
    g.Write<u8>(format + 2, 0);
    g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + 8, format, text);
    g.CallVirtual(object, at::kSlotMarkChanged);
  }

  if (record.enabled != 0) g.Call(guest::render::routine::SetAttachedNodeEnabledA, object, 1u);
}

}  // namespace corvale::guest::world
