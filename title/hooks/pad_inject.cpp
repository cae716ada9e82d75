/*
 * Turns a script of timed presses, or a direct request, into changes to the guest pad record. The
 * first poll parses the script; polls then start the next entry once its time has come and the
 * press before it is used up. Both sources share one packed atomic word, the press in progress,
 * and each poll that applies it takes one from its count.
 */
#include "title/hooks/pad_inject.h"

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/base/log.h"
#include "runtime/kernel/guest_services.h"
#include "title/hooks/monotonic_clock.h"
#include "guest/core/title_data.h"

namespace corvale::pad_inject {

PadInjectSettings::PadInjectSettings()
    : qel::SettingOwner("corvale_debug"),
      pad_script(*this, "pad_script", std::string(),
                 "Debug: synthetic pad presses, e.g. \"3:start,6:a\" (seconds after the first poll)") {}

PadInjectSettings::~PadInjectSettings() = default;

namespace {

PadInjectSettings g_settings;
qel::log::LogCategory g_log("title.pad_inject", "Scripted pad presses");

struct NamedMask {
  std::string_view name;
  uint32_t mask;
};
constexpr std::array<NamedMask, 22> kMasks = {{
    {"a", 0x1000},         {"b", 0x2000},         {"x", 0x4000},           {"y", 0x8000},
    {"up", 0x0001},        {"down", 0x0002},      {"left", 0x0004},        {"right", 0x0008},
    {"start", 0x0010},     {"back", 0x0020},      {"lb", 0x0100},          {"rb", 0x0200},
    {"lt", kLeftTrigger},  {"rt", kRightTrigger}, {"ls_up", kLeftStickUp}, {"ls_down", kLeftStickDown},
    {"ls_left", kLeftStickLeft},   {"ls_right", kLeftStickRight}, {"rs_up", kRightStickUp},
    {"rs_down", kRightStickDown},  {"rs_left", kRightStickLeft},  {"rs_right", kRightStickRight},
}};
// The longest name in the table, such as "rs_right", has 8 characters.
constexpr size_t kMaxNameLength = 8;
constexpr int32_t kDefaultPolls = 2;

// The press in progress: mask in the high word, polls remaining (s32) in the
// low word, so that a poll never sees one without the other.
std::atomic<uint64_t> g_press{0};
// The cast to 32 bits keeps a negative count from spreading its sign into the mask: Pack(0x1000,
// -1) is 0x00001000FFFFFFFF.
constexpr uint64_t Pack(uint32_t mask, int32_t polls) {
  return uint64_t{mask} << 32 | static_cast<uint32_t>(polls);
}
Press Unpack(uint64_t word) { return {static_cast<uint32_t>(word >> 32), static_cast<int32_t>(word & 0xFFFFFFFF)}; }

// Used only by the thread that polls the pads.
std::vector<PressEntry> g_entries;
size_t g_next = 0;
// 0 means that no poll has started the script's time yet.
int64_t g_first_poll = 0;
bool g_script_read = false;

void WriteU16(uint8_t* at, uint16_t value) {
  value = std::byteswap(value);
  std::memcpy(at, &value, sizeof(value));
}

// Lays the press over the real pad state: buttons are added to those already held, while a trigger
// or stick axis named in the mask replaces the real reading.
void ApplyPress(uint8_t* record, uint32_t mask) {
  uint16_t buttons;
  std::memcpy(&buttons, record + 4, sizeof(buttons));
  WriteU16(record + 4, static_cast<uint16_t>(std::byteswap(buttons) | (mask & 0xFFFF)));
  if (mask & kLeftTrigger) record[6] = 255;
  if (mask & kRightTrigger) record[7] = 255;
  const auto axis = [&](uint32_t offset, uint32_t positive, uint32_t negative) {
    // 0x7FFF is 32767 and 0x8001 is -32767. If both directions are set the positive one wins; with
    // neither, the axis keeps its real value.
    if (mask & (positive | negative)) WriteU16(record + offset, (mask & positive) ? 0x7FFF : 0x8001);
  };
  axis(10, kLeftStickUp, kLeftStickDown);
  axis(8, kLeftStickRight, kLeftStickLeft);
  axis(14, kRightStickUp, kRightStickDown);
  axis(12, kRightStickRight, kRightStickLeft);
}

}  // namespace

PadInjectSettings& GetPadInjectSettings() { return g_settings; }

std::optional<uint32_t> PressMask(std::string_view name) {
  for (const NamedMask& named : kMasks) {
    if (named.name == name) return named.mask;
  }
  return std::nullopt;
}

// Reads time:name or time:name/polls. "3:start/5" has its colon at 1 and its slash at 7, which
// gives 3 seconds, the name "start" and 5 polls; without the slash the count is 2.
std::optional<PressEntry> ParsePressItem(std::string_view item) {
  const size_t colon = item.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t slash = item.find('/');
  // A slash before the colon does not start a count: "1/2:a" keeps the default count, and its time
  // reads as 1 because strtod stops at the slash.
  const size_t name_end = slash == std::string_view::npos || slash < colon ? item.size() : slash;
  const std::string_view name = item.substr(colon + 1, name_end - colon - 1);
  if (name.empty() || name.size() > kMaxNameLength) return std::nullopt;
  const std::optional<uint32_t> mask = PressMask(name);
  if (!mask) return std::nullopt;

  int32_t polls = kDefaultPolls;
  if (name_end != item.size()) {
    const std::string count(item.substr(slash + 1));
    char* end = nullptr;
    errno = 0;
    // Text after the digits is ignored. A count of 0 or less is accepted, and the hook then uses
    // up that entry without pressing anything.
    const long value = std::strtol(count.c_str(), &end, 10);
    if (end == count.c_str() || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    polls = static_cast<int32_t>(value);
  }
  // A time of inf or nan would never come due and hold back every later item.
  const std::string time(item.substr(0, colon));
  char* end = nullptr;
  const double seconds = std::strtod(time.c_str(), &end);
  if (end == time.c_str() || !std::isfinite(seconds)) return std::nullopt;
  return PressEntry{seconds, *mask, polls};
}

std::vector<PressEntry> ParsePadScript(std::string_view script) {
  std::vector<PressEntry> entries;
  if (script.empty()) return entries;
  size_t start = 0;
  while (true) {
    const size_t comma = script.find(',', start);
    // With no comma left, npos as the length takes the rest of the script. After a trailing comma
    // that rest is empty and is logged as unreadable.
    const std::string_view item = script.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (std::optional<PressEntry> entry = ParsePressItem(item)) {
      entries.push_back(*entry);
    } else {
      QEL_LOG(g_log, qel::log::kWarning, "corvale_debug: pad_script: cannot read '{}'", item);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return entries;
}

void PadInjectHook(uint32_t record, uint32_t user) {
  if (!g_script_read) {
    // The setting is read on the first poll only; a later change to it has no effect until the
    // state is reset.
    g_script_read = true;
    g_entries = ParsePadScript(g_settings.pad_script.Get());
  }
  if (!g_entries.empty()) {
    const int64_t now = MonotonicNs();
    if (g_first_poll == 0) g_first_poll = now;
    const double elapsed = static_cast<double>(now - g_first_poll) / 1e9;
    // Entries are taken in script order, at most one a poll, and are not sorted by time: in
    // "6:a,3:b" the b waits for the a. A due entry also waits while a press has polls left, so it
    // never cuts that press short.
    if (g_next < g_entries.size() && g_entries[g_next].seconds <= elapsed && CurrentPress().polls < 1) {
      const PressEntry& entry = g_entries[g_next++];
      QEL_LOG(g_log, qel::log::kInfo, "corvale_debug: pad_script t={:.1f}s press {:04X}", elapsed, entry.mask);
      g_press.exchange(Pack(entry.mask, entry.polls));
    }
  }
  const Press press = CurrentPress();
  if (press.polls < 1) return;
  const qel::kernel::ThreadState* thread = qel::kernel::ThreadState::Get();
  if (thread == nullptr || thread->memory_base == nullptr || record == 0) return;
  uint8_t* base = thread->memory_base;
  uint32_t active_word;
  std::memcpy(&active_word, base + ::corvale::guest::core::title::kPadOwner, sizeof(active_word));
  const auto active = static_cast<int32_t>(std::byteswap(active_word));
  // A negative stored index counts as user 0. Polls for other users leave here without using up
  // the press.
  if (user != static_cast<uint32_t>(std::max(active, 0))) return;

  ApplyPress(base + record, press.mask);
  // One poll of the press is used, whichever press is in progress now.
  uint64_t word = g_press.load();
  // A failed exchange reloads the word, so a press stored by another thread in the meantime keeps
  // its own mask and loses one poll, instead of being overwritten by the old one.
  while (!g_press.compare_exchange_weak(word, Pack(Unpack(word).mask, Unpack(word).polls - 1))) {
  }
}

// Replaces whatever press is in progress, a scripted one included, and returns the mask of the one
// replaced even if its polls had run out.
uint32_t InjectButtons(uint16_t buttons, int32_t polls) { return Unpack(g_press.exchange(Pack(buttons, polls))).mask; }

Press CurrentPress() { return Unpack(g_press.load()); }

void ResetForTesting() {
  g_press.store(0);
  g_entries.clear();
  g_next = 0;
  g_first_poll = 0;
  // Makes the next poll parse the setting again, with its time counted from that poll.
  g_script_read = false;
}

}  // namespace corvale::pad_inject
