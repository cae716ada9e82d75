// The TOML settings file of the settings registry.
//
// The file is the player's: reading it never throws, a file that cannot be
// read or parsed changes no setting, and a save never destroys a file that
// was not loaded (it is moved aside first). The file is written by a writer of
// our own that quotes every key that is not bare and checks that the new text
// reads back to the values it was made from before it replaces the old file.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "runtime/base/atomic_file.h"
#include "runtime/base/log.h"
#include "runtime/base/settings.h"
#include "runtime/base/toml_parse.h"
#include "os/files.h"
#include "os/system.h"

namespace qel {

struct SettingsRegistry::FileDocument {
  toml::table table;
  std::string text;  // as read (or last written); empty for no file
  bool exists = false;
  // What the settings believe the file holds: the table as read, with what
  // the program wrote since. It differs from `table` only when the player
  // changed the file by hand between a load and a save, whose changes the
  // settings never took.
  toml::table values;
  // The table as read at the load, with its positions (a copy of a table
  // has none): of a key that `values` spells twice alike, the one it had
  // first is the one the settings took. None when there was no file.
  std::shared_ptr<const toml::table> read;
};

namespace {

// More than any settings file holds; a larger file is not read.
constexpr size_t kMaxSettingsFileBytes = 4u << 20;

using KeyParts = std::vector<std::string>;

struct Leaf {
  KeyParts parts;                   // the keys of the tables on the way, then its own
  std::string key;                  // the parts joined by dots
  const toml::node* node = nullptr;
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

std::string JoinKey(const KeyParts& parts) {
  std::string key;
  for (const std::string& part : parts) key += (key.empty() ? "" : ".") + part;
  return key;
}

KeyParts SplitKey(std::string_view key) {
  KeyParts parts;
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.')) {
    parts.emplace_back(key.substr(0, dot));
    key.remove_prefix(dot + 1);
  }
  parts.emplace_back(key);
  return parts;
}

void CollectLeaves(const toml::table& table, KeyParts& parts, std::vector<Leaf>& out) {
  for (const auto& [name, node] : table) {
    parts.emplace_back(name.str());
    if (const toml::table* inner = node.as_table()) {
      CollectLeaves(*inner, parts, out);
    } else {
      out.push_back({parts, JoinKey(parts), &node, LeafText(node), LeafType(node)});
    }
    parts.pop_back();
  }
}

const toml::node* NodeAt(const toml::table& root, const KeyParts& parts) {
  const toml::node* node = &root;
  for (const std::string& part : parts) {
    const toml::table* table = node->as_table();
    node = table ? table->get(part) : nullptr;
    if (!node) return nullptr;
  }
  return node;
}

// Puts a value at a path of keys, making (or replacing with) tables on the way.
template <class V>
void PutValue(toml::table& root, const KeyParts& parts, V&& value) {
  toml::table* table = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    toml::node* node = table->get(parts[i]);
    if (!node || !node->is_table()) {
      table->insert_or_assign(parts[i], toml::table{});
      node = table->get(parts[i]);
    }
    table = node->as_table();
  }
  table->insert_or_assign(parts.back(), std::forward<V>(value));
}

// A setting's text as the file types it: a boolean, an integer, a float or a
// string.
void PutSetting(toml::table& root, const KeyParts& parts, SettingType type, const std::string& text) {
  switch (type) {
    case kSettingBool: {
      bool value = false;
      if (detail::ParseSetting(text, value)) return PutValue(root, parts, value);
      break;
    }
    case kSettingInt32: {
      int32_t value = 0;
      if (detail::ParseSetting(text, value)) return PutValue(root, parts, int64_t{value});
      // A text for the next start may reach past 32 bits (the file holds 64):
      // it stays an integer, which the setting refuses for its range at the
      // next start rather than for its type.
      int64_t wide = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
      if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
        return PutValue(root, parts, wide);
      }
      break;
    }
    case kSettingDouble: {
      // Also what no setting holds but the file can (inf, nan): a text for
      // the next start is read as far as it goes.
      double value = 0.0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (detail::ParseSetting(text, value) || (error == std::errc() && end == text.data() + text.size())) {
        return PutValue(root, parts, value);
      }
      break;
    }
    case kSettingString: break;
  }
  PutValue(root, parts, text);
}

// ---------------------------------------------------------------------------
// Reading

std::string SystemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

// A count with its digits in groups of three ("4,194,305").
std::string GroupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// What is wrong with a file larger than a settings file can be: its size
// against the limit, in MiB with one decimal (rounded down) where that shows
// the difference, else in bytes, so that a file a byte too large never reads
// as the limit itself, nor as a tenth of a MiB more.
std::string TooLargeText(const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  const uint64_t limit_mib = kMaxSettingsFileBytes >> 20;
  if (error || size <= kMaxSettingsFileBytes) return fmt::format("it is larger than {} MiB", limit_mib);
  const uint64_t tenths = (static_cast<uint64_t>(size) * 10) >> 20;
  if (tenths > limit_mib * 10) {
    return fmt::format("it is {}.{} MiB, larger than the {} MiB a settings file can be", tenths / 10, tenths % 10,
                       limit_mib);
  }
  return fmt::format("it is {} bytes, larger than the {} bytes ({} MiB) a settings file can be",
                     GroupedDigits(static_cast<uint64_t>(size)), GroupedDigits(kMaxSettingsFileBytes), limit_mib);
}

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
      if (text.size() + got > kMaxSettingsFileBytes) return MakeError(kErrorIo, TooLargeText(path), EFBIG);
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
    return ParseToml(text);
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

