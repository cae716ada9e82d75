#pragma once

// Stand-ins of the platform's pad, content, profile, achievement and
// system-screen routines that the title's front end calls. Only the pad-state
// wrapper has a guest address of its own; the others are host functions that
// the front end's bodies call by name. They answer from the services the
// application hands to the kernel (runtime/kernel/platform_services.h).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "guest/kit/kit.h"
#include "runtime/base/setting.h"

namespace corvale::guest::console {

using corvale::guest::Guest;
using corvale::guest::s16;
using corvale::guest::u16;
using corvale::guest::u32;
using corvale::guest::u64;

// Codes the platform's calls answer.
inline constexpr u32 kResultSuccess = 0;
inline constexpr u32 kResultFileNotFound = 2;
inline constexpr u32 kResultPathNotFound = 3;
inline constexpr u32 kResultSystemUiBusy = 5;
inline constexpr u32 kResultInvalidParameter = 87;
inline constexpr u32 kResultDiskFull = 112;
inline constexpr u32 kResultInsufficientBuffer = 122;
inline constexpr u32 kResultNoMoreFiles = 18;
inline constexpr u32 kResultInvalidName = 123;
inline constexpr u32 kResultBadArguments = 160;
inline constexpr u32 kResultAlreadyExists = 183;
inline constexpr u32 kResultPending = 997;
inline constexpr u32 kResultDeviceNotConnected = 1167;
inline constexpr u32 kResultCancelled = 1223;
inline constexpr u32 kResultNotLoggedOn = 1245;
inline constexpr u32 kResultFunctionFailed = 1627;

// The 28-byte completion record of an asynchronous call: +0 result (997
// while running), +4 extended result, +12 event handle (0 = none).
inline constexpr u32 kCompletionSize = 28;
inline constexpr u32 kCompletionEvent = 12;
// Ends a completion record with a result (both words) and sets its event;
// nothing for a record of 0.
void CompleteRequest(Guest& g, u32 completion, u32 result);

// System notifications: sign-in changed (parameter: the signed-in users'
// bits) and profile settings changed (parameter: the users whose settings
// changed). A new listener of the system area hears the first at once.
inline constexpr u32 kNotifySigninChanged = 10;
inline constexpr u32 kNotifyProfileSettingsChanged = 14;

// The profile setting that holds whether the user allows controller vibration.
inline constexpr u32 kSettingVibration = 0x10040003;

// --- Pads -----------------------------------------------------------------

// (user, 16-byte state record) -> 0, or 1167 when no pad is there. The
// packet number moves on whenever the state changes. Bound at the pad-state
// wrapper's address; the title's host override there calls it by name.
u32 XInputGetState(Guest& g, u32 user, u32 state);
// (user, flags, 20-byte capabilities record) -> 0 or 1167. The two vibration
// words (+16, +18) are 0xFFFF for a pad with motors, else 0.
u32 XamInputGetCapabilities(Guest& g, u32 user, u32 flags, u32 capabilities);
// (user, the two u16 motor speeds) -> 0 or 1167.
u32 XamInputSetState(Guest& g, u32 user, u32 vibration);

// --- Storage and content -----------------------------------------------------

// The one storage device: the application's content folder.
inline constexpr u32 kStorageDeviceId = 1;

// (device id, device data record) -> 0 or 1167. The record gets the id
// (+0), the device type 1 (+4), the total (+8) and free (+16) bytes (u64).
u32 XamContentGetDeviceData(Guest& g, u32 device, u32 data);
// (device id, completion record or 0) -> 0 while the device is there, else 1167.
u32 XamContentGetDeviceState(Guest& g, u32 device, u32 completion);
// (user, content type, flags, bytes needed, device id out, completion record)
// -> 997: the selector answers at once, the only device chosen (record result
// 0), or cancelled (1223) when there is no content folder.
u32 XamShowDeviceSelectorUI(Guest& g, u32 user, u32 content_type, u32 flags, u64 bytes, u32 device_out,
                            u32 completion);
// The package size, in bytes, that `bytes` of data in `files` files take.
u32 ContentSizeForData(Guest& g, u64 bytes, u32 files);
// Opens a content package (a folder named by the descriptor's file name below
// the content folder) as the device `root`: dispositions 1 create new (183
// when it exists), 3 open existing (3 when it does not), 4 open or create.
u32 XamContentCreateEx(Guest& g, u32 user, u32 root, u32 descriptor, u32 disposition, u32 disposition_out,
                       u32 licence_out, u32 cache_size, u64 content_size, u32 completion);
u32 XamContentClose(Guest& g, u32 root, u32 completion);
// Deletes a whole package; 2 when there is none.
u32 XamContentDelete(Guest& g, u32 user, u32 descriptor, u32 completion);
// Whether the user created the package: the one local profile creates every
// package, so the answer is whether the user is signed in; 3 (with the answer
// still written) when the package does not exist.
u32 XamContentGetCreator(Guest& g, u32 user, u32 descriptor, u32 is_creator_out, u32 identity_out,
                         u32 completion);

// The content descriptor: device id (+0), content type (+4), display name
// (+8, 128 wide characters), file name (+264, 42 bytes).
inline constexpr u32 kDescriptorSize = 308;
inline constexpr u32 kDescriptorFileName = 264;
inline constexpr u32 kDescriptorFileNameRoom = 42;

// The system library's file calls over the kernel's writable devices.
u32 WriteFile(Guest& g, u32 file, u32 buffer, u32 count, u32 count_out, u32 overlapped);
u32 DeleteFile(Guest& g, u32 path);
u32 CreateDirectory(Guest& g, u32 path, u32 security);
u32 FindFirstFile(Guest& g, u32 pattern, u32 data);
u32 FindNextFile(Guest& g, u32 find, u32 data);

// (completion record, result out or 0, wait) -> the record's result (0 =
// success; 996 while it runs and wait is 0). The calls here complete at once.
u32 XGetOverlappedResult(Guest& g, u32 completion, u32 result_out, u32 wait);

// --- Profile and achievements --------------------------------------------------

u32 XamUserGetSigninState(Guest& g, u32 user);
// (user, flags: 1 online identity, 2 offline identity, 40-byte record).
u32 XamUserGetSigninInfo(Guest& g, u32 user, u32 flags, u32 info);
u32 XamUserGetXUID(Guest& g, u32 user, u32 identity_out);
u32 XamUserGetName(Guest& g, u32 user, u32 buffer, u32 size);
// (title id, user, setting count, setting ids, result size in/out, result
// buffer or 0, completion record or 0). Without a buffer (or with one too
// small) only the size is written (122); a signed-out user has size 0. With a
// record the read completes at once and the call answers 997.
u32 XamUserReadProfileSettings(Guest& g, u32 title_id, u32 user, u32 count, u32 setting_ids, u32 size_inout,
                               u32 buffer, u32 completion);
// The achievement award request: (count, list of {user, id} pairs,
// completion record) -> 997 with the record completed, or the platform's
// refusal.
u32 WriteAchievements(Guest& g, u32 count, u32 list, u32 completion);
// The achievements of a user: (title id, user, identity, detail flags,
// first index, item count, buffer size out, handle out) -> 0 with the size
// the records need (36 bytes each: +0 id, +32 flags, 0x20000 = achieved) and
// an enumeration handle, which the caller closes with CloseHandle; 87 for a
// bad argument, 1245 for a signed-out user. XamEnumerate (handle, flags,
// buffer, size, item count out, completion record or 0) then writes at most
// the item count of records, and no more than fit: the title's listed ids
// and the ids awarded in this run, in that order, those awarded achieved.
// An enumeration is read once; reading it again lists nothing (18).
u32 XamUserCreateAchievementEnumerator(Guest& g, u32 title_id, u32 user, u64 identity, u32 flags, u32 start,
                                       u32 count, u32 size_out, u32 handle_out);
u32 XamEnumerate(Guest& g, u32 handle, u32 flags, u32 buffer, u32 size, u32 items_out, u32 completion);
// Test seam: the title's achievement ids, in the platform's order; forgets
// the awards and enumerations kept so far.
void SetAchievementListForTesting(const std::vector<u32>& ids);
// Completes a running request's record as cancelled.
u32 XMsgCancelIORequest(Guest& g, u32 completion, u32 wait);

// --- System screens ----------------------------------------------------------------

u32 XamShowSigninUI(Guest& g, u32 panes, u32 flags);
// (user, title, text, button count, button texts, focus, flags, pressed
// button out, completion record) -> 997 once the player has answered (record
// result 0, or 1627 when the box failed); 5 while another system screen is up.
u32 XamShowMessageBoxUI(Guest& g, u32 user, u32 title, u32 text, u32 count, u32 buttons, u32 focus, u32 flags,
                        u32 result_out, u32 completion);

// The settings of the local profile that is signed in at user 0 when the
// application hands over no profile of its own, section "profile".
class ProfileSettings final : public qel::SettingOwner {
 public:
  ProfileSettings();
  ~ProfileSettings() override;

