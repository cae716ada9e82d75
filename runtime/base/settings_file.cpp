// The TOML settings file of the settings registry.
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "runtime/base/atomic_file.h"
#include "runtime/base/log.h"
#include "runtime/base/settings.h"

namespace qel {

struct SettingsRegistry::FileDocument {
  toml::table table;
};

namespace {

struct Leaf {
  std::string key;
  std::optional<std::string> text;  // none: a value no setting can hold
};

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
      out.push_back({std::move(key), LeafText(node)});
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

}  // namespace

Expected<void> SettingsRegistry::Load(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return MakeError(kErrorIo, fmt::format("settings: cannot read {}: {}", path.string(), ec.message()));
    QEL_LOG(log::Core(), log::kInfo, "settings: no settings file at {}; the defaults stand", path.string());
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return MakeError(kErrorIo, fmt::format("settings: cannot read {}", path.string()));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return MakeError(kErrorIo, fmt::format("settings: cannot read {}", path.string()));

  auto document = std::make_shared<FileDocument>();
  try {
    document->table = toml::parse(content, path.string());
  } catch (const toml::parse_error& e) {
    return MakeError(kErrorInvalidArgument, fmt::format("settings: {} line {} column {}: {}", path.string(),
                                                        e.source().begin.line, e.source().begin.column,
                                                        e.description()));
  }

  std::vector<Leaf> leaves;
  CollectLeaves(document->table, "", leaves);
  {
    std::lock_guard lock(lock_);
    document_ = document;
  }
  for (const Leaf& leaf : leaves) {
    if (leaf.text) {
      (void)SetText(kLayerPlayer, leaf.key, *leaf.text);
    } else if (Find(leaf.key)) {
      QEL_LOG(log::Core(), log::kWarning, "settings: refused {} from {}: not a value a setting can hold", leaf.key,
              path.string());
    }
  }
  QEL_LOG(log::Core(), log::kInfo, "settings: loaded {}", path.string());
  return {};
}

Expected<void> SettingsRegistry::Save(const std::filesystem::path& path) const {
  toml::table root;
  std::vector<const SettingBase*> settings;
  {
    std::lock_guard lock(lock_);
    if (document_) root = document_->table;
    for (const SettingOwner* owner : owners_) {
      for (const SettingBase* setting : owner->settings_) settings.push_back(setting);
    }
  }
  for (const SettingBase* setting : settings) PutSetting(root, *setting, setting->TextToSave());

  std::ostringstream text;
  text << root << '\n';
  if (Expected<void> written = WriteFileAtomically(path, text.str()); !written) {
    return MakeError(kErrorIo, "settings: " + written.error().message, written.error().detail);
  }
  QEL_LOG(log::Core(), log::kDetail, "settings: saved {}", path.string());
  return {};
}

}  // namespace qel
