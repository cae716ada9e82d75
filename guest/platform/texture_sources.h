#pragma once

#include "guest/kit/kit.h"
#include "guest/render/render_context.h"

// The texture source classes that materials name their textures through:
// a loaded texture (Class12), render-texture references (Class313,
// Class85D09245, Class288, Class643), the render-target sources (Class640,
// Class642) and the screen-texture source. Each puts its texture, or a
// built-in one, into a texture slot with its sampling options; the
// render-target sources answer the parameters of their render texture.
namespace corvale::guest::platform {

// Constructors (object, owner) -> object.
u32 Class313Construct(Guest& g, u32 object, u32 owner);
u32 Class85D09245Construct(Guest& g, u32 object, u32 owner);
u32 Class12Construct(Guest& g, u32 object, u32 owner);
u32 Class640Construct(Guest& g, u32 object, u32 owner);
u32 Class642Construct(Guest& g, u32 object, u32 owner);
u32 Class643Construct(Guest& g, u32 object, u32 owner);
// Releases the loaded texture, then the base levels.
void Class12DestroyBody(Guest& g, u32 object);
u32 TextureResource2DDestroy(Guest& g, u32 object);

// Binds (source, render context, slot): virtual slot 19.
void Class313BindToStage(Guest& g, u32 source, u32 context, u32 slot);
void Class85D09245BindToStage(Guest& g, u32 source, u32 context, u32 slot);
void Class640BindToStage(Guest& g, u32 source, u32 context, u32 slot);
void Class642BindToStage(Guest& g, u32 source, u32 context, u32 slot);
void Class643BindToStage(Guest& g, u32 source, u32 context, u32 slot);
void Class288BindToStage(Guest& g, u32 source, u32 context, u32 slot);
void ScreenTextureBindToStage(Guest& g, u32 source, u32 context, u32 slot);

// (source, render context, width, height, colour format, depth format):
// virtual slot 18; outputs that are 0 are skipped.
void Class640GetSurfaceSize(Guest& g, u32 source, u32 context, u32 width, u32 height, u32 colour, u32 depth);
void Class642GetSurfaceSize(Guest& g, u32 source, u32 context, u32 width, u32 height, u32 colour, u32 depth);
void ScreenTextureGetSurfaceSize(Guest& g, u32 source, u32 context, u32 width, u32 height, u32 colour, u32 depth);

// Copies: the base record, then every own field. Answer the destination.
u32 Class640CopyFrom(Guest& g, u32 destination, u32 source);
u32 Class642CopyFrom(Guest& g, u32 destination, u32 source);
u32 Class643CopyFrom(Guest& g, u32 destination, u32 source);

// Versioned loads (object, stream handle, heap owner) -> 1, or 0 with the
// chunk skipped; sized loads (object, stream handle) read nothing.
u32 Class313Load(Guest& g, u32 object, u32 handle, u32 context);
u32 Class85D09245Load(Guest& g, u32 object, u32 handle, u32 context);
u32 Class12Load(Guest& g, u32 object, u32 handle, u32 context);
u32 Class288Load(Guest& g, u32 object, u32 handle, u32 context);
u32 TextureResource2DLoad(Guest& g, u32 object, u32 handle, u32 context);
void Class313LoadSized(Guest& g, u32 object, u32 handle);
void Class85D09245LoadSized(Guest& g, u32 object, u32 handle);
void Class12LoadSized(Guest& g, u32 object, u32 handle);
void Class288LoadSized(Guest& g, u32 object, u32 handle);

// The base record of the texture sources.
struct TextureSource {
  u8 pad0[88];
  be<u8> addressing;
  be<u8> filter;
  be<u8> class_flags;
  u8 pad1[13];
  be<s16> width;
  be<s16> height;
};
GUEST_OFFSET(TextureSource, addressing, 88);
GUEST_OFFSET(TextureSource, filter, 89);
GUEST_OFFSET(TextureSource, class_flags, 90);
GUEST_OFFSET(TextureSource, width, 104);
GUEST_OFFSET(TextureSource, height, 106);
GUEST_SIZE(TextureSource, 108);

// The sources' own fields, after the base record.
struct TextureSource313 {
  TextureSource base;
  be<u32> render_texture;
};
GUEST_OFFSET(TextureSource313, render_texture, 108);

struct TextureSource85D09245 {
  TextureSource base;
  u8 pad0[4];
  be<u32> render_texture;
};
GUEST_OFFSET(TextureSource85D09245, render_texture, 112);

struct TextureSource12 {
  TextureSource base;
  be<u32> format;
  be<u32> option;
  be<u32> record;
};
GUEST_OFFSET(TextureSource12, format, 108);
GUEST_OFFSET(TextureSource12, option, 112);
GUEST_OFFSET(TextureSource12, record, 116);

struct TextureSource640 {
  TextureSource base;
  u8 pad0[12];
  be<u32> mode;
  be<u32> level_shift;
  be<u32> handle;
  be<u32> colour;
  be<u32> depth;
  be<u32> render_texture;
};
GUEST_OFFSET(TextureSource640, mode, 120);
GUEST_OFFSET(TextureSource640, level_shift, 124);
GUEST_OFFSET(TextureSource640, handle, 128);
GUEST_OFFSET(TextureSource640, colour, 132);
GUEST_OFFSET(TextureSource640, depth, 136);
GUEST_OFFSET(TextureSource640, render_texture, 140);

struct TextureSource642 {
  TextureSource base;
  u8 pad0[12];
  be<u32> mode;
  be<u32> handle;
  be<u32> colour;
  be<u32> depth;
  be<u32> render_texture;
};
GUEST_OFFSET(TextureSource642, mode, 120);
GUEST_OFFSET(TextureSource642, handle, 124);
GUEST_OFFSET(TextureSource642, colour, 128);
GUEST_OFFSET(TextureSource642, depth, 132);
GUEST_OFFSET(TextureSource642, render_texture, 136);

struct TextureSource643 {
  TextureSource base;
  u8 pad0[12];
  be<u32> render_texture;
};
GUEST_OFFSET(TextureSource643, render_texture, 120);

struct TextureSource288 {
  TextureSource base;
  be<float> floats[4];  // three floats, then the fourth
  be<u32> render_texture;
};
GUEST_OFFSET(TextureSource288, floats, 108);
GUEST_OFFSET(TextureSource288, render_texture, 124);

// The screen source: which of the two screen textures it binds.
struct ScreenTextureSource {
  TextureSource base;
  be<u32> select;
};
GUEST_OFFSET(ScreenTextureSource, select, 108);

}  // namespace corvale::guest::platform
