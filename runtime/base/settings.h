#pragma once

// Typed settings, their owners and the registry that loads, saves and
// overrides them.
//
// A module declares its options as settings inside one owner object named
// after its section; a setting's key is the section, a dot and its name
// ("corvale.fps", "gpu.vulkan.device"). Every value reaches a setting as text
// at a layer (the source that set it); the strongest layer wins, and every
// text is checked against the setting's type and constraints before it is
// stored. A refused text leaves the setting as it was and is logged with its
// key.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"

namespace qel {

class CLIArgList;
class SettingOwner;
class SettingsRegistry;

// Which source set a setting's stored value; a larger layer is a stronger
// source. Layers 2 to 4 are free for sources between the program and the player.
using SettingLayer = uint8_t;
inline constexpr SettingLayer kLayerDefault = 0;      // nothing set the value
inline constexpr SettingLayer kLayerProgram = 1;      // the program's own values
inline constexpr SettingLayer kLayerPlayer = 5;       // the player's choices (the settings file)
inline constexpr SettingLayer kLayerCommandLine = 6;  // the command line

// The value type of a setting. Codes 1 to 4 are the integer kinds; only the
// 32-bit signed one is in use.
enum SettingType : uint8_t {
  kSettingBool = 0,
  kSettingInt32 = 1,
  kSettingDouble = 5,
  kSettingString = 6,
};

// When a changed value takes effect once the program runs (see
// SettingsRegistry::Freeze); until then every change takes effect at once.
enum SettingApplyTiming : uint8_t {
  kApplyAtOnce = 0,
  kApplyAfterRestart = 1,
  kApplyAtStart = 2,
  kApplyNextStart = 3,
};

// Settings errors beside the shared codes of error.h.
enum SettingErrorCode : uint8_t {
  // The store's layer is weaker than the one that set the value; what Admit
  // answers such a store. SetText keeps the text for its own layer (it is what
  // the settings file keeps) and reports success.
  kErrorSettingShadowed = 32,
};

// What an owner fixes about a setting while it builds it. Shared with the
// settings menu and the launcher, which read it; its layout is fixed.
struct SettingConstraints {
  double minimum = 0.0;
  bool has_minimum = false;
  double maximum = 0.0;
  bool has_maximum = false;
  std::vector<std::string> allowed_values;  // texts, in the order given; empty: any value
  uint8_t apply_timing = kApplyAtOnce;      // a SettingApplyTiming
  bool reserved = false;                    // kept for the runtime; nothing reads it
  bool debug = false;