// The names beside a file that could not be loaded where it is kept:
// "<name>.damaged", then "<name>.damaged-2" and on.
constexpr int kAsideNames = 100;
std::filesystem::path AsideName(const std::filesystem::path& path, int n) {
  std::filesystem::path aside = path;
  aside += n == 1 ? std::string(".damaged") : fmt::format(".damaged-{}", n);
  return aside;
}

// The first of those names that no file has yet.
std::filesystem::path FreeAsideName(const std::filesystem::path& path) {
  for (int n = 1; n < kAsideNames; ++n) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(AsideName(path, n), ec))) return AsideName(path, n);
  }
  return AsideName(path, kAsideNames);
}

// Whether the settings file `path` is itself a link (else a folder on the
// way to it is, or none).
bool IsLink(const std::filesystem::path& path) {
  std::error_code error;
  return corvale::os::LinkStatus(path, error).type() == std::filesystem::file_type::symlink;
}

// The file a save writes for the settings file `path` names: when that is a
// link (or a chain of them), or a folder on the way to it is, the file it
// leads to, made when it isn't there (see MayMakeFolders for the folders on
// the way), so that the link stays the player's. Links that lead round in a
// loop, or through a file as if it were a folder, are refused, and so is a
// path that goes back up (by "..") out of a folder that isn't there; a link
// that can't be read (on Windows, where none can) is written over as a file
// is. Each refusal says what to do.
Expected<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path) {
  // Without a link on the way, the path itself (its ".." taken from the
  // folders as they are).
  const std::expected<std::filesystem::path, std::error_code> followed = corvale::os::FollowLinks(path);
  if (followed) {
    // A ".." is left only after a name that isn't there: where it leads
    // (maybe to a link, which the save would replace) can't be told before
    // the folders are made, and the system opens nothing there.
    if (std::find(followed->begin(), followed->end(), "..") == followed->end()) return *followed;
    return MakeError(kErrorIo,
                     fmt::format("the way to it goes back up out of {}, which isn't there. Name the settings file "
                                 "without \"..\" after a folder that isn't there",
                                 corvale::os::FirstMissing(*followed).string()),
                     ENOENT);
  }
  const std::string link = IsLink(path) ? "it is a link" : "a folder on the way to it is a link";
  constexpr std::string_view advice = ". Make the link lead to a file, or delete it";
  if (followed.error() == std::errc::too_many_symbolic_link_levels) {
    return MakeError(kErrorIo,
                     fmt::format("{} that leads round in a loop of links, or through more than {} of them{}", link,
                                 corvale::os::kMostLinksFollowed, advice),
                     ELOOP);
  }
  if (followed.error() == std::errc::not_a_directory) {
    // The system opens nothing there either: a load read no file, and a save
    // replaces none.
    std::error_code error;
    const std::filesystem::path leads_to = std::filesystem::read_symlink(path, error);
    return MakeError(kErrorIo,
                     fmt::format("{} goes through a file as if it were a folder{}",
                                 error ? link + " that" : fmt::format("{} to {}, which", link, leads_to.string()),
                                 advice),
                     ENOTDIR);
  }
  return path;
}

// Whether a save may make the folders missing on the way to the settings
// file `path`, as making them one by one (mkdir -p) would: when the first
// name on the way that the system can't reach isn't there itself (the
// program's own folder, not made yet, also below a folder that is a link),
// never when it is a link to a place that isn't there, nor for the file a
// link leads to (the system's own open through a link makes no folder).
// Read so because the program's folder inside a folder that is a link (a
// configuration folder kept elsewhere) must still be made at the first
// start.
bool MayMakeFolders(const std::filesystem::path& path) {
  for (const std::filesystem::path& at : corvale::os::PathsOnTheWay(path)) {
    std::error_code error;
    if (std::filesystem::status(at, error).type() == std::filesystem::file_type::not_found) return !IsLink(at);
  }
  return false;
}

// What a save that failed says: the write's own failure, and what to do
// where the player can mend it. `file` is what the save wrote for the
// settings file `path` (`shown`): a file behind links when they differ.
std::unexpected<Error> SaveFailure(const corvale::os::AtomicWriteFailure& failed, const std::filesystem::path& path,
                                   const std::string& shown, const std::filesystem::path& file) {
  const Error written{kErrorIo, "settings: " + AtomicWriteFailureText(failed, file),
                      static_cast<uint32_t>(failed.error.value())};
  const std::filesystem::path folder = file.parent_path();
  std::error_code error;
  // The root of the file's path isn't there (a share, a drive): nothing can
  // be made on it.
  if (const std::optional<std::filesystem::path> root = corvale::os::MissingRoot(file)) {
    return MakeError(kErrorIo,
                     fmt::format("settings: cannot save the settings file {}: {} isn't there: the drive or the "
                                 "computer it is on may not be connected. Connect it and try again; the settings "
                                 "were not saved",
                                 shown, root->string()),
                     written.detail);
  }
  if (file != path && written.detail == ENOENT && !std::filesystem::is_directory(folder, error)) {
    // A link into a folder that isn't there: most often on a drive that
    // isn't connected. Nothing is made in its place.
    return MakeError(kErrorIo,
                     fmt::format("settings: cannot save the settings file {}: {} {}, which isn't there, and neither "
                                 "is {}: the drive it is on may not be connected. Connect it, or make the link lead to "
                                 "a folder that is there, or delete the link; the settings were not saved",
                                 shown, IsLink(path) ? "it is a link to" : "a folder on the way to it is a link, to",
                                 file.string(), corvale::os::FirstMissing(folder).string()),
                     ENOENT);
  }
  // The drive with no room left, or the player's quota of it used up:
  // whatever room it reports, the write's own error says so.
  if (const std::optional<NoRoomWords> room = WordsForNoRoom(corvale::os::NoRoomIn(failed.error))) {
    return MakeError(kErrorIo,
                     fmt::format("settings: cannot save the settings file {}: {}. {} and try again; the settings were "
                                 "not saved",
                                 shown, room->happened, room->remedy),
                     written.detail);
  }
  if (written.detail == EACCES || written.detail == EPERM || written.detail == EROFS) {
    // The folder that keeps the player out: the settings file's, or the
    // nearest one there above a folder that couldn't be made.
    const std::filesystem::path holder =
        std::filesystem::is_directory(folder, error) ? folder : corvale::os::FirstMissing(folder).parent_path();
    return MakeError(kErrorIo,
                     fmt::format("{}. Make {} a folder you can write to; the settings were not saved", written.message,
                                 holder.string()),
                     written.detail);
  }
  return std::unexpected(written);
}

