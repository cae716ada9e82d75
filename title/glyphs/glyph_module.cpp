/*
 * Ties the key-label font, the dialog tracking and the controls panel to the UI system and the
 * running title. One font lookup serves two uses: LoadPanelFont hands the file to the UI system,
 * while StartGlyphs reads the file's bytes into the shared GlyphState. StartGlyphs fills that
 * state first and sets `ready` last, so `ready` is the signal that the rest can be read.
 * LayoutPanel::Draw works from the shared flags, the panel font and the current bindings, and its
 * return value says whether the panel stays up.
 */
#include "title/glyphs/glyph_module.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "runtime/base/log.h"
#include "os/files.h"
#include "title/glyphs/binding_texts.h"
#include "title/glyphs/font.h"
#include "title/glyphs/layout_tracking.h"
#include "title/glyphs/prompt_sheet.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"
#include "title/kbm/kbm.h"

namespace corvale::glyphs {

namespace {

// The panel's text is scaled from this one size, so larger text is a magnified form of the
// 24-pixel glyphs.
constexpr float kPanelFontPixels = 24.0f;

// Keeps a second StartGlyphs call from putting the filter into the chain twice.
bool g_pad_filter_added = false;
std::atomic<bool> g_panel_logged{false};

// A regular file itself: not a folder, and not a symbolic link to anything
// (on Windows, where std::filesystem follows one, the system's own answer).
bool IsPlainFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::file_status status = os::LinkStatus(file, ec);
  // A missing file fails this test too, through either the error code or the type.
  return !ec && status.type() == std::filesystem::file_type::regular;
}

// An empty result stands for a file that cannot be opened as well as for an empty one; StartGlyphs
// then falls back to the pixel font.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

ImVec4 Colour(float r, float g, float b, float a) { return ImVec4(r, g, b, a); }

// Text drawn as it is (key names are the player's, never a format),
// wrapped at the end of its column.
void Text(const std::string& text, const ImVec4& colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The panel font (or the UI's default) at `pixels` for the current window.
void UseFontSize(float pixels) { ImGui::SetWindowFontScale(pixels / std::max(ImGui::GetFont()->FontSize, 1.0f)); }

}  // namespace

// A configured path is returned without the IsPlainFile test. If it names no usable file, the
// folders below are still not searched: the panel keeps the default font and the key labels use
// the pixel font.
std::filesystem::path FindKeyLabelFont() {
  const std::string configured = kbm::GetKbmSettings().prompt_font.Get();
  if (!configured.empty()) return std::filesystem::path(configured);
  const char* windir = std::getenv("WINDIR");
  const std::filesystem::path fonts = std::filesystem::path(windir != nullptr ? windir : "C:\\Windows") / "Fonts";
  // The order is the preference: the first name that exists wins. Where the fonts folder does not
  // exist, no name passes and the search goes on to the DejaVu paths.
  for (const char* name : {"segoeuib.ttf", "arialbd.ttf", "tahomabd.ttf", "verdanab.ttf"}) {
    if (IsPlainFile(fonts / name)) return fonts / name;
  }
  for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                           "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"}) {
    if (IsPlainFile(file)) return file;
  }
  return {};
}

void LoadPanelFont(qel::ui::IUISystem& ui) {
  GlyphState& state = GetGlyphState();
  state.ui = &ui;
  // Cleared first, so a failed lookup or a refused font leaves null, which Draw takes as "push no
  // font".
  state.panel_font = nullptr;
  std::string added = "(default)";
  if (const std::filesystem::path font = FindKeyLabelFont(); !font.empty()) {
    // Two failures are told apart here: the call may return an error, or succeed with a null font.
    // Either keeps the default.
    if (qel::Expected<qel::ui::FontId> id = ui.AddFont(font, kPanelFontPixels); id && *id != nullptr) {
      state.panel_font = *id;
      added = font.string();
    }
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: panel font {}", added);
}

qel::Expected<void> StartGlyphs(qel::kernel::TitleRuntime& runtime) {
  return StartGlyphs(runtime.GetGuestMemory(), runtime.GetKernel().config().physical.base);
}

qel::Expected<void> StartGlyphs(qel::kernel::GuestMemory& memory, uint32_t physical_window) {
  // The listener and the filter may run before `ready` is set, because they use only the flags and
  // the tracking cache, not GlyphState.
  dialog_ops::AddListener(&OnDialogOp);
  if (!g_pad_filter_added) {
    AddPadFilter(&WatchLayoutButtons, false);
    g_pad_filter_added = true;
  }
  GlyphState& state = GetGlyphState();
  state.memory = &memory;
  state.physical_window = physical_window;

  std::vector<uint8_t> bytes;
  const std::filesystem::path font = FindKeyLabelFont();
  if (!font.empty()) {
    bytes = ReadWholeFile(font);
    // A trial parse: LoadFontFace takes its vector by value, so it consumes a copy and `bytes`
    // remains to be stored. Clearing `bytes` on failure makes "empty" the one sign for the pixel
    // font, both in the log line below and in the state.
    if (!bytes.empty() && LoadFontFace(bytes).empty()) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_glyphs: {} is not a usable TrueType font", font.string());
      bytes.clear();
    }
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: key label font {}",
          bytes.empty() ? std::string("built-in pixel font") : font.string());
  state.font_bytes = std::move(bytes);
  // Must stay the last write. The release order means that a thread which sees true through an
  // acquire load also sees the memory, window and font bytes stored above.
  state.ready.store(true, std::memory_order_release);
  return {};
}

