/*
 * Builds, binds, measures, copies and loads the texture source objects, which live in guest memory
 * and are reached by offset. A constructor runs the base constructor and then lays the class's
 * vtable and defaults over it; a load fills fields through a per-class table row. At draw time a
 * bind reads the source's render texture and passes it, or a built-in texture, to the slot
 * functions, which also write sampler state. For that reason the order of bind and sampler call
 * decides which sampling a slot ends with. Size queries may pass on to another object through its
 * own virtual query.
 */
#include "guest/platform/texture_sources.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/objects/objects.h"
#include "guest/platform/resource_loading.h"
#include "guest/platform/texture_slots.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

// Reads the byte back and ORs into it, so flags already set by the base constructor survive.
void OrFlags(Guest& g, u32 object, u8 bits) {
  g.Write<u8>(object + offsetof(TextureSource, class_flags), static_cast<u8>(g.Read<u8>(object + offsetof(TextureSource, class_flags)) | bits));
}

// The vtable goes in after the base constructor, so that the class's own table is the one left in
// the first word.
void Base(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::objects::routine::SmallRecordAConstruct, object, owner);
  g.Write<u32>(object, vtable);
}

void Sizes(Guest& g, u32 object, u16 width, u16 height) {
  g.Write<u16>(object + offsetof(TextureSource, width), width);
  g.Write<u16>(object + offsetof(TextureSource, height), height);
}

// Clears the bytes from `from` up to but not including `to`, both counted from the object's start.
// `to` must not be below `from`, as the unsigned length would wrap to a huge count.
void Zero(Guest& g, u32 object, u32 from, u32 to) { std::memset(g.Host(object + from), 0, to - from); }

// The bind every source ends in: the render texture through the slot, or
// built-in texture B when there is none.
void BindOrBuiltin(Guest& g, u32 context, u32 texture, u32 slot) {
  if (texture != 0) {
    // Target 0 means the first colour texture in mode 2; the other modes ignore it. Both this call
    // and the built-in bind also set clamping and filters, so a sampler set by the caller
    // beforehand is partly or wholly replaced.
    RenderTextureBindToSlot(g, context, texture, slot, 0);
  } else {
    BindBuiltinTexture(g, slot, 0, 1);
  }
}

void OwnSampler(Guest& g, u32 source, u32 slot) {
  // The addressing byte is sign-extended: 0xFF becomes 0xFFFFFFFF, which matches none of the wrap
  // cases and so clamps both directions. Mip filtering and anisotropy stay off for these sources.
  SetTextureSlotSampler(g, slot, static_cast<s8>(g.Read<u8>(source + offsetof(TextureSource, addressing))),
                        g.Read<u8>(source + offsetof(TextureSource, filter)), 0, 0);
}

// A render texture counts as absent while a pass draws into it.
u32 UnlessRendering(Guest& g, u32 texture) {
  return texture != 0 && g.At<RenderTexture>(texture).rendering == 0 ? texture : 0;
}

// Holds the guest addresses of the four results of a size query. Each Put tests its address, so
// callers may ask for any subset by passing 0 for the rest.
struct Outputs {
  std::array<u32, 4> at;  // width, height, colour format, depth format; 0 = skipped
  void Put(Guest& g, u32 i, u32 value) const {
    if (at[i] != 0) g.Write<u32>(at[i], value);
  }
  void Clear(Guest& g) const {
    for (u32 i = 0; i < 4; ++i) Put(g, i, 0);
  }
  void FromRenderTexture(Guest& g, u32 texture) const {
    // Relies on width, height, colour format and depth format being consecutive words in
    // RenderTexture, in the same order as `at`.
    for (u32 i = 0; i < 4; ++i) Put(g, i, g.Read<u32>(texture + offsetof(RenderTexture, width) + 4 * i));
  }
  void FromFields(Guest& g, u32 source) const {
    // The stored sizes are signed 16-bit values: 256 stays 256, but 0xFFFF is answered as
    // 0xFFFFFFFF. The two formats are not written here, so the caller supplies them.
    Put(g, 0, static_cast<u32>(static_cast<s16>(g.Read<u16>(source + offsetof(TextureSource, width)))));
    Put(g, 1, static_cast<u32>(static_cast<s16>(g.Read<u16>(source + offsetof(TextureSource, height)))));
  }
  // The referenced object answers through its own query, when it is live.
  void FromReferenced(Guest& g, u32 handle, u32 context) const {
    // A handle that no longer resolves writes nothing, which leaves the zeros from an earlier
    // Clear. A live object gets the raw output addresses, and virtual slot 18 is the same query as
    // the GetSurfaceSize functions here.
    if (const u32 object = core::ResolveHandle(g, handle); object != 0) {
      g.CallVirtual(object, 18, context, at[0], at[1], at[2], at[3]);
    }
  }
};
}  // namespace

