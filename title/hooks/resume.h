#pragma once

// Resume on launch. With corvale.resume_on_launch on and a save of the title
// on disk, the module walks the title's own menus from start-up back into the
// last save: it waits for the title screen, presses START, presses A on the
// main menu's first item, waits for the profile's save check, presses A
// again and chooses YES on the load prompt. It follows the title's dialogs,
// save ops and map loads and gives up, leaving the title where it is, at the
// first thing it does not expect or when the player presses anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "guest/kit/kit.h"
#include "runtime/app/systems.h"
#include "runtime/base/setting.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"

namespace corvale::resume {

class ResumeSettings : public qel::SettingOwner {
 public:
  ResumeSettings();
  ~ResumeSettings() override;

  qel::Setting<bool> debug_log;
};

ResumeSettings& GetResumeSettings();

// The walk (times in milliseconds of the monotonic clock).
struct ResumeWalk {
  enum Step : uint8_t { kOff = 0, kWaitTitle = 1, kPressStart = 2, kMainMenu = 3, kProfileSave = 4, kLoadPrompt = 5 };
  uint8_t step = kOff;
  int64_t since = 0;
  std::optional<std::string> message;
  uint16_t press_button = 0;
  int64_t press_due = 0;
  bool pressed = false;
  int64_t pressed_at = 0;
  int64_t title_seen_since = -1;
  int start_tries = 0;
  bool profile_op_seen = false;
  bool load_op_seen = false;
};

// The title's folder below the user data folder.
inline constexpr char kTitleFolder[] = "51A0C3E9";

// Keeps the input system and the folder below which the title's saves lie,
// replacing any earlier ones.
void ResumeInit(qel::hid::IInputSystem& input, std::filesystem::path user_folder);
// The title-launch step: looks for a save and starts the walk, logs the
// verdict, and joins the listener lists and the pad-filter chain (each once
// per process). Never fails.
void StartResume();

// Whether a save file lies below the user folder: in any entry's title
// folder, at any depth, a file (not a link) "Save*.sav" of a size other
// than 0. A folder that cannot be listed holds none.
bool HasSaveFile(const std::filesystem::path& user_folder);

// The module's listeners and its pad filter.
bool ResumeDialogListener(dialog_ops::DialogOp kind, uint32_t op, qel::ppc::PPCContext& ctx, uint8_t* base);
void ResumePadFilter(uint32_t user, PadState& state, bool& connected);
void ResumeTick();
void ResumeMapListener(const std::string& map);

// The overrides' work around the title's save/profile op and load-map op
// (`body`: the title's own op).
void SaveGameOp(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body);
void LoadMapOp(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body);

// The op's own description (its describe method); empty when the method
// does not resolve.
std::string DescribeOp(guest::PPCContext& ctx, guest::u8* base, uint32_t op);
// `count` big-endian words from `address`, as 8 upper-case hex digits each,
// separated by single spaces.
std::string FormatWords(const guest::u8* base, uint32_t address, uint32_t count);

// The walk as it is, and whether it is active.
ResumeWalk GetWalk();
bool IsActive();
// Back to the start of the process (the lists joined stay joined).
void ResetForTesting();

}  // namespace corvale::resume
