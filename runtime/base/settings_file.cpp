// The TOML settings file of the settings registry.
//
// The file is the player's: reading it never throws, a file that cannot be
// read or parsed changes no setting, and a save never destroys a file that
// was not loaded (it is moved aside first). The file is written by a writer of
// our own that quotes every key that is not bare and checks that the new text
// reads back to the values it was made from before it replaces the old file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "runtime/base/atomic_file.h"
#include "runtime/base/log.h"
#include "runtime/base/settings.h"
#include "os/files.h"
#include "os/system.h"

namespace qel {

struct SettingsRegistry::FileDocument {
  toml::table table;
};

namespace {

// More than any settings file holds; a larger file is not read.
constexpr size_t kMaxSettingsFileBytes = 4u << 20;

struct Leaf {
  std::string key;
  std::optional<std::string> text;  // none: a value no setting can hold
  SettingType type = kSettingString;  // how the file types the value (an integer: kSettingInt32)
};

SettingType LeafType(const toml::node& node) {
  if (node.is_boolean()) return kSettingBool;
  if (node.is_integer()) return kSettingInt32;
  if (node.is_floating_point()) return kSettingDouble;
  return kSettingString;
}

// The text a setting reads from a file value.
std::optional<std::string> LeafText(const toml::node& node) {
  if (const auto* v = node.as_boolean()) return detail::RenderSetting(v->get());
  if (const auto* v = node.as_integer()) return fmt::format("{}", v->get());
  if (const auto* v = node.as_floating_point()) {
    return std::isfinite(v->get()) ? detail::RenderSetting(v->get()) : fmt::format("{}", v->get());
  }
  if (const auto* v = node.as_string()) return v->get();
  return std::nullopt;
}

void CollectLeaves(const toml::table& table, const std::string& prefix, std::vector<Leaf>& out) {
  for (const auto& [name, node] : table) {
    std::string key = prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
    if (const toml::table* inner = node.as_table()) {
      CollectLeaves(*inner, key, out);
    } else {
      out.push_back({std::move(key), LeafText(node), LeafType(node)});
    }
  }
}

// Puts a value at a dotted key, making (or replacing with) tables on the way.
template <class V>
void PutValue(toml::table& root, std::string_view key, V&& value) {
  toml::table* table = &root;
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.')) {
    const std::string_view part = key.substr(0, dot);
    key.remove_prefix(dot + 1);
    toml::node* node = table->get(part);
    if (!node || !node->is_table()) {
      table->insert_or_assign(part, toml::table{});
      node = table->get(part);
    }
    table = node->as_table();
  }
  table->insert_or_assign(key, std::forward<V>(value));
}

void PutSetting(toml::table& root, const SettingBase& setting, const std::string& text) {
  switch (setting.GetType()) {
    case kSettingBool: {
      bool value = false;
      if (detail::ParseSetting(text, value)) return PutValue(root, setting.GetName(), value);
      break;
    }
    case kSettingInt32: {
      int32_t value = 0;
      if (detail::ParseSetting(text, value)) return PutValue(root, setting.GetName(), int64_t{value});
      break;
    }
    case kSettingDouble: {
      double value = 0.0;
      if (detail::ParseSetting(text, value)) return PutValue(root, setting.GetName(), value);
      break;
    }
    case kSettingString: break;
  }
  PutValue(root, setting.GetName(), text);
}

// ---------------------------------------------------------------------------
// Reading

std::string SystemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole file, or why it cannot be had. Only a regular file is read: a
// folder, a device or a pipe is refused before any read (a pipe opened for
// reading could block for good).
Expected<std::string> ReadSettingsText(const std::filesystem::path& path) {
  std::FILE* file = corvale::os::OpenRegularFile(path);
  if (file == nullptr) {
    const int error = errno;
    if (error == EISDIR) return MakeError(kErrorIo, "it is a folder, not a file", EISDIR);
    if (error == EINVAL) return MakeError(kErrorIo, "it is not a regular file", EINVAL);
    return MakeError(kErrorIo, corvale::os::LastErrorText(), static_cast<uint32_t>(error));
  }
  std::string text;
  Expected<std::string> result = [&]() -> Expected<std::string> {
    char buffer[16384];
    for (;;) {
      const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
      if (got == 0) {
        if (std::ferror(file)) return MakeError(kErrorIo, SystemMessage(errno), static_cast<uint32_t>(errno));
        break;
      }
      if (text.size() + got > kMaxSettingsFileBytes) {
        return MakeError(kErrorIo, fmt::format("it is larger than {} MiB", kMaxSettingsFileBytes >> 20), EFBIG);
      }
      text.append(buffer, got);
    }
    return std::move(text);
  }();
  std::fclose(file);
  return result;
}

// ---------------------------------------------------------------------------
// Writing

// Letters, digits, '_' and '-': one part of a setting's key.
bool IsBareKey(std::string_view key) {
  return key.find('.') == std::string_view::npos && detail::IsValidSettingKey(key);
}

// A TOML basic string: quotes, backslashes and control characters escaped,
// every other byte as it is (the text is UTF-8).
std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// A key as the file writes it: bare when it can be, else quoted. (toml++'s own
// writer leaves keys holding an apostrophe, a tab or a line feed bare or puts
// them in literal quotes, neither of which reads back.)
std::string KeyText(std::string_view key) { return IsBareKey(key) ? std::string(key) : QuotedText(key); }

// A float in the shortest form that reads back to it, always as a float.
std::string FloatText(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
  return text;
}

std::string ValueText(const toml::node& node) {
  if (const auto* v = node.as_string()) return QuotedText(v->get());
  if (const auto* v = node.as_floating_point()) return FloatText(v->get());
  if (const auto* v = node.as_boolean()) return v->get() ? "true" : "false";
  std::ostringstream text;
  node.visit([&](const auto& value) { text << value; });
  return std::move(text).str();
}

// Whether two values are the same; a NaN equals a NaN.
bool SameValue(const toml::node& a, const toml::node& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::node_type::table: {
      const toml::table& ta = *a.as_table();
      const toml::table& tb = *b.as_table();
      if (ta.size() != tb.size()) return false;
      for (const auto& [key, value] : ta) {
        const toml::node* other = tb.get(key.str());
        if (!other || !SameValue(value, *other)) return false;
      }
      return true;
    }
    case toml::node_type::array: {
      const toml::array& aa = *a.as_array();
      const toml::array& ab = *b.as_array();
      if (aa.size() != ab.size()) return false;
      for (size_t i = 0; i < aa.size(); ++i) {
        if (!SameValue(aa[i], ab[i])) return false;
      }
      return true;
    }
    case toml::node_type::floating_point: {
      const double x = a.as_floating_point()->get();
      const double y = b.as_floating_point()->get();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case toml::node_type::string: return a.as_string()->get() == b.as_string()->get();
    case toml::node_type::integer: return a.as_integer()->get() == b.as_integer()->get();
    case toml::node_type::boolean: return a.as_boolean()->get() == b.as_boolean()->get();
    case toml::node_type::date: return a.as_date()->get() == b.as_date()->get();
    case toml::node_type::time: return a.as_time()->get() == b.as_time()->get();
    case toml::node_type::date_time: return a.as_date_time()->get() == b.as_date_time()->get();
    case toml::node_type::none: return true;
  }
  return false;
}

std::optional<toml::table> ParseQuietly(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Takes out the values that the writer cannot write so that they read back
// (an inline table inside an array whose keys toml++ cannot quote, say), and
// names them in `dropped`.
void DropUnwritable(toml::table& table, const std::string& prefix, std::vector<std::string>& dropped) {
  std::vector<std::string> drop;
  for (auto& [name, node] : table) {
    const std::string key = prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
    if (toml::table* inner = node.as_table()) {
      DropUnwritable(*inner, key, dropped);
      continue;
    }
    std::optional<toml::table> back = ParseQuietly("v = " + ValueText(node) + "\n");
    const toml::node* value = back ? back->get("v") : nullptr;
    if (!value || !SameValue(node, *value)) {
      drop.emplace_back(name.str());
      dropped.push_back(key);
    }
  }
  for (const std::string& name : drop) table.erase(name);
}

// Plain values first, then each sub-table under its header. A table holding
// only tables gets no header of its own; an empty one keeps its header.
void WriteTable(std::string& out, const toml::table& table, const std::string& header) {
  bool has_values = false;
  for (const auto& [name, node] : table) has_values = has_values || !node.is_table();
  if (!header.empty() && (has_values || table.empty())) {
    if (!out.empty()) out += '\n';
    out += "[" + header + "]\n";
  }
  for (const auto& [name, node] : table) {
    if (!node.is_table()) out += KeyText(name.str()) + " = " + ValueText(node) + "\n";
  }
  for (const auto& [name, node] : table) {
    if (const toml::table* inner = node.as_table()) {
      WriteTable(out, *inner, header.empty() ? KeyText(name.str()) : header + "." + KeyText(name.str()));
    }
  }
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// Moves a file that could not be loaded to a free name beside it, never over
// another file: "<name>.damaged", then "<name>.damaged-2" and on.
Expected<std::filesystem::path> MoveAside(const std::filesystem::path& path) {
  for (int n = 1; n <= 100; ++n) {
    std::filesystem::path aside = path;
    aside += n == 1 ? std::string(".damaged") : fmt::format(".damaged-{}", n);
    const std::error_code error = corvale::os::MoveFileNoReplace(path, aside);
    if (!error) return aside;
    if (error != std::errc::file_exists) {
      return MakeError(kErrorIo, error.message(), static_cast<uint32_t>(error.value()));
    }
  }
  return MakeError(kErrorIo, "every name for the old file beside it is taken", EEXIST);
}

}  // namespace

Expected<void> SettingsRegistry::Load(const std::filesystem::path& path) {
  const std::string shown = path.string();
  // The file stays unloaded until it has been read and parsed.
  const auto fail = [&](uint8_t code, std::string message, uint32_t detail = 0) -> Expected<void> {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      std::lock_guard lock(lock_);
      unloaded_file_ = path;
    }
    return MakeError(code, std::move(message), detail);
  };

  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    QEL_LOG(log::Core(), log::kInfo, "settings: no settings file at {}; the defaults stand", shown);
    return {};
  }
  Expected<std::string> content = ec ? Expected<std::string>(MakeError(kErrorIo, ec.message(),
                                                                         static_cast<uint32_t>(ec.value())))
                                     : ReadSettingsText(path);
  if (!content) {
    return fail(kErrorIo,
                fmt::format("settings: cannot read the settings file {} ({}); none of its values were applied and "
                            "the defaults stand. Name a readable file with --paths.settings_file",
                            shown, content.error().message),
                content.error().detail);
  }

