/*
 * Picks a font for key prompts and registers the glyph hooks with the title. Init gives the UI its
 * panel font, and OnTitleLaunch chooses the key label font by the same rule but also looks at the
 * file's first bytes. A font that is missing or refused leads to a log line and a default name,
 * not to a failed start.
 */
#include "title/kbm/glyphs.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "runtime/base/log.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"
#include "title/kbm/kbm.h"

namespace corvale::glyphs {

namespace {

qel::ui::IUISystem* g_ui = nullptr;
uint8_t* g_guest_base = nullptr;
bool g_pad_filter_added = false;

bool GlyphDialogListener(dialog_ops::DialogOp, uint32_t, qel::ppc::PPCContext&, uint8_t*) { return false; }
void GlyphPadFilter(uint32_t, PadState&, bool&) {}

// A TrueType or OpenType file starts with one of these four tags.
bool IsTrueTypeFont(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char tag[4] = {};
  // A file that cannot be opened or has fewer than 4 bytes fails here.
  if (!in.read(tag, 4)) return false;
  const std::string_view head(tag, 4);
  // The length is given because the tag begins with a zero byte, where a plain literal would end
  // at once.
  return head == std::string_view("\x00\x01\x00\x00", 4) || head == "true" || head == "OTTO" || head == "ttcf";
}

}  // namespace

std::optional<std::filesystem::path> ChoosePromptFont() {
  const std::string configured = kbm::GetKbmSettings().prompt_font.Get();
  // A configured path is returned as it is, without a look at whether the file exists.
  if (!configured.empty()) return std::filesystem::path(configured);
  const char* windir = std::getenv("WINDIR");
  const std::filesystem::path fonts = std::filesystem::path(windir ? windir : "C:\\Windows") / "Fonts";
  for (const char* name : {"segoeuib.ttf", "arialbd.ttf", "tahomabd.ttf", "verdanab.ttf"}) {
    std::error_code ec;
    // The error_code form makes a missing folder read as "no such file" instead of throwing, so
    // the next name is tried.
    if (std::filesystem::is_regular_file(fonts / name, ec)) return fonts / name;
  }
  return std::nullopt;
}

void Init(qel::ui::IUISystem& ui) {
  g_ui = &ui;
  std::string added = "(default)";
  if (const auto font = ChoosePromptFont()) {
    if (ui.AddFont(*font, 24.0f)) added = font->string();
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: panel font {}", added);
}

qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime) {
  dialog_ops::AddListener(&GlyphDialogListener);
  // A later launch in the same process must not add the filter a second time.
  if (!g_pad_filter_added) {
    AddPadFilter(&GlyphPadFilter, false);
    g_pad_filter_added = true;
  }
  g_guest_base = runtime.GetMemoryBase();
  std::string label_font = "(built-in)";
  if (const auto font = ChoosePromptFont()) {
    if (IsTrueTypeFont(*font)) {
      label_font = font->string();
    } else {
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_glyphs: {} is not a usable TrueType font", font->string());
    }
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: key label font {}", label_font);
  return {};
}

}  // namespace corvale::glyphs
