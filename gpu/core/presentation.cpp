/*
 * Puts the runtime's Dear ImGui interface on screen over the game picture. XenosPresentation ties
 * a window surface, a presenter, a drawer and an overlay together. In each frame SetOverlays
 * brings the textures up to date and keeps the draw data, Present paints, and Draw, the layer
 * callback, turns that data into batches for the drawer. The overlay holds a reference to the
 * drawer, and the drawer a plain pointer to the presenter, so creation and teardown follow that
 * order.
 */
#include "gpu/core/presentation.h"

#include <algorithm>
#include <vector>

#include "gpu/core/draw_extent_estimator.h"
#include "gpu/core/imgui_texture_shim.h"
#include "gpu/core/xenos_graphics_driver.h"

namespace qel::gpu {

// This default makes XenosPresentation::Create return null, so a back end that presents must
// override it.
std::unique_ptr<Presenter> GraphicsProvider::CreatePresenter(const XenosGraphicsDriverBase&,
                                                             Presenter::HostGpuLossCallback) {
  return nullptr;
}

std::unique_ptr<OverlayDrawer> GraphicsProvider::CreateImmediateDrawer() { return nullptr; }

// ---- surface ------------------------------------------------------------------

uint32_t NativeSurface::GetType() const {
  switch (window_.kind) {
    case NativeWindow::kWin32:
      return kTypeWin32Window;
    case NativeWindow::kXlib:
      return kTypeXlibWindow;
    case NativeWindow::kXcb:
      return kTypeXcbWindow;
    case NativeWindow::kWayland:
      return kTypeWaylandSurface;
    default:
      return kTypeNone;
  }
}

// Width sits in the high 32 bits and height in the low 32. The result is true even while the size
// is still 0 by 0, so callers must check the sides themselves.
bool NativeSurface::GetSize(uint32_t& width, uint32_t& height) const {
  width = static_cast<uint32_t>(size_ >> 32);
  height = static_cast<uint32_t>(size_);
  return true;
}

#ifndef _WIN32
void* NativeSurface::GetProcessModuleHandle() { return nullptr; }
#endif

// ---- drawer -------------------------------------------------------------------

void OverlayDrawer::SetPresenter(Presenter* presenter) {
  if (presenter == presenter_) return;
  // The leave hook runs while presenter_ is still the old one and the enter hook once it is the
  // new one, so GetPresenter() gives each hook the presenter it concerns.
  if (presenter_) OnLeavePresenter();
  presenter_ = presenter;
  if (presenter_) OnEnterPresenter();
}

void OverlayDrawer::Begin(OverlayDrawContext& context, float coordinate_space_width, float coordinate_space_height) {
  context_ = &context;
  // Written as a negated comparison so that NaN is replaced as well as zero and negative sides.
  if (!(coordinate_space_width > 0.0f) || !(coordinate_space_height > 0.0f)) {
    coordinate_space_width = static_cast<float>(context.render_target_width);
    coordinate_space_height = static_cast<float>(context.render_target_height);
  }
  coordinate_space_width_ = coordinate_space_width;
  coordinate_space_height_ = coordinate_space_height;
}

void OverlayDrawer::End() { context_ = nullptr; }

// Scales the clip rectangle from the coordinate space to the target, limits it to the target and
// rounds it to whole pixels. With a space 1280 wide on a target 1920 wide the scale is 1.5, so a
// left clip of 100 becomes pixel 150. Outside Begin and End the target counts as 0 by 0 and the
// result is false.
bool OverlayDrawer::ScissorToRenderTarget(const OverlayDraw& draw, uint32_t& x, uint32_t& y, uint32_t& width,
                                          uint32_t& height) const {
  const uint32_t rt_width = context_ ? context_->render_target_width : 0;
  const uint32_t rt_height = context_ ? context_->render_target_height : 0;
  if (!draw.scissor) {
    x = 0;
    y = 0;
    width = rt_width;
    height = rt_height;
    return rt_width && rt_height;
  }
  const float w = static_cast<float>(rt_width), h = static_cast<float>(rt_height);
  const float scale_x = coordinate_space_width_ > 0.0f ? w / coordinate_space_width_ : 1.0f;
  const float scale_y = coordinate_space_height_ > 0.0f ? h / coordinate_space_height_ : 1.0f;
  // NaN edges fall to the low bound.
  auto clamp = [](float value, float low, float high) { return value >= low ? std::min(value, high) : low; };
  const float left = clamp(draw.clip_left * scale_x, 0.0f, w);
  const float top = clamp(draw.clip_top * scale_y, 0.0f, h);
  // Using left as the low bound keeps right from falling below it, so an inverted clip gives width
  // 0 and the unsigned subtraction below cannot wrap.
  const float right = clamp(draw.clip_right * scale_x, left, w);
  const float bottom = clamp(draw.clip_bottom * scale_y, top, h);
  auto fixed = [](float value) {
    // Rounds to the nearest pixel, with exact halves going down: 10.5 is 2688 in 256ths, and 2815
    // >> 8 is 10, while 10.75 gives 2879 >> 8, which is 11. The 64-bit sum cannot overflow.
    return static_cast<uint32_t>((int64_t{DrawExtentEstimator::FloatToFixed16_8(value)} + 127) >> 8);
  };
  x = fixed(left);
  y = fixed(top);
  width = fixed(right) - x;
  height = fixed(bottom) - y;
  return width && height;
}

// ---- Dear ImGui overlay ---------------------------------------------------------

ImGuiOverlay::ImGuiOverlay(IOverlayDrawer& drawer) : drawer_(drawer), shim_(std::make_unique<ImGuiTextureShim>()) {}

ImGuiOverlay::~ImGuiOverlay() { ReleaseTextures(); }

void ImGuiOverlay::UpdateTextures(ImDrawData& data) {
  // Textures retired during this update are stamped with this number. Stamps never decrease along
  // the queue, so testing the front entry is enough.
  ++frame_;
  while (!retired_.empty() && frame_ - retired_.front().frame >= kRetiredTextureFrames) retired_.pop_front();
  for (ImGuiTextureRecord* record : shim_->Update(data)) {
    switch (record->status) {
      case ImGuiTextureStatus::kWantCreate:
      // An update is handled like a creation: the whole image goes into a new texture.
      case ImGuiTextureStatus::kWantUpdates:
        Upload(*record);
        break;
      case ImGuiTextureStatus::kWantDestroy:
        Retire(*record);
        break;
      default:
        break;
    }
  }
  // Comes after the loop, when the records already hold their new ids and statuses.
  shim_->Publish();
}

bool ImGuiOverlay::Upload(ImGuiTextureRecord& record) {
  if (record.width <= 0 || record.height <= 0 || !record.pixels) return false;
  const size_t pixel_count = size_t(record.width) * size_t(record.height);
  const uint8_t* bytes = record.pixels;
  std::vector<uint8_t> expanded;
  // Alpha-only pixels become white with that alpha, so 128 turns into 255, 255, 255, 128. Any
  // other format is passed on unchanged and must already have four bytes per pixel.
  if (record.format == ImGuiTextureFormat::kAlpha8) {
    expanded.resize(pixel_count * 4);
    for (size_t i = 0; i < pixel_count; ++i) {
      expanded[i * 4 + 0] = 255;
      expanded[i * 4 + 1] = 255;
      expanded[i * 4 + 2] = 255;
      expanded[i * 4 + 3] = record.pixels[i];
    }
    bytes = expanded.data();
  }
  auto texture = drawer_.CreateOverlayTexture(uint32_t(record.width), uint32_t(record.height), true, true, bytes);
  // A failure keeps the status, so the next update tries again.
  if (!texture || !*texture) return false;
  auto mapped = textures_.find(&record);
  if (mapped != textures_.end()) {
    // The replaced texture moves to the retired queue instead of being destroyed here. Its entry
    // must also go, because emplace does not overwrite an existing key.
    retired_.push_back({std::move(mapped->second), frame_});
    textures_.erase(mapped);
  }
  // The id is read before the move below, which leaves the local pointer null.
  record.tex_id = texture->get();
  textures_.emplace(&record, std::move(*texture));
  record.status = ImGuiTextureStatus::kOK;
  return true;
}

void ImGuiOverlay::Retire(ImGuiTextureRecord& record) {
  auto mapped = textures_.find(&record);
  if (mapped != textures_.end()) {
    retired_.push_back({std::move(mapped->second), frame_});
    textures_.erase(mapped);
  }
  record.tex_id = nullptr;
  // A record not marked for destruction goes back to kWantCreate, so it can be uploaded again.
  record.status = record.want_destroy_next_frame ? ImGuiTextureStatus::kDestroyed : ImGuiTextureStatus::kWantCreate;
}

// Destroys live and retired textures at once, without the usual wait, and does not touch the
// records.
void ImGuiOverlay::ReleaseTextures() {
  textures_.clear();
  retired_.clear();
}

void ImGuiOverlay::Render(OverlayDrawContext& context, ImDrawData& data) {
  // Leaves before Begin, so Begin and End stay paired.
  if (data.CmdListsCount <= 0 || !(data.DisplaySize.x > 0.0f) || !(data.DisplaySize.y > 0.0f)) return;
  drawer_.Begin(context, data.DisplaySize.x, data.DisplaySize.y);
  for (int list_index = 0; list_index < data.CmdListsCount; ++list_index) {
    const ImDrawList* list = data.CmdLists[list_index];
    // The batch points straight into the draw list's buffers, which must stay unchanged until
    // EndBatch.
    OverlayDrawBatch batch;
    batch.vertices = list->VtxBuffer.Data;
    batch.vertex_count = static_cast<uint32_t>(list->VtxBuffer.Size);
    batch.indices = list->IdxBuffer.Data;
    batch.index_count = static_cast<uint32_t>(list->IdxBuffer.Size);
    drawer_.BeginBatch(batch);
    for (const ImDrawCmd& command : list->CmdBuffer) {
      // Commands with a user callback are skipped, and the callback is not run.
      if (command.UserCallback || !command.ElemCount) continue;
      OverlayDraw draw;
      draw.primitive_type = OverlayDraw::kTriangleList;
      draw.index_count = command.ElemCount;
      draw.first_index = command.IdxOffset;
      draw.base_vertex = command.VtxOffset;
      draw.texture = shim_->ResolveTexture(command.TextureId);
      // ClipRect holds left, top, right and bottom in display coordinates, while the space given
      // to Begin starts at 0. With DisplayPos.x at 100, a left edge of 150 becomes 50.
      draw.clip_left = command.ClipRect.x - data.DisplayPos.x;
      draw.clip_top = command.ClipRect.y - data.DisplayPos.y;
      draw.clip_right = command.ClipRect.z - data.DisplayPos.x;
      draw.clip_bottom = command.ClipRect.w - data.DisplayPos.y;
      draw.scissor = true;
      drawer_.DrawPrimitives(draw);
    }
    drawer_.EndBatch();
  }
  drawer_.End();
}

// ---- presentation ---------------------------------------------------------------

std::unique_ptr<XenosPresentation> XenosPresentation::Create(const NativeWindow& window, GraphicsProvider& provider,
                                                             const XenosGraphicsDriverBase& driver,
                                                             HostGpuLossCallback on_loss) {
  // The constructor is private, so std::make_unique cannot reach it. An early return below
  // destroys a half-built object, which is why the destructor tests its pointers.
  std::unique_ptr<XenosPresentation> presentation(new XenosPresentation(window));
  presentation->presenter_ = provider.CreatePresenter(driver, std::move(on_loss));
  if (!presentation->presenter_) return nullptr;
  presentation->drawer_ = provider.CreateImmediateDrawer();
  if (!presentation->drawer_) return nullptr;
  presentation->drawer_->SetPresenter(presentation->presenter_.get());
  presentation->imgui_overlay_ = std::make_unique<ImGuiOverlay>(*presentation->drawer_);
  presentation->presenter_->AddOverlayLayer(presentation.get(), 0);
  return presentation;
}

// Takes the layer off and detaches the surface first, since the presenter holds plain pointers to
// both. The overlay goes before the drawer that made its textures, and the presenter goes last.
XenosPresentation::~XenosPresentation() {
  if (presenter_) {
    presenter_->RemoveOverlayLayer(this);
    presenter_->Attach(nullptr, nullptr);
  }
  imgui_overlay_.reset();
  if (drawer_) drawer_->SetPresenter(nullptr);
  drawer_.reset();
  presenter_.reset();
}

// The surface starts at 0 by 0, so Resize must come first. An empty size gives false even when
// already connected.
bool XenosPresentation::ConnectToWindow() {
  uint32_t width = 0, height = 0;
  if (!surface_.GetSize(width, height) || !width || !height) return false;
  if (connected_) return true;
  if (!presenter_) return false;
  connected_ = presenter_->Attach(this, &surface_);
  return connected_;
}

void XenosPresentation::Resize(uint32_t width, uint32_t height) {
  // The new size is stored before the presenter is told, so it can read it from the surface.
  surface_.SetSize(width, height);
  if (connected_ && presenter_) presenter_->OnSurfaceResize();
}

void XenosPresentation::SetOverlays(ImDrawData& draw_data) {
  if (imgui_overlay_) imgui_overlay_->UpdateTextures(draw_data);
  // Only the address is kept, so the draw data must outlive the next Present.
  draw_data_ = &draw_data;
}

void XenosPresentation::Present() {
  if (presenter_) presenter_->Paint(true);
  // Forgets the caller's data, so a later Draw without a new SetOverlays draws nothing.
  draw_data_ = nullptr;
}

void XenosPresentation::Draw(OverlayDrawContext& context) {
  if (draw_data_ && imgui_overlay_) imgui_overlay_->Render(context, *draw_data_);
}

}  // namespace qel::gpu