  auto document = std::make_shared<FileDocument>();
  try {
    document->table = toml::parse(*content, shown);
  } catch (const toml::parse_error& e) {
    return fail(kErrorInvalidArgument,
                fmt::format("settings: the settings file {} is damaged at line {}, column {}: {}. None of its values "
                            "were applied; the defaults stand. Correct that line, or delete the file to start afresh",
                            shown, e.source().begin.line, e.source().begin.column, e.description()));
  }

  std::vector<Leaf> leaves;
  CollectLeaves(document->table, "", leaves);
  std::vector<std::string> file_only;
  std::set<std::string, std::less<>> refused;
  std::map<std::string, FileValue, std::less<>> later;
  for (const Leaf& leaf : leaves) {
    if (leaf.text && detail::IsValidSettingKey(leaf.key)) {
      // A value of the wrong type is refused as one out of range is: a
      // folder named "42" or an intro skipped by "1" is no player's choice.
      const FileValue value{leaf.type, *leaf.text};
      if (Expected<SettingBase*> setting = Find(leaf.key); setting) {
        if (std::optional<std::string> warning = FileTypeMismatch(**setting, value, shown)) {
          QEL_LOG(log::Core(), log::kWarning, "settings: refused {}", *warning);
          (*setting)->NoteRefused(kLayerPlayer, value.text, std::move(*warning));
          refused.insert(leaf.key);
          continue;
        }
      } else {
        later.emplace(leaf.key, value);
      }
      if (!SetText(kLayerPlayer, leaf.key, *leaf.text) && Find(leaf.key)) refused.insert(leaf.key);
    } else if (Find(leaf.key)) {
      QEL_LOG(log::Core(), log::kWarning, "settings: refused {} from {}: not a value a setting can hold", leaf.key,
              shown);
      refused.insert(leaf.key);
    } else {
      file_only.push_back(leaf.key);
    }
  }
  {
    std::lock_guard lock(lock_);
    document_ = document;
    file_only_keys_ = std::move(file_only);
    refused_file_keys_ = std::move(refused);
    file_values_ = std::move(later);
    loaded_file_ = shown;
    unloaded_file_.reset();
  }
  QEL_LOG(log::Core(), log::kInfo, "settings: loaded {}", shown);
  return {};
}

