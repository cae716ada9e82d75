/*
 * Turns setting texts into typed values and back, checks them against constraints, and decides
 * which source's text a setting runs with. A text goes from the registry's SetText to the
 * setting's own, through CheckText, and on to the typed Store, which calls Admit and FinishCommit
 * under the setting's lock and Notify after it. A text for a key that has no owner yet waits in
 * the registry's entry until Register replays it. The registry's lock guards its maps and lists
 * and is not held while a setting stores a text or tells its listeners.
 */
#include "runtime/base/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "os/files.h"
#include "runtime/base/cli.h"
#include "runtime/base/log.h"
#include "runtime/base/paths.h"

namespace qel {
namespace detail {

// Takes these four spellings exactly, case included, and leaves out untouched when it refuses the
// text.
bool ParseSetting(std::string_view text, bool& out) {
  if (text == "true" || text == "1") {
    out = true;
    return true;
  }
  if (text == "false" || text == "0") {
    out = false;
    return true;
  }
  return false;
}

namespace {

// from_chars takes no leading plus sign; a text may have one before a digit.
std::string_view DropPlus(std::string_view text) {
  // "+5" becomes "5", but "+-5" keeps its plus and is refused by from_chars; without the test on
  // the second character it would pass as -5. A lone "+" stays and is refused too.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

}  // namespace

bool ParseSetting(std::string_view text, int32_t& out) {
  text = DropPlus(text);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12x" stops at the x and is refused, and "2147483648"
  // fails through ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

bool ParseSetting(std::string_view text, double& out) {
  text = DropPlus(text);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars reads "inf" and "nan" as numbers, so they are turned away here.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool ParseSetting(std::string_view text, std::string& out) {
  out.assign(text);
  return true;
}

// Setting text is UTF-8 on every system: a path is made from it and shown as
// it, never through the narrow code page (which on Windows loses every letter
// outside it).
bool ParseSetting(std::string_view text, std::filesystem::path& out) {
  out = std::filesystem::path(std::u8string(text.begin(), text.end()));
  return true;
}

std::string RenderSetting(bool value) { return value ? "true" : "false"; }
std::string RenderSetting(int32_t value) { return fmt::format("{}", value); }
// The shortest digits that read back as the same double, so 0.1 is shown as 0.1 and a stored text
// loses no precision.
std::string RenderSetting(double value) { return fmt::format("{}", value); }
std::string RenderSetting(const std::string& value) { return value; }
std::string RenderSetting(const std::filesystem::path& value) {
  const std::u8string text = value.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// Parsing and rendering again gives one spelling per value: "+07" becomes "7" and "1" becomes
// "true" for a bool. Later comparisons of texts rely on this.
template <class T>
std::optional<std::string> Canonical(std::string_view text) {
  T value{};
  if (!ParseSetting(text, value)) return std::nullopt;
  return RenderSetting(value);
}

}  // namespace

// A string setting's text is returned unchanged and can't fail. Path settings are of this type
// too, so their texts aren't reshaped here either.
std::optional<std::string> CanonicalSettingText(SettingType type, std::string_view text) {
  switch (type) {
    case kSettingBool: return Canonical<bool>(text);
    case kSettingInt32: return Canonical<int32_t>(text);
    case kSettingDouble: return Canonical<double>(text);
    case kSettingString: return std::string(text);
  }
  return std::nullopt;
}

// A key is one or more dot-separated segments of ASCII letters, digits, underscores and hyphens.
// segment counts the characters since the last dot, so a zero at a dot or at the end means an
// empty segment: "video.width" passes, while ".width", "video..width" and "video." don't.
bool IsValidSettingKey(std::string_view key) {
  if (key.empty()) return false;
  size_t segment = 0;
  for (char c : key) {
    if (c == '.') {
      if (segment == 0) return false;
      segment = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
    ++segment;
  }
  return segment != 0;
}

}  // namespace detail

namespace {

const char* TypeNoun(SettingType type) {
  switch (type) {
    case kSettingBool: return "true or false";
    case kSettingInt32: return "a whole number";
    case kSettingDouble: return "a number";
    case kSettingString: return "a text";
  }
  return "a value";
}

std::string LayerName(SettingLayer layer) {
  switch (layer) {
    case kLayerDefault: return "the default";
    case kLayerProgram: return "the program";
    case kLayerPlayer: return "the settings file or the player";
    case kLayerCommandLine: return "the command line";
    default: return fmt::format("layer {}", layer);
  }
}

// Reads a numeric text for the range check.
std::optional<double> NumericValue(SettingType type, std::string_view canonical) {
  // An int32_t fits in a double exactly, so the limits compare without rounding. For a bool or a
  // string the result is empty, and CheckText then skips the limits.
  if (type == kSettingInt32) {
    int32_t value = 0;
    if (detail::ParseSetting(canonical, value)) return static_cast<double>(value);
  } else if (type == kSettingDouble) {
    double value = 0.0;
    if (detail::ParseSetting(canonical, value)) return value;
  }
  return std::nullopt;
}

// For a text that is a whole number (or, for a number setting, a number)
// written correctly but beyond what the type holds: true when it is too high,
// false when too low; nothing for any other text.
std::optional<bool> OutOfRangeNumber(SettingType type, std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (type == kSettingInt32) {
    // The wider type tells how a number misses int32_t: 3000000000 fits here and is too high,
    // -3000000000 too low.
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // Tested before ec, because from_chars moves past all the digits even when the number
    // overflows. A text with anything left over is no number, however large its first part is.
    if (end != last) return std::nullopt;
    // Beyond 64 bits no value comes back, so the sign alone gives the direction.
    if (ec == std::errc::result_out_of_range) return text.front() != '-';
    if (ec != std::errc()) return std::nullopt;
    if (value > std::numeric_limits<int32_t>::max()) return true;
    if (value < std::numeric_limits<int32_t>::min()) return false;
    // Reached by a text such as "+-5", which is -5 once the plus is gone: it is in range, so the
    // caller reports it as no whole number.
    return std::nullopt;
  }
  if (type == kSettingDouble) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last || ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range towards zero (a negative exponent) is no size fault.
    const size_t e = text.find_first_of("eE");
    // "1e-400" is too close to zero rather than too large, so it gets no direction here; "1e400"
    // gives true and "-1e400" gives false.
    if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') return std::nullopt;
    return text.front() != '-';
  }
  return std::nullopt;
}

// The canonical text of `text`, or the error that says why it is refused.
Expected<std::string> CheckText(const SettingBase& setting, std::string_view text) {
  const SettingType type = setting.GetType();
  // Everything below works on the canonical text, which is also what the caller stores. The order
  // is type, then limits, then allowed values, and the first check that fails supplies the
  // message.
  std::optional<std::string> canonical = detail::CanonicalSettingText(type, text);
  const SettingConstraints& c = setting.GetConstraints();
  if (!canonical) {
    if (std::optional<bool> high = OutOfRangeNumber(type, text)) {
      // A number too large for the setting's type: say which way it is off
      // and what the setting takes, not that it is no number.
      if (*high && c.has_maximum) {
        return MakeError(kErrorInvalidArgument,
                         fmt::format("{}: {} is above the maximum {}", setting.GetName(), text, c.maximum));
      }
      if (!*high && c.has_minimum) {
        return MakeError(kErrorInvalidArgument,
                         fmt::format("{}: {} is below the minimum {}", setting.GetName(), text, c.minimum));
      }
      return MakeError(kErrorInvalidArgument,
                       fmt::format("{}: {} is too {} for this setting{}", setting.GetName(), text,
                                   *high ? "large" : "far below zero",
                                   type == kSettingInt32 ? " (it takes -2147483648 to 2147483647)" : ""));
    }
    return MakeError(kErrorInvalidArgument,
                     fmt::format("{}: \"{}\" is not {}", setting.GetName(), text, TypeNoun(type)));
  }
  if (std::optional<double> value = NumericValue(type, *canonical)) {
    if (c.has_minimum && *value < c.minimum) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("{}: {} is below the minimum {}", setting.GetName(), *canonical, c.minimum));
    }
    if (c.has_maximum && *value > c.maximum) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("{}: {} is above the maximum {}", setting.GetName(), *canonical, c.maximum));
    }
  }
  if (!c.allowed_values.empty()) {
    const bool allowed = std::any_of(c.allowed_values.begin(), c.allowed_values.end(), [&](const std::string& a) {
      // Allowed values are compared in canonical form, so an allowed "+5" matches a given "5" for
      // a number setting. One that doesn't parse is compared as it is written.
      return detail::CanonicalSettingText(type, a).value_or(a) == *canonical;
    });
    if (!allowed) {
      std::string list;
      for (const std::string& a : c.allowed_values) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", a);
      return MakeError(kErrorInvalidArgument,
                       fmt::format("{}: \"{}\" is not one of {}", setting.GetName(), *canonical, list));
    }
  }
  return std::move(*canonical);
}

}  // namespace