// Moves a file that could not be loaded to a free name beside it, never over
// another file.
Expected<std::filesystem::path> MoveAside(const std::filesystem::path& path) {
  for (int n = 1; n <= kAsideNames; ++n) {
    const std::filesystem::path aside = AsideName(path, n);
    const std::error_code error = corvale::os::MoveFileNoReplace(path, aside);
    if (!error) return aside;
    if (error != std::errc::file_exists) {
      return MakeError(kErrorIo, error.message(), static_cast<uint32_t>(error.value()));
    }
  }
  return MakeError(kErrorIo, "every name for the old file beside it is taken", EEXIST);
}

// A key's spelling in the file, as a line of the top table would write it:
// "gpu.late.count" = "45" (one quoted key), gpu.late.count = 30 (a table for
// each part).
std::string Spelling(const Leaf& leaf) {
  std::string key;
  for (const std::string& part : leaf.parts) key += (key.empty() ? "" : ".") + KeyText(part);
  return key + " = " + ValueText(*leaf.node);
}

// Where a leaf stands in its file. A copy of a table carries no positions
// (toml++ copies none): its leaves take those of the same keys in `placed`,
// the table read from the text it was copied from, when that is given.
toml::source_position Place(const Leaf& leaf, const toml::table* placed) {
  const toml::node* node = placed ? NodeAt(*placed, leaf.parts) : leaf.node;
  return node ? node->source().begin : toml::source_position{};
}

// One leaf for each key of the file. A key spelled more than once is one
// setting: the spelling split into the most tables counts (with a table for
// each part of the key, as a save writes it, none is split further), else the
// first in the file; the others are left out, with a warning that names
// `file` when it is given. The leaves of a copy are in the file's order by
// `placed` (see Place).
std::vector<Leaf> OneLeafPerKey(std::vector<Leaf> leaves, const std::string* file,
                                const toml::table* placed = nullptr,
                                std::vector<SettingsRegistry::KeyGivenTwice>* given_twice = nullptr) {
  std::map<std::string, std::vector<size_t>, std::less<>> spellings;
  for (size_t i = 0; i < leaves.size(); ++i) spellings[leaves[i].key].push_back(i);
  std::vector<bool> kept(leaves.size(), true);
  for (auto& [key, indices] : spellings) {
    if (indices.size() < 2) continue;
    // In the order of the file.
    std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
      const toml::source_position pa = Place(leaves[a], placed);
      const toml::source_position pb = Place(leaves[b], placed);
      return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    size_t counts = indices.front();
    for (size_t i : indices) {
      if (leaves[i].parts.size() > leaves[counts].parts.size()) counts = i;
    }
    std::string given;
    for (size_t n = 0; n < indices.size(); ++n) {
      if (indices[n] != counts) kept[indices[n]] = false;
      if (file) {
        given += fmt::format("{}{}", n == 0 ? "as " : n + 1 == indices.size() ? " and as " : ", as ",
                             Spelling(leaves[indices[n]]));
      }
    }
    if (!file) continue;
    // A key no setting can have may hold quotes or line feeds: shown escaped.
    SettingsRegistry::KeyGivenTwice twice{detail::IsValidSettingKey(key) ? key : fmt::format("{:?}", key),
                                          indices.size() == 2 ? std::string("twice")
                                                              : fmt::format("{} times", indices.size()),
                                          {}};
    twice.words = fmt::format("gives {} {}, {}; one key is one setting, so {} counts and the other{} {} left out",
                              twice.key, twice.how_often, given, Spelling(leaves[counts]),
                              indices.size() == 2 ? "" : "s", indices.size() == 2 ? "is" : "are");
    QEL_LOG(log::Core(), log::kWarning, "settings: {} {}. Keep only the one you mean", *file, twice.words);
    if (given_twice) given_twice->push_back(std::move(twice));
  }
  std::vector<Leaf> out;
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (kept[i]) out.push_back(std::move(leaves[i]));
  }
  return out;
}

// A setting's text as a value of the file writes it.
std::string SettingValueText(SettingType type, const std::string& text) {
  toml::table one;
  PutSetting(one, {"v"}, type, text);
  return ValueText(*one.get("v"));
}