// ---------------------------------------------------------------------------
// Constructors

u32 Class313Construct(Guest& g, u32 object, u32 owner) {
  Base(g, object, owner, guest::platform::title::kClass313Vtable);
  g.Write<u32>(object + offsetof(TextureSource313, render_texture), 0);
  // Sets bits 1 and 3; the other constructors that call OrFlags set bit 1 alone.
  OrFlags(g, object, 0x0A);
  return object;
}

u32 Class85D09245Construct(Guest& g, u32 object, u32 owner) {
  Base(g, object, owner, guest::platform::title::kClass85D09245Vtable);
  Sizes(g, object, 256, 256);
  // Covers the four bytes at 108 as well as the render texture at 112, so a new object starts
  // without a texture.
  Zero(g, object, 108, 116);
  OrFlags(g, object, 2);
  return object;
}

// The creators that the two classes' type registrations name (heap, owner):
// the object from the heap's arena, constructed; no object without memory.
u32 Class313Create(Guest& g, u32 heap, u32 owner) {
  // The size must reach the end of the last field: render_texture at 108 plus 4 bytes is 112. A
  // field added to the class needs a larger number here.
  const u32 object = classes::AllocateInHeap(g, heap, 112, 4);
  return object == 0 ? 0 : Class313Construct(g, object, owner);
}
GUEST_FUNCTION(0x82104FC0, Class313Create);
u32 Class85D09245Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = classes::AllocateInHeap(g, heap, 116, 4);
  return object == 0 ? 0 : Class85D09245Construct(g, object, owner);
}
GUEST_FUNCTION(0x82105098, Class85D09245Create);

u32 Class12Construct(Guest& g, u32 object, u32 owner) {
  Base(g, object, owner, guest::platform::title::kClass12Vtable);
  g.Write<u32>(object + offsetof(TextureSource12, format), 0);
  g.Write<u8>(object + offsetof(TextureSource12, option), 1);
  g.Write<u32>(object + offsetof(TextureSource12, record), 0);
  return object;
}
GUEST_FUNCTION(0x820DE0A8, Class12Construct);

u32 Class640Construct(Guest& g, u32 object, u32 owner) {
  Base(g, object, owner, guest::platform::title::kClass640Vtable);
  Sizes(g, object, 128, 128);
  // The range ends after render_texture (140 + 4). The clear must come before the writes below,
  // because bytes 117, 118 and the colour format lie inside it. Mode is left at 0, so a fresh
  // object answers 128 by 128 with colour format 1 and no depth.
  Zero(g, object, 108, 144);
  g.Write<u8>(object + 117, 1);
  g.Write<u8>(object + 118, 1);
  g.Write<u32>(object + offsetof(TextureSource640, colour), 1);
  OrFlags(g, object, 2);
  return object;
}
GUEST_FUNCTION(0x820DEAE8, Class640Construct);

u32 Class642Construct(Guest& g, u32 object, u32 owner) {
  Base(g, object, owner, guest::platform::title::kClass642Vtable);
  Sizes(g, object, 128, 128);
  // This class has no level shift, so its render texture sits at 136 and the range ends at 140.
  // The colour format is set afterwards because it lies inside the range.
  Zero(g, object, 108, 140);
  g.Write<u32>(object + offsetof(TextureSource642, colour), 1);
  OrFlags(g, object, 2);
  return object;
}
GUEST_FUNCTION(0x820DEEE0, Class642Construct);

u32 Class643Construct(Guest& g, u32 object, u32 owner) {
  Base(g, object, owner, guest::platform::title::kClass643Vtable);
  // Starts at 1 by 1, and the clear below takes in the render texture at 120.
  Sizes(g, object, 1, 1);
  Zero(g, object, 108, 124);
  OrFlags(g, object, 2);
  return object;
}
GUEST_FUNCTION(0x820DF4F8, Class643Construct);

