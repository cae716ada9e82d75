#pragma once

// Draws ImGui's draw data with an SDL_Renderer: the font atlas becomes one
// texture and each draw command one geometry call under its clip rectangle.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "runtime/base/error.h"

struct ImDrawData;
struct SDL_Renderer;
struct SDL_Texture;

namespace qel::app {

class ImGuiSdlRenderer {
 public:
  explicit ImGuiSdlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~ImGuiSdlRenderer();
  ImGuiSdlRenderer(const ImGuiSdlRenderer&) = delete;
  ImGuiSdlRenderer& operator=(const ImGuiSdlRenderer&) = delete;

  // (Re)makes the font texture from the current context's font atlas.
  Expected<void> UpdateFontTexture();
  void Render(const ImDrawData& data);
  // The renderer's output as RGBA rows, saved as a PNG image.
  Expected<void> SavePng(const std::filesystem::path& file);

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* font_texture_ = nullptr;
};

}  // namespace qel::app