// Whether a value of the file holds a setting's text: both read, as the
// setting reads them, to one value. A text the setting refuses (inf, nan, an
// integer past 32 bits, a date) is held by none, so a change to one is
// always made.
bool HoldsSettingText(SettingType type, const toml::node& value, const std::string& text) {
  const std::optional<std::string> file_text = LeafText(value);
  const std::optional<std::string> held = file_text ? detail::CanonicalSettingText(type, *file_text) : std::nullopt;
  return held && held == detail::CanonicalSettingText(type, text);
}

// A change a save makes to the file: the value at a path of keys.
struct FileChange {
  KeyParts parts;
  SettingType type = kSettingString;
  std::string text;
  bool new_key = false;  // the file does not hold the key yet
};

// Where each key stands in a table: the parts of the spelling that counts,
// of a copy by the positions of `placed` (see Place).
std::map<std::string, KeyParts, std::less<>> KeySpellings(const toml::table& table, const toml::table* placed) {
  std::vector<Leaf> leaves;
  KeyParts parts;
  CollectLeaves(table, parts, leaves);
  std::map<std::string, KeyParts, std::less<>> where;
  for (Leaf& leaf : OneLeafPerKey(std::move(leaves), nullptr, placed)) where.emplace(leaf.key, std::move(leaf.parts));
  return where;
}

// Takes out of `table` the spellings of its keys that do not count (by the
// positions of `placed`, see OneLeafPerKey, with its warning naming `file`)
// and the tables that leaves empty. A text written anew has the spellings of
// a key in the order of their names, where another one might count.
void LeaveOutSpellingsThatDoNotCount(toml::table& table, const toml::table* placed, const std::string& file) {
  std::vector<Leaf> leaves;
  KeyParts parts;
  CollectLeaves(table, parts, leaves);
  std::set<KeyParts> counts;
  for (Leaf& leaf : OneLeafPerKey(leaves, &file, placed)) counts.insert(std::move(leaf.parts));
  for (const Leaf& leaf : leaves) {
    if (counts.contains(leaf.parts)) continue;
    // The value, then each table on its way that holds nothing else.
    for (size_t n = leaf.parts.size(); n > 0; --n) {
      toml::table* holder = &table;
      for (size_t i = 0; i + 1 < n; ++i) holder = holder->get(leaf.parts[i])->as_table();
      const toml::table* inner = holder->get(leaf.parts[n - 1])->as_table();
      if (inner && !inner->empty()) break;
      holder->erase(leaf.parts[n - 1]);
    }
  }
}

// The changes, made against what the settings believe the file holds, as
// changes of `file` (the file as it is on the disk now, a copy of `placed`
// when its text is kept, so that the spelling the loader reads is the one
// first in that text): each goes where that file spells its key, and one
// that the file already holds is none.
std::vector<FileChange> RebasedChanges(const std::vector<FileChange>& changes, const toml::table& file,
                                       const toml::table* placed,
                                       bool (*fits)(SettingType setting, SettingType file)) {
  const std::map<std::string, KeyParts, std::less<>> where = KeySpellings(file, placed);
  std::vector<FileChange> rebased;
  for (const FileChange& change : changes) {
    FileChange moved = change;
    const auto spelled = where.find(JoinKey(change.parts));
    moved.parts = spelled != where.end() ? spelled->second : change.parts;
    const toml::node* now = NodeAt(file, moved.parts);
    moved.new_key = now == nullptr;
    if (now && fits(change.type, LeafType(*now)) && HoldsSettingText(change.type, *now, change.text)) continue;
    rebased.push_back(std::move(moved));
  }
  return rebased;
}