bool LayoutPanel::Draw(ImGuiIO& io) {
  // Leaves before any ImGui call, so there is no pushed style or open window to undo on this path.
  if (!GetGlyphFlags().panel_visible.load()) return false;
  // Draw runs every frame; the exchange lets just the first shown frame of the process log.
  if (!g_panel_logged.exchange(true)) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: keyboard and mouse controls panel shown");
  }
  const float w = io.DisplaySize.x;
  const float h = io.DisplaySize.y;
  // Position and size are fractions of the display and are set again each frame, so the panel
  // follows a resize. At 1920 x 1080 it starts near (893, 232) and is about 902 x 713 pixels,
  // ending at 93.5% of the width and 87.5% of the height.
  ImGui::SetNextWindowPos(ImVec2(0.465f * w, 0.215f * h), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(0.47f * w, 0.66f * h), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, Colour(0.16f, 0.10f, 0.07f, 0.97f));
  ImGui::PushStyleColor(ImGuiCol_Border, Colour(0.72f, 0.45f, 0.27f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.012f * h);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, std::max(0.002f * h, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.018f * w, 0.022f * h));
  // The panel is for reading only: it takes no mouse, keyboard navigation or focus, and its
  // placement is not written to ImGui's settings file.
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("##corvale_kbm_layout", nullptr, kFlags)) {
    ImFont* font = GetGlyphState().panel_font;
    if (font != nullptr) ImGui::PushFont(font);
    // Body text size in pixels: 1080 lines give 28.08, and the floor of 12 applies below about 462
    // lines. The font must be pushed before UseFontSize, which divides by the current font's size:
    // 28.08 / 24 is a scale of 1.17.
    const float x = std::max(0.026f * h, 12.0f);
    UseFontSize(1.35f * x);
    Text("Keyboard & Mouse", Colour(0.95f, 0.86f, 0.74f, 1.0f));
    ImGui::Dummy(ImVec2(0.0f, 0.4f * x));
    UseFontSize(x);
    // EndTable may be called only when BeginTable returned true, hence its place inside the block.
    // The weights 1.25 and 1 give the action column five ninths of the width.
    if (ImGui::BeginTable("##controls", 2, ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch, 1.25f);
      ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      for (const auto& [action, keys] : ListControls(GlyphBindings())) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        Text(action, Colour(0.93f, 0.90f, 0.86f, 1.0f));
        ImGui::TableSetColumnIndex(1);
        Text(keys, Colour(1.0f, 0.8f, 0.35f, 1.0f));
      }
      ImGui::EndTable();
    }
    if (font != nullptr) ImGui::PopFont();
  }
  // Unlike EndTable, End is required even when Begin returned false.
  ImGui::End();
  // The counts must match the three style variables and two colours pushed above; change them
  // together.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  return true;
}

void LayoutPanel::OnRemoved() { GetGlyphFlags().panel_requested.store(false); }

void ShowLayoutPanel(qel::ui::IUISystem& ui) {
  // The UI system takes dialogs from any thread and draws them on its own,
  // so the guest thread does not wait for a UI frame here.
  ui.AddDialog(std::make_unique<LayoutPanel>());
}

}  // namespace corvale::glyphs
