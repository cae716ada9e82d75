// Stand-ins of the platform's friends and marketplace screens, the privilege
// check, the user-value messages and the gamer-picture award, with the
// platform library's wrappers over them. Nothing is displayed: the screens
// are logged and answer at once.
#include <algorithm>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "guest/console/kernel_access.h"
#include "guest/console/system_services.h"

namespace corvale::guest::console {

namespace {

constexpr u32 kPadUsers = 4;
constexpr u32 kContextMessageSize = 24;
constexpr u32 kPropertyMessageSize = 32;
// These offsets serve both set messages, but +20 changes meaning. A context message ends with its
// value there (16 + 4 + 4 = 24 bytes). In a property message, +20 is the length in bytes and +24
// the guest address of the data.
constexpr u32 kMessageId = 16, kMessageValue = 20, kMessageData = 24;
constexpr u32 kMaxPropertySize = 0x10000;
constexpr u32 kPictureTileType = 0;
constexpr u32 kPictureSmall = 0x20000, kPictureLarge = 0x10000;

// What the platform keeps: per-user context and property values.
struct UserValues {
  // Guards every field below. The mutex is not recursive, so code that holds it must not call
  // another function here that takes it; ReadUserValue takes the values as a parameter for that
  // reason.
  std::mutex lock;
  // Both maps are keyed by {user, id}, so the same id is held separately for each user and a later
  // set replaces the earlier value.
  std::map<std::pair<u32, u32>, u32> contexts;
  std::map<std::pair<u32, u32>, std::vector<u8>> properties;
  // Filled by the two set messages; a read leaves it as it was.
  std::optional<UserValueMessage> last_message;
  std::vector<PictureAward> awards;
  SystemUiScript script;
};

// A function-local static is built on the first call, and C++ makes that initialisation safe when
// several threads arrive at once.
UserValues& Values() {
  static UserValues values;
  return values;
}

// Copies byte by byte, so the bytes stay in guest memory order whatever the host's byte order. A
// size of 0 gives an empty vector and reads nothing.
std::vector<u8> Bytes(const Guest& g, u32 address, u32 size) {
  std::vector<u8> out(size);
  for (u32 i = 0; i < size; ++i) out[i] = g.Read<u8>(address + i);
  return out;
}

// The read message: the user at +0, the 64-bit word at +8 zero, what is
// read at +16 (0 a context, 1 a property), the record at +20. A context
// record is {id, value}: a context never set reads 0. A property record is
// 24 bytes, {id, 0, type byte (the id's top four bits) at +8, value at +16}:
// integers and floats of 4 or 8 bytes come back as they were set, other
// types (texts, binary data) with their type and no value; a property never
// set answers 1168 (not found).
constexpr u32 kReadMessageSize = 24;
constexpr u32 kReadWhat = 16, kReadRecord = 20;
constexpr u32 kResultNotFound = 1168;

// Expects the caller to hold the lock. The result serves twice: XMsgStartIORequest puts it in the
// completion and also returns it.
u32 ReadUserValue(Guest& g, UserValues& v, u32 user, u32 buffer) {
  const u32 record = g.Read<u32>(buffer + kReadRecord);
  if (user >= kPadUsers || record == 0) return kResultInvalidParameter;
  const u32 id = g.Read<u32>(record);
  if (g.Read<u32>(buffer + kReadWhat) == 0) {
    const auto found = v.contexts.find({user, id});
    g.Write<u32>(record + 4, found == v.contexts.end() ? 0u : found->second);
    return kResultSuccess;
  }
  const auto found = v.properties.find({user, id});
  const u32 type = id >> 28;
  // The type decides how many bytes are handed back. An id of 0x50000001 has type 5 and so 4
  // bytes, 0x20000001 has type 2 and 8 bytes, and 0x40000001 has type 4 and a width of 0.
  const u32 width = type == 1 || type == 5 ? 4 : (type == 2 || type == 3 ? 8 : 0);
  // The size test keeps the copy below inside the stored bytes: a type 1 property that was set
  // with 2 bytes answers not found. With a width of 0 it is enough that the property exists.
  if (found == v.properties.end() || found->second.size() < width) return kResultNotFound;
  // Starts at 4 to leave the caller's id in place. Clearing the rest first means that a 4-byte
  // value leaves zeros at +20, and a type without a value leaves zeros from +16 on.
  for (u32 b = 4; b < 24; b += 4) g.Write<u32>(record + b, 0);
  g.Write<u8>(record + 8, static_cast<u8>(type));
  for (u32 i = 0; i < width; ++i) g.Write<u8>(record + 16 + i, found->second[i]);
  return kResultSuccess;
}

}  // namespace

// Scripted answers are used up from the front, one for each call. Once they run out, the request
// is logged and succeeds.
u32 XamShowFriendsUI(Guest&, u32 user) {
  UserValues& v = Values();
  std::lock_guard lock(v.lock);
  if (!v.script.friends_answers.empty()) {
    const u32 answer = v.script.friends_answers.front();
    v.script.friends_answers.erase(v.script.friends_answers.begin());
    return answer;
  }
  QEL_LOG(PlatformLog(), log::kInfo, "system UI: the friends list for user {} was asked for (no display)", user);
  return kResultSuccess;
}

u32 XamShowMarketplaceUI(Guest&, u32 user, u32 type, u32 offer_high, u32 offer_low, u32, u32) {
  QEL_LOG(PlatformLog(), log::kInfo, "system UI: the marketplace for user {} (type {}, offer {:08X}{:08X}) was asked for (no display)",
          user, type, offer_high, offer_low);
  return kResultSuccess;
}

// The privilege number is not looked at, so a user gets the same answer for each one. The answer
// goes to the guest word as 1 or 0; the return value says whether the arguments were valid.
u32 XamUserCheckPrivilege(Guest& g, u32 user, u32, u32 result_out) {
  if (user >= kPadUsers || result_out == 0) return kResultInvalidParameter;
  std::optional<bool> fixed;
  {
    // The block copies the scripted answer and releases the lock before the sign-in state is asked
    // for, so that call does not run under it.
    UserValues& v = Values();
    std::lock_guard lock(v.lock);
    fixed = v.script.privilege;
  }
  // A scripted answer wins in both directions: false refuses even a signed-in user. Without one,
  // any sign-in state other than 0 is allowed.
  const bool allowed = fixed ? *fixed : XamUserGetSigninState(g, user) != 0;
  g.Write<u32>(result_out, allowed ? 1 : 0);
  return kResultSuccess;
}

// The request is finished before the function returns: each path completes it once with the same
// result it returns. Messages that are not served succeed too, so a result other than success
// comes from a read.
u32 XMsgStartIORequest(Guest& g, u32 application, u32 message, u32 completion, u32 buffer, u32 size) {
  if (application != kUserValuesApplication || buffer == 0) {
    QEL_LOG(PlatformLog(), log::kInfo, "system: message {:08X} to application {} is not served", message, application);
    CompleteRequest(g, completion, kResultSuccess);
    return kResultSuccess;
  }
  UserValues& v = Values();
  // Held until the function returns, so storing the value and recording the message appear to
  // other threads as one step.
  std::lock_guard lock(v.lock);
  const u32 user = g.Read<u32>(buffer);
  // The size is a minimum. A longer message is accepted, and its first 24 bytes are what is
  // recorded.
  if (message == kMessageSetContext && size >= kContextMessageSize) {
    v.last_message = UserValueMessage{message, Bytes(g, buffer, kContextMessageSize)};
    v.contexts[{user, g.Read<u32>(buffer + kMessageId)}] = g.Read<u32>(buffer + kMessageValue);
  } else if (message == kMessageSetProperty && size >= kPropertyMessageSize) {
    v.last_message = UserValueMessage{message, Bytes(g, buffer, kPropertyMessageSize)};
    // The length comes from the guest, so it is capped before memory is allocated for it: a length
    // of 0x20000 stores the first 0x10000 bytes.
    const u32 bytes = std::min(g.Read<u32>(buffer + kMessageValue), kMaxPropertySize);
    // The data is copied now, so the guest may reuse its buffer as soon as the call returns.
    v.properties[{user, g.Read<u32>(buffer + kMessageId)}] = Bytes(g, g.Read<u32>(buffer + kMessageData), bytes);
  } else if (message == kMessageReadUserValue && size >= kReadMessageSize) {
    const u32 result = ReadUserValue(g, v, user, buffer);
    CompleteRequest(g, completion, result);
    return result;
  } else {
    QEL_LOG(PlatformLog(), log::kInfo, "system: user-value message {:08X} of {} bytes is not served", message, size);
  }
  CompleteRequest(g, completion, kResultSuccess);
  return kResultSuccess;
}

// Records the award with both image ids. The lock covers just the list and is released before the
// request is completed.
u32 XamWriteGamerTile(Guest& g, u32 user, u32, u32 image_a, u32 image_b, u32, u32 completion) {
  {
    UserValues& v = Values();
    std::lock_guard lock(v.lock);
    v.awards.push_back({user, image_a, image_b});
  }
  QEL_LOG(PlatformLog(), log::kInfo, "profile: gamer picture {:08X} awarded to user {}", image_a, user);
  CompleteRequest(g, completion, kResultSuccess);
  return kResultSuccess;
}

void PlatformShowMarketplace(Guest& g, u32 user, u32 type, u32 offer, u32 categories) {
  XamShowMarketplaceUI(g, user, type, offer, categories, 0xFFFFFFFF, 0);
}

u32 PlatformCheckPrivilege(Guest& g, u32 user, u32 privilege, u32 result_out) {
  return XamUserCheckPrivilege(g, user, privilege, result_out);
}

namespace {

// A user-value message of `size` bytes: the user at +0, the 64-bit word at +8
// zero, then the words given, sent without a completion record.
void SendUserValue(Guest& g, u32 message, u32 size, u32 user, std::initializer_list<std::pair<u32, u32>> words) {
  // The message is built in guest memory because XMsgStartIORequest reads it through guest
  // addresses. The frame has to outlive that call, which keeps copies and no pointer into it.
  GuestFrame frame(g, size);
  const u32 buffer = frame.Locals();
  // Zeroed first so that words not given read 0; in a property message those are +4, +8, +12 and
  // +28.
  for (u32 b = 0; b < size; b += 4) g.Write<u32>(buffer + b, 0);
  g.Write<u32>(buffer, user);
  for (const auto& [at, word] : words) g.Write<u32>(buffer + at, word);
  XMsgStartIORequest(g, kUserValuesApplication, message, 0, buffer, size);
}

}  // namespace

void PlatformSetContext(Guest& g, u32 user, u32 id, u32 value) {
  SendUserValue(g, kMessageSetContext, kContextMessageSize, user, {{kMessageId, id}, {kMessageValue, value}});
}

void PlatformSetProperty(Guest& g, u32 user, u32 id, u32 size, u32 data) {
  SendUserValue(g, kMessageSetProperty, kPropertyMessageSize, user,
                {{kMessageId, id}, {kMessageValue, size}, {kMessageData, data}});
}

// The word at +16 stays 0 from the clearing loop, and that is what selects a context in
// ReadUserValue.
u32 PlatformReadContext(Guest& g, u32 user, u32 record, u32 completion) {
  GuestFrame frame(g, kReadMessageSize);
  const u32 buffer = frame.Locals();
  for (u32 b = 0; b < kReadMessageSize; b += 4) g.Write<u32>(buffer + b, 0);
  g.Write<u32>(buffer, user);
  g.Write<u32>(buffer + kReadRecord, record);
  return XMsgStartIORequest(g, kUserValuesApplication, kMessageReadUserValue, completion, buffer, kReadMessageSize);
}

u32 PlatformReadProperty(Guest& g, u32 user, u32 size_word, u32 record, u32 completion) {
  // Refused before a message is sent, so the completion record is left untouched on this path.
  if (size_word == 0 || g.Read<u32>(size_word) < kPropertyRecordSize) return kResultInvalidParameter;
  GuestFrame frame(g, kReadMessageSize);
  const u32 buffer = frame.Locals();
  for (u32 b = 0; b < kReadMessageSize; b += 4) g.Write<u32>(buffer + b, 0);
  g.Write<u32>(buffer, user);
  g.Write<u32>(buffer + kReadWhat, 1);
  g.Write<u32>(buffer + kReadRecord, record);
  return XMsgStartIORequest(g, kUserValuesApplication, kMessageReadUserValue, completion, buffer, kReadMessageSize);
}

// Both image ids are made from one picture number by setting a size bit: picture 7 becomes 0x20007
// (small) and 0x10007 (large).
void PlatformAwardPicture(Guest& g, u32 user, u32 picture, u32, u32 completion) {
  XamWriteGamerTile(g, user, kPictureTileType, picture | kPictureSmall, picture | kPictureLarge, 1, completion);
}

// Unlike the guest's read, which gives 0 for a context not set, this tells "not set" (no value)
// from "set to 0".
std::optional<u32> UserContextValue(u32 user, u32 id) {
  UserValues& v = Values();
  std::lock_guard lock(v.lock);
  const auto found = v.contexts.find({user, id});
  if (found == v.contexts.end()) return std::nullopt;
  return found->second;
}

// Gives the stored bytes for every type, including texts and binary data, whose value the guest's
// read leaves out.
std::optional<std::vector<u8>> UserPropertyValue(u32 user, u32 id) {
  UserValues& v = Values();
  std::lock_guard lock(v.lock);
  const auto found = v.properties.find({user, id});
  if (found == v.properties.end()) return std::nullopt;
  return found->second;
}

std::optional<UserValueMessage> LastUserValueMessage() {
  UserValues& v = Values();
  std::lock_guard lock(v.lock);
  return v.last_message;
}

std::vector<PictureAward> AwardedPictures() {
  UserValues& v = Values();
  std::lock_guard lock(v.lock);
  return v.awards;
}

// Replaces the whole script, unused friends answers included, and forgets all recorded values,
// messages and awards, so nothing carries over from an earlier test.
void SetSystemUiScriptForTesting(const SystemUiScript& script) {
  UserValues& v = Values();
  std::lock_guard lock(v.lock);
  v.script = script;
  v.contexts.clear();
  v.properties.clear();
  v.last_message.reset();
  v.awards.clear();
}

}  // namespace corvale::guest::console