// Byte offsets of the parser's positions (lines from 1, columns from 1 in
// characters) in a file's text. The parser reads the text the guard hands it,
// where a character may stand as its \u escape: the columns after one on its
// line count the escape's six characters, and are taken back to the file's.
class TextPositions {
 public:
  explicit TextPositions(std::string_view text) {
    std::string rewritten;
    const std::expected<std::string_view, TomlTextFault> guarded = GuardTomlText(text, rewritten);
    if (guarded && guarded->data() == rewritten.data()) {
      read_ = std::move(rewritten);
      // Where the two part: an escape in the text read (\uXXXX: what the
      // guard escapes lies below U+10000), a character of the file's (one
      // beyond ASCII, so never the escape's backslash).
      for (size_t in_file = 0, in_read = 0; in_file < text.size() && in_read < read_.size();) {
        if (text[in_file] == read_[in_read]) {
          ++in_file, ++in_read;
          continue;
        }
        in_read += 6;
        ++in_file;
        while (in_file < text.size() && (static_cast<unsigned char>(text[in_file]) & 0xC0) == 0x80) ++in_file;
        escapes_.push_back({in_read, in_file});
      }
    } else {
      read_ = std::string(text);
    }
    // The parser's first column comes after a byte order mark.
    line_starts_.push_back(read_.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    for (size_t i = 0; i < read_.size(); ++i) {
      if (read_[i] == '\n') line_starts_.push_back(i + 1);
    }
  }
  std::optional<size_t> Offset(const toml::source_position& at) const {
    if (at.line == 0 || at.line > line_starts_.size() || at.column == 0) return std::nullopt;
    size_t offset = line_starts_[at.line - 1];
    for (toml::source_index column = 1; column < at.column; ++column) {
      if (offset >= read_.size() || read_[offset] == '\n') return std::nullopt;
      ++offset;
      while (offset < read_.size() && (static_cast<unsigned char>(read_[offset]) & 0xC0) == 0x80) ++offset;
    }
    // The offset in the file: past the last escape before it, as far from
    // that escape's end as in the text read.
    const auto after = std::upper_bound(escapes_.begin(), escapes_.end(), offset,
                                        [](size_t at_read, const Escape& e) { return at_read < e.read_end; });
    if (after == escapes_.begin()) return offset;
    const Escape& last = *(after - 1);
    return last.file_end + (offset - last.read_end);
  }

 private:
  struct Escape {
    size_t read_end;  // where the escape ends in the text read
    size_t file_end;  // where its character ends in the file
  };
  std::string read_;
  std::vector<Escape> escapes_;
  std::vector<size_t> line_starts_;
};

// Whether the table is opened by a header of its own ([a.b]) and where that
// header's line ends; not for a table made by dotted keys or only implied by
// a header below it, nor for an inline one.
std::optional<size_t> HeaderLineEnd(const toml::table& table, const TextPositions& positions, std::string_view text) {
  if (table.is_inline()) return std::nullopt;
  const toml::source_position begin = table.source().begin;
  const std::optional<size_t> at = positions.Offset(begin);
  if (!at || *at + 1 >= text.size() || text[*at] != '[' || text[*at + 1] == '[') return std::nullopt;
  // A table implied by [a.b.c] carries that header's place, as a.b.c does.
  for (const auto& [name, node] : table) {
    const toml::table* inner = node.as_table();
    if (inner && inner->source().begin == begin) return std::nullopt;
  }
  const size_t end = text.find('\n', *at);
  return end == std::string_view::npos ? text.size() : end + 1;
}

// Where the first header of the file ([a] or [[a]]) begins, below `table`:
// the least offset of a table opened by one, kept in `first`.
void FindFirstHeader(const toml::table& table, const TextPositions& positions, std::string_view text,
                     std::optional<size_t>& first) {
  // An inline table begins with '{', one made by dotted keys with its key.
  const auto consider = [&](const toml::table& inner) {
    const std::optional<size_t> at = positions.Offset(inner.source().begin);
    if (at && text.substr(*at).starts_with('[') && (!first || *at < *first)) first = at;
    FindFirstHeader(inner, positions, text, first);
  };
  for (const auto& [name, node] : table) {
    if (const toml::table* inner = node.as_table()) consider(*inner);
    if (const toml::array* array = node.as_array()) {
      for (const toml::node& element : *array) {
        if (const toml::table* inner = element.as_table()) consider(*inner);
      }
    }
  }
}

// Where a new key of the top table goes: on the line after the last of its
// values, else at the start of the first header's line (after a byte order
// mark), else at the end of the text.
size_t TopTableEnd(const toml::table& file, const TextPositions& positions, std::string_view text) {
  std::optional<size_t> header;
  FindFirstHeader(file, positions, text, header);
  std::vector<Leaf> leaves;
  KeyParts parts;
  CollectLeaves(file, parts, leaves);
  std::optional<size_t> last_end;
  for (const Leaf& leaf : leaves) {
    const std::optional<size_t> begin = positions.Offset(leaf.node->source().begin);
    const std::optional<size_t> end = positions.Offset(leaf.node->source().end);
    if (begin && end && (!header || *begin < *header)) last_end = std::max(last_end.value_or(0), *end);
  }
  if (last_end) {
    const size_t line_end = text.find('\n', *last_end);
    return line_end == std::string_view::npos ? text.size() : line_end + 1;
  }
  if (!header) return text.size();
  size_t at = *header;
  while (at > 0 && text[at - 1] != '\n') --at;
  return text.starts_with("\xEF\xBB\xBF") ? std::max<size_t>(at, 3) : at;
}

// The file's own text with the changes made in place: a changed value is
// replaced where it stands, a new key goes right under the header of its
// table (one of the top table below its last value, above the first header),
// and a table the file lacks is added at the end, so that comments,
// blank lines and the order and spelling of the other keys stay. Nothing
// when a change cannot be made so (a new key of an inline table or of one
// made by dotted keys); the text must then be written anew.
std::optional<std::string> EditedText(const std::string& text, const toml::table& file,
                                      const std::vector<FileChange>& changes, const toml::table& expected) {
  const TextPositions positions(text);
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  struct Edit {
    size_t begin;
    size_t end;
    std::string replacement;
  };
  std::vector<Edit> edits;
  const auto line = [&](const FileChange& change) {
    return KeyText(change.parts.back()) + " = " + SettingValueText(change.type, change.text) + eol;
  };
  // New keys by their table, in the order met.
  std::vector<std::pair<KeyParts, std::vector<const FileChange*>>> added;
  for (const FileChange& change : changes) {
    if (!change.new_key) {
      const toml::node* node = NodeAt(file, change.parts);
      const std::optional<size_t> begin = node ? positions.Offset(node->source().begin) : std::nullopt;
      const std::optional<size_t> end = node ? positions.Offset(node->source().end) : std::nullopt;
      if (!begin || !end || *end < *begin) return std::nullopt;
      edits.push_back({*begin, *end, SettingValueText(change.type, change.text)});
      continue;
    }
    const KeyParts table(change.parts.begin(), change.parts.end() - 1);
    auto it = std::find_if(added.begin(), added.end(), [&](const auto& entry) { return entry.first == table; });
    if (it == added.end()) it = added.insert(added.end(), {table, {}});
    it->second.push_back(&change);
  }
  std::string appended;
  for (const auto& [table_parts, keys] : added) {
    std::string lines;
    for (const FileChange* change : keys) lines += line(*change);
    if (table_parts.empty()) {
      // The top table has no header of its own.
      const size_t at = TopTableEnd(file, positions, text);
      if (at == text.size()) {
        appended.insert(0, lines);
      } else {
        edits.push_back({at, at, std::move(lines)});
      }
      continue;
    }
    const toml::node* node = NodeAt(file, table_parts);
    if (node && !node->is_table()) return std::nullopt;
    if (node && node->as_table()->is_inline()) return std::nullopt;
    if (const std::optional<size_t> header = node ? HeaderLineEnd(*node->as_table(), positions, text) : std::nullopt) {
      // The header's line may be the file's last, with no line end.
      edits.push_back({*header, *header, (*header == text.size() && !text.ends_with('\n') ? eol : "") + lines});
      continue;
    }
    std::string header;
    for (const std::string& part : table_parts) header += (header.empty() ? "" : ".") + KeyText(part);
    appended += eol + "[" + header + "]" + eol + lines;
  }
  if (!appended.empty()) {
    if (!text.empty() && !text.ends_with('\n')) appended.insert(0, eol);
    edits.push_back({text.size(), text.size(), std::move(appended)});
  }
  // From the end of the text back; of edits at one place the one made first
  // stays first.
  std::reverse(edits.begin(), edits.end());
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string out = text;
  size_t limit = out.size();
  for (const Edit& edit : edits) {
    if (edit.end > limit) return std::nullopt;  // edits that overlap
    out.replace(edit.begin, edit.end - edit.begin, edit.replacement);
    limit = edit.begin;
  }
  std::optional<toml::table> back = ParseQuietly(out);
  if (!back || !SameValue(*back, expected)) return std::nullopt;
  return out;
}

// The whole table written anew, one table per section, leaving out (with a
// warning) what cannot be written so that it reads back.
std::optional<std::string> WrittenText(toml::table root, const std::string& shown) {
  std::vector<std::string> dropped;
  DropUnwritable(root, "", dropped);
  for (const std::string& key : dropped) {
    QEL_LOG(log::Core(), log::kWarning, "settings: {} cannot be written so that it reads back; it is left out of {}",
            key, shown);
  }
  std::string text;
  WriteTable(text, root, "");
  std::optional<toml::table> back = ParseQuietly(text);
  if (!back || !SameValue(*back, root)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::vector<std::pair<size_t, size_t>>> SettingValuesInText(
    std::string_view text, const std::function<bool(std::string_view key)>& wanted) {
  if (text.size() > kMaxSettingsFileBytes) return std::nullopt;
  const std::optional<toml::table> table = ParseQuietly(text);
  if (!table) return std::nullopt;
  const TextPositions positions(text);
  std::vector<Leaf> leaves;
  KeyParts parts;
  CollectLeaves(*table, parts, leaves);
  std::vector<std::pair<size_t, size_t>> values;
  // Leaves are added on the way: those of an array of tables taken.
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (!wanted(leaves[i].key)) continue;
    const toml::node& node = *leaves[i].node;
    if (const toml::array* tables = node.as_array(); tables && tables->is_array_of_tables()) {
      const KeyParts outer = leaves[i].parts;
      for (const toml::node& inner : *tables) {
        KeyParts inner_parts = outer;
        CollectLeaves(*inner.as_table(), inner_parts, leaves);
      }
      continue;
    }
    const std::optional<size_t> begin = positions.Offset(node.source().begin);
    const std::optional<size_t> end = positions.Offset(node.source().end);
    // A place of the parser's that the text doesn't hold (as EditedText
    // finds none): no value can be placed.
    if (!begin || !end) return std::nullopt;
    values.emplace_back(*begin, *end);
  }
  std::sort(values.begin(), values.end());
  return values;
}

Expected<void> SettingsRegistry::Load(const std::filesystem::path& path) {
  const std::string shown = path.string();
  // A damaged file is kept aside beside itself, behind a link too.
  const std::filesystem::path behind = FileBehindLinks(path).value_or(path);
  // The file stays unloaded until it has been read and parsed; a save there
  // keeps it aside before it writes.
  const auto fail = [&](uint8_t code, std::string message, std::string reason, uint32_t line,
                        uint32_t detail = 0) -> Expected<void> {
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    std::lock_guard lock(lock_);
    // The reason of a damaged file is said of "it": "it is damaged at ...".
    const std::string_view said_of_it = std::string_view(reason).starts_with("it ")
                                            ? std::string_view(reason).substr(3)
                                            : std::string_view(reason);
    load_problem_ = LoadProblem{path,
                                line > 0 ? std::string(said_of_it) : fmt::format("can't be read ({})", reason),
                                line,
                                FreeAsideName(behind),
                                regular,
                                detail == EFBIG};
    if (regular) unloaded_file_ = UnloadedFile{path, std::move(reason), line};
    keys_given_twice_.clear();
    document_.reset();
    file_paths_.clear();
    loaded_path_ = path;
    return MakeError(code, std::move(message), detail);
  };

  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    QEL_LOG(log::Core(), log::kInfo, "settings: no settings file at {}; the defaults stand", shown);
    std::lock_guard lock(lock_);
    document_ = std::make_shared<FileDocument>();
    file_paths_.clear();
    loaded_path_ = path;
    unloaded_file_.reset();
    load_problem_.reset();
    keys_given_twice_.clear();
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
                content.error().message, 0, content.error().detail);
  }

