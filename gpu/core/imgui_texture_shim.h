#pragma once

// The texture list of newer Dear ImGui made from what ImGui 1.86 offers: the
// font atlas of the current context is the one texture record. The record is
// created on first use and wants an update whenever the atlas's pixels are
// rebuilt; once uploaded, the atlas's TexID names the uploaded texture.

#include <cstdint>
#include <span>

#include <imgui.h>

namespace qel::gpu {

class OverlayTexture;

// The statuses of newer Dear ImGui's texture records, same values.
enum class ImGuiTextureStatus : int {
  kOK = 0,
  kDestroyed = 1,
  kWantCreate = 2,
  kWantUpdates = 3,
  kWantDestroy = 4,
};

// The formats of newer Dear ImGui's texture records, same values.
enum class ImGuiTextureFormat : int {
  kRGBA32 = 0,
  kAlpha8 = 1,
};

struct ImGuiTextureRecord {
  ImGuiTextureStatus status = ImGuiTextureStatus::kDestroyed;
  ImGuiTextureFormat format = ImGuiTextureFormat::kAlpha8;
  int width = 0;
  int height = 0;
  const unsigned char* pixels = nullptr;
  // The uploaded texture, null until then.
  OverlayTexture* tex_id = nullptr;
  bool want_destroy_next_frame = false;
};

class ImGuiTextureShim {
 public:
  // The records of this frame (none or the atlas's), their statuses set from
  // the current context's font atlas.
  std::span<ImGuiTextureRecord* const> Update(ImDrawData& data);
  // After the uploads: the atlas's TexID becomes the record's texture.
  void Publish();
  // The texture a command's id names: the atlas's ids of this frame and the
  // record's own name its texture; any other id is taken as a texture itself.
  OverlayTexture* ResolveTexture(ImTextureID id) const;

 private:
  ImGuiTextureRecord record_;
  ImGuiTextureRecord* list_[1] = {&record_};
  ImFontAtlas* atlas_ = nullptr;
  ImTextureID frame_atlas_id_ = nullptr;
  // The pixels last seen, to tell a rebuilt atlas.
  const unsigned char* seen_pixels_ = nullptr;
  int seen_width_ = 0;
  int seen_height_ = 0;
};

}  // namespace qel::gpu
