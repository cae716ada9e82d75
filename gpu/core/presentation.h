#pragma once

// The presentation the graphics driver owns: the window surface, the back
// end's presenter and immediate drawer, and the overlay that draws the
// runtime's Dear ImGui user interface over the game picture. Everything here
// runs on the runtime's UI thread.

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>

#include "gpu/core/presenter.h"
#include "runtime/app/host_interfaces.h"

struct ImDrawData;

namespace qel::gpu {

class XenosGraphicsDriverBase;
class ImGuiTextureShim;
struct ImGuiTextureRecord;
class OverlayDrawer;

// The back end's host graphics objects; it makes the presenter and drawer.
class GraphicsProvider {
 public:
  virtual ~GraphicsProvider() = default;
  // Null when the back end cannot present.
  virtual std::unique_ptr<Presenter> CreatePresenter(const XenosGraphicsDriverBase& driver,
                                                     Presenter::HostGpuLossCallback on_loss);
  // Null when the back end cannot draw overlays.
  virtual std::unique_ptr<OverlayDrawer> CreateImmediateDrawer();
};

// The runtime's window as a presenter surface.
class NativeSurface final : public Surface {
 public:
  explicit NativeSurface(const NativeWindow& window) : window_(window) {}
  // The window kinds the runtime makes each have their type; any other kind
  // has none, so no back end is handed a window it cannot present to.
  uint32_t GetType() const override;
  // The stored size (0 until set).
  bool GetSize(uint32_t& width, uint32_t& height) const override;
  void SetSize(uint32_t width, uint32_t height) { size_ = (uint64_t{width} << 32) | height; }
  const NativeWindow& window() const { return window_; }
  // The process's module handle (the program's, not a plug-in's), for back
  // ends that make Win32 surfaces (null elsewhere).
  static void* GetProcessModuleHandle();

 private:
  NativeWindow window_;
  uint64_t size_ = 0;
};

// A texture the immediate drawer made.
class OverlayTexture {
 public:
  virtual ~OverlayTexture() = default;
};

struct OverlayDrawBatch {
  const void* vertices = nullptr;  // Dear ImGui's vertices as they are
  uint32_t vertex_count = 0;
  const uint16_t* indices = nullptr;
  uint32_t index_count = 0;
};

struct OverlayDraw {
  static constexpr uint32_t kTriangleList = 1;
  uint32_t primitive_type = kTriangleList;
  uint32_t index_count = 0;
  uint32_t first_index = 0;
  uint32_t base_vertex = 0;
  OverlayTexture* texture = nullptr;
  float clip_left = 0.0f, clip_top = 0.0f, clip_right = 0.0f, clip_bottom = 0.0f;
  bool scissor = false;
};

// What the overlays draw through.
class IOverlayDrawer {
 public:
  virtual ~IOverlayDrawer() = default;
  virtual std::expected<std::unique_ptr<OverlayTexture>, std::string> CreateOverlayTexture(
      uint32_t width, uint32_t height, bool option_a, bool option_b, const uint8_t* rgba) = 0;
  virtual void Begin(OverlayDrawContext& context, float coordinate_space_width, float coordinate_space_height) = 0;
  virtual void BeginBatch(const OverlayDrawBatch& batch) = 0;
  virtual void DrawPrimitives(const OverlayDraw& draw) = 0;
  virtual void EndBatch() = 0;
  virtual void End() = 0;
};

// The back end's immediate drawer.
class OverlayDrawer : public IOverlayDrawer {
 public:
  void SetPresenter(Presenter* presenter);
  // A coordinate side that is not positive makes both the render target's size.
  void Begin(OverlayDrawContext& context, float coordinate_space_width, float coordinate_space_height) override;
  void End() override;

  // The render target rectangle of a draw; false when it is empty.
  bool ScissorToRenderTarget(const OverlayDraw& draw, uint32_t& x, uint32_t& y, uint32_t& width,
                             uint32_t& height) const;

  float GetCoordinateSpaceWidth() const { return coordinate_space_width_; }
  float GetCoordinateSpaceHeight() const { return coordinate_space_height_; }
  OverlayDrawContext* GetOverlayDrawContext() const { return context_; }
  Presenter* GetPresenter() const { return presenter_; }

 protected:
  virtual void OnLeavePresenter() {}
  virtual void OnEnterPresenter() {}

 private:
  Presenter* presenter_ = nullptr;
  OverlayDrawContext* context_ = nullptr;
  float coordinate_space_width_ = 0.0f;
  float coordinate_space_height_ = 0.0f;
};

// Draws Dear ImGui's draw data through a drawer, keeping its textures.
class ImGuiOverlay {
 public:
  explicit ImGuiOverlay(IOverlayDrawer& drawer);
  ~ImGuiOverlay();

  void UpdateTextures(ImDrawData& data);
  void Render(OverlayDrawContext& context, ImDrawData& data);
  void ReleaseTextures();
  size_t GetTextureCount() const { return textures_.size(); }

  // Retired textures live this many updates past their retirement.
  static constexpr uint64_t kRetiredTextureFrames = 4;

 private:
  bool Upload(ImGuiTextureRecord& record);
  void Retire(ImGuiTextureRecord& record);

  IOverlayDrawer& drawer_;
  std::unique_ptr<ImGuiTextureShim> shim_;
  std::unordered_map<const ImGuiTextureRecord*, std::unique_ptr<OverlayTexture>> textures_;
  struct RetiredTexture {
    std::unique_ptr<OverlayTexture> texture;
    uint64_t frame;
  };
  std::deque<RetiredTexture> retired_;
  uint64_t frame_ = 0;
};

class XenosPresentation : public IPresentationHost, public IOverlayLayer {
 public:
  using HostGpuLossCallback = Presenter::HostGpuLossCallback;

  // Null when the provider makes no presenter or drawer.
  static std::unique_ptr<XenosPresentation> Create(const NativeWindow& window, GraphicsProvider& provider,
                                                   const XenosGraphicsDriverBase& driver,
                                                   HostGpuLossCallback on_loss);
  ~XenosPresentation() override;

  virtual bool ConnectToWindow();
  virtual void Resize(uint32_t width, uint32_t height);
  virtual void SetOverlays(ImDrawData& draw_data);
  virtual void Present();
  virtual Presenter* GetPresenter() { return presenter_.get(); }

  // The driver's Present paints; the presenter's own requests do nothing.
  void RequestPaint() override {}
  void OnPresenterDetached() override {}
  void Draw(OverlayDrawContext& context) override;

  ImGuiOverlay* GetImGuiOverlay() const { return imgui_overlay_.get(); }

 protected:
  // For doubles that stand in for the whole presentation.
  XenosPresentation() : surface_(NativeWindow{}) {}

 private:
  explicit XenosPresentation(const NativeWindow& window) : surface_(window) {}

  NativeSurface surface_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<OverlayDrawer> drawer_;
  std::unique_ptr<ImGuiOverlay> imgui_overlay_;
  ImDrawData* draw_data_ = nullptr;
  bool connected_ = false;
};

}  // namespace qel::gpu