  auto document = std::make_shared<FileDocument>();
  try {
    document->table = ParseToml(*content, shown);
    // A second reading, for positions that the copy in `values` lacks.
    document->read = std::make_shared<const toml::table>(ParseToml(*content, shown));
  } catch (const toml::parse_error& e) {
    const uint32_t line = e.source().begin.line;
    // The advice says which file it will mean: this one, until a save keeps
    // it aside (whose warning then names where it went).
    return fail(kErrorInvalidArgument,
                fmt::format("settings: the settings file {} is damaged at line {}, column {}: {}. None of its values "
                            "were applied; the defaults stand. Correct that line, or delete the file to start afresh. "
                            "It stays as it is until a setting is changed; a change first moves it to {}",
                            shown, line, e.source().begin.column, e.description(),
                            FreeAsideName(behind).filename().string()),
                fmt::format("it is damaged at line {}, column {}: {}", line, e.source().begin.column,
                            e.description()),
                line);
  }
  document->text = std::move(*content);
  document->exists = true;
  document->values = document->table;

  std::vector<Leaf> leaves;
  KeyParts parts;
  CollectLeaves(document->table, parts, leaves);
  std::vector<KeyGivenTwice> given_twice;
  leaves = OneLeafPerKey(std::move(leaves), &shown, nullptr, &given_twice);
  std::vector<std::string> file_only;
  std::set<std::string, std::less<>> refused;
  std::map<std::string, FileValue, std::less<>> later;
  std::map<std::string, KeyParts, std::less<>> where;
  for (const Leaf& leaf : leaves) {
    where.emplace(leaf.key, leaf.parts);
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
    loaded_path_ = path;
    file_paths_ = std::move(where);
    file_only_keys_ = std::move(file_only);
    refused_file_keys_ = std::move(refused);
    file_values_ = std::move(later);
    loaded_file_ = shown;
    unloaded_file_.reset();
    load_problem_.reset();
    keys_given_twice_ = std::move(given_twice);
  }
  QEL_LOG(log::Core(), log::kInfo, "settings: loaded {}", shown);
  return {};
}