// ---------------------------------------------------------------------------
// SettingBase

SettingBase::SettingBase(SettingOwner& owner, std::string_view name, SettingType type, std::string_view description)
    : owner_(&owner),
      key_(owner.GetSection() + "." + std::string(name)),
      name_offset_(owner.GetSection().size() + 1),
      description_(description),
      type_(type) {
  // The owner's list holds plain pointers, and the destructor takes this one out. The registry
  // isn't told here: Register walks the list, so a setting made after its owner was registered
  // can't be found by key.
  owner.settings_.push_back(this);
}

SettingBase::~SettingBase() {
  // The owner must outlive its settings, since both steps go through owner_. Forget needs only the
  // key and the address, which are still valid here although the derived part of the setting has
  // already ended.
  if (SettingsRegistry* registry = owner_->registry_) registry->Forget(*this);
  auto& list = owner_->settings_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::string_view SettingBase::GetSection() const {
  // For "video.width" name_offset_ is 6, the place of the w, so the section is the first 5
  // characters, without the dot.
  return std::string_view(key_).substr(0, name_offset_ - 1);
}

Expected<void> SettingBase::Check(std::string_view text) const {
  // A trial run of what SetText checks: nothing is stored, logged or noted as refused.
  Expected<std::string> canonical = CheckText(*this, text);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return {};
}

Expected<void> SettingBase::SetText(SettingLayer layer, std::string_view text) {
  if (layer == kLayerDefault) {
    return MakeError(kErrorInvalidArgument, fmt::format("{}: layer 0 is the default; reset the setting instead", key_));
  }
  Expected<std::string> canonical = CheckText(*this, text);
  if (!canonical) {
    QEL_LOG(log::Core(), log::kWarning, "settings: refused from {}: {}", LayerName(layer), canonical.error().message);
    // The text is remembered with its reason, so it can still be asked for through GetRefusedText
    // although the setting keeps its old value.
    NoteRefused(layer, text, canonical.error().message);
    return std::unexpected(std::move(canonical.error()));
  }
  {
    std::lock_guard lock(below_lock_);
    // An accepted text settles an earlier refusal from its own layer or a weaker one. A refusal
    // from a stronger layer stays noted.
    if (refused_ && layer >= refused_->layer) refused_.reset();
    // Keeps the strongest text below the command line, the latest one within a layer. It is
    // recorded before Store, because Store turns the text away while the command line holds the
    // setting: with 800 from the command line, a player's 1024 is kept here and returned by
    // TextToSave.
    if (layer < kLayerCommandLine && (!below_command_line_ || layer >= below_command_line_->first)) {
      below_command_line_.emplace(layer, *canonical);
    }
  }
  // below_lock_ is released by now. Store may run listeners, and one that calls GetRefusedText
  // would otherwise wait for a lock its own thread holds.
  Expected<void> stored = Store(layer, *canonical, kCommitSet);
  if (!stored && stored.error().code == kErrorSettingShadowed) {
    // Not a failure: the stronger layer wins, and the text is kept for its own.
    QEL_LOG(log::Core(), log::kDetail, "settings: {}", stored.error().message);
    // The caller sees success although neither the stored value nor the value in effect has
    // changed.
    return {};
  }
  return stored;
}

// Code sets at the program's layer, so a value from a stronger layer stays in place and the call
// still reports success.
Expected<void> SettingBase::SetFromCode(std::string_view text) { return SetText(kLayerProgram, text); }

Expected<void> SettingBase::Reset() {
  {
    std::lock_guard lock(below_lock_);
    // Without this, a later text from the command line would bring the old kept text back through
    // TextToSave.
    below_command_line_.reset();
    refused_.reset();
  }
  // The default goes to Store without CheckText, so the limits and allowed values can't refuse it.
  // kCommitReset lets it past Admit even while the command line holds the setting.
  return Store(kLayerDefault, RenderDefault(), kCommitReset);
}

std::optional<SettingBase::RefusedText> SettingBase::GetRefusedText() const {
  std::lock_guard lock(below_lock_);
  return refused_;
}

void SettingBase::NoteRefused(SettingLayer layer, std::string_view text, std::string reason) {
  // Refusals of layers weaker than the player's go back to the caller and into the log, but aren't
  // kept.
  if (layer < kLayerPlayer) return;
  std::lock_guard lock(below_lock_);
  // One refusal is kept at a time: that of the strongest layer, and the latest within that layer.
  if (!refused_ || layer >= refused_->layer) refused_ = RefusedText{layer, std::string(text), std::move(reason)};
}

bool SettingBase::IsFrozen() const {
  // A setting that applies at once doesn't count as frozen, whatever the flag says, so
  // FinishCommit lets its changes through during the run.
  return frozen_.load(std::memory_order_acquire) && constraints_.apply_timing != kApplyAtOnce;
}

SettingBase::ListenerId SettingBase::AddListener(std::function<void(SettingBase&)> listener) {
  std::lock_guard lock(listeners_lock_);
  const ListenerId id = next_listener_++;
  // Shared ownership lets Notify hold on to a function that is removed while it is being called.
  listeners_.emplace_back(id, std::make_shared<std::function<void(SettingBase&)>>(std::move(listener)));
  return id;
}

void SettingBase::RemoveListener(ListenerId id) {
  std::lock_guard lock(listeners_lock_);
  // A Notify that has already copied the list still calls the removed listener, so what the
  // listener uses must stay alive until such a call has returned.
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

Expected<void> SettingBase::StoreFailed(std::string_view text, CommitKind /*kind*/) const {
  std::string message = fmt::format("{}: \"{}\" is not {}", key_, text, TypeNoun(type_));
  QEL_LOG(log::Core(), log::kWarning, "settings: refused {}", message);
  return MakeError(kErrorInvalidArgument, std::move(message));
}

Expected<void> SettingBase::Admit(SettingLayer layer, CommitKind kind) const {
  // Store calls this under the setting's lock, and FinishCommit changes layer_ under the same
  // lock, so a relaxed read is enough.
  const SettingLayer current = layer_.load(std::memory_order_relaxed);
  // An equal layer is admitted, so the later of two texts from one source wins. A reset passes
  // from any layer.
  if (kind != kCommitReset && layer < current) {
    return MakeError(kErrorSettingShadowed,
                     fmt::format("{} keeps the value from {}; the text from {} is kept below it", key_,
                                 LayerName(current), LayerName(layer)));
  }
  return {};
}

bool SettingBase::FinishCommit(SettingLayer layer, CommitKind kind, bool /*changed*/, bool differs_from_effect) {
  layer_.store(kind == kCommitReset ? kLayerDefault : layer, std::memory_order_release);
  // Suppose a frozen setting runs with 800. Storing 1024 differs from that, so restart_pending_ is
  // set, false is returned and 800 stays in effect. Storing 800 again no longer differs, which
  // clears the flag because nothing waits for a restart any more.
  const bool hold = differs_from_effect && IsFrozen();
  restart_pending_.store(hold, std::memory_order_release);
  return differs_from_effect && !hold;
}

// Store calls this after it has written the new value in effect. A reader that loads the new count
// with acquire order therefore sees that value, or a later one, when it reads a scalar setting.
void SettingBase::AdvanceGeneration() { generation_.fetch_add(1, std::memory_order_acq_rel); }

void SettingBase::Notify() {
  std::vector<std::shared_ptr<std::function<void(SettingBase&)>>> listeners;
  {
    // The list is copied under the lock and the listeners run without it, so a listener may add or
    // remove listeners, itself included, without a deadlock.
    std::lock_guard lock(listeners_lock_);
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners) (*listener)(*this);
}

std::string SettingBase::TextToSave() const {
  // Layer and text are read together under one lock, so the text is certain to belong to the layer
  // that is tested next.
  SettingSnapshot snapshot = Snapshot();
  if (snapshot.layer < kLayerCommandLine) return std::move(snapshot.text);
  {
    std::lock_guard lock(below_lock_);
    if (below_command_line_) return below_command_line_->second;
  }
  // Only the command line has set the value, and its text is meant for this run, so the default is
  // returned in its place.
  return RenderDefault();
}

// Makes the same choice as TextToSave, so that the layer and the text of a setting match: its own
// layer, else that of the text kept below the command line, else the default.
SettingLayer SettingBase::LayerToSave() const {
  const SettingLayer layer = GetLayer();
  if (layer < kLayerCommandLine) return layer;
  std::lock_guard lock(below_lock_);
  return below_command_line_ ? below_command_line_->first : kLayerDefault;
}

// ---------------------------------------------------------------------------
// SettingOwner

SettingOwner::SettingOwner(std::string_view section) : section_(section) {}

SettingOwner::~SettingOwner() {
  // registry_ is null when the owner was not registered, was unregistered, or has outlived its
  // registry.
  if (registry_) registry_->ForgetOwner(*this);
}

// ---------------------------------------------------------------------------
// SettingsRegistry

SettingsRegistry::~SettingsRegistry() {
  std::lock_guard lock(lock_);
  for (SettingOwner* owner : owners_) {
    // An owner may outlive the registry. With a null pointer its destructor, and those of its
    // settings, no longer call into a registry that is gone.
    owner->registry_ = nullptr;
    // The owner leaves the run this registry froze.
    for (SettingBase* setting : owner->settings_) setting->SetFrozen(false);
  }
}

Expected<void> SettingsRegistry::CheckKeys(const SettingOwner& owner) const {
  // The caller holds lock_, as entries_ is read here. Register runs these checks before it changes
  // anything, so a refused owner leaves the registry as it was.
  if (!detail::IsValidSettingKey(owner.GetSection())) {
    return MakeError(kErrorInvalidArgument, fmt::format("settings: \"{}\" is not a section name", owner.GetSection()));
  }
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, entry] : entries_) {
    // An entry without a setting only holds texts that wait for an owner. It must not count as
    // taken, or the owner those texts wait for would be refused.
    if (entry.setting) keys.insert(key);
  }
  for (const SettingBase* setting : owner.settings_) {
    const std::string& key = setting->GetName();
    const std::string_view name = setting->GetShortName();
    // The separate search for a dot is needed because IsValidSettingKey accepts "a.b", while a
    // short name has to be a single segment.
    if (name.empty() || name.find('.') != std::string_view::npos || !detail::IsValidSettingKey(name)) {
      return MakeError(kErrorInvalidArgument, fmt::format("settings: \"{}\" is not a setting name", key));
    }
    if (keys.contains(key)) {
      return MakeError(kErrorInvalidArgument, fmt::format("settings: {} is declared twice", key));
    }
    // A key cannot also be a section, nor lie inside a section that is a key.
    for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
      if (keys.contains(std::string_view(key).substr(0, dot))) {
        return MakeError(kErrorInvalidArgument,
                         fmt::format("settings: {} lies inside the setting {}", key, key.substr(0, dot)));
      }
    }
    const std::string inside = key + ".";
    // The first key not below "a.b." in sort order starts with it if any key does, so one lookup
    // is enough. The dot at the end keeps "a.bc" from counting as part of "a.b".
    if (auto it = keys.lower_bound(inside); it != keys.end() && it->starts_with(inside)) {
      return MakeError(kErrorInvalidArgument, fmt::format("settings: {} is also the section of {}", key, *it));
    }
    // Added as the loop goes, so two settings of the same owner are checked against each other as
    // well.
    keys.insert(key);
  }
  return {};
}