Expected<void> SettingsRegistry::Save(const std::filesystem::path& path) const {
  const std::string shown = path.string();
  toml::table root;
  std::vector<const SettingBase*> settings;
  bool move_aside = false;
  std::set<std::string, std::less<>> refused;
  {
    std::lock_guard lock(lock_);
    if (document_) root = document_->table;
    refused = refused_file_keys_;
    for (const SettingOwner* owner : owners_) {
      for (const SettingBase* setting : owner->settings_) settings.push_back(setting);
    }
    move_aside = unloaded_file_ && SamePath(*unloaded_file_, path);
  }
  // A value the setting refused at the load keeps the player's text (to be
  // mended by hand, or read by a program that knows it) until something
  // sets the setting.
  for (const SettingBase* setting : settings) {
    if (refused.contains(setting->GetName()) && setting->LayerToSave() == kLayerDefault) continue;
    PutSetting(root, *setting, setting->TextToSave());
  }

  std::vector<std::string> dropped;
  DropUnwritable(root, "", dropped);
  for (const std::string& key : dropped) {
    QEL_LOG(log::Core(), log::kWarning, "settings: {} cannot be written so that it reads back; it is left out of {}",
            key, shown);
  }
  std::string text;
  WriteTable(text, root, "");
  std::optional<toml::table> back = ParseQuietly(text);
  if (!back || !SameValue(*back, root)) {
    return MakeError(kErrorFailed,
                     fmt::format("settings: the new text of {} does not read back to the values it holds; the file "
                                 "was left as it was",
                                 shown));
  }

  if (move_aside) {
    // The file on disk was never loaded: the player's text is kept, not
    // replaced by one made without it.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      Expected<std::filesystem::path> aside = MoveAside(path);
      if (!aside) {
        return MakeError(kErrorIo,
                         fmt::format("settings: cannot move the settings file {}, which could not be loaded, aside "
                                     "({}); it was left as it was and the settings were not saved",
                                     shown, aside.error().message),
                         aside.error().detail);
      }
      QEL_LOG(log::Core(), log::kWarning,
              "settings: the settings file {} could not be loaded, so it was kept as {} and a new one "
              "is written in its place",
              shown, aside->string());
    }
    std::lock_guard lock(lock_);
    unloaded_file_.reset();
  }

  if (Expected<void> written = WriteFileAtomically(path, text); !written) {
    return MakeError(kErrorIo, "settings: " + written.error().message, written.error().detail);
  }
  QEL_LOG(log::Core(), log::kDetail, "settings: saved {}", shown);
  return {};
}

}  // namespace qel