  void SetRange(double min, double max) {
    minimum = min;
    has_minimum = true;
    maximum = max;
    has_maximum = true;
  }
};

static_assert(offsetof(SettingConstraints, minimum) == 0);
static_assert(offsetof(SettingConstraints, has_minimum) == 8);
static_assert(offsetof(SettingConstraints, maximum) == 16);
static_assert(offsetof(SettingConstraints, has_maximum) == 24);
static_assert(offsetof(SettingConstraints, allowed_values) == 32);
static_assert(offsetof(SettingConstraints, apply_timing) == 56);
static_assert(offsetof(SettingConstraints, reserved) == 57);
static_assert(offsetof(SettingConstraints, debug) == 58);

// A setting's layer and the text of its stored value, read together.
struct SettingSnapshot {
  SettingLayer layer = kLayerDefault;
  std::string text;
};

static_assert(offsetof(SettingSnapshot, text) == 8);

namespace detail {

// Typed text converters. Parsing fails on any text that is not a whole value
// of the type; rendering gives the one canonical text of a value, and texts are
// compared only in that form.
//   bool: "true" / "false" (parsing also takes "1" / "0");
//   int: decimal, an optional sign, within 32 bits;
//   double: decimal or exponent form, finite; rendered in the shortest form
//     that reads back to the same value;
//   string and path: the text itself.
bool ParseSetting(std::string_view text, bool& out);
bool ParseSetting(std::string_view text, int32_t& out);
bool ParseSetting(std::string_view text, double& out);
bool ParseSetting(std::string_view text, std::string& out);
bool ParseSetting(std::string_view text, std::filesystem::path& out);
std::string RenderSetting(bool value);
std::string RenderSetting(int32_t value);
std::string RenderSetting(double value);
std::string RenderSetting(const std::string& value);
std::string RenderSetting(const std::filesystem::path& value);

// The canonical text of `text` read as a value of `type`, or nothing when it
// is not one.
std::optional<std::string> CanonicalSettingText(SettingType type, std::string_view text);

// Whether a key (or a section) is made of dot-separated parts of letters,
// digits, '_' and '-': what the settings file can hold as a bare key.
bool IsValidSettingKey(std::string_view key);

}  // namespace detail

// The common part of every setting: key, type, description, owner, layer,
// constraints, change count and listeners. The value itself lives in the typed
// setting that derives from it; the base drives it through the virtual
// operations below and the typed setting reports back through the hooks.
class SettingBase : NonCopyable {
 public:
  // Chosen by the base for each store and passed through the typed setting
  // back to the hooks.
  using CommitKind = uint8_t;
  static constexpr CommitKind kCommitSet = 0;    // a text set at a layer
  static constexpr CommitKind kCommitReset = 1;  // back to the default, layer 0

  using ListenerId = uint64_t;

  virtual ~SettingBase();

  // The full key, "section.name".
  const std::string& GetName() const { return key_; }
  // The name within the section.
  std::string_view GetShortName() const { return std::string_view(key_).substr(name_offset_); }
  std::string_view GetSection() const;
  const std::string& GetDescription() const { return description_; }
  SettingType GetType() const { return type_; }
  SettingOwner& GetOwner() const { return *owner_; }

  const SettingConstraints& GetConstraints() const { return constraints_; }
  // For the owner while it builds the setting; nothing changes the constraints
  // afterwards.
  SettingConstraints& EditConstraints() { return constraints_; }

  // The text of the stored value, and of the default.
  std::string GetText() const { return RenderValue(); }
  std::string GetDefaultText() const { return RenderDefault(); }
  SettingSnapshot GetSnapshot() const { return Snapshot(); }
  SettingLayer GetLayer() const { return layer_.load(std::memory_order_acquire); }

  // Checks a text against the type and the constraints; changes nothing. The
  // error's message says why the text is refused.
  Expected<void> Check(std::string_view text) const;
  // Checks and stores a text at a layer (1 or above). A refused text changes
  // nothing and is logged. Under a stronger layer the value stays and the text
  // is kept for its own layer (see Save); that is no failure.
  Expected<void> SetText(SettingLayer layer, std::string_view text);
  // A text set by the program's own code, at layer 1.
  Expected<void> SetFromCode(std::string_view text);
  // Back to the default, at layer 0, forgetting every text kept for a layer.
  Expected<void> Reset();

  // The latest text from outside the program (the settings file or the
  // command line) that the setting refused, and why; none once it took a
  // text from as strong a source, or was reset.
  struct RefusedText {
    SettingLayer layer = kLayerDefault;
    std::string text;
    std::string reason;
  };
  std::optional<RefusedText> GetRefusedText() const;

  // A stored change waits for the next start (the program runs and the
  // setting's apply timing is not "at once").
  bool IsRestartPending() const { return restart_pending_.load(std::memory_order_acquire); }
  // The running program no longer takes changes of this setting into effect.
  bool IsFrozen() const;
  // Counts the changes of the value in effect.
  uint64_t GetGeneration() const { return generation_.load(std::memory_order_acquire); }

  // Listeners run after a change of the value in effect, on the thread that
  // made it, with no lock of the setting held.
  ListenerId AddListener(std::function<void(SettingBase&)> listener);
  void RemoveListener(ListenerId id);