bool SettingsRegistry::FileTypeFits(SettingType setting, SettingType file) {
  // A whole number is a number too.
  return file == setting || (setting == kSettingDouble && file == kSettingInt32);
}

std::optional<std::string> SettingsRegistry::FileTypeMismatch(const SettingBase& setting, const FileValue& value,
                                                              const std::string& file) {
  const SettingType type = setting.GetType();
  if (FileTypeFits(type, value.type)) return std::nullopt;
  const auto noun = [](SettingType t) -> std::string_view {
    switch (t) {
      case kSettingBool: return "true or false";
      case kSettingInt32: return "a whole number";
      case kSettingDouble: return "a number";
      case kSettingString: return "a text in quotes";
    }
    return "a value";
  };
  const auto shown = [type](const std::string& text) {
    return type == kSettingString ? fmt::format("\"{}\"", text) : text;
  };
  const SettingSnapshot kept = setting.GetSnapshot();
  const std::string kept_text = kept.layer == kLayerDefault
                                    ? fmt::format("its default {}", shown(kept.text))
                                    : fmt::format("{} from {}", shown(kept.text), LayerName(kept.layer));
  std::string given = value.type == kSettingString ? fmt::format("\"{}\"", value.text) : value.text;
  // A double whose text is just "3" would look like the whole number that the message says it
  // isn't, so it is shown as 3.0. The n and the i leave "nan" and "inf" as they are.
  if (value.type == kSettingDouble && given.find_first_of(".eEni") == std::string::npos) given += ".0";
  return fmt::format("{} = {} from {}: the setting takes {}, not {}; it keeps {}", setting.GetName(),
                     given, file, noun(type), value.type == kSettingDouble ? "a number with a fraction" : noun(value.type),
                     kept_text);
}