  qel::Setting<std::string> name;
};
ProfileSettings& GetProfileSettings();

// Test seams of the storage device: its free bytes in place of the host
// volume's, and the selector's answers (start code and record result).
struct StorageScript {
  std::optional<u64> free_bytes = {};
  u32 selector_start = kResultPending;
  u32 selector_result = kResultSuccess;
  bool present = true;
  // Told of each selector shown: the user, the flags and the bytes needed.
  std::function<void(u32, u32, u64)> on_selector = {};
};
void SetStorageScriptForTesting(const StorageScript& script);

// --- Friends, marketplace, privileges and user values ---------------------------

// (user) -> 0 once the friends list was shown (without a display it is not
// shown), 5 while another system screen is up.
u32 XamShowFriendsUI(Guest& g, u32 user);
// (user, offer type, offer id high and low words, content categories,
// reserved) -> 0; without a display the marketplace is not shown.
u32 XamShowMarketplaceUI(Guest& g, u32 user, u32 type, u32 offer_high, u32 offer_low, u32 categories, u32 reserved);
// (user, privilege, result word out) -> 0 with the word 1 for a signed-in
// user, else 0; 87 for a user outside 0 to 3.
u32 XamUserCheckPrivilege(Guest& g, u32 user, u32 privilege, u32 result_out);
// (application, message, completion record or 0, buffer, size) -> 0.
// Application 251 keeps user values: message 0xB0006 a user context
// ({user, 8 zero bytes, id, value}, 24 bytes) and 0xB0007 a user property
// ({user, 8 zero bytes, id, size, data address}, 32 bytes). The 8 zero bytes
// are the 64-bit word at +8, so the id is at +16. Other messages are logged.
u32 XMsgStartIORequest(Guest& g, u32 application, u32 message, u32 completion, u32 buffer, u32 size);
inline constexpr u32 kUserValuesApplication = 251;
inline constexpr u32 kMessageSetContext = 0xB0006;
inline constexpr u32 kMessageSetProperty = 0xB0007;
// Message 0xB0041 reads a user context or a user property back.
inline constexpr u32 kMessageReadUserValue = 0xB0041;
inline constexpr u32 kPropertyRecordSize = 24;
// (user, tile type, image ids, flag, completion record or 0) -> 0; the award
// is remembered.
u32 XamWriteGamerTile(Guest& g, u32 user, u32 type, u32 image_a, u32 image_b, u32 flag, u32 completion);

// The platform library's wrappers over them, as the title calls them.
void PlatformShowMarketplace(Guest& g, u32 user, u32 type, u32 offer, u32 categories);
u32 PlatformCheckPrivilege(Guest& g, u32 user, u32 privilege, u32 result_out);
void PlatformSetContext(Guest& g, u32 user, u32 id, u32 value);
void PlatformSetProperty(Guest& g, u32 user, u32 id, u32 size, u32 data);
void PlatformAwardPicture(Guest& g, u32 user, u32 picture, u32 reserved, u32 completion);
// The reads of what was set: (user, context record {id, value}, completion
// record or 0) and (user, size word (at least 24), the 24-byte property
// record {id, type byte +8, value +16; texts and binary data come without
// their value}, completion record or 0) -> 0, or the platform's error (a
// property never set: 1168).
u32 PlatformReadContext(Guest& g, u32 user, u32 record, u32 completion);
u32 PlatformReadProperty(Guest& g, u32 user, u32 size_word, u32 record, u32 completion);

// The user values the platform keeps (read back by the system queries).
std::optional<u32> UserContextValue(u32 user, u32 id);
std::optional<std::vector<u8>> UserPropertyValue(u32 user, u32 id);
// The last message to the user-value application: its message code and buffer bytes.
struct UserValueMessage {
  u32 message = 0;
  std::vector<u8> buffer;
};
std::optional<UserValueMessage> LastUserValueMessage();
// The pictures awarded: {user, the tile call's two image ids}.
struct PictureAward {
  u32 user, image_a, image_b;
};
std::vector<PictureAward> AwardedPictures();

// Test seams: the friends screen's answers in turn (then 0), and a fixed
// privilege answer in place of the sign-in state. Setting a script forgets
// the user values, messages and awards kept so far.
struct SystemUiScript {
  std::vector<u32> friends_answers = {};
  std::optional<bool> privilege = {};
};
void SetSystemUiScriptForTesting(const SystemUiScript& script);

}  // namespace corvale::guest::console
