#include "runtime/app/imgui_sdl_renderer.h"

#include <SDL.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <fmt/format.h>

#include <algorithm>

namespace qel::app {

ImGuiSdlRenderer::~ImGuiSdlRenderer() {
  if (font_texture_) SDL_DestroyTexture(font_texture_);
}

Expected<void> ImGuiSdlRenderer::UpdateFontTexture() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (font_texture_) SDL_DestroyTexture(font_texture_);
  io.Fonts->SetTexID(nullptr);
  // ABGR8888 is R, G, B, A in memory order on this machine, as ImGui lays it out.
  font_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!font_texture_) {
    return MakeError(kErrorBackendUnavailable, fmt::format("ui: cannot make the font texture: {}", SDL_GetError()));
  }
  SDL_UpdateTexture(font_texture_, nullptr, pixels, 4 * width);
  SDL_SetTextureBlendMode(font_texture_, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(font_texture_, SDL_ScaleModeLinear);
  io.Fonts->SetTexID(static_cast<ImTextureID>(font_texture_));
  return {};
}

void ImGuiSdlRenderer::Render(const ImDrawData& data) {
  const ImVec2 scale = data.FramebufferScale;
  const int fb_width = static_cast<int>(data.DisplaySize.x * scale.x);
  const int fb_height = static_cast<int>(data.DisplaySize.y * scale.y);
  if (fb_width <= 0 || fb_height <= 0) return;
  SDL_RenderSetScale(renderer_, scale.x, scale.y);
  const ImVec2 origin = data.DisplayPos;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      const float min_x = std::max(cmd.ClipRect.x - origin.x, 0.0f);
      const float min_y = std::max(cmd.ClipRect.y - origin.y, 0.0f);
      const float max_x = std::min(cmd.ClipRect.z - origin.x, data.DisplaySize.x);
      const float max_y = std::min(cmd.ClipRect.w - origin.y, data.DisplaySize.y);
      if (max_x <= min_x || max_y <= min_y) continue;
      const SDL_Rect clip{static_cast<int>(min_x), static_cast<int>(min_y), static_cast<int>(max_x - min_x),
                          static_cast<int>(max_y - min_y)};
      SDL_RenderSetClipRect(renderer_, &clip);
      const ImDrawVert* first = vertices + cmd.VtxOffset;
      SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()), &first->pos.x, sizeof(ImDrawVert),
                            reinterpret_cast<const SDL_Color*>(&first->col), sizeof(ImDrawVert), &first->uv.x,
                            sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                            indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
}

Expected<void> ImGuiSdlRenderer::SavePng(const std::filesystem::path& file) {
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) {
    return MakeError(kErrorBackendUnavailable, fmt::format("ui: no frame to read: {}", SDL_GetError()));
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), width * 4) != 0) {
    return MakeError(kErrorBackendUnavailable, fmt::format("ui: cannot read the frame back: {}", SDL_GetError()));
  }
  const std::string name = file.string();
  if (stbi_write_png(name.c_str(), width, height, 4, rgba.data(), width * 4) == 0) {
    return MakeError(kErrorIo, fmt::format("ui: cannot write '{}'", name));
  }
  return {};
}

}  // namespace qel::app