Expected<void> SettingsRegistry::Register(SettingOwner& owner) {
  std::vector<std::pair<SettingBase*, std::vector<std::pair<SettingLayer, std::string>>>> replay;
  // The file's values of the wrong type for the setting: refused, each with
  // its warning, and kept in the file.
  struct Mistyped {
    SettingBase* setting;
    std::string text;
    std::string warning;
  };
  std::vector<Mistyped> mistyped;
  // Settings whose text at the player's layer is the file's value.
  std::set<const SettingBase*> from_file;
  bool frozen = false;
  {
    std::lock_guard lock(lock_);
    if (owner.registry_) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("settings: the owner of section {} is already registered", owner.GetSection()));
    }
    if (Expected<void> checked = CheckKeys(owner); !checked) return checked;
    for (SettingBase* setting : owner.settings_) {
      // The entry may exist already, with texts that came before the owner. Otherwise it is
      // created here.
      Entry& entry = entries_[setting->GetName()];
      entry.setting = setting;
      if (auto file = file_values_.find(setting->GetName()); file != file_values_.end()) {
        // A later text at the player's layer may have replaced the one from the file. The file's
        // type then says nothing about the waiting text, which is replayed like any other.
        const bool still_the_files = std::any_of(entry.pending.begin(), entry.pending.end(), [&](const auto& p) {
          return p.first == kLayerPlayer && p.second == file->second.text;
        });
        // The text alone can't show this fault: a quoted "5" in the file has the text 5, which an
        // int32_t setting would accept. The type recorded with the file's value tells them apart.
        if (std::optional<std::string> warning = FileTypeMismatch(*setting, file->second, loaded_file_);
            warning && still_the_files) {
          // Only the player's text is withdrawn. Texts waiting at other layers are still replayed.
          std::erase_if(entry.pending, [](const auto& p) { return p.first == kLayerPlayer; });
          refused_file_keys_.insert(setting->GetName());
          mistyped.push_back({setting, file->second.text, std::move(*warning)});
        } else if (still_the_files) {
          from_file.insert(setting);
        }
        file_values_.erase(file);
      }
      if (!entry.pending.empty()) replay.emplace_back(setting, std::move(entry.pending));
      // A moved-from vector may hold anything, so it is emptied for certain. Forget drops an entry
      // only when pending is empty.
      entry.pending.clear();
    }
    owners_.push_back(&owner);
    owner.registry_ = this;
    // Copied under the lock that Freeze takes to set it, and acted on after the replay below.
    frozen = frozen_;
  }
  for (Mistyped& refused : mistyped) {
    // Logged first, because the next statement moves the warning away.
    QEL_LOG(log::Core(), log::kWarning, "settings: refused {}", refused.warning);
    refused.setting->NoteRefused(kLayerPlayer, refused.text, std::move(refused.warning));
  }
  // Texts that arrived before the owner: start-up values, so they take effect
  // before the run's freeze applies to them.
  std::vector<std::string> refused_from_file;
  // The texts may come in any order of layers and give the same value: a weaker one that arrives
  // after a stronger one is turned away by Admit. lock_ must be free here, since TextFor takes it.
  for (auto& [setting, texts] : replay) {
    for (auto& [layer, text] : texts) {
      const bool set = setting->SetText(layer, TextFor(*setting, layer, text)).has_value();
      // A value of the file the setting refuses (out of its range, say) keeps
      // the player's text in the file, as for an owner registered before the
      // load.
      if (!set && layer == kLayerPlayer && from_file.contains(setting)) refused_from_file.push_back(setting->GetName());
    }
  }
  if (!refused_from_file.empty()) {
    std::lock_guard lock(lock_);
    refused_file_keys_.insert(refused_from_file.begin(), refused_from_file.end());
  }
  if (frozen) {
    for (SettingBase* setting : owner.settings_) setting->SetFrozen(true);
  }
  return {};
}

