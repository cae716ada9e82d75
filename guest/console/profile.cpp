// Stand-ins of the platform's profile, achievement and system-screen
// routines, answered from the application's profile source and system UI.
// Without them one local profile is signed in at user 0 and every box is
// answered with its first button.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <cstring>
#include <vector>

#include "guest/console/kernel_access.h"
#include "guest/console/system_services.h"
#include "runtime/base/settings.h"

namespace corvale::guest::console {

ProfileSettings::ProfileSettings()
    : qel::SettingOwner("profile"),
      name(*this, "name", std::string("Player"),
           "The name of the local profile that is signed in (at most 15 characters are shown)") {}

ProfileSettings::~ProfileSettings() = default;

ProfileSettings& GetProfileSettings() {
  static ProfileSettings settings;
  return settings;
}

namespace {

constexpr u64 kLocalIdentity = 0xE000000000000001;
constexpr u32 kNameRoom = 16;
constexpr u32 kSettingSize = 40;

ProfileUser LocalUser(u32 user) {
  if (user != 0) return {};
  ProfileUser local;
  local.signin_state = 1;
  local.identity = kLocalIdentity;
  local.name = GetProfileSettings().name.Get();
  // The profile follows the runtime's vibration switch when there is one.
  if (auto vibration = qel::GetSettingsRegistry().Find("hid.vibration")) {
    local.vibration = (*vibration)->GetText() == "false" ? 0 : 1;
  }
  return local;
}

ProfileUser User(u32 user) {
  if (user >= kPadUsers) return {};
  ProfileSource* profile = TheKernel().platform_services().profile;
  return profile != nullptr ? profile->User(user) : LocalUser(user);
}

// One system screen at a time; another one asked for meanwhile is busy.
std::atomic<bool> g_screen_up{false};

class ScreenTurn {
 public:
  ScreenTurn() : taken_(!g_screen_up.exchange(true)) {}
  ~ScreenTurn() {
    if (taken_) g_screen_up.store(false);
  }
  ScreenTurn(const ScreenTurn&) = delete;
  ScreenTurn& operator=(const ScreenTurn&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

// A terminated text of 16-bit characters (big-endian) as UTF-8.
std::string WideText(const Guest& g, u32 address, u32 room) {
  std::string out;
  if (address == 0) return out;
  for (u32 i = 0; i < room; ++i) {
    u32 c = g.Read<u16>(address + 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < room) {
      const u32 low = g.Read<u16>(address + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

namespace {

// The achievements the platform knows of: those awarded in this run (each
// accepted award request adds its ids), listed after the title's ids that a
// test seam names; the enumerations not yet read, by handle.
constexpr u32 kAchievementRecordSize = 36;
constexpr u32 kAchievementAchieved = 0x20000;

struct Enumeration {
  u32 user = 0, start = 0, count = 0;
};
struct Achievements {
  std::mutex lock;
  std::map<u32, std::vector<u32>> awarded;  // by user, in award order
  std::vector<u32> listed;
  std::map<u32, Enumeration> enumerations;
};
Achievements& TheAchievements() {
  static Achievements achievements;
  return achievements;
}

void NoteAwarded(u32 user, const std::vector<u32>& ids) {
  Achievements& a = TheAchievements();
  std::lock_guard lock(a.lock);
  std::vector<u32>& list = a.awarded[user];
  for (const u32 id : ids) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  }
}

}  // namespace

u32 XamUserGetSigninState(Guest&, u32 user) { return User(user).signin_state; }

u32 XamUserGetSigninInfo(Guest& g, u32 user, u32 flags, u32 info) {
  if (user >= kPadUsers || info == 0) return kResultInvalidParameter;
  std::memset(g.Host(info), 0, 40);
  const ProfileUser profile = User(user);
  if (profile.signin_state == 0) return kResultNotLoggedOn;
  // A local profile has no online identity.
  const bool online_only = (flags & 1) != 0;
  g.Write<u64>(info, online_only && profile.signin_state != 2 ? 0 : profile.identity);
  g.Write<u32>(info + 8, profile.guest ? 2 : 0);
  g.Write<u32>(info + 12, profile.signin_state);
  g.Write<u32>(info + 16, profile.guest ? 1 : 0);
  g.Write<u32>(info + 20, profile.sponsor);
  const size_t length = std::min<size_t>(profile.name.size(), kNameRoom - 1);
  std::memcpy(g.Host(info + 24), profile.name.data(), length);
  return kResultSuccess;
}

u32 XamUserGetXUID(Guest& g, u32 user, u32 identity_out) {
  const ProfileUser profile = User(user);
  if (user >= kPadUsers) return kResultInvalidParameter;
  if (profile.signin_state == 0) return kResultNotLoggedOn;
  if (identity_out != 0) g.Write<u64>(identity_out, profile.identity);
  return kResultSuccess;
}

u32 XamUserGetName(Guest& g, u32 user, u32 buffer, u32 size) {
  if (user >= kPadUsers || buffer == 0 || size == 0) return kResultInvalidParameter;
  const ProfileUser profile = User(user);
  if (profile.signin_state == 0) return kResultNotLoggedOn;
  const size_t length = std::min<size_t>({profile.name.size(), kNameRoom - 1, size_t{size} - 1});
  std::memcpy(g.Host(buffer), profile.name.data(), length);
  g.Write<u8>(buffer + static_cast<u32>(length), 0);
  return kResultSuccess;
}

u32 XamUserReadProfileSettings(Guest& g, u32, u32 user, u32 count, u32 setting_ids, u32 size_inout, u32 buffer,
                               u32 completion) {
  if (user >= kPadUsers || size_inout == 0 || (count != 0 && setting_ids == 0)) return kResultInvalidParameter;
  const ProfileUser profile = User(user);
  if (profile.signin_state == 0) {
    g.Write<u32>(size_inout, 0);
    return kResultNotLoggedOn;
  }
  const u32 needed = 8 + count * kSettingSize;
  if (buffer == 0 || g.Read<u32>(size_inout) < needed) {
    g.Write<u32>(size_inout, needed);
    return kResultInsufficientBuffer;
  }
  std::memset(g.Host(buffer), 0, needed);
  g.Write<u32>(buffer, count);
  g.Write<u32>(buffer + 4, buffer + 8);
  for (u32 i = 0; i < count; ++i) {
    const u32 setting = buffer + 8 + i * kSettingSize;
    const u32 id = g.Read<u32>(setting_ids + 4 * i);
    g.Write<u32>(setting, 1);  // from the profile, not a title default
    g.Write<u32>(setting + 16, id);
    g.Write<u8>(setting + 24, 1);  // a 32-bit integer
    g.Write<s32>(setting + 32, id == kSettingVibration ? profile.vibration : 0);
  }
  if (completion == 0) return kResultSuccess;
  CompleteRequest(g, completion, kResultSuccess);
  return kResultPending;
}

// The title reaches the read by its own guest address too.
GUEST_FUNCTION(0x822DCB48, XamUserReadProfileSettings);

u32 WriteAchievements(Guest& g, u32 count, u32 list, u32 completion) {
  std::vector<u32> ids;
  u32 user = 0;
  for (u32 i = 0; i < count; ++i) {
    user = g.Read<u32>(list + 8 * i);
    ids.push_back(g.Read<u32>(list + 8 * i + 4));
  }
  AwardOutcome outcome;
  if (ProfileSource* profile = TheKernel().platform_services().profile) {
    outcome = profile->Award(user, ids);
  } else {
    QEL_LOG(PlatformLog(), log::kInfo, "profile: {} achievement(s) awarded to user {}", count, user);
  }
  if (outcome.start != kResultPending) return outcome.start;
  if (outcome.result == kResultSuccess) NoteAwarded(user, ids);
  CompleteRequest(g, completion, outcome.result);
  return kResultPending;
}

u32 XamUserCreateAchievementEnumerator(Guest& g, u32, u32 user, u64, u32, u32 start, u32 count, u32 size_out,
                                       u32 handle_out) {
  if (user >= kPadUsers || count == 0 || size_out == 0 || handle_out == 0) return kResultInvalidParameter;
  if (User(user).signin_state == 0) return kResultNotLoggedOn;
  // The handle is a kernel object of its own, so that closing it is the
  // kernel's ordinary close; the enumeration's state is kept here until read.
  const u32 handle = TheKernel().CreateEvent(true, false);
  if (handle == 0) return kResultFunctionFailed;
  {
    Achievements& a = TheAchievements();
    std::lock_guard lock(a.lock);
    a.enumerations[handle] = {user, start, count};
  }
  g.Write<u32>(size_out, count * kAchievementRecordSize);
  g.Write<u32>(handle_out, handle);
  return kResultSuccess;
}

u32 XamEnumerate(Guest& g, u32 handle, u32, u32 buffer, u32 size, u32 items_out, u32 completion) {
  Enumeration e;
  std::vector<u32> ids, awarded;
  {
    Achievements& a = TheAchievements();
    std::lock_guard lock(a.lock);
    const auto found = a.enumerations.find(handle);
    if (found == a.enumerations.end()) {
      // Read already (or never made): nothing more to list.
      if (items_out != 0) g.Write<u32>(items_out, 0);
      CompleteRequest(g, completion, kResultNoMoreFiles);
      return completion != 0 ? kResultPending : kResultNoMoreFiles;
    }
    e = found->second;
    a.enumerations.erase(found);
    ids = a.listed;
    awarded = a.awarded[e.user];
  }
  for (const u32 id : awarded) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  const u32 fits = buffer == 0 ? 0 : size / kAchievementRecordSize;
  u32 n = 0;
  for (u32 i = e.start; i < ids.size() && n < e.count && n < fits; ++i, ++n) {
    const u32 record = buffer + n * kAchievementRecordSize;
    std::memset(g.Host(record), 0, kAchievementRecordSize);
    g.Write<u32>(record, ids[i]);
    const bool achieved = std::find(awarded.begin(), awarded.end(), ids[i]) != awarded.end();
    g.Write<u32>(record + 32, achieved ? kAchievementAchieved : 0);
  }
  if (items_out != 0) g.Write<u32>(items_out, n);
  CompleteRequest(g, completion, kResultSuccess);
  return completion != 0 ? kResultPending : kResultSuccess;
}

void SetAchievementListForTesting(const std::vector<u32>& ids) {
  Achievements& a = TheAchievements();
  std::lock_guard lock(a.lock);
  a.listed = ids;
  a.awarded.clear();
  a.enumerations.clear();
}

u32 XMsgCancelIORequest(Guest& g, u32 completion, u32) {
  if (completion != 0 && g.Read<u32>(completion) == kResultPending) CompleteRequest(g, completion, kResultCancelled);
  return kResultSuccess;
}

u32 XamShowSigninUI(Guest&, u32 panes, u32 flags) {
  ScreenTurn turn;
  if (!turn.taken()) return kResultSystemUiBusy;
  if (SystemUi* ui = TheKernel().platform_services().ui) {
    ui->ShowSignIn(panes, flags);
  } else {
    QEL_LOG(PlatformLog(), log::kInfo, "profile: the sign-in screen was asked for; the local profile stays signed in");
  }
  return kResultSuccess;
}

u32 XamShowMessageBoxUI(Guest& g, u32 user, u32 title, u32 text, u32 count, u32 buttons, u32 focus, u32 flags,
                        u32 result_out, u32 completion) {
  ScreenTurn turn;
  if (!turn.taken()) return kResultSystemUiBusy;
  MessageBoxRequest request{.user = user, .title = WideText(g, title, 256), .text = WideText(g, text, 4096),
                            .buttons = {}, .focus = focus, .flags = flags};
  for (u32 i = 0; i < std::min<u32>(count, 3); ++i) request.buttons.push_back(WideText(g, g.Read<u32>(buttons + 4 * i), 256));
  MessageBoxAnswer answer;
  if (SystemUi* ui = TheKernel().platform_services().ui) {
    answer = ui->ShowMessageBox(request);
  } else {
    QEL_LOG(PlatformLog(), log::kInfo, "system UI: message box \"{}\": \"{}\" answered with its first button (no display)",
            request.title, request.text);
    answer = 0;
  }
  if (answer && result_out != 0) g.Write<u32>(result_out, *answer);
  CompleteRequest(g, completion, answer ? kResultSuccess : kResultFunctionFailed);
  return kResultPending;
}

}  // namespace corvale::guest::console