void Class12DestroyBody(Guest& g, u32 object) {
  // The texture is released while the object still has its Class12 vtable and fields. The base
  // vtable is stored before the base destroy runs, so a virtual call made from there can no longer
  // reach Class12's functions.
  TextureResourceRelease(g, object);
  g.Write<u32>(object, guest::core::title::kSmallRecordAVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x820DE0F8, Class12DestroyBody);

u32 TextureResource2DDestroy(Guest& g, u32 object) {
  // Release comes before the vtable is lowered to the root one. The memory itself is not freed
  // here; the object is handed back to the caller.
  TextureResource2DRelease(g, object);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  return object;
}
GUEST_FUNCTION(0x820DF3D8, TextureResource2DDestroy);

// ---------------------------------------------------------------------------
// Binds

void Class313BindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  BindOrBuiltin(g, context, g.Read<u32>(source + offsetof(TextureSource313, render_texture)), slot);
  // Called after the bind on purpose of order: it replaces the linear filter that the bind may
  // have written, so this source ends clamped with filter 0.
  SetTextureSlotSampler(g, slot, 1, 0, 0, 0);
}

void Class85D09245BindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  // The bind below comes later and rewrites clamp X and Y and the filters. A render texture of
  // mode 2 therefore ends with filter 0 although linear is asked for here; for a render texture,
  // clamp Z and the anisotropy limit are what remains of this call.
  SetTextureSlotSampler(g, slot, 1, 1, 0, 0);
  u32 texture = UnlessRendering(g, g.Read<u32>(source + offsetof(TextureSource85D09245, render_texture)));
  // A texture that is also the context's second_surface counts as absent, just like one being
  // drawn into, and built-in texture B is bound in its place.
  if (texture == g.Read<u32>(context + offsetof(render::RenderContext, second_surface))) texture = 0;
  BindOrBuiltin(g, context, texture, slot);
}

void Class640BindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  BindOrBuiltin(g, context, g.Read<u32>(source + offsetof(TextureSource640, render_texture)), slot);
  // Follows the bind, so the source's own addressing and filter are the ones that stay in the
  // slot.
  OwnSampler(g, source, slot);
}

void Class642BindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  OwnSampler(g, source, slot);
  if (const u32 texture = g.Read<u32>(source + offsetof(TextureSource642, render_texture)); texture != 0) {
    RenderTextureBindToSlot(g, context, texture, slot, 0);
  } else {
    // Both flags are set and the first one wins, so the fallback here is built-in texture A, where
    // the other sources fall back to B.
    BindBuiltinTexture(g, slot, 1, 1);
  }
}

void Class643BindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  SetTextureSlotSampler(g, slot, 1, 1, 0, 0);
  BindOrBuiltin(g, context, g.Read<u32>(source + offsetof(TextureSource643, render_texture)), slot);
}

void Class288BindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  SetTextureSlotSampler(g, slot, 1, 1, 0, 0);
  // While a pass draws into the texture, the slot shows built-in texture B instead.
  BindOrBuiltin(g, context, UnlessRendering(g, g.Read<u32>(source + offsetof(TextureSource288, render_texture))), slot);
}

void ScreenTextureBindToStage(Guest& g, u32 source, u32 context, u32 slot) {
  // The two constants are addresses of guest variables that hold the current screen textures. The
  // variable is read again on each bind, so a replaced screen texture is picked up without
  // touching the source; a variable of 0 leads to built-in B.
  const u32 which = g.Read<u32>(source + offsetof(ScreenTextureSource, select)) != 0 ? guest::core::title::kScreenTextureB : guest::core::title::kScreenTextureA;
  BindOrBuiltin(g, context, g.Read<u32>(which), slot);
  OwnSampler(g, source, slot);
}

// ---------------------------------------------------------------------------
// Surface parameters