void SettingsRegistry::Unregister(SettingOwner& owner) {
  {
    std::lock_guard lock(lock_);
    // An owner that is not registered, or belongs to another registry, is left alone.
    if (owner.registry_ != this) return;
  }
  // Forget and ForgetOwner each take lock_ themselves, so the check above has to release it first.
  for (SettingBase* setting : owner.settings_) Forget(*setting);
  ForgetOwner(owner);
}

void SettingsRegistry::Forget(SettingBase& setting) {
  std::lock_guard lock(lock_);
  auto it = entries_.find(setting.GetName());
  // The address is compared because another setting may hold this key: one made after its owner
  // was registered, with a key already in use, must not remove the registered one when it ends.
  if (it != entries_.end() && it->second.setting == &setting) {
    it->second.setting = nullptr;
    if (it->second.pending.empty()) entries_.erase(it);
  }
}

void SettingsRegistry::ForgetOwner(SettingOwner& owner) {
  std::lock_guard lock(lock_);
  std::erase(owners_, &owner);
  owner.registry_ = nullptr;
  for (SettingBase* setting : owner.settings_) setting->SetFrozen(false);
}

std::vector<const SettingOwner*> SettingsRegistry::GetOwners() const {
  std::lock_guard lock(lock_);
  // The list is a copy, but the owners aren't: a pointer in it is good only as long as that owner
  // lives.
  return {owners_.begin(), owners_.end()};
}

