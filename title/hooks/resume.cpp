#include "title/hooks/resume.h"

#include <system_error>

#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_filters.h"

namespace corvale::resume {

ResumeSettings::ResumeSettings()
    : qel::SettingOwner("corvale_resume"),
      debug_log(*this, "debug_log", false,
                "Debug: log every save-game op and map load the game's scripts run, with their fields") {}

ResumeSettings::~ResumeSettings() = default;

namespace {

ResumeSettings g_settings;
qel::hid::IInputSystem* g_input = nullptr;
std::filesystem::path g_user_folder;
bool g_joined = false;
bool g_dialog_listener_added = false;

void ResumePadFilter(uint32_t, PadState&, bool&) {}
void OnPause() {}
void OnMapLoad(const std::string&) {}
bool ResumeDialogListener(dialog_ops::DialogOp, uint32_t, qel::ppc::PPCContext&, uint8_t*) { return false; }

bool HasSaveFile(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.starts_with("Save") && name.ends_with(".sav")) return true;
  }
  return false;
}

}  // namespace

ResumeSettings& GetResumeSettings() { return g_settings; }

void Init(qel::hid::IInputSystem& input, std::filesystem::path user_folder) {
  g_input = &input;
  g_user_folder = std::move(user_folder);
}

void OnTitleLaunch() {
  const bool on = GetSettings().resume_on_launch.Get();
  const char* verdict = "off";
  if (on) verdict = HasSaveFile(g_user_folder) ? "waiting for the title screen" : "no save file, staying on the menu";
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_resume: {}", verdict);
  if (on && !g_joined) {
    AddPadFilter(&ResumePadFilter, false);
    game_state::AddTickListener(&OnPause);
    game_state::AddMapListener(&OnMapLoad);
    g_joined = true;
  }
  if ((on || g_settings.debug_log.Get()) && !g_dialog_listener_added) {
    dialog_ops::AddListener(&ResumeDialogListener);
    g_dialog_listener_added = true;
  }
}

}  // namespace corvale::resume