std::optional<SettingsRegistry::LoadProblem> SettingsRegistry::GetLoadProblem() const {
  std::lock_guard lock(lock_);
  return load_problem_;
}

std::vector<SettingsRegistry::KeyGivenTwice> SettingsRegistry::GetKeysGivenTwice() const {
  std::lock_guard lock(lock_);
  return keys_given_twice_;
}

Expected<void> SettingsRegistry::Save(const std::filesystem::path& path,
                                      const std::map<std::string, std::string, std::less<>>& next_start) {
  const std::string shown = path.string();
  std::shared_ptr<const FileDocument> document;
  std::vector<const SettingBase*> settings;
  std::set<std::string, std::less<>> refused;
  std::map<std::string, KeyParts, std::less<>> where;
  std::optional<UnloadedFile> unloaded;
  bool loaded_here = false;
  {
    std::lock_guard lock(lock_);
    document = document_;
    refused = refused_file_keys_;
    where = file_paths_;
    for (const SettingOwner* owner : owners_) {
      for (const SettingBase* setting : owner->settings_) settings.push_back(setting);
    }
    if (unloaded_file_ && SamePath(unloaded_file_->path, path)) unloaded = unloaded_file_;
    loaded_here = loaded_path_ && SamePath(*loaded_path_, path);
  }

  // What the player changed, against the file as it stands.
  std::vector<FileChange> changes;
  for (const SettingBase* setting : settings) {
    const std::string& key = setting->GetName();
    const auto for_next_start = next_start.find(key);
    // Above the program's own values: a choice of the player (or of a source
    // of theirs), kept below the command line's for one run.
    const bool players = for_next_start != next_start.end() || setting->LayerToSave() > kLayerProgram;
    const auto players_text = [&] {
      return for_next_start != next_start.end() ? for_next_start->second : setting->TextToSave();
    };
    const auto in_file = document ? where.find(key) : where.end();
    if (in_file == where.end()) {
      if (players) changes.push_back({SplitKey(key), setting->GetType(), players_text(), true});
      continue;
    }
    const bool was_refused = refused.contains(key);
    // A value the setting refused keeps the player's text (to be mended by
    // hand, or read by a program that knows it) until the player sets the
    // setting; a value it took goes back to the default with a reset.
    if (was_refused && !players) continue;
    std::string text = players ? players_text() : setting->GetDefaultText();
    const toml::node* now = NodeAt(document->values, in_file->second);
    if (now && !was_refused && FileTypeFits(setting->GetType(), LeafType(*now)) &&
        HoldsSettingText(setting->GetType(), *now, text)) {
      continue;
    }
    changes.push_back({in_file->second, setting->GetType(), std::move(text), now == nullptr});
  }
  if (changes.empty() && (loaded_here || unloaded)) {
    // A start that changed nothing leaves the file (or its absence) as it is,
    // a file that could not be loaded included.
    QEL_LOG(log::Core(), log::kDetail, "settings: no setting changed; {} is left as it is", shown);
    return {};
  }

  // The player may have changed the file by hand since it was read (or last
  // written): the changes go into the file as it is on the disk now, and
  // what the hand put there stays. One made unreadable since is kept aside,
  // as a file that could not be loaded is.
  std::shared_ptr<const FileDocument> base = document;
  bool damaged_since = false;
  if (document && document->exists && loaded_here && !unloaded) {
    Expected<std::string> now = ReadSettingsText(path);
    if (!now && now.error().detail == ENOENT) {
      // Deleted: written anew with what the settings hold.
      auto gone = std::make_shared<FileDocument>();
      gone->table = document->values;
      gone->read = document->read;
      base = std::move(gone);
    } else if (now && *now != document->text) {
      auto edited = std::make_shared<FileDocument>();
      try {
        edited->table = ParseToml(*now, shown);
        edited->text = std::move(*now);
        edited->exists = true;
        base = std::move(edited);
      } catch (const toml::parse_error& e) {
        damaged_since = true;
        unloaded = UnloadedFile{path,
                                fmt::format("it was changed since the game read it, and is damaged at line {}, column "
                                            "{}: {}",
                                            e.source().begin.line, e.source().begin.column, e.description()),
                                e.source().begin.line};
      }
    }
  }

  // A file that was never loaded held nothing the settings took; one damaged
  // since, what they believe it held. `placed` gives the positions of that
  // text (see Place), or of the one whose spellings the settings took.
  const toml::table none;
  const toml::table* before = &none;
  const toml::table* placed = nullptr;
  if (unloaded) {
    if (damaged_since) {
      before = &document->values;
      placed = document->read.get();
    }
  } else if (base) {
    before = &base->table;
    placed = base->exists ? &base->table : base->read.get();
  }
  toml::table root = *before;
  // Each change goes where the table it goes into spells its key, which a
  // hand may have respelt or added since the file was read: the spelling
  // the settings keep (the read file's, or one made for a key it lacked)
  // serves only a key that table lacks, so no key is written twice. Of two
  // spellings split alike, the one that counts.
  const std::vector<FileChange> edits = RebasedChanges(changes, root, placed, &FileTypeFits);
  for (const FileChange& change : edits) PutSetting(root, change.parts, change.type, change.text);
  std::optional<std::string> text;
  if (base && base->exists && !unloaded) text = EditedText(base->text, base->table, edits, root);
  if (!text) {
    // Written anew, in an order where another spelling might count: only
    // the one that counts is written.
    LeaveOutSpellingsThatDoNotCount(root, placed, shown);
    text = WrittenText(root, shown);
  }
  if (!text) {
    return MakeError(kErrorFailed,
                     fmt::format("settings: the new text of {} does not read back to the values it holds; the file "
                                 "was left as it was",
                                 shown));
  }

  const Expected<std::filesystem::path> file = FileBehindLinks(path);
  if (!file) {
    return MakeError(kErrorIo,
                     fmt::format("settings: cannot save the settings file {}: {}; the settings were not saved", shown,
                                 file.error().message),
                     file.error().detail);
  }
  if (unloaded) {
    // The file on disk was never loaded: the player's text is kept, not
    // replaced by one made without it.
    std::error_code ec;
    if (std::filesystem::is_regular_file(*file, ec)) {
      Expected<std::filesystem::path> aside = MoveAside(*file);
      if (!aside) {
        return MakeError(kErrorIo,
                         fmt::format("settings: cannot move the settings file {}, which could not be loaded, aside "
                                     "({}); it was left as it was and the settings were not saved",
                                     shown, aside.error().message),
                         aside.error().detail);
      }
      const std::string advice =
          unloaded->line > 0
              ? fmt::format("To have its values back, correct line {} of {} and put it back as {}",
                            unloaded->line, aside->string(), file->filename().string())
              : fmt::format("Its values are in {} as they were", aside->string());
      QEL_LOG(log::Core(), log::kWarning,
              "settings: the settings file {} could not be loaded ({}), so it was kept as {} and a new one with "
              "the settings changed since is written in its place. {}, or copy what you need from it into the "
              "new {}",
              shown, unloaded->reason, aside->string(), advice, file->filename().string());
    }
  }

  // The program's own settings folder is made at the first save; none is
  // made through a link to nowhere.
  if (const std::optional<corvale::os::AtomicWriteFailure> failed = corvale::os::WriteFileAtomically(
          *file, *text, MayMakeFolders(path) ? corvale::os::MissingFolder::kMake : corvale::os::MissingFolder::kFail)) {
    return SaveFailure(*failed, path, shown, *file);
  }
  QEL_LOG(log::Core(), log::kDetail, "settings: saved {}", shown);
  if (loaded_here || unloaded) {
    // The file on the disk is the new text now: the next save changes that.
    // The settings believe it holds what they believed, with the changes:
    // not what a hand put there, which they never took.
    auto written = std::make_shared<FileDocument>();
    written->table = ParseQuietly(*text).value_or(root);
    written->text = std::move(*text);
    written->exists = true;
    if (document && !unloaded) {
      written->values = document->values;
      written->read = document->read;
      for (const FileChange& change : changes) PutSetting(written->values, change.parts, change.type, change.text);
    } else {
      // Written anew, it spells no key twice: no order of spellings to keep.
      written->values = written->table;
    }
    std::lock_guard lock(lock_);
    if (unloaded) unloaded_file_.reset();
    document_ = std::move(written);
    loaded_path_ = path;
    file_paths_ = KeySpellings(document_->values, document_->read.get());
    // What the player set in place of a refused value is the file's now.
    for (const FileChange& change : changes) refused_file_keys_.erase(JoinKey(change.parts));
  }
  return {};
}

}  // namespace qel