 protected:
  // Links the setting to its owner; registers nothing.
  SettingBase(SettingOwner& owner, std::string_view name, SettingType type, std::string_view description);

  // The typed setting's part, in this order.
  // Parses a text and commits it through the hooks below.
  virtual Expected<void> Store(SettingLayer layer, std::string_view text, CommitKind kind) = 0;
  // The text of the stored value, under the setting's lock.
  virtual std::string RenderValue() const = 0;
  // The text of the default (which never changes), without the lock.
  virtual std::string RenderDefault() const = 0;
  // The layer and the stored value's text under one hold of the lock.
  virtual SettingSnapshot Snapshot() const = 0;
  // Waits for a store or a locked read in progress on another thread.
  virtual void Synchronize() const = 0;

  // Hooks for the typed setting's Store.
  // The result of a store whose text did not parse; called without the lock.
  Expected<void> StoreFailed(std::string_view text, CommitKind kind) const;
  // Whether a store at this layer may go on; called under the lock.
  Expected<void> Admit(SettingLayer layer, CommitKind kind) const;
  // Records the store's layer; true when the new stored value takes effect
  // now. Called under the lock after the stored value was replaced.
  bool FinishCommit(SettingLayer layer, CommitKind kind, bool changed, bool differs_from_effect);
  // Counts one change of the value in effect; under the lock.
  void AdvanceGeneration();
  // Tells the listeners; after the lock is released.
  void Notify();

 private:
  friend class SettingOwner;
  friend class SettingsRegistry;

  // The text to keep in the settings file: the stored value, or, while the
  // command line holds the setting, the strongest text below it.
  std::string TextToSave() const;
  // The layer whose text TextToSave gives (0: only the default).
  SettingLayer LayerToSave() const;
  void SetFrozen(bool frozen) { frozen_.store(frozen, std::memory_order_release); }
  // Keeps a text from the settings file or the command line that was refused.
  void NoteRefused(SettingLayer layer, std::string_view text, std::string reason);

  SettingOwner* owner_;
  std::string key_;
  size_t name_offset_;
  std::string description_;
  SettingType type_;
  SettingConstraints constraints_;

  std::atomic<SettingLayer> layer_{kLayerDefault};
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> frozen_{false};
  std::atomic<bool> restart_pending_{false};

  // The strongest text set at a layer from 1 to 5 since the last reset.
  mutable std::mutex below_lock_;
  std::optional<std::pair<SettingLayer, std::string>> below_command_line_;
  std::optional<RefusedText> refused_;  // under below_lock_

  std::mutex listeners_lock_;
  std::vector<std::pair<ListenerId, std::shared_ptr<std::function<void(SettingBase&)>>>> listeners_;
  ListenerId next_listener_ = 1;
};

// Base of every owner class: one section's group of settings, declared as
// data members. The settings link themselves to the owner as they are built.
class SettingOwner : NonCopyable {
 public:
  explicit SettingOwner(std::string_view section);
  virtual ~SettingOwner();

  const std::string& GetSection() const { return section_; }
  // The owner's settings in declaration order.
  std::span<SettingBase* const> GetSettings() const { return settings_; }

 private:
  friend class SettingBase;
  friend class SettingsRegistry;

  std::string section_;
  std::vector<SettingBase*> settings_;
  SettingsRegistry* registry_ = nullptr;  // where the owner is registered
};

// The settings of the process by key. Registering an owner lends the registry
// a reference; an owner that is destroyed leaves the registry by itself. An
// owner that leaves a registry (unregistered, or the registry ends) also
// leaves its run: its settings are no longer frozen.
class SettingsRegistry : NonCopyable {
 public:
  SettingsRegistry() = default;
  ~SettingsRegistry();

