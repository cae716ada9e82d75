#pragma once

#include "guest/kit/kit.h"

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

// The render context's words read here.
namespace render_context {
inline constexpr u32 kCurrentTarget = 28;       // the render texture drawn into
inline constexpr u32 kDefaultWidth = 18192;     // the default rectangle's size
inline constexpr u32 kDefaultHeight = 18196;
}  // namespace render_context

namespace globals {
inline constexpr u32 kScreenTextureA = 0x8244DEB8;
inline constexpr u32 kScreenTextureB = 0x8244DEBC;
}  // namespace globals

namespace title {
inline constexpr u32 kClass313Vtable = 0x82004738;
inline constexpr u32 kClass85D09245Vtable = 0x82004798;
inline constexpr u32 kClass12Vtable = 0x820047F8;
inline constexpr u32 kClass640Vtable = 0x82004860;
inline constexpr u32 kClass642Vtable = 0x820048C0;
inline constexpr u32 kClass643Vtable = 0x82004920;
inline constexpr u32 kTextureResource2DBaseVtable = 0x820009D4;
}  // namespace title

namespace address {
inline constexpr u32 kClass12Construct = 0x820DE0A8;
inline constexpr u32 kClass12DestroyBody = 0x820DE0F8;
inline constexpr u32 kClass640Construct = 0x820DEAE8;
inline constexpr u32 kClass640CopyFrom = 0x820DEB70;
inline constexpr u32 kClass640GetSurfaceSize = 0x820DEC08;
inline constexpr u32 kClass642Construct = 0x820DEEE0;
inline constexpr u32 kClass642CopyFrom = 0x820DEF60;
inline constexpr u32 kTextureResource2DDestroy = 0x820DF3D8;
inline constexpr u32 kClass643Construct = 0x820DF4F8;
inline constexpr u32 kClass643CopyFrom = 0x820DF560;
}  // namespace address

}  // namespace corvale::guest::platform
