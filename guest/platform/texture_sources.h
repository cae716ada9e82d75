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

// The fields of the sources (after the 108-byte base record).
namespace texture_source {
inline constexpr u32 kAddressing = 88;  // u8
inline constexpr u32 kFilter = 89;      // u8
inline constexpr u32 kClassFlags = 90;  // u8
inline constexpr u32 kWidth = 104;      // s16
inline constexpr u32 kHeight = 106;     // s16
inline constexpr u32 kRenderTexture313 = 108;
inline constexpr u32 kRenderTexture85D09245 = 112;
inline constexpr u32 kFormat12 = 108;
inline constexpr u32 kOption12 = 112;
inline constexpr u32 kRecord12 = 116;
inline constexpr u32 kMode640 = 120;
inline constexpr u32 kLevelShift640 = 124;
inline constexpr u32 kHandle640 = 128;
inline constexpr u32 kColour640 = 132;
inline constexpr u32 kDepth640 = 136;
inline constexpr u32 kRenderTexture640 = 140;
inline constexpr u32 kMode642 = 120;
inline constexpr u32 kHandle642 = 124;
inline constexpr u32 kColour642 = 128;
inline constexpr u32 kDepth642 = 132;
inline constexpr u32 kRenderTexture642 = 136;
inline constexpr u32 kRenderTexture643 = 120;
inline constexpr u32 kFloats288 = 108;  // three floats, then the fourth at 120
inline constexpr u32 kRenderTexture288 = 124;
inline constexpr u32 kScreenSelect = 108;
inline constexpr u32 kScreenTexture = 108;  // render texture of the screen source: select word first
}  // namespace texture_source

}  // namespace corvale::guest::platform