  // Adds the owner's settings. Refused, with nothing added, when a key is
  // already taken, clashes with a section (a key cannot also be a table of the
  // settings file), or is not made of letters, digits, '_' and '-'. Texts that
  // were set for the owner's keys before it registered are applied now.
  Expected<void> Register(SettingOwner& owner);
  void Unregister(SettingOwner& owner);

  Expected<SettingBase*> Find(std::string_view key) const;
  // The registered owners, in registration order.
  std::vector<const SettingOwner*> GetOwners() const;

  // Sets a setting's text at a layer. A key that no owner declares is kept,
  // and its texts are applied when an owner registers it.
  Expected<void> SetText(SettingLayer layer, std::string_view key, std::string_view text);
  // Puts a setting back to its default and forgets the texts kept for it.
  Expected<void> Reset(std::string_view key);

  // Reads the TOML settings file at layer 5: one table per section, sections
  // with dots nested. No file is no error. Keys that no owner declares are
  // kept for later owners and for Save. A refused value is logged and skipped.
  // A key given in more than one spelling ("a.b.c" = 1 at the top and c = 2
  // under [a.b]) is one setting: the spelling with a table for each part of
  // the key counts (the one a save writes; else the one split into the most
  // tables, else the first in the file), whichever time its owner
  // registers, and a warning names the key and every spelling. A file that
  // cannot be read (a folder, a device, a read error) or parsed applies none
  // of its values and gives an error whose message names the path once and
  // says why (for a damaged file: the line and the column); nothing is
  // thrown.
  Expected<void> Load(const std::filesystem::path& path);
  // Why the last Load could not load the file it was given; nothing when it
  // loaded it or found none.
  struct LoadProblem {
    std::filesystem::path path;
    // What is wrong, as the words after "the file": "is damaged at line 3,
    // column 7: ...", "can't be read (it is a folder, not a file)".
    std::string what;
    uint32_t line = 0;  // of a damaged file; 0 for one that can't be read
    // Where a save keeps a damaged file before it writes a new one.
    std::filesystem::path aside;
    // It is a file (not a folder, a device or a pipe): a save keeps it at
    // `aside` before it writes a new one, whatever kept it from being read.
    bool kept_aside_by_a_save = false;
    // It is larger than a settings file can be (`what` says how large).
    bool too_large = false;
    friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
  };
  std::optional<LoadProblem> GetLoadProblem() const;
  // A key that the file the last Load loaded gives in more than one
  // spelling, as its warning says it: the key (escaped when no setting could
  // have it), how often ("twice", "3 times"), and the words after the file's
  // name ("gives a.b twice, as ... and as ...; one key is one setting, so ...
  // counts and the other is left out"). In the order of the keys.
  struct KeyGivenTwice {
    std::string key;
    std::string how_often;
    std::string words;
    friend bool operator==(const KeyGivenTwice&, const KeyGivenTwice&) = default;
  };
  std::vector<KeyGivenTwice> GetKeysGivenTwice() const;
  // Writes what the player changed: the last loaded file as it stands, with
  // the value of each of its keys whose setting now holds another, and each
  // setting that a source above the program's own (layer 2 to 5, or below
  // the command line) set and the file does not hold yet. The program's own
  // values (layer 1) and the defaults are not written, and neither is a value
  // of the file that the setting refused, until something above the program
  // sets the setting; a key of the file whose setting was reset gets the
  // default. The file's text is kept, comments and all: a changed value is
  // replaced where it stands and a new key goes under its table's header (one
  // of the top table below its last value, above the first header; a table
  // the file lacks is added at its end); only where the text cannot be
  // changed so (a new key of an inline table) is the file written anew, as
  // one table per section. A save to the loaded file that changes nothing
  // writes nothing (no file is made where there was none). The text goes to
  // a temporary file beside `path`, is flushed to the disk and renamed over
  // `path`: a failure leaves the old file as it was. A `path` that is a link
  // stays one: what is written is the file it leads to (see os::FollowLinks),
  // made when it isn't there; links that lead round in a loop are an error.
  // The new text must read back to the values it was made from, or nothing
  // is written. A file at `path` that the last Load could not load is first
  // moved aside to "<name>.damaged" (or "<name>.damaged-2" and on) beside
  // the file behind a link, with a warning that
  // names where it went and how to have its values back; if it cannot be
  // moved, nothing is written. `next_start` holds texts that the file is to
  // hold in place of the settings' own values, by key (the settings menu's
  // choices that take effect at the next start): each is written in its
  // setting's type as a change of the player's; a key that no registered
  // setting declares is left out.
  Expected<void> Save(const std::filesystem::path& path,
                      const std::map<std::string, std::string, std::less<>>& next_start = {});