Expected<SettingBase*> SettingsRegistry::Find(std::string_view key) const {
  std::lock_guard lock(lock_);
  auto it = entries_.find(key);
  // A key that only has waiting texts counts as not found.
  if (it == entries_.end() || !it->second.setting) {
    return MakeError(kErrorNotFound, fmt::format("settings: no setting {}", key));
  }
  return it->second.setting;
}

Expected<void> SettingsRegistry::SetText(SettingLayer layer, std::string_view key, std::string_view text) {
  SettingBase* setting = nullptr;
  {
    std::lock_guard lock(lock_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.setting) {
      setting = it->second.setting;
    } else {
      if (layer == kLayerDefault || !detail::IsValidSettingKey(key)) {
        return MakeError(kErrorInvalidArgument, fmt::format("settings: cannot keep \"{}\" at layer {}", key, layer));
      }
      if (it == entries_.end()) it = entries_.emplace(std::string(key), Entry{}).first;
      auto& pending = it->second.pending;
      // One text waits per layer: "5" and then "7" from the player leave "7", while a text from
      // the command line stays beside it.
      std::erase_if(pending, [layer](const auto& p) { return p.first == layer; });
      pending.emplace_back(layer, std::string(text));
    }
  }
  if (!setting) {
    QEL_LOG(log::Core(), log::kDetail, "settings: no owner declares {} yet; its text is kept", key);
    // Success means that the text is kept, not that it fits. It is checked when Register replays
    // it.
    return {};
  }
  return setting->SetText(layer, TextFor(*setting, layer, text));
}