void Class640GetSurfaceSize(Guest& g, u32 source, u32 context, u32 width, u32 height, u32 colour, u32 depth) {
  const Outputs out{{width, height, colour, depth}};
  // Zeroing first gives the paths that write nothing a defined answer: an unknown mode, a dead
  // handle or a missing screen texture all report four zeros.
  out.Clear(g);
  auto own_formats = [&] {
    out.Put(g, 2, g.Read<u32>(source + offsetof(TextureSource640, colour)));
    out.Put(g, 3, g.Read<u32>(source + offsetof(TextureSource640, depth)));
  };
  switch (g.Read<u32>(source + offsetof(TextureSource640, mode))) {
    case 0:
      out.FromFields(g, source);
      own_formats();
      break;
    case 1:
      out.FromReferenced(g, g.Read<u32>(source + offsetof(TextureSource640, handle)), context);
      break;
    case 4:
      out.FromReferenced(g, g.Read<u32>(source + offsetof(TextureSource640, handle)), context);
      // Must follow the referenced object's answer, which may have written formats too. The result
      // is the other object's size with this source's formats.
      own_formats();
      break;
    case 2: {
      // The shift keeps its low six bits and is then capped at 31, since C++ does not define a
      // 32-bit shift by 32 or more. A stored 40 becomes 31, while 64 becomes 0.
      const u32 shift = std::min(g.Read<u32>(source + offsetof(TextureSource640, level_shift)) & 63, 31u);
      // The viewport size is halved once per level: a width of 1280 with shift 2 gives 320. The
      // shift is signed and there is no lower limit, so a small size can reach 0.
      out.Put(g, 0, static_cast<u32>(static_cast<s32>(g.Read<u32>(context + offsetof(render::RenderContext, own_viewport.width))) >> shift));
      out.Put(g, 1, static_cast<u32>(static_cast<s32>(g.Read<u32>(context + offsetof(render::RenderContext, own_viewport.height))) >> shift));
      own_formats();
      break;
    }
    case 3:
      // Size and formats all come from screen texture B; the source's own formats are not used.
      if (const u32 b = g.Read<u32>(guest::core::title::kScreenTextureB); b != 0) out.FromRenderTexture(g, b);
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(0x820DEC08, Class640GetSurfaceSize);

void Class642GetSurfaceSize(Guest& g, u32 source, u32 context, u32 width, u32 height, u32 colour, u32 depth) {
  const Outputs out{{width, height, colour, depth}};
  out.Clear(g);
  switch (g.Read<u32>(source + offsetof(TextureSource642, mode))) {
    case 0:
      out.FromFields(g, source);
      out.Put(g, 2, g.Read<u32>(source + offsetof(TextureSource642, colour)));
      out.Put(g, 3, g.Read<u32>(source + offsetof(TextureSource642, depth)));
      break;
    case 1:
    // Modes 1 and 3 take the formats as well as the size from the referenced object. Mode numbers
    // are not shared with Class640: there 2 is the viewport size and 3 the screen texture, here 2
    // is the screen texture.
    case 3:
      out.FromReferenced(g, g.Read<u32>(source + offsetof(TextureSource642, handle)), context);
      break;
    case 2:
      if (const u32 b = g.Read<u32>(guest::core::title::kScreenTextureB); b != 0) out.FromRenderTexture(g, b);
      break;
    default:
      break;
  }
}

void ScreenTextureGetSurfaceSize(Guest& g, u32 source, u32, u32 width, u32 height, u32 colour, u32 depth) {
  const Outputs out{{width, height, colour, depth}};
  const u32 select = g.Read<u32>(source + offsetof(ScreenTextureSource, select));
  const u32 a = g.Read<u32>(guest::core::title::kScreenTextureA), b = g.Read<u32>(guest::core::title::kScreenTextureB);
  // No clear is needed up front because each branch writes all four outputs. Only select 0 and 1
  // can give a size, and only while their screen texture exists; the rest answer zeros.
  if (select == 0 && a != 0) {
    out.FromRenderTexture(g, a);
  } else if (select == 1 && b != 0) {
    out.FromRenderTexture(g, b);
  } else {
    out.Clear(g);
  }
}

// ---------------------------------------------------------------------------
// Copies

namespace {
// `end` is an offset from the object's start, not a length: 119 copies the 11 bytes from 108 to
// 118. The base part goes through the base class's own copy routine.
u32 CopyOwn(Guest& g, u32 destination, u32 source, u32 end) {
  g.Call(guest::objects::routine::SmallRecordACopyFrom, destination, source);
  std::memmove(g.Host(destination + 108), g.Host(source + 108), end - 108);
  return destination;
}
}  // namespace

// Two u32, three bytes, six u32 (the byte after the three is not copied).
u32 Class640CopyFrom(Guest& g, u32 destination, u32 source) {
  CopyOwn(g, destination, source, 119);
  // Copies 120 to 143, from mode through render_texture. The render texture is copied as a plain
  // word, so both sources then name the same one and no reference is counted here.
  std::memmove(g.Host(destination + 120), g.Host(source + 120), 24);
  return destination;
}
GUEST_FUNCTION(0x820DEB70, Class640CopyFrom);

u32 Class642CopyFrom(Guest& g, u32 destination, u32 source) {
  CopyOwn(g, destination, source, 119);
  // One word shorter than Class640 because there is no level shift: 120 to 139, with the render
  // texture last.
  std::memmove(g.Host(destination + 120), g.Host(source + 120), 20);
  return destination;
}
GUEST_FUNCTION(0x820DEF60, Class642CopyFrom);

// A single run of 16 bytes, 108 to 123, which takes in the render texture at 120.
u32 Class643CopyFrom(Guest& g, u32 destination, u32 source) { return CopyOwn(g, destination, source, 124); }
GUEST_FUNCTION(0x820DF560, Class643CopyFrom);

// ---------------------------------------------------------------------------
// Loads

namespace {
using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

void Class12AfterLoad(Guest& g, u32 object, u32 handle, u32 context, u32, u32 version) {
  // Version 4 data is brought to the current form: the option is forced to 1 and format 3 becomes
  // 1. This happens before the texture bits are loaded, so that step is handed the adjusted
  // object.
  if (version == 4) {
    g.Write<u8>(object + offsetof(TextureSource12, option), 1);
    if (g.Read<u32>(object + offsetof(TextureSource12, format)) == 3) g.Write<u32>(object + offsetof(TextureSource12, format), 1);
  }
  TextureResourceLoadBits(g, object, handle, context);
}

void TextureResource2DAfterLoad(Guest& g, u32 object, u32 handle, u32 context, u32, u32) {
  TextureResource2DLoadBits(g, object, handle, context);
}

constexpr LoadField kClass12Fields[] = {{offsetof(TextureSource12, format), FieldKind::kRaw4}, {offsetof(TextureSource12, option), FieldKind::kBool}};
// The two entries cover 12 + 4 = 16 bytes, all four floats. The render texture at 124 is not in
// the table.
constexpr LoadField kClass288Fields[] = {{offsetof(TextureSource288, floats), FieldKind::kRaw12}, {offsetof(TextureSource288, floats) + 12, FieldKind::kRaw4}};
// These offsets start at 8 because this object does not begin with the TextureSource base record;
// its row below names no base load either.
constexpr LoadField kTexture2DFields[] = {{8, FieldKind::kRaw4}, {12, FieldKind::kRaw4}, {16, FieldKind::kRaw4},
                                          {20, FieldKind::kRaw4, 2}};

constexpr u32 kBaseLoad = AddressOf(guest::objects::routine::RecordLevelLoad);
constexpr u32 kBaseSized = AddressOf(guest::objects::routine::RecordLevelLoadSized);
constexpr LoadTableRow kClass313Row{.version = 4, .first = 4, .last = 4, .base_load = kBaseLoad, .base_sized = kBaseSized};
constexpr LoadTableRow kClass85D09245Row{.version = 1, .first = 1, .last = 1, .base_load = kBaseLoad,
                                         .base_sized = kBaseSized};
// The range includes version 4, the one that Class12AfterLoad converts.
constexpr LoadTableRow kClass12Row{.version = 5, .first = 4, .last = 5, .base_load = kBaseLoad, .base_sized = kBaseSized,
                                   .fields = kClass12Fields, .after_load = Class12AfterLoad};
constexpr LoadTableRow kClass288Row{.version = 3, .first = 3, .last = 3, .base_load = kBaseLoad, .base_sized = kBaseSized,
                                    .fields = kClass288Fields};
constexpr LoadTableRow kTexture2DRow{.version = 2, .first = 1, .last = 2, .fields = kTexture2DFields,
                                     .after_load = TextureResource2DAfterLoad};
}  // namespace

// The versioned and the sized load of a class share one row, so a change to the row affects both.
u32 Class313Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass313Row, object, handle, context);
}
u32 Class85D09245Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass85D09245Row, object, handle, context);
}
u32 Class12Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass12Row, object, handle, context);
}
u32 Class288Load(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kClass288Row, object, handle, context);
}
u32 TextureResource2DLoad(Guest& g, u32 object, u32 handle, u32 context) {
  return classes::LoadByTable(g, kTexture2DRow, object, handle, context);
}
void Class313LoadSized(Guest& g, u32 object, u32 handle) { classes::LoadSizedByTable(g, kClass313Row, object, handle); }
void Class85D09245LoadSized(Guest& g, u32 object, u32 handle) {
  classes::LoadSizedByTable(g, kClass85D09245Row, object, handle);
}
void Class12LoadSized(Guest& g, u32 object, u32 handle) { classes::LoadSizedByTable(g, kClass12Row, object, handle); }
void Class288LoadSized(Guest& g, u32 object, u32 handle) { classes::LoadSizedByTable(g, kClass288Row, object, handle); }

}  // namespace corvale::guest::platform
