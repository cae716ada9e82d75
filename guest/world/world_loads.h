#pragma once

#include "guest/kit/kit.h"

// Versioned Loads and sized forms of the world's loadable classes that have
// no guest address of their own (host functions of the bound forms), and the
// template attachment's rebuild.
namespace corvale::guest::world {

u32 Class467Load(Guest& g, u32 object, u32 handle, u32 context);
u32 Class631Load(Guest& g, u32 object, u32 handle, u32 context);
u32 Class73CEB6A4Load(Guest& g, u32 object, u32 handle, u32 context);
void Class53LoadSized(Guest& g, u32 object, u32 handle);
void Class73CEB6A4LoadSized(Guest& g, u32 object, u32 handle);
void FourHandleObjectLoadSized(Guest& g, u32 object, u32 handle);
// A sized block holding three empty nested sized blocks.
void LoadSizedThreeBlocks(Guest& g, u32 object, u32 handle);

u32 TemplateAttachmentLoad(Guest& g, u32 object, u32 handle, u32 context);
void TemplateAttachmentLoadSized(Guest& g, u32 object, u32 handle);

void TemplateAttachmentRebuild(Guest& g, u32 object, u32 context);

}  // namespace corvale::guest::world
