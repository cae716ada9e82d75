#include "gpu/core/imgui_texture_shim.h"

#include <imgui_internal.h>

namespace qel::gpu {

namespace {

// The font atlas the frame was drawn with. A plug-in has its own copy of
// Dear ImGui, whose current context is not the one that drew the frame:
// the draw lists lead to the atlas of their own context.
ImFontAtlas* AtlasOf(const ImDrawData& data) {
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList* list = data.CmdLists[i];
    if (list && list->_Data && list->_Data->Font && list->_Data->Font->ContainerAtlas) {
      return list->_Data->Font->ContainerAtlas;
    }
  }
  return ImGui::GetCurrentContext() ? ImGui::GetIO().Fonts : nullptr;
}

}  // namespace

std::span<ImGuiTextureRecord* const> ImGuiTextureShim::Update(ImDrawData& data) {
  ImFontAtlas* atlas = AtlasOf(data);
  atlas_ = atlas;
  if (!atlas) {
    // The context is gone: its texture goes for good.
    if (!record_.tex_id) return {};
    record_.status = ImGuiTextureStatus::kWantDestroy;
    record_.want_destroy_next_frame = true;
    return list_;
  }
  frame_atlas_id_ = atlas->TexID;
  const unsigned char* pixels = reinterpret_cast<const unsigned char*>(atlas->TexPixelsRGBA32);
  ImGuiTextureFormat format = ImGuiTextureFormat::kRGBA32;
  if (!pixels) {
    format = ImGuiTextureFormat::kAlpha8;
    pixels = atlas->TexPixelsAlpha8;
  }
  if (!pixels) {
    // Pixels cleared after an earlier upload, or never made: made now.
    unsigned char* made = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsAlpha8(&made, &width, &height);
    pixels = made;
  }
  record_.format = format;
  record_.pixels = pixels;
  record_.width = atlas->TexWidth;
  record_.height = atlas->TexHeight;
  record_.want_destroy_next_frame = false;
  // Building the atlas clears its TexID, which names the uploaded texture
  // from Publish on. A rebuild for new glyphs keeps the size and often gets
  // the same memory for its pixels, so the cleared id is what tells it.
  const bool id_cleared = record_.tex_id != nullptr && atlas->TexID != static_cast<ImTextureID>(record_.tex_id);
  const bool rebuilt = pixels != seen_pixels_ || record_.width != seen_width_ || record_.height != seen_height_ ||
                       id_cleared;
  seen_pixels_ = pixels;
  seen_width_ = record_.width;
  seen_height_ = record_.height;
  if (record_.status == ImGuiTextureStatus::kDestroyed) {
    record_.status = ImGuiTextureStatus::kWantCreate;
  } else if (rebuilt && record_.status == ImGuiTextureStatus::kOK) {
    record_.status = ImGuiTextureStatus::kWantUpdates;
  }
  return list_;
}

void ImGuiTextureShim::Publish() {
  if (atlas_ && record_.tex_id) atlas_->SetTexID(static_cast<ImTextureID>(record_.tex_id));
}

OverlayTexture* ImGuiTextureShim::ResolveTexture(ImTextureID id) const {
  if (atlas_ && (id == frame_atlas_id_ || id == static_cast<ImTextureID>(record_.tex_id))) return record_.tex_id;
  return static_cast<OverlayTexture*>(id);
}

}  // namespace qel::gpu