std::string SettingsRegistry::TextFor(const SettingBase& setting, SettingLayer layer, std::string_view text) const {
  // Path settings have the same SettingType as strings, so the class is what tells them apart.
  if (layer != kLayerCommandLine || !dynamic_cast<const PathSetting*>(&setting)) return std::string(text);
  const std::filesystem::path path(text);
  std::filesystem::path folder;
  {
    std::lock_guard lock(lock_);
    folder = command_line_folder_;
  }
  // An empty path stays empty, since joining it to the folder would name the folder itself. When
  // the folder is unknown, a relative path is kept as given.
  if (path.empty() || corvale::os::IsFullPath(path) || folder.empty()) return std::string(text);
  return detail::RenderSetting(corvale::os::PathFromFolder(folder, path));
}

Expected<void> SettingsRegistry::Reset(std::string_view key) {
  SettingBase* setting = nullptr;
  {
    std::lock_guard lock(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return MakeError(kErrorNotFound, fmt::format("settings: no setting {}", key));
    if (!it->second.setting) {
      // Without an owner there is no value to reset. Dropping the entry discards the waiting
      // texts, so an owner registered later starts from its default.
      entries_.erase(it);
      return {};
    }
    setting = it->second.setting;
  }
  return setting->Reset();
}

void SettingsRegistry::ApplyCommandLine(const CLIArgList& args) {
  for (const std::string& problem : args.GetProblems()) {
    QEL_LOG(log::Core(), log::kWarning, "settings: command line: {}", problem);
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  {
    std::lock_guard lock(lock_);
    // Stored before the overrides are applied, because TextFor reads it. It is also needed later,
    // when Register replays a relative path and the current folder may have changed.
    command_line_folder_ = ec ? std::filesystem::path() : std::move(folder);
  }
  // One refused override doesn't stop the rest; a setting that refuses its text logs the reason
  // itself.
  for (const CLISettingOverride& o : args.GetSettingOverrides()) {
    (void)SetText(kLayerCommandLine, o.key, o.value);
  }
}

void SettingsRegistry::AddPluginSections(const std::vector<std::string>& sections) {
  std::lock_guard lock(lock_);
  for (const std::string& section : sections) {
    if (std::find(plugin_sections_.begin(), plugin_sections_.end(), section) == plugin_sections_.end()) {
      plugin_sections_.push_back(section);
    }
  }
}

void SettingsRegistry::DeclareKeys(std::span<const std::string_view> keys) {
  std::lock_guard lock(lock_);
  // A declared key is not reported as unknown even when its owner is missing, and it can be
  // suggested for a misspelt one.
  declared_keys_.insert(keys.begin(), keys.end());
}

bool SettingsRegistry::InPluginSection(const std::string& key, bool absent_only) const {
  for (const std::string& section : plugin_sections_) {
    // The dot keeps the section "mod" from claiming "models.size". The caller holds lock_ during
    // this whole search.
    const std::string prefix = section + ".";
    if (!key.starts_with(prefix)) continue;
    // The section's names are known, loaded or not: they judge its keys.
    if (auto it = declared_keys_.lower_bound(prefix); it != declared_keys_.end() && it->starts_with(prefix)) {
      return false;
    }
    if (!absent_only) return true;
    // Absent: no owner of this run declares any key of the section.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
      // One setting with an owner shows that the section's plug-in is present, so its other keys
      // are judged like any key.
      if (it->second.setting) return false;
    }
    return true;
  }
  return false;
}

namespace {

// A key as a message shows it: one no setting can have may hold quotes or
// line feeds, shown escaped.
std::string ShownKey(const std::string& key) {
  return detail::IsValidSettingKey(key) ? key : fmt::format("{:?}", key);
}

}  // namespace

std::vector<std::string> SettingsRegistry::KnownKeys() const {
  // In key order, as the registry keeps them.
  std::set<std::string, std::less<>> known = declared_keys_;
  // The caller holds lock_. Keys that only have waiting texts are left out, or a misspelt key
  // would be suggested as its own correction.
  for (const auto& [key, entry] : entries_) {
    if (entry.setting) known.insert(key);
  }
  return {known.begin(), known.end()};
}

std::vector<SettingsRegistry::UnknownKey> SettingsRegistry::UnknownCommandLineKeys(bool loaded_plugins) const {
  std::vector<std::string> declared;
  std::vector<std::string> unknown;
  {
    std::lock_guard lock(lock_);
    declared = KnownKeys();
    for (const auto& [key, entry] : entries_) {
      if (entry.setting || declared_keys_.contains(key)) continue;
      const bool from_command_line = std::any_of(entry.pending.begin(), entry.pending.end(),
                                                 [](const auto& pending) { return pending.first == kLayerCommandLine; });
      // With loaded_plugins false, keys in plug-in sections whose names aren't declared are passed
      // over. With true, that holds only for sections where no setting has an owner, so a misspelt
      // key of a loaded plug-in is returned.
      if (!from_command_line || InPluginSection(key, loaded_plugins)) continue;
      unknown.push_back(key);
    }
  }
  std::vector<UnknownKey> keys;
  // The nearest name is sought for the key as it was typed; the escaped form is for display. This
  // runs on copies, after lock_ is released.
  for (const std::string& key : unknown) keys.push_back({ShownKey(key), detail::NearestName(key, declared)});
  return keys;
}

void SettingsRegistry::ReportUnknownKeys() const {
  std::vector<std::string> declared;
  std::vector<std::pair<std::string, SettingLayer>> unknown;
  {
    std::lock_guard lock(lock_);
    const auto in_absent_plugin_section = [&](const std::string& key) { return InPluginSection(key, true); };
    declared = KnownKeys();
    for (const auto& [key, entry] : entries_) {
      // A declared key's owner is not in this run: what was set for it waits.
      if (entry.setting || declared_keys_.contains(key)) continue;
      // The strongest outside source that set the key: the player's file or
      // the command line. The program's own texts are its own business.
      SettingLayer source = kLayerDefault;
      // Ends as kLayerDefault when only the program has set the key, and such a key isn't
      // reported. When both the file and the command line have set it, the command line is named.
      for (const auto& [layer, text] : entry.pending) {
        if (layer == kLayerPlayer || layer == kLayerCommandLine) source = std::max(source, layer);
      }
      // The file's keys of a plug-in not loaded stay silently; the command
      // line's are named only then (the others are refused at the start).
      if (source == kLayerPlayer && in_absent_plugin_section(key)) continue;
      if (source == kLayerCommandLine && !in_absent_plugin_section(key)) continue;
      if (source != kLayerDefault) unknown.emplace_back(key, source);
    }
    for (const std::string& key : file_only_keys_) {
      auto it = entries_.find(key);
      // These keys may have no entry at all, so a missing entry is treated like one without a
      // setting.
      if ((it == entries_.end() || !it->second.setting) && !declared_keys_.contains(key) &&
          !in_absent_plugin_section(key)) {
        unknown.emplace_back(key, kLayerPlayer);
      }
    }
  }
  for (const auto& [key, source] : unknown) {
    const std::optional<std::string> nearest = detail::NearestName(key, declared);
    const std::string hint = nearest ? fmt::format(" Did you mean {}?", *nearest) : std::string();
    const std::string shown = ShownKey(key);
    if (source == kLayerCommandLine) {
      QEL_LOG(log::Core(), log::kWarning, "settings: the command line sets {}, which is no setting; it was ignored.{}",
              shown, hint);
    } else {
      QEL_LOG(log::Core(), log::kWarning,
              "settings: the settings file sets {}, which is no setting; it has no effect and stays in the file.{}",
              shown, hint);
    }
  }
}

void SettingsRegistry::Freeze() {
  std::vector<SettingBase*> settings;
  {
    std::lock_guard lock(lock_);
    // Set in the same locked block that collects the settings. An owner registering at that moment
    // is either in the list already or reads true in Register and freezes its own settings.
    frozen_ = true;
    for (const auto& [key, entry] : entries_) {
      if (entry.setting) settings.push_back(entry.setting);
    }
  }
  for (SettingBase* setting : settings) setting->SetFrozen(true);
}

namespace {
std::atomic<SettingsRegistry*> g_process_registry_override{nullptr};
}  // namespace

SettingsRegistry& GetSettingsRegistry() {
  // Looked up on each call, so a replacement takes effect at once for callers that don't keep the
  // reference. The built-in registry is created on the first call that finds no replacement.
  if (SettingsRegistry* replaced = g_process_registry_override.load(std::memory_order_acquire)) return *replaced;
  static SettingsRegistry registry;
  return registry;
}

namespace detail {

SettingsRegistry* ReplaceProcessSettingsRegistry(SettingsRegistry* registry) {
  // Returns the registry that was set before, so the caller can put it back. Null brings back the
  // built-in one.
  return g_process_registry_override.exchange(registry, std::memory_order_acq_rel);
}

}  // namespace detail

}  // namespace qel