  // Applies the command line's setting overrides at layer 6, in order, and
  // logs each argument it could not read once. A relative path given for a
  // path setting is taken from the working folder at this call, as every
  // command-line tool's paths are (not from the program's folder, as the
  // settings file's are).
  void ApplyCommandLine(const CLIArgList& args);

  // Logs, at warning level, each key that the settings file set and that no
  // registered owner declares, with the nearest declared key when it is
  // close. For the time every owner has registered. A key given to
  // DeclareKeys is no unknown key: its owner does not register this run, and
  // what the file or the command line sets for it is kept silently. The
  // settings file's keys of a plug-in section (AddPluginSections) that no
  // owner of this run declares a key of, and whose names nobody gave to
  // DeclareKeys, are kept silently too: that plug-in is not loaded this run,
  // and a run that loads it says what it doesn't know. Of the command line's
  // keys that nobody declares, it names only those of such a section, which
  // the run goes on without: every other is the start's to refuse
  // (UnknownCommandLineKeys).
  void ReportUnknownKeys() const;

  // A key the command line sets that no registered owner declares, and the
  // declared key it is most likely a misspelling of.
  struct UnknownKey {
    std::string key;  // escaped when no setting could have it
    std::optional<std::string> nearest;
    friend bool operator==(const UnknownKey&, const UnknownKey&) = default;
  };
  // The command line's keys that no registered owner declares and that
  // DeclareKeys was not given, in key order; the nearest is taken from both.
  // Keys of a plug-in section whose names nobody gave to DeclareKeys are left
  // out, as keys of a plug-in still to be loaded, unless `loaded_plugins` and
  // some owner declares a key of their section (the plug-in is loaded).
  std::vector<UnknownKey> UnknownCommandLineKeys(bool loaded_plugins) const;
  // Sections that belong to plug-ins ("gpu.vulkan"), loaded in some runs and
  // not in others.
  void AddPluginSections(const std::vector<std::string>& sections);
  // Keys that an owner of the program declares but that may not be
  // registered when the checks run: the settings of a plug-in that this run
  // does not load, an owner that registers later in the start. The file and
  // the command line may set them (their texts wait for their owner, as
  // every key's do), the checks take them as known, and a misspelt key's
  // nearest may be one of them. A plug-in section with a key given here is
  // judged by these names, loaded or not.
  void DeclareKeys(std::span<const std::string_view> keys);

  // The run has started: from now on a change of a setting whose apply timing
  // is not "at once" is stored but waits for the next start.
  void Freeze();

 private:
  friend class SettingBase;
  friend class SettingOwner;

  struct Entry {
    SettingBase* setting = nullptr;
    // Texts set while no owner declared the key, one per layer, in order.
    std::vector<std::pair<SettingLayer, std::string>> pending;
  };
  struct FileDocument;

  // A value of the settings file as the file types it, for the settings
  // that register after the load.
  struct FileValue {
    SettingType type = kSettingString;  // boolean, integer (kSettingInt32), float or string
    std::string text;
  };
  // The warning for a value of the file whose type is not the setting's
  // (a number for a text, 1 for true or false); none when the setting takes it.
  // Whether the setting takes a value of the file's type.
  static bool FileTypeFits(SettingType setting, SettingType file);
  static std::optional<std::string> FileTypeMismatch(const SettingBase& setting, const FileValue& value,
                                                     const std::string& file);

  Expected<void> CheckKeys(const SettingOwner& owner) const;
  // The text to store: a command line's relative path made absolute.
  std::string TextFor(const SettingBase& setting, SettingLayer layer, std::string_view text) const;
  void Forget(SettingBase& setting);
  void ForgetOwner(SettingOwner& owner);

  mutable std::mutex lock_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<SettingOwner*> owners_;  // in registration order
  bool frozen_ = false;
  // The last loaded file as it stands on the disk (as the last save to it
  // left it), for the keys that no owner declares and the text a save keeps;
  // none when the file could not be loaded.
  std::shared_ptr<const FileDocument> document_;
  // The path the last Load read (or found no file at): a save there that
  // changes nothing writes nothing.
  std::optional<std::filesystem::path> loaded_path_;
  // Where each key stands in what the settings believe the last loaded file
  // holds (as read, with what the saves wrote since): the parts of the
  // spelling that counts. A save writes each key where the file it writes
  // into spells it.
  std::map<std::string, std::vector<std::string>, std::less<>> file_paths_;
  // The working folder when the command line was applied.
  std::filesystem::path command_line_folder_;
  // Keys of the last loaded file that were kept for no owner: values no
  // setting can hold, and keys no setting can have.
  std::vector<std::string> file_only_keys_;
  // Keys of the last loaded file whose values the setting refused: the
  // file's text stays in a save until something sets the setting.
  std::set<std::string, std::less<>> refused_file_keys_;
  // The last loaded file's values of keys that no owner declared at the load,
  // and that file's name: checked against the setting's type at Register.
  std::map<std::string, FileValue, std::less<>> file_values_;
  std::string loaded_file_;
  std::vector<std::string> plugin_sections_;
  // What DeclareKeys was given.
  std::set<std::string, std::less<>> declared_keys_;
  // Whether `key` is in a plug-in section whose names nobody gave to
  // DeclareKeys (with `absent_only`: one that no owner of this run declares
  // a key of either). Under lock_.
  bool InPluginSection(const std::string& key, bool absent_only) const;
  // The keys of the registered settings and those given to DeclareKeys, the
  // candidates for a misspelt key's nearest. Under lock_.
  std::vector<std::string> KnownKeys() const;
  // A settings file that exists but that the last Load could not load, and
  // why (for a damaged one, the line that is wrong).
  struct UnloadedFile {
    std::filesystem::path path;
    std::string reason;
    uint32_t line = 0;  // 0: it could not be read
  };
  std::optional<UnloadedFile> unloaded_file_;
  std::optional<LoadProblem> load_problem_;
  std::vector<KeyGivenTwice> keys_given_twice_;
};

// The process's registry, built on first use.
SettingsRegistry& GetSettingsRegistry();

// Where a settings file's text holds the values of the keys that `wanted`
// takes (their parts joined by dots), as Load reads the text: the byte range
// of the value (its quotes included) of each spelling of such a key (a table
// for each part, a dotted or quoted key, an inline table; also those that do
// not count), and of an array of tables that it takes, the values of its
// tables' keys, in the order of the text. Nothing when the text does not
// parse, or is larger than Load reads.
std::optional<std::vector<std::pair<size_t, size_t>>> SettingValuesInText(
    std::string_view text, const std::function<bool(std::string_view key)>& wanted);

namespace detail {
// Makes GetSettingsRegistry return `registry` (null: the process's own again)
// and returns the one it replaced. For tests, which give each case a registry
// of its own; see testing::ScopedSettingsRegistry.
SettingsRegistry* ReplaceProcessSettingsRegistry(SettingsRegistry* registry);
}  // namespace detail

}  // namespace qel
